// SPDX-License-Identifier: MIT
// The file a trace or a recording is written to, a call line a call.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <span>

#include "call_line.h"
#include "library_support.h"

// A file of call lines, as a trace or a recording. A run of identical
// calls takes two lines: the first call, then the same line with calls=N
// for the rest, N counted up in place; every change is one write, so that
// the file is whole at every moment, even when the tool is killed.
class CallLog {
public:
	// False when the file cannot be opened; the lines go after what it
	// holds already.
	bool open(const char *path)
	{
		// Not O_APPEND: counts are written back in place, in a file that
		// can be sought. Anything else (a terminal, a pipe) gets every call
		// as a line of its own.
		fd = keepAboveStandard(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
		opened = fd >= 0;
		end = opened ? lseek(fd, 0, SEEK_END) : -1;
		counting = end >= 0;
		return opened;
	}

	bool isOpen() const { return opened; }

	// Writes the line and clears it for the next call.
	void write(CallLine &line)
	{
		if (!opened) {
			line.clear();
			return;
		}
		if (line.wasCut()) {
			constexpr char note[] = "# the next call's line is cut: it did not fit\n";
			append(note, sizeof note - 1);
		}
		std::span<char> text = line.finished();
		if (!counting) {
			append(text.data(), text.size());
		} else if (text.size() == previousLength && memcmp(text.data(), previous, text.size()) == 0 &&
			   repeats < UINT32_MAX) {
			char digits[repeatDigits + 1];
			snprintf(digits, sizeof digits, "%0*u", repeatDigits, ++repeats);
			if (repeatsAt == 0) {
				// The line again, its newline replaced by the count.
				std::span<char> counted = line.counted(digits);
				writeAt(end, counted.data(), counted.size());
				repeatsAt = end + static_cast<off_t>(counted.size()) - repeatDigits - 1;
				end += static_cast<off_t>(counted.size());
			} else {
				writeAt(repeatsAt, digits, repeatDigits);
			}
		} else {
			for (size_t i = 0; i < text.size(); ++i)
				previous[i] = text[i];
			previousLength = text.size();
			repeatsAt = 0;
			repeats = 0;
			append(text.data(), text.size());
		}
		line.clear();
	}

private:
	void append(const char *text, size_t length)
	{
		if (!counting)
			return writeAll(fd, text, length);
		writeAt(end, text, length);
		end += static_cast<off_t>(length);
	}

	void writeAt(off_t offset, const char *text, size_t length) const
	{
		while (length > 0) {
			ssize_t written = pwrite(fd, text, length, offset);
			if (written < 0 && errno == EINTR)
				continue;
			if (written <= 0)
				return;
			text += written;
			offset += written;
			length -= static_cast<size_t>(written);
		}
	}

	static constexpr int repeatDigits = 10;
	// All zero at the start, so that a CallLog needs no constructor run.
	int fd = 0;
	bool opened = false;
	bool counting = false;
	off_t end = 0;       // where the next line goes
	off_t repeatsAt = 0; // the digits of the current calls=N, or 0: none
	uint32_t repeats = 0;
	char previous[CallLine::longest] = {};
	size_t previousLength = 0;
};
