# SPDX-License-Identifier: MIT
"""sodrel: the page count monitor, ended by input on standard input."""

import os
import pty
import signal
import subprocess
import tempfile

from calls import CLOSE, OPEN, opened, open_failed, open_failure_line
from harness import Case, Checker, Many, Run, run_table

PROMPT = b"Hit any key to quit\n"
FAILURE = b"VELK_RESULT_TIMEOUT = (VELK_GetWakeupCount(&FourBytes, resetflag))\n"


def poll(reset, result=0):
    return f"VELK_GetWakeupCount reset={reset} -> {result}"


# Each reading once, the last repeating. 255 equals the count printed
# "before" the first reading; a reading of 100 asks for a reset on the next
# call, and so does 200 left in FourBytes by failed calls; 2^31 prints
# negative and is no multiple of 100 read as unsigned.
READINGS = """\
wakeup 0 count=255
wakeup 0 count=0
wakeup 0 count=100
wakeup 0 count=150
wakeup 3 count=200
wakeup 3
wakeup 0 count=2147483648
wakeup 0 count=7
"""
READINGS_OUT = (
    PROMPT
    + b"Pagecount -> 0\n"
    + b"Pagecount -> 100\n"
    + b"Pagecount -> 150\n"
    + FAILURE * 2
    + b"Pagecount -> -2147483648\n"
    + b"Pagecount -> 7\n"
)
READINGS_CALLS = [
    OPEN,
    poll(0), poll(0), poll(0),  # 255, 0, 100
    poll(1),                    # 150
    poll(0, 3),                 # fails, leaves 200
    poll(1, 3),                 # fails, 200 still there
    poll(1),                    # 2^31
    Many(poll(0)),              # 7, again and again
    CLOSE,
]


CASES = [
    Case("input at start (/dev/null) ends it before the first poll", "sodrel", stdout=PROMPT,
         calls=opened()),
    Case("text typed ahead ends it before the first poll", "sodrel", stdin=b"q\n", stdout=PROMPT,
         calls=opened()),
    Case("each change once; resets after 100 and after failures at 200", "sodrel",
         scenario=READINGS, line_after_calls=1 + 8 + 20, stdout=READINGS_OUT, calls=READINGS_CALLS),
    Case("open failing with 11", "sodrel", scenario="open 11\n",
         stdout=open_failure_line("VELK_RESULT_NO_SERVER"), status=255, calls=open_failed(11)),
]


def from_file(ctx):
    with tempfile.TemporaryFile() as typed:
        typed.write(b"typed\n")
        typed.seek(0)
        run = Run(ctx, "sodrel", stdin=typed, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            check = Checker(ctx, "sodrel: a file on standard input ends it before the first poll")
            check.outcome(run, run.finish(), stdout=PROMPT, calls=opened())
            check.done()
        finally:
            run.close()


def on_a_terminal(ctx):
    """In line mode, typed text is not readable until Enter."""
    master, slave = pty.openpty()
    run = Run(ctx, "sodrel", scenario="wakeup 0 count=5\n", stdin=slave,
              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)
    try:
        check = Checker(ctx, "sodrel: on a terminal, text without Enter keeps it polling, Enter ends it")
        check.true("too few polls", run.wait_for_calls(10))
        os.write(master, b"abc")
        polls = len(run.calls())
        check.true("stopped by text without Enter", run.wait_for_calls(polls + 50))
        os.write(master, b"\n")
        check.outcome(run, run.finish(), stdout=PROMPT + b"Pagecount -> 5\n", calls=[OPEN, Many(poll(0)), CLOSE])
        check.done()
    finally:
        run.close()
        os.close(master)


def input_closed(ctx):
    """With descriptor 0 closed, select fails: it polls until stopped, and
    nothing the simulator opens may take descriptor 0 (a file there would
    read as input and end the run)."""
    run = Run(ctx, "sodrel", scenario="wakeup 0 count=42\n", stdin=None,
              stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=lambda: os.close(0))
    try:
        check = Checker(ctx, "sodrel: standard input closed, it polls until SIGTERM, lines kept")
        check.true("too few polls", run.wait_for_calls(200))
        run.process.send_signal(signal.SIGTERM)
        check.outcome(run, run.finish(), stdout=PROMPT + b"Pagecount -> 42\n", status=-signal.SIGTERM,
                      calls=[OPEN, Many(poll(0))])
        check.done()
    finally:
        run.close()


def run(ctx):
    run_table(ctx, CASES)
    from_file(ctx)
    on_a_terminal(ctx)
    input_closed(ctx)
