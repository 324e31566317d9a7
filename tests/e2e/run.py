#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end tests of the tools against the framework simulator.

run.py --tool NAME=PATH... [--libraries DIR] [--launcher WORD...] GROUP...
Each GROUP is a module of cases here, GROUP_cases.py; DIR holds the test
libraries, one folder each (alt, without-VELK_Open, ...).
"""

import argparse
import importlib
import os
import sys

from harness import Context


def main():
    # Started with a standard descriptor closed, this runner's own pipes
    # and files would take it and confuse the tools' descriptors with them.
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            os.open(os.devnull, os.O_RDWR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--libraries", help="folder of the test libraries")
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word of the command that starts a tool (repeat)")
    parser.add_argument("--sanitized", action="store_true", help="the tools are built with sanitizers")
    parser.add_argument("--record-through", nargs=2, metavar=("RECORDER_DIR", "SIMULATOR"),
                        help="record each row that ends by itself and replay the recording")
    parser.add_argument("groups", nargs="+")
    options = parser.parse_args()

    tools = dict(item.split("=", 1) for item in options.tool)
    recorder, simulator = options.record_through or (None, None)
    ctx = Context(tools, options.launcher, options.libraries, options.sanitized, recorder, simulator)
    for group in options.groups:
        importlib.import_module(f"{group}_cases").run(ctx)
    print(f"{ctx.passed} passed, {ctx.failed} failed, {ctx.skipped} skipped")
    return 1 if ctx.failed or not (ctx.passed or ctx.skipped) else 0


if __name__ == "__main__":
    sys.exit(main())
