#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every example in the manual pages shows what the tool prints, byte for
byte: each literal block of EXAMPLES is run against the simulator's default
device, or against the scenario a comment before it gives, and its lines
compared with the output. "$ echo $?" shows the status of the command
before. A block that cannot be run here says why in a comment.

    .\\" scenario: open -> 11    the scenario of the next block, \\n for a newline
    .\\" not run: a terminal     the next block is left alone
    .\\" on a device             the next block's commands find the tools on PATH
                                and the simulator on the library path, as the
                                framework's library is on a device (left out
                                under an emulator, whose programs cannot start
                                others)

manual_examples.py BIN_DIR PAGE... [-- LAUNCHER...]
"""

import os
import shlex
import subprocess
import sys
import tempfile

from report import Report

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from harness import simulator_env, write_file  # noqa: E402


def blocks(page):
    """(line number, scenario or None, on a device, lines) of each EXAMPLES
    block to run."""
    in_examples, scenario, skip, block, start, device = False, None, False, None, 0, False
    with open(page, encoding="utf-8") as f:
        for number, line in enumerate(f.read().splitlines(), 1):
            if line.startswith(".Sh "):
                in_examples = line == ".Sh EXAMPLES"
            elif not in_examples:
                continue
            elif block is not None:
                if line == ".Ed":
                    if not skip:
                        yield start, scenario, device, block
                    block, scenario, skip, device = None, None, False, False
                else:
                    block.append(line)
            elif line.startswith('.\\" scenario: '):
                scenario = line.split(": ", 1)[1].replace("\\n", "\n") + "\n"
            elif line.startswith('.\\" not run: '):
                skip = True
            elif line == '.\\" on a device':
                device = True
            elif line.startswith(".Bd -literal"):
                block, start = [], number


def run_block(bin_dir, launcher, scenario, device, lines):
    """The block's text as the tools print it, for comparison."""
    shown, status = [], 0
    with tempfile.TemporaryDirectory(prefix="orvano-man-") as folder:
        env = simulator_env(**({"SCENARIO": write_file(os.path.join(folder, "scenario"), scenario)} if scenario else {}))
        if device:
            env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
            env["LD_LIBRARY_PATH"] = os.path.join(bin_dir, "..", "simulator")
        for line in lines:
            if not line.startswith("$ "):
                continue
            shown.append(line)
            words = shlex.split(line[2:])
            if words == ["echo", "$?"]:
                shown.append(str(status))
                continue
            if any(word in ("|", ">", ">>", "<") for word in words):
                return None
            result = subprocess.run([*launcher, os.path.join(bin_dir, words[0]), *words[1:]], env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, cwd=folder, timeout=30)
            status = result.returncode
            shown += result.stdout.decode("utf-8", "replace").splitlines()
    return shown


def main():
    args = sys.argv[1:]
    launcher = args[args.index("--") + 1:] if "--" in args else []
    args = args[:args.index("--")] if "--" in args else args
    bin_dir, pages = os.path.abspath(args[0]), args[1:]
    report = Report()
    for page in pages:
        for start, scenario, device, lines in blocks(page):
            where = f"{os.path.basename(page)}:{start}"
            if device and launcher:
                print(f"skip {where}: under an emulator, its programs cannot start others")
                continue
            shown = run_block(bin_dir, launcher, scenario, device, lines)
            if shown is None:
                report.check(False, f"{where}: a pipe or redirection; mark the block not run, with the reason")
            else:
                report.check(shown == lines, f"{where}:\n    page  {lines!r}\n    tools {shown!r}",
                             f"{where}: {len(lines)} lines")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
