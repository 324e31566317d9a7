# SPDX-License-Identifier: MIT
"""Runs the built tools against the framework simulator and checks, byte for
byte, what they print on standard output and standard error, their exit
status and the calls they made into the library (the simulator's trace).

A row (rows.py) is run as WRAPPER... LAUNCHER... PATH ARGS..., so that the
same rows run on the host (no launcher), under an emulator (qemu-arm -L
SYSROOT) and under valgrind, in a folder of its own with a fresh trace.
What a row does not state must be empty: no output, no calls, status 0.
"""

from __future__ import annotations

import functools
import glob
import os
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass

from rows import DEVNULL, FILE, FROM_SCENARIO, FULL, GONE, PIPE, TERMINAL, File, Line, Piped, Stop
from rows import calls_match, each_call, scenario_calls

TIMEOUT = 30  # seconds; generous, for emulated runs on a loaded machine
VALGRIND_SLOWER = 4  # memcheck's runs, each step some 20 to 50 times slower, are given that much longer
PROGRESS = 10  # seconds between the lines a long run prints


class Context:
    def __init__(self, tools, launcher, libraries=None, sanitized=False, recorder=None, simulator=None, only=None,
                 alone=None, round_trip=False):
        self.tools = tools  # name -> path
        # Run only the row so named, GROUP/NAME or NAME; with matching,
        # the rows whose GROUP/NAME holds this text.
        self.only = only
        self.matching = False
        self.alone = alone  # alone(GROUP/NAME): the command that runs that row alone
        self.launcher = launcher
        # The recorder's folder and the simulator's path, for the rows that
        # record; with round_trip, each row that ends by itself is recorded
        # and replayed instead.
        self.recorder = recorder
        self.simulator = simulator
        self.round_trip = round_trip
        self.libraries = libraries  # folder of the test libraries, if built
        self.sanitized = sanitized  # built with sanitizers, whose runtime shuns ptrace
        self.libdir = "lib"  # the library folder under an install's prefix
        # The folder of the tools, where orvano-record and orvano-replay are.
        self.bin_dir = os.path.dirname(next(iter(tools.values()))) if tools else ""
        self.orvano_record = os.path.join(self.bin_dir, "orvano-record")
        self.orvano_replay = os.path.join(self.bin_dir, "orvano-replay")
        self.skips = []  # (row, why) of each row skipped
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
        return os.path.join(self.libraries, name) if name and self.libraries else None

    def skip(self, name, why):
        self.skipped += 1
        self.skips.append((name, why))
        print(f"skip {name}: {why}")

    def library_installed(self):
        """Whether a liborvano.so lies where the loader always looks (an
        installed simulator), which no row can take away; an emulated
        target's loader looks in its own root."""
        if self.emulated():
            return False
        return bool(glob.glob("/usr/lib/*/liborvano.so") + glob.glob("/lib/*/liborvano.so")
                    + glob.glob("/usr/lib/liborvano.so") + glob.glob("/lib/liborvano.so"))

    def chosen(self, group, name):
        """Whether the row GROUP/NAME runs now: all do, unless --only names
        another, as GROUP/NAME or NAME (or, with --only-matching, its text
        is not in GROUP/NAME)."""
        if not self.only:
            return True
        row = f"{group}/{name}"
        return self.only in row if self.matching else self.only in (row, name)

    def unmet(self, row):
        """Why the row cannot run here, in the words of the first of its
        requirements this run lacks, or None."""
        if row.tool and row.tool not in self.tools:
            return f"no --tool={row.tool}=PATH was given"
        return next(filter(None, (unmet_requirement(self, need) for need in row.needs())), None)

    def covers(self, what, tools):
        """A table keyed by tool must have a row for every tool the run was
        handed: a tool it lacks fails the run."""
        for tool in self.tools:
            if tool not in tools:
                self.failed += 1
                print(f"FAIL {what}: no row for {tool}")


def strace_unusable(ctx):
    """Why a row under strace cannot run here, or None."""
    if not shutil.which("strace"):
        return "strace is not installed"
    if ctx.under_valgrind():
        return "valgrind's own system calls would be counted"
    if ctx.sanitized:
        return "LeakSanitizer cannot run under strace"
    return None


@functools.lru_cache(maxsize=None)
def user_namespace():
    """Whether a user namespace of our own, with a mount namespace, can be
    made here."""
    try:
        return subprocess.run(["unshare", "-rm", "true"], capture_output=True).returncode == 0
    except OSError:
        return False


@functools.lru_cache(maxsize=None)
def kallsyms_long():
    """Whether /proc/kallsyms, a file that says it has no size, holds more
    than the simulator's 256 KiB buffer."""
    try:
        with open("/proc/kallsyms", "rb") as f:
            return len(f.read(2**18 + 1)) > 2**18
    except OSError:
        return False


# A locale whose numbers have a decimal comma, for a user's program that
# takes the operator's locale: compiled by localedef from the source in
# Debian's locales package, once for the build, beside the test programs
# (LOCPATH names the folder, nothing of the machine's changes). Compiled on
# the host, it serves a program under qemu-arm too: armhf and armel read it.
COMMA_LOCALE = "de_DE.UTF-8"


def comma_locales(ctx):
    """The folder to name in LOCPATH for COMMA_LOCALE."""
    return os.path.join(ctx.libraries or "", "..", "locales")


@functools.lru_cache(maxsize=None)
def comma_locale_compiled(folder):
    """Whether COMMA_LOCALE is in folder, compiled there now if need be: into
    a folder of its own, then renamed, so that two groups at once make one."""
    target = os.path.join(folder, COMMA_LOCALE)
    if os.path.isfile(os.path.join(target, "LC_NUMERIC")):
        return True
    if not shutil.which("localedef"):
        return False
    os.makedirs(folder, exist_ok=True)
    scratch = tempfile.mkdtemp(dir=folder)
    try:
        made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(scratch, COMMA_LOCALE)],
                              capture_output=True, timeout=300).returncode == 0
        if made:
            try:
                os.rename(os.path.join(scratch, COMMA_LOCALE), target)
            except OSError:
                pass  # made by another at the same time
    except (OSError, subprocess.TimeoutExpired):
        pass
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return os.path.isfile(os.path.join(target, "LC_NUMERIC"))


# What a row may require of the run: the check that the run has it, and
# the reason a row is skipped when it does not (strace's depends on why).
def another_user(ctx):
    """Whether a tool can be run as another user: root, with uid 65534 one
    it can become (in a user namespace, as sbuild's, it may not be), and
    the tool and the libraries it loads there for that user to reach (a
    build folder may be its owner's alone)."""
    reached = [ctx.tools.get("pellor", ""), ctx.simulator or "", os.path.join(ctx.recorder or "", "liborvano.so")]
    try:
        return os.geteuid() == 0 and subprocess.run(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
             'test -x "$1" && test -r "$2" && test -r "$3"', "sh", *reached], capture_output=True, timeout=30).returncode == 0
    except OSError:
        return False


REQUIREMENTS = {
    "libraries": (lambda ctx: ctx.libraries, "it needs the test libraries (--libraries)"),
    # The library that replaces the simulator, among the test libraries.
    "alt-library": (lambda ctx: ctx.libraries and os.path.isdir(ctx.library_dir("alt")),
                    "the test libraries hold no alt/liborvano.so"),
    # The test programs, built beside the test libraries.
    "test-programs": (lambda ctx: ctx.libraries and os.path.isdir(os.path.join(ctx.libraries, "..", "programs")),
                      "it needs the test programs (beside --libraries)"),
    "recorder": (lambda ctx: ctx.recorder, "it needs the recorder (--recorder or --record-through)"),
    "strace": (lambda ctx: not strace_unusable(ctx), strace_unusable),
    "native": (lambda ctx: not ctx.emulated(),
               "qemu-user starts a program its own way (signal dispositions, threads, /proc, the first word)"),
    # A command that starts the tools by name, as a shell does.
    "tools-by-name": (lambda ctx: not ctx.emulated(),
                      "its command starts the tools by name, which under an emulator cannot start them (binfmt is not assumed)"),
    "no-installed-framework": (lambda ctx: not ctx.library_installed(),
                               "a liborvano.so is installed where the loader always looks"),
    "not-sanitized": (lambda ctx: not ctx.sanitized, "the sanitizers' runtime needs /proc"),
    # A library preloaded into a tool (LD_PRELOAD).
    "preload": (lambda ctx: not ctx.sanitized, "the sanitizers' runtime refuses a library preloaded before it"),
    "not-valgrind": (lambda ctx: not ctx.under_valgrind(),
                     "valgrind does its own writes, needs standard error and reports the loader's failures as errors of its own"),
    # What else valgrind needs of a run: rows that take it away.
    "not-valgrind-tmpdir": (lambda ctx: not ctx.under_valgrind(),
                            "valgrind writes files of its own into TMPDIR, its program's command line among them: it "
                            "cannot start where TMPDIR names a missing folder or a file-size limit is below that line, "
                            "and leaves its FIFOs there when killed"),
    "not-valgrind-descriptors": (lambda ctx: not ctx.under_valgrind(),
                                 "valgrind keeps descriptors of its own and lowers the limit its program's children "
                                 "inherit: under a limit of a few descriptors a run cannot start"),
    "not-valgrind-proc": (lambda ctx: not ctx.under_valgrind(),
                          "valgrind cannot start where /proc is empty: it reads its own maps there"),
    "not-valgrind-many-runs": (lambda ctx: not ctx.under_valgrind(),
                               "its replay at every byte of a recording is hundreds of runs, each some seconds "
                               "under valgrind: an hour for the row"),
    "not-valgrind-stop": (lambda ctx: not ctx.under_valgrind(),
                          "valgrind does not stop its program at SIGTSTP, whose default is to stop it"),
    "not-valgrind-words": (lambda ctx: not ctx.under_valgrind(),
                           "under valgrind a command's first words are valgrind's: a tool named without them is "
                           "another command"),
    "user-namespace": (lambda ctx: user_namespace(), "no user namespace can be made here (unshare -rm)"),
    "another-user": (another_user, "it runs a tool as another user (setpriv, uid 65534), which cannot be done here, or its files are not that user's to reach"),
    "long-proc-file": (lambda ctx: kallsyms_long(), "/proc/kallsyms holds no more than 256 KiB here"),
    "comma-locale": (lambda ctx: ctx.libraries and comma_locale_compiled(comma_locales(ctx)),
                     f"no locale with a decimal comma can be made here: {COMMA_LOCALE} is compiled by localedef "
                     "from the source in Debian's locales package (apt-get install locales)"),
}


# Those the build's own choices decide, the same at every run of a test.
BUILD_DECIDES = {"recorder", "native", "tools-by-name", "not-sanitized", "preload", "not-valgrind", "not-valgrind-tmpdir",
                 "not-valgrind-descriptors", "not-valgrind-proc", "not-valgrind-many-runs", "not-valgrind-stop",
                 "not-valgrind-words"}


def unmet_requirement(ctx, need):
    """Why the run lacks what a row needs, or None."""
    met, why = REQUIREMENTS[need]
    if met(ctx):
        return None
    return why(ctx) if callable(why) else why


def row_problems(rows):
    """What keeps a group's rows from running, a sentence each: two rows of
    one name, a requirement no one knows."""
    problems, names = [], set()
    for row in rows:
        if row.name in names:
            problems.append(f"two rows are named {row.name!r}: a row's name is its own")
        names.add(row.name)
        problems += [f"row {row.name!r} requires {need!r}, which is no requirement the runner knows "
                     f"({', '.join(sorted(REQUIREMENTS))})" for need in row.needs() if need not in REQUIREMENTS]
    return problems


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
        self.patience = TIMEOUT * (VALGRIND_SLOWER if ctx.under_valgrind() else 1)
        settings = {"TRACE": self.trace_path} if case.calls is not None else {}
        if case.scenario is not None:
            settings["SCENARIO"] = write_file(self.scenario_path, case.scenario)
        env = simulator_env(**settings)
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

    def wait_until(self, condition, timeout=None):
        """Waits, while the tool runs, until condition() holds."""
        deadline = time.monotonic() + (self.patience if timeout is None else timeout)
        said = time.monotonic()
        while not condition():
            if time.monotonic() > deadline or self.process.poll() is not None:
                return False
            if time.monotonic() - said >= PROGRESS:
                self.progress()
                said = time.monotonic()
            time.sleep(0.01)
        return True

    def progress(self):
        """A line for a long run, so that a silent step says how far it is."""
        print(f"     ... {self.case.tool}: {self.case.name}: running for {time.monotonic() - self.started:.0f} s")

    def wait_for_calls(self, count):
        """Waits until the tool has made at least count calls."""
        return self.wait_until(lambda: len(self.calls()) >= count)

    def finish(self):
        """Collects standard output and error until the tool ends."""
        out, err = b"", b""
        timeout = self.patience + self.case.takes_at_least
        try:
            if self.case.output == PIPE and 1 not in self.case.closed:
                out, err = self._drain(timeout)
            else:
                deadline = time.monotonic() + timeout
                while True:
                    try:
                        _, err = self.process.communicate(timeout=min(PROGRESS, max(0.0, deadline - time.monotonic())))
                        break
                    except subprocess.TimeoutExpired:
                        if time.monotonic() >= deadline:
                            raise
                        self.progress()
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
            if remaining <= 0:
                raise subprocess.TimeoutExpired(self.argv0, timeout)
            if not select.select([self.reading], [], [], min(remaining, PROGRESS))[0]:
                self.progress()
                continue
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
        self.row = row  # GROUP/NAME, for the command that runs the row alone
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
