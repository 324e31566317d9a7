// SPDX-License-Identifier: MIT
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <span>

// The input as the values of one call, taken in turn; past its end, each
// value is zero, so that any input is some call.
struct Values {
	const uint8_t *data;
	size_t size;
	size_t at = 0;

	template <typename T> T take()
	{
		T value{};
		size_t n = std::min(sizeof value, size - std::min(at, size));
		memcpy(&value, data + at, n);
		at += n;
		return value;
	}
	std::span<const uint8_t> rest() const { return {data + std::min(at, size), size - std::min(at, size)}; }
};
