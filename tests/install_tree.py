#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Installs the build into staging folders and checks the tree: the files
and their modes, no RPATH or RUNPATH, no path of the build machine in any
file, and tools that run against the liborvano.so on the library path.

install_tree.py BUILD_DIR SOURCE_DIR SIMULATOR_DIR INSTALLED_SIMULATOR [LAUNCHER...]

INSTALLED_SIMULATOR is where the simulator is installed, relative to the
prefix, or empty when it is not.
"""

import os
import re
import stat
import subprocess
import sys
import tempfile

from report import finish

TOOLS = ["tamrick", "sodrel", "minvast", "pellor"]


def main():
    build, source, simulator_dir, installed_simulator = sys.argv[1:5]
    launcher = sys.argv[5:]
    problems = []
    checked = 0
    for prefix in ["/usr", "/opt/orvano"]:
        with tempfile.TemporaryDirectory(prefix="orvano-stage-") as stage:
            env = dict(os.environ, DESTDIR=stage)
            subprocess.run(["cmake", "--install", build, "--prefix", prefix], env=env, check=True,
                           stdout=subprocess.DEVNULL)
            root = stage + prefix
            expected = {f"bin/{t}": 0o755 for t in TOOLS} | {f"share/man/man1/{t}.1": 0o644 for t in TOOLS}
            if installed_simulator:
                expected[installed_simulator] = 0o644
            found = {}
            for folder, _, files in os.walk(stage):
                for name in files:
                    path = os.path.join(folder, name)
                    found[os.path.relpath(path, root)] = stat.S_IMODE(os.stat(path).st_mode)
            checked += 1
            if found != expected:
                problems.append(f"{prefix}: tree {sorted(found.items())}, expected {sorted(expected.items())}")

            for relative in found:
                path = os.path.join(root, relative)
                data = open(path, "rb").read()
                for machine_path in {build, source, os.path.realpath(build), os.path.realpath(source)}:
                    if machine_path.encode() in data:
                        problems.append(f"{prefix}: {relative} holds the build machine's path {machine_path}")
            for tool in TOOLS:
                path = os.path.join(root, "bin", tool)
                dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
                if re.search(r"\((RPATH|RUNPATH)\)", dynamic):
                    problems.append(f"{prefix}: {tool} carries an RPATH or RUNPATH")

            run = subprocess.run(launcher + [os.path.join(root, "bin", "pellor")], capture_output=True,
                                 env={"LD_LIBRARY_PATH": simulator_dir})
            if (run.stdout, run.returncode) != (b"Found RSSI: -71\n", 0):
                problems.append(f"{prefix}: installed pellor printed {run.stdout!r}, {run.stderr!r}, "
                                f"status {run.returncode}")
    return finish(checked - bool(problems), problems)


if __name__ == "__main__":
    sys.exit(main())
