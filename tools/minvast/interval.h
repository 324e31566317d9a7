// SPDX-License-Identifier: MIT
#pragma once

#include <limits.h>
#include <stdlib.h>

#include <algorithm>

// The interval as atoi reads it (leading white space, a sign, digits up to
// the first other character, 0 when there is no number), but clamped to
// the int range: past it atoi itself is undefined, and a 64-bit glibc wraps
// 2147483648 to a negative interval, which would show one screen instead of
// looping. strtol saturates at the range of long, which on the 32-bit
// device is int's.
inline int intervalFromText(const char *text)
{
	long seconds = strtol(text, nullptr, 10);
	return static_cast<int>(std::clamp<long>(seconds, INT_MIN, INT_MAX));
}
