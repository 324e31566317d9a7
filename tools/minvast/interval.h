// SPDX-License-Identifier: MIT
#pragma once

#include <limits.h>
#include <stdint.h>

// The interval as atoi reads it (leading white space, a sign, digits up to
// the first other character, 0 when there is no number), but saturated to
// the int range as the C library does on the 32-bit device: atoi itself is
// undefined there, and a 64-bit glibc wraps 2147483648 to a negative
// interval, which would show one screen instead of looping.
constexpr int intervalFromText(const char *text)
{
	while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
		++text;
	bool negative = *text == '-';
	if (*text == '-' || *text == '+')
		++text;

	// One past INT_MAX holds INT_MIN's magnitude, and stops the sum early.
	constexpr int64_t limit = int64_t{INT_MAX} + 1;
	int64_t magnitude = 0;
	for (; *text >= '0' && *text <= '9'; ++text)
		if (magnitude < limit)
			magnitude = magnitude * 10 + (*text - '0');
	if (magnitude > limit)
		magnitude = limit;

	if (negative)
		return static_cast<int>(-magnitude);
	return magnitude >= limit ? INT_MAX : static_cast<int>(magnitude);
}
