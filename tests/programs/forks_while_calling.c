/* SPDX-License-Identifier: MIT */
/* A user's program, not one of the tools: once it has opened the
 * framework, one thread reads the signal strength over and over while the
 * main thread forks as many children as its first argument says, one at a
 * time, each of which reads it once and exits. A child forked while the
 * other thread was in the framework must still get its answer. */
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "orvano.h"

static atomic_int done;

static void *readStrengths(void *unused)
{
	(void)unused;
	while (!atomic_load(&done)) {
		int16_t rssi = 0;
		VELK_Pellor(&rssi);
	}
	return NULL;
}

int main(int argc, char **argv)
{
	int children = argc > 1 ? atoi(argv[1]) : 200;
	if (VELK_Open() != VELK_RESULT_SUCCESS) {
		puts("no open");
		return 1;
	}
	pthread_t strengthThread;
	if (pthread_create(&strengthThread, NULL, readStrengths, NULL) != 0)
		return 1;
	int answered = 0;
	for (int i = 0; i < children; ++i) {
		pid_t child = fork();
		if (child == 0) {
			int16_t rssi = 0;
			_exit(VELK_Pellor(&rssi) == VELK_RESULT_SUCCESS ? 0 : 1);
		}
		int status = 0;
		if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
			++answered;
	}
	atomic_store(&done, 1);
	pthread_join(strengthThread, NULL);
	printf("%d of %d children answered\n", answered, children);
	VELK_Close();
	return 0;
}
