// SPDX-License-Identifier: MIT
// What orvano-record and orvano-replay hand the libraries their command
// loads, written once for both sides: the environment's names, the marks
// that tell our libraries from the framework's. (What orvano-replay hands
// the simulator of a recording's runs is RunsHead, then recording.h's
// RunPlace for each run.)
#pragma once

#include <stdint.h>

#include <string_view>

namespace handover {

// orvano-record to the recorder, and to an orvano-record within its
// command. The descriptors are inherited, never looked up (see ledger.h).
constexpr char recordLibrary[] = "ORVANO_RECORD_LIBRARY";       // the framework's library, as a full path
constexpr char recordFile[] = "ORVANO_RECORD_FILE";             // the recording as the operator named it
constexpr char recordDescriptor[] = "ORVANO_RECORD_DESCRIPTOR"; // the recording's descriptor, a number
constexpr char recordLedger[] = "ORVANO_RECORD_LEDGER";         // its ledger's descriptor, a number
constexpr char recordSecret[] = "ORVANO_RECORD_SECRET";         // what the ledger holds, in hex

// orvano-replay (or a test) to the simulator.
constexpr char simScenario[] = "ORVANO_SIM_SCENARIO";
constexpr char simScenarioName[] = "ORVANO_SIM_SCENARIO_NAME"; // the scenario as the operator named it, for messages
constexpr char simRuns[] = "ORVANO_SIM_RUNS";
constexpr char simTrace[] = "ORVANO_SIM_TRACE";
constexpr char simPace[] = "ORVANO_SIM_PACE"; // hold each answer until its time, divided by this

// The runs of a recording, as orvano-replay lays them out for the
// simulator in a file of their own: how many runs have been replayed so
// far, which each open takes and moves on under a lock, then where each
// run lies in orvano-replay's sealed copy of the recording
// (recording::RunPlace, one a run).
struct RunsHead {
	uint32_t next;  // the run the next open replays
	uint32_t runs;  // how many the recording holds
	uint32_t ended; // the recording has its end line
	uint32_t pad;
};

// The functions each of our libraries exports to be told by, whatever its
// path: orvano-record never records into a recorder, orvano-replay runs
// only against its own simulator.
constexpr std::string_view recorderMark = "orvanoRecorderMark";
constexpr std::string_view simulatorMark = "orvanoSimulatorMark";

} // namespace handover
