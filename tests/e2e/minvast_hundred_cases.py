# SPDX-License-Identifier: MIT
"""minvast 1 over 100 screens, each of them different and some 3 KB long,
until a query fails: recorded and replayed, a recording of 300 KB of
screens gives the same output."""

import os

import vocabulary as V
from harness import FILE, Case, Custom, long_round_trip
from vocabulary import CLOSE, OPEN, script, status

SCREENS = int(os.environ.get("ORVANO_LONG_SCREENS", "100"))


def screen(number):
    return b"=== QoS status %d ===\n" % number + V.screen(number)


CASE = Case(f"{SCREENS} screens a second apart", "minvast", ["1"], output=FILE,
            scenario=script(OPEN, *map(lambda n: status(screen(n)), range(SCREENS)), status(b"", result=9), CLOSE),
            stdout=b"".join(map(screen, range(SCREENS))) + V.QUERY_FAILURE, takes_at_least=SCREENS - 1)


def rows(ctx):
    return [Custom(CASE.name, CASE.tool, lambda ctx, check: long_round_trip(ctx, check, CASE), requires=("recorder",))]
