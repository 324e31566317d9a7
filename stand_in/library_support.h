// SPDX-License-Identifier: MIT
// What our two stand-ins for the framework's library, the simulator and the
// recorder, owe the tool that loads them: a write that goes on until all is
// written (and stays within the file-size limit), a complaint of one line on standard error, errno left as the
// caller had it, and their own descriptors kept off the standard ones.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

// The library's functions, the only symbols it exports.
#define ORVANO_API extern "C" __attribute__((visibility("default")))

// The complaints' prefix ("orvano-sim"), defined by each library.
extern const char libraryName[];

// Writes all of text at offset, or, with offset -1, where the descriptor
// stands (a pipe, a terminal): 0, or the errno that stopped it. A write
// that would pass limit, the file-size limit, is not tried: it would raise
// SIGXFSZ.
inline int writeWhole(int fd, off_t offset, const char *text, size_t length, uint64_t limit = UINT64_MAX)
{
	if (offset >= 0 && static_cast<uint64_t>(offset) + length > limit)
		return EFBIG;
	while (length > 0) {
		ssize_t written = offset >= 0 ? pwrite(fd, text, length, offset) : write(fd, text, length);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return written < 0 ? errno : ENOSPC;
		text += written;
		length -= static_cast<size_t>(written);
		offset += offset >= 0 ? written : 0;
	}
	return 0;
}

// Where complaints go first, when set: the recorder run by orvano-record
// hands them to it, to be told once the command ends. False when they
// could not be handed on: they then go to standard error.
inline bool (*reportComplaint)(const char *line, size_t length) = nullptr;

// One write, so that the line reaches standard error whole; room for two
// paths of the longest and the reason.
__attribute__((format(printf, 1, 2))) inline void complain(const char *format, ...)
{
	char line[2 * PATH_MAX + 512];
	int length = snprintf(line, sizeof line, "%s: ", libraryName);
	va_list arguments;
	va_start(arguments, format);
	length += vsnprintf(line + length, sizeof line - static_cast<size_t>(length) - 1, format, arguments);
	va_end(arguments);
	length = std::min(length, static_cast<int>(sizeof line) - 2);
	line[length++] = '\n';
	if (reportComplaint == nullptr || !reportComplaint(line, static_cast<size_t>(length)))
		writeWhole(2, -1, line, static_cast<size_t>(length));
}

// The bytes a file may grow to before a write past them raises SIGXFSZ.
inline uint64_t fileSizeLimit()
{
	struct rlimit limit {};
	if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
		return UINT64_MAX;
	return limit.rlim_cur;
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
