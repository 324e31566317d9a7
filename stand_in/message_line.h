// SPDX-License-Identifier: MIT
// The one line in which our commands and libraries say on standard error
// what went wrong: "PREFIX: TEXT" and its newline.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include <span>

// The line, prefix, ": ", the text of format and its newline, into line,
// the text cut to fit: its length. Written in one write, it reaches
// standard error whole amid the lines of other processes.
__attribute__((format(printf, 3, 0))) size_t formatLine(std::span<char> line, const char *prefix, const char *format, va_list arguments);
