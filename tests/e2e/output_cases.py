# SPDX-License-Identifier: MIT
"""Output that cannot be written: /dev/full, standard output closed, a
write refused once, and a reader that went away. On every path of every
tool a run must not report success for output that never arrived, must
name itself in the report, must still close the framework, and a periodic
tool must stop."""

import os
import signal

import vocabulary as V
from harness import EMPTY_PIPE, FULL, GONE, Case
from vocabulary import OPEN, count, event, location, opened, open_failed, pellor, status

REASONS = {"full": "No space left on device", "closed": "Bad file descriptor"}
TEN = b"0123456789" * 200
BIG_EVENT = 'event -> 0 text="0123456789" repeat=2000\n'
TWO_SCREENS = 'status -> 0 text="screen\\n"\n'

# Every path that prints: tool, arguments, scenario, calls made before it ends.
PATHS = {
    "-h": ("tamrick", ["-h"], None, []),
    "a count": ("tamrick", ["-n"], "count -> 0 count=7\n", opened(count(7))),
    "a failing count": ("tamrick", ["-n"], "count -> 3\n", opened(count(0, result=3))),
    "a location": ("tamrick", ["-l"], "location -> 0 lat=1 lon=2\n", opened(location(1, 2))),
    "a failing location": ("tamrick", ["-l"], "location -> 3\n", opened(location(0, 0, result=3))),
    "a dump larger than the buffer": ("tamrick", [], BIG_EVENT, opened(event(TEN))),
    "a failing fetch": ("tamrick", [], "event -> 3\n", opened(event(bytes(2000), 2000, result=3))),
    "tamrick's open-failure line": ("tamrick", ["-n"], "open -> 11\n", open_failed(11)),
    "the usage": ("minvast", [], None, []),
    "one screen": ("minvast", ["0"], TWO_SCREENS, opened(status(b"screen\n"))),
    "the first of many screens: it stops": ("minvast", ["1"], TWO_SCREENS, opened(status(b"screen\n"))),
    "a failing query": ("minvast", ["1"], "status -> 9\n", opened(status(result=9))),
    "minvast's open-failure line": ("minvast", ["0"], "open -> 11\n", open_failed(11)),
    "the prompt: it stops before polling": ("sodrel", [], "wakeup -> 0 count=1\n", opened()),
    "sodrel's open-failure line": ("sodrel", [], "open -> 11\n", open_failed(11)),
    "a reading": ("pellor", [], "pellor -> 0 rssi=-75\n", opened(pellor(-75))),
    "a failing reading": ("pellor", [], "pellor -> 12\n", opened(pellor(0, result=12))),
    "pellor's open-failure line": ("pellor", [], "open -> 11\n", open_failed(11)),
}


UNWRITABLE = [
    # sodrel's input stays open and empty, so only the failed write ends it.
    Case(f"{name}, standard output {kind}", tool, args, scenario=scenario, stdin=EMPTY_PIPE, calls=calls,
         stderr=V.write_error(tool, REASONS[kind]), status=1,
         **({"output": FULL} if kind == "full" else {"closed": (1,)}))
    for kind in ["full", "closed"]
    for name, (tool, args, scenario, calls) in PATHS.items()
]


# A write that fails once and would succeed again, as into a pipe that
# someone made non-blocking: the Nth write of the run (there is no trace, so
# every write is the tool's) is refused with EAGAIN. The output stops there,
# rather than go on after a hole.
def refused(when):
    return {"wrapper": ["strace", "-f", "-o", os.devnull, "-e", f"inject=write:error=EAGAIN:when={when}"],
            "requires": ("strace",)}


REFUSED = [
    # Refused at its first block, the dump writes nothing: no later block
    # lands after a hole.
    Case("the first write refused: the dump writes nothing", "tamrick", [], scenario=BIG_EVENT,
         **refused(1), stdout=b"", calls=None, status=1,
         stderr=V.write_error("tamrick", "Resource temporarily unavailable")),
    Case("a write refused once: the dump stops at the block before it", "tamrick", [], scenario=BIG_EVENT,
         **refused(2), stdout=V.dump(b"0123456789" * 200)[:4096], calls=None, status=1,
         stderr=V.write_error("tamrick", "Resource temporarily unavailable")),
    Case("the write of a reading refused: it stops after the prompt", "sodrel", scenario="wakeup -> 0 count=5\n",
         stdin=EMPTY_PIPE, **refused(2), stdout=V.PROMPT, calls=None, status=1,
         stderr=V.write_error("sodrel", "Resource temporarily unavailable")),
    Case("the write of a failure line refused: it stops after the prompt", "sodrel", scenario="wakeup -> 3\n",
         stdin=EMPTY_PIPE, **refused(2), stdout=V.PROMPT, calls=None, status=1,
         stderr=V.write_error("sodrel", "Resource temporarily unavailable")),
    Case("the write of a second screen refused: it stops after the first", "minvast", ["1"],
         scenario=TWO_SCREENS, **refused(2), stdout=b"screen\n", calls=None, status=1,
         stderr=V.write_error("minvast", "Resource temporarily unavailable")),
]

# SIGPIPE keeps its default action, as with other Unix tools.
GONE_CASES = [
    Case("a reader that went away ends it by SIGPIPE", "tamrick", [], scenario=BIG_EVENT, output=GONE,
         status=-signal.SIGPIPE, calls=[OPEN, event(TEN)]),
]


def rows(ctx):
    ctx.covers("output: every path that prints", {tool for tool, _, _, _ in PATHS.values()})
    return UNWRITABLE + GONE_CASES + REFUSED
