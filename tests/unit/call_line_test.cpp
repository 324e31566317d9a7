// SPDX-License-Identifier: MIT
// The call-line language: what the writer writes the reader reads back to
// the same values, every escape and number form, and the lines the reader
// refuses, each with its message.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <time.h>

#include <array>
#include <string>
#include <string_view>
#include <thread>

#include "call_reader.h"
#include "call_writer.h"

namespace {

CallLine writer; // 4 MiB: not on the stack

struct Read {
	bool ok;
	Operation operation;
	Response response;
	std::string payload;
	std::string complaint;
};

Read readLine(std::string_view text)
{
	static std::array<char, 1 << 18> payload;
	Read read{};
	Parser parser{"scenario", 7, {}, PayloadBuffer{payload, 0}};
	read.ok = parser.line(text, read.operation, read.response);
	read.complaint = read.ok ? "" : parser.complaint.message().text;
	read.payload.assign(payload.data(), static_cast<size_t>(std::min<uint64_t>(parser.decoded.produced, payload.size())));
	return read;
}

// The written line, without its newline, and cleared for the next.
std::string written(CallLine &line)
{
	std::span<char> text = line.finished();
	std::string copy(text.data(), text.size() - 1);
	line.clear();
	return copy;
}

TEST(CallLine, NumbersReadBackAsWritten)
{
	for (int32_t count : {0, 1, -1, INT32_MIN, INT32_MAX}) {
		Read read = readLine(written(writer.count(-7, count)));
		ASSERT_TRUE(read.ok) << read.complaint;
		EXPECT_EQ(read.operation, opCount);
		EXPECT_EQ(read.response.result, -7);
		EXPECT_EQ(static_cast<int32_t>(read.response.outValue), count);
	}
	for (uint32_t count : {0U, 100U, 2147483648U, UINT32_MAX}) {
		Read read = readLine(written(writer.wakeup(1, 0, count)));
		ASSERT_TRUE(read.ok) << read.complaint;
		EXPECT_EQ(read.response.inValue, 1);
		EXPECT_EQ(read.response.outValue, count);
	}
	for (int16_t rssi : {int16_t{-71}, int16_t{INT16_MIN}, int16_t{INT16_MAX}}) {
		Read read = readLine(written(writer.pellor(INT32_MIN, rssi)));
		ASSERT_TRUE(read.ok) << read.complaint;
		EXPECT_EQ(read.response.result, INT32_MIN);
		EXPECT_EQ(static_cast<int16_t>(read.response.outValue), rssi);
	}
}

TEST(CallLine, EveryDoubleReadsBackToTheSameBits)
{
	for (double value :
	     {57.70887, -0.0, 0.0, 1e-300, -1.7976931348623157e308, 0.1, double{NAN}, -double{NAN}, double{INFINITY}, -double{INFINITY}}) {
		Read read = readLine(written(writer.location(true, 0, value, -value)));
		ASSERT_TRUE(read.ok) << read.complaint;
		EXPECT_EQ(read.response.inValue, 1);
		EXPECT_EQ(memcmp(&read.response.latitude, &value, sizeof value), 0) << value;
		double negated = -value;
		EXPECT_EQ(memcmp(&read.response.longitude, &negated, sizeof value), 0) << value;
	}
}

TEST(CallLine, EveryByteReadsBackInBothPayloads)
{
	std::array<uint8_t, 256> bytes{};
	for (size_t i = 0; i < bytes.size(); ++i)
		bytes[i] = static_cast<uint8_t>(i);
	Read event = readLine(written(writer.event(256, 0, bytes.data(), 256)));
	ASSERT_TRUE(event.ok) << event.complaint;
	EXPECT_EQ(event.response.outValue, 256U);
	EXPECT_EQ(event.payload, std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size()));

	// A screen holds no NUL: every other byte, \r, \\, \" and the bytes
	// above 0x7f among them.
	std::string screen(reinterpret_cast<const char *>(bytes.data()) + 1, 255);
	screen += '\0';
	Read status = readLine(written(writer.status(300, 2, screen.data(), 300)));
	ASSERT_TRUE(status.ok) << status.complaint;
	EXPECT_EQ(status.response.size, 300);
	EXPECT_EQ(status.response.inValue, 300);
	EXPECT_TRUE(status.response.nul);
	EXPECT_EQ(status.payload, screen.substr(0, 255));
}

// The writer spells each byte as the language says, line for line: the
// trace and the recording are read by people and scripts too.
TEST(CallLine, TheWriterSpellsBytesAsTheLanguageSays)
{
	const uint8_t event[] = {0xff, 0x0a, 0x4e};
	EXPECT_EQ(written(writer.event(8, 0, event, 3)), "event capacity=8 -> 0 length=3 hex=ff0a4e");
	EXPECT_EQ(written(writer.status(16, 0, "\r\x1f\xff\"\\\n\t ~\x7f", 16)),
		  "status capacity=16 -> 0 size=16 text=\"\\r\\x1f\\xff\\\"\\\\\\n\\t ~\\x7f\"");
	EXPECT_EQ(written(writer.location(true, -1, -0.0, 1e300)), "location selector=set -> -1 lat=-0 lon=1e+300");
	EXPECT_EQ(written(writer.wakeup(1, 3, 4294967295U)), "wakeup reset=1 -> 3 count=4294967295");
}

TEST(CallLine, AFullBufferIsWrittenWithNulZero)
{
	Read read = readLine(written(writer.status(3, 0, "abc", 3)));
	ASSERT_TRUE(read.ok) << read.complaint;
	EXPECT_FALSE(read.response.nul);
	EXPECT_EQ(read.payload, "abc");
}

struct Form {
	const char *line;
	uint32_t number;
	std::string_view payload;
};

TEST(CallLine, NumberAndEscapeForms)
{
	for (Form form : {
		     Form{"count -> 0 count=0x1F", 31, ""},
		     Form{"count -> 0 count=0X1f", 31, ""},
		     Form{"count -> 0 count=0xFFFFFFFF", UINT32_MAX, ""},
		     Form{"count -> 0 count=-0x10", static_cast<uint32_t>(-16), ""},
		     Form{"count -> 0 count=010", 10, ""},
		     Form{"event -> 0 length=4 hex=00FFaB7f", 4, std::string_view("\x00\xff\xab\x7f", 4)},
		     Form{"event -> 0 length=9 text=\"\\n\\t\\r\\0\\\\\\\"\\x41\\xfF\"", 9, std::string_view("\n\t\r\0\\\"A\xff", 8)},
		     Form{"  event\t->\t0 length=1 hex=41  \r", 1, "A"},
		     Form{"count -> 0 count=0xA", 10, ""},
		     Form{"event -> 0 length=2 hex=4A text=\"\\x4A\"", 2, "JJ"},
		     // A program that asks the length first passes no room.
		     Form{"event capacity=0 -> 0 length=0 hex=41 repeat=0", 0, "A"},
	     }) {
		Read read = readLine(form.line);
		ASSERT_TRUE(read.ok) << form.line << ": " << read.complaint;
		EXPECT_EQ(read.response.outValue, form.number) << form.line;
		EXPECT_EQ(read.payload, std::string(form.payload)) << form.line;
	}
}

struct Refused {
	std::string_view line;
	const char *message;
};

TEST(CallLine, RepeatGivesThePayloadsTotal)
{
	Read read = readLine("event -> 0 text=\"ab\" repeat=6");
	ASSERT_TRUE(read.ok) << read.complaint;
	EXPECT_EQ(read.response.payloadGiven, 2U);
	EXPECT_EQ(read.response.payloadTotal, 6U);
	EXPECT_EQ(read.response.calls, 1);
	EXPECT_EQ(readLine("event -> 0 hex=41 calls=5").response.calls, 5);
}

TEST(CallLine, RefusedLinesSayWhy)
{
	for (Refused refused : {
		     Refused{"count -> 0 count=1a", "not a number: '1a'"},
		     Refused{"count -> 0 count=0xg", "not a number: '0xg'"},
		     Refused{"count -> 0 count=:", "not a number: ':'"},
		     Refused{"count -> 0 count=", "not a number: ''"},
		     Refused{"count -> 0 count", "expected key=value, found 'count'"},
		     Refused{"location -> 0 lat=", "not a number: ''"},
		     Refused{"location -> 0 lat=1x", "not a number: '1x'"},
		     Refused{"location -> 0 lat=1111111111111111111111111111111111111111111111111111111111111111",
			     "not a number: '1111111111111111111111111111111111111111111111111111111111111111'"},
		     Refused{"status -> 0 nul=2", "out of range: '2'"},
		     Refused{"status -> 0 size=2147483648", "out of range: '2147483648'"},
		     Refused{"status -> 0 text=\"a\" repeat=-1", "out of range: '-1'"},
		     Refused{"event capacity=-1 -> 0", "out of range: '-1'"},
		     Refused{"status capacity=2147483648 -> 0", "out of range: '2147483648'"},
		     Refused{"event -> 0 text=\"\\x4\"", "\\x needs two hex digits"},
		     Refused{"event -> 0 text=\"\\xg1\"", "\\x needs two hex digits"},
		     Refused{"event -> 0 text=abc", "text= needs a quoted text"},
		     Refused{"event -> 0 hex=4g", "hex= needs pairs of hex digits"},
		     Refused{"pellor -> 0 calls=4294967296", "out of range: '4294967296'"},
		     Refused{"wakeup -> 0 climb=0", "climb=0 never climbs"},
		     Refused{"close -> 0 rssi=1", "close takes no key 'rssi'"},
		     Refused{"open reset=1 -> 0", "open takes no key 'reset'"},
		     Refused{"location selector=set", "location needs '->' and a result code"},
		     Refused{"frobnicate -> 0", "unknown operation 'frobnicate'"},
		     Refused{"pellor 0", "expected key=value, found '0'"},
		     Refused{"pellor ->", "pellor needs a result code after '->'"},
		     Refused{"pellor -> ok", "not a number: 'ok'"},
		     Refused{"pellor -> 4294967296", "out of range: '4294967296'"},
		     Refused{"pellor -> 0 rssi=40000", "out of range: '40000'"},
		     Refused{"count -> 0 count=0xffffffffffffffffff", "out of range: '0xffffffffffffffffff'"},
		     Refused{"count -> 0 count=0x", "not a number: '0x'"},
		     Refused{"pellor -> 0 count=1", "pellor takes no key 'count'"},
		     Refused{"pellor -> 0 capacity=5", "pellor takes no key 'capacity'"},
		     Refused{"event -> 0 hex=4e4", "hex= needs pairs of hex digits"},
		     Refused{"event -> 0 text=\"open", "text= is not closed by a quote"},
		     Refused{"event -> 0 text=\"\\q\"", "unknown escape '\\q'"},
		     Refused{"location -> 0 lat=north", "not a number: 'north'"},
		     Refused{"location selector=maybe -> 0", "selector= is null or set, not 'maybe'"},
		     Refused{"wakeup reset=256 -> 0", "out of range: '256'"},
		     Refused{"wakeup -> 0 reset=1", "reset= goes before '->'"},
		     Refused{"pellor rssi=1 -> 0", "rssi= goes after '->'"},
		     Refused{"pellor -> 0 calls=0", "out of range: '0'"},
		     // A line says one thing.
		     Refused{"pellor -> 0 rssi=1 rssi=2", "rssi= is given twice"},
		     Refused{"location selector=null selector=set -> 0", "selector= is given twice"},
		     Refused{"wakeup -> 0 count=5 climb=1000", "count= and climb= both give the count"},
		     Refused{"wakeup -> 0 climb=1000 count=5", "count= and climb= both give the count"},
		     Refused{"event -> 0 hex=41 repeat=2 repeat=3", "repeat= is given twice"},
		     Refused{"event -> 0 hex=4G", "hex= needs pairs of hex digits"},
		     Refused{"event -> 0 text=\"\\x4G\"", "\\x needs two hex digits"},
		     Refused{"count -> 0 count=0xG", "not a number: '0xG'"},
		     Refused{"event -> 0 repeat=1", "repeat= needs hex= or text= to repeat"},
		     Refused{"pellor -> 0 rssi -75", "expected key=value, found 'rssi'"},
		     Refused{"status -> 0 text=\"abc\\", "text= is not closed by a quote"},
		     // Times in seconds to the microsecond, and a wall-clock origin.
		     Refused{"pellor -> 0 at=1.1234567", "not a time in seconds: '1.1234567'"},
		     Refused{"pellor -> 0 at=-1", "not a time in seconds: '-1'"},
		     Refused{"pellor -> 0 at=1.", "not a time in seconds: '1.'"},
		     Refused{"pellor -> 0 until=.5", "not a time in seconds: '.5'"},
		     Refused{"open -> 0 began=yesterday", "began= is a time as 2026-12-19T14:03:05.123456Z, not 'yesterday'"},
		     Refused{"pellor -> 0 began=2026-12-19T14:03:05.123456Z", "pellor takes no key 'began'"},
		     Refused{"pellor at=1 -> 0", "at= goes after '->'"},
		     // The byte after '9', and letters, in a time.
		     Refused{"pellor -> 0 at=1:30", "not a time in seconds: '1:30'"},
		     Refused{"pellor -> 0 at=1.5:", "not a time in seconds: '1.5:'"},
		     Refused{"pellor -> 0 at=1.5e", "not a time in seconds: '1.5e'"},
		     Refused{"pellor -> 0 at=1234567890123", "not a time in seconds: '1234567890123'"},
		     Refused{"event -> 0 hex=00:11:22", "hex= needs pairs of hex digits"},
		     Refused{"event -> 0 hex=0:", "hex= needs pairs of hex digits"},
		     Refused{"open -> 0 began=XXXX-XX-XXTXX:XX:XX.XXXXXXZ",
			     "began= is a time as 2026-12-19T14:03:05.123456Z, not 'XXXX-XX-XXTXX:XX:XX.XXXXXXZ'"},
		     Refused{"open -> 0 began=2026-12-19T14:03:0:.123456Z",
			     "began= is a time as 2026-12-19T14:03:05.123456Z, not '2026-12-19T14:03:0:.123456Z'"},
		     // Times no clock gives.
		     Refused{"open -> 0 began=2026-02-30T12:00:00.000000Z", "began= is no time a clock gives: '2026-02-30T12:00:00.000000Z'"},
		     Refused{"open -> 0 began=2025-02-29T12:00:00.000000Z", "began= is no time a clock gives: '2025-02-29T12:00:00.000000Z'"},
		     Refused{"open -> 0 began=2100-02-29T12:00:00.000000Z", "began= is no time a clock gives: '2100-02-29T12:00:00.000000Z'"},
		     Refused{"open -> 0 began=2026-04-31T12:00:00.000000Z", "began= is no time a clock gives: '2026-04-31T12:00:00.000000Z'"},
		     Refused{"open -> 0 began=2026-06-31T12:00:00.000000Z", "began= is no time a clock gives: '2026-06-31T12:00:00.000000Z'"},
		     Refused{"open -> 0 began=2026-09-31T12:00:00.000000Z", "began= is no time a clock gives: '2026-09-31T12:00:00.000000Z'"},
		     Refused{"open -> 0 began=2026-11-31T12:00:00.000000Z", "began= is no time a clock gives: '2026-11-31T12:00:00.000000Z'"},
		     Refused{"open -> 0 began=2026-13-01T12:00:00.000000Z", "began= is no time a clock gives: '2026-13-01T12:00:00.000000Z'"},
		     Refused{"open -> 0 began=2026-00-01T12:00:00.000000Z", "began= is no time a clock gives: '2026-00-01T12:00:00.000000Z'"},
		     Refused{"open -> 0 began=2026-12-00T12:00:00.000000Z", "began= is no time a clock gives: '2026-12-00T12:00:00.000000Z'"},
		     Refused{"open -> 0 began=2026-12-19T24:00:00.000000Z", "began= is no time a clock gives: '2026-12-19T24:00:00.000000Z'"},
		     Refused{"open -> 0 began=2026-12-19T23:60:00.000000Z", "began= is no time a clock gives: '2026-12-19T23:60:00.000000Z'"},
		     Refused{"open -> 0 began=2026-12-19T23:59:60.000000Z", "began= is no time a clock gives: '2026-12-19T23:59:60.000000Z'"},
		     Refused{"open -> 0 began=1969-12-31T23:59:59.999999Z", "began= is no time a clock gives: '1969-12-31T23:59:59.999999Z'"},
		     Refused{"pellor -> 0 at=2 calls=2 until=1.999999",
			     "until=1.999999 is before at=2: the last call alike comes after the first"},
		     Refused{"pellor -> 0 calls=2 until=1", "until= needs at=, the first call's time"},
		     // The NULs a file cut by a crash may end in, shown.
		     Refused{std::string_view("\0\0\0\0", 4), "unknown operation '\\x00\\x00\\x00\\x00'"},
		     Refused{"pellor -> 0 rssi=\x01", "not a number: '\\x01'"},
	     }) {
		Read read = readLine(refused.line);
		EXPECT_FALSE(read.ok) << refused.line;
		EXPECT_EQ(read.complaint, std::string("scenario:7: ") + refused.message) << refused.line;
	}
}

// A long word is shown cut short, the message whole on one line.
TEST(CallLine, ALongWordIsShownCutShort)
{
	std::string word(100, 'w');
	EXPECT_EQ(readLine(word).complaint, "scenario:7: unknown operation '" + std::string(76, 'w') + "...'");
}

// Each reader says its own complaint, and nothing until it refuses: a line
// refused later by another reader, in another thread (as the simulator's
// clients call it), never writes over it.
TEST(CallLine, EachReaderKeepsItsOwnComplaint)
{
	Parser mine{"mine", 3, {}, {}};
	Operation operation = operationCount;
	Response response{};
	ASSERT_TRUE(mine.line("pellor -> 0 rssi=-5", operation, response));
	EXPECT_FALSE(mine.complaint.any());
	ASSERT_FALSE(mine.line("pellor -> 0 rssi=x", operation, response));
	std::thread other([] {
		Parser theirs{"theirs", 9, {}, {}};
		Operation read = operationCount;
		Response answer{};
		EXPECT_FALSE(theirs.line("nothing -> 0", read, answer));
		EXPECT_STREQ(theirs.complaint.message().text, "theirs:9: unknown operation 'nothing'");
	});
	other.join();
	EXPECT_STREQ(mine.complaint.message().text, "mine:3: not a number: 'x'");
}

// Good lines read as they say, the ones a recording holds most.
TEST(CallLine, GoodLinesReadAsTheySay)
{
	Read retried = readLine("open -> 1 calls=3"); // a program that retries its open
	ASSERT_TRUE(retried.ok) << retried.complaint;
	EXPECT_EQ(retried.operation, opOpen);
	EXPECT_EQ(retried.response.result, 1);
	EXPECT_EQ(retried.response.calls, 3);
	Read twice = readLine("pellor -> 0 rssi=-5 calls=1");
	ASSERT_TRUE(twice.ok) << twice.complaint;
	EXPECT_EQ(twice.response.calls, 1);
	Read written = readLine("status capacity=4500 -> 0 size=2 text=\"ab\" nul=1");
	ASSERT_TRUE(written.ok) << written.complaint;
	EXPECT_TRUE(written.response.nul);
	EXPECT_EQ(written.payload, "ab");
	Read unwritten = readLine("status -> 0 text=\"ab\" nul=0");
	ASSERT_TRUE(unwritten.ok) << unwritten.complaint;
	EXPECT_FALSE(unwritten.response.nul);
}

// A status call offered no room: the writer never reads the buffer, which
// holds nothing of the framework's.
TEST(CallLine, AStatusOfferedNoRoomWritesNoText)
{
	const char unterminated[3] = {'x', 'y', 'z'};
	EXPECT_EQ(written(writer.status(0, 0, unterminated, 3)), "status capacity=0 -> 0 size=3 text=\"\" nul=0");
}

// A recording's line says when its call came; two calls alike are alike
// whenever they came, and the line that counts them says when the last came.
TEST(CallLine, TimesReadBackAsWritten)
{
	std::span<char> open = writer.open(0).finished(30, "2026-12-19T14:03:05.123456Z");
	EXPECT_EQ(std::string(open.data(), open.size()), "open -> 0 at=0.000030 began=2026-12-19T14:03:05.123456Z\n");
	Read opened = readLine({open.data(), open.size() - 1});
	writer.clear();
	ASSERT_TRUE(opened.ok) << opened.complaint;
	EXPECT_EQ(opened.response.at, 30);
	EXPECT_EQ(opened.response.began, "2026-12-19T14:03:05.123456Z");

	writer.pellor(0, -83);
	EXPECT_EQ(writer.body(), "pellor -> 0 rssi=-83");
	std::span<char> counted = writer.counted(1500000, "0000000007", 61000250);
	EXPECT_EQ(std::string(counted.data(), counted.size()), "pellor -> 0 rssi=-83 at=1.500000 calls=0000000007 until=0000000061.000250\n");
	Read read = readLine({counted.data(), counted.size() - 1});
	writer.clear();
	ASSERT_TRUE(read.ok) << read.complaint;
	EXPECT_EQ(read.response.at, 1500000);
	EXPECT_EQ(read.response.until, 61000250);
	EXPECT_EQ(read.response.calls, 7);
	// Written by hand, fewer decimals.
	Read half = readLine("wakeup reset=0 -> 0 count=100 at=0.5");
	ASSERT_TRUE(half.ok) << half.complaint;
	EXPECT_EQ(half.response.at, 500000);
}

// A recording's open names the run's program: its command line's words as
// a shell reads them back, each byte escaped as a text's, read back as
// written and never counted as a payload; one too long says how much it
// left out.
TEST(CallLine, AnOpenNamesItsProgramAsWritten)
{
	using namespace std::string_view_literals;
	struct Row {
		std::string_view commandLine; // as /proc/self/cmdline holds it
		uint64_t leftOut;
		std::string_view program; // as the line writes it
	};
	for (const Row &row : {
		     Row{"tamrick\0-l\0"sv, 0, "program=\"tamrick -l\""},
		     Row{"/usr/bin/minvast\0\0it's\0"sv, 0, "program=\"/usr/bin/minvast '' 'it'\\\\''s'\""},
		     // Control bytes, a quote and a backslash: escaped, never raw.
		     Row{"pellor\0a\nb\x1b[2J\0\"\\\0"sv, 0, "program=\"pellor 'a\\nb\\x1b[2J' '\\\"\\\\'\""},
		     Row{"sodrel\0"sv, 40000, "program=\"sodrel\" shortened=40000"},
		     Row{""sv, 0, "program=\"\""},
	     }) {
		std::span<char> open = writer.open(0, row.commandLine, row.leftOut).finished(30, "2026-12-19T14:03:05.123456Z");
		std::string line(open.data(), open.size() - 1);
		writer.clear();
		EXPECT_EQ(line, "open -> 0 at=0.000030 began=2026-12-19T14:03:05.123456Z " + std::string(row.program));
		Read read = readLine(line);
		ASSERT_TRUE(read.ok) << line << ": " << read.complaint;
		EXPECT_TRUE(read.response.gives(keyProgram));
		EXPECT_EQ(read.response.gives(keyShortened), row.leftOut != 0);
		EXPECT_EQ(read.response.payloadGiven, 0U);
		std::string program(row.program.substr(row.program.find('"') + 1));
		EXPECT_EQ(read.response.program, program.substr(0, program.rfind('"')));
	}
	// An open that names none, and the trace's, which names none either.
	EXPECT_EQ(written(writer.open(0)), "open -> 0");
	std::span<char> unnamed = writer.open(0).finished(30, "2026-12-19T14:03:05.123456Z");
	EXPECT_EQ(std::string(unnamed.data(), unnamed.size()), "open -> 0 at=0.000030 began=2026-12-19T14:03:05.123456Z\n");
	writer.clear();
	for (Refused refused : {
		     Refused{"open -> 0 program=tamrick", "program= needs a quoted text"},
		     Refused{"open -> 0 program=\"tamrick", "program= is not closed by a quote"},
		     Refused{"open -> 0 shortened=5", "shortened= needs program=, the text it shortens"},
		     Refused{"open -> 0 program=\"a\" shortened=0", "out of range: '0'"},
		     Refused{"pellor -> 0 program=\"pellor\"", "pellor takes no key 'program'"},
		     Refused{"open -> 0 program=\"a\" program=\"b\"", "program= is given twice"},
	     }) {
		Read read = readLine(refused.line);
		EXPECT_FALSE(read.ok) << refused.line;
		EXPECT_EQ(read.complaint, std::string("scenario:7: ") + refused.message) << refused.line;
	}
}

// A line's payload decoded again from where its values lie is the one the
// whole line gives, however its payload keys stand among the others.
TEST(CallLine, APayloadDecodedAgainIsTheLinesOwn)
{
	for (std::string_view line : {
		     "event capacity=8 -> 0 length=4 hex=41424344",
		     "event -> 0 hex=41 length=3 text=\"b\\0c\" hex=44 repeat=9 at=1.5",
		     "status capacity=4500 -> 0 size=4 text=\"up \\\"calls=2\\\" x\" nul=0 at=0.5 calls=3 until=0.7",
		     "status -> 0 text=\"\"",
		     "pellor -> 0 rssi=-4",
	     }) {
		Read whole = readLine(line);
		ASSERT_TRUE(whole.ok) << line << whole.complaint;
		std::array<char, 64> again{};
		Parser parser{"scenario", 7, {}, PayloadBuffer{again, 0}};
		ASSERT_TRUE(parser.payload(whole.response)) << line;
		EXPECT_EQ(parser.decoded.produced, whole.response.payloadGiven) << line;
		EXPECT_EQ(std::string(again.data(), static_cast<size_t>(parser.decoded.produced)), whole.payload) << line;
	}
}

// A stamp reads back to the time it was written from, over every day a
// stamp can say, and the calendar's edges are where it says.
TEST(CallLine, StampsReadBackAsWritten)
{
	static_assert(stamp::parse("1970-01-01T00:00:00.000000Z") == 0);
	static_assert(stamp::parse("2026-12-19T14:03:05.123456Z") == int64_t{1797688985} * 1000000 + 123456);
	static_assert(stamp::parse("9999-12-31T23:59:59.999999Z") == stamp::latest);
	static_assert(stamp::parse("2000-02-29T00:00:00.000000Z") == int64_t{951782400} * 1000000);
	// Every 13th day: each day of the month and of the week, every year.
	for (int64_t day = 0; day * stamp::microsPerDay <= stamp::latest; day += 13) {
		int64_t micros = day * stamp::microsPerDay + (day * 7919 % 86400) * 1000000 + day % 1000000;
		std::array<char, stamp::length> text{};
		stamp::format(micros, text);
		ASSERT_EQ(stamp::parse({text.data(), text.size()}), micros) << std::string_view(text.data(), text.size());
	}
}

// A recording's first line gives its time= to the second as strftime
// gave it there before: the same day and time, the microseconds dropped.
TEST(CallLine, StampsToTheSecondAsTheFirstLineHadThem)
{
	for (int64_t seconds : {int64_t{0}, int64_t{951782400} + 86399, int64_t{1797688985}, int64_t{2147483647}}) {
		char given[stamp::secondsLength];
		stamp::formatSeconds(seconds * 1000000 + 999999, given);
		time_t at = static_cast<time_t>(seconds);
		char expected[32];
		strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", gmtime(&at));
		EXPECT_EQ(std::string_view(given, sizeof given), std::string_view(expected)) << seconds;
	}
}

// Every escape of a text reads as one byte, alike wherever it is read.
TEST(CallLine, EveryEscapeReadsAsOneByteAlike)
{
	for (std::string_view escape : {"\\n", "\\t", "\\r", "\\0", "\\\\", "\\\"", "\\x00", "\\x7f", "\\xFf"}) {
		Read read = readLine("status -> 0 text=\"" + std::string(escape) + "\"");
		ASSERT_TRUE(read.ok) << escape << read.complaint;
		ASSERT_EQ(read.payload.size(), 1U) << escape;
		std::string_view rest = escape;
		EXPECT_EQ(takeByte(rest), read.payload[0]) << escape;
		EXPECT_TRUE(rest.empty()) << escape;
	}
}

} // namespace
