// SPDX-License-Identifier: MIT
#include "default_device.h"

#include <time.h>

#include "default_device_text.h"
#include "recording.h"

namespace {

// constinit: set by the compiler, no constructor run at load.
constinit Answer defaultAnswers[operationCount]{};
constinit bool defaultRead[operationCount]{};
// The payloads the default device answers, decoded once, then copied.
char defaultPayloads[1024];
size_t payloadBytesUsed;

} // namespace

// Each operation's line read at its first call, and that line alone: a
// tool pays for the answers it asks for.
const Answer &defaultAnswer(Operation operation)
{
	if (defaultRead[operation])
		return defaultAnswers[operation];
	defaultRead[operation] = true;
	std::span<char> room{defaultPayloads + payloadBytesUsed, sizeof defaultPayloads - payloadBytesUsed};
	Parser parser{defaultDeviceName.data(), 0, {}, PayloadBuffer{room, 0}};
	for (size_t offset = 0; offset < defaultDeviceText.size(); offset = text::lineAfter(defaultDeviceText, offset)) {
		++parser.lineNumber;
		std::string_view line = text::lineAt(defaultDeviceText, offset);
		Operation read = operationCount;
		Response response{};
		// The suite replays the file as a scenario too: no line fails.
		if (operationNamed(firstWord(line)) == operation && parser.line(line, read, response)) {
			Answer &answer = defaultAnswers[operation];
			answer = Answer{response, parser.lineNumber, false, nullptr};
			// A payload longer than the room left is decoded at each call.
			if ((response.keysGiven & payloadKeys) != 0 && response.payloadGiven <= room.size()) {
				answer.bytes = room.data();
				payloadBytesUsed += static_cast<size_t>(response.payloadGiven);
			}
			break;
		}
	}
	return defaultAnswers[operation];
}

namespace {

timespec climbBase;
bool climbStarted;
uint32_t climbed; // the count last answered

} // namespace

void restartClimb()
{
	climbStarted = false;
}

uint32_t climbingCount(uint8_t reset, uint32_t period)
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	if (reset != 0 || !climbStarted) {
		climbBase = now;
		climbed = 0;
	}
	climbStarted = true;
	// In nanoseconds, then divided: a millisecond taken from each field
	// apart would round a negative part up, a climb up to 1 ms early.
	int64_t elapsedNs = static_cast<int64_t>(now.tv_sec - climbBase.tv_sec) * 1000000000 + (now.tv_nsec - climbBase.tv_nsec);
	int64_t due = elapsedNs / (static_cast<int64_t>(period) * 1000000);
	if (due > climbed)
		++climbed;
	return climbed;
}
