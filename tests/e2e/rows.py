# SPDX-License-Identifier: MIT
"""The row model of the end-to-end table: a row of one of three kinds,
what its fields may hold (standard input, standard output, how a run
ends), what it requires of the run, and the calls a row expects, matched
against the simulator's trace. A row whose fields do not go together is
refused when it is made, in one sentence. Each kind says whether a round
trip takes it (in_round_trip); harness.py plays a row, and the processes
are runner.py's and round_trip.py's to start: this model imports neither.

- Case: a tool started with its arguments, everything it gives checked;
- Script: a shell line that names the command under test (orvano-record,
  a FIFO's writer, strace), the tool's own command as its "$@";
- Custom: code, run(ctx, check), for what no row's fields can say (a run
  driven on a terminal, a recording cut at every byte).

A row's requires names what it needs of the run ("strace", "libraries",
"recorder", "native", ...): runner.py's REQUIREMENTS says how each is
checked and why a row that lacks it is skipped.
"""

from __future__ import annotations

import re
import signal
from dataclasses import dataclass, field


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
    requires: tuple = ()  # what it needs of the run: runner.REQUIREMENTS' names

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
        if 1 in self.closed and self.output != PIPE:
            return f"standard output closed (closed=(1,)) leaves it nowhere to go, so output cannot be {self.output!r}"
        if 0 in self.closed and self.stdin != DEVNULL:
            return "standard input closed (closed=(0,)) leaves nothing to read from, so stdin must stay DEVNULL"
        return None

    def needs(self):
        """What the row requires, those its fields imply first: the test
        libraries for a library of them, no liborvano.so where the loader
        always looks for a run alone."""
        implied = ("libraries",) * bool(self.library) + ("no-installed-framework",) * self.alone
        return implied + tuple(need for need in self.requires if need not in implied)

    def in_round_trip(self):
        """Whether a round trip records and replays it: a row that ends by
        itself against the simulator, as it is, makes calls, and records
        nothing of its own."""
        return (self.ends is None and self.calls not in (None, []) and not (self.library or self.alone or self.wrapper)
                and not any(key.startswith("ORVANO_RECORD_") for key in self.env))


@dataclass
class Script(Case):
    """A row whose command is a shell line naming the command under test:
    the tool itself runs only where the line says "$@", which holds its
    command (the launcher's words, its path, its arguments). shell is the
    words that run the line: sh, bash, or a command in front of one
    (setsid -w bash)."""

    tool: str = "pellor"
    line: str = ""
    shell: tuple = ("sh",)

    def __post_init__(self):
        self.wrapper = [*self.shell, "-c", self.line, self.shell[-1]]
        super().__post_init__()


@dataclass
class Custom:
    """A row that is code: run(ctx, check) runs what it runs and tells
    check what differs; the harness reports it. round_trip: whether a run
    that records and replays its rows (--record-through) runs it too, as it
    is."""

    name: str
    tool: str | None  # the tool it runs, which the run must be given
    run: object
    requires: tuple = ()
    round_trip: bool = True

    def needs(self):
        return tuple(self.requires)

    def in_round_trip(self):
        return self.round_trip


class CaseError(Exception):
    """A row whose fields do not go together."""
