// SPDX-License-Identifier: MIT
// Writes and descriptors as the two stand-in libraries and the commands
// that run them need them: a write that goes on until all is written and
// stays within the file-size limit, and descriptors kept off 0 to 2.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/resource.h>
#include <unistd.h>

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

// The bytes a file may grow to before a write past them raises SIGXFSZ.
inline uint64_t fileSizeLimit()
{
	struct rlimit limit {};
	if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
		return UINT64_MAX;
	return limit.rlim_cur;
}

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
