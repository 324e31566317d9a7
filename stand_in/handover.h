// SPDX-License-Identifier: MIT
// What orvano-record and orvano-replay hand the libraries their command
// loads, written once for both sides: the environment's names, the marks
// that tell our libraries from the framework's. (What orvano-replay hands
// the simulator of a recording's runs is recording.h's Runs.)
#pragma once

#include <string_view>

namespace handover {

// orvano-record to the recorder.
constexpr char recordLibrary[] = "ORVANO_RECORD_LIBRARY";         // the framework's library, as a full path
constexpr char recordFile[] = "ORVANO_RECORD_FILE";               // the recording as the operator named it
constexpr char recordDescriptor[] = "ORVANO_RECORD_DESCRIPTOR";   // orvano-record's descriptor of it, /proc/PID/fd/N
constexpr char recordIdentity[] = "ORVANO_RECORD_IDENTITY";       // its device and inode, DEVICE:INODE
constexpr char recordLock[] = "ORVANO_RECORD_LOCK";               // the lock between runs, /proc/PID/fd/N
constexpr char recordReport[] = "ORVANO_RECORD_REPORT";            // the socket for complaints, in the abstract namespace
constexpr char recordReportToken[] = "ORVANO_RECORD_REPORT_TOKEN"; // what begins a complaint that counts

// orvano-replay (or a test) to the simulator.
constexpr char simScenario[] = "ORVANO_SIM_SCENARIO";
constexpr char simScenarioName[] = "ORVANO_SIM_SCENARIO_NAME"; // the scenario as the operator named it, for messages
constexpr char simRuns[] = "ORVANO_SIM_RUNS";
constexpr char simTrace[] = "ORVANO_SIM_TRACE";
constexpr char simPace[] = "ORVANO_SIM_PACE"; // hold each answer until its time, divided by this

// The functions each of our libraries exports to be told by, whatever its
// path: orvano-record never records into a recorder, orvano-replay runs
// only against its own simulator.
constexpr std::string_view recorderMark = "orvanoRecorderMark";
constexpr std::string_view simulatorMark = "orvanoSimulatorMark";

// The recorder's complaints begin with its name, which orvano-record
// leaves out when it tells them.
constexpr std::string_view recorderName = "orvano-recorder";

} // namespace handover
