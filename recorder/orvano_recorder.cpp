// SPDX-License-Identifier: MIT
// The recorder: a liborvano.so to put first on a device's library search
// path, in front of the framework's own. It loads the framework's library
// from ORVANO_RECORD_LIBRARY, passes every call through unchanged, and
// appends each call to ORVANO_RECORD_FILE as a call line: what the tool
// passed in, the result, and every out-value as the tool then holds it.
// Replayed with ORVANO_SIM_SCENARIO, the file answers as the device did. See README.md beside this file.
//
// It allocates nothing and prints nothing but one line on standard error
// when the framework's library cannot be loaded.
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>

#include "orvano.h"

#include "call_line.h"
#include "call_log.h"
#include "library_support.h"

extern const char libraryName[] = "orvano-recorder";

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

// constinit: set by the compiler, no constructor run at load.
constinit Framework framework{};
constinit CallLog recording;
constinit CallLine line;

template <typename Function> bool find(void *library, const char *name, Function &function)
{
	function = reinterpret_cast<Function>(dlsym(library, name));
	return function != nullptr;
}

// False, with one line on standard error, when the framework's library
// cannot be loaded or lacks an operation.
bool load()
{
	complaintFile = getenv("ORVANO_RECORD_REPORT");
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
	// The recorder itself, found again (its own folder first on the search
	// path, or its own path): it would call itself for ever.
	if (dlsym(library, "VELK_Open") == reinterpret_cast<void *>(&VELK_Open)) {
		complain("%s is the recorder itself, not the framework's library", path);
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
	if (const char *file = getenv("ORVANO_RECORD_FILE"); file != nullptr && *file != '\0' && !recording.isOpen())
		recording.open(file, CallLog::fresh); // or says why not, and the tool runs on unrecorded
	return true;
}

} // namespace

ORVANO_API VELK_RESULT VELK_Open(void)
{
	{
		KeepErrno keep;
		if (!load())
			return VELK_RESULT_ERROR;
	}
	VELK_RESULT result = framework.open();
	KeepErrno keep;
	recording.write(line.open(result));
	return result;
}

ORVANO_API VELK_RESULT VELK_Close(void)
{
	VELK_RESULT result = framework.close();
	KeepErrno keep;
	recording.write(line.close(result));
	return result;
}

ORVANO_API VELK_RESULT VELK_GetPerformanceEventCount(int32_t *count)
{
	VELK_RESULT result = framework.count(count);
	KeepErrno keep;
	recording.write(line.count(result, *count));
	return result;
}

ORVANO_API VELK_RESULT VELK_GetPerformanceEvent(uint8_t *buffer, uint32_t *length)
{
	uint32_t capacity = *length;
	VELK_RESULT result = framework.event(buffer, length);
	KeepErrno keep;
	recording.write(line.event(capacity, result, buffer, *length));
	return result;
}

ORVANO_API VELK_RESULT VELK_GetLocation(void *selector, double *latitude, double *longitude)
{
	VELK_RESULT result = framework.location(selector, latitude, longitude);
	KeepErrno keep;
	recording.write(line.location(selector != nullptr, result, *latitude, *longitude));
	return result;
}

ORVANO_API VELK_RESULT VELK_GetDeviceStatus(char *text, int32_t *size)
{
	int32_t capacity = *size;
	VELK_RESULT result = framework.status(text, size);
	KeepErrno keep;
	recording.write(line.status(capacity, result, text, *size));
	return result;
}

ORVANO_API VELK_RESULT VELK_GetWakeupCount(uint32_t *count, uint8_t reset)
{
	VELK_RESULT result = framework.wakeup(count, reset);
	KeepErrno keep;
	recording.write(line.wakeup(reset, result, *count));
	return result;
}

ORVANO_API VELK_RESULT VELK_Pellor(int16_t *rssi)
{
	VELK_RESULT result = framework.pellor(rssi);
	KeepErrno keep;
	recording.write(line.pellor(result, *rssi));
	return result;
}
