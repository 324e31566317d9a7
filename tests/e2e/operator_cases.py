# SPDX-License-Identifier: MIT
"""orvano-record and orvano-replay as an operator who does not mean well
uses them, or a device that does not help: a note typed above the first
line, a newer copy arriving over the file mid-replay, the file moved
between two runs, a tight umask, a file system whose locks fail, Ctrl-C in
a script's loop, long commands and search paths, files that are no
recording. Whatever happens, a replay answers only what the device said,
and says whatever it cannot."""

import os
import re
import shlex
import sys

import vocabulary as V
from harness import EMPTY_PIPE, RECORD, RECORDING, REPLAY, Line, Many, command_scripts
from orvano_record_cases import not_whole
from vocabulary import OPEN, pellor, script, wakeup

# sh, as the leader of a process group of its own.
IN_A_GROUP_OF_ITS_OWN = (sys.executable, "-c", "import os, sys; os.setpgid(0, 0); os.execvp(sys.argv[1], sys.argv[1:])", "sh")
LEDGER_NAME = shlex.quote("/memfd:orvano-record ledger")
NOTE = "# from unit 17, the afternoon the signal dropped"
REPLAY_SCENARIO = '$RUN "$REPLAY" "$ORVANO_SIM_SCENARIO" "$@"'
NOT_REPLAYED = "orvano-replay: {scenario}: %d of its %d runs not replayed: the command ran fewer tools than were recorded\n"
# A mount namespace whose /proc is empty, made by a user namespace of our
# own: no run could reach orvano-record or orvano-replay there.
WITHOUT_PROC = ("unshare", "-rm", "sh", "-c", 'mount -t tmpfs none /proc && exec "$@"', "sh", "sh")


def frozen_clock(ctx):
    """A library that, preloaded, holds a run's monotonic clock still."""
    return os.path.join(ctx.libraries or "", "..", "programs", "libfrozen-clock.so")


def sim(*lines):
    """A scenario for the simulator behind the recorder: the device."""
    return script(*lines)


def rows(ctx):
    sh = command_scripts(ctx)

    def begun(tool, *args):
        return V.recording_begun(shlex.join([*ctx.launcher, ctx.tools.get(tool, tool), *args]))

    pellor_recording = V.recording(OPEN, pellor(-40), V.CLOSE, begun=begun("pellor"))

    def timed(pellor_at):
        """The pellor recording as version 2 writes it, pellor answered at
        pellor_at seconds after the open."""
        return V.recording(f"{OPEN} at=0.000050 began=2026-12-19T10:04:00.000000Z", f"{pellor(-40)} at={pellor_at}",
                           f"{V.CLOSE} at=123456789012.5", begun=begun("pellor").replace("version=1", "version=2"))
    return [
        sh("a time of 12 digits of seconds is read", REPLAY_SCENARIO, scenario=timed("123456789012.000001"),
           stdout=V.rssi_line(-40)),
        # A recording stays one whatever notes stand above its first line.
        sh("a note and a blank line above the first line leave a recording one", REPLAY_SCENARIO, "tamrick", ["-l"],
           scenario=NOTE + "\n\n" + pellor_recording, stdout=V.location_failure_line(1),
           stderr=f"orvano-replay: {{scenario}}: recorded from another command: {shlex.join([*ctx.launcher, ctx.tools.get('pellor', '')])}\n".encode()
                  + b"orvano-sim: {scenario}: the recording holds no location call: it fails\n"),
        # Files that are no recording, or no whole one: 125, said.
        *[sh(what, REPLAY_SCENARIO, status=125, scenario=text, stderr=f"orvano-replay: {{scenario}}{why}\n".encode())
          for what, text, why in [
              ("a cut recording with a note above it is refused", NOTE + "\n" + pellor_recording[:-4],
               ": the recording is cut: its last line is not whole"),
              ("a byte-order mark before the first line: 125, said", "\ufeff" + pellor_recording,
               ": begins with a byte-order mark, which no call line holds: saved by a text editor?"),
              *[(f"a recording of version {version}: 125, said", pellor_recording.replace("version=1", f"version={version}"),
                 ": made by a newer orvano-record than this one reads (versions 1 to 3)") for version in ["4", "9"]],
              # A time of 13 digits of seconds is none a recording holds.
              ("a time of 13 digits of seconds: 125, said", timed("1234567890123.000001"),
               ":3: not a time in seconds: '1234567890123.000001'"),
              *[(f"a first line of version={version!r}: 125, said", pellor_recording.replace("version=1", f"version={version}"),
                 ": its first line is a recording's with no version this reads") for version in ["0", "abc", ""]],
              ("two recordings joined: the line amid the others named", pellor_recording * 2,
               ":5: a recording's first or last line stands amid its lines: recordings joined into one?"),
              # Its end lost, and another's first line after its runs.
              ("a recording whose last line is another's first: the line named",
               "".join(pellor_recording.splitlines(keepends=True)[:-1]) + pellor_recording.splitlines(keepends=True)[0],
               ":5: a recording's first or last line stands amid its lines: recordings joined into one?"),
              ("random bytes: refused with the line, not as a failing device", "\x7fELF\x01\x01 garbage\n",
               ":1: unknown operation '\\x7fELF\\x01\\x01'")]],
        sh("a file longer than a replay holds is refused at once",
           'truncate -s 1073741825 "$D/huge" && $RUN "$REPLAY" "$D/huge" "$@"', status=125,
           stderr=b"orvano-replay: {folder}/huge: longer than 1073741824 bytes, the most a replay holds\n"),

        # A copy written over the file mid-replay changes nothing.
        sh("a newer copy written over the recording mid-replay changes no answer",
           'cp "$ORVANO_SIM_SCENARIO" "$D/rec" && sed "s/rssi=-4/rssi=-9/" "$D/rec" >"$D/newer" && '
           '$RUN "$REPLAY" "$D/rec" sh -c \'new=$0 rec=$1; shift; "$@"; cat "$new" >"$rec"; "$@"\' "$D/newer" "$D/rec" "$@"',
           scenario=V.recording(OPEN, pellor(-40), V.CLOSE, OPEN, pellor(-41), V.CLOSE, begun=begun("pellor")),
           stdout=V.rssi_line(-40) + V.rssi_line(-41),
           stderr=re.compile(rb"orvano-replay: \S+/rec: recorded from another command: .*\n")),
        # Asked more than was recorded: the last answer repeats, said once.
        # Enter comes once the tool has asked past the five wakeup calls
        # recorded (the open and six), when the replay has said so.
        sh("calls past what was recorded repeat the last answer, said once", REPLAY_SCENARIO, "sodrel", stdin=EMPTY_PIPE,
           ends=Line(after_calls=7), scenario=V.recording(OPEN, wakeup(0, 5) + " calls=5", V.CLOSE, begun=begun("sodrel")),
           stdout=V.PROMPT + V.pagecount_line(5), calls=[OPEN, Many(wakeup(0, 5)), V.CLOSE],
           stderr=b"orvano-sim: {scenario}: the run asks more wakeup calls than the recording holds: the last answer repeats\n"),
        sh("recorded runs the replay never reached are counted", REPLAY_SCENARIO,
           scenario=V.recording(OPEN, pellor(-40), V.CLOSE, OPEN, V.count(3), V.CLOSE, OPEN, pellor(-5), V.CLOSE,
                                begun=begun("pellor")),
           stdout=V.rssi_line(-40), stderr=(NOT_REPLAYED % (2, 3)).encode()),
        # One run recorded, and a command of two tools, or of none: each
        # says "1 run".
        *[sh(f"one run recorded and a command of {tools}: said of 1 run", '$RUN "$REPLAY" "$ORVANO_SIM_SCENARIO" ' + command,
             scenario=pellor_recording, stdout=stdout, status=code,
             stderr=f"orvano-replay: {{scenario}}: recorded from another command: {shlex.join([*ctx.launcher, ctx.tools.get('pellor', '')])}\n"
                    .encode() + said)
          for tools, command, stdout, code, said in [
              ("two tools", 'sh -c \'"$@"; "$@"\' sh "$@"', V.rssi_line(-40) + V.open_failure_line(1), 255,
               b"orvano-sim: {scenario}: the recording holds 1 run, all replayed: none for this one\n"),
              ("no tool", "true", b"", 0,
               b"orvano-replay: {scenario}: 1 of its 1 run not replayed: the command ran fewer tools than were recorded\n")]],

        # The file moved away and replaced between two runs: the later run
        # still goes into the recording begun, and orvano-record says where
        # it no longer is.
        sh("the recording moved and replaced between two runs keeps both runs, and says it is gone",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'"$@"; mv "$0" "$0.moved"; echo planted >"$0"; "$@"\' "$F" "$@"; '
           'echo "status $?"; cat "$F"; grep -c "^open" "$F.moved"; tail -n 1 "$F.moved"',
           stdout=V.rssi_line(-71) * 2 + b"status 125\nplanted\n2\n" + V.recording_end().encode() + b"\n",
           stderr=f"orvano-record: {RECORDING}: moved, deleted or replaced while the command ran: the recording is no longer there\n".encode()),
        sh("under a tight umask the recording is its owner's to read and write, and whole",
           'umask 0377 && ' + RECORD + ' && stat -c %a "$F" && grep -c "^open" "$F"', stdout=V.rssi_line(-71) + b"600\n1\n"),
        # Names not used by the command need no current folder.
        sh("a deleted working folder refuses no command whose names are absolute",
           'mkdir "$D/gone" && cd "$D/gone" && rmdir "$D/gone" && ' + RECORD + ' && ' + REPLAY, stdout=V.rssi_line(-71) * 2),
        sh("a deleted working folder refuses a relative name, saying so",
           'mkdir "$D/gone" && cd "$D/gone" && rmdir "$D/gone" && $RUN "$REC" -o rel.rec -l "$SIM" "$@"', status=125,
           stderr=b"orvano-record: rel.rec: cannot tell the current folder it is in: No such file or directory\n"),
        sh("-o with a name longer than a path may be is refused, the command not run",
           '$RUN "$REC" -o "$D/$(printf "%05000d" 0)" -l "$SIM" "$@"', status=125,
           stderr=re.compile(rb"orvano-record: \S+/0{5000}: File name too long\n")),
        sh("-o / is refused as a recording that is always new", '$RUN "$REC" -o / -l "$SIM" "$@"', status=125,
           # qemu-user says the folder is one, the kernel that it exists.
           stderr=re.compile(rb"orvano-record: /: (File exists: a recording is always a new file|Is a directory)\n")),
        sh("without -o the name is the command's base name", 'cd "$D" && $RUN "$REC" -l "$SIM" "$@" 2>/dev/null && ls',
           stdout=re.compile(re.escape(V.rssi_line(-71)) + re.escape(os.path.basename(([*ctx.launcher, "pellor"])[0]).encode())
                             + rb"-[0-9]{8}T[0-9]{6}Z-[0-9]+\.rec\n")),
        sh("standard input closed records as the tool runs", RECORD + ' <&- && ' + REPLAY, stdout=V.rssi_line(-71) * 2),

        # Ctrl-C in a script's loop stops the loop, as with the tool alone:
        # orvano-record and orvano-replay die of the command's signal.
        *[sh(f"Ctrl-C in a script's loop over {command} stops the loop",
             'for f in a b c; do ' + words + ' sh -c "kill -INT 0; sleep 5"; echo "$f $?"; done; echo "the loop ran on"',
             shell=("setsid", "-w", "bash"), status=-2, scenario=script(OPEN, pellor(-40)), stderr=stderr)
          for command, words, stderr in [
              ("orvano-record", '$RUN "$REC" -o "$D/$f" -l "$SIM"',
               b"orvano-record: {folder}/a: nothing recorded: no call reached the recorder\n"),
              ("orvano-replay", '$RUN "$REPLAY" "$ORVANO_SIM_SCENARIO"', b"")]],
        # A signal that comes once the command has ended reaches no one
        # else: orvano-record's own line into a reader gone.
        sh("a signal after the command has ended reaches no one else",
           '$RUN "$REC" -o "$F" -l "$SIM" true 2>&1 | :; echo survived', stdout=b"survived\n"),

        # Long commands and search paths are kept whole.
        sh("a long command is recorded whole, and replayed as the same",
           'long=$(printf "%09000d" 0) && ' + RECORD.replace('"$@"', 'sh -c \'"$@"\' "$long" "$@"')
           + ' && ' + REPLAY.replace('"$@"', 'sh -c \'"$@"\' "$long" "$@"'),
           stdout=V.rssi_line(-71) * 2),
        # A quote or a backslash in the tool's name, escaped in the
        # recording's first line, is the same command replayed.
        *[sh(f"a tool whose name holds {what} replays as the same command",
             f'cp "$PELLOR" "$D/{name}" && $RUN "$REC" -o "$F" -l "$SIM" "$D/{name}" && $RUN "$REPLAY" "$F" "$D/{name}"',
             stdout=V.rssi_line(-71) * 2, requires=("native",))
          for what, name in [("a quote", 'pel\\"lor'), ("a backslash", "pel\\\\lor")]],
        # A first line longer than a file-size limit lets be written: the
        # limit said, nothing recorded, never a death by SIGXFSZ. The limit
        # (10 or 20 KiB, as the shell counts blocks) lies past the first
        # 8 KiB written of the line, which is 30 KB long.
        sh("a first line past the file-size limit: 125, said, the command not run",
           'ulimit -f 20; long=$(printf "%030000d" 0); ' + RECORD.replace('"$@"', 'sh -c \'"$@"\' "$long" "$@"')
           + '; echo "status $?"; ls "$D"', stdout=b"status 125\n", requires=("not-valgrind-tmpdir",),
           stderr=f"orvano-record: {RECORDING}: File too large: nothing recorded, the command not run\n".encode()),
        # The count of a run of calls alike is written back every 1024
        # calls: a tool killed after 1,500 (at its 1,501st poll of its
        # input) leaves the count of the 1,025th. Its clock held still, so
        # that a slow machine's second does not write the count first.
        sh("a tool killed after 1,500 calls alike leaves the count written at the 1,025th",
           'mkfifo "$D/in" && exec 3<>"$D/in" && LD_PRELOAD=' + shlex.quote(frozen_clock(ctx)) + ' strace -f -o /dev/null -e trace=/select '
           '-e inject=/select:signal=SIGKILL:when=1501 ' + RECORD + ' <"$D/in" >/dev/null; echo "status $?"; '
           'grep -o " calls=[0-9]*" "$F"', "sodrel", scenario=script(OPEN, wakeup(0, 5)),
           stdout=b"status 137\n calls=0000001025\n", stderr=b"Killed\n", requires=("strace", "native", "test-programs")),
        # Ctrl-Z stops orvano-record as it stops its command; SIGTSTP sent
        # to orvano-record alone stops the command too, then orvano-record
        # itself (T), so that a shell waiting on it sees its job stop, and
        # SIGCONT to orvano-record alone continues both: Enter then ends
        # both. The line runs in a process group of its own, below the
        # runner's: in an orphaned one (a suite started by setsid, as a
        # builder may), the kernel throws a stop signal away.
        sh("SIGTSTP sent to orvano-record stops the command and orvano-record, SIGCONT continues both",
           'mkfifo "$D/in" && exec 3<>"$D/in" && { ' + RECORD + ' <"$D/in" >/dev/null & } && rec=$! && '
           'until grep -qs "^wakeup" "$F"; do sleep 0.05; done && kill -TSTP $rec && '
           'until ps -o stat= -p $rec | grep -q "^T" && ps -o stat= --ppid $rec | grep -q "^T"; do sleep 0.05; done; '
           'ps -o stat= -p $rec | cut -c 1; ps -o stat= --ppid $rec | cut -c 1; kill -CONT $rec; echo >&3; wait $rec; echo "status $?"',
           "sodrel", scenario=script(OPEN, wakeup(0, 5)), stdout=b"T\nT\nstatus 0\n", requires=("native", "not-valgrind-stop"),
           shell=IN_A_GROUP_OF_ITS_OWN),
        # A run that names the ledger with a secret not its own, though it
        # differs in the last digit alone, writes nothing into the recording.
        sh("a run whose secret differs in its last digit is kept out of the recording",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'secret=$ORVANO_RECORD_SECRET; last=${secret#"${secret%?}"}; '
           '[ "$last" = 0 ] && other=1 || other=0; ORVANO_RECORD_SECRET=${secret%?}$other exec "$@"\' sh "$@"',
           stdout=V.rssi_line(-71),
           stderr=f"orvano-recorder: {RECORDING}: the descriptors orvano-record hands its runs are not open here "
                  f"(a program in between closed them): no lines from this run\n"
                  f"orvano-record: {RECORDING}: nothing recorded: no call reached the recorder\n".encode()),
        # A run's origin (began=), what its timeline's times count from, is
        # the wall clock's time during the run.
        sh("a recording's origin is the wall clock's time of its run",
           'before=$(date -u +%s) && ' + RECORD + ' && after=$(date -u +%s) && '
           'began=$(sed -n "s/.* began=\\([^ ]*\\).*/\\1/p" "$F") && at=$(date -u -d "$began" +%s) && '
           '[ "$at" -ge "$before" ] && [ "$at" -le "$after" ] && echo "began within the run"',
           stdout=V.rssi_line(-71) + b"began within the run\n"),
        # The replay's private copy lays its runs out in one write, which a
        # full disk refuses: said, 125, the command not run.
        sh("a replay whose runs a full disk keeps from being laid out says so: 125",
           'strace -o /dev/null -e trace=/^pwrite -e inject=/^pwrite:error=ENOSPC:when=1 ' + REPLAY_SCENARIO,
           scenario=pellor_recording, status=125, requires=("strace", "native"),
           stderr=b"orvano-replay: cannot lay out the runs: No space left on device\n"),
        # (Under an emulator the first word is the emulator's.)
        sh("a tool in a folder with a blank in its name is the same tool elsewhere",
           'mkdir "$D/my tools" && cp "$PELLOR" "$D/my tools/" && $RUN "$REC" -o "$F" -l "$SIM" "$D/my tools/pellor" && ' + REPLAY,
           stdout=V.rssi_line(-71) * 2, requires=("native", "not-valgrind-words")),
        # A name as long as a file's may be is compared whole.
        sh("a tool of a 255-byte name is the same tool elsewhere",
           f'mkdir "$D/a" "$D/b" && cp "$PELLOR" "$D/a/{"p" * 255}" && cp "$PELLOR" "$D/b/{"p" * 255}" && '
           + RECORD.replace('"$@"', f'"$D/a/{"p" * 255}"') + " && " + REPLAY.replace('"$@"', f'"$D/b/{"p" * 255}"'),
           stdout=V.rssi_line(-71) * 2, requires=("native",)),
        *[sh(f"a search path over 8 KiB reaches the command whole through {command}",
             'long=$(printf "/none%09000d" 0) && ' + before + 'LD_LIBRARY_PATH="$long:$SIMDIR" $RUN "$' + command
             + '" ' + words + ' sh -c \'case "$LD_LIBRARY_PATH" in *":$0:$1") echo whole;; *) echo cut;; esac\' "$long" "$SIMDIR"',
             stdout=b"whole\n", stderr=stderr)
          for command, before, words, stderr in [
              ("REC", "", '-o "$F" -l "$SIM"', f"orvano-record: {RECORDING}: nothing recorded: no call reached the recorder\n".encode()),
              ("REPLAY", 'printf "pellor -> 0 rssi=-1\\n" >"$D/s" && ', '"$D/s"', b"")]],

        # What -i shows is what a shell takes.
        sh("orvano-replay -i shows the command as a shell takes it",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'printf "%s\\n" "$0" >/dev/null; exec "$@"\' "a \\"b\\"" "$@"'
           ' && $RUN "$REPLAY" -i "$F" | sed -n "s/^  command: //p"',
           stdout=re.compile(re.escape(V.rssi_line(-71)) + rb"sh -c 'printf \"%s\\n\" \"\$0\" >/dev/null; exec \"\$@\"' "
                             rb"'a \"b\"' (\S+ )*\S+/pellor\n")),

        # Without /proc (qemu-user itself needs it, and so does the
        # sanitizers' runtime).
        sh("without /proc nothing is recorded, the command not run", RECORD + '; status=$?; [ ! -e "$F" ] || echo left; exit $status',
           shell=WITHOUT_PROC, status=125, requires=("user-namespace", "native", "not-sanitized", "not-valgrind-proc"),
           stderr=re.compile(rb"orvano-record: cannot find the recorder's liborvano\.so beside \S+: none found: "
                             rb"/proc/self/exe: No such file or directory\n")),
        sh("without /proc nothing is replayed, the command not run", REPLAY_SCENARIO, shell=WITHOUT_PROC, status=125,
           scenario=script(OPEN, pellor(-40)), requires=("user-namespace", "native", "not-sanitized", "not-valgrind-proc"),
           stderr=b"orvano-replay: no simulator to replay against: none found: /proc/self/exe: No such file or directory\n"),

        # A run as another user writes through the descriptors it
        # inherits, which no change of user takes away.
        sh("a run as another user is recorded",
           '$RUN "$REC" -o "$F" -l "$SIM" setpriv --reuid=65534 --regid=65534 --clear-groups "$@" && grep -c "^pellor" "$F"',
           stdout=V.rssi_line(-71) + b"1\n", requires=("another-user", "native")),
        # In a folder others may write, without the sticky bit, a name may
        # change hands between its check and its removal: nothing is removed.
        sh("in a folder others may write, an empty recording is left, saying so",
           'mkdir -m 777 "$D/shared" && $RUN "$REC" -o "$D/shared/r" -l "$SIM" true; ls "$D/shared"', stdout=b"r\n",
           stderr=b"orvano-record: {folder}/shared/r: nothing recorded: no call reached the recorder; the file is left: "
                  b"its folder is others' to write, where a name may change hands\n"),
        sh("a FIFO is refused at once, never waited on", 'mkfifo "$D/fifo" && $RUN "$REPLAY" "$D/fifo" "$@"', status=125,
           stderr=b"orvano-replay: {folder}/fifo: not a file\n"),
        sh("orvano-replay -i shows a control byte escaped as a shell takes it, the line one line",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'exec "$@"\' "$(printf "\\033[31mred")" "$@"'
           ' && $RUN "$REPLAY" -i "$F" | sed -n "s/^  command: //p"',
           stdout=re.compile(re.escape(V.rssi_line(-71)) + rb"sh -c 'exec \"\$@\"' \$'\\x1b\[31mred' (\S+ )*\S+/pellor\n")),

        # What strace makes fail: a file system whose locks fail, a fork the
        # system refuses, a write a run cannot finish.
        sh("a recording a run could not finish gets no end, and its replay says so",
           'strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=ENOSPC:when=2 ' + RECORD
           + '; echo "status $?"; $RUN "$REPLAY" -i "$F" | tail -n 1', stdout=V.rssi_line(-71)
           + b"status 125\n  end: none: the command was stopped before it ended, or a run could not finish the recording\n",
           requires=("strace",), stderr=not_whole("No space left on device: no more lines, it ends at its last whole line")),
        # The lock is the ledger's (a record lock); strace -P picks its
        # calls out by the ledger's name, orvano-record's fourth (after its
        # copy above 9, its seals, its inheritance) the lock at the end.
        sh("a lock orvano-record cannot take is told as it is",
           f'strace -o /dev/null -P {LEDGER_NAME} -e trace=fcntl -e inject=fcntl:error=ENOLCK:when=4 ' + RECORD, status=125,
           stdout=V.rssi_line(-71), requires=("strace",),
           stderr=f"orvano-record: {RECORDING}: cannot tell whether a run still writes it: No locks available: "
                  "its end is not written\n".encode()),
        sh("locks that fail in a run are told as they are",
           RECORD.replace('"$@"', f'strace -f -o /dev/null -P {LEDGER_NAME} -e trace=fcntl -e inject=fcntl:error=ENOLCK "$@"'),
           status=125, stdout=V.rssi_line(-71), requires=("strace",),
           stderr=not_whole("cannot keep other runs out of it: No locks available: no lines from this run", run=None)),
        # (qemu-user needs a thread of its own to start a program.)
        sh("a fork the system refuses: cannot start, said",
           'strace -o /dev/null -e trace=clone,clone3 -e inject=clone,clone3:error=EAGAIN ' + RECORD, status=125,
           requires=("strace", "native"),
           stderr=re.compile(rb"orvano-record: cannot start \S+/pellor: Resource temporarily unavailable\n")),
    ]
