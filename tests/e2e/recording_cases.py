# SPDX-License-Identifier: MIT
"""The recorder library in front of the simulator, its variables set by
hand as orvano-record sets them: it appends to a recording orvano-record
has begun and to nothing else, says in one line whatever keeps a run from
being recorded, while the tool prints and ends as it would unrecorded, and
fails the open for a framework's library it cannot use. Values a device
may answer that are no ordinary numbers go through the call line."""

import math
import os
import re
import shlex
import sys

import vocabulary as V
from harness import EMPTY_PIPE, FILE, LEDGER_TEXTS, Case, Script, Stop, ledger_format, ledger_offset, recording_into
from vocabulary import CLOSE, OPEN, location, opened, pellor, script

RECORDING = "{folder}/recording"
PYTHON = shlex.quote(sys.executable)


def recorded_pellor(name, before, reason, file=RECORDING, after=""):
    """pellor recorded into file, after the shell words before have run."""
    return name, file, before + ' && "$@"' + after, f"orvano-recorder: {file}: {reason}\n"


# A ledger as orvano-record makes one (ledger.h), here a file: its secret
# (all zeros), the recording's device and inode, its state (the runs
# counted in, and the bit that says the command has ended), and room for
# two texts of TEXT_SIZE bytes after its fields.
TEXT_SIZE = 1024
LEDGER_SIZE = LEDGER_TEXTS + 2 * TEXT_SIZE
MAKE_LEDGER = (PYTHON + " -c 'import os, struct, sys; s = os.stat(sys.argv[1]); "
               f"open(sys.argv[2], \"wb\").write(struct.pack(\"{ledger_format('first.claimed')}\", bytes(16), s.st_dev, "
               f"s.st_ino, int(sys.argv[3]), 0, 0, 0, 0, {TEXT_SIZE}).ljust({LEDGER_SIZE}, bytes(1)))' "
               '"$ORVANO_RECORD_FILE" "$ORVANO_RECORD_FILE.ledger" ')
ENDED = 1 << 31
SECRET = "0" * 32
# A recording begun as orvano-record begins one: its first line written,
# the file and its ledger held open by the shell, whose process the tool
# then becomes, and both handed on by descriptor.
BEGIN = (f"printf '%s\\n' '{V.recording_begun()}' >\"$ORVANO_RECORD_FILE\" && {MAKE_LEDGER}0 && "
         'exec 7<>"$ORVANO_RECORD_FILE" 8<>"$ORVANO_RECORD_FILE.ledger" && '
         f'export ORVANO_RECORD_DESCRIPTOR=7 ORVANO_RECORD_LEDGER=8 ORVANO_RECORD_SECRET={SECRET}')
# What the run wrote into the ledger, as orvano-record would tell it, on
# standard error: how many complaints, the first one's run and text.
LEDGER_SAYS = (PYTHON + " -c 'import struct, sys; b = open(sys.argv[1], \"rb\").read(); "
               f"n, = struct.unpack_from(\"=I\", b, {ledger_offset('complaints')}); "
               f"run, = struct.unpack_from(\"=I\", b, {ledger_offset('first.run')}); "
               f"sys.stderr.write(f\"ledger: {{n}} complaint(s), run {{run}}: \" + b[{LEDGER_TEXTS}:{LEDGER_TEXTS + TEXT_SIZE}]"
               ".split(bytes(1))[0].decode() + \"\\n\")' "
               '"$ORVANO_RECORD_FILE.ledger"')
# A recording's lines without the times that vary from run to run.
UNTIMED = "sed -E 's/ (at|began)=[^ ]*//g; s/ program=\"([^\"\\\\]|\\\\.)*\"( shortened=[0-9]+)?//'"
NOT_BEGUN = "not begun by orvano-record, which hands its runs the recording: the run is not recorded"
NOT_HANDED = ("the descriptors orvano-record hands its runs are not open here (a program in between closed them): "
              "no lines from this run")

REFUSED = [
    recorded_pellor("a file orvano-record did not begin is refused and left as it was",
                    'echo "pellor -> 0 rssi=-40" >"$ORVANO_RECORD_FILE"', NOT_BEGUN,
                    after=' && [ "$(cat "$ORVANO_RECORD_FILE")" = "pellor -> 0 rssi=-40" ]'),
    recorded_pellor("a recording nobody began is not made", "true", NOT_BEGUN, after=' && [ ! -e "$ORVANO_RECORD_FILE" ]'),
    # A run left behind once orvano-record has ended the recording.
    recorded_pellor("a recording that has ended takes no more lines",
                    BEGIN.replace(f"{MAKE_LEDGER}0", f"{MAKE_LEDGER}{ENDED}"), "the recording has ended: no lines from this run"),
    # A program in between closed what the run inherits, or handed it
    # another file at that number.
    *[recorded_pellor(f"a run {what} takes no lines, saying so", BEGIN + " && " + change, NOT_HANDED)
      for what, change in [("whose ledger's descriptor was closed", "exec 8<&-"),
                           ("whose ledger's descriptor names another file", 'exec 8<"$ORVANO_RECORD_FILE"'),
                           ("given a ledger that does not hold the secret", f"ORVANO_RECORD_SECRET={'1' * 32}")]],
]

LONG_PATH = "{folder}/" + "/".join(["d" * 250] * 6) + "/recording"

# Nothing a device answers for a location is lost: no fix may read as
# NaN or an infinity. Read from a scenario here; the round trip records
# and replays them.
ODD_VALUES = [(math.nan, math.inf), (-math.inf, -0.0)]


def rows(ctx):
    recorder = recording_into(ctx, RECORDING)
    lacking = lambda operation: os.path.join(ctx.libraries or "", f"without-{operation}", "liborvano.so")  # noqa: E731
    return [
        *[Script(name, env={**recorder, "ORVANO_RECORD_FILE": file}, line=line, stdout=V.rssi_line(-71),
                 stderr=stderr.encode(), calls=opened(pellor(-71)), requires=("recorder",))
          for name, file, line, stderr in REFUSED],
        # Within the recording begun, what went wrong is the ledger's, for
        # orvano-record to tell: never standard output's.
        Script("a descriptor handed on that is not the recording is refused: standard output never takes the lines",
               env=recorder, line=BEGIN + ' && ORVANO_RECORD_DESCRIPTOR=1 "$@" && ' + LEDGER_SAYS,
               stdout=V.rssi_line(-71), calls=opened(pellor(-71)), requires=("recorder",),
               stderr=b"ledger: 1 complaint(s), run 0: {folder}/recording: the descriptor handed on is not the recording begun: "
                      b"no lines from this run\n"),
        # A reason about a long path reaches the operator whole, in one line.
        Case("a long path's reason is one whole line", "pellor", env={**recorder, "ORVANO_RECORD_FILE": LONG_PATH},
             stdout=V.rssi_line(-71), calls=opened(pellor(-71)), requires=("recorder",),
             stderr=f"orvano-recorder: {LONG_PATH}: {NOT_BEGUN}\n".encode()),
        Case("ORVANO_RECORD_FILE unset: the run is not recorded, saying so", "pellor",
             env={k: v for k, v in recorder.items() if k != "ORVANO_RECORD_FILE"}, stdout=V.rssi_line(-71),
             calls=opened(pellor(-71)), requires=("recorder",),
             stderr=b"orvano-recorder: ORVANO_RECORD_FILE names no recording: the run is not recorded\n"),
        Script("a begun recording takes the run's lines after its first", env=recorder,
               line=BEGIN + ' && "$@" && ' + UNTIMED + ' "$ORVANO_RECORD_FILE"', requires=("recorder",),
               stdout=V.rssi_line(-71) + script(V.recording_begun(), *opened(pellor(-71))).encode(), calls=opened(pellor(-71))),
        # A recording as long as a replay holds takes no more lines: a
        # sparse file stands for a day of recording.
        Script("a recording that reaches the most a replay holds takes no more lines, the tool untouched",
               env=recorder, calls=opened(pellor(-71)), requires=("recorder",),
               line=BEGIN + ' && eval "tool=\\${$#}" && truncate -s $((1073741764 - ${#tool} - 11)) "$ORVANO_RECORD_FILE" && "$@" && '
                    'stat -c %s "$ORVANO_RECORD_FILE" && ' + LEDGER_SAYS,
             # The open line: "open -> 0 at=0.000079 began=2026-12-19T06:31:58.982512Z program="TOOL"\n", 67
             # bytes and the tool's path (the last word of "$@", as the process sees its argv[0]).
             stdout=V.rssi_line(-71) + b"1073741820\n",
             stderr=b"ledger: 1 complaint(s), run 1: {folder}/recording: 1073741824 bytes, the most a replay reads: "
                    b"no more lines, it ends at its last whole line\n"),
        # Its name moved away and another file put there, between two runs
        # or before one: the run's lines still go to the file begun.
        Script("a recording moved and replaced by another file still takes the run's lines, the other left alone",
               env=recorder, calls=opened(pellor(-71)), requires=("recorder",),
               line=BEGIN + ' && mv "$ORVANO_RECORD_FILE" "$ORVANO_RECORD_FILE.moved" && echo planted >"$ORVANO_RECORD_FILE"'
                    ' && "$@" && ' + UNTIMED + ' "$ORVANO_RECORD_FILE" "$ORVANO_RECORD_FILE.moved"',
               stdout=V.rssi_line(-71) + b"planted\n" + script(V.recording_begun(), *opened(pellor(-71))).encode()),
        # What keeps the framework from loading is the ledger's, for
        # orvano-record to tell: the run reached the recording first.
        *[Script(f"ORVANO_RECORD_LIBRARY {what} fails the open, saying so in the ledger",
                 env={k: v for k, v in {**recorder, "ORVANO_RECORD_LIBRARY": value}.items() if v is not None},
                 line=BEGIN + ' && { "$@"; status=$?; } && ' + LEDGER_SAYS + ' && exit $status',
                 stdout=V.open_failure_line(1), status=255, calls=[], requires=("recorder",),
                 stderr=b"ledger: 1 complaint(s), run 1: ORVANO_RECORD_LIBRARY names no framework library to record\n")
          for what, value in [("empty", ""), ("unset", None)]],
        Script("a framework's library that cannot be loaded fails the open, saying so in the ledger",
               env={**recorder, "ORVANO_RECORD_LIBRARY": "{folder}/missing/liborvano.so"},
               line=BEGIN + ' && { "$@"; status=$?; } && ' + LEDGER_SAYS + ' && exit $status',
               stdout=V.open_failure_line(1), status=255, calls=[], requires=("recorder",),
               stderr=re.compile(rb"ledger: 1 complaint\(s\), run 1: cannot load /\S+/missing/liborvano\.so: .*No such file or directory\n")),
        # Each operation a tool calls, lacking: that call fails as a failing
        # framework's would, never with what the buffer held.
        *[Script(f"a framework's library lacking {operation}, which {' '.join([tool, *args])} calls, fails that call, saying so",
                 tool, args, env={**recorder, "ORVANO_RECORD_LIBRARY": lacking(operation)},
                 line=BEGIN + ' && { "$@"; status=$?; } && ' + LEDGER_SAYS + ' && exit $status',
                 stdout=stdout, status=status, calls=None, requires=("recorder", "libraries"),
                 stderr=(f"ledger: 1 complaint(s), run 1: {lacking(operation)} lacks {operation}, which the tool calls: "
                         "without the recorder the tool would not start\n").encode())
          for operation, tool, args, stdout, status in [
              ("VELK_Pellor", "pellor", [], V.call_failure_line(1, V.PELLOR_CALL), 0),
              ("VELK_GetPerformanceEventCount", "tamrick", ["-n"], V.count_failure_line(1), 0),
              ("VELK_GetLocation", "tamrick", ["-l"], V.location_failure_line(1), 0),
              ("VELK_GetPerformanceEvent", "tamrick", [], V.event_failure_line(1), 0),
              ("VELK_GetDeviceStatus", "minvast", ["0"], V.QUERY_FAILURE, 0),
              ("VELK_Open", "pellor", [], V.open_failure_line(1), 255)]],
        # sodrel polls on: each poll fails, said once by the recorder (on
        # standard error: no recording begun, which it says too).
        Script("a framework's library lacking VELK_GetWakeupCount, which sodrel calls, fails each poll, saying so once",
               "sodrel", env={**recorder, "ORVANO_RECORD_LIBRARY": lacking("VELK_GetWakeupCount")},
               line='exec "$@"', stdin=EMPTY_PIPE, output=FILE, calls=None, requires=("recorder", "libraries"),
               ends=Stop(after_bytes=len(V.PROMPT + V.call_failure_line(1, V.WAKEUP_CALL)) * 2), status=-15,
               stdout=re.compile(re.escape(V.PROMPT) + b"(" + re.escape(V.call_failure_line(1, V.WAKEUP_CALL)) + b")+"),
               stderr=(f"orvano-recorder: {RECORDING}: {NOT_BEGUN}\n"
                       f"orvano-recorder: {lacking('VELK_GetWakeupCount')} lacks VELK_GetWakeupCount, which the tool calls: "
                       "without the recorder the tool would not start\n").encode()),
        Script("a framework's library lacking an operation the tool never calls records as the tool runs alone", "tamrick",
               ["-n"], env={**recorder, "ORVANO_RECORD_LIBRARY": lacking("VELK_Pellor")}, line=BEGIN + ' && exec "$@"',
               stdout=V.count_line(3), calls=None, requires=("recorder", "libraries")),
        Case("the recorder named as the framework's library fails the open, saying so", "pellor",
             env={**recorder, "ORVANO_RECORD_LIBRARY": "liborvano.so"}, stdout=V.open_failure_line(1), status=255,
             stderr=f"orvano-recorder: {RECORDING}: {NOT_BEGUN}\n"
                    "orvano-recorder: liborvano.so is a recorder, not the framework's library\n".encode(), calls=[],
             requires=("recorder",)),
        Script("a copy of the recorder as the framework's library fails the open, saying so in the ledger",
               env={**recorder, "ORVANO_RECORD_LIBRARY": "{folder}/copy/liborvano.so"},
               line=f'mkdir "${{ORVANO_RECORD_LIBRARY%/*}}" && cp {ctx.recorder}/liborvano.so "$ORVANO_RECORD_LIBRARY" && '
                    + BEGIN + ' && { "$@"; status=$?; } && ' + LEDGER_SAYS + ' && exit $status',
               stdout=V.open_failure_line(1), status=255, requires=("recorder",),
               stderr=b"ledger: 1 complaint(s), run 1: {folder}/copy/liborvano.so is a recorder, not the framework's library\n",
               calls=[]),
        *[Case(f"a location of {lat} and {lon} is read as it is", "tamrick", ["-l"],
               scenario=script(OPEN, location(lat, lon), CLOSE),
               stdout=b"Latitude:  %.4f\nLongitude: %.4f\n" % (lat, lon), calls=opened(location(lat, lon)))
          for lat, lon in ODD_VALUES],
    ]
