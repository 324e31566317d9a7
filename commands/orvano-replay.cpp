// SPDX-License-Identifier: MIT
// orvano-replay: runs a command against the simulator it belongs to, with a
// recording (or any scenario) as the scenario, and passes the command's
// status through (dying of the signal that ended it); 125, with one line
// on standard error, when the file cannot be replayed. The simulator is
// found beside this program, never on the search path, which may hold
// another liborvano.so.
//
// The file is read and checked once, before the command starts, into a
// private copy sealed against any change: a newer copy written over the
// file mid-replay changes nothing. The runs of a command that
// orvano-record recorded one after the other replay in turn: each open of
// the simulator takes the next, from an index of the runs this program
// lays out, and finds it at once however many there are.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "command_runner.h"
#include "handover.h"
#include "descriptors.h"
#include "call_reader.h"
#include "recording.h"
#include "result_names.h"

const char command::programName[] = "orvano-replay";

namespace {

constexpr char usage[] = "usage: orvano-replay [-i] [-p FACTOR] FILE COMMAND [ARGUMENT...]\n"
			 "       orvano-replay -i FILE\n"
			 "       orvano-replay -t FILE\n";

using Path = std::array<char, PATH_MAX>;

// The file copied whole into memory that no one can change, its size at
// most what a replay holds, or -1 with errno (EFBIG: longer than that). A
// sealed memfd, not a file in TMPDIR: it takes no room on a file system,
// leaves nothing behind however this program ends, and no one, not even
// this program, can write, grow or shrink it once sealed.
int sealedCopy(int fd, size_t &size)
{
	int copy = keepAboveStandard(memfd_create("orvano-replay recording", MFD_CLOEXEC | MFD_ALLOW_SEALING));
	if (copy < 0)
		return -1;
	static char block[1 << 16];
	size = 0;
	for (ssize_t got; (got = read(fd, block, sizeof block)) != 0;) {
		if (got < 0 && errno == EINTR)
			continue;
		int reason = got < 0 ? errno : size + static_cast<size_t>(got) > recording::longest ? EFBIG : 0;
		if (reason == 0)
			reason = writeWhole(copy, -1, block, static_cast<size_t>(got));
		if (reason != 0) {
			close(copy);
			errno = reason;
			return -1;
		}
		size += static_cast<size_t>(got);
	}
	if (fcntl(copy, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
		int reason = errno;
		close(copy);
		errno = reason;
		return -1;
	}
	return copy;
}

// Whether every line reads as the simulator will read it: a file of
// random bytes, or a line no orvano-record writes, is refused here, with
// the line, rather than fail the tool's open as a failing device would.
bool everyLineReads(const char *name, std::string_view text)
{
	Parser parser{name, 0, {}, {}};
	for (size_t offset = 0; offset < text.size(); offset = recording::lineAfter(text, offset)) {
		++parser.lineNumber;
		Operation operation = operationCount;
		Response response{};
		parser.sink = Sink{};
		if (!parser.line(recording::lineAt(text, offset), operation, response)) {
			command::fail("%s", Parser::complaint);
			return false;
		}
	}
	return true;
}

// The command recorded and the one given are the same, but for the folder
// of the first word: the same tool run from another place (a build tree at
// home) is the same command. Both compared whole, as the recording holds
// them (call-line text), however long.
bool sameCommand(std::string_view recorded, char *const *words)
{
	// The recorded first word's base name, its quotes and escapes undone.
	char base[NAME_MAX + 1];
	size_t baseLength = 0;
	bool quoting = false;
	size_t at = 0;
	for (; at < recorded.size(); ++at) {
		char c = recorded[at];
		if (c == '\\' && at + 1 < recorded.size()) {
			recording::unescape(recording::slice(recorded, at, recorded[at + 1] == 'x' ? 4 : 2), [&c](char u) { c = u; });
			at += recorded[at + 1] == 'x' ? size_t{3} : size_t{1};
		} else if (c == '\'') {
			quoting = !quoting;
			continue;
		} else if (c == ' ' && !quoting) {
			break;
		}
		if (c == '/')
			baseLength = 0;
		else if (baseLength < sizeof base)
			base[baseLength++] = c;
	}
	const char *given = strrchr(words[0], '/');
	given = given != nullptr ? given + 1 : words[0];
	if (std::string_view(base, baseLength) != given)
		return false;
	// The rest, compared as this command's words are written out.
	struct Against {
		std::string_view rest;
		bool same = true;
	} against{recording::slice(recorded, at)};
	static char block[4096];
	recording::Out out{block, sizeof block};
	out.context = &against;
	out.deliver = [](void *context, const char *bytes, size_t length) {
		auto *to = static_cast<Against *>(context);
		to->same = to->same && startsWith(to->rest, {bytes, length});
		to->rest = recording::slice(to->rest, length);
		return true;
	};
	if (words[1] != nullptr) {
		out.byte(' ');
		recording::putCommand(words + 1, out);
	}
	out.flush();
	return against.same && against.rest.empty();
}

// A recorded text as a shell takes it, the call-line escapes undone, but
// for the control bytes a terminal would act on, shown escaped: a line
// on a terminal stays one line, and changes no colour.
void putShown(std::string_view text, FILE *to)
{
	recording::unescape(text, [to](char c) {
		auto byte = static_cast<unsigned char>(c);
		if (byte >= 0x20 && byte != 0x7f) {
			putc(c, to);
			return;
		}
		char spelt[4] = {};
		fwrite(spelt, 1, escapeByte(byte, spelt), to);
	});
}

// What the file is, told to the operator.
void describe(FILE *to, const char *name, std::string_view text, const recording::Layout &layout, uint32_t runs)
{
	if (layout.shape != recording::Shape::recording) {
		fprintf(to, "%s: a scenario, not a recording: an operation with no line answers as the default device\n", name);
		return;
	}
	std::string_view first = recording::lineAt(text, layout.first);
	std::string_view version = recording::valueOf(first, "version");
	fprintf(to, "%s: a recording made by orvano-record, version %.*s\n", name, static_cast<int>(version.size()), version.data());
	for (std::string_view key : {"command", "machine", "time", "library"}) {
		fprintf(to, "  %.*s: ", static_cast<int>(key.size()), key.data());
		putShown(recording::valueOf(first, key), to);
		putc('\n', to);
	}
	fprintf(to, "  runs: %u\n", runs);
	if (layout.ended) {
		std::string_view last = recording::slice(recording::lineAt(text, layout.end), recording::endLine.size());
		fprintf(to, "  end:%.*s\n", static_cast<int>(last.size()), last.data());
	} else {
		fprintf(to, "  end: none: the command was stopped before it ended, or a run could not finish the recording\n");
	}
}

// The index of the runs, for the simulator: a file of its own, which
// each open takes the next run from.
int layOutRuns(std::string_view text, const recording::Layout &layout, uint32_t runs)
{
	int fd = keepAboveStandard(memfd_create("orvano-replay runs", MFD_CLOEXEC));
	if (fd < 0)
		return -1;
	recording::RunsHead head{0, runs, layout.ended ? 1U : 0U, 0};
	static char block[1 << 16];
	recording::Out out{block, sizeof block};
	out.context = &fd;
	out.deliver = [](void *context, const char *bytes, size_t length) {
		return writeWhole(*static_cast<int *>(context), -1, bytes, length) == 0;
	};
	auto put = [&out](const auto &value) {
		out.plain({reinterpret_cast<const char *>(&value), sizeof value});
	};
	put(head);
	recording::placeRuns(text, layout, [&put](const recording::RunPlace &place) { put(place); });
	out.flush();
	if (out.failed) {
		close(fd);
		return -1;
	}
	return fd;
}

// A wall-clock time as 2026-12-19T14:03:05.123456Z, in microseconds
// since 1970; -1 when the text is none.
int64_t fromStamp(std::string_view text)
{
	if (!Parser::isStamp(text))
		return -1;
	auto number = [text](size_t at, size_t length) {
		int value = 0;
		for (size_t i = at; i < at + length; ++i)
			value = value * 10 + (text[i] - '0');
		return value;
	};
	struct tm utc {};
	utc.tm_year = number(0, 4) - 1900;
	utc.tm_mon = number(5, 2) - 1;
	utc.tm_mday = number(8, 2);
	utc.tm_hour = number(11, 2);
	utc.tm_min = number(14, 2);
	utc.tm_sec = number(17, 2);
	return int64_t{timegm(&utc)} * 1000000 + number(20, 6);
}

void putStamp(int64_t micros, FILE *to)
{
	time_t seconds = static_cast<time_t>(micros / 1000000);
	struct tm utc {};
	gmtime_r(&seconds, &utc);
	char text[32];
	strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
	fprintf(to, "%s.%06lldZ", text, static_cast<long long>(micros % 1000000));
}

// A line without the keys that say when and how often, which the timeline
// shows in its own words: the writer puts them last.
std::string_view withoutTimes(std::string_view line)
{
	for (;;) {
		size_t blank = line.rfind(' ');
		std::string_view last = recording::slice(line, blank + 1);
		bool timing = false;
		for (Key key : {keyAt, keyUntil, keyCalls, keyBegan})
			timing = timing || (startsWith(last, keys[key].name) && startsWith(recording::slice(last, keys[key].name.size()), "="));
		if (blank == std::string_view::npos || !timing)
			return line;
		line = recording::slice(line, 0, blank);
	}
}

// The recording as a timeline, a line a call or a run of calls alike: when
// (on the wall clock, from each run's origin), the run, the call with its
// result by name, and how many calls alike until when. A recording that
// gives no times (version 1) shows its calls without.
void timeline(std::string_view text, const recording::Layout &layout)
{
	uint32_t run = 0;
	recording::placeRuns(text, layout, [&](const recording::RunPlace &place) {
		++run;
		int64_t origin = 0;
		bool dated = false;
		std::string_view lines = recording::slice(text, static_cast<size_t>(place.offset), static_cast<size_t>(place.length));
		for (size_t offset = 0; offset < lines.size(); offset = recording::lineAfter(lines, offset)) {
			std::string_view line = recording::lineAt(lines, offset);
			Parser parser{"", 0, {}, {}};
			Operation operation = operationCount;
			Response response{};
			if (!parser.line(line, operation, response) || operation == operationCount)
				continue; // read once already: a note or a blank
			if (operation == opOpen) {
				origin = fromStamp(response.began);
				dated = origin >= 0;
			}
			if (dated && response.gives(keyAt)) {
				putStamp(origin + response.at, stdout);
				putchar(' ');
			}
			std::string_view call = withoutTimes(line);
			size_t arrow = call.find("->");
			size_t result = call.find_first_not_of(' ', arrow + 2);
			size_t afterResult = std::min(call.find(' ', result), call.size());
			printf("run %u %.*s-> %s%.*s", run, static_cast<int>(arrow), call.data(), VELK_ERROR(response.result),
			       static_cast<int>(call.size() - afterResult), call.data() + afterResult);
			if (response.calls > 1) {
				printf(" (%lld calls", static_cast<long long>(response.calls));
				if (dated && response.gives(keyUntil)) {
					fputs(" until ", stdout);
					putStamp(origin + response.until, stdout);
				}
				putchar(')');
			}
			putchar('\n');
		}
	});
}

} // namespace

int main(int argc, char **argv)
{
	bool show = false, times = false;
	const char *pace = nullptr;
	for (int option; (option = getopt(argc, argv, "+ip:t")) != -1;) {
		if (option == 'i')
			show = true;
		else if (option == 't')
			times = true;
		else if (option == 'p')
			pace = optarg;
		else
			return fputs(usage, stderr), command::exitCannot;
	}
	if (argc - optind < (show || times ? 1 : 2) || (times && (show || pace != nullptr || argc - optind != 1)))
		return fputs(usage, stderr), command::exitCannot;
	if (pace != nullptr) {
		char *end = nullptr;
		double factor = strtod(pace, &end);
		if (end == pace || *end != '\0' || !(factor > 0) || !isfinite(factor))
			return command::fail("-p %s: the pace is a factor above 0: 1 the device's, 4 four times as fast", pace);
	}
	const char *name = argv[optind];
	char **command = argv + optind + 1;

	// Not blocking: a FIFO with no writer would hold the open for ever,
	// before it could be refused as no file.
	int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	struct stat status {};
	if (fd < 0 || fstat(fd, &status) != 0)
		return command::fail("%s: %s", name, strerror(errno));
	if (!S_ISREG(status.st_mode))
		return command::fail("%s: not a file", name);
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	size_t size = 0;
	int copy = static_cast<uint64_t>(status.st_size) > recording::longest ? (errno = EFBIG, -1) : sealedCopy(fd, size);
	close(fd);
	if (copy < 0 && errno == EFBIG)
		return command::fail("%s: longer than %llu bytes, the most a replay holds", name,
				     static_cast<unsigned long long>(recording::longest));
	if (copy < 0)
		return command::fail("%s: cannot copy it to replay: %s", name, strerror(errno));
	if (size == 0)
		return command::fail("%s: empty: nothing to replay", name);
	copy = keepAboveStandard(copy);
	void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, copy, 0);
	if (mapped == MAP_FAILED)
		return command::fail("%s: cannot read its copy: %s", name, strerror(errno));
	std::string_view text(static_cast<const char *>(mapped), size);

	recording::Layout layout = recording::layoutOf(text);
	if (const char *refused = recording::refusal(layout.shape); refused != nullptr) {
		if (layout.shape == recording::Shape::joined)
			return command::fail("%s:%d: %s", name, layout.strayLine, refused);
		return command::fail("%s: %s", name, refused);
	}
	bool isRecording = layout.shape == recording::Shape::recording;
	if (!everyLineReads(name, text))
		return command::exitCannot; // said there
	// Counted once: the check, -i and the index all take this count.
	uint32_t runs = isRecording ? recording::runsOf(text, layout) : 0;
	if (isRecording && runs == 0)
		return command::fail("%s: the recording holds no run: nothing to replay", name);
	if (times) {
		if (!isRecording)
			return command::fail("%s: a scenario, not a recording: it has no timeline", name);
		timeline(text, layout);
		return fflush(stdout) == 0 && !ferror(stdout) ? 0 : command::fail("standard output: %s", strerror(errno));
	}
	if (show)
		describe(*command != nullptr ? stderr : stdout, name, text, layout, runs);
	if (*command == nullptr)
		return 0;
	if (isRecording) {
		std::string_view recorded = recording::quoted(recording::lineAt(text, layout.first), "command");
		if (!sameCommand(recorded, command)) {
			fprintf(stderr, "%s: %s: recorded from another command: ", command::programName, name);
			putShown(recorded, stderr);
			putc('\n', stderr);
		}
	}

	// The simulator's folder: in the build tree beside bin/, or installed
	// in the library folder beside this program's.
	Path folder{}, looked{};
	if (!command::libraryBeside({"/../simulator", "/../" ORVANO_INSTALL_LIBDIR}, handover::simulatorMark, folder.data(),
				    folder.size(), looked.data(), looked.size()))
		return command::fail("no simulator to replay against: %s", looked.data());
	char copyPath[64], runsPath[64];
	if (!command::reachable(copy, copyPath))
		return command::fail("%s: %s: the simulator cannot reach the copy to replay", copyPath, strerror(errno));
	int runsFd = -1;
	if (isRecording) {
		runsFd = layOutRuns(text, layout, runs);
		if (runsFd < 0)
			return command::fail("cannot lay out the runs: %s", strerror(errno));
		command::descriptorPath(runsFd, runsPath);
	}
	if (!command::searchFirst(folder.data()) || setenv(handover::simScenario, copyPath, 1) != 0 ||
	    setenv(handover::simScenarioName, name, 1) != 0 || // NOLINT(readability-suspicious-call-argument): a name, its value
	    (isRecording && setenv(handover::simRuns, runsPath, 1) != 0))
		return command::fail("%s", strerror(errno));
	if (!isRecording)
		unsetenv(handover::simRuns);
	if (pace != nullptr ? setenv(handover::simPace, pace, 1) != 0 : unsetenv(handover::simPace) != 0)
		return command::fail("%s", strerror(errno));

	command::Outcome outcome = command::run(command);
	recording::RunsHead head{};
	if (isRecording && outcome.started && pread(runsFd, &head, sizeof head, 0) == sizeof head && head.next < runs)
		fprintf(stderr, "%s: %s: %u of its %u runs not replayed: the command ran fewer tools than were recorded\n",
			command::programName, name, runs - head.next, runs);
	return command::endAs(outcome);
}
