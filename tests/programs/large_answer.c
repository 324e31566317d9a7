/* SPDX-License-Identifier: MIT */
/* A user's program, not one of the tools: it takes one event into a
 * buffer of as many bytes as its first argument says, far more than
 * tamrick offers, and prints the result, the length reported and a
 * checksum (FNV-1a) of the bytes the buffer holds under it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "orvano.h"

static uint8_t buffer[8 << 20];

int main(int argc, char **argv)
{
	unsigned long asked = argc > 1 ? strtoul(argv[1], NULL, 10) : sizeof buffer;
	uint32_t capacity = (uint32_t)(asked < sizeof buffer ? asked : sizeof buffer);
	if (VELK_Open() != VELK_RESULT_SUCCESS) {
		puts("no open");
		return 1;
	}
	uint32_t length = capacity;
	VELK_RESULT result = VELK_GetPerformanceEvent(buffer, &length);
	uint32_t hash = 2166136261u;
	for (uint32_t i = 0; i < length && i < capacity; ++i)
		hash = (hash ^ buffer[i]) * 16777619u;
	printf("event %d length=%u fnv=%08x\n", (int)result, (unsigned)length, (unsigned)hash);
	VELK_Close();
	return 0;
}
