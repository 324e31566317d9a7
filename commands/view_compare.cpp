// SPDX-License-Identifier: MIT
// -d A B: two recordings compared, run by run and call by call: the runs
// matched in order, each call's answer as the tool would see it, never a
// time. Both files are read side by side as streams by the one reader of a
// recording (recording_reader.h), every line checked, in the memory of a
// few of their lines however long they are.
//
// Each file's calls are taken in groups: the calls of a run that got the
// same answer one after the other, whether the recording wrote them as one
// line counted with calls=, as a line and a counted one (as orvano-record
// does), or as single lines. Groups are compared in order: a group alike
// is the same answer for as many calls; one that differs in its answer or
// its count is a line on standard output, and both files go on to their
// next group. A run that ends in one file before the other is one line,
// at the first call the shorter one lacks.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "command_runner.h"
#include "recording.h"
#include "recording_file.h"
#include "recording_reader.h"
#include "text.h"
#include "views.h"

namespace {

// The part of a run's tool a line shows: the most of its text kept.
constexpr size_t toolRoom = 4096;

// Calls alike in a row, in one run: their answer as the recording writes
// it, but for its times and count.
struct Group {
	char *answer; // longestLine bytes
	size_t length;
	uint64_t calls; // how many
	uint64_t place; // the first one's place in its run, from 1
	uint32_t run;   // from 1; 0 once the file has no more
};

// The tool a run names on its open line (program=, from version 3), as a
// call-line text, cut to toolRoom; cut too when the run's shortened= says
// its command line was.
struct Tool {
	char text[toolRoom];
	size_t length;
	bool cut;
	uint32_t run; // whose, 0 for none
};

// One file read, a group at a time.
class Side {
public:
	Side(const char *named, int file, char *stream, size_t streamSize, char *answerRoom)
	    : name(named), fd(file),
	      lines(file, named, stream, streamSize), group{answerRoom, 0, 0, 0, 0}, ahead{answerRoom + recording::longestLine, 0, 0, 0, 0}
	{}

	// The next group taken; false, with why in lines.complaint(), when the
	// file is refused. At the file's end, the group's run is 0.
	bool advance()
	{
		if (!hasAhead && !takeCall())
			return false;
		std::swap(group, ahead);
		hasAhead = false;
		if (group.run == 0)
			return true;
		if (group.run != countedRun)
			previousRun = countedRun, previousCalls = counted, countedRun = group.run, counted = 0;
		while (takeCall()) {
			if (ahead.run != group.run || ahead.length != group.length || memcmp(ahead.answer, group.answer, group.length) != 0) {
				hasAhead = true;
				break;
			}
			group.calls += ahead.calls;
		}
		if (refused)
			return false;
		group.place = counted + 1;
		counted += group.calls;
		return true;
	}

	// Past the rest of the group's run.
	bool skipRun()
	{
		for (uint32_t run = group.run; group.run == run;)
			if (!advance())
				return false;
		return true;
	}

	// The calls a run of this file held, as far as it has been taken.
	uint64_t callsIn(uint32_t run) const { return run == countedRun ? counted : run == previousRun ? previousCalls : 0; }

	// The tool of a run of this file, or none.
	const Tool *toolOf(uint32_t run) const
	{
		const Tool &tool = tools[run % std::size(tools)];
		return tool.run == run && tool.length > 0 ? &tool : nullptr;
	}

	const char *name;
	int fd;
	recording::LineStream lines;
	Group group;

private:
	// The next call line into ahead: true with it taken, or with ahead's
	// run 0 at the file's end; false when the file is refused.
	bool takeCall()
	{
		bool taken = false;
		auto each = [this, &taken](const recording::ReadLine &line) {
			if (line.run == 0 || line.operation == operationCount)
				return;
			taken = true;
			ahead.run = line.run;
			ahead.calls = static_cast<uint64_t>(line.response.calls);
			ahead.length = answerOf(line, ahead.answer);
			if (line.operation == opOpen)
				noteTool(line);
		};
		for (;;) {
			recording::LineStream::Step step = lines.next(each);
			if (taken)
				return true;
			if (step == recording::LineStream::Step::refused) {
				refused = true;
				return false;
			}
			if (step == recording::LineStream::Step::end) {
				ahead.run = 0;
				return true;
			}
		}
	}

	// The line as the recording writes it but for the keys of when and how
	// often, and the run's tool, each with the blanks before it, and the
	// blanks at its end.
	static size_t answerOf(const recording::ReadLine &line, char *into)
	{
		std::string_view text = line.text;
		constexpr Key leftOut[] = {keyAt, keyUntil, keyCalls, keyBegan, keyProgram, keyShortened};
		Response::Place cuts[std::size(leftOut)];
		size_t cutCount = 0;
		for (Key key : leftOut)
			if (line.response.gives(key))
				cuts[cutCount++] = line.response.places[key];
		for (size_t i = 0; i < cutCount; ++i) {
			while (cuts[i].from > line.response.resultPlace.to && isBlank(text[cuts[i].from - 1]))
				--cuts[i].from;
		}
		// In the order they stand: an insertion of a few.
		for (size_t i = 1; i < cutCount; ++i)
			for (size_t j = i; j > 0 && cuts[j].from < cuts[j - 1].from; --j)
				std::swap(cuts[j], cuts[j - 1]);
		size_t length = 0, from = 0;
		for (size_t i = 0; i <= cutCount; ++i) {
			size_t to = i < cutCount ? cuts[i].from : text.size();
			if (to > from) {
				memcpy(into + length, text.data() + from, to - from);
				length += to - from;
			}
			from = i < cutCount ? std::max<size_t>(from, cuts[i].to) : from;
		}
		while (length > 0 && isBlank(into[length - 1]))
			--length;
		return length;
	}

	void noteTool(const recording::ReadLine &line)
	{
		Tool &into = tools[line.run % std::size(tools)];
		into.run = line.run;
		into.length = 0;
		if (!line.response.gives(keyProgram))
			return;
		std::string_view tool = Parser::valueText(line.response, keyProgram); // in its quotes
		tool = text::slice(tool, 1, tool.size() >= 2 ? tool.size() - 2 : 0);
		into.cut = tool.size() > sizeof into.text || line.response.gives(keyShortened);
		into.length = std::min(tool.size(), sizeof into.text);
		memcpy(into.text, tool.data(), into.length);
	}

	Group ahead;
	bool hasAhead = false;
	bool refused = false;
	// The tools of the last runs read: the group's, the one before it
	// (another file may still be showing it), and the line's read past it.
	Tool tools[4] = {};
	uint32_t countedRun = 0, previousRun = 0;
	uint64_t counted = 0, previousCalls = 0;
};

// Every file's buffers: each file's stream, then two answers.
char secondStream[recording::longestLine + recording::blockSize];
char answers[2][2 * recording::longestLine];

// A byte a terminal would act on, escaped as a call line writes it.
void putShownBytes(std::string_view bytes)
{
	for (char c : bytes) {
		if (!text::isControl(c)) {
			putchar(c);
			continue;
		}
		char spelt[4] = {};
		fwrite(spelt, 1, escapeByte(static_cast<unsigned char>(c), spelt), stdout);
	}
}

void putTool(const Tool &tool)
{
	text::putShownWords({tool.text, tool.length}, [](char c) { putchar(c); });
	if (tool.cut)
		fputs("...", stdout);
}

// One side of a difference: the call's place, and its answer, or none.
void putSide(const Side &side, uint32_t run)
{
	if (side.group.run != run) {
		printf("call %llu: none", static_cast<unsigned long long>(side.callsIn(run)) + 1);
		return;
	}
	printf("call %llu: ", static_cast<unsigned long long>(side.group.place));
	putShownBytes({side.group.answer, side.group.length});
	if (side.group.calls > 1)
		printf(" calls=%llu", static_cast<unsigned long long>(side.group.calls));
}

// Whether two runs name one tool, as written.
bool sameTool(const Tool &one, const Tool &other)
{
	return one.cut == other.cut && std::string_view(one.text, one.length) == std::string_view(other.text, other.length);
}

// A difference in a run: "run R (TOOL) call K: ANSWER | call M: ANSWER",
// the tool each file names, once when both name the same.
void putDifference(const Side &first, const Side &second, uint32_t run)
{
	printf("run %u", run);
	const Tool *named = first.toolOf(run), *alsoNamed = second.toolOf(run);
	if (named == nullptr)
		std::swap(named, alsoNamed);
	if (named != nullptr) {
		fputs(" (", stdout);
		putTool(*named);
		if (alsoNamed != nullptr && !sameTool(*named, *alsoNamed)) {
			fputs(" | ", stdout);
			putTool(*alsoNamed);
		}
		putchar(')');
	}
	putchar(' ');
	putSide(first, run);
	fputs(" | ", stdout);
	putSide(second, run);
	putchar('\n');
}

// The command's status the end line gives, or -1 with none; false, said,
// when the file read holds nothing to compare.
bool endOf(const Side &side, int &status)
{
	const recording::Reading &reading = side.lines.reading();
	if (!holdsSome(side.name, reading))
		return false;
	if (reading.layout.shape != recording::Shape::recording)
		return refused("%s: a scenario, not a recording: it has no runs to compare", side.name);
	status = reading.layout.ended ? recording::endStatus(lineOf(side.fd, reading.layout.end)) : -1;
	return true;
}

void putEnd(int status)
{
	if (status < 0)
		fputs("none", stdout);
	else
		printf("%.*s%d", static_cast<int>(recording::endStatusKey.size()), recording::endStatusKey.data(), status);
}

} // namespace

int compareRecordings(const char *firstName, const char *secondName)
{
	struct stat firstStatus {};
	struct stat secondStatus {};
	int firstFd = openFile(firstName, firstStatus);
	if (firstFd < 0)
		return command::exitCannot; // said there
	int secondFd = openFile(secondName, secondStatus);
	if (secondFd < 0)
		return command::exitCannot;
	// One file under two names (the same name twice, a link) is alike with
	// itself: a comparison that could not find a difference is refused.
	if (firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino)
		return command::fail("%s and %s are one file: nothing to compare", firstName, secondName);
	const char *tooLong = static_cast<uint64_t>(firstStatus.st_size) > recording::longest    ? firstName
			      : static_cast<uint64_t>(secondStatus.st_size) > recording::longest ? secondName
												 : nullptr;
	if (tooLong != nullptr)
		return command::fail("%s: longer than %llu bytes, the most a replay holds", tooLong,
				     static_cast<unsigned long long>(recording::longest));
	Side first(firstName, firstFd, recording::streamBuffer, sizeof recording::streamBuffer, answers[0]);
	Side second(secondName, secondFd, secondStream, sizeof secondStream, answers[1]);
	bool differ = false;
	// Of the two, the one that refused, and only it, has said why.
	auto refusedHere = [&first, &second] {
		(first.lines.complaint().any() ? first : second).lines.complaint().tell(refused);
		return command::exitCannot;
	};
	if (!first.advance() || !second.advance())
		return refusedHere();
	// A file that ends before its first call holds no run to compare (a
	// scenario, an empty file): refused before anything of the other is said.
	int firstEnd = -1, secondEnd = -1;
	if ((first.group.run == 0 && !endOf(first, firstEnd)) || (second.group.run == 0 && !endOf(second, secondEnd)))
		return command::exitCannot; // said there
	while (first.group.run != 0 || second.group.run != 0) {
		if (first.group.run == second.group.run) {
			if (first.group.calls != second.group.calls || first.group.length != second.group.length ||
			    memcmp(first.group.answer, second.group.answer, first.group.length) != 0) {
				putDifference(first, second, first.group.run);
				differ = true;
			}
			if (!first.advance() || !second.advance())
				return refusedHere();
			continue;
		}
		// One file's run goes on where the other's has ended: a line, at
		// the first call the other lacks, and on past that run.
		bool firstAhead = second.group.run == 0 || (first.group.run != 0 && first.group.run < second.group.run);
		Side &longer = firstAhead ? first : second;
		putDifference(first, second, longer.group.run);
		differ = true;
		if (!longer.skipRun())
			return refusedHere();
	}
	if (!endOf(first, firstEnd) || !endOf(second, secondEnd))
		return command::exitCannot; // said there
	if (firstEnd != secondEnd) {
		fputs("end: ", stdout);
		putEnd(firstEnd);
		fputs(" | ", stdout);
		putEnd(secondEnd);
		putchar('\n');
		differ = true;
	}
	close(firstFd);
	close(secondFd);
	if (int written = outputWritten(); written != 0)
		return written;
	return differ ? 1 : 0;
}
