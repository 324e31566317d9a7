#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Each tool needs liborvano.so and libc.so.6 and nothing else at load time:
no C++ runtime, no libgcc_s, no libm, on any architecture. Its own dynamic
loader may be named too: on 32-bit ARM the stack protector's guard lives
there (ld-linux-armhf.so.3). The commands, orvano-record and
orvano-replay, need libc.so.6 alone (and the loader), as do our libraries,
the simulator and the recorder: a device has no C++ runtime to give them.
Nor does any of them leave a symbol of the C++ runtime or of libgcc_s
undefined (a throw, a guard of a local static, an unwinder), which a
loader would have to find elsewhere. And the libraries run no constructor
of their own at load (a global initialised at run time shows as a
_GLOBAL__sub_I_ symbol).

needed_libraries.py READELF TOOL... [--commands COMMAND...]
    (a FILE ending in .so, among either, is a library)
"""

import re
import sys

from elf import dynamic_section, interpreter, symbols
from report import Report

WANTED = ["libc.so.6", "liborvano.so"]

# What the C++ runtime (libstdc++, its ABI) and libgcc_s give, by version
# or, unversioned, by name. The C library's own __cxa_finalize and
# __cxa_atexit carry a GLIBC_ version.
RUNTIME_VERSION = re.compile(r"@+(GLIBCXX|CXXABI|GCC)_")
RUNTIME_NAME = re.compile(r"^(_Z|__cxa_|__gxx_|_Unwind_|__aeabi_unwind_cpp_)")


def runtime_symbols(path, readelf):
    """The undefined symbols of path that the C++ runtime or libgcc_s
    would give."""
    found = []
    for name, section in symbols(path, readelf):
        if section == "UND" and (RUNTIME_VERSION.search(name) or (RUNTIME_NAME.match(name) and "@GLIBC_" not in name)):
            found.append(name)
    return sorted(set(found))


def main():
    readelf, files = sys.argv[1], sys.argv[2:]
    commands = files[files.index("--commands") + 1:] if "--commands" in files else []
    tools = files[:files.index("--commands")] if "--commands" in files else files
    if not tools:
        sys.exit(f"{sys.argv[0]}: no tool given to check")
    report = Report()
    for path in tools + commands:
        needed = sorted(dynamic_section(path, readelf).get("NEEDED", []))
        loader = interpreter(path, readelf)
        if path.endswith(".so"):
            ok = [name for name in needed if not name.startswith("ld-linux")] == ["libc.so.6"]
            constructors = [name for name, _ in symbols(path, readelf, dynamic=False) if "_GLOBAL__sub_I_" in name]
            report.check(not constructors, f"{path}: runs a constructor at load",
                         f"{path}: no constructor run at load")
        else:
            wanted = ["libc.so.6"] if path in commands else WANTED
            ok = [name for name in needed if name != loader] == wanted
        report.check(ok, f"{path}: NEEDED {', '.join(needed)}", f"{path}: NEEDED {', '.join(needed)}")
        runtime = runtime_symbols(path, readelf)
        report.check(not runtime, f"{path}: needs the C++ runtime or libgcc_s for {', '.join(runtime)}",
                     f"{path}: no symbol of the C++ runtime or libgcc_s undefined")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
