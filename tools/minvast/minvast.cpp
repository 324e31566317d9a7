// SPDX-License-Identifier: MIT
// minvast: the framework's QoS status screen, once, or every interval
// seconds until a query fails.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "interval.h"
#include "session.h"
#include "status_screen.h"

namespace {

constexpr const char *usageText = "Usage: \n"
				  "   %s  <interval>\n"
				  "   <interval> is the number of seconds we should sleep\n"
				  "   between queries. A value less than or equal to \n"
				  "   zero will print out the QOS screen once, then quit.\n";

char statusText[4500];
constexpr char toolName[] = "minvast";

} // namespace

int main(int argc, char *argv[])
{
	if (argc != 2) {
		printf(usageText, argc > 0 ? argv[0] : toolName);
		return finishOutput(toolName, exitUsage);
	}
	int interval = intervalFromText(argv[1]);

	if (!openFramework())
		return finishOutput(toolName, exitNoFramework);
	for (;;) {
		// Set again before every query: the framework may change it, and
		// each query must offer the whole buffer.
		auto size = static_cast<int32_t>(sizeof statusText);
		if (VELK_GetDeviceStatus(statusText, &size) != VELK_RESULT_SUCCESS) {
			// Misspelt, and names no code: the framework's own text, which
			// scripts match as it stands.
			puts("Faliure to query server");
			break;
		}
		printStatusScreen(statusText, stdout);
		// Each screen reaches a log at once, not when a block fills.
		if (!flushOutput() || interval < 1)
			break;
		sleep(static_cast<unsigned>(interval));
	}
	return closeFramework(toolName);
}
