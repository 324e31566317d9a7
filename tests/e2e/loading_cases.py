# SPDX-License-Identifier: MIT
"""How the tools are loaded: a liborvano.so that lacks an operation a tool
calls (an older framework, a broken install) keeps the tool from starting,
with the loader's message and status 127 and no call into the library. One
that lacks only operations the tool does not call changes nothing."""

import re

import vocabulary as V
from harness import Case
from vocabulary import count, opened, pellor, status

OPERATIONS = [operation.function for operation in V.OPERATIONS]

# tool, arguments, its own operations; tamrick runs its count mode, which
# calls neither the location nor the event fetch, yet needs them to start.
TOOLS = [
    ("tamrick", ["-n"], {"VELK_Open", "VELK_Close", "VELK_GetPerformanceEventCount", "VELK_GetPerformanceEvent",
                         "VELK_GetLocation"}),
    ("sodrel", [], {"VELK_Open", "VELK_Close", "VELK_GetWakeupCount"}),
    ("minvast", ["0"], {"VELK_Open", "VELK_Close", "VELK_GetDeviceStatus"}),
    ("pellor", [], {"VELK_Open", "VELK_Close", "VELK_Pellor"}),
]

# What each run prints when it does start, against a scenario of its own.
STARTED = {
    "tamrick": ("count -> 0 count=7\n", V.count_line(7), opened(count(7))),
    "sodrel": (None, V.PROMPT, opened()),
    "minvast": ('status -> 0 text="up\\n"\n', b"up\n", opened(status(b"up\n"))),
    "pellor": ("pellor -> 0 rssi=-75\n", V.rssi_line(-75), opened(pellor(-75))),
}


def missing_symbol(operation):
    return re.compile(rb".*symbol lookup error: .*undefined symbol: " + operation.encode() + rb".*\n", re.S)


# valgrind would report the loader's failure as an error of its own.
CASES = [
    Case(f"{' '.join([tool, *args])} without {operation} does not start", tool, args, scenario=STARTED[tool][0],
         library=f"without-{operation}", stderr=missing_symbol(operation), status=127, calls=[], requires=("not-valgrind",))
    for tool, args, used in TOOLS for operation in OPERATIONS if operation in used
] + [
    # sodrel's input is empty, so it ends before its first poll.
    Case(f"{' '.join([tool, *args])} without {operation}, which it does not call, runs", tool, args, scenario=STARTED[tool][0],
         library=f"without-{operation}", stdout=STARTED[tool][1], calls=STARTED[tool][2], requires=("not-valgrind",))
    for tool, args, used in TOOLS for operation in OPERATIONS[-4:] if operation not in used
]


def rows(ctx):
    ctx.covers("loading: the operations each tool calls", {tool for tool, _, _ in TOOLS})
    ctx.covers("loading: what each tool prints once started", STARTED)
    return CASES
