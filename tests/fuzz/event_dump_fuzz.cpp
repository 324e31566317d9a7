// SPDX-License-Identifier: MIT
// The event dump over any bytes and any reported length: it shows at most
// the 2000 bytes of the buffer, each line's raw bytes are the event's, and
// its hex entries are exactly those bytes.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "fuzz_check.h"
#include "tamrick/event_dump.h"

namespace {

std::array<uint8_t, 2000> qosEvent;
char printed[16384];

// Upper-case hex digits only; anything else is no digit at all.
unsigned hexValue(char c)
{
	return c >= '0' && c <= '9' ? unsigned(c - '0') : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10) : 999;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// The first four bytes are the length the framework reports; the rest
	// is what it wrote into the buffer.
	uint32_t length = 0;
	if (size >= sizeof length) {
		memcpy(&length, data, sizeof length);
		data += sizeof length;
		size -= sizeof length;
	}
	qosEvent.fill(0);
	std::copy_n(data, std::min(size, qosEvent.size()), qosEvent.begin());

	FILE *out = fmemopen(printed, sizeof printed, "w");
	dumpEvent(qosEvent, length, out);
	fflush(out);
	auto printedSize = static_cast<size_t>(ftell(out));
	fclose(out);
	std::string_view text(printed, printedSize);

	char lengthLine[32];
	int lengthLineSize = snprintf(lengthLine, sizeof lengthLine, "\nLength: %u\n\n", length);
	FUZZ_CHECK(text.starts_with(lengthLine));
	text.remove_prefix(static_cast<size_t>(lengthLineSize));

	size_t shown = std::min<size_t>(length, qosEvent.size());
	if (shown == 0)
		FUZZ_CHECK(text == "\t\n");
	for (size_t start = 0; start < shown; start += 20) {
		size_t count = std::min<size_t>(20, shown - start);
		FUZZ_CHECK(text.size() >= count + 1 + 3 * count + 1);
		FUZZ_CHECK(memcmp(text.data(), qosEvent.data() + start, count) == 0);
		text.remove_prefix(count);
		FUZZ_CHECK(text.front() == '\t');
		text.remove_prefix(1);
		for (size_t i = 0; i < count; ++i) {
			unsigned byte = qosEvent[start + i];
			FUZZ_CHECK(hexValue(text[0]) * 16 + hexValue(text[1]) == byte && text[2] == ' ');
			text.remove_prefix(3);
		}
		bool last = start + count == shown;
		FUZZ_CHECK(text.starts_with(last ? "\n" : "\n\n"));
		text.remove_prefix(last ? 1 : 2);
	}
	FUZZ_CHECK(shown == 0 || text.empty());
	return 0;
}
