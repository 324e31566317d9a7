# SPDX-License-Identifier: MIT
"""Trace lines as the simulator writes them."""

OPEN = "VELK_Open -> 0"
CLOSE = "VELK_Close -> 0"


def opened(*calls):
    """A run that opened the framework, made calls, and closed it."""
    return [OPEN, *calls, CLOSE]


def open_failed(code):
    return [f"VELK_Open -> {code}"]


def open_failure_line(name):
    return f"Couldn't open Framework, error {name}\n".encode()
