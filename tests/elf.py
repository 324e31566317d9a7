#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A program's or a library's ELF as readelf shows it: its machine, its
dynamic section, its program interpreter, its symbols and the folders its
debug information was compiled in. What the checks of the built files,
the embedded builds and the footprint benchmark read, parsed in one place.

A shell script asks through the command line, one value a line:

    elf.py WHAT FILE    (WHAT: machine, compile-folders, or a dynamic tag such as NEEDED or RUNPATH)
"""

import re
import subprocess
import sys

ENTRY = re.compile(r"^\s*0x[0-9a-fA-F]+\s+\((\w+)\)\s+(.*)$", re.M)
BRACKETED = re.compile(r"\[(.*)\]")
INTERPRETER = re.compile(r"Requesting program interpreter: (.*)\]")
MACHINE = re.compile(r"^\s*Machine:\s+(.*?)\s*$", re.M)
# A symbol table's row: number, value, size, type, binding, visibility,
# section (UND for an undefined symbol), then its name, with its version
# after an @ and, from newer binutils, the version's index in brackets.
# Kept within its line: the first row has no name.
SYMBOL = re.compile(r"^[ \t]*\d+:[ \t]+[0-9a-fA-F]+(?:[ \t]+\S+){4}[ \t]+(\S+)[ \t]+(\S+)", re.M)
# The folder a unit of the debug information was compiled in; readelf
# puts how it is held before it ("(strp) (offset: 0x5a): " and the like).
COMPILE_FOLDER = re.compile(r"DW_AT_comp_dir\s*:\s*(?:\(.*\):?\s*)?(.*?)\s*$", re.M)


def shown(path, readelf, *options, check=True):
    """What readelf prints of path with these options, lines unshortened."""
    return subprocess.run([readelf, *options, "-W", path], capture_output=True, text=True, check=check)


def dynamic_section(path, readelf="readelf", elf_only=True):
    """The dynamic section's entries, {TAG: [value, ...]} in their order
    (NEEDED, SONAME, RPATH, RUNPATH, ...), each value as readelf shows it
    between brackets, or its whole text. A file that is no ELF object
    fails, or, with elf_only false, has no entries."""
    printed = shown(path, readelf, "-d", check=elf_only)
    entries = {}
    for tag, rest in ENTRY.findall(printed.stdout if printed.returncode == 0 else ""):
        value = BRACKETED.search(rest)
        entries.setdefault(tag, []).append(value[1] if value else rest.strip())
    return entries


def interpreter(path, readelf="readelf"):
    """The base name of the program's interpreter (its dynamic loader), or
    None for a library."""
    found = INTERPRETER.search(shown(path, readelf, "-l").stdout)
    return found[1].rsplit("/", 1)[-1] if found else None


def machine(path, readelf="readelf"):
    """The machine the file is built for, as the ELF header names it (ARM,
    Advanced Micro Devices X86-64, ...)."""
    return MACHINE.search(shown(path, readelf, "-h").stdout)[1]


def symbols(path, readelf="readelf", dynamic=True):
    """The symbols of the dynamic symbol table, or of every symbol table
    with dynamic false, as (name, section) pairs: the name with its version
    after an @ (two for the default one it defines), the section UND for a
    symbol the file leaves undefined."""
    return [(name, section)
            for section, name in SYMBOL.findall(shown(path, readelf, "--dyn-syms" if dynamic else "--syms").stdout)]


def compile_folders(path, readelf="readelf"):
    """The folder each unit of the debug information was compiled in, as
    it is recorded there (after a build's prefix maps)."""
    return COMPILE_FOLDER.findall(shown(path, readelf, "--debug-dump=info", check=False).stdout)


def main():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} machine|compile-folders|DYNAMIC_TAG FILE")
    what, path = sys.argv[1:]
    if what == "machine":
        values = [machine(path)]
    elif what == "compile-folders":
        values = compile_folders(path)
    else:
        values = dynamic_section(path).get(what, [])
    for value in values:
        print(value)
    return 0


if __name__ == "__main__":
    sys.exit(main())
