// SPDX-License-Identifier: MIT
// The call line: the one language in which a scenario scripts the calls,
// the simulator traces them and the recorder records them, a call a line:
//
//     operation [input=value ...] -> result [out-value=value ...]
//
// The operations and the key table are written once here; the reader
// (Parser) and the writer (CallLine) both take their words from them.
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

// A line read: the result and the out-values to write, whether the call
// succeeds or not. An out-value not given is left untouched. The payload
// stays in the line's text, and is decoded from it straight into the
// tool's buffer.
struct Response {
	VELK_RESULT result;
	unsigned given;  // bit(Key) of each key the line gives
	uint32_t number; // count, event length or rssi: one operation's each
	uint32_t climb;  // a climbing count's period, in ms
	int32_t size;    // status size written back
	double latitude;
	double longitude;
	uint64_t payloadGiven; // bytes the payload keys give
	uint64_t payloadTotal; // after repeat=
	bool nul;
	int64_t input;         // capacity or reset flag passed in, or 1 for selector=set
	int64_t calls;         // answered in a row before the next line
	int64_t at;            // microseconds since the run's open: the first call it answers
	int64_t until;         // and the last, when it answers many
	std::string_view began; // the run's wall-clock origin, as written
	int lineNumber;        // in the scenario, for reports of a call that does not match
	std::string_view line; // its text, whose payload keys are decoded at each call
	const char *bytes;     // or the payload itself, for the default device
	mutable bool reported; // a call that did not match it has been reported

	constexpr bool gives(Key key) const { return (given & bit(key)) != 0; }
};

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

// Where the payload goes: nowhere while a line is only checked, the
// tool's buffer, as far as it is offered, when the line answers.
struct Sink {
	std::span<char> destination;
	uint64_t produced;

	void put(char byte)
	{
		if (produced < destination.size())
			destination[static_cast<size_t>(produced)] = byte;
		++produced;
	}
};

// The reader: a line into a Response, or false with why in complaint
// ("PATH:LINE: reason"), for the caller to tell: the reader itself says
// nothing, and needs nothing but the language.
struct Parser {
	const char *path;
	int lineNumber;
	std::string_view rest; // of the current line
	Sink sink;

	// One for all readers: a program reads one line at a time.
	static inline char complaint[PATH_MAX + 512];

	__attribute__((format(printf, 2, 3))) bool fail(const char *format, ...) const
	{
		char message[256];
		va_list arguments;
		va_start(arguments, format);
		vsnprintf(message, sizeof message, format, arguments);
		va_end(arguments);
		snprintf(complaint, sizeof complaint, "%s:%d: %s", path, lineNumber, message);
		return false;
	}

	// Text of the line as a message shows it: a byte a terminal would not
	// show (a NUL, as a file cut by a crash holds) escaped as the language
	// writes it, and a long text cut short.
	struct Shown {
		char text[80];
	};
	static Shown shown(std::string_view text)
	{
		Shown out{};
		size_t used = 0;
		for (char c : text) {
			char escaped[4];
			size_t length = escapeByte(static_cast<unsigned char>(c), escaped);
			if (used + length + 4 > sizeof out.text) {
				memcpy(out.text + used, "...", 3);
				break;
			}
			memcpy(out.text + used, escaped, length);
			used += length;
		}
		return out;
	}

	void skipBlanks()
	{
		while (!rest.empty() && isBlank(rest.front()))
			rest.remove_prefix(1);
	}

	std::string_view word()
	{
		size_t end = 0;
		while (end < rest.size() && !isBlank(rest[end]) && rest[end] != '=')
			++end;
		std::string_view found(rest.data(), end); // not substr: see startsWith
		rest.remove_prefix(end);
		return found;
	}

	std::string_view bareValue()
	{
		size_t end = 0;
		while (end < rest.size() && !isBlank(rest[end]))
			++end;
		std::string_view found(rest.data(), end); // not substr: see startsWith
		rest.remove_prefix(end);
		return found;
	}

	bool integer(std::string_view text, int64_t min, int64_t max, int64_t &value) const
	{
		std::string_view digits = text;
		bool negative = digits.starts_with('-');
		if (negative)
			digits.remove_prefix(1);
		int base = 10;
		if (startsWith(digits, "0x") || startsWith(digits, "0X")) {
			base = 16;
			digits.remove_prefix(2);
		}
		if (digits.empty())
			return fail("not a number: '%s'", shown(text).text);
		int64_t magnitude = 0;
		for (char c : digits) {
			int digit = hexDigit(c);
			if (digit < 0 || digit >= base)
				return fail("not a number: '%s'", shown(text).text);
			// Far past any range asked for, and long before int64_t overflows.
			if (magnitude > (int64_t{1} << 40))
				return fail("out of range: '%s'", shown(text).text);
			magnitude = magnitude * base + digit;
		}
		value = negative ? -magnitude : magnitude;
		if (value < min || value > max)
			return fail("out of range: '%s'", shown(text).text);
		return true;
	}

	bool real(std::string_view text, double &value) const
	{
		char copy[64];
		if (text.empty() || text.size() >= sizeof copy)
			return fail("not a number: '%s'", shown(text).text);
		memcpy(copy, text.data(), text.size());
		copy[text.size()] = '\0';
		char *end = nullptr;
		value = strtod(copy, &end); // nan, -nan, inf and -inf too: a device may answer them
		if (*end != '\0')
			return fail("not a number: '%s'", shown(text).text);
		return true;
	}

	// Seconds with at most six decimals, into microseconds.
	bool time(std::string_view text, int64_t &micros) const
	{
		size_t dot = std::min(text.find('.'), text.size());
		std::string_view whole(text.data(), dot);
		std::string_view fraction = dot < text.size() ? std::string_view(text.data() + dot + 1, text.size() - dot - 1) : "";
		int64_t seconds = 0;
		bool digits = !whole.empty() && whole.size() <= 12 && fraction.size() <= 6 && (dot == text.size() || !fraction.empty());
		for (char c : whole)
			digits = digits && c >= '0' && c <= '9';
		for (char c : fraction)
			digits = digits && c >= '0' && c <= '9';
		if (!digits)
			return fail("not a time in seconds: '%s'", shown(text).text);
		for (char c : whole)
			seconds = seconds * 10 + (c - '0');
		int64_t part = 0;
		for (size_t i = 0; i < 6; ++i)
			part = part * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
		micros = seconds * 1000000 + part;
		return true;
	}

	static constexpr bool isStamp(std::string_view text)
	{
		constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddddddZ";
		if (text.size() != shape.size())
			return false;
		for (size_t i = 0; i < shape.size(); ++i)
			if (shape[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != shape[i])
				return false;
		return true;
	}

	bool hexPayload(std::string_view text)
	{
		if (text.size() % 2 != 0)
			return fail("hex= needs pairs of hex digits");
		for (size_t i = 0; i < text.size(); i += 2) {
			int high = hexDigit(text[i]);
			int low = hexDigit(text[i + 1]);
			if (high < 0 || low < 0)
				return fail("hex= needs pairs of hex digits");
			sink.put(static_cast<char>(high << 4 | low));
		}
		return true;
	}

	// A quoted text with C escapes: \n \t \r \0 \\ \" and \xHH.
	bool textPayload()
	{
		if (rest.empty() || rest.front() != '"')
			return fail("text= needs a quoted text");
		rest.remove_prefix(1);
		while (!rest.empty() && rest.front() != '"') {
			char c = rest.front();
			rest.remove_prefix(1);
			if (c == '\\') {
				if (rest.empty())
					break;
				char escape = rest.front();
				rest.remove_prefix(1);
				switch (escape) {
				case 'n': c = '\n'; break;
				case 't': c = '\t'; break;
				case 'r': c = '\r'; break;
				case '0': c = '\0'; break;
				case '\\':
				case '"': c = escape; break;
				case 'x': {
					int high = rest.size() >= 2 ? hexDigit(rest[0]) : -1;
					int low = rest.size() >= 2 ? hexDigit(rest[1]) : -1;
					if (high < 0 || low < 0)
						return fail("\\x needs two hex digits");
					c = static_cast<char>(high << 4 | low);
					rest.remove_prefix(2);
					break;
				}
				default: return fail("unknown escape '\\%s'", shown({&escape, 1}).text);
				}
			}
			sink.put(c);
		}
		if (rest.empty())
			return fail("text= is not closed by a quote");
		rest.remove_prefix(1);
		return true;
	}

	// The value of a key of integer form, as the key's table entry (or,
	// for a capacity, the operation's parameter) bounds it.
	bool integerOf(Operation operation, const KeyInfo &key, int64_t &value)
	{
		int64_t min = key.min, max = key.max;
		if (key.form == Form::capacity) {
			min = operation == opEvent ? 0 : INT32_MIN;
			max = operation == opEvent ? UINT32_MAX : INT32_MAX;
		}
		return integer(bareValue(), min, max, value);
	}

	bool keyValue(Operation operation, bool beforeArrow, Response &response)
	{
		std::string_view name = word();
		if (rest.empty() || rest.front() != '=')
			return fail("expected key=value, found '%s'", shown(name).text);
		rest.remove_prefix(1);
		const KeyInfo *found = std::find_if(std::begin(keys), std::end(keys), [&](const KeyInfo &k) { return k.name == name; });
		if (found == std::end(keys) || (found->operations & (1U << operation)) == 0)
			return fail("%.*s takes no key '%s'", static_cast<int>(operationNames[operation].size()),
				    operationNames[operation].data(), shown(name).text);
		if (found->input != beforeArrow)
			return fail("%s= goes %s '->'", shown(name).text,
				    beforeArrow ? "after" : "before");
		const Key key = static_cast<Key>(found - std::begin(keys));
		// A line says one thing: a key given twice, or two keys that
		// give one out-value, would mean whichever came last.
		if ((response.given & bit(key) & ~joinedKeys) != 0)
			return fail("%s= is given twice", shown(name).text);
		if ((key == keyCount && response.gives(keyClimb)) || (key == keyClimb && response.gives(keyCount)))
			return fail("count= and climb= both give the count");
		response.given |= bit(key);
		switch (found->form) {
		case Form::hex: return hexPayload(bareValue());
		case Form::text: return textPayload();
		case Form::real: return real(bareValue(), key == keyLat ? response.latitude : response.longitude);
		case Form::selector: {
			std::string_view value = bareValue();
			if (value != "null" && value != "set")
				return fail("selector= is null or set, not '%s'", shown(value).text);
			response.input = value == "set";
			return true;
		}
		case Form::time: return time(bareValue(), key == keyAt ? response.at : response.until);
		case Form::stamp: {
			response.began = bareValue();
			if (!isStamp(response.began))
				return fail("%s= is a time as 2026-12-19T14:03:05.123456Z, not '%s'", shown(name).text,
					    shown(response.began).text);
			return true;
		}
		case Form::integer:
		case Form::capacity: break;
		}
		int64_t parsed = 0;
		if (!integerOf(operation, *found, parsed))
			return false;
		switch (key) {
		case keySize: response.size = static_cast<int32_t>(parsed); break;
		case keyRepeat: response.payloadTotal = static_cast<uint64_t>(parsed); break;
		case keyNul: response.nul = parsed == 1; break;
		case keyCalls: response.calls = parsed; break;
		case keyCapacity:
		case keyReset: response.input = parsed; break;
		case keyClimb:
			if (parsed == 0)
				return fail("climb=0 never climbs");
			response.climb = static_cast<uint32_t>(parsed);
			break;
		default: response.number = static_cast<uint32_t>(parsed); break; // any 32-bit pattern
		}
		return true;
	}

	// "operation [input=value ...] -> result [key=value ...]" into
	// response; a comment or blank line gives operationCount.
	bool line(std::string_view text, Operation &operation, Response &response)
	{
		rest = text;
		operation = operationCount;
		skipBlanks();
		if (rest.empty() || rest.front() == '#')
			return true;
		std::string_view name = word();
		operation = operationNamed(name);
		if (operation == operationCount)
			return fail("unknown operation '%s'", shown(name).text);

		response = Response{};
		response.nul = true;
		response.lineNumber = lineNumber;
		response.calls = 1;
		response.line = text;
		for (skipBlanks(); !startsWith(rest, "->"); skipBlanks()) {
			if (rest.empty())
				return fail("%s needs '->' and a result code", shown(name).text);
			if (!keyValue(operation, true, response))
				return false;
		}
		rest.remove_prefix(2);
		skipBlanks();
		int64_t result = 0;
		if (rest.empty())
			return fail("%s needs a result code after '->'", shown(name).text);
		if (!integer(bareValue(), INT32_MIN, UINT32_MAX, result))
			return false;
		response.result = static_cast<VELK_RESULT>(static_cast<uint32_t>(result));
		for (skipBlanks(); !rest.empty(); skipBlanks())
			if (!keyValue(operation, false, response))
				return false;

		response.payloadGiven = sink.produced;
		if (!response.gives(keyRepeat))
			response.payloadTotal = response.payloadGiven;
		else if (response.payloadGiven == 0 && response.payloadTotal > 0)
			return fail("repeat= needs hex= or text= to repeat");
		return true;
	}
};

// The writer: one call as a line, what the tool passed in, the result, and
// every out-value as the tool holds it after the call. Payloads are written
// whole (hex= for an event, text= with escapes for a status screen), so
// that a line replays exactly what the tool saw.
class CallLine {
public:
	static constexpr size_t longest = 1 << 18; // bytes in a line

	// Each call's line, made ready for CallLog::write.
	CallLine &open(VELK_RESULT result) { return start(opOpen).arrow(result); }
	CallLine &close(VELK_RESULT result) { return start(opClose).arrow(result); }
	CallLine &count(VELK_RESULT result, int32_t count) { return start(opCount).arrow(result).number(keyCount, count); }
	CallLine &pellor(VELK_RESULT result, int16_t rssi) { return start(opPellor).arrow(result).number(keyRssi, rssi); }

	CallLine &wakeup(uint8_t reset, VELK_RESULT result, uint32_t count)
	{
		return start(opWakeup).number(keyReset, reset).arrow(result).number(keyCount, count);
	}

	// The bytes the tool holds under the length reported, as far as its
	// buffer goes.
	CallLine &event(uint32_t capacity, VELK_RESULT result, const uint8_t *buffer, uint32_t length)
	{
		start(opEvent).number(keyCapacity, capacity).arrow(result).number(keyLength, length).key(keyHex);
		constexpr char digits[] = "0123456789abcdef";
		for (uint8_t byte : std::span(buffer, std::min(capacity, length)))
			put({digits[byte >> 4], digits[byte & 0xF]});
		return *this;
	}

	// The text up to its NUL, or the whole buffer and nul=0 when it
	// holds none.
	CallLine &status(int32_t capacity, VELK_RESULT result, const char *screen, int32_t size)
	{
		size_t offered = capacity > 0 ? static_cast<size_t>(capacity) : 0;
		size_t length = 0; // to the NUL: a loop, where strnlen would cost the simulator an import
		while (length < offered && screen[length] != '\0')
			++length;
		start(opStatus).number(keyCapacity, capacity).arrow(result).number(keySize, size).key(keyText);
		put({'"'});
		for (unsigned char c : std::span(reinterpret_cast<const unsigned char *>(screen), length)) {
			char escaped[4];
			size_t escapedLength = escapeByte(c, escaped);
			for (size_t i = 0; i < escapedLength; ++i)
				put({escaped[i]});
		}
		put({'"'});
		if (length == offered)
			number(keyNul, 0);
		return *this;
	}

	// The fewest digits that read back as the same double.
	CallLine &location(bool selector, VELK_RESULT result, double latitude, double longitude)
	{
		start(opLocation).key(keySelector).add("%s", selector ? "set" : "null").arrow(result);
		key(keyLat).real(latitude);
		key(keyLon).real(longitude);
		return *this;
	}

	// What the call was and gave, before its time: two calls alike are
	// two lines alike whenever they came.
	std::string_view body() const { return {text, used}; }

	// The line with its newline.
	std::span<char> finished()
	{
		text[used++] = '\n';
		return {text, used};
	}

	// The line with when the call returned (and, for an open, the run's
	// wall-clock origin) and its newline.
	std::span<char> finished(int64_t at, std::string_view began = {})
	{
		key(keyAt).seconds(at, false);
		if (!began.empty())
			key(keyBegan).add("%.*s", static_cast<int>(began.size()), began.data());
		return finished();
	}

	// The finished line with " calls=DIGITS" before its newline.
	std::span<char> counted(const char *digits)
	{
		const std::string_view calls = keys[keyCalls].name;
		used += static_cast<size_t>(snprintf(text + used, sizeof text - used, " %.*s=%s\n",
						     static_cast<int>(calls.size()), calls.data(), digits));
		return {text, used};
	}

	// The line that answers the calls after the first alike: the second's
	// time, then the count and the last one's time, side by side so that
	// one write in place brings both up to date.
	std::span<char> counted(int64_t at, const char *digits, int64_t until)
	{
		key(keyAt).seconds(at, false);
		key(keyCalls).add("%s", digits);
		key(keyUntil).seconds(until, true);
		return finished();
	}

	// Seconds to the microsecond; wide, of a width that never changes:
	// written again in place.
	static constexpr int wideSeconds = 10;
	static constexpr size_t wideLength = wideSeconds + 7;
	static int writeSeconds(char *into, size_t size, int64_t micros, bool wide)
	{
		return snprintf(into, size, "%0*lld.%06lld", wide ? wideSeconds : 1, static_cast<long long>(micros / 1000000),
				static_cast<long long>(micros % 1000000));
	}

	bool wasCut() const { return cut; }
	void clear() { used = 0, cut = false; }

private:
	__attribute__((format(printf, 2, 3))) CallLine &add(const char *format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		int length = vsnprintf(text + used, room - used, format, arguments);
		va_end(arguments);
		if (length < 0 || static_cast<size_t>(length) >= room - used)
			cut = true;
		used = std::min(used + static_cast<size_t>(std::max(length, 0)), room - 1);
		return *this;
	}

	CallLine &start(Operation operation)
	{
		return add("%.*s", static_cast<int>(operationNames[operation].size()), operationNames[operation].data());
	}

	CallLine &arrow(VELK_RESULT result) { return add(" -> %d", result); }

	// " name=", for the value that follows.
	CallLine &key(Key key) { return add(" %.*s=", static_cast<int>(keys[key].name.size()), keys[key].name.data()); }

	CallLine &number(Key name, long long value) { return key(name).add("%lld", value); }

	void put(std::initializer_list<char> characters)
	{
		if (used + characters.size() >= room) {
			cut = true;
			return;
		}
		for (char c : characters)
			text[used++] = c;
	}

	CallLine &seconds(int64_t micros, bool wide)
	{
		char digits[32];
		writeSeconds(digits, sizeof digits, micros, wide);
		return add("%s", digits);
	}

	void real(double value)
	{
		char digits[32];
		for (int precision = 1; precision <= 17; ++precision) {
			snprintf(digits, sizeof digits, "%.*g", precision, value);
			if (strtod(digits, nullptr) == value)
				break;
		}
		add("%s", digits);
	}

	// What a line may hold, with room beyond for its newline and a count.
	static constexpr size_t room = longest - 32;
	char text[longest] = {};
	size_t used = 0;
	bool cut = false;
};
