#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares a library that stands for the framework's with the framework's
ABI: the VELK_* operations, their parameters' and results' types, widths
and signedness, as orvano.h declares them. The library must carry debug
information for each operation it exports, or there would be nothing to
compare; a library that lacks one operation by design names it.

check.py ABIDW ABIDIFF BASELINE SUPPRESSIONS LIBRARY [--without=OPERATION]
"""

import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def main():
    abidw, abidiff, baseline, suppressions, library = sys.argv[1:6]
    without = [a.split("=", 1)[1] for a in sys.argv[6:] if a.startswith("--without=")]
    operations = [d.get("name") for d in ET.parse(baseline).iter("function-decl")]
    if not operations:
        print(f"{baseline}: no operations")
        return 1

    # What the library's own debug information says of each operation.
    dump = subprocess.run([abidw, "--no-show-locs", library], capture_output=True, text=True)
    if dump.returncode != 0:
        print(f"{library}: abidw failed ({dump.returncode}): {dump.stderr.strip()}")
        return 1
    corpus = ET.fromstring(dump.stdout)
    exported = {s.get("name") for s in corpus.iter("elf-symbol")}
    described = {d.get("name") for d in corpus.iter("function-decl") if d.get("elf-symbol-id")}
    faults = []
    for operation in operations:
        if operation in without:
            continue
        if operation not in exported:
            faults.append(f"{library}: does not export {operation}")
        elif operation not in described:
            faults.append(f"{library}: {operation} has no debug information of its own"
                          " (built without -g, or folded into another function)")
    if faults:
        print("\n".join(faults))
        return 1

    with tempfile.TemporaryDirectory() as folder:
        lacking = os.path.join(folder, "without.suppr")
        with open(lacking, "w", encoding="utf-8") as f:
            for operation in without:
                f.write(f"[suppress_function]\n  name = {operation}\n  change_kind = deleted-function\n")
        # The SONAME, the architecture and symbols that no debug
        # information describes are no part of the operations' ABI: a
        # framework's library may have no SONAME, and the baseline is one
        # for every architecture of an address size.
        diff = subprocess.run(
            [abidiff, "--no-architecture", "--ignore-soname", "--no-unreferenced-symbols",
             "--suppressions", suppressions, "--suppressions", lacking, baseline, library],
            capture_output=True, text=True)
    if diff.returncode != 0:
        print(f"{library}: its operations differ from the framework's ABI, {baseline}"
              f" (abidiff status {diff.returncode}):")
        print(diff.stdout.rstrip())
        if diff.stderr.strip():
            print(diff.stderr.rstrip())
        return 1
    print(f"{library}: {len(operations) - len(without)} operations as {os.path.basename(baseline)} has them"
          + (f", without {', '.join(without)}" if without else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
