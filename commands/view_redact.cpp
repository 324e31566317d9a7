// SPDX-License-Identifier: MIT
// -r: a copy of a recording without the device's location, on standard
// output: every location answer's latitude and longitude replaced by one
// point (0 and 0, or the operator's), and on request the QoS events' bytes
// and the status screen's text by filler of the same length; every other
// byte as it was. The copy's first line says what was replaced
// (redacted="location events screens"); -i and a replay say so, and check
// that the copy's lines keep what the mark promises.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string_view>

#include "command_runner.h"
#include "recording.h"
#include "recording_file.h"
#include "text.h"
#include "views.h"

namespace {

// What filler replaces a payload's bytes with: a printable byte that
// reads as none; a screen keeps its line breaks and its end (NUL), so
// that it is shown in the shape it had.
constexpr char filler = 'x';

bool keptInScreens(char c)
{
	return c == '\n' || c == '\0';
}

// Calls each(key, from, to) for every hex= and text= value of a checked
// line's payload, from and to its place in line (a text's with its
// quotes).
template <typename Each> void eachPayloadValue(std::string_view line, const Response &response, Each each)
{
	const Response::Place &place = response.payloadPlace;
	if (place.to <= place.from)
		return;
	Parser parser{"", 0, text::slice(line, place.from, place.to - place.from), {}};
	for (parser.skipBlanks(); !parser.rest.empty(); parser.skipBlanks()) {
		std::string_view name = parser.word();
		parser.rest.remove_prefix(std::min<size_t>(1, parser.rest.size())); // its '='
		auto from = static_cast<size_t>(parser.rest.data() - line.data());
		if (name == keys[keyText].name) {
			parser.textPayload(); // checked: it reads
		} else {
			parser.bareValue();
		}
		auto to = static_cast<size_t>(parser.rest.data() - line.data());
		if (name == keys[keyHex].name)
			each(keyHex, from, to);
		else if (name == keys[keyText].name)
			each(keyText, from, to);
	}
}

// Calls put(c) for each byte a checked hex= or text= value gives.
template <typename Put> void eachByteOf(Key key, std::string_view value, Put put)
{
	if (key == keyHex) {
		for (size_t i = 0; i + 1 < value.size(); i += 2)
			put(static_cast<char>(hexDigit(value[i]) << 4 | hexDigit(value[i + 1])));
		return;
	}
	std::string_view inside = text::slice(value, 1, value.size() >= 2 ? value.size() - 2 : 0);
	while (!inside.empty())
		put(takeByte(inside));
}

// The byte that stands for c in a redacted payload.
char filled(char c, bool screen)
{
	return screen && keptInScreens(c) ? c : filler;
}

// The words of a redaction mark, in the order the mark lists them.
constexpr std::string_view redactedWords[] = {"location", "events", "screens"};

bool markSays(std::string_view mark, std::string_view word)
{
	bool found = false;
	std::string_view rest = mark;
	while (!rest.empty()) {
		size_t blank = std::min(rest.find(' '), rest.size());
		found = found || text::slice(rest, 0, blank) == word;
		rest = text::slice(rest, blank + 1);
	}
	return found;
}

// A point as -P gives it: a decimal number, as written (a sign, digits,
// a point), within bound.
bool isCoordinate(std::string_view text, double bound)
{
	std::string_view digits = text::slice(text, !text.empty() && text.front() == '-' ? 1 : 0);
	if (digits.empty() || digits.front() == '.' || digits.back() == '.' ||
	    digits.find_first_not_of("0123456789.") != std::string_view::npos || digits.find('.') != digits.rfind('.') || text.size() > 32)
		return false;
	char copy[40] = {};
	memcpy(copy, text.data(), text.size());
	double value = strtod(copy, nullptr);
	return value >= -bound && value <= bound;
}

// The output, written through stdio.
void putOut(std::string_view piece)
{
	fwrite(piece.data(), 1, piece.size(), stdout);
}

// The first line, its mark set: the words already there, and those this
// copy adds, in the mark's order; words of a newer mark kept after them.
void putHeader(std::string_view first, const Redacting &asked)
{
	std::string_view before = recording::quoted(first, recording::redactedKey);
	const bool wanted[3] = {true, asked.events, asked.screens};
	size_t end = first.size();
	while (end > 0 && isBlank(first[end - 1]))
		--end; // the CR of a copy with CRLF stays at the end
	size_t keyFrom = end, keyTo = end;
	if (before.data() != nullptr) {
		keyFrom = static_cast<size_t>(before.data() - first.data()) - recording::redactedKey.size() - 3; // ' redacted="'
		keyTo = static_cast<size_t>(before.data() - first.data()) + before.size() + 1;
	}
	putOut(text::slice(first, 0, keyFrom));
	putOut(" ");
	putOut(recording::redactedKey);
	putOut("=\"");
	bool any = false;
	auto word = [&any](std::string_view text) {
		if (any)
			putOut(" ");
		putOut(text);
		any = true;
	};
	for (size_t i = 0; i < 3; ++i)
		if (wanted[i] || markSays(before, redactedWords[i]))
			word(redactedWords[i]);
	for (std::string_view rest = before; !rest.empty();) {
		size_t blank = std::min(rest.find(' '), rest.size());
		std::string_view other = text::slice(rest, 0, blank);
		if (!other.empty() && other != redactedWords[0] && other != redactedWords[1] && other != redactedWords[2])
			word(other);
		rest = text::slice(rest, blank + 1);
	}
	putOut("\"");
	putOut(text::slice(first, keyTo));
}

// A call line of the copy: its location, events' bytes or screen's text
// replaced, as asked; the rest as it was.
void putRedacted(std::string_view line, Operation operation, const Response &response, const Redacting &asked)
{
	size_t from = 0;
	if (operation == opLocation) {
		Key order[2] = {keyLat, keyLon};
		if (response.places[keyLon].from < response.places[keyLat].from)
			order[0] = keyLon, order[1] = keyLat;
		for (Key key : order) {
			if (!response.gives(key))
				continue;
			const Response::Place &place = response.places[key];
			putOut(text::slice(line, from, place.from - from));
			putOut(keys[key].name);
			putOut("=");
			putOut(key == keyLat ? asked.latitude : asked.longitude);
			from = place.to;
		}
	} else if ((operation == opEvent && asked.events) || (operation == opStatus && asked.screens)) {
		bool screen = operation == opStatus;
		eachPayloadValue(line, response, [&](Key key, size_t valueFrom, size_t valueTo) {
			putOut(text::slice(line, from, valueFrom - from));
			if (key == keyText)
				putOut("\"");
			eachByteOf(key, text::slice(line, valueFrom, valueTo - valueFrom), [&](char c) {
				char spelt[4] = {};
				char with = filled(c, screen);
				if (key == keyHex) {
					constexpr char digits[] = "0123456789abcdef";
					spelt[0] = digits[static_cast<unsigned char>(with) >> 4], spelt[1] = digits[with & 0xF];
					putOut({spelt, 2});
				} else {
					putOut({spelt, escapeByte(static_cast<unsigned char>(with), spelt)});
				}
			});
			if (key == keyText)
				putOut("\"");
			from = valueTo;
		});
	}
	putOut(text::slice(line, from));
}

} // namespace

bool readPoint(const char *given, Redacting &asked)
{
	std::string_view point = given;
	size_t comma = point.find(',');
	std::string_view latitude = text::slice(point, 0, comma), longitude = text::slice(point, comma + 1);
	if (comma == std::string_view::npos || !isCoordinate(latitude, 90) || !isCoordinate(longitude, 180))
		return false;
	asked.latitude = latitude, asked.longitude = longitude;
	return true;
}

bool readReplaced(const char *given, Redacting &asked)
{
	for (std::string_view rest = given;;) {
		size_t comma = std::min(rest.find(','), rest.size());
		std::string_view word = text::slice(rest, 0, comma);
		if (word == redactedWords[1])
			asked.events = true;
		else if (word == redactedWords[2])
			asked.screens = true;
		else
			return false;
		if (comma == rest.size())
			return true;
		rest = text::slice(rest, comma + 1);
	}
}

void RedactionSeen::take(const recording::ReadLine &line)
{
	const Response &response = line.response;
	if (line.operation == opLocation) {
		for (Key key : {keyLat, keyLon}) {
			if (!response.gives(key))
				continue;
			double value = key == keyLat ? response.latitude : response.longitude;
			double &first = key == keyLat ? latitude : longitude;
			int &firstLine = key == keyLat ? latitudeLine : longitudeLine;
			if (firstLine == 0)
				first = value, firstLine = line.number;
			else if (otherLocation == 0 && !(value == first))
				otherLocation = line.number, pointLine = firstLine;
		}
	} else if ((line.operation == opEvent && notFilledEvent == 0) || (line.operation == opStatus && notFilledScreen == 0)) {
		bool screen = line.operation == opStatus, filledOnly = true;
		eachPayloadValue(line.text, response, [&](Key key, size_t from, size_t to) {
			eachByteOf(key, text::slice(line.text, from, to - from),
				   [&](char c) { filledOnly = filledOnly && filled(c, screen) == c; });
		});
		if (!filledOnly)
			(screen ? notFilledScreen : notFilledEvent) = line.number;
	}
}

bool RedactionSeen::breach(std::string_view mark, char *said, size_t size) const
{
	if (markSays(mark, redactedWords[0]) && otherLocation != 0)
		snprintf(said, size, "line %d gives another location than line %d", otherLocation, pointLine);
	else if (markSays(mark, redactedWords[1]) && notFilledEvent != 0)
		snprintf(said, size, "line %d gives an event whose bytes are not filler", notFilledEvent);
	else if (markSays(mark, redactedWords[2]) && notFilledScreen != 0)
		snprintf(said, size, "line %d gives a screen whose text is not filler", notFilledScreen);
	else
		return false;
	return true;
}

void sayRedacted(const char *name, std::string_view header, const RedactionSeen &seen)
{
	std::string_view mark = recording::quoted(header, recording::redactedKey);
	if (mark.empty())
		return;
	char breach[128];
	bool broken = seen.breach(mark, breach, sizeof breach);
	fprintf(stderr, "%s: %s: a redacted copy (", command::programName, name);
	putShown(mark, stderr);
	if (broken)
		fprintf(stderr, "), not as it says: %s\n", breach);
	else
		fputs("): those answers are not the device's\n", stderr);
}

int writeRedacted(const char *name, const Redacting &asked)
{
	// Never over its source: a shell's > has emptied it already, but it
	// is said as what it is, not as an empty file.
	struct stat status {};
	struct stat out {};
	if (fstat(STDOUT_FILENO, &out) != 0)
		return command::fail("standard output: %s", strerror(errno));
	int fd = openFile(name, status);
	if (fd < 0)
		return command::exitCannot; // said there
	if (out.st_dev == status.st_dev && out.st_ino == status.st_ino)
		return command::fail("%s: standard output is this file: a copy is never written over its source", name);
	recording::Reading checked;
	if (!readThrough(fd, name, checked))
		return command::exitCannot; // said there
	if (checked.layout.shape != recording::Shape::recording)
		return command::fail("%s: a scenario, not a recording: -r copies a recording", name);
	if (lseek(fd, 0, SEEK_SET) != 0)
		return command::fail("%s: %s", name, strerror(errno));
	// What the source's mark lists is replaced again: the copy keeps its
	// words, and so keeps their promise, even where the source broke it.
	Redacting replacing = asked;
	std::string_view before = recording::quoted(lineOf(fd, checked.layout.first), recording::redactedKey);
	replacing.events = replacing.events || markSays(before, redactedWords[1]);
	replacing.screens = replacing.screens || markSays(before, redactedWords[2]);
	recording::LineStream stream{fd, name, recording::streamBuffer, recording::streamSize};
	Operation operation = operationCount;
	const Response *response = nullptr;
	auto each = [&](const recording::ReadLine &line) { operation = line.operation, response = &line.response; };
	for (recording::LineStream::Taken taken;;) {
		operation = operationCount;
		if (!stream.next([](const char *, size_t) { return 0; }, each, taken))
			return stream.complaint().tell(command::fail);
		if (!taken.any)
			break;
		// A call line is replaced wherever it stands, even where the first
		// pass found the first line: a file rewritten between the passes
		// never lets a location through unreplaced.
		if (operation != operationCount)
			putRedacted(taken.text, operation, *response, replacing);
		else if (taken.offset == checked.layout.first)
			putHeader(taken.text, replacing);
		else
			putOut(taken.text);
		if (taken.newline)
			putOut("\n");
	}
	recording::Reading copied;
	if (!stream.finish(copied))
		return stream.complaint().tell(command::fail);
	if (copied.size != checked.size || copied.layout.shape != checked.layout.shape || copied.layout.first != checked.layout.first)
		return command::fail("%s: changed while it was read: its copy is not whole", name);
	close(fd);
	return outputWritten();
}
