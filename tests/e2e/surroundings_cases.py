"""Faults around the tools: no library to load, a scenario that cannot be
read, and standard descriptors closed while the simulator opens its files."""

import os
import re
import shutil
import subprocess
import tempfile

from calls import open_failed, open_failure_line
from harness import Checker, Run


def library_missing(ctx):
    """A tool copied away from the build tree finds no liborvano.so."""
    with tempfile.TemporaryDirectory(prefix="orvano-alone-") as folder:
        alone = shutil.copy(ctx.tools["pellor"], os.path.join(folder, "pellor"))
        run = Run(ctx, "pellor", env={"LD_LIBRARY_PATH": folder}, path=alone, stdin=subprocess.DEVNULL,
                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out, err, status = run.finish()
            check = Checker(ctx, "pellor: without liborvano.so it does not start")
            check.same("stdout", b"", out)
            check.same("stderr", re.compile(rb".*liborvano\.so: cannot open shared object file.*\n", re.S), err)
            check.true(f"status {status}, expected a failure", status > 0)
            check.calls([], run.calls())
            check.done()
        finally:
            run.close()


def scenario_unreadable(ctx, name, path_of, reason):
    with tempfile.TemporaryDirectory(prefix="orvano-e2e-") as folder:
        path = path_of(folder)
        run = Run(ctx, "pellor", env={"ORVANO_SIM_SCENARIO": path}, stdin=subprocess.DEVNULL,
                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out, err, status = run.finish()
            check = Checker(ctx, f"pellor: a scenario that {name} fails the open")
            check.same("stdout", open_failure_line("VELK_RESULT_ERROR"), out)
            check.same("stderr", f"orvano-sim: {path}: {reason}\n".encode(), err)
            check.status(255, status)
            check.calls(open_failed(1), run.calls())
            check.done()
        finally:
            run.close()


def error_closed(ctx):
    """With descriptor 2 closed, the trace must not land there and take the
    simulator's complaint about a bad scenario."""
    name = "pellor: standard error closed, the trace keeps to itself"
    if any("valgrind" in word for word in ctx.launcher):
        ctx.skip(name, "valgrind cannot start without standard error")
        return
    run = Run(ctx, "pellor", scenario="pellor 0 rssi=oops\n", stdin=subprocess.DEVNULL,
              stdout=subprocess.PIPE, stderr=None, preexec_fn=lambda: os.close(2))
    try:
        out, _, status = run.finish()
        check = Checker(ctx, name)
        check.same("stdout", open_failure_line("VELK_RESULT_ERROR"), out)
        check.status(255, status)
        check.calls(open_failed(1), run.calls())
        check.done()
    finally:
        run.close()


def run(ctx):
    library_missing(ctx)
    scenario_unreadable(ctx, "does not exist", lambda d: os.path.join(d, "missing"), "No such file or directory")
    scenario_unreadable(ctx, "is a folder", lambda d: d, "Is a directory")
    error_closed(ctx)
