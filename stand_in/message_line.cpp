// SPDX-License-Identifier: MIT
// The one line of a complaint: see message_line.h.
#include "message_line.h"

#include <stdio.h>

#include <algorithm>

size_t formatLine(std::span<char> line, const char *prefix, const char *format, va_list arguments)
{
	int length = snprintf(line.data(), line.size(), "%s: ", prefix);
	length += vsnprintf(line.data() + length, line.size() - static_cast<size_t>(length) - 1, format, arguments);
	// vsnprintf returns the length before cutting: in a 100-byte line, length stops at 98, the
	// newline replaces the NUL there, and 99 is returned.
	length = std::min(length, static_cast<int>(line.size()) - 2);
	line[static_cast<size_t>(length++)] = '\n';
	return static_cast<size_t>(length);
}
