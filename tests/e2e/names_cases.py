# SPDX-License-Identifier: MIT
"""Every result code's name, spelled as the framework's documentation
spells it, through every line that prints one: the open-failure line of
each tool, the call-failure lines of pellor and sodrel, and tamrick's own
query-failure lines; minvast's, which names none, too. Each defined code
goes through one of these lines in turn, so that every code and every line
is checked; codes outside the table, negative ones and 2^31 included,
which are unknown, go through all of them. The failing calls write their
out-values anyway, as a hostile framework might: none of them is
printed."""

import vocabulary as V
from harness import EMPTY_PIPE, FROM_SCENARIO, Case, Line
from vocabulary import CLOSE, NAMES, OPEN, count, event, location, open_call, pellor, script, status, wakeup

DEFINED = [code for code in NAMES if code]
UNKNOWN = [14, 255, 2147483648, -1]


# Each tool's arguments for a run that opens the framework.
OPENING = {"tamrick": [], "sodrel": [], "minvast": ["0"], "pellor": []}


def cases_for(code):
    return [
        *[Case(f"{tool}'s open failing with {code}", tool, args, scenario=script(open_call(result=code)),
               stdout=V.open_failure_line(code), status=255, calls=FROM_SCENARIO)
          for tool, args in OPENING.items()],
        Case(f"count failing with {code}", "tamrick", ["-n"], scenario=script(OPEN, count(99, result=code), CLOSE),
             stdout=V.count_failure_line(code), calls=FROM_SCENARIO),
        Case(f"location failing with {code}", "tamrick", ["-l"], scenario=script(OPEN, location(1, 2, result=code), CLOSE),
             stdout=V.location_failure_line(code), calls=FROM_SCENARIO),
        Case(f"event failing with {code}", "tamrick", [], scenario=script(OPEN, event(b"junk", result=code), CLOSE),
             stdout=V.event_failure_line(code), calls=FROM_SCENARIO),
        Case(f"status failing with {code}", "minvast", ["0"], scenario=script(OPEN, status(b"junk", result=code), CLOSE),
             stdout=V.QUERY_FAILURE, calls=FROM_SCENARIO),
        Case(f"wake-up count failing with {code}", "sodrel", scenario=script(OPEN, wakeup(0, 5, result=code), wakeup(0, 5), CLOSE),
             stdin=EMPTY_PIPE, ends=Line(after_calls=6),
             stdout=V.PROMPT + V.call_failure_line(code, V.WAKEUP_CALL) + V.pagecount_line(5),
             calls=FROM_SCENARIO),
        Case(f"signal strength failing with {code}", "pellor", scenario=script(OPEN, pellor(-75, result=code), CLOSE),
             stdout=V.call_failure_line(code, V.PELLOR_CALL), calls=FROM_SCENARIO),
    ]


LINES = len(cases_for(0))
CASES = [cases_for(code)[i % LINES] for i, code in enumerate(DEFINED)] + [
    case for code in UNKNOWN for case in cases_for(code)]


def rows(ctx):
    ctx.covers("names: an open that fails", OPENING)
    return CASES
