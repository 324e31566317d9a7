# SPDX-License-Identifier: MIT
"""Faults around the tools: no library to load, a scenario that cannot be
read, and standard descriptors closed while the simulator opens its files."""

import os
import re
import shutil
import subprocess
import tempfile

from calls import open_failed, open_failure_line
from harness import Case, Checker, Run, run_table

# A scenario the simulator cannot understand fails the open, with one line
# naming the file and the line, whatever is wrong with it.
BAD_SCENARIOS = [
    ("pellor 0\nfrobnicate 0\n", "2: unknown operation 'frobnicate'"),
    ("pellor\n", "1: pellor needs a result code"),
    ("pellor ok\n", "1: not a number: 'ok'"),
    ("pellor 4294967296\n", "1: out of range: '4294967296'"),
    ("pellor 0 rssi=40000\n", "1: out of range: '40000'"),
    ("count 0 count=0xffffffffffffffffff\n", "1: out of range: '0xffffffffffffffffff'"),
    ("count 0 count=0x\n", "1: not a number: '0x'"),
    ("pellor 0 count=1\n", "1: pellor takes no key 'count'"),
    ("pellor 0 rssi\n", "1: expected key=value, found 'rssi'"),
    ("# two\n\nevent 0 hex=4e4\n", "3: hex= needs pairs of hex digits"),
    ('event 0 text="open\n', "1: text= is not closed by a quote"),
    ('event 0 text="\\q"\n', "1: unknown escape '\\q'"),
    ("event 0 repeat=5\n", "1: repeat= needs hex= or text= to repeat"),
    ("location 0 lat=north\n", "1: not a number: 'north'"),
    ("pellor 0\n" * 257, "257: more than 256 responses for pellor"),
]
BAD_CASES = [
    Case(f"a scenario with {message.split(': ', 1)[1]!r}", "pellor", scenario=text,
         stdout=open_failure_line("VELK_RESULT_ERROR"), status=255, calls=open_failed(1),
         stderr=f"orvano-sim: {{scenario}}:{message}\n".encode())
    for text, message in BAD_SCENARIOS
]


def library_missing(ctx):
    """A tool copied away from the build tree finds no liborvano.so."""
    with tempfile.TemporaryDirectory(prefix="orvano-alone-") as folder:
        alone = shutil.copy(ctx.tools["pellor"], os.path.join(folder, "pellor"))
        run = Run(ctx, "pellor", env={"LD_LIBRARY_PATH": folder}, path=alone, stdin=subprocess.DEVNULL,
                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            check = Checker(ctx, "pellor: without liborvano.so it does not start")
            # The dynamic loader's own message and status.
            check.outcome(run, run.finish(), stdout=b"",
                          stderr=re.compile(rb".*liborvano\.so: cannot open shared object file.*\n", re.S),
                          status=127, calls=[])
            check.done()
        finally:
            run.close()


def scenario_unreadable(ctx, name, path_of, reason):
    with tempfile.TemporaryDirectory(prefix="orvano-e2e-") as folder:
        path = path_of(folder)
        run = Run(ctx, "pellor", env={"ORVANO_SIM_SCENARIO": path}, stdin=subprocess.DEVNULL,
                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            check = Checker(ctx, f"pellor: a scenario that {name} fails the open")
            check.outcome(run, run.finish(), stdout=open_failure_line("VELK_RESULT_ERROR"),
                          stderr=f"orvano-sim: {path}: {reason}\n".encode(), status=255, calls=open_failed(1))
            check.done()
        finally:
            run.close()


def error_closed(ctx):
    """With descriptor 2 closed, the trace must not land there and take the
    simulator's complaint about a bad scenario."""
    name = "pellor: standard error closed, the trace keeps to itself"
    if ctx.under_valgrind():
        ctx.skip(name, "valgrind cannot start without standard error")
        return
    run = Run(ctx, "pellor", scenario="pellor 0 rssi=oops\n", stdin=subprocess.DEVNULL,
              stdout=subprocess.PIPE, stderr=None, preexec_fn=lambda: os.close(2))
    try:
        check = Checker(ctx, name)
        check.outcome(run, run.finish(), stdout=open_failure_line("VELK_RESULT_ERROR"), stderr=None,
                      status=255, calls=open_failed(1))
        check.done()
    finally:
        run.close()


def run(ctx):
    run_table(ctx, BAD_CASES)
    library_missing(ctx)
    scenario_unreadable(ctx, "does not exist", lambda d: os.path.join(d, "missing"), "No such file or directory")
    scenario_unreadable(ctx, "is a folder", lambda d: d, "Is a directory")
    error_closed(ctx)
