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
from harness import EMPTY_PIPE, Case, Line, Many, run_table
from vocabulary import COUNT, EVENT, LOCATION, NAMES, PELLOR, STATUS, opened, open_failed, wakeup

DEFINED = [code for code in NAMES if code]
UNKNOWN = [14, 255, 2147483648, -1]


def cases_for(code):
    return [
        *[Case(f"open failing with {code}", tool, ["0"] if tool == "minvast" else [], scenario=f"open {code}\n",
               stdout=V.open_failure_line(code), status=255, calls=open_failed(code))
          for tool in ["tamrick", "sodrel", "minvast", "pellor"]],
        Case(f"count failing with {code}", "tamrick", ["-n"], scenario=f"count {code} count=99\n",
             stdout=V.count_failure_line(code), calls=opened(V.call(COUNT, code))),
        Case(f"location failing with {code}", "tamrick", ["-l"], scenario=f"location {code} lat=1 lon=2\n",
             stdout=V.location_failure_line(code), calls=opened(V.call(LOCATION, code))),
        Case(f"event failing with {code}", "tamrick", [], scenario=f'event {code} text="junk" length=4\n',
             stdout=V.event_failure_line(code), calls=opened(V.call(EVENT, code))),
        Case(f"status failing with {code}", "minvast", ["0"], scenario=f'status {code} text="junk"\n',
             stdout=V.QUERY_FAILURE, calls=opened(V.call(STATUS, code))),
        Case(f"wake-up count failing with {code}", "sodrel", scenario=f"wakeup {code} count=5\nwakeup 0\n",
             stdin=EMPTY_PIPE, ends=Line(after_calls=6),
             stdout=V.PROMPT + V.call_failure_line(code, V.WAKEUP_CALL) + V.pagecount_line(5),
             calls=opened(V.call(wakeup(0), code), Many(V.call(wakeup(0))))),
        Case(f"signal strength failing with {code}", "pellor", scenario=f"pellor {code} rssi=-75\n",
             stdout=V.call_failure_line(code, V.PELLOR_CALL), calls=opened(V.call(PELLOR, code))),
    ]


LINES = len(cases_for(0))
CASES = [cases_for(code)[i % LINES] for i, code in enumerate(DEFINED)] + [
    case for code in UNKNOWN for case in cases_for(code)]


def run(ctx):
    run_table(ctx, CASES)
