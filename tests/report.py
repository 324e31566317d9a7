# SPDX-License-Identifier: MIT
"""The ending every check script here shares: its problems, a count, and
the status (a check that checked nothing fails too)."""


def finish(passed, problems):
    for problem in problems:
        print("FAIL " + problem)
    print(f"{passed} passed, {len(problems)} failed")
    return 1 if problems or not passed else 0
