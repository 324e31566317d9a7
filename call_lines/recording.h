// SPDX-License-Identifier: MIT
// What makes a file of call lines a recording, and what a recording says
// about itself. orvano-record writes its first line before the command
// runs and its last once the command has ended; in between, each run of a
// tool (from its open) appends its lines. Both lines are comments to the
// call-line reader, so that a recording is a scenario as any other:
//
//     #orvano-recording version=1 machine=armv7l time=2026-12-19T10:04:00Z library="/usr/lib/liborvano.so" command="pellor"
//     open -> 0
//     pellor -> 0 rssi=-83
//     close -> 0
//     #orvano-recording end status=0
//
// A cut file is told from a whole one: its last line has no newline, or it
// has no end line.
#pragma once

#include <string_view>

#include "call_line.h"

namespace recording {

constexpr std::string_view mark = "#orvano-recording ";
constexpr std::string_view versionKey = "#orvano-recording version=";
constexpr std::string_view endLine = "#orvano-recording end";
constexpr int version = 1;

// What a file's text says it is.
enum class Shape {
	scenario,  // not a recording: a scenario written by hand
	recording, // a recording, its last line whole
	cut,       // a recording whose last line (or first) is not whole
	newer,     // a recording of a version this reader does not know
};

// The part of text from offset, at most length bytes long. Not substr,
// which would bring in the C++ runtime to throw (see startsWith).
constexpr std::string_view slice(std::string_view text, size_t offset, size_t length = std::string_view::npos)
{
	offset = std::min(offset, text.size());
	return {text.data() + offset, std::min(length, text.size() - offset)};
}

// What a reader takes of a file to tell what it is: its first bytes (the
// first line) and its last (the end line and the newline before it).
constexpr size_t headBytes = 16384;
constexpr size_t tailBytes = 64;

// Why a cut recording is refused, wherever it is read.
constexpr char cutReason[] = "the recording is cut: its last line is not whole";

// head is the start of the file, tail its end (both the whole text when
// it is short): enough to tell a recording, and whether it is whole.
constexpr Shape shapeOf(std::string_view head, std::string_view tail)
{
	// A file that holds so far only part of the first line's start.
	if (!head.empty() && head.size() < versionKey.size() && startsWith(versionKey, head))
		return Shape::cut;
	if (!startsWith(head, versionKey))
		return Shape::scenario;
	if (tail.empty() || tail.back() != '\n')
		return Shape::cut;
	std::string_view rest = slice(head, versionKey.size());
	return startsWith(rest, "1 ") ? Shape::recording : Shape::newer;
}

constexpr std::string_view tailOf(std::string_view text)
{
	return slice(text, text.size() - std::min(text.size(), tailBytes));
}

// The shape of a text held whole.
constexpr Shape shapeOfText(std::string_view text)
{
	return shapeOf(slice(text, 0, headBytes), tailOf(text));
}

// Whether a whole recording's last line is its end: the command it
// recorded ended, and orvano-record wrote what followed. The end line is
// short: a tail of 64 bytes holds it and the newline before it.
constexpr bool hasEnd(std::string_view tail)
{
	std::string_view lines = slice(tail, 0, tail.size() - 1);
	size_t newline = lines.rfind('\n');
	return newline != std::string_view::npos && startsWith(slice(lines, newline + 1), endLine);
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
// fit is left out.
struct Out {
	char *text;
	size_t size;
	size_t used = 0;

	void byte(char c)
	{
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
};

// A text as the first line quotes it, written as a call-line text. Returns
// the length, which may be more than size.
inline size_t quotedText(std::string_view text, char *into, size_t size) // NOLINT(readability-non-const-parameter): written through out
{
	Out out{into, size};
	for (char c : text)
		out.escaped(c);
	return out.used;
}

// The command as the first line holds it: its words as a shell reads them
// back, then written as a call-line text. Returns the length, which may be
// more than size.
inline size_t commandText(char *const *words, char *into, size_t size) // NOLINT(readability-non-const-parameter): written through out
{
	Out out{into, size};
	for (char *const *word = words; *word != nullptr; ++word) {
		if (word != words)
			out.byte(' ');
		putShellWord(*word, [&out](char c) { out.escaped(c); });
	}
	return out.used;
}

} // namespace recording
