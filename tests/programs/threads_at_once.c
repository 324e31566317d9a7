/* SPDX-License-Identifier: MIT */
/* A user's program, not one of the tools: once it has opened the
 * framework, two threads call it at once, as many calls each as its first
 * argument says, one reading the status screen, the other the signal
 * strength. Once both are done, each thread's answers are printed in
 * order, answers alike in a row counted: "status: 0 "a" x2500 ...". */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvano.h"

struct Runs {
	char shown[4096]; /* the runs so far; more are left out */
	size_t used;
	char last[64];
	long count;
};

static long calls;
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
	for (long i = 0; i < calls; ++i) {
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
	if (VELK_Open() != VELK_RESULT_SUCCESS) {
		puts("no open");
		return 1;
	}
	pthread_t screenThread, strengthThread;
	pthread_barrier_init(&together, NULL, 2);
	if (pthread_create(&screenThread, NULL, readScreens, NULL) != 0 ||
	    pthread_create(&strengthThread, NULL, readStrengths, NULL) != 0)
		return 1;
	pthread_join(screenThread, NULL);
	pthread_join(strengthThread, NULL);
	endRun(&screens);
	endRun(&strengths);
	printf("status:%s\npellor:%s\n", screens.shown, strengths.shown);
	VELK_Close();
	return 0;
}
