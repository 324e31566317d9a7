// SPDX-License-Identifier: MIT
// The scenario: the file ORVANO_SIM_SCENARIO names, or the copy
// orvano-replay hands over, read through once at the open, and each
// operation's place in it as its lines answer the calls in turn. One
// object, scenario.cpp's; what the library's functions ask of it.
#pragma once

#include <stdint.h>

#include <span>

#include "call_reader.h"

// The simulator's answer to a call: a line read, with what the simulator
// keeps of it beyond what the line says.
struct Answer {
	Response response;
	int lineNumber;        // in the scenario, for reports of a call that does not match
	mutable bool reported; // a call that did not match it has been reported
	const char *bytes;     // its payload decoded, for the default device; else decoded at each call
};

// Reads and checks the scenario the environment gives: the file
// orvano-replay handed over, or the one at ORVANO_SIM_SCENARIO's path.
// False, with one line on standard error, when it cannot be read or a line
// cannot be understood; true when none is given.
bool readScenario();

// Back to no scenario, every operation answered by the default device.
void forgetScenario();

// Whether the mapped file was cut short under the replay: every call then
// fails, as a failing framework's would.
bool scenarioChanged();

// The line that answers this call, if the scenario has lines for the
// operation, or null; an operation's last line repeats. due is when a
// paced replay answers it, or -1: at once.
const Answer *nextAnswer(Operation operation, double &due);

// Whether the call is due: a paced answer is held until its time, and the
// lock of the tool's calls let go meanwhile, so that its other threads
// are answered in their own time.
bool isDue(double due);
void holdUntil(double due);

// A line that gives what the tool passed in is checked against the call: a
// call that differs is reported, and answered as the line says.
void checkInput(const Answer &answer, Key key, int64_t passed);

// Writes the answer's payload, repeated to its total, into at most the
// destination's size; returns the bytes written.
uint32_t writePayload(const Answer &answer, std::span<char> destination);
