// SPDX-License-Identifier: MIT
// orvano-replay: runs a command against the simulator it belongs to, with a
// recording (or any scenario) as the scenario, and passes the command's
// status through (dying of the signal that ended it); 125, with one line
// on standard error, when the file cannot be replayed. The simulator is
// found beside this program, never on the search path, which may hold
// another liborvano.so.
//
// The file is read as a stream, a block at a time, by the one reader of a
// recording (recording_reader.h): for its views (views.h: -i, -t), from
// the file itself; for a replay, into a private copy sealed against any
// change, checked as it is copied, so that a newer copy written over the
// file mid-replay changes nothing. The runs of a command that orvano-record
// recorded one after the other replay in turn: each open of the simulator
// takes the next, from an index of the runs this program lays out as it
// reads, and finds it at once however many there are.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "call_reader.h"
#include "command_runner.h"
#include "descriptors.h"
#include "framework_library.h"
#include "handover.h"
#include "recording.h"
#include "recording_file.h"
#include "recording_reader.h"
#include "result_names.h"
#include "text.h"
#include "timeline.h"
#include "views.h"

const char command::programName[] = "orvano-replay";

namespace {

// A strict replay (-s) that departed from its recording ends so, whatever
// the command's status: no status of the tools, of a command that cannot
// run (126, 127), of a signal (128 and up) or of this program's (125).
constexpr int exitDeparted = 122;

[[noreturn]] void usage()
{
	fputs("usage: orvano-replay [-i] [-s] [-p FACTOR] FILE COMMAND [ARGUMENT...]\n"
	      "       orvano-replay -i FILE\n"
	      "       orvano-replay -t FILE...\n"
	      "       orvano-replay -d FILE FILE\n"
	      "       orvano-replay -r FILE [-P LAT,LON] [-x events,screens]\n",
	      stderr);
	exit(command::exitCannot);
}

using Path = std::array<char, PATH_MAX>;

// The command recorded and the one given are the same, but for the folder
// of the first word: the same tool run from another place (a build tree at
// home) is the same command. Both compared whole, as the recording holds
// them (call-line text), however long.
bool sameCommand(std::string_view recorded, uint64_t leftOut, char *const *words)
{
	// A command too long for the first line: its last words left out
	// there, and counted.
	uint64_t count = 0;
	while (words[count] != nullptr)
		++count;
	if (leftOut >= count)
		return false;
	char *const *last = words + (count - leftOut);
	// The recorded first word's base name, its quotes and escapes undone.
	text::BaseName base;
	std::string_view rest = recorded;
	text::shellWordBase(rest, base);
	const char *given = strrchr(words[0], '/');
	given = given != nullptr ? given + 1 : words[0];
	if (base.view() != given)
		return false;
	// The rest, compared a byte at a time as this command's words are
	// written out.
	bool same = true;
	auto against = [&rest, &same](char c) {
		same = same && !rest.empty() && rest.front() == c;
		rest = text::slice(rest, 1);
	};
	for (char *const *word = words + 1; word != last; ++word) {
		against(' ');
		text::putShellWordEscaped(*word, against);
	}
	return same && rest.empty();
}

// What the options ask.
struct Asked {
	bool show = false;    // -i
	bool times = false;   // -t
	bool compare = false; // -d
	bool strict = false;  // -s
	const char *pace = nullptr;
	const char *name = nullptr;
	char **command = nullptr;
	size_t files = 0;               // for -t: FILE and the command's words are files
	const char *redacted = nullptr; // -r FILE
	const char *point = nullptr;    // -P LAT,LON
	const char *replaced = nullptr; // -x WHAT, the last given
	Redacting redacting;
};

// The options read: goOn, or the status to end with, said. Options that
// do not go together end this program with its usage.
constexpr int goOn = -1;
int readOptions(int argc, char **argv, Asked &asked)
{
	opterr = 0; // said here, as this program names itself, not as it was typed
	for (int option; (option = getopt(argc, argv, "+:dip:str:P:x:")) != -1;) {
		switch (option) {
		case 'i': asked.show = true; break;
		case 't': asked.times = true; break;
		case 'd': asked.compare = true; break;
		case 's': asked.strict = true; break;
		case 'p': asked.pace = optarg; break;
		case 'r': asked.redacted = optarg; break;
		case 'P': asked.point = optarg; break;
		case 'x':
			asked.replaced = optarg;
			if (!readReplaced(optarg, asked.redacting))
				return command::fail("-x %s: a copy replaces events, screens, or events,screens", optarg);
			break;
		default: // an unknown option, or ':' for one without its value
			fprintf(stderr, option == ':' ? "%s: option requires an argument -- '%c'\n" : "%s: invalid option -- '%c'\n",
				command::programName, optopt);
			usage();
		}
	}
	bool redacting = asked.redacted != nullptr;
	if ((!redacting && argc - optind < (asked.show || asked.times ? 1 : 2)) || (asked.strict && argc - optind < 2) ||
	    (asked.times && (asked.show || asked.strict || asked.pace != nullptr)) ||
	    (asked.compare && (asked.show || asked.times || asked.strict || asked.pace != nullptr || argc - optind != 2)) ||
	    (redacting && (asked.show || asked.times || asked.compare || asked.strict || asked.pace != nullptr || argc > optind)) ||
	    (!redacting && (asked.point != nullptr || asked.replaced != nullptr)))
		usage();
	if (asked.point != nullptr && !readPoint(asked.point, asked.redacting))
		return command::fail("-P %s: a point is LAT,LON, decimal degrees within 90 and 180 of 0: 48.1374,11.5755", asked.point);
	if (asked.pace != nullptr && timeline::paceFactor(asked.pace) == 0)
		return command::fail("-p %s: the pace is a factor above 0: 1 the device's, 4 four times as fast", asked.pace);
	asked.name = argv[optind];
	asked.command = argv + optind + 1;
	asked.files = static_cast<size_t>(argc - optind);
	return goOn;
}

// The index's buffer, apart from Copying: zeros, which take no room in
// the program's file, unlike a Copying that starts with -1s.
char indexBlock[1 << 16];

// The index written to its file a block at a time: its head, then each
// run's place, as they are laid out. failed, once a write has failed:
// nothing more is written.
struct RunsIndex {
	int fd = -1;
	size_t used = 0;
	bool failed = false;

	void add(const void *bytes, size_t length)
	{
		for (size_t done = 0; done < length;) {
			if (used == sizeof indexBlock)
				flush();
			size_t step = std::min(length - done, sizeof indexBlock - used);
			memcpy(indexBlock + used, static_cast<const char *>(bytes) + done, step);
			used += step, done += step;
		}
	}

	void flush()
	{
		failed = failed || writeWhole(fd, -1, indexBlock, used) != 0;
		used = 0;
	}
};

// The copy being made and the index of its runs being laid out, as the
// file is read.
struct Copying {
	int copy = -1;
	int runs = -1;
	uint64_t size = 0;
	bool tooLong = false;
	int writeError = 0;
	RunsIndex index;
	handover::RunPlacer placer;
	char secret[2 * handover::secretSize + 1] = {}; // the index's, in hex
	RedactionSeen seen;                             // what the lines show of a redaction mark

	// Each run's place, into the index once it is whole.
	auto toIndex()
	{
		return [this](const handover::RunPlace &place) { index.add(&place, sizeof place); };
	}
};

// The file read into a private copy that no one can change, sealed, and
// the index of its runs laid out for the simulator, at most what a replay
// holds. A sealed memfd, not a file in TMPDIR: it takes no room on a file
// system, leaves nothing behind however this program ends, and no one,
// not even this program, can write, grow or shrink it once sealed. False,
// said, when it cannot be replayed.
bool copyAndLayOut(int fd, const char *name, const struct stat &status, bool strict, Copying &copying, recording::Reading &reading)
{
	if (static_cast<uint64_t>(status.st_size) > recording::longest)
		return refused("%s: longer than %llu bytes, the most a replay holds", name, static_cast<unsigned long long>(recording::longest));
	copying.copy = command::inherited(memfd_create("orvano-replay recording", MFD_CLOEXEC | MFD_ALLOW_SEALING));
	copying.runs = command::inherited(memfd_create("orvano-replay runs", MFD_CLOEXEC));
	if (copying.copy < 0 || copying.runs < 0)
		return refused("%s: cannot copy it to replay: %s", name, strerror(errno));
	copying.index.fd = copying.runs;
	handover::RunsHead head{};
	copying.index.add(&head, sizeof head);
	auto block = [&copying](const char *bytes, size_t length) {
		copying.size += length;
		copying.tooLong = copying.size > recording::longest;
		copying.writeError = copying.tooLong ? EFBIG : writeWhole(copying.copy, -1, bytes, length);
		return copying.writeError;
	};
	auto each = [&copying](const recording::ReadLine &line) {
		copying.seen.take(line);
		copying.placer.take(line, copying.toIndex());
	};
	// The copy's writes count against the limit on a file's size, as a
	// file's do: told as a write that fails, never a signal that kills.
	struct sigaction ignored {};
	struct sigaction before {};
	ignored.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ignored, &before);
	Complaint why;
	bool read = recording::readLines(fd, name, reading, why, block, each);
	bool limited = copying.writeError == EFBIG;
	if (read) {
		if (reading.layout.shape == recording::Shape::recording)
			copying.placer.end(reading.layout.end, copying.toIndex());
		copying.index.flush(); // a scenario's holds its head alone
		if (copying.index.failed) {
			int reason = errno;
			read = false, limited = reason == EFBIG;
			why.say(nullptr, Complaint::noLine, "cannot lay out the runs: %s", strerror(reason));
		}
	}
	sigaction(SIGXFSZ, &before, nullptr);
	if (!read && copying.tooLong)
		return refused("%s: longer than %llu bytes, the most a replay holds", name, static_cast<unsigned long long>(recording::longest));
	if (!read && limited)
		return refused("%s: a copy to replay counts against the limit on a file's size (ulimit -f)", why.message().text);
	if (!read)
		return why.tell(refused);
	if (!holdsSome(name, reading))
		return false;
	// The head last, once the copy is sealed: the secret and the copy's
	// identity tell the simulator the descriptors it is handed are these.
	struct stat sealed {};
	if (fcntl(copying.copy, F_ADD_SEALS, handover::copySeals) != 0 || fstat(copying.copy, &sealed) != 0 ||
	    getrandom(head.secret, sizeof head.secret, 0) != static_cast<ssize_t>(sizeof head.secret))
		return refused("%s: cannot copy it to replay: %s", name, strerror(errno));
	head.device = sealed.st_dev;
	head.inode = sealed.st_ino;
	head.runs = reading.runs;
	head.ended = reading.layout.ended ? 1U : 0U;
	head.recording = reading.layout.shape == recording::Shape::recording ? 1U : 0U;
	head.strict = strict ? 1U : 0U;
	if (int reason = writeWhole(copying.runs, 0, reinterpret_cast<const char *>(&head), sizeof head); reason != 0)
		return refused("cannot lay out the runs: %s", strerror(reason));
	for (size_t i = 0; i < sizeof head.secret; ++i)
		snprintf(copying.secret + 2 * i, 3, "%02x", head.secret[i]);
	return true;
}

// Whether the command given is the one recorded: said when not, and the
// replay goes on.
void compareCommands(const char *name, int copy, const recording::Reading &reading, char *const *command)
{
	std::string_view first = lineOf(copy, reading.layout.first);
	std::string_view recorded = recording::quoted(first, "command");
	if (sameCommand(recorded, recording::leftOut(first), command))
		return;
	fprintf(stderr, "%s: %s: recorded from another command: ", command::programName, name);
	putCommandShown(recorded, stderr);
	putc('\n', stderr);
}

// A library preloaded into the command's processes (LD_PRELOAD, or
// /etc/ld.so.preload for every process) that gives the framework's
// functions and is not a simulator of ours: it answers the tools in the
// simulator's place. Its path and where it is named, when there is one.
// (A name without a slash, which the loader looks for on its search path,
// is not looked for here.)
struct Preloaded {
	Path path{};
	const char *where = nullptr; // null: none
};
Preloaded preloadedFramework()
{
	Preloaded found;
	auto inList = [&found](std::string_view list, const char *where) {
		while (!list.empty() && found.where == nullptr) {
			size_t end = std::min(list.find_first_of(" \t\n:"), list.size());
			std::string_view name(list.data(), end);
			list = text::slice(list, end + 1);
			if (name.find('/') == std::string_view::npos || name.size() >= found.path.size())
				continue;
			snprintf(found.path.data(), found.path.size(), "%.*s", static_cast<int>(name.size()), name.data());
			if (framework::whyNot(found.path.data()) == nullptr && !command::fileHolds(found.path.data(), handover::simulatorMark))
				found.where = where;
		}
	};
	if (const char *preload = getenv("LD_PRELOAD"); preload != nullptr)
		inList(preload, "LD_PRELOAD");
	if (found.where == nullptr) {
		command::MappedFile everyProcess("/etc/ld.so.preload", 1);
		inList(everyProcess.bytes, "/etc/ld.so.preload");
	}
	return found;
}

// The departures of a strict replay from the recording, each said on
// standard error: those its runs counted, said as they came; runs never
// reached, said above; a recording with no end, which the simulator says
// at its last run's open, said here when that run was never reached.
uint32_t departures(const char *name, const handover::RunsHead &head, uint32_t runs)
{
	uint32_t found = head.departures + (head.next < runs ? 1 : 0);
	if (head.ended == 0 && head.next < runs)
		fprintf(stderr, "%s: %s: %s\n", command::programName, name, recording::noEnd);
	return found + (head.ended == 0 ? 1 : 0);
}

// Hands the copy and its runs to the simulator beside this program, and
// runs the command against it: its status, or 125 said.
int handOver(const Asked &asked, const Copying &copying, bool isRecording, uint32_t runs)
{
	// The simulator's folder: in the build tree beside bin/, or installed
	// in the library folder beside this program's.
	Path folder{}, looked{};
	if (!command::libraryBeside({"/../simulator", "/../" ORVANO_INSTALL_LIBDIR}, handover::simulatorMark, folder.data(), folder.size(),
				    looked.data(), looked.size()))
		return command::fail("no simulator to replay against: %s", looked.data());
	// Inherited, as orvano-record hands its runs the recording: no run
	// opens a path to reach them, so that a run as another user, or in
	// another PID namespace, replays as any other.
	char copyNumber[16], runsNumber[16];
	snprintf(copyNumber, sizeof copyNumber, "%d", copying.copy);
	snprintf(runsNumber, sizeof runsNumber, "%d", copying.runs);
	if (!command::searchFirst(folder.data()) || unsetenv(handover::simScenario) != 0 ||
	    setenv(handover::simScenarioName, asked.name, 1) != 0 || // NOLINT(readability-suspicious-call-argument): a name, its value
	    setenv(handover::simCopy, copyNumber, 1) != 0 || setenv(handover::simRuns, runsNumber, 1) != 0 ||
	    setenv(handover::simSecret, copying.secret, 1) != 0 || fcntl(copying.copy, F_SETFD, 0) != 0 || fcntl(copying.runs, F_SETFD, 0) != 0)
		return command::fail("%s", strerror(errno));
	if (asked.pace != nullptr ? setenv(handover::simPace, asked.pace, 1) != 0 : unsetenv(handover::simPace) != 0)
		return command::fail("%s", strerror(errno));

	// Said before the command runs, since what it prints then is not
	// what the recording holds.
	Preloaded preloaded = preloadedFramework();
	if (preloaded.where != nullptr)
		fprintf(stderr,
			"%s: %s (%s) gives the framework's functions and is not orvano-replay's simulator: the command's calls "
			"go to it, not to the recording\n",
			command::programName, preloaded.path.data(), preloaded.where);

	command::Outcome outcome = command::run(asked.command);
	handover::RunsHead head{};
	bool counted = isRecording && outcome.started && pread(copying.runs, &head, sizeof head, 0) == sizeof head;
	if (counted && head.next < runs) {
		if (preloaded.where != nullptr)
			fprintf(stderr,
				"%s: %s: %u of its %u run%s not replayed: the command's runs did not load orvano-replay's simulator, but %s (%s)\n",
				command::programName, asked.name, runs - head.next, runs, runs == 1 ? "" : "s", preloaded.path.data(),
				preloaded.where);
		else
			fprintf(stderr, "%s: %s: %u of its %u run%s not replayed: the command ran fewer tools than were recorded\n",
				command::programName, asked.name, runs - head.next, runs, runs == 1 ? "" : "s");
	}
	return asked.strict && counted && departures(asked.name, head, runs) > 0 ? exitDeparted : command::endAs(outcome);
}

// FILE COMMAND: the file read, checked and sealed; what it is told (-i)
// and the command compared with the one recorded; then handed over.
int replay(const Asked &asked)
{
	struct stat status {};
	int fd = openFile(asked.name, status);
	if (fd < 0)
		return command::exitCannot;
	// constinit: no guard, and so no C++ runtime, for a local static.
	static constinit Copying copying;
	recording::Reading reading;
	bool copied = copyAndLayOut(fd, asked.name, status, asked.strict, copying, reading);
	close(fd);
	if (!copied)
		return command::exitCannot; // said there
	bool isRecording = reading.layout.shape == recording::Shape::recording;
	if (asked.strict && !isRecording)
		return command::fail("%s: a scenario, not a recording: -s holds a replay to a recording", asked.name);
	if (asked.show)
		describe(stderr, asked.name, copying.copy, reading, copying.seen);
	if (isRecording) {
		compareCommands(asked.name, copying.copy, reading, asked.command);
		sayRedacted(asked.name, lineOf(copying.copy, reading.layout.first), copying.seen);
	}
	return handOver(asked, copying, isRecording, reading.runs);
}

} // namespace

int main(int argc, char **argv)
{
	Asked asked;
	if (int status = readOptions(argc, argv, asked); status != goOn)
		return status;
	if (asked.redacted != nullptr)
		return writeRedacted(asked.redacted, asked.redacting);
	if (asked.times)
		return showTimeline(asked.command - 1, asked.files);
	if (asked.compare)
		return compareRecordings(asked.name, asked.command[0]);
	if (*asked.command == nullptr)
		return showWhat(asked.name);
	return replay(asked);
}
