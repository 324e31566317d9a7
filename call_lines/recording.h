// SPDX-License-Identifier: MIT
// What makes a file of call lines a recording, and what a recording says
// about itself. orvano-record writes its first line before the command
// runs and its last once the command has ended; in between, each run of a
// tool (from its open) appends its lines. Both lines are comments to the
// call-line reader, so that a recording is a scenario as any other:
//
//     # from unit 17, the afternoon the signal dropped
//     #orvano-recording version=1 machine=armv7l time=2026-12-19T10:04:00Z library="/usr/lib/liborvano.so" command="pellor"
//     open -> 0
//     pellor -> 0 rssi=-83
//     close -> 0
//     #orvano-recording end status=0
//
// Notes and blank lines may stand above the first line and after the last.
// A cut file is told from a whole one: its last line has no newline, or it
// has no end line. Everything that reads a recording takes it apart a line
// at a time with LayoutReader, through recording_reader.h's LineChecker
// (the simulator over a text it holds whole, orvano-replay over a
// stream), so that all of them agree on what a file holds.
#pragma once

#include <stdint.h>

#include <string_view>

#include "language.h"
#include "text.h"

namespace recording {

constexpr std::string_view mark = "#orvano-recording ";
constexpr std::string_view versionKey = "#orvano-recording version=";
constexpr std::string_view endLine = "#orvano-recording end";
// The first line's key for the recording a recording's answers came from,
// when it was made while orvano-replay replayed that one.
constexpr std::string_view replayingKey = "replaying";
// The first line's key for how many of the command's last words were left
// out of it, when the command is too long for the line a reader takes.
constexpr std::string_view shortenedKey = "shortened";
// The first line's key of a copy made without some of the device's
// answers (orvano-replay -r): what was replaced, words separated by
// blanks: location, events, screens.
constexpr std::string_view redactedKey = "redacted";
constexpr std::string_view textEditorMark = "\xEF\xBB\xBF";
// The format's version: 3 names each run's program on its open line
// (program=); 2 gives each call's time; 1, no time. All three read.
constexpr int version = 3;
// The first version whose open lines may name their program.
constexpr int programVersion = 3;

// The recorder's note above a call's line that did not fit whole in a
// line: a replay fails the call it answers.
constexpr std::string_view cutNote = "# the next call's line is cut: it did not fit";

// The most a replay holds, and so the most orvano-record records and the
// simulator maps of a scenario named directly.
constexpr uint64_t longest = uint64_t{1} << 30;

// What a file's text says it is.
enum class Shape {
	scenario,      // not a recording: a scenario written by hand
	recording,     // a recording, its last line whole
	cut,           // a recording whose last line (or first) is not whole
	newer,         // a recording of a version this reader does not know
	noVersion,     // a first line whose version is no version at all
	byteOrderMark, // a text editor's mark before the first line
	joined,        // a recording's first or last line amid the lines
};

// A recording that holds no run, and one whose command did not end, which
// a replay replays and a timeline shows as far as it goes, saying so.
constexpr char noRun[] = "the recording holds no run: nothing to replay";
constexpr char noEnd[] = "the recording has no end: the command was stopped before it ended, or a run could not finish it";
constexpr char noEndReplayed[] = "replaying what it holds";
constexpr char noEndShown[] = "its timeline is what it holds";

// Why each shape but a scenario and a whole recording is not replayed,
// wherever it is read.
constexpr char cutReason[] = "the recording is cut: its last line is not whole";
constexpr const char *refusal(Shape shape)
{
	switch (shape) {
	case Shape::cut: return cutReason;
	case Shape::newer: return "made by a newer orvano-record than this one reads (versions 1 to 3)";
	case Shape::noVersion: return "its first line is a recording's with no version this reads";
	case Shape::byteOrderMark: return "begins with a byte-order mark, which no call line holds: saved by a text editor?";
	case Shape::joined: return "a recording's first or last line stands amid its lines: recordings joined into one?";
	case Shape::scenario:
	case Shape::recording: break;
	}
	return nullptr;
}

// Whether a line is blank or a note: what the reader passes over.
constexpr bool isNote(std::string_view line)
{
	size_t first = blanksAt(line).size();
	return first == line.size() || line[first] == '#';
}

// The command's status an end line gives, as a shell has it, 0 to 255
// (128 and the number of a signal that ended it): the line is the mark,
// a blank, status=N and nothing more but blanks, as orvano-record writes
// it. -1 for an end line that says anything else, so that it is refused:
// a status past 255, written with a 0 first, or said twice.
constexpr std::string_view endStatusKey = "status=";
constexpr int endStatus(std::string_view line)
{
	std::string_view rest = text::slice(line, endLine.size());
	size_t blanks = blanksAt(rest).size();
	if (blanks == 0 || !startsWith(text::slice(rest, blanks), endStatusKey))
		return -1;
	rest = text::slice(rest, blanks + endStatusKey.size());
	int status = 0;
	size_t digits = 0;
	for (; digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9'; ++digits) {
		status = status * 10 + (rest[digits] - '0');
		if (status > 255)
			return -1;
	}
	if (digits == 0 || (digits > 1 && rest[0] == '0') || blanksAt(text::slice(rest, digits)).size() != rest.size() - digits)
		return -1;
	return status;
}

// What a text holds, as its lines say.
struct Layout {
	Shape shape = Shape::scenario;
	size_t first = 0;   // the recording's first line, past the notes above it
	size_t body = 0;    // the line after it, where its runs begin
	int bodyLine = 1;   // that line's number
	size_t end = 0;     // the end line, or the text's length when it has none
	bool ended = false; // the command ended and orvano-record said so
	int strayLine = 0;  // for joined: the line amid the others
	long version = 0;   // of a recording, as its first line gives it
};

// The version of a first line: 0 for none that reads as a number.
constexpr long versionOf(std::string_view line)
{
	std::string_view digits = text::slice(line, versionKey.size());
	digits = text::slice(digits, 0, digits.find(' '));
	long found = 0;
	for (char c : digits) {
		if (c < '0' || c > '9' || found > 1000000)
			return 0;
		found = found * 10 + (c - '0');
	}
	return digits.empty() || digits.front() == '0' ? 0 : found;
}

// What a line is to the recording it stands in.
enum class Part {
	note,  // a note or a blank line, above the first line or after the end
	first, // the recording's first line
	line,  // a call line, a note amid them, or any line of a scenario
	end,   // the end line
	none,  // a line past what the shape was told from: read no further
};

// Takes a text apart a line at a time, as it is read: its notes, its first
// line, its runs, its end. Every reader of a recording lays it out here,
// whether it holds the text whole or reads it as a stream.
class LayoutReader {
public:
	// The line at offset, numbered number, with its newline or, the
	// text's last, without.
	constexpr Part take(std::string_view line, size_t offset, int number, bool newline)
	{
		bool marked = startsWith(line, mark);
		switch (stage) {
		case Stage::above:
			// NOLINTNEXTLINE(readability-suspicious-call-argument): a line, and the mark it may begin with
			if (offset == 0 && startsWith(line, textEditorMark))
				return decided(Shape::byteOrderMark);
			// A file that holds so far only part of the first line's start.
			if (!newline && !line.empty() && line.size() < versionKey.size() && startsWith(versionKey, line))
				return decided(Shape::cut);
			if (!marked && isNote(line))
				return Part::note;
			if (!marked) {
				stage = Stage::body;
				return Part::line;
			}
			recordingFirst = true;
			{
				long found = startsWith(line, versionKey) ? versionOf(line) : 0;
				layout.shape = found >= 1 && found <= version ? Shape::recording : found == 0 ? Shape::noVersion : Shape::newer;
			}
			if (layout.shape != Shape::recording) {
				stage = Stage::decided;
				return Part::none;
			}
			layout.version = versionOf(line);
			layout.first = offset;
			layout.body = offset + line.size() + (newline ? 1 : 0);
			layout.bodyLine = number + 1;
			stage = Stage::body;
			return Part::first;
		case Stage::body:
			if (!marked)
				return Part::line;
			if (recordingFirst && startsWith(line, endLine)) {
				layout.ended = true;
				layout.end = offset;
				endNumber = number;
				stage = Stage::afterEnd;
				return Part::end;
			}
			layout.strayLine = number;
			return decided(Shape::joined);
		case Stage::afterEnd:
			// Notes and blank lines after the end, as a copy by mail adds,
			// leave it a recording; anything else makes the end line one
			// amid the lines.
			if (!marked && isNote(line))
				return Part::note;
			layout.strayLine = endNumber;
			return decided(Shape::joined);
		case Stage::decided: break;
		}
		return Part::none;
	}

	// The layout, once the text of size bytes has been taken whole;
	// lastNewline: it ends with a newline.
	constexpr Layout finish(size_t size, bool lastNewline)
	{
		if (recordingFirst && !lastNewline)
			layout.shape = Shape::cut;
		if (!layout.ended)
			layout.end = size;
		if (layout.shape != Shape::recording && layout.shape != Shape::scenario)
			layout.ended = false;
		return layout;
	}

	// Whether the first line is a recording's.
	constexpr bool isRecording() const { return recordingFirst; }

	// The version the recording's first line gives, once taken.
	constexpr long recordedVersion() const { return layout.version; }

	// Whether the shape is told, a refusal, and no line further matters.
	constexpr bool refused() const { return stage == Stage::decided; }

private:
	enum class Stage { above, body, afterEnd, decided };

	constexpr Part decided(Shape shape)
	{
		layout.shape = shape;
		stage = Stage::decided;
		return Part::none;
	}

	Layout layout;
	Stage stage = Stage::above;
	bool recordingFirst = false;
	int endNumber = 0;
};

// Takes a text held whole apart.
constexpr Layout layoutOf(std::string_view text)
{
	LayoutReader reader;
	int number = 1;
	for (size_t offset = 0; offset < text.size() && !reader.refused(); offset = text::lineAfter(text, offset), ++number) {
		std::string_view line = text::lineAt(text, offset);
		reader.take(line, offset, number, offset + line.size() < text.size());
	}
	return reader.finish(text.size(), !text.empty() && text.back() == '\n');
}

// The text of the first line's key name="...", escapes as written, or
// empty.
constexpr std::string_view quoted(std::string_view header, std::string_view name)
{
	header = text::slice(header, 0, header.find('\n'));
	for (size_t at = header.find(name); at != std::string_view::npos; at = header.find(name, at + 1)) {
		size_t open = at + name.size() + 2;
		if (at == 0 || header[at - 1] != ' ' || !startsWith(text::slice(header, at + name.size()), "=\""))
			continue;
		size_t close = open;
		while (close < header.size() && header[close] != '"')
			close += header[close] == '\\' ? size_t{2} : size_t{1};
		return text::slice(header, open, close - open);
	}
	return {};
}

// The value of the first line's key: quoted, or up to the next blank.
constexpr std::string_view valueOf(std::string_view header, std::string_view key)
{
	if (std::string_view text = quoted(header, key); !text.empty())
		return text;
	std::string_view line = text::slice(header, 0, header.find('\n'));
	for (size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
		std::string_view after = text::slice(line, at + key.size());
		if (at > 0 && line[at - 1] == ' ' && startsWith(after, "=")) {
			after.remove_prefix(1);
			return text::slice(after, 0, after.find(' '));
		}
	}
	return {};
}

// How many of the command's last words the first line left out, when the
// command was too long for it (shortenedKey); 0 when none was, the most
// a count holds when the key's value is no count.
constexpr uint64_t leftOut(std::string_view header)
{
	uint64_t count = 0;
	for (char c : valueOf(header, shortenedKey)) {
		if (c < '0' || c > '9' || count > UINT64_MAX / 10 - 1)
			return UINT64_MAX;
		count = count * 10 + static_cast<uint64_t>(c - '0');
	}
	return count;
}

// Calls put(c) for each byte of a quoted call-line text, its escapes
// undone as the reader undoes them.
template <typename Put> constexpr void unescape(std::string_view text, Put put)
{
	while (!text.empty())
		put(takeByte(text));
}

// How the program a run was recorded from (its open's program=, shell
// words as a call-line text) stands to a command line (NUL-terminated
// arguments, as /proc/self/cmdline holds them): the same tool is the same
// base name of the first word, from whatever folder; the same arguments,
// each word alike. Of a program= that was shortened, the words it holds,
// and of a first word cut (programLongest bytes long), the bytes it holds.
enum class Program { same, otherArguments, otherTool };
constexpr Program compareProgram(std::string_view recorded, bool shortened, std::string_view commandLine)
{
	auto nextGiven = [&commandLine] {
		size_t end = std::min(commandLine.find('\0'), commandLine.size());
		std::string_view word = text::slice(commandLine, 0, end);
		commandLine = text::slice(commandLine, end + 1);
		return word;
	};
	// The first words' base names, compared from their last slash on. A
	// command line of no word at all (an empty argv) is named by none.
	bool none = commandLine.empty();
	std::string_view given = nextGiven();
	given = text::slice(given, given.rfind('/') + 1); // npos + 1: from 0
	std::string_view rest = recorded;
	size_t at = 0, length = 0;
	bool same = true, any = text::shellWord(rest, [&](char c) {
				  ++length;
				  if (c == '/') {
					  at = 0, same = true;
					  return;
				  }
				  same = same && at < given.size() && given[at] == c;
				  ++at;
			  });
	if (!any)
		return none ? Program::same : Program::otherTool;
	bool cut = shortened && length >= programLongest;
	if (!same || (at != given.size() && !(cut && at < given.size())))
		return Program::otherTool;
	for (;;) {
		bool givenMore = !commandLine.empty();
		std::string_view word = givenMore ? nextGiven() : std::string_view{};
		at = 0, same = true;
		bool recordedMore = text::shellWord(rest, [&](char c) {
			same = same && at < word.size() && word[at] == c;
			++at;
		});
		if (!recordedMore) // a shortened one leaves the rest of the command line out
			return !givenMore || shortened ? Program::same : Program::otherArguments;
		if (!givenMore || !same || at != word.size())
			return Program::otherArguments;
	}
}

// The command's words as a shell reads them back, written as a call-line
// text.
inline void putCommand(char *const *words, text::Buffer &out)
{
	for (char *const *word = words; *word != nullptr; ++word) {
		if (word != words)
			out.byte(' ');
		text::putShellWordEscaped(*word, [&out](char c) { out.byte(c); });
	}
}

} // namespace recording
