# SPDX-License-Identifier: MIT
"""Faults around the tools: no library to load, a scenario that cannot be
read, a trace that cannot be written or is shared, and standard
descriptors closed while the simulator opens its files."""

import os
import re

import vocabulary as V
from harness import FILE, Case, Piped, Script, driven
from vocabulary import CLOSE, OPEN, open_failed, opened, pellor, screen, script, status

# A scenario the simulator cannot understand fails the open, with one line
# naming the file and the line: how a refused line reaches the operator.
# (Every message the reader has is in the unit tests' table.)
BAD_SCENARIOS = [
    ("pellor -> 0\nfrobnicate -> 0\n", "2: unknown operation 'frobnicate'"),
    ("# two\n\nevent -> 0 hex=4e4\n", "3: hex= needs pairs of hex digits"),
    ('event -> 0 text="open\n', "1: text= is not closed by a quote"),
    ("pellor -> 0 rssi=1 rssi=2\n", "1: rssi= is given twice"),
    ("\0\0\0\0\n", "1: unknown operation '\\x00\\x00\\x00\\x00'"),
]

# A recording cut mid-line, replayed as the scenario without orvano-replay:
# the simulator refuses it too.
CUT_RECORDING = Case("a recording cut mid-line as the scenario fails the open, saying so", "pellor",
                     scenario=V.recording(OPEN, pellor(-40))[:-7], stdout=V.open_failure_line(1), status=255,
                     calls=None, stderr=b"orvano-sim: {scenario}: the recording is cut: its last line is not whole\n")
BAD_CASES = [
    Case(f"a scenario with {message.split(': ', 1)[1]!r}", "pellor", scenario=text,
         stdout=V.open_failure_line(1), status=255, calls=open_failed(1),
         stderr=f"orvano-sim: {{scenario}}:{message}\n".encode())
    for text, message in BAD_SCENARIOS
]

PELLOR_LINES = script(OPEN, pellor(-75), CLOSE).encode()
EXACTLY_256_KIB = PELLOR_LINES + b"#" * (2**18 - len(PELLOR_LINES) - 1) + b"\n"
READ = {"stdout": V.rssi_line(-75), "calls": [OPEN, pellor(-75), CLOSE]}


# A shell line's start: the command run under strace, stopped by SIGSTOP
# at its first call of one of CALLS on PATH (once that call is made), and
# $held the stopped process, once strace has seen it stop; strace's log is
# in the row's folder, $D.
STOPPED_AT = ('strace -f -o "$D/strace" -P {path} -e trace={calls} -e inject={calls}:signal=SIGSTOP:when=1 '
              '"$@" & until held=$(grep -m 1 -s "stopped by SIGSTOP" "$D/strace"); do sleep 0.02; done; '
              'held=${{held%% *}}; ')

TWICE_UP = script(OPEN, status(b"up\n"), status(b"up\n"), status(b"up\n", result=1), CLOSE)

CASES = [
    # The dynamic loader's own message and status.
    Case("without liborvano.so it does not start", "pellor", alone=True,
         stderr=re.compile(rb".*liborvano\.so: cannot open shared object file.*\n", re.S), status=127),
    *[Case(f"a scenario that {what} fails the open", "pellor", env={"ORVANO_SIM_SCENARIO": path},
           stdout=V.open_failure_line(1), status=255, calls=open_failed(1),
           stderr=f"orvano-sim: {path}: {reason}\n".encode())
      for what, path, reason in [("does not exist", "{folder}/missing", "No such file or directory"),
                                 ("is a folder", "{folder}", "Is a directory")]],
    # A scenario longer than the simulator holds fails the open, never
    # replays cut short: past 1 GiB for a file, which is mapped, not read;
    # past 256 KiB for a pipe, which is read into a buffer.
    Script("a scenario file past 1 GiB fails the open", env={"ORVANO_SIM_SCENARIO": "{folder}/huge"},
           line='truncate -s 1073741825 "$ORVANO_SIM_SCENARIO" && exec "$@"',
           stdout=V.open_failure_line(1), status=255, calls=open_failed(1),
           stderr=b"orvano-sim: {folder}/huge: longer than 1073741824 bytes, more than the simulator holds\n"),
    # One the process has no room to map (ulimit -v) fails the open, the
    # system's reason said.
    Script("a scenario file with no room to be mapped fails the open, saying why", env={"ORVANO_SIM_SCENARIO": "{folder}/huge"},
           line='truncate -s 1000M "$ORVANO_SIM_SCENARIO" && ulimit -v 100000 && exec "$@"',
           stdout=V.open_failure_line(1), status=255, calls=open_failed(1), requires=("native", "not-sanitized", "not-valgrind"),
           stderr=b"orvano-sim: {folder}/huge: Cannot allocate memory\n"),
    # 256 KiB exactly fits: a comment padding the scenario to the byte.
    *[Case(f"a scenario through a pipe {what}", "pellor", env={"ORVANO_SIM_SCENARIO": "/proc/self/fd/0"}, stdin=Piped(data),
           **outcome)
      for what, data, outcome in [
          ("is read", PELLOR_LINES, READ),
          ("past 256 KiB fails the open", b"pellor -> 0\n" * 30000,
           {"stdout": V.open_failure_line(1), "status": 255, "calls": open_failed(1),
            "stderr": b"orvano-sim: /proc/self/fd/0: longer than 262144 bytes, more than the simulator holds\n"}),
          ("of exactly 256 KiB is read", EXACTLY_256_KIB, READ)]],
    # A trace that cannot be sought, such as standard error, gets every
    # call as a line of its own.
    Case("a trace on standard error, a line per call", "minvast", ["1"], env={"ORVANO_SIM_TRACE": "/proc/self/fd/2"},
         scenario=TWICE_UP, stdout=b"up\nup\n" + V.QUERY_FAILURE, stderr=TWICE_UP.encode(), calls=None),
    # A FIFO nobody writes is refused at once, not waited on.
    Script("a FIFO with no writer as the scenario fails the open at once",
           env={"ORVANO_SIM_SCENARIO": "{folder}/fifo"}, line='mkfifo "$ORVANO_SIM_SCENARIO" && exec "$@"',
           stdout=V.open_failure_line(1), status=255, calls=open_failed(1),
           stderr=b"orvano-sim: {folder}/fifo: a pipe or FIFO with no writer: nothing to replay\n"),
    # A /proc file says it has no size: it is not mapped, and the message
    # says so.
    Case("a /proc file longer than the buffer fails the open, its size unknown", "pellor",
         env={"ORVANO_SIM_SCENARIO": "/proc/kallsyms"}, stdout=V.open_failure_line(1), status=255,
         calls=open_failed(1), requires=("long-proc-file",),
         stderr=b"orvano-sim: /proc/kallsyms: longer than 262144 bytes, and of no size that can be mapped\n"),
]
# With descriptor 2 closed, the trace must not land there and take the
# simulator's complaint about a bad scenario.
# valgrind cannot start without standard error.
ERROR_CLOSED = Case("standard error closed, the trace keeps to itself", "pellor", scenario="pellor -> 0 rssi=oops\n",
                    closed=(2,), stdout=V.open_failure_line(1), status=255, calls=open_failed(1), requires=("not-valgrind",))


# A recording long enough to be mapped, cut short while it replays (cp or
# scp over it): the replay ends, saying so, as a failing framework; no
# SIGBUS.
CUT_SHORT = Case("a mapped scenario cut short under the replay fails the next query, saying so", "minvast", ["1"],
                 scenario=script(OPEN, *(status(screen(n)) for n in range(100)), CLOSE), output=FILE, calls=None,
                 stdout=screen(0) + V.QUERY_FAILURE,
                 stderr=b"orvano-sim: {scenario}: cut short under the replay: every call from now on fails\n")


# A scenario long enough to be mapped, cut short while the open reads it
# through (a copy still arriving): the open fails, saying so; no SIGBUS.
# The tool is stopped at the scenario's close, just after it is mapped
# (STOPPED_AT), and goes on once the file is emptied.
CUT_AT_OPEN = Script("a mapped scenario cut short while the open reads it fails the open, saying so",
                     scenario="pellor -> 0 rssi=-5\n" * 100000, calls=None, stdout=V.open_failure_line(1), status=255,
                     stderr=b"orvano-sim: {scenario}: cut short under the replay: every call from now on fails\n",
                     line='S=$ORVANO_SIM_SCENARIO; ' + STOPPED_AT.format(path='"$S"', calls="close")
                          + 'truncate -s 0 "$S"; kill -CONT $held; wait $!',
                     env={"D": "{folder}"}, requires=("strace",))


# A FIFO whose writer has opened it and not yet written: read as it comes.
# The writer writes once the tool holds the FIFO open, however slow the
# tool is to start: written before, with no reader yet, it would be lost.
# The tool is the process once it runs a program other than this shell's:
# until then it is a copy of the shell, still holding the shell's own
# descriptor of the FIFO.
SLOW_WRITER = Script("a FIFO whose writer has not written yet is read as it comes", calls=None,
                     env={"ORVANO_SIM_SCENARIO": "{folder}/fifo"}, stdout=V.rssi_line(-9),
                     line='S="$ORVANO_SIM_SCENARIO"; mkfifo "$S" || exit 1; exec 3<>"$S"; "$@" 3>&- & tool=$!; '
                          'shell=$(readlink /proc/$$/exe); '
                          '{ until [ "$(readlink /proc/$tool/exe)" != "$shell" ] && ls -l /proc/$tool/fd 2>/dev/null | '
                          'grep -q -- "-> $S\\$"; do sleep 0.02; done; '
                          'echo "pellor -> 0 rssi=-9" >&3; } & exec 3>&-; wait $tool')


def cut_after_the_first_screen(run, check):
    check.true("the first screen never came", run.wait_until(lambda: run.output_size() >= len(screen(0))))
    os.truncate(run.scenario_path, 0)


# The simulator's trace. One another run is writing keeps this run out,
# and fails its open.
TRACE_HELD = Script("a trace another run holds fails the open, saying so", line='exec flock "$ORVANO_SIM_TRACE" "$@"',
                    stdout=V.open_failure_line(1), status=255, calls=[],
                    stderr=b"orvano-sim: {folder}/trace: another run is writing it: no lines from this one\n")


# A FIFO nobody reads, named as the trace, is refused at once: the tool
# is not held in VELK_Open.
TRACE_FIFO = Script("a FIFO with no reader as the trace fails the open at once", calls=None,
                    env={"ORVANO_SIM_TRACE": "{folder}/fifo"}, line='mkfifo "$ORVANO_SIM_TRACE" && exec "$@"',
                    stdout=V.open_failure_line(1), status=255,
                    stderr=b"orvano-sim: {folder}/fifo: No such device or address\n")


# Two runs tracing into one file, the first stopped once it has opened
# the file and before it takes the lock, as on a loaded device, until the
# second has run: the second's lines stay, whole, and the first's follow.
TRACE_SHARED = Script("two runs tracing into one file, the first stopped before its lock: every line whole",
                      line=STOPPED_AT.format(path='"$ORVANO_SIM_TRACE"', calls="openat,open")
                           + '"$@" && kill -CONT $held && wait $!',
                      stdout=V.rssi_line(-71) * 2, calls=opened(pellor(-71)) * 2, env={"D": "{folder}"},
                      requires=("strace",))


def rows(ctx):
    return BAD_CASES + CASES + [driven(CUT_SHORT, cut_after_the_first_screen), SLOW_WRITER, CUT_RECORDING, CUT_AT_OPEN,
                                ERROR_CLOSED, TRACE_HELD, TRACE_FIFO, TRACE_SHARED]
