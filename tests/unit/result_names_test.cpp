// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <iterator>
#include <string_view>
#include <utility>

#include "result_names.h"

TEST(ResultNames, DefinedCodesHaveTheirNames)
{
	EXPECT_STREQ(VELK_ERROR(0), "VELK_RESULT_SUCCESS");
	EXPECT_STREQ(VELK_ERROR(3), "VELK_RESULT_TIMEOUT");
	EXPECT_STREQ(VELK_ERROR(11), "VELK_RESULT_NO_SERVER");
	EXPECT_STREQ(VELK_ERROR(12), "VELK_RESULT_NO_CONNECTION");
	EXPECT_STREQ(VELK_ERROR(13), "VELK_RESULT_INVALID_SERVER");
}

// The table and the enum are written apart: a code whose value is out of
// place would print another code's name for a failure. Each constant of the
// enum, with its own name as the expected text.
#define ORVANO_CODE(code)                        \
	std::pair<VELK_RESULT, std::string_view> \
	{                                        \
		code, #code                      \
	}
constexpr std::pair<VELK_RESULT, std::string_view> everyCode[] = {
	ORVANO_CODE(VELK_RESULT_SUCCESS),       ORVANO_CODE(VELK_RESULT_ERROR),          ORVANO_CODE(VELK_RESULT_BUFFERSIZE),
	ORVANO_CODE(VELK_RESULT_TIMEOUT),       ORVANO_CODE(VELK_RESULT_INVALID),        ORVANO_CODE(VELK_RESULT_UNSUPPORTED),
	ORVANO_CODE(VELK_RESULT_BADMODE),       ORVANO_CODE(VELK_RESULT_BROKENPIPE),     ORVANO_CODE(VELK_RESULT_PRIV),
	ORVANO_CODE(VELK_RESULT_NOTAVAILABLE),  ORVANO_CODE(VELK_RESULT_MEMORY),         ORVANO_CODE(VELK_RESULT_NO_SERVER),
	ORVANO_CODE(VELK_RESULT_NO_CONNECTION), ORVANO_CODE(VELK_RESULT_INVALID_SERVER),
};
#undef ORVANO_CODE

TEST(ResultNames, EveryConstantOfTheEnumHasItsOwnName)
{
	for (auto [code, name] : everyCode)
		EXPECT_EQ(VELK_ERROR(code), name) << code;
	EXPECT_EQ(std::size(everyCode), resultNames.size()) << "a name in the table for a code the enum lacks";
}

TEST(ResultNames, UndefinedCodesAreUnknown)
{
	for (VELK_RESULT code : {14, 255, -1, -14, INT32_MIN, INT32_MAX})
		EXPECT_STREQ(VELK_ERROR(code), "VELK_RESULT_UNKNOWN") << code;
}
