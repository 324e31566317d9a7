// SPDX-License-Identifier: MIT
// orvano-record: runs a command with the recorder in front of the
// framework's library, recording every run of a tool in it into one new
// file, as strace -o or faketime run theirs. Standard input, output and
// error are the command's own; its status is the command's (it ends by
// the signal that ended the command), or 125 when the recording could not
// be made or is not whole, with one line on standard error naming the file
// and the reason.
//
// This program makes the recording and holds it: its first line, written
// before the command starts, says what it is; its last, written once the
// command has ended, says that it is whole (see recording.h). Runs of the
// command append their lines between, one after the other, into the file
// as this program holds it, reached through its descriptor, never by name.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "command_runner.h"
#include "handover.h"
#include "report.h"
#include "descriptors.h"
#include "recording.h"

const char command::programName[] = "orvano-record";

namespace {

constexpr char usage[] = "usage: orvano-record [-o FILE] [-l LIBRARY] COMMAND [ARGUMENT...]\n";

using Path = std::array<char, PATH_MAX>;

// Whether the file is a recorder, whatever its path and name: it holds the
// recorder's mark.
bool isRecorder(const char *path)
{
	return command::fileHolds(path, handover::recorderMark);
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

// The recording's first line: what it is, of what, where and when, the
// command and the library whole, however long.
bool writeFirstLine(int fd, char *const *command, const char *library)
{
	struct utsname machine {};
	uname(&machine);
	std::array<char, 32> stamp{};
	time_t now = time(nullptr);
	strftime(stamp.data(), stamp.size(), "%Y-%m-%dT%H:%M:%SZ", gmtime(&now));
	static char block[8192];
	uint64_t limit = fileSizeLimit();
	struct Sink {
		int fd;
		uint64_t limit;
		uint64_t written;
		int error;
	} sink{fd, limit, 0, 0};
	recording::Out out{block, sizeof block};
	out.context = &sink;
	out.deliver = [](void *context, const char *bytes, size_t length) {
		auto *to = static_cast<Sink *>(context);
		to->error = to->written + length > to->limit ? EFBIG : writeWhole(to->fd, -1, bytes, length);
		to->written += length;
		return to->error == 0;
	};
	out.plain(recording::versionKey);
	char version[16];
	snprintf(version, sizeof version, "%d", recording::version);
	out.plain(version);
	out.plain(" machine=");
	out.plain(machine.machine);
	out.plain(" time=");
	out.plain(stamp.data());
	out.plain(" library=\"");
	out.escaped(library);
	out.plain("\" command=\"");
	recording::putCommand(command, out);
	out.plain("\"\n");
	out.flush();
	errno = sink.error;
	return !out.failed;
}

// Whether the name still names the file this program holds: moved,
// deleted or replaced since, it is another's, and is left alone.
bool stillNames(const char *name, int fd)
{
	struct stat named {}, held {};
	return stat(name, &named) == 0 && fstat(fd, &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Whether the file's folder is others' to write, without the sticky bit
// that keeps them from renaming what is not theirs: there, a name checked
// one moment may name another's file the next, and is never removed.
bool sharedFolder;

void checkFolder(const char *name)
{
	Path folder{};
	snprintf(folder.data(), folder.size(), "%s", name);
	char *slash = strrchr(folder.data(), '/');
	if (slash == folder.data())
		slash[1] = '\0';
	else if (slash != nullptr)
		*slash = '\0';
	struct stat status {};
	sharedFolder = stat(folder.data(), &status) != 0 ||
		       ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0);
}

// Removes what this program made at name, and only that.
void removeMade(const char *name, int fd)
{
	if (!sharedFolder && stillNames(name, fd))
		unlink(name);
}

} // namespace

int main(int argc, char **argv)
{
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

	// Needed only for a name that is not absolute: a folder deleted under
	// the operator's shell does not stop a command named in full.
	Path here{};
	int hereError = getcwd(here.data(), here.size()) == nullptr ? errno : 0;
	auto resolve = [&](const char *name, Path &absolute) {
		if (name[0] != '/' && hereError != 0)
			return command::fail("%s: cannot tell the current folder it is in: %s", name, strerror(hereError)), false;
		if (!fromHere(name, here.data(), absolute))
			return command::fail("%s: %s", name, strerror(ENAMETOOLONG)), false;
		return true;
	};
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
	if (!resolve(given, file))
		return command::exitCannot;

	// The recorder's folder: installed beside the library folder, or in the
	// build tree beside bin/.
	Path recorder{}, looked{};
	if (!command::libraryBeside({"/../" ORVANO_INSTALL_LIBDIR "/orvano-recorder", "/../recorder/lib"}, handover::recorderMark,
				    recorder.data(), recorder.size(), looked.data(), looked.size()))
		return command::fail("cannot find the recorder's liborvano.so beside %s: %s", argv[0], looked.data());
	if (library == nullptr) {
		if (!findFramework(libraryFile))
			return command::fail("no framework library (liborvano.so) on the library search path: name it with -l");
	} else if (!resolve(library, libraryFile)) {
		return command::exitCannot;
	} else if (access(libraryFile.data(), R_OK) != 0) {
		return command::fail("%s: %s", library, strerror(errno));
	} else if (isRecorder(libraryFile.data())) {
		return command::fail("%s is a recorder, not the framework's library", library);
	}

	// The recording, made here and held here: each run reaches it through
	// this program's descriptor, never by its name, and appends to it.
	// Its descriptors, and the report's, kept off 0 to 2: started with one
	// of those closed, this program's own lines would land in them.
	int recordingFd = keepAboveStandard(open(file.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
	if (recordingFd < 0) {
		int reason = errno;
		return command::fail("%s: %s%s", given, strerror(reason), reason == EEXIST ? ": a recording is always a new file" : "");
	}
	checkFolder(file.data());
	// Its owner's to read and write whatever the umask: the runs write it.
	if (fchmod(recordingFd, 0600) != 0) {
		int reason = errno;
		removeMade(file.data(), recordingFd);
		return command::fail("%s: %s: nothing recorded, the command not run", given, strerror(reason));
	}
	char recordingPath[64];
	if (!command::reachable(recordingFd, recordingPath)) {
		int reason = errno;
		removeMade(file.data(), recordingFd);
		return command::fail("%s: %s: the runs cannot reach the recording: nothing recorded, the command not run", recordingPath,
				     strerror(reason));
	}
	if (!writeFirstLine(recordingFd, command, libraryFile.data())) {
		int reason = errno;
		removeMade(file.data(), recordingFd);
		return command::fail("%s: %s: nothing recorded, the command not run", given, strerror(reason));
	}
	off_t begun = lseek(recordingFd, 0, SEEK_END);

	// The lock that keeps runs one after the other, in memory: the
	// recording's own file system may have no locks (NFS without its
	// lock daemon).
	int lockFd = keepAboveStandard(memfd_create("orvano-record lock", MFD_CLOEXEC));
	char lockPath[64];
	if (lockFd < 0 || !command::reachable(lockFd, lockPath)) {
		int reason = errno;
		removeMade(file.data(), recordingFd);
		return command::fail("cannot make a lock for the runs: %s", strerror(reason));
	}

	// The recorder's complaints come to a socket of this program's, to be
	// told once the command ends: a datagram socket with a name in the
	// abstract namespace, which a run of the command reaches whatever user
	// it runs as (setpriv, su), takes no room on a file system and leaves
	// nothing behind. Only a datagram that begins with the token counts:
	// the name, unlike the token, is there for anyone to read.
	char reportName[64], token[33];
	int report = report::open(reportName, token);
	struct stat recordingStatus {};
	if (report < 0 || fstat(recordingFd, &recordingStatus) != 0) {
		int reason = errno;
		removeMade(file.data(), recordingFd);
		return command::fail("cannot make a socket for the recorder's report: %s", strerror(reason));
	}
	std::array<char, 48> identity{};
	snprintf(identity.data(), identity.size(), "%llu:%llu", static_cast<unsigned long long>(recordingStatus.st_dev),
		 static_cast<unsigned long long>(recordingStatus.st_ino));
	if (!command::searchFirst(recorder.data()) || setenv(handover::recordLibrary, libraryFile.data(), 1) != 0 ||
	    setenv(handover::recordFile, file.data(), 1) != 0 || setenv(handover::recordDescriptor, recordingPath, 1) != 0 ||
	    setenv(handover::recordIdentity, identity.data(), 1) != 0 || setenv(handover::recordLock, lockPath, 1) != 0 ||
	    setenv(handover::recordReport, reportName, 1) != 0 || setenv(handover::recordReportToken, token, 1) != 0) {
		int reason = errno;
		removeMade(file.data(), recordingFd);
		return command::fail("%s", strerror(reason));
	}

	command::Outcome outcome = command::run(command);

	// What the recorder complained of, its first line.
	static char complaint[2 * PATH_MAX + 512];
	ssize_t got = report::first(report, token, complaint, sizeof complaint - 1);
	close(report);

	// A process of the command still running may hold the recording: it
	// then has no end, and says so when replayed. The lock is held from
	// here on, so that no run left behind begins after the end.
	bool held = flock(lockFd, LOCK_EX | LOCK_NB) != 0;
	int lockError = held && errno != EWOULDBLOCK ? errno : 0;
	held = held && lockError == 0;
	bool recorded = lseek(recordingFd, 0, SEEK_END) > begun;
	bool named = stillNames(file.data(), recordingFd);
	if (!recorded && !held && lockError == 0 && named)
		removeMade(file.data(), recordingFd);
	if (!outcome.started || outcome.cannot != nullptr)
		return command::endAs(outcome); // said there
	bool ended = false;
	int endError = 0;
	// A run that could not write all its lines has said so: the end is
	// not written, and the recording is not taken for whole.
	if (recorded && !held && lockError == 0 && got <= 0) {
		std::array<char, 64> last{};
		int length = snprintf(last.data(), last.size(), "%.*s status=%d\n", static_cast<int>(recording::endLine.size()),
				      recording::endLine.data(), outcome.status);
		ended = append(recordingFd, last.data(), static_cast<size_t>(length));
		endError = errno;
	}
	close(recordingFd);

	if (got > 0) {
		complaint[got] = '\0';
		char *text = complaint;
		if (strncmp(text, handover::recorderName.data(), handover::recorderName.size()) == 0 &&
		    strncmp(text + handover::recorderName.size(), ": ", 2) == 0)
			text += handover::recorderName.size() + 2;
		text[strcspn(text, "\n")] = '\0';
		return command::fail("the recording is not whole: %s", text);
	}
	if (!named)
		return command::fail("%s: moved, deleted or replaced while the command ran: the recording is no longer there", given);
	if (lockError != 0)
		return command::fail("%s: cannot tell whether a run still writes it: %s: its end is not written", given,
				     strerror(lockError));
	if (held)
		return command::fail("%s: a process of the command is still recording into it: it has no end", given);
	if (!recorded) {
		// Nothing to record is no failure: the command's status stands.
		// A program that does not load it (setuid, under sudo or env -i,
		// a framework of LD_PRELOAD) calls the framework unseen.
		fprintf(stderr, "%s: %s: nothing recorded: no call reached the recorder%s\n", command::programName, given,
			sharedFolder ? "; the file is left: its folder is others' to write, where a name may change hands" : "");
		return command::endAs(outcome);
	}
	if (!ended)
		return command::fail("%s: %s: its end is not written", given, strerror(endError));
	if (defaultName[0] != '\0')
		fprintf(stderr, "%s: recorded into %s\n", command::programName, given);
	return command::endAs(outcome);
}
