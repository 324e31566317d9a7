#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A CI run's log stays whole when it goes to a file: .ci/run runs itself
through .ci/log-through-pipe, and a step there that opens its standard
output or error anew, truncating (as "tee /proc/self/fd/2" does), leaves
what was written before as it was, not NUL bytes. Each way a log is
written: standard output to a file, both to one file, each to a file of
its own, and neither (pipes); the command's status is handed on.

ci_log.py LOG_THROUGH_PIPE
"""

import os
import subprocess
import sys
import tempfile

from report import Report

# A step that writes, then opens its standard output and error anew.
STEP = ('echo before; echo "before 2" >&2; echo "reopened 1" >/proc/self/fd/1; '
        'echo "reopened 2" >/proc/self/fd/2; echo after; exit 3')
OUT = "before\nreopened 1\nafter\n"
ERR = "before 2\nreopened 2\n"
BOTH = "before\nbefore 2\nreopened 1\nreopened 2\nafter\n"

# How the log is written, as a shell redirects it: what the file log,
# the file errors, and the pipes of standard output and error then hold.
WAYS = (
    (">log", OUT, "", "", ERR),
    (">log 2>&1", BOTH, "", "", ""),
    (">log 2>errors", OUT, ERR, "", ""),
    ("2>errors", "", ERR, OUT, ""),
    ("", "", "", OUT, ERR),
)


def read(name):
    if not os.path.exists(name):
        return ""
    with open(name, "rb") as f:
        return f.read().decode("latin-1")


def main():
    through_pipe = os.path.abspath(sys.argv[1])
    report = Report()
    env = {name: value for name, value in os.environ.items() if name != "ORVANO_CI_LOG_PIPED"}
    for redirect, *wanted in WAYS:
        with tempfile.TemporaryDirectory() as folder:
            ran = subprocess.run(["sh", "-c", f'"$0" sh -c "$1" {redirect}', through_pipe, STEP], cwd=folder, env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            got = [read(os.path.join(folder, "log")), read(os.path.join(folder, "errors")),
                   ran.stdout.decode("latin-1"), ran.stderr.decode("latin-1")]
        report.check((ran.returncode, got) == (3, wanted),
                     f"a step run so, {redirect or '(pipes)'}: status {ran.returncode}; log, errors, stdout, stderr {got!r}; "
                     f"wanted status 3, {wanted!r}",
                     f"a step run so, {redirect or '(pipes)'}: the log whole, status 3")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
