// SPDX-License-Identifier: MIT
// What a recording says about itself: whether a file is one, whole or cut,
// of a version this reads, with notes above it, or two joined; where its
// runs are; and the command of its first line as a shell reads it back.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "handover.h"
#include "recording.h"
#include "recording_reader.h"
#include "text.h"
#include "timeline.h"

namespace {

using recording::Shape;

constexpr std::string_view header = "#orvano-recording version=1 machine=armv7l time=T library=\"/l\" command=\"pellor\"\n";
constexpr std::string_view body = "open -> 0\npellor -> 0 rssi=-83\nclose -> 0\n";
constexpr std::string_view endLine = "#orvano-recording end status=0\n";

std::string whole(std::string_view above = "")
{
	return std::string(above) + std::string(header) + std::string(body) + std::string(endLine);
}

Shape shape(std::string_view text)
{
	return recording::layoutOf(text).shape;
}

// How many runs a text laid out holds, counted by their open lines alone,
// with nothing else read: the count the reader's is held against.
uint32_t opensIn(std::string_view text, const recording::Layout &layout)
{
	uint32_t opens = 0;
	for (size_t offset = layout.body; offset < layout.end; offset = text::lineAfter(text, offset))
		opens += firstWord(text::lineAt(text, offset)) == operationNames[opOpen] ? 1U : 0U;
	return opens;
}

TEST(Recording, CutAtEveryByteIsToldFromWhole)
{
	for (std::string_view above : {"", "# from unit 17\n\n"}) {
		std::string text = whole(above);
		EXPECT_EQ(shape(text), Shape::recording);
		EXPECT_TRUE(recording::layoutOf(text).ended);
		for (size_t length = above.size() + 1; length < text.size(); ++length) {
			std::string_view cut(text.data(), length);
			recording::Layout layout = recording::layoutOf(cut);
			bool endsALine = cut.back() == '\n';
			EXPECT_EQ(layout.shape, endsALine && length > above.size() + header.size() - 1 ? Shape::recording : Shape::cut)
				<< above << length;
			EXPECT_FALSE(layout.ended) << length;
		}
	}
}

TEST(Recording, WhatAFileIs)
{
	struct Row {
		std::string text;
		Shape shape;
	};
	for (const Row &row : {
		     Row{"pellor -> 0 rssi=-5\n", Shape::scenario},
		     Row{"# a comment\npellor -> 0 rssi=-5\n", Shape::scenario},
		     // Notes and blank lines above the first line leave a recording one.
		     Row{whole("# from unit 17\n"), Shape::recording},
		     Row{whole("\n  \n# a\n\t# b\n"), Shape::recording},
		     Row{"\xEF\xBB\xBF" + whole(), Shape::byteOrderMark},
		     Row{"#orvano-recording version=2 machine=x\nopen -> 0 at=0.1\n", Shape::recording},
		     Row{"#orvano-recording version=3 machine=x\nopen -> 0 at=0.1 program=\"pellor\"\n", Shape::recording},
		     Row{"#orvano-recording version=4 machine=x\nopen -> 0\n", Shape::newer},
		     Row{"#orvano-recording version=10 machine=x\n", Shape::newer},
		     Row{"#orvano-recording version=0 machine=x\n", Shape::noVersion},
		     Row{"#orvano-recording version=abc machine=x\n", Shape::noVersion},
		     Row{"#orvano-recording version=01 machine=x\n", Shape::noVersion},
		     Row{"#orvano-recording version= machine=x\n", Shape::noVersion},
		     Row{"#orvano-recording \n", Shape::noVersion},
		     Row{"#orvano-recording end status=0\n", Shape::noVersion},
		     // Two recordings joined, or an end line amid the runs.
		     Row{whole() + whole(), Shape::joined},
		     Row{std::string(header) + std::string(endLine) + std::string(body), Shape::joined},
		     Row{"pellor -> 0 rssi=-5\n" + whole(), Shape::joined},
		     // Notes and blank lines after the end line, as a copy by mail
		     // adds, leave it a recording; a call or a first line does not.
		     Row{whole() + "# unit 17\n\n  \n", Shape::recording},
		     Row{whole() + "# unit 17", Shape::cut},
		     Row{whole() + "# unit 17\nopen -> 0\n", Shape::joined},
		     Row{whole() + "\n" + std::string(header), Shape::joined},
		     Row{whole() + std::string(endLine), Shape::joined},
	     }) {
		EXPECT_EQ(shape(row.text), row.shape) << row.text;
		EXPECT_EQ(recording::refusal(row.shape) == nullptr, row.shape == Shape::scenario || row.shape == Shape::recording);
	}
	EXPECT_EQ(recording::layoutOf(whole() + whole()).strayLine, 5); // the first end line, amid the lines
	EXPECT_EQ(recording::layoutOf(whole() + "\n# a\nclose -> 0\n").strayLine, 5);
	recording::Layout noted = recording::layoutOf(whole() + "# unit 17\n");
	EXPECT_TRUE(noted.ended);
	EXPECT_EQ(noted.end, whole().size() - endLine.size()) << "the runs end at the end line, the notes after it are none";
}

// The file as a stream: what the reader of a descriptor says of a text is
// what layoutOf says of it held whole, cut at every byte, with notes
// after its end, and however long its lines.
TEST(Recording, TheStreamIsReadAsTheTextHeldWhole)
{
	std::string longLine = "status -> 0 text=\"" + std::string(200000, 'x') + "\"\n";
	std::string text =
		"# note\n" + std::string(header) + "open -> 0\n" + longLine + "close -> 0\nopen -> 0\n" + std::string(endLine) + "# after\n";
	int fd = memfd_create("recording", 0);
	ASSERT_GE(fd, 0);
	for (size_t length : {text.size(), text.size() - 1, text.size() - 8, size_t{3}, size_t{20}, size_t{100}, size_t{150000}}) {
		std::string_view cut(text.data(), length);
		ASSERT_EQ(ftruncate(fd, 0), 0);
		ASSERT_EQ(pwrite(fd, cut.data(), cut.size(), 0), static_cast<ssize_t>(cut.size()));
		ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
		recording::Reading reading;
		std::vector<uint32_t> opens;
		Complaint why;
		bool read = recording::readLines(
			fd, "r", reading, why, [](const char *, size_t) { return 0; },
			[&](const recording::ReadLine &line) {
				if (line.operation == opOpen && line.run > 0)
					opens.push_back(static_cast<uint32_t>(line.number));
			});
		recording::Layout whole = recording::layoutOf(cut);
		EXPECT_EQ(read, recording::refusal(whole.shape) == nullptr) << length << why.message().text;
		if (!read)
			continue;
		EXPECT_EQ(reading.layout.shape, whole.shape) << length;
		EXPECT_EQ(reading.layout.ended, whole.ended) << length;
		EXPECT_EQ(reading.layout.end, whole.end) << length;
		EXPECT_EQ(reading.runs, opensIn(cut, whole)) << length;
		EXPECT_EQ(reading.size, length);
		EXPECT_EQ(opens.size(), reading.runs) << length;
		if (reading.runs == 2) {
			EXPECT_EQ(opens, (std::vector<uint32_t>{3, 6})) << length;
		}
	}
	close(fd);
}

// The reader refuses what no device gives, naming the line.
TEST(Recording, TheStreamRefusesTimesThatGoBack)
{
	struct Row {
		std::string_view lines;
		std::string_view complaint;
	};
	for (const Row &row : {
		     Row{"open -> 0 at=0.1 began=2026-12-19T14:03:05.000000Z\npellor -> 0 rssi=1 at=2\nclose -> 0 at=1\n",
			 "r:4: at=1 is before the time of a line above it in its run: a run's times only go forward"},
		     Row{"open -> 0 at=0.1 began=2026-12-19T14:03:05.000000Z\npellor -> 0 rssi=1 at=0.2 calls=2 until=3\nclose -> 0 at=2.9\n",
			 "r:4: at=2.9 is before the time of a line above it in its run: a run's times only go forward"},
		     Row{"open -> 0 at=0.1 began=9999-12-31T23:59:59.000000Z\nclose -> 0 at=1\n",
			 "r:3: at=1 is past the year 9999, the last a time of the wall clock says"},
		     Row{"open -> 0 at=0.1 began=9999-12-31T23:59:58.000000Z\npellor -> 0 rssi=1 at=0.2 calls=2 until=2\n",
			 "r:3: until=2 is past the year 9999, the last a time of the wall clock says"},
	     }) {
		std::string text = std::string(header) + std::string(row.lines) + std::string(endLine);
		int fd = memfd_create("recording", 0);
		ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
		ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
		recording::Reading reading;
		Complaint why;
		EXPECT_FALSE(recording::readLines(
			fd, "r", reading, why, [](const char *, size_t) { return 0; }, [](const recording::ReadLine &) {}));
		EXPECT_EQ(std::string_view(why.message().text), row.complaint);
		close(fd);
	}
	// A later run starts again from its own open; a scenario's times are
	// each operation's own.
	for (std::string text : {std::string(header) + "open -> 0 at=5\nclose -> 0 at=6\nopen -> 0 at=0.1\nclose -> 0 at=0.2\n",
				 std::string("pellor -> 0 rssi=1 at=5\ncount -> 0 count=1 at=1\n")}) {
		int fd = memfd_create("recording", 0);
		ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
		ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
		recording::Reading reading;
		Complaint why;
		EXPECT_TRUE(recording::readLines(
			fd, "r", reading, why, [](const char *, size_t) { return 0; }, [](const recording::ReadLine &) {}))
			<< why.message().text;
		close(fd);
	}
}

// A recording reads by the grammar of the version its first line gives: a
// run's program is version 3's, refused in a recording of 1 or 2 however
// it is written; a scenario written by hand, of no version, may name one.
TEST(Recording, AProgramIsAKeyOfVersionThree)
{
	struct Row {
		std::string text;
		std::string_view complaint; // none: read
	};
	auto begun = [](int version) { return "#orvano-recording version=" + std::to_string(version) + " machine=x command=\"pellor\"\n"; };
	const std::string named = "open -> 0 at=0.1 program=\"pellor\"\nclose -> 0 at=0.2\n";
	for (const Row &row : {
		     Row{begun(3) + named + std::string(endLine), ""},
		     Row{begun(3) + "open -> 0 at=0.1\nclose -> 0 at=0.2\n" + std::string(endLine), ""}, // /proc could not tell
		     Row{named, ""},
		     Row{begun(2) + named + std::string(endLine), "r:2: program= is a key of version 3, and the recording says version 2"},
		     Row{begun(1) + "open -> 0 program=\"pellor\"\n" + std::string(endLine),
			 "r:2: program= is a key of version 3, and the recording says version 1"},
		     // In a later run too, and with shortened= after it.
		     Row{begun(2) + "open -> 0\nclose -> 0\n  open -> 0 program=\"a\" shortened=9\n" + std::string(endLine),
			 "r:4: program= is a key of version 3, and the recording says version 2"},
	     }) {
		int fd = memfd_create("recording", 0);
		ASSERT_EQ(write(fd, row.text.data(), row.text.size()), static_cast<ssize_t>(row.text.size()));
		ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
		recording::Reading reading;
		Complaint why;
		bool read = recording::readLines(
			fd, "r", reading, why, [](const char *, size_t) { return 0; }, [](const recording::ReadLine &) {});
		EXPECT_EQ(read, row.complaint.empty()) << row.text;
		EXPECT_EQ(std::string_view(why.message().text), row.complaint) << row.text;
		close(fd);
	}
}

// The program a run was recorded from, against the command line that
// replays it: the same tool from any folder, each argument alike; of a
// program shortened, the arguments it holds.
TEST(Recording, TheProgramRecordedAgainstTheOneThatReplays)
{
	using namespace std::string_view_literals;
	using recording::Program;
	struct Row {
		std::string_view recorded; // program=, as written
		bool shortened;
		std::string_view commandLine;
		Program found;
	};
	// A first word longer than a program= holds, as `exec -a` may give:
	// cut, and shortened, it names the tool by the bytes it holds.
	const std::string cut(programLongest, 'a');
	const std::string longer = std::string(40000, 'a') + '\0' + "-l" + '\0';
	const std::string otherLonger = cut + "b" + '\0';
	const std::string oneShort = cut.substr(1); // named: a view of a temporary would outlive it
	for (const Row &row : {
		     Row{cut, true, longer, Program::same},
		     Row{cut, true, otherLonger, Program::same}, // alike in all it holds
		     Row{cut, true, "aaaa\0"sv, Program::otherTool},
		     Row{cut, false, longer, Program::otherTool},
		     Row{oneShort, true, longer, Program::otherTool}, // a word short of the most is whole
		     Row{"tamrick", true, "/usr/bin/tamrick\0-l\0"sv, Program::same},
		     Row{"tamrick -l", false, "tamrick\0-l\0"sv, Program::same},
		     Row{"/usr/bin/tamrick -l", false, "build/host/bin/tamrick\0-l\0"sv, Program::same},
		     Row{"tamrick -l", false, "tamrick\0-n\0"sv, Program::otherArguments},
		     Row{"tamrick -l", false, "tamrick\0"sv, Program::otherArguments},
		     Row{"tamrick", false, "tamrick\0-l\0"sv, Program::otherArguments},
		     Row{"tamrick ''", false, "tamrick\0"sv, Program::otherArguments},
		     Row{"tamrick ''", false, "tamrick\0\0"sv, Program::same},
		     Row{"tamrick 'a b'", false, "tamrick\0a\0b\0"sv, Program::otherArguments},
		     Row{"tamrick 'a\\nb'", false, "tamrick\0a\nb\0"sv, Program::same},
		     Row{"tamrick -l", false, "pellor\0-l\0"sv, Program::otherTool},
		     Row{"tamrick", false, "tamrickx\0"sv, Program::otherTool},
		     Row{"tamrick", false, "/tamrick/pellor\0"sv, Program::otherTool},
		     Row{"", false, "tamrick\0"sv, Program::otherTool},
		     Row{"", false, ""sv, Program::same}, // a process of no argv at all
		     Row{"''", false, "\0"sv, Program::same},
		     Row{"tamrick a", true, "tamrick\0a\0b\0"sv, Program::same},
		     Row{"tamrick a", true, "tamrick\0c\0b\0"sv, Program::otherArguments},
	     })
		EXPECT_EQ(recording::compareProgram(row.recorded, row.shortened, row.commandLine), row.found) << row.recorded;
}

// A word shown as a shell takes it back: a control byte in $'...', never a
// second line.
TEST(Recording, WordsShownAsAShellTakesThem)
{
	struct Row {
		std::string_view recorded; // the first line's command, call-line text
		std::string_view shown;
	};
	for (const Row &row : {
		     Row{"pellor", "pellor"},
		     Row{"sh -c 'pellor; tamrick -n'", "sh -c 'pellor; tamrick -n'"},
		     Row{"echo 'it'\\\\''s' ''", "echo 'it'\\''s' ''"},
		     Row{"printf 'a\\nb'", "printf $'a\\nb'"},
		     Row{"printf 'a\\tb\\x1b[0m'", "printf $'a\\tb\\x1b[0m'"},
		     Row{"printf 'it'\\\\''s\\r'", "printf $'it\\'s\\r'"},
		     Row{"printf '\\x7f'", "printf $'\\x7f'"},
		     Row{"x '\\0'", "x $'\\x00'"},
	     }) {
		std::string shown;
		text::putShownWords(row.recorded, [&shown](char c) { shown += c; });
		EXPECT_EQ(shown, row.shown) << row.recorded;
	}
}

// The timeline shows a line's answer whole, whatever its text holds, its
// timing keys in its own words.
TEST(Recording, TheTimelineShowsTheAnswerWhole)
{
	std::string_view line = "status capacity=4500 -> 0 size=4 text=\"up at=1 calls=2\" at=0.5 calls=3 until=0.7";
	Parser parser{"r", 1, line, {}};
	Operation operation = operationCount;
	Response response{};
	ASSERT_TRUE(parser.line(line, operation, response)) << parser.complaint.message().text;
	timeline::RunClock clock;
	clock.origin = 0;
	std::string shown;
	timeline::putLine(line, response, 2, clock, [&shown](std::string_view piece) { shown += piece; });
	EXPECT_EQ(shown, "1970-01-01T00:00:00.500000Z run 2 status capacity=4500 -> VELK_RESULT_SUCCESS size=4 "
			 "text=\"up at=1 calls=2\" (3 calls until 1970-01-01T00:00:00.700000Z)\n");
}

// The runs as orvano-replay places them for the simulator, the file read
// as a stream.
std::vector<handover::RunPlace> placesOf(std::string_view text, recording::Reading &reading)
{
	std::vector<handover::RunPlace> places;
	int fd = memfd_create("recording", 0);
	EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
	EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
	handover::RunPlacer placer;
	auto placed = [&places](const handover::RunPlace &place) { places.push_back(place); };
	Complaint why;
	EXPECT_TRUE(recording::readLines(
		fd, "r", reading, why, [](const char *, size_t) { return 0; },
		[&](const recording::ReadLine &line) { placer.take(line, placed); }))
		<< why.message().text;
	placer.end(reading.layout.end, placed);
	close(fd);
	return places;
}

TEST(Recording, RunsAreTheLinesThatOpenWhereverTheyStand)
{
	std::string text = std::string(header) + "open -> 0\npellor -> 0 rssi=-1\n  open -> 0\n# open -> 0\nopen -> 0\n" +
			   "status -> 0 text=\"open\"\n\topen\t-> 0\n" + std::string(endLine);
	recording::Reading reading;
	std::vector<handover::RunPlace> places = placesOf(text, reading);
	EXPECT_EQ(reading.runs, 4U);
	ASSERT_EQ(places.size(), 4U);
	std::vector<uint32_t> lines;
	std::vector<unsigned> holds;
	uint64_t covered = 0;
	for (const handover::RunPlace &place : places) {
		lines.push_back(place.line);
		holds.push_back(place.holds);
		EXPECT_EQ(place.offset, header.size() + covered);
		covered += place.length;
	}
	EXPECT_EQ(lines, (std::vector<uint32_t>{2, 4, 6, 8}));
	EXPECT_EQ(holds, (std::vector<unsigned>{1U << opOpen | 1U << opPellor, 1U << opOpen, 1U << opOpen | 1U << opStatus, 1U << opOpen}));
	EXPECT_EQ(header.size() + covered, text.size() - endLine.size()) << "the runs end where the end line starts";
	EXPECT_EQ(placesOf(whole("# note\n"), reading).size(), 1U);
	EXPECT_EQ(reading.runs, 1U);
}

TEST(Recording, QuotedFieldsAndTheCommandAsTheShellReadsItBack)
{
	std::string text = whole();
	EXPECT_EQ(recording::quoted(text, "command"), "pellor");
	EXPECT_EQ(recording::quoted(text, "library"), "/l");
	EXPECT_EQ(recording::quoted(text, "machine"), "");
	EXPECT_EQ(recording::valueOf(text, "machine"), "armv7l");
	struct Command {
		std::vector<const char *> words;
		std::string_view text;
	};
	for (Command command : {
		     Command{{"pellor"}, "pellor"},
		     Command{{"tamrick", "-l"}, "tamrick -l"},
		     Command{{"sh", "-c", "pellor; tamrick -n"}, "sh -c 'pellor; tamrick -n'"},
		     Command{{"echo", "it's", ""}, "echo 'it'\\\\''s' ''"},
		     Command{{"printf", "a\"b\n\x01"}, "printf 'a\\\"b\\n\\x01'"},
	     }) {
		command.words.push_back(nullptr);
		char written[128];
		text::Buffer out{written, sizeof written};
		recording::putCommand(const_cast<char *const *>(command.words.data()), out);
		size_t length = out.used;
		EXPECT_EQ(std::string_view(written, length), command.text);
		// Undone, the escapes give the words as a shell would take them.
		std::string shell;
		recording::unescape({written, length}, [&shell](char c) { shell += c; });
		std::string expected;
		for (size_t i = 0; i + 1 < command.words.size(); ++i) {
			expected += i > 0 ? " " : "";
			text::putShellWord(command.words[i], [&expected](char c) { expected += c; });
		}
		EXPECT_EQ(shell, expected);
	}
}

} // namespace
