// SPDX-License-Identifier: MIT
// How orvano-record and orvano-replay run their command, as strace or
// time run theirs: what the caller set to be ignored stays ignored for the
// command (nohup, a background job of a script); every other signal that
// would end this program is passed on to the command instead, which then
// ends as it would alone; and the status is the command's, as the shell
// tells it.
#pragma once

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace command {

inline pid_t child;
inline bool notStarted; // the command could not be started: said on standard error

inline void passOn(int signal, siginfo_t *info, void *)
{
	int saved = errno;
	// A key typed at the terminal signals the whole process group, the
	// command included: only a signal sent to this program alone is passed.
	if (child > 0 && info->si_code != SI_KERNEL)
		kill(child, signal);
	errno = saved;
}

// The signals whose default is to end the program, and that come from
// outside it.
constexpr bool passed(int signal)
{
	switch (signal) {
	case SIGKILL:
	case SIGSTOP:
	case SIGCHLD:
	case SIGCONT:
	case SIGTSTP:
	case SIGTTIN:
	case SIGTTOU:
	case SIGWINCH:
	case SIGURG:
	case SIGSEGV:
	case SIGBUS:
	case SIGFPE:
	case SIGILL:
	case SIGTRAP:
	case SIGABRT:
	case SIGSYS: return false;
	default: return true;
	}
}

// Before the command starts. A handler is set back to the default at exec,
// so the command starts with the caller's dispositions. SIGCHLD ignored
// would throw the command's status away: it is set back to its default,
// for the command too.
inline void passSignalsOn()
{
	for (int signal = 1; signal < NSIG; ++signal) {
		struct sigaction current {};
		if (!passed(signal) || sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
			continue;
		struct sigaction mine {};
		mine.sa_sigaction = passOn;
		mine.sa_flags = SA_SIGINFO | SA_RESTART;
		sigfillset(&mine.sa_mask);
		sigaction(signal, &mine, nullptr); // a number the C library keeps for itself is refused: left so
	}
	::signal(SIGCHLD, SIG_DFL);
}

// Runs the command and waits for it: its status as the shell gives it
// (128+N for a signal N), 127 when it cannot be found and 126 when it
// cannot be run (with a line on standard error naming it), or -1 with errno
// when it cannot be waited for.
inline int run(const char *self, char *const *words)
{
	passSignalsOn();
	int spawned = posix_spawnp(&child, words[0], nullptr, nullptr, words, environ);
	if (spawned != 0) {
		child = 0;
		notStarted = true;
		fprintf(stderr, "%s: %s: %s\n", self, words[0], strerror(spawned));
		return spawned == ENOENT ? 127 : 126;
	}
	int status = 0;
	pid_t ended;
	while ((ended = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
	}
	child = 0;
	if (ended < 0)
		return -1;
	return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace command
