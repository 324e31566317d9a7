#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every example in the manual pages shows what the tool prints, byte for
byte: each literal block of EXAMPLES is run against the simulator's default
device, or against the scenario a comment before it gives, and its lines
compared with the output. "$ echo $?" shows the status of the command
before. A block that cannot be run here says why in a comment.

    .\\" scenario: open -> 11    the scenario of the next block, \\n for a newline
    .\\" not run: a terminal     the next block is left alone
    .\\" on a device             the next block's lines are shell lines, which
                                find the tools on PATH and the simulator on the
                                library path, as the framework's library is on
                                a device (left out under an emulator, whose
                                programs cannot start others)
    .\\" file NAME: TEXT         a file the next block's commands read, in the
                                folder they run in, \\n for a newline

What a command prints on standard error is shown among its lines, as a
terminal shows it. A page named that does not exist (a pattern that found
none), or a page with no example, fails the check.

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
    """(line number, the reason it is not run or None, scenario or None, on
    a device, the files it reads, lines) of each EXAMPLES block."""
    in_examples, scenario, skip, block, start, device, files = False, None, None, None, 0, False, {}
    with open(page, encoding="utf-8") as f:
        for number, line in enumerate(f.read().splitlines(), 1):
            if line.startswith(".Sh "):
                in_examples = line == ".Sh EXAMPLES"
            elif not in_examples:
                continue
            elif block is not None:
                if line == ".Ed":
                    yield start, skip, scenario, device, files, block
                    block, scenario, skip, device, files = None, None, None, False, {}
                else:
                    block.append(line)
            elif line.startswith('.\\" scenario: '):
                scenario = line.split(": ", 1)[1].replace("\\n", "\n") + "\n"
            elif line.startswith('.\\" not run: '):
                skip = line.split(": ", 1)[1]
            elif line == '.\\" on a device':
                device = True
            elif line.startswith('.\\" file '):
                name, text = line[len('.\\" file '):].split(": ", 1)
                files[name] = text.replace("\\n", "\n")
            elif line.startswith(".Bd -literal"):
                block, start = [], number


def run_block(bin_dir, launcher, scenario, device, files, lines):
    """The block's text as the tools print it, for comparison."""
    shown, status = [], 0
    with tempfile.TemporaryDirectory(prefix="orvano-man-") as folder:
        env = simulator_env(**({"SCENARIO": write_file(os.path.join(folder, "scenario"), scenario)} if scenario else {}))
        if device:
            env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
            env["LD_LIBRARY_PATH"] = os.path.join(bin_dir, "..", "simulator")
        for name, text in files.items():
            write_file(os.path.join(folder, name), text)
        for line in lines:
            if not line.startswith("$ "):
                continue
            shown.append(line)
            words = shlex.split(line[2:])
            if words == ["echo", "$?"]:
                shown.append(str(status))
                continue
            if device:
                command = ["sh", "-c", line[2:]]
            elif any(word in ("|", ">", ">>", "<") for word in words):
                return None
            else:
                command = [*launcher, os.path.join(bin_dir, words[0]), *words[1:]]
            result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, cwd=folder, timeout=30)
            status = result.returncode
            shown += result.stdout.decode("utf-8", "replace").splitlines()
    return shown


def main():
    args = sys.argv[1:]
    launcher = args[args.index("--") + 1:] if "--" in args else []
    args = args[:args.index("--")] if "--" in args else args
    bin_dir, pages = os.path.abspath(args[0]), args[1:]
    report = Report()
    if not pages:
        report.check(False, "no page given: nothing to check")
    for page in pages:
        if not os.path.isfile(page):
            report.check(False, f"{page}: no such page (a pattern that found none?)")
            continue
        found = list(blocks(page))
        report.check(found, f"{page}: no example (.Sh EXAMPLES, .Bd -literal)")
        for start, skip, scenario, device, files, lines in found:
            where = f"{os.path.basename(page)}:{start}"
            if skip:
                print(f"skip {where}: {skip}")
                continue
            if device and launcher:
                print(f"skip {where}: under an emulator, its programs cannot start others")
                continue
            shown = run_block(bin_dir, launcher, scenario, device, files, lines)
            if shown is None:
                report.check(False, f"{where}: a pipe or redirection; mark the block on a device, or not run, with the reason")
            else:
                report.check(shown == lines, f"{where}:\n    page  {lines!r}\n    tools {shown!r}",
                             f"{where}: {len(lines)} lines")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
