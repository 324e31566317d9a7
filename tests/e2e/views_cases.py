# SPDX-License-Identifier: MIT
"""The views of a recording beside the replay: what -i and -t show of a
recording's bytes, whatever they hold; several recordings on one timeline
(-t A B); and a copy without the device's location (-r)."""

import re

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
    return timeline_rows(ctx) + named_rows(ctx) + redaction_rows(ctx)


def timeline_rows(ctx):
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
        # The file's name too, as -t shows it in its column.
        sh("-i shows a file's name with its control bytes escaped", 'cp "$ORVANO_SIM_SCENARIO" "$D/$N" && cd "$D" && '
           '$RUN "$REPLAY" -i "$N" | sed -n 1p', scenario=V.recording(OPEN, CLOSE), env={"N": "u\x1b]0;x\x07\r"},
           stdout=b"u\\x1b]0;x\\x07\\r: a recording made by orvano-record, version 1\n"),
        # A backslash beside an escaped newline: each shown one way.
        sh("-i shows a library path's backslash escaped, beside an escaped newline",
           INFO + ' | sed -n "s/^  library: //p"', scenario=V.recording(OPEN, CLOSE, begun=V.recording_begun(library="/lib/a\\\\n\\nb")),
           stdout=b"/lib/a\\\\n\\nb\n"),

        # A control of C1 (U+009B, a terminal's CSI), and bytes of no
        # character of UTF-8, escaped alike; a character of UTF-8 as it is.
        sh("-t shows a control of C1 and bytes of no character escaped, a character of UTF-8 as it is",
           'printf "%s\\n" "$A" >"$D/u.rec" && '
           'printf \'status capacity=4500 -> 0 size=4500 text="a\\302\\233[2J \\303\\251 \\233 \\303" at=0.2\\n\' >>"$D/u.rec" && '
           'printf "%s\\n" "$B" >>"$D/u.rec" && $RUN "$REPLAY" -t "$D/u.rec" | sed -n 2p',
           env={"A": VERSION_2 + f"\nopen -> 0 at=0.1 began={began(5)}", "B": CLOSE + " at=0.3\n" + V.recording_end()},
           stdout=f'2026-12-19T14:03:05.200000Z run 1 status capacity=4500 -> {OK} size=4500 '
                  f'text="a\\xc2\\x9b[2J \u00e9 \\x9b \\xc3"\n'.encode()),
        sh("-i shows a control of C1 and bytes of no character escaped, a character of UTF-8 as it is",
           INFO + ' | sed -n "s/^  library: //p"',
           scenario=V.recording(OPEN, CLOSE, begun=V.recording_begun(
               library="/lib/\\xc2\\x9b2J/\\xc3\\xa9t\\xc3\\xa9/\\x9b/\\xc3/\\xe2\\x82\\xac/\\xc0\\x80/\\xed\\xa0\\x80")),
           stdout="/lib/\\xc2\\x9b2J/\u00e9t\u00e9/\\x9b/\\xc3/\u20ac/\\xc0\\x80/\\xed\\xa0\\x80\n".encode()),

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
        # A name holding control bytes is shown escaped in its column.
        sh("-t A B shows a file's name with its control bytes escaped",
           write + 'mv bb.rec "$(printf "b\\033[2J\\007")" && $RUN "$REPLAY" -t a.rec b* | cut -c 29-41',
           env={"A": timed(5, CLOSE + " at=0.2"), "B": timed(6, CLOSE + " at=0.2")},
           stdout=b"a.rec        \na.rec        \nb\\x1b[2J\\x07 \nb\\x1b[2J\\x07 \n"),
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
        # Each file is checked through, then read again to be shown: a.rec,
        # rewritten shorter while orvano-replay is held at the open of
        # bb.rec, is said to have changed. The stop is waited for as strace
        # tells it: on a busy machine a look at the process's state can
        # take strace's own stop of its child, before the command runs.
        sh("-t A B says a file that changed between its check and its timeline is not whole",
           write + '{ strace --quiet=path-resolution -f -o "$D/strace" -P bb.rec -e trace=openat -e inject=openat:signal=SIGSTOP '
           '$RUN "$REPLAY" -t a.rec bb.rec & }; until held=$(grep -m 1 -s "stopped by SIGSTOP" "$D/strace"); do sleep 0.02; done; '
           'sed "s/rssi=-40/rssi=-4/" a.rec >new.rec && cat new.rec >a.rec && kill -CONT "${held%% *}" && wait $!',
           env={"A": first, "B": second}, status=125, requires=("strace", "native"),
           stdout=f"2026-12-19T14:03:05.100000Z a.rec  run 1 open -> {OK}\n"
                  f"2026-12-19T14:03:05.100000Z bb.rec run 1 open -> {OK}\n"
                  f"2026-12-19T14:03:05.200000Z bb.rec run 1 pellor -> {OK} rssi=-41\n"
                  f"2026-12-19T14:03:05.300000Z a.rec  run 1 pellor -> {OK} rssi=-4\n"
                  f"2026-12-19T14:03:05.500000Z a.rec  run 1 close -> {OK}\n".encode(),
           stderr=b"orvano-replay: a.rec: changed while it was read: its timeline is not whole\n"),
    ]


# Runs of version 3, each naming its tool: a plain one, one from a folder,
# one whose words hold control bytes (escaped, and raw in the quotes), one
# shortened, one that does not say, one past the field's width in UTF-8.
NAMED = script(
    V.recording_begun("sh -c x", version=3),
    *[line for second, program in enumerate([
        ' program="pellor"', ' program="/usr/bin/tamrick -l"', ' program="pellor \'\\x1b]0;x\\x07\' \x1b[2J"',
        ' program="minvast 1 a-long-argument" shortened=4', "", ' program="t\u00e9st-\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"'], 5)
      for line in (f"open -> 0 at=0.1 began={began(second)}{program}", CLOSE + " at=0.2")],
    V.recording_end())
NAMED_FIELDS = ["pellor          ", "tamrick -l      ", "pellor $'\\x1b]0~", "minvast 1 a-lon~", "?               ",
                "'t\u00e9st-\u00e9\u00e9\u00e9\u00e9~"]


def named_timeline(fields, label=""):
    """The timeline of NAMED, each line with its tool's field, after label."""
    return "".join(f"2026-12-19T14:03:{second:02d}.{tenth}00000Z {label}{field} run {run} {call} -> {OK}\n"
                   for run, (second, field) in enumerate(zip(range(5, 11), fields), 1)
                   for tenth, call in [(1, "open"), (2, "close")])


def named_rows(ctx):
    sh = command_scripts(ctx)
    # A run's tool and the command holding a control of C1 (U+009B, a
    # terminal's CSI, in UTF-8) and a byte of no character.
    c1 = timed(5, CLOSE + " at=0.2", begun=V.recording_begun("x\\xc2\\x9b2J", version=3)).replace(
        "Z\n", 'Z program="pel\\xc2\\x9b2J \\xc3"\n', 1)
    return [
        sh("-i and -t show a control of C1 in a run's tool and the command escaped", INFO + ' | sed -n "s/^  command: //p; s/^    run 1: //p" && '
           + TIMELINE + ' | cut -c 29-44', scenario=c1,
           stdout=b"$'x\\xc2\\x9b2J'\n$'pel\\xc2\\x9b2J' $'\\xc3'\n" + b"$'pel\\xc2\\x9b2J~\n" * 2),
        # -i lists each run with its program as a shell takes it back.
        sh("-i lists each run of version 3 with its tool", INFO + ' | sed -n "/^  runs:/,/^  end:/p"', scenario=NAMED,
           stdout="  runs: 6\n    run 1: pellor\n    run 2: /usr/bin/tamrick -l\n"
                  "    run 3: pellor $'\\x1b]0;x\\x07' $'\\x1b[2J'\n    run 4: minvast 1 a-long-argument (4 bytes of its command line left out)\n"
                  "    run 5: ?\n    run 6: 't\u00e9st-\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9'\n  end: status=0\n".encode()),
        # -t in a field of a fixed width after the time: its base name and
        # arguments, cut and marked when longer or shortened; the open's
        # program= said by the field alone.
        sh("-t names each run's tool in a field of a fixed width", TIMELINE, scenario=NAMED,
           stdout=named_timeline(NAMED_FIELDS).encode()),
        # Beside a recording of version 2, whose runs name no tool.
        sh("-t A B gives the runs of a file that names no tool the field too",
           'printf "%s" "$A" >"$D/a.rec" && printf "%s" "$B" >"$D/n.rec" && cd "$D" && $RUN "$REPLAY" -t a.rec n.rec',
           env={"A": timed(4, CLOSE + " at=0.2"), "B": NAMED},
           stdout=(f"2026-12-19T14:03:04.100000Z a.rec ?                run 1 open -> {OK}\n"
                   f"2026-12-19T14:03:04.200000Z a.rec ?                run 1 close -> {OK}\n"
                   + named_timeline(NAMED_FIELDS, "n.rec ")).encode()),
    ]


# A recording of three tools, to be copied without the device's location:
# notes above and after, a CR of a copy with CRLF, a counted line, an
# event, a screen of two lines.
REDACTED_FROM = script(
    "# unit 17",
    V.recording_begun("sh -c 'tamrick -l; tamrick; minvast 0'", version=2),
    f"open -> 0 at=0.1 began={began(5)}", V.location(48.13743, 11.57549) + " at=0.2\r",
    "location selector=null -> 0 lon=-1.5 lat=-33.2 at=0.3 calls=0000000003 until=0000000000.500000", CLOSE + " at=0.6",
    f"open -> 0 at=0.1 began={began(6)}", V.event(b"\x0a\x0b\x0c") + " at=0.2", CLOSE + " at=0.3",
    f"open -> 0 at=0.1 began={began(7)}", V.status(b"id 7\nup") + " at=0.2", CLOSE + " at=0.3",
    V.recording_end(), "# after")


def redacted(text, mark, point=("0", "0"), events=False, screens=False):
    """text as a copy of it without what mark says, the point given."""
    header = V.recording_begun("sh -c 'tamrick -l; tamrick; minvast 0'", version=2)
    text = text.replace(header, f'{header} redacted="{mark}"')
    text = text.replace("lat=48.13743 lon=11.57549", f"lat={point[0]} lon={point[1]}")
    text = text.replace("lon=-1.5 lat=-33.2", f"lon={point[1]} lat={point[0]}")
    if events:
        text = text.replace("hex=0a0b0c", "hex=787878")
    if screens:
        text = text.replace('text="id 7\\nup"', 'text="xxxx\\nxx"')
    return text


def redaction_rows(ctx):
    sh = command_scripts(ctx)
    copy = '$RUN "$REPLAY" -r "$ORVANO_SIM_SCENARIO"'
    tamrick_l = V.recording_begun(" ".join([*ctx.launcher, ctx.tools.get("tamrick", "tamrick"), "-l"]), version=2)
    located = timed(5, V.location(48.13743, 11.57549) + " at=0.2", CLOSE + " at=0.3", begun=tamrick_l)
    lying = 'redacted="location events screens"'
    liar = REDACTED_FROM.replace("machine=armv7l", f"{lying} machine=armv7l")
    return [
        # Every location answer's point replaced, and on request each
        # event's bytes and each screen's text by filler of their length;
        # every other byte as it was.
        *[sh(f"-r {words or 'alone'}: a copy without {what}, every other byte as it was", f"{copy} {words}",
             scenario=REDACTED_FROM, stdout=redacted(REDACTED_FROM, **expected).encode())
          for words, what, expected in [
              ("", "the location", {"mark": "location"}),
              ("-P 48.1,-11.5", "the location, a point given in its place", {"mark": "location", "point": ("48.1", "-11.5")}),
              ("-P -90,-180", "the location, a point at the bounds given in its place", {"mark": "location", "point": ("-90", "-180")}),
              ("-x events", "the location and the events", {"mark": "location events", "events": True}),
              ("-x screens -x events", "the location, the events and the screens",
               {"mark": "location events screens", "events": True, "screens": True}),
              ("-x events,screens -P -0.5,180", "anything it can replace",
               {"mark": "location events screens", "point": ("-0.5", "180"), "events": True, "screens": True})]],
        # A copy of a copy keeps what its mark said, and a newer word.
        sh("-r of a copy adds to its mark, keeping a word it does not know", f"{copy} -x screens",
           scenario=redacted(REDACTED_FROM, "location future"),
           stdout=redacted(REDACTED_FROM, "location screens future", screens=True).encode()),
        # A copy of a copy whose mark lies: what the mark lists is replaced
        # in the copy, which keeps the mark, and so its promise.
        sh("-r of a copy whose mark lies replaces what the mark lists", copy, scenario=liar,
           stdout=redacted(liar, "x", events=True, screens=True).replace(' redacted="x"', "").encode()),
        # The copy is a whole recording: -i and a replay say what it is.
        sh("a copy without the location replays, -i and the replay saying so once",
           f'{copy} >"$D/copy.rec" && $RUN "$REPLAY" -i "$D/copy.rec" | sed -n "s/^  redacted: //p" && '
           '$RUN "$REPLAY" "$D/copy.rec" "$@"', tool="tamrick", args=["-l"], scenario=located,
           stdout=b"location\n" + V.location_lines(0, 0),
           stderr=b"orvano-replay: {folder}/copy.rec: a redacted copy (location): those answers are not the device's\n"),
        # Never over its source, by whatever name; a shell's > has emptied
        # it already, which is said as what it is.
        *[sh(f"-r refuses to write the copy over its source ({how})",
             f'cp "$ORVANO_SIM_SCENARIO" "$D/kept" && {link}$RUN "$REPLAY" -r {name} {redirect}; s=$?; '
             'cmp -s "$ORVANO_SIM_SCENARIO" "$D/kept" && echo unchanged; exit $s',
             scenario=located, status=125, stdout=stdout,
             stderr=f"orvano-replay: {said}: standard output is this file: a copy is never written over its source\n".encode())
          for how, link, name, redirect, stdout, said in [
              ("appended to", "", '"$ORVANO_SIM_SCENARIO"', '>>"$ORVANO_SIM_SCENARIO"', b"unchanged\n", "{scenario}"),
              ("emptied by the shell", "", '"$ORVANO_SIM_SCENARIO"', '>"$ORVANO_SIM_SCENARIO"', b"", "{scenario}"),
              ("a hard link to it", 'ln "$ORVANO_SIM_SCENARIO" "$D/link" && ', '"$D/link"', '1<>"$ORVANO_SIM_SCENARIO"', b"unchanged\n",
               "{folder}/link")]],
        *[sh(f"-r {words}: 125, said", f'$RUN "$REPLAY" -r "$ORVANO_SIM_SCENARIO" {words}', scenario=located, status=125,
             stderr=said.encode())
          for words, said in [
              *[(f"-P {point}", f"orvano-replay: -P {point}: a point is LAT,LON, decimal degrees within 90 and 180 of 0: "
                                "48.1374,11.5755\n")
                for point in ["91,0", "0,-180.5", "1", "1,2,3", "a,b", "1.,2", ".5,1", "1e1,2", "+1,2"]],
              *[(f"-x {what}", f"orvano-replay: -x {what}: a copy replaces events, screens, or events,screens\n")
                for what in ["location", "events,", "Events"]]]],
        *[sh(f"orvano-replay {words}: the usage, 125", f'$RUN "$REPLAY" {words}', scenario=located, status=125,
             stderr=re.compile(rb"usage: orvano-replay .*\n( .*\n)+"))
          for words in ['-r "$ORVANO_SIM_SCENARIO" "$@"', '-r "$ORVANO_SIM_SCENARIO" -t', '-P 1,2 "$ORVANO_SIM_SCENARIO" "$@"',
                        '-x events -i "$ORVANO_SIM_SCENARIO"']],
        # The copy written whole, or the status says it is not.
        *[sh(f"-r into {into}: 125, said", f"{copy} {redirect}", scenario=located, status=125,
             stderr=f"orvano-replay: standard output: {why}\n".encode())
          for into, redirect, why in [("a full disk", ">/dev/full", "No space left on device"),
                                      ("standard output closed", ">&-", "Bad file descriptor")]],
        # A copy arriving over the file between the check and the copy
        # (stopped at the seek between them): a location line where the
        # first line stood is replaced all the same, and the copy is said
        # not whole.
        sh("-r of a file written over between its check and its copy lets no location through",
           'cp "$ORVANO_SIM_SCENARIO" "$D/f.rec" && strace -f -o "$D/strace" -P "$D/f.rec" -e trace=lseek '
           '-e inject=lseek:signal=SIGSTOP:when=1 $RUN "$REPLAY" -r "$D/f.rec" >"$D/out" & '
           'until held=$(grep -m 1 -s "stopped by SIGSTOP" "$D/strace"); do sleep 0.02; done; '
           'printf "%s" "$ARRIVING" >"$D/f.rec" && kill -CONT "${held%% *}"; wait $!; s=$?; '
           'grep -c "48.13743" "$D/out"; exit $s',
           scenario=located, requires=("strace", "native"), status=125, stdout=b"0\n",
           env={"ARRIVING": (lambda line: line + "#" * (len(located) - len(line) - 1) + "\n")(V.location(48.13743, 11.57549) + "\n")},
           stderr=b"orvano-replay: {folder}/f.rec: changed while it was read: its copy is not whole\n"),
        sh("-r refuses a scenario written by hand", copy, scenario=script(OPEN, V.location(1, 2)), status=125,
           stderr=b"orvano-replay: {scenario}: a scenario, not a recording: -r copies a recording\n"),
        sh("-r of a file no reader takes writes nothing", copy, scenario=located.replace("lat=48.13743", "lat=north"), status=125,
           stderr=b"orvano-replay: {scenario}:3: not a number: 'north'\n"),

        # A mark that lies: what it promises checked against the lines, and
        # said by -i and by a replay.
        *[sh(f"-i says a redaction mark does not hold ({what})", INFO + ' | sed -n "s/^  redacted: //p"', scenario=scenario,
             stdout=f"location events screens, not as it says: {said}\n".encode())
          for what, scenario, said in [
              ("another location", redacted(liar, "x").replace(' redacted="x"', "").replace("lat=0 lon=0", "lat=0 lon=0.1"),
               "line 5 gives another location than line 4"),
              ("an event's bytes", redacted(liar, "x", screens=True).replace(' redacted="x"', ""),
               "line 8 gives an event whose bytes are not filler"),
              ("a screen's text", redacted(liar, "x", events=True).replace(' redacted="x"', ""),
               "line 11 gives a screen whose text is not filler")]],
        sh("a replay says a redaction mark does not hold", '$RUN "$REPLAY" "$ORVANO_SIM_SCENARIO" "$@"', tool="tamrick", args=["-l"],
           scenario=timed(5, V.location(0, 0) + " at=0.2", V.location(48.1, 11.5) + " at=0.3", CLOSE + " at=0.4",
                          begun=tamrick_l + ' redacted="location"'),
           stdout=V.location_lines(0, 0),
           stderr=b"orvano-replay: {scenario}: a redacted copy (location), not as it says: line 4 gives another location than line 3\n"),
        sh("-i shows a redaction mark's control bytes escaped", INFO + ' | sed -n "s/^  redacted: //p"',
           scenario=located.replace("machine=armv7l", 'redacted="location\\x1b[2J\x07" machine=armv7l'),
           stdout=b"location\\x1b[2J\\x07\n"),
    ]
