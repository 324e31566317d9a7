// SPDX-License-Identifier: MIT
// The timeline held against the reader: every line the writer makes from
// any values, with any time, count and origin, shows in the timeline with
// its answer whole (what the call gave, as written, its result by name),
// and its times as stamps of the run's origin, in their fixed width.
#include <stdint.h>
#include <string.h>

#include <array>
#include <string>
#include <string_view>

#include "call_reader.h"
#include "call_writer.h"
#include "fuzz_check.h"
#include "fuzz_values.h"
#include "result_names.h"
#include "timeline.h"

namespace {

CallLine writer; // 4 MiB: not on the stack
std::array<char, CallLine::longest + 256> shown;

// One call of any operation, from any values, written without its time;
// returns its result.
VELK_RESULT writeCall(Values &values)
{
	auto operation = static_cast<Operation>(values.take<uint8_t>() % operationCount);
	auto result = values.take<int32_t>();
	switch (operation) {
	case opOpen: writer.open(result); break;
	case opClose: writer.close(result); break;
	case opCount: writer.count(result, values.take<int32_t>()); break;
	case opPellor: writer.pellor(result, values.take<int16_t>()); break;
	case opWakeup: {
		auto reset = values.take<uint8_t>();
		writer.wakeup(reset, result, values.take<uint32_t>());
		break;
	}
	case opLocation: {
		bool selector = (values.take<uint8_t>() & 1) != 0;
		auto latitude = values.take<double>();
		writer.location(selector, result, latitude, values.take<double>());
		break;
	}
	case opEvent: {
		uint32_t capacity = values.take<uint16_t>() % 2048;
		uint32_t length = values.take<uint16_t>();
		std::span<const uint8_t> bytes = values.rest();
		writer.event(std::min<uint32_t>(capacity, static_cast<uint32_t>(bytes.size())), result, bytes.data(),
			     std::min<uint32_t>(length, static_cast<uint32_t>(bytes.size())));
		break;
	}
	case opStatus: {
		uint32_t capacity = values.take<uint16_t>() % 4500;
		auto size = values.take<int32_t>();
		std::span<const uint8_t> bytes = values.rest();
		writer.status(static_cast<int32_t>(std::min<uint32_t>(capacity, static_cast<uint32_t>(bytes.size()))), result,
			      reinterpret_cast<const char *>(bytes.data()), size);
		break;
	}
	case operationCount: break;
	}
	return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Values values{data, size};
	// The run's origin, and the call's times since it, anywhere a stamp
	// can say them.
	auto origin = static_cast<int64_t>(values.take<uint64_t>() % static_cast<uint64_t>(stamp::latest + 1));
	int64_t room = stamp::latest - origin;
	auto at = static_cast<int64_t>(values.take<uint64_t>() % static_cast<uint64_t>(room + 1));
	auto until = at + static_cast<int64_t>(values.take<uint64_t>() % static_cast<uint64_t>(room - at + 1));
	uint32_t calls = values.take<uint32_t>();
	bool counted = calls > 1;
	VELK_RESULT result = writeCall(values);
	std::string_view body = writer.body();
	char digits[16];
	snprintf(digits, sizeof digits, "%010u", calls);
	// The answer as the timeline must show it: the result by name.
	size_t arrow = body.find(" -> ") + 4;
	size_t afterResult = std::min(body.find(' ', arrow), body.size());
	std::string expected =
		std::string(body.data(), arrow) + VELK_ERROR(result) + std::string(body.data() + afterResult, body.size() - afterResult);
	std::span<char> line = counted ? writer.counted(at, digits, until) : writer.finished(at);
	FUZZ_CHECK(!writer.wasCut());

	Parser parser{"fuzz", 1, {}, {}};
	Operation operation = operationCount;
	Response response{};
	std::string_view text(line.data(), line.size() - 1);
	FUZZ_CHECK(parser.line(text, operation, response));
	timeline::RunClock clock;
	clock.origin = origin;
	FUZZ_CHECK(clock.take(parser, opCount, response));
	size_t used = 0;
	timeline::putLine(text, response, 7, clock, [&used](std::string_view piece) {
		FUZZ_CHECK(used + piece.size() <= shown.size());
		memcpy(shown.data() + used, piece.data(), piece.size());
		used += piece.size();
	});
	writer.clear();
	std::string_view got(shown.data(), used);
	// STAMP run 7 CALL[ (N calls until STAMP)]
	FUZZ_CHECK(got.size() > stamp::length + 1 && got[stamp::length] == ' ');
	FUZZ_CHECK(stamp::parse(got.substr(0, stamp::length)) == origin + at);
	got.remove_prefix(stamp::length + 1);
	FUZZ_CHECK(got.substr(0, 6) == "run 7 ");
	got.remove_prefix(6);
	FUZZ_CHECK(got.substr(0, expected.size()) == expected);
	got.remove_prefix(expected.size());
	if (counted) {
		std::string many = " (" + std::to_string(calls) + " calls until ";
		FUZZ_CHECK(got.substr(0, many.size()) == many);
		got.remove_prefix(many.size());
		FUZZ_CHECK(stamp::parse(got.substr(0, stamp::length)) == origin + until);
		got.remove_prefix(stamp::length);
		FUZZ_CHECK(got == ")\n");
	} else {
		FUZZ_CHECK(got == "\n");
	}
	return 0;
}
