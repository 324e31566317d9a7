# SPDX-License-Identifier: MIT
"""What the case files use: run_table and run_case, which run rows plainly
or, for the roundtrip tests, through the recorder and back, and the names
of the three parts of the table's machinery:

- rows.py: the row model (Case and what its fields hold), refused when its
  fields cannot run;
- runner.py: the process runner (a row's tool started, ended as the row
  says, and checked), and the Context of a run of run.py;
- round_trip.py: a row recorded through orvano-record and replayed.
"""

from round_trip import call_lines, long_round_trip, recordable, recording_into, round_trip
from rows import (DEVNULL, EMPTY_PIPE, FILE, FROM_SCENARIO, FULL, GONE, PIPE, TERMINAL, Case, CaseError, File, Line,
                  Many, Piped, Stop, at_least)
from runner import PROGRESS, Checker, Context, Result, execute, simulator_env, strace_unusable, write_file

__all__ = ["DEVNULL", "EMPTY_PIPE", "FILE", "FROM_SCENARIO", "FULL", "GONE", "PIPE", "PROGRESS", "TERMINAL", "Case", "CaseError",
           "Checker", "Context", "File", "Line", "Many", "Piped", "Result", "Stop", "at_least", "call_lines",
           "execute", "long_round_trip", "recording_into", "run_case", "run_table", "simulator_env",
           "strace_unusable", "write_file"]


def run_case(ctx, case, drive=None):
    """Runs a row; when recording, round-trips it if it ends by itself."""
    if not ctx.chosen(case.name):
        return
    if case.tool not in ctx.tools:
        ctx.skip(f"{case.tool}: {case.name}", f"no --tool={case.tool}=PATH was given")
        return
    if case.library and not ctx.libraries:
        ctx.skip(f"{case.tool}: {case.name}", "it needs the test libraries (--libraries)")
        return
    if case.alone and ctx.library_installed():
        ctx.skip(f"{case.tool}: {case.name}", "a liborvano.so is installed where the loader always looks")
        return
    if ctx.round_trip:
        if recordable(case) and not drive:
            round_trip(ctx, case)
        return
    check = Checker(ctx, f"{case.tool}: {case.name}", case.name)
    execute(ctx, case, check, drive)
    check.done()


def run_table(ctx, cases):
    for case in cases:
        run_case(ctx, case)
