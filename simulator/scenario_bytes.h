// SPDX-License-Identifier: MIT
// The scenario's bytes: the file ORVANO_SIM_SCENARIO names, read into a
// buffer of fixed size or, when longer, mapped where it lies, its pages
// handed back to the kernel as the replay moves on; and every read of a
// mapping guarded, so that a file cut short under the replay fails the
// calls, saying so, rather than kill the tool with SIGBUS. What the lines
// say is scenario.cpp's.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string_view>

constexpr uint64_t wholeFile = UINT64_MAX;

// Loads the file at path, or length bytes of it from offset: false, with
// one line on standard error naming it as name, when it cannot be read or
// held.
bool loadScenario(const char *path, const char *name, uint64_t offset = 0, uint64_t length = wholeFile);

// The same, of length bytes from offset of a file this process holds open
// at fd, which stays open: orvano-replay's copy, inherited.
bool loadHandedOver(int fd, const char *name, uint64_t offset, uint64_t length);

// The scenario held, one for the library: its name in messages, and its
// text (the buffer's or the mapping's, empty when none), which is read
// only through guarded(). Loaded here; scenario.cpp reads its lines.
struct HeldScenario {
	const char *name;
	std::string_view text;
};
extern constinit HeldScenario heldScenario;

// Lets the text go, unmapped, before an open loads one afresh or when
// it fails: no call answers from a scenario that is no longer the run's.
void dropScenario();

// Runs read(context), which reads the text: false when the mapped file lost
// the pages it read, the first time with a line on standard error.
bool guardedRead(void (*read)(void *), void *context);

template <typename Read> bool guarded(Read read)
{
	return guardedRead([](void *context) { (*static_cast<Read *>(context))(); }, &read);
}

// Whether the mapped file was cut short under the replay: every call then
// fails, as a failing framework's would.
bool scenarioChanged();

// Hands back to the kernel the pages well behind offset, and, once the open
// has read the text through, starts again from the start.
void releaseBehind(size_t offset);
void releaseFromTheStart();
