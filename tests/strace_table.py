# SPDX-License-Identifier: MIT
"""The table strace -c writes at the end of a run (with -o, into a file),
read in one place: by bench/footprint on the host and by device/init in a
booted device, which have the same strace but not the same names for the
calls (a 32-bit kernel's time64 ones)."""


def calls_of(path):
    """Each system call in the table and how often it was made: {name:
    calls}. A row reads % time, seconds, usecs/call, calls, [errors,] the
    call's name; the header, the rules and the total are no call's."""
    calls = {}
    with open(path, encoding="utf-8") as table:
        for line in table:
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                calls[fields[-1]] = int(fields[3])
    return calls
