# SPDX-License-Identifier: MIT
"""orvano-record, run as an operator runs it: a tool recorded, then
replayed from its recording, prints the same, whatever folder the command
moves to, however many tools it runs; the command's status passes through
(128+N for a signal), its signals and the caller's ignored ones stay its
own; a recording that cannot be made or is not whole ends with 125 and one
line naming the file and the reason."""

import os
import re
import shlex
import sys

import vocabulary as V
from harness import RECORD, RECORDING, REPLAY, command_scripts, ledger_offset
from vocabulary import OPEN, pellor, script, status, wakeup

STAMPED = rb"sh-[0-9]{8}T[0-9]{6}Z-[0-9]+\.rec"
NOTHING_RECORDED = f"orvano-record: {RECORDING}: nothing recorded: no call reached the recorder\n"
# The line's status, once it has said whether the recording was left.
LEFT = '; status=$?; [ ! -e "$F" ] || echo left; exit $status'
# A full file system, as strace makes one: the recorder's writes into the
# recording, or orvano-record's own first write, fail with ENOSPC; TMPDIR
# names no folder at all. Whatever cannot be written is said.
# A recording's lines without the times that vary from run to run.
UNTIMED = "sed -E 's/ (at|began)=[^ ]*//g; s/ program=\"([^\"\\\\]|\\\\.)*\"( shortened=[0-9]+)?//'"
# A run in PID and network namespaces of its own, as a container runs it.
IN_NAMESPACES = "unshare -r -n -p -f --mount-proc"
FULL_DISK = {"env": {"TMPDIR": "{folder}/missing"}, "requires": ("strace",)}
PYTHON = shlex.quote(sys.executable)
# What a run killed in the middle of a write leaves: the ledger's mark of
# it (its writing: run 1) and half of its line.
HALF_LINE = PYTHON + " -c " + shlex.quote(
    "import mmap, os, struct; m = mmap.mmap(int(os.environ['ORVANO_RECORD_LEDGER']), 4096); "
    f"struct.pack_into('=I', m, {ledger_offset('writing')}, 1); "
    "r = int(os.environ['ORVANO_RECORD_DESCRIPTOR']); os.lseek(r, 0, os.SEEK_END); os.write(r, b'pellor -> 0 rs')")
# A user's program that ends without closing the framework: pellor's
# calls, as many as its first argument, then an orderly exit.
NO_CLOSE = PYTHON + " -c " + shlex.quote(
    "import ctypes, sys; lib = ctypes.CDLL('liborvano.so'); r = ctypes.c_int16(); lib.VELK_Open(); "
    "[lib.VELK_Pellor(ctypes.byref(r)) for _ in range(int(sys.argv[1]))]")
# A user's program that checks the framework at its start, closes it,
# then forks a child that opens it again: a run of its own.
FORKS_AFTER_CLOSE = PYTHON + " -c " + shlex.quote(
    "import ctypes, os; lib = ctypes.CDLL('liborvano.so'); r = ctypes.c_int16(); "
    "lib.VELK_Open(); lib.VELK_Pellor(ctypes.byref(r)); lib.VELK_Close(); child = os.fork(); "
    "lib.VELK_Open() if child == 0 else os.waitpid(child, 0); "
    "child == 0 and (lib.VELK_Pellor(ctypes.byref(r)), lib.VELK_Close(), os._exit(0))")
# A user's program that loses its lock while it lives: once open, it
# closes a descriptor of the ledger (any one: a record lock is the
# process's), says so in the folder named, and waits there for go.
LOSES_LOCK = PYTHON + " -c " + shlex.quote(
    "import ctypes, os, sys; lib = ctypes.CDLL('liborvano.so'); r = ctypes.c_int16(); lib.VELK_Open(); "
    "lib.VELK_Pellor(ctypes.byref(r)); os.close(os.dup(int(os.environ['ORVANO_RECORD_LEDGER']))); "
    "open(sys.argv[1] + '/ready', 'w').close(); open(sys.argv[1] + '/go').read(); "
    "lib.VELK_Pellor(ctypes.byref(r)); lib.VELK_Close()")
# A copy of a library (its first argument, into its second) whose
# VELK_Open is its last dynamic symbol: the names of that entry and of
# VELK_Open's swapped, as a file is read (a loader's hash would miss them).
OPEN_LAST = PYTHON + " -c " + shlex.quote(
    "import struct, sys; b = bytearray(open(sys.argv[1], 'rb').read()); wide = b[4] == 2; "
    "table, = struct.unpack_from('<Q' if wide else '<I', b, 0x28 if wide else 0x20); "
    "size, count = struct.unpack_from('<HH', b, 0x3A if wide else 0x2E); "
    "section = lambda i: struct.unpack_from('<IIQQQQI' if wide else '<IIIIIII', b, table + i * size); "
    "symbols = next(s for s in map(section, range(count)) if s[1] == 11); names = section(symbols[6])[4]; "
    "at = list(range(symbols[4], symbols[4] + symbols[5], 24 if wide else 16)); "
    "name = lambda o: bytes(b[names + struct.unpack_from('<I', b, o)[0]:]).split(b'\\0')[0]; "
    "o = next(o for o in at if name(o) == b'VELK_Open'); last = at[-1]; "
    "b[o:o + 4], b[last:last + 4] = b[last:last + 4], b[o:o + 4]; open(sys.argv[2], 'wb').write(b)")
# A root of its own, in a mount namespace: the system's folders and the
# build's bound in, but /bin and /usr/bin folders of its own, apart as
# where /usr is not merged, holding a copy of true each; the body runs
# there with $r the root, $chroot the way in.
def own_root(body, mode="755"):
    return "unshare -rm sh -c " + shlex.quote(
        f'r="$0/root" && mkdir -m {mode} "$r" && mkdir -p "$r/proc" "$r/bin" "$r/usr/bin" && mount --rbind /proc "$r/proc" && '
        'for p in /usr/* /lib /lib32 /lib64 /libx32 /etc "$REC" "$SIM" "$RECDIR"; do t=${p#/}; '
        '[ "${t%%/*}" = usr ] || t=${t%%/*}; t=/$t; [ -e "$r$t" ] || [ -L "$r$t" ] || { [ ! -e "$t" ] && [ ! -L "$t" ]; } '
        '|| if [ -L "$t" ]; then ln -s "$(readlink "$t")" "$r$t"; else mkdir -p "$r$t" && mount --rbind "$t" "$r$t"; fi || exit; done; '
        '[ -e "$r$REC" ] || cp "$REC" "$r$REC" || exit; cp /bin/true "$r/bin/orvano-in-bin" && cp /bin/true "$r/usr/bin/orvano-in-usr-bin" && '
        'chroot=$(command -v chroot) || exit; ' + body) + ' "$D"'

# A command of some 1.1 MB, under the kernel's limit, whose first line
# would be 4.3 MB once escaped, past the 4 MiB a reader takes: sh, nine
# words of 120,000 bytes of \x01, --, then the tool: LONG_WORDS sets $@
# to those words, SKIPPING runs them.
LONG_WORDS = ('w=$(head -c 120000 /dev/zero | tr "\\0" "\\001") && set -- -- "$@" && '
              'for _ in 1 2 3 4 5 6 7 8 9; do set -- "$w" "$@"; done && ')
SKIPPING = 'sh -c \'while [ "$1" != -- ]; do shift; done; shift; exec "$@"\' sh "$@"'

# The same, once the command has ended: it says its process ID once its
# lock has gone, calls again at go, and says when it is done.
LOSES_LOCK_AT_THE_END = PYTHON + " -c " + shlex.quote(
    "import ctypes, os, sys; lib = ctypes.CDLL('liborvano.so'); r = ctypes.c_int16(); lib.VELK_Open(); "
    "lib.VELK_Pellor(ctypes.byref(r)); os.close(os.dup(int(os.environ['ORVANO_RECORD_LEDGER']))); "
    "open(sys.argv[1] + '/pid', 'w').write(str(os.getpid())); open(sys.argv[1] + '/go').read(); "
    "lib.VELK_Pellor(ctypes.byref(r)); lib.VELK_Close(); open(sys.argv[1] + '/done', 'w').close()")


def not_whole(reason, tool="pellor", run="1 of 1"):
    """orvano-record's line for a recording that is not whole, naming the
    run: by its number when it had counted itself in (run=None: kept out
    before it could), its tool and its process as it saw itself."""
    which = rf"run {re.escape(run)} \({re.escape(tool)}, process \d+\)" if run else rf"a run of {re.escape(tool)} \(process \d+\)"
    return re.compile(b"orvano-record: the recording is not whole: " + which.encode() + rb": \S+/recording: "
                      + re.escape(reason.encode()) + b"\n")


def forker(ctx):
    """A user's program that forks after the open, built with the tests."""
    return os.path.join(ctx.libraries or "", "..", "programs", "forks-after-open")


def rows(ctx):
    sh = command_scripts(ctx)
    recorder_itself = os.path.join(ctx.recorder or "", "liborvano.so")
    without_open = os.path.join(ctx.libraries or "", "without-VELK_Open", "liborvano.so")
    long_screen = b"x" * 1000
    return [
        *[sh(f"{tool} {' '.join(args)} recorded, then replayed, prints the same".replace("  ", " "), RECORD + " && " + REPLAY,
             tool, args, stdout=stdout * 2)
          for tool, args, stdout in [("pellor", [], V.rssi_line(-71)), ("tamrick", ["-n"], V.count_line(3)),
                                     ("tamrick", ["-l"], V.location_lines(57.70887, 11.97456))]],
        # Standard input is the command's own: typed ahead, it ends sodrel.
        sh("sodrel recorded ends on its input, then replays the same", RECORD + " && " + REPLAY, "sodrel", stdin=b"\n",
           stdout=V.PROMPT * 2),
        # sodrel polled, recorded and replayed: Enter comes once its readings
        # are all printed (into a file, watched), and is read back before
        # the next run; the last reading repeats, there as here. The reset
        # it asks for after 100 is recorded, or the replay would report it.
        sh("sodrel polled, recorded, then replayed, prints the same",
           'mkfifo "$D/in" && exec 3<>"$D/in" && for command in ' + shlex.quote(RECORD) + ' ' + shlex.quote(REPLAY)
           + '; do : >"$D/out"; eval "$command" <"$D/in" >"$D/out" & until grep -q "^Pagecount -> 3$" "$D/out"; '
           'do sleep 0.05; done; echo >&3; wait $! || exit; read -r _ <&3; cat "$D/out"; done', "sodrel",
           scenario=script(OPEN, wakeup(0, 1), wakeup(0, 100), wakeup(1, 3, result=3), wakeup(0, 3)),
           # Polling as fast as it can, the replay may ask more than was
           # recorded: the last reading repeats, and that is said.
           stderr=re.compile(rb"(orvano-sim: \S+/recording: the run asks more wakeup calls than the recording holds: "
                             rb"the last answer repeats\n)?"),
           stdout=(V.PROMPT + V.pagecount_line(1) + V.pagecount_line(100) + V.call_failure_line(3, V.WAKEUP_CALL)
                   + V.pagecount_line(3)) * 2),
        # Identical calls in a row take two lines, the second counting the
        # rest: an hour of polling stays small.
        sh("identical calls are folded into a counted line", RECORD + ' && grep -c "" "$F" && grep -o "calls=[0-9]*" "$F"',
           "minvast", ["1"], scenario=script(OPEN, status(b"x\n") + " calls=3", status(result=9), V.CLOSE),
           stdout=b"x\n" * 3 + V.QUERY_FAILURE + b"7\ncalls=0000000002\n"),
        sh("the recording is readable by its owner alone", RECORD + ' && stat -c %a "$F"', stdout=V.rssi_line(-71) + b"600\n"),
        # The first line says what the recording is, the last that it is whole.
        sh("the recording says what it holds, and orvano-replay -i shows it", RECORD + ' && $RUN "$REPLAY" -i "$F"',
           stdout=re.compile(re.escape(V.rssi_line(-71)) + rb"/\S+/recording: a recording made by "
                             rb"orvano-record, version 3\n  command: (.* )?\S+/pellor\n  machine: \S+\n"
                             rb"  time: 20[0-9-]{8}T[0-9:]{8}Z\n  library: \S+/liborvano\.so\n  runs: 1\n"
                             rb"    run 1: (\S+/)?pellor\n  end: status=0\n")),

        # Refused before the command runs: 125, one line, nothing made.
        *[sh(f"{what}: 125, the command not run", before + RECORD, status=125, stderr=stderr)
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
              # Its mark found wherever it lies, across the blocks it is read by too.
              ("a file holding the recorder's mark across its first 64 KiB named as the framework's library",
               '{ head -c 65530 /dev/zero && printf orvanoRecorderMark; } >"$D/marked.so" && SIM="$D/marked.so" && ',
               b"orvano-record: {folder}/marked.so is a recorder, not the framework's library\n"),
              ("-o with an empty name, an unset variable in a script", 'F="" && ',
               b"orvano-record: -o names no file: give the recording a name\n"),
              ("-l with an empty name", 'SIM="" && ', b"orvano-record: -l names no library: give the framework's library a name\n"),
              ("-l naming no file", 'SIM="$D/none.so" && ', b"orvano-record: {folder}/none.so: No such file or directory\n"),
              ("-l naming a file that is no library", 'SIM=/etc/passwd && ',
               b"orvano-record: /etc/passwd is no framework library: not a shared library for this machine: the command not run\n"),
              # Never read: a FIFO would hold the open, /dev/zero the read, for ever.
              ("-l naming a FIFO", 'mkfifo "$D/fifo" && SIM="$D/fifo" && ',
               b"orvano-record: {folder}/fifo is no framework library: not a shared library for this machine: the command not run\n"),
              ("-l naming /dev/zero", 'SIM=/dev/zero && ',
               b"orvano-record: /dev/zero is no framework library: not a shared library for this machine: the command not run\n"),
          ]],
        # Without -l, a liborvano.so on the search path that is no file (in
        # a folder others may write, anyone may plant one) is passed over.
        *[sh(f"without -l, a liborvano.so on the search path that is {what} is passed over", plant
             + ' && LD_LIBRARY_PATH="$D:$SIMDIR" $RUN "$REC" -o "$F" "$@" && head -n 1 "$F" | grep -F "library=\\"$(realpath "$SIM")\\"" >/dev/null'
             ' && echo "the simulator recorded"', stdout=V.rssi_line(-71) + b"the simulator recorded\n")
          for what, plant in [("a FIFO", 'mkfifo "$D/liborvano.so"'), ("/dev/zero", 'ln -s /dev/zero "$D/liborvano.so"')]],
        # The file made is removed, whatever step after it fails.
        sh("a recording whose descriptor cannot be moved off 0 to 2: 125, nothing left",
           "strace -o /dev/null -e trace=fcntl -e inject=fcntl:error=EMFILE " + RECORD + LEFT, status=125, requires=("strace",),
           stderr=f"orvano-record: {RECORDING}: Too many open files: nothing recorded, the command not run\n".encode()),
        sh("-l naming a library that gives no VELK_Open: 125, the command not run", f'SIM={shlex.quote(without_open)} && ' + RECORD,
           status=125, requires=("libraries",),
           stderr=f"orvano-record: {without_open} is no framework library: it gives no VELK_Open: the command not run\n".encode()),
        *[sh(f"orvano-record {words or 'alone'}: the usage, 125", '$RUN "$REC" ' + words, status=125,
             stderr=re.compile(rb"(\S*" + re.escape(said) + rb")?usage: orvano-record \[-o FILE\] \[-l LIBRARY\] COMMAND \[ARGUMENT\.\.\.\]\n"))
          for words, said in [("", b""), ('-o "$F"', b""), ("-x pellor", b"/orvano-record: invalid option -- 'x'\n")]],
        sh("-l naming a library whose VELK_Open is its last dynamic symbol takes it as the framework",
           OPEN_LAST + ' "$SIM" "$D/liborvano.so" && $RUN "$REC" -o "$F" -l "$D/liborvano.so" true', stderr=NOTHING_RECORDED.encode()),
        sh("a copy of orvano-record without its recorder library: 125, the command not run",
           'cp "$REC" "$D/" && $RUN "$D/orvano-record" -o "$F" -l "$SIM" "$@"', status=125,
           stderr=re.compile(rb"orvano-record: cannot find the recorder's liborvano\.so beside \S+/orvano-record: none at "
                             rb"\S+/orvano-recorder/liborvano\.so or \S+/recorder/lib/liborvano\.so\n")),

        # The command's status, and its signals, are its own.
        sh("the command's status is its own; no call, nothing recorded, nothing left", RECORD + LEFT, "minvast",
           stdout=V.USAGE, status=254, stderr=NOTHING_RECORDED.encode()),
        *[sh(f"a command {why}: {code}, said", before + '$RUN "$REC" -o "$F" -l "$SIM" "$D/' + name + '"' + LEFT, status=code,
             stderr=f"orvano-record: {{folder}}/{name}: {reason}\n".encode())
          for why, code, before, name, reason in [
              ("that cannot be found", 127, "", "missing", "No such file or directory"),
              ("that cannot be run", 126, 'touch "$D/plain" && ', "plain", "Permission denied")]],
        # A script without "#!" the kernel cannot run: /bin/sh runs it, as
        # execvp, env and nice run it, its path as its $0, named in full or
        # found on PATH; recorded, then replayed.
        *[sh(f"a script without #! {how} is run by /bin/sh, recorded and replayed",
             'printf \'echo "$0 [$1]"; shift; "$@"\\n\' >"$D/orvano-script" && chmod +x "$D/orvano-script" && ' + before
             + RECORD.replace('"$@"', name + ' a "$@"') + ' && ' + REPLAY.replace('"$@"', name + ' a "$@"'),
             stdout=(b"{folder}/orvano-script [a]\n" + V.rssi_line(-71)) * 2)
          for how, before, name in [("named in full", "", '"$D/orvano-script"'),
                                    ("found on PATH", 'export PATH="$D:$PATH" && ', "orvano-script")]],
        # With PATH unset or empty, as a shell: /bin, then /usr/bin, which
        # where /usr is not merged hold programs apart.
        sh("a bare name with PATH unset or empty is looked for in /bin and /usr/bin, apart where /usr is not merged",
           own_root('for unset in "-u PATH" "PATH="; do for c in orvano-in-bin orvano-in-usr-bin; do '
                    'env $unset "$chroot" "$r" "$REC" -o /rec -l "$SIM" $c; echo "$c $?"; done; done'),
           stdout=b"orvano-in-bin 0\norvano-in-usr-bin 0\n" * 2, requires=("user-namespace", "native"),
           stderr=b"orvano-record: /rec: nothing recorded: no call reached the recorder\n" * 4),
        # Directly in /, the file's folder is / itself: a recording of
        # nothing is removed when / is its owner's alone to write, left
        # when others may write there.
        *[sh(f"-o /NAME, directly in a / {whose}: a recording of nothing is {what}",
             own_root('"$chroot" "$r" "$REC" -o /rec -l "$SIM" /bin/orvano-in-bin; echo "status $?"; [ ! -e "$r/rec" ] || echo left',
                      mode), stdout=b"status 0\n" + left, requires=("user-namespace", "native"),
             stderr=b"orvano-record: /rec: nothing recorded: no call reached the recorder" + said + b"\n")
          for whose, mode, what, left, said in [
              ("its owner's alone to write", "755", "removed", b"", b""),
              ("others may write", "777", "left, saying so", b"left\n",
               b"; the file is left: its folder is others' to write, where a name may change hands")]],
        # A bare name is looked for on PATH, as a shell looks for it.
        *[sh(f"a command on PATH {why}: {code}, said", before + 'PATH="$D:$PATH" $RUN "$REC" -o "$F" -l "$SIM" ' + name,
             status=code, stderr=f"orvano-record: {name}: {reason}\n".encode())
          for why, code, before, name, reason in [
              ("that is nowhere", 127, "", "orvano-no-such-command", "No such file or directory"),
              ("that cannot be run", 126, 'touch "$D/orvano-plain" && ', "orvano-plain", "Permission denied")]],
        # With PATH unset, as a shell: /bin and /usr/bin; an empty entry is
        # the current folder.
        *[sh(f"a bare name {why}", words + '; echo "status $?"; exit 3', status=3, stdout=b"status 0\n",
             stderr=NOTHING_RECORDED.encode())
          for why, words in [
              ("with PATH unset is looked for in /bin and /usr/bin", '$RUN "$REC" -o "$F" -l "$SIM" env -u PATH true'),
              ("is looked for in the current folder for an empty PATH entry",
               'cp /bin/true "$D/orvano-true" && cd "$D" && PATH=":$PATH" $RUN "$REC" -o "$F" -l "$SIM" orvano-true')]],
        # Ended by the command's signal, as the shell tells of it.
        sh("a command ended by a signal ends orvano-record by the same signal",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'kill -TERM $$\'; echo "status $?"', stdout=b"status 143\n",
           stderr=(NOTHING_RECORDED + "Terminated\n").encode()),
        # A signal sent to orvano-record alone reaches the command, which
        # ends by it; orvano-record waits for that end, leaving no orphan.
        *[sh(f"SIG{name} sent to orvano-record is passed on: the command ends by it, none left running",
             '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'echo $$ >"$0/pid"; kill -' + name
             + ' $PPID; exec sleep 10 >/dev/null 2>&1\' "$D"; echo "status $?";'
             ' ! kill -0 "$(cat "$D/pid")" 2>/dev/null || echo "still running"',
             stdout=f"status {128 + number}\n".encode(), stderr=f"{NOTHING_RECORDED}{told}".encode())
          for name, number, told in [("USR1", 10, "User defined signal 1\n"), ("PIPE", 13, ""), ("TERM", 15, "Terminated\n")]],
        # Once the command has ended there is no command to pass a signal
        # on to: none reaches another process (here, as it removes a
        # recording of nothing). The line leads a process group of its own,
        # which a signal passed to every process of it would end.
        # (Stopped as it removes it, then sent SIGTERM and continued.)
        sh("a signal sent to orvano-record once its command has ended reaches no other process",
           '{ strace -o /dev/null -e trace=unlink,unlinkat -e inject=unlink,unlinkat:signal=SIGSTOP $RUN "$REC" -o "$F" -l "$SIM" '
           'sh -c \'echo $PPID >"$0/pid"\' "$D" & } && until [ -e "$D/pid" ] && [ ! -e "$F" ]; do sleep 0.05; done && '
           'kill -TERM "$(cat "$D/pid")" && kill -CONT "$(cat "$D/pid")"; wait $!; echo "status $?"',
           stdout=b"status 0\n", stderr=NOTHING_RECORDED.encode(), requires=("strace", "native"),
           shell=(sys.executable, "-c", "import os, sys; os.setpgid(0, 0); os.execvp(sys.argv[1], sys.argv[1:])", "sh")),
        # Under nohup, or in the background of a script: what the caller
        # ignores, the command ignores, and so does orvano-record. (qemu-user
        # gives a program an emulated one starts the default dispositions.)
        sh("a hang-up the caller ignores is ignored by the command, and by orvano-record",
           'trap "" HUP; $RUN "$REC" -o "$F" -l "$SIM" sh -c \'kill -HUP $PPID; kill -HUP $$; exec "$@"\' sh "$@"',
           stdout=V.rssi_line(-71), requires=("native",)),
        # SIGCHLD ignored would throw the command's status away.
        sh("the command's status is kept when the caller ignores SIGCHLD",
           'trap "" CHLD; exec $RUN "$REC" -o "$F" -l "$SIM" sh -c \'"$@"; exit 3\' sh "$@"', shell=("bash",), status=3,
           stdout=V.rssi_line(-71)),

        # Names as the operator meant them, from where orvano-record started.
        sh("a relative -o is made where orvano-record started, whatever folder the command moves to",
           'mkdir "$D/sub" && cd "$D" && $RUN "$REC" -o rel.rec -l "$SIM" sh -c \'cd sub && exec "$@"\' sh "$@"'
           ' && ls rel.rec && $RUN "$REPLAY" rel.rec sh -c \'cd sub && exec "$@"\' sh "$@"',
           stdout=V.rssi_line(-71) + b"rel.rec\n" + V.rssi_line(-71)),
        sh("without -o the recording is named after the command and the time, where orvano-record started",
           'mkdir "$D/sub" && cd "$D" && $RUN "$REC" -l "$SIM" sh -c \'cd sub && exec "$@"\' sh "$@" && ls',
           stdout=re.compile(re.escape(V.rssi_line(-71)) + STAMPED + rb"\nsub\n"),
           stderr=re.compile(rb"orvano-record: recorded into " + STAMPED + rb"\n")),
        # A folder whose path is longer than PATH_MAX: a relative name has
        # no full path, and the recording is made there all the same; a
        # library, loaded by the runs from folders of their own, is not.
        # (cd -P: a shell would go by the logical path, longer than PATH_MAX.)
        *[sh(f"in a folder deeper than PATH_MAX, {what}",
             'long=$(printf "%0250d" 0) && cd "$D" && for _ in $(seq 20); do mkdir "$long" && cd -P "$long" || exit; done && ' + line,
             **expected)
          for what, line, expected in [
              ("a relative -o and no -o record there, and replay",
               '$RUN "$REC" -o rel.rec -l "$SIM" "$@" && $RUN "$REPLAY" rel.rec "$@" && $RUN "$REC" -l "$SIM" sh -c \'exec "$@"\' sh "$@"'
               ' && ls', {"stdout": re.compile(re.escape(V.rssi_line(-71) * 3) + rb"rel\.rec\n" + STAMPED + rb"\n"),
                          "stderr": re.compile(rb"orvano-record: recorded into " + STAMPED + rb"\n")}),
              ("a relative -l is refused, saying why", 'cp "$SIM" . && $RUN "$REC" -o "$F" -l liborvano.so "$@"',
               {"status": 125, "stderr": b"orvano-record: liborvano.so: the current folder's path is longer than a path may be "
                                         b"(PATH_MAX, 4096 bytes): name it by its full path\n"})]],
        sh("a relative -l is the library in the folder orvano-record started in",
           'cd "$SIMDIR" && $RUN "$REC" -o "$F" -l liborvano.so sh -c \'cd / && exec "$@"\' sh "$@"'
           ' && cd / && $RUN "$REPLAY" "$F" sh -c \'cd / && exec "$@"\' sh "$@"',
           stdout=V.rssi_line(-71) * 2),
        # Without -l: the first liborvano.so on the search path that is not
        # a recorder, past a folder without one and a copy of the recorder.
        sh("without -l the framework's library is the first on the search path that is not a recorder",
           'mkdir "$D/other" && cp "$RECDIR/liborvano.so" "$D/other/" && '
           'LD_LIBRARY_PATH="$D/none:$D/other:$SIMDIR" $RUN "$REC" -o "$F" "$@" && ' + REPLAY,
           stdout=V.rssi_line(-71) * 2),
        # The loader looks in its cache (ldconfig) before the system's
        # folders; so does orvano-record. (A cache of our own, bound over
        # the system's in a mount namespace.)
        sh("without -l the framework's library is the first the loader's cache lists",
           'mkdir "$D/vendor" && cp "$SIM" "$D/vendor/liborvano.so" && echo "$D/vendor" >"$D/ld.so.conf"'
           ' && ldconfig -X -C "$D/ld.so.cache" -f "$D/ld.so.conf" && unshare -rm sh -c '
           + shlex.quote('mount --bind "$0/ld.so.cache" /etc/ld.so.cache && exec env -u LD_LIBRARY_PATH "$REC" -o "$F" "$@"')
           + ' "$D" "$@" && head -n 1 "$F" | grep -o \'library="[^"]*"\'',
           stdout=V.rssi_line(-71) + b'library="{folder}/vendor/liborvano.so"\n',
           requires=("user-namespace", "native", "no-installed-framework")),
        sh("without -l and no framework library on the search path: 125, the command not run",
           'mkdir "$D/empty" && LD_LIBRARY_PATH="$D/empty" $RUN "$REC" -o "$F" "$@"', status=125,
           stderr=b"orvano-record: no framework library (liborvano.so) on the library search path: name it with -l\n",
           requires=("no-installed-framework",)),
        sh("installed, orvano-record finds its recorder and orvano-replay its simulator in the library folder",
           'mkdir -p "$D/usr/bin" "$D/usr/$LIBDIR/orvano-recorder" && cp "$REC" "$REPLAY" "$D/usr/bin/" && '
           'cp "$RECDIR/liborvano.so" "$D/usr/$LIBDIR/orvano-recorder/" && cp "$SIM" "$D/usr/$LIBDIR/" && '
           '$RUN "$D/usr/bin/orvano-record" -o "$F" -l "$SIM" "$@" && $RUN "$D/usr/bin/orvano-replay" "$F" "$@"',
           stdout=V.rssi_line(-71) * 2),
        *[sh(f"with TMPDIR {what}, the recording is made", setting + RECORD + ' && ls -A "$D"',
             stdout=V.rssi_line(-71) + b"recording\n", requires=needs)
          for what, setting, needs in [("unset", "unset TMPDIR; ", ()),
                                       ("naming a missing folder", 'export TMPDIR="$D/missing"; ', ("not-valgrind-tmpdir",))]],
        # The command inherits the recording and its ledger, named in its
        # environment, and nothing else of orvano-record's.
        # Started with standard input closed, orvano-record keeps the
        # recording off 0: the command's standard input stays closed.
        sh("started with standard input closed, the command's stays closed, never the recording",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'cat 2>/dev/null || echo "no input"\' 0<&-', stdout=b"no input\n",
           stderr=NOTHING_RECORDED.encode()),
        # There, the run's first open of its own takes descriptor 0: its
        # command line is read through it all the same.
        sh("a run with standard input closed names its program", RECORD + ' 0<&- && $RUN "$REPLAY" -i "$F" | sed -n "s/^    run 1: //p"',
           stdout=V.rssi_line(-71) + f"{ctx.tools.get('pellor', '')}\n".encode(), requires=("native",)),
        sh("the command has its own descriptors and the two orvano-record names in its environment",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'ls -v /proc/$$/fd; echo "$ORVANO_RECORD_DESCRIPTOR $ORVANO_RECORD_LEDGER"\'',
           stdout=re.compile(rb"0\n1\n2\n(\d+)\n(\d+)\n\1 \2\n"), stderr=NOTHING_RECORDED.encode()),
        sh("orvano-record killed leaves nothing in TMPDIR",
           'export TMPDIR="$D/tmp" && mkdir "$TMPDIR" && { $RUN "$REC" -o "$F" -l "$SIM" sh -c \'kill -KILL $PPID\'; }'
           ' 2>/dev/null; echo "status $?"; ls -A "$TMPDIR"',
           stdout=b"status 137\n", requires=("not-valgrind-tmpdir",)),
        # A run left behind once the recording has ended records nothing,
        # says so on standard error, and makes no file anywhere.
        sh("a run left behind after the command ended is refused from the recording, saying so",
           'export TMPDIR="$D/tmp" && mkdir "$TMPDIR" && mkfifo "$D/go" && '
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'"$@"; (read go <"$0/go"; "$@"; ls -A "$TMPDIR") &\' "$D" "$@"'
           ' && echo go >"$D/go"',
           stdout=V.rssi_line(-71) * 2,
           stderr=f"orvano-recorder: {RECORDING}: the recording has ended: no lines from this run\n".encode()),

        # A run of the command still holding the recording when the command
        # ends: no end is written, and orvano-record says so.
        sh("a run still recording when the command ends leaves the recording without an end, saying so",
           'mkfifo "$D/in" && exec 3<>"$D/in" && $RUN "$REC" -o "$F" -l "$SIM" sh -c \'$RUN "$SODREL" <"$0/in" '
           '>/dev/null & until grep -q "^wakeup" "$F"; do sleep 0.05; done\' "$D"; status=$?; echo >&3; '
           'tail -n 1 "$F" | grep -q "^#orvano-recording end" && echo ended; exit $status',
           status=125,
           stderr=f"orvano-record: {RECORDING}: a process of the command is still recording into it: it has no end\n".encode()),
        # Several tools in one command: every run, in order, replayed in turn.
        sh("every run of a command is recorded and replayed in turn",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'$RUN "$PELLOR"; $RUN "$TAMRICK" -n\' && '
           '$RUN "$REPLAY" "$F" sh -c \'$RUN "$PELLOR"; $RUN "$TAMRICK" -n\' && grep -c "^open" "$F"',
           stdout=(V.rssi_line(-71) + V.count_line(3)) * 2 + b"2\n"),
        # Each run refused complains, as under xargs -P: the first is
        # named, and how many there were.
        *[sh(f"{what} while another is recording {are} refused from the recording, saying so",
             'mkfifo "$D/in" && $RUN "$REC" -o "$F" -l "$SIM" sh -c \'$RUN "$SODREL" <"$0/in" >/dev/null & '
             'exec 3>"$0/in"; until grep -q "^wakeup" "$F"; do sleep 0.05; done; ' + '"$@"; ' * runs + 'echo >&3; wait\' "$D" "$@"',
             stdout=V.rssi_line(-71) * runs, status=125,
             stderr=not_whole("another run is writing it: no lines from this one" + more, run=None))
          for what, are, runs, more in [("a run", "is", 1, ""), ("three runs", "are", 3, "; 3 complaints in all, this the first")]],

        # A file-size limit stops the recording at its last whole line; the
        # tool runs on untouched, its screen whole.
        # Not whole, it gets no end line: replayed, it says it has none.
        sh("a file-size limit ends the recording at its last whole line, the tool untouched",
           'ulimit -f 1; ' + RECORD + '; echo "status $?"; tail -n 1 "$F" | ' + UNTIMED,
           "minvast", ["0"],
           scenario=script(OPEN, f'status -> 0 text="x" repeat={len(long_screen)}', V.CLOSE),
           stdout=long_screen + b"status 125\n" + script(OPEN).encode(),
           stderr=not_whole("File too large: no more lines, it ends at its last whole line", tool="minvast")),
        sh("a program that forks after the open: the child's calls are left out, saying so",
           f'$RUN "$REC" -o "$F" -l "$SIM" $RUN {shlex.quote(forker(ctx))} && grep -v "^#" "$F"', status=125,
           stdout=b"child 0 -71\nparent 0 -71\n", requires=("test-programs",),
           stderr=not_whole("a process forked from the run made calls: they are not recorded", tool="forks-after-open")),

        # What a run needs it inherits, so that no namespace, limit or
        # order keeps it from the recording; what went wrong is in the
        # ledger, which orvano-record reads whatever reached it.
        *[sh(f"a run {where} is recorded", RECORD.replace('"$@"', words + ' "$@"') + ' && ' + UNTIMED + ' "$F" | grep -v "^#"',
             stdout=V.rssi_line(-71) + script(OPEN, pellor(-71), V.CLOSE).encode(), requires=needs)
          for where, words, needs in [
              ("with few descriptors (ulimit -n 4)", "sh -c 'ulimit -n 4; exec \"$@\"' sh", ("not-valgrind-descriptors",)),
              ("in other PID and network namespaces, with a /proc of its own", IN_NAMESPACES, ("user-namespace", "native")),
              ("in a user namespace of its own (unshare -r)", "unshare -r", ("user-namespace", "native")),
              ("where /proc is empty", "unshare -rm sh -c 'mount -t tmpfs none /proc && exec \"$@\"' sh",
               ("user-namespace", "native", "not-sanitized", "not-valgrind-proc"))]],
        *[sh(f"a run {where} that cannot write its lines: 125, naming the run",
             RECORD.replace('"$@"', 'strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=ENOSPC ' + words + ' "$@"'),
             stdout=V.rssi_line(-71), status=125, requires=("strace", *needs),
             stderr=not_whole("No space left on device: no more lines, it ends at its last whole line"))
          for where, words, needs in [
              ("with few descriptors (ulimit -n 4)", "sh -c 'ulimit -n 4; exec \"$@\"' sh", ()),
              ("in other PID and network namespaces", IN_NAMESPACES, ("user-namespace", "native"))]],
        # A tool left running by an earlier recording, its orvano-record's
        # process ID then another's: a later orvano-record of that ID
        # (ns_last_pid, in a PID namespace of our own), its file at the
        # inode the earlier one's had, gets nothing of it.
        sh("a tool left from an earlier recording adds nothing to a later one of the same process ID",
           "unshare -r -p -f --mount-proc sh -c " + shlex.quote(
               'mkfifo "$0/go" && $RUN "$REC" -o "$0/first" -l "$SIM" sh -c ' + shlex.quote(
                   'echo $PPID >"$0/pid"; "$@"; (read go <"$0/go"; "$@"; touch "$0/done") &') + ' "$0" "$@"'
               ' && rm "$0/first" && echo $(($(cat "$0/pid") - 1)) >/proc/sys/kernel/ns_last_pid'
               ' && $RUN "$REC" -o "$0/second" -l "$SIM" sh -c ' + shlex.quote(
                   'echo go >"$0/go"; until [ -e "$0/done" ]; do sleep 0.05; done') + ' "$0"'
               '; [ ! -e "$0/second" ] && echo "nothing in the second"') + ' "$D" "$@"',
           stdout=V.rssi_line(-71) * 2 + b"nothing in the second\n", requires=("user-namespace", "native"),
           stderr=b"orvano-recorder: {folder}/first: the recording has ended: no lines from this run\n"
                  b"orvano-record: {folder}/second: nothing recorded: no call reached the recorder\n"),
        # A run that starts once the command has ended, while orvano-record
        # still holds the ledger's lock (stopped once it has written the end,
        # its second write into the recording), is told the recording has
        # ended, never that another run is writing it.
        sh("a run left behind that starts while orvano-record ends is told the recording has ended",
           'mkfifo "$D/go" && { strace -o /dev/null -P "$F" -e trace=write -e inject=write:signal=SIGSTOP:when=2 '
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c ' + shlex.quote(
               'echo $PPID >"$0/pid"; "$@"; (read go <"$0/go"; "$@"; touch "$0/done") &') + ' "$D" "$@" & }'
           ' && until tail -n 1 "$F" 2>/dev/null | grep -q "^#orvano-recording end"; do sleep 0.05; done'
           ' && echo go >"$D/go" && until [ -e "$D/done" ]; do sleep 0.05; done; kill -CONT "$(cat "$D/pid")"; wait',
           stdout=V.rssi_line(-71) * 2, requires=("strace", "native"),
           stderr=b"orvano-recorder: {folder}/recording: the recording has ended: no lines from this run\n"),
        # One that comes while orvano-record ends a recording of nothing
        # (stopped once it has removed the file) is said to have come late.
        sh("a run left behind that comes while orvano-record ends a recording of nothing is said to have come after",
           'mkfifo "$D/go" && { strace -o /dev/null -e trace=unlink,unlinkat -e inject=unlink,unlinkat:signal=SIGSTOP '
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c ' + shlex.quote(
               'echo $PPID >"$0/pid"; (read go <"$0/go"; "$@"; touch "$0/done") &') + ' "$D" "$@" & }'
           ' && until [ -e "$D/pid" ] && [ ! -e "$F" ]; do sleep 0.05; done'
           ' && echo go >"$D/go" && until [ -e "$D/done" ]; do sleep 0.05; done; kill -CONT "$(cat "$D/pid")"; wait',
           stdout=V.rssi_line(-71), requires=("strace", "native"),
           stderr=b"orvano-recorder: {folder}/recording: the recording has ended: no lines from this run\n"
                  b"orvano-record: {folder}/recording: nothing recorded: no call reached the recorder before the command ended; "
                  b"1 run after it, refused\n"),
        # A run killed without warning, as minvast always is, loses at most
        # a second of its count: here, no call it answered.
        sh("a tool stopped by a signal leaves a count that has all but its last second",
           # (The shell's word of its job's end is its own, left out.)
           ': >"$D/out" && { $RUN "$REC" -o "$F" -l "$SIM" "$@" >"$D/out" 2>"$D/err" & } && until [ "$(grep -c x "$D/out")" -ge 3 ]; do sleep 0.05; done'
           ' && kill -TERM $! && { wait $!; } 2>/dev/null; screens=$(grep -c x "$D/out"); calls=$(sed -n "s/.* calls=0*\\([0-9]*\\).*/\\1/p" "$F")'
           ' && [ $((calls + 1)) -ge "$screens" ] && echo "a call for every screen"; tail -n 1 "$F"; cat "$D/err" >&2',
           "minvast", ["1"], scenario=script(OPEN, status(b"x\n") + " calls=100000"),
           stdout=b"a call for every screen\n#orvano-recording end status=143\n"),
        # A tool killed at a write into the recording, the write made or
        # not: the recording ends at a whole line, and is whole.
        sh("a tool killed at a write into the recording leaves it whole",
           'strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=SIGKILL:when=2 ' + RECORD
           + '; echo "status $?"; tail -n 1 "$F"', stdout=b"status 137\n#orvano-recording end status=137\n", stderr=b"Killed\n",
           requires=("strace",)),
        # A run ended in the middle of a write, then another or none: the
        # half line is cut away (before the next line), the run named.
        *[sh(f"a run ended in the middle of a write, {then}: the half line cut away, 125 naming it",
             '$RUN "$REC" -o "$F" -l "$SIM" sh -c ' + shlex.quote('"$@"; ' + HALF_LINE + after) + ' sh "$@"; status=$?; '
             + UNTIMED + ' "$F" | grep -v "^#"; exit $status', status=125,
             stdout=V.rssi_line(-71) * runs + script(*[OPEN, pellor(-71), V.CLOSE] * runs).encode(),
             stderr=f"orvano-record: the recording is not whole: {RECORDING}: run 1 of {runs} was ended in the middle of a write: "
                    "it ends at its last whole line\n".encode())
          for then, after, runs in [("then another", '; "$@"', 2), ("the last", "", 1)]],
        # The same past the first 4 KiB that the last whole line is looked
        # for in: a first line of 6 KB (the command's, its $0 that long),
        # a run, then the half line. One run, however slow the machine.
        sh("a run ended in the middle of a write after 6 KB of lines: the half line cut away, 125 naming it",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c ' + shlex.quote('"$@"; ' + HALF_LINE)
           + f' {"p" * 6000} "$@"; status=$?; ' + UNTIMED + ' "$F" | grep -v "^#"; exit $status', status=125,
           stdout=V.rssi_line(-71) + script(OPEN, pellor(-71), V.CLOSE).encode(),
           stderr=f"orvano-record: the recording is not whole: {RECORDING}: run 1 of 1 was ended in the middle of a write: "
                  "it ends at its last whole line\n".encode()),
        # A run whose lock went while it lived, another run then recording:
        # it writes no more, and says so.
        sh("a run whose lock went while it lived writes no more once another took the recording: 125, naming it",
           'mkfifo "$D/go" && $RUN "$REC" -o "$F" -l "$SIM" sh -c ' + shlex.quote(
               LOSES_LOCK + ' "$0" & until [ -e "$0/ready" ]; do sleep 0.05; done; "$@"; echo go >"$0/go"; wait') + ' "$D" "$@"',
           status=125, stdout=V.rssi_line(-71), requires=("native", "not-sanitized"),
           stderr=not_whole("the run's lock went while it wrote (its process closed a descriptor of the ledger) and another took "
                            "the recording: no more lines", tool=os.path.basename(sys.executable)[:31], run="1 of 2")),
        # One whose lock went, stopped at its next write into the recording
        # (its third, made to fail with EINTR, so that it stops before the
        # write is made, which is then made again) while the command ends:
        # orvano-record must not write an end where the run's line then
        # lands. The run holds the lock again at its write: the recording
        # is still being written. Its stop is waited for as strace tells
        # it: a process under strace shows a tracing stop at every system
        # call, which a busy machine let a look at its state take for it.
        sh("a run whose lock went, stopped at a write while the command ends, never overwrites an end line",
           'mkfifo "$D/go" && $RUN "$REC" -o "$F" -l "$SIM" sh -c ' + shlex.quote(
               'strace -f -o "$0/strace" -P "$0/recording" -e trace=pwrite64 -e inject=pwrite64:error=EINTR:signal=SIGSTOP:when=3 '
               + LOSES_LOCK_AT_THE_END + ' "$0" & until [ -s "$0/pid" ]; do sleep 0.05; done; echo go >"$0/go"; '
               'until grep -q -s "stopped by SIGSTOP" "$0/strace"; do sleep 0.05; done') + ' "$D"'
           '; status=$?; kill -CONT "$(cat "$D/pid")"; until [ -e "$D/done" ]; do sleep 0.05; done'
           '; grep -c "^#orvano-recording end" "$F"; tail -n 1 "$F" | sed "s/ .*//"; exit $status',
           status=125, stdout=b"0\nclose\n", requires=("strace", "native", "not-sanitized"),
           stderr=f"orvano-record: {RECORDING}: a process of the command is still recording into it: it has no end\n".encode()),
        # A run whose framework cannot be loaded (its path not there for
        # it, a dependency missing) is a run the recording lacks: said.
        sh("a run whose framework cannot be loaded: 125, naming the run",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c ' + shlex.quote('"$@"; ORVANO_RECORD_LIBRARY="$0/missing.so" "$@"; "$@"')
           + ' "$D" "$@"', status=125, stdout=V.rssi_line(-71) + V.open_failure_line(1) + V.rssi_line(-71),
           stderr=re.compile(rb"orvano-record: the recording is not whole: run 2 of 3 \(pellor, process \d+\): cannot load "
                             rb"\S+/missing\.so: .*No such file or directory\n")),
        # The ledger is the recording's owner's alone to open again: a run
        # as another user, and so any process of that user, cannot reach it
        # through /proc (it inherited it open, and needs no more).
        sh("a run as another user cannot open the ledger again through /proc, and is recorded",
           '$RUN "$REC" -o "$F" -l "$SIM" setpriv --reuid=65534 --regid=65534 --clear-groups sh -c ' + shlex.quote(
               '( : 3<>"/proc/$$/fd/$ORVANO_RECORD_LEDGER" ) 2>/dev/null && echo "opened again" || echo refused; "$@"')
           + ' sh "$@" && grep -c "^pellor" "$F"', stdout=b"refused\n" + V.rssi_line(-71) + b"1\n", requires=("another-user", "native")),
        # A process that ends without a close leaves its count whole.
        sh("a run that exits without a close leaves its count whole",
           RECORD.replace('"$@"', NO_CLOSE + " 1000") + ' && grep -o "calls=[0-9]*" "$F"', stdout=b"calls=0000000999\n",
           requires=("native", "not-sanitized")),
        sh("a child forked after its parent's run closed is a run of its own",
           RECORD.replace('"$@"', FORKS_AFTER_CLOSE) + ' && ' + UNTIMED + ' "$F" | grep -v "^#"',
           stdout=script(OPEN, pellor(-71), V.CLOSE, OPEN, pellor(-71), V.CLOSE).encode(), requires=("native", "not-sanitized")),
        # What the command inherits lies far from the numbers a script's
        # redirections take, at the top of a low descriptor limit too.
        *[sh(f"a script's own redirections of {numbers} leave the recording to its runs{where}",
             before + '$RUN "$REC" -o "$F" -l "$SIM" bash -c \'exec ' + " ".join(f"{n}>/dev/null" for n in redirected)
             + '; "$@"\' sh "$@" && grep -c "^pellor" "$F"', stdout=V.rssi_line(-71) + b"1\n", requires=needs)
          for numbers, redirected, where, before, needs in [
              ("4 to 19", range(4, 20), "", "", ()),
              ("4 and 5", (4, 5), " under a descriptor limit of 8", "ulimit -n 8 && ", ("not-valgrind-descriptors",))]],
        # Its timeline says so of a run that has no close.
        sh("the timeline of a run with no close says its last count may be short",
           '$RUN "$REPLAY" -t "$ORVANO_SIM_SCENARIO" | grep -c pellor', scenario=V.recording(OPEN, pellor(-40) + " calls=9", status=143),
           stdout=b"1\n",
           stderr=b"orvano-replay: {scenario}: run 1 has no close: it was ended without one, and its last count may be short\n"),
        # A recording within the command takes its runs, and the outer one
        # says so; the inner one records what the outer one records.
        sh("a recording within the command is said, and takes the outer one's framework",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'"$@"; $RUN "$REC" -o "$0/inner" "$@"; "$@"\' "$D" "$@"'
           ' && grep -c "^open" "$F" "$D/inner"',
           stdout=V.rssi_line(-71) * 3 + b"{folder}/recording:2\n{folder}/inner:1\n",
           stderr=b"orvano-record: {folder}/recording: 1 recording made within the command took the runs under it: "
                  b"{folder}/inner\n"),
        sh("two recordings within the command are said, the first named",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'"$@"; $RUN "$REC" -o "$0/inner" "$@"; $RUN "$REC" -o "$0/second" "$@"\' "$D" "$@"',
           stdout=V.rssi_line(-71) * 3,
           stderr=b"orvano-record: {folder}/recording: 2 recordings made within the command took the runs under them: "
                  b"{folder}/inner, and others\n"),
        # One that recorded nothing, and was removed, took no run.
        sh("a recording within the command that recorded nothing is not said to have taken runs",
           '$RUN "$REC" -o "$F" -l "$SIM" sh -c \'"$@"; $RUN "$REC" -o "$0/inner" true; "$@"\' "$D" "$@"'
           ' && [ ! -e "$D/inner" ] && grep -c "^open" "$F"',
           stdout=V.rssi_line(-71) * 2 + b"2\n",
           stderr=b"orvano-record: {folder}/inner: nothing recorded: no call reached the recorder\n"),
        # Recorded while orvano-replay replays another recording, a
        # recording's answers are that one's: its first line says so, and -i.
        sh("a recording made while replaying another says which, and -i shows it",
           RECORD + ' && $RUN "$REPLAY" "$F" $RUN "$REC" -o "$D/again" "$@" && $RUN "$REPLAY" -i "$D/again" | grep "replaying"'
           ' && $RUN "$REPLAY" -i "$F" | grep -c "replaying"', status=1,
           stdout=V.rssi_line(-71) * 2 + b"  replaying: {folder}/recording\n0\n",
           stderr=re.compile(rb"(orvano-replay: \S+/recording: recorded from another command: .*\n)?")),
        # The default name fits a file name whatever the command's name.
        sh("without -o, a command of a 240-byte name gets a name that fits",
           f'cp "$PELLOR" "$D/{"p" * 240}" && cd "$D" && $RUN "$REC" -l "$SIM" ./{"p" * 240} && ls | grep -c "rec$"',
           stdout=V.rssi_line(-71) + b"1\n", requires=("native",),
           stderr=re.compile(rb"orvano-record: recorded into p{200,240}-[0-9]{8}T[0-9]{6}Z-[0-9]+\.rec\n")),
        # A command too long for the first line a reader takes: the line
        # holds its first words whole, and says how many it left out; -i
        # shows it, and a replay of that command is the same command, one
        # of a word more another.
        sh("a command too long for the first line is recorded shortened, saying so, and replays as the same command",
           LONG_WORDS + RECORD.replace('"$@"', SKIPPING) + ' && $RUN "$REPLAY" -i "$F" | grep "^  shortened" && '
           + REPLAY.replace('"$@"', SKIPPING) + ' && set -- "$w" "$@" && ' + REPLAY.replace('"$@"', SKIPPING)
           # (The recorded command said is megabytes long: its start alone.)
           + ' 2>"$D/err"; status=$?; sed "s/\\(another command: sh -c\\).*/\\1/" "$D/err" >&2; exit $status',
           stdout=V.rssi_line(-71) + f"  shortened: the command's last {3 + len(ctx.launcher)} words left out: the first "
           "line could not hold them\n".encode() + V.rssi_line(-71) * 2,
           stderr=f"orvano-record: {RECORDING}: the command is too long for the recording's first line (at most 4194304 bytes, "
                  f"what a reader takes): the line holds all but its last {3 + len(ctx.launcher)} words, and says so\n"
                  f"orvano-replay: {RECORDING}: recorded from another command: sh -c\n".encode()),
        # What the system refuses before the command runs is said so.
        *[sh(f"{what} refused: 125, the command not run", f"strace -o /dev/null {injected} " + RECORD + LEFT, status=125,
             requires=("strace",),
             stderr=f"orvano-record: cannot make the ledger of the runs: {reason}: nothing recorded, the command not run\n".encode())
          for what, injected, reason in [
              ("memfd_create", "-e trace=memfd_create -e inject=memfd_create:error=ENOSYS", "Function not implemented"),
              ("getrandom", "-e trace=getrandom -e inject=getrandom:error=ENOSYS", "Function not implemented"),
              ("sealing", "-P '/memfd:orvano-record ledger' -e trace=fcntl -e inject=fcntl:error=EINVAL:when=2",
               "Invalid argument"),
              ("mapping", "-P '/memfd:orvano-record ledger' -e trace='/^mmap2?$' -e inject='/^mmap2?$:error=ENOMEM'",
               "Cannot allocate memory")]],
        # The name no longer names the recording: that is said first.
        sh("a recording removed while a run could not write it is said to be gone",
           RECORD.replace('"$@"', 'sh -c \'strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=ENOSPC "$@"; rm "$0"\' "$F" "$@"'),
           stdout=V.rssi_line(-71), status=125, requires=("strace",),
           stderr=f"orvano-record: {RECORDING}: moved, deleted or replaced while the command ran: the recording is no longer there\n".encode()),

        # A full file system: whatever cannot be written is said.
        sh("a recording that cannot be written: 125, saying so, the tool untouched",
           'strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=ENOSPC ' + RECORD,
           **FULL_DISK, stdout=V.rssi_line(-71), status=125,
           stderr=not_whole("No space left on device: no more lines, it ends at its last whole line")),
        sh("a recording whose last line cannot be written: 125, saying so",
           'strace -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=2 ' + RECORD,
           **FULL_DISK, stdout=V.rssi_line(-71), status=125,
           stderr=f"orvano-record: {RECORDING}: No space left on device: its end is not written\n".encode()),
        sh("a recording whose first line cannot be written: 125, the command not run",
           'strace -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=1 ' + RECORD + LEFT, **FULL_DISK,
           status=125, stderr=f"orvano-record: {RECORDING}: No space left on device: nothing recorded, the command not run\n".encode()),
    ]
