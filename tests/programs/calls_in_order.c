/* SPDX-License-Identifier: MIT */
/* A user's program, not one of the tools: it makes the calls its first
 * argument spells, a letter each, in that order, as a program that opens
 * the framework twice, or goes on after a close, calls it: o an open, c a
 * close, p the signal strength; t eight threads at once, each an open and
 * then 2000 signal strengths. Each call's result is printed, a line a
 * call: "open 0", "pellor 0 -71"; of t, how many threads' opens succeeded:
 * "threads 8 opened". */
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>

#include "orvano.h"

enum { threads = 8, strengths = 2000 };
static pthread_barrier_t together;
static atomic_int opened;

static void *openAndAsk(void *unused)
{
	(void)unused;
	pthread_barrier_wait(&together);
	if (VELK_Open() == VELK_RESULT_SUCCESS)
		atomic_fetch_add(&opened, 1);
	for (int i = 0; i < strengths; ++i) {
		int16_t rssi = 0;
		VELK_Pellor(&rssi);
	}
	return NULL;
}

static void openAtOnce(void)
{
	pthread_t id[threads];
	pthread_barrier_init(&together, NULL, threads);
	for (int i = 0; i < threads; ++i)
		pthread_create(&id[i], NULL, openAndAsk, NULL);
	for (int i = 0; i < threads; ++i)
		pthread_join(id[i], NULL);
	printf("threads %d opened\n", atomic_load(&opened));
}

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	for (const char *call = argv[1]; *call != '\0'; ++call) {
		int16_t rssi = 0;
		if (*call == 'o')
			printf("open %d\n", (int)VELK_Open());
		else if (*call == 't')
			openAtOnce();
		else if (*call == 'c')
			printf("close %d\n", (int)VELK_Close());
		else if (*call == 'p') {
			VELK_RESULT result = VELK_Pellor(&rssi);
			printf("pellor %d %d\n", (int)result, (int)rssi);
		} else
			return 2;
	}
	return 0;
}
