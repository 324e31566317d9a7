# SPDX-License-Identifier: MIT
"""A minute of sodrel polling the default device at full speed, its count
climbing and reset at every hundred, recorded and replayed: a recording
far past what a buffer would hold replays to the same output."""

import os
import re
import time

import vocabulary as V
from harness import EMPTY_PIPE, FILE, PROGRESS, Case, Custom, at_least, long_round_trip

MINUTE = float(os.environ.get("ORVANO_LONG_SECONDS", "60"))

CASE = Case("a minute of polling", "sodrel", stdin=EMPTY_PIPE, output=FILE,
            stdout=re.compile(re.escape(V.PROMPT) + V.PAGECOUNT_LINES))


def after_a_minute(run, check):
    while time.monotonic() - run.started < MINUTE:
        time.sleep(min(PROGRESS, max(0.0, MINUTE - (time.monotonic() - run.started))))
        run.progress()
    os.write(run.typing, b"\n")


def after_the_recording(run, recording, trace):
    """Enter once the replay has answered as many calls as the recording's
    last poll did: the line before its close."""
    lines_before_close = len(recording.splitlines()) - 1
    final = recording.splitlines()[-2]

    def reached():
        try:
            with open(trace, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return False
        return len(lines) == lines_before_close and at_least(lines[-1], final)

    run.wait_until(reached, timeout=10 * MINUTE)
    os.write(run.typing, b"\n")


def rows(ctx):
    return [Custom(CASE.name, CASE.tool, lambda ctx, check: long_round_trip(ctx, check, CASE, after_a_minute, after_the_recording),
                   requires=("recorder",))]
