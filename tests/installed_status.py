#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tests/installed ends with 1 when the unit tests fail, in both of its
forms, wherever they lie, and goes no further: the DEP-8 test, ptest and the booted device
take its status for the suite's. The unit tests here are a stand-in that
fails; the tools' folder is empty, so that a table run after it would
show.

installed_status.py INSTALLED TOOLS
"""

import os
import subprocess
import sys
import tempfile

from report import Report, tool_names

PLANTED = "[  FAILED  ] Planted.AFailingUnitTest\n"


def main():
    installed, tools = sys.argv[1], tool_names(sys.argv[2])
    report = Report()
    environment = dict(os.environ, ORVANO_TOOLS=" ".join(tools))
    environment.pop("ORVANO_LAUNCHER", None)
    # Where an install puts the unit tests (ptest, the device), and where a
    # build has them (the DEP-8 test hands over the build's tests/).
    for place, options, verdict in (("unit_tests", [], "FAIL unit tests\n"),
                                    ("unit_tests", ["--ptest"], "FAIL: unit tests\n"),
                                    ("unit/unit_tests", [], "FAIL unit tests\n")):
        with tempfile.TemporaryDirectory() as folder:
            programs, bin_dir = os.path.join(folder, "programs"), os.path.join(folder, "bin")
            unit_tests = os.path.join(programs, place)
            os.makedirs(os.path.dirname(unit_tests))
            os.mkdir(bin_dir)
            with open(unit_tests, "w", encoding="utf-8") as script:
                script.write(f"#!/bin/sh\nprintf '%s' '{PLANTED}'\nexit 1\n")
            os.chmod(unit_tests, 0o755)
            ran = subprocess.run(["sh", installed, *options, bin_dir, programs], env=environment,
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        shown = f"tests/installed {' '.join(options + ['BIN', 'PROGRAMS'])}, a failing {place}"
        expected = PLANTED + verdict
        report.check((ran.returncode, ran.stdout, ran.stderr) == (1, expected, ""),
                     f"{shown}: status {ran.returncode}, stdout {ran.stdout!r}, stderr {ran.stderr!r}; "
                     f"wanted status 1, stdout {expected!r}",
                     f"{shown}: status 1, the table not run")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
