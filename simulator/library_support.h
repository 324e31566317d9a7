// SPDX-License-Identifier: MIT
// What the simulator and the recorder, our two stand-ins for the
// framework's library, share: a write that goes on until all is written,
// a complaint of one line on standard error, and errno left as the caller
// had it. The including file defines libraryName, the complaints' prefix,
// first.
#pragma once

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

inline void writeAll(int fd, const char *text, size_t length)
{
	while (length > 0) {
		ssize_t written = write(fd, text, length);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return;
		text += written;
		length -= static_cast<size_t>(written);
	}
}

// One write, so that the line reaches standard error whole.
__attribute__((format(printf, 1, 2))) inline void complain(const char *format, ...)
{
	char line[1024];
	int length = snprintf(line, sizeof line, "%s: ", libraryName);
	va_list arguments;
	va_start(arguments, format);
	length += vsnprintf(line + length, sizeof line - static_cast<size_t>(length) - 1, format, arguments);
	va_end(arguments);
	length = std::min(length, static_cast<int>(sizeof line) - 2);
	line[length++] = '\n';
	writeAll(2, line, static_cast<size_t>(length));
}

// A library must not disturb the caller's errno.
struct KeepErrno {
	int saved = errno;
	~KeepErrno() { errno = saved; }
};
