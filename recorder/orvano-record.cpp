// SPDX-License-Identifier: MIT
// orvano-record: runs a command with the recorder in front of the
// framework's library, recording every call into a new file, as strace -o
// or faketime run theirs. Standard input, output and error are the
// command's own; its status is the command's (128+N for a signal N), or
// 125 when the recording could not be made or is incomplete, with one line
// on standard error naming the file and the reason.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <string_view>

namespace {

constexpr int exitRecording = 125; // the command's own statuses stay its own
constexpr char usage[] = "usage: orvano-record [-o FILE] [-l LIBRARY] COMMAND [ARGUMENT...]\n";

pid_t child;

// Signals meant for the command reach it; this program waits for its end.
void forward(int signal)
{
	if (child > 0)
		kill(child, signal);
}

__attribute__((format(printf, 1, 2))) int fail(const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	fputs("orvano-record: ", stderr);
	vfprintf(stderr, format, arguments);
	fputc('\n', stderr);
	va_end(arguments);
	return exitRecording;
}

bool exists(const char *path)
{
	struct stat status {};
	return lstat(path, &status) == 0;
}

// The folder of liborvano.so: installed beside the library folder, or in
// the build tree beside bin/.
bool findRecorder(std::array<char, PATH_MAX> &folder)
{
	std::array<char, PATH_MAX - 32> self{}; // room for the relative folder after it
	ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
	if (length <= 0)
		return false;
	char *slash = strrchr(self.data(), '/');
	*slash = '\0';
	for (const char *relative : {"/../" ORVANO_INSTALL_LIBDIR "/orvano-recorder", "/../recorder/lib"}) {
		snprintf(folder.data(), folder.size(), "%s%s", self.data(), relative);
		std::array<char, PATH_MAX + 16> library{};
		snprintf(library.data(), library.size(), "%s/liborvano.so", folder.data());
		if (exists(library.data()))
			return true;
	}
	return false;
}

// The liborvano.so the command would load without the recorder: the first
// on LD_LIBRARY_PATH, else in the system's library folders, that is not in
// the recorder's folder.
bool findFramework(const char *recorder, std::array<char, PATH_MAX> &library)
{
	std::array<char, PATH_MAX> recorderReal{};
	if (realpath(recorder, recorderReal.data()) == nullptr)
		return false;
	const char *searched = getenv("LD_LIBRARY_PATH");
	std::string_view folders = searched != nullptr ? searched : "";
	constexpr std::string_view system = ":/lib/" ORVANO_LIBRARY_ARCHITECTURE ":/usr/lib/" ORVANO_LIBRARY_ARCHITECTURE
					    ":/lib:/usr/lib";
	for (std::string_view list : {folders, system}) {
		while (!list.empty()) {
			size_t colon = list.find(':');
			std::string_view folder = list.substr(0, colon);
			list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
			if (folder.empty())
				continue;
			std::array<char, PATH_MAX> real{};
			snprintf(library.data(), library.size(), "%.*s/liborvano.so", static_cast<int>(folder.size()), folder.data());
			if (realpath(library.data(), real.data()) == nullptr)
				continue;
			*strrchr(real.data(), '/') = '\0';
			if (strcmp(real.data(), recorderReal.data()) != 0)
				return true;
		}
	}
	return false;
}

} // namespace

int main(int argc, char **argv)
{
	const char *file = nullptr;
	const char *library = nullptr;
	for (int option; (option = getopt(argc, argv, "+o:l:")) != -1;) {
		if (option == 'o')
			file = optarg;
		else if (option == 'l')
			library = optarg;
		else
			return fputs(usage, stderr), exitRecording;
	}
	if (optind >= argc)
		return fputs(usage, stderr), exitRecording;
	char **command = argv + optind;

	std::array<char, PATH_MAX> named{};
	if (file == nullptr) {
		// A fresh name in this folder: which command, and when.
		std::array<char, 32> stamp{};
		time_t now = time(nullptr);
		strftime(stamp.data(), stamp.size(), "%Y%m%dT%H%M%SZ", gmtime(&now));
		const char *base = strrchr(command[0], '/');
		snprintf(named.data(), named.size(), "%s-%s-%d.rec", base != nullptr ? base + 1 : command[0], stamp.data(),
			 static_cast<int>(getpid()));
		file = named.data();
	}
	if (exists(file))
		return fail("%s: File exists: a recording is always a new file", file);

	std::array<char, PATH_MAX> recorder{};
	if (!findRecorder(recorder))
		return fail("cannot find the recorder's liborvano.so beside %s", argv[0]);
	std::array<char, PATH_MAX> found{};
	if (library == nullptr) {
		if (!findFramework(recorder.data(), found))
			return fail("no framework library (liborvano.so) on the library search path: name it with -l");
		library = found.data();
	}

	// The recorder's complaints come here, to be told once the command ends.
	std::array<char, PATH_MAX> report{};
	const char *temporary = getenv("TMPDIR");
	snprintf(report.data(), report.size(), "%s/orvano-record-XXXXXX", temporary != nullptr ? temporary : "/tmp");
	int reportFd = mkstemp(report.data());
	if (reportFd < 0)
		return fail("%s: %s", report.data(), strerror(errno));

	std::array<char, size_t{2} * PATH_MAX> searchPath{};
	const char *searched = getenv("LD_LIBRARY_PATH");
	snprintf(searchPath.data(), searchPath.size(), "%s%s%s", recorder.data(), searched != nullptr ? ":" : "",
		 searched != nullptr ? searched : "");
	if (setenv("LD_LIBRARY_PATH", searchPath.data(), 1) != 0 || setenv("ORVANO_RECORD_LIBRARY", library, 1) != 0 ||
	    setenv("ORVANO_RECORD_FILE", file, 1) != 0 || setenv("ORVANO_RECORD_REPORT", report.data(), 1) != 0)
		return fail("%s", strerror(errno));

	struct sigaction passOn {};
	passOn.sa_handler = forward;
	sigemptyset(&passOn.sa_mask);
	for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
		sigaction(signal, &passOn, nullptr);
	// Spawned with the default action for the signals passed on, and
	// without the report's descriptor.
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t defaults;
	sigemptyset(&defaults);
	for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
		sigaddset(&defaults, signal);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
	fcntl(reportFd, F_SETFD, FD_CLOEXEC);
	int spawned = posix_spawnp(&child, command[0], nullptr, &attributes, command, environ);
	posix_spawnattr_destroy(&attributes);
	if (spawned != 0) {
		close(reportFd);
		unlink(report.data());
		fprintf(stderr, "orvano-record: %s: %s\n", command[0], strerror(spawned));
		return spawned == ENOENT ? 127 : 126;
	}
	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}
	int exitStatus = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);

	// What the recorder complained of, its first line.
	std::array<char, 1024> complaint{};
	ssize_t got = read(reportFd, complaint.data(), complaint.size() - 1);
	close(reportFd);
	unlink(report.data());
	if (got > 0) {
		complaint[static_cast<size_t>(got)] = '\0';
		char *text = complaint.data();
		if (strncmp(text, "orvano-recorder: ", 17) == 0)
			text += 17;
		text[strcspn(text, "\n")] = '\0';
		fprintf(stderr, "orvano-record: the recording is not whole: %s\n", text);
		return exitRecording;
	}
	if (!exists(file)) {
		// Nothing to record is no failure: the command's status stands.
		fprintf(stderr, "orvano-record: %s: nothing recorded: the command made no call\n", file);
		return exitStatus;
	}
	if (named[0] != '\0')
		fprintf(stderr, "orvano-record: recorded into %s\n", file);
	return exitStatus;
}
