# SPDX-License-Identifier: MIT
"""pellor: one reading of the signal strength."""

from calls import opened, open_failed, open_failure_line
from harness import Case, run_table

CASES = [
    Case("a reading keeps its sign", "pellor", scenario="pellor 0 rssi=-75\n",
         stdout=b"Found RSSI: -75\n", calls=opened("VELK_Pellor -> 0")),
    Case("the extremes of 16 bits", "pellor", scenario="pellor 0 rssi=-32768\n",
         stdout=b"Found RSSI: -32768\n", calls=opened("VELK_Pellor -> 0")),
    Case("a failing reading names its code, status 0", "pellor", scenario="pellor 12 rssi=-75\n",
         stdout=b"VELK_RESULT_NO_CONNECTION = (VELK_Pellor(&rssi))\n", calls=opened("VELK_Pellor -> 12")),
    Case("arguments change nothing", "pellor", ["-n", "--help", "5"], scenario="pellor 0 rssi=-75\n",
         stdout=b"Found RSSI: -75\n", calls=opened("VELK_Pellor -> 0")),
    Case("open failing with 11", "pellor", scenario="open 11\n",
         stdout=open_failure_line("VELK_RESULT_NO_SERVER"), status=255, calls=open_failed(11)),
]


def run(ctx):
    run_table(ctx, CASES)
