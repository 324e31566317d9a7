// SPDX-License-Identifier: MIT
// The call-line reader, which runs inside every replay, over any line: it
// never writes past the buffer it is given, and every line the writer
// produces from any values reads back to the same values.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <array>
#include <string_view>

#include "call_reader.h"
#include "call_writer.h"
#include "fuzz_check.h"
#include "recording.h"
#include "fuzz_values.h"

namespace {

CallLine writer; // 4 MiB: not on the stack
std::array<char, 4600> payload;
constexpr char guard = 0x5a;

// Reads text into a payload buffer of room bytes, guarded past it.
bool read(std::string_view text, size_t room, Operation &operation, Response &response)
{
	payload.fill(guard);
	Parser parser{"fuzz", 1, {}, PayloadBuffer{std::span(payload).first(room), 0}};
	bool ok = parser.line(text, operation, response);
	for (size_t i = room; i < payload.size(); ++i)
		FUZZ_CHECK(payload[i] == guard);
	return ok;
}

// The same double, bit for bit; a NaN's payload aside, which no tool
// prints (a NaN reads back as NaN of its sign).
bool sameValue(double a, double b)
{
	if (isnan(a) || isnan(b))
		return isnan(a) && isnan(b) && signbit(a) == signbit(b);
	return memcmp(&a, &b, sizeof a) == 0;
}

// A line written from the values reads back to them.
void roundTrip(Values values)
{
	auto operation = static_cast<Operation>(values.take<uint8_t>() % operationCount);
	auto result = values.take<int32_t>();
	std::span<char> line;
	std::span<const uint8_t> bytes = values.rest();
	uint32_t number = 0, capacity = 0;
	int32_t size = 0;
	double latitude = 0, longitude = 0;
	bool selector = false;
	uint8_t reset = 0;
	switch (operation) {
	case opOpen:
		// A recording's open names any command line, which reads back as
		// the same program, word for word.
		bytes = values.rest().first(std::min(values.rest().size(), CallLine::programLongest));
		line = writer.open(result, {reinterpret_cast<const char *>(bytes.data()), bytes.size()}, number = values.take<uint8_t>())
			       .finished(0, "2026-12-19T14:03:05.123456Z");
		break;
	case opClose: line = writer.close(result).finished(); break;
	case opCount:
		number = values.take<uint32_t>();
		line = writer.count(result, static_cast<int32_t>(number)).finished();
		break;
	case opPellor:
		number = static_cast<uint16_t>(values.take<int16_t>());
		line = writer.pellor(result, static_cast<int16_t>(number)).finished();
		break;
	case opWakeup:
		reset = values.take<uint8_t>();
		number = values.take<uint32_t>();
		line = writer.wakeup(reset, result, number).finished();
		break;
	case opLocation:
		selector = values.take<uint8_t>() & 1;
		latitude = values.take<double>();
		longitude = values.take<double>();
		line = writer.location(selector, result, latitude, longitude).finished();
		break;
	case opEvent:
		capacity = values.take<uint16_t>() % 2048;
		number = values.take<uint16_t>();
		bytes = values.rest();
		number = std::min<uint32_t>(number, static_cast<uint32_t>(bytes.size()));
		capacity = std::min<uint32_t>(capacity, static_cast<uint32_t>(bytes.size()));
		line = writer.event(capacity, result, bytes.data(), number).finished();
		break;
	case opStatus: {
		capacity = values.take<uint16_t>() % 4500;
		size = values.take<int32_t>();
		bytes = values.rest();
		capacity = std::min<uint32_t>(capacity, static_cast<uint32_t>(bytes.size()));
		line = writer.status(static_cast<int32_t>(capacity), result, reinterpret_cast<const char *>(bytes.data()), size).finished();
		break;
	}
	case operationCount: return;
	}
	FUZZ_CHECK(!writer.wasCut());
	Operation parsed = operationCount;
	Response response{};
	FUZZ_CHECK(read({line.data(), line.size() - 1}, payload.size(), parsed, response));
	// Decoded again from where its values lie, as a call's answer is.
	static std::array<char, 4600> again;
	Parser parser{"fuzz", 1, {}, PayloadBuffer{again, 0}};
	FUZZ_CHECK(parser.payload(response));
	FUZZ_CHECK(parser.decoded.produced == response.payloadGiven);
	FUZZ_CHECK(memcmp(again.data(), payload.data(), static_cast<size_t>(std::min<uint64_t>(response.payloadGiven, again.size()))) == 0);
	writer.clear();
	FUZZ_CHECK(parsed == operation);
	FUZZ_CHECK(response.result == result);
	switch (operation) {
	case opOpen:
		FUZZ_CHECK(response.gives(keyProgram) && response.gives(keyShortened) == (number != 0));
		FUZZ_CHECK(recording::compareProgram(response.program, false, {reinterpret_cast<const char *>(bytes.data()), bytes.size()}) ==
			   recording::Program::same);
		break;
	case opCount:
	case opPellor:
		FUZZ_CHECK(static_cast<uint32_t>(operation == opPellor ? static_cast<uint16_t>(response.outValue) : response.outValue) ==
			   number);
		break;
	case opWakeup: FUZZ_CHECK(response.outValue == number && response.inValue == reset); break;
	case opLocation:
		FUZZ_CHECK(sameValue(response.latitude, latitude) && sameValue(response.longitude, longitude));
		FUZZ_CHECK(response.inValue == (selector ? 1 : 0));
		break;
	case opEvent: {
		FUZZ_CHECK(response.outValue == number && response.inValue == capacity);
		size_t held = std::min(capacity, number);
		FUZZ_CHECK(response.payloadGiven == held && memcmp(payload.data(), bytes.data(), held) == 0);
		break;
	}
	case opStatus: {
		FUZZ_CHECK(response.size == size && response.inValue == capacity);
		size_t text = 0;
		while (text < capacity && bytes[text] != 0)
			++text;
		FUZZ_CHECK(response.payloadGiven == text && memcmp(payload.data(), bytes.data(), text) == 0);
		FUZZ_CHECK(response.nul == (text < capacity));
		break;
	}
	default: break;
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	// Any line, into a payload buffer of any room up to the buffer.
	Operation operation = operationCount;
	Response response{};
	read({reinterpret_cast<const char *>(data + 1), size - 1}, data[0] * (payload.size() / 256), operation, response);
	roundTrip(Values{data, size});
	return 0;
}
