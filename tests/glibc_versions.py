#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Built against a device's root, the tools need no symbol of the C library
newer than that root's: they start on its glibc.

glibc_versions.py READELF MAJOR.MINOR TOOL...
"""

import re
import subprocess
import sys

from report import Report


def version(text):
    return tuple(int(part) for part in text.split("."))


def main():
    readelf, limit, tools = sys.argv[1], version(sys.argv[2]), sys.argv[3:]
    report = Report()
    for tool in tools:
        symbols = subprocess.run([readelf, "--dyn-syms", "-W", tool], check=True, capture_output=True,
                                 text=True).stdout
        needed = ".".join(map(str, max((version(v) for v in re.findall(r"@GLIBC_([0-9.]+)", symbols)), default=(0,))))
        report.check(version(needed) <= limit, f"{tool}: needs GLIBC_{needed}, the root has {sys.argv[2]}",
                     f"{tool}: needs GLIBC_{needed}, the root has {sys.argv[2]}")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
