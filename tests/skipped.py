#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Says, after the tests, what they skipped and why: each end-to-end test
writes its skipped rows into a file of FOLDER named after it; a unit row
skipped (GoogleTest's GTEST_SKIP, which ctest takes by its output) is read
from ctest's log of the run going on, in TEMPORARY (Testing/Temporary),
with the message it gave, or where it skipped when it gave none.

skipped.py FOLDER [TEMPORARY]
"""

import glob
import os
import re
import sys

# A test's part of ctest's log: its name, its output, and how it ended.
BLOCK = re.compile(r"^\d+/\d+ Test: (\S+)\n.*?^Output:\n-+\n(.*?)^<end of output>\n(.*?)^\"\1\" end time", re.M | re.S)
# Where GoogleTest skipped, its message after it, up to its verdict.
GTEST_SKIP = re.compile(r"^(\S+:\d+): Skipped\n(.*?)^\[  SKIPPED \] ", re.M | re.S)


def log_of_this_run(temporary):
    """ctest's log of the run going on (LastTest.log.tmp, or a dashboard's
    LastTest_DATE.log.tmp), the newest; None when there is none."""
    logs = glob.glob(os.path.join(temporary, "LastTest*.log.tmp")) if temporary else []
    return max(logs, key=os.path.getmtime) if logs else None


def unit_skips(log):
    """(test, reason) for each test of the log that ctest took as skipped by
    GoogleTest's word for it."""
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    skips = []
    for name, output, ending in BLOCK.findall(text):
        if "Skip regular expression found" not in ending:
            continue
        said = GTEST_SKIP.search(output)
        if said and said[2].strip():
            skips.append((name, " ".join(said[2].split())))
        elif said:
            skips.append((name, f"skipped at {said[1]}, with no reason given"))
        else:
            skips.append((name, "skipped, with no reason given"))
    return skips


def main():
    folder = sys.argv[1]
    log = log_of_this_run(sys.argv[2] if len(sys.argv) > 2 else None)
    lines = []
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            lines += [f"  {name}: {line}" for line in f.read().splitlines()]
    if log:
        lines += [f"  {name}: {reason}" for name, reason in unit_skips(log)]
    if lines:
        print("Skipped, and why:")
        print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
