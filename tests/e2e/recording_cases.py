# SPDX-License-Identifier: MIT
"""The recorder library in front of the simulator, its variables set by
hand as orvano-record sets them: it appends to a recording orvano-record
has begun and to nothing else, says in one line whatever keeps a run from
being recorded, while the tool prints and ends as it would unrecorded, and
fails the open for a framework's library it cannot use. The trace keeps
to one run at a time. Values a device may answer that are no ordinary
numbers go through the call line."""

import math
import os
import re

import vocabulary as V
from harness import EMPTY_PIPE, FILE, Case, Stop, recording_into, run_table, strace_unusable
from vocabulary import CLOSE, OPEN, location, opened, pellor, script

RECORDING = "{folder}/recording"


def recorded_pellor(name, before, reason, file=RECORDING, after=""):
    """pellor recorded into file, after the shell words before have run."""
    return (name, file, ["sh", "-c", before + ' && "$@"' + after, "sh"] if before else [],
            f"orvano-recorder: {file}: {reason}\n")


# A recording begun as orvano-record begins one: its first line written,
# the file and a lock held open (here by the shell, whose process the tool
# then becomes), and both handed on by descriptor.
BEGIN = (f"printf '%s\\n' '{V.recording_begun()}' >\"$ORVANO_RECORD_FILE\" && : >\"$ORVANO_RECORD_FILE.lock\" && "
         'exec 7<>"$ORVANO_RECORD_FILE" 8<"$ORVANO_RECORD_FILE.lock" && '
         'export ORVANO_RECORD_DESCRIPTOR=/proc/$$/fd/7 ORVANO_RECORD_LOCK=/proc/$$/fd/8 '
         'ORVANO_RECORD_IDENTITY="$(stat -c %d:%i "$ORVANO_RECORD_FILE")"')
# A recording's lines without the times that vary from run to run.
UNTIMED = "sed -E 's/ (at|began)=[^ ]*//g'"
NOT_BEGUN = "not begun by orvano-record, which hands its runs the recording: the run is not recorded"

REFUSED = [
    recorded_pellor("a file orvano-record did not begin is refused and left as it was",
                    'echo "pellor -> 0 rssi=-40" >"$ORVANO_RECORD_FILE"', NOT_BEGUN,
                    after=' && [ "$(cat "$ORVANO_RECORD_FILE")" = "pellor -> 0 rssi=-40" ]'),
    recorded_pellor("a recording nobody began is not made", "true", NOT_BEGUN, after=' && [ ! -e "$ORVANO_RECORD_FILE" ]'),
    recorded_pellor("a descriptor handed on that is not the recording is refused: standard output never takes the lines",
                    BEGIN + " && ORVANO_RECORD_DESCRIPTOR=/proc/$$/fd/1",
                    "the descriptor handed on is not the recording begun: no lines from this run"),
    # A run left behind once orvano-record has ended the recording.
    recorded_pellor("a recording that has ended takes no more lines",
                    BEGIN + f' && echo "{V.recording_end()}" >>"$ORVANO_RECORD_FILE"', "the recording has ended: no lines from this run"),
    recorded_pellor("a recording whose descriptor is gone takes no lines",
                    BEGIN + " && ORVANO_RECORD_DESCRIPTOR=/proc/$$/fd/9", "the recording has ended: no lines from this run"),
]

LONG_PATH = "{folder}/" + "/".join(["d" * 250] * 6) + "/recording"

# Nothing a device answers for a location is lost: no fix may read as
# NaN or an infinity. Read from a scenario here; the round trip records
# and replays them.
ODD_VALUES = [(math.nan, math.inf), (-math.inf, -0.0)]


def cases(ctx):
    recorder = recording_into(ctx, RECORDING)
    lacking = lambda operation: os.path.join(ctx.libraries, f"without-{operation}", "liborvano.so")  # noqa: E731
    return [
        *[Case(name, "pellor", env={**recorder, "ORVANO_RECORD_FILE": file}, wrapper=wrapper,
               stdout=V.rssi_line(-71), stderr=stderr.encode(), calls=opened(pellor(-71)))
          for name, file, wrapper, stderr in REFUSED],
        # A reason about a long path reaches the operator whole, in one line.
        Case("a long path's reason is one whole line", "pellor", env={**recorder, "ORVANO_RECORD_FILE": LONG_PATH},
             stdout=V.rssi_line(-71), calls=opened(pellor(-71)),
             stderr=f"orvano-recorder: {LONG_PATH}: {NOT_BEGUN}\n".encode()),
        Case("ORVANO_RECORD_FILE unset: the run is not recorded, saying so", "pellor",
             env={k: v for k, v in recorder.items() if k != "ORVANO_RECORD_FILE"}, stdout=V.rssi_line(-71),
             calls=opened(pellor(-71)), stderr=b"orvano-recorder: ORVANO_RECORD_FILE names no recording: the run is not recorded\n"),
        Case("a begun recording takes the run's lines after its first", "pellor", env=recorder,
             wrapper=["sh", "-c", BEGIN + ' && "$@" && ' + UNTIMED + ' "$ORVANO_RECORD_FILE"', "sh"],
             stdout=V.rssi_line(-71) + script(V.recording_begun(), *opened(pellor(-71))).encode(), calls=opened(pellor(-71))),
        # A recording as long as a replay holds takes no more lines: a
        # sparse file stands for a day of recording.
        Case("a recording that reaches the most a replay holds takes no more lines, the tool untouched", "pellor",
             env=recorder, calls=opened(pellor(-71)),
             wrapper=["sh", "-c", BEGIN + ' && truncate -s 1073741764 "$ORVANO_RECORD_FILE" && "$@" && '
                      'stat -c %s "$ORVANO_RECORD_FILE"', "sh"],
             # The open line: "open -> 0 at=0.000079 began=2026-12-19T06:31:58.982512Z\n", 56 bytes.
             stdout=V.rssi_line(-71) + b"1073741820\n",
             stderr=b"orvano-recorder: {folder}/recording: 1073741824 bytes, the most a replay reads: no more lines, "
                    b"it ends at its last whole line\n"),
        # Its name moved away and another file put there, between two runs
        # or before one: the run's lines still go to the file begun.
        Case("a recording moved and replaced by another file still takes the run's lines, the other left alone", "pellor",
             env=recorder, calls=opened(pellor(-71)),
             wrapper=["sh", "-c", BEGIN + ' && mv "$ORVANO_RECORD_FILE" "$ORVANO_RECORD_FILE.moved" && echo planted >"$ORVANO_RECORD_FILE"'
                      ' && "$@" && ' + UNTIMED + ' "$ORVANO_RECORD_FILE" "$ORVANO_RECORD_FILE.moved"', "sh"],
             stdout=V.rssi_line(-71) + b"planted\n" + script(V.recording_begun(), *opened(pellor(-71))).encode()),
        *[Case(f"ORVANO_RECORD_LIBRARY {what} fails the open, saying so", "pellor",
               env={k: v for k, v in {**recorder, "ORVANO_RECORD_LIBRARY": value}.items() if v is not None},
               stdout=V.open_failure_line(1), status=255, calls=[],
               stderr=b"orvano-recorder: ORVANO_RECORD_LIBRARY names no framework library to record\n")
          for what, value in [("empty", ""), ("unset", None)]],
        Case("a framework's library that cannot be loaded fails the open, saying so", "pellor",
             env={**recorder, "ORVANO_RECORD_LIBRARY": "{folder}/missing/liborvano.so"},
             stdout=V.open_failure_line(1), status=255, calls=[],
             stderr=re.compile(rb"orvano-recorder: cannot load /\S+/missing/liborvano\.so: .*No such file or directory\n")),
        # Each operation a tool calls, lacking: that call fails as a failing
        # framework's would, never with what the buffer held.
        *([Case(f"a framework's library lacking {operation}, which {' '.join([tool, *args])} calls, fails that call, saying so",
                tool, args, env={**recorder, "ORVANO_RECORD_LIBRARY": lacking(operation)},
                wrapper=["sh", "-c", BEGIN + ' && exec "$@"', "sh"], stdout=stdout, status=status, calls=None,
                stderr=(f"orvano-recorder: {lacking(operation)} lacks {operation}, which the tool calls: "
                        "without the recorder the tool would not start\n").encode())
           for operation, tool, args, stdout, status in [
               ("VELK_Pellor", "pellor", [], V.call_failure_line(1, V.PELLOR_CALL), 0),
               ("VELK_GetPerformanceEventCount", "tamrick", ["-n"], V.count_failure_line(1), 0),
               ("VELK_GetLocation", "tamrick", ["-l"], V.location_failure_line(1), 0),
               ("VELK_GetPerformanceEvent", "tamrick", [], V.event_failure_line(1), 0),
               ("VELK_GetDeviceStatus", "minvast", ["0"], V.QUERY_FAILURE, 0),
               ("VELK_Open", "pellor", [], V.open_failure_line(1), 255)]] if ctx.libraries else []),
        # sodrel polls on: each poll fails, said once by the recorder.
        *([Case("a framework's library lacking VELK_GetWakeupCount, which sodrel calls, fails each poll, saying so once",
                "sodrel", env={**recorder, "ORVANO_RECORD_LIBRARY": lacking("VELK_GetWakeupCount")},
                wrapper=["sh", "-c", BEGIN + ' && exec "$@"', "sh"], stdin=EMPTY_PIPE, output=FILE, calls=None,
                ends=Stop(after_bytes=len(V.PROMPT + V.call_failure_line(1, V.WAKEUP_CALL)) * 2), status=-15,
                stdout=re.compile(re.escape(V.PROMPT) + b"(" + re.escape(V.call_failure_line(1, V.WAKEUP_CALL)) + b")+"),
                stderr=(f"orvano-recorder: {lacking('VELK_GetWakeupCount')} lacks VELK_GetWakeupCount, which the tool calls: "
                        "without the recorder the tool would not start\n").encode())] if ctx.libraries else []),
        *([Case("a framework's library lacking an operation the tool never calls records as the tool runs alone", "tamrick",
                ["-n"], env={**recorder, "ORVANO_RECORD_LIBRARY": lacking("VELK_Pellor")},
                wrapper=["sh", "-c", BEGIN + ' && exec "$@"', "sh"], stdout=V.count_line(3), calls=None)]
          if ctx.libraries else []),
        Case("the recorder named as the framework's library fails the open, saying so", "pellor",
             env={**recorder, "ORVANO_RECORD_LIBRARY": "liborvano.so"}, stdout=V.open_failure_line(1), status=255,
             stderr=b"orvano-recorder: liborvano.so is a recorder, not the framework's library\n", calls=[]),
        Case("a copy of the recorder as the framework's library fails the open, saying so", "pellor",
             env={**recorder, "ORVANO_RECORD_LIBRARY": "{folder}/copy/liborvano.so"},
             wrapper=["sh", "-c", f'mkdir "${{ORVANO_RECORD_LIBRARY%/*}}" && cp {ctx.recorder}/liborvano.so "$ORVANO_RECORD_LIBRARY" && exec "$@"', "sh"],
             stdout=V.open_failure_line(1), status=255,
             stderr=b"orvano-recorder: {folder}/copy/liborvano.so is a recorder, not the framework's library\n", calls=[]),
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


# Two runs tracing into one file, the first held for two seconds before it
# takes the lock, as on a loaded device: the second's lines stay, whole,
# and the first's follow them.
TRACE_SHARED = Case("two runs tracing into one file, the first slowed before its lock: every line whole", "pellor",
                    wrapper=["sh", "-c", 'strace -f -o /dev/null -e trace=flock -e inject=flock:delay_enter=2000000 "$@" & '
                             'until [ -e "$ORVANO_SIM_TRACE" ]; do sleep 0.02; done; "$@" && wait $!', "sh"],
                    stdout=V.rssi_line(-71) * 2, calls=opened(pellor(-71)) * 2)


def run(ctx):
    run_table(ctx, [TRACE_HELD, TRACE_FIFO])
    unusable = strace_unusable(ctx)
    if unusable:
        ctx.skip(TRACE_SHARED.name, unusable)
    else:
        run_table(ctx, [TRACE_SHARED])
    if not ctx.recorder:
        ctx.skip("recording", "it needs the recorder (--recorder)")
        return
    run_table(ctx, cases(ctx))
