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
};

struct KeyName {
	std::string_view name;
	Key key;
};

constexpr KeyName keyNames[] = {
	{"count", keyCount}, {"length", keyLength}, {"hex", keyHex},   {"text", keyText}, {"repeat", keyRepeat},
	{"lat", keyLat},     {"lon", keyLon},       {"size", keySize}, {"nul", keyNul},   {"rssi", keyRssi},
	{"capacity", keyCapacity}, {"reset", keyReset}, {"selector", keySelector}, {"calls", keyCalls},
};

constexpr unsigned payloadKeys = keyHex | keyText | keyRepeat;

constexpr unsigned keysOf[operationCount] = {
	keyCalls,
	keyCalls,
	keyCalls | keyCount,
	keyCalls | keyCapacity | keyLength | payloadKeys,
	keyCalls | keySelector | keyLat | keyLon,
	keyCalls | keyCapacity | keySize | keyNul | payloadKeys,
	keyCalls | keyReset | keyCount,
	keyCalls | keyRssi,
};

// One scripted answer: the result and the out-values to write, whether the
// call succeeds or not. An out-value not given is left untouched.
struct Response {
	VELK_RESULT result;
	unsigned given;    // Key bits
	uint32_t number;   // count, event length or rssi
	int32_t size;      // status size written back
	double latitude;
	double longitude;
	uint32_t payloadOffset; // into payloadPool
	uint32_t payloadLength; // bytes given
	uint32_t payloadTotal;  // after repeat=
	bool nul;
	int64_t input;          // capacity or reset flag passed in, or 1 for selector=set
	int64_t calls;          // answered in a row before the next line
	int lineNumber;         // in the scenario, for reports of a call that does not match
};

constexpr int maxResponses = 256;

// Each operation plays its responses in order; the last one repeats.
struct Script {
	Response responses[maxResponses];
	int count;
	int played;        // lines done with
	int64_t answered;  // calls answered by the current line
};

Script scripts[operationCount];
const char *scenarioPath;
char payloadPool[1 << 16];
uint32_t payloadUsed;
char scenarioText[1 << 18];

// Moves a new descriptor above 2, so that a tool started with standard
// input, output or error closed never finds our files there.
int keepAboveStandard(int fd)
{
	if (fd < 0 || fd > 2)
		return fd;
	int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
	close(fd);
	return high;
}

// The trace is written with one write per call, unbuffered, so that it
// holds every call made before the tool was killed.
int traceFd = -1;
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
	traceFd = keepAboveStandard(open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
	traceFailed = traceFd < 0;
	if (traceFailed)
		complain("%s: %s", path, strerror(errno));
	return !traceFailed;
}

__attribute__((format(printf, 2, 3))) VELK_RESULT trace(VELK_RESULT result, const char *format, ...)
{
	openTrace();
	if (traceFd < 0)
		return result;
	char line[160];
	va_list arguments;
	va_start(arguments, format);
	int length = std::clamp(vsnprintf(line, sizeof line, format, arguments), 0, static_cast<int>(sizeof line) - 1);
	va_end(arguments);
	length += snprintf(line + length, sizeof line - static_cast<size_t>(length), " -> %d\n", result);
	writeAll(traceFd, line, std::min(static_cast<size_t>(length), sizeof line - 1));
	return result;
}

// ---- The scenario file ----

int hexDigit(char c)
{
	return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

struct Parser {
	const char *path;
	int lineNumber;
	std::string_view rest; // of the current line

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
		while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r'))
			rest.remove_prefix(1);
	}

	std::string_view word()
	{
		size_t end = 0;
		while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t' && rest[end] != '\r' && rest[end] != '=')
			++end;
		std::string_view found = rest.substr(0, end);
		rest.remove_prefix(end);
		return found;
	}

	std::string_view bareValue()
	{
		size_t end = 0;
		while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t' && rest[end] != '\r')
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

	bool appendPayload(char byte) const
	{
		if (payloadUsed >= sizeof payloadPool)
			return fail("payloads exceed %zu bytes in all", sizeof payloadPool);
		payloadPool[payloadUsed++] = byte;
		return true;
	}

	bool hexPayload(std::string_view text) const
	{
		if (text.size() % 2 != 0)
			return fail("hex= needs pairs of hex digits");
		for (size_t i = 0; i < text.size(); i += 2) {
			int high = hexDigit(text[i]);
			int low = hexDigit(text[i + 1]);
			if (high < 0 || low < 0)
				return fail("hex= needs pairs of hex digits");
			if (!appendPayload(static_cast<char>(high << 4 | low)))
				return false;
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
			if (!appendPayload(c))
				return false;
		}
		if (rest.empty())
			return fail("text= is not closed by a quote");
		rest.remove_prefix(1);
		return true;
	}

	bool keyValue(Operation operation, Response &response)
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
			response.payloadTotal = static_cast<uint32_t>(parsed);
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

	// "operation result key=value ...", or a comment or blank line.
	bool line(std::string_view text)
	{
		rest = text;
		skipBlanks();
		if (rest.empty() || rest.front() == '#')
			return true;
		std::string_view name = word();
		const std::string_view *found = std::find(std::begin(operationNames), std::end(operationNames), name);
		if (found == std::end(operationNames))
			return fail("unknown operation '%.*s'", static_cast<int>(name.size()), name.data());
		auto operation = static_cast<Operation>(found - std::begin(operationNames));
		Script &script = scripts[operation];
		if (script.count == maxResponses)
			return fail("more than %d responses for %.*s", maxResponses, static_cast<int>(name.size()), name.data());

		Response &response = script.responses[script.count];
		response = Response{};
		response.nul = true;
		response.payloadOffset = payloadUsed;
		response.lineNumber = lineNumber;
		response.calls = 1;
		skipBlanks();
		uint32_t result = 0;
		if (rest.empty())
			return fail("%.*s needs a result code", static_cast<int>(name.size()), name.data());
		if (!bits32(bareValue(), result))
			return false;
		response.result = static_cast<VELK_RESULT>(result);
		for (skipBlanks(); !rest.empty(); skipBlanks())
			if (!keyValue(operation, response))
				return false;

		response.payloadLength = payloadUsed - response.payloadOffset;
		if ((response.given & keyRepeat) == 0)
			response.payloadTotal = response.payloadLength;
		else if (response.payloadLength == 0 && response.payloadTotal > 0)
			return fail("repeat= needs hex= or text= to repeat");
		++script.count;
		return true;
	}
};

bool readScenario(const char *path)
{
	int fd = keepAboveStandard(open(path, O_RDONLY | O_CLOEXEC));
	if (fd < 0) {
		complain("%s: %s", path, strerror(errno));
		return false;
	}
	size_t length = 0;
	for (;;) {
		ssize_t got = read(fd, scenarioText + length, sizeof scenarioText - length);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0) {
			complain("%s: %s", path, strerror(errno));
			close(fd);
			return false;
		}
		if (got == 0)
			break;
		length += static_cast<size_t>(got);
		if (length == sizeof scenarioText) {
			complain("%s: longer than %zu bytes", path, sizeof scenarioText - 1);
			close(fd);
			return false;
		}
	}
	close(fd);

	Parser parser{path, 0, {}};
	std::string_view text(scenarioText, length);
	while (!text.empty()) {
		size_t end = std::min(text.find('\n'), text.size());
		++parser.lineNumber;
		if (!parser.line(text.substr(0, end)))
			return false;
		text.remove_prefix(std::min(end + 1, text.size()));
	}
	return true;
}

// A line that gives what the tool passed in is checked against the call; a
// call that differs is reported, and answered as the line says.
void checkInput(const Response *response, Key key, const char *name, int64_t passed)
{
	if (response == nullptr || (response->given & key) == 0 || response->input == passed)
		return;
	complain("%s:%d: called with %s=%lld, the line says %s=%lld", scenarioPath, response->lineNumber, name,
		 static_cast<long long>(passed), name, static_cast<long long>(response->input));
}

// The selector is written null or set, not as a number.
void checkSelector(const Response *response, bool passed)
{
	if (response == nullptr || (response->given & keySelector) == 0 || (response->input != 0) == passed)
		return;
	complain("%s:%d: called with selector=%s, the line says selector=%s", scenarioPath, response->lineNumber,
		 passed ? "set" : "null", response->input ? "set" : "null");
}

const Response *nextResponse(Operation operation)
{
	Script &script = scripts[operation];
	if (script.count == 0)
		return nullptr;
	int index = std::min(script.played, script.count - 1);
	if (script.played < script.count && ++script.answered >= script.responses[index].calls) {
		++script.played;
		script.answered = 0;
	}
	return &script.responses[index];
}

// Writes the response's payload, repeated to its total, into at most
// capacity bytes; returns the bytes written.
uint32_t writePayload(const Response &response, std::span<char> destination)
{
	auto given = std::span<const char>(payloadPool + response.payloadOffset, response.payloadLength);
	size_t total = std::min<size_t>(response.payloadTotal, destination.size());
	for (size_t i = 0; i < total; ++i)
		destination[i] = given[i % given.size()];
	return static_cast<uint32_t>(total);
}

// ---- The default device ----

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

// The wake-up count climbs by one every 15 ms from the open or the last
// reset, so that a monitor sees it reach 100 in a second and a half. The
// clock is read through the vDSO: no system call.
timespec wakeupBase;
bool wakeupStarted;

uint32_t defaultWakeupCount(uint8_t reset)
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	if (reset != 0 || !wakeupStarted)
		wakeupBase = now;
	wakeupStarted = true;
	int64_t elapsedMs = (now.tv_sec - wakeupBase.tv_sec) * 1000 + (now.tv_nsec - wakeupBase.tv_nsec) / 1000000;
	return static_cast<uint32_t>(elapsedMs / 15);
}

} // namespace

ORVANO_API VELK_RESULT VELK_Open(void)
{
	KeepErrno keep;
	for (Script &script : scripts) {
		script.count = script.played = 0;
		script.answered = 0;
	}
	payloadUsed = 0;
	wakeupStarted = false;

	VELK_RESULT result = VELK_RESULT_SUCCESS;
	const char *scenario = getenv("ORVANO_SIM_SCENARIO");
	scenarioPath = scenario;
	if (!openTrace() || (scenario != nullptr && !readScenario(scenario)))
		result = VELK_RESULT_ERROR;
	else if (const Response *response = nextResponse(opOpen))
		result = response->result;
	return trace(result, "VELK_Open");
}

ORVANO_API VELK_RESULT VELK_Close(void)
{
	KeepErrno keep;
	const Response *response = nextResponse(opClose);
	return trace(response ? response->result : VELK_RESULT_SUCCESS, "VELK_Close");
}

ORVANO_API VELK_RESULT VELK_GetPerformanceEventCount(int32_t *count)
{
	KeepErrno keep;
	const Response *response = nextResponse(opCount);
	if (response == nullptr)
		*count = 3;
	else if (response->given & keyCount)
		*count = static_cast<int32_t>(response->number);
	return trace(response ? response->result : VELK_RESULT_SUCCESS, "VELK_GetPerformanceEventCount");
}

ORVANO_API VELK_RESULT VELK_GetPerformanceEvent(uint8_t *buffer, uint32_t *length)
{
	KeepErrno keep;
	uint32_t capacity = *length;
	std::span<char> destination(reinterpret_cast<char *>(buffer), capacity);
	const Response *response = nextResponse(opEvent);
	checkInput(response, keyCapacity, "capacity", capacity);
	if (response == nullptr) {
		size_t written = std::min(sizeof defaultEvent - 1, destination.size());
		memcpy(destination.data(), defaultEvent, written);
		*length = sizeof defaultEvent - 1;
	} else {
		if (response->given & payloadKeys) {
			writePayload(*response, destination);
			*length = response->payloadTotal;
		}
		if (response->given & keyLength)
			*length = response->number;
	}
	return trace(response ? response->result : VELK_RESULT_SUCCESS, "VELK_GetPerformanceEvent capacity=%u", capacity);
}

// The declaration is the framework's: selector is not ours to make const.
// cppcheck-suppress constParameter
ORVANO_API VELK_RESULT VELK_GetLocation(void *selector, double *latitude, double *longitude)
{
	KeepErrno keep;
	const Response *response = nextResponse(opLocation);
	checkSelector(response, selector != nullptr);
	if (response == nullptr) {
		*latitude = 57.70887;
		*longitude = 11.97456;
	} else {
		if (response->given & keyLat)
			*latitude = response->latitude;
		if (response->given & keyLon)
			*longitude = response->longitude;
	}
	return trace(response ? response->result : VELK_RESULT_SUCCESS, "VELK_GetLocation selector=%s", selector ? "set" : "null");
}

ORVANO_API VELK_RESULT VELK_GetDeviceStatus(char *text, int32_t *size)
{
	KeepErrno keep;
	int32_t capacity = *size;
	std::span<char> destination(text, capacity > 0 ? static_cast<size_t>(capacity) : 0);
	const Response *response = nextResponse(opStatus);
	checkInput(response, keyCapacity, "capacity", capacity);
	if (response == nullptr) {
		if (destination.size() >= sizeof defaultStatus)
			memcpy(text, defaultStatus, sizeof defaultStatus);
	} else {
		if (response->given & payloadKeys) {
			uint32_t written = writePayload(*response, destination);
			if (response->nul && written < destination.size())
				destination[written] = '\0';
		}
		if (response->given & keySize)
			*size = response->size;
	}
	return trace(response ? response->result : VELK_RESULT_SUCCESS, "VELK_GetDeviceStatus size=%d", capacity);
}

ORVANO_API VELK_RESULT VELK_GetWakeupCount(uint32_t *count, uint8_t reset)
{
	KeepErrno keep;
	const Response *response = nextResponse(opWakeup);
	checkInput(response, keyReset, "reset", reset);
	if (response == nullptr)
		*count = defaultWakeupCount(reset);
	else if (response->given & keyCount)
		*count = response->number;
	return trace(response ? response->result : VELK_RESULT_SUCCESS, "VELK_GetWakeupCount reset=%u", reset);
}

ORVANO_API VELK_RESULT VELK_Pellor(int16_t *rssi)
{
	KeepErrno keep;
	const Response *response = nextResponse(opPellor);
	if (response == nullptr)
		*rssi = -71;
	else if (response->given & keyRssi)
		*rssi = static_cast<int16_t>(response->number);
	return trace(response ? response->result : VELK_RESULT_SUCCESS, "VELK_Pellor");
}
