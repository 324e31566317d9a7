// SPDX-License-Identifier: MIT
// pellor: one reading of the received signal strength.
#include <stdint.h>
#include <stdio.h>

#include "session.h"

namespace {

constexpr char toolName[] = "pellor";

} // namespace

int main()
{
	if (!openFramework())
		return finishOutput(toolName, exitNoFramework);
	int16_t rssi = 0;
	VELK_RESULT result = VELK_Pellor(&rssi);
	if (result != VELK_RESULT_SUCCESS)
		reportCallFailure(result, "(VELK_Pellor(&rssi))");
	else
		printf("Found RSSI: %d\n", rssi);
	return closeFramework(toolName);
}
