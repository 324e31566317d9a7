// SPDX-License-Identifier: MIT
// How orvano-record and orvano-replay find their library and run their
// command: see command_runner.h.
#include "command_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "descriptors.h"
#include "message_line.h"

namespace command {

namespace {

pid_t child; // the command while it runs, to pass signals on to

void passOn(int signal, siginfo_t *info, void * /*context*/)
{
	int saved = errno;
	// A key typed at the terminal signals the whole process group, the
	// command included: only a signal sent to this program alone is passed.
	if (child > 0 && info->si_code != SI_KERNEL)
		kill(child, signal);
	errno = saved;
}

// SIGTSTP stops this program as it would alone, so that a shell waiting
// on it sees its job stop; sent to this program alone (kill, not the
// terminal's Ctrl-Z, which stops the whole process group itself), it
// stops the command first, and the continue that wakes this program then
// continues the command too.
void stopAlike(int signal, siginfo_t *info, void * /*context*/)
{
	int saved = errno;
	bool alone = info->si_code != SI_KERNEL;
	if (child > 0 && alone)
		kill(child, signal);
	struct sigaction mine {};
	struct sigaction stop {};
	stop.sa_handler = SIG_DFL;
	sigaction(signal, &stop, &mine);
	sigset_t only;
	sigemptyset(&only);
	sigaddset(&only, signal);
	kill(getpid(), signal);
	sigprocmask(SIG_UNBLOCK, &only, nullptr); // stopped here, until continued
	sigprocmask(SIG_BLOCK, &only, nullptr);
	sigaction(signal, &mine, nullptr);
	if (child > 0 && alone)
		kill(child, SIGCONT);
	errno = saved;
}

// Whether a signal is passed on to the command: those whose default is to
// end a program and that come from outside it. A fault of this program's
// own, a stop, a continue or a child's end is never the command's (a
// SIGTSTP is, stopAlike).
constexpr bool isPassedOn(int signal)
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

// Set before the command starts; the command itself starts with the
// caller's dispositions (see run). SIGCHLD ignored would throw the
// command's status away: it is set back to its default, for the command
// too.
void passSignalsOn()
{
	for (int signal = 1; signal < NSIG; ++signal) {
		struct sigaction current {};
		if (!isPassedOn(signal) || sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
			continue;
		struct sigaction mine {};
		mine.sa_sigaction = passOn;
		mine.sa_flags = SA_SIGINFO | SA_RESTART;
		sigfillset(&mine.sa_mask);
		sigaction(signal, &mine, nullptr); // a number the C library keeps for itself is refused: left so
	}
	struct sigaction current {};
	if (sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
		struct sigaction mine {};
		mine.sa_sigaction = stopAlike;
		mine.sa_flags = SA_SIGINFO | SA_RESTART;
		sigfillset(&mine.sa_mask);
		sigaction(SIGTSTP, &mine, nullptr);
	}
	::signal(SIGCHLD, SIG_DFL);
}

// The program a word names, found as the shell finds it: the word itself
// when it holds a slash, else the first executable file of that name on
// PATH. False, with errno ENOENT or EACCES, when there is none.
bool findProgram(const char *word, char *path, size_t size)
{
	auto runnable = [](const char *candidate) {
		struct stat status {};
		return access(candidate, X_OK) == 0 && stat(candidate, &status) == 0 && S_ISREG(status.st_mode);
	};
	if (strchr(word, '/') != nullptr) {
		snprintf(path, size, "%s", word);
		if (runnable(path))
			return true;
		errno = access(path, F_OK) == 0 ? EACCES : ENOENT;
		return false;
	}
	const char *searched = getenv("PATH");
	std::string_view folders = searched != nullptr && *searched != '\0' ? searched : "/bin:/usr/bin";
	int reason = ENOENT;
	while (true) {
		size_t colon = std::min(folders.find(':'), folders.size());
		std::string_view folder = colon == 0 ? "." : std::string_view(folders.data(), colon); // empty: the current folder
		snprintf(path, size, "%.*s/%s", static_cast<int>(folder.size()), folder.data(), word);
		if (runnable(path))
			return true;
		if (access(path, F_OK) == 0)
			reason = EACCES;
		if (colon == folders.size())
			break;
		folders.remove_prefix(colon + 1);
	}
	errno = reason;
	return false;
}

// A file the kernel cannot run (a script without "#!") is a script of
// the shell's, run as execvp, env, nice or timeout run it: /bin/sh, the
// file's path as its $0, then the words after the first. Returns only
// when that cannot be; the reason said is then the file's own.
void runByShell(const char *path, char *const *words)
{
	size_t count = 0;
	while (words[count] != nullptr)
		++count;
	// In the child, about to run another program: mapped, not allocated.
	void *room = mmap(nullptr, (count + 2) * sizeof(char *), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (room == MAP_FAILED)
		return;
	auto **shell = static_cast<char **>(room);
	static char shellPath[] = "/bin/sh";
	shell[0] = shellPath;
	shell[1] = const_cast<char *>(path);
	for (size_t i = 1; i <= count; ++i)
		shell[i + 1] = words[i];
	execv(shellPath, shell);
	errno = ENOEXEC;
}

} // namespace

bool fileHolds(const char *path, std::string_view text)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	static char block[1 << 16];
	size_t kept = 0; // the end of the block before, which the text may straddle
	bool found = false;
	for (ssize_t got; !found && (got = read(fd, block + kept, sizeof block - kept)) > 0;) {
		size_t held = kept + static_cast<size_t>(got);
		found = memmem(block, held, text.data(), text.size()) != nullptr;
		kept = std::min(held, text.size() - 1);
		memmove(block, block + held - kept, kept);
	}
	close(fd);
	return found;
}

MappedFile::MappedFile(const char *path, size_t least)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	struct stat status {};
	if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<size_t>(status.st_size) < least) {
		if (fd >= 0)
			close(fd);
		return;
	}
	auto size = static_cast<size_t>(status.st_size);
	void *start = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
	close(fd);
	if (start != MAP_FAILED) {
		mapped = start;
		bytes = {static_cast<const char *>(start), size};
	}
}

MappedFile::~MappedFile()
{
	if (mapped != nullptr)
		munmap(mapped, bytes.size());
}

bool libraryBeside(std::initializer_list<const char *> relatives, std::string_view mark, char *folder, size_t size, char *looked,
		   size_t lookedSize)
{
	char here[PATH_MAX - 64] = {}; // this program's folder, with room for the relative folder after it
	if (readlink("/proc/self/exe", here, sizeof here - 1) <= 0) {
		// No /proc (a mount namespace without it): no run could be
		// recorded or replayed either.
		snprintf(looked, lookedSize, "none found: /proc/self/exe: %s", strerror(errno));
		return false;
	}
	*strrchr(here, '/') = '\0';
	size_t used = 0;
	for (const char *relative : relatives) {
		snprintf(folder, size, "%s%s", here, relative);
		char library[PATH_MAX + 16];
		snprintf(library, sizeof library, "%s/liborvano.so", folder);
		if (fileHolds(library, mark))
			return true;
		used += static_cast<size_t>(snprintf(looked + used, lookedSize - used, "%s%s", used != 0 ? " or " : "none at ", library));
		used = std::min(used, lookedSize - 1);
	}
	return false;
}

bool searchFirst(const char *folder)
{
	static char searchPath[PATH_MAX + 1 + longestString];
	const char *searched = getenv("LD_LIBRARY_PATH");
	int length =
		snprintf(searchPath, sizeof searchPath, "%s%s%s", folder, searched != nullptr ? ":" : "", searched != nullptr ? searched : "");
	if (length < 0 || static_cast<size_t>(length) >= sizeof searchPath) {
		errno = E2BIG;
		return false;
	}
	return setenv("LD_LIBRARY_PATH", searchPath, 1) == 0;
}

int inherited(int fd)
{
	if (fd < 0)
		return fd;
	constexpr rlim_t far = 200;
	struct rlimit limit {};
	rlim_t from = far;
	if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < far + 2)
		from = limit.rlim_cur > 5 ? limit.rlim_cur - 2 : 3;
	int high = fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(from));
	if (high < 0)
		high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
	if (high >= 0)
		close(fd);
	return high;
}

int failWith(const char *format, va_list arguments)
{
	// Room for a few strings of the longest the kernel passes (an option's
	// value, a name in the environment): a line is never cut.
	static char line[4 * longestString];
	writeWhole(2, -1, line, formatLine(line, programName, format, arguments));
	return exitCannot;
}

int fail(const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	int status = failWith(format, arguments);
	va_end(arguments);
	return status;
}

Outcome run(char *const *words)
{
	Outcome outcome;
	outcome.name = words[0];
	auto cannotStart = [words, &outcome](int reason) {
		fprintf(stderr, "%s: %s: %s\n", programName, words[0], strerror(reason));
		outcome.status = reason == ENOENT ? 127 : 126;
		return outcome;
	};
	auto cannot = [&outcome](const char *what) {
		outcome.cannot = what;
		outcome.error = errno;
		outcome.status = exitCannot;
		return outcome;
	};
	static char path[PATH_MAX];
	if (!findProgram(words[0], path, sizeof path))
		return cannotStart(errno);
	passSignalsOn();
	// The command's exec, if it fails, says why through this pipe, which
	// the exec itself closes when it succeeds.
	int execFailed[2];
	if (pipe2(execFailed, O_CLOEXEC) != 0)
		return cannot("start");
	// Until the command's own program runs, a signal waits: in between,
	// the handler here would not know where to pass it.
	sigset_t all, before;
	sigfillset(&all);
	sigprocmask(SIG_SETMASK, &all, &before);
	pid_t forked = fork();
	if (forked == 0) {
		close(execFailed[0]);
		// The handlers set back before the signals are let through: one
		// let through first would run the handler here, in the child,
		// and be lost.
		for (int signal = 1; signal < NSIG; ++signal) {
			struct sigaction current {};
			if (sigaction(signal, nullptr, &current) == 0 && (current.sa_sigaction == passOn || current.sa_sigaction == stopAlike))
				::signal(signal, SIG_DFL);
		}
		sigprocmask(SIG_SETMASK, &before, nullptr);
		execv(path, words);
		int reason = errno; // a file that is no program (ENOEXEC), or one gone since it was found
		if (reason == ENOEXEC)
			runByShell(path, words);
		ssize_t told = write(execFailed[1], &reason, sizeof reason);
		(void)told; // the status is not read: the pipe says it all
		_exit(127);
	}
	int forkError = errno;
	// Only a command that runs is named to the handler, before a signal
	// is let through: a failed fork's -1 would pass it to every process.
	if (forked > 0)
		child = forked;
	sigprocmask(SIG_SETMASK, &before, nullptr);
	close(execFailed[1]);
	if (forked < 0) {
		close(execFailed[0]);
		errno = forkError;
		return cannot("start");
	}
	int reason = 0;
	ssize_t got;
	while ((got = read(execFailed[0], &reason, sizeof reason)) < 0 && errno == EINTR) {
	}
	close(execFailed[0]);
	if (got == sizeof reason) {
		while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
		}
		child = 0;
		return cannotStart(reason);
	}
	int status = 0;
	pid_t ended;
	while ((ended = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
	}
	child = 0;
	if (ended < 0)
		return cannot("wait for");
	outcome.started = true;
	outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
	outcome.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
	return outcome;
}

int endAs(const Outcome &outcome)
{
	if (outcome.cannot != nullptr)
		return fail("cannot %s %s: %s", outcome.cannot, outcome.name, strerror(outcome.error));
	if (outcome.signal == 0)
		return outcome.status;
	fflush(nullptr);
	struct rlimit noCore {};
	setrlimit(RLIMIT_CORE, &noCore);
	::signal(outcome.signal, SIG_DFL);
	sigset_t only;
	sigemptyset(&only);
	sigaddset(&only, outcome.signal);
	sigprocmask(SIG_UNBLOCK, &only, nullptr);
	raise(outcome.signal);
	return outcome.status; // a signal this program cannot end by
}

} // namespace command
