// SPDX-License-Identifier: MIT
// The file a trace or a recording is written to, a call line a call.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/file.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <span>

#include "call_line.h"
#include "library_support.h"
#include "recording.h"

// A file of call lines, as a trace or a recording. A run of identical
// calls takes two lines: the first call, then the same line with calls=N
// for the rest, N counted up in place; every change is one write, so that
// the file is whole at every moment, even when the tool is killed. One run
// writes a file at a time, and a write that fails ends the file at its last
// whole line: what it holds always replays.
class CallLog {
public:
	// Whether the file is a recording, begun by orvano-record with its
	// first line (never created here, no symbolic link followed, and
	// refused once it has ended), or a trace, created if need be, which
	// takes the lines after what it holds.
	enum Kind { appended, recording };

	// False, with one line on standard error, when the file cannot be
	// opened, or another run is writing it.
	bool open(const char *name, Kind kind)
	{
		path = name;
		// Not O_APPEND: counts are written back in place, in a file that
		// can be sought. Anything else (a terminal, a pipe) gets every call
		// as a line of its own.
		// Not blocking: a FIFO with no reader is refused at once (ENXIO)
		// rather than hold the tool in VELK_Open.
		// A recording is read too: its first and last lines say whether
		// it takes lines.
		int flags = O_CLOEXEC | O_NONBLOCK | (kind == recording ? O_RDWR | O_NOFOLLOW : O_WRONLY | O_CREAT);
		fd = keepAboveStandard(::open(path, flags, 0644));
		if (fd < 0) {
			complain("%s: %s", path, strerror(errno));
			return false;
		}
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
		counting = lseek(fd, 0, SEEK_CUR) >= 0;
		// Two runs counting in place in one file would overwrite each
		// other's lines: the second one keeps out.
		if (counting && flock(fd, LOCK_EX | LOCK_NB) != 0) {
			complain("%s: another run is writing it: no lines from this one", path);
			::close(fd);
			return false;
		}
		if (kind == recording && !takesRuns()) {
			::close(fd);
			return false;
		}
		// Only under the lock: a run that held it before may have added
		// lines since the open.
		end = counting ? lseek(fd, 0, SEEK_END) : 0;
		sizeLimit = fileSizeLimit();
		opened = true;
		// A recording's count of the run in progress is written every
		// lagBehind calls, not at every call: a tool killed meanwhile leaves
		// it that much short, on a line that repeats when replayed anyway. A
		// trace, which the tests read as the tool runs, counts every call.
		lag = kind == recording ? lagBehind : 1;
		return true;
	}

	// Set in a process forked from the run after the open: its calls would
	// be written through the same place as the run's, and are left out.
	static inline bool forked = false;

	bool isOpen() const { return opened; }

	// Writes the line and clears it for the next call.
	void write(CallLine &line)
	{
		// cppcheck-suppress knownConditionTrueFalse ; set in a forked child
		if (opened && forked) {
			complain("%s: a process forked from the run made calls: they are not recorded", path);
			::close(fd);
			opened = false;
		}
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
			++repeats;
			if (repeatsAt == 0) {
				// The line again, its newline replaced by the count.
				char digits[repeatDigits + 1];
				snprintf(digits, sizeof digits, "%0*u", repeatDigits, repeats);
				std::span<char> counted = line.counted(digits);
				if (writeAt(end, counted.data(), counted.size())) {
					repeatsAt = end + static_cast<off_t>(counted.size()) - repeatDigits - 1;
					end += static_cast<off_t>(counted.size());
					countWritten = repeats;
				}
			} else if (repeats - countWritten >= lag) {
				writeCount();
			}
		} else {
			// The run ends: its count is final before the next line.
			if (repeatsAt != 0 && countWritten != repeats)
				writeCount();
			for (size_t i = 0; i < text.size(); ++i)
				previous[i] = text[i];
			previousLength = text.size();
			repeatsAt = 0;
			repeats = 0;
			countWritten = 0;
			append(text.data(), text.size());
		}
		line.clear();
	}

private:
	// The count of the run in progress, in place.
	void writeCount()
	{
		char digits[repeatDigits + 1];
		snprintf(digits, sizeof digits, "%0*u", repeatDigits, repeats);
		if (writeAt(repeatsAt, digits, repeatDigits))
			countWritten = repeats;
	}

	void append(const char *text, size_t length)
	{
		if (writeAt(end, text, length))
			end += static_cast<off_t>(length);
	}

	// A recording holds lines of runs until orvano-record ends it.
	bool takesRuns()
	{
		const char *refused = nullptr;
		char head[recording::versionKey.size() + 2]; // and the version, "1 "
		char tail[recording::tailBytes];
		off_t size = counting ? lseek(fd, 0, SEEK_END) : -1;
		size_t tailLength = size > 0 ? static_cast<size_t>(std::min<off_t>(size, sizeof tail)) : 0;
		ssize_t headLength = size < 0 ? -1 : pread(fd, head, sizeof head, 0);
		bool tailRead = size >= 0 && pread(fd, tail, tailLength, size - static_cast<off_t>(tailLength)) ==
							static_cast<ssize_t>(tailLength);
		std::string_view tailText(tail, tailRead ? tailLength : 0);
		if (size < 0)
			refused = "not a file a recording can be in";
		else if (headLength < 0 ||
			 recording::shapeOf({head, static_cast<size_t>(headLength)}, tailText) != recording::Shape::recording)
			refused = "not a recording begun by orvano-record: left as it is";
		else if (recording::hasEnd(tailText))
			refused = "the recording has ended: no lines from this run";
		if (refused != nullptr)
			complain("%s: %s", path, refused);
		return refused == nullptr;
	}

	// False, once the file is given up, when the write fails: the file is
	// cut back to its last whole line, so that no half line or hole stays.
	// A write past the file-size limit is not tried: it would kill the tool
	// with SIGXFSZ.
	bool writeAt(off_t offset, const char *text, size_t length)
	{
		int reason = writeWhole(fd, counting ? offset : -1, text, length, sizeLimit);
		if (reason == 0)
			return true;
		// Nothing more to do if even this fails: the lines are lost.
		if (counting && ftruncate(fd, end) != 0)
			reason = errno;
		complain("%s: %s: no more lines, it ends at its last whole line", path, strerror(reason));
		::close(fd);
		opened = false;
		return false;
	}

	static constexpr int repeatDigits = 10;
	static constexpr uint32_t lagBehind = 1024;
	// All zero at the start, so that a CallLog needs no constructor run.
	const char *path = nullptr;
	int fd = 0;
	bool opened = false;
	bool counting = false;
	off_t end = 0;       // where the next line goes
	off_t repeatsAt = 0; // the digits of the current calls=N, or 0: none
	uint32_t repeats = 0;
	uint32_t countWritten = 0; // the count the file holds
	uint32_t lag = 1;
	uint64_t sizeLimit = 0;
	char previous[CallLine::longest] = {};
	size_t previousLength = 0;
};
