# SPDX-License-Identifier: MIT
"""A replay at the device's pace (orvano-replay -p FACTOR): a factor it
cannot divide by is refused, exactly; an answer never comes before its
time divided by the factor, however small the factor; and a run of
identical answers lasts its recorded span divided by the factor, however
often or seldom the tool asks within it."""

import os
import shlex
import signal
import subprocess
import tempfile
import time

import vocabulary as V
from harness import Custom, command_scripts, simulator_env, write_file
from vocabulary import OPEN, pellor, script

REFUSED = "orvano-replay: -p {}: the pace is a factor above 0: 1 the device's, 4 four times as fast\n"
# Factors that are no number a wait can be divided by: infinite, not a
# number, or beyond what a double holds (read as 0, infinity or a
# denormal approximation: not the factor written).
NO_FACTORS = ["inf", "-inf", "infinity", "-nan", "1e400", "1e-400", "1e-310", "0x1p-1080"]


def timed_recording(ctx, tool, *lines):
    """A recording of version 2 of one run of the tool, its lines as given
    (each with its at=)."""
    command = shlex.join([*ctx.launcher, ctx.tools[tool]])
    begun = (f'#orvano-recording version=2 machine=armv7l time=2026-12-19T10:04:00Z library="/usr/lib/liborvano.so" '
             f'command="{command}"')
    return script(begun, *lines, V.recording_end())


def children(pid):
    """The processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def state(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def held_for_ever(ctx, check):
    """-p 1e-20 on an answer recorded at 2.0 s: a wait of 2e20 s, past what
    any clock counts, is held for ever, never answered at once. Watched by
    the event: the tool asleep in its call, or the replay ended."""
    with tempfile.TemporaryDirectory(prefix="orvano-pace-") as folder:
        recording = write_file(os.path.join(folder, "at2.rec"),
                               timed_recording(ctx, "pellor", f"{OPEN} at=0", f"{pellor(-5)} at=2.0", f"{V.CLOSE} at=2.0"))
        replay = subprocess.Popen([*ctx.launcher, ctx.orvano_replay, "-p", "1e-20", recording, *ctx.launcher,
                                   ctx.tools["pellor"]], env=simulator_env(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        held, guard = None, time.monotonic() + 120
        while held is None and replay.poll() is None and time.monotonic() < guard:
            held = next((tool for tool in children(replay.pid) if state(tool) == "S"), None)
            time.sleep(0.01)
        if held is not None:
            os.kill(held, signal.SIGTERM)
        elif replay.poll() is None:
            replay.kill()
        out, err = replay.communicate(timeout=120)
        check.true(f"the tool was held in its call: the replay ended with {replay.returncode}", held is not None)
        check.same("standard output", b"", out)
        check.same("standard error", b"", err)


def polling_past_a_long_run(ctx, check):
    """sodrel replayed at -p 1 through four billion identical answers
    recorded in 20 ms: the next reading comes once the 20 ms have gone, not
    once the tool has asked four billion times. Ordered by what the tool
    prints: the key is pressed once the second reading is shown."""
    lines = [f"{OPEN} at=0",
             "wakeup reset=0 -> 0 count=1 at=0.000100",
             "wakeup reset=0 -> 0 count=1 at=0.000200 calls=4000000000 until=0.020000",
             "wakeup reset=0 -> 0 count=2 at=0.020100",
             # Long enough that the tool never asks past it before the key,
             # and the close, given no time, not held until after it.
             "wakeup reset=0 -> 0 count=2 at=0.020200 calls=4000000000 until=99999.000000",
             V.CLOSE]
    expected = V.PROMPT + V.pagecount_line(1) + V.pagecount_line(2)
    with tempfile.TemporaryDirectory(prefix="orvano-pace-") as folder:
        recording = write_file(os.path.join(folder, "sodrel.rec"), timed_recording(ctx, "sodrel", *lines))
        replay = subprocess.Popen([*ctx.launcher, ctx.orvano_replay, "-p", "1", recording, *ctx.launcher,
                                   ctx.tools["sodrel"]], env=simulator_env(), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        shown = b""
        # The guard only ends a replay that never passes the run.
        guard = time.monotonic() + 120
        os.set_blocking(replay.stdout.fileno(), False)
        while not shown.startswith(expected) and replay.poll() is None and time.monotonic() < guard:
            shown += replay.stdout.read() or b""
            time.sleep(0.01)
        os.set_blocking(replay.stdout.fileno(), True)
        if not shown.startswith(expected):
            replay.kill()
        out, err = replay.communicate(input=b"\n", timeout=120)
        check.same("standard output", expected, shown + out)
        check.same("standard error", b"", err)
        check.true(f"status {replay.returncode}", replay.returncode == 0)


def rows(ctx):
    sh = command_scripts(ctx)
    return [
        *[sh(f"-p {factor}: refused, 125", f'$RUN "$REPLAY" -p {shlex.quote(factor)} "$ORVANO_SIM_SCENARIO" "$@"',
             status=125, scenario=script(OPEN, pellor(-4)), stderr=REFUSED.format(factor).encode())
          for factor in NO_FACTORS],
        # A factor below 1, as written with a 0 or a point first, slows it.
        *[sh(f"-p {factor} replays at that pace", f'$RUN "$REPLAY" -p {factor} "$ORVANO_SIM_SCENARIO" "$@"',
             scenario=timed_recording(ctx, "pellor", f"{OPEN} at=0", f"{pellor(-5)} at=0.01", f"{V.CLOSE} at=0.01"),
             stdout=V.rssi_line(-5))
          for factor in ["0.5", ".5"]],
        Custom("-p 1e-20 holds an answer recorded at 2 s for ever, never gives it at once", "pellor", held_for_ever,
               requires=("recorder",), round_trip=False),
        Custom("-p 1 passes four billion identical answers recorded in 20 ms in their 20 ms", "sodrel",
               polling_past_a_long_run, requires=("recorder",), round_trip=False),
    ]
