// SPDX-License-Identifier: MIT
// What orvano-record and orvano-replay share: their line of failure, the
// library of theirs they find beside them by its mark, what they hand that
// library through the command's environment, and how they run their
// command (command_runner.cpp).
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include <initializer_list>
#include <string_view>

namespace command {

// What both commands end with when they cannot do their job: the
// command's own statuses stay its own.
constexpr int exitCannot = 125;

// The prefix of every line this program writes on standard error
// ("orvano-record"): each command defines it, once.
extern const char programName[];

// One line on standard error, "PROGRAM: ...", and the status 125; failWith,
// of a variadic caller's arguments (refused, orvano-record's abandon).
__attribute__((format(printf, 1, 2))) int fail(const char *format, ...);
__attribute__((format(printf, 1, 0))) int failWith(const char *format, va_list arguments);

// Whether the file holds the text: a library is known by its mark, since
// a copy or a link may stand at any path.
bool fileHolds(const char *path, std::string_view text);

// A regular file of at least least bytes, mapped to be read while this
// lives; empty when it cannot be. Opened without blocking: a FIFO is
// refused at once, not waited on for a writer.
class MappedFile {
public:
	MappedFile(const char *path, size_t least);
	MappedFile(const MappedFile &) = delete;
	MappedFile &operator=(const MappedFile &) = delete;
	~MappedFile();

	std::string_view bytes;

private:
	void *mapped = nullptr;
};

// The folder of the liborvano.so beside this program that holds mark: the
// first of the folders relative to its own folder, so that a build tree
// and an install both find theirs. looked, when none does, names where it
// looked.
bool libraryBeside(std::initializer_list<const char *> relatives, std::string_view mark, char *folder, size_t size, char *looked,
		   size_t lookedSize);

// The longest string the kernel passes a program, in its environment as
// in its arguments (MAX_ARG_STRLEN): no variable it hands us is longer.
constexpr size_t longestString = size_t{32} * 4096;

// Puts folder first on the command's library search path, the caller's
// search path kept whole behind it.
bool searchFirst(const char *folder);

// A descriptor to be handed to the command: moved from 200 up, far from
// the numbers a script's own redirections take (0 to 9, and a shell's
// saved copies from 10 up), or under a descriptor limit too low for that,
// at its top; still closed on exec until handed on. -1, with errno, when
// it cannot be moved: then it is left open as it was.
int inherited(int fd);

// How the command ended, or why it did not run.
struct Outcome {
	int status = 0;               // as the shell gives it: 128+N for a signal N, 127 or 126 when it did not start
	int signal = 0;               // the signal that ended it, or 0
	bool started = false;         // false: it could not be found or run, said on standard error
	const char *cannot = nullptr; // "start" or "wait for": this program could not, for the reason in error
	int error = 0;                // that reason, an errno
	const char *name = nullptr;   // the command's first word
};

// Runs the command as strace or time run theirs, so that putting this
// program in front of a command changes nothing for it: its first word is
// found as the shell finds it (itself when it holds a slash, else the
// first executable file of that name on PATH), and the shell's 127 or 126
// given when it cannot be; a file the kernel cannot run (a script without
// "#!") is run by /bin/sh, as execvp runs it; it starts with the caller's
// dispositions, so what the caller set to be ignored stays ignored (nohup,
// a background job of a script), but SIGCHLD, which ignored would throw its
// status away; and every other signal that would end this program from
// outside is passed on to it instead, which then ends as it would alone;
// SIGTSTP sent to this program alone stops the command, then this program,
// and the continue that wakes this program continues the command.
Outcome run(char *const *words);

// Ends this program as the command ended: by the same signal, as a
// shell's own job would, so that a script's loop stopped by Ctrl-C stops
// here too (a shell goes on after a child that merely exits with 130);
// else with its status. No core is left for a signal that dumps one: the
// command's own is the one that matters.
int endAs(const Outcome &outcome);

} // namespace command
