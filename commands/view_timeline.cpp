// SPDX-License-Identifier: MIT
// -t: recordings as one timeline, a line a call or a run of calls alike,
// each file read from the file itself twice: checked through, then shown.
// Several files are shown side by side, their lines merged by the time on
// the wall clock (each run's origin, began=, and each call's at=), each
// line naming its file: read all at once, a line of each held at a time,
// so that two devices' recordings of a day take no more memory than one.
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "command_runner.h"
#include "recording.h"
#include "recording_file.h"
#include "text.h"
#include "timeline.h"
#include "views.h"

namespace {

// The most files one timeline merges: each holds a descriptor and a
// buffer of its own (recording::streamSize, touched as far as its longest
// line).
constexpr size_t mostFiles = 64;

// The tool's field on a line: its name and arguments as a shell takes
// them, of a fixed width, so that the call after it stands where sort and
// the eye expect; longer, cut and marked with toolCut.
constexpr size_t toolWidth = 16;
constexpr char toolCut = '~';

// A file of the timeline, and the line of it that waits its turn.
struct Shown {
	const char *name = nullptr;
	int fd = -1;
	recording::Reading checked;
	recording::LineStream stream;
	size_t nameWidth = 0; // as shown, control bytes escaped
	bool ended = false;   // its lines all shown
	// The line that waits, valid until the stream's next.
	std::string_view text;
	const Response *response = nullptr;
	const timeline::RunClock *clock = nullptr;
	uint32_t run = 0;
	int64_t when = INT64_MIN; // on the wall clock; a line with none takes the time of the line above it
	// Its run's tool, as its field shows it, and what is said of a run with
	// no close.
	char tool[toolWidth] = {};
	uint32_t lastRun = 0;
	Operation lastOperation = operationCount;
};

// A run's tool (an open line's program=, as a call-line text holds it) in
// its field: the first word's base name and the words after it, as a
// shell takes them and a terminal shows them (text::putShownWord), padded
// with blanks, or cut and marked (so too a program= shortened); "?" when
// the run does not say.
void layOutTool(std::string_view program, bool shortened, char (&field)[toolWidth])
{
	size_t used = 0;
	bool cut = shortened;
	auto put = [&](char c) {
		if (used < toolWidth)
			field[used] = c;
		cut = cut || used >= toolWidth;
		++used;
	};
	std::string_view rest = program;
	text::BaseName base;
	if (!text::shellWordBase(rest, base)) {
		put('?');
	} else {
		text::putShownWord(
			[&base](auto to) {
				for (char c : base.view())
					to(c);
			},
			put);
		text::putShownWords(rest, put, true);
	}
	if (cut) {
		// Never amid a character of UTF-8: its bytes after the first are
		// 10xxxxxx.
		used = std::min(used, toolWidth - 1);
		while (used > 0 && (static_cast<unsigned char>(field[used]) & 0xC0) == 0x80)
			--used;
		memset(field + used, ' ', toolWidth - used);
		field[toolWidth - 1] = toolCut;
		return;
	}
	memset(field + used, ' ', toolWidth - used);
}

// A file's name as a line shows it: its control bytes escaped.
template <typename Put> size_t putName(const char *name, Put put)
{
	size_t width = 0;
	timeline::putEscaped(name, [&](std::string_view piece) {
		width += piece.size();
		put(piece);
	});
	return width;
}

// A lambda, not a function: handed to putLine's template, it is inlined.
constexpr auto putOut = [](std::string_view piece) { fwrite(piece.data(), 1, piece.size(), stdout); };

// A run with no close was ended without one (a tool killed, as minvast
// always is): its last count may be short, by what the recorder had not
// yet written back. Said on standard error, beside the timeline.
void sayUnclosed(const Shown &file)
{
	if (file.lastRun > 0 && file.lastOperation != opClose)
		fprintf(stderr, "%s: %s: run %u has no close: it was ended without one, and its last count may be short\n", command::programName,
			file.name, file.lastRun);
}

// The file's next call line made the one that waits, or its end reached:
// false, said, when it can no longer be read as it was checked.
bool advance(Shown &file)
{
	bool found = false;
	auto each = [&](const recording::ReadLine &line) {
		if (line.run == 0 || line.operation == operationCount)
			return;
		if (line.run != file.lastRun) {
			sayUnclosed(file);
			layOutTool(line.response.gives(keyProgram) ? line.response.program : std::string_view{},
				   line.response.gives(keyShortened), file.tool);
		}
		file.lastRun = line.run;
		file.lastOperation = line.operation;
		file.text = line.text, file.response = &line.response, file.clock = &line.clock, file.run = line.run;
		if (line.clock.dated() && line.response.gives(keyAt))
			file.when = line.clock.origin + line.response.at;
		found = true;
	};
	for (recording::LineStream::Taken taken; !found;) {
		if (!file.stream.next([](const char *, size_t) { return 0; }, each, taken))
			return file.stream.complaint().tell(refused);
		if (taken.any)
			continue;
		file.ended = true;
		recording::Reading shown;
		if (!file.stream.finish(shown))
			return file.stream.complaint().tell(refused);
		sayUnclosed(file);
		if (!shown.layout.ended)
			fprintf(stderr, "%s: %s: %s; %s\n", command::programName, file.name, recording::noEnd, recording::noEndShown);
		if (shown.size != file.checked.size)
			return refused("%s: changed while it was read: its timeline is not whole", file.name);
		return true;
	}
	return true;
}

// Each file opened, and checked through: false, said, when one cannot be
// shown. named: a file gives its runs' tools (version 3 and later).
bool checkAll(Shown *files, size_t count, bool &named)
{
	for (size_t i = 0; i < count; ++i) {
		Shown &file = files[i];
		struct stat status {};
		file.fd = openFile(file.name, status);
		if (file.fd < 0 || !readThrough(file.fd, file.name, file.checked))
			return false; // said there
		if (file.checked.layout.shape != recording::Shape::recording)
			return refused("%s: a scenario, not a recording: it has no timeline", file.name);
		for (size_t before = 0; before < i; ++before) {
			struct stat other {};
			if (fstat(files[before].fd, &other) == 0 && other.st_dev == status.st_dev && other.st_ino == status.st_ino)
				return refused("%s: the same file as %s: a timeline shows each file once", file.name, files[before].name);
		}
		named = named || recording::versionOf(lineOf(file.fd, file.checked.layout.first)) >= 3;
		file.nameWidth = putName(file.name, [](std::string_view) {});
	}
	return true;
}

constinit Shown files[mostFiles];

} // namespace

int showTimeline(char *const *names, size_t count)
{
	if (count > mostFiles)
		return command::fail("-t: %zu files: a timeline merges at most %zu", count, mostFiles);
	for (size_t i = 0; i < count; ++i)
		files[i].name = names[i];
	bool named = false;
	if (!checkAll(files, count, named))
		return command::exitCannot;
	size_t nameColumn = 0;
	for (size_t i = 0; i < count; ++i)
		nameColumn = std::max(nameColumn, files[i].nameWidth);
	for (size_t i = 0; i < count; ++i) {
		Shown &file = files[i];
		// The first file reads in the reader's own buffer; the others each
		// in one of their own, as long, of which they touch what they use.
		char *buffer = recording::streamBuffer;
		if (i > 0) {
			void *mapped =
				mmap(nullptr, recording::streamSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
			if (mapped == MAP_FAILED)
				return command::fail("%s: no memory to read it beside the others: %s", file.name, strerror(errno));
			buffer = static_cast<char *>(mapped);
		}
		if (lseek(file.fd, 0, SEEK_SET) != 0)
			return command::fail("%s: %s", file.name, strerror(errno));
		file.stream = recording::LineStream{file.fd, file.name, buffer, recording::streamSize};
		if (!advance(file))
			return command::exitCannot;
	}
	// The line that came first goes next; of lines at one time, the one
	// of the file named first.
	for (;;) {
		Shown *next = nullptr;
		for (size_t i = 0; i < count; ++i)
			if (!files[i].ended && (next == nullptr || files[i].when < next->when))
				next = &files[i];
		if (next == nullptr)
			break;
		timeline::putLine(next->text, *next->response, next->run, *next->clock, putOut, [&] {
			if (count > 1) {
				size_t width = putName(next->name, putOut);
				for (; width < nameColumn + 1; ++width)
					putc(' ', stdout);
			}
			if (named) {
				putOut({next->tool, toolWidth});
				putc(' ', stdout);
			}
		});
		if (!advance(*next))
			return command::exitCannot;
	}
	for (size_t i = 0; i < count; ++i)
		close(files[i].fd);
	return outputWritten();
}
