// SPDX-License-Identifier: MIT
// What our two stand-ins for the framework's library, the simulator and the
// recorder, owe the tool that loads them: a write that goes on until all is
// written, a complaint of one line on standard error, errno left as the
// caller had it, and their own descriptors kept off the standard ones.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

// The library's functions, the only symbols it exports.
#define ORVANO_API extern "C" __attribute__((visibility("default")))

// The complaints' prefix ("orvano-sim"), defined by each library.
extern const char libraryName[];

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

// Where complaints go instead of standard error, when set: the recorder
// run by orvano-record, which reports them itself, once the command ends.
inline const char *complaintFile = nullptr;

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
	int fd = complaintFile != nullptr ? open(complaintFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : 2;
	writeAll(fd >= 0 ? fd : 2, line, static_cast<size_t>(length));
	if (fd > 2)
		close(fd);
}

// A library must not disturb the caller's errno.
struct KeepErrno {
	int saved = errno;
	~KeepErrno() { errno = saved; }
};

// Moves a new descriptor above 2, so that a tool started with standard
// input, output or error closed never finds our files there.
inline int keepAboveStandard(int fd)
{
	if (fd < 0 || fd > 2)
		return fd;
	int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
	close(fd);
	return high;
}
