# SPDX-License-Identifier: MIT
"""orvano-replay -d A B: two recordings compared run by run, call by call,
as the tool would see them. Times are never a difference, nor how calls
alike are written (one counted line, a line and a counted one, single
lines); their count is. Each difference is a line naming the run, the
call's place in it and both answers: 0 alike, 1 differing, 125 when a file
cannot be read, with the reader's line."""

import shlex

import vocabulary as V
from harness import RECORD, command_scripts
from vocabulary import OPEN, pellor, wakeup

COMPARE = '$RUN "$REPLAY" -d "$ORVANO_SIM_SCENARIO" "$D/b"'
BEGAN = "2026-12-19T14:03:05.000000Z"


def timed(*lines, began=BEGAN, time="2026-12-19T10:04:00Z", status=0):
    """A recording of version 2 of the lines given, each a call line and
    its times."""
    header = V.recording_begun("sh").replace("version=1", "version=2").replace("2026-12-19T10:04:00Z", time)
    return V.script(header, *[line.replace("{began}", began) for line in lines], V.recording_end(status))


def named(program, *lines, status=0):
    """A recording of version 3 of the lines given, its runs' opens naming
    the program given."""
    return timed(*[line + f" program={program}" if line.startswith("open ") else line for line in lines],
                 status=status).replace("version=2", "version=3", 1)


def rows(ctx):
    sh = command_scripts(ctx)

    def compared(name, a, b, stdout=b"", status=1, **fields):
        """A row comparing a, the scenario, with b, written by the line."""
        return sh(name, f"printf %s {shlex.quote(b)} >\"$D/b\" && {COMPARE}", scenario=a, stdout=stdout, status=status, **fields)

    pellors = [f"{OPEN} at=0.000050 began={{began}}", pellor(-40) + " at=0.000100", V.CLOSE + " at=0.000150"]
    polls = [f"{OPEN} at=0.000050 began={{began}}", wakeup(0, 5) + " at=0.000100",
             wakeup(0, 5) + " at=0.000200 calls=0000000004 until=0000000001.000000", V.CLOSE + " at=1.5"]
    written_out = [polls[0], *[wakeup(0, 5) + f" at=0.{n:06d}" for n in range(100, 600, 100)], polls[3]]
    return [
        # Alike: the same answers whenever they came and however written.
        *[compared(f"recordings alike but for {what}: 0, nothing said", a, b, status=0)
          for what, a, b in [
              ("their times", timed(*pellors),
               timed(*[line.replace("0.000", "7.000") for line in pellors], began="2027-01-02T03:04:05.000006Z",
                     time="2027-01-02T03:04:00Z")),
              ("their version, 1 without times", timed(*pellors), V.recording(OPEN, pellor(-40), V.CLOSE)),
              ("calls alike counted or written out", timed(*polls), timed(*written_out)),
              ("calls alike in one counted line or in two", timed(*polls),
               timed(polls[0], wakeup(0, 5) + " at=0.000100 calls=0000000005 until=0000000001.000000", polls[3]))]],
        sh("two recordings of one command, made one after the other, are alike",
           RECORD + ' && ' + RECORD.replace('"$F"', '"$D/b"') + ' && $RUN "$REPLAY" -d "$F" "$D/b"', "tamrick", ["-l"],
           stdout=V.location_lines(57.70887, 11.97456) * 2),
        # Differences: a line each, the answers side by side.
        compared("a differing answer is a line naming its run and call, both answers: 1", timed(*pellors),
                 timed(pellors[0], pellor(-83) + " at=0.000100", pellors[2]),
                 stdout=b"run 1 call 2: pellor -> 0 rssi=-40 | call 2: pellor -> 0 rssi=-83\n"),
        compared("a differing result is a difference", timed(*pellors),
                 timed(pellors[0], pellor(-40, result=3) + " at=0.000100", pellors[2]),
                 stdout=b"run 1 call 2: pellor -> 0 rssi=-40 | call 2: pellor -> 3 rssi=-40\n"),
        compared("more calls alike in one than in the other is a difference, and the next calls are compared",
                 timed(*polls), timed(polls[0], polls[1], wakeup(0, 5) + " at=0.2 calls=0000000002 until=1.0", polls[3]),
                 stdout=b"run 1 call 2: wakeup reset=0 -> 0 count=5 calls=5 | call 2: wakeup reset=0 -> 0 count=5 calls=3\n"),
        compared("a run that ends sooner in one is a line at the first call it lacks", timed(*pellors), timed(*pellors[:2]),
                 stdout=b"run 1 call 3: close -> 0 | call 3: none\n"),
        compared("more runs in the second: a line for each run the first lacks", timed(*pellors),
                 timed(*pellors, *pellors, *polls),
                 stdout=b"run 2 call 1: none | call 1: open -> 0\nrun 3 call 1: none | call 1: open -> 0\n"),
        compared("runs matched in order: the second run compared with the second", timed(*pellors, *polls),
                 timed(*pellors, *[line.replace("count=5", "count=6") for line in polls]),
                 stdout=b"run 2 call 2: wakeup reset=0 -> 0 count=5 calls=5 | call 2: wakeup reset=0 -> 0 count=6 calls=5\n"),
        # Groups of calls alike are compared in turn: after one of another
        # length, the next group is compared with the next.
        compared("after calls alike of another count, the next calls are compared with the next", timed(*polls),
                 timed(polls[0], wakeup(0, 5) + " at=0.1", wakeup(0, 7) + " at=0.2", V.CLOSE + " at=0.3"),
                 stdout=b"run 1 call 2: wakeup reset=0 -> 0 count=5 calls=5 | call 2: wakeup reset=0 -> 0 count=5\n"
                        b"run 1 call 7: close -> 0 | call 3: wakeup reset=0 -> 0 count=7\n"
                        b"run 1 call 8: none | call 4: close -> 0\n"),
        compared("a differing end status is a line", timed(*pellors), timed(*pellors, status=1),
                 stdout=b"end: status=0 | status=1\n"),
        compared("a recording with no end against one with an end", timed(*pellors), timed(*pellors)[:-len(V.recording_end()) - 1],
                 stdout=b"end: status=0 | none\n"),
        # Of version 3, each run names its tool: shown, never a difference.
        compared("a difference names the run's tool", named('"tamrick -l"', *pellors),
                 named('"tamrick -l"', pellors[0], pellor(-83) + " at=0.000100", pellors[2]),
                 stdout=b"run 1 (tamrick -l) call 2: pellor -> 0 rssi=-40 | call 2: pellor -> 0 rssi=-83\n"),
        compared("runs of other tools' words alike in their answers are alike", named('"tamrick -l"', *pellors),
                 named('"/usr/bin/tamrick -l" shortened=3', *pellors), status=0),
        *[compared(f"a difference names {what}", named('"tamrick -l"', *pellors), b,
                   stdout=f"run 1 ({shown}) call 2: pellor -> 0 rssi=-40 | call 2: pellor -> 0 rssi=-83\n".encode())
          for what, b, shown in [
              ("both tools when they differ", named('"/usr/bin/tamrick -l"', pellors[0], pellor(-83) + " at=0.000100", pellors[2]),
               "tamrick -l | /usr/bin/tamrick -l"),
              ("the tool of the one of version 3 beside one of version 2",
               timed(pellors[0], pellor(-83) + " at=0.000100", pellors[2]), "tamrick -l"),
              ("a tool whose command line was shortened, saying so",
               named('"tamrick -l" shortened=3', pellors[0], pellor(-83) + " at=0.000100", pellors[2]), "tamrick -l | tamrick -l..."),
              # 4 KiB of a tool's words are shown: the rest is said to be left out.
              ("a tool longer than is shown, cut, saying so",
               named(f'"{"p" * 4097}"', pellors[0], pellor(-83) + " at=0.000100", pellors[2]), f"tamrick -l | {'p' * 4096}...")]],
        # The second's run 1 ended, and two runs read past it, one of an
        # open alone: its tool is still named.
        compared("a run that ends sooner names its tool, however many runs were read past it",
                 named('"pellor"', *pellors, *pellors, *pellors), named('"./pellor"', *pellors[:2], pellors[0], *pellors),
                 stdout=b"run 1 (pellor | ./pellor) call 3: close -> 0 | call 3: none\n"
                        b"run 2 (pellor | ./pellor) call 2: pellor -> 0 rssi=-40 | call 2: none\n"),
        # A tool's control bytes, as its answers', are shown escaped, never
        # sent to the terminal.
        compared("a tool's control bytes are shown escaped", named('"tam\\x1b]0;x\\x07rick -l"', *pellors),
                 named('"tam\\x1b]0;x\\x07rick -l"', pellors[0], pellor(-83) + " at=0.000100", pellors[2]),
                 stdout=b"run 1 ($'tam\\x1b]0;x\\x07rick' -l) call 2: pellor -> 0 rssi=-40 | call 2: pellor -> 0 rssi=-83\n"),
        compared("an answer's control bytes are shown escaped", timed(f"{OPEN} at=0.1 began={{began}}", 'status -> 0 text="\x1b[2J"'),
                 timed(f"{OPEN} at=0.1 began={{began}}", 'status -> 0 text="ok"'),
                 stdout=b'run 1 call 2: status -> 0 text="\\x1b[2J" | call 2: status -> 0 text="ok"\n'),
        # A file that cannot be read: 125, with the reader's line.
        *[compared(f"{what}: 125, said", a, b, status=125, stderr=stderr)
          for what, a, b, stderr in [
              ("a line no reader takes in the second", timed(*pellors),
               timed(pellors[0], "pellor -> 0 rssi=x", pellors[2]), b"orvano-replay: {folder}/b:3: not a number: 'x'\n"),
              ("a cut first", timed(*pellors)[:-3], timed(*pellors),
               b"orvano-replay: {scenario}: the recording is cut: its last line is not whole\n"),
              ("a scenario, not a recording", timed(*pellors), V.script(OPEN, pellor(-40)),
               b"orvano-replay: {folder}/b: a scenario, not a recording: it has no runs to compare\n"),
              ("an empty file", timed(*pellors), "", b"orvano-replay: {folder}/b: empty: nothing to replay\n")]],
        sh("a file that is not there: 125, said", '$RUN "$REPLAY" -d "$ORVANO_SIM_SCENARIO" "$D/none"', scenario=timed(*pellors),
           status=125, stderr=b"orvano-replay: {folder}/none: No such file or directory\n"),
        # One file under two names would always be alike with itself.
        *[sh(f"one file named twice, {how}: 125, said", before + '$RUN "$REPLAY" -d "$ORVANO_SIM_SCENARIO" ' + second,
             scenario=timed(*pellors), status=125, stderr=f"orvano-replay: {{scenario}} and {named} are one file: nothing to compare\n".encode())
          for how, before, second, named in [
              ("the same name", "", '"$ORVANO_SIM_SCENARIO"', "{scenario}"),
              ("a hard link", 'ln "$ORVANO_SIM_SCENARIO" "$D/b" && ', '"$D/b"', "{folder}/b"),
              ("a symbolic link", 'ln -s "$ORVANO_SIM_SCENARIO" "$D/b" && ', '"$D/b"', "{folder}/b")]],
    ]
