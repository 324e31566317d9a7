#!/usr/bin/env python3
"""Each tool needs liborvano.so and libc.so.6 and nothing else at load time:
no C++ runtime, no libgcc_s, no libm, on any architecture.

needed_libraries.py READELF TOOL...
"""

import re
import subprocess
import sys

WANTED = ["libc.so.6", "liborvano.so"]


def main():
    readelf, tools = sys.argv[1], sys.argv[2:]
    failed = 0
    for tool in tools:
        dynamic = subprocess.run([readelf, "-d", tool], check=True, capture_output=True, text=True).stdout
        needed = sorted(re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic))
        ok = needed == WANTED
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {tool}: NEEDED {', '.join(needed)}")
    print(f"{len(tools) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
