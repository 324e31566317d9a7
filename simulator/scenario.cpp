// SPDX-License-Identifier: MIT
// The scenario's lines: read through once at the open, each operation's
// first and last found (in a recording, those of the run this open
// replays), then played in turn as the calls come. The bytes they are read
// from are scenario_bytes.cpp's.
#include "scenario.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "library_support.h"
#include "recording.h"
#include "scenario_bytes.h"

namespace {

// Each operation plays its lines in order; its last line repeats.
struct Script {
	size_t line;      // offset of the current line in the scenario
	size_t last;      // of the operation's last line
	int lineNumber;   // of the current line
	int64_t answered; // calls answered by the current line
	bool scripted;    // the scenario has lines for it
	bool read;        // readLines holds the current line, read once for all its calls
};

// constinit here and below: set by the compiler, no constructor run at load.
constinit Script scripts[operationCount]{};
constinit Response readLines[operationCount]{}; // apart, so that an open resets the scripts quickly

// A scenario's text while its lines are read: the buffer's or the
// mapping's, read under the guard.
constinit std::string_view scenario;
const char *scenarioPath;
bool recorded; // the scenario is a recording: an operation it has no line for fails
bool counted;  // orvano-replay counts the runs of the recording

// Offsets here are never past the end; substr would check, and bring in
// the C++ runtime to throw.
std::string_view lineAt(size_t offset)
{
	std::string_view text(scenario.data() + offset, scenario.size() - offset);
	return {text.data(), std::min(text.find('\n'), text.size())};
}

// The offset after the line at offset, or the scenario's length.
size_t lineAfter(size_t offset)
{
	size_t end = scenario.find('\n', offset);
	return end == std::string_view::npos ? scenario.size() : end + 1;
}

// The operation of a line, or operationCount for a comment or blank.
Operation operationOf(std::string_view line)
{
	Parser parser{scenarioPath, 0, line, {}};
	parser.skipBlanks();
	return named(parser.word());
}

// Which run of a recording this open replays: the next that orvano-replay
// counts, in the file ORVANO_SIM_RUNS names, or else the first. False,
// with a line on standard error, when the count cannot be taken.
bool takeRun(uint32_t &run)
{
	const char *counter = getenv("ORVANO_SIM_RUNS");
	counted = counter != nullptr;
	run = 0;
	if (!counted)
		return true;
	int fd = keepAboveStandard(open(counter, O_RDWR | O_CLOEXEC));
	int locked = -1;
	while (fd >= 0 && (locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
	}
	bool taken = locked == 0 && pread(fd, &run, sizeof run, 0) == sizeof run;
	uint32_t next = run + 1;
	taken = taken && pwrite(fd, &next, sizeof next, 0) == sizeof next;
	if (!taken)
		complain("%s: %s: the runs replayed cannot be counted", counter, strerror(errno));
	if (fd >= 0)
		close(fd);
	return taken;
}

// Reads the scenario through once, so that a line that cannot be
// understood fails the open, and finds each operation's first and last
// lines: in a recording, those of the run this open replays.
bool readThrough(const char *path)
{
	switch (recording::shapeOfText(scenario)) {
	case recording::Shape::cut: complain("%s: %s", path, recording::cutReason); return false;
	case recording::Shape::newer:
		complain("%s: made by a newer orvano-record than this simulator reads (version %d)", path, recording::version);
		return false;
	case recording::Shape::recording: recorded = true; break;
	case recording::Shape::scenario: break;
	}
	uint32_t run = 0;
	if (recorded && !takeRun(run))
		return false;
	uint32_t runs = 0; // open lines so far
	Parser parser{path, 0, {}, {}};
	for (size_t offset = 0; offset < scenario.size(); offset = lineAfter(offset)) {
		++parser.lineNumber;
		Operation operation = operationCount;
		Response response;
		parser.sink = Sink{};
		if (!parser.line(lineAt(offset), operation, response))
			return false;
		runs += operation == opOpen;
		if (operation != operationCount && (!recorded || runs == run + 1)) {
			Script &script = scripts[operation];
			if (!script.scripted) {
				script.scripted = true;
				script.line = offset;
				script.lineNumber = parser.lineNumber;
			}
			script.last = offset;
		}
		releaseBehind(offset);
	}
	releaseFromTheStart();
	if (!recorded)
		return true;
	if (runs == 0) {
		complain("%s: the recording holds no run: nothing to replay", path);
		return false;
	}
	if (run >= runs) {
		complain("%s: the recording holds %u runs, all replayed: none for this one", path, runs);
		return false;
	}
	if (!counted && runs > 1)
		complain("%s: the recording holds %u runs: this replays the first (orvano-replay replays each in turn)", path, runs);
	if (run + 1 == runs && !recording::hasEnd(recording::tailOf(scenario)))
		complain("%s: the recording has no end: the command was stopped before it ended; replaying what it holds", path);
	return true;
}

} // namespace

void forgetScenario()
{
	recorded = false;
	dropScenario();
	scenario = {};
	std::fill(std::begin(scripts), std::end(scripts), Script{});
}

// The whole file is read under the guard: a mapped file cut short while
// the open reads it through fails the open.
bool readScenario(const char *path)
{
	scenarioPath = path;
	if (!loadScenario(path))
		return false;
	scenario = scenarioText();
	bool understood = false;
	return guarded([&] { understood = readThrough(path); }) && understood;
}

// Moves on past a line once it has answered its calls.
const Response *nextResponse(Operation operation)
{
	Script &script = scripts[operation];
	Response &current = readLines[operation];
	// A file changed under the replay answers every call as a failing
	// framework, the operations it has no line for too.
	if (scenarioChanged()) {
		current = Response{};
		current.result = VELK_RESULT_ERROR;
		return &current;
	}
	if (!script.scripted && !recorded)
		return nullptr;
	if (!script.scripted) {
		// The device never answered it here: no answer is made up.
		if (!script.read)
			complain("%s: the recording holds no %.*s call: it fails", scenarioPath,
				 static_cast<int>(operationNames[operation].size()), operationNames[operation].data());
		script.read = true;
		current = Response{};
		current.result = VELK_RESULT_ERROR;
		return &current;
	}
	if (!script.read) {
		Parser parser{scenarioPath, script.lineNumber, {}, {}};
		Operation parsed = operationCount;
		bool understood = false;
		if (!guarded([&] { understood = parser.line(lineAt(script.line), parsed, current); }) || !understood ||
		    parsed != operation) {
			// Only a file changed under the replay gets here.
			current = Response{};
			current.result = VELK_RESULT_ERROR;
		}
		script.read = true;
	}
	// Moving on leaves current as it is, to answer this call; the next
	// call reads the next line.
	if (script.line != script.last && ++script.answered >= current.calls) {
		script.answered = 0;
		script.read = false;
		guarded([&] {
			do {
				script.line = lineAfter(script.line);
				++script.lineNumber;
			} while (script.line < script.last && operationOf(lineAt(script.line)) != operation);
		});
		releaseBehind(script.line);
	}
	return &current;
}

// Once a line: a repeating line answers every call that follows.
void checkInput(const Response &response, Key key, int64_t passed)
{
	if (!response.gives(key) || response.input == passed || response.reported)
		return;
	response.reported = true;
	const std::string_view name = keys[key].name;
	auto shown = [key](int64_t value) {
		return key == keySelector ? value != 0 ? "set" : "null" : nullptr;
	};
	if (shown(passed) != nullptr)
		complain("%s:%d: called with %.*s=%s, the line says %.*s=%s", scenarioPath, response.lineNumber,
			 static_cast<int>(name.size()), name.data(), shown(passed), static_cast<int>(name.size()), name.data(),
			 shown(response.input));
	else
		complain("%s:%d: called with %.*s=%lld, the line says %.*s=%lld", scenarioPath, response.lineNumber,
			 static_cast<int>(name.size()), name.data(), static_cast<long long>(passed),
			 static_cast<int>(name.size()), name.data(), static_cast<long long>(response.input));
}

uint32_t writePayload(const Response &response, std::span<char> destination)
{
	size_t total = static_cast<size_t>(std::min<uint64_t>(response.payloadTotal, destination.size()));
	if (response.bytes != nullptr) {
		memcpy(destination.data(), response.bytes, std::min(total, static_cast<size_t>(response.payloadGiven)));
	} else {
		Parser parser{scenarioPath, response.lineNumber, {}, Sink{destination.first(total), 0}};
		Operation operation = operationCount;
		Response again{};
		if (!guarded([&] { parser.line(response.line, operation, again); }))
			return 0;
	}
	// Each byte past the payload is the one a payload's length before it.
	for (size_t i = static_cast<size_t>(std::min<uint64_t>(response.payloadGiven, total)); i < total; ++i)
		destination[i] = destination[i - static_cast<size_t>(response.payloadGiven)];
	return static_cast<uint32_t>(total);
}
