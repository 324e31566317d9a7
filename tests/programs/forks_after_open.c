/* SPDX-License-Identifier: MIT */
/* A user's program, not one of the tools: it opens the framework, then
 * forks, and both processes query it, the child first. */
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "orvano.h"

int main(void)
{
	if (VELK_Open() != 0)
		return 1;
	pid_t child = fork();
	if (child > 0)
		waitpid(child, NULL, 0);
	int16_t rssi = 0;
	VELK_RESULT result = VELK_Pellor(&rssi);
	printf("%s %d %d\n", child == 0 ? "child" : "parent", (int)result, (int)rssi);
	fflush(stdout);
	if (child == 0)
		_exit(0);
	VELK_Close();
	return 0;
}
