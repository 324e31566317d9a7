# SPDX-License-Identifier: MIT
"""tamrick: options, the three query modes and the event dump."""

import dataclasses

import vocabulary as V
from harness import FROM_SCENARIO, Case
from vocabulary import CLOSE, HELP, OPEN, count, dump, event, location, opened, open_failed, script

COUNT_7 = script(OPEN, count(7), CLOSE)
EVENT_21 = bytes(range(0x30, 0x30 + 20)) + b"\n"  # ends with a raw line break
FULL = bytes(range(256)) * 7 + bytes(range(208))  # 2000 bytes, every value

CASES = [
    Case("-h prints the help", "tamrick", ["-h"], stdout=HELP, calls=[]),
    Case("-h needs no framework", "tamrick", ["-h"], scenario="open -> 11\n", stdout=HELP, calls=[]),
    Case("-h after a word still helps", "tamrick", ["word", "-h", "-n"], stdout=HELP, calls=[]),
    Case("-hn: the first letter counts", "tamrick", ["-hn"], stdout=HELP, calls=[]),
    # Where the scenario lists the calls as the trace writes them, the
    # calls expected are its own lines.
    Case("-n prints the count", "tamrick", ["-n"], scenario=COUNT_7, stdout=V.count_line(7), calls=FROM_SCENARIO),
    Case("-n then -l runs the count only", "tamrick", ["-n", "-l"], scenario=script(OPEN, count(0), CLOSE),
         stdout=V.count_line(0), calls=FROM_SCENARIO),
    Case("-nl runs the count only", "tamrick", ["-nl"], scenario=COUNT_7, stdout=V.count_line(7),
         calls=FROM_SCENARIO),
    Case("a word before -n is passed over", "tamrick", ["queue", "-n"], scenario=COUNT_7,
         stdout=V.count_line(7), calls=FROM_SCENARIO),
    Case("a failing count is named, status 0", "tamrick", ["-n"], scenario=script(OPEN, count(99, result=3), CLOSE),
         stdout=V.count_failure_line(3), calls=FROM_SCENARIO),
    Case("-l at 0.0, 0.0", "tamrick", ["-l"], scenario=script(OPEN, location(0, 0), CLOSE),
         stdout=V.location_lines(0, 0), calls=FROM_SCENARIO),
    Case("-l rounds to four places, signs kept", "tamrick", ["-l"],
         scenario=script(OPEN, location(-33.86786, 151.20732), CLOSE),
         stdout=V.location_lines(-33.86786, 151.20732), calls=FROM_SCENARIO),
    Case("-l failing prints no numbers", "tamrick", ["-l"], scenario=script(OPEN, location(1, 2, result=12), CLOSE),
         stdout=V.location_failure_line(12), calls=FROM_SCENARIO),
    Case("event of 3 bytes", "tamrick", [], scenario=script(OPEN, event(b"ABC"), CLOSE),
         stdout=b"\nLength: 3\n\nABC\t41 42 43 \n", calls=FROM_SCENARIO),
    Case("empty event", "tamrick", [], scenario="event -> 0 length=0\n",
         stdout=b"\nLength: 0\n\n\t\n", calls=opened(event(b""))),
    Case("event of 21 bytes with a raw line break", "tamrick", [], scenario=script(OPEN, event(EVENT_21), CLOSE),
         stdout=dump(EVENT_21), calls=FROM_SCENARIO),
    Case("event filling the buffer, every byte value", "tamrick", [],
         scenario=f"event -> 0 hex={bytes(range(256)).hex()} repeat=2000\n",
         stdout=dump(FULL), calls=opened(event(FULL))),
    Case("event longer than the buffer shows 2000 bytes", "tamrick", [],
         scenario="event -> 0 text=\"0123456789\" repeat=2000 length=2001\n",
         stdout=dump(b"0123456789" * 200, length=2001),
         calls=opened(event(b"0123456789" * 200, 2001))),
    Case("a failing fetch is named, status 0", "tamrick", [], scenario="event -> 3 text=\"junk\"\n",
         stdout=V.event_failure_line(3), calls=opened(event(b"junk", result=3))),
    Case("only words: event mode", "tamrick", ["some", "words"], scenario=script(OPEN, event(b"A"), CLOSE),
         stdout=b"\nLength: 1\n\nA\t41 \n", calls=FROM_SCENARIO),
    Case("-- ends the options: event mode", "tamrick", ["--", "-n"], scenario=script(OPEN, event(b"A"), CLOSE),
         stdout=b"\nLength: 1\n\nA\t41 \n", calls=FROM_SCENARIO),
    Case("an unknown letter: diagnostic, then event mode", "tamrick", ["-x", "-n"],
         scenario=script(OPEN, event(b"A"), CLOSE), stdout=b"\nLength: 1\n\nA\t41 \n",
         stderr=V.invalid_option(b"x"), calls=FROM_SCENARIO),
    Case("open failing with 11", "tamrick", ["-n"], scenario="open -> 11\n",
         stdout=V.open_failure_line(11), status=255, calls=open_failed(11)),
    Case("open failing with an undefined code", "tamrick", [], scenario="open -> -1\n",
         stdout=V.open_failure_line(-1), status=255, calls=open_failed(-1)),
    Case("a bad scenario fails the open, naming file and line", "tamrick", ["-n"],
         scenario="# comment\nfrobnicate -> 0\n",
         stdout=V.open_failure_line(1), status=255, calls=open_failed(1),
         stderr=b"orvano-sim: {scenario}:2: unknown operation 'frobnicate'\n"),
    # What the tool passes in is checked where a line gives it.
    Case("a line's capacity matched: nothing to report", "tamrick", [], scenario='event capacity=2000 -> 0 text="A"\n',
         stdout=dump(b"A"), calls=opened(event(b"A"))),
    Case("a line's capacity not matched: the call is reported", "tamrick", [],
         scenario='event capacity=1999 -> 0 text="A"\n', stdout=dump(b"A"), calls=opened(event(b"A")),
         stderr=b"orvano-sim: {scenario}:1: called with capacity=2000, the line says capacity=1999\n"),
    Case("a line's selector not matched: the call is reported", "tamrick", ["-l"],
         scenario="location selector=set -> 0 lat=1 lon=2\n", stdout=V.location_lines(1, 2),
         calls=opened(location(1, 2)),
         stderr=b"orvano-sim: {scenario}:1: called with selector=null, the line says selector=set\n"),
    Case("an input written after the arrow is refused", "tamrick", [], scenario="open -> 0\nevent -> 0 capacity=2000\n",
         stdout=V.open_failure_line(1), status=255, calls=open_failed(1),
         stderr=b"orvano-sim: {scenario}:2: capacity= goes before '->'\n"),
    Case("an out-value written before the arrow is refused", "tamrick", ["-n"], scenario="count count=1 -> 0\n",
         stdout=V.open_failure_line(1), status=255, calls=open_failed(1),
         stderr=b"orvano-sim: {scenario}:1: count= goes after '->'\n"),
    # Successful calls that write nothing show what the tool started with.
    Case("a count that writes nothing shows 0", "tamrick", ["-n"], scenario="count -> 0\n",
         stdout=V.count_line(0), calls=opened(count(0))),
    Case("a location that writes nothing shows 0.0, 0.0", "tamrick", ["-l"], scenario="location -> 0\n",
         stdout=V.location_lines(0, 0), calls=opened(location(0, 0))),
    # Past the simulator's buffer, a scenario file is mapped: two
    # megabytes of comments before the lines.
    Case("a scenario of 2 MiB replays", "tamrick", [], scenario=("#" * 99 + "\n") * 21000 + script(OPEN, event(b"A"), CLOSE),
         stdout=dump(b"A"), calls=FROM_SCENARIO),
]


# The command line reads the same whatever the environment: with
# POSIXLY_CORRECT set, getopt would otherwise stop at the first word that is
# no option.
POSIXLY_CORRECT_CASES = [
    dataclasses.replace(case, name=f"{case.name}, POSIXLY_CORRECT set", env={"POSIXLY_CORRECT": "1"})
    for case in CASES if case.args
]


ALT = Case("another liborvano.so on the library path replaces the simulator", "tamrick", ["-n"],
           library="alt", stdout=V.count_line(4242), calls=None, requires=("alt-library",))


def rows(ctx):
    return CASES + POSIXLY_CORRECT_CASES + [ALT]
