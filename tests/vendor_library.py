#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The tools built with -DORVANO_LIBRARY against a vendor's liborvano.so
record the library by name, never by the build machine's path to it: its
SONAME when it has one (a versioned one as it is), liborvano.so when it has
none. Each build is installed, and the installed tools are checked.

vendor_library.py SOURCE_DIR C_COMPILER READELF [TOOLCHAIN_FILE [CMAKE_ARGUMENT...]]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from report import finish

TOOLS = ["tamrick", "sodrel", "minvast", "pellor"]

# SONAME given to the vendor's library, what the tools must then record.
KINDS = [(None, "liborvano.so"), ("liborvano.so", "liborvano.so"), ("liborvano.so.2", "liborvano.so.2")]


def needed(readelf, path):
    dynamic = subprocess.run([readelf, "-d", path], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic), re.search(r"\((RPATH|RUNPATH)\)", dynamic)


def main():
    source, compiler, readelf = sys.argv[1:4]
    toolchain = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None
    extra = sys.argv[5:]
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    problems = []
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
            for tool in TOOLS:
                entries, runpath = needed(readelf, os.path.join(stage, "usr/bin", tool))
                kind = f"SONAME {soname}" if soname else "no SONAME"
                if expected not in entries or any("/" in entry for entry in entries) or runpath:
                    problems.append(f"{kind}: installed {tool} needs {entries}, runpath {bool(runpath)}; "
                                    f"expected {expected} among them, no path, no runpath")
                else:
                    print(f"ok   {kind}: installed {tool} needs {', '.join(entries)}")
    return finish(len(KINDS) * len(TOOLS) - len(problems), problems)


if __name__ == "__main__":
    sys.exit(main())
