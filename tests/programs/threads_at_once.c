/* SPDX-License-Identifier: MIT */
/* A user's program, not one of the tools: once it has opened the
 * framework, two threads call it at once, as many calls each as its first
 * argument says, one reading the status screen, the other the signal
 * strength. Once both are done, each thread's answers are printed in
 * order, answers alike in a row counted: "status: 0 "a" x2500 ...".
 * With a second argument, "while-a-screen-waits", the screen is read once,
 * the signal strength only from then on, and only its answers are
 * printed, once they are all in, whether or not the screen has come. */
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "orvano.h"

struct Runs {
	char shown[4096]; /* the runs so far; more are left out */
	size_t used;
	char last[64];
	long count;
};

static long calls;
static int oneScreen;          /* while-a-screen-waits */
static atomic_int screenAsked; /* the screen's call is about to be made */
static pthread_barrier_t together;
static struct Runs screens, strengths;

static void endRun(struct Runs *runs)
{
	if (runs->count == 0 || runs->used >= sizeof runs->shown)
		return;
	int length = snprintf(runs->shown + runs->used, sizeof runs->shown - runs->used, " %s x%ld", runs->last, runs->count);
	runs->used += length > 0 ? (size_t)length : 0;
}

static void take(struct Runs *runs, const char *answer)
{
	if (runs->count > 0 && strcmp(runs->last, answer) == 0) {
		++runs->count;
		return;
	}
	endRun(runs);
	snprintf(runs->last, sizeof runs->last, "%s", answer);
	runs->count = 1;
}

static void *readScreens(void *unused)
{
	(void)unused;
	pthread_barrier_wait(&together);
	atomic_store(&screenAsked, 1);
	for (long i = 0; i < (oneScreen ? 1 : calls); ++i) {
		char screen[32] = "";
		int32_t size = (int32_t)sizeof screen;
		VELK_RESULT result = VELK_GetDeviceStatus(screen, &size);
		char answer[64];
		snprintf(answer, sizeof answer, "%d \"%.*s\"", (int)result, (int)strcspn(screen, "\n"), screen);
		take(&screens, answer);
	}
	return NULL;
}

static void *readStrengths(void *unused)
{
	(void)unused;
	pthread_barrier_wait(&together);
	while (oneScreen && !atomic_load(&screenAsked))
		sched_yield();
	for (long i = 0; i < calls; ++i) {
		int16_t rssi = 0;
		VELK_RESULT result = VELK_Pellor(&rssi);
		char answer[64];
		snprintf(answer, sizeof answer, "%d %d", (int)result, (int)rssi);
		take(&strengths, answer);
	}
	return NULL;
}

int main(int argc, char **argv)
{
	calls = argc > 1 ? atol(argv[1]) : 1000;
	oneScreen = argc > 2 && strcmp(argv[2], "while-a-screen-waits") == 0;
	if (VELK_Open() != VELK_RESULT_SUCCESS) {
		puts("no open");
		return 1;
	}
	pthread_t screenThread, strengthThread;
	pthread_barrier_init(&together, NULL, 2);
	if (pthread_create(&screenThread, NULL, readScreens, NULL) != 0 || pthread_create(&strengthThread, NULL, readStrengths, NULL) != 0)
		return 1;
	pthread_join(strengthThread, NULL);
	if (oneScreen) {
		endRun(&strengths);
		printf("pellor:%s\n", strengths.shown);
		fflush(stdout);
		_exit(0);
	}
	pthread_join(screenThread, NULL);
	endRun(&screens);
	endRun(&strengths);
	printf("status:%s\npellor:%s\n", screens.shown, strengths.shown);
	VELK_Close();
	return 0;
}
