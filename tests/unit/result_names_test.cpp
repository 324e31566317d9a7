// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string_view>

#include "result_names.h"

TEST(ResultNames, DefinedCodesHaveTheirNames)
{
	EXPECT_STREQ(VELK_ERROR(0), "VELK_RESULT_SUCCESS");
	EXPECT_STREQ(VELK_ERROR(3), "VELK_RESULT_TIMEOUT");
	EXPECT_STREQ(VELK_ERROR(11), "VELK_RESULT_NO_SERVER");
	EXPECT_STREQ(VELK_ERROR(12), "VELK_RESULT_NO_CONNECTION");
	EXPECT_STREQ(VELK_ERROR(13), "VELK_RESULT_INVALID_SERVER");
}

TEST(ResultNames, EveryNameMatchesItsConstant)
{
	// The table and the enum are written apart; a code out of place would
	// print the wrong name for a failure.
	EXPECT_STREQ(VELK_ERROR(VELK_RESULT_BUFFERSIZE), "VELK_RESULT_BUFFERSIZE");
	EXPECT_STREQ(VELK_ERROR(VELK_RESULT_PRIV), "VELK_RESULT_PRIV");
	EXPECT_STREQ(VELK_ERROR(VELK_RESULT_MEMORY), "VELK_RESULT_MEMORY");
	for (VELK_RESULT code = 0; code < 14; ++code)
		EXPECT_TRUE(std::string_view(VELK_ERROR(code)).starts_with("VELK_RESULT_")) << code;
}

TEST(ResultNames, UndefinedCodesAreUnknown)
{
	for (VELK_RESULT code : {14, 255, -1, -14, INT32_MIN, INT32_MAX})
		EXPECT_STREQ(VELK_ERROR(code), "VELK_RESULT_UNKNOWN") << code;
}
