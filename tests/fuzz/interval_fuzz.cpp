// SPDX-License-Identifier: MIT
// The interval conversion over any string equals the leading number as
// strtol reads it in base 10 (atoi's grammar), saturated to the int range.
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_check.h"
#include "minvast/interval.h"

namespace {

char text[4096];

// strtol's own saturation is at the long range; the interval's is int's.
long long saturated(const char *word)
{
	errno = 0;
	long long value = strtoll(word, nullptr, 10);
	return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value;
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
