#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The tools built with -DORVANO_LIBRARY against a vendor's liborvano.so
record the library by name, never by the build machine's path to it: its
SONAME when it has one (a versioned one as it is), liborvano.so when it has
none. Each build is installed, and the installed tools are checked.

vendor_library.py SOURCE_DIR TOOLS C_COMPILER READELF [TOOLCHAIN_FILE [CMAKE_ARGUMENT...]]

TOOLS is the build's list of tools, comma-separated.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from elf import dynamic_section
from report import Report, tool_names

# SONAME given to the vendor's library, what the tools must then record.
KINDS = [(None, "liborvano.so"), ("liborvano.so", "liborvano.so"), ("liborvano.so.2", "liborvano.so.2")]


def main():
    source, tools, compiler, readelf = sys.argv[1:5]
    tools = tool_names(tools)
    toolchain = sys.argv[5] if len(sys.argv) > 5 and sys.argv[5] else None
    extra = sys.argv[6:]
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    report = Report()
    with tempfile.TemporaryDirectory(prefix="orvano-vendor-") as work:
        # One build folder, configured again for each library: only the
        # tools' links are made anew.
        build = os.path.join(work, "build")
        for number, (soname, expected) in enumerate(KINDS):
            # Deep in a folder of the build machine, under a name of its own.
            library = os.path.join(work, f"sdk-{number}", "lib", "liborvano.so")
            os.makedirs(os.path.dirname(library))
            subprocess.run([compiler, "-shared", "-fPIC", "-o", library, f"-I{source}/shared",
                            *([f"-Wl,-soname,{soname}"] if soname else []),
                            os.path.join(source, "tests/alt_library/alt_orvano.c")], check=True)
            stage = os.path.join(work, f"stage-{number}")
            subprocess.run(["cmake", "-S", source, "-B", build, *generator, "-DCMAKE_BUILD_TYPE=Release",
                            "-DBUILD_TESTING=OFF", "-DORVANO_WERROR=ON", f"-DORVANO_LIBRARY={library}",
                            *([f"-DCMAKE_TOOLCHAIN_FILE={toolchain}"] if toolchain else []), *extra],
                           check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", build], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--install", build, "--prefix", "/usr"], check=True, stdout=subprocess.DEVNULL,
                           env=dict(os.environ, DESTDIR=stage))
            for tool in tools:
                dynamic = dynamic_section(os.path.join(stage, "usr/bin", tool), readelf)
                entries, runpath = dynamic.get("NEEDED", []), "RPATH" in dynamic or "RUNPATH" in dynamic
                kind = f"SONAME {soname}" if soname else "no SONAME"
                report.check(expected in entries and not any("/" in entry for entry in entries) and not runpath,
                             f"{kind}: installed {tool} needs {entries}, runpath {bool(runpath)}; "
                             f"expected {expected} among them, no path, no runpath",
                             f"{kind}: installed {tool} needs {', '.join(entries)}")
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
