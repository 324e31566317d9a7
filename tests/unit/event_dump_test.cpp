// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <array>
#include <string>

#include "tamrick/event_dump.h"

namespace {

// Checks the exact text dumpEvent prints for events from empty to longer than the buffer. Tests
// put bytes in this shared buffer, then dump() captures the output for comparison. Bytes left by
// an earlier test stay past the newly filled ones, so each test dumps only what it has set.
std::array<uint8_t, 2000> buffer;

// What dumpEvent printed, captured through a memory stream.
std::string dump(uint32_t length)
{
	char *text = nullptr;
	size_t size = 0;
	FILE *out = open_memstream(&text, &size);
	dumpEvent(buffer, length, out);
	// Closing the stream flushes it and settles text and size; the string is then built by size,
	// so NUL bytes in the output survive.
	fclose(out);
	std::string printed(text, size);
	free(text);
	return printed;
}

void fill(std::string_view bytes)
{
	std::copy(bytes.begin(), bytes.end(), buffer.begin());
}

} // namespace

TEST(EventDump, EmptyEventPrintsTabAndNewline)
{
	EXPECT_EQ(dump(0), "\nLength: 0\n\n\t\n");
}

TEST(EventDump, ShortEventIsOneLine)
{
	fill("ABC");
	EXPECT_EQ(dump(3), "\nLength: 3\n\nABC\t41 42 43 \n");
}

TEST(EventDump, FullLineHasNoBlankLineAfterIt)
{
	fill("abcdefghijklmnopqrst");
	EXPECT_EQ(dump(20), "\nLength: 20\n\nabcdefghijklmnopqrst\t"
			    "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 \n");
}

TEST(EventDump, TwentyFirstByteStartsANewLineAfterABlankOne)
{
	fill("abcdefghijklmnopqrst\n");
	// Three newlines meet here: the full line's end, the blank line, and the raw 0x0A byte itself
	// before its tab.
	EXPECT_EQ(dump(21), "\nLength: 21\n\nabcdefghijklmnopqrst\t"
			    "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 \n\n"
			    "\n\t0A \n");
}

TEST(EventDump, BytesGoOutRawAndHexIsUpperCase)
{
	// The explicit 5 is needed because the literal starts with a NUL, where a length found by
	// strlen would be 0.
	fill(std::string_view("\x00\x7f\x80\xff\x1b", 5));
	constexpr char expected[] = "\nLength: 5\n\n\x00\x7f\x80\xff\x1b\t00 7F 80 FF 1B \n";
	EXPECT_EQ(dump(5), std::string(expected, sizeof expected - 1));
}

TEST(EventDump, FullBufferIsAHundredLines)
{
	for (size_t i = 0; i < buffer.size(); ++i)
		buffer[i] = static_cast<uint8_t>('a' + i % 26);
	std::string printed = dump(2000);
	// Each line takes 20 raw bytes, a tab, 60 hex characters and a newline, so 100 * 82 + 99 blank
	// lines = 8299.
	std::string_view body = std::string_view(printed).substr(strlen("\nLength: 2000\n\n"));
	// 99 lines followed by a blank line, the last by a single newline.
	EXPECT_EQ(body.size(), 100 * (20 + 1 + 60 + 1) + 99);
	EXPECT_EQ(std::count(body.begin(), body.end(), '\t'), 100);
	// Bytes 1980 to 1999 are 'e' to 'x'.
	EXPECT_TRUE(body.ends_with("\n\nefghijklmnopqrstuvwx\t"
				   "65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 76 77 78 \n"));
}

TEST(EventDump, ReportedLengthBeyondTheBufferShowsTheBufferOnly)
{
	buffer.fill('z');
	for (uint32_t length : {2001U, 5000U, 0x80000000U, 0xFFFFFFFFU}) {
		char lengthLine[32];
		snprintf(lengthLine, sizeof lengthLine, "\nLength: %u\n\n", length);
		std::string printed = dump(length);
		ASSERT_TRUE(printed.starts_with(lengthLine)) << length;
		EXPECT_EQ(printed.substr(strlen(lengthLine)), dump(2000).substr(strlen("\nLength: 2000\n\n")));
	}
}
