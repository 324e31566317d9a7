// SPDX-License-Identifier: MIT
// The recorder: a liborvano.so to put first on a device's library search
// path, in front of the framework's own. It loads the framework's library
// from ORVANO_RECORD_LIBRARY, passes every call through unchanged, and
// appends each call to ORVANO_RECORD_FILE as a scenario line for the
// simulator: what the tool passed in, the result, and every out-value as
// the tool then holds it. Replayed with ORVANO_SIM_SCENARIO, the file
// answers as the device did. See README.md beside this file.
//
// It allocates nothing and prints nothing but one line on standard error
// when the framework's library cannot be loaded.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <span>

#include "orvano.h"

constexpr char libraryName[] = "orvano-recorder";
#include "library_support.h"

#define ORVANO_API extern "C" __attribute__((visibility("default")))

namespace {

struct Framework {
	VELK_RESULT (*open)();
	VELK_RESULT (*close)();
	VELK_RESULT (*count)(int32_t *);
	VELK_RESULT (*event)(uint8_t *, uint32_t *);
	VELK_RESULT (*location)(void *, double *, double *);
	VELK_RESULT (*status)(char *, int32_t *);
	VELK_RESULT (*wakeup)(uint32_t *, uint8_t);
	VELK_RESULT (*pellor)(int16_t *);
};

Framework framework;
int recordFd = -1;

// One line, written at once, so that it survives the tool being killed.
// Large enough for a status text of 4500 bytes in hex.
char line[16384];
size_t lineLength;

__attribute__((format(printf, 1, 2))) void add(const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	int length = vsnprintf(line + lineLength, sizeof line - lineLength, format, arguments);
	va_end(arguments);
	lineLength = std::min(lineLength + static_cast<size_t>(std::max(length, 0)), sizeof line - 1);
}

void addHex(std::span<const uint8_t> bytes)
{
	constexpr char digits[] = "0123456789abcdef";
	add(" hex=");
	for (uint8_t byte : bytes) {
		if (lineLength + 3 >= sizeof line)
			break;
		line[lineLength++] = digits[byte >> 4];
		line[lineLength++] = digits[byte & 0xF];
	}
}

// A run of identical calls takes two lines: the first call, then the same
// line with calls=N for the rest, N counted up in place, so that the file
// is whole at every moment, even when the tool is killed.
char previous[sizeof line];
size_t previousLength;
off_t recordEnd;         // where the next line goes
off_t repeatsAt = -1;    // the digits of the current calls=N, if any
uint32_t repeats;
constexpr int repeatDigits = 10;

void writeAt(off_t offset, const char *text, size_t length)
{
	while (length > 0) {
		ssize_t written = pwrite(recordFd, text, length, offset);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return;
		text += written;
		offset += written;
		length -= static_cast<size_t>(written);
	}
}

VELK_RESULT record(VELK_RESULT result)
{
	if (recordFd < 0) {
		lineLength = 0;
		return result;
	}
	if (lineLength == previousLength && memcmp(line, previous, lineLength) == 0) {
		char digits[repeatDigits + 1];
		snprintf(digits, sizeof digits, "%0*u", repeatDigits, ++repeats);
		if (repeatsAt < 0) {
			add(" calls=%s\n", digits);
			repeatsAt = recordEnd + static_cast<off_t>(lineLength) - repeatDigits - 1;
			writeAt(recordEnd, line, lineLength);
			recordEnd += static_cast<off_t>(lineLength);
		} else {
			writeAt(repeatsAt, digits, repeatDigits);
		}
	} else {
		memcpy(previous, line, lineLength);
		previousLength = lineLength;
		repeatsAt = -1;
		repeats = 0;
		line[lineLength++] = '\n';
		writeAt(recordEnd, line, lineLength);
		recordEnd += static_cast<off_t>(lineLength);
	}
	lineLength = 0;
	return result;
}

template <typename Function> bool find(void *library, const char *name, Function &function)
{
	function = reinterpret_cast<Function>(dlsym(library, name));
	return function != nullptr;
}

// False, with one line on standard error, when the framework's library
// cannot be loaded or lacks an operation.
bool load()
{
	const char *path = getenv("ORVANO_RECORD_LIBRARY");
	if (path == nullptr || *path == '\0') {
		complain("ORVANO_RECORD_LIBRARY names no framework library to record");
		return false;
	}
	void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (library == nullptr) {
		complain("cannot load %s: %s", path, dlerror());
		return false;
	}
	if (!(find(library, "VELK_Open", framework.open) && find(library, "VELK_Close", framework.close) &&
	      find(library, "VELK_GetPerformanceEventCount", framework.count) &&
	      find(library, "VELK_GetPerformanceEvent", framework.event) &&
	      find(library, "VELK_GetLocation", framework.location) &&
	      find(library, "VELK_GetDeviceStatus", framework.status) &&
	      find(library, "VELK_GetWakeupCount", framework.wakeup) && find(library, "VELK_Pellor", framework.pellor))) {
		complain("cannot load %s: %s", path, dlerror());
		return false;
	}
	if (const char *file = getenv("ORVANO_RECORD_FILE"); file != nullptr && *file != '\0') {
		// Not O_APPEND: counts are written back in place.
		recordFd = open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
		// Never one of the standard descriptors, even when the tool was
		// started with one of them closed.
		if (recordFd >= 0 && recordFd <= 2) {
			int high = fcntl(recordFd, F_DUPFD_CLOEXEC, 3);
			close(recordFd);
			recordFd = high;
		}
		if (recordFd >= 0)
			recordEnd = lseek(recordFd, 0, SEEK_END);
	}
	return true;
}

} // namespace

ORVANO_API VELK_RESULT VELK_Open(void)
{
	VELK_RESULT result = VELK_RESULT_ERROR;
	{
		KeepErrno keep;
		if (!load())
			return result;
	}
	result = framework.open();
	KeepErrno keep;
	add("open %d", result);
	return record(result);
}

ORVANO_API VELK_RESULT VELK_Close(void)
{
	VELK_RESULT result = framework.close();
	KeepErrno keep;
	add("close %d", result);
	return record(result);
}

ORVANO_API VELK_RESULT VELK_GetPerformanceEventCount(int32_t *count)
{
	VELK_RESULT result = framework.count(count);
	KeepErrno keep;
	add("count %d count=%d", result, *count);
	return record(result);
}

ORVANO_API VELK_RESULT VELK_GetPerformanceEvent(uint8_t *buffer, uint32_t *length)
{
	uint32_t capacity = *length;
	VELK_RESULT result = framework.event(buffer, length);
	KeepErrno keep;
	add("event %d capacity=%u", result, capacity);
	addHex({buffer, std::min(capacity, *length)});
	add(" length=%u", *length);
	return record(result);
}

ORVANO_API VELK_RESULT VELK_GetLocation(void *selector, double *latitude, double *longitude)
{
	VELK_RESULT result = framework.location(selector, latitude, longitude);
	KeepErrno keep;
	// Seventeen digits give back the same double.
	add("location %d selector=%s lat=%.17g lon=%.17g", result, selector ? "set" : "null", *latitude, *longitude);
	return record(result);
}

ORVANO_API VELK_RESULT VELK_GetDeviceStatus(char *text, int32_t *size)
{
	int32_t capacity = *size;
	VELK_RESULT result = framework.status(text, size);
	KeepErrno keep;
	size_t room = capacity > 0 ? static_cast<size_t>(capacity) : 0;
	size_t used = strnlen(text, room);
	add("status %d capacity=%d", result, capacity);
	addHex({reinterpret_cast<const uint8_t *>(text), used});
	add("%s size=%d", used == room ? " nul=0" : "", *size);
	return record(result);
}

ORVANO_API VELK_RESULT VELK_GetWakeupCount(uint32_t *count, uint8_t reset)
{
	VELK_RESULT result = framework.wakeup(count, reset);
	KeepErrno keep;
	add("wakeup %d reset=%u count=%u", result, reset, *count);
	return record(result);
}

ORVANO_API VELK_RESULT VELK_Pellor(int16_t *rssi)
{
	VELK_RESULT result = framework.pellor(rssi);
	KeepErrno keep;
	add("pellor %d rssi=%d", result, *rssi);
	return record(result);
}
