// SPDX-License-Identifier: MIT
// A recording read from its file, as every view of it (views.h) and the
// replay read it: opened, read through by the one reader of a recording
// (recording_reader.h), a line of it read again, its texts shown on a
// terminal, and each refusal said in one line on standard error.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string_view>

#include "call_reader.h"
#include "recording_reader.h"

// One line on standard error, as command::fail says it: false, for a
// step that cannot go on.
__attribute__((format(printf, 1, 2))) bool refused(const char *format, ...);

// The file opened to be read, or -1, said.
int openFile(const char *name, struct stat &status);

// What a file read through holds, checked: false, said, when it holds
// nothing to replay.
bool holdsSome(const char *name, const recording::Reading &reading);

// Reads a file through, every line checked; each(const recording::ReadLine
// &) is handed each line. False, said, when it cannot be replayed.
template <typename Each> bool readThrough(int fd, const char *name, recording::Reading &reading, Each each)
{
	Complaint why;
	if (!recording::readLines(
		    fd, name, reading, why, [](const char *, size_t) { return 0; }, each))
		return why.tell(refused);
	return holdsSome(name, reading);
}

bool readThrough(int fd, const char *name, recording::Reading &reading);

// The line of fd at offset, without its newline, as far as it fits, in
// recording::streamBuffer: to be called once a file is read through.
std::string_view lineOf(int fd, uint64_t offset);

// A recorded text as a terminal shows it on one line: its escapes undone,
// but for the control bytes a terminal would act on and the backslash,
// shown escaped, so that what is shown reads back one way.
void putShown(std::string_view text, FILE *to);

// A recorded command as a shell takes it, each word as a shell reads it
// back, and a terminal shows it on one line.
void putCommandShown(std::string_view recorded, FILE *to);

// Standard output written whole: 0, or 125 said.
int outputWritten();
