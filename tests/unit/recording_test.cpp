// SPDX-License-Identifier: MIT
// What a recording says about itself: whether a file is one, whole or cut
// or of a newer version, whether it has its end, and the command of its
// first line as a shell reads it back.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recording.h"

namespace {

using recording::Shape;

constexpr std::string_view whole = "#orvano-recording version=1 machine=armv7l time=T library=\"/l\" command=\"pellor\"\n"
				   "open -> 0\npellor -> 0 rssi=-83\nclose -> 0\n#orvano-recording end status=0\n";

Shape shape(std::string_view text)
{
	return recording::shapeOfText(text);
}

TEST(Recording, CutAtEveryByteIsToldFromWhole)
{
	EXPECT_EQ(shape(whole), Shape::recording);
	EXPECT_TRUE(recording::hasEnd(recording::tailOf(whole)));
	for (size_t length = 1; length < whole.size(); ++length) {
		std::string_view cut = whole.substr(0, length);
		Shape seen = shape(cut);
		bool endsALine = cut.back() == '\n';
		EXPECT_EQ(seen, endsALine && length > recording::versionKey.size() ? Shape::recording : Shape::cut) << length;
		if (seen == Shape::recording) {
			EXPECT_FALSE(recording::hasEnd(recording::tailOf(cut))) << length;
		}
	}
}

TEST(Recording, ScenariosAndNewerVersions)
{
	EXPECT_EQ(shape("pellor -> 0 rssi=-5\n"), Shape::scenario);
	EXPECT_EQ(shape("# a comment\npellor -> 0 rssi=-5\n"), Shape::scenario);
	EXPECT_EQ(shape("#orvano-recording version=2 machine=x\n"), Shape::newer);
	EXPECT_EQ(shape("#orvano-recording version=10 machine=x\n"), Shape::newer);
	// An end line in the middle is no end.
	EXPECT_FALSE(recording::hasEnd("#orvano-recording end status=0\nopen -> 0\n"));
}

TEST(Recording, QuotedFieldsAndTheCommandAsTheShellReadsItBack)
{
	EXPECT_EQ(recording::quoted(whole, "command"), "pellor");
	EXPECT_EQ(recording::quoted(whole, "library"), "/l");
	EXPECT_EQ(recording::quoted(whole, "machine"), "");
	struct Command {
		std::vector<const char *> words;
		std::string_view text;
	};
	for (Command command : {
		     Command{{"pellor"}, "pellor"},
		     Command{{"tamrick", "-l"}, "tamrick -l"},
		     Command{{"sh", "-c", "pellor; tamrick -n"}, "sh -c 'pellor; tamrick -n'"},
		     Command{{"echo", "it's", ""}, "echo 'it'\\\\''s' ''"},
		     Command{{"printf", "a\"b\n"}, "printf 'a\\\"b\\n'"},
	     }) {
		command.words.push_back(nullptr);
		char text[128];
		size_t length = recording::commandText(const_cast<char *const *>(command.words.data()), text, sizeof text);
		EXPECT_EQ(std::string_view(text, length), command.text);
	}
}

} // namespace
