// SPDX-License-Identifier: MIT
// The writer of the call-line language (language.h): each call as a line,
// as the simulator's trace and the recorder write them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <span>
#include <string_view>

#include "language.h"

// The writer: one call as a line, what the tool passed in, the result, and
// every out-value as the tool holds it after the call. Payloads are written
// whole (hex= for an event, text= with escapes for a status screen), so
// that a line replays exactly what the tool saw.
class CallLine {
public:
	// Bytes in a line, its newline included: as long as the longest line a
	// reader takes (recording_reader.h), so that an answer of up to some
	// 2 MiB of event, or a screen as long escaped, is written whole. Two
	// such buffers in each library (the line, and the last one beside it
	// in CallLog), of which only what a line uses is ever touched.
	static constexpr size_t longest = size_t{1} << 22;

	// Each call's line, made ready for CallLog::write.
	CallLine &open(VELK_RESULT result) { return start(opOpen).arrow(result); }

	// A recording's open, which names the run's program after its origin:
	// its command line as /proc/self/cmdline holds it, each argument ending
	// in a NUL, and how many bytes of it were left out.
	CallLine &open(VELK_RESULT result, std::string_view commandLine, uint64_t leftOut);
	CallLine &close(VELK_RESULT result) { return start(opClose).arrow(result); }
	CallLine &count(VELK_RESULT result, int32_t count) { return start(opCount).arrow(result).number(keyCount, count); }
	CallLine &pellor(VELK_RESULT result, int16_t rssi) { return start(opPellor).arrow(result).number(keyRssi, rssi); }

	CallLine &wakeup(uint8_t reset, VELK_RESULT result, uint32_t count)
	{
		return start(opWakeup).number(keyReset, reset).arrow(result).number(keyCount, count);
	}

	// The bytes the tool holds under the length reported, as far as its
	// buffer goes.
	CallLine &event(uint32_t capacity, VELK_RESULT result, const uint8_t *buffer, uint32_t length);

	// The text up to its NUL, or the whole buffer and nul=0 when it
	// holds none.
	CallLine &status(int32_t capacity, VELK_RESULT result, const char *screen, int32_t size);

	// The fewest digits that read back as the same double.
	CallLine &location(bool selector, VELK_RESULT result, double latitude, double longitude);

	// What the call was and gave, before its time: two calls alike are
	// two lines alike whenever they came.
	std::string_view body() const { return {text, used}; }

	// The line with its newline.
	std::span<char> finished();

	// The line with when the call returned (and, for an open, the run's
	// wall-clock origin) and its newline.
	std::span<char> finished(int64_t at, std::string_view began = {});

	// The finished line with " calls=DIGITS" before its newline.
	std::span<char> counted(const char *digits);

	// The line that answers the calls after the first alike: the second's
	// time, then the count and the last one's time, side by side so that
	// one write in place brings both up to date.
	std::span<char> counted(int64_t at, const char *digits, int64_t until);

	// Seconds to the microsecond; wide, of a width that never changes:
	// written again in place.
	static constexpr int wideSeconds = 10;
	static constexpr size_t wideLength = wideSeconds + 7;
	static int writeSeconds(char *into, size_t size, int64_t micros, bool wide);

	bool wasCut() const { return cut; }
	void clear() { used = 0, cut = false, named = false; }

	// The most of a command line an open line names: a byte takes at most
	// five in it (a single quote is '\\'' in a shell word, its backslash
	// then escaped), and the line holds them all.
	static constexpr size_t programLongest = ::programLongest;
	static_assert(programLongest * 5 + 1024 < longest - 32);

private:
	__attribute__((format(printf, 2, 3))) CallLine &add(const char *format, ...);

	CallLine &start(Operation operation);

	CallLine &arrow(VELK_RESULT result) { return add(" -> %d", result); }

	// " name=", for the value that follows.
	CallLine &key(Key key) { return add(" %.*s=", static_cast<int>(keys[key].name.size()), keys[key].name.data()); }

	CallLine &number(Key name, long long value) { return key(name).add("%lld", value); }

	// A payload's bytes, which alone make a line long: they stop short of
	// room by what the rest of the line takes (a closing quote, nul=0, its
	// time, count and origin), so that a line cut is cut in its payload,
	// and its time and count are whole.
	void put(std::initializer_list<char> characters);

	CallLine &seconds(int64_t micros, bool wide);

	void real(double value);

	// program="WORD ...", each argument a shell word, as orvano-record
	// writes a recording's command=, and shortened=N when bytes were left
	// out.
	void putProgram();

	// What a line may hold, with room beyond for its newline and a count.
	static constexpr size_t room = longest - 32;
	char text[longest] = {};
	size_t used = 0;
	bool cut = false;
	bool named = false; // an open that names its program
	std::string_view program;
	uint64_t programLeftOut = 0;
};
