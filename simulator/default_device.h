// SPDX-License-Identifier: MIT
// The default device: what the simulator answers without a scenario, or
// for an operation a scenario written by hand has no line for.
#pragma once

#include <stdint.h>

#include "scenario.h"

// The default device's line for the operation: scenarios/default.txt, which
// the library holds, read once, at the first call that needs it, as any
// scenario's lines are read.
const Answer &defaultAnswer(Operation operation);

// A count that climbs by one every period ms from the open or the last call
// with reset 1, and by at most one a call: a caller that polls late sees
// the next value, never a jump past one (past 100, say), so that the clock
// sets the pace and never the sequence. The clock is read through the
// vDSO: no system call.
uint32_t climbingCount(uint8_t reset, uint32_t period);

// The count starts again from 0 at the next call.
void restartClimb();
