#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Built against a device's root, the tools need no symbol of the C library
newer than that root's: they start on its glibc.

glibc_versions.py READELF MAJOR.MINOR TOOL...
"""

import re
import sys

from elf import symbols
from report import Report

GLIBC_VERSION = re.compile(r"@GLIBC_([0-9.]+)")


def version(text):
    return tuple(int(part) for part in text.split("."))


def main():
    readelf, limit, tools = sys.argv[1], version(sys.argv[2]), sys.argv[3:]
    report = Report()
    for tool in tools:
        versions = [version(found[1]) for name, _ in symbols(tool, readelf) if (found := GLIBC_VERSION.search(name))]
        needed = ".".join(map(str, max(versions, default=(0,))))
        report.check(version(needed) <= limit, f"{tool}: needs GLIBC_{needed}, the root has {sys.argv[2]}",
                     f"{tool}: needs GLIBC_{needed}, the root has {sys.argv[2]}")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
