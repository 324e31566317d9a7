// SPDX-License-Identifier: MIT
// The views of a recording orvano-replay gives, each in a file of its
// own, read from the file itself by the one reader (recording_file.h):
// each returns the status orvano-replay ends with, 0, or 125 said.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <string_view>

#include "recording_reader.h"

// -i FILE: what the file is (view_info.cpp).
int showWhat(const char *name);

// What a recording's lines show of what a redaction mark (the first line's
// redacted=) promises, gathered as they are read (take), and the first
// line that breaks it: "location", one point in every location answer;
// "events", every QoS event's bytes filler; "screens", every status
// screen's text filler but for its line breaks and NULs.
struct RedactionSeen {
	double latitude = 0, longitude = 0;
	int latitudeLine = 0, longitudeLine = 0; // the first to give each
	int otherLocation = 0, pointLine = 0;    // a line with another point, and the first's
	int notFilledEvent = 0, notFilledScreen = 0;

	void take(const recording::ReadLine &line);
	// Whether the lines break what mark (redacted=, as written) promises,
	// said into said.
	bool breach(std::string_view mark, char *said, size_t size) const;
};

// What the file named name is, told to the operator on to: fd holds it as
// reading read it through, seen what its lines show (-i, and -i before a
// replay).
void describe(FILE *to, const char *name, int fd, const recording::Reading &reading, const RedactionSeen &seen);

// A replay of a redacted copy says so, once, on standard error: header
// is its first line.
void sayRedacted(const char *name, std::string_view header, const RedactionSeen &seen);

// -t FILE...: the recordings as one timeline (view_timeline.cpp).
int showTimeline(char *const *names, size_t count);

// -d FIRST SECOND: two recordings compared, run by run and call by call
// (view_compare.cpp): 0 alike, 1 when they differ, each difference a line
// on standard output; 125, said, when either cannot be read.
int compareRecordings(const char *firstName, const char *secondName);

// -r FILE: what a copy replaces, beside the location's latitude and
// longitude, and with what (view_redact.cpp).
struct Redacting {
	std::string_view latitude = "0", longitude = "0"; // -P LAT,LON
	bool events = false, screens = false;             // -x events,screens
};

// -P LAT,LON and -x WHAT read into asked: false when they say no point or
// nothing a copy replaces.
bool readPoint(const char *given, Redacting &asked);
bool readReplaced(const char *given, Redacting &asked);

// -r FILE: the copy, on standard output.
int writeRedacted(const char *name, const Redacting &asked);
