// SPDX-License-Identifier: MIT
// orvano-record: runs a command with the recorder in front of the
// framework's library, recording every run of a tool in it into one new
// file, as strace -o or faketime run theirs. Standard input, output and
// error are the command's own; its status is the command's (128+N for a
// signal N), or 125 when the recording could not be made or is not whole,
// with one line on standard error naming the file and the reason.
//
// The recording's first line, written before the command starts, says what
// it is; its last, written once the command has ended, says that it is
// whole (see recording.h). Runs of the command append their lines between,
// one after the other.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "command_runner.h"
#include "library_support.h"
#include "recording.h"

extern const char libraryName[] = "orvano-record";

namespace {

constexpr char usage[] = "usage: orvano-record [-o FILE] [-l LIBRARY] COMMAND [ARGUMENT...]\n";
constexpr std::string_view recorderMark = "orvanoRecorderMark"; // the name the recorder exports

using Path = std::array<char, PATH_MAX>;

// Whether the file is a recorder, whatever its path and name: it holds the
// recorder's mark.
bool isRecorder(const char *path)
{
	return command::fileHolds(path, recorderMark);
}

// A name as the operator meant it: from the folder orvano-record was
// started in, whatever folder the command then moves to.
bool fromHere(const char *name, const char *here, Path &absolute)
{
	int length = name[0] == '/' ? snprintf(absolute.data(), absolute.size(), "%s", name)
				    : snprintf(absolute.data(), absolute.size(), "%s/%s", here, name);
	return length > 0 && static_cast<size_t>(length) < absolute.size();
}

// The liborvano.so the command would load without the recorder, as a full
// path: the first on LD_LIBRARY_PATH, else in the system's library
// folders, that is not a recorder.
bool findFramework(Path &library)
{
	const char *searched = getenv("LD_LIBRARY_PATH");
	std::string_view folders = searched != nullptr ? searched : "";
	constexpr std::string_view system = ":/lib/" ORVANO_LIBRARY_ARCHITECTURE ":/usr/lib/" ORVANO_LIBRARY_ARCHITECTURE
					    ":/lib:/usr/lib";
	for (std::string_view list : {folders, system}) {
		while (!list.empty()) {
			size_t colon = std::min(list.find(':'), list.size());
			std::string_view folder(list.data(), colon);
			list.remove_prefix(std::min(colon + 1, list.size()));
			if (folder.empty())
				continue;
			Path candidate{};
			snprintf(candidate.data(), candidate.size(), "%.*s/liborvano.so", static_cast<int>(folder.size()), folder.data());
			if (realpath(candidate.data(), library.data()) != nullptr && !isRecorder(library.data()))
				return true;
		}
	}
	return false;
}

// Appends text to the file; false, with errno, when not all of it could
// be written, the file then cut back to what it held. A write past the
// file-size limit is not tried: it would end this program with SIGXFSZ.
bool append(int fd, const char *text, size_t length)
{
	off_t end = lseek(fd, 0, SEEK_END);
	if (end < 0)
		return false;
	// Written where the descriptor stands, at the end it was sought to.
	int reason = static_cast<uint64_t>(end) + length > fileSizeLimit() ? EFBIG : writeWhole(fd, -1, text, length);
	if (reason != 0) {
		bool cutBack = ftruncate(fd, end) == 0; // else nothing more to do
		(void)cutBack;
		errno = reason;
	}
	return reason == 0;
}

// The recording's first line: what it is, of what, where and when.
size_t firstLine(char *const *command, const char *library, std::span<char> line)
{
	struct utsname machine {};
	uname(&machine);
	std::array<char, 32> stamp{};
	time_t now = time(nullptr);
	strftime(stamp.data(), stamp.size(), "%Y-%m-%dT%H:%M:%SZ", gmtime(&now));
	std::array<char, size_t{4} * PATH_MAX> escaped{};
	size_t used = std::min(recording::quotedText(library, escaped.data(), escaped.size()), escaped.size());
	int length = snprintf(line.data(), line.size(), "%.*s%d machine=%s time=%s library=\"%.*s\" command=\"",
			      static_cast<int>(recording::versionKey.size()), recording::versionKey.data(), recording::version,
			      machine.machine, stamp.data(), static_cast<int>(used), escaped.data());
	// What does not fit is left out; the line still ends as a line.
	size_t at = std::min(static_cast<size_t>(std::max(length, 0)), line.size() - 2);
	size_t room = line.size() - at - 2;
	at += std::min(recording::commandText(command, line.data() + at, room), room);
	line[at++] = '"';
	line[at++] = '\n';
	return at;
}

} // namespace

int main(int argc, char **argv)
{
	command::self = "orvano-record";
	const char *given = nullptr;
	const char *library = nullptr;
	for (int option; (option = getopt(argc, argv, "+o:l:")) != -1;) {
		if (option == 'o')
			given = optarg;
		else if (option == 'l')
			library = optarg;
		else
			return fputs(usage, stderr), command::exitCannot;
	}
	if (optind >= argc)
		return fputs(usage, stderr), command::exitCannot;
	char **command = argv + optind;
	// An unset variable in a script: no recording would be made.
	if (given != nullptr && *given == '\0')
		return command::fail("-o names no file: give the recording a name");
	if (library != nullptr && *library == '\0')
		return command::fail("-l names no library: give the framework's library a name");

	Path here{};
	if (getcwd(here.data(), here.size()) == nullptr)
		return command::fail("cannot tell the current folder: %s", strerror(errno));
	std::array<char, PATH_MAX> defaultName{};
	if (given == nullptr) {
		// A fresh name in this folder: which command, and when.
		std::array<char, 32> stamp{};
		time_t now = time(nullptr);
		strftime(stamp.data(), stamp.size(), "%Y%m%dT%H%M%SZ", gmtime(&now));
		const char *base = strrchr(command[0], '/');
		snprintf(defaultName.data(), defaultName.size(), "%s-%s-%d.rec", base != nullptr ? base + 1 : command[0], stamp.data(),
			 static_cast<int>(getpid()));
		given = defaultName.data();
	}
	Path file{}, libraryFile{};
	if (!fromHere(given, here.data(), file))
		return command::fail("%s: %s", given, strerror(ENAMETOOLONG));

	// The recorder's folder: installed beside the library folder, or in the
	// build tree beside bin/.
	Path recorder{}, looked{};
	if (!command::libraryBeside({"/../" ORVANO_INSTALL_LIBDIR "/orvano-recorder", "/../recorder/lib"}, recorderMark,
				    recorder.data(), recorder.size(), looked.data(), looked.size()))
		return command::fail("cannot find the recorder's liborvano.so beside %s", argv[0]);
	if (library == nullptr) {
		if (!findFramework(libraryFile))
			return command::fail("no framework library (liborvano.so) on the library search path: name it with -l");
	} else if (!fromHere(library, here.data(), libraryFile)) {
		return command::fail("%s: %s", library, strerror(ENAMETOOLONG));
	} else if (access(libraryFile.data(), R_OK) != 0) {
		return command::fail("%s: %s", library, strerror(errno));
	} else if (isRecorder(libraryFile.data())) {
		return command::fail("%s is a recorder, not the framework's library", library);
	}

	// The recording, begun here: the recorder in each run only appends.
	// Its descriptors, and the report's, kept off 0 to 2: started with one
	// of those closed, this program's own lines would land in them.
	int recordingFd = keepAboveStandard(open(file.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
	if (recordingFd < 0) {
		int reason = errno;
		return command::fail("%s: %s%s", given, strerror(reason), reason == EEXIST ? ": a recording is always a new file" : "");
	}
	static char header[8192];
	size_t headerLength = firstLine(command, libraryFile.data(), header);
	if (!append(recordingFd, header, headerLength)) {
		int reason = errno;
		unlink(file.data());
		return command::fail("%s: %s: nothing recorded, the command not run", given, strerror(reason));
	}

	// The recorder's complaints come through a pipe, to be told once the
	// command ends. It takes no room on a file system, leaves nothing
	// behind, and is reached as /proc/PID/fd/N while this program runs.
	int report[2];
	struct stat reportStatus {};
	bool piped = pipe2(report, O_CLOEXEC | O_NONBLOCK) == 0;
	if (piped) {
		report[0] = keepAboveStandard(report[0]);
		report[1] = keepAboveStandard(report[1]);
	}
	if (!piped || report[0] < 0 || report[1] < 0 || fstat(report[1], &reportStatus) != 0) {
		unlink(file.data());
		return command::fail("cannot make a pipe for the recorder's report: %s", strerror(errno));
	}
	char reportPath[64];
	command::descriptorPath(report[1], reportPath);
	std::array<char, 32> reportInode{};
	snprintf(reportInode.data(), reportInode.size(), "%llu", static_cast<unsigned long long>(reportStatus.st_ino));
	if (!command::searchFirst(recorder.data()) || setenv("ORVANO_RECORD_LIBRARY", libraryFile.data(), 1) != 0 ||
	    setenv("ORVANO_RECORD_FILE", file.data(), 1) != 0 || setenv("ORVANO_RECORD_REPORT", reportPath, 1) != 0 ||
	    setenv("ORVANO_RECORD_REPORT_PIPE", reportInode.data(), 1) != 0) {
		unlink(file.data());
		return command::fail("%s", strerror(errno));
	}

	int status = command::run(command);
	int waitError = errno;

	// What the recorder complained of, its first line.
	static char complaint[2 * PATH_MAX + 512];
	ssize_t got = read(report[0], complaint, sizeof complaint - 1);
	close(report[0]);
	close(report[1]);

	// A process of the command still running may hold the recording: it
	// then has no end, and says so when replayed.
	bool held = flock(recordingFd, LOCK_EX | LOCK_NB) != 0;
	bool recorded = lseek(recordingFd, 0, SEEK_END) > static_cast<off_t>(headerLength);
	if (!recorded && !held)
		unlink(file.data());
	if (status < 0)
		return command::fail("cannot wait for %s: %s", command[0], strerror(waitError));
	if (command::notStarted)
		return status; // said above
	bool ended = false;
	int endError = 0;
	if (recorded && !held) {
		std::array<char, 64> last{};
		int length = snprintf(last.data(), last.size(), "%.*s status=%d\n", static_cast<int>(recording::endLine.size()),
				      recording::endLine.data(), status);
		ended = append(recordingFd, last.data(), static_cast<size_t>(length));
		endError = errno;
	}
	close(recordingFd);

	if (got > 0) {
		complaint[got] = '\0';
		char *text = complaint;
		constexpr std::string_view prefix = "orvano-recorder: ";
		if (strncmp(text, prefix.data(), prefix.size()) == 0)
			text += prefix.size();
		text[strcspn(text, "\n")] = '\0';
		return command::fail("the recording is not whole: %s", text);
	}
	if (held)
		return command::fail("%s: a process of the command is still recording into it: it has no end", given);
	if (!recorded) {
		// Nothing to record is no failure: the command's status stands.
		fprintf(stderr, "orvano-record: %s: nothing recorded: the command made no call\n", given);
		return status;
	}
	if (!ended)
		return command::fail("%s: %s: its end is not written", given, strerror(endError));
	if (defaultName[0] != '\0')
		fprintf(stderr, "orvano-record: recorded into %s\n", given);
	return status;
}
