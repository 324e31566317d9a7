# SPDX-License-Identifier: MIT
"""minvast: the status screen, once or periodically."""

import os
import signal
import subprocess
import tempfile
import time

from calls import OPEN, opened, open_failed, open_failure_line
from harness import Case, Checker, Run, run_table

USAGE = (
    b"Usage: \n"
    b"   {argv0}  <interval>\n"
    b"   <interval> is the number of seconds we should sleep\n"
    b"   between queries. A value less than or equal to \n"
    b"   zero will print out the QOS screen once, then quit.\n"
)
STATUS = "VELK_GetDeviceStatus size=4500"
SCREEN = 'status 0 text="Link: up\\nRSSI: -71\\n"\n'


def once(result=0):
    return opened(f"{STATUS} -> {result}")


CASES = [
    Case("no argument: usage", "minvast", [], stdout=USAGE, status=254, calls=[]),
    Case("two arguments: usage", "minvast", ["1", "2"], stdout=USAGE, status=254, calls=[]),
    # '/' and ':' stand either side of the digits: no digit, no interval.
    # Read as one, the tool would sleep, query again and fail.
    *[Case(f"interval {text!r}: one screen", "minvast", [text], scenario=SCREEN + "status 1\n",
           stdout=b"Link: up\nRSSI: -71\n", calls=once())
      for text in ["0", "-5", "abc", "", "0:", "0/", ":1", "/1", "-:1"]],
    Case("the screen is printed as it is, no newline added", "minvast", ["0"],
         scenario='status 0 text="100%s %d\\tdone"\n', stdout=b"100%s %d\tdone", calls=once()),
    Case("a screen filling the buffer without a NUL: 4500 bytes, no more", "minvast", ["0"],
         scenario='status 0 text="ab" repeat=4500\n', stdout=b"ab" * 2250, calls=once()),
    Case("a query failing at once", "minvast", ["5"], scenario='status 9 text="stale"\n',
         stdout=b"Faliure to query server\n", calls=once(9)),
    Case("open failing with 11", "minvast", ["0"], scenario="open 11\n",
         stdout=open_failure_line("VELK_RESULT_NO_SERVER"), status=255, calls=open_failed(11)),
]

# Two screens a second apart, then a failure; the framework shrinks and
# grows the size it hands back, and every query still offers 4500.
PERIODIC = (
    'status 0 text="one\\n" size=10\n'
    'status 0 text="two\\n" size=1000000\n'
    "status 1\n"
)


def periodic(ctx):
    run = Run(ctx, "minvast", ["1"], PERIODIC, stdin=subprocess.DEVNULL,
              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        check = Checker(ctx, "minvast: interval 1 repeats until a query fails")
        check.outcome(run, run.finish(), stdout=b"one\ntwo\nFaliure to query server\n",
                      calls=opened(f"{STATUS} -> 0", f"{STATUS} -> 0", f"{STATUS} -> 1"))
        check.true(f"two sleeps of a second took {run.elapsed:.2f} s", run.elapsed >= 2.0)
        check.done()
    finally:
        run.close()


def stopped_between_screens(ctx):
    """An interval past the int range loops; a signal loses no screen."""
    with tempfile.TemporaryFile() as log:
        run = Run(ctx, "minvast", ["2147483648"], SCREEN, stdin=subprocess.DEVNULL,
                  stdout=log, stderr=subprocess.PIPE)
        try:
            check = Checker(ctx, "minvast: a huge interval loops, and SIGTERM keeps the screen in the log")
            screen = b"Link: up\nRSSI: -71\n"
            check.true("the screen never reached the log",
                       run.wait_until(lambda: os.fstat(log.fileno()).st_size >= len(screen)))
            time.sleep(0.5)  # one that took the interval for 0 would be gone by now
            check.true("minvast ended by itself", run.process.poll() is None)
            run.process.send_signal(signal.SIGTERM)
            check.outcome(run, run.finish(), status=-signal.SIGTERM, calls=[OPEN, f"{STATUS} -> 0"])
            log.seek(0)
            check.same("log", screen, log.read())
            check.done()
        finally:
            run.close()


def run(ctx):
    run_table(ctx, CASES)
    periodic(ctx)
    stopped_between_screens(ctx)
