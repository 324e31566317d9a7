# SPDX-License-Identifier: MIT
"""Runs the built tools against the framework simulator and checks, byte for
byte, what they print on standard output and standard error, their exit
status and the calls they made into the library (the simulator's trace).

A tool is started as LAUNCHER... PATH ARGS..., so that the same cases run on
the host (no launcher) and on the device's architecture under an emulator
(qemu-arm -L SYSROOT).
"""

from __future__ import annotations

import os
import re
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass, field

TIMEOUT = 30  # seconds; generous, for emulated runs on a loaded machine


class Many:
    """A trace line that occurs one or more times in a row."""

    def __init__(self, line):
        self.line = line

    def __repr__(self):
        return f"Many({self.line!r})"


def calls_match(expected, actual):
    """Matches trace lines against a list of lines and Many(line)."""
    if not expected:
        return not actual
    head, rest = expected[0], expected[1:]
    if isinstance(head, Many):
        count = 0
        while count < len(actual) and actual[count] == head.line:
            count += 1
            if calls_match(rest, actual[count:]):
                return True
        return False
    return bool(actual) and actual[0] == head and calls_match(rest, actual[1:])


@dataclass
class Case:
    """One row of a table: a run of a tool and everything it must give.

    stdout and stderr are bytes, or a compiled bytes pattern that must match
    whole; "{argv0}" and "{scenario}" in them stand for the tool's path and
    the scenario file's path. calls is the expected trace, or None when the
    tool runs against a library that keeps none.
    """

    name: str
    tool: str
    args: list = field(default_factory=list)
    scenario: str | None = None
    stdin: bytes | None = None  # typed ahead into a pipe; None: /dev/null
    stdout: bytes | re.Pattern = b""
    status: int = 0
    calls: list | None = field(default_factory=list)
    stderr: bytes | re.Pattern = b""
    # The folder under the test libraries whose liborvano.so comes first
    # on the library search path, in place of the simulator.
    library: str | None = None
    env: dict = field(default_factory=dict)  # added to the tool's environment
    # Words before the launcher's, such as strace injecting a fault; with
    # calls None the simulator keeps no trace, whose writes would count.
    wrapper: list = field(default_factory=list)
    # For sodrel: standard input is a pipe, and a line is written to it
    # once the tool has made this many calls.
    line_after_calls: int | None = None


class Context:
    def __init__(self, tools, launcher, libraries=None):
        self.tools = tools  # name -> path
        self.launcher = launcher
        self.libraries = libraries  # folder of the test libraries, if built
        self.sanitized = False  # built with sanitizers, whose runtime shuns ptrace
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def under_valgrind(self):
        """valgrind does its own writes and reports the loader's failures as
        its own errors: cases about the loader or system calls skip it."""
        return any("valgrind" in word for word in self.launcher)

    def library_dir(self, name):
        return os.path.join(self.libraries, name) if name else None
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def skip(self, name, why):
        self.skipped += 1
        print(f"skip {name}: {why}")


class Run:
    """A tool started with a fresh trace and, if given, a scenario file."""

    def __init__(self, ctx, tool, args=(), scenario=None, library_dir=None, env=None, path=None, wrapper=(),
                 trace=True, **popen):
        self.folder = tempfile.TemporaryDirectory(prefix="orvano-e2e-")
        self.trace_path = os.path.join(self.folder.name, "trace")
        self.scenario_path = os.path.join(self.folder.name, "scenario")
        environment = {k: v for k, v in os.environ.items() if not k.startswith("ORVANO_SIM_")}
        if trace:
            environment["ORVANO_SIM_TRACE"] = self.trace_path
        if scenario is not None:
            with open(self.scenario_path, "w", encoding="utf-8") as f:
                f.write(scenario)
            environment["ORVANO_SIM_SCENARIO"] = self.scenario_path
        if library_dir:
            environment["LD_LIBRARY_PATH"] = library_dir
        environment.update(env or {})
        self.argv0 = path or ctx.tools[tool]
        self.started = time.monotonic()
        self.process = subprocess.Popen([*wrapper, *ctx.launcher, self.argv0, *args], env=environment, **popen)

    def calls(self):
        try:
            with open(self.trace_path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_until(self, condition):
        """Waits, while the tool runs, until condition() holds."""
        deadline = time.monotonic() + TIMEOUT
        while not condition():
            if time.monotonic() > deadline or self.process.poll() is not None:
                return False
            time.sleep(0.01)
        return True

    def wait_for_calls(self, count):
        """Waits until the tool has made at least count calls."""
        return self.wait_until(lambda: len(self.calls()) >= count)

    def finish(self, stdin=None):
        try:
            out, err = self.process.communicate(stdin, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
        self.elapsed = time.monotonic() - self.started
        return out, err, self.process.returncode

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.folder.cleanup()


def expand(expected, run):
    if isinstance(expected, bytes):
        return expected.replace(b"{argv0}", run.argv0.encode()).replace(
            b"{scenario}", run.scenario_path.encode()
        )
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

    def __init__(self, ctx, name):
        self.ctx = ctx
        self.name = name
        self.problems = []

    def same(self, what, expected, actual):
        if not matches(expected, actual):
            self.problems.append(f"{what}:\n    expected {expected!r}\n    actual   {actual!r}")

    def status(self, expected, actual):
        if expected != actual:
            self.problems.append(f"status: expected {status_text(expected)}, actual {status_text(actual)}")

    def calls(self, expected, actual):
        if expected is not None and not calls_match(expected, actual):
            shown = actual if len(actual) < 40 else actual[:20] + ["..."] + actual[-10:]
            self.problems.append(f"calls:\n    expected {expected!r}\n    actual   {shown!r}")

    def outcome(self, run, result, stdout=None, stderr=b"", status=0, calls=None):
        """Checks a finished run: result is what Run.finish gave; stdout or
        stderr None when that stream went elsewhere."""
        out, err, actual = result
        if stdout is not None:
            self.same("stdout", expand(stdout, run), out)
        if stderr is not None:
            self.same("stderr", expand(stderr, run), err)
        self.status(status, actual)
        self.calls(calls, run.calls())

    def true(self, what, condition):
        if not condition:
            self.problems.append(what)

    def done(self):
        if self.problems:
            self.ctx.failed += 1
            print(f"FAIL {self.name}")
            for problem in self.problems:
                print("  " + problem)
        else:
            self.ctx.passed += 1
            print(f"ok   {self.name}")


def run_case(ctx, case):
    """Runs one table row: a tool that ends by itself, or sodrel ended by a
    line once it has made line_after_calls calls."""
    library_dir = ctx.library_dir(case.library)
    typed_ahead = None
    if case.stdin is not None:
        # In the pipe before the tool starts, and the pipe left open.
        read_end, typed_ahead = os.pipe()
        os.write(typed_ahead, case.stdin)
        stdin = read_end
    else:
        stdin = subprocess.PIPE if case.line_after_calls is not None else subprocess.DEVNULL
    run = Run(ctx, case.tool, case.args, case.scenario, library_dir, env=case.env, wrapper=case.wrapper,
              trace=case.calls is not None,
              stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if typed_ahead is not None:
        os.close(stdin)
    try:
        check = Checker(ctx, f"{case.tool}: {case.name}")
        line = None
        if case.line_after_calls is not None:
            check.true(f"fewer than {case.line_after_calls} calls, or it ended by itself",
                       run.wait_for_calls(case.line_after_calls))
            line = b"\n"
        check.outcome(run, run.finish(line), case.stdout, case.stderr, case.status, case.calls)
        check.done()
    finally:
        run.close()
        if typed_ahead is not None:
            os.close(typed_ahead)


def run_table(ctx, cases):
    for case in cases:
        run_case(ctx, case)
