# SPDX-License-Identifier: MIT
"""What every check script here shares: the tools it is handed, and its
ending (its problems, a count, and the status; a check that checked
nothing fails too)."""

import sys


def tool_names(text):
    """The tools a check is handed, as the build's comma-separated list:
    a check handed none stops at once, rather than pass having checked
    nothing."""
    tools = [name for name in text.split(",") if name]
    if not tools:
        sys.exit(f"{sys.argv[0]}: no tool given to check")
    return tools


class Report:
    """Counts what passed and keeps what failed."""

    def __init__(self):
        self.passed = 0
        self.problems = []

    def check(self, condition, problem, passed=None):
        """Counts a check: its problem when condition is false, else a
        pass (printed when passed says what)."""
        if condition:
            self.passed += 1
            if passed:
                print(f"ok   {passed}")
        else:
            self.problems.append(problem)
        return condition

    def finish(self):
        for problem in self.problems:
            print("FAIL " + problem)
        print(f"{self.passed} passed, {len(self.problems)} failed")
        return 1 if self.problems or not self.passed else 0
