// SPDX-License-Identifier: MIT
// sodrel: watches the wake-up count (the page count), prints each change,
// asks for a reset at every non-zero multiple of 100, and stops when
// anything can be read from standard input.
#include <stdint.h>
#include <stdio.h>
#include <sys/select.h>
#include <unistd.h>

#include "session.h"

namespace {

constexpr char toolName[] = "sodrel";
constexpr uint32_t resetPeriod = 100;

// 1 when descriptor 0 can be read at once. Reads nothing and leaves the
// terminal alone, so on a terminal the run ends when Enter is pressed.
// A failing select (descriptor 0 closed) counts as no key.
int _kbhit_()
{
	fd_set readSet;
	FD_ZERO(&readSet);
	FD_SET(0, &readSet);
	timeval noWait{};
	return select(1, &readSet, nullptr, nullptr, &noWait) > 0 && FD_ISSET(0, &readSet);
}

} // namespace

int main()
{
	if (!openFramework())
		return finishOutput(toolName, exitNoFramework);
	puts("Hit any key to quit");

	// FourBytes and resetflag are named in the call-failure line, which
	// scripts parse: the names stay as the framework's tools spell them.
	uint32_t FourBytes = 0;
	uint8_t resetflag = 0;
	// Not 0, so that a first reading of 0 is shown.
	uint32_t lastPrinted = 255;
	// Every line is flushed before the next poll: the run usually ends by
	// a signal, and a log must not lose what was buffered. A flush with
	// nothing buffered makes no system call.
	while (flushOutput() && !_kbhit_()) {
		VELK_RESULT result = VELK_GetWakeupCount(&FourBytes, resetflag);
		if (result != VELK_RESULT_SUCCESS) {
			reportCallFailure(result, "(VELK_GetWakeupCount(&FourBytes, resetflag))");
		} else if (FourBytes != lastPrinted) {
			printf("Pagecount -> %d\n", static_cast<int>(FourBytes));
			lastPrinted = FourBytes;
		}
		// Decided after every call, failed or not, from what FourBytes
		// holds now.
		resetflag = FourBytes != 0 && FourBytes % resetPeriod == 0;
		// The only pause: polls run back to back.
		sleep(0);
	}
	return closeFramework(toolName);
}
