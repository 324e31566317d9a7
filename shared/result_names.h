// SPDX-License-Identifier: MIT
// Result codes of the framework, their names, and the report lines that
// every tool shares. Built into each tool; not part of the library.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "orvano.h"

// Indexed by code; the names are the framework's own, spelled as its
// documentation spells them.
inline constexpr std::array<const char *, VELK_RESULT_INVALID_SERVER + 1> resultNames = {
	"VELK_RESULT_SUCCESS",       "VELK_RESULT_ERROR",          "VELK_RESULT_BUFFERSIZE", "VELK_RESULT_TIMEOUT",
	"VELK_RESULT_INVALID",       "VELK_RESULT_UNSUPPORTED",    "VELK_RESULT_BADMODE",    "VELK_RESULT_BROKENPIPE",
	"VELK_RESULT_PRIV",          "VELK_RESULT_NOTAVAILABLE",   "VELK_RESULT_MEMORY",     "VELK_RESULT_NO_SERVER",
	"VELK_RESULT_NO_CONNECTION", "VELK_RESULT_INVALID_SERVER",
};

static_assert(resultNames.back() != nullptr, "a name for every code up to the last");

// Each code as the framework's documentation numbers and names it.
// orvano.h's enumerators and the table above are held to it wherever a tool
// is built: the ABI baselines hold the operations' types, and no
// enumeration, and the table is matched to the codes by position alone.
struct FrameworkCode {
	VELK_RESULT declared; // as orvano.h has it
	VELK_RESULT number;
	std::string_view name;
};

inline constexpr FrameworkCode frameworkCodes[] = {
	{VELK_RESULT_SUCCESS, 0, "VELK_RESULT_SUCCESS"},
	{VELK_RESULT_ERROR, 1, "VELK_RESULT_ERROR"},
	{VELK_RESULT_BUFFERSIZE, 2, "VELK_RESULT_BUFFERSIZE"},
	{VELK_RESULT_TIMEOUT, 3, "VELK_RESULT_TIMEOUT"},
	{VELK_RESULT_INVALID, 4, "VELK_RESULT_INVALID"},
	{VELK_RESULT_UNSUPPORTED, 5, "VELK_RESULT_UNSUPPORTED"},
	{VELK_RESULT_BADMODE, 6, "VELK_RESULT_BADMODE"},
	{VELK_RESULT_BROKENPIPE, 7, "VELK_RESULT_BROKENPIPE"},
	{VELK_RESULT_PRIV, 8, "VELK_RESULT_PRIV"},
	{VELK_RESULT_NOTAVAILABLE, 9, "VELK_RESULT_NOTAVAILABLE"},
	{VELK_RESULT_MEMORY, 10, "VELK_RESULT_MEMORY"},
	{VELK_RESULT_NO_SERVER, 11, "VELK_RESULT_NO_SERVER"},
	{VELK_RESULT_NO_CONNECTION, 12, "VELK_RESULT_NO_CONNECTION"},
	{VELK_RESULT_INVALID_SERVER, 13, "VELK_RESULT_INVALID_SERVER"},
};

constexpr bool numberedAsTheFramework()
{
	return std::size(frameworkCodes) == resultNames.size() && std::ranges::all_of(frameworkCodes, [](const FrameworkCode &code) {
		       auto at = static_cast<size_t>(code.number);
		       return code.declared == code.number && at < resultNames.size() && resultNames[at] == code.name;
	       });
}

static_assert(numberedAsTheFramework(), "orvano.h's result codes, and their names here, are the framework's");

// Read as unsigned, so negative codes fall outside the table too.
constexpr const char *VELK_ERROR(VELK_RESULT result)
{
	auto code = static_cast<uint32_t>(result);
	if (code < resultNames.size())
		return resultNames[code]; // cppcheck-suppress CastIntegerToAddressAtReturn ; it cannot see std::array's element type
	return "VELK_RESULT_UNKNOWN";
}

inline void reportOpenFailure(VELK_RESULT result)
{
	printf("Couldn't open Framework, error %s\n", VELK_ERROR(result));
}

// callText is the failing call as the tool writes it in its source.
inline void reportCallFailure(VELK_RESULT result, const char *callText)
{
	printf("%s = %s\n", VELK_ERROR(result), callText);
}
