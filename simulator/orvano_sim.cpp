// SPDX-License-Identifier: MIT
// The framework simulator: a stand-in liborvano.so for hosts without the
// device's framework. With no setting it plays a believable default device;
// ORVANO_SIM_SCENARIO names a scenario file that scripts its answers, and
// ORVANO_SIM_TRACE names a file that receives one line per call. See
// README.md beside this file.
//
// It allocates nothing, and a query answered by the default device or from
// a scenario the buffer holds makes no system call unless tracing, so that
// what a tool costs can be measured through it. A tool's threads may call
// at once: each call is answered, and traced, whole under one lock, which
// takes no system call when no other thread holds it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <span>

#include "call_lock.h"
#include "call_writer.h"
#include "call_log.h"
#include "default_device.h"
#include "handover.h"
#include "library_support.h"
#include "orvano.h"
#include "scenario.h"

extern const char libraryName[] = "orvano-sim";

// What tells the simulator from another liborvano.so: orvano-replay looks
// for the name in the file, and runs only against its own.
ORVANO_API const char *orvanoSimulatorMark(void)
{
	return libraryName;
}

namespace {

// The trace: a line per call, a run of identical calls counted.
// constinit: set by the compiler, no constructor run at load.
constinit char tracePrevious[CallLine::longest];
constinit CallLog traceLog{tracePrevious};
constinit CallLine traceLine;
bool traceOpened;
bool traceFailed;

// False when the trace was asked for and cannot be written.
bool openTrace()
{
	if (traceOpened)
		return !traceFailed;
	traceOpened = true;
	const char *path = getenv(handover::simTrace);
	if (path == nullptr)
		return true;
	traceFailed = !traceLog.open(path);
	return !traceFailed;
}

bool tracing()
{
	openTrace();
	return traceLog.isOpen();
}

// The scenario's line for this call, or the default device's; due is
// when a paced replay answers it.
const Answer &answer(Operation operation, double &due)
{
	const Answer *scripted = nextAnswer(operation, due);
	return scripted != nullptr ? *scripted : defaultAnswer(operation);
}

// A paced answer not yet due waits with the lock let go, so that the
// tool's other threads are answered meanwhile: what the call answers is
// taken before, its line traced after.
void holdUntilDue(CallLock::Held &locked, double due)
{
	if (isDue(due))
		return;
	locked.release();
	holdUntil(due);
	locked.take();
}

} // namespace

ORVANO_API VELK_RESULT VELK_Open(void)
{
	KeepErrno keep;
	CallLock::Held locked;
	forgetScenario();
	restartClimb();

	VELK_RESULT result = VELK_RESULT_ERROR;
	double due = -1;
	if (!openTrace() || !readScenario())
		forgetScenario();
	else
		result = answer(opOpen, due).response.result;
	holdUntilDue(locked, due);
	if (tracing())
		traceLog.add(traceLine.open(result));
	return result;
}

ORVANO_API VELK_RESULT VELK_Close(void)
{
	KeepErrno keep;
	CallLock::Held locked;
	double due = -1;
	VELK_RESULT result = answer(opClose, due).response.result;
	holdUntilDue(locked, due);
	if (tracing())
		traceLog.add(traceLine.close(result));
	return result;
}

ORVANO_API VELK_RESULT VELK_GetPerformanceEventCount(int32_t *count)
{
	KeepErrno keep;
	CallLock::Held locked;
	double due = -1;
	const Response &response = answer(opCount, due).response;
	if (response.gives(keyCount))
		*count = static_cast<int32_t>(response.outValue);
	VELK_RESULT result = response.result;
	holdUntilDue(locked, due);
	if (tracing())
		traceLog.add(traceLine.count(result, *count));
	return result;
}

ORVANO_API VELK_RESULT VELK_GetPerformanceEvent(uint8_t *buffer, uint32_t *length)
{
	KeepErrno keep;
	CallLock::Held locked;
	uint32_t capacity = *length;
	double due = -1;
	const Answer &answered = answer(opEvent, due);
	const Response &response = answered.response;
	checkInput(answered, keyCapacity, capacity);
	if (response.keysGiven & payloadKeys) {
		writePayload(answered, {reinterpret_cast<char *>(buffer), capacity});
		*length = static_cast<uint32_t>(response.payloadTotal);
	}
	if (response.gives(keyLength))
		*length = response.outValue;
	VELK_RESULT result = scenarioChanged() ? VELK_RESULT_ERROR : response.result;
	holdUntilDue(locked, due);
	if (tracing())
		traceLog.add(traceLine.event(capacity, result, buffer, *length));
	return result;
}

// The declaration is the framework's: selector is not ours to make const.
// cppcheck-suppress constParameter
ORVANO_API VELK_RESULT VELK_GetLocation(void *selector, double *latitude, double *longitude)
{
	KeepErrno keep;
	CallLock::Held locked;
	double due = -1;
	const Answer &answered = answer(opLocation, due);
	const Response &response = answered.response;
	checkInput(answered, keySelector, selector != nullptr);
	if (response.gives(keyLat))
		*latitude = response.latitude;
	if (response.gives(keyLon))
		*longitude = response.longitude;
	VELK_RESULT result = response.result;
	holdUntilDue(locked, due);
	if (tracing())
		traceLog.add(traceLine.location(selector != nullptr, result, *latitude, *longitude));
	return result;
}

ORVANO_API VELK_RESULT VELK_GetDeviceStatus(char *text, int32_t *size)
{
	KeepErrno keep;
	CallLock::Held locked;
	int32_t capacity = *size;
	std::span<char> destination(text, capacity > 0 ? static_cast<size_t>(capacity) : 0);
	double due = -1;
	const Answer &answered = answer(opStatus, due);
	const Response &response = answered.response;
	checkInput(answered, keyCapacity, capacity);
	if (response.keysGiven & payloadKeys) {
		uint32_t written = writePayload(answered, destination);
		if (response.nul && written < destination.size())
			destination[written] = '\0';
	}
	if (response.gives(keySize))
		*size = response.size;
	VELK_RESULT result = scenarioChanged() ? VELK_RESULT_ERROR : response.result;
	holdUntilDue(locked, due);
	if (tracing())
		traceLog.add(traceLine.status(capacity, result, text, *size));
	return result;
}

ORVANO_API VELK_RESULT VELK_GetWakeupCount(uint32_t *count, uint8_t reset)
{
	KeepErrno keep;
	CallLock::Held locked;
	double due = -1;
	const Answer &answered = answer(opWakeup, due);
	const Response &response = answered.response;
	checkInput(answered, keyReset, reset);
	if (response.gives(keyClimb))
		*count = climbingCount(reset, response.climb);
	else if (response.gives(keyCount))
		*count = response.outValue;
	VELK_RESULT result = response.result;
	holdUntilDue(locked, due);
	if (tracing())
		traceLog.add(traceLine.wakeup(reset, result, *count));
	return result;
}

ORVANO_API VELK_RESULT VELK_Pellor(int16_t *rssi)
{
	KeepErrno keep;
	CallLock::Held locked;
	double due = -1;
	const Response &response = answer(opPellor, due).response;
	if (response.gives(keyRssi))
		*rssi = static_cast<int16_t>(response.outValue);
	VELK_RESULT result = response.result;
	holdUntilDue(locked, due);
	if (tracing())
		traceLog.add(traceLine.pellor(result, *rssi));
	return result;
}
