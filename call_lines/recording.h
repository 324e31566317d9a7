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
// Notes and blank lines may stand above the first line. A cut file is told
// from a whole one: its last line has no newline, or it has no end line.
// Everything that reads a recording (orvano-replay, the simulator, -i)
// takes it apart with layoutOf and counts its runs with eachRun, so that
// all of them agree on what a file holds.
#pragma once

#include <stdint.h>

#include <string_view>

#include "language.h"

namespace recording {

constexpr std::string_view mark = "#orvano-recording ";
constexpr std::string_view versionKey = "#orvano-recording version=";
constexpr std::string_view endLine = "#orvano-recording end";
constexpr std::string_view textEditorMark = "\xEF\xBB\xBF";
// The format's version: 2 gives each call's time; 1, no time, still reads.
constexpr int version = 2;

// The most a replay holds, and so the most orvano-record records.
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

// Why each shape but a scenario and a whole recording is not replayed,
// wherever it is read.
constexpr char cutReason[] = "the recording is cut: its last line is not whole";
constexpr const char *refusal(Shape shape)
{
	switch (shape) {
	case Shape::cut: return cutReason;
	case Shape::newer: return "made by a newer orvano-record than this one reads (versions 1 and 2)";
	case Shape::noVersion: return "its first line is a recording's with no version this reads";
	case Shape::byteOrderMark: return "begins with a byte-order mark, which no call line holds: saved by a text editor?";
	case Shape::joined: return "a recording's first or last line stands amid its lines: recordings joined into one?";
	case Shape::scenario:
	case Shape::recording: break;
	}
	return nullptr;
}

// The part of text from offset, at most length bytes long. Not substr,
// which would bring in the C++ runtime to throw (see startsWith).
constexpr std::string_view slice(std::string_view text, size_t offset, size_t length = std::string_view::npos)
{
	offset = std::min(offset, text.size());
	return {text.data() + offset, std::min(length, text.size() - offset)};
}

// The line at offset, without its newline.
constexpr std::string_view lineAt(std::string_view text, size_t offset)
{
	std::string_view rest = slice(text, offset);
	return slice(rest, 0, rest.find('\n'));
}

// The offset after the line at offset, or the text's length.
constexpr size_t lineAfter(std::string_view text, size_t offset)
{
	size_t newline = text.find('\n', offset);
	return newline == std::string_view::npos ? text.size() : newline + 1;
}

// Whether a line is blank or a note: what the reader passes over.
constexpr bool isNote(std::string_view line)
{
	size_t first = 0;
	while (first < line.size() && isBlank(line[first]))
		++first;
	return first == line.size() || line[first] == '#';
}

// Whether a line opens the framework: a run of a tool starts there. The
// reader's own words: blanks, then the operation up to a blank or '='.
constexpr bool opensRun(std::string_view line)
{
	size_t first = 0;
	while (first < line.size() && isBlank(line[first]))
		++first;
	std::string_view word = slice(line, first, operationNames[opOpen].size() + 1);
	return startsWith(word, operationNames[opOpen]) &&
	       (word.size() == operationNames[opOpen].size() || isBlank(word.back()) || word.back() == '=');
}

// What a text holds, as its lines say.
struct Layout {
	Shape shape = Shape::scenario;
	size_t first = 0;      // the recording's first line, past the notes above it
	size_t body = 0;       // the line after it, where its runs begin
	int bodyLine = 1;      // that line's number
	size_t end = 0;        // the end line, or the text's length when it has none
	bool ended = false;    // the command ended and orvano-record said so
	int strayLine = 0;     // for joined: the line amid the others
};

// The version of a first line: 0 for none that reads as a number.
constexpr long versionOf(std::string_view line)
{
	std::string_view digits = slice(line, versionKey.size());
	digits = slice(digits, 0, digits.find(' '));
	long found = 0;
	for (char c : digits) {
		if (c < '0' || c > '9' || found > 1000000)
			return 0;
		found = found * 10 + (c - '0');
	}
	return digits.empty() || digits.front() == '0' ? 0 : found;
}

// Takes the text apart: its notes, its first line, its runs, its end.
constexpr Layout layoutOf(std::string_view text)
{
	Layout layout;
	if (startsWith(text, textEditorMark)) {
		layout.shape = Shape::byteOrderMark;
		return layout;
	}
	int number = 1;
	size_t offset = 0;
	// A file that holds so far only part of the first line's start.
	auto partOfFirst = [](std::string_view rest) {
		return !rest.empty() && rest.find('\n') == std::string_view::npos && rest.size() < versionKey.size() &&
		       startsWith(versionKey, rest);
	};
	while (offset < text.size() && isNote(lineAt(text, offset)) && !startsWith(slice(text, offset), mark) &&
	       !partOfFirst(slice(text, offset))) {
		offset = lineAfter(text, offset);
		++number;
	}
	std::string_view rest = slice(text, offset);
	if (partOfFirst(rest)) {
		layout.shape = Shape::cut;
		return layout;
	}
	bool isRecording = startsWith(rest, mark);
	if (isRecording) {
		std::string_view line = lineAt(text, offset);
		long found = startsWith(line, versionKey) ? versionOf(line) : 0;
		layout.shape = text.back() != '\n' ? Shape::cut
			       : found >= 1 && found <= version ? Shape::recording
			       : found == 0       ? Shape::noVersion
						  : Shape::newer;
		if (layout.shape != Shape::recording)
			return layout;
		layout.first = offset;
		offset = lineAfter(text, offset);
		++number;
		layout.body = offset;
		layout.bodyLine = number;
	}
	layout.end = text.size();
	// The first and last lines stand only first and last: another amid
	// the lines is a second recording joined to the first.
	for (; offset < text.size(); offset = lineAfter(text, offset), ++number) {
		if (!startsWith(slice(text, offset), mark))
			continue;
		if (isRecording && !layout.ended && startsWith(slice(text, offset), endLine) && lineAfter(text, offset) == text.size()) {
			layout.ended = true;
			layout.end = offset;
			continue;
		}
		layout.shape = Shape::joined;
		layout.strayLine = number;
		return layout;
	}
	return layout;
}

// Calls each(offset, lineNumber) for every line from offset on, up to end,
// that opens a run; returns how many there are.
template <typename Each> constexpr uint32_t eachRun(std::string_view text, size_t offset, size_t end, int number, Each each)
{
	uint32_t runs = 0;
	for (; offset < end; offset = lineAfter(text, offset), ++number) {
		if (opensRun(lineAt(text, offset))) {
			each(offset, number);
			++runs;
		}
	}
	return runs;
}

// The runs of a text laid out.
constexpr uint32_t runsOf(std::string_view text, const Layout &layout)
{
	return eachRun(text, layout.body, layout.end, layout.bodyLine, [](size_t, int) {});
}

// The runs of a recording, as orvano-replay lays them out for the
// simulator in a file of their own: how many runs have been replayed so
// far, which each open takes and moves on under a lock, then where each
// run lies in orvano-replay's sealed copy of the recording, so that an
// open finds its run at once however many there are.
struct RunsHead {
	uint32_t next;  // the run the next open replays
	uint32_t runs;  // how many the recording holds
	uint32_t ended; // the recording has its end line
	uint32_t pad;
};

struct RunPlace {
	uint64_t offset; // of its open line
	uint64_t length; // up to the next run's open, or the recording's end
	uint32_t line;   // the open line's number
	uint32_t pad;
};

// Calls each(place) for every run of a text laid out, in order.
template <typename Each> constexpr uint32_t placeRuns(std::string_view text, const Layout &layout, Each each)
{
	bool any = false;
	RunPlace place{};
	uint32_t runs = eachRun(text, layout.body, layout.end, layout.bodyLine, [&](size_t offset, int line) {
		if (any) {
			place.length = offset - place.offset;
			each(place);
		}
		any = true;
		place = RunPlace{offset, 0, static_cast<uint32_t>(line), 0};
	});
	if (any) {
		place.length = layout.end - place.offset;
		each(place);
	}
	return runs;
}

// The text of the first line's key name="...", escapes as written, or
// empty.
constexpr std::string_view quoted(std::string_view header, std::string_view name)
{
	header = slice(header, 0, header.find('\n'));
	for (size_t at = header.find(name); at != std::string_view::npos; at = header.find(name, at + 1)) {
		size_t open = at + name.size() + 2;
		if (at == 0 || header[at - 1] != ' ' || !startsWith(slice(header, at + name.size()), "=\""))
			continue;
		size_t close = open;
		while (close < header.size() && header[close] != '"')
			close += header[close] == '\\' ? size_t{2} : size_t{1};
		return slice(header, open, close - open);
	}
	return {};
}

// The value of the first line's key: quoted, or up to the next blank.
constexpr std::string_view valueOf(std::string_view header, std::string_view key)
{
	if (std::string_view text = quoted(header, key); !text.empty())
		return text;
	std::string_view line = slice(header, 0, header.find('\n'));
	for (size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
		std::string_view after = slice(line, at + key.size());
		if (at > 0 && line[at - 1] == ' ' && startsWith(after, "=")) {
			after.remove_prefix(1);
			return slice(after, 0, after.find(' '));
		}
	}
	return {};
}

// Calls put(c) for each byte of a quoted call-line text, its escapes
// undone.
template <typename Put> constexpr void unescape(std::string_view text, Put put)
{
	for (size_t i = 0; i < text.size(); ++i) {
		if (text[i] != '\\' || i + 1 == text.size()) {
			put(text[i]);
			continue;
		}
		char name = text[++i];
		if (name == 'x' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
			put(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
			i += 2;
		} else {
			put(name == 'n' ? '\n' : name == 't' ? '\t' : name == 'r' ? '\r' : name);
		}
	}
}

// A word as a shell reads it back: bare when it holds nothing the shell
// would take apart, else in single quotes.
template <typename Put> void putShellWord(std::string_view word, Put put)
{
	constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:=@%+,-";
	if (!word.empty() && word.find_first_not_of(plain) == std::string_view::npos) {
		for (char c : word)
			put(c);
		return;
	}
	put('\'');
	for (char c : word) {
		if (c == '\'') {
			for (char q : std::string_view("'\\''"))
				put(q);
		} else {
			put(c);
		}
	}
	put('\'');
}

// Bytes written into a buffer of size bytes, counted past it: what did not
// fit is left out. With deliver set, a full buffer is handed to it instead
// (written to a file, compared), so that a text of any length goes whole.
struct Out {
	char *text;
	size_t size;
	size_t used = 0;
	bool (*deliver)(void *context, const char *bytes, size_t length) = nullptr;
	void *context = nullptr;
	bool failed = false; // deliver said no

	void flush()
	{
		if (deliver == nullptr)
			return;
		failed = failed || !deliver(context, text, used);
		used = 0;
	}

	void byte(char c)
	{
		if (used == size && deliver != nullptr)
			flush();
		if (used < size)
			text[used] = c;
		++used;
	}

	// A byte as a call-line text writes it.
	void escaped(char c)
	{
		char spelt[4];
		size_t length = escapeByte(static_cast<unsigned char>(c), spelt);
		for (size_t i = 0; i < length; ++i)
			byte(spelt[i]);
	}

	void escaped(std::string_view bytes)
	{
		for (char c : bytes)
			escaped(c);
	}

	void plain(std::string_view bytes)
	{
		for (char c : bytes)
			byte(c);
	}
};

// The command's words as a shell reads them back, written as a call-line
// text.
inline void putCommand(char *const *words, Out &out)
{
	for (char *const *word = words; *word != nullptr; ++word) {
		if (word != words)
			out.byte(' ');
		putShellWord(*word, [&out](char c) { out.escaped(c); });
	}
}

// The command as the first line holds it. Returns the length, which may be
// more than size.
inline size_t commandText(char *const *words, char *into, size_t size) // NOLINT(readability-non-const-parameter): written through out
{
	Out out{into, size};
	putCommand(words, out);
	return out.used;
}

} // namespace recording
