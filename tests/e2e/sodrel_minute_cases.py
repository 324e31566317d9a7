# SPDX-License-Identifier: MIT
"""A minute of sodrel polling the default device at full speed, its count
climbing and reset at every hundred, recorded and replayed: a recording
far past what a buffer would hold replays to the same output."""

import os
import re
import time

import vocabulary as V
from harness import EMPTY_PIPE, FILE, PROGRESS, Case, Custom, answered_past, long_round_trip

MINUTE = float(os.environ.get("ORVANO_LONG_SECONDS", "60"))

CASE = Case("a minute of polling", "sodrel", stdin=EMPTY_PIPE, output=FILE,
            stdout=re.compile(re.escape(V.PROMPT) + V.PAGECOUNT_LINES))


def after_a_minute(run, check):
    while time.monotonic() - run.started < MINUTE:
        time.sleep(min(PROGRESS, max(0.0, MINUTE - (time.monotonic() - run.started))))
        run.progress()
    os.write(run.typing, b"\n")


def after_the_recording(run, recording, trace):
    """Enter once the replay has asked past the recording's last poll: the
    replay has answered every call recorded, and said that the run asks
    more. Whether it got there is checked after the run."""
    recorded = recording.splitlines()[:-1]  # its close apart
    length = len(recording) - len(recording.splitlines(keepends=True)[-1])

    def asked_past():
        # Read whole only once it is as long as the recording's lines.
        if not os.path.exists(trace) or os.path.getsize(trace) < length:
            return False
        with open(trace, encoding="utf-8") as f:
            past, problem = answered_past(recorded, f.read().splitlines())
        return past > 0 or problem is not None

    # A replay that ended by itself has nothing to type into: what it
    # gave is checked after the run.
    if run.wait_until(asked_past, timeout=10 * MINUTE):
        try:
            os.write(run.typing, b"\n")
        except BrokenPipeError:
            pass


def rows(ctx):
    return [Custom(CASE.name, CASE.tool, lambda ctx, check: long_round_trip(ctx, check, CASE, after_a_minute, after_the_recording),
                   requires=("recorder",))]
