// SPDX-License-Identifier: MIT
// The file a trace or a recording is written to, a call line a call
// (call_log.cpp).
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string_view>

#include "call_writer.h"
#include "ledger.h"

// A file of call lines, as a trace or a recording. A run of identical
// calls takes two lines: the first call, then the same line with calls=N
// for the rest, N counted up in place; every change is one write, so that
// the file is whole at every moment, even when the tool is killed. One run
// writes a file at a time, and a write that fails ends the file at its last
// whole line: what it holds always replays.
class CallLog {
public:
	// The last line written is kept in lastLine, CallLine::longest bytes:
	// a buffer of its own, all zeros, in no file's bytes (as a member, the
	// log's other constants would put it in the library's data).
	explicit constexpr CallLog(char *lastLine) : previous(lastLine) {}

	// What a run inherits from orvano-record: its descriptors of the
	// recording and of the recording's ledger, by number, and the secret
	// that tells the ledger is the one orvano-record made. A run never
	// opens the recording by its name, which may have been moved, replaced
	// or planted since, nor looks up another name to reach it.
	struct Begun {
		const char *name;      // the recording as the operator named it, for messages
		const char *recording; // the descriptor of the recording
		const char *ledger;    // the descriptor of its ledger
		const char *secret;    // what the ledger holds, in hex
	};

	// A recording: false, with one line on standard error or in the
	// ledger, when it cannot be reached, has ended, or another run is
	// writing it.
	bool open(const Begun &begun);

	// A trace: created if need be, it takes the lines after what it holds.
	// False, with one line on standard error, when the file cannot be
	// opened, or another run is writing it.
	bool open(const char *name);

	// The run ends (the tool closed the framework, or its process ends
	// without): the count in progress written, the recording let go for
	// the next run.
	void close();

	// The complaint, into the ledger of the recording this run writes:
	// false when it has none, or the recording has ended, and the run must
	// say it itself.
	bool tell(const char *text, size_t length);

	// True in a process forked from the run after the open, which writes
	// none of its calls: they would go through the same place as the
	// run's. It writes again once it opens a run of its own, after the run
	// it was forked from has closed.
	static inline bool forked = false;

	bool isOpen() const { return opened; }

	// Adds the line to the log and clears it for the next call. A recording's line
	// says when the call returned, at microseconds since its run's open,
	// and an open's the run's wall-clock origin, began; a trace's, neither.
	void add(CallLine &line, int64_t at = -1, std::string_view began = {});

private:
	static constexpr std::string_view untilKey = " until=";
	static constexpr int repeatDigits = 10;
	// The count of a run of identical calls is written back every
	// lagBehind calls, or at the first call a second after the last time
	// it was: a tool killed meanwhile leaves it at most that much short,
	// on a line that repeats when replayed anyway.
	static constexpr uint32_t lagBehind = 1024;
	static constexpr int64_t lagMicros = 1000000;

	void writeCount();
	void noteCut(const CallLine &line);
	void append(const char *text, size_t length);
	bool writeAt(off_t offset, const char *text, size_t length);
	void giveUp();
	bool lostHold(bool relock);
	bool endsHalfLine();

	// Constants at the start, so that a CallLog needs no constructor run.
	const char *path = nullptr;
	int fd = -1;
	bool ownsFd = false; // a trace's, opened here; a recording's is inherited
	int ledgerFd = -1;
	ledger::Ledger *held = nullptr; // the recording's ledger
	uint32_t run = 0;               // this run's number in it
	bool opened = false;
	bool runClosed = false; // this process closed its run: a call after it is in no run
	bool seekable = false;  // a file, whose counts are written back in place
	off_t end = 0;          // where the next line goes
	off_t repeatsAt = 0;    // the digits of the current calls=N, or 0: none
	uint32_t repeats = 0;
	uint32_t countWritten = 0;  // the count the file holds
	int64_t countWrittenAt = 0; // the time of the call it holds
	int64_t latest = 0;         // the time of the run's latest call
	bool timed = false;         // the lines say when their calls came
	uint32_t lag = 1;
	uint64_t sizeLimit = 0;
	bool replayLimited = false; // a recording: no longer than a replay holds
	char *previous;
	size_t previousLength = 0;
};
