// SPDX-License-Identifier: MIT
// What our two stand-ins for the framework's library, the simulator and the
// recorder, owe the tool that loads them: a complaint of one line on
// standard error, errno left as the caller had it, and their own
// descriptors kept off the standard ones (descriptors.h).
#pragma once

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>

#include <algorithm>

#include "descriptors.h"
#include "message_line.h"

// The library's functions, the only symbols it exports.
#define ORVANO_API extern "C" __attribute__((visibility("default")))

// The complaints' prefix ("orvano-sim"), defined by each library.
extern const char libraryName[];

// Where complaints go first, when set: the recorder run by orvano-record
// writes them into the recording's ledger, from which orvano-record tells
// them once the command ends. False when they could not be handed on:
// they then go to standard error.
inline bool (*reportComplaint)(const char *line, size_t length) = nullptr;

// One write, so that the line reaches standard error whole; room for two
// paths of the longest and the reason.
__attribute__((format(printf, 1, 2))) inline void complain(const char *format, ...)
{
	char line[2 * PATH_MAX + 512];
	va_list arguments;
	va_start(arguments, format);
	size_t length = formatLine(line, libraryName, format, arguments);
	va_end(arguments);
	if (reportComplaint == nullptr || !reportComplaint(line, length))
		writeWhole(2, -1, line, length);
}

// A library must not disturb the caller's errno.
struct KeepErrno {
	int saved = errno;
	~KeepErrno() { errno = saved; }
};
