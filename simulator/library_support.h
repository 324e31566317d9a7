// SPDX-License-Identifier: MIT
// What the simulator and the recorder, our two stand-ins for the
// framework's library, share: a write that goes on until all is written,
// a complaint of one line on standard error, errno left as the caller had
// it, and the call line, the one language in which a scenario scripts the
// calls, the simulator traces them and the recorder records them:
//
//     operation [input=value ...] -> result [out-value=value ...]
//
// The including file defines libraryName, the complaints' prefix, first.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <span>

#include "orvano.h"

inline void writeAll(int fd, const char *text, size_t length)
{
	while (length > 0) {
		ssize_t written = write(fd, text, length);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return;
		text += written;
		length -= static_cast<size_t>(written);
	}
}

// One write, so that the line reaches standard error whole.
__attribute__((format(printf, 1, 2))) inline void complain(const char *format, ...)
{
	char line[1024];
	int length = snprintf(line, sizeof line, "%s: ", libraryName);
	va_list arguments;
	va_start(arguments, format);
	length += vsnprintf(line + length, sizeof line - static_cast<size_t>(length) - 1, format, arguments);
	va_end(arguments);
	length = std::min(length, static_cast<int>(sizeof line) - 2);
	line[length++] = '\n';
	writeAll(2, line, static_cast<size_t>(length));
}

// A library must not disturb the caller's errno.
struct KeepErrno {
	int saved = errno;
	~KeepErrno() { errno = saved; }
};

// Moves a new descriptor above 2, so that a tool started with standard
// input, output or error closed never finds our files there.
inline int keepAboveStandard(int fd)
{
	if (fd < 0 || fd > 2)
		return fd;
	int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
	close(fd);
	return high;
}

// One call, as a line: what the tool passed in, the result, and every
// out-value as the tool holds it after the call. Payloads are written
// whole (hex= for an event, text= with escapes for a status screen), so
// that a line replays exactly what the tool saw.
class CallLine {
public:
	static constexpr size_t longest = 1 << 18; // bytes in a line

	__attribute__((format(printf, 2, 3))) CallLine &add(const char *format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		int length = vsnprintf(text + used, room - used, format, arguments);
		va_end(arguments);
		if (length < 0 || static_cast<size_t>(length) >= room - used)
			cut = true;
		used = std::min(used + static_cast<size_t>(std::max(length, 0)), room - 1);
		return *this;
	}

	// Each call's line, made ready for CallLog::write.
	CallLine &open(VELK_RESULT result) { return add("open -> %d", result); }
	CallLine &close(VELK_RESULT result) { return add("close -> %d", result); }
	CallLine &count(VELK_RESULT result, int32_t count) { return add("count -> %d count=%d", result, count); }
	CallLine &pellor(VELK_RESULT result, int16_t rssi) { return add("pellor -> %d rssi=%d", result, rssi); }

	CallLine &wakeup(uint8_t reset, VELK_RESULT result, uint32_t count)
	{
		return add("wakeup reset=%u -> %d count=%u", reset, result, count);
	}

	// The bytes the tool holds under the length reported, as far as its
	// buffer goes.
	CallLine &event(uint32_t capacity, VELK_RESULT result, const uint8_t *buffer, uint32_t length)
	{
		add("event capacity=%u -> %d length=%u hex=", capacity, result, length);
		constexpr char digits[] = "0123456789abcdef";
		for (uint8_t byte : std::span(buffer, std::min(capacity, length)))
			put({digits[byte >> 4], digits[byte & 0xF]});
		return *this;
	}

	// The text up to its NUL, or the whole buffer and nul=0 when it
	// holds none.
	CallLine &status(int32_t capacity, VELK_RESULT result, const char *screen, int32_t size)
	{
		size_t offered = capacity > 0 ? static_cast<size_t>(capacity) : 0;
		size_t length = 0; // to the NUL: a loop, where strnlen would cost the simulator an import
		while (length < offered && screen[length] != '\0')
			++length;
		add("status capacity=%d -> %d size=%d text=\"", capacity, result, size);
		for (unsigned char c : std::span(reinterpret_cast<const unsigned char *>(screen), length)) {
			const char *escape = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\\' ? "\\\\" : c == '"' ? "\\\"" : nullptr;
			if (escape != nullptr)
				put({escape[0], escape[1]});
			else if (c < 0x20 || c >= 0x7F)
				add("\\x%02x", c);
			else
				put({static_cast<char>(c)});
		}
		put({'"'});
		if (length == offered)
			add(" nul=0");
		return *this;
	}

	// The fewest digits that read back as the same double.
	CallLine &location(bool selector, VELK_RESULT result, double latitude, double longitude)
	{
		add("location selector=%s -> %d lat=", selector ? "set" : "null", result);
		real(latitude);
		add(" lon=");
		real(longitude);
		return *this;
	}

	// The line with its newline.
	std::span<char> finished()
	{
		text[used++] = '\n';
		return {text, used};
	}

	// The finished line with " calls=DIGITS" before its newline.
	std::span<char> counted(const char *digits)
	{
		used += static_cast<size_t>(snprintf(text + used - 1, sizeof text - used + 1, " calls=%s\n", digits)) - 1;
		return {text, used};
	}

	bool wasCut() const { return cut; }
	void clear() { used = 0, cut = false; }

private:
	void put(std::initializer_list<char> characters)
	{
		if (used + characters.size() >= room) {
			cut = true;
			return;
		}
		for (char c : characters)
			text[used++] = c;
	}

	void real(double value)
	{
		char digits[32];
		for (int precision = 1; precision <= 17; ++precision) {
			snprintf(digits, sizeof digits, "%.*g", precision, value);
			if (strtod(digits, nullptr) == value)
				break;
		}
		add("%s", digits);
	}

	// What a line may hold, with room beyond for its newline and a count.
	static constexpr size_t room = longest - 32;
	char text[longest] = {};
	size_t used = 0;
	bool cut = false;
};

// A file of call lines, as a trace or a recording. A run of identical
// calls takes two lines: the first call, then the same line with calls=N
// for the rest, N counted up in place; every change is one write, so that
// the file is whole at every moment, even when the tool is killed.
class CallLog {
public:
	// False when the file cannot be opened; the lines go after what it
	// holds already.
	bool open(const char *path)
	{
		// Not O_APPEND: counts are written back in place, in a file that
		// can be sought. Anything else (a terminal, a pipe) gets every call
		// as a line of its own.
		fd = keepAboveStandard(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
		opened = fd >= 0;
		end = opened ? lseek(fd, 0, SEEK_END) : -1;
		counting = end >= 0;
		return opened;
	}

	bool isOpen() const { return opened; }

	// Writes the line and clears it for the next call.
	void write(CallLine &line)
	{
		if (!opened) {
			line.clear();
			return;
		}
		if (line.wasCut()) {
			constexpr char note[] = "# the next call's line is cut: it did not fit\n";
			append(note, sizeof note - 1);
		}
		std::span<char> text = line.finished();
		if (!counting) {
			append(text.data(), text.size());
		} else if (text.size() == previousLength && memcmp(text.data(), previous, text.size()) == 0 &&
			   repeats < UINT32_MAX) {
			char digits[repeatDigits + 1];
			snprintf(digits, sizeof digits, "%0*u", repeatDigits, ++repeats);
			if (repeatsAt == 0) {
				// The line again, its newline replaced by the count.
				std::span<char> counted = line.counted(digits);
				writeAt(end, counted.data(), counted.size());
				repeatsAt = end + static_cast<off_t>(counted.size()) - repeatDigits - 1;
				end += static_cast<off_t>(counted.size());
			} else {
				writeAt(repeatsAt, digits, repeatDigits);
			}
		} else {
			for (size_t i = 0; i < text.size(); ++i)
				previous[i] = text[i];
			previousLength = text.size();
			repeatsAt = 0;
			repeats = 0;
			append(text.data(), text.size());
		}
		line.clear();
	}

private:
	void append(const char *text, size_t length)
	{
		if (!counting)
			return writeAll(fd, text, length);
		writeAt(end, text, length);
		end += static_cast<off_t>(length);
	}

	void writeAt(off_t offset, const char *text, size_t length) const
	{
		while (length > 0) {
			ssize_t written = pwrite(fd, text, length, offset);
			if (written < 0 && errno == EINTR)
				continue;
			if (written <= 0)
				return;
			text += written;
			offset += written;
			length -= static_cast<size_t>(written);
		}
	}

	static constexpr int repeatDigits = 10;
	// All zero at the start, so that a CallLog needs no constructor run.
	int fd = 0;
	bool opened = false;
	bool counting = false;
	off_t end = 0;       // where the next line goes
	off_t repeatsAt = 0; // the digits of the current calls=N, or 0: none
	uint32_t repeats = 0;
	char previous[CallLine::longest] = {};
	size_t previousLength = 0;
};
