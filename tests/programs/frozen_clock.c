/* SPDX-License-Identifier: MIT */
/*
 * Preloaded, holds the monotonic clock still: every reading of it is the
 * first. The recorder writes a run's count back every 1024 calls or once
 * a second; with its clock held, a row sees the count's rule alone, on a
 * machine of any speed.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>

typedef int (*ClockGetTime)(clockid_t, struct timespec *);

int clock_gettime(clockid_t clock, struct timespec *now)
{
	static ClockGetTime next;
	static struct timespec first;
	static int held;
	if (next == NULL)
		next = (ClockGetTime)dlsym(RTLD_NEXT, "clock_gettime");
	if (clock != CLOCK_MONOTONIC)
		return next(clock, now);
	if (!held) {
		int result = next(clock, &first);
		if (result != 0)
			return result;
		held = 1;
	}
	*now = first;
	return 0;
}
