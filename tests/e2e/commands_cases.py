# SPDX-License-Identifier: MIT
"""orvano-record and orvano-replay, run as an operator runs them: a tool
recorded, then replayed from its recording, prints the same, whatever
folder the command moves to, however many tools it runs; the command's
status passes through (128+N for a signal), its signals and the caller's
ignored ones stay its own; a recording that cannot be made or is not whole
ends with 125 and one line naming the file and the reason; a replay never
answers with what the device did not say without saying so."""

import os
import re
import shlex
import subprocess
import tempfile

import vocabulary as V
from harness import Case, Checker, run_table, simulator_env, strace_unusable
from vocabulary import OPEN, pellor, script, status, wakeup

RECORDING = "{folder}/recording"

# The words of a run: $RUN is the launcher (an emulator), $REC and $REPLAY
# the commands, $SIM the simulator, named with -l, $D the row's folder.
RECORD = '$RUN "$REC" -o "$F" -l "$SIM" "$@"'
REPLAY = '$RUN "$REPLAY" "$F" "$@"'
RECORD_THEN_REPLAY = RECORD + " && " + REPLAY
STAMPED = rb"sh-[0-9]{8}T[0-9]{6}Z-[0-9]+\.rec"


def shell(words):
    return ["sh", "-c", words, "sh"]


def not_whole(reason):
    return f"orvano-record: the recording is not whole: {RECORDING}: {reason}\n".encode()


def cases(ctx):
    bin_dir = os.path.dirname(ctx.tools["pellor"])
    env = {"RUN": shlex.join(ctx.launcher), "REC": os.path.join(bin_dir, "orvano-record"),
           "REPLAY": os.path.join(bin_dir, "orvano-replay"), "SIM": ctx.simulator,
           "SIMDIR": os.path.dirname(ctx.simulator), "RECDIR": ctx.recorder, "F": RECORDING, "D": "{folder}",
           "LIBDIR": ctx.libdir, **{tool.upper(): path for tool, path in ctx.tools.items()}}
    recorder_itself = os.path.join(ctx.recorder, "liborvano.so")

    def recorded_as(tool, *args):
        """A recording's first line for the command a row replays."""
        return V.recording_begun(shlex.join([*ctx.launcher, ctx.tools[tool], *args]))
    pellor_run = recorded_as("pellor")
    tamrick_n = shlex.join([*ctx.launcher, ctx.tools["tamrick"], "-n"])
    long_screen = b"x" * 1000
    return [
        *[Case(f"{tool} {' '.join(args)} recorded, then replayed, prints the same".replace("  ", " "), tool, args,
               env=env, wrapper=shell(RECORD_THEN_REPLAY), stdout=stdout * 2, calls=None)
          for tool, args, stdout in [("pellor", [], V.rssi_line(-71)), ("tamrick", ["-n"], V.count_line(3)),
                                     ("tamrick", ["-l"], V.location_lines(57.70887, 11.97456))]],
        # Standard input is the command's own: typed ahead, it ends sodrel.
        Case("sodrel recorded ends on its input, then replays the same", "sodrel", env=env, stdin=b"\n",
             wrapper=shell(RECORD_THEN_REPLAY), stdout=V.PROMPT * 2, calls=None),
        # sodrel polled, recorded and replayed: Enter comes once its readings
        # are all printed; the last reading repeats, there as here. The reset
        # it asks for after 100 is recorded, or the replay would report it.
        Case("sodrel polled, recorded, then replayed, prints the same", "sodrel", env=env, calls=None,
             scenario=script(OPEN, wakeup(0, 1), wakeup(0, 100), wakeup(1, 3, result=3), wakeup(0, 3)),
             wrapper=shell('{ sleep 2; echo; } | ' + RECORD + ' && { sleep 2; echo; } | ' + REPLAY),
             # Polling as fast as it can, the replay may ask more than was
             # recorded: the last reading repeats, and that is said.
             stderr=re.compile(rb"(orvano-sim: \S+/recording: the run asks more wakeup calls than the recording holds: "
                               rb"the last answer repeats\n)?"),
             stdout=(V.PROMPT + V.pagecount_line(1) + V.pagecount_line(100) + V.call_failure_line(3, V.WAKEUP_CALL)
                     + V.pagecount_line(3)) * 2),
        # Identical calls in a row take two lines, the second counting the
        # rest: an hour of polling stays small.
        Case("identical calls are folded into a counted line", "minvast", ["1"], env=env,
             scenario=script(OPEN, status(b"x\n") + " calls=3", status(result=9), V.CLOSE),
             wrapper=shell(RECORD + ' && grep -c "" "$F" && grep -o "calls=[0-9]*" "$F"'),
             stdout=b"x\n" * 3 + V.QUERY_FAILURE + b"7\ncalls=0000000002\n", calls=None),
        Case("the recording is readable by its owner alone", "pellor", env=env,
             wrapper=shell(RECORD + ' && stat -c %a "$F"'), stdout=V.rssi_line(-71) + b"600\n", calls=None),
        # The first line says what the recording is, the last that it is whole.
        Case("the recording says what it holds, and orvano-replay -i shows it", "pellor", env=env,
             wrapper=shell(RECORD + ' && $RUN "$REPLAY" -i "$F"'), calls=None,
             stdout=re.compile(re.escape(V.rssi_line(-71)) + rb"/\S+/recording: a recording made by "
                               rb"orvano-record, version 2\n  command: (.* )?\S+/pellor\n  machine: \S+\n"
                               rb"  time: 20[0-9-]{8}T[0-9:]{8}Z\n  library: \S+/liborvano\.so\n  runs: 1\n"
                               rb"  end: status=0\n")),
        Case("orvano-replay -i on a scenario written by hand says it is no recording", "pellor", env=env, calls=None,
             scenario=script(OPEN, pellor(-40)), wrapper=shell('$RUN "$REPLAY" -i "$ORVANO_SIM_SCENARIO"'),
             stdout=b"{scenario}: a scenario, not a recording: an operation with no line answers as the default device\n"),

        # Refused before the command runs: 125, one line, nothing made.
        *[Case(f"{what}: 125, the command not run", "pellor", env=env, wrapper=shell(before + RECORD), status=125,
               calls=None, stderr=stderr)
          for what, before, stderr in [
              ("a recording that exists is refused", 'echo planted >"$F" && ',
               f"orvano-record: {RECORDING}: File exists: a recording is always a new file\n".encode()),
              ("a planted symbolic link is refused, not followed", 'ln -s "$D/target" "$F" && ',
               f"orvano-record: {RECORDING}: File exists: a recording is always a new file\n".encode()),
              ("the recorder named as the framework's library", f'SIM={shlex.quote(recorder_itself)} && ',
               f"orvano-record: {recorder_itself} is a recorder, not the framework's library\n".encode()),
              ("a copy of the recorder named as the framework's library",
               'mkdir "$D/copy" && cp "$RECDIR/liborvano.so" "$D/copy/" && SIM="$D/copy/liborvano.so" && ',
               b"orvano-record: {folder}/copy/liborvano.so is a recorder, not the framework's library\n"),
              ("-o with an empty name, an unset variable in a script", 'F="" && ',
               b"orvano-record: -o names no file: give the recording a name\n"),
              ("-l with an empty name", 'SIM="" && ', b"orvano-record: -l names no library: give the framework's library a name\n"),
              ("-l naming no file", 'SIM="$D/none.so" && ', b"orvano-record: {folder}/none.so: No such file or directory\n"),
          ]],
        *[Case(f"orvano-record {words or 'alone'}: the usage, 125", "pellor", env=env, calls=None, status=125,
               wrapper=shell('$RUN "$REC" ' + words),
               stderr=re.compile(rb"(\S*" + re.escape(said) + rb")?usage: orvano-record \[-o FILE\] \[-l LIBRARY\] COMMAND \[ARGUMENT\.\.\.\]\n"))
          for words, said in [("", b""), ('-o "$F"', b""), ("-x pellor", b"/orvano-record: invalid option -- 'x'\n")]],
        *[Case(f"orvano-replay {words or 'alone'}: the usage, 125", "pellor", env=env, calls=None, status=125,
               scenario=V.recording(OPEN, pellor(-40), V.CLOSE, begun=pellor_run),
               wrapper=shell('$RUN "$REPLAY" ' + words),
               stderr=re.compile(rb"(\S*" + re.escape(said) + rb")?usage: orvano-replay \[-i\] \[-p FACTOR\] FILE COMMAND \[ARGUMENT\.\.\.\]\n"
                                 rb"       orvano-replay -i FILE\n       orvano-replay -t FILE\n"))
          for words, said in [("", b""), ('"$ORVANO_SIM_SCENARIO"', b""), ("-i", b""),
                              ('-x "$ORVANO_SIM_SCENARIO" pellor', b"/orvano-replay: invalid option -- 'x'\n")]],
        Case("a copy of orvano-record without its recorder library: 125, the command not run", "pellor", env=env,
             wrapper=shell('cp "$REC" "$D/" && $RUN "$D/orvano-record" -o "$F" -l "$SIM" "$@"'), status=125, calls=None,
             stderr=re.compile(rb"orvano-record: cannot find the recorder's liborvano\.so beside \S+/orvano-record: none at "
                               rb"\S+/orvano-recorder/liborvano\.so or \S+/recorder/lib/liborvano\.so\n")),

        # The command's status, and its signals, are its own.
        Case("the command's status is its own; no call, nothing recorded, nothing left", "minvast", env=env,
             wrapper=shell(RECORD + '; status=$?; [ ! -e "$F" ] || echo left; exit $status'),
             stdout=V.USAGE, status=254, calls=None,
             stderr=f"orvano-record: {RECORDING}: nothing recorded: no call reached the recorder\n".encode()),
        *[Case(f"a command {why}: {code}, said", "pellor", env=env, status=code, calls=None,
               wrapper=shell(before + '$RUN "$REC" -o "$F" -l "$SIM" "$D/' + name + '"; status=$?; [ ! -e "$F" ] || echo left; exit $status'),
               stderr=f"orvano-record: {{folder}}/{name}: {reason}\n".encode())
          for why, code, before, name, reason in [
              ("that cannot be found", 127, "", "missing", "No such file or directory"),
              ("that cannot be run", 126, 'touch "$D/plain" && ', "plain", "Permission denied"),
              ("that is no program", 126, 'echo "not a program" >"$D/text" && chmod +x "$D/text" && ', "text", "Exec format error")]],
        # A bare name is looked for on PATH, as a shell looks for it.
        *[Case(f"a command on PATH {why}: {code}, said", "pellor", env=env, status=code, calls=None,
               wrapper=shell(before + 'PATH="$D:$PATH" $RUN "$REC" -o "$F" -l "$SIM" ' + name),
               stderr=f"orvano-record: {name}: {reason}\n".encode())
          for why, code, before, name, reason in [
              ("that is nowhere", 127, "", "orvano-no-such-command", "No such file or directory"),
              ("that cannot be run", 126, 'touch "$D/orvano-plain" && ', "orvano-plain", "Permission denied")]],
        # With PATH unset, as a shell: /bin and /usr/bin; an empty entry is
        # the current folder.
        *[Case(f"a bare name {why}", "pellor", env=env, calls=None, status=3,
               wrapper=shell(words + '; echo "status $?"; exit 3'), stdout=b"status 0\n",
               stderr=f"orvano-record: {RECORDING}: nothing recorded: no call reached the recorder\n".encode())
          for why, words in [
              ("with PATH unset is looked for in /bin and /usr/bin", '$RUN "$REC" -o "$F" -l "$SIM" env -u PATH true'),
              ("is looked for in the current folder for an empty PATH entry",
               'cp /bin/true "$D/orvano-true" && cd "$D" && PATH=":$PATH" $RUN "$REC" -o "$F" -l "$SIM" orvano-true')]],
        # Ended by the command's signal, as the shell tells of it.
        Case("a command ended by a signal ends orvano-record by the same signal", "pellor", env=env,
             wrapper=shell('$RUN "$REC" -o "$F" -l "$SIM" sh -c \'kill -TERM $$\'; echo "status $?"'),
             stdout=b"status 143\n", calls=None,
             stderr=f"orvano-record: {RECORDING}: nothing recorded: no call reached the recorder\nTerminated\n".encode()),
        # A signal sent to orvano-record alone reaches the command, which
        # ends by it; orvano-record waits for that end, leaving no orphan.
        *[Case(f"SIG{name} sent to orvano-record is passed on: the command ends by it, none left running", "pellor",
               env=env, calls=None, stdout=f"status {128 + number}\n".encode(),
               wrapper=shell('$RUN "$REC" -o "$F" -l "$SIM" sh -c \'echo $$ >"$0/pid"; kill -' + name
                             + ' $PPID; exec sleep 10 >/dev/null 2>&1\' "$D"; echo "status $?";'
                             ' ! kill -0 "$(cat "$D/pid")" 2>/dev/null || echo "still running"'),
               stderr=f"orvano-record: {RECORDING}: nothing recorded: no call reached the recorder\n{told}".encode())
          for name, number, told in [("USR1", 10, "User defined signal 1\n"), ("PIPE", 13, ""), ("TERM", 15, "Terminated\n")]],
        # Under nohup, or in the background of a script: what the caller
        # ignores, the command ignores, and so does orvano-record. (qemu-user
        # gives a program an emulated one starts the default dispositions.)
        *([] if ctx.emulated() else [Case("a hang-up the caller ignores is ignored by the command, and by orvano-record", "pellor", env=env,
             wrapper=shell('trap "" HUP; $RUN "$REC" -o "$F" -l "$SIM" sh -c \'kill -HUP $PPID; kill -HUP $$; exec "$@"\' sh "$@"'),
             stdout=V.rssi_line(-71), calls=None)]),
        # SIGCHLD ignored would throw the command's status away.
        Case("the command's status is kept when the caller ignores SIGCHLD", "pellor", env=env, status=3, calls=None,
             wrapper=["bash", "-c", 'trap "" CHLD; exec $RUN "$REC" -o "$F" -l "$SIM" sh -c \'"$@"; exit 3\' sh "$@"', "bash"],
             stdout=V.rssi_line(-71)),

        # Names as the operator meant them, from where orvano-record started.
        Case("a relative -o is made where orvano-record started, whatever folder the command moves to", "pellor", env=env,
             wrapper=shell('mkdir "$D/sub" && cd "$D" && $RUN "$REC" -o rel.rec -l "$SIM" sh -c \'cd sub && exec "$@"\' sh "$@"'
                           ' && ls rel.rec && $RUN "$REPLAY" rel.rec sh -c \'cd sub && exec "$@"\' sh "$@"'),
             stdout=V.rssi_line(-71) + b"rel.rec\n" + V.rssi_line(-71), calls=None),
        Case("without -o the recording is named after the command and the time, where orvano-record started", "pellor",
             env=env, calls=None,
             wrapper=shell('mkdir "$D/sub" && cd "$D" && $RUN "$REC" -l "$SIM" sh -c \'cd sub && exec "$@"\' sh "$@" && ls'),
             stdout=re.compile(re.escape(V.rssi_line(-71)) + STAMPED + rb"\nsub\n"),
             stderr=re.compile(rb"orvano-record: recorded into " + STAMPED + rb"\n")),
        Case("a relative -l is the library in the folder orvano-record started in", "pellor", env=env,
             wrapper=shell('cd "$SIMDIR" && $RUN "$REC" -o "$F" -l liborvano.so sh -c \'cd / && exec "$@"\' sh "$@"'
                           ' && cd / && $RUN "$REPLAY" "$F" sh -c \'cd / && exec "$@"\' sh "$@"'),
             stdout=V.rssi_line(-71) * 2, calls=None),
        # Without -l: the first liborvano.so on the search path that is not
        # a recorder, past a folder without one and a copy of the recorder.
        Case("without -l the framework's library is the first on the search path that is not a recorder", "pellor", env=env,
             wrapper=shell('mkdir "$D/other" && cp "$RECDIR/liborvano.so" "$D/other/" && '
                           'LD_LIBRARY_PATH="$D/none:$D/other:$SIMDIR" $RUN "$REC" -o "$F" "$@" && ' + REPLAY),
             stdout=V.rssi_line(-71) * 2, calls=None),
        *([] if ctx.library_installed() else [
            Case("without -l and no framework library on the search path: 125, the command not run", "pellor", env=env,
                 calls=None, status=125, wrapper=shell('mkdir "$D/empty" && LD_LIBRARY_PATH="$D/empty" $RUN "$REC" -o "$F" "$@"'),
                 stderr=b"orvano-record: no framework library (liborvano.so) on the library search path: name it with -l\n")]),
        Case("installed, orvano-record finds its recorder and orvano-replay its simulator in the library folder", "pellor",
             env=env, calls=None,
             wrapper=shell('mkdir -p "$D/usr/bin" "$D/usr/$LIBDIR/orvano-recorder" && cp "$REC" "$REPLAY" "$D/usr/bin/" && '
                           'cp "$RECDIR/liborvano.so" "$D/usr/$LIBDIR/orvano-recorder/" && cp "$SIM" "$D/usr/$LIBDIR/" && '
                           '$RUN "$D/usr/bin/orvano-record" -o "$F" -l "$SIM" "$@" && $RUN "$D/usr/bin/orvano-replay" "$F" "$@"'),
             stdout=V.rssi_line(-71) * 2),
        *[Case(f"with TMPDIR {what}, the recording is made", "pellor", env=env, calls=None,
               wrapper=shell(setting + RECORD + ' && ls -A "$D"'), stdout=V.rssi_line(-71) + b"recording\n")
          for what, setting in [("unset", "unset TMPDIR; "), ("naming a missing folder", 'export TMPDIR="$D/missing"; ')]],
        # The recorder's report reaches orvano-record through no descriptor
        # of the command's, and leaves nothing behind, even killed.
        Case("the command has the descriptors it has without orvano-record", "pellor", env=env, calls=None,
             wrapper=shell('a=$($RUN "$REC" -o "$F" -l "$SIM" sh -c \'ls /proc/$$/fd\') && b=$(sh -c \'ls /proc/$$/fd\') '
                           '&& [ "$a" = "$b" ] && echo "$a"'),
             stdout=b"0\n1\n2\n", stderr=f"orvano-record: {RECORDING}: nothing recorded: no call reached the recorder\n".encode()),
        Case("orvano-record killed leaves nothing in TMPDIR", "pellor", env=env, calls=None,
             wrapper=shell('export TMPDIR="$D/tmp" && mkdir "$TMPDIR" && { $RUN "$REC" -o "$F" -l "$SIM" sh -c \'kill -KILL $PPID\'; }'
                           ' 2>/dev/null; echo "status $?"; ls -A "$TMPDIR"'),
             stdout=b"status 137\n"),
        # A run left behind once the recording has ended records nothing,
        # says so on standard error, and makes no file anywhere.
        Case("a run left behind after the command ended is refused from the recording, saying so", "pellor", env=env,
             calls=None,
             wrapper=shell('export TMPDIR="$D/tmp" && mkdir "$TMPDIR" && mkfifo "$D/go" && '
                           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'"$@"; (read go <"$0/go"; "$@"; ls -A "$TMPDIR") &\' "$D" "$@"'
                           ' && echo go >"$D/go"'),
             stdout=V.rssi_line(-71) * 2,
             stderr=f"orvano-recorder: {RECORDING}: the recording has ended: no lines from this run\n".encode()),

        # A run of the command still holding the recording when the command
        # ends: no end is written, and orvano-record says so.
        Case("a run still recording when the command ends leaves the recording without an end, saying so", "pellor",
             env=env, calls=None, status=125,
             wrapper=shell('mkfifo "$D/in" && exec 3<>"$D/in" && $RUN "$REC" -o "$F" -l "$SIM" sh -c \'$RUN "$SODREL" <"$0/in" '
                           '>/dev/null & until grep -q "^wakeup" "$F"; do sleep 0.05; done\' "$D"; status=$?; echo >&3; '
                           'tail -n 1 "$F" | grep -q "^#orvano-recording end" && echo ended; exit $status'),
             stderr=f"orvano-record: {RECORDING}: a process of the command is still recording into it: it has no end\n".encode()),
        # Several tools in one command: every run, in order, replayed in turn.
        Case("every run of a command is recorded and replayed in turn", "pellor", env=env, calls=None,
             wrapper=shell('$RUN "$REC" -o "$F" -l "$SIM" sh -c \'$RUN "$PELLOR"; $RUN "$TAMRICK" -n\' && '
                           '$RUN "$REPLAY" "$F" sh -c \'$RUN "$PELLOR"; $RUN "$TAMRICK" -n\' && grep -c "^open" "$F"'),
             stdout=(V.rssi_line(-71) + V.count_line(3)) * 2 + b"2\n"),
        Case("a run while another is recording is refused from the recording, saying so", "pellor", env=env, calls=None,
             wrapper=shell('mkfifo "$D/in" && $RUN "$REC" -o "$F" -l "$SIM" sh -c \'$RUN "$SODREL" <"$0/in" >/dev/null & '
                           'exec 3>"$0/in"; until grep -q "^wakeup" "$F"; do sleep 0.05; done; "$@"; echo >&3; wait\' "$D" "$@"'),
             stdout=V.rssi_line(-71), status=125, stderr=not_whole("another run is writing it: no lines from this one")),

        # A file-size limit stops the recording at its last whole line; the
        # tool runs on untouched, its screen whole.
        Case("a file-size limit ends the recording at its last whole line, the tool untouched", "minvast", ["0"], env=env,
             scenario=script(OPEN, f'status -> 0 text="x" repeat={len(long_screen)}', V.CLOSE), calls=None,
             wrapper=shell('ulimit -f 1; ' + RECORD + '; echo "status $?"; grep -v "^#" "$F" | sed -E "s/ (at|began)=[^ ]*//g"; tail -n 1 "$F"'),
             stdout=long_screen + b"status 125\n" + script(OPEN, V.recording_end()).encode(),
             stderr=not_whole("File too large: no more lines, it ends at its last whole line")),

        # What the device did not say is never answered as if it had.
        Case("an operation the recording holds no line for fails, saying so", "tamrick", ["-l"], env=env, calls=None,
             scenario=V.recording(OPEN, V.count(3), V.CLOSE, begun=recorded_as("tamrick", "-n")),
             wrapper=shell('$RUN "$REPLAY" "$ORVANO_SIM_SCENARIO" "$@"'), stdout=V.location_failure_line(1),
             stderr=f"orvano-replay: {{scenario}}: recorded from another command: {tamrick_n}\n".encode()
                    + b"orvano-sim: {scenario}: the recording holds no location call: it fails\n"),
        Case("a recording of no run is refused", "pellor", env=env, calls=None, scenario=V.recording(begun=pellor_run),
             wrapper=shell('$RUN "$REPLAY" "$ORVANO_SIM_SCENARIO" "$@"'), status=125,
             stderr=b"orvano-replay: {scenario}: the recording holds no run: nothing to replay\n"),
        Case("an empty file is refused", "pellor", env=env, calls=None, scenario="", status=125,
             wrapper=shell('$RUN "$REPLAY" "$ORVANO_SIM_SCENARIO" "$@"'),
             stderr=b"orvano-replay: {scenario}: empty: nothing to replay\n"),
        Case("a recording whose last line is cut is refused", "pellor", env=env, calls=None, status=125,
             scenario=V.recording(OPEN, pellor(-40), begun=pellor_run)[:-5], wrapper=shell('$RUN "$REPLAY" "$ORVANO_SIM_SCENARIO" "$@"'),
             stderr=b"orvano-replay: {scenario}: the recording is cut: its last line is not whole\n"),
        Case("a recording with no end replays what it holds, saying so", "pellor", env=env, calls=None,
             scenario=script(pellor_run, OPEN, pellor(-40)), wrapper=shell('$RUN "$REPLAY" "$ORVANO_SIM_SCENARIO" "$@"'),
             stdout=V.rssi_line(-40),
             stderr=b"orvano-sim: {scenario}: the recording has no end: the command was stopped before it ended; "
                    b"replaying what it holds\n"
                    b"orvano-sim: {scenario}: the recording holds no close call: it fails\n"),
        # orvano-replay runs its own simulator, whatever the search path.
        # Installed as a package installs it, with another liborvano.so on
        # the user's search path.
        *([Case("orvano-replay replays against its own simulator, not the search path's", "pellor", env=env, calls=None,
                scenario=V.recording(OPEN, pellor(-40), V.CLOSE, begun=pellor_run),
                wrapper=shell('mkdir -p "$D/usr/bin" "$D/usr/$LIBDIR" && cp "$REPLAY" "$D/usr/bin/" && cp "$SIM" "$D/usr/$LIBDIR/" && '
                              f'LD_LIBRARY_PATH={shlex.quote(ctx.library_dir("alt"))} '
                              '$RUN "$D/usr/bin/orvano-replay" "$ORVANO_SIM_SCENARIO" "$@"'),
                stdout=V.rssi_line(-40))] if ctx.libraries else []),
        Case("a copy of orvano-replay without its simulator: 125, saying so", "pellor", env=env, calls=None, status=125,
             scenario=V.recording(OPEN, pellor(-40), V.CLOSE, begun=pellor_run),
             wrapper=shell('cp "$REPLAY" "$D/" && $RUN "$D/orvano-replay" "$ORVANO_SIM_SCENARIO" "$@"'),
             stderr=re.compile(rb"orvano-replay: no simulator to replay against: none at /\S+/\.\./simulator/liborvano\.so"
                               rb" or /\S+/\.\./\S+/liborvano\.so\n")),
        *([Case("a program that forks after the open: the child's calls are left out, saying so", "pellor", env=env,
                calls=None, status=125, wrapper=shell(f'$RUN "$REC" -o "$F" -l "$SIM" $RUN {shlex.quote(FORKER(ctx))} && grep -v "^#" "$F"'),
                stdout=b"child 0 -71\nparent 0 -71\n",
                stderr=not_whole("a process forked from the run made calls: they are not recorded"))]
          if os.path.exists(FORKER(ctx)) else []),
    ]


def full_disk(ctx):
    """A full file system, as strace makes one: the recorder's writes into
    the recording, or orvano-record's own first write, fail with ENOSPC;
    TMPDIR names no folder at all. Whatever cannot be written is said."""
    env = {"RUN": shlex.join(ctx.launcher), "REC": os.path.join(os.path.dirname(ctx.tools["pellor"]), "orvano-record"),
           "SIM": ctx.simulator, "F": RECORDING, "TMPDIR": "{folder}/missing"}
    return [
        Case("a recording that cannot be written: 125, saying so, the tool untouched", "pellor", env=env, calls=None,
             wrapper=shell('strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=ENOSPC ' + RECORD),
             stdout=V.rssi_line(-71), status=125,
             stderr=not_whole("No space left on device: no more lines, it ends at its last whole line")),
        Case("a recording whose last line cannot be written: 125, saying so", "pellor", env=env, calls=None,
             wrapper=shell('strace -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=2 ' + RECORD),
             stdout=V.rssi_line(-71), status=125,
             stderr=f"orvano-record: {RECORDING}: No space left on device: its end is not written\n".encode()),
        Case("a recording whose first line cannot be written: 125, the command not run", "pellor", env=env, calls=None,
             wrapper=shell('strace -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=1 ' + RECORD
                           + '; status=$?; [ ! -e "$F" ] || echo left; exit $status'),
             status=125, stderr=f"orvano-record: {RECORDING}: No space left on device: nothing recorded, the command not run\n".encode()),
    ]


def FORKER(ctx):  # noqa: N802
    """A user's program that forks after the open, built with the tests."""
    return os.path.join(ctx.libraries or "", "..", "programs", "forks-after-open")


# Recordings kept in recordings/<arch>/, each NAME.rec beside NAME.out,
# what the tool printed, and NAME.command, the command recorded: each
# replays on any architecture to what the tool printed there.
RECORDINGS = os.path.join(os.path.dirname(__file__), "recordings")


def kept_recordings():
    """(arch, name, tool, args, recording, printed) of every kept recording."""
    found = []
    for arch in sorted(os.listdir(RECORDINGS)):
        for entry in sorted(os.listdir(os.path.join(RECORDINGS, arch))):
            if not entry.endswith(".rec"):
                continue
            base = os.path.join(RECORDINGS, arch, entry[:-4])
            with open(base + ".command", encoding="utf-8") as f:
                tool, *args = f.read().split()
            with open(base + ".rec", encoding="utf-8") as f, open(base + ".out", "rb") as g:
                found.append((arch, entry[:-4], tool, args, f.read(), g.read()))
    return found


def replayed_as_printed(ctx):
    return [Case(f"{' '.join([tool, *args])} recorded on {arch} replays as it printed there", tool, args,
                 scenario=recording, stdout=printed, calls=None)
            for arch, _, tool, args, recording, printed in kept_recordings()]


# What tells a replay that is not of the whole recording.
NOT_WHOLE = re.compile(rb"orvano-(replay|sim): .*(is cut|has no end|holds no run|empty: nothing to replay)")


def cut_everywhere(ctx):
    """Each kept recording cut at every byte and replayed with orvano-replay:
    what the tool prints is what it printed on the device, or standard
    error says the recording is not whole. Never another value in silence."""
    replay = os.path.join(os.path.dirname(ctx.tools["pellor"]), "orvano-replay")
    for arch, name, tool, args, recording, printed in kept_recordings():
        row = f"{arch}/{name}.rec cut at every byte replays whole or says it is not"
        if not ctx.chosen(row) or tool not in ctx.tools:
            continue
        check = Checker(ctx, f"{tool}: {row}", row)
        data = recording.encode()
        with tempfile.TemporaryDirectory(prefix="orvano-cut-") as folder:
            cut = os.path.join(folder, "cut.rec")
            for length in range(len(data) + 1):
                with open(cut, "wb") as f:
                    f.write(data[:length])
                done = subprocess.run([*ctx.launcher, replay, cut, *ctx.launcher, ctx.tools[tool], *args],
                                      env=simulator_env(), stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                whole = done.stdout == printed and done.returncode == 0
                check.true(f"cut at {length} of {len(data)} bytes: printed {done.stdout!r:.200}, said {done.stderr!r:.200}",
                           whole or NOT_WHOLE.search(done.stderr))
                check.true(f"the whole recording said it is not: {done.stderr!r}",
                           length < len(data) or whole and not NOT_WHOLE.search(done.stderr))
        check.done()


def run(ctx):
    run_table(ctx, replayed_as_printed(ctx))
    if not ctx.recorder:
        ctx.skip("orvano-record", "it needs the recorder (--recorder)")
        return
    run_table(ctx, cases(ctx))
    unusable = strace_unusable(ctx)
    if unusable:
        ctx.skip("a full file system", unusable)
    else:
        run_table(ctx, full_disk(ctx))
    cut_everywhere(ctx)
