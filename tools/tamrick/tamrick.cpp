// SPDX-License-Identifier: MIT
// tamrick: the framework's queue of QoS performance events. Prints the
// oldest event as raw bytes and hex, the number queued (-n), or the
// device's latitude and longitude (-l).
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "build_time.h"
#include "event_dump.h"
#include "session.h"

namespace {

constexpr char toolName[] = "tamrick";

// The leading '-' has getopt hand back each word that is no option, as 1,
// instead of deciding from POSIXLY_CORRECT whether to look past it: the
// tools read no environment.
constexpr char optstr[] = "-hnl";

// The build's date and time, as __DATE__ and __TIME__ would give them, from
// the build system (SOURCE_DATE_EPOCH fixes them for reproducible builds).
constexpr const char *pHelpStr = "tamrick - built " ORVANO_BUILD_TIME "\n"
				 "Usage:\n"
				 "\ttamrick [options]\n"
				 "Options:\n"
				 "\t        Prints oldest QoS event packaged as NORB protocol message\n"
				 "\t-n      Prints number of events in queue\n"
				 "\t-l      Prints latitude and longitude\n"
				 "\n";

uint8_t qosEvent[2000];

void printCount()
{
	int32_t count = 0;
	VELK_RESULT result = VELK_GetPerformanceEventCount(&count);
	if (result != VELK_RESULT_SUCCESS)
		printf("Error getting number of events, %s\n", VELK_ERROR(result));
	else
		printf("Number of events: %d\n", count);
}

void printLocation()
{
	double latitude = 0.0;
	double longitude = 0.0;
	VELK_RESULT result = VELK_GetLocation(nullptr, &latitude, &longitude);
	if (result != VELK_RESULT_SUCCESS)
		printf("Error getting lat-long, %s\n", VELK_ERROR(result));
	else
		printf("Latitude:  %.4f\nLongitude: %.4f\n", latitude, longitude);
}

void printOldestEvent()
{
	uint32_t length = sizeof qosEvent;
	VELK_RESULT result = VELK_GetPerformanceEvent(qosEvent, &length);
	if (result != VELK_RESULT_SUCCESS)
		printf("Error getting QoS event, %s\n", VELK_ERROR(result));
	else
		dumpEvent(qosEvent, length, stdout);
}

} // namespace

int main(int argc, char *argv[])
{
	// Only the first option letter counts; the rest of the line is ignored.
	// A letter outside "hnl" draws getopt's diagnostic and, like no option
	// at all, falls into the event mode.
	int option = 0;
	do
		option = getopt(argc, argv, optstr);
	while (option == 1);
	if (option == 'h') {
		printf("%s", pHelpStr);
		return finishOutput(toolName, 0);
	}

	if (!openFramework())
		return finishOutput(toolName, exitNoFramework);
	if (option == 'n')
		printCount();
	else if (option == 'l')
		printLocation();
	else
		printOldestEvent();
	return closeFramework(toolName);
}
