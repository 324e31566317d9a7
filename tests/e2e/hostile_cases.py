# SPDX-License-Identifier: MIT
"""A hostile framework: lengths and sizes beyond what was offered, counts at
the top of 32 bits, failed queries that write a text anyway. Every run must
print what it should and end with the usual status. Undefined result codes
at every call site are in the names' cases."""

import vocabulary as V
from harness import EMPTY_PIPE, Case, Line, Many
from vocabulary import count, event, opened, status, wakeup

TEN = b"0123456789" * 200  # the 2000 bytes the simulator writes


def long_event(length):
    return Case(f"event length {length} with 2000 bytes written", "tamrick", [],
                scenario=f'event -> 0 text="0123456789" repeat=2000 length={length}\n',
                stdout=V.dump(TEN, length), calls=opened(event(TEN, length)))


CASES = [
    # 2001, one past the buffer, is tamrick's own row.
    *[long_event(length) for length in [5000, 2**32 - 1]],
    Case("event length 2^31 with a short event", "tamrick", [], scenario='event -> 0 text="AB" length=2147483648\n',
         stdout=V.dump(b"AB" + bytes(1998), 2**31),
         calls=opened(event(b"AB" + bytes(1998), 2**31))),
    *[Case(f"status size written back as {size}", "minvast", ["0"], scenario=f'status -> 0 text="ok\\n" size={size}\n',
           stdout=b"ok\n", calls=opened(status(b"ok\n", size))) for size in [0, 1000000, -1]],
    Case("status of 4500 bytes and no NUL", "minvast", ["0"], scenario='status -> 0 hex=41 repeat=4500 nul=0\n',
         stdout=b"A" * 4500, calls=opened(status(b"A" * 4500))),
    Case("a failing status query that wrote a text prints none of it", "minvast", ["1"],
         scenario='status -> 12 text="half a screen"\n',
         stdout=V.QUERY_FAILURE, calls=opened(status(b"half a screen", result=12))),
    *[Case(f"event count {number}", "tamrick", ["-n"], scenario=f"count -> 0 count={number}\n",
           stdout=V.count_line(number - 2**32), calls=opened(count(number)))
      for number in [2**31, 2**32 - 1]],
    Case("wake-up count 2^32-1 prints -1 and asks no reset", "sodrel", scenario="wakeup -> 0 count=4294967295\n",
         stdin=EMPTY_PIPE, ends=Line(after_calls=5), stdout=V.PROMPT + V.pagecount_line(2**32 - 1),
         calls=opened(Many(wakeup(0, 2**32 - 1)))),
    Case("wake-up count 4294967200, a multiple of 100 read unsigned, asks a reset", "sodrel",
         scenario="wakeup -> 0 count=4294967200\n", stdin=EMPTY_PIPE, ends=Line(after_calls=5),
         stdout=V.PROMPT + V.pagecount_line(4294967200),
         calls=opened(wakeup(0, 4294967200), Many(wakeup(1, 4294967200)))),
]


def rows(ctx):
    return CASES
