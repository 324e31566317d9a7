// SPDX-License-Identifier: MIT
// The shape every run shares once its command line is read: open the
// framework, query, close it, and end with a status that tells the truth
// about standard output.
#pragma once

#include <errno.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <string.h>

#include "result_names.h"

// Exit statuses; the shell sees 255 and 254.
inline constexpr int exitNoFramework = -1;
inline constexpr int exitUsage = -2;

// Prints the open-failure line when the framework cannot be opened.
inline bool openFramework()
{
	VELK_RESULT result = VELK_Open();
	if (result != VELK_RESULT_SUCCESS)
		reportOpenFailure(result);
	return result == VELK_RESULT_SUCCESS;
}

// Pushes what is buffered to standard output; false once any write to it
// has failed. What stdio still holds then is dropped, so that no later
// piece of the output can arrive without the piece before it.
inline bool flushOutput()
{
	if (!ferror(stdout) && fflush(stdout) == 0)
		return true;
	__fpurge(stdout);
	return false;
}

// The last word on standard output: a printf can succeed into the buffer
// and the write still fail, so the status is 1 when the output never
// arrived. The reason is errno as the failed write left it: nothing that
// succeeded since has set it.
inline int finishOutput(const char *tool, int status)
{
	if (flushOutput())
		return status;
	fprintf(stderr, "%s: write error: %s\n", tool, strerror(errno != 0 ? errno : EIO));
	return 1;
}

// Flushed first, so that the framework's own errno cannot hide a failed
// write's reason.
inline int closeFramework(const char *tool)
{
	int status = finishOutput(tool, 0);
	VELK_Close();
	return status;
}
