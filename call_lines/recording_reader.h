// SPDX-License-Identifier: MIT
// The reader of a recording, or any file of call lines, read as a stream
// from a descriptor: a block at a time, in memory that does not grow with
// the file, every line laid out (LayoutReader), read (Parser) and, in a
// recording's runs, its times checked (timeline::RunClock). orvano-replay
// reads a file by it for -i, for -t and before a replay; what a line is
// and says is the language's, as the simulator reads it.
#pragma once

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string_view>

#include "call_reader.h"
#include "recording.h"
#include "timeline.h"

namespace recording {

// A line as the reader hands it on, read and checked.
struct ReadLine {
	std::string_view text; // without its newline
	uint64_t offset;
	int number;
	Part part;
	Operation operation; // operationCount for a note or blank
	const Response &response;
	uint32_t run; // the run it stands in, from 1; 0 above the first
	const timeline::RunClock &clock;
};

// What a file read whole holds.
struct Reading {
	Layout layout;
	uint32_t runs = 0;
	uint64_t size = 0;
};

// The longest line the reader holds: a line of a recording is at most
// CallLine::longest, its first line as long as a command may be.
constexpr size_t longestLine = size_t{1} << 22;

// Takes a file's lines in order, each laid out, read and, in a recording's
// runs, its times checked, and then its shape: every reader of a file,
// whether it holds the text whole (the simulator) or reads it as a stream
// (readLines), takes its lines here, so that all refuse a file alike, at
// the same line and for the same reason.
class LineChecker {
public:
	constexpr explicit LineChecker(const char *name) : parser{name, 0, {}, {}} {}

	// The line at offset, with its newline or, the file's last, without:
	// laid out, then read, unless the layout is refused already or it is a
	// recording's last line, cut; each(const ReadLine &) is handed it. False,
	// with why in complaint() ("NAME:LINE: reason"), when the file is no
	// file of call lines this replays.
	template <typename Each> bool take(std::string_view line, uint64_t offset, bool newline, Each each)
	{
		if (layout.refused())
			return true;
		++parser.lineNumber;
		if (line.size() > longestLine)
			return parser.fail("a line longer than %zu bytes, more than a recording holds", longestLine);
		Part part = layout.take(line, static_cast<size_t>(offset), parser.lineNumber, newline);
		if (layout.refused() || (!newline && layout.isRecording()))
			return true;
		if (part == Part::end && endStatus(line) < 0)
			return parser.fail(
				"an end line gives the command's status alone, %.*s and a number from 0 to 255, not '%s'",
				static_cast<int>(endStatusKey.size()), endStatusKey.data(),
				Parser::shown(text::slice(line, endLine.size() + blanksAt(text::slice(line, endLine.size())).size())).text);
		Operation operation = operationCount;
		if (!parser.line(line, operation, response))
			return false;
		if (part != Part::line)
			return true;
		// A recording reads by the grammar of its version: a key that came
		// later is no key of it.
		if (operation == opOpen && layout.isRecording() && layout.recordedVersion() < programVersion) {
			constexpr Key later[] = {keyProgram, keyShortened};
			const Key *given = std::find_if(std::begin(later), std::end(later), [this](Key key) { return response.gives(key); });
			if (given != std::end(later))
				return parser.fail("%.*s= is a key of version %d, and the recording says version %ld",
						   static_cast<int>(keys[*given].name.size()), keys[*given].name.data(), programVersion,
						   layout.recordedVersion());
		}
		// The runs and their times are a recording's. A run starts at its
		// open: a call above the first was made by none, and no reader
		// would replay or show it.
		if (operation == opOpen && layout.isRecording())
			++run;
		if (operation != operationCount && run == 0 && layout.isRecording())
			return parser.fail("a %.*s call above the recording's first open, where no run of a tool made it",
					   static_cast<int>(operationNames[operation].size()), operationNames[operation].data());
		if (operation != operationCount && run > 0 && !clock.take(parser, operation, response))
			return false;
		each(ReadLine{line, offset, parser.lineNumber, part, operation, response, run, clock});
		return true;
	}

	// The next line is longer than any the reader holds.
	bool tooLong()
	{
		++parser.lineNumber;
		return parser.fail("a line longer than %zu bytes, more than a recording holds", longestLine);
	}

	// Whether the shape is told, a refusal, and no line further matters.
	bool refused() const { return layout.refused(); }

	// What the file of size bytes holds, once its lines are taken; false,
	// with why in complaint() ("NAME[:LINE]: reason"), when its shape is
	// refused (recording::refusal).
	bool finish(uint64_t size, bool lastNewline, Reading &reading)
	{
		reading.size = size;
		reading.layout = layout.finish(static_cast<size_t>(size), lastNewline);
		reading.runs = run;
		const char *why = refusal(reading.layout.shape);
		if (why == nullptr)
			return true;
		return parser.complaint.say(parser.path, reading.layout.shape == Shape::joined ? reading.layout.strayLine : Complaint::noLine,
					    "%s", why);
	}

	// Why the file was refused, once a step has said so.
	Complaint &complaint() { return parser.complaint; }
	const Complaint &complaint() const { return parser.complaint; }

private:
	Parser parser;
	LayoutReader layout;
	timeline::RunClock clock;
	Response response{};
	uint32_t run = 0; // the run the lines stand in, from 1; 0 above the first
};

// The blocks read, and the line they end in: one buffer for every reading
// of a file at a time; a view that reads several at once (orvano-replay -t
// A B, -d A B) gives each of the others a buffer of this size of its own.
constexpr size_t blockSize = size_t{1} << 16;
constexpr size_t streamSize = longestLine + blockSize;
inline char streamBuffer[streamSize];

// A file read from where its descriptor stands to its end, a line at a
// time as its reader asks for the next (next()): each read, laid out and
// checked by LineChecker, in a buffer of its own that does not grow with
// the file. readLines reads a file through by it; a view that reads
// several files side by side holds one for each.
class LineStream {
public:
	// A line taken: its text, without its newline, stays where it is until
	// the next is asked for.
	struct Taken {
		std::string_view text;
		uint64_t offset = 0;
		bool newline = false; // it ends with one: the file's last may not
		bool any = false;     // false: the file has no more lines
	};

	LineStream() = default;
	constexpr LineStream(int file, const char *named, char *into, size_t bytes)
	    : fd{file}, name{named}, buffer{into}, size{bytes}, checker{named}
	{}

	// The next line into taken, as LineChecker::take takes it, each(const
	// ReadLine &) handed it; block(bytes, length) is handed each block as
	// read (0, or an errno that stops the reading). False, with why in
	// complaint() ("NAME[:LINE]: reason"), when the file cannot be read or
	// is no file of call lines this replays.
	template <typename Block, typename Each> bool next(Block block, Each each, Taken &taken)
	{
		for (;;) {
			if (const auto *newline = static_cast<const char *>(memchr(buffer + scanned, '\n', held - scanned))) {
				auto length = static_cast<size_t>(newline - (buffer + start));
				taken = Taken{{buffer + start, length}, base + start, true, true};
				start = scanned = start + length + 1;
				return checker.take(taken.text, taken.offset, true, each);
			}
			scanned = held;
			if (ended) {
				taken = Taken{{buffer + start, held - start}, base + start, false, held > start};
				start = scanned = held;
				return !taken.any || checker.take(taken.text, taken.offset, false, each);
			}
			// A line that fills the buffer is longer than any it holds,
			// unless the shape is told already and no line further matters.
			if (start == 0 && held == size && !checker.refused())
				return checker.tooLong();
			if (start == 0 && held == size)
				start = held;
			memmove(buffer, buffer + start, held - start);
			held -= start, scanned -= start, base += start, start = 0;
			ssize_t got = read(fd, buffer + held, std::min(blockSize, size - held));
			if (got < 0 && errno == EINTR)
				continue;
			if (got < 0)
				return fail(errno, "cannot read it");
			if (got == 0) {
				ended = true;
				continue;
			}
			if (int reason = block(buffer + held, static_cast<size_t>(got)); reason != 0)
				return fail(reason, "cannot copy it to replay");
			lastNewline = buffer[held + static_cast<size_t>(got) - 1] == '\n';
			held += static_cast<size_t>(got);
		}
	}

	// What the file holds, once next() has taken its last line; false,
	// with why in complaint(), as LineChecker::finish says.
	bool finish(Reading &reading) { return checker.finish(base + held, lastNewline, reading); }

	// Why the file was refused, once a step has said so.
	const Complaint &complaint() const { return checker.complaint(); }

	// What next(each) did: took a line (handed on to each, or passed over
	// as a note), came to the file's end (reading() then says what it
	// holds), or refused the file, with why in complaint() ("NAME[:LINE]:
	// reason"). For a view that asks for call lines alone (orvano-replay -d).
	enum class Step { line, end, refused };

	template <typename Each> Step next(Each each)
	{
		if (state != Step::line)
			return state;
		Taken taken;
		if (!next([](const char *, size_t) { return 0; }, each, taken))
			state = Step::refused;
		else if (!taken.any)
			state = finish(whole) ? Step::end : Step::refused;
		return state;
	}

	const Reading &reading() const { return whole; }

private:
	bool fail(int reason, const char *what) { return checker.complaint().say(name, Complaint::noLine, "%s: %s", what, strerror(reason)); }

	int fd = -1;
	const char *name = nullptr;
	char *buffer = nullptr;
	size_t size = 0;
	LineChecker checker{nullptr};
	uint64_t base = 0;  // the offset of buffer's first byte
	size_t start = 0;   // of the next line in buffer
	size_t scanned = 0; // how far a newline has been looked for
	size_t held = 0;
	bool ended = false;
	bool lastNewline = false;
	Reading whole;
	Step state = Step::line;
};

// Reads fd from where it stands to its end, named name in messages:
// block(bytes, length) is handed each block as read (0, or an errno that
// stops the reading), each(const ReadLine &) each line read and checked.
// False, with why in complaint ("NAME[:LINE]: reason"), when the file
// cannot be read or is no file of call lines this replays.
template <typename Block, typename Each> bool readLines(int fd, const char *name, Reading &reading, Complaint &complaint, Block block, Each each)
{
	LineStream stream{fd, name, streamBuffer, sizeof streamBuffer};
	for (LineStream::Taken taken;;) {
		if (!stream.next(block, each, taken) || (!taken.any && !stream.finish(reading))) {
			complaint = stream.complaint();
			return false;
		}
		if (!taken.any)
			return true;
	}
}

} // namespace recording
