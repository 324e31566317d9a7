// SPDX-License-Identifier: MIT
// What a recording says about itself: whether a file is one, whole or cut,
// of a version this reads, with notes above it, or two joined; where its
// runs are; and the command of its first line as a shell reads it back.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recording.h"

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
		     Row{"#orvano-recording version=3 machine=x\nopen -> 0\n", Shape::newer},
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
	     }) {
		EXPECT_EQ(shape(row.text), row.shape) << row.text;
		EXPECT_EQ(recording::refusal(row.shape) == nullptr, row.shape == Shape::scenario || row.shape == Shape::recording);
	}
	EXPECT_EQ(recording::layoutOf(whole() + whole()).strayLine, 5); // the first end line, amid the lines
}

TEST(Recording, RunsAreTheLinesThatOpenWhereverTheyStand)
{
	std::string text = std::string(header) + "open -> 0\npellor -> 0 rssi=-1\n  open -> 0\n# open -> 0\nopen=1 -> 0\n" +
			   "opening -> 0\n\topen\t-> 0\n" + std::string(endLine);
	recording::Layout layout = recording::layoutOf(text);
	std::vector<recording::RunPlace> places;
	EXPECT_EQ(recording::placeRuns(text, layout, [&places](const recording::RunPlace &place) { places.push_back(place); }), 4U);
	ASSERT_EQ(places.size(), 4U);
	std::vector<uint32_t> lines;
	uint64_t covered = 0;
	for (const recording::RunPlace &place : places) {
		lines.push_back(place.line);
		EXPECT_EQ(place.offset, header.size() + covered);
		covered += place.length;
	}
	EXPECT_EQ(lines, (std::vector<uint32_t>{2, 4, 6, 8}));
	EXPECT_EQ(header.size() + covered, text.size() - endLine.size()) << "the runs end where the end line starts";
	EXPECT_EQ(recording::runsOf(whole("# note\n"), recording::layoutOf(whole("# note\n"))), 1U);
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
		size_t length = recording::commandText(const_cast<char *const *>(command.words.data()), written, sizeof written);
		EXPECT_EQ(std::string_view(written, length), command.text);
		// Undone, the escapes give the words as a shell would take them.
		std::string shell;
		recording::unescape({written, length}, [&shell](char c) { shell += c; });
		std::string expected;
		for (size_t i = 0; i + 1 < command.words.size(); ++i) {
			expected += i > 0 ? " " : "";
			recording::putShellWord(command.words[i], [&expected](char c) { expected += c; });
		}
		EXPECT_EQ(shell, expected);
	}
}

} // namespace
