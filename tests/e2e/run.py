#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end tests of the tools against the framework simulator.

run.py --tool NAME=PATH... [--libraries DIR] [--launcher WORD...] [--sanitized]
       [--recorder | --record-through RECORDER_DIR SIMULATOR] [--only TEXT] GROUP...

Each GROUP is a module of rows here, GROUP_cases.py; DIR holds the test
libraries, one folder each (alt, without-VELK_Open, ...). --only runs the
rows whose name holds TEXT; a failing row prints the command that runs it
alone. Status: 0 when every row run passed, 1 when one failed, 77 when
none failed and some were skipped (a group with no row to run counts as
skipped).
"""

import argparse
import importlib
import os
import shlex
import sys

from harness import CaseError, Context

SKIPPED = 77  # ctest's SKIP_RETURN_CODE for these tests


def main():
    # Started with a standard descriptor closed, this runner's own pipes
    # and files would take it and confuse the tools' descriptors with them.
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            os.open(os.devnull, os.O_RDWR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--libraries", help="folder of the test libraries")
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word of the command that starts a tool (repeat)")
    parser.add_argument("--sanitized", action="store_true", help="the tools are built with sanitizers")
    parser.add_argument("--recorder", nargs=2, metavar=("RECORDER_DIR", "SIMULATOR"),
                        help="the recorder's folder and the simulator, for the rows that record")
    parser.add_argument("--record-through", nargs=2, metavar=("RECORDER_DIR", "SIMULATOR"),
                        help="as --recorder, and record each row that ends by itself and replay the recording")
    parser.add_argument("--libdir", default="lib",
                        help="the library folder under the prefix, as installed (lib/x86_64-linux-gnu)")
    parser.add_argument("--only", metavar="TEXT", help="run only the rows whose name holds TEXT")
    parser.add_argument("groups", nargs="+")
    options = parser.parse_args()
    if not options.tool:
        parser.error("no tool given (--tool NAME=PATH): nothing to test")

    tools = dict(item.split("=", 1) for item in options.tool)
    recorder, simulator = options.record_through or options.recorder or (None, None)
    round_trip = bool(options.record_through)
    # This run's options, for the command that runs one row alone.
    words = [f"--tool={item}" for item in options.tool] + [f"--launcher={word}" for word in options.launcher]
    words += [f"--libraries={options.libraries}"] if options.libraries else []
    words += ["--sanitized"] if options.sanitized else []
    words += [f"--libdir={options.libdir}"]
    words += ["--record-through" if round_trip else "--recorder", recorder, simulator] if recorder else []

    def alone(row):
        return shlex.join([sys.executable, os.path.abspath(sys.argv[0]), *words, "--only", row, group])

    ctx = Context(tools, options.launcher, options.libraries, options.sanitized, recorder, simulator,
                  options.only, alone, round_trip)
    ctx.libdir = options.libdir
    for group in options.groups:
        try:
            module = importlib.import_module(f"{group}_cases")
        except CaseError as error:
            print(f"FAIL {group}_cases.py: {error}")
            return 1
        before = ctx.passed + ctx.failed + ctx.skipped
        module.run(ctx)
        if ctx.passed + ctx.failed + ctx.skipped == before:
            why = "no row matches --only" if options.only else "no row of it can be recorded"
            ctx.skip(group, why if options.only or round_trip else "it has no row")
    print(f"{ctx.passed} passed, {ctx.failed} failed, {ctx.skipped} skipped")
    if ctx.failed:
        return 1
    return SKIPPED if ctx.skipped else 0


if __name__ == "__main__":
    sys.exit(main())
