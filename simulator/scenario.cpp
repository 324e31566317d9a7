// SPDX-License-Identifier: MIT
// The scenario: the file ORVANO_SIM_SCENARIO names, or the copy
// orvano-replay hands over, loaded into a buffer of fixed size or, when
// longer, mapped where it lies; read through once at the open, every line
// checked and each operation's first and last found (in a recording, those
// of the run this open replays); then played in turn as the calls come.
// It is one object, this file's, read top to bottom: what it holds, its
// bytes and their guard, the runs orvano-replay hands over, the open's one
// pass, and the answers. The lines are read by the call-line reader
// (call_lines).
#include "scenario.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "call_writer.h"
#include "command_line.h"
#include "handover.h"
#include "ledger.h"
#include "library_support.h"
#include "recording.h"
#include "recording_reader.h"
#include "timeline.h"

namespace {

// Each operation plays its lines in order; its last line repeats.
struct Script {
	size_t line;           // offset of the current line in the scenario
	std::string_view text; // the current line, without its newline
	size_t last;           // of the operation's last line
	int lineNumber;        // of the current line
	int64_t answered;      // calls of the current line answered (paced, passed over too)
	bool scripted;         // the scenario has lines for it
	bool read;             // its answer holds the current line, read once for all its calls
	bool pastEnd;          // a recording's last line has answered more calls than it holds, said once
	bool outOfOrder;       // a strict replay: a call answered above a line another call took, said once
};

// The furthest line of the run a call of a thread has been answered from,
// in a strict replay: each thread's calls keep the recorded order, while
// two threads' calls interleave as they come, differently at each run.
// A table, not thread_local storage: a simulator loaded by dlopen (under
// the recorder) would have the C library allocate each thread's. Kept
// under the calls' lock; a thread past the table shares its last place.
struct Furthest {
	pthread_t thread;
	bool taken;
	size_t line;
};

// The scenario this open replays, the one the library holds: its name in
// messages; its text, the buffer's or the mapping's (empty when none), read
// only through guarded(); what the replay is; and each operation's place
// in it. constinit: set by the compiler, no constructor run at load.
struct Scenario {
	const char *name = nullptr;
	std::string_view text;
	// A scenario longer than the buffer is read where it lies: a regular
	// file is mapped, never copied, and each operation keeps a place in
	// it, so that a recording of any length replays in the same memory.
	// Pages read are given back to the kernel as the replay moves on.
	void *mapped = nullptr;
	size_t mappedLength = 0;
	size_t skew = 0;          // bytes of the mapping before the scenario, to a page's start
	size_t released = 0;      // bytes at the start of the mapping handed back
	bool changed = false;     // the mapped file was cut short under the replay
	bool isRecording = false; // an operation it has no line for fails
	// The run of a recording this open replays: its number (from 1), and,
	// when orvano-replay laid the runs out, the index of them and whether
	// the replay is strict (-s): each departure from the recording is then
	// said and counted in the index, for orvano-replay's status.
	uint32_t replayedRun = 0;
	int runsIndex = -1; // inherited from orvano-replay
	bool strict = false;
	// A paced replay holds each answer until the time its line gives,
	// since the run's open, divided by pace; unpaced (0), every call is
	// answered at once.
	double pace = 0;
	struct timespec openedAt {};
	Script scripts[operationCount]{};
	Furthest furthestOf[16]{};
};
constinit Scenario scenario{};
constinit Answer answers[operationCount]{}; // apart, so that an open resets the scenario quickly
// A scenario that fits is read into this buffer; a longer one is mapped.
constinit char scenarioBuffer[1 << 18];
constexpr size_t releaseStep = size_t{1} << 20; // the pages handed back at a time

Furthest &furthestOfThisThread()
{
	pthread_t self = pthread_self();
	for (Furthest &furthest : scenario.furthestOf) {
		if (!furthest.taken) {
			furthest = Furthest{self, true, 0};
			return furthest;
		}
		if (pthread_equal(furthest.thread, self) != 0)
			return furthest;
	}
	return scenario.furthestOf[std::size(scenario.furthestOf) - 1];
}

// A mapped file cut short under the replay (cp or scp over it) turns a
// read of its lost pages into SIGBUS: such reads are guarded, and the
// replay then ends, saying so, every call answered as a failing framework.
sigjmp_buf lostPages;
volatile sig_atomic_t guarding;

void onLostPage(int signal)
{
	if (guarding)
		siglongjmp(lostPages, 1);
	::signal(signal, SIG_DFL);
	raise(signal);
}

// Runs reading(context), which reads the text: false when the mapped file
// lost the pages it read, the first time with a line on standard error.
// Leaving the reader by siglongjmp is safe: it takes no lock, allocates
// nothing, and what it leaves half read is never read again, since the
// replay then answers every call as a failing framework.
bool guardedRead(void (*reading)(void *), void *context)
{
	if (scenario.mapped == nullptr) {
		reading(context);
		return true;
	}
	struct sigaction mine {};
	struct sigaction previous {};
	mine.sa_handler = onLostPage;
	sigemptyset(&mine.sa_mask);
	sigaction(SIGBUS, &mine, &previous);
	bool whole = true;
	if (sigsetjmp(lostPages, 1) == 0) {
		guarding = 1;
		reading(context);
	} else {
		whole = false;
	}
	guarding = 0;
	sigaction(SIGBUS, &previous, nullptr);
	if (!whole && !scenario.changed) {
		scenario.changed = true;
		complain("%s: cut short under the replay: every call from now on fails", scenario.name);
	}
	return whole;
}

template <typename Reading> bool guarded(Reading reading)
{
	return guardedRead([](void *context) { (*static_cast<Reading *>(context))(); }, &reading);
}

// Hands back to the kernel the pages well behind offset; read again, they
// come back from the file.
void releaseBehind(size_t offset)
{
	offset += scenario.skew;
	if (scenario.mapped == nullptr || offset < scenario.released + releaseStep)
		return;
	size_t upTo = offset - offset % releaseStep;
	madvise(static_cast<char *>(scenario.mapped) + scenario.released, upTo - scenario.released, MADV_DONTNEED);
	scenario.released = upTo;
}

// Once the open has read the text through, the replay starts again from
// its start.
void releaseFromTheStart()
{
	scenario.released = 0;
}

bool tooLong(const char *path, uint64_t holds)
{
	complain("%s: longer than %llu bytes, more than the simulator holds", path, static_cast<unsigned long long>(holds));
	return false;
}

// A scenario longer than the buffer: mapped, if it is a regular file,
// which alone can be sought; its size is where its end is. A part of a
// file is mapped from the page it starts in.
bool mapScenario(int fd, uint64_t offset, uint64_t length)
{
	off_t size = lseek(fd, 0, SEEK_END);
	if (size < 0 && errno == ESPIPE)
		return tooLong(scenario.name, sizeof scenarioBuffer);
	// A file whose size is not known (one of /proc's) cannot be mapped.
	if (size <= 0) {
		complain("%s: longer than %zu bytes, and of no size that can be mapped", scenario.name, sizeof scenarioBuffer);
		return false;
	}
	length = std::min(length, static_cast<uint64_t>(size) - std::min(offset, static_cast<uint64_t>(size)));
	if (length > recording::longest)
		return tooLong(scenario.name, recording::longest);
	long page = sysconf(_SC_PAGESIZE);
	scenario.skew = static_cast<size_t>(offset % static_cast<uint64_t>(page > 0 ? page : 4096));
	scenario.mappedLength = scenario.skew + static_cast<size_t>(length);
	scenario.mapped = mmap(nullptr, scenario.mappedLength, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(offset - scenario.skew));
	if (scenario.mapped == MAP_FAILED) {
		scenario.mapped = nullptr;
		complain("%s: %s", scenario.name, strerror(errno));
		return false;
	}
	scenario.text = {static_cast<const char *>(scenario.mapped) + scenario.skew, static_cast<size_t>(length)};
	return true;
}

// A part of a file, read into the buffer if it fits, else mapped.
bool loadPart(int fd, uint64_t offset, uint64_t length)
{
	if (length > sizeof scenarioBuffer)
		return mapScenario(fd, offset, length);
	size_t got = 0;
	while (got < length) {
		ssize_t read = pread(fd, scenarioBuffer + got, static_cast<size_t>(length) - got, static_cast<off_t>(offset + got));
		if (read < 0 && errno == EINTR)
			continue;
		if (read <= 0) {
			complain("%s: %s", scenario.name, read < 0 ? strerror(errno) : "shorter than its runs say");
			return false;
		}
		got += static_cast<size_t>(read);
	}
	scenario.text = {scenarioBuffer, got};
	return true;
}

// The whole text, or false with one line on standard error. A scenario
// that fits the buffer is read into it, a longer one mapped. (No fstat:
// its symbol version alone would cost every run of a tool a thousand
// instructions in the loader.)
bool loadScenario(const char *path, const char *name)
{
	scenario.name = name;
	// Opened without blocking: a FIFO nobody writes would hold the tool
	// in VELK_Open. A pipe or FIFO that has no writer, and holds nothing,
	// is refused at once; one with a writer is then read as it comes.
	int fd = keepAboveStandard(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
	if (fd < 0) {
		complain("%s: %s", scenario.name, strerror(errno));
		return false;
	}
	size_t got = 0;
	if (lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
		ssize_t first = read(fd, scenarioBuffer, sizeof scenarioBuffer);
		if (first == 0 || (first < 0 && errno != EAGAIN)) {
			if (first == 0)
				complain("%s: a pipe or FIFO with no writer: nothing to replay", scenario.name);
			else
				complain("%s: %s", scenario.name, strerror(errno));
			close(fd);
			return false;
		}
		got = first > 0 ? static_cast<size_t>(first) : 0;
	}
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	bool loaded = true;
	while (got < sizeof scenarioBuffer) {
		ssize_t more = read(fd, scenarioBuffer + got, sizeof scenarioBuffer - got);
		if (more < 0 && errno == EINTR)
			continue;
		if (more <= 0) {
			if (more < 0)
				complain("%s: %s", scenario.name, strerror(errno));
			loaded = more == 0;
			break;
		}
		got += static_cast<size_t>(more);
	}
	// A full buffer may be the whole scenario: one more byte tells.
	char beyond = 0;
	ssize_t more = 0;
	if (loaded && got == sizeof scenarioBuffer)
		while ((more = read(fd, &beyond, 1)) < 0 && errno == EINTR) {
		}
	if (loaded && (got < sizeof scenarioBuffer || more == 0))
		scenario.text = {scenarioBuffer, got};
	else if (loaded)
		loaded = mapScenario(fd, 0, UINT64_MAX);
	close(fd);
	return loaded;
}

// The same, of length bytes from offset of a file this process holds open
// at fd, which stays open: orvano-replay's copy, inherited.
bool loadHandedOver(int fd, const char *name, uint64_t offset, uint64_t length)
{
	scenario.name = name;
	return loadPart(fd, offset, length);
}

// The text's line at offset, without its newline, and the offset after it.
std::string_view lineAt(size_t offset)
{
	return text::lineAt(scenario.text, offset);
}

size_t lineAfter(size_t offset)
{
	return text::lineAfter(scenario.text, offset);
}

// This process's command line, read at each open of a recording whose
// run names its program.
constinit char ownCommandLine[CallLine::programLongest];

// Microseconds of the recording's time that have passed since the open, at
// the pace: the time now, as the recording counts it.
double recordedNow()
{
	struct timespec now {};
	clock_gettime(CLOCK_MONOTONIC, &now);
	double elapsed = static_cast<double>(now.tv_sec - scenario.openedAt.tv_sec) * 1e6 +
			 static_cast<double>(now.tv_nsec - scenario.openedAt.tv_nsec) / 1e3;
	return elapsed * scenario.pace;
}

// The time of the call'th call a line answers (from 0), in the
// recording's microseconds: the line's at= for its first, its until= for
// its last, and those between spread evenly.
double timeOfCall(const Response &response, int64_t call)
{
	double micros = static_cast<double>(response.at);
	if (response.gives(keyUntil) && response.calls > 1 && call > 0)
		micros += static_cast<double>(response.until - response.at) * static_cast<double>(std::min(call, response.calls - 1)) /
			  static_cast<double>(response.calls - 1);
	return micros;
}

// The call of its line that this call takes: the next, or, paced, in a run
// of identical answers (a line with until=), the one the recording had come
// to by now, if later. So a run lasts its span at the pace however often
// the tool asks within it: a tool that asks less often than the device was
// asked is not held back by the calls it does not make.
int64_t callTaken(const Response &response, int64_t next)
{
	if (scenario.pace <= 0 || !response.gives(keyAt) || !response.gives(keyUntil) || response.calls <= 1)
		return next;
	double into = recordedNow() - static_cast<double>(response.at);
	if (!(into >= 0))
		return next;
	double span = static_cast<double>(response.until - response.at);
	double last = static_cast<double>(response.calls - 1);
	// An until= before its at= has a span of none: every call is due.
	double reached = span > 0 ? std::min(into * last / span, last) : last;
	return std::max(next, static_cast<int64_t>(reached));
}

// When the call'th call a line answers is due, in the recording's
// microseconds, paced; -1 unpaced, or for a line of no time.
double dueOf(const Response &response, int64_t call)
{
	return scenario.pace > 0 && response.gives(keyAt) ? timeOfCall(response, call) : -1;
}

// The whole index locked (F_WRLCK) or let go (F_UNLCK), waiting for
// another open's: a record lock, the process's own, since every run
// shares the one open file that orvano-replay handed down (a flock of it
// would be every run's at once).
bool lockRuns(int fd, short type)
{
	struct flock whole {};
	whole.l_type = type;
	whole.l_whence = SEEK_SET;
	int locked = -1;
	while ((locked = fcntl(fd, F_SETLKW, &whole)) != 0 && errno == EINTR) {
	}
	return locked == 0;
}

// Whether the index holds the secret given in hex.
bool holdsSecret(const handover::RunsHead &head, const char *secretHex)
{
	if (secretHex == nullptr || strlen(secretHex) != 2 * handover::secretSize)
		return false;
	for (size_t i = 0; i < handover::secretSize; ++i) {
		char pair[3] = {secretHex[2 * i], secretHex[2 * i + 1], '\0'};
		char *end = nullptr;
		if (strtoul(pair, &end, 16) != head.secret[i] || *end != '\0')
			return false;
	}
	return true;
}

// Whether fd is the copy the index was made for: sealed against every
// change, and the very file. Another program's file at that number, or a
// memfd of its own that it sealed, is not.
bool isTheCopy(int fd, const handover::RunsHead &head, uint64_t &size)
{
	struct stat status {};
	int seals = fcntl(fd, F_GET_SEALS);
	if (seals < 0 || (seals & handover::copySeals) != handover::copySeals || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
	    static_cast<uint64_t>(status.st_dev) != head.device || static_cast<uint64_t>(status.st_ino) != head.inode)
		return false;
	size = static_cast<uint64_t>(status.st_size);
	return true;
}

// What orvano-replay handed over, checked, and the run of a recording
// this open replays: the next run, taken under the index's lock, since
// runs of one command may open at once (a pipeline of two tools). False,
// with a line on standard error, when it cannot be taken.
struct HandedOver {
	int copy;      // inherited, and left open for the next open
	uint64_t size; // the copy's
	handover::RunsHead head;
	handover::RunPlace place;
};
bool takeRun(const char *name, HandedOver &given)
{
	int runs = ledger::descriptor(getenv(handover::simRuns));
	given.copy = ledger::descriptor(getenv(handover::simCopy));
	if (runs < 0 || given.copy < 0 || fcntl(runs, F_GETFD) < 0 || fcntl(given.copy, F_GETFD) < 0) {
		complain("%s: the descriptors orvano-replay hands its command are not open here (a program in between closed "
			 "them): nothing replayed",
			 name);
		return false;
	}
	constexpr char notOurs[] = "%s: the descriptors handed on are not orvano-replay's copy and its runs: nothing replayed";
	if (!lockRuns(runs, F_WRLCK)) {
		// The index is open for writing, and a file that can be locked.
		if (errno == EBADF || errno == EINVAL)
			complain(notOurs, name);
		else
			complain("%s: %s: the runs replayed cannot be counted", name, strerror(errno));
		return false;
	}
	handover::RunsHead &head = given.head;
	bool ours = pread(runs, &head, sizeof head, 0) == sizeof head && holdsSecret(head, getenv(handover::simSecret)) &&
		    isTheCopy(given.copy, head, given.size);
	uint32_t next = head.next + 1;
	bool taken = ours && (head.recording == 0 || head.next >= head.runs ||
			      (pwrite(runs, &next, sizeof next, offsetof(handover::RunsHead, next)) == sizeof next &&
			       pread(runs, &given.place, sizeof given.place, static_cast<off_t>(sizeof head + head.next * sizeof given.place)) ==
				       sizeof given.place));
	int reason = errno;
	lockRuns(runs, F_UNLCK);
	if (!ours)
		complain(notOurs, name);
	else if (!taken)
		complain("%s: %s: the runs replayed cannot be counted", name, strerror(reason));
	return taken;
}

// The index of the runs locked for f(fd), as takeRun takes it; false
// when it cannot be.
template <typename F> bool withRuns(F f)
{
	if (!lockRuns(scenario.runsIndex, F_WRLCK))
		return false;
	bool done = f(scenario.runsIndex);
	int reason = errno;
	lockRuns(scenario.runsIndex, F_UNLCK);
	errno = reason;
	return done;
}

// A departure of a strict replay from the recording, said already:
// counted in the index, from which orvano-replay takes its status.
void departed()
{
	if (!scenario.strict || scenario.runsIndex < 0)
		return;
	bool counted = withRuns([](int fd) {
		handover::RunsHead head{};
		if (pread(fd, &head, sizeof head, 0) != sizeof head)
			return false;
		uint32_t departures = head.departures + 1;
		return pwrite(fd, &departures, sizeof departures, offsetof(handover::RunsHead, departures)) == sizeof departures;
	});
	if (!counted)
		complain("%s: %s: the departures from the recording cannot be counted", scenario.name, strerror(errno));
}

// The recorded run closest to this one (the earlier of two as close) that
// has a line of the operation, or 0 for none.
uint32_t closestHolding(Operation operation)
{
	uint32_t closest = 0;
	withRuns([&](int fd) {
		handover::RunsHead head{};
		if (pread(fd, &head, sizeof head, 0) != sizeof head)
			return false;
		handover::RunPlace places[256];
		auto distance = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
		for (uint32_t first = 0; first < head.runs; first += 256) {
			uint32_t count = std::min<uint32_t>(256, head.runs - first);
			auto offset = static_cast<off_t>(sizeof head + uint64_t{first} * sizeof places[0]);
			if (pread(fd, places, count * sizeof places[0], offset) != static_cast<ssize_t>(count * sizeof places[0]))
				return false;
			for (uint32_t i = 0; i < count; ++i) {
				uint32_t run = first + i + 1;
				if (run != scenario.replayedRun && (places[i].holds & 1U << operation) != 0 &&
				    (closest == 0 || distance(run, scenario.replayedRun) < distance(closest, scenario.replayedRun)))
					closest = run;
			}
		}
		return true;
	});
	return closest;
}

// Words shown on one line, at most so long, cut with "..." past it.
struct ShownWords {
	char text[512] = {}; // NUL-terminated: made afresh for each message
	size_t used = 0;
	bool cut = false;
	void put(char c)
	{
		if (used < sizeof text - 4)
			text[used++] = c;
		else if (!cut)
			memcpy(text + used, "...", 4), cut = true;
	}
};

constinit ShownWords recorded, replaying; // what compareWithRecorded says

// The program a run of a recording was recorded from, by its open line,
// against this process's: another tool, or other arguments, are said, by
// run; another tool is a departure.
void compareWithRecorded(const Response &open)
{
	if (!open.gives(keyProgram))
		return; // a version 1 or 2 recording, or a run whose /proc could not tell
	CommandLine own = readCommandLine(ownCommandLine);
	if (own.words.data() == nullptr)
		return; // nor can this one's
	recording::Program found = recording::compareProgram(open.program, open.gives(keyShortened), own.words);
	if (found == recording::Program::same)
		return;
	recorded = ShownWords{}, replaying = ShownWords{};
	text::putShownWords(open.program, [](char c) { recorded.put(c); });
	if (open.gives(keyShortened))
		for (char c : std::string_view(" ..."))
			recorded.put(c);
	for (std::string_view rest = own.words; !rest.empty();) {
		std::string_view word = text::slice(rest, 0, rest.find('\0'));
		rest = text::slice(rest, word.size() + 1);
		if (replaying.used > 0)
			replaying.put(' ');
		text::putShownWord([word](auto to) { std::for_each(word.begin(), word.end(), to); }, [](char c) { replaying.put(c); });
	}
	complain("%s: run %u was recorded from `%s`; `%s` replays it", scenario.name, scenario.replayedRun, recorded.text, replaying.text);
	if (found == recording::Program::otherTool)
		departed();
}

// The operation's line at offset, numbered number, in the run this open
// replays: its first line is where the operation's script starts, its last
// where it stays.
void noteLine(Operation operation, size_t offset, int number, std::string_view line)
{
	Script &script = scenario.scripts[operation];
	if (!script.scripted) {
		script.scripted = true;
		script.line = offset;
		script.text = line;
		script.lineNumber = number;
	}
	script.last = offset;
}

// A scenario named directly, not through orvano-replay, read through once,
// a line at a time, by the reader orvano-replay reads a file by: every line
// of every run checked, each operation's lines noted (a hand-written
// scenario's all, a recording's in its first run, which this replays),
// the pages behind handed back as it goes, so that one of any length is
// read in the same memory, at the open too. False, with one line on
// standard error, when it is refused.
bool readNamed()
{
	recording::LineChecker checker{scenario.name};
	Response firstOpen{};
	auto each = [&firstOpen](const recording::ReadLine &line) {
		if (line.operation == operationCount || line.run > 1)
			return;
		if (line.operation == opOpen)
			firstOpen = line.response;
		noteLine(line.operation, static_cast<size_t>(line.offset), line.number, line.text);
	};
	const std::string_view text = scenario.text;
	bool understood = true;
	for (size_t offset = 0; offset < text.size() && !checker.refused() && understood; offset = lineAfter(offset)) {
		std::string_view line = lineAt(offset);
		understood = checker.take(line, offset, offset + line.size() < text.size(), each);
		releaseBehind(offset);
	}
	releaseFromTheStart();
	recording::Reading reading;
	if (!understood || !checker.finish(text.size(), !text.empty() && text.back() == '\n', reading)) {
		checker.complaint().tell(complain);
		return false;
	}
	scenario.isRecording = reading.layout.shape == recording::Shape::recording;
	if (!scenario.isRecording)
		return true;
	if (reading.runs == 0) {
		complain("%s: %s", scenario.name, recording::noRun);
		return false;
	}
	if (reading.runs > 1)
		complain("%s: the recording holds %u runs: this replays the first (orvano-replay replays each in turn)", scenario.name,
			 reading.runs);
	else if (!reading.layout.ended)
		complain("%s: %s; %s", scenario.name, recording::noEnd, recording::noEndReplayed);
	scenario.replayedRun = 1;
	compareWithRecorded(firstOpen);
	return true;
}

// The run of a recording orvano-replay handed over, which it has checked
// as readNamed checks a file, read through once again all the same: each
// line read and its times checked, so that a line that cannot be
// understood fails the open, and each operation's lines noted. Its first
// line, its open, is numbered number.
bool readRun(int number)
{
	const std::string_view text = scenario.text;
	Parser parser{scenario.name, number - 1, {}, {}};
	timeline::RunClock clock; // the run's times, checked as orvano-replay checks them
	for (size_t offset = 0; offset < text.size(); offset = lineAfter(offset)) {
		++parser.lineNumber;
		Operation operation = operationCount;
		Response response;
		std::string_view line = lineAt(offset);
		if (!parser.line(line, operation, response) || (operation != operationCount && !clock.take(parser, operation, response))) {
			parser.complaint.tell(complain);
			return false;
		}
		if (operation == opOpen && offset == 0)
			compareWithRecorded(response);
		if (operation != operationCount)
			noteLine(operation, offset, parser.lineNumber, line);
		releaseBehind(offset);
	}
	releaseFromTheStart();
	return true;
}

// What this open replays of the file orvano-replay has checked, copied
// and handed over: of a recording, its run, only its own lines read; a
// scenario written by hand, whole.
bool readHandedOver(const char *name)
{
	HandedOver given{};
	if (!takeRun(name, given))
		return false;
	const handover::RunsHead &head = given.head;
	if (head.recording == 0) {
		if (!loadHandedOver(given.copy, name, 0, given.size))
			return false;
		bool understood = false;
		return guarded([&] { understood = readNamed(); }) && understood;
	}
	scenario.runsIndex = ledger::descriptor(getenv(handover::simRuns));
	scenario.strict = head.strict != 0;
	scenario.replayedRun = head.next + 1;
	if (head.next >= head.runs) {
		complain("%s: the recording holds %u run%s, all replayed: none for this one", name, head.runs, head.runs == 1 ? "" : "s");
		departed();
		return false;
	}
	if (!loadHandedOver(given.copy, name, given.place.offset, given.place.length))
		return false;
	scenario.isRecording = true;
	if (head.next + 1 == head.runs && head.ended == 0)
		complain("%s: %s; %s", name, recording::noEnd, recording::noEndReplayed);
	bool understood = false;
	return guarded([&] { understood = readRun(static_cast<int>(given.place.line)); }) && understood;
}

} // namespace

// Back to no scenario: its mapping let go, before an open loads one
// afresh or when it fails, so that no call answers from a scenario that is
// no longer the run's.
void forgetScenario()
{
	if (scenario.mapped != nullptr)
		munmap(scenario.mapped, scenario.mappedLength);
	scenario = Scenario{};
}

// The whole text is read under the guard: a mapped file cut short while
// the open reads it through fails the open.
bool readScenario()
{
	const char *path = getenv(handover::simScenario);
	const char *name = getenv(handover::simScenarioName);
	bool handedOver = getenv(handover::simRuns) != nullptr || getenv(handover::simCopy) != nullptr;
	if (path == nullptr && !handedOver)
		return true;
	name = name != nullptr ? name : path != nullptr ? path : "the file handed over";
	clock_gettime(CLOCK_MONOTONIC, &scenario.openedAt);
	const char *paced = getenv(handover::simPace);
	scenario.pace = paced != nullptr ? timeline::paceFactor(paced) : 0;
	if (paced != nullptr && scenario.pace == 0) {
		complain("%s=%s: the pace is a factor above 0: 1 the device's, 4 four times as fast", handover::simPace, paced);
		return false;
	}
	if (handedOver)
		return readHandedOver(name);
	if (!loadScenario(path, name))
		return false;
	bool understood = false;
	return guarded([&] { understood = readNamed(); }) && understood;
}

namespace {

// Whether the line at offset is one the recorder cut, its note above it:
// what it holds is less than the device gave.
bool followsCutNote(size_t offset)
{
	const std::string_view text = scenario.text;
	const std::string_view note = recording::cutNote;
	if (offset < note.size() + 1 || text[offset - 1] != '\n')
		return false;
	size_t from = offset - 1 - note.size();
	return std::string_view(text.data() + from, note.size()) == note && (from == 0 || text[from - 1] == '\n');
}

// Moves the script on to the operation's next line, or its last: each line
// on the way looked at once, for its first word alone.
void moveOn(Script &script, Operation operation)
{
	script.answered = 0;
	script.read = false;
	const size_t end = scenario.text.size();
	guarded([&] {
		do {
			script.line = std::min(script.line + script.text.size() + 1, end); // past its newline
			script.text = lineAt(script.line);
			++script.lineNumber;
		} while (script.line < script.last && operationNamed(firstWord(script.text)) != operation);
	});
	releaseBehind(script.line);
}

// Reads the script's current line into current, once for all its calls.
void readLine(Script &script, Operation operation, Answer &current)
{
	Parser parser{scenario.name, script.lineNumber, {}, {}};
	Operation parsed = operationCount;
	bool understood = false;
	bool cut = false;
	current = Answer{{}, script.lineNumber, false, nullptr};
	bool whole = guarded([&] {
		cut = scenario.isRecording && followsCutNote(script.line);
		understood = parser.line(script.text, parsed, current.response);
	});
	if (!whole || !understood || parsed != operation) {
		// Only a file changed under the replay gets here.
		if (whole && !understood)
			parser.complaint.tell(complain);
		current.response = Response{};
		current.response.result = VELK_RESULT_ERROR;
	} else if (cut) {
		// Its calls fail, answered in turn as the line says, with nothing
		// written into the tool.
		complain("%s:%d: the recorder cut this line of %.*s, the device's answer longer than a line holds: the call fails",
			 scenario.name, script.lineNumber, static_cast<int>(operationNames[operation].size()), operationNames[operation].data());
		constexpr unsigned kept = bit(keyCapacity) | bit(keyReset) | bit(keySelector) | bit(keyCalls) | bit(keyAt) | bit(keyUntil);
		current.response.keysGiven &= kept;
		current.response.result = VELK_RESULT_ERROR;
	}
	script.read = true;
}

} // namespace

// Moves on past a line once it has answered its calls.
const Answer *nextAnswer(Operation operation, double &due)
{
	due = -1;
	Script &script = scenario.scripts[operation];
	Answer &answer = answers[operation];
	Response &current = answer.response;
	// A file changed under the replay answers every call as a failing
	// framework, the operations it has no line for too.
	if (scenarioChanged()) {
		answer = Answer{};
		current.result = VELK_RESULT_ERROR;
		return &answer;
	}
	if (!script.scripted && !scenario.isRecording)
		return nullptr;
	if (!script.scripted) {
		// The device never answered it here: no answer is made up. A strict
		// replay names the run that holds one, the closest.
		const std::string_view word = operationNames[operation];
		if (!script.read && !scenario.strict)
			complain("%s: the recording holds no %.*s call: it fails", scenario.name, static_cast<int>(word.size()), word.data());
		if (!script.read && scenario.strict) {
			if (uint32_t closest = closestHolding(operation); closest != 0)
				complain("%s: run %u holds no %.*s call: it fails; run %u, the closest, holds one", scenario.name,
					 scenario.replayedRun, static_cast<int>(word.size()), word.data(), closest);
			else
				complain("%s: run %u holds no %.*s call: it fails, and no run of the recording holds one", scenario.name,
					 scenario.replayedRun, static_cast<int>(word.size()), word.data());
			departed();
		}
		script.read = true;
		answer = Answer{};
		current.result = VELK_RESULT_ERROR;
		return &answer;
	}
	// The line has answered all it answers: the next call takes the next
	// line, or, past a recording's last line, repeats it as the device last
	// answered, so that the tool prints what it printed there; that the
	// recording ends here is said, once. (A line just read has calls left:
	// calls= is at least 1.)
	int64_t call = script.read ? callTaken(current, script.answered) : 0;
	if (script.read && call >= current.calls && script.line != script.last)
		moveOn(script, operation);
	if (!script.read) {
		readLine(script, operation, answer);
		call = callTaken(current, 0);
	}
	const std::string_view word = operationNames[operation];
	// A strict replay holds each call to the recorded order: a call
	// answered from a line above one another call of its thread took came
	// out of it.
	Furthest *furthest = scenario.strict ? &furthestOfThisThread() : nullptr;
	if (furthest != nullptr && call < current.calls && script.line < furthest->line && !script.outOfOrder) {
		script.outOfOrder = true;
		complain("%s:%d: run %u asks this %.*s call out of the recorded order: a call below it has been answered", scenario.name,
			 script.lineNumber, scenario.replayedRun, static_cast<int>(word.size()), word.data());
		departed();
	}
	if (furthest != nullptr)
		furthest->line = std::max(furthest->line, script.line);
	if (call >= current.calls && scenario.isRecording && !script.pastEnd) {
		script.pastEnd = true;
		// Past a line of calls alike (calls=), the device was seen giving
		// that answer again and again: more calls alike get no answer it
		// did not give. A last answer it gave once, repeated, departs from
		// the recording.
		if (scenario.strict && !current.gives(keyCalls)) {
			complain("%s: run %u asks more %.*s calls than the recording holds: the last answer repeats, which the device gave once",
				 scenario.name, scenario.replayedRun, static_cast<int>(word.size()), word.data());
			departed();
		} else {
			complain("%s: the run asks more %.*s calls than the recording holds: the last answer repeats", scenario.name,
				 static_cast<int>(word.size()), word.data());
		}
	}
	script.answered = call + 1;
	due = dueOf(current, call);
	return &answer;
}

bool isDue(double due)
{
	return due < 0 || recordedNow() >= due;
}

// Holds a call until it is due: never earlier than the recording says,
// however small the pace. A wait longer than a clock can count is for
// ever.
void holdUntil(double due)
{
	if (isDue(due))
		return; // no system call when the time has come
	double seconds = due / scenario.pace / 1e6;
	struct timespec until = scenario.openedAt;
	// Compared in whole seconds first, so that the sum cannot pass what a
	// time_t holds (32 bits on the device).
	if (!(seconds < static_cast<double>(std::numeric_limits<time_t>::max() - until.tv_sec - 1))) {
		for (;;)
			pause();
	}
	auto whole = static_cast<time_t>(seconds);
	until.tv_sec += whole;
	// Rounded up, never a nanosecond early (and no libm for ceil).
	double nanos = (seconds - static_cast<double>(whole)) * 1e9;
	auto part = static_cast<long>(nanos);
	until.tv_nsec += part + (static_cast<double>(part) < nanos ? 1 : 0);
	if (until.tv_nsec >= 1000000000) {
		until.tv_nsec -= 1000000000;
		++until.tv_sec;
	}
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
	}
}

// Once a line: a repeating line answers every call that follows.
void checkInput(const Answer &answer, Key key, int64_t passed)
{
	const Response &response = answer.response;
	if (!response.gives(key) || response.inValue == passed || answer.reported)
		return;
	answer.reported = true;
	departed(); // said below
	const std::string_view name = keys[key].name;
	auto shown = [key](int64_t value) { return key == keySelector ? value != 0 ? "set" : "null" : nullptr; };
	if (shown(passed) != nullptr)
		complain("%s:%d: called with %.*s=%s, the line says %.*s=%s", scenario.name, answer.lineNumber, static_cast<int>(name.size()),
			 name.data(), shown(passed), static_cast<int>(name.size()), name.data(), shown(response.inValue));
	else
		complain("%s:%d: called with %.*s=%lld, the line says %.*s=%lld", scenario.name, answer.lineNumber,
			 static_cast<int>(name.size()), name.data(), static_cast<long long>(passed), static_cast<int>(name.size()), name.data(),
			 static_cast<long long>(response.inValue));
}

uint32_t writePayload(const Answer &answer, std::span<char> destination)
{
	const Response &response = answer.response;
	size_t total = static_cast<size_t>(std::min<uint64_t>(response.payloadTotal, destination.size()));
	if (answer.bytes != nullptr) {
		memcpy(destination.data(), answer.bytes, std::min(total, static_cast<size_t>(response.payloadGiven)));
	} else {
		Parser parser{scenario.name, answer.lineNumber, {}, PayloadBuffer{destination.first(total), 0}};
		if (!guarded([&] { parser.payload(response); }))
			return 0;
	}
	// Each byte past the payload is the one a payload's length before it.
	for (size_t i = static_cast<size_t>(std::min<uint64_t>(response.payloadGiven, total)); i < total; ++i)
		destination[i] = destination[i - static_cast<size_t>(response.payloadGiven)];
	return static_cast<uint32_t>(total);
}

bool scenarioChanged()
{
	return scenario.changed;
}
