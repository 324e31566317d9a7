// SPDX-License-Identifier: MIT
#pragma once

#include <stdio.h>
#include <stdlib.h>

// A property that does not hold is a finding, like a crash.
#define FUZZ_CHECK(condition)                                                                            \
	do {                                                                                             \
		if (!(condition)) {                                                                      \
			fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
			abort();                                                                         \
		}                                                                                        \
	} while (0)
