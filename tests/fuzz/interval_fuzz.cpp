// SPDX-License-Identifier: MIT
// The interval conversion over any string equals the leading number in
// atoi's grammar, saturated to the int range.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "fuzz_check.h"
#include "minvast/interval.h"

namespace {

char text[4096];

// atoi's grammar read digit by digit, saturating at the int range: written
// apart from the tool's conversion, which is the C library's.
int64_t saturated(const char *word)
{
	while (*word == ' ' || (*word >= '\t' && *word <= '\r'))
		++word;
	bool negative = *word == '-';
	if (*word == '-' || *word == '+')
		++word;
	int64_t magnitude = 0;
	for (; *word >= '0' && *word <= '9'; ++word)
		magnitude = std::min<int64_t>(magnitude * 10 + (*word - '0'), int64_t{INT_MAX} + 1);
	return negative ? -magnitude : std::min<int64_t>(magnitude, INT_MAX);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	size = size < sizeof text - 1 ? size : sizeof text - 1;
	memcpy(text, data, size);
	text[size] = '\0';
	FUZZ_CHECK(intervalFromText(text) == saturated(text));
	return 0;
}
