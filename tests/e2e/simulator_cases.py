# SPDX-License-Identifier: MIT
"""The simulator's own word on a scenario it is named directly
(ORVANO_SIM_SCENARIO), not through orvano-replay: a line longer than a
complaint holds is cut short, still one line. (A recording of no run named
directly: orvano_replay's row.)"""

import vocabulary as V
from harness import Case
from vocabulary import open_failed

# What one complaint holds, its newline included: room for two paths of
# the longest (PATH_MAX, 4096 with glibc) and the reason.
COMPLAINT = 2 * 4096 + 512 - 1
# A path longer than any file may be named by, which the open refuses.
LONG_PATH = "/tmp/" + "a" * 9000


def rows(ctx):
    return [
        Case("a complaint longer than its line is cut short, one line still", "pellor",
             env={"ORVANO_SIM_SCENARIO": LONG_PATH}, stdout=V.open_failure_line(1), status=255, calls=open_failed(1),
             stderr=(f"orvano-sim: {LONG_PATH}: File name too long".encode())[:COMPLAINT - 1] + b"\n"),
    ]
