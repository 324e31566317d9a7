// SPDX-License-Identifier: MIT
// The default device: what the simulator answers without a scenario, or
// for an operation the scenario has no line for.
#pragma once

#include <stdint.h>

#include "call_reader.h"

// A scenario of one line per operation, as scenarios/default.txt writes it,
// held as the lines it reads to: each call of a library function takes its
// answer from a scenario's line or from here, and writes it the same way.
extern const Response defaultDevice[operationCount];

// A count that climbs by one every period ms from the open or the last call
// with reset 1, and by at most one a call: a caller that polls late sees
// the next value, never a jump past one (past 100, say), so that the clock
// sets the pace and never the sequence. The clock is read through the
// vDSO: no system call.
uint32_t climbingCount(uint8_t reset, uint32_t period);

// The count starts again from 0 at the next call.
void restartClimb();
