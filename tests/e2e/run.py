#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end tests of the tools against the framework simulator.

run.py --tool NAME=PATH... [--libraries DIR] [--launcher WORD...] [--sanitized]
       [--recorder | --record-through RECORDER_DIR SIMULATOR]
       [--only GROUP/NAME | --only NAME [--only-matching]] [GROUP...]
run.py --groups-that-run --tool NAME=PATH... [the options of a run] GROUP...

Each GROUP is a module of rows here, GROUP_cases.py, whose rows(ctx)
returns them; DIR holds the test libraries, one folder each (alt,
without-VELK_Open, ...). The rows of every group given are collected
before any runs: two rows of one group with one name, a requirement the
runner does not know, or a row whose fields cannot run, stop the run
then. --only runs the row GROUP/NAME (the group need not be given again),
or the rows of that NAME in the groups given (--only-matching: the rows
whose GROUP/NAME holds the text); a failing row prints the command that
runs it alone. A row the run lacks a requirement for is skipped, saying
why. Status: 0 when rows ran and all passed, the skipped ones listed with
their reasons; 1 when one failed, or --only chose no row; 77 when no row
ran and some were skipped. --groups-that-run prints the groups given
that hold a row a run with those options can run (a round trip's rows
with --record-through), the build's own choices being all it weighs
(an emulator, valgrind, the sanitizers, the recorder), and runs none: the
build registers those alone, so that no test is a skip at every run.
"""

import argparse
import importlib
import os
import shlex
import sys

from harness import CaseError, Context, any_chosen, row_problems, run_group, runs_in_this_build

SKIPPED = 77  # ctest's SKIP_RETURN_CODE for these tests


def skipped_lines(skips):
    """What was skipped and why, a line for each reason: the row, or the
    first row and how many more, skipped for it."""
    rows = {}
    for row, why in skips:
        rows.setdefault(why, []).append(row)
    lines = []
    for why, names in rows.items():
        more = f" and {len(names) - 1} more" if len(names) > 1 else ""
        lines.append(f"{names[0]}{more}: {why}")
    return lines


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
    parser.add_argument("--only", metavar="GROUP/NAME", help="run only the row GROUP/NAME, or the rows named NAME")
    parser.add_argument("--only-matching", action="store_true",
                        help="--only is a text: the rows whose GROUP/NAME holds it")
    parser.add_argument("--groups-that-run", action="store_true",
                        help="print those of the groups given that hold a row this build's run can run, a line each, and run nothing")
    parser.add_argument("groups", nargs="*")
    options = parser.parse_args()
    if not options.tool:
        parser.error("no tool given (--tool NAME=PATH): nothing to test")
    groups = options.groups
    named = options.only.split("/", 1)[0] if options.only and not options.only_matching else None
    if named and os.path.exists(os.path.join(os.path.dirname(os.path.abspath(__file__)), f"{named}_cases.py")):
        groups = [named]  # --only GROUP/NAME: that group's row alone
    if not groups:
        parser.error("no group given, and --only names none (GROUP/NAME): nothing to run")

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
        """The command that runs the row GROUP/NAME alone."""
        return shlex.join([sys.executable, os.path.abspath(sys.argv[0]), *words, "--only", row])

    ctx = Context(tools, options.launcher, options.libraries, options.sanitized, recorder, simulator,
                  options.only, alone, round_trip)
    ctx.libdir = options.libdir
    ctx.matching = options.only_matching
    # Every group's rows, collected and checked before any row runs.
    collected = []
    for group in groups:
        try:
            rows = list(importlib.import_module(f"{group}_cases").rows(ctx))
        except CaseError as error:
            print(f"FAIL {group}_cases.py: {error}")
            return 1
        # A group that hands over no row checks nothing: a mistake.
        problems = row_problems(rows) or ([] if rows else ["it has no row"])
        for problem in problems:
            print(f"FAIL {group}_cases.py: {problem}")
        if problems:
            return 1
        collected.append((group, rows))
    # A filter that chooses no row is a mistake, never a pass or a skip.
    if options.only and not any(any_chosen(ctx, group, rows) for group, rows in collected):
        how = "holds it" if options.only_matching else "is named so"
        print(f"FAIL --only {options.only!r}: no row of {', '.join(groups)} {how}"
              + ("" if options.only_matching else " (GROUP/NAME, or NAME; --only-matching takes a part of one)"))
        return 1
    if options.groups_that_run:
        print("".join(f"{group}\n" for group, rows in collected if any(runs_in_this_build(ctx, row) for row in rows)), end="")
        return 0
    for group, rows in collected:
        run_group(ctx, group, rows)
    print(f"{ctx.passed} passed, {ctx.failed} failed, {ctx.skipped} skipped")
    if options.skipped_into:
        if ctx.skips:
            os.makedirs(os.path.dirname(os.path.abspath(options.skipped_into)), exist_ok=True)
            with open(options.skipped_into, "w", encoding="utf-8") as f:
                f.write("".join(line + "\n" for line in skipped_lines(ctx.skips)))
        elif os.path.exists(options.skipped_into):
            os.remove(options.skipped_into)
    if ctx.failed:
        return 1
    # A group whose rows ran and passed has passed; its output lists the
    # rows skipped and why.
    return SKIPPED if ctx.skipped and not ctx.passed else 0


if __name__ == "__main__":
    sys.exit(main())
