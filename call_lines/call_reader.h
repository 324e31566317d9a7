// SPDX-License-Identifier: MIT
// The reader of the call-line language (language.h): a line into a
// Response, checked whole, its payload decoded into a PayloadBuffer. The
// simulator plays scenarios and recordings by it; orvano-replay reads a
// recording by it, through recording_reader.h. Its definitions are
// call_reader.cpp's.
#pragma once

#include <limits.h>
#include <stdarg.h>
#include <stdint.h>

#include <span>
#include <string_view>

#include "language.h"

// A line read: the result and the out-values to write, whether the call
// succeeds or not. An out-value not given is left untouched. The payload
// stays in the line's text, and is decoded from it straight into the
// tool's buffer.
struct Response {
	VELK_RESULT result;
	unsigned keysGiven; // bit(Key) of each key the line gives
	uint32_t outValue;  // the operation's integer out-value: count=, length= or rssi=
	uint32_t climb;     // a climbing count's period, in ms
	int32_t size;       // status size written back
	double latitude;
	double longitude;
	uint64_t payloadGiven; // bytes the payload keys give
	uint64_t payloadTotal; // after repeat=
	bool nul;
	int64_t inValue;          // the value passed in: capacity=, reset=, or selector= (1 for set)
	int64_t calls;            // answered in a row before the next line
	int64_t at;               // microseconds since the run's open: the first call it answers
	int64_t until;            // and the last, when it answers many
	std::string_view began;   // the run's wall-clock origin, as written
	std::string_view program; // the run's program and arguments, inside its quotes, escapes as written
	// Where in line each key given, from its name to the end of its
	// value, and the result code lie: what the timeline leaves out or
	// names.
	struct Place {
		uint32_t from, to;
	};
	Place places[keyTotal];
	Place resultPlace;
	Place payloadPlace; // from the first payload key to the end of the last

	std::string_view line; // its text, whose payload keys are decoded at each call

	constexpr bool gives(Key key) const { return (keysGiven & bit(key)) != 0; }
};

// Where the payload goes: nowhere while a line is only checked, the
// tool's buffer, as far as it is offered, when the line answers.
struct PayloadBuffer {
	std::span<char> destination;
	uint64_t produced;

	void put(char byte)
	{
		if (produced < destination.size())
			destination[static_cast<size_t>(produced)] = byte;
		++produced;
	}
};

// Why a reader refused a line or a file, for its caller to tell: the
// file, the line to blame, and the reason. Each reader holds its own: the
// simulator reads in whichever of its client's threads calls, and no
// reader's complaint is another's. Small, its message put together only
// as it is told: a reader is made at each call the simulator answers, on
// its client's stack, and most never complain.
struct Complaint {
	static constexpr int noLine = -1; // the file as a whole

	const char *path = nullptr; // none: a step of no file
	int line = noLine;
	char reason[256] = {}; // a longer one cut short

	// Of file, at line number (or noLine), the reason as printf formats
	// it: false, for a step that cannot go on; put() takes the arguments
	// as vprintf does.
	__attribute__((format(printf, 4, 5))) bool say(const char *file, int number, const char *format, ...);
	__attribute__((format(printf, 4, 0))) void put(const char *file, int number, const char *format, va_list arguments);

	// Whether a step has complained.
	constexpr bool any() const { return reason[0] != '\0'; }

	// As one line says it: "PATH:LINE: reason", "PATH: reason", or the
	// reason alone.
	struct Message {
		char text[PATH_MAX + 512];
	};
	Message message() const;

	// The message handed to to(format, ...), as to printf, and what to
	// gives back: put together in this call's own frame, never in that of
	// a caller that only might complain.
	template <typename To> [[gnu::noinline]] auto tell(To to) const { return to("%s", message().text); }
};

// The reader: a line into a Response, or false with why in complaint
// ("PATH:LINE: reason"), for the caller to tell: the reader itself says
// nothing, and needs nothing but the language.
struct Parser {
	const char *path;
	int lineNumber;
	std::string_view rest; // of the current line
	PayloadBuffer decoded;
	// What the reader says, not what it reads: written by a check that
	// changes nothing else (fail() const), at lineNumber.
	mutable Complaint complaint{};

	__attribute__((format(printf, 2, 3))) bool fail(const char *format, ...) const;

	// Text of the line as a message shows it: a byte a terminal would not
	// show (a NUL, as a file cut by a crash holds) escaped as the language
	// writes it, and a long text cut short.
	struct Shown {
		char text[80];
	};
	static Shown shown(std::string_view text);

	void skipBlanks();

	std::string_view word();

	std::string_view bareValue();

	bool integer(std::string_view text, int64_t min, int64_t max, int64_t &value) const;

	bool real(std::string_view text, double &value) const;

	// Seconds with at most six decimals, into microseconds.
	bool time(std::string_view text, int64_t &micros) const;

	bool hexPayload(std::string_view text);

	// A quoted text with C escapes: \n \t \r \0 \\ \" and \xHH.
	bool textPayload(std::string_view key = "text");

	// The value of a key of integer form, as the key's table entry (or,
	// for a capacity, the operation's parameter) bounds it.
	bool integerOf(Operation operation, const KeyInfo &key, int64_t &value);

	bool keyValue(Operation operation, bool beforeArrow, Response &response);

	// The value of a key the line gives, as written.
	static std::string_view valueText(const Response &response, Key key);
	bool valueOf(Operation operation, const KeyInfo &found, Key key, Response &response);

	// "operation [input=value ...] -> result [key=value ...]" into
	// response; a comment or blank line gives operationCount.
	bool line(std::string_view text, Operation &operation, Response &response);

	// The payload of a line read, decoded into its buffer again from where
	// its values lie, the rest of the line left unread: a call's answer
	// decodes its payload, never its whole line.
	bool payload(const Response &response);
};
