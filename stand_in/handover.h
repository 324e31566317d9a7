// SPDX-License-Identifier: MIT
// What orvano-record and orvano-replay hand the libraries their command
// loads, written once for both sides: the environment's names, the marks
// that tell our libraries from the framework's. (What orvano-replay hands
// the simulator of a recording's runs is RunsHead, then recording.h's
// RunPlace for each run.)
#pragma once

#include <fcntl.h>
#include <stddef.h>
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

// A test, or an operator, to the simulator: a scenario by its path.
constexpr char simScenario[] = "ORVANO_SIM_SCENARIO";
constexpr char simTrace[] = "ORVANO_SIM_TRACE";
constexpr char simPace[] = "ORVANO_SIM_PACE"; // hold each answer until its time, divided by this

// orvano-replay to the simulator: its sealed copy of the file and the
// index of its runs, inherited, their descriptors named in the
// environment, never a path (which a run as another user, or in another
// PID namespace, could not open), with the secret the index holds.
constexpr char simScenarioName[] = "ORVANO_SIM_SCENARIO_NAME"; // the file as the operator named it, for messages
constexpr char simCopy[] = "ORVANO_SIM_COPY";                  // the copy's descriptor, a number
constexpr char simRuns[] = "ORVANO_SIM_RUNS";                  // the index's descriptor, a number
constexpr char simSecret[] = "ORVANO_SIM_SECRET";              // what the index holds, in hex

// The index of the file's runs, as orvano-replay lays it out for the
// simulator in a memfd of its own: the secret and the copy's identity,
// which tell the descriptors named are the ones handed over; how many
// runs have been replayed so far, which each open takes and moves on
// under a lock; then where each run lies in the copy
// (recording::RunPlace, one a run). Only fixed-width members, the same
// layout for every build of one architecture.
constexpr size_t secretSize = 16;
constexpr int copySeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL; // the copy's, every one
struct RunsHead {
	unsigned char secret[secretSize];
	uint64_t device; // the copy's identity, as fstat gives it
	uint64_t inode;
	uint32_t next;      // the run the next open replays
	uint32_t runs;      // how many the recording holds
	uint32_t ended;     // the recording has its end line
	uint32_t recording; // 0: a scenario written by hand, read whole, with no runs
	uint32_t strict;     // orvano-replay -s: each departure from the recording is counted
	uint32_t departures; // counted by the runs, each said on standard error
};

// The functions each of our libraries exports to be told by, whatever its
// path: orvano-record never records into a recorder, orvano-replay runs
// only against its own simulator.
constexpr std::string_view recorderMark = "orvanoRecorderMark";
constexpr std::string_view simulatorMark = "orvanoSimulatorMark";

} // namespace handover
