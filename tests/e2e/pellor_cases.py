# SPDX-License-Identifier: MIT
"""pellor: one reading of the signal strength."""

import vocabulary as V
from harness import FROM_SCENARIO, Case
from vocabulary import CLOSE, OPEN, opened, open_failed, pellor, script

CASES = [
    Case("a reading keeps its sign", "pellor", scenario=script(OPEN, pellor(-75), CLOSE),
         stdout=V.rssi_line(-75), calls=FROM_SCENARIO),
    *[Case(f"the extreme {rssi} of 16 bits", "pellor", scenario=script(OPEN, pellor(rssi), CLOSE),
           stdout=V.rssi_line(rssi), calls=FROM_SCENARIO) for rssi in [-32768, 32767]],
    Case("a reading that writes nothing shows 0", "pellor", scenario="pellor -> 0\n",
         stdout=V.rssi_line(0), calls=opened(pellor(0))),
    Case("a failing reading names its code, status 0", "pellor", scenario=script(OPEN, pellor(-75, result=12), CLOSE),
         stdout=V.call_failure_line(12, V.PELLOR_CALL), calls=FROM_SCENARIO),
    Case("arguments change nothing", "pellor", ["-n", "--help", "5"], scenario=script(OPEN, pellor(-75), CLOSE),
         stdout=V.rssi_line(-75), calls=FROM_SCENARIO),
    Case("open failing with 11", "pellor", scenario="open -> 11\n",
         stdout=V.open_failure_line(11), status=255, calls=open_failed(11)),
]


def rows(ctx):
    return CASES
