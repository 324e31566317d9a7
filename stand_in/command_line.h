// SPDX-License-Identifier: MIT
// The command line of the process a library is loaded in, as
// /proc/self/cmdline holds it: each argument ending in a NUL. The recorder
// names a run's program by it; the simulator compares it with the program
// a replayed run was recorded from.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <span>
#include <string_view>

struct CommandLine {
	std::string_view words; // null when /proc cannot tell (none mounted, as in a bare chroot)
	uint64_t leftOut;       // bytes past the whole arguments that fit
};

// Read into buffer, once for each open: the whole arguments that fit in
// it, and how many bytes were left out. A first argument that does not fit
// (a program run as `exec -a` names it) is kept by its base name, which
// tells the tool, cut to the buffer's length when that is longer still,
// and never left out. No heap, and errno as it was.
inline CommandLine readCommandLine(std::span<char> buffer)
{
	int saved = errno;
	int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		errno = saved;
		return {};
	}
	size_t held = 0;
	size_t base = 0;       // where the first argument's base name starts in buffer
	size_t firstEnd = 0;   // past the first argument, once it has ended
	bool inFirst = true;   // still reading the first argument
	bool firstCut = false; // its base name longer than the buffer
	uint64_t total = 0;
	for (;;) {
		char chunk[4096];
		ssize_t got = read(fd, chunk, sizeof chunk);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		total += static_cast<uint64_t>(got);
		for (char c : std::span<const char>(chunk, static_cast<size_t>(got))) {
			if (!inFirst) {
				if (held < buffer.size())
					buffer[held++] = c;
				continue;
			}
			if (c == '/' && firstCut) {
				held = 0, base = 0, firstCut = false; // the base name starts again past it
				continue;
			}
			if (held == buffer.size() && base > 0) {
				// Too long whole: its folder goes, its base name stays.
				memmove(buffer.data(), buffer.data() + base, held - base);
				held -= base, base = 0;
			}
			if (held < buffer.size()) {
				buffer[held++] = c;
				if (c == '/')
					base = held;
			} else {
				firstCut = c != '\0';
			}
			if (c == '\0')
				inFirst = false, firstEnd = held;
		}
	}
	close(fd);
	if (inFirst)
		firstEnd = held; // no argument after it: kept as it is
	if (total > held)
		while (held > firstEnd && buffer[held - 1] != '\0')
			--held; // back to the last whole argument
	errno = saved;
	return {{buffer.data(), held}, total - held};
}
