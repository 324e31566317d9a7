#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""No program or library built here makes the loader search a folder it
does not mean: every RUNPATH or RPATH entry is absolute or starts at
$ORIGIN. An empty entry is the current folder, and a relative one is taken
from it, so a libc.so.6 or liborvano.so planted where a tool is started
would be loaded.

runpaths.py READELF BUILD_DIR
"""

import os
import sys

from elf import dynamic_section
from report import Report


def elf_files(root):
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


def bad_entries(readelf, path):
    dynamic = dynamic_section(path, readelf, elf_only=False)
    for kind, value in [(kind, value) for kind in ("RPATH", "RUNPATH") for value in dynamic.get(kind, [])]:
        for entry in value.split(":"):
            if not (entry.startswith("/") or entry.startswith("$ORIGIN") or entry.startswith("${ORIGIN}")):
                yield f"{kind} {value!r} holds {entry!r}"


def main():
    readelf, root = sys.argv[1], sys.argv[2]
    report = Report()
    for path in elf_files(root):
        if path.endswith(".o"):
            continue
        bad = list(bad_entries(readelf, path))
        report.check(not bad, f"{os.path.relpath(path, root)}: {'; '.join(bad)}")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
