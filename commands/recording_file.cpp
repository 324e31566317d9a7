// SPDX-License-Identifier: MIT
// A recording read from its file: see recording_file.h.
#include "recording_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "command_runner.h"
#include "descriptors.h"
#include "recording.h"
#include "text.h"

bool refused(const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	command::failWith(format, arguments);
	va_end(arguments);
	return false;
}

// Not blocking: a FIFO with no writer would hold the open for ever,
// before it could be refused as no file.
int openFile(const char *name, struct stat &status)
{
	int fd = keepAboveStandard(open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
	if (fd < 0 || fstat(fd, &status) != 0) {
		command::fail("%s: %s", name, strerror(errno));
		return -1;
	}
	if (!S_ISREG(status.st_mode)) {
		close(fd);
		command::fail("%s: not a file", name);
		return -1;
	}
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	return fd;
}

bool holdsSome(const char *name, const recording::Reading &reading)
{
	if (reading.size == 0)
		return refused("%s: empty: nothing to replay", name);
	if (reading.layout.shape == recording::Shape::recording && reading.runs == 0)
		return refused("%s: %s", name, recording::noRun);
	return true;
}

bool readThrough(int fd, const char *name, recording::Reading &reading)
{
	return readThrough(fd, name, reading, [](const recording::ReadLine &) {});
}

// Read a block at a time, so that a short line takes a block of memory.
std::string_view lineOf(int fd, uint64_t offset)
{
	char *line = recording::streamBuffer; // read through already: free
	size_t held = 0;
	while (held < recording::longestLine) {
		ssize_t got =
			pread(fd, line + held, std::min(recording::longestLine - held, recording::blockSize), static_cast<off_t>(offset + held));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		bool ends = memchr(line + held, '\n', static_cast<size_t>(got)) != nullptr;
		held += static_cast<size_t>(got);
		if (ends)
			break;
	}
	std::string_view read(line, held);
	return text::slice(read, 0, read.find('\n'));
}

// A backslash, too, as the language writes it: beside an escaped control
// byte, a raw one would give two spellings of one text ("a\\nb", a
// newline, or a backslash and an n), which a reader could not tell apart.
// A character of UTF-8 is shown as it is, its bytes held until it is whole
// (text::shownLength); a control of C1, or bytes of no character, escaped.
void putShown(std::string_view text, FILE *to)
{
	char held[4];
	size_t count = 0, wanted = 1;
	auto escaped = [to](char c) {
		char spelt[4] = {};
		fwrite(spelt, 1, escapeByte(static_cast<unsigned char>(c), spelt), to);
	};
	// The bytes held: shown as far as they are characters, the rest escaped.
	auto release = [&] {
		std::string_view bytes(held, count);
		for (size_t at = 0; at < bytes.size();) {
			if (size_t shown = text::shownLength(bytes, at); shown > 0) {
				fwrite(bytes.data() + at, 1, shown, to);
				at += shown;
			} else {
				escaped(bytes[at++]);
			}
		}
		count = 0;
	};
	// A lead byte of UTF-8 waits for the rest of its character.
	auto lengthOf = [](char c) { return std::max(text::characterLength(static_cast<unsigned char>(c)), size_t{1}); };
	recording::unescape(text, [&](char c) {
		if (count > 0 && (static_cast<unsigned char>(c) & 0xC0) != 0x80)
			release(); // a character cut short
		if (c == '\\') {
			escaped(c);
			return;
		}
		if (count == 0)
			wanted = lengthOf(c);
		held[count++] = c;
		if (count >= wanted)
			release();
	});
	release();
}

void putCommandShown(std::string_view recorded, FILE *to)
{
	// In blocks: standard error is unbuffered, and a command may be
	// megabytes long, a write a byte.
	static char block[1 << 16];
	text::Buffer out{block, sizeof block};
	out.context = to;
	out.deliver = [](void *context, const char *bytes, size_t length) {
		return fwrite(bytes, 1, length, static_cast<FILE *>(context)) == length;
	};
	text::putShownWords(recorded, [&out](char c) { out.byte(c); });
	out.flush();
}

int outputWritten()
{
	return fflush(stdout) == 0 && !ferror(stdout) ? 0 : command::fail("standard output: %s", strerror(errno));
}
