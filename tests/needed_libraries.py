#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Each tool needs liborvano.so and libc.so.6 and nothing else at load time:
no C++ runtime, no libgcc_s, no libm, on any architecture. Its own dynamic
loader may be named too: on 32-bit ARM the stack protector's guard lives
there (ld-linux-armhf.so.3). Our libraries, the simulator and the
recorder, need libc.so.6 alone, and the loader likewise: a device has no
C++ runtime to give them; and they run no constructor of their own at
load (a global initialised at run time shows as a _GLOBAL__sub_I_ symbol).

needed_libraries.py READELF FILE...     (a FILE ending in .so is a library)
"""

import subprocess
import sys

from elf import dynamic_section, interpreter
from report import Report

WANTED = ["libc.so.6", "liborvano.so"]


def main():
    readelf, tools = sys.argv[1], sys.argv[2:]
    report = Report()
    for tool in tools:
        needed = sorted(dynamic_section(tool, readelf).get("NEEDED", []))
        loader = interpreter(tool, readelf)
        if tool.endswith(".so"):
            ok = [name for name in needed if not name.startswith("ld-linux")] == ["libc.so.6"]
            symbols = subprocess.run([readelf, "--syms", "-W", tool], check=True, capture_output=True, text=True).stdout
            report.check("_GLOBAL__sub_I_" not in symbols, f"{tool}: runs a constructor at load",
                         f"{tool}: no constructor run at load")
        else:
            ok = [name for name in needed if name != loader] == WANTED
        report.check(ok, f"{tool}: NEEDED {', '.join(needed)}", f"{tool}: NEEDED {', '.join(needed)}")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
