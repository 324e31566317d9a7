// SPDX-License-Identifier: MIT
// The reader: see call_reader.h.
#include "call_reader.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "c_locale.h"

// Turns one call line into a checked Response, and later decodes the payload again from it. line()
// finds the operation, then has keyValue() check each key against the keys table and valueOf()
// read its value by form. These steps eat the shared view rest from the front, and offsets come
// from where rest stands, so its views must point into the line's own text. A step that fails
// fills complaint and gives false, which its callers pass up. payload() needs a Response that
// line() has filled, its text still alive.
void Complaint::put(const char *file, int number, const char *format, va_list arguments)
{
	path = file, line = number;
	vsnprintf(reason, sizeof reason, format, arguments);
}

// The constant false lets a caller complain and give up in one return statement.
bool Complaint::say(const char *file, int number, const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	put(file, number, format, arguments);
	va_end(arguments);
	return false;
}

Complaint::Message Complaint::message() const
{
	Message said;
	if (path != nullptr && line != noLine)
		snprintf(said.text, sizeof said.text, "%s:%d: %s", path, line, reason);
	else if (path != nullptr)
		snprintf(said.text, sizeof said.text, "%s: %s", path, reason);
	else
		snprintf(said.text, sizeof said.text, "%s", reason);
	return said;
}

bool Parser::fail(const char *format, ...) const
{
	va_list arguments;
	va_start(arguments, format);
	complaint.put(path, lineNumber, format, arguments);
	va_end(arguments);
	return false;
}

Parser::Shown Parser::shown(std::string_view text)
{
	// Zeroed first, so the text ends in a NUL wherever the copying stops.
	Shown out{};
	size_t used = 0;
	for (char c : text) {
		char escaped[4];
		size_t length = escapeByte(static_cast<unsigned char>(c), escaped);
		// Keeps four bytes back for the dots and the NUL. Plain text of 76 characters is shown
		// whole; a 77th would make 76 + 1 + 4 = 81, over 80, so the dots go in at 76 and the last
		// byte stays NUL.
		if (used + length + 4 > sizeof out.text) {
			memcpy(out.text + used, "...", 3);
			break;
		}
		memcpy(out.text + used, escaped, length);
		used += length;
	}
	return out;
}

void Parser::skipBlanks()
{
	rest.remove_prefix(blanksAt(rest).size());
}

std::string_view Parser::word()
{
	std::string_view found = wordAt(rest);
	rest.remove_prefix(found.size());
	return found;
}

std::string_view Parser::bareValue()
{
	size_t end = 0;
	while (end < rest.size() && !isBlank(rest[end]))
		++end;
	// Points into the line even when empty, as for a key with nothing after its '='. The empty
	// value is left for the form's own check to judge.
	std::string_view found(rest.data(), end); // not substr: see startsWith
	rest.remove_prefix(end);
	return found;
}

bool Parser::integer(std::string_view text, int64_t min, int64_t max, int64_t &value) const
{
	// The sign and prefix are taken off a copy of the view, so that a complaint can show the value
	// as written.
	std::string_view digits = text;
	bool negative = digits.starts_with('-');
	if (negative)
		digits.remove_prefix(1);
	int base = 10;
	// The sign comes before the prefix: -0x10 is read as -16.
	if (startsWith(digits, "0x") || startsWith(digits, "0X")) {
		base = 16;
		digits.remove_prefix(2);
	}
	// Catches a lone '-' or '0x' as well as an empty value.
	if (digits.empty())
		return fail("not a number: '%s'", shown(text).text);
	int64_t magnitude = 0;
	for (char c : digits) {
		int digit = hexDigit(c);
		// hexDigit also takes letters, so the base is what refuses 12a without its 0x.
		if (digit < 0 || digit >= base)
			return fail("not a number: '%s'", shown(text).text);
		// Far past any range asked for, and long before int64_t overflows.
		if (magnitude > (int64_t{1} << 40))
			return fail("out of range: '%s'", shown(text).text);
		// With magnitude at most 2^40 here, the result is at most 2^44 + 15.
		magnitude = magnitude * base + digit;
	}
	value = negative ? -magnitude : magnitude;
	// Both bounds are themselves allowed. value is already written when this fails, so a caller
	// must go by the result.
	if (value < min || value > max)
		return fail("out of range: '%s'", shown(text).text);
	return true;
}

bool Parser::real(std::string_view text, double &value) const
{
	// strtod needs a NUL at the end, which a view into the line lacks. The copy holds up to 63
	// characters.
	char copy[64];
	if (text.empty() || text.size() >= sizeof copy)
		return fail("not a number: '%s'", shown(text).text);
	memcpy(copy, text.data(), text.size());
	copy[text.size()] = '\0';
	char *end = nullptr;
	// strtod takes its decimal point from the locale; the language writes a '.' whatever the
	// client has set.
	InCLocale numbers;
	value = strtod(copy, &end); // nan, -nan, inf and -inf too: a device may answer them
	// strtod stops at what it cannot read: for 1.5x, end is left at the x and the value is
	// refused.
	if (*end != '\0')
		return fail("not a number: '%s'", shown(text).text);
	return true;
}

// Seconds with at most six decimals, into microseconds.
bool Parser::time(std::string_view text, int64_t &micros) const
{
	// Without a dot, find gives npos, and the minimum makes all of the text the whole part.
	size_t dot = std::min(text.find('.'), text.size());
	std::string_view whole(text.data(), dot);
	std::string_view fraction = dot < text.size() ? std::string_view(text.data() + dot + 1, text.size() - dot - 1) : "";
	// Twelve digits and six decimals make at most 18 digits, which int64_t holds. Both sides of a
	// dot need a digit: .5 and 5. are refused.
	if (whole.empty() || whole.size() > 12 || fraction.size() > 6 || (dot < text.size() && fraction.empty()))
		return fail("not a time in seconds: '%s'", shown(text).text);
	int64_t value = 0;
	// Walks the digits as one number, with zeros for the decimals not written: 1.5 is read as 1
	// 500000, so 1500000 microseconds. A sign or a second dot fails as no digit.
	for (size_t i = 0; i < whole.size() + 6; ++i) {
		char c = i < whole.size() ? whole[i] : i - whole.size() < fraction.size() ? fraction[i - whole.size()] : '0';
		if (c < '0' || c > '9')
			return fail("not a time in seconds: '%s'", shown(text).text);
		value = value * 10 + (c - '0');
	}
	micros = value;
	return true;
}

bool Parser::hexPayload(std::string_view text)
{
	// An even length keeps text[i + 1] inside the text below. An empty value passes and gives no
	// bytes.
	if (text.size() % 2 != 0)
		return fail("hex= needs pairs of hex digits");
	for (size_t i = 0; i < text.size(); i += 2) {
		int high = hexDigit(text[i]);
		int low = hexDigit(text[i + 1]);
		if (high < 0 || low < 0)
			return fail("hex= needs pairs of hex digits");
		// The first digit is the high half: 4a gives 4 * 16 + 10 = 74.
		decoded.put(static_cast<char>(high << 4 | low));
	}
	return true;
}

// A quoted text with C escapes: \n \t \r \0 \\ \" and \xHH.
bool Parser::textPayload(std::string_view key)
{
	// rest must stand at the opening quote; key serves only the messages.
	if (rest.empty() || rest.front() != '"')
		return fail("%.*s= needs a quoted text", static_cast<int>(key.size()), key.data());
	rest.remove_prefix(1);
	// An escaped quote does not end the text, as the escape is read whole inside the loop.
	while (!rest.empty() && rest.front() != '"') {
		char c = rest.front();
		rest.remove_prefix(1);
		if (c == '\\') {
			switch (unescapeOne(rest, c)) {
			case Unescaped::byte: break;
			case Unescaped::badHex: return fail("\\x needs two hex digits");
			case Unescaped::unknown: return fail("unknown escape '\\%s'", shown({&c, 1}).text);
			case Unescaped::none: return fail("%.*s= is not closed by a quote", static_cast<int>(key.size()), key.data());
			}
		}
		decoded.put(c);
	}
	if (rest.empty())
		return fail("%.*s= is not closed by a quote", static_cast<int>(key.size()), key.data());
	// Steps over the closing quote, so that rest begins after the value, as bareValue() leaves it.
	rest.remove_prefix(1);
	return true;
}

// The value of a key of integer form, as the key's table entry (or,
// for a capacity, the operation's parameter) bounds it.
bool Parser::integerOf(Operation operation, const KeyInfo &key, int64_t &value)
{
	int64_t min = key.min, max = key.max;
	// An event's capacity is unsigned and a status screen's is signed, so one table entry cannot
	// bound both.
	if (key.form == Form::capacity) {
		min = operation == opEvent ? 0 : INT32_MIN;
		max = operation == opEvent ? UINT32_MAX : INT32_MAX;
	}
	return integer(bareValue(), min, max, value);
}

std::string_view Parser::valueText(const Response &response, Key key)
{
	const Response::Place &place = response.places[key];
	// The place starts at the key's name, so the name and its '=' are skipped: at=5 from 10 to 14
	// has its value at 13. For a key not given both ends are 0, and the minimum makes the value
	// empty.
	size_t from = std::min<size_t>(place.from + keys[key].name.size() + 1, place.to);
	return {response.line.data() + from, place.to - from};
}

bool Parser::keyValue(Operation operation, bool beforeArrow, Response &response)
{
	std::string_view name = word();
	if (rest.empty() || rest.front() != '=')
		return fail("expected key=value, found '%s'", shown(name).text);
	rest.remove_prefix(1);
	const KeyInfo *found = std::find_if(std::begin(keys), std::end(keys), [&](const KeyInfo &k) { return k.name == name; });
	// operations holds one bit for each operation that takes the key.
	if (found == std::end(keys) || (found->operations & (1U << operation)) == 0)
		return fail("%.*s takes no key '%s'", static_cast<int>(operationNames[operation].size()), operationNames[operation].data(),
			    shown(name).text);
	if (found->input != beforeArrow)
		return fail("%s= goes %s '->'", shown(name).text, beforeArrow ? "after" : "before");
	// A Key is its entry's index in keys, so the table must stay in the order of the enum.
	const Key key = static_cast<Key>(found - std::begin(keys));
	response.places[key].from = static_cast<uint32_t>(name.data() - response.line.data());
	// A line says one thing: a key given twice, or two keys that
	// give one out-value, would mean whichever came last.
	if ((response.keysGiven & bit(key) & ~joinedKeys) != 0)
		return fail("%s= is given twice", shown(name).text);
	// Checked from both sides, since the two keys may come in either order.
	if ((key == keyCount && response.gives(keyClimb)) || (key == keyClimb && response.gives(keyCount)))
		return fail("count= and climb= both give the count");
	response.keysGiven |= bit(key);
	bool read = valueOf(operation, *found, key, response);
	// valueOf() has moved rest past the value, so its start is the value's end.
	response.places[key].to = static_cast<uint32_t>(rest.data() - response.line.data());
	if ((bit(key) & payloadKeys) != 0) {
		// An end of 0 means no payload key yet, as a value never ends at the line's start. Later
		// keys move only the end, so the place spans from the first to the last.
		if (response.payloadPlace.to == 0)
			response.payloadPlace.from = response.places[key].from;
		response.payloadPlace.to = response.places[key].to;
	}
	return read;
}

bool Parser::valueOf(Operation operation, const KeyInfo &found, Key key, Response &response)
{
	switch (found.form) {
	case Form::hex: return hexPayload(bareValue());
	case Form::text: return textPayload();
	case Form::quoted: {
		// Read as a text is, its bytes counted in no payload.
		uint64_t produced = decoded.produced;
		const char *inside = rest.data() + 1;
		bool read = textPayload(found.name);
		// Puts the count back so that payloadGiven, taken from it in line(), leaves out the
		// program's bytes.
		decoded.produced = produced;
		// rest now stands after the closing quote, so one byte less ends the view just before it.
		if (read)
			response.program = {inside, static_cast<size_t>(rest.data() - 1 - inside)};
		return read;
	}
	case Form::real: return real(bareValue(), key == keyLat ? response.latitude : response.longitude);
	case Form::selector: {
		std::string_view value = bareValue();
		if (value != "null" && value != "set")
			return fail("selector= is null or set, not '%s'", shown(value).text);
		response.inValue = value == "set";
		return true;
	}
	case Form::time: return time(bareValue(), key == keyAt ? response.at : response.until);
	case Form::stamp: {
		response.began = bareValue();
		if (!stamp::isStamp(response.began))
			return fail("began= is a time as 2026-12-19T14:03:05.123456Z, not '%s'", shown(response.began).text);
		// A value can have the right shape and still name no real time; parse gives a negative
		// number for it.
		if (stamp::parse(response.began) < 0)
			return fail("began= is no time a clock gives: '%s'", shown(response.began).text);
		return true;
	}
	case Form::integer:
	case Form::capacity: break;
	}
	int64_t parsed = 0;
	if (!integerOf(operation, found, parsed))
		return false;
	switch (key) {
	case keySize: response.size = static_cast<int32_t>(parsed); break;
	case keyRepeat: response.payloadTotal = static_cast<uint64_t>(parsed); break;
	case keyNul: response.nul = parsed == 1; break;
	case keyCalls: response.calls = parsed; break;
	case keyShortened: break; // said by its presence: the text is not the whole command line
	case keyCapacity:
	case keyReset: response.inValue = parsed; break;
	case keyClimb:
		if (parsed == 0)
			return fail("climb=0 never climbs");
		response.climb = static_cast<uint32_t>(parsed);
		break;
	// A negative value keeps its bits: -70 is held as 4294967226.
	default: response.outValue = static_cast<uint32_t>(parsed); break; // any 32-bit pattern
	}
	return true;
}

// "operation [input=value ...] -> result [key=value ...]" into
// response; a comment or blank line gives operationCount.
bool Parser::line(std::string_view text, Operation &operation, Response &response)
{
	rest = text;
	decoded.produced = 0; // each line's payload from its first byte
	// Set before anything can fail, so a line refused for its operation leaves no earlier one
	// behind.
	operation = operationCount;
	skipBlanks();
	// response is left as it was, so a caller must look at operation before using it.
	if (rest.empty() || rest.front() == '#')
		return true;
	std::string_view name = word();
	operation = operationNamed(name);
	if (operation == operationCount)
		return fail("unknown operation '%s'", shown(name).text);

	// Clears what an earlier line gave: keysGiven and the places must start at zero for
	// keyValue(). nul and calls then get the values they have when their keys are absent.
	response = Response{};
	response.nul = true;
	response.calls = 1;
	response.line = text;
	for (skipBlanks(); !startsWith(rest, "->"); skipBlanks()) {
		if (rest.empty())
			return fail("%s needs '->' and a result code", shown(name).text);
		if (!keyValue(operation, true, response))
			return false;
	}
	rest.remove_prefix(2);
	skipBlanks();
	int64_t result = 0;
	if (rest.empty())
		return fail("%s needs a result code after '->'", shown(name).text);
	response.resultPlace.from = static_cast<uint32_t>(rest.data() - text.data());
	// The range takes a 32-bit code written signed or unsigned: -1 and 0xffffffff end as the same
	// result.
	if (!integer(bareValue(), INT32_MIN, UINT32_MAX, result))
		return false;
	response.resultPlace.to = static_cast<uint32_t>(rest.data() - text.data());
	response.result = static_cast<VELK_RESULT>(static_cast<uint32_t>(result));
	for (skipBlanks(); !rest.empty(); skipBlanks())
		if (!keyValue(operation, false, response))
			return false;

	// A line of many calls says when the first came and when the last.
	if (response.gives(keyUntil) && !response.gives(keyAt))
		return fail("until= needs at=, the first call's time");
	// Equal times pass, as two calls may fall in the same microsecond.
	if (response.gives(keyUntil) && response.until < response.at)
		return fail("until=%s is before at=%s: the last call alike comes after the first", shown(valueText(response, keyUntil)).text,
			    shown(valueText(response, keyAt)).text);
	if (response.gives(keyShortened) && !response.gives(keyProgram))
		return fail("shortened= needs program=, the text it shortens");
	response.payloadGiven = decoded.produced;
	// With repeat= given, valueOf() has already set the total. Without it the total is the bytes
	// decoded: hex=00ff gives 2.
	if (!response.gives(keyRepeat))
		response.payloadTotal = response.payloadGiven;
	else if (response.payloadGiven == 0 && response.payloadTotal > 0)
		return fail("repeat= needs hex= or text= to repeat");
	return true;
}

bool Parser::payload(const Response &response)
{
	const Response::Place &place = response.payloadPlace;
	// With no payload key both ends are 0, so rest is empty and the call succeeds with nothing
	// produced.
	rest = {response.line.data() + place.from, place.to - std::min(place.from, place.to)};
	decoded.produced = 0;
	for (skipBlanks(); !rest.empty(); skipBlanks()) {
		std::string_view name = word();
		if (rest.empty() || rest.front() != '=')
			return fail("expected key=value, found '%s'", shown(name).text);
		rest.remove_prefix(1);
		// A key between the payload keys has its value read and dropped, only to bring rest to the
		// next key.
		bool read = name == keys[keyHex].name    ? hexPayload(bareValue())
			    : name == keys[keyText].name ? textPayload()
							 : (bareValue(), true);
		if (!read)
			return false;
	}
	return true;
}
