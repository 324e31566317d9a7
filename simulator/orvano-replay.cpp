// SPDX-License-Identifier: MIT
// orvano-replay: runs a command against the simulator it belongs to, with a
// recording (or any scenario) as the scenario, and passes the command's
// status through; 125, with one line on standard error, when the file
// cannot be replayed. The simulator is found beside this program, never
// on the search path, which may hold another liborvano.so. The runs of a
// command that orvano-record recorded one after the other replay in turn:
// each open takes the next, counted in a file this program holds.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "command_runner.h"
#include "library_support.h"
#include "recording.h"

extern const char libraryName[] = "orvano-replay";

namespace {

constexpr char usage[] = "usage: orvano-replay [-i] FILE COMMAND [ARGUMENT...]\n"
			 "       orvano-replay -i FILE\n";
constexpr std::string_view simulatorMark = "orvanoSimulatorMark"; // the name the simulator exports

using Path = std::array<char, PATH_MAX>;

// The runs of a recording: its lines that open the framework.
long countRuns(int fd)
{
	static char block[1 << 16];
	constexpr std::string_view open = "open ";
	long runs = 0;
	size_t column = 0;
	bool matching = true; // the line so far begins as an open's
	off_t offset = 0;
	for (ssize_t got; (got = pread(fd, block, sizeof block, offset)) > 0; offset += got) {
		for (char c : std::string_view(block, static_cast<size_t>(got))) {
			if (c == '\n') {
				column = 0;
				matching = true;
				continue;
			}
			if (matching && column < open.size()) {
				matching = c == open[column];
				runs += matching && column + 1 == open.size();
			}
			++column;
		}
	}
	return runs;
}

// The value of the first line's key: quoted, or up to the next blank.
std::string_view valueOf(std::string_view head, std::string_view key)
{
	if (std::string_view text = recording::quoted(head, key); !text.empty())
		return text;
	std::string_view line = recording::slice(head, 0, head.find('\n'));
	for (size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
		std::string_view after = recording::slice(line, at + key.size());
		if (at > 0 && line[at - 1] == ' ' && startsWith(after, "=")) {
			after.remove_prefix(1);
			return recording::slice(after, 0, after.find(' '));
		}
	}
	return {};
}

// A command without the folder of its first word: the same tool run from
// another place (a build tree at home) is the same command.
std::string_view withoutFolder(std::string_view command)
{
	size_t slash = recording::slice(command, 0, command.find(' ')).rfind('/');
	return slash == std::string_view::npos ? command : recording::slice(command, slash + 1);
}

// What the file is, told to the operator.
void describe(FILE *to, const char *name, int fd, std::string_view head, std::string_view tail, recording::Shape shape)
{
	if (shape != recording::Shape::recording) {
		fprintf(to, "%s: a scenario, not a recording: an operation with no line answers as the default device\n", name);
		return;
	}
	fprintf(to, "%s: a recording made by orvano-record, version %.*s\n", name,
		static_cast<int>(valueOf(head, "version").size()), valueOf(head, "version").data());
	for (std::string_view key : {"command", "machine", "time", "library"}) {
		std::string_view value = valueOf(head, key);
		fprintf(to, "  %.*s: %.*s\n", static_cast<int>(key.size()), key.data(), static_cast<int>(value.size()), value.data());
	}
	fprintf(to, "  runs: %ld\n", countRuns(fd));
	if (recording::hasEnd(tail)) {
		std::string_view lines = recording::slice(tail, 0, tail.size() - 1);
		std::string_view last = recording::slice(lines, lines.rfind('\n') + 1 + recording::endLine.size());
		fprintf(to, "  end:%.*s\n", static_cast<int>(last.size()), last.data());
	} else {
		fprintf(to, "  end: none: the recording was stopped before the command ended\n");
	}
}

} // namespace

int main(int argc, char **argv)
{
	command::self = "orvano-replay";
	bool show = false;
	for (int option; (option = getopt(argc, argv, "+i")) != -1;) {
		if (option != 'i')
			return fputs(usage, stderr), command::exitCannot;
		show = true;
	}
	if (argc - optind < (show ? 1 : 2))
		return fputs(usage, stderr), command::exitCannot;
	const char *name = argv[optind];
	char **command = argv + optind + 1;

	Path file{};
	int fd = open(name, O_RDONLY | O_CLOEXEC);
	struct stat status {};
	if (fd < 0 || fstat(fd, &status) != 0)
		return command::fail("%s: %s", name, strerror(errno));
	if (!S_ISREG(status.st_mode))
		return command::fail("%s: not a file", name);
	if (status.st_size == 0)
		return command::fail("%s: empty: nothing to replay", name);
	if (realpath(name, file.data()) == nullptr)
		return command::fail("%s: %s", name, strerror(errno));
	static char head[recording::headBytes];
	char tail[recording::tailBytes];
	ssize_t headLength = pread(fd, head, sizeof head, 0);
	size_t tailLength = static_cast<size_t>(std::min<off_t>(status.st_size, sizeof tail));
	if (headLength < 0 || pread(fd, tail, tailLength, status.st_size - static_cast<off_t>(tailLength)) < 0)
		return command::fail("%s: %s", name, strerror(errno));
	std::string_view headText(head, static_cast<size_t>(headLength)), tailText(tail, tailLength);
	recording::Shape shape = recording::shapeOf(headText, tailText);
	if (shape == recording::Shape::cut)
		return command::fail("%s: %s", name, recording::cutReason);
	if (shape == recording::Shape::newer)
		return command::fail("%s: made by a newer orvano-record than this orvano-replay reads (version %d)", name, recording::version);
	if (show)
		describe(*command != nullptr ? stderr : stdout, name, fd, headText, tailText, shape);
	if (*command == nullptr)
		return 0;
	if (shape == recording::Shape::recording) {
		static char words[8192];
		size_t length = std::min(recording::commandText(command, words, sizeof words), sizeof words);
		std::string_view recorded = recording::quoted(headText, "command");
		if (withoutFolder(recorded) != withoutFolder({words, length}))
			fprintf(stderr, "orvano-replay: %s: recorded from another command: %.*s\n", name,
				static_cast<int>(recorded.size()), recorded.data());
	}
	close(fd);

	// The simulator's folder: in the build tree beside bin/, or installed
	// in the library folder beside this program's.
	Path folder{}, looked{};
	if (!command::libraryBeside({"/../simulator", "/../" ORVANO_INSTALL_LIBDIR}, simulatorMark, folder.data(), folder.size(),
				    looked.data(), looked.size()))
		return command::fail("no simulator to replay against: none at %s", looked.data());
	// The runs replayed so far: each open of the simulator takes the next.
	int runs = keepAboveStandard(memfd_create("orvano-replay runs", MFD_CLOEXEC));
	const uint32_t none = 0;
	if (runs < 0 || pwrite(runs, &none, sizeof none, 0) != sizeof none)
		return command::fail("cannot count the runs: %s", strerror(errno));
	char runsPath[64];
	command::descriptorPath(runs, runsPath);
	if (!command::searchFirst(folder.data()) || setenv("ORVANO_SIM_SCENARIO", file.data(), 1) != 0 ||
	    setenv("ORVANO_SIM_RUNS", runsPath, 1) != 0)
		return command::fail("%s", strerror(errno));
	int ended = command::run(command);
	if (ended < 0)
		return command::fail("cannot wait for %s: %s", command[0], strerror(errno));
	return ended;
}
