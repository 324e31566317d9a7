// SPDX-License-Identifier: MIT
// A recording's times, as its reader checks them and its timeline shows
// them: each run's origin on the wall clock (its open's began=), and each
// call's time since it (at=, and until= for the last of many alike). Times
// in a run only go forward, and never past the last a stamp can say.
#pragma once

#include <errno.h>
#include <float.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "c_locale.h"
#include "call_reader.h"
#include "language.h"
#include "result_names.h"
#include "text.h"

namespace timeline {

// The clock of the run a recording's lines are in.
struct RunClock {
	int64_t origin = -1; // the run's began=, in microseconds since 1970; -1 when it gives none
	int64_t latest = 0;  // the latest time a line of the run has given

	bool dated() const { return origin >= 0; }

	// Takes a line of a recording's runs, read by parser: false, with why
	// in parser.complaint, when its times cannot be.
	bool take(const Parser &parser, Operation operation, const Response &response)
	{
		if (operation == opOpen) {
			origin = response.gives(keyBegan) ? stamp::parse(response.began) : -1;
			latest = 0;
		}
		if (!response.gives(keyAt))
			return true;
		if (response.at < latest)
			return parser.fail("at=%s is before the time of a line above it in its run: a run's times only go forward",
					   Parser::shown(Parser::valueText(response, keyAt)).text);
		latest = response.gives(keyUntil) ? response.until : response.at;
		if (dated() && latest > stamp::latest - origin) {
			Key last = response.gives(keyUntil) ? keyUntil : keyAt;
			return parser.fail("%.*s=%s is past the year 9999, the last a time of the wall clock says",
					   static_cast<int>(keys[last].name.size()), keys[last].name.data(),
					   Parser::shown(Parser::valueText(response, last)).text);
		}
		return true;
	}
};

// The pace factor a text gives, as -p and the simulator's environment
// take it: a decimal number above 0, as written (no blank, no hex), that a
// wait can be divided by (ERANGE: too large or too small for a double,
// read as infinity, 0 or a denormal approximation, not the factor
// written), else 0.
inline double paceFactor(const char *text)
{
	constexpr std::string_view decimal = "0123456789.eE+-";
	std::string_view written = text;
	if (written.empty() || ((written.front() < '0' || written.front() > '9') && written.front() != '.') ||
	    written.find_first_not_of(decimal) != std::string_view::npos)
		return 0;
	char *end = nullptr;
	errno = 0;
	InCLocale numbers;
	double factor = strtod(text, &end);
	return *end == '\0' && errno != ERANGE && factor > 0 && factor <= DBL_MAX ? factor : 0;
}

// The stamp of a time since the run's origin, which take() has checked.
inline std::array<char, stamp::length> stampOf(const RunClock &clock, int64_t since)
{
	std::array<char, stamp::length> text{};
	stamp::format(clock.origin + since, text);
	return text;
}

// Text of a line handed to put in pieces, as a terminal shows it on one
// line: each control byte (a NUL, an escape, a BEL, a CR, a control of C1
// in UTF-8) and each byte of no character of UTF-8 escaped as the
// language writes it (text::shownLength), so that a line shown is one
// line on the screen, acts on no terminal, and, in a quoted text, reads
// back as the same byte.
template <typename Put> void putEscaped(std::string_view text, Put put)
{
	size_t from = 0;
	for (size_t at = 0; at < text.size();) {
		if (size_t shown = text::shownLength(text, at); shown > 0) {
			at += shown;
			continue;
		}
		put(text::slice(text, from, at - from));
		char spelt[4] = {};
		put(std::string_view(spelt, escapeByte(static_cast<unsigned char>(text[at]), spelt)));
		from = ++at;
	}
	put(text::slice(text, from));
}

// A line of a recording's run as the timeline shows it, handed to put in
// pieces (put(std::string_view)): when (on the wall clock), what labels()
// puts (the file and the tool, as the view lays them out), the run, the
// call with its result by name and its answer whole, and how many calls
// alike until when. The keys of when and how often are said in the
// timeline's own words, never as written, and the run's program by the
// view; the line's own text with its control bytes escaped (putEscaped).
template <typename Put, typename Labels>
void putLine(std::string_view line, const Response &response, uint32_t run, const RunClock &clock, Put put, Labels labels)
{
	if (clock.dated() && response.gives(keyAt)) {
		auto when = stampOf(clock, response.at);
		put({when.data(), when.size()});
		put(" ");
	}
	labels();
	char number[32]; // " (4294967295 calls" and more
	auto printed = [&number](int length) {
		return std::string_view(number, std::min(static_cast<size_t>(std::max(length, 0)), sizeof number - 1));
	};
	put(printed(snprintf(number, sizeof number, "run %u ", run)));
	auto putText = [&put](std::string_view text) { putEscaped(text, put); };
	putText(text::slice(line, 0, response.resultPlace.from));
	put(VELK_ERROR(response.result));
	// The rest, past the result, but for the timing keys and the run's
	// program (which the view names in a field of its own), and the
	// blanks before each.
	std::array<Response::Place, 6> cuts{};
	size_t cutCount = 0;
	for (Key key : {keyAt, keyUntil, keyCalls, keyBegan, keyProgram, keyShortened}) {
		if (!response.gives(key))
			continue;
		Response::Place place = response.places[key];
		while (place.from > response.resultPlace.to && isBlank(line[place.from - 1]))
			--place.from;
		// In order of where they stand: at most six.
		size_t at = cutCount++;
		for (; at > 0 && cuts[at - 1].from > place.from; --at)
			cuts[at] = cuts[at - 1];
		cuts[at] = place;
	}
	size_t from = response.resultPlace.to;
	for (size_t i = 0; i < cutCount; ++i) {
		putText(text::slice(line, from, cuts[i].from - std::min<size_t>(from, cuts[i].from)));
		from = std::max<size_t>(from, cuts[i].to);
	}
	putText(text::slice(line, from));
	if (response.calls > 1) {
		put(printed(snprintf(number, sizeof number, " (%lld calls", static_cast<long long>(response.calls))));
		if (clock.dated() && response.gives(keyUntil)) {
			auto until = stampOf(clock, response.until);
			put(" until ");
			put({until.data(), until.size()});
		}
		put(")");
	}
	put("\n");
}

template <typename Put> void putLine(std::string_view line, const Response &response, uint32_t run, const RunClock &clock, Put put)
{
	putLine(line, response, run, clock, put, [] {});
}

} // namespace timeline
