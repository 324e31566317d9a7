// SPDX-License-Identifier: MIT
// -i: what a file is, told to the operator, read from the file itself.
#include <unistd.h>

#include <initializer_list>
#include <string_view>

#include "command_runner.h"
#include "recording.h"
#include "recording_file.h"
#include "timeline.h"
#include "views.h"

namespace {

// Each run with its tool, as its open's program= says (version 3 and
// later), read through from fd again, where it stood left as it was.
void listRuns(FILE *to, const char *name, int fd)
{
	off_t was = lseek(fd, 0, SEEK_CUR);
	recording::Reading again;
	Complaint unsaid; // the file was read whole before: its refusal is said there
	if (lseek(fd, 0, SEEK_SET) != 0)
		return;
	recording::readLines(
		fd, name, again, unsaid, [](const char *, size_t) { return 0; },
		[to](const recording::ReadLine &line) {
			if (line.operation != opOpen)
				return;
			fprintf(to, "    run %u: ", line.run);
			if (!line.response.gives(keyProgram)) {
				fputs("?", to);
			} else {
				putCommandShown(line.response.program, to);
				// shortened= counts the bytes of the command line left out:
				// the arguments after the whole ones program= holds, and of a
				// first argument too long, its folder or its end.
				if (std::string_view count = Parser::valueText(line.response, keyShortened); line.response.gives(keyShortened))
					fprintf(to, " (%.*s byte%s of its command line left out)", static_cast<int>(count.size()), count.data(),
						count == "1" ? "" : "s");
			}
			putc('\n', to);
		});
	lseek(fd, was, SEEK_SET);
}

} // namespace

void describe(FILE *to, const char *name, int fd, const recording::Reading &reading, const RedactionSeen &seen)
{
	const recording::Layout &layout = reading.layout;
	// The file's name as -t shows it: its control bytes escaped.
	timeline::putEscaped(name, [to](std::string_view piece) { fwrite(piece.data(), 1, piece.size(), to); });
	if (layout.shape != recording::Shape::recording) {
		fprintf(to, ": a scenario, not a recording: an operation with no line answers as the default device\n");
		return;
	}
	std::string_view first = lineOf(fd, layout.first);
	std::string_view version = recording::valueOf(first, "version");
	fprintf(to, ": a recording made by orvano-record, version %.*s\n", static_cast<int>(version.size()), version.data());
	for (std::string_view key : std::initializer_list<std::string_view>{"command", "machine", "time", "library", recording::replayingKey}) {
		if (key == recording::replayingKey && recording::valueOf(first, key).empty())
			continue; // said only of a recording made while replaying another
		fprintf(to, "  %.*s: ", static_cast<int>(key.size()), key.data());
		if (key == "command")
			putCommandShown(recording::quoted(first, key), to);
		else
			putShown(recording::valueOf(first, key), to);
		putc('\n', to);
		if (uint64_t leftOut = recording::leftOut(first); key == "command" && leftOut == UINT64_MAX) {
			fputs("  shortened: ", to); // no count orvano-record wrote
			putShown(recording::valueOf(first, recording::shortenedKey), to);
			putc('\n', to);
		} else if (key == "command" && leftOut != 0) {
			fprintf(to, "  shortened: the command's last %llu word%s left out: the first line could not hold them\n",
				static_cast<unsigned long long>(leftOut), leftOut == 1 ? "" : "s");
		}
	}
	if (std::string_view mark = recording::quoted(first, recording::redactedKey); !mark.empty()) {
		fputs("  redacted: ", to);
		putShown(mark, to);
		char breach[128];
		if (seen.breach(mark, breach, sizeof breach))
			fprintf(to, ", not as it says: %s", breach);
		putc('\n', to);
	}
	bool named = recording::versionOf(first) >= 3;
	fprintf(to, "  runs: %u\n", reading.runs);
	if (named)
		listRuns(to, name, fd); // first is read over from here
	if (layout.ended) {
		std::string_view last = text::slice(lineOf(fd, layout.end), recording::endLine.size());
		fputs("  end:", to);
		putShown(last, to);
		putc('\n', to);
	} else {
		fprintf(to, "  end: none: the command was stopped before it ended, or a run could not finish the recording\n");
	}
}

int showWhat(const char *name)
{
	struct stat status {};
	int fd = openFile(name, status);
	recording::Reading reading;
	RedactionSeen seen;
	if (fd < 0 || !readThrough(fd, name, reading, [&seen](const recording::ReadLine &line) { seen.take(line); }))
		return command::exitCannot; // said there
	describe(stdout, name, fd, reading, seen);
	close(fd);
	return outputWritten();
}
