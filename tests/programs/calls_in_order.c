/* SPDX-License-Identifier: MIT */
/* A user's program, not one of the tools: it makes the calls its first
 * argument spells, a letter each, in that order, as a program that opens
 * the framework twice, or goes on after a close, calls it: o an open, c a
 * close, p the signal strength. Each call's result is printed, a line a
 * call: "open 0", "pellor 0 -71". */
#include <stdio.h>

#include "orvano.h"

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	for (const char *call = argv[1]; *call != '\0'; ++call) {
		int16_t rssi = 0;
		if (*call == 'o')
			printf("open %d\n", (int)VELK_Open());
		else if (*call == 'c')
			printf("close %d\n", (int)VELK_Close());
		else if (*call == 'p') {
			VELK_RESULT result = VELK_Pellor(&rssi);
			printf("pellor %d %d\n", (int)result, (int)rssi);
		}
		else
			return 2;
	}
	return 0;
}
