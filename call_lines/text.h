// SPDX-License-Identifier: MIT
// The text kit the call-line language's readers and writers share: lines
// of a text held whole, an output buffer that hands on what fills it, and
// words as a shell reads them, written and shown.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string_view>

#include "language.h"

namespace text {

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

// The bytes a shell takes as they are, in a word it does not take apart.
constexpr std::string_view shellPlain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:=@%+,-";

// A word, whose bytes each(put) hands to put, as a shell reads it back:
// bare when it holds nothing the shell would take apart, else in single
// quotes. Its bytes are gone through twice, so that a word held only as
// a call-line text, its escapes still to be undone, is never copied.
template <typename Each, typename Put> constexpr void putShellWordOf(Each each, Put put)
{
	bool bare = true, empty = true;
	each([&](char c) { bare = bare && shellPlain.find(c) != std::string_view::npos, empty = false; });
	if (bare && !empty) {
		each(put);
		return;
	}
	put('\'');
	each([&put](char c) {
		if (c != '\'') {
			put(c);
			return;
		}
		for (char q : std::string_view("'\\''"))
			put(q);
	});
	put('\'');
}

// A word held whole, as putShellWordOf writes it.
template <typename Put> constexpr void putShellWord(std::string_view word, Put put)
{
	putShellWordOf(
		[word](auto to) {
			for (char c : word)
				to(c);
		},
		put);
}

// A byte as a call-line text writes it.
template <typename Put> constexpr void putEscaped(char c, Put put)
{
	char spelt[4] = {};
	size_t length = escapeByte(static_cast<unsigned char>(c), spelt);
	for (size_t i = 0; i < length; ++i)
		put(spelt[i]);
}

// A word as a shell reads it back (putShellWord), written as a call-line
// text holds it: a recording's command=, a run's program=.
template <typename Put> constexpr void putShellWordEscaped(std::string_view word, Put put)
{
	putShellWord(word, [&put](char c) { putEscaped(c, put); });
}

// Bytes written into a buffer of size bytes, counted past it: what did not
// fit is left out. With deliver set, a full buffer is handed to it instead
// (written to a file), so that a text of any length goes whole.
struct Buffer {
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
		putEscaped(c, [this](char spelt) { byte(spelt); });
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

// Reads the next word of a shell's text, as a call-line text holds it
// (its escapes undone a byte at a time), from rest, calling put(c) for each
// of the word's bytes, its quotes undone: single quotes, and a backslash
// outside them, as putShellWord writes a word. False when rest holds no
// more words.
template <typename Put> constexpr bool shellWord(std::string_view &rest, Put put)
{
	auto next = [](std::string_view from) { return takeByte(from); };
	while (!rest.empty() && next(rest) == ' ')
		takeByte(rest);
	if (rest.empty())
		return false;
	bool quoting = false;
	while (!rest.empty() && (quoting || next(rest) != ' ')) {
		char c = takeByte(rest);
		if (c == '\'') {
			quoting = !quoting;
		} else if (c == '\\' && !quoting && !rest.empty()) {
			put(takeByte(rest));
		} else {
			put(c);
		}
	}
	return true;
}

// A word's base name, what follows its last slash, as far as a file
// name's most (NAME_MAX) holds it.
struct BaseName {
	char bytes[256];
	size_t length = 0;

	constexpr std::string_view view() const { return {bytes, length}; }
};

// Reads the next word of a shell's text as shellWord does, keeping its
// base name: false when rest holds no more words.
constexpr bool shellWordBase(std::string_view &rest, BaseName &base)
{
	base.length = 0;
	return shellWord(rest, [&base](char c) {
		if (c == '/')
			base.length = 0;
		else if (base.length < sizeof base.bytes)
			base.bytes[base.length++] = c;
	});
}

// A byte a terminal would act on, or show as something else.
constexpr bool isControl(char c)
{
	auto byte = static_cast<unsigned char>(c);
	return byte < 0x20 || byte == 0x7f;
}

// How many bytes the character of UTF-8 that lead begins is long: 1 for
// ASCII, 0 for a byte that begins none.
constexpr size_t characterLength(unsigned char lead)
{
	return lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

// Whether the point a character of UTF-8 of length bytes gives is one a
// terminal shows as it is: no control of C1, no form longer than it needs,
// no surrogate, nothing past Unicode's last.
constexpr bool isShownPoint(uint32_t point, size_t length)
{
	constexpr uint32_t least[5] = {0, 0, 0xA0, 0x800, 0x10000}; // below C1's end, an overlong form
	return point >= least[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
}

// How many bytes of text from at a terminal shows as they are: a printable
// ASCII byte, or a whole character of UTF-8 but for the controls of C1
// (U+0080 to U+009F, which a terminal may act on as it acts on an escape);
// 0 when the byte at at is to be shown escaped (a control, a byte of no
// character of UTF-8, a character written longer than it needs).
constexpr size_t shownLength(std::string_view text, size_t at)
{
	auto lead = static_cast<unsigned char>(text[at]);
	if (lead < 0x80)
		return isControl(text[at]) ? 0 : 1;
	size_t length = characterLength(lead);
	if (length == 0 || text.size() - at < length)
		return 0;
	uint32_t point = lead & (0xFFU >> (length + 1));
	for (size_t i = 1; i < length; ++i) {
		auto next = static_cast<unsigned char>(text[at + i]);
		if ((next & 0xC0) != 0x80)
			return 0;
		point = point << 6 | (next & 0x3FU);
	}
	return isShownPoint(point, length) ? length : 0;
}

// A word, whose bytes each(put) hands to put, as a shell takes it back
// and a terminal shows it on one line: as putShellWordOf writes it, or, when
// it holds a control byte, in the shell's $'...' with escapes.
template <typename Each, typename Put> constexpr void putShownWord(Each each, Put put)
{
	// A byte a terminal would not show as it is, as shownLength tells it,
	// read a byte at a time: a control, a control of C1 in UTF-8, a byte
	// of no character.
	bool control = false;
	uint32_t point = 0;
	size_t characterBytes = 0, more = 0;
	each([&](char c) {
		auto byte = static_cast<unsigned char>(c);
		if (control)
			return;
		if (more > 0) {
			control = (byte & 0xC0) != 0x80;
			point = point << 6 | (byte & 0x3FU);
			if (!control && --more == 0)
				control = !isShownPoint(point, characterBytes);
			return;
		}
		std::string_view lead(&c, 1);
		characterBytes = characterLength(byte);
		control = characterBytes == 0 || (characterBytes == 1 && shownLength(lead, 0) == 0);
		point = byte & (0xFFU >> (characterBytes + 1));
		more = characterBytes > 0 ? characterBytes - 1 : 0;
	});
	control = control || more > 0;
	if (!control) {
		putShellWordOf(each, put);
		return;
	}
	put('$'), put('\'');
	each([&put](char c) {
		char spelt[4] = {};
		size_t length = c == '\'' ? (spelt[0] = '\\', spelt[1] = '\'', 2) : escapeByte(static_cast<unsigned char>(c), spelt);
		for (size_t i = 0; i < length; ++i)
			put(spelt[i]);
	});
	put('\'');
}

// A shell's text of words, as a call-line text holds it, each word shown
// as putShownWord shows it, a blank between two; afterWord: a blank
// before the first too, the words following one shown already.
template <typename Put> constexpr void putShownWords(std::string_view words, Put put, bool afterWord = false)
{
	bool first = !afterWord;
	for (std::string_view rest = words, word = words; shellWord(rest, [](char) {}); word = rest) {
		if (!first)
			put(' ');
		first = false;
		putShownWord(
			[word](auto to) {
				std::string_view again = word;
				shellWord(again, to);
			},
			put);
	}
}

} // namespace text
