#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Installs the build into staging folders and checks the tree: the files
and their modes, no RPATH or RUNPATH, no path of the build machine in any
file, and tools that run against the liborvano.so on the library path.

install_tree.py BUILD_DIR SOURCE_DIR TOOLS SIMULATOR_DIR SIMULATOR_LIBDIR RECORDER_LIBDIR [LAUNCHER...]

TOOLS is the build's list of tools, comma-separated; SIMULATOR_LIBDIR and
RECORDER_LIBDIR are the library folder, relative to the prefix, when the
simulator (with orvano-replay) or the recorder (with orvano-record) is
installed, or empty when it is not.
"""

import os
import stat
import subprocess
import sys
import tempfile

from elf import dynamic_section
from report import Report, tool_names

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import vocabulary as V  # noqa: E402


def main():
    build, source, tools, simulator_dir, simulator_libdir, recorder_libdir = sys.argv[1:7]
    tools = tool_names(tools)
    launcher = sys.argv[7:]
    report = Report()
    for prefix in ["/usr", "/opt/orvano"]:
        with tempfile.TemporaryDirectory(prefix="orvano-stage-") as stage:
            env = dict(os.environ, DESTDIR=stage)
            subprocess.run(["cmake", "--install", build, "--prefix", prefix], env=env, check=True,
                           stdout=subprocess.DEVNULL)
            root = stage + prefix
            expected = {f"bin/{t}": 0o755 for t in tools} | {f"share/man/man1/{t}.1": 0o644 for t in tools}
            if simulator_libdir:
                expected |= {f"{simulator_libdir}/liborvano.so": 0o644, "bin/orvano-replay": 0o755,
                             "share/man/man1/orvano-replay.1": 0o644}
            if recorder_libdir:
                expected |= {f"{recorder_libdir}/orvano-recorder/liborvano.so": 0o644, "bin/orvano-record": 0o755,
                             "share/man/man1/orvano-record.1": 0o644}
            if simulator_libdir or recorder_libdir:
                expected |= {"share/man/man5/orvano-recording.5": 0o644}
            found = {}
            for folder, _, files in os.walk(stage):
                for name in files:
                    path = os.path.join(folder, name)
                    found[os.path.relpath(path, root)] = stat.S_IMODE(os.stat(path).st_mode)
            report.check(found == expected, f"{prefix}: tree {sorted(found.items())}, expected {sorted(expected.items())}",
                         f"{prefix}: {len(found)} files, each where it belongs, with its mode")

            for relative in found:
                path = os.path.join(root, relative)
                data = open(path, "rb").read()
                held = [p for p in {build, source, os.path.realpath(build), os.path.realpath(source)} if p.encode() in data]
                report.check(not held, f"{prefix}: {relative} holds the build machine's path {held}")
            for tool in tools:
                path = os.path.join(root, "bin", tool)
                dynamic = dynamic_section(path)
                report.check("RPATH" not in dynamic and "RUNPATH" not in dynamic, f"{prefix}: {tool} carries an RPATH or RUNPATH")

            run = subprocess.run(launcher + [os.path.join(root, "bin", "pellor")], capture_output=True,
                                 env={"LD_LIBRARY_PATH": simulator_dir})
            report.check((run.stdout, run.returncode) == (V.rssi_line(-71), 0),
                         f"{prefix}: installed pellor printed {run.stdout!r}, {run.stderr!r}, status {run.returncode}",
                         f"{prefix}: the installed pellor runs against the simulator")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
