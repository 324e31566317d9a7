# SPDX-License-Identifier: MIT
"""tamrick: options, the three query modes and the event dump."""

import dataclasses
import os

import vocabulary as V
from harness import Case, run_table
from vocabulary import COUNT, EVENT, HELP, LOCATION, dump, opened, open_failed


def calls(call, result=0):
    return opened(V.call(call, result))


EVENT_21 = bytes(range(0x30, 0x30 + 20)) + b"\n"  # ends with a raw line break
FULL = bytes(range(256)) * 7 + bytes(range(208))  # 2000 bytes, every value

CASES = [
    Case("-h prints the help", "tamrick", ["-h"], stdout=HELP, calls=[]),
    Case("-h needs no framework", "tamrick", ["-h"], scenario="open 11\n", stdout=HELP, calls=[]),
    Case("-h after a word still helps", "tamrick", ["word", "-h", "-n"], stdout=HELP, calls=[]),
    Case("-hn: the first letter counts", "tamrick", ["-hn"], stdout=HELP, calls=[]),
    Case("-n prints the count", "tamrick", ["-n"], scenario="count 0 count=7\n",
         stdout=V.count_line(7), calls=calls(COUNT)),
    Case("-n then -l runs the count only", "tamrick", ["-n", "-l"], scenario="count 0 count=0\n",
         stdout=V.count_line(0), calls=calls(COUNT)),
    Case("-nl runs the count only", "tamrick", ["-nl"], scenario="count 0 count=7\n",
         stdout=V.count_line(7), calls=calls(COUNT)),
    Case("a word before -n is passed over", "tamrick", ["queue", "-n"], scenario="count 0 count=7\n",
         stdout=V.count_line(7), calls=calls(COUNT)),
    Case("a failing count is named, status 0", "tamrick", ["-n"], scenario="count 3 count=99\n",
         stdout=V.count_failure_line(3), calls=calls(COUNT, 3)),
    Case("-l at 0.0, 0.0", "tamrick", ["-l"], scenario="location 0 lat=0 lon=0\n",
         stdout=V.location_lines(0, 0), calls=calls(LOCATION)),
    Case("-l rounds to four places, signs kept", "tamrick", ["-l"],
         scenario="location 0 lat=-33.86786 lon=151.20732\n",
         stdout=V.location_lines(-33.86786, 151.20732), calls=calls(LOCATION)),
    Case("-l failing prints no numbers", "tamrick", ["-l"], scenario="location 12 lat=1 lon=2\n",
         stdout=V.location_failure_line(12), calls=calls(LOCATION, 12)),
    Case("event of 3 bytes", "tamrick", [], scenario="event 0 text=\"ABC\"\n",
         stdout=b"\nLength: 3\n\nABC\t41 42 43 \n", calls=calls(EVENT)),
    Case("empty event", "tamrick", [], scenario="event 0 length=0\n",
         stdout=b"\nLength: 0\n\n\t\n", calls=calls(EVENT)),
    Case("event of 21 bytes with a raw line break", "tamrick", [],
         scenario=f"event 0 hex={EVENT_21.hex()}\n", stdout=dump(EVENT_21), calls=calls(EVENT)),
    Case("event filling the buffer, every byte value", "tamrick", [],
         scenario=f"event 0 hex={bytes(range(256)).hex()} repeat=2000\n",
         stdout=dump(FULL), calls=calls(EVENT)),
    Case("event longer than the buffer shows 2000 bytes", "tamrick", [],
         scenario="event 0 text=\"0123456789\" repeat=2000 length=2001\n",
         stdout=dump(b"0123456789" * 200, length=2001),
         calls=calls(EVENT)),
    Case("a failing fetch is named, status 0", "tamrick", [], scenario="event 3 text=\"junk\"\n",
         stdout=V.event_failure_line(3), calls=calls(EVENT, 3)),
    Case("only words: event mode", "tamrick", ["some", "words"], scenario="event 0 text=\"A\"\n",
         stdout=b"\nLength: 1\n\nA\t41 \n", calls=calls(EVENT)),
    Case("-- ends the options: event mode", "tamrick", ["--", "-n"], scenario="event 0 text=\"A\"\n",
         stdout=b"\nLength: 1\n\nA\t41 \n", calls=calls(EVENT)),
    Case("an unknown letter: diagnostic, then event mode", "tamrick", ["-x", "-n"],
         scenario="event 0 text=\"A\"\n", stdout=b"\nLength: 1\n\nA\t41 \n",
         stderr=V.invalid_option(b"x"), calls=calls(EVENT)),
    Case("open failing with 11", "tamrick", ["-n"], scenario="open 11\n",
         stdout=V.open_failure_line(11), status=255, calls=open_failed(11)),
    Case("open failing with an undefined code", "tamrick", [], scenario="open -1\n",
         stdout=V.open_failure_line(-1), status=255, calls=open_failed(-1)),
    Case("a bad scenario fails the open, naming file and line", "tamrick", ["-n"],
         scenario="# comment\nfrobnicate 0\n",
         stdout=V.open_failure_line(1), status=255, calls=open_failed(1),
         stderr=b"orvano-sim: {scenario}:2: unknown operation 'frobnicate'\n"),
    # What the tool passes in is checked where a line gives it.
    Case("a line's capacity matched: nothing to report", "tamrick", [], scenario='event 0 capacity=2000 text="A"\n',
         stdout=dump(b"A"), calls=calls(EVENT)),
    Case("a line's capacity not matched: the call is reported", "tamrick", [],
         scenario='event 0 capacity=1999 text="A"\n', stdout=dump(b"A"), calls=calls(EVENT),
         stderr=b"orvano-sim: {scenario}:1: called with capacity=2000, the line says capacity=1999\n"),
    Case("a line's selector not matched: the call is reported", "tamrick", ["-l"],
         scenario="location 0 selector=set lat=1 lon=2\n", stdout=V.location_lines(1, 2), calls=calls(LOCATION),
         stderr=b"orvano-sim: {scenario}:1: called with selector=null, the line says selector=set\n"),
    # Successful calls that write nothing show what the tool started with.
    Case("a count that writes nothing shows 0", "tamrick", ["-n"], scenario="count 0\n",
         stdout=V.count_line(0), calls=calls(COUNT)),
    Case("a location that writes nothing shows 0.0, 0.0", "tamrick", ["-l"], scenario="location 0\n",
         stdout=V.location_lines(0, 0), calls=calls(LOCATION)),
    Case("the default device", "tamrick", ["-n"], stdout=V.count_line(3), calls=calls(COUNT)),
]


# The command line reads the same whatever the environment: with
# POSIXLY_CORRECT set, getopt would otherwise stop at the first word that is
# no option.
POSIXLY_CORRECT_CASES = [
    dataclasses.replace(case, name=f"{case.name}, POSIXLY_CORRECT set", env={"POSIXLY_CORRECT": "1"})
    for case in CASES if case.args
]


def run(ctx):
    run_table(ctx, CASES + POSIXLY_CORRECT_CASES)
    if ctx.libraries and os.path.isdir(ctx.library_dir("alt")):
        run_table(ctx, [
            Case("another liborvano.so on the library path replaces the simulator", "tamrick", ["-n"],
                 library="alt", stdout=V.count_line(4242), calls=None),
        ])
