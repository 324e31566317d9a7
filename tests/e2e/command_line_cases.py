# SPDX-License-Identifier: MIT
"""Bad command lines for the two tools that read theirs: a table of hostile
argument vectors, then a few thousand random ones from a fixed seed. Never a
crash, never a hang, only the statuses and outputs the tools can give.

Both are exact. tamrick's mode is the one its rules predict from the first
option letter, whatever POSIXLY_CORRECT says (every other run has it set):
help, count, location, or the event mode with getopt's diagnostic for a
letter outside "hnl". minvast with one argument queries (here the query
fails at once), with any other count prints the usage with status 254.
"""

import os
import random
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor

import vocabulary as V
from harness import Custom, Script
from vocabulary import HELP, OPEN, QUERY_FAILURE, USAGE, event, opened, pellor, script

RANDOM_VECTORS = int(os.environ.get("ORVANO_E2E_RANDOM_VECTORS", "2000"))
SEED = 20261218

# A small answer for each of tamrick's modes, and what it prints.
TAMRICK_SCENARIO = 'count -> 0 count=7\nlocation -> 0 lat=1 lon=2\nevent -> 0 text="E"\n'
TAMRICK_OUT = {
    "h": HELP,
    "n": V.count_line(7),
    "l": V.location_lines(1, 2),
    "event": V.dump(b"E"),
}


def first_option(words):
    """The first option letter, as getopt finds it looking past words that
    are no options; None when there is none ("--" ends the options)."""
    for word in words:
        if word == b"--":
            return None
        if word.startswith(b"-") and len(word) > 1:
            return word[1:2]
    return None

LONG = b"a" * 100_000
HOSTILE = [
    [b"-"], [b"--"], [b"-nl"], [b"-ln"], [b"-x"], [b"-hn"], [b"-nh"], [b"---"], [b"--help"], [b"-n", b"--", b"-l"],
    [b""], [b"", b""], [b"", b"-n"], [b"-" + LONG], [LONG], [LONG, b"-l"], [b"\xff\xfe\x80"], [b"-\xff"],
    [b"-\xc3\xa9"], [b"-n\xff"], [b"\n"], [b"-\n"], [b"-%s%n"], [b"%s%s%s%n"], [b"x"] * 5000,
    [b"-n"] + [b"-x"] * 5000, [b" 5"], [b"2147483648"], [b"-2147483649"], [b"99999999999999999999"], [b"0x10"],
]

TOKENS = [b"-", b"--", b"-n", b"-l", b"-h", b"-x", b"-nl", b"-hn", b"0", b"1", b"-1", b"+7", b" 3",
          b"2147483648", b"abc", b"", b"%s", b"\t", b"\xff", b"-\xff"]


def random_vector(rng):
    words = []
    for _ in range(rng.randrange(0, 6)):
        if rng.random() < 0.6:
            words.append(rng.choice(TOKENS))
        else:
            words.append(bytes(rng.randrange(1, 256) for _ in range(rng.randrange(0, 12))))
    return words


class CommandLines:
    def __init__(self, ctx, folder):
        self.ctx = ctx
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("ORVANO_SIM_")}
        self.scenarios = {"minvast": os.path.join(folder, "minvast"), "tamrick": os.path.join(folder, "tamrick")}
        for tool, text in [("minvast", "status -> 1\n"), ("tamrick", TAMRICK_SCENARIO)]:
            with open(self.scenarios[tool], "w", encoding="utf-8") as f:
                f.write(text)

    def run(self, tool, words):
        """Returns a problem, or None."""
        path = self.ctx.tools[tool]
        env = dict(self.env, ORVANO_SIM_SCENARIO=self.scenarios[tool])
        if sum(map(len, words)) % 2:
            env["POSIXLY_CORRECT"] = "1"
        try:
            result = subprocess.run(self.ctx.launcher + [path.encode(), *words], env=env, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            return "hung"
        if tool == "minvast":
            if len(words) == 1:
                expected = (QUERY_FAILURE, b"", 0)
            else:
                expected = (USAGE.replace(b"{argv0}", path.encode()), b"", 254)
            actual = (result.stdout, result.stderr, result.returncode)
            return None if actual == expected else f"printed {actual!r:.300}"
        letter = first_option(words)
        diagnostic = b""
        if letter is not None and letter not in b"hnl":
            diagnostic = V.invalid_option(letter).replace(b"{argv0}", path.encode())
        expected = TAMRICK_OUT[letter.decode() if letter and letter in b"hnl" else "event"]
        problems = []
        if not (expected == result.stdout if isinstance(expected, bytes) else expected.fullmatch(result.stdout)):
            problems.append(f"printed {result.stdout!r:.200}")
        if result.stderr != diagnostic or result.returncode != 0:
            problems.append(f"stderr {result.stderr!r:.200}, status {result.returncode}")
        return "; ".join(problems) or None


def shown(words):
    text = repr([w[:20] + (b"..." if len(w) > 20 else b"") for w in words[:6]])
    return text + (f" and {len(words) - 6} more" if len(words) > 6 else "")


def check_all(tool, vectors):
    """A row's run: each vector given to the tool, the first ten problems
    told."""
    def run(ctx, check):
        with tempfile.TemporaryDirectory(prefix="orvano-e2e-") as folder:
            runner = CommandLines(ctx, folder)
            with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
                problems = pool.map(lambda words: (words, runner.run(tool, words)), vectors)
                for words, problem in problems:
                    if problem:
                        check.problems.append(f"{shown(words)}: {problem}")
        del check.problems[10:]
    return run


# Started with no argument at all (argc 0, argv[0] null: execve allows
# it), each tool runs as with none; minvast's usage names it by its own
# name. The test programs' library that does it is preloaded, which
# neither an emulator's nor valgrind's nor the sanitizers' start allows.
NO_ARGUMENTS = [
    ("tamrick", script(OPEN, event(b"E")), {"stdout": V.dump(b"E"), "calls": opened(event(b"E"))}),
    ("sodrel", None, {"stdout": V.PROMPT, "calls": opened()}),
    ("minvast", None, {"stdout": USAGE.replace(b"{argv0}", b"minvast"), "status": 254}),
    ("pellor", script(OPEN, pellor(-9)), {"stdout": V.rssi_line(-9), "calls": opened(pellor(-9))}),
]


def no_arguments(ctx):
    preload = os.path.join(ctx.libraries or "", "..", "programs", "libempty-argv.so")
    rows = [Script(f"{tool} started with no argument at all runs as with none", tool, scenario=scenario,
                   line='LD_PRELOAD="$EMPTY_ARGV" exec "$@"', env={"EMPTY_ARGV": preload},
                   requires=("test-programs", "native", "not-valgrind", "not-sanitized"), **outcome)
            for tool, scenario, outcome in NO_ARGUMENTS]
    ctx.covers("the runs with no argument at all", {row.tool for row in rows})
    return rows


# Command lines are not table rows: none is recorded.
def rows(ctx):
    rng = random.Random(SEED)
    vectors = [random_vector(rng) for _ in range(RANDOM_VECTORS)]
    return [Custom(name, tool, check_all(tool, given), round_trip=False)
            for tool in ["tamrick", "minvast"]
            for name, given in [(f"{tool}: {len(HOSTILE)} hostile argument vectors", HOSTILE),
                                (f"{tool}: {len(vectors)} random argument vectors, seed {SEED}", vectors)]] + no_arguments(ctx)
