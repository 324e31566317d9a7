# SPDX-License-Identifier: MIT
"""pellor: one reading of the signal strength."""

import vocabulary as V
from harness import Case, run_table
from vocabulary import PELLOR, opened, open_failed

CASES = [
    Case("a reading keeps its sign", "pellor", scenario="pellor 0 rssi=-75\n",
         stdout=V.rssi_line(-75), calls=opened(V.call(PELLOR))),
    Case("the extremes of 16 bits", "pellor", scenario="pellor 0 rssi=-32768\npellor 0 rssi=32767\n",
         stdout=V.rssi_line(-32768), calls=opened(V.call(PELLOR))),
    Case("a reading that writes nothing shows 0", "pellor", scenario="pellor 0\n",
         stdout=V.rssi_line(0), calls=opened(V.call(PELLOR))),
    Case("a failing reading names its code, status 0", "pellor", scenario="pellor 12 rssi=-75\n",
         stdout=V.call_failure_line(12, V.PELLOR_CALL), calls=opened(V.call(PELLOR, 12))),
    Case("arguments change nothing", "pellor", ["-n", "--help", "5"], scenario="pellor 0 rssi=-75\n",
         stdout=V.rssi_line(-75), calls=opened(V.call(PELLOR))),
    Case("open failing with 11", "pellor", scenario="open 11\n",
         stdout=V.open_failure_line(11), status=255, calls=open_failed(11)),
]


def run(ctx):
    run_table(ctx, CASES)
