# SPDX-License-Identifier: MIT
"""orvano-replay, run as an operator runs it: -i tells what a file is, a
file that is no whole recording ends with 125 and one line naming it and
the reason, the simulator replayed against is its own whatever the search
path, and a replay never answers with what the device did not say without
saying so."""

import os
import re
import shlex
import sys

import vocabulary as V
from harness import command_scripts
from vocabulary import OPEN, pellor, script

REPLAY_SCENARIO = '$RUN "$REPLAY" "$ORVANO_SIM_SCENARIO" "$@"'
USAGE = (b"usage: orvano-replay [-i] [-s] [-p FACTOR] FILE COMMAND [ARGUMENT...]\n       orvano-replay -i FILE\n"
         b"       orvano-replay -t FILE...\n       orvano-replay -d FILE FILE\n"
         b"       orvano-replay -r FILE [-P LAT,LON] [-x events,screens]\n")
BEGAN = "2026-12-19T14:03:05.000000Z"


def version_2(text):
    """A recording of version 2, whose calls say when they came."""
    return text.replace("version=1", "version=2", 1)


# What a command in front of the tool may be: a change of user, a program
# that closes every descriptor it does not know.
AS_NOBODY = "setpriv --reuid=65534 --regid=65534 --clear-groups"
CLOSING = shlex.join([sys.executable, "-c", "import os, sys; os.closerange(3, 1 << 16); os.execvp(sys.argv[1], sys.argv[1:])"])
# The tool run twice, the first time without LD_PRELOAD.
SECOND_PRELOADED = "sh -c 'env -u LD_PRELOAD $0; exec $0'"


def rows(ctx):
    sh = command_scripts(ctx)

    def recorded_as(tool, *args):
        """A recording's first line for the command a row replays."""
        return V.recording_begun(shlex.join([*ctx.launcher, ctx.tools.get(tool, tool), *args]))

    def pellor_behind(words):
        """A recording of pellor run behind a command's words."""
        return V.recording(OPEN, pellor(-40), V.CLOSE,
                           begun=V.recording_begun(shlex.join([*shlex.split(words), *ctx.launcher, ctx.tools.get("pellor", "")])))
    pellor_run = recorded_as("pellor")
    tamrick_n = shlex.join([*ctx.launcher, ctx.tools.get("tamrick", "tamrick"), "-n"])
    whole = V.recording(OPEN, pellor(-40), V.CLOSE, begun=pellor_run)
    alt = os.path.join(ctx.library_dir("alt") or "", "liborvano.so")
    return [
        sh("orvano-replay -i on a scenario written by hand says it is no recording", '$RUN "$REPLAY" -i "$ORVANO_SIM_SCENARIO"',
           scenario=script(OPEN, pellor(-40)),
           stdout=b"{scenario}: a scenario, not a recording: an operation with no line answers as the default device\n"),
        *[sh(f"orvano-replay {words or 'alone'}: the usage, 125", '$RUN "$REPLAY" ' + words, status=125, scenario=whole,
             stderr=said + USAGE)
          for words, said in [("", b""), ('"$ORVANO_SIM_SCENARIO"', b""), ("-i", b""),
                              # Named as every message names it, not as typed.
                              ('-z "$ORVANO_SIM_SCENARIO" pellor', b"orvano-replay: invalid option -- 'z'\n"),
                              ("--help", b"orvano-replay: invalid option -- '-'\n"),
                              ("-p", b"orvano-replay: option requires an argument -- 'p'\n"),
                              # -d compares two files, no more, no fewer.
                              ('-d "$ORVANO_SIM_SCENARIO"', b""), ('-d "$ORVANO_SIM_SCENARIO" "$D/b" "$D/c"', b""),
                              ('-d -i "$ORVANO_SIM_SCENARIO" "$D/b"', b"")]],
        # A file that cannot be opened: 125, said.
        *[sh(f"a file that cannot be opened ({why}): 125, said {words or 'replayed'}",
             f'touch "$D/f" && $RUN "$REPLAY" {words} "$D/{path}"' + ("" if words else ' "$@"'), status=125,
             stderr=f"orvano-replay: {{folder}}/{path}: {why}\n".encode())
          for words in ["", "-i", "-t"]
          for path, why in [("missing.rec", "No such file or directory"), ("f/under", "Not a directory")]],

        # What -i says is written whole, or the status says it is not.
        *[sh(f"orvano-replay -i into {into}: 125, said", f'$RUN "$REPLAY" -i "$ORVANO_SIM_SCENARIO" {redirect}', status=125,
             scenario=whole, stderr=f"orvano-replay: standard output: {why}\n".encode())
          for into, redirect, why in [("a full disk", ">/dev/full", "No space left on device"),
                                      ("standard output closed", ">&-", "Bad file descriptor")]],
        # -i shows the command as a shell takes it back: a newline in a
        # word is no second command.
        sh("orvano-replay -i shows a newline and a tab in a word as a shell takes them", '$RUN "$REPLAY" -i "$ORVANO_SIM_SCENARIO"'
           ' | sed -n "s/^  command: //p"',
           scenario=V.recording(OPEN, pellor(-40), V.CLOSE, begun=V.recording_begun("printf %s 'a\\nb\\tc' 'it'\\\\''s'")),
           stdout=b"printf %s $'a\\nb\\tc' 'it'\\''s'\n"),
        # Notes and blank lines after the end line, as a copy by mail adds,
        # leave a recording one; a call after it does not.
        *[sh(f"a note and a blank line after the end line leave a recording one: {words or 'replayed'}",
             f'$RUN "$REPLAY" {words} "$ORVANO_SIM_SCENARIO" ' + ('"$@"' if not words else '| tail -n 2'),
             scenario=whole + "# unit 17\n\n  \n", stdout=stdout)
          for words, stdout in [("", V.rssi_line(-40)), ("-i", b"  runs: 1\n  end: status=0\n")]],
        sh("a call after the end line is a recording's last line amid its lines", REPLAY_SCENARIO, status=125,
           scenario=whole + "# unit 17\n" + pellor(-41) + "\n",
           stderr=b"orvano-replay: {scenario}:5: a recording's first or last line stands amid its lines: recordings joined into one?\n"),

        # Times no device gives, and malformed values, are refused, naming
        # the line, whether replayed, shown or told.
        *[sh(f"{what}: 125, naming the line ({words or 'replayed'})", f'$RUN "$REPLAY" {words} "$ORVANO_SIM_SCENARIO" "$@"'
             if not words else f'$RUN "$REPLAY" {words} "$ORVANO_SIM_SCENARIO"', status=125,
             scenario=version_2(V.recording(*lines, begun=pellor_run)), stderr=f"orvano-replay: {{scenario}}:{why}\n".encode())
          for words in ["", "-i", "-t"]
          for what, lines, why in [
              *[(what, [f"open -> 0 at=0.1 began={began}", pellor(-40), V.CLOSE], f"2: began= is {why} '{began}'")
                for what, began, why in [
                    ("a day no calendar has", "2026-02-30T25:61:61.000000Z", "no time a clock gives:"),
                    ("a 61st second", "2026-12-19T14:03:61.000000Z", "no time a clock gives:"),
                    ("a time before 1970", "1969-12-31T23:59:59.999999Z", "no time a clock gives:"),
                    ("the year 0", "0000-00-00T00:00:00.000000Z", "no time a clock gives:"),
                    ("letters in a time", "XXXX-XX-XXTXX:XX:XX.XXXXXXZ", "a time as 2026-12-19T14:03:05.123456Z, not"),
                    ("the byte after 9 in a stamp", "2026-12-19T14:03:0:.000000Z", "a time as 2026-12-19T14:03:05.123456Z, not")]],
              ("a time that goes back", [f"open -> 0 at=0.1 began={BEGAN}", pellor(-40) + " at=2.0", V.CLOSE + " at=1.5"],
               "4: at=1.5 is before the time of a line above it in its run: a run's times only go forward"),
              ("a time that goes back past a run of calls", [f"open -> 0 at=0.1 began={BEGAN}",
                                                               pellor(-40) + " at=0.2 calls=3 until=3.0", V.CLOSE + " at=2.5"],
               "4: at=2.5 is before the time of a line above it in its run: a run's times only go forward"),
              ("until= before at=", [f"open -> 0 at=0.1 began={BEGAN}", pellor(-40) + " at=2.0 calls=3 until=1.0", V.CLOSE],
               "3: until=1.0 is before at=2.0: the last call alike comes after the first"),
              ("a time past the year 9999", [f"open -> 0 at=0.1 began={BEGAN}", pellor(-40) + " at=999999999999.999999", V.CLOSE],
               "3: at=999999999999.999999 is past the year 9999, the last a time of the wall clock says"),
              ("a colon in a time", [f"open -> 0 at=0.1 began={BEGAN}", pellor(-40) + " at=1:30", V.CLOSE],
               "3: not a time in seconds: '1:30'"),
              ("a letter in a time", [f"open -> 0 at=0.1 began={BEGAN}", pellor(-40) + " at=1.5e", V.CLOSE],
               "3: not a time in seconds: '1.5e'"),
              ("colons in hex=", [OPEN, "event capacity=2048 -> 0 length=3 hex=00:11:22", V.CLOSE],
               "3: hex= needs pairs of hex digits"),
          ]],
        # The simulator named a recording directly reads its times as
        # orvano-replay does.
        sh("the simulator named a recording of no run directly fails the open, saying so", '"$@"', status=255,
           scenario=V.recording(begun=pellor_run), stdout=V.open_failure_line(1),
           stderr=b"orvano-sim: {scenario}: the recording holds no run: nothing to replay\n"),
        sh("the simulator named a recording directly refuses a time that goes back, naming the line", '"$@"', status=255,
           scenario=version_2(V.recording(f"open -> 0 at=0.1 began={BEGAN}", pellor(-40) + " at=2", V.CLOSE + " at=1",
                                          begun=pellor_run)),
           stdout=V.open_failure_line(1),
           stderr=b"orvano-sim: {scenario}:4: at=1 is before the time of a line above it in its run: a run's times only go forward\n"),
        # Every reader of a file refuses it alike, at the same line, for the
        # same reason: the simulator named it directly, -i, -t and a
        # replay, whatever else is wrong further on.
        *[sh(f"{what}: refused alike by the simulator, -i, -t and a replay",
             '"$@" >/dev/null; echo "simulator $?"; for words in -i -t; do $RUN "$REPLAY" $words "$ORVANO_SIM_SCENARIO" '
             '>/dev/null; echo "$words $?"; done; ' + REPLAY_SCENARIO + ' >/dev/null; echo "replay $?"',
             scenario=text, stdout=b"simulator 255\n-i 125\n-t 125\nreplay 125\n",
             stderr=f"orvano-sim: {{scenario}}{why}\n".encode() + 3 * f"orvano-replay: {{scenario}}{why}\n".encode())
          for what, text, why in [
              ("a line no reader understands in a later run", V.recording(OPEN, pellor(-40), V.CLOSE, OPEN, "pellor -> 0 rssi=x",
                                                                           V.CLOSE, begun=pellor_run), ":6: not a number: 'x'"),
              ("a time that goes back in a later run",
               version_2(V.recording(f"open -> 0 at=0.1 began={BEGAN}", pellor(-40) + " at=0.2", V.CLOSE + " at=0.3",
                                     f"open -> 0 at=0.1 began={BEGAN}", pellor(-41) + " at=0.5", V.CLOSE + " at=0.4",
                                     begun=pellor_run)),
               ":7: at=0.4 is before the time of a line above it in its run: a run's times only go forward"),
              ("a line no reader understands above a cut end",
               V.recording(OPEN, "pellor -> 0 rssi=x", V.CLOSE, begun=pellor_run)[:-3], ":3: not a number: 'x'"),
              ("a line no reader understands above a second recording",
               V.recording(OPEN, "pellor -> 0 rssi=x", V.CLOSE, begun=pellor_run) + whole, ":3: not a number: 'x'"),
              ("a call above a recording's first open", V.recording(pellor(-5), OPEN, pellor(-40), V.CLOSE, begun=pellor_run),
               ":2: a pellor call above the recording's first open, where no run of a tool made it"),
              ("a line one byte longer than 4 MiB", V.recording(OPEN, "#" * ((4 << 20) + 1), pellor(-40), V.CLOSE, begun=pellor_run),
               ":3: a line longer than 4194304 bytes, more than a recording holds"),
              # Longer than the reader's buffer too: it is never held whole.
              ("a line of 5 MiB", V.recording(OPEN, "#" * (5 << 20), pellor(-40), V.CLOSE, begun=pellor_run),
               ":3: a line longer than 4194304 bytes, more than a recording holds"),
              # The end line says one status, the command's, and nothing else.
              *[(f"an end line of status={status}", V.recording(OPEN, pellor(-40), V.CLOSE, begun=pellor_run, status=status),
                 f":5: an end line gives the command's status alone, status= and a number from 0 to 255, not 'status={status}'")
                for status in ["99999999999999999999", "0 status=1", "256", "007", "-1", "0x"]],
              ("an end line with no status", V.recording(OPEN, pellor(-40), V.CLOSE, begun=pellor_run).replace(" status=0", ""),
               ":5: an end line gives the command's status alone, status= and a number from 0 to 255, not ''"),
          ]],
        # The highest status a shell gives, with the blanks of a copy that
        # went through Windows (a CR) after it.
        sh("an end line of status=255 and a CR is read by every reader",
           '"$@"; $RUN "$REPLAY" -i "$ORVANO_SIM_SCENARIO" | tail -n 1; $RUN "$REPLAY" -t "$ORVANO_SIM_SCENARIO" | tail -n 1; '
           + REPLAY_SCENARIO, scenario=V.recording(OPEN, pellor(-40), V.CLOSE, begun=pellor_run, status="255\r"),
           stdout=V.rssi_line(-40) + b"  end: status=255\\r\nrun 1 close -> VELK_RESULT_SUCCESS\n" + V.rssi_line(-40)),
        sh("a line of 4 MiB is read by every reader", '"$@"; for words in -i -t; do $RUN "$REPLAY" $words "$ORVANO_SIM_SCENARIO" '
           '| tail -n 1; done; ' + REPLAY_SCENARIO,
           scenario=V.recording(OPEN, "#" * (4 << 20), pellor(-40), V.CLOSE, begun=pellor_run),
           stdout=V.rssi_line(-40) + b"  end: status=0\nrun 1 close -> VELK_RESULT_SUCCESS\n" + V.rssi_line(-40)),
        # A copy counts against the limit on a file's size; -i and -t make
        # none.
        *[sh(f"under a file size limit below the recording's size, {what}",
             '{ head -n -1 "$ORVANO_SIM_SCENARIO"; yes "# padding to 8 MB" | head -n 500000; tail -n 1 "$ORVANO_SIM_SCENARIO"; } '
             f'>"$D/big.rec" && (ulimit -f 100; $RUN "$REPLAY" {words} "$D/big.rec" {tail})', scenario=whole, **expected)
          for what, words, tail, expected in [
              ("a replay is refused: 125, said", "", '"$@"',
               {"status": 125, "stderr": b"orvano-replay: {folder}/big.rec: cannot copy it to replay: File too large: a copy to "
                                         b"replay counts against the limit on a file's size (ulimit -f)\n"}),
              ("-i tells what it is", "-i", "| tail -n 1", {"stdout": b"  end: status=0\n"}),
              ("-t shows its timeline", "-t", "", {"stdout": b"run 1 open -> VELK_RESULT_SUCCESS\nrun 1 pellor -> "
                                                             b"VELK_RESULT_SUCCESS rssi=-40\nrun 1 close -> VELK_RESULT_SUCCESS\n"})]],
        # Without memfd_create or seals, -i and -t, which replay nothing,
        # still read the file; a replay, which needs its sealed copy, is
        # refused.
        *[sh(f"without {call} ({error}), -i and -t read the file, a replay is refused",
             f'for words in -i -t; do strace -f -o /dev/null -e trace={call} -e inject={call}:error={error} '
             '$RUN "$REPLAY" $words "$ORVANO_SIM_SCENARIO" >/dev/null; echo "$words $?"; done; '
             f'strace -f -o /dev/null -e trace={call} -e inject={call}:error={error} ' + REPLAY_SCENARIO + '; echo "replay $?"',
             scenario=whole, stdout=b"-i 0\n-t 0\nreplay 125\n", requires=("strace", "native"),
             stderr=f"orvano-replay: {{scenario}}: cannot copy it to replay: {why}\n".encode())
          for call, error, why in [("memfd_create", "ENOSYS", "Function not implemented"),
                                   ("fcntl", "EPERM", "Operation not permitted")]],

        # The copy and its runs are handed over inherited, as orvano-record
        # hands its runs the recording: no run opens a path to reach them,
        # so that a PID namespace, or a run as another user, replays as any
        # other; a program in between that closes them leaves the run
        # nothing to replay, and the run says so.
        sh("in a PID namespace without a /proc of its own, a replay replays",
           'unshare -r -p -f ' + REPLAY_SCENARIO, scenario=whole, stdout=V.rssi_line(-40),
           requires=("user-namespace", "native", "not-sanitized")),
        sh("a run as another user is replayed", REPLAY_SCENARIO.replace('"$@"', AS_NOBODY + ' "$@"'),
           scenario=pellor_behind(AS_NOBODY),
           stdout=V.rssi_line(-40), requires=("another-user", "native")),
        sh("a run whose descriptors a program in between closed replays nothing, saying why",
           REPLAY_SCENARIO.replace('"$@"', CLOSING + ' "$@"'), scenario=pellor_behind(CLOSING),
           stdout=V.open_failure_line(1), status=255, requires=("native",),
           stderr=b"orvano-sim: {scenario}: the descriptors orvano-replay hands its command are not open here (a program in between "
                  b"closed them): nothing replayed\n"
                  b"orvano-replay: {scenario}: 1 of its 1 run not replayed: the command ran fewer tools than were recorded\n"),
        # What the device did not say is never answered as if it had.
        sh("an operation the recording holds no line for fails, saying so", REPLAY_SCENARIO, "tamrick", ["-l"],
           scenario=V.recording(OPEN, V.count(3), V.CLOSE, begun=recorded_as("tamrick", "-n")),
           stdout=V.location_failure_line(1),
           stderr=f"orvano-replay: {{scenario}}: recorded from another command: {tamrick_n}\n".encode()
                  + b"orvano-sim: {scenario}: the recording holds no location call: it fails\n"),
        # A file that is no whole recording: 125, one line, nothing run.
        *[sh(what, REPLAY_SCENARIO, scenario=text, status=125, stderr=f"orvano-replay: {{scenario}}: {why}\n".encode())
          for what, text, why in [
              ("a recording of no run is refused", V.recording(begun=pellor_run),
               "the recording holds no run: nothing to replay"),
              ("an empty file is refused", "", "empty: nothing to replay"),
              ("a recording whose last line is cut is refused", V.recording(OPEN, pellor(-40), begun=pellor_run)[:-5],
               "the recording is cut: its last line is not whole")]],
        sh("a recording with no end replays what it holds, saying so", REPLAY_SCENARIO,
           scenario=script(pellor_run, OPEN, pellor(-40)), stdout=V.rssi_line(-40),
           stderr=b"orvano-sim: {scenario}: the recording has no end: the command was stopped before it ended, or a run could "
                  b"not finish it; replaying what it holds\n"
                  b"orvano-sim: {scenario}: the recording holds no close call: it fails\n"),
        # The recorder's note of a cut line is a line of its own: a comment
        # that only ends with its words leaves the call below it whole.
        sh("a comment ending in the words of the note of a cut line cuts nothing", REPLAY_SCENARIO,
           scenario=V.recording(OPEN, "#" + V.CUT_NOTE, pellor(-40), V.CLOSE, begun=pellor_run), stdout=V.rssi_line(-40)),
        # orvano-replay runs its own simulator, whatever the search path.
        # Installed as a package installs it, with another liborvano.so on
        # the user's search path.
        sh("orvano-replay replays against its own simulator, not the search path's",
           'mkdir -p "$D/usr/bin" "$D/usr/$LIBDIR" && cp "$REPLAY" "$D/usr/bin/" && cp "$SIM" "$D/usr/$LIBDIR/" && '
           f'LD_LIBRARY_PATH={shlex.quote(ctx.library_dir("alt") or "")} '
           '$RUN "$D/usr/bin/orvano-replay" "$ORVANO_SIM_SCENARIO" "$@"',
           scenario=whole, stdout=V.rssi_line(-40), requires=("libraries",)),
        # Another framework preloaded answers in the simulator's place:
        # said before the command runs, and named as why no run replayed.
        sh("another framework preloaded is named as why no run replayed", f"LD_PRELOAD={shlex.quote(alt)} " + REPLAY_SCENARIO,
           scenario=whole, stdout=V.call_failure_line(5, "(VELK_Pellor(&rssi))"), requires=("alt-library", "native", "preload"),
           stderr=f"orvano-replay: {alt} (LD_PRELOAD) gives the framework's functions and is not orvano-replay's simulator: the "
                  f"command's calls go to it, not to the recording\n"
                  f"orvano-replay: {{scenario}}: 1 of its 1 run not replayed: the command's runs did not load orvano-replay's "
                  f"simulator, but {alt} (LD_PRELOAD)\n".encode()),
        # Of two runs, the first rid of the preload replays: the one that
        # did not is counted.
        sh("another framework preloaded in the second of two runs: that one is counted as not replayed",
           f"LD_PRELOAD={shlex.quote(alt)} " + REPLAY_SCENARIO.replace('"$@"', SECOND_PRELOADED + ' "$@"'),
           scenario=V.recording(OPEN, pellor(-40), V.CLOSE, OPEN, pellor(-40), V.CLOSE,
                                begun=V.recording_begun(shlex.join([*shlex.split(SECOND_PRELOADED), ctx.tools.get("pellor", "")]))),
           stdout=V.rssi_line(-40) + V.call_failure_line(5, "(VELK_Pellor(&rssi))"), requires=("alt-library", "native", "preload", "not-valgrind-words"),
           stderr=f"orvano-replay: {alt} (LD_PRELOAD) gives the framework's functions and is not orvano-replay's simulator: the "
                  f"command's calls go to it, not to the recording\n"
                  f"orvano-replay: {{scenario}}: 1 of its 2 runs not replayed: the command's runs did not load orvano-replay's "
                  f"simulator, but {alt} (LD_PRELOAD)\n".encode()),
        sh("a copy of orvano-replay without its simulator: 125, saying so",
           'cp "$REPLAY" "$D/" && $RUN "$D/orvano-replay" "$ORVANO_SIM_SCENARIO" "$@"', status=125, scenario=whole,
           stderr=re.compile(rb"orvano-replay: no simulator to replay against: none at /\S+/\.\./simulator/liborvano\.so"
                             rb" or /\S+/\.\./\S+/liborvano\.so\n")),
    ]
