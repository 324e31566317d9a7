// SPDX-License-Identifier: MIT
// -t: a recording as a timeline, a line a call or a run of calls alike,
// read from the file itself twice: checked through, then shown.
#include <unistd.h>

#include <string_view>

#include "command_runner.h"
#include "recording.h"
#include "recording_file.h"
#include "timeline.h"
#include "views.h"

int showTimeline(const char *name)
{
	struct stat status {};
	int fd = openFile(name, status);
	recording::Reading checked;
	if (fd < 0 || !readThrough(fd, name, checked))
		return command::exitCannot; // said there
	if (checked.layout.shape != recording::Shape::recording)
		return command::fail("%s: a scenario, not a recording: it has no timeline", name);
	recording::Reading shown;
	// A run with no close was ended without one (a tool killed, as minvast
	// always is): its last count may be short, by what the recorder had
	// not yet written back. Said on standard error, beside the timeline.
	uint32_t lastRun = 0;
	Operation lastOperation = operationCount;
	auto sayUnclosed = [&] {
		if (lastRun > 0 && lastOperation != opClose)
			fprintf(stderr, "%s: %s: run %u has no close: it was ended without one, and its last count may be short\n",
				command::programName, name, lastRun);
	};
	auto show = [&](const recording::ReadLine &line) {
		if (line.run > 0 && line.operation != operationCount) {
			if (line.run != lastRun)
				sayUnclosed();
			lastRun = line.run;
			lastOperation = line.operation;
			timeline::putLine(line.text, line.response, line.run, line.clock,
					  [](std::string_view piece) { fwrite(piece.data(), 1, piece.size(), stdout); });
		}
	};
	if (lseek(fd, 0, SEEK_SET) != 0 || !readThrough(fd, name, shown, show))
		return command::exitCannot;
	sayUnclosed();
	if (!shown.layout.ended)
		fprintf(stderr, "%s: %s: %s; %s\n", command::programName, name, recording::noEnd, recording::noEndShown);
	if (shown.size != checked.size)
		return command::fail("%s: changed while it was read: its timeline is not whole", name);
	close(fd);
	return outputWritten();
}
