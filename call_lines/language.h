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
// functions and the check below take them from here; a ninth operation is
// a line here, its function's declaration, and its behaviour in each
// library.
#define ORVANO_OPERATIONS(X)                                                                                           \
	X(opOpen, "open", VELK_Open)                                                                                   \
	X(opClose, "close", VELK_Close)                                                                                \
	X(opCount, "count", VELK_GetPerformanceEventCount)                                                             \
	X(opEvent, "event", VELK_GetPerformanceEvent)                                                                  \
	X(opLocation, "location", VELK_GetLocation)                                                                    \
	X(opStatus, "status", VELK_GetDeviceStatus)                                                                    \
	X(opWakeup, "wakeup", VELK_GetWakeupCount)                                                                     \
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
#define ORVANO_OPERATION_TYPE(operation, word, function)                                                              \
	template <> struct OperationFunction<operation> {                                                              \
		using type = decltype(function);                                                                       \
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
