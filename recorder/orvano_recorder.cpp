// SPDX-License-Identifier: MIT
// The recorder: a liborvano.so to put first on a device's library search
// path, in front of the framework's own. It loads the framework's library
// from ORVANO_RECORD_LIBRARY, passes every call through unchanged, and
// appends each call to the recording orvano-record holds (its descriptor
// inherited, ORVANO_RECORD_DESCRIPTOR) as a call line: what the tool
// passed in, the result, every out-value as the tool then holds it, and
// when it returned. Replayed, it answers as the device did. A tool's
// threads may call at once: each line is made and written under a lock
// taken once the framework has answered, so that lines come whole, in the
// order the calls returned, and the recording is reached under it. See
// README.md beside this file.
//
// It allocates nothing and says nothing but one line for each thing that
// keeps the recording from being whole, written into the recording's
// ledger (ORVANO_RECORD_LEDGER, see ledger.h), from which orvano-record
// judges the recording; on standard error only when there is no ledger,
// or the recording has ended.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "orvano.h"

#include "call_lock.h"
#include "call_writer.h"
#include "call_log.h"
#include "command_line.h"
#include "handover.h"
#include "library_support.h"

extern const char libraryName[] = "orvano-recorder";

// What tells a recorder from the framework's library, whatever its path:
// a copy of this library found where the framework's should be would call
// itself for ever. orvano-record looks for the name in the file. A
// function, not a variable: two copies loaded at once define no data
// twice.
ORVANO_API const char *orvanoRecorderMark(void)
{
	return libraryName;
}

namespace {

// constinit: set by the compiler, no constructor run at load.
// The framework's function of each operation, as dlsym found it: null for
// one it lacks, which matters only when the tool calls it.
constinit void *frameworkFunctions[operationCount]{};
constinit char recordingPrevious[CallLine::longest];
constinit CallLog recordingLog{recordingPrevious};
constinit CallLine line;
const char *frameworkPath;
bool watchingForks;

// The run's times: each call's since the open, from the monotonic clock
// (read through the vDSO: no system call where the kernel has one), and
// the open's own on the wall clock, their origin.
int64_t openedAt;

int64_t monotonicMicros()
{
	struct timespec now {};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

int64_t sinceOpen()
{
	return monotonicMicros() - openedAt;
}

// The wall clock now, as 2026-12-19T14:03:05.123456Z: written as the
// reader reads it (language.h).
std::string_view wallClock(char (&text)[32])
{
	struct timespec now {};
	clock_gettime(CLOCK_REALTIME, &now);
	stamp::format(int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000, std::span<char, stamp::length>(text, stamp::length));
	return {text, stamp::length};
}

// The run's command line, read at each open (command_line.h): the whole
// arguments that fit in an open line.
constinit char commandLine[CallLine::programLongest];

// A complaint goes into the ledger, without the prefix that tells
// standard error's reader whose it is.
bool toLedger(const char *text, size_t length)
{
	size_t prefix = strlen(libraryName) + 2;
	if (length > prefix)
		text += prefix, length -= prefix;
	if (length > 0 && text[length - 1] == '\n')
		--length;
	return recordingLog.tell(text, length);
}

// The framework's function of the operation, typed as ours, or null with a
// complaint: the tool alone would not have started.
template <Operation operation> auto *framework()
{
	using Function = typename OperationFunction<operation>::type;
	void *found = frameworkFunctions[operation];
	// Said once: a tool that polls would say it at every poll.
	static bool said;
	if (found == nullptr && !said) {
		said = true;
		KeepErrno keep;
		complain("%s lacks %s, which the tool calls: without the recorder the tool would not start", frameworkPath,
			 operationFunctions[operation]);
	}
	return reinterpret_cast<Function *>(found);
}

// The recording reached at an open, unless another thread's open reached
// it: under the lock, as every line is written, for another thread may be
// writing through the same log meanwhile. Unlocked, the open took the
// ledger's mark of that write for a run ended in the middle of one, and cut
// the line away, or set where lines go as the write moved it, leaving a
// hole of zeros or a line written over.
void reachRecording(const CallLog::Begun &begun)
{
	CallLock::Held locked;
	if (!recordingLog.isOpen())
		recordingLog.open(begun); // or says why not, and the tool runs on unrecorded
}

// False, with one line, when the framework's library cannot be loaded,
// or is a recorder. The recording is reached first, so that the line goes
// into its ledger: a run whose framework fails is a run of the recording
// that is not in it, which orvano-record must tell.
bool loadFramework()
{
	reportComplaint = toLedger;
	// Once for all opens: a handler registered cannot be taken back, and
	// a program that opens again would otherwise add one at every open.
	// It costs no system call at the calls themselves.
	if (!watchingForks)
		watchingForks = pthread_atfork(nullptr, nullptr, [] { CallLog::forked = true; }) == 0;
	CallLog::Begun begun{getenv(handover::recordFile), getenv(handover::recordDescriptor), getenv(handover::recordLedger),
			     getenv(handover::recordSecret)};
	if (begun.name == nullptr || *begun.name == '\0')
		complain("%s names no recording: the run is not recorded", handover::recordFile);
	else if (begun.recording == nullptr || begun.ledger == nullptr || begun.secret == nullptr)
		complain("%s: not begun by orvano-record, which hands its runs the recording: the run is not recorded", begun.name);
	else
		reachRecording(begun);
	frameworkPath = getenv(handover::recordLibrary);
	void *library = nullptr;
	if (frameworkPath == nullptr || *frameworkPath == '\0')
		complain("%s names no framework library to record", handover::recordLibrary);
	else if (library = dlopen(frameworkPath, RTLD_NOW | RTLD_LOCAL); library == nullptr)
		complain("cannot load %s: %s", frameworkPath, dlerror());
	else if (dlsym(library, handover::recorderMark.data()) != nullptr)
		complain("%s is a recorder, not the framework's library", frameworkPath);
	else {
		// An operation the tool never calls may be missing, as it may be
		// for the tool alone.
		for (size_t operation = 0; operation < operationCount; ++operation)
			frameworkFunctions[operation] = dlsym(library, operationFunctions[operation]);
		return true;
	}
	CallLock::Held locked;
	recordingLog.close(); // the run ends here, with no lines
	return false;
}

// A process that ends without closing the framework (exit, or a return
// from main) still leaves its count whole: only a kill without warning
// loses what came since the last write-back.
__attribute__((destructor)) void atExit()
{
	KeepErrno keep;
	CallLock::Held locked;
	recordingLog.close();
}

} // namespace

ORVANO_API VELK_RESULT VELK_Open(void)
{
	{
		KeepErrno keep;
		if (!loadFramework())
			return VELK_RESULT_ERROR;
	}
	auto *call = framework<opOpen>();
	if (call == nullptr)
		return VELK_RESULT_ERROR;
	char stamp[32];
	std::string_view began = wallClock(stamp);
	int64_t opened = monotonicMicros();
	VELK_RESULT result = call();
	KeepErrno keep;
	int64_t at = monotonicMicros() - opened;
	CallLock::Held locked;
	// Under the lock: one buffer for every thread's open, and the run's
	// origin set as its line is written, so that the lines after it, of
	// every thread, count from it (another thread's open, set outside the
	// lock, would take their times back).
	openedAt = opened;
	CommandLine program = readCommandLine(commandLine);
	recordingLog.add(program.words.data() != nullptr ? line.open(result, program.words, program.leftOut) : line.open(result), at, began);
	return result;
}

ORVANO_API VELK_RESULT VELK_Close(void)
{
	auto *call = framework<opClose>();
	if (call == nullptr)
		return VELK_RESULT_ERROR;
	VELK_RESULT result = call();
	KeepErrno keep;
	CallLock::Held locked;
	recordingLog.add(line.close(result), sinceOpen());
	recordingLog.close();
	return result;
}

ORVANO_API VELK_RESULT VELK_GetPerformanceEventCount(int32_t *count)
{
	auto *call = framework<opCount>();
	if (call == nullptr)
		return VELK_RESULT_ERROR;
	VELK_RESULT result = call(count);
	KeepErrno keep;
	CallLock::Held locked;
	recordingLog.add(line.count(result, *count), sinceOpen());
	return result;
}

ORVANO_API VELK_RESULT VELK_GetPerformanceEvent(uint8_t *buffer, uint32_t *length)
{
	auto *call = framework<opEvent>();
	if (call == nullptr)
		return VELK_RESULT_ERROR;
	uint32_t capacity = *length;
	VELK_RESULT result = call(buffer, length);
	KeepErrno keep;
	CallLock::Held locked;
	recordingLog.add(line.event(capacity, result, buffer, *length), sinceOpen());
	return result;
}

ORVANO_API VELK_RESULT VELK_GetLocation(void *selector, double *latitude, double *longitude)
{
	auto *call = framework<opLocation>();
	if (call == nullptr)
		return VELK_RESULT_ERROR;
	VELK_RESULT result = call(selector, latitude, longitude);
	KeepErrno keep;
	CallLock::Held locked;
	recordingLog.add(line.location(selector != nullptr, result, *latitude, *longitude), sinceOpen());
	return result;
}

ORVANO_API VELK_RESULT VELK_GetDeviceStatus(char *text, int32_t *size)
{
	auto *call = framework<opStatus>();
	if (call == nullptr)
		return VELK_RESULT_ERROR;
	int32_t capacity = *size;
	VELK_RESULT result = call(text, size);
	KeepErrno keep;
	CallLock::Held locked;
	recordingLog.add(line.status(capacity, result, text, *size), sinceOpen());
	return result;
}

ORVANO_API VELK_RESULT VELK_GetWakeupCount(uint32_t *count, uint8_t reset)
{
	auto *call = framework<opWakeup>();
	if (call == nullptr)
		return VELK_RESULT_ERROR;
	VELK_RESULT result = call(count, reset);
	KeepErrno keep;
	CallLock::Held locked;
	recordingLog.add(line.wakeup(reset, result, *count), sinceOpen());
	return result;
}

ORVANO_API VELK_RESULT VELK_Pellor(int16_t *rssi)
{
	auto *call = framework<opPellor>();
	if (call == nullptr)
		return VELK_RESULT_ERROR;
	VELK_RESULT result = call(rssi);
	KeepErrno keep;
	CallLock::Held locked;
	recordingLog.add(line.pellor(result, *rssi), sinceOpen());
	return result;
}
