// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <limits.h>

#include <ostream>

#include "minvast/interval.h"

// Runs one check of intervalFromText over a table of texts, each row pairing a text with the int
// it must give.
struct IntervalCase {
	const char *text;
	int interval;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in IntervalCase's namespace;
// without it a failing row is shown as raw bytes.
void PrintTo(const IntervalCase &c, std::ostream *out)
{
	*out << '"' << c.text << '"';
}

class Interval : public testing::TestWithParam<IntervalCase> {};

TEST_P(Interval, ReadsAsAtoiWithinRangeAndSaturatesOutside)
{
	EXPECT_EQ(intervalFromText(GetParam().text), GetParam().interval);
}

// Limits are tested on both sides: 2147483647 is kept, 2147483648 stays at INT_MAX. The long row
// of zeros ending in 12 gives 12, so saturation must go by value, not by digit count.
INSTANTIATE_TEST_SUITE_P(Texts, Interval,
			 testing::Values(IntervalCase{"5", 5}, IntervalCase{"0", 0}, IntervalCase{"-5", -5}, IntervalCase{"abc", 0},
					 IntervalCase{"", 0}, IntervalCase{"5s", 5}, IntervalCase{" \t\n\v\f\r7", 7}, IntervalCase{"+3", 3},
					 IntervalCase{"- 3", 0}, IntervalCase{"+-3", 0}, IntervalCase{"007", 7}, IntervalCase{"1e3", 1},
					 IntervalCase{"2147483647", INT_MAX}, IntervalCase{"2147483648", INT_MAX},
					 IntervalCase{"-2147483648", INT_MIN}, IntervalCase{"-2147483649", INT_MIN},
					 IntervalCase{"99999999999999999999999999", INT_MAX},
					 IntervalCase{"-99999999999999999999999999", INT_MIN}, IntervalCase{"000000000000000000000000012", 12},
					 // The characters either side of the digits end the number.
					 IntervalCase{"4:2", 4}, IntervalCase{"4/2", 4}, IntervalCase{":2", 0}, IntervalCase{"/2", 0}));
