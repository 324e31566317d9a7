// SPDX-License-Identifier: MIT
// The writer of the call-line language: see call_writer.h.
#include "call_writer.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "c_locale.h"
#include "text.h"

// Builds one call as a line of text in a fixed buffer. A call's method writes the operation,
// inputs, arrow and out-values; finished() or counted() then adds any time or count and the
// newline, and gives the bytes to write. Everything appends at used through add() or put(), which
// note in cut when something did not fit. The buffer is reused, so clear() must come before the
// next call's line. An open's command line is kept as a view and must live until the line is
// finished.
CallLine &CallLine::open(VELK_RESULT result, std::string_view commandLine, uint64_t leftOut)
{
	program = commandLine;
	programLeftOut = leftOut;
	named = true;
	return open(result);
}

CallLine &CallLine::event(uint32_t capacity, VELK_RESULT result, const uint8_t *buffer, uint32_t length)
{
	start(opEvent).number(keyCapacity, capacity).arrow(result).number(keyLength, length).key(keyHex);
	constexpr char digits[] = "0123456789abcdef";
	// The length reported can exceed the buffer offered, so the smaller of the two bounds the
	// reading.
	for (uint8_t byte : std::span(buffer, std::min(capacity, length)))
		put({digits[byte >> 4], digits[byte & 0xF]});
	return *this;
}

CallLine &CallLine::status(int32_t capacity, VELK_RESULT result, const char *screen, int32_t size)
{
	// A negative capacity offers no bytes, and screen is then not read.
	size_t offered = capacity > 0 ? static_cast<size_t>(capacity) : 0;
	size_t length = 0; // to the NUL: a loop, where strnlen would cost the simulator an import
	while (length < offered && screen[length] != '\0')
		++length;
	start(opStatus).number(keyCapacity, capacity).arrow(result).number(keySize, size).key(keyText);
	put({'"'});
	for (char c : std::string_view(screen, length))
		text::putEscaped(c, [this](char spelt) { put({spelt}); });
	put({'"'});
	// No NUL was found in what was offered: hello in 5 bytes gets nul=0, in 6 it does not.
	if (length == offered)
		number(keyNul, 0);
	return *this;
}

CallLine &CallLine::location(bool selector, VELK_RESULT result, double latitude, double longitude)
{
	start(opLocation).key(keySelector).add("%s", selector ? "set" : "null").arrow(result);
	key(keyLat).real(latitude);
	key(keyLon).real(longitude);
	return *this;
}

std::span<char> CallLine::finished()
{
	// add() and put() keep used below room, so the newline fits in the 32 bytes beyond it.
	text[used++] = '\n';
	return {text, used};
}

std::span<char> CallLine::finished(int64_t at, std::string_view began)
{
	key(keyAt).seconds(at, false);
	if (!began.empty())
		key(keyBegan).add("%.*s", static_cast<int>(began.size()), began.data());
	if (named)
		putProgram();
	return finished();
}

std::span<char> CallLine::counted(const char *digits)
{
	const std::string_view calls = keys[keyCalls].name;
	// Brings its own newline, so it ends a line in place of finished(). snprintf gives the length
	// it wanted, so the digits must fit beyond room; twenty do.
	used += static_cast<size_t>(
		snprintf(text + used, sizeof text - used, " %.*s=%s\n", static_cast<int>(calls.size()), calls.data(), digits));
	return {text, used};
}

std::span<char> CallLine::counted(int64_t at, const char *digits, int64_t until)
{
	key(keyAt).seconds(at, false);
	key(keyCalls).add("%s", digits);
	// Wide and last, so that a later time takes exactly the same bytes.
	key(keyUntil).seconds(until, true);
	return finished();
}

int CallLine::writeSeconds(char *into, size_t size, int64_t micros, bool wide)
{
	// 1500000 gives 1.500000, or 0000000001.500000 when wide: 10 digits, a point and 6 more, the
	// 17 of wideLength.
	return snprintf(into, size, "%0*lld.%06lld", wide ? wideSeconds : 1, static_cast<long long>(micros / 1000000),
			static_cast<long long>(micros % 1000000));
}

CallLine &CallLine::add(const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	int length = vsnprintf(text + used, room - used, format, arguments);
	va_end(arguments);
	if (length < 0 || static_cast<size_t>(length) >= room - used)
		cut = true;
	// vsnprintf gives the length wanted, even when it wrote less. Holding used to room - 1 keeps
	// room - used at least 1 for the next call.
	used = std::min(used + static_cast<size_t>(std::max(length, 0)), room - 1);
	return *this;
}

CallLine &CallLine::start(Operation operation)
{
	return add("%.*s", static_cast<int>(operationNames[operation].size()), operationNames[operation].data());
}

void CallLine::put(std::initializer_list<char> characters)
{
	constexpr size_t afterPayload = 128;
	// Characters given together go in together or not at all, so a cut never splits a byte's two
	// hex digits.
	if (used + characters.size() >= room - afterPayload) {
		cut = true;
		return;
	}
	for (char c : characters)
		text[used++] = c;
}

CallLine &CallLine::seconds(int64_t micros, bool wide)
{
	char digits[32];
	writeSeconds(digits, sizeof digits, micros, wide);
	return add("%s", digits);
}

void CallLine::real(double value)
{
	char digits[32];
	InCLocale numbers;
	// Tries more digits until the text reads back equal: 0.25 fails as 0.2, then holds as 0.25.
	// Seventeen are enough for any double; a NaN equals nothing, so it runs to the end and is
	// written as it stands.
	for (int precision = 1; precision <= 17; ++precision) {
		snprintf(digits, sizeof digits, "%.*g", precision, value);
		if (strtod(digits, nullptr) == value)
			break;
	}
	add("%s", digits);
}

void CallLine::putProgram()
{
	key(keyProgram);
	put({'"'});
	std::string_view rest = program;
	for (bool first = true; !rest.empty(); first = false) {
		// Each argument ends at its NUL, which becomes a space before the next: ls and -l give ls
		// -l.
		size_t end = std::min(rest.find('\0'), rest.size());
		if (!first)
			put({' '});
		text::putShellWordEscaped(text::slice(rest, 0, end), [this](char c) { put({c}); });
		rest = text::slice(rest, end + 1);
	}
	put({'"'});
	if (programLeftOut > 0)
		number(keyShortened, static_cast<long long>(programLeftOut));
}
