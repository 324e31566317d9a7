// SPDX-License-Identifier: MIT
// The call line: the one language in which a scenario scripts the calls,
// the simulator traces them and the recorder records them, a call a line:
//
//     operation [input=value ...] -> result [out-value=value ...]
//
// Its words, written once here: the operations, the key table and the
// spelling of bytes, which the reader (call_reader.h) and the writer
// (call_writer.h) both take, and recording.h reads recordings by.
#pragma once

#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string_view>

#include "orvano.h"

// The framework's operations, written once: each one's name in the code,
// its word in a call line, and the library function it is (declared in
// orvano.h). The enum, the words, the recorder's look-up of the framework's
// functions, the functions' types below and the build's copies of the
// simulator without one operation take them from here. A ninth operation
// is a line here, and:
// - its function declared in orvano.h, and the framework's ABI written
//   again from it (tests/abi/regenerate);
// - the keys it takes, in the key table below, and its line in the writer
//   (call_writer.h) and in the fuzz targets' switches;
// - its function defined in each library: the simulator (orvano_sim.cpp),
//   the recorder (orvano_recorder.cpp), tests/alt_library/alt_orvano.c and
//   tests/abi/orvano.c;
// - its answer on the default device (simulator/scenarios/default.txt,
//   and its row in simulator/README.md);
// - its entry in OPERATIONS of tests/e2e/vocabulary.py, with its call;
// - its line in the recording's manual page (commands/orvano-recording.5).
// The suite's "operations" test (tests/operations.py) fails while orvano.h,
// a library, the default device or the vocabulary lists other operations
// than this table.
#define ORVANO_OPERATIONS(X)                               \
	X(opOpen, "open", VELK_Open)                       \
	X(opClose, "close", VELK_Close)                    \
	X(opCount, "count", VELK_GetPerformanceEventCount) \
	X(opEvent, "event", VELK_GetPerformanceEvent)      \
	X(opLocation, "location", VELK_GetLocation)        \
	X(opStatus, "status", VELK_GetDeviceStatus)        \
	X(opWakeup, "wakeup", VELK_GetWakeupCount)         \
	X(opPellor, "pellor", VELK_Pellor)

#define ORVANO_OPERATION_ENUM(operation, word, function) operation,
enum Operation { ORVANO_OPERATIONS(ORVANO_OPERATION_ENUM) operationCount };
#undef ORVANO_OPERATION_ENUM

#define ORVANO_OPERATION_WORD(operation, word, function) word,
constexpr std::string_view operationNames[operationCount] = {ORVANO_OPERATIONS(ORVANO_OPERATION_WORD)};
#undef ORVANO_OPERATION_WORD

// The library function of each operation, by name, as dlsym finds it.
#define ORVANO_OPERATION_FUNCTION(operation, word, function) #function,
constexpr const char *operationFunctions[operationCount] = {ORVANO_OPERATIONS(ORVANO_OPERATION_FUNCTION)};
#undef ORVANO_OPERATION_FUNCTION

// The type of each operation's function, as orvano.h declares it.
template <Operation> struct OperationFunction;
#define ORVANO_OPERATION_TYPE(operation, word, function)  \
	template <> struct OperationFunction<operation> { \
		using type = decltype(function);          \
	};
ORVANO_OPERATIONS(ORVANO_OPERATION_TYPE)
#undef ORVANO_OPERATION_TYPE

// The operation of this word, or operationCount.
constexpr Operation operationNamed(std::string_view name)
{
	const std::string_view *found = std::find(std::begin(operationNames), std::end(operationNames), name);
	return static_cast<Operation>(found - std::begin(operationNames));
}

enum Key {
	keyCount,
	keyLength,
	keyHex,
	keyText,
	keyRepeat,
	keyLat,
	keyLon,
	keySize,
	keyNul,
	keyRssi,
	keyCapacity,
	keyReset,
	keySelector,
	keyCalls,
	keyClimb,
	keyAt,
	keyUntil,
	keyBegan,
	keyProgram,
	keyShortened,
	keyTotal
};

constexpr unsigned bit(Key key)
{
	return 1U << key;
}

template <typename... Operations> constexpr unsigned operations(Operations... taking)
{
	return ((1U << taking) | ...);
}

constexpr unsigned everyOperation = (1U << operationCount) - 1;

// How a key's value is written.
enum class Form {
	integer,  // decimal or 0x hex, signed or not, within min and max
	capacity, // an integer in the range of the operation's capacity
	hex,      // pairs of hex digits
	text,     // a quoted text with C escapes
	quoted,   // a quoted text with C escapes, kept as written: no payload
	real,     // a decimal number
	selector, // null or set
	time,     // seconds, to the microsecond: 12.000250
	stamp,    // a wall-clock time in UTC: 2026-12-19T14:03:05.123456Z
};

struct KeyInfo {
	Key key; // its place in the table, checked when the code compiles
	std::string_view name;
	unsigned operations; // which take it
	bool input;          // what the tool passes in, before '->'; else an out-value after it
	Form form;
	int64_t min, max;
};

constexpr KeyInfo keys[keyTotal] = {
	{keyCount, "count", operations(opCount, opWakeup), false, Form::integer, INT32_MIN, UINT32_MAX},
	{keyLength, "length", operations(opEvent), false, Form::integer, INT32_MIN, UINT32_MAX},
	{keyHex, "hex", operations(opEvent, opStatus), false, Form::hex, 0, 0},
	{keyText, "text", operations(opEvent, opStatus), false, Form::text, 0, 0},
	{keyRepeat, "repeat", operations(opEvent, opStatus), false, Form::integer, 0, UINT32_MAX},
	{keyLat, "lat", operations(opLocation), false, Form::real, 0, 0},
	{keyLon, "lon", operations(opLocation), false, Form::real, 0, 0},
	{keySize, "size", operations(opStatus), false, Form::integer, INT32_MIN, INT32_MAX},
	{keyNul, "nul", operations(opStatus), false, Form::integer, 0, 1},
	{keyRssi, "rssi", operations(opPellor), false, Form::integer, INT16_MIN, INT16_MAX},
	{keyCapacity, "capacity", operations(opEvent, opStatus), true, Form::capacity, 0, 0},
	{keyReset, "reset", operations(opWakeup), true, Form::integer, 0, UINT8_MAX},
	{keySelector, "selector", operations(opLocation), true, Form::selector, 0, 0},
	// The line answers this many calls in a row.
	{keyCalls, "calls", everyOperation, false, Form::integer, 1, UINT32_MAX},
	// The count climbs by one every this many ms.
	{keyClimb, "climb", operations(opWakeup), false, Form::integer, INT32_MIN, UINT32_MAX},
	// When the call returned, since its run's open; of a line that
	// answers many calls, the first's, and until= the last's.
	{keyAt, "at", everyOperation, false, Form::time, 0, 0},
	{keyUntil, "until", everyOperation, false, Form::time, 0, 0},
	// The wall-clock time of the run's open, the origin of its times.
	{keyBegan, "began", operations(opOpen), false, Form::stamp, 0, 0},
	// The program the run is of, with its arguments as the process saw
	// them (its argv, as shell words), after began=; and, when its
	// command line was longer than a line holds, how many of its bytes
	// were left out.
	{keyProgram, "program", operations(opOpen), false, Form::quoted, 0, 0},
	{keyShortened, "shortened", operations(opOpen), false, Form::integer, 1, UINT32_MAX},
};

// Every key has its entry, in the enum's order, and a name of its own: a
// key added to the enum alone, or two entries swapped, does not compile.
constexpr bool keyTableIsWhole()
{
	for (size_t i = 0; i < keyTotal; ++i) {
		if (keys[i].key != static_cast<Key>(i) || keys[i].name.empty())
			return false;
		for (size_t j = 0; j < i; ++j)
			if (keys[j].name == keys[i].name)
				return false;
	}
	return true;
}
static_assert(keyTableIsWhole(), "the key table and the Key enum differ");

constexpr unsigned payloadKeys = bit(keyHex) | bit(keyText) | bit(keyRepeat);
// The payload keys that a line may give more than once: their bytes are
// joined in order.
constexpr unsigned joinedKeys = bit(keyHex) | bit(keyText);

constexpr int hexDigit(char c)
{
	return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// A byte of a quoted text as the language writes it: \n \t \r \\ \" by
// name, any other byte outside printable ASCII as \xHH in lower case, the
// rest as itself. Returns the bytes written into escaped.
constexpr size_t escapeByte(unsigned char c, char escaped[4])
{
	constexpr char digits[] = "0123456789abcdef";
	char name = c == '\n' ? 'n' : c == '\t' ? 't' : c == '\r' ? 'r' : c == '\\' ? '\\' : c == '"' ? '"' : '\0';
	if (name != '\0') {
		escaped[0] = '\\', escaped[1] = name;
		return 2;
	}
	if (c < 0x20 || c >= 0x7F) {
		escaped[0] = '\\', escaped[1] = 'x', escaped[2] = digits[c >> 4], escaped[3] = digits[c & 0xF];
		return 4;
	}
	escaped[0] = static_cast<char>(c);
	return 1;
}

// One escape of a quoted text, from the byte after its backslash, which
// rest begins with: \n \t \r \0 \\ \" and \xHH. Every reader of a text
// undoes its escapes here, so that all read a byte alike.
enum class Unescaped { byte, unknown, badHex, none };
constexpr Unescaped unescapeOne(std::string_view &rest, char &byte)
{
	if (rest.empty())
		return Unescaped::none;
	char name = rest.front();
	rest.remove_prefix(1);
	switch (name) {
	case 'n': byte = '\n'; return Unescaped::byte;
	case 't': byte = '\t'; return Unescaped::byte;
	case 'r': byte = '\r'; return Unescaped::byte;
	case '0': byte = '\0'; return Unescaped::byte;
	case '\\':
	case '"': byte = name; return Unescaped::byte;
	case 'x': {
		int high = rest.size() >= 2 ? hexDigit(rest[0]) : -1;
		int low = rest.size() >= 2 ? hexDigit(rest[1]) : -1;
		if (high < 0 || low < 0)
			return Unescaped::badHex;
		byte = static_cast<char>(high << 4 | low);
		rest.remove_prefix(2);
		return Unescaped::byte;
	}
	default: byte = name; return Unescaped::unknown;
	}
}

// The next byte of a quoted text's inside, written as it is, from rest:
// its escape undone; a backslash with no escape after it stands for itself.
// Empty, a NUL.
constexpr char takeByte(std::string_view &rest)
{
	if (rest.empty())
		return '\0';
	char c = rest.front();
	rest.remove_prefix(1);
	if (c == '\\' && !rest.empty()) {
		std::string_view after = rest;
		if (unescapeOne(rest, c) == Unescaped::badHex)
			rest = after, c = '\\';
	}
	return c;
}

// The most bytes of a run's command line an open's program= names. A
// first argument longer than this is named by its base name, cut to this
// length when it is longer still: a program= whose first word is this long,
// and shortened, holds a word cut.
constexpr size_t programLongest = size_t{1} << 15;

// A wall-clock time in UTC to the microsecond, as a run's origin gives it:
// 2026-12-19T14:03:05.123456Z. Read and written here alone, as
// microseconds since 1970: a time no clock gives (the 30th of February, a
// 61st second, before 1970) is none.
namespace stamp {

constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddddddZ";
constexpr size_t length = shape.size();

constexpr bool isStamp(std::string_view text)
{
	if (text.size() != shape.size())
		return false;
	for (size_t i = 0; i < shape.size(); ++i)
		if (shape[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != shape[i])
			return false;
	return true;
}

// Days since 1970-01-01 of a day of the Gregorian calendar.
constexpr int64_t daysFrom1970(int64_t year, int64_t month, int64_t day)
{
	year -= month <= 2 ? 1 : 0;
	int64_t era = year / 400;
	int64_t ofEra = year - era * 400;
	int64_t ofYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
	return era * 146097 + ofEra * 365 + ofEra / 4 - ofEra / 100 + ofYear - 719468;
}

constexpr int daysIn(int64_t year, int64_t month)
{
	bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
	constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return month == 2 && leap ? 29 : days[month - 1];
}

constexpr int64_t microsPerDay = int64_t{86400} * 1000000;

// The last time a stamp can say: 9999-12-31T23:59:59.999999Z.
constexpr int64_t latest = (daysFrom1970(9999, 12, 31) + 1) * microsPerDay - 1;

// Microseconds since 1970 of a stamp, or -1 when it is none.
constexpr int64_t parse(std::string_view text)
{
	if (!isStamp(text))
		return -1;
	auto number = [text](size_t at, size_t digits) {
		int64_t value = 0;
		for (size_t i = at; i < at + digits; ++i)
			value = value * 10 + (text[i] - '0');
		return value;
	};
	int64_t year = number(0, 4), month = number(5, 2), day = number(8, 2);
	int64_t hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
	if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour > 23 || minute > 59 || second > 59)
		return -1;
	return daysFrom1970(year, month, day) * microsPerDay + ((hour * 60 + minute) * 60 + second) * 1000000 + number(20, 6);
}

// The stamp of micros, from 0 to latest, into a text of length bytes.
constexpr void format(int64_t micros, std::span<char, length> into)
{
	int64_t days = micros / microsPerDay, of = micros % microsPerDay;
	// The day back from the days: the inverse of daysFrom1970.
	days += 719468;
	int64_t era = days / 146097;
	int64_t ofEra = days - era * 146097;
	int64_t yearOfEra = (ofEra - ofEra / 1460 + ofEra / 36524 - ofEra / 146096) / 365;
	int64_t ofYear = ofEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
	int64_t shifted = (5 * ofYear + 2) / 153;
	int64_t day = ofYear - (153 * shifted + 2) / 5 + 1;
	int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
	int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
	for (size_t i = 0; i < shape.size(); ++i)
		into[i] = shape[i];
	auto put = [&into](size_t at, size_t digits, int64_t value) {
		for (size_t i = at + digits; i-- > at; value /= 10)
			into[i] = static_cast<char>('0' + value % 10);
	};
	put(0, 4, year), put(5, 2, month), put(8, 2, day);
	put(11, 2, of / 3600000000), put(14, 2, of / 60000000 % 60), put(17, 2, of / 1000000 % 60), put(20, 6, of % 1000000);
}

// The stamp of micros to the second, as a recording's first line gives
// its time=: 2026-12-19T10:04:00Z, the microseconds left out.
constexpr size_t secondsLength = length - 7;
constexpr void formatSeconds(int64_t micros, std::span<char, secondsLength> into)
{
	char whole[length] = {};
	format(micros, whole);
	for (size_t i = 0; i + 1 < secondsLength; ++i)
		into[i] = whole[i];
	into[secondsLength - 1] = 'Z';
}

} // namespace stamp

// string_view's starts_with(string_view) goes through substr, which a build
// without optimisation keeps, with the C++ runtime it throws through.
constexpr bool startsWith(std::string_view text, std::string_view prefix)
{
	return text.size() >= prefix.size() && std::string_view(text.data(), prefix.size()) == prefix;
}

constexpr bool isBlank(char c)
{
	return c == ' ' || c == '\t' || c == '\r';
}

// The words of a line, scanned here alone: the blanks before a word, and
// a word up to a blank or '=' (an operation, a key).
constexpr std::string_view blanksAt(std::string_view text)
{
	size_t end = 0;
	while (end < text.size() && isBlank(text[end]))
		++end;
	return {text.data(), end};
}

constexpr std::string_view wordAt(std::string_view text)
{
	size_t end = 0;
	while (end < text.size() && !isBlank(text[end]) && text[end] != '=')
		++end;
	return {text.data(), end};
}

// The first word of a line, past its blanks.
constexpr std::string_view firstWord(std::string_view line)
{
	line.remove_prefix(blanksAt(line).size());
	return wordAt(line);
}
