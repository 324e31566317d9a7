// SPDX-License-Identifier: MIT
#include "event_dump.h"

#include <algorithm>

namespace {

constexpr size_t lineWidth = 20;
constexpr size_t hexEntryWidth = 3; // "%02X "
constexpr char hexDigits[] = "0123456789ABCDEF";

// One printed line: the raw bytes, a tab, their hex entries and the line
// break, blank line included for every line but the last. Built whole and
// written at once, since the per-byte formatting is the dump's whole cost.
char line[lineWidth + 1 + lineWidth * hexEntryWidth + 2];

} // namespace

void dumpEvent(std::span<const uint8_t> buffer, uint32_t length, FILE *out)
{
	if (fprintf(out, "\nLength: %u\n\n", length) < 0)
		return;

	auto rest = buffer.first(std::min<size_t>(length, buffer.size()));
	if (rest.empty()) {
		fputs("\t\n", out);
		return;
	}
	while (!rest.empty()) {
		auto chunk = rest.first(std::min(lineWidth, rest.size()));
		rest = rest.subspan(chunk.size());

		char *cursor = std::copy(chunk.begin(), chunk.end(), line);
		*cursor++ = '\t';
		for (uint8_t byte : chunk) {
			*cursor++ = hexDigits[byte >> 4];
			*cursor++ = hexDigits[byte & 0xF];
			*cursor++ = ' ';
		}
		*cursor++ = '\n';
		if (!rest.empty())
			*cursor++ = '\n';
		// A failed write has lost a block: the rest would arrive with a
		// hole before it.
		auto lineLength = static_cast<size_t>(cursor - line);
		if (fwrite(line, 1, lineLength, out) != lineLength)
			return;
	}
}
