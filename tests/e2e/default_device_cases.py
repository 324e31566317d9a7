# SPDX-License-Identifier: MIT
"""The default device, the simulator's answers without a scenario, and
scenarios/default.txt, which writes them as call lines: each run prints and
calls the same with either."""

import os
import re
import signal

import vocabulary as V
from harness import EMPTY_PIPE, FILE, Case, Stop
from vocabulary import count, event, location, opened, pellor, status

with open(os.path.join(os.path.dirname(__file__), "../../simulator/scenarios/default.txt"), encoding="utf-8") as f:
    DEFAULT = f.read()

EVENT = (b"NORB\x01\x07\x00\x61cell=24018 rsrp=-97 rsrq=-11 sinr=12 band=20\x00\x1e"
         b"drops=0 handovers=2 uptime=86113s\x0a\xff\x00\x03qos=ok")
SCREEN = (b"=== QoS status ===\n"
          b"Server        : connected (orvano 4.2)\n"
          b"Radio link    : up, band 20, channel 6300\n"
          b"Signal (RSSI) : -71 dBm\n"
          b"Quality       : RSRP -97 dBm, RSRQ -11 dB, SINR 12 dB\n"
          b"Events queued : 3 (oldest 00:02:41 ago)\n"
          b"Wake-ups      : since last reset, see sodrel\n"
          b"Data          : tx 1.2 MB, rx 8.9 MB\n")

RUNS = [
    ("tamrick", ["-n"], V.count_line(3), opened(count(3))),
    ("tamrick", ["-l"], V.location_lines(57.70887, 11.97456), opened(location(57.70887, 11.97456))),
    ("tamrick", [], V.dump(EVENT), opened(event(EVENT))),
    ("minvast", ["0"], SCREEN, opened(status(SCREEN))),
    ("pellor", [], V.rssi_line(-71), opened(pellor(-71))),
]

# The count climbs every 15 ms, by one a call at the most: in a second and
# a half it reaches 100, whatever the pace of the polls, and the reset asked
# for on the next call takes it back to 0. The run is stopped once the
# output is as long as that: every value from 0 to 100 shown once, then 0.
CLIMBED = V.PROMPT + b"".join(map(V.pagecount_line, range(101))) + V.pagecount_line(0)
CLIMBING = re.compile(re.escape(CLIMBED) + V.PAGECOUNT_LINES)

CASES = [
    Case(f"{' '.join([tool, *args])}, {source}", tool, args, scenario=scenario, stdout=stdout, calls=calls)
    for tool, args, stdout, calls in RUNS for source, scenario in [("built in", None), ("default.txt", DEFAULT)]
] + [
    Case(f"sodrel, {source}: the count climbs and is reset at 100", "sodrel", scenario=scenario, stdin=EMPTY_PIPE,
         output=FILE, ends=Stop(after_bytes=len(CLIMBED)), stdout=CLIMBING, status=-signal.SIGTERM, calls=None)
    # A count that climbs every millisecond outpaces polls on a slow or
    # loaded machine: it must still take every value in turn.
    for source, scenario in [("built in", None), ("default.txt", DEFAULT), ("climb=1", "wakeup -> 0 climb=1\n")]
]


def rows(ctx):
    ctx.covers("the default device", {case.tool for case in CASES})
    return CASES
