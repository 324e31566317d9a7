// SPDX-License-Identifier: MIT
#include "default_device.h"

#include <time.h>

#include <string_view>

namespace {

constexpr char defaultEvent[] =
	"NORB\x01\x07\x00\x61"
	"cell=24018 rsrp=-97 rsrq=-11 sinr=12 band=20\x00\x1e"
	"drops=0 handovers=2 uptime=86113s\x0a\xff\x00\x03"
	"qos=ok";

constexpr char defaultStatus[] =
	"=== QoS status ===\n"
	"Server        : connected (orvano 4.2)\n"
	"Radio link    : up, band 20, channel 6300\n"
	"Signal (RSSI) : -71 dBm\n"
	"Quality       : RSRP -97 dBm, RSRQ -11 dB, SINR 12 dB\n"
	"Events queued : 3 (oldest 00:02:41 ago)\n"
	"Wake-ups      : since last reset, see sodrel\n"
	"Data          : tx 1.2 MB, rx 8.9 MB\n";

constexpr Response defaultLine(unsigned given = 0, uint32_t number = 0)
{
	Response line{};
	line.given = given;
	line.number = number;
	line.nul = true;
	line.calls = 1;
	return line;
}

constexpr Response defaultPayload(std::string_view payload)
{
	Response line = defaultLine(bit(keyHex));
	line.bytes = payload.data();
	line.payloadGiven = line.payloadTotal = payload.size();
	return line;
}

constexpr Response defaultClimb(uint32_t period)
{
	Response line = defaultLine(bit(keyClimb));
	line.climb = period;
	return line;
}

constexpr Response defaultLocation(double latitude, double longitude)
{
	Response line = defaultLine(bit(keyLat) | bit(keyLon));
	line.latitude = latitude;
	line.longitude = longitude;
	return line;
}

} // namespace

// The wake-up count climbs by one every 15 ms from the open or the last
// reset, so that a monitor sees it reach 100 in a second and a half.
// constinit: built by the compiler, no constructor run at load.
constinit const Response defaultDevice[operationCount] = {
	defaultLine(),
	defaultLine(),
	defaultLine(bit(keyCount), 3),
	defaultPayload({defaultEvent, sizeof defaultEvent - 1}),
	defaultLocation(57.70887, 11.97456),
	defaultPayload({defaultStatus, sizeof defaultStatus - 1}),
	defaultClimb(15),
	defaultLine(bit(keyRssi), static_cast<uint16_t>(-71)),
};

namespace {

timespec climbBase;
bool climbStarted;
uint32_t climbed; // the count last answered

} // namespace

void restartClimb()
{
	climbStarted = false;
}

uint32_t climbingCount(uint8_t reset, uint32_t period)
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	if (reset != 0 || !climbStarted) {
		climbBase = now;
		climbed = 0;
	}
	climbStarted = true;
	// In nanoseconds, then divided: a millisecond taken from each field
	// apart would round a negative part up, a climb up to 1 ms early.
	int64_t elapsedNs = static_cast<int64_t>(now.tv_sec - climbBase.tv_sec) * 1000000000 + (now.tv_nsec - climbBase.tv_nsec);
	int64_t due = elapsedNs / (static_cast<int64_t>(period) * 1000000);
	if (due > climbed)
		++climbed;
	return climbed;
}
