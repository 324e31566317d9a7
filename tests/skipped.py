#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Says, after the tests, what they skipped and why: each end-to-end test
writes its skipped rows into a file of FOLDER named after it.

skipped.py FOLDER
"""

import os
import sys


def main():
    folder = sys.argv[1]
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    if not names:
        return 0
    print("Skipped, and why:")
    for name in names:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            for line in f.read().splitlines():
                print(f"  {name}: {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
