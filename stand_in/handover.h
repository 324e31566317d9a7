// SPDX-License-Identifier: MIT
// What orvano-record and orvano-replay hand the libraries their command
// loads, written once for both sides: the environment's names, the marks
// that tell our libraries from the framework's, and what orvano-replay
// hands the simulator of a recording's runs (RunsHead, then a RunPlace
// for each run, laid out by RunPlacer).
#pragma once

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "language.h"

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
// under a lock; then where each run lies in the copy (RunPlace, one a
// run). Only fixed-width members, the same layout for every build of one
// architecture.
constexpr size_t secretSize = 16;
constexpr int copySeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL; // the copy's, every one
struct RunsHead {
	unsigned char secret[secretSize];
	uint64_t device; // the copy's identity, as fstat gives it
	uint64_t inode;
	uint32_t next;       // the run the next open replays
	uint32_t runs;       // how many the recording holds
	uint32_t ended;      // the recording has its end line
	uint32_t recording;  // 0: a scenario written by hand, read whole, with no runs
	uint32_t strict;     // orvano-replay -s: each departure from the recording is counted
	uint32_t departures; // counted by the runs, each said on standard error
};

// Where a run lies in the copy, so that an open finds its run at once
// however many there are.
struct RunPlace {
	uint64_t offset; // of its open line
	uint64_t length; // up to the next run's open, or the recording's end
	uint32_t line;   // the open line's number
	uint8_t holds;   // a bit (1 << Operation) for each operation it has a line of
	uint8_t pad[3];
};

// Places a recording's runs as the reader hands on its lines, in order
// (recording::ReadLine, of recording_reader.h): a run from each open line
// to the next, or to the end of the runs; placed(const RunPlace &) is
// handed each once it is whole.
class RunPlacer {
public:
	template <typename Line, typename Placed> constexpr void take(const Line &line, Placed placed)
	{
		if (line.operation == operationCount || line.run == 0)
			return;
		if (line.operation == opOpen) {
			end(line.offset, placed);
			place = RunPlace{line.offset, 0, static_cast<uint32_t>(line.number), 0, {}};
			open = true;
		}
		place.holds = static_cast<uint8_t>(place.holds | 1U << line.operation);
	}

	// The runs end at offset: the end line, or the file's end.
	template <typename Placed> constexpr void end(uint64_t offset, Placed placed)
	{
		if (!open)
			return;
		place.length = offset - place.offset;
		open = false;
		placed(place);
	}

private:
	RunPlace place{};
	bool open = false;
};

// The functions each of our libraries exports to be told by, whatever its
// path: orvano-record never records into a recorder, orvano-replay runs
// only against its own simulator.
constexpr std::string_view recorderMark = "orvanoRecorderMark";
constexpr std::string_view simulatorMark = "orvanoSimulatorMark";

} // namespace handover
