// SPDX-License-Identifier: MIT
// The file a trace or a recording is written to: see call_log.h.
#include "call_log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <span>

#include "descriptors.h"
#include "library_support.h"
#include "recording.h"

bool CallLog::open(const Begun &begun)
{
	path = begun.name;
	int ledgerAt = ledger::descriptor(begun.ledger);
	ledger::Ledger *found = ledger::attach(ledgerAt, begun.secret);
	if (found == nullptr) {
		// Inherited from orvano-record, and lost on the way: closed by a
		// program in between, or never handed to this one.
		complain("%s: the descriptors orvano-record hands its runs are not open here (a program in between closed them): "
			 "no lines from this run",
			 path);
		return false;
	}
	int recordingAt = ledger::descriptor(begun.recording);
	held = found;
	ledgerFd = ledgerAt;
	if (!ledger::isRecording(recordingAt, *held)) {
		complain("%s: the descriptor handed on is not the recording begun: no lines from this run", path);
		return false;
	}
	// Two runs counting in place in one file would overwrite each other's
	// lines: the second one keeps out. orvano-record takes the lock too,
	// once the command has ended, and keeps it.
	if (ledger::lock(ledgerFd, F_WRLCK) != 0) {
		int reason = errno;
		if ((held->state.load() & ledger::ending) != 0) {
			held->late.fetch_add(1);
			held = nullptr; // said here: orvano-record is judging the recording, or has
			complain("%s: the recording has ended: no lines from this run", path);
		} else if (reason == EAGAIN || reason == EACCES) {
			complain("%s: another run is writing it: no lines from this one", path);
		} else {
			complain("%s: cannot keep other runs out of it: %s: no lines from this run", path, strerror(reason));
		}
		return false;
	}
	// Counted in under the lock, unless the command has ended.
	uint32_t state = held->state.load();
	while ((state & ledger::ending) == 0 && !held->state.compare_exchange_weak(state, state + 1)) {
	}
	if ((state & ledger::ending) != 0) {
		ledger::lock(ledgerFd, F_UNLCK);
		held->late.fetch_add(1);
		held = nullptr;
		complain("%s: the recording has ended: no lines from this run", path);
		return false;
	}
	run = state + 1;
	// A process forked from a run that had closed is a run of its own.
	forked = false;
	fd = recordingAt;
	ownsFd = false;
	held->holder.store(run);
	// Only under the lock: a run that held it before may have added lines,
	// or been ended in the middle of one.
	end = lseek(fd, 0, SEEK_END);
	if (uint32_t ended = held->writing.load(std::memory_order_acquire); ended != 0) {
		if (endsHalfLine()) {
			uint32_t none = 0;
			held->cut.compare_exchange_strong(none, ended);
		}
		held->writing.store(0, std::memory_order_release);
	}
	seekable = true;
	sizeLimit = std::min(fileSizeLimit(), recording::longest);
	replayLimited = true;
	opened = true;
	lag = lagBehind;
	return true;
}

bool CallLog::open(const char *name)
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
	ownsFd = true;
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	seekable = lseek(fd, 0, SEEK_CUR) >= 0;
	if (seekable && flock(fd, LOCK_EX | LOCK_NB) != 0) {
		complain("%s: another run is writing it: no lines from this one", path);
		giveUp();
		return false;
	}
	end = seekable ? lseek(fd, 0, SEEK_END) : 0;
	sizeLimit = fileSizeLimit();
	opened = true;
	// The tests read a trace as the tool runs: every call counts.
	lag = 1;
	return true;
}

void CallLog::close()
{
	// cppcheck-suppress knownConditionTrueFalse ; set in a forked child
	if (!opened || forked)
		return;
	if (repeatsAt != 0 && countWritten != repeats)
		writeCount();
	if (held != nullptr) {
		uint32_t mine = run;
		held->holder.compare_exchange_strong(mine, 0);
		ledger::lock(ledgerFd, F_UNLCK);
	}
	opened = false;
	runClosed = true;
	repeatsAt = 0;
	repeats = countWritten = 0;
	previousLength = 0;
}

bool CallLog::tell(const char *text, size_t length)
{
	return held != nullptr && ledger::keepComplaint(*held, run, program_invocation_short_name, text, length);
}

void CallLog::add(CallLine &line, int64_t at, std::string_view began)
{
	// cppcheck-suppress knownConditionTrueFalse ; set in a forked child
	if (opened && forked) {
		opened = false;
		complain("%s: a process forked from the run made calls: they are not recorded", path);
	}
	if (!opened) {
		// A recording's call after its run's close, in the same process,
		// which the device answered and no line holds: said once, so
		// that the recording is not called whole.
		if (runClosed && held != nullptr) {
			runClosed = false;
			complain("%s: a call after the run's close, before an open again: it is not recorded", path);
		}
		line.clear();
		return;
	}
	timed = at >= 0;
	std::string_view body = line.body();
	auto finished = [&] { return timed ? line.finished(at, began) : line.finished(); };
	// An open of a recording, given its origin, begins a run of its own,
	// as a replay takes each open: never one of calls alike.
	bool alike = body == std::string_view(previous, previousLength) && repeats < UINT32_MAX && began.empty();
	if (!seekable) {
		noteCut(line);
		std::span<char> text = finished();
		append(text.data(), text.size());
	} else if (alike) {
		++repeats;
		latest = at;
		if (repeatsAt == 0) {
			// The line again, with the count of calls it answers.
			noteCut(line);
			char digits[repeatDigits + 1];
			snprintf(digits, sizeof digits, "%0*u", repeatDigits, repeats);
			std::span<char> counted = timed ? line.counted(at, digits, at) : line.counted(digits);
			size_t after = 1 + (timed ? untilKey.size() + CallLine::wideLength : 0); // past the digits
			if (writeAt(end, counted.data(), counted.size())) {
				repeatsAt = end + static_cast<off_t>(counted.size() - after) - repeatDigits;
				end += static_cast<off_t>(counted.size());
				countWritten = repeats;
				countWrittenAt = at;
			}
		} else if (repeats - countWritten >= lag || (timed && at - countWrittenAt >= lagMicros)) {
			writeCount();
		}
	} else {
		// The run ends: its count is final before the next line.
		if (repeatsAt != 0 && countWritten != repeats)
			writeCount();
		std::copy(body.begin(), body.end(), previous);
		previousLength = body.size();
		repeatsAt = 0;
		repeats = 0;
		countWritten = 0;
		noteCut(line);
		std::span<char> text = finished();
		append(text.data(), text.size());
	}
	line.clear();
}

// A line cut, the answer longer than a line holds, is written with a note
// above it, from which a replay fails the call rather than hand the tool
// less than the device gave; a recording holding one is not whole.
void CallLog::noteCut(const CallLine &line)
{
	if (!line.wasCut())
		return;
	constexpr std::string_view note = recording::cutNote;
	char noted[note.size() + 1];
	memcpy(noted, note.data(), note.size());
	noted[note.size()] = '\n';
	append(noted, sizeof noted);
	if (!replayLimited)
		return;
	std::string_view body = line.body();
	std::string_view operation(body.data(), std::min(body.find(' '), body.size()));
	complain("%s: an answer of %.*s longer than a line holds (%zu bytes): its line is cut, and a replay fails that call", path,
		 static_cast<int>(operation.size()), operation.data(), CallLine::longest);
}

// The count of the run in progress, in place, and in a recording the
// time of its latest call beside it: one write.
void CallLog::writeCount()
{
	char digits[repeatDigits + untilKey.size() + CallLine::wideLength + 1];
	int length = snprintf(digits, sizeof digits, "%0*u", repeatDigits, repeats);
	if (timed) {
		memcpy(digits + length, untilKey.data(), untilKey.size());
		length += static_cast<int>(untilKey.size());
		length += CallLine::writeSeconds(digits + length, sizeof digits - static_cast<size_t>(length), latest, true);
	}
	if (writeAt(repeatsAt, digits, static_cast<size_t>(length))) {
		countWritten = repeats;
		countWrittenAt = latest;
	}
}

void CallLog::append(const char *text, size_t length)
{
	if (writeAt(end, text, length))
		end += static_cast<off_t>(length);
}

// Lets go of the file: a trace's own descriptor closed; a recording's,
// inherited, left to the process, and the lock let go for the next run.
void CallLog::giveUp()
{
	if (ownsFd && fd >= 0)
		::close(fd);
	else if (held != nullptr && opened)
		ledger::lock(ledgerFd, F_UNLCK);
	fd = -1;
	opened = false;
}

// False, once the file is given up, when the write fails: the file is
// cut back to its last whole line, so that no half line or hole stays.
// A write past the file-size limit is not tried: it would kill the tool
// with SIGXFSZ. The ledger says which run is in the middle of a write: one
// killed there leaves the recording with a cut line.
bool CallLog::writeAt(off_t offset, const char *text, size_t length)
{
	if (held != nullptr) {
		// Only a line added can land where orvano-record writes the end; a
		// count written back in place lies in a line before it.
		if (lostHold(offset >= end))
			return false;
		held->writing.store(run, std::memory_order_relaxed);
	}
	int reason = writeWhole(fd, seekable ? offset : -1, text, length, sizeLimit);
	if (reason == 0) {
		if (held != nullptr) {
			held->writing.store(0, std::memory_order_release);
			if (lostHold(false))
				return false;
		}
		return true;
	}
	// Nothing more to do if even this fails: the lines are lost.
	if (seekable && ftruncate(fd, end) != 0)
		reason = errno;
	if (held != nullptr)
		held->writing.store(0, std::memory_order_release);
	if (reason == EFBIG && static_cast<uint64_t>(offset) + length > recording::longest && replayLimited)
		complain("%s: %llu bytes, the most a replay reads: no more lines, it ends at its last whole line", path,
			 static_cast<unsigned long long>(recording::longest));
	else
		complain("%s: %s: no more lines, it ends at its last whole line", path, strerror(reason));
	giveUp();
	return false;
}

// Whether the recording is another's now: this run's lock went while it
// lived, and another run, or orvano-record at the end, took it since.
// Then nothing more is written, and said once. Before a line is added, the
// lock is taken again first (held, that changes nothing; gone, it comes
// back if no one took it): the kernel's lock, not a check of the ledger,
// keeps the line and orvano-record's end apart, since a run may be stopped
// between any check and its write, and orvano-record writes the end only
// under the lock. Without the lock, or with it but not the holder's, it
// writes nothing, and lets go of what it took.
bool CallLog::lostHold(bool relock)
{
	int failed = relock && ledger::lock(ledgerFd, F_WRLCK) != 0 ? errno : 0;
	if (failed == 0 && held->holder.load() == run)
		return false;
	if (failed != 0 && failed != EAGAIN && failed != EACCES) {
		complain("%s: cannot keep other runs out of it: %s: no more lines", path, strerror(failed));
	} else {
		if (relock && failed == 0)
			ledger::lock(ledgerFd, F_UNLCK); // taken again, of a recording another's now
		complain("%s: the run's lock went while it wrote (its process closed a descriptor of the ledger) and another took the "
			 "recording: no more lines",
			 path);
	}
	fd = -1;
	opened = false;
	return true;
}

// Whether the recording ended at half a line, left by a run ended in the
// middle of a write: then it is cut back to its last whole line, and end
// with it, so that no line goes after the half one.
bool CallLog::endsHalfLine()
{
	off_t whole = ledger::lastWholeLine(fd, end);
	if (whole == end)
		return false;
	if (ftruncate(fd, whole) == 0)
		end = whole;
	return true;
}
