#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end tests of the tools against the framework simulator.

run.py --tool NAME=PATH... [--libraries DIR] [--launcher WORD...] [--sanitized]
       [--recorder | --record-through RECORDER_DIR SIMULATOR]
       [--only NAME [--only-matching]] GROUP...

Each GROUP is a module of rows here, GROUP_cases.py; DIR holds the test
libraries, one folder each (alt, without-VELK_Open, ...). Every row of a
group has a name of its own: a group's rows are gathered before any runs,
and two rows of one name, or a row whose fields cannot run, fail it then.
--only runs the row of that name (--only-matching: the rows whose names
hold the text); a failing row prints the command that runs it alone.
Status: 0 when rows ran and all passed, the skipped ones listed with their
reasons; 1 when one failed; 77 when no row ran and some were skipped.
"""

import argparse
import importlib
import os
import shlex
import sys

from harness import CaseError, Context

SKIPPED = 77  # ctest's SKIP_RETURN_CODE for these tests


def main():
    # Line by line, so that a long group shows how far it is as it goes.
    sys.stdout.reconfigure(line_buffering=True)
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
    parser.add_argument("--skipped-into", metavar="FILE",
                        help="write there what was skipped and why, a line each (nothing skipped: no file)")
    parser.add_argument("--only", metavar="NAME", help="run only the row of this name")
    parser.add_argument("--only-matching", action="store_true", help="--only is a text: the rows whose names hold it")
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
    words += ["--only-matching"] if options.only_matching else []
    words += ["--record-through" if round_trip else "--recorder", recorder, simulator] if recorder else []

    def alone(row):
        return shlex.join([sys.executable, os.path.abspath(sys.argv[0]), *words, "--only", row, group])

    ctx = Context(tools, options.launcher, options.libraries, options.sanitized, recorder, simulator,
                  options.only, alone, round_trip)
    ctx.libdir = options.libdir
    ctx.matching = options.only_matching
    for group in options.groups:
        try:
            module = importlib.import_module(f"{group}_cases")
        except CaseError as error:
            print(f"FAIL {group}_cases.py: {error}")
            return 1
        problems = ctx.gather(module.run)
        if problems:
            for problem in problems:
                print(f"FAIL {group}_cases.py: {problem}")
            return 1
        before = ctx.passed + ctx.failed + ctx.skipped
        module.run(ctx)
        if ctx.passed + ctx.failed + ctx.skipped == before:
            why = "no row is named so (--only-matching takes a part of a name)" if options.only else "no row of it can be recorded"
            ctx.skip(group, why if options.only or round_trip else "it has no row")
    print(f"{ctx.passed} passed, {ctx.failed} failed, {ctx.skipped} skipped")
    if options.skipped_into:
        if ctx.skips:
            os.makedirs(os.path.dirname(os.path.abspath(options.skipped_into)), exist_ok=True)
            with open(options.skipped_into, "w", encoding="utf-8") as f:
                f.write("".join(line + "\n" for line in ctx.skips))
        elif os.path.exists(options.skipped_into):
            os.remove(options.skipped_into)
    if ctx.failed:
        return 1
    # A group whose rows ran and passed has passed; its output lists the
    # rows skipped and why.
    return SKIPPED if ctx.skipped and not ctx.passed else 0


if __name__ == "__main__":
    sys.exit(main())
