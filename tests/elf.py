# SPDX-License-Identifier: MIT
"""A program's or a library's dynamic section and its program interpreter,
as readelf shows them: what the checks of the built files and the
footprint benchmark read, parsed in one place."""

import re
import subprocess

ENTRY = re.compile(r"^\s*0x[0-9a-fA-F]+\s+\((\w+)\)\s+(.*)$", re.M)
BRACKETED = re.compile(r"\[(.*)\]")
INTERPRETER = re.compile(r"Requesting program interpreter: (.*)\]")


def dynamic_section(path, readelf="readelf", elf_only=True):
    """The dynamic section's entries, {TAG: [value, ...]} in their order
    (NEEDED, SONAME, RPATH, RUNPATH, ...), each value as readelf shows it
    between brackets, or its whole text. A file that is no ELF object
    fails, or, with elf_only false, has no entries."""
    shown = subprocess.run([readelf, "-d", "-W", path], capture_output=True, text=True, check=elf_only)
    entries = {}
    for tag, rest in ENTRY.findall(shown.stdout if shown.returncode == 0 else ""):
        value = BRACKETED.search(rest)
        entries.setdefault(tag, []).append(value[1] if value else rest.strip())
    return entries


def interpreter(path, readelf="readelf"):
    """The base name of the program's interpreter (its dynamic loader), or
    None for a library."""
    shown = subprocess.run([readelf, "-l", "-W", path], capture_output=True, text=True, check=True).stdout
    found = INTERPRETER.search(shown)
    return found[1].rsplit("/", 1)[-1] if found else None
