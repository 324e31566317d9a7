// SPDX-License-Identifier: MIT
// The framework simulator: a stand-in liborvano.so for hosts without the
// device's framework. With no setting it plays a believable default device;
// ORVANO_SIM_SCENARIO names a scenario file that scripts its answers, and
// ORVANO_SIM_TRACE names a file that receives one line per call. See
// README.md beside this file.
//
// It allocates nothing and makes no system call on a query unless tracing,
// so that what a tool costs can be measured through it.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "orvano.h"

constexpr char libraryName[] = "orvano-sim";
#include "library_support.h"

#define ORVANO_API extern "C" __attribute__((visibility("default")))

namespace {

enum Operation { opOpen, opClose, opCount, opEvent, opLocation, opStatus, opWakeup, opPellor, operationCount };

constexpr std::string_view operationNames[operationCount] = {
	"open", "close", "count", "event", "location", "status", "wakeup", "pellor",
};

enum Key : unsigned {
	keyCount = 1U << 0,
	keyLength = 1U << 1,
	keyHex = 1U << 2,
	keyText = 1U << 3,
	keyRepeat = 1U << 4,
	keyLat = 1U << 5,
	keyLon = 1U << 6,
	keySize = 1U << 7,
	keyNul = 1U << 8,
	keyRssi = 1U << 9,
	// What the tool passed in: when a line gives it, a call must match.
	keyCapacity = 1U << 10,
	keyReset = 1U << 11,
	keySelector = 1U << 12,
	keyCalls = 1U << 13, // the line answers this many calls in a row
	keyClimb = 1U << 14, // the count climbs by one every this many ms
};

constexpr unsigned inputKeys = keyCapacity | keyReset | keySelector;

struct KeyName {
	std::string_view name;
	Key key;
};

constexpr KeyName keyNames[] = {
	{"count", keyCount}, {"length", keyLength}, {"hex", keyHex},   {"text", keyText}, {"repeat", keyRepeat},
	{"lat", keyLat},     {"lon", keyLon},       {"size", keySize}, {"nul", keyNul},   {"rssi", keyRssi},
	{"capacity", keyCapacity}, {"reset", keyReset}, {"selector", keySelector}, {"calls", keyCalls},
	{"climb", keyClimb},
};

constexpr unsigned payloadKeys = keyHex | keyText | keyRepeat;

constexpr unsigned keysOf[operationCount] = {
	keyCalls,
	keyCalls,
	keyCalls | keyCount,
	keyCalls | keyCapacity | keyLength | payloadKeys,
	keyCalls | keySelector | keyLat | keyLon,
	keyCalls | keyCapacity | keySize | keyNul | payloadKeys,
	keyCalls | keyReset | keyCount | keyClimb,
	keyCalls | keyRssi,
};

// One scripted answer: the result and the out-values to write, whether the
// call succeeds or not. An out-value not given is left untouched. The
// payload stays in the scenario's text, and is decoded from its line
// straight into the tool's buffer.
struct Response {
	VELK_RESULT result;
	unsigned given;    // Key bits
	uint32_t number;   // count, event length or rssi
	int32_t size;      // status size written back
	double latitude;
	double longitude;
	uint64_t payloadGiven; // bytes the payload keys give
	uint64_t payloadTotal; // after repeat=
	bool nul;
	int64_t input;          // capacity or reset flag passed in, or 1 for selector=set
	int64_t calls;          // answered in a row before the next line
	int lineNumber;         // in the scenario, for reports of a call that does not match
	std::string_view line;  // its text, whose payload keys are decoded at each call
	const char *bytes;      // or the payload itself, for the default device
};

// The scenario is read into a buffer of fixed size, or, when longer, read
// where it lies: a regular file is mapped, never copied, and each
// operation keeps a place in it, so that a recording of any length
// replays in the same memory. Pages read are given back to the kernel as
// the replay moves on.
const char *scenarioPath;
std::string_view scenario;
void *mapped;
size_t mappedLength;
size_t released; // bytes at the start of the mapping handed back
char scenarioBuffer[1 << 18];
constexpr uint64_t longestMapped = uint64_t{1} << 30;
constexpr size_t releaseStep = size_t{1} << 20;

// Each operation plays its lines in order; its last line repeats.
struct Script {
	size_t line;      // offset of the current line in the scenario
	size_t last;      // of the operation's last line
	int lineNumber;   // of the current line
	int64_t answered; // calls answered by the current line
	bool scripted;    // the scenario has lines for it
	bool read;        // readLines holds the current line, read once for all its calls
};

Script scripts[operationCount];
Response readLines[operationCount]; // apart, so that an open resets the scripts quickly

// The trace: a line per call, a run of identical calls counted.
CallLog traceLog;
CallLine traceLine;
bool traceOpened;
bool traceFailed;

// False when the trace was asked for and cannot be written.
bool openTrace()
{
	if (traceOpened)
		return !traceFailed;
	traceOpened = true;
	const char *path = getenv("ORVANO_SIM_TRACE");
	if (path == nullptr)
		return true;
	traceFailed = !traceLog.open(path);
	if (traceFailed)
		complain("%s: %s", path, strerror(errno));
	return !traceFailed;
}

bool tracing()
{
	openTrace();
	return traceLog.isOpen();
}


// ---- The scenario file ----

// The operation of this word, or operationCount.
Operation named(std::string_view name)
{
	const std::string_view *found = std::find(std::begin(operationNames), std::end(operationNames), name);
	return static_cast<Operation>(found - std::begin(operationNames));
}

int hexDigit(char c)
{
	return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

bool isBlank(char c)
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

struct Parser {
	const char *path;
	int lineNumber;
	std::string_view rest; // of the current line
	Sink sink;

	__attribute__((format(printf, 2, 3))) bool fail(const char *format, ...) const
	{
		char message[256];
		va_list arguments;
		va_start(arguments, format);
		vsnprintf(message, sizeof message, format, arguments);
		va_end(arguments);
		complain("%s:%d: %s", path, lineNumber, message);
		return false;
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
		std::string_view found = rest.substr(0, end);
		rest.remove_prefix(end);
		return found;
	}

	std::string_view bareValue()
	{
		size_t end = 0;
		while (end < rest.size() && !isBlank(rest[end]))
			++end;
		std::string_view found = rest.substr(0, end);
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
		if (digits.starts_with("0x") || digits.starts_with("0X")) {
			base = 16;
			digits.remove_prefix(2);
		}
		if (digits.empty())
			return fail("not a number: '%.*s'", static_cast<int>(text.size()), text.data());
		int64_t magnitude = 0;
		for (char c : digits) {
			int digit = hexDigit(c);
			if (digit < 0 || digit >= base)
				return fail("not a number: '%.*s'", static_cast<int>(text.size()), text.data());
			// Far past any range asked for, and long before int64_t overflows.
			if (magnitude > (int64_t{1} << 40))
				return fail("out of range: '%.*s'", static_cast<int>(text.size()), text.data());
			magnitude = magnitude * base + digit;
		}
		value = negative ? -magnitude : magnitude;
		if (value < min || value > max)
			return fail("out of range: '%.*s'", static_cast<int>(text.size()), text.data());
		return true;
	}

	// Any 32-bit pattern, written signed or unsigned.
	bool bits32(std::string_view text, uint32_t &value) const
	{
		int64_t parsed = 0;
		if (!integer(text, INT32_MIN, UINT32_MAX, parsed))
			return false;
		value = static_cast<uint32_t>(parsed);
		return true;
	}

	bool real(std::string_view text, double &value) const
	{
		char copy[64];
		if (text.empty() || text.size() >= sizeof copy)
			return fail("not a number: '%.*s'", static_cast<int>(text.size()), text.data());
		memcpy(copy, text.data(), text.size());
		copy[text.size()] = '\0';
		char *end = nullptr;
		value = strtod(copy, &end);
		if (*end != '\0' || !isfinite(value))
			return fail("not a number: '%.*s'", static_cast<int>(text.size()), text.data());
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
				default: return fail("unknown escape '\\%c'", escape);
				}
			}
			sink.put(c);
		}
		if (rest.empty())
			return fail("text= is not closed by a quote");
		rest.remove_prefix(1);
		return true;
	}

	bool keyValue(Operation operation, bool beforeArrow, Response &response)
	{
		std::string_view name = word();
		if (rest.empty() || rest.front() != '=')
			return fail("expected key=value, found '%.*s'", static_cast<int>(name.size()), name.data());
		rest.remove_prefix(1);
		const KeyName *known = std::find_if(std::begin(keyNames), std::end(keyNames),
						    [&](const KeyName &k) { return k.name == name; });
		if (known == std::end(keyNames) || (keysOf[operation] & known->key) == 0)
			return fail("%.*s takes no key '%.*s'", static_cast<int>(operationNames[operation].size()),
				    operationNames[operation].data(), static_cast<int>(name.size()), name.data());
		if (((known->key & inputKeys) != 0) != beforeArrow)
			return fail("%.*s= goes %s '->'", static_cast<int>(name.size()), name.data(),
				    beforeArrow ? "after" : "before");
		response.given |= known->key;
		int64_t parsed = 0;
		switch (known->key) {
		case keyHex: return hexPayload(bareValue());
		case keyText: return textPayload();
		case keyCount:
		case keyLength: return bits32(bareValue(), response.number);
		case keyRssi:
			if (!integer(bareValue(), INT16_MIN, INT16_MAX, parsed))
				return false;
			response.number = static_cast<uint32_t>(parsed);
			return true;
		case keySize:
			if (!integer(bareValue(), INT32_MIN, INT32_MAX, parsed))
				return false;
			response.size = static_cast<int32_t>(parsed);
			return true;
		case keyRepeat:
			if (!integer(bareValue(), 0, UINT32_MAX, parsed))
				return false;
			response.payloadTotal = static_cast<uint64_t>(parsed);
			return true;
		case keyNul:
			if (!integer(bareValue(), 0, 1, parsed))
				return false;
			response.nul = parsed == 1;
			return true;
		case keyCapacity:
			return integer(bareValue(), operation == opEvent ? 0 : INT32_MIN,
				       operation == opEvent ? UINT32_MAX : INT32_MAX, response.input);
		case keyReset: return integer(bareValue(), 0, UINT8_MAX, response.input);
		case keyCalls: return integer(bareValue(), 1, UINT32_MAX, response.calls);
		case keyClimb: return bits32(bareValue(), response.number) && (response.number != 0 || fail("climb=0 never climbs"));
		case keySelector: {
			std::string_view value = bareValue();
			if (value != "null" && value != "set")
				return fail("selector= is null or set, not '%.*s'", static_cast<int>(value.size()), value.data());
			response.input = value == "set";
			return true;
		}
		case keyLat: return real(bareValue(), response.latitude);
		case keyLon: return real(bareValue(), response.longitude);
		}
		return false;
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
		operation = named(name);
		if (operation == operationCount)
			return fail("unknown operation '%.*s'", static_cast<int>(name.size()), name.data());

		response = Response{};
		response.nul = true;
		response.lineNumber = lineNumber;
		response.calls = 1;
		response.line = text;
		for (skipBlanks(); !rest.starts_with("->"); skipBlanks()) {
			if (rest.empty())
				return fail("%.*s needs '->' and a result code", static_cast<int>(name.size()), name.data());
			if (!keyValue(operation, true, response))
				return false;
		}
		rest.remove_prefix(2);
		skipBlanks();
		uint32_t result = 0;
		if (rest.empty())
			return fail("%.*s needs a result code after '->'", static_cast<int>(name.size()), name.data());
		if (!bits32(bareValue(), result))
			return false;
		response.result = static_cast<VELK_RESULT>(result);
		for (skipBlanks(); !rest.empty(); skipBlanks())
			if (!keyValue(operation, false, response))
				return false;

		response.payloadGiven = sink.produced;
		if ((response.given & keyRepeat) == 0)
			response.payloadTotal = response.payloadGiven;
		else if (response.payloadGiven == 0 && response.payloadTotal > 0)
			return fail("repeat= needs hex= or text= to repeat");
		return true;
	}
};

// Offsets here are never past the end; substr would check, and bring in
// the C++ runtime to throw.
std::string_view lineAt(size_t offset)
{
	std::string_view text(scenario.data() + offset, scenario.size() - offset);
	return {text.data(), std::min(text.find('\n'), text.size())};
}

// The offset after the line at offset, or the scenario's length.
size_t lineAfter(size_t offset)
{
	size_t end = scenario.find('\n', offset);
	return end == std::string_view::npos ? scenario.size() : end + 1;
}

// Hands back to the kernel the pages well behind offset; read again, they
// come back from the file.
void releaseBehind(size_t offset)
{
	if (mapped == nullptr || offset < released + releaseStep)
		return;
	size_t upTo = offset - offset % releaseStep;
	madvise(static_cast<char *>(mapped) + released, upTo - released, MADV_DONTNEED);
	released = upTo;
}

void forgetScenario()
{
	if (mapped != nullptr)
		munmap(mapped, mappedLength);
	mapped = nullptr;
	scenario = {};
	std::fill(std::begin(scripts), std::end(scripts), Script{});
}

bool tooLong(const char *path, uint64_t holds)
{
	complain("%s: longer than %llu bytes, more than the simulator holds", path, static_cast<unsigned long long>(holds));
	return false;
}

// A scenario longer than the buffer: mapped, if it is a regular file,
// which alone can be sought; its size is where its end is.
bool mapScenario(int fd, const char *path)
{
	off_t size = lseek(fd, 0, SEEK_END);
	if (size < 0 && errno == ESPIPE)
		return tooLong(path, sizeof scenarioBuffer - 1);
	if (size < 0 || static_cast<uint64_t>(size) > longestMapped)
		return tooLong(path, longestMapped);
	mappedLength = static_cast<size_t>(size);
	mapped = mmap(nullptr, mappedLength, PROT_READ, MAP_PRIVATE, fd, 0);
	if (mapped == MAP_FAILED) {
		mapped = nullptr;
		complain("%s: %s", path, strerror(errno));
		return false;
	}
	scenario = {static_cast<const char *>(mapped), mappedLength};
	return true;
}

// The whole text, or false with one line on standard error. A scenario
// that fits the buffer is read into it, a longer one mapped. (No fstat:
// its symbol version alone would cost every run of a tool a thousand
// instructions in the loader.)
bool loadScenario(const char *path)
{
	int fd = keepAboveStandard(open(path, O_RDONLY | O_CLOEXEC));
	if (fd < 0) {
		complain("%s: %s", path, strerror(errno));
		return false;
	}
	size_t length = 0;
	bool loaded = true;
	while (length < sizeof scenarioBuffer) {
		ssize_t got = read(fd, scenarioBuffer + length, sizeof scenarioBuffer - length);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0) {
			if (got < 0)
				complain("%s: %s", path, strerror(errno));
			loaded = got == 0;
			break;
		}
		length += static_cast<size_t>(got);
	}
	if (loaded && length < sizeof scenarioBuffer)
		scenario = {scenarioBuffer, length};
	else if (loaded)
		loaded = mapScenario(fd, path);
	close(fd);
	return loaded;
}

// Reads the scenario through once, so that a line that cannot be
// understood fails the open, and finds each operation's first and last
// lines.
bool readScenario(const char *path)
{
	if (!loadScenario(path))
		return false;
	Parser parser{path, 0, {}, {}};
	for (size_t offset = 0; offset < scenario.size(); offset = lineAfter(offset)) {
		++parser.lineNumber;
		Operation operation = operationCount;
		Response response;
		parser.sink = Sink{};
		if (!parser.line(lineAt(offset), operation, response))
			return false;
		if (operation != operationCount) {
			Script &script = scripts[operation];
			if (!script.scripted) {
				script.scripted = true;
				script.line = offset;
				script.lineNumber = parser.lineNumber;
			}
			script.last = offset;
		}
		releaseBehind(offset);
	}
	released = 0;
	return true;
}

// The operation of a line, or operationCount for a comment or blank.
Operation operationOf(std::string_view line)
{
	Parser parser{scenarioPath, 0, line, {}};
	parser.skipBlanks();
	return named(parser.word());
}

// The line that answers this call, if the scenario has lines for the
// operation; moves on past it once it has answered its calls.
const Response *nextResponse(Operation operation)
{
	Script &script = scripts[operation];
	if (!script.scripted)
		return nullptr;
	Response &current = readLines[operation];
	if (!script.read) {
		Parser parser{scenarioPath, script.lineNumber, {}, {}};
		Operation parsed = operationCount;
		if (!parser.line(lineAt(script.line), parsed, current) || parsed != operation) {
			// Only a file changed under the replay gets here.
			current = Response{};
			current.result = VELK_RESULT_ERROR;
		}
		script.read = true;
	}
	// Moving on leaves current as it is, to answer this call; the next
	// call reads the next line.
	if (script.line != script.last && ++script.answered >= current.calls) {
		script.answered = 0;
		script.read = false;
		do {
			script.line = lineAfter(script.line);
			++script.lineNumber;
		} while (script.line < script.last && operationOf(lineAt(script.line)) != operation);
		releaseBehind(script.line);
	}
	return &current;
}

// A line that gives what the tool passed in is checked against the call; a
// call that differs is reported, and answered as the line says.
void checkInput(const Response &response, Key key, const char *name, int64_t passed)
{
	if ((response.given & key) == 0 || response.input == passed)
		return;
	complain("%s:%d: called with %s=%lld, the line says %s=%lld", scenarioPath, response.lineNumber, name,
		 static_cast<long long>(passed), name, static_cast<long long>(response.input));
}

// The selector is written null or set, not as a number.
void checkSelector(const Response &response, bool passed)
{
	if ((response.given & keySelector) == 0 || (response.input != 0) == passed)
		return;
	complain("%s:%d: called with selector=%s, the line says selector=%s", scenarioPath, response.lineNumber,
		 passed ? "set" : "null", response.input ? "set" : "null");
}

// Writes the response's payload, repeated to its total, into at most
// the destination's size; returns the bytes written.
uint32_t writePayload(const Response &response, std::span<char> destination)
{
	size_t total = static_cast<size_t>(std::min<uint64_t>(response.payloadTotal, destination.size()));
	if (response.bytes != nullptr) {
		memcpy(destination.data(), response.bytes, std::min(total, static_cast<size_t>(response.payloadGiven)));
	} else {
		Parser parser{scenarioPath, response.lineNumber, {}, Sink{destination.first(total), 0}};
		Operation operation = operationCount;
		Response again{};
		parser.line(response.line, operation, again);
	}
	// Each byte past the payload is the one a payload's length before it.
	for (size_t i = static_cast<size_t>(std::min<uint64_t>(response.payloadGiven, total)); i < total; ++i)
		destination[i] = destination[i - static_cast<size_t>(response.payloadGiven)];
	return static_cast<uint32_t>(total);
}

// ---- The default device ----
//
// A scenario of one line per operation, as scenarios/default.txt writes it,
// held as the lines it reads to: each call of a library function takes its
// answer from a scenario's line or from here, and writes it the same way.

constexpr char defaultEvent[] =
	"NORB\x01\x07\x00\x61"
	"cell=24018 rsrp=-97 rsrq=-11 sinr=12 band=20\x00\x1e"
	"drops=0 handovers=2 uptime=86113s\x0a\xff\x00\x03"
	"qos=ok";

constexpr char defaultStatus[] =
	"=== QoS status ===\n"
	"Server        : connected (orvano 4.2)\n"
	"Radio link    : up, band 20, channel 6300\n"
	"Signal (RSSI) : -71 dBm\n"
	"Quality       : RSRP -97 dBm, RSRQ -11 dB, SINR 12 dB\n"
	"Events queued : 3 (oldest 00:02:41 ago)\n"
	"Wake-ups      : since last reset, see sodrel\n"
	"Data          : tx 1.2 MB, rx 8.9 MB\n";

constexpr Response defaultLine(unsigned given = 0, uint32_t number = 0)
{
	Response line{};
	line.given = given;
	line.number = number;
	line.nul = true;
	line.calls = 1;
	return line;
}

constexpr Response defaultPayload(std::string_view payload)
{
	Response line = defaultLine(keyHex);
	line.bytes = payload.data();
	line.payloadGiven = line.payloadTotal = payload.size();
	return line;
}

constexpr Response defaultLocation(double latitude, double longitude)
{
	Response line = defaultLine(keyLat | keyLon);
	line.latitude = latitude;
	line.longitude = longitude;
	return line;
}

// The wake-up count climbs by one every 15 ms from the open or the last
// reset, so that a monitor sees it reach 100 in a second and a half.
constexpr Response defaultDevice[operationCount] = {
	defaultLine(),
	defaultLine(),
	defaultLine(keyCount, 3),
	defaultPayload({defaultEvent, sizeof defaultEvent - 1}),
	defaultLocation(57.70887, 11.97456),
	defaultPayload({defaultStatus, sizeof defaultStatus - 1}),
	defaultLine(keyClimb, 15),
	defaultLine(keyRssi, static_cast<uint16_t>(-71)),
};

// The scenario's line for this call, or the default device's.
const Response &answer(Operation operation)
{
	const Response *scripted = nextResponse(operation);
	return scripted != nullptr ? *scripted : defaultDevice[operation];
}

// A count that climbs by one every period ms from the open or the last
// call with reset 1, and by at most one a call: a caller that polls late
// sees the next value, never a jump past one (past 100, say), so that the
// clock sets the pace and never the sequence. The clock is read through the
// vDSO: no system call.
timespec climbBase;
bool climbStarted;
uint32_t climbed; // the count last answered

uint32_t climbingCount(uint8_t reset, uint32_t period)
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	if (reset != 0 || !climbStarted) {
		climbBase = now;
		climbed = 0;
	}
	climbStarted = true;
	int64_t elapsedMs = (now.tv_sec - climbBase.tv_sec) * 1000 + (now.tv_nsec - climbBase.tv_nsec) / 1000000;
	int64_t due = elapsedMs / period;
	if (due > climbed)
		++climbed;
	return climbed;
}

} // namespace

ORVANO_API VELK_RESULT VELK_Open(void)
{
	KeepErrno keep;
	forgetScenario();
	climbStarted = false;

	VELK_RESULT result = VELK_RESULT_ERROR;
	const char *path = getenv("ORVANO_SIM_SCENARIO");
	scenarioPath = path;
	if (!openTrace() || (path != nullptr && !readScenario(path)))
		forgetScenario();
	else
		result = answer(opOpen).result;
	if (tracing())
		traceLog.write(traceLine.open(result));
	return result;
}

ORVANO_API VELK_RESULT VELK_Close(void)
{
	KeepErrno keep;
	VELK_RESULT result = answer(opClose).result;
	if (tracing())
		traceLog.write(traceLine.close(result));
	return result;
}

ORVANO_API VELK_RESULT VELK_GetPerformanceEventCount(int32_t *count)
{
	KeepErrno keep;
	const Response &response = answer(opCount);
	if (response.given & keyCount)
		*count = static_cast<int32_t>(response.number);
	if (tracing())
		traceLog.write(traceLine.count(response.result, *count));
	return response.result;
}

ORVANO_API VELK_RESULT VELK_GetPerformanceEvent(uint8_t *buffer, uint32_t *length)
{
	KeepErrno keep;
	uint32_t capacity = *length;
	const Response &response = answer(opEvent);
	checkInput(response, keyCapacity, "capacity", capacity);
	if (response.given & payloadKeys) {
		writePayload(response, {reinterpret_cast<char *>(buffer), capacity});
		*length = static_cast<uint32_t>(response.payloadTotal);
	}
	if (response.given & keyLength)
		*length = response.number;
	if (tracing())
		traceLog.write(traceLine.event(capacity, response.result, buffer, *length));
	return response.result;
}

// The declaration is the framework's: selector is not ours to make const.
// cppcheck-suppress constParameter
ORVANO_API VELK_RESULT VELK_GetLocation(void *selector, double *latitude, double *longitude)
{
	KeepErrno keep;
	const Response &response = answer(opLocation);
	checkSelector(response, selector != nullptr);
	if (response.given & keyLat)
		*latitude = response.latitude;
	if (response.given & keyLon)
		*longitude = response.longitude;
	if (tracing())
		traceLog.write(traceLine.location(selector != nullptr, response.result, *latitude, *longitude));
	return response.result;
}

ORVANO_API VELK_RESULT VELK_GetDeviceStatus(char *text, int32_t *size)
{
	KeepErrno keep;
	int32_t capacity = *size;
	std::span<char> destination(text, capacity > 0 ? static_cast<size_t>(capacity) : 0);
	const Response &response = answer(opStatus);
	checkInput(response, keyCapacity, "capacity", capacity);
	if (response.given & payloadKeys) {
		uint32_t written = writePayload(response, destination);
		if (response.nul && written < destination.size())
			destination[written] = '\0';
	}
	if (response.given & keySize)
		*size = response.size;
	if (tracing())
		traceLog.write(traceLine.status(capacity, response.result, text, *size));
	return response.result;
}

ORVANO_API VELK_RESULT VELK_GetWakeupCount(uint32_t *count, uint8_t reset)
{
	KeepErrno keep;
	const Response &response = answer(opWakeup);
	checkInput(response, keyReset, "reset", reset);
	if (response.given & keyClimb)
		*count = climbingCount(reset, response.number);
	else if (response.given & keyCount)
		*count = response.number;
	if (tracing())
		traceLog.write(traceLine.wakeup(reset, response.result, *count));
	return response.result;
}

ORVANO_API VELK_RESULT VELK_Pellor(int16_t *rssi)
{
	KeepErrno keep;
	const Response &response = answer(opPellor);
	if (response.given & keyRssi)
		*rssi = static_cast<int16_t>(response.number);
	if (tracing())
		traceLog.write(traceLine.pellor(response.result, *rssi));
	return response.result;
}
