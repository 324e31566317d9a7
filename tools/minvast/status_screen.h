// SPDX-License-Identifier: MIT
#pragma once

#include <stdio.h>
#include <string.h>

#include <span>

// The screen as the framework composed it, unchanged and with no newline
// added: up to its NUL or, lacking one, to the end of the buffer and never
// a byte past it.
inline void printStatusScreen(std::span<const char> text, FILE *out)
{
	fwrite(text.data(), 1, strnlen(text.data(), text.size()), out);
}
