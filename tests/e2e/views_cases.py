# SPDX-License-Identifier: MIT
"""The views of a recording beside the replay: what -i and -t show of a
recording's bytes, whatever they hold; several recordings on one timeline
(-t A B); and a copy without the device's location (-r)."""

import vocabulary as V
from harness import command_scripts
from vocabulary import CLOSE, OPEN, script

VERSION_2 = V.recording_begun().replace("version=1", "version=2")
TIMELINE = '$RUN "$REPLAY" -t "$ORVANO_SIM_SCENARIO"'
INFO = '$RUN "$REPLAY" -i "$ORVANO_SIM_SCENARIO"'
OK = "VELK_RESULT_SUCCESS"


def began(second):
    return f"2026-12-19T14:03:{second:02d}.000000Z"


def timed(began_at, *calls, begun=VERSION_2, end=True):
    """A recording of version 2 of one run, from began_at (seconds past
    14:03), its calls each given with at=."""
    lines = [begun, f"open -> 0 at=0.1 began={began(began_at)}", *calls]
    return script(*lines, *([V.recording_end()] if end else []))


def rows(ctx):
    sh = command_scripts(ctx)
    # Files beside the scenario, written from the environment ($A, $B):
    # each row's own, in its folder.
    write = 'printf "%s" "$A" >"$D/a.rec" && printf "%s" "$B" >"$D/bb.rec" && cd "$D" && '
    first = timed(5, V.pellor(-40) + " at=0.3", CLOSE + " at=0.5")
    second = timed(5, V.pellor(-41) + " at=0.2", V.pellor(-42) + " at=0.5 calls=2 until=0.7", CLOSE + " at=0.8")
    return [
        # What the file holds, shown as a terminal shows it on one line: a
        # control byte in a text (an escape, a NUL, a BEL), a tab between
        # keys and the CR of a copy with CRLF, each escaped as the language
        # writes it.
        sh("-t shows a recording's control bytes escaped, one line a line", TIMELINE,
           scenario=timed(5, V.status(b"") .replace('text=""', 'text="a\x1b]0;owned\x07b\x00c\\\\n"') + " at=0.2\r",
                          "pellor -> 0\trssi=-4 at=0.3", CLOSE + " at=0.4"),
           stdout=f"2026-12-19T14:03:05.100000Z run 1 open -> {OK}\n"
                  f'2026-12-19T14:03:05.200000Z run 1 status capacity=4500 -> {OK} size=4500 text="a\\x1b]0;owned\\x07b\\x00c\\\\n"\\r\n'
                  f"2026-12-19T14:03:05.300000Z run 1 pellor -> {OK}\\trssi=-4\n"
                  f"2026-12-19T14:03:05.400000Z run 1 close -> {OK}\n".encode()),
        # A backslash beside an escaped newline: each shown one way.
        sh("-i shows a library path's backslash escaped, beside an escaped newline",
           INFO + ' | sed -n "s/^  library: //p"', scenario=V.recording(OPEN, CLOSE, begun=V.recording_begun(library="/lib/a\\\\n\\nb")),
           stdout=b"/lib/a\\\\n\\nb\n"),

        # Several recordings on one timeline: merged by the wall clock,
        # each line naming its file in a column as wide as the longest
        # name; at one time, the file named first goes first.
        sh("-t A B merges two recordings by the wall clock, each line naming its file", write + '$RUN "$REPLAY" -t a.rec bb.rec',
           env={"A": first, "B": second},
           stdout=f"2026-12-19T14:03:05.100000Z a.rec  run 1 open -> {OK}\n"
                  f"2026-12-19T14:03:05.100000Z bb.rec run 1 open -> {OK}\n"
                  f"2026-12-19T14:03:05.200000Z bb.rec run 1 pellor -> {OK} rssi=-41\n"
                  f"2026-12-19T14:03:05.300000Z a.rec  run 1 pellor -> {OK} rssi=-40\n"
                  f"2026-12-19T14:03:05.500000Z a.rec  run 1 close -> {OK}\n"
                  f"2026-12-19T14:03:05.500000Z bb.rec run 1 pellor -> {OK} rssi=-42 (2 calls until 2026-12-19T14:03:05.700000Z)\n"
                  f"2026-12-19T14:03:05.800000Z bb.rec run 1 close -> {OK}\n".encode()),
        # Each file's own words on standard error name it; a file of
        # version 1, which gives no times, keeps its order, ahead of the
        # times it has none beside.
        sh("-t A B says which file has no end, and a file without times goes first in its order",
           write + '$RUN "$REPLAY" -t bb.rec a.rec',
           env={"A": V.recording(OPEN, V.pellor(-7), CLOSE), "B": timed(5, V.pellor(-41) + " at=0.2", end=False)},
           stdout=f"a.rec  run 1 open -> {OK}\na.rec  run 1 pellor -> {OK} rssi=-7\na.rec  run 1 close -> {OK}\n"
                  f"2026-12-19T14:03:05.100000Z bb.rec run 1 open -> {OK}\n"
                  f"2026-12-19T14:03:05.200000Z bb.rec run 1 pellor -> {OK} rssi=-41\n".encode(),
           stderr=b"orvano-replay: bb.rec: run 1 has no close: it was ended without one, and its last count may be short\n"
                  b"orvano-replay: bb.rec: the recording has no end: the command was stopped before it ended, or a run could not "
                  b"finish it; its timeline is what it holds\n"),
        # Two names of one file: its lines would be shown twice, as two
        # devices' that agree.
        *[sh(f"-t refuses two names of one file ({how})", write + f'{link}$RUN "$REPLAY" -t a.rec {other}', env={"A": first, "B": second},
             status=125, stderr=f"orvano-replay: {other}: the same file as a.rec: a timeline shows each file once\n".encode())
          for how, link, other in [("the same name", "", "a.rec"), ("a hard link", "ln a.rec link.rec && ", "link.rec"),
                                   ("another path", "", "./a.rec")]],
        sh("-t refuses more files than it merges at once", '$RUN "$REPLAY" -t $(yes "$ORVANO_SIM_SCENARIO" | head -n 65)', status=125,
           scenario=first, stderr=b"orvano-replay: -t: 65 files: a timeline merges at most 64\n"),
        sh("-t A B refuses a scenario among them", write + '$RUN "$REPLAY" -t a.rec "$ORVANO_SIM_SCENARIO"', status=125,
           env={"A": first, "B": first}, scenario=script(OPEN, V.pellor(-4)),
           stderr=b"orvano-replay: {scenario}: a scenario, not a recording: it has no timeline\n"),
    ]
