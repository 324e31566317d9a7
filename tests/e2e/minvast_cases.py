# SPDX-License-Identifier: MIT
"""minvast: the status screen, once or periodically."""

import signal

import vocabulary as V
from harness import FILE, FROM_SCENARIO, Case, Stop
from vocabulary import CLOSE, OPEN, QUERY_FAILURE, USAGE, opened, open_failed, script, status

SCREEN_OUT = b"Link: up\nRSSI: -71\n"
SCREEN = script(status(SCREEN_OUT))


CASES = [
    Case("no argument: usage", "minvast", [], stdout=USAGE, status=254, calls=[]),
    Case("two arguments: usage", "minvast", ["1", "2"], stdout=USAGE, status=254, calls=[]),
    # '/' and ':' stand either side of the digits: no digit, no interval.
    # Read as one, the tool would sleep, query again and fail.
    *[Case(f"interval {text!r}: one screen", "minvast", [text], scenario=SCREEN + "status -> 1\n",
           stdout=SCREEN_OUT, calls=opened(status(SCREEN_OUT)))
      for text in ["0", "-5", "abc", "", "0:", "0/", ":1", "/1", "-:1"]],
    Case("the screen is printed as it is, no newline added", "minvast", ["0"],
         scenario=script(OPEN, status(b"100%s %d\tdone"), CLOSE), stdout=b"100%s %d\tdone", calls=FROM_SCENARIO),
    Case("a screen filling the buffer without a NUL: 4500 bytes, no more", "minvast", ["0"],
         scenario='status -> 0 text="ab" repeat=4500\n', stdout=b"ab" * 2250, calls=opened(status(b"ab" * 2250))),
    Case("a screen that writes nothing prints nothing", "minvast", ["0"], scenario="status -> 0 nul=0\n",
         calls=opened(status())),
    Case("a query failing at once", "minvast", ["5"], scenario=script(OPEN, status(b"stale", result=9), CLOSE),
         stdout=QUERY_FAILURE, calls=FROM_SCENARIO),
    Case("open failing with 11", "minvast", ["0"], scenario="open -> 11\n",
         stdout=V.open_failure_line(11), status=255, calls=open_failed(11)),
]

# Two screens a second apart, then a failure; the framework shrinks and
# grows the size it hands back, and every query still offers 4500.
PERIODIC = script(OPEN, status(b"one\n", size=10), status(b"two\n", size=1000000), status(b"two\n", result=1),
                  CLOSE)

PERIODIC_CASES = [
    Case("interval 1 repeats until a query fails", "minvast", ["1"], scenario=PERIODIC,
         stdout=b"one\ntwo\n" + QUERY_FAILURE, takes_at_least=2.0,
         calls=FROM_SCENARIO),
    # An interval past the int range loops; a signal loses no screen. One
    # that took the interval for 0 would have ended within half a second.
    Case("a huge interval loops, and SIGTERM keeps the screen in the log", "minvast", ["2147483648"],
         scenario=SCREEN, output=FILE, ends=Stop(after_bytes=len(SCREEN_OUT), running_for=0.5),
         stdout=SCREEN_OUT, status=-signal.SIGTERM, calls=[OPEN, status(SCREEN_OUT)]),
]


def rows(ctx):
    return CASES + PERIODIC_CASES
