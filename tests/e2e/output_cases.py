# SPDX-License-Identifier: MIT
"""Output that cannot be written: /dev/full, standard output closed, and a
reader that went away. A tool must not report success for output that never
arrived, must still close the framework, and a periodic tool must stop."""

import os
import signal
import subprocess

import shutil

from calls import OPEN, opened, open_failed
from harness import Case, Checker, Run, run_table
from tamrick_cases import COUNT, EVENT, dump_lines

REASONS = {"full": "No space left on device", "closed": "Bad file descriptor"}
BIG_EVENT = 'event 0 text="0123456789" repeat=2000\n'
TWO_SCREENS = 'status 0 text="screen\\n"\n'

# name, tool, arguments, scenario, calls made before it ends
RUNS = [
    ("-h", "tamrick", ["-h"], None, []),
    ("a count", "tamrick", ["-n"], "count 0 count=7\n", opened(f"{COUNT} -> 0")),
    ("a dump larger than the buffer", "tamrick", [], BIG_EVENT, opened(f"{EVENT} -> 0")),
    ("the open-failure line", "tamrick", ["-n"], "open 11\n", open_failed(11)),
    ("the usage", "minvast", [], None, []),
    ("one screen", "minvast", ["0"], TWO_SCREENS, opened("VELK_GetDeviceStatus size=4500 -> 0")),
    ("the first of many screens: it stops", "minvast", ["1"], TWO_SCREENS,
     opened("VELK_GetDeviceStatus size=4500 -> 0")),
    ("the prompt: it stops before polling", "sodrel", [], "wakeup 0 count=1\n", opened()),
    ("a reading", "pellor", [], "pellor 0 rssi=-75\n", opened("VELK_Pellor -> 0")),
]


def unwritable(ctx, kind, name, tool, args, scenario, calls):
    if kind == "full":
        target = {"stdout": open("/dev/full", "wb")}
    else:
        target = {"stdout": None, "preexec_fn": lambda: os.close(1)}
    # sodrel's input stays open and empty, so only the failed write ends it.
    run = Run(ctx, tool, args, scenario, stdin=subprocess.PIPE, stderr=subprocess.PIPE, **target)
    try:
        check = Checker(ctx, f"{tool}: {name}, standard output {kind}")
        check.outcome(run, run.finish(), stderr=f"{tool}: write error: {REASONS[kind]}\n".encode(),
                      status=1, calls=calls)
        check.done()
    finally:
        run.close()
        if kind == "full":
            target["stdout"].close()


def reader_gone(ctx):
    """SIGPIPE keeps its default action, as with other Unix tools."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    run = Run(ctx, "tamrick", [], BIG_EVENT, stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.PIPE)
    os.close(write_end)
    try:
        check = Checker(ctx, "tamrick: a reader that went away ends it by SIGPIPE")
        check.outcome(run, run.finish(), status=-signal.SIGPIPE, calls=[OPEN, f"{EVENT} -> 0"])
        check.done()
    finally:
        run.close()


# A write that fails once and would succeed again, as into a pipe that
# someone made non-blocking: the second write of the run (there is no
# trace, so every write is the tool's) is refused with EAGAIN. The dump
# stops there, and the output is its first block, not that block followed
# by a piece from further on.
ONCE_REFUSED = ["strace", "-f", "-o", os.devnull, "-e", "inject=write:error=EAGAIN:when=2"]
REFUSED_CASES = [
    Case("a write refused once: the output stops at the block before it", "tamrick", [], scenario=BIG_EVENT,
         wrapper=ONCE_REFUSED, stdout=dump_lines(b"0123456789" * 200)[:4096], calls=None, status=1,
         stderr=b"tamrick: write error: Resource temporarily unavailable\n"),
]


def run(ctx):
    if not shutil.which("strace"):
        ctx.skip("a write refused once", "strace is not installed")
    elif ctx.under_valgrind():
        ctx.skip("a write refused once", "valgrind's own writes would be counted")
    elif ctx.sanitized:
        ctx.skip("a write refused once", "LeakSanitizer cannot run under strace")
    else:
        run_table(ctx, REFUSED_CASES)
    for kind in ["full", "closed"]:
        for row in RUNS:
            unwritable(ctx, kind, *row)
    reader_gone(ctx)
