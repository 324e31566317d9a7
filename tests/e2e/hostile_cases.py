# SPDX-License-Identifier: MIT
"""A hostile framework: undefined result codes at every call site, lengths
and sizes beyond what was offered, counts at the top of 32 bits, failed
calls that write their out-values anyway. Every run must print what it
should and end with the usual status."""

from calls import opened, open_failed, open_failure_line
from harness import Case, Many, run_table
from tamrick_cases import COUNT, EVENT, LOCATION, dump_lines

UNDEFINED = [14, 255, 2147483648, -1]


def signed(code):
    return code - 2**32 if code >= 2**31 else code


def undefined_code_cases(code):
    name = "VELK_RESULT_UNKNOWN"
    result = signed(code)
    wakeup_failure = f"{name} = (VELK_GetWakeupCount(&FourBytes, resetflag))\n".encode()
    return [
        *[Case(f"open failing with {code}", tool, ["0"] if tool == "minvast" else [], scenario=f"open {code}\n",
               stdout=open_failure_line(name), status=255, calls=open_failed(result))
          for tool in ["tamrick", "sodrel", "minvast", "pellor"]],
        Case(f"count failing with {code}", "tamrick", ["-n"], scenario=f"count {code} count=99\n",
             stdout=f"Error getting number of events, {name}\n".encode(), calls=opened(f"{COUNT} -> {result}")),
        Case(f"location failing with {code}", "tamrick", ["-l"], scenario=f"location {code} lat=1 lon=2\n",
             stdout=f"Error getting lat-long, {name}\n".encode(), calls=opened(f"{LOCATION} -> {result}")),
        Case(f"event failing with {code}", "tamrick", [], scenario=f'event {code} text="junk" length=4\n',
             stdout=f"Error getting QoS event, {name}\n".encode(), calls=opened(f"{EVENT} -> {result}")),
        Case(f"status failing with {code}", "minvast", ["0"], scenario=f'status {code} text="junk"\n',
             stdout=b"Faliure to query server\n", calls=opened(f"VELK_GetDeviceStatus size=4500 -> {result}")),
        Case(f"wake-up count failing with {code}", "sodrel", scenario=f"wakeup {code} count=5\nwakeup 0\n",
             line_after_calls=6, stdout=b"Hit any key to quit\n" + wakeup_failure + b"Pagecount -> 5\n",
             calls=opened(f"VELK_GetWakeupCount reset=0 -> {result}", Many("VELK_GetWakeupCount reset=0 -> 0"))),
        Case(f"signal strength failing with {code}", "pellor", scenario=f"pellor {code} rssi=-75\n",
             stdout=f"{name} = (VELK_Pellor(&rssi))\n".encode(), calls=opened(f"VELK_Pellor -> {result}")),
    ]


TEN = b"0123456789" * 200  # the 2000 bytes the simulator writes


def reported_as(length, shown):
    """The dump of the 2000 bytes shown, under the length reported."""
    return dump_lines(shown).replace(b"Length: 2000", b"Length: %d" % length, 1)


def long_event(length):
    return Case(f"event length {length} with 2000 bytes written", "tamrick", [],
                scenario=f'event 0 text="0123456789" repeat=2000 length={length}\n',
                stdout=reported_as(length, TEN), calls=opened(f"{EVENT} -> 0"))


CASES = [
    *[case for code in UNDEFINED for case in undefined_code_cases(code)],
    *[long_event(length) for length in [2001, 5000, 2**32 - 1]],
    Case("event length 2^31 with a short event", "tamrick", [], scenario='event 0 text="AB" length=2147483648\n',
         stdout=reported_as(2**31, b"AB" + bytes(1998)),
         calls=opened(f"{EVENT} -> 0")),
    *[Case(f"status size written back as {size}", "minvast", ["0"], scenario=f'status 0 text="ok\\n" size={size}\n',
           stdout=b"ok\n", calls=opened("VELK_GetDeviceStatus size=4500 -> 0")) for size in [0, 1000000, -1]],
    Case("status of 4500 bytes and no NUL", "minvast", ["0"], scenario='status 0 hex=41 repeat=4500 nul=0\n',
         stdout=b"A" * 4500, calls=opened("VELK_GetDeviceStatus size=4500 -> 0")),
    Case("a failing status query that wrote a text prints none of it", "minvast", ["1"],
         scenario='status 12 text="half a screen"\n',
         stdout=b"Faliure to query server\n", calls=opened("VELK_GetDeviceStatus size=4500 -> 12")),
    *[Case(f"event count {count}", "tamrick", ["-n"], scenario=f"count 0 count={count}\n",
           stdout=b"Number of events: %d\n" % signed(count), calls=opened(f"{COUNT} -> 0"))
      for count in [2**31, 2**32 - 1]],
    Case("wake-up count 2^32-1 prints -1 and asks no reset", "sodrel", scenario="wakeup 0 count=4294967295\n",
         line_after_calls=5, stdout=b"Hit any key to quit\nPagecount -> -1\n",
         calls=opened(Many("VELK_GetWakeupCount reset=0 -> 0"))),
    Case("wake-up count 4294967200, a multiple of 100 read unsigned, asks a reset", "sodrel",
         scenario="wakeup 0 count=4294967200\n", line_after_calls=5,
         stdout=b"Hit any key to quit\nPagecount -> -96\n",
         calls=opened("VELK_GetWakeupCount reset=0 -> 0", Many("VELK_GetWakeupCount reset=1 -> 0"))),
]


def run(ctx):
    run_table(ctx, CASES)
