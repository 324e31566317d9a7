// The shape every run shares once its command line is read: open the
// framework, query, close it, and end with a status that tells the truth
// about standard output.
#pragma once

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "result_names.h"

// Prints the open-failure line when the framework cannot be opened.
inline bool openFramework()
{
	VELK_RESULT result = VELK_Open();
	if (result != VELK_RESULT_SUCCESS)
		reportOpenFailure(result);
	return result == VELK_RESULT_SUCCESS;
}

// Pushes what is buffered to standard output; false once any write to it
// has failed, so that a periodic tool stops writing into the void.
inline bool flushOutput()
{
	return fflush(stdout) == 0 && !ferror(stdout);
}

// The last step of every run: a printf can succeed into the buffer and the
// write still fail, so the status is 1 when the output never arrived. The
// reason is errno as the failed write left it: the C library sets none on
// success, and closeFramework keeps the framework's own from it.
inline int finishOutput(const char *tool, int status)
{
	if (flushOutput())
		return status;
	fprintf(stderr, "%s: write error: %s\n", tool, strerror(errno != 0 ? errno : EIO));
	return 1;
}

inline int closeFramework(const char *tool)
{
	int writeError = errno;
	VELK_Close();
	errno = writeError;
	return finishOutput(tool, 0);
}
