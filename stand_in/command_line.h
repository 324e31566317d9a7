// SPDX-License-Identifier: MIT
// The command line of the process a library is loaded in, as
// /proc/self/cmdline holds it: each argument ending in a NUL. The recorder
// names a run's program by it; the simulator compares it with the program
// a replayed run was recorded from.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <span>
#include <string_view>

struct CommandLine {
	std::string_view words; // null when /proc cannot tell (none mounted, as in a bare chroot)
	uint64_t leftOut;       // bytes past the whole arguments that fit
};

// Read into buffer, once for each open: the whole arguments that fit in
// it, and how many bytes were left out. No heap, and errno as it was.
inline CommandLine readCommandLine(std::span<char> buffer)
{
	int saved = errno;
	int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		errno = saved;
		return {};
	}
	size_t held = 0;
	uint64_t total = 0;
	for (;;) {
		char past[4096]; // what does not fit, counted
		bool room = held < buffer.size();
		ssize_t got = room ? read(fd, buffer.data() + held, buffer.size() - held) : read(fd, past, sizeof past);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		total += static_cast<uint64_t>(got);
		if (room)
			held += static_cast<size_t>(got);
	}
	close(fd);
	if (total > held)
		while (held > 0 && buffer[held - 1] != '\0')
			--held; // back to the last whole argument
	errno = saved;
	return {{buffer.data(), held}, total - held};
}
