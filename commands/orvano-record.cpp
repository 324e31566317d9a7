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
// command has ended, says that it is whole (see recording.h). The command
// inherits the recording and its ledger (ledger.h); each run of a tool in
// it appends its lines between, and writes into the ledger that it began
// and what went wrong. The recording is judged from the ledger alone.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "command_runner.h"
#include "descriptors.h"
#include "framework_library.h"
#include "handover.h"
#include "ledger.h"
#include "recording.h"
#include "recording_reader.h"
#include "text.h"

const char command::programName[] = "orvano-record";

namespace {

using framework::Path;

[[noreturn]] void usage()
{
	fputs("usage: orvano-record [-o FILE] [-l LIBRARY] COMMAND [ARGUMENT...]\n", stderr);
	exit(command::exitCannot);
}

// A name as the operator meant it: from the folder orvano-record was
// started in, whatever folder the command then moves to.
bool fromHere(const char *name, const char *here, Path &absolute)
{
	int length = name[0] == '/' ? snprintf(absolute.data(), absolute.size(), "%s", name)
				    : snprintf(absolute.data(), absolute.size(), "%s/%s", here, name);
	return length > 0 && static_cast<size_t>(length) < absolute.size();
}

// The folder this program started in, needed only for a name that is not
// absolute: a folder deleted under the operator's shell does not stop a
// command named in full.
struct Here {
	Path path{};
	int error = 0; // getcwd's
};

// A name's full path, from here: 0, or the status to end with, said,
// when it has none. In a folder whose path is longer than PATH_MAX
// (getcwd's ERANGE), a relative name has no full path: the recording
// keeps it relative, from the folder this program started in and never
// leaves; a library is loaded by the command's runs, from folders of
// their own, and needs its full path.
int fullPath(const char *name, const Here &here, Path &absolute, bool mayStayRelative)
{
	bool tooDeep = name[0] != '/' && (here.error == ERANGE || (here.error == 0 && !fromHere(name, here.path.data(), absolute)));
	if (tooDeep && mayStayRelative && strlen(name) < absolute.size()) {
		snprintf(absolute.data(), absolute.size(), "%s", name);
		return 0;
	}
	if (tooDeep)
		return command::fail("%s: the current folder's path is longer than a path may be (PATH_MAX, %d bytes): "
				     "name it by its full path",
				     name, PATH_MAX);
	if (name[0] != '/' && here.error != 0)
		return command::fail("%s: cannot tell the current folder it is in: %s", name, strerror(here.error));
	if (!fromHere(name, here.path.data(), absolute))
		return command::fail("%s: %s", name, strerror(ENAMETOOLONG));
	return 0;
}

// The framework's library that the command's runs load behind the
// recorder, as a full path: the one named (-l, or the outer recording's),
// once checked, else the one they would load without the recorder. 0, or
// the status to end with, said.
int chooseFramework(const char *named, const Here &here, Path &library)
{
	if (named == nullptr && !framework::findLibrary(framework::loaderPlaces(), library))
		return command::fail("no framework library (liborvano.so) on the library search path: name it with -l");
	if (named == nullptr)
		return 0;
	if (int status = fullPath(named, here, library, false); status != 0)
		return status;
	if (access(library.data(), R_OK) != 0)
		return command::fail("%s: %s", named, strerror(errno));
	if (framework::isRecorder(library.data()))
		return command::fail("%s is a recorder, not the framework's library", named);
	if (const char *why = framework::whyNot(library.data()); why != nullptr)
		return command::fail("%s is no framework library: %s: the command not run", named, why);
	return 0;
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

// The command's words written into the first line, as many whole words
// as keep the line within what a reader takes (recording::longestLine),
// room kept for what ends it: the first word always, which is at most
// MAX_ARG_STRLEN bytes, four times that once escaped. How many were left
// out, counted in all. written: what out has delivered, as it grows.
uint64_t putCommandFitting(char *const *command, text::Buffer &out, const uint64_t &written)
{
	constexpr uint64_t endRoom = 64; // '" ', the key saying how many words were left out, '\n'
	uint64_t leftOut = 0;
	for (char *const *word = command; *word != nullptr; ++word) {
		uint64_t measured = word != command ? 1 : 0; // and the blank before it
		text::putShellWordEscaped(*word, [&measured](char) { ++measured; });
		if (leftOut != 0 || (word != command && written + out.used + measured + endRoom > recording::longestLine)) {
			++leftOut;
			continue;
		}
		if (word != command)
			out.byte(' ');
		text::putShellWordEscaped(*word, [&out](char c) { out.byte(c); });
	}
	return leftOut;
}

// The recording's first line: what it is, of what, where and when, the
// library whole, the command whole or as many of its first words as the
// line holds (leftOut, how many not), and the recording being replayed
// when the framework is orvano-replay's simulator.
bool writeFirstLine(int fd, char *const *command, const char *library, uint64_t &leftOut)
{
	struct utsname machine {};
	uname(&machine);
	// To the second, in the spelling of the runs' began=.
	char began[stamp::secondsLength];
	stamp::formatSeconds(int64_t{time(nullptr)} * 1000000, began);
	static char block[8192];
	uint64_t limit = fileSizeLimit();
	struct LimitedFile {
		int fd;
		uint64_t limit;
		uint64_t written;
		int error;
	} file{fd, limit, 0, 0};
	text::Buffer out{block, sizeof block};
	out.context = &file;
	out.deliver = [](void *context, const char *bytes, size_t length) {
		auto *to = static_cast<LimitedFile *>(context);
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
	out.plain({began, sizeof began});
	out.plain(" library=\"");
	out.escaped(library);
	// Made while orvano-replay replays another recording: its answers are
	// that one's.
	if (const char *replayed = getenv(handover::simScenarioName); replayed != nullptr && getenv(handover::simCopy) != nullptr) {
		out.plain("\" ");
		out.plain(recording::replayingKey);
		out.plain("=\"");
		out.escaped(replayed);
	}
	out.plain("\" command=\"");
	leftOut = putCommandFitting(command, out, file.written);
	out.plain("\"");
	if (leftOut != 0) {
		char shortened[48];
		snprintf(shortened, sizeof shortened, " %.*s=%llu", static_cast<int>(recording::shortenedKey.size()),
			 recording::shortenedKey.data(), static_cast<unsigned long long>(leftOut));
		out.plain(shortened);
	}
	out.plain("\n");
	out.flush();
	errno = file.error;
	return !out.failed;
}

// A fresh name in this folder: which command, and when; the command's
// name cut, at a character, to what a file name may hold.
void defaultName(const char *word, Path &name)
{
	std::array<char, 64> suffix{};
	time_t now = time(nullptr);
	size_t length = strftime(suffix.data(), suffix.size(), "-%Y%m%dT%H%M%SZ", gmtime(&now));
	snprintf(suffix.data() + length, suffix.size() - length, "-%d.rec", static_cast<int>(getpid()));
	const char *slash = strrchr(word, '/');
	std::string_view base = slash != nullptr ? slash + 1 : word;
	size_t room = NAME_MAX - strlen(suffix.data());
	if (base.size() > room) {
		base = text::slice(base, 0, room);
		while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80)
			base.remove_suffix(1); // within a character of UTF-8
		if (!base.empty() && static_cast<unsigned char>(base.back()) >= 0xC0)
			base.remove_suffix(1);
	}
	snprintf(name.data(), name.size(), "%.*s%s", static_cast<int>(base.size()), base.data(), suffix.data());
}

// An outer recording whose command runs this one (orvano-record within
// orvano-record), as its ledger says; null when there is none.
ledger::Ledger *outerLedger()
{
	int fd = ledger::descriptor(getenv(handover::recordLedger));
	ledger::Ledger *outer = ledger::attach(fd, getenv(handover::recordSecret));
	if (outer != nullptr) {
		// This recording's command is handed this one's alone.
		fcntl(fd, F_SETFD, FD_CLOEXEC);
		int recording = ledger::descriptor(getenv(handover::recordDescriptor));
		if (recording > 2 && ledger::isRecording(recording, *outer))
			fcntl(recording, F_SETFD, FD_CLOEXEC);
	}
	return outer;
}

// A recording's life: begun (the file made, its first line written, the
// ledger made and handed on), then abandoned (what was made removed, the
// command not run) or finished (judged from the ledger once the command
// has ended, its last line written when it is whole).
class Recording {
public:
	explicit Recording(const char *name) : nameAsGiven(name) {}

	// 0, or the status of a recording that cannot be begun (said).
	int begin(const Path &absolute, char *const *command, const char *library)
	{
		file = absolute;
		fd = open(file.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
		if (fd < 0) {
			int reason = errno;
			return command::fail("%s: %s%s", nameAsGiven, strerror(reason),
					     reason == EEXIST ? ": a recording is always a new file" : "");
		}
		checkFolder();
		// Kept off 0 to 2: started with one of those closed, this
		// program's own lines would land in it. The file made is removed
		// when it cannot be moved.
		if (int high = command::inherited(fd); high >= 0)
			fd = high;
		else
			return abandon("%s: %s: nothing recorded, the command not run", nameAsGiven, strerror(errno));
		// The recording is its owner's alone to read and write, whatever
		// the umask: it holds what the device answered.
		uint64_t leftOut = 0;
		if (fchmod(fd, 0600) != 0 || !writeFirstLine(fd, command, library, leftOut))
			return abandon("%s: %s: nothing recorded, the command not run", nameAsGiven, strerror(errno));
		if (leftOut != 0)
			fprintf(stderr,
				"%s: %s: the command is too long for the recording's first line (at most %zu bytes, what a reader takes): "
				"the line holds all but its last %llu word%s, and says so\n",
				command::programName, nameAsGiven, recording::longestLine, static_cast<unsigned long long>(leftOut),
				leftOut == 1 ? "" : "s");
		begun = lseek(fd, 0, SEEK_END);
		if (!makeLedger())
			return abandon("cannot make the ledger of the runs: %s: nothing recorded, the command not run", strerror(errno));
		return 0;
	}

	// The names the command's runs are given, and their descriptors
	// inherited; false, with errno, when they cannot be.
	bool handOn(const char *recorder, const char *library)
	{
		char recordingNumber[16], ledgerNumber[16];
		snprintf(recordingNumber, sizeof recordingNumber, "%d", fd);
		snprintf(ledgerNumber, sizeof ledgerNumber, "%d", ledgerFd);
		return command::searchFirst(recorder) && setenv(handover::recordLibrary, library, 1) == 0 &&
		       setenv(handover::recordFile, file.data(), 1) == 0 && setenv(handover::recordDescriptor, recordingNumber, 1) == 0 &&
		       setenv(handover::recordLedger, ledgerNumber, 1) == 0 && setenv(handover::recordSecret, secret, 1) == 0 &&
		       fcntl(fd, F_SETFD, 0) == 0 && fcntl(ledgerFd, F_SETFD, 0) == 0;
	}

	// What was made removed, and the reason said: 125.
	__attribute__((format(printf, 2, 3))) int abandon(const char *format, ...)
	{
		removeMade();
		va_list arguments;
		va_start(arguments, format);
		int status = command::failWith(format, arguments);
		va_end(arguments);
		return status;
	}

	// Once the command has ended: the recording judged from the ledger,
	// its end written when it is whole. The status to end with.
	int finish(const command::Outcome &outcome, bool namedByDefault, ledger::Ledger *outer)
	{
		// No run counts itself in from here on; the lock, once taken, is
		// kept, so that no run left behind writes after the end.
		uint32_t runs = held->state.fetch_or(ledger::ending) & ~ledger::ending;
		// Refused, the lock is a run's that still records, unless the
		// refusal is an error that tells nothing of the runs.
		bool lockTaken = ledger::lock(ledgerFd, F_WRLCK) == 0;
		int lockError = !lockTaken && errno != EAGAIN && errno != EACCES ? errno : 0;
		bool stillRecording = !lockTaken && lockError == 0;
		// A run ended while it was marked in the middle of a write left
		// a cut line only if the file does not end at a newline: the mark
		// is set and cleared about each write, not within it.
		uint32_t cut = stillRecording ? 0 : held->writing.load(std::memory_order_acquire);
		if (cut != 0 && !cutHalfLine())
			cut = 0;
		// A run ended in the middle of a write before another's: that one
		// cut the half line away, and said whose it was.
		if (uint32_t before = held->cut.load(); before != 0)
			cut = before;
		// A run whose lock went while it lived writes no more from here.
		if (!stillRecording)
			held->holder.store(0);
		uint32_t complaints = held->complaints.load();
		bool anyCallWritten = lseek(fd, 0, SEEK_END) > begun;
		bool named = stillNames();
		if (!anyCallWritten && lockTaken && named && complaints == 0)
			removeMade();
		if (outer != nullptr && !removed)
			tellOuter(*outer);
		if (!outcome.started || outcome.cannot != nullptr)
			return command::endAs(outcome); // said there
		tellElsewhere();
		bool whole = anyCallWritten && lockTaken && complaints == 0 && cut == 0;
		bool ended = whole && writeEnd(outcome.status);
		int endError = errno;
		close(fd);

		if (!named)
			return command::fail("%s: moved, deleted or replaced while the command ran: the recording is no longer there",
					     nameAsGiven);
		// The first complaint said, and how many there were: under xargs
		// -P, every run but one refused, each with its own.
		char more[64] = "";
		if (complaints > 1)
			snprintf(more, sizeof more, "; %u complaints in all, this the first", complaints);
		if (complaints != 0)
			return command::fail("the recording is not whole: %s%.*s%s",
					     whichRun(held->first.run, held->first.tool, held->first.process, runs),
					     static_cast<int>(complaintText().size()), complaintText().data(), more);
		if (cut != 0)
			return command::fail("the recording is not whole: %s: run %u of %u was ended in the middle of a write: "
					     "it ends at its last whole line",
					     nameAsGiven, cut, runs);
		if (lockError != 0)
			return command::fail("%s: cannot tell whether a run still writes it: %s: its end is not written", nameAsGiven,
					     strerror(lockError));
		if (stillRecording)
			return command::fail("%s: a process of the command is still recording into it: it has no end", nameAsGiven);
		if (!anyCallWritten) {
			// Nothing to record is no failure: the command's status stands.
			// A program that does not load it (setuid, under sudo or env -i,
			// a framework of LD_PRELOAD) calls the framework unseen.
			// A run of a process left in the background may come too late.
			uint32_t late = held->late.load();
			char refused[96] = "";
			if (late != 0)
				snprintf(refused, sizeof refused, " before the command ended; %u run%s after it, refused", late,
					 late == 1 ? "" : "s");
			fprintf(stderr, "%s: %s: nothing recorded: no call reached the recorder%s%s\n", command::programName, nameAsGiven,
				refused,
				sharedFolder ? "; the file is left: its folder is others' to write, where a name may change hands" : "");
			return command::endAs(outcome);
		}
		if (!ended)
			return command::fail("%s: %s: its end is not written", nameAsGiven, strerror(endError));
		if (namedByDefault)
			fprintf(stderr, "%s: recorded into %s\n", command::programName, nameAsGiven);
		return command::endAs(outcome);
	}

private:
	// The ledger: a memfd sealed at its size, so that no run can shrink
	// it under this program's mapping; the secret that tells it from any
	// other file at its number, and the recording's identity.
	bool makeLedger()
	{
		unsigned char random[ledger::secretSize];
		if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
			return false;
		for (size_t i = 0; i < sizeof random; ++i)
			snprintf(secret + 2 * i, 3, "%02x", random[i]);
		// A file-size limit holds for a memfd too (and a size past it
		// would end this program with SIGXFSZ): the texts are cut to fit.
		uint64_t limit = fileSizeLimit();
		uint32_t textSize = ledger::widestText;
		if (limit < ledger::Ledger::sizeFor(textSize))
			textSize = limit > sizeof(ledger::Ledger) ? static_cast<uint32_t>((limit - sizeof(ledger::Ledger)) / 2) : 0;
		size_t size = ledger::Ledger::sizeFor(textSize);
		ledgerFd = command::inherited(memfd_create("orvano-record ledger", MFD_CLOEXEC | MFD_ALLOW_SEALING));
		if (ledgerFd < 0)
			return false;
		if (textSize == 0) {
			errno = EFBIG;
			return false;
		}
		// Its owner's alone to open again (a memfd is made open to all):
		// through /proc/PID/fd of a run as another user, any process of
		// that user could otherwise write it. A run inherits it open.
		struct stat status {};
		if (fchmod(ledgerFd, 0600) != 0 || ftruncate(ledgerFd, static_cast<off_t>(size)) != 0 ||
		    fcntl(ledgerFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 || fstat(fd, &status) != 0)
			return false;
		void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, ledgerFd, 0);
		if (mapped == MAP_FAILED)
			return false;
		held = static_cast<ledger::Ledger *>(mapped);
		held->textSize = ledgerTextSize = textSize;
		memcpy(held->secret, random, sizeof random);
		held->device = status.st_dev;
		held->inode = status.st_ino;
		return true;
	}

	// Whether the file ended at half a line: then it is cut back to its
	// last whole line, which it is said to end at.
	bool cutHalfLine() const
	{
		off_t size = lseek(fd, 0, SEEK_END);
		off_t whole = ledger::lastWholeLine(fd, size);
		if (whole == size)
			return false;
		bool cutBack = ftruncate(fd, whole) == 0; // else nothing more to do
		(void)cutBack;
		return true;
	}

	bool writeEnd(int status) const
	{
		std::array<char, 64> last{};
		int length = snprintf(last.data(), last.size(), "%.*s status=%d\n", static_cast<int>(recording::endLine.size()),
				      recording::endLine.data(), status);
		return append(fd, last.data(), static_cast<size_t>(length));
	}

	// Which run: its number, when it had counted itself in, its tool and
	// its process as it saw itself.
	static const char *whichRun(uint32_t run, const char *tool, int32_t process, uint32_t runs)
	{
		constexpr int toolSize = sizeof ledger::Complaint::tool;
		static char which[128];
		if (run != 0)
			snprintf(which, sizeof which, "run %u of %u (%.*s, process %d): ", run, runs, toolSize, tool, static_cast<int>(process));
		else
			snprintf(which, sizeof which, "a run of %.*s (process %d): ", toolSize, tool, static_cast<int>(process));
		return which;
	}

	// The first complaint's text, once its run has written it whole; no
	// longer than this program made room for, whatever the ledger says.
	std::string_view complaintText() const
	{
		for (int tries = 0; held->first.ready.load() == 0; ++tries) {
			if (tries == 1000)
				return "(its words were not written whole)";
			sched_yield();
		}
		return {held->complaintText(), strnlen(held->complaintText(), ledgerTextSize)};
	}

	// A recording made within the command takes the runs below it: said.
	void tellElsewhere() const
	{
		uint32_t count = held->elsewhere.load();
		if (count != 0 && held->elsewhereReady.load() != 0)
			fprintf(stderr, "%s: %s: %u recording%s made within the command took the runs under %s: %.*s%s\n", command::programName,
				nameAsGiven, count, count == 1 ? "" : "s", count == 1 ? "it" : "them",
				static_cast<int>(strnlen(held->complaintText() + ledgerTextSize, ledgerTextSize)),
				held->complaintText() + ledgerTextSize, count == 1 ? "" : ", and others");
	}

	// Whether the name still names the file this program holds: moved,
	// deleted or replaced since, it is another's, and is left alone.
	bool stillNames() const
	{
		struct stat named {};
		struct stat opened {};
		return stat(file.data(), &named) == 0 && fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
		       named.st_ino == opened.st_ino;
	}

	// Whether the file's folder is others' to write, without the sticky
	// bit that keeps them from renaming what is not theirs: there, a name
	// checked one moment may name another's file the next, and is never
	// removed.
	void checkFolder()
	{
		Path folder = file;
		char *slash = strrchr(folder.data(), '/');
		if (slash == folder.data())
			slash[1] = '\0';
		else if (slash != nullptr)
			*slash = '\0';
		else
			snprintf(folder.data(), folder.size(), "."); // a name kept relative, in the folder this program started in
		struct stat status {};
		sharedFolder =
			stat(folder.data(), &status) != 0 || ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0);
	}

	// Removes what this program made, and only that.
	void removeMade()
	{
		if (fd >= 0 && !sharedFolder && stillNames())
			removed = unlink(file.data()) == 0;
	}

	// Within another recording's command, that recording is told that this
	// one took the runs under it, once this one is made: a recording
	// removed for holding nothing took none.
	void tellOuter(ledger::Ledger &outer) const
	{
		if (outer.elsewhere.fetch_add(1) == 0) {
			snprintf(outer.elsewhereName(), outer.textSize, "%s", file.data());
			outer.elsewhereReady.store(1);
		}
	}

	const char *nameAsGiven;
	Path file{};
	int fd = -1;
	int ledgerFd = -1;
	ledger::Ledger *held = nullptr;
	char secret[2 * ledger::secretSize + 1] = {};
	off_t begun = 0;
	bool sharedFolder = false;
	bool removed = false;        // what was made is gone
	uint32_t ledgerTextSize = 0; // the room for each of the ledger's texts, as this program made it
};

} // namespace

int main(int argc, char **argv)
{
	const char *nameAsGiven = nullptr;
	const char *library = nullptr;
	for (int option; (option = getopt(argc, argv, "+o:l:")) != -1;) {
		switch (option) {
		case 'o': nameAsGiven = optarg; break;
		case 'l': library = optarg; break;
		default: usage();
		}
	}
	if (optind >= argc)
		usage();
	char **command = argv + optind;
	// An unset variable in a script: no recording would be made.
	if (nameAsGiven != nullptr && *nameAsGiven == '\0')
		return command::fail("-o names no file: give the recording a name");
	if (library != nullptr && *library == '\0')
		return command::fail("-l names no library: give the framework's library a name");

	Here here;
	here.error = getcwd(here.path.data(), here.path.size()) == nullptr ? errno : 0;
	Path stamped{};
	if (nameAsGiven == nullptr) {
		defaultName(command[0], stamped);
		nameAsGiven = stamped.data();
	}
	Path file{}, libraryFile{};
	if (int status = fullPath(nameAsGiven, here, file, true); status != 0)
		return status;

	// Within another recording's command: its runs go to this recording,
	// which the outer one is told of, and its framework is this one's,
	// unless -l names another.
	ledger::Ledger *outer = outerLedger();
	const char *outerLibrary = outer != nullptr ? getenv(handover::recordLibrary) : nullptr;
	if (library == nullptr && outerLibrary != nullptr && *outerLibrary == '/')
		library = outerLibrary;

	// The recorder's folder: installed beside the library folder, or in the
	// build tree beside bin/.
	Path recorder{}, looked{};
	if (!command::libraryBeside({"/../" ORVANO_INSTALL_LIBDIR "/orvano-recorder", "/../recorder/lib"}, handover::recorderMark,
				    recorder.data(), recorder.size(), looked.data(), looked.size()))
		return command::fail("cannot find the recorder's liborvano.so beside %s: %s", argv[0], looked.data());
	if (int status = chooseFramework(library, here, libraryFile); status != 0)
		return status;

	Recording recording(nameAsGiven);
	if (int status = recording.begin(file, command, libraryFile.data()); status != 0)
		return status;
	if (!recording.handOn(recorder.data(), libraryFile.data()))
		return recording.abandon("%s: nothing recorded, the command not run", strerror(errno));
	command::Outcome outcome = command::run(command);
	return recording.finish(outcome, stamped[0] != '\0', outer);
}
