# SPDX-License-Identifier: MIT
"""What the case files use, and how a group's rows run: each row plainly
or, for the roundtrip tests, through the recorder and back. The table's
machinery is in three parts:

- rows.py: the row model (Case, Script, Custom and what their fields
  hold), refused when its fields cannot run;
- runner.py: the process runner (a row's tool started, ended as the row
  says, and checked), the Context of a run of run.py, and the
  requirements a row may state;
- round_trip.py: a row recorded through orvano-record and replayed.

A group is a module GROUP_cases.py whose rows(ctx) returns its rows.
"""

import os
import shlex
import struct

from round_trip import answered_past, call_lines, long_round_trip, recording_into, round_trip
from rows import (DEVNULL, EMPTY_PIPE, FILE, FROM_SCENARIO, FULL, GONE, PIPE, TERMINAL, Case, CaseError, Custom, File,
                  Line, Many, Piped, Script, Stop, at_least)
from runner import (BUILD_DECIDES, COMMA_LOCALE, PROGRESS, Checker, Context, Result, comma_locales, execute, row_problems,
                    simulator_env, unmet_requirement, write_file)

__all__ = ["COMMA_LOCALE", "Case", "CaseError", "Checker", "Context", "Custom", "DEVNULL", "EMPTY_PIPE", "FILE",
           "FROM_SCENARIO", "FULL", "File", "GONE", "LEDGER_TEXTS", "Line", "Many", "PIPE", "PROGRESS", "Piped", "RECORD",
           "RECORDING", "REPLAY", "Result", "Script", "Stop", "TERMINAL", "answered_past", "any_chosen", "at_least", "call_lines",
           "comma_locales", "command_scripts", "commands_env", "driven", "execute", "ledger_format", "ledger_offset",
           "long_round_trip", "recording_into", "row_problems", "run_group", "runs_here", "runs_in_this_build",
           "simulator_env", "write_file"]


# The ledger's fields in their order and as struct packs them (the ledger
# of stand_in/ledger.h, its first complaint's fields written out): what a
# row that makes, reads or marks a ledger by hand finds where.
LEDGER_FIELDS = (("secret", "16s"), ("device", "Q"), ("inode", "Q"), ("state", "I"), ("writing", "I"),
                 ("complaints", "I"), ("elsewhere", "I"), ("elsewhereReady", "I"), ("textSize", "I"),
                 ("first.claimed", "I"), ("first.ready", "I"), ("first.run", "I"), ("first.process", "i"),
                 ("first.tool", "32s"), ("holder", "I"), ("cut", "I"), ("late", "I"))


def ledger_format(field):
    """The struct format of the ledger's fields before this one."""
    names = [name for name, _ in LEDGER_FIELDS]
    return "@" + "".join(kind for _, kind in LEDGER_FIELDS[:names.index(field)])


def ledger_offset(field):
    """Where the field lies in the ledger, in bytes."""
    return struct.calcsize(ledger_format(field))


# Where the ledger's two texts begin: after its fields, at its alignment
# (its 64-bit fields').
LEDGER_TEXTS = struct.calcsize("@" + "".join(kind for _, kind in LEDGER_FIELDS) + "0Q")


def driven(case, drive, **fields):
    """A row run as the case says, drive(run, check) acting on the running
    tool first (keystrokes on a terminal, a file cut under it): a Custom
    row, never recorded."""
    return Custom(case.name, case.tool, lambda ctx, check: execute(ctx, case, check, drive),
                  requires=case.needs(), round_trip=False, **fields)


def runs_here(ctx, row):
    """Whether the row is one of this run's: in a round trip, only the rows
    that can be recorded, and the custom rows that go as they are."""
    return not ctx.round_trip or row.in_round_trip()


def runs_in_this_build(ctx, row):
    """Whether the row can run in this build's runs: one of them, with what
    the build decides met (the machine's own lacks are the run's to say)."""
    return runs_here(ctx, row) and not any(need in BUILD_DECIDES and unmet_requirement(ctx, need) for need in row.needs())


def run_group(ctx, group, rows):
    """Runs the group's rows that were chosen, each skipped with its reason
    when the run lacks what it requires; a group none of whose rows ran is
    reported skipped."""
    before = ctx.passed + ctx.failed + ctx.skipped
    for row in rows:
        if not ctx.chosen(group, row.name) or not runs_here(ctx, row):
            continue
        shown = f"{group}/{row.name}"
        why = ctx.unmet(row)
        if why:
            ctx.skip(shown, why)
        else:
            play(ctx, row, shown)
    if ctx.passed + ctx.failed + ctx.skipped == before and ctx.round_trip and not (ctx.only and not any_chosen(ctx, group, rows)):
        ctx.skip(group, "no row of it can be recorded")


def play(ctx, row, shown):
    """Runs the row (GROUP/NAME shown) and reports it: a Custom row's code,
    as it is in a round trip too; any other row's tool run and checked, or
    in a round trip recorded and replayed."""
    custom = isinstance(row, Custom)
    if ctx.round_trip and not custom:
        round_trip(ctx, row, shown)
        return
    check = Checker(ctx, shown, shown)
    if custom:
        row.run(ctx, check)
    else:
        execute(ctx, row, check)
    check.done()


def any_chosen(ctx, group, rows):
    """Whether --only, if given, names a row of the group."""
    return any(ctx.chosen(group, row.name) for row in rows)


# orvano-record and orvano-replay run from a shell line (Script rows):
# $RUN is the launcher (an emulator), $REC and $REPLAY the commands, $SIM
# the simulator, named with -l, $F the recording, $D the row's folder.
RECORDING = "{folder}/recording"
RECORD = '$RUN "$REC" -o "$F" -l "$SIM" "$@"'
REPLAY = '$RUN "$REPLAY" "$F" "$@"'


def commands_env(ctx, **more):
    """The variables a shell line of orvano-record and orvano-replay uses;
    the tools by name in capitals ($PELLOR), $SIMDIR the simulator's folder,
    $RECDIR the recorder's, $LIBDIR the library folder under a prefix."""
    simulator, recorder = ctx.simulator or "", ctx.recorder or ""
    return {"RUN": shlex.join(ctx.launcher), "REC": ctx.orvano_record, "REPLAY": ctx.orvano_replay, "SIM": simulator,
            "SIMDIR": os.path.dirname(simulator), "RECDIR": recorder, "F": RECORDING, "D": "{folder}",
            "LIBDIR": ctx.libdir, **{tool.upper(): path for tool, path in ctx.tools.items()}, **more}


def command_scripts(ctx):
    """The maker of Script rows that run orvano-record and orvano-replay
    from a shell line, with commands_env's variables (env adds to them):
    they require the recorder, and keep no trace unless calls says so."""
    base = commands_env(ctx)

    def row(name, line, tool="pellor", args=(), env=None, calls=None, requires=(), **fields):
        return Script(name, tool, list(args), line=line, env={**base, **(env or {})}, calls=calls,
                      requires=("recorder", *requires), **fields)
    return row
