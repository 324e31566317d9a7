# SPDX-License-Identifier: MIT
"""Every result code's name, spelled as the framework's documentation
spells it, through every kind of line that prints one: the open-failure
line, pellor's call-failure line and tamrick's own query-failure line.
Codes outside the table, negative ones included, are unknown."""

from calls import opened, open_failed, open_failure_line
from harness import Case, run_table

NAMES = {
    1: "VELK_RESULT_ERROR",
    2: "VELK_RESULT_BUFFERSIZE",
    3: "VELK_RESULT_TIMEOUT",
    4: "VELK_RESULT_INVALID",
    5: "VELK_RESULT_UNSUPPORTED",
    6: "VELK_RESULT_BADMODE",
    7: "VELK_RESULT_BROKENPIPE",
    8: "VELK_RESULT_PRIV",
    9: "VELK_RESULT_NOTAVAILABLE",
    10: "VELK_RESULT_MEMORY",
    11: "VELK_RESULT_NO_SERVER",
    12: "VELK_RESULT_NO_CONNECTION",
    13: "VELK_RESULT_INVALID_SERVER",
} | {code: "VELK_RESULT_UNKNOWN" for code in [14, 15, 255, 2147483647, -1, -2, -2147483648]}

CASES = [
    case
    for code, name in NAMES.items()
    for case in [
        Case(f"open failing with {code}: {name}", "pellor", scenario=f"open {code}\n",
             stdout=open_failure_line(name), status=255, calls=open_failed(code)),
        Case(f"a reading failing with {code}: {name}", "pellor", scenario=f"pellor {code}\n",
             stdout=f"{name} = (VELK_Pellor(&rssi))\n".encode(), calls=opened(f"VELK_Pellor -> {code}")),
        Case(f"a count failing with {code}: {name}", "tamrick", ["-n"], scenario=f"count {code}\n",
             stdout=f"Error getting number of events, {name}\n".encode(),
             calls=opened(f"VELK_GetPerformanceEventCount -> {code}")),
    ]
]


def run(ctx):
    run_table(ctx, CASES)
