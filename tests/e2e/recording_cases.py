# SPDX-License-Identifier: MIT
"""The recorder's set-up: a recording is always a new file of its own, and
whatever keeps it from being made or written is said on standard error at
once, in one line naming the file, while the tool prints and ends as it
would unrecorded. The trace keeps to one run at a time. Values a device
may answer that are no ordinary numbers go through the call line."""

import math
import os
import re

import vocabulary as V
from harness import FROM_SCENARIO, Case, recording_into, run_table
from vocabulary import CLOSE, OPEN, location, opened, pellor, script, status

RECORDING = "{folder}/recording"
EXISTS = "File exists: a recording is always a new file"


def recorded_pellor(name, before, reason, file=RECORDING):
    """pellor recorded into file, after the shell words before have run."""
    return (name, file, ["sh", "-c", before + ' && exec "$@"', "sh"] if before else [],
            f"orvano-recorder: {file}: {reason}\n")


REFUSED = [
    recorded_pellor("a file made beforehand is refused and left as it was", 'echo "pellor -> 0 rssi=-40" >"$ORVANO_RECORD_FILE"', EXISTS),
    recorded_pellor("a planted symbolic link is refused, not followed", 'ln -s "$ORVANO_RECORD_FILE.target" "$ORVANO_RECORD_FILE"', EXISTS),
    recorded_pellor("a folder is refused", "", EXISTS, "{folder}"),
    recorded_pellor("a missing folder is said", "", "No such file or directory", "{folder}/missing/recording"),
    recorded_pellor("standard output is refused: the recording never mixes into it", "", EXISTS, "/proc/self/fd/1"),
]

# A screen longer than the file may grow: the write fails half way, and the
# recording ends at its last whole line, which the wrapper then shows.
LONG_SCREEN = b"x" * 1000
FULL = ["sh", "-c", 'trap "" XFSZ; ulimit -f 1; "$@"; status=$?; cat "$ORVANO_RECORD_FILE" >&2; exit $status', "sh"]

# Nothing a device answers for a location is lost: no fix may read as
# NaN or an infinity. Read from a scenario here; the round trip records
# and replays them.
ODD_VALUES = [(math.nan, math.inf), (-math.inf, -0.0)]


def cases(ctx):
    recorder = recording_into(ctx, RECORDING)
    return [
        *[Case(name, "pellor", env={**recorder, "ORVANO_RECORD_FILE": file}, wrapper=wrapper,
               stdout=V.rssi_line(-71), stderr=stderr.encode(), calls=opened(pellor(-71)))
          for name, file, wrapper, stderr in REFUSED],
        # Identical calls in a row take two lines, the second counting the
        # rest: an hour of polling stays small.
        Case("identical calls are folded into a counted line", "minvast", ["1"], env=recorder,
             scenario=script(OPEN, status(b"x\n") + " calls=3", status(result=9), CLOSE),
             wrapper=["sh", "-c", '"$@" && grep -c "" "$ORVANO_RECORD_FILE" && grep -o "calls=[0-9]*" "$ORVANO_RECORD_FILE"', "sh"],
             stdout=b"x\n" * 3 + V.QUERY_FAILURE + b"5\ncalls=0000000002\n", calls=FROM_SCENARIO),
        Case("the recording is readable by its owner alone", "pellor", env=recorder,
             wrapper=["sh", "-c", '"$@" && stat -c %a "$ORVANO_RECORD_FILE"', "sh"],
             stdout=V.rssi_line(-71) + b"600\n", calls=opened(pellor(-71))),
        Case("a file that fills up ends the recording at its last whole line", "minvast", ["0"],
             scenario=script(OPEN, f'status -> 0 text="x" repeat={len(LONG_SCREEN)}', CLOSE), env=recorder,
             wrapper=FULL, stdout=LONG_SCREEN, calls=None,
             stderr=(f"orvano-recorder: {RECORDING}: File too large: no more lines, it ends at its last whole line\n"
                     + OPEN + "\n").encode()),
        *[Case(f"ORVANO_RECORD_LIBRARY {what} fails the open, saying so", "pellor",
               env={k: v for k, v in {**recorder, "ORVANO_RECORD_LIBRARY": value}.items() if v is not None},
               stdout=V.open_failure_line(1), status=255, calls=[],
               stderr=b"orvano-recorder: ORVANO_RECORD_LIBRARY names no framework library to record\n")
          for what, value in [("empty", ""), ("unset", None)]],
        Case("a framework's library that cannot be loaded fails the open, saying so", "pellor",
             env={**recorder, "ORVANO_RECORD_LIBRARY": "{folder}/missing/liborvano.so"},
             stdout=V.open_failure_line(1), status=255, calls=[],
             stderr=re.compile(rb"orvano-recorder: cannot load /\S+/missing/liborvano\.so: .*No such file or directory\n")),
        *([Case("a framework's library lacking an operation fails the open, saying so", "pellor",
                env={**recorder, "ORVANO_RECORD_LIBRARY": os.path.join(ctx.libraries, "without-VELK_Pellor", "liborvano.so")},
                stdout=V.open_failure_line(1), status=255, calls=[],
                stderr=re.compile(rb"orvano-recorder: cannot load \S+/without-VELK_Pellor/liborvano\.so: .*VELK_Pellor.*\n"))]
          if ctx.libraries else []),
        Case("the recorder named as the framework's library fails the open, saying so", "pellor",
             env={**recorder, "ORVANO_RECORD_LIBRARY": "liborvano.so"}, stdout=V.open_failure_line(1), status=255,
             stderr=b"orvano-recorder: liborvano.so is the recorder itself, not the framework's library\n", calls=[]),
        *[Case(f"a location of {lat} and {lon} is read as it is", "tamrick", ["-l"],
               scenario=script(OPEN, location(lat, lon), CLOSE),
               stdout=b"Latitude:  %.4f\nLongitude: %.4f\n" % (lat, lon), calls=opened(location(lat, lon)))
          for lat, lon in ODD_VALUES],
    ]


# A trace another run is writing keeps this run out, and fails its open.
TRACE_HELD = Case("a trace another run holds fails the open, saying so", "pellor",
                  wrapper=["sh", "-c", 'exec flock "$ORVANO_SIM_TRACE" "$@"', "sh"],
                  stdout=V.open_failure_line(1), status=255, calls=[],
                  stderr=b"orvano-sim: {folder}/trace: another run is writing it: no lines from this one\n")


# A FIFO nobody reads, named as the trace, is refused at once: the tool
# is not held in VELK_Open.
TRACE_FIFO = Case("a FIFO with no reader as the trace fails the open at once", "pellor", calls=None,
                  env={"ORVANO_SIM_TRACE": "{folder}/fifo"},
                  wrapper=["sh", "-c", 'mkfifo "$ORVANO_SIM_TRACE" && exec "$@"', "sh"],
                  stdout=V.open_failure_line(1), status=255,
                  stderr=b"orvano-sim: {folder}/fifo: No such device or address\n")


def run(ctx):
    run_table(ctx, [TRACE_HELD, TRACE_FIFO])
    if not ctx.recorder:
        ctx.skip("recording", "it needs the recorder (--recorder)")
        return
    run_table(ctx, cases(ctx))
