// SPDX-License-Identifier: MIT
// The views of a recording orvano-replay gives, each in a file of its
// own, read from the file itself by the one reader (recording_file.h):
// each returns the status orvano-replay ends with, 0, or 125 said.
#pragma once

#include <stdio.h>

#include "recording_reader.h"

// -i FILE: what the file is (view_info.cpp).
int showWhat(const char *name);

// What the file named name is, told to the operator on to: fd holds it as
// reading read it through (-i, and -i before a replay).
void describe(FILE *to, const char *name, int fd, const recording::Reading &reading);

// -t FILE: the recording as a timeline (view_timeline.cpp).
int showTimeline(const char *name);

// -d FIRST SECOND: two recordings compared, run by run and call by call
// (view_compare.cpp): 0 alike, 1 when they differ, each difference a line
// on standard output; 125, said, when either cannot be read.
int compareRecordings(const char *firstName, const char *secondName);
