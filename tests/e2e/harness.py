# SPDX-License-Identifier: MIT
"""Runs the built tools against the framework simulator and checks, byte for
byte, what they print on standard output and standard error, their exit
status and the calls they made into the library (the simulator's trace).

Every run is a row of a table, a Case, whatever its shape: what standard
input and output are, which descriptors are closed, the environment, and
how the run ends. What a row does not state must be empty: no output, no
calls, status 0. A tool is started as WRAPPER... LAUNCHER... PATH ARGS...,
so that the same rows run on the host (no launcher), under an emulator
(qemu-arm -L SYSROOT) and under valgrind.
"""

from __future__ import annotations

import dataclasses
import glob
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass, field

from vocabulary import INPUT_KEYS

TIMEOUT = 30  # seconds; generous, for emulated runs on a loaded machine


class Many:
    """A trace line that occurs one or more times in a row."""

    def __init__(self, line):
        self.line = line

    def __repr__(self):
        return f"Many({self.line!r})"


# A case whose scenario lists its calls, in their order and as the trace
# writes them, states calls=FROM_SCENARIO rather than list them again.
FROM_SCENARIO = "the scenario's lines"

COUNTED = re.compile(r"(.*) calls=(\d+)")


def each_call(lines):
    """Call lines with a run of identical calls (calls=N) written out;
    comments and blank lines dropped."""
    calls = []
    for line in lines:
        counted = COUNTED.fullmatch(line)
        calls += [counted[1] if counted else line] * call_count(line)
    return calls


def scenario_calls(case):
    """The calls a scenario lists. In a run that something else ends, an
    operation's last line, which repeats, may answer many calls."""
    calls = each_call(case.scenario.splitlines())
    if case.ends is None:
        return calls
    last = {line.split()[0]: i for i, line in enumerate(calls)}
    return [Many(line) if last[line.split()[0]] == i else line for i, line in enumerate(calls)]


def at_least(line, other):
    """Whether a call line stands for the calls another does, or more of
    them: the same line, or the same call counted as often or more."""
    ours, theirs = COUNTED.fullmatch(line), COUNTED.fullmatch(other)
    return line == other or bool(ours and theirs) and ours[1] == theirs[1] and int(ours[2]) >= int(theirs[2])


def call_count(line):
    """The calls a call line stands for."""
    if not line.strip() or line.lstrip().startswith("#"):
        return 0
    counted = COUNTED.fullmatch(line)
    return int(counted[2]) if counted else 1


def calls_match(expected, actual):
    """Matches trace lines against a list of lines and Many(line): each
    distinct line stands as one letter of a regular expression."""
    letters = {}

    def letter(line):
        return letters.setdefault(line, chr(0x100 + len(letters)))

    pattern = "".join(letter(item.line) + "+" if isinstance(item, Many) else letter(item) for item in expected)
    return re.fullmatch(pattern, "".join(map(letter, actual))) is not None


# What standard input is, besides bytes typed ahead into a pipe left open.
DEVNULL = "/dev/null"
EMPTY_PIPE = "an empty pipe, left open"
TERMINAL = "a terminal"


@dataclass
class File:
    """Standard input from a regular file holding these bytes."""

    data: bytes


@dataclass
class Piped:
    """Standard input from a pipe that these bytes go through, closed after
    them."""

    data: bytes


# Where standard output goes; "pipe" and "file" are read back and checked.
PIPE, FILE, FULL, GONE = "pipe", "file", "/dev/full", "a reader that went away"


@dataclass
class Line:
    """The run is ended by a line on standard input (a pipe) once the tool
    has made this many calls."""

    after_calls: int


@dataclass
class Stop:
    """The run is ended by a signal once the tool has made this many calls,
    or once this many bytes have arrived in its output file (output=FILE);
    it must still be running `running_for` seconds after that."""

    signal: int = signal.SIGTERM
    after_calls: int = 0
    after_bytes: int = 0
    running_for: float = 0.0


@dataclass
class Case:
    """One row: a run of a tool and everything it must give.

    stdout and stderr are bytes, or a compiled bytes pattern that must match
    whole; "{argv0}", "{scenario}" and "{folder}" in them, and "{folder}" in
    env, stand for the tool's path, the scenario file and the run's own
    folder. calls is the expected trace, or None when the tool runs against
    a library that keeps none.
    """

    name: str
    tool: str
    args: list = field(default_factory=list)
    scenario: str | None = None
    stdin: bytes | str | File | Piped = DEVNULL
    output: str = PIPE
    closed: tuple = ()  # standard descriptors closed at the start
    stdout: bytes | re.Pattern = b""
    stderr: bytes | re.Pattern = b""
    status: int = 0
    calls: list | None = field(default_factory=list)
    # The folder under the test libraries whose liborvano.so comes first
    # on the library search path, in place of the simulator.
    library: str | None = None
    # Started from a copy in a folder of its own, with that folder as the
    # library search path: no liborvano.so to be found.
    alone: bool = False
    env: dict = field(default_factory=dict)
    # Words before the launcher's, such as strace injecting a fault; with
    # calls None the simulator keeps no trace, whose writes would count.
    wrapper: list = field(default_factory=list)
    ends: Line | Stop | None = None  # None: by itself
    takes_at_least: float = 0.0  # seconds, for sleeps that must happen

    def __post_init__(self):
        problem = self.wrong_fields()
        if problem:
            raise CaseError(f"row {self.tool}: {self.name!r}: {problem}")

    def wrong_fields(self):
        """The combination of fields that cannot run, in a sentence, or None."""
        pipe_left_open = self.stdin == EMPTY_PIPE or isinstance(self.stdin, bytes)
        if isinstance(self.ends, Line) and (not pipe_left_open or 0 in self.closed):
            return "ends=Line(...) types a line into standard input, which must then be a pipe left open (stdin=EMPTY_PIPE or the bytes typed ahead)"
        if isinstance(self.ends, Stop) and self.ends.after_bytes and self.output != FILE:
            return "Stop(after_bytes=...) counts the bytes of an output file, so it needs output=FILE"
        counting_calls = isinstance(self.ends, Line) or isinstance(self.ends, Stop) and not self.ends.after_bytes
        if counting_calls and self.calls is None:
            return "a run ended after a number of calls counts them in the trace, so calls cannot be None"
        if self.calls == FROM_SCENARIO and self.scenario is None:
            return "calls=FROM_SCENARIO takes the calls from the scenario, so the row needs one"
        return None


class CaseError(Exception):
    """A row whose fields do not go together."""


class Context:
    def __init__(self, tools, launcher, libraries=None, sanitized=False, recorder=None, simulator=None, only=None,
                 alone=None, round_trip=False):
        self.tools = tools  # name -> path
        self.only = only  # run only the rows whose name holds this text
        self.alone = alone  # alone(row name): the command that runs that row alone
        self.launcher = launcher
        # The recorder's folder and the simulator's path, for the rows that
        # record; with round_trip, each row that ends by itself is recorded
        # and replayed instead.
        self.recorder = recorder
        self.simulator = simulator
        self.round_trip = round_trip
        self.libraries = libraries  # folder of the test libraries, if built
        self.sanitized = sanitized  # built with sanitizers, whose runtime shuns ptrace
        # orvano-record, beside the tools
        self.orvano_record = os.path.join(os.path.dirname(next(iter(tools.values()))), "orvano-record") if tools else None
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def under_valgrind(self):
        """valgrind does its own writes and reports the loader's failures as
        its own errors: cases about the loader or system calls skip it."""
        return any("valgrind" in word for word in self.launcher)

    def emulated(self):
        """Whether the tools run under an emulator (qemu-arm)."""
        return any("qemu" in word for word in self.launcher)

    def library_dir(self, name):
        return os.path.join(self.libraries, name) if name else None

    def skip(self, name, why):
        self.skipped += 1
        print(f"skip {name}: {why}")

    def library_installed(self):
        """Whether a liborvano.so lies where the loader always looks (an
        installed simulator), which no row can take away; an emulated
        target's loader looks in its own root."""
        if any("qemu" in word for word in self.launcher):
            return False
        return bool(glob.glob("/usr/lib/*/liborvano.so") + glob.glob("/lib/*/liborvano.so")
                    + glob.glob("/usr/lib/liborvano.so") + glob.glob("/lib/liborvano.so"))

    def chosen(self, name):
        """Whether the row of this name runs: all do, unless --only."""
        return not self.only or self.only in name

    def covers(self, what, tools):
        """A table keyed by tool must have a row for every tool the run was
        handed: a tool it lacks fails the run."""
        for tool in self.tools:
            if tool not in tools:
                self.failed += 1
                print(f"FAIL {what}: no row for {tool}")


def strace_unusable(ctx):
    """Why a row under strace cannot run here, or None."""
    import shutil as which
    if not which.which("strace"):
        return "strace is not installed"
    if ctx.under_valgrind():
        return "valgrind's own system calls would be counted"
    if ctx.sanitized:
        return "LeakSanitizer cannot run under strace"
    return None


def simulator_env(**settings):
    """This process's environment without the simulator's settings, which
    a run must not inherit, and with the ones given (SCENARIO="path" for
    ORVANO_SIM_SCENARIO, and so on)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ORVANO_SIM_")}
    env.update({f"ORVANO_SIM_{key}": value for key, value in settings.items()})
    return env


def write_file(path, text):
    """Writes a scenario (or any text) to path; returns the path."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


class Run:
    """A case's tool, started in a folder of its own with a fresh trace."""

    def __init__(self, ctx, case):
        self.case = case
        self.folder = tempfile.mkdtemp(prefix="orvano-e2e-")
        self.trace_path = os.path.join(self.folder, "trace")
        self.scenario_path = os.path.join(self.folder, "scenario")
        self.keep = []  # our ends of pipes and files, closed at the end
        self.terminal = None
        env = simulator_env()
        if case.calls is not None:
            env["ORVANO_SIM_TRACE"] = self.trace_path
        if case.scenario is not None:
            env["ORVANO_SIM_SCENARIO"] = write_file(self.scenario_path, case.scenario)
        if case.library:
            env["LD_LIBRARY_PATH"] = ctx.library_dir(case.library)
        self.argv0 = ctx.tools[case.tool]
        if case.alone:
            self.argv0 = shutil.copy(self.argv0, os.path.join(self.folder, case.tool))
            env["LD_LIBRARY_PATH"] = self.folder
        env.update({k: v.replace("{folder}", self.folder) for k, v in case.env.items()})

        stdin, stdout = self._stdin(), self._stdout()
        closed = case.closed
        self.started = time.monotonic()  # before the tool's own clock starts
        self.process = subprocess.Popen(
            [*case.wrapper, *ctx.launcher, self.argv0, *case.args], env=env, stdin=stdin, stdout=stdout,
            stderr=None if 2 in closed else subprocess.PIPE,
            preexec_fn=(lambda: [os.close(fd) for fd in closed]) if closed else None)
        for fd in (stdin, stdout):
            if isinstance(fd, int) and fd >= 0:
                os.close(fd)

    def _stdin(self):
        stdin = self.case.stdin
        if 0 in self.case.closed or stdin == DEVNULL:
            return subprocess.DEVNULL
        if stdin == TERMINAL:
            self.terminal, slave = pty.openpty()
            return slave
        if isinstance(stdin, File):
            path = os.path.join(self.folder, "input")
            with open(path, "wb") as f:
                f.write(stdin.data)
            return os.open(path, os.O_RDONLY)
        if isinstance(stdin, Piped):
            read_end, write_end = os.pipe()
            threading.Thread(target=feed, args=(write_end, stdin.data), daemon=True).start()
            return read_end
        # A pipe, with what was typed ahead in it before the tool starts,
        # and left open.
        read_end, self.typing = os.pipe()
        self.keep.append(self.typing)
        if isinstance(stdin, bytes):
            os.write(self.typing, stdin)
        return read_end

    def _stdout(self):
        output = self.case.output
        if 1 in self.case.closed:
            return subprocess.DEVNULL
        if output == FULL:
            return os.open("/dev/full", os.O_WRONLY)
        if output == FILE:
            self.log = os.path.join(self.folder, "output")
            return os.open(self.log, os.O_WRONLY | os.O_CREAT, 0o644)
        read_end, write_end = os.pipe()
        if output == GONE:
            os.close(read_end)
        else:
            self.reading = read_end
            self.keep.append(read_end)
        return write_end

    def trace(self):
        """The trace as the simulator wrote it, runs of calls counted."""
        try:
            with open(self.trace_path, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def calls(self):
        """The trace, a line per call."""
        return each_call(self.trace().splitlines())

    def output_size(self):
        return os.stat(self.log).st_size

    def wait_until(self, condition, timeout=TIMEOUT):
        """Waits, while the tool runs, until condition() holds."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline or self.process.poll() is not None:
                return False
            time.sleep(0.01)
        return True

    def wait_for_calls(self, count):
        """Waits until the tool has made at least count calls."""
        return self.wait_until(lambda: len(self.calls()) >= count)

    def finish(self):
        """Collects standard output and error until the tool ends."""
        out, err = b"", b""
        timeout = TIMEOUT + self.case.takes_at_least
        try:
            if self.case.output == PIPE and 1 not in self.case.closed:
                out, err = self._drain(timeout)
            else:
                _, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.elapsed = time.monotonic() - self.started
        if self.case.output == FILE:
            with open(self.log, "rb") as f:
                out = f.read()
        return out, err or b"", self.process.returncode

    def _drain(self, timeout):
        chunks = []
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.reading], [], [], remaining)[0]:
                raise subprocess.TimeoutExpired(self.argv0, timeout)
            data = os.read(self.reading, 65536)
            if not data:
                break
            chunks.append(data)
        err = self.process.stderr.read() if self.process.stderr else b""
        self.process.wait(timeout=max(1.0, deadline - time.monotonic()))
        return b"".join(chunks), err

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process.stderr:
            self.process.stderr.close()
        for fd in self.keep + ([self.terminal] if self.terminal is not None else []):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.folder, ignore_errors=True)


def feed(fd, data):
    """Writes data into a pipe and closes it, whether or not it is read."""
    try:
        with open(fd, "wb") as pipe:
            pipe.write(data)
    except BrokenPipeError:
        pass


def expand(expected, run):
    if isinstance(expected, bytes):
        return (expected.replace(b"{argv0}", run.argv0.encode())
                .replace(b"{scenario}", run.scenario_path.encode())
                .replace(b"{folder}", run.folder.encode()))
    return expected


def matches(expected, actual):
    if isinstance(expected, bytes):
        return expected == actual
    return expected.fullmatch(actual) is not None


def status_text(status):
    if status < 0:
        return f"killed by {signal.Signals(-status).name}"
    return f"exit {status}"


class Checker:
    """Collects the mismatches of one case and reports them."""

    def __init__(self, ctx, name, row=None):
        self.ctx = ctx
        self.name = name
        self.row = row  # the row's name, for the command that runs it alone
        self.problems = []

    def same(self, what, expected, actual):
        if not matches(expected, actual):
            self.problems.append(f"{what}:\n    expected {expected!r}\n    actual   {actual!r}")

    def true(self, what, condition):
        if not condition:
            self.problems.append(what)

    def outcome(self, run, result):
        """Checks a finished run against everything its case states."""
        case = run.case
        out, err, status = result
        if case.output in (PIPE, FILE) and 1 not in case.closed:
            self.same("stdout", expand(case.stdout, run), out)
        if 2 not in case.closed:
            self.same("stderr", expand(case.stderr, run), err)
        if case.status != status:
            self.problems.append(f"status: expected {status_text(case.status)}, actual {status_text(status)}")
        actual = run.calls()
        expected = scenario_calls(case) if case.calls == FROM_SCENARIO else case.calls
        if expected is not None and not calls_match(expected, actual):
            shown = actual if len(actual) < 40 else actual[:20] + ["..."] + actual[-10:]
            self.problems.append(f"calls:\n    expected {expected!r}\n    actual   {shown!r}")
        if run.elapsed < case.takes_at_least:
            self.problems.append(f"took {run.elapsed:.2f} s, not at least {case.takes_at_least} s")

    def done(self):
        if self.problems:
            self.ctx.failed += 1
            print(f"FAIL {self.name}")
            for problem in self.problems:
                print("  " + problem)
            if self.row and self.ctx.alone:
                print(f"  alone: {self.ctx.alone(self.row)}")
        else:
            self.ctx.passed += 1
            print(f"ok   {self.name}")


@dataclass
class Result:
    """What a run gave: its output, status, calls (a line each) and the
    trace as the simulator wrote it."""

    stdout: bytes
    stderr: bytes
    status: int
    calls: list
    trace: str


def execute(ctx, case, check, drive=None):
    """Runs one row, ended as it says, and checks it against the row;
    drive(run, check), when given, acts on the running tool first
    (keystrokes on a terminal, say). Returns what it gave: a Result."""
    run = Run(ctx, case)
    try:
        if drive:
            drive(run, check)
        ends = case.ends
        if isinstance(ends, Line):
            check.true(f"fewer than {ends.after_calls} calls, or it ended by itself",
                       run.wait_for_calls(ends.after_calls))
            os.write(run.typing, b"\n")
        elif isinstance(ends, Stop):
            if ends.after_bytes:
                check.true(f"fewer than {ends.after_bytes} bytes of output, or it ended by itself",
                           run.wait_until(lambda: run.output_size() >= ends.after_bytes))
            else:
                check.true(f"fewer than {ends.after_calls} calls, or it ended by itself",
                           run.wait_for_calls(ends.after_calls))
            if ends.running_for:
                time.sleep(ends.running_for)
                check.true(f"it ended by itself within {ends.running_for} s", run.process.poll() is None)
            run.process.send_signal(ends.signal)
        result = run.finish()
        check.outcome(run, result)
        return Result(*result, run.calls(), run.trace())
    finally:
        run.close()


def run_case(ctx, case, drive=None):
    """Runs a row; when recording, round-trips it if it ends by itself."""
    if not ctx.chosen(case.name):
        return
    if case.tool not in ctx.tools:
        ctx.skip(f"{case.tool}: {case.name}", f"no --tool={case.tool}=PATH was given")
        return
    if case.alone and ctx.library_installed():
        ctx.skip(f"{case.tool}: {case.name}", "a liborvano.so is installed where the loader always looks")
        return
    if ctx.round_trip:
        if recordable(case) and not drive:
            round_trip(ctx, case)
        return
    check = Checker(ctx, f"{case.tool}: {case.name}", case.name)
    execute(ctx, case, check, drive)
    check.done()


def recording_into(ctx, path):
    """The environment of a run through the recorder library in front of
    the simulator, set by hand as orvano-record sets it, recording into
    path (which orvano-record would have begun)."""
    return {"LD_LIBRARY_PATH": ctx.recorder, "ORVANO_RECORD_LIBRARY": ctx.simulator, "ORVANO_RECORD_FILE": path}


# The lines orvano-record writes first and last in a recording.
RECORDING_LINE = "#orvano-recording "


def call_lines(recording):
    """A recording's call lines, without orvano-record's first and last."""
    return "".join(line for line in recording.splitlines(keepends=True) if not line.startswith(RECORDING_LINE))


def recorded_by_orvano_record(ctx, case, path):
    """The row run through orvano-record in front of the simulator, into
    path: a signal that ends the tool gives orvano-record's status, 128
    and its number."""
    wrapper = [*ctx.launcher, ctx.orvano_record, "-o", path, "-l", ctx.simulator]
    return dataclasses.replace(case, wrapper=wrapper, status=128 - case.status if case.status < 0 else case.status)


def recordable(case):
    """A row that ends by itself against the simulator, as it is, makes
    calls, and records nothing of its own."""
    return (case.ends is None and case.calls not in (None, []) and not (case.library or case.alone or case.wrapper)
            and not any(key.startswith("ORVANO_RECORD_") for key in case.env))


def round_trip(ctx, case):
    """The row run through orvano-record in front of the simulator, which
    must change nothing; its recording replayed by the simulator alone,
    which must print the same, end the same and see the same calls; and the
    replay recorded in turn, which must give the same recording."""
    check = Checker(ctx, f"{case.tool}: {case.name}, recorded and replayed", case.name)
    with tempfile.TemporaryDirectory(prefix="orvano-record-") as folder:
        def recorded(name):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                return f.read()

        first = execute(ctx, recorded_by_orvano_record(ctx, case, os.path.join(folder, "first")), check)
        first_recording = recorded("first")
        # The recording is what the simulator behind the recorder traced,
        # line for line, runs of calls counted alike.
        check.same("the recording, against the simulator's trace", first.trace.encode(),
                   call_lines(first_recording).encode())
        check.true(f"the recording does not end as a whole one: {first_recording[-60:]!r}",
                   first_recording.splitlines()[-1].startswith(RECORDING_LINE + "end "))
        env = {k: v for k, v in case.env.items() if k != "ORVANO_SIM_SCENARIO"}
        replay = dataclasses.replace(case, scenario=first_recording, env=env)
        unchecked = Checker(ctx, "")  # a replay's standard error is its own
        replayed = execute(ctx, replay, unchecked)
        for what in ["stdout", "calls"]:
            before, after = getattr(first, what), getattr(replayed, what)
            check.true(f"replayed {what}: {after!r:.300}, recorded {before!r:.300}", before == after)
        check.true(f"replayed status {replayed.status}, recorded {first.status}",
                   first.status == (128 - replayed.status if replayed.status < 0 else replayed.status))
        execute(ctx, recorded_by_orvano_record(ctx, replay, os.path.join(folder, "again")), unchecked)
        check.same("the replay's recording", call_lines(first_recording).encode(), call_lines(recorded("again")).encode())
        # Replayed with an input the tool does not pass, the recording
        # fails the run with the simulator's report.
        changed, count = re.subn(rf"\b({'|'.join(INPUT_KEYS)})=(\S+)", lambda m: f"{m[1]}={INPUT_KEYS[m[1]](m[2])}",
                                 first_recording, count=1)
        if count:
            err = execute(ctx, dataclasses.replace(replay, scenario=changed), unchecked).stderr
            check.true(f"a changed input was not reported: {err!r}",
                       re.search(rb"^orvano-sim: .*:\d+: called with .*, the line says .*$", err, re.M))
    check.done()


def long_round_trip(ctx, case, end_first=None, end_replay=None):
    """A long row, recorded through the recorder in front of the simulator
    (which plays the device), then its recording replayed by the simulator
    alone: the same standard output and status, and the replay's trace is
    the recording. end_first(run, check) and end_replay(run, recording,
    trace_path), when given, end the runs from outside; the replay then
    answers its last call line for longer, and only that line's count may
    be larger."""
    if not ctx.chosen(case.name):
        return
    if not ctx.recorder:
        ctx.skip(case.name, "it needs the recorder (--record-through)")
        return
    check = Checker(ctx, f"{case.tool}: {case.name}, recorded and replayed", case.name)
    with tempfile.TemporaryDirectory(prefix="orvano-record-") as folder:
        recording_path, trace_path = os.path.join(folder, "recording"), os.path.join(folder, "trace")
        first = execute(ctx, recorded_by_orvano_record(ctx, dataclasses.replace(case, calls=None), recording_path),
                        check, end_first)
        with open(recording_path, encoding="utf-8") as f:
            whole = f.read()
        recording = call_lines(whole)
        replay = dataclasses.replace(case, scenario=whole, calls=None, env={"ORVANO_SIM_TRACE": trace_path})
        replayed = execute(ctx, replay, check, end_replay and (lambda run, _: end_replay(run, recording, trace_path)))
        check.true(f"replayed stdout differs: {len(replayed.stdout)} bytes, recorded {len(first.stdout)}",
                   replayed.stdout == first.stdout)
        with open(trace_path, encoding="utf-8") as f:
            traced = f.read().splitlines()
        recorded = recording.splitlines()
        if end_replay and len(traced) == len(recorded) >= 2 and at_least(traced[-2], recorded[-2]):
            # The line before the close: the run that went on until the end.
            traced[-2] = recorded[-2]
        differ = next((i for i, (a, b) in enumerate(zip(traced, recorded)) if a != b), min(len(traced), len(recorded)))
        check.true(f"the replay's trace is not the recording from line {differ + 1}: "
                   f"{traced[differ:differ + 1]!r:.300}, recorded {recorded[differ:differ + 1]!r:.300}",
                   traced == recorded)
        print(f"     {len(recorded)} lines, {len(recording)} bytes, "
              f"{sum(map(call_count, recorded))} calls recorded")
    check.done()


def run_table(ctx, cases):
    for case in cases:
        run_case(ctx, case)
