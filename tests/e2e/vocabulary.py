# SPDX-License-Identifier: MIT
"""What the tools print and what the simulator's trace says, written once:
every case file takes its texts from here. "{argv0}" stands for the path
the tool was started by."""

import collections
import re

# Result codes' names, as the framework's documentation spells them.
NAMES = {
    0: "VELK_RESULT_SUCCESS",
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
}
UNKNOWN = "VELK_RESULT_UNKNOWN"


def name(code):
    return NAMES.get(code, UNKNOWN)


# The tools' texts.
HELP_BODY = (
    b"Usage:\n"
    b"\ttamrick [options]\n"
    b"Options:\n"
    b"\t        Prints oldest QoS event packaged as NORB protocol message\n"
    b"\t-n      Prints number of events in queue\n"
    b"\t-l      Prints latitude and longitude\n"
    b"\n"
)
# The build's date and time as __DATE__ and __TIME__ lay them out.
HELP = re.compile(
    rb"tamrick - built (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    rb"( [1-9]|[12][0-9]|3[01]) [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n" + re.escape(HELP_BODY)
)
USAGE = (
    b"Usage: \n"
    b"   {argv0}  <interval>\n"
    b"   <interval> is the number of seconds we should sleep\n"
    b"   between queries. A value less than or equal to \n"
    b"   zero will print out the QOS screen once, then quit.\n"
)
PROMPT = b"Hit any key to quit\n"


def screen(number):
    """A status screen of 150 lines, each its own: long enough that a
    scenario of them is mapped, not read into the buffer."""
    return b"".join(b"line %d of screen %d\n" % (i, number) for i in range(150))
QUERY_FAILURE = b"Faliure to query server\n"
WAKEUP_CALL = "(VELK_GetWakeupCount(&FourBytes, resetflag))"
PELLOR_CALL = "(VELK_Pellor(&rssi))"


def open_failure_line(code):
    return f"Couldn't open Framework, error {name(code)}\n".encode()


def call_failure_line(code, call):
    return f"{name(code)} = {call}\n".encode()


def count_line(count):
    return b"Number of events: %d\n" % count


def count_failure_line(code):
    return f"Error getting number of events, {name(code)}\n".encode()


def location_lines(latitude, longitude):
    return b"Latitude:  %.4f\nLongitude: %.4f\n" % (latitude, longitude)


def location_failure_line(code):
    return f"Error getting lat-long, {name(code)}\n".encode()


def event_failure_line(code):
    return f"Error getting QoS event, {name(code)}\n".encode()


def pagecount_line(count):
    return b"Pagecount -> %d\n" % (count - 2**32 if count >= 2**31 else count)


# Any number of sodrel's readings, as a pattern.
PAGECOUNT_LINES = rb"(Pagecount -> -?[0-9]+\n)*"


def rssi_line(rssi):
    return b"Found RSSI: %d\n" % rssi


def dump(data, length=None):
    """The dump of the bytes received, under the length reported."""
    lines = [data[i:i + 20] for i in range(0, len(data), 20)]
    body = b"\n\n".join(chunk + b"\t" + b"".join(b"%02X " % byte for byte in chunk) for chunk in lines)
    return b"\nLength: %d\n\n" % (len(data) if length is None else length) + body + b"\n"


def invalid_option(letter):
    return b"{argv0}: invalid option -- '" + letter + b"'\n"


def write_error(tool, reason):
    return f"{tool}: write error: {reason}\n".encode()


# The calls, as the simulator traces them: what the tool passed in, the
# result, and every out-value as the tool holds it after the call.
def signed(value):
    return value - 2**32 if value >= 2**31 else value


def real(value):
    """The fewest digits that read back as the same double, as %g writes them."""
    for precision in range(1, 18):
        text = "%.*g" % (precision, value)
        if float(text) == value:
            return text
    return text


def text_literal(data):
    """Bytes as a quoted text with the escapes the trace writes."""
    escapes = {0x0A: "\\n", 0x09: "\\t", 0x0D: "\\r", 0x5C: "\\\\", 0x22: '\\"'}
    return '"' + "".join(escapes.get(byte) or (chr(byte) if 0x20 <= byte < 0x7F else "\\x%02x" % byte)
                         for byte in data) + '"'


# What the tool passes in, which a call line writes before '->' (the input
# keys of language.h's table, which tests/operations.py holds these to):
# for each key, a value a call never passes where the line gives this one.
INPUT_KEYS = {
    "capacity": lambda value: str(int(value) ^ 1),
    "reset": lambda value: str(int(value) ^ 1),
    "selector": lambda value: {"null": "set", "set": "null"}[value],
}

OPEN = "open -> 0"
CLOSE = "close -> 0"
EVENT_CAPACITY = 2000  # what tamrick offers
STATUS_CAPACITY = 4500  # and minvast


# Each call's line: its result code given by keyword (result=3), its
# out-values by position.
def open_call(*, result=0):
    return f"open -> {signed(result)}"


def count(number=0, *, result=0):
    return f"count -> {signed(result)} count={signed(number)}"


def event(held=b"", length=None, *, result=0):
    """held: the bytes in the tool's buffer under the length reported."""
    length = len(held) if length is None else length
    return f"event capacity={EVENT_CAPACITY} -> {signed(result)} length={length} hex={held.hex()}"


def location(latitude=0.0, longitude=0.0, *, result=0, selector="null"):
    return f"location selector={selector} -> {signed(result)} lat={real(latitude)} lon={real(longitude)}"


def status(held=b"", size=STATUS_CAPACITY, *, result=0):
    """held: the text in the tool's buffer up to its NUL."""
    nul = " nul=0" if len(held) >= STATUS_CAPACITY else ""
    return f"status capacity={STATUS_CAPACITY} -> {signed(result)} size={size} text={text_literal(held)}{nul}"


def wakeup(reset, number=0, *, result=0):
    return f"wakeup reset={reset} -> {signed(result)} count={number}"


def pellor(rssi=0, *, result=0):
    return f"pellor -> {signed(result)} rssi={rssi}"


# The framework's operations in language.h's order, and tests/operations.py
# holds them to it: each one's word, its library function, and a call of it
# as traced, its values at their defaults.
Operation = collections.namedtuple("Operation", "word function call")
OPERATIONS = [
    Operation("open", "VELK_Open", open_call),
    Operation("close", "VELK_Close", lambda: CLOSE),
    Operation("count", "VELK_GetPerformanceEventCount", count),
    Operation("event", "VELK_GetPerformanceEvent", event),
    Operation("location", "VELK_GetLocation", location),
    Operation("status", "VELK_GetDeviceStatus", status),
    Operation("wakeup", "VELK_GetWakeupCount", lambda: wakeup(0)),
    Operation("pellor", "VELK_Pellor", pellor),
]


def opened(*calls):
    """A run that opened the framework, made calls, and closed it."""
    return [OPEN, *calls, CLOSE]


def open_failed(code):
    return [open_call(result=code)]


def script(*calls):
    """A scenario that lists the calls, one line each, in their order."""
    return "".join(line + "\n" for line in calls)


# What a recording's first and last lines begin with.
RECORDING_MARK = "#orvano-recording"


# A recording's first and last lines, as orvano-record writes them.
def recording_begun(command="pellor", library="/usr/lib/liborvano.so", machine="armv7l", version=1):
    return (f'{RECORDING_MARK} version={version} machine={machine} time=2026-12-19T10:04:00Z library="{library}" '
            f'command="{command}"')


def recording_end(status=0):
    return f"{RECORDING_MARK} end status={status}"


# The line the recorder writes above a call's line it had to cut.
CUT_NOTE = "# the next call's line is cut: it did not fit"


def recording(*calls, begun=None, status=0):
    """A whole recording of one run of pellor, or of what begun says."""
    return script(begun or recording_begun(), *calls, recording_end(status))
