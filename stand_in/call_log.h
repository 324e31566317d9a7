// SPDX-License-Identifier: MIT
// The file a trace or a recording is written to, a call line a call.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/file.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <span>

#include "call_writer.h"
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
	// Where a run finds the recording orvano-record began and holds: its
	// descriptors of the file and of the lock that keeps runs one after
	// the other, each as /proc/PID/fd/N, and the file's identity. A run
	// never opens the recording by its name, which may have been moved,
	// replaced or planted since; nor locks the file itself, on a file
	// system whose locks may fail (NFS without its lock daemon).
	struct Begun {
		const char *name;     // the recording as the operator named it, for messages
		const char *file;     // orvano-record's descriptor of it
		const char *identity; // its device and inode, "DEVICE:INODE"
		const char *lock;     // orvano-record's descriptor of the lock
	};

	// A recording: false, with one line on standard error, when it cannot
	// be reached, has ended, or another run is writing it.
	bool open(const Begun &begun)
	{
		path = begun.name;
		fd = keepAboveStandard(::open(begun.file, O_RDWR | O_CLOEXEC));
		int reason = errno;
		struct stat status {};
		bool ours = fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && identityIs(begun.identity, status);
		if (!ours) {
			// orvano-record gone, and its number perhaps another's since.
			if (fd < 0 && reason != ENOENT)
				complain("%s: cannot reach it through orvano-record: %s: no lines from this run", path, strerror(reason));
			else if (fd >= 0)
				complain("%s: the descriptor handed on is not the recording begun: no lines from this run", path);
			else
				complain("%s: the recording has ended: no lines from this run", path);
			closeAll();
			return false;
		}
		lockFd = keepAboveStandard(::open(begun.lock, O_RDONLY | O_CLOEXEC));
		// Two runs counting in place in one file would overwrite each
		// other's lines: the second one keeps out.
		if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
			if (errno == EWOULDBLOCK)
				complain("%s: another run is writing it: no lines from this one", path);
			else
				complain("%s: cannot keep other runs out of it: %s: no lines from this run", path, strerror(errno));
			closeAll();
			return false;
		}
		if (hasEnded()) {
			complain("%s: the recording has ended: no lines from this run", path);
			closeAll();
			return false;
		}
		// Only under the lock: a run that held it before may have added
		// lines since the open.
		end = lseek(fd, 0, SEEK_END);
		seekable = true;
		sizeLimit = std::min(fileSizeLimit(), recording::longest);
		replayLimited = true;
		opened = true;
		// The count of the run in progress is written every lagBehind
		// calls, not at every call: a tool killed meanwhile leaves it that
		// much short, on a line that repeats when replayed anyway.
		lag = lagBehind;
		return true;
	}

	// A trace: created if need be, it takes the lines after what it holds.
	// False, with one line on standard error, when the file cannot be
	// opened, or another run is writing it.
	bool open(const char *name)
	{
		path = name;
		// Not O_APPEND: counts are written back in place, in a file that
		// can be sought. Anything else (a terminal, a pipe) gets every call
		// as a line of its own.
		// Not blocking: a FIFO with no reader is refused at once (ENXIO)
		// rather than hold the tool in VELK_Open.
		fd = keepAboveStandard(::open(path, O_CLOEXEC | O_NONBLOCK | O_WRONLY | O_CREAT, 0644));
		if (fd < 0) {
			complain("%s: %s", path, strerror(errno));
			return false;
		}
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
		seekable = lseek(fd, 0, SEEK_CUR) >= 0;
		if (seekable && flock(fd, LOCK_EX | LOCK_NB) != 0) {
			complain("%s: another run is writing it: no lines from this one", path);
			closeAll();
			return false;
		}
		end = seekable ? lseek(fd, 0, SEEK_END) : 0;
		sizeLimit = fileSizeLimit();
		opened = true;
		// The tests read a trace as the tool runs: every call counts.
		lag = 1;
		return true;
	}

	// Set in a process forked from the run after the open: its calls would
	// be written through the same place as the run's, and are left out.
	static inline bool forked = false;

	bool isOpen() const { return opened; }

	// Writes the line and clears it for the next call. A recording's line
	// says when the call returned, at microseconds since its run's open,
	// and an open's the run's wall-clock origin, began; a trace's, neither.
	void write(CallLine &line, int64_t at = -1, std::string_view began = {})
	{
		// cppcheck-suppress knownConditionTrueFalse ; set in a forked child
		if (opened && forked) {
			complain("%s: a process forked from the run made calls: they are not recorded", path);
			closeAll();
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
		timed = at >= 0;
		std::string_view body = line.body();
		auto finished = [&] { return timed ? line.finished(at, began) : line.finished(); };
		if (!seekable) {
			std::span<char> text = finished();
			append(text.data(), text.size());
		} else if (body == std::string_view(previous, previousLength) && repeats < UINT32_MAX) {
			++repeats;
			latest = at;
			if (repeatsAt == 0) {
				// The line again, with the count of calls it answers.
				char digits[repeatDigits + 1];
				snprintf(digits, sizeof digits, "%0*u", repeatDigits, repeats);
				std::span<char> counted = timed ? line.counted(at, digits, at) : line.counted(digits);
				size_t after = 1 + (timed ? untilKey.size() + CallLine::wideLength : 0); // past the digits
				if (writeAt(end, counted.data(), counted.size())) {
					repeatsAt = end + static_cast<off_t>(counted.size() - after) - repeatDigits;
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
			for (size_t i = 0; i < body.size(); ++i)
				previous[i] = body[i];
			previousLength = body.size();
			repeatsAt = 0;
			repeats = 0;
			countWritten = 0;
			std::span<char> text = finished();
			append(text.data(), text.size());
		}
		line.clear();
	}

private:
	static constexpr std::string_view untilKey = " until=";

	// The count of the run in progress, in place, and in a recording the
	// time of its latest call beside it: one write.
	void writeCount()
	{
		char digits[repeatDigits + untilKey.size() + CallLine::wideLength + 1];
		int length = snprintf(digits, sizeof digits, "%0*u", repeatDigits, repeats);
		if (timed) {
			memcpy(digits + length, untilKey.data(), untilKey.size());
			length += static_cast<int>(untilKey.size());
			length += CallLine::writeSeconds(digits + length, sizeof digits - static_cast<size_t>(length), latest, true);
		}
		if (writeAt(repeatsAt, digits, static_cast<size_t>(length)))
			countWritten = repeats;
	}

	void append(const char *text, size_t length)
	{
		if (writeAt(end, text, length))
			end += static_cast<off_t>(length);
	}

	static bool identityIs(const char *identity, const struct stat &status)
	{
		char *colon = nullptr;
		unsigned long long device = strtoull(identity != nullptr ? identity : "", &colon, 10);
		return colon != nullptr && *colon == ':' && device == status.st_dev && strtoull(colon + 1, nullptr, 10) == status.st_ino;
	}

	// Whether orvano-record has written the recording's end: the command
	// ended, and a run left behind adds nothing after it.
	bool hasEnded() const
	{
		char tail[64];
		off_t size = lseek(fd, 0, SEEK_END);
		size_t length = size > 0 ? static_cast<size_t>(std::min<off_t>(size, sizeof tail)) : 0;
		ssize_t got = pread(fd, tail, length, size - static_cast<off_t>(length));
		std::string_view text(tail, got > 0 ? static_cast<size_t>(got) : 0);
		size_t last = text.size() > 1 ? text.rfind('\n', text.size() - 2) : std::string_view::npos;
		return last != std::string_view::npos && startsWith(recording::slice(text, last + 1), recording::endLine);
	}

	void closeAll()
	{
		if (fd >= 0)
			::close(fd);
		if (lockFd >= 0)
			::close(lockFd);
		fd = lockFd = -1;
	}

	// False, once the file is given up, when the write fails: the file is
	// cut back to its last whole line, so that no half line or hole stays.
	// A write past the file-size limit is not tried: it would kill the tool
	// with SIGXFSZ.
	bool writeAt(off_t offset, const char *text, size_t length)
	{
		int reason = writeWhole(fd, seekable ? offset : -1, text, length, sizeLimit);
		if (reason == 0)
			return true;
		// Nothing more to do if even this fails: the lines are lost.
		if (seekable && ftruncate(fd, end) != 0)
			reason = errno;
		if (reason == EFBIG && static_cast<uint64_t>(offset) + length > recording::longest && replayLimited)
			complain("%s: %llu bytes, the most a replay reads: no more lines, it ends at its last whole line", path,
				 static_cast<unsigned long long>(recording::longest));
		else
			complain("%s: %s: no more lines, it ends at its last whole line", path, strerror(reason));
		closeAll();
		opened = false;
		return false;
	}

	static constexpr int repeatDigits = 10;
	static constexpr uint32_t lagBehind = 1024;
	// Constants at the start, so that a CallLog needs no constructor run.
	const char *path = nullptr;
	int fd = -1;
	int lockFd = -1;
	bool opened = false;
	bool seekable = false; // a file, whose counts are written back in place
	off_t end = 0;       // where the next line goes
	off_t repeatsAt = 0; // the digits of the current calls=N, or 0: none
	uint32_t repeats = 0;
	uint32_t countWritten = 0; // the count the file holds
	int64_t latest = 0;        // the time of the run's latest call
	bool timed = false;        // the lines say when their calls came
	uint32_t lag = 1;
	uint64_t sizeLimit = 0;
	bool replayLimited = false; // a recording: no longer than a replay holds
	char previous[CallLine::longest] = {};
	size_t previousLength = 0;
};
