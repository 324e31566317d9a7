# SPDX-License-Identifier: MIT
"""sodrel: the page count monitor, ended by input on standard input."""

import os
import re
import signal

import vocabulary as V
from harness import EMPTY_PIPE, FROM_SCENARIO, TERMINAL, Case, File, Line, Many, Stop, driven
from vocabulary import CLOSE, OPEN, PROMPT, WAKEUP_CALL, opened, open_failed, script, wakeup

FAILURE = V.call_failure_line(3, WAKEUP_CALL)


# Each reading once, the last repeating. 255 equals the count printed
# "before" the first reading; a reading of 100 asks for a reset on the next
# call, and so does 200 left in FourBytes by failed calls; 2^31 prints
# negative and is no multiple of 100 read as unsigned.
READINGS = """\
wakeup -> 0 count=255
wakeup -> 0 count=0
wakeup -> 0 count=100
wakeup -> 0 count=150
wakeup -> 3 count=200
wakeup -> 3
wakeup -> 0 count=2147483648
wakeup -> 0 count=7
"""
READINGS_OUT = (
    PROMPT
    + V.pagecount_line(0)
    + V.pagecount_line(100)
    + V.pagecount_line(150)
    + FAILURE * 2
    + V.pagecount_line(2**31)
    + V.pagecount_line(7)
)
READINGS_CALLS = [
    OPEN,
    wakeup(0, 255), wakeup(0, 0), wakeup(0, 100),
    wakeup(1, 150),
    wakeup(0, 200, result=3),  # fails, leaves 200
    wakeup(1, 200, result=3),  # fails, 200 still there
    wakeup(1, 2**31),
    Many(wakeup(0, 7)),  # again and again
    CLOSE,
]

THOUSAND = [n for n in range(1, 1200) if n % 100][:1000]  # none asks for a reset

CASES = [
    Case("input at start (/dev/null) ends it before the first poll", "sodrel", stdout=PROMPT,
         calls=opened()),
    Case("text typed ahead ends it before the first poll", "sodrel", stdin=b"q\n", stdout=PROMPT,
         calls=opened()),
    Case("a file on standard input ends it before the first poll", "sodrel", stdin=File(b"typed\n"),
         stdout=PROMPT, calls=opened()),
    Case("each change once; resets after 100 and after failures at 200", "sodrel", scenario=READINGS,
         stdin=EMPTY_PIPE, ends=Line(after_calls=1 + 8 + 20), stdout=READINGS_OUT, calls=READINGS_CALLS),
    # The reset flags the lines give are checked: a tool that passed
    # others would be reported and fail the row.
    Case("the reset flags the lines give are the ones passed", "sodrel",
         scenario=script(OPEN, wakeup(0, 100), wakeup(1, 5), wakeup(0, 5), CLOSE),
         stdin=EMPTY_PIPE, ends=Line(after_calls=6), stdout=PROMPT + V.pagecount_line(100) + V.pagecount_line(5),
         calls=FROM_SCENARIO),
    # A repeating line that a call does not match is reported once, not
    # at every call it answers.
    Case("a repeating line's mismatch is reported once", "sodrel", scenario=script(OPEN, wakeup(1, 5)),
         stdin=EMPTY_PIPE, ends=Line(after_calls=20), stdout=PROMPT + V.pagecount_line(5),
         stderr=b"orvano-sim: {scenario}:2: called with reset=0, the line says reset=1\n",
         calls=[OPEN, Many(wakeup(0, 5)), CLOSE]),
    # Each counted line answers its own count, the next one starting afresh.
    Case("two lines with calls=N in a row answer N calls each", "sodrel",
         scenario=script(OPEN, wakeup(0, 5) + " calls=3", wakeup(0, 6) + " calls=4", wakeup(0, 7), CLOSE),
         stdin=EMPTY_PIPE, ends=Line(after_calls=10),
         stdout=PROMPT + V.pagecount_line(5) + V.pagecount_line(6) + V.pagecount_line(7), calls=FROM_SCENARIO),
    Case("a line with calls=3 answers three calls in a row", "sodrel",
         scenario=script(OPEN, wakeup(0, 5) + " calls=3", wakeup(0, 9, result=3), wakeup(0, 9), CLOSE), stdin=EMPTY_PIPE,
         ends=Line(after_calls=8), stdout=PROMPT + V.pagecount_line(5) + FAILURE + V.pagecount_line(9),
         calls=FROM_SCENARIO),
    # No operation is limited in its lines.
    Case("a thousand readings, each once", "sodrel", scenario=script(OPEN, *map(lambda n: wakeup(0, n), THOUSAND), CLOSE),
         stdin=EMPTY_PIPE, ends=Line(after_calls=1 + 1000 + 5),
         stdout=PROMPT + b"".join(map(V.pagecount_line, THOUSAND)), calls=FROM_SCENARIO),
    Case("a reading that writes nothing shows 0", "sodrel", scenario="wakeup -> 0\n", stdin=EMPTY_PIPE,
         ends=Line(after_calls=5), stdout=PROMPT + V.pagecount_line(0), calls=opened(Many(wakeup(0, 0)))),
    Case("open failing with 11", "sodrel", scenario="open -> 11\n",
         stdout=V.open_failure_line(11), status=255, calls=open_failed(11)),
    # With descriptor 0 closed, select fails: it polls until stopped, and
    # nothing the simulator opens may take descriptor 0 (a file there would
    # read as input and end the run).
    Case("standard input closed, it polls until SIGTERM, lines kept", "sodrel", scenario=script(OPEN, wakeup(0, 42)),
         closed=(0,), ends=Stop(after_calls=200), stdout=PROMPT + V.pagecount_line(42),
         status=-signal.SIGTERM, calls=FROM_SCENARIO),
    # The last lines printed before the signal are failure lines: each is
    # in the log whole, none held back in a buffer.
    Case("stopped by SIGTERM after a failure line, the line is kept", "sodrel",
         scenario=script(OPEN, wakeup(0, 5), wakeup(0, 5, result=3)), stdin=EMPTY_PIPE, ends=Stop(after_calls=50),
         stdout=re.compile(re.escape(PROMPT + V.pagecount_line(5)) + b"(" + re.escape(FAILURE) + b")+"),
         status=-signal.SIGTERM, calls=FROM_SCENARIO),
]


def keys_without_enter(run, check):
    """In line mode, typed text is not readable until Enter."""
    check.true("too few polls", run.wait_for_calls(10))
    os.write(run.terminal, b"abc")
    polls = len(run.calls())
    check.true("stopped by text without Enter", run.wait_for_calls(polls + 50))
    os.write(run.terminal, b"\n")


TERMINAL_CASE = Case("on a terminal, text without Enter keeps it polling, Enter ends it", "sodrel",
                     scenario="wakeup -> 0 count=5\n", stdin=TERMINAL, stdout=PROMPT + V.pagecount_line(5),
                     calls=[OPEN, Many(wakeup(0, 5)), CLOSE])


def rows(ctx):
    return CASES + [driven(TERMINAL_CASE, keys_without_enter)]
