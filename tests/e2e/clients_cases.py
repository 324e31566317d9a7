# SPDX-License-Identifier: MIT
"""Clients of the framework other than our four tools, as orvano-record
meets them: a program whose threads call at once, and one whose buffer
takes an answer far longer than tamrick's. Each is recorded whole and
replays as it ran, or the recording says it is not whole and its replay
fails the call it cannot answer as the device did."""

import os
import re

from harness import RECORD, REPLAY, command_scripts
from orvano_record_cases import not_whole
from vocabulary import CLOSE, OPEN, pellor, recording_begun, recording_end, script

# Calls each thread makes: enough that, without a lock, lines interleave.
CALLS = 5000
# What each thread answers, in two runs of lines alike.
THREADS_SCENARIO = script(OPEN, 'status -> 0 text="a" calls=2500', 'status -> 0 text="b"', pellor(-1) + " calls=2500",
                          pellor(-2), CLOSE)
THREADS_PRINTED = b'status: 0 "a" x2500 0 "b" x2500\npellor: 0 -1 x2500 0 -2 x2500\n'
EVENT_BYTES = bytes.fromhex("0123456789abcdef")
# A recording whose screen came a day after the open, the signal strength
# at once: paced, the screen's call waits, and the other thread's calls
# are answered meanwhile.
SCREEN_WAITS = script(recording_begun(command="threads-at-once 5000 while-a-screen-waits", version=2),
                      OPEN + " at=0.000001", pellor(-1) + f" at=0.001 calls={CALLS}", 'status -> 0 text="a" at=86400.0',
                      CLOSE + " at=86400.5", recording_end())


def program(ctx, name):
    """A user's program, built with the tests."""
    return os.path.join(ctx.libraries or "", "..", "programs", name)


def event_printed(result, length, held):
    """large-answer's line: the result, the length, and FNV-1a of the bytes held."""
    hash_ = 2166136261
    for byte in held:
        hash_ = ((hash_ ^ byte) * 16777619) & 0xFFFFFFFF
    return f"event {result} length={length} fnv={hash_:08x}\n".encode()


def event_scenario(size):
    return script(OPEN, f"event -> 0 hex={EVENT_BYTES.hex()} repeat={size}", CLOSE)


def held_event(size):
    return (EVENT_BYTES * (size // len(EVENT_BYTES) + 1))[:size]


def rows(ctx):
    sh = command_scripts(ctx)
    threads = '$RUN ' + program(ctx, "threads-at-once") + f' {CALLS}'
    needs = ("test-programs",)
    # 600 KB into a buffer of its own: 1.2 MB of hex, past the 256 KiB a
    # line once held, within the 4 MiB a reader takes. 3 MB is 6 MB.
    fits, too_long = 600000, 3000000

    children = 100
    forks = '$RUN ' + program(ctx, "forks-while-calling") + f' {children}'

    def large(size):
        return '$RUN ' + program(ctx, "large-answer") + f' {size}'

    def in_order(calls):
        return '$RUN ' + program(ctx, "calls-in-order") + f' {calls}'

    return [
        # Both threads' calls, each a line whole, in the order they
        # returned: -i and -t read the file, and each thread's calls replay
        # from its lines in turn.
        sh("two threads calling at once are recorded whole, read, and replayed as they ran",
           RECORD.replace('"$@"', threads) + ' && $RUN "$REPLAY" -i "$F" | sed -n "s/^  end: //p"'
           ' && $RUN "$REPLAY" -t "$F" >/dev/null && echo "its timeline read" && ' + REPLAY.replace('"$@"', threads),
           scenario=THREADS_SCENARIO, requires=needs,
           stdout=THREADS_PRINTED + b"status=0\nits timeline read\n" + THREADS_PRINTED),
        # A strict replay holds each thread to the recorded order, not how
        # the two threads' calls interleave, which differs at each run.
        sh("two threads calling at once replay strictly (-s) from their recording, however they interleave",
           RECORD.replace('"$@"', threads) + ' >/dev/null && $RUN "$REPLAY" -s "$F" ' + threads,
           scenario=THREADS_SCENARIO, requires=needs, stdout=THREADS_PRINTED),
        # The simulator alone: its trace, a line a call, read back as a
        # scenario, answers each thread as the first run was answered.
        sh("two threads calling the simulator at once are answered from their lines, and traced whole",
           f'ORVANO_SIM_TRACE="$D/trace" {threads} && ORVANO_SIM_SCENARIO="$D/trace" {threads}',
           scenario=THREADS_SCENARIO, requires=needs, stdout=THREADS_PRINTED * 2),
        # A paced answer waits with the lock let go: had it held it, the
        # other thread would wait a day too.
        sh("a paced replay answers a thread while another thread's answer waits for its time",
           '$RUN "$REPLAY" -p 1 "$ORVANO_SIM_SCENARIO" ' + threads + ' while-a-screen-waits',
           scenario=SCREEN_WAITS, requires=needs, stdout=f"pellor: 0 -1 x{CALLS}\n".encode(),
           stderr=re.compile(rb"(orvano-replay: \S+: recorded from another command: .*\n)?")),
        # A child forked while the other thread holds the lock gets its
        # answer all the same; through the recorder, its call is left out,
        # saying so.
        sh("children forked while a thread calls the simulator are answered", forks, requires=needs,
           stdout=b"%d of %d children answered\n" % (children, children)),
        sh("children forked while a thread calls the recorder are answered, their calls left out, saying so",
           RECORD.replace('"$@"', forks), requires=needs, status=125, stdout=b"%d of %d children answered\n" % (children, children),
           stderr=not_whole("a process forked from the run made calls: they are not recorded; "
                            f"{children} complaints in all, this the first",
                            tool="forks-while-calling")),
        # An open while the run is open begins a run of its own, its
        # origin and program said, as the simulator replays each open: two
        # opens alike are never one line of calls alike.
        sh("a client that opens twice is recorded as two runs, and replays strictly",
           RECORD.replace('"$@"', in_order("oopc")) + ' && $RUN "$REPLAY" -i "$F" | sed -n "s/^    run \\(.\\): .*calls-in-order oopc$/\\1 named/p"'
           ' && $RUN "$REPLAY" -s "$F" ' + in_order("oopc") + '; echo "strict $?"',
           scenario=script(OPEN, pellor(-71), CLOSE), requires=needs,
           stdout=b"open 0\nopen 0\npellor 0 -71\nclose 0\n1 named\n2 named\nopen 0\nopen 0\npellor 0 -71\nclose 0\nstrict 0\n"),
        # Threads that open at once: each open's run keeps its own origin,
        # set as its line is written, so that no line of a run goes back.
        sh("threads that open at once are recorded as runs each reader takes",
           RECORD.replace('"$@"', in_order("tc")) + ' && $RUN "$REPLAY" -i "$F" | sed -n "s/^  end: //p"'
           ' && $RUN "$REPLAY" -t "$F" >/dev/null && echo "its timeline read"', scenario=script(OPEN, pellor(-71), CLOSE),
           requires=needs, stdout=b"threads 8 opened\nclose 0\nstatus=0\nits timeline read\n",
           stderr=b"".join(b"orvano-replay: {folder}/recording: run %d has no close: it was ended without one, and its last count "
                           b"may be short\n" % run for run in range(1, 8))),
        # A call after the run's close, in the same process, is in no run:
        # the device answered it, and the recording, lacking it, is not
        # whole (its replay would answer it from the run's last line).
        *[sh(f"a client's {what}: 125 naming the run", RECORD.replace('"$@"', in_order(calls)), requires=needs,
             scenario=script(OPEN, pellor(-71), CLOSE), status=125, stdout=printed,
             stderr=not_whole("a call after the run's close, before an open again: it is not recorded", tool="calls-in-order"))
          for what, calls, printed in [("call after its close", "opcp", b"open 0\npellor 0 -71\nclose 0\npellor 0 -71\n"),
                                       ("second close", "opcc", b"open 0\npellor 0 -71\nclose 0\nclose 0\n")]],
        sh("an event of 600 KB into a client's buffer is recorded whole and replays the same",
           RECORD.replace('"$@"', large(fits)) + ' && ' + REPLAY.replace('"$@"', large(fits)),
           scenario=event_scenario(fits), requires=needs, stdout=event_printed(0, fits, held_event(fits)) * 2),
        # Longer than a line holds: cut, with its note; the recording is
        # not whole, and its replay fails the call rather than hand the
        # client fewer bytes.
        sh("an answer longer than a line holds: 125 naming the run, and its replay fails that call",
           RECORD.replace('"$@"', large(too_long)) + '; echo "status $?"; ' + REPLAY.replace('"$@"', large(too_long)),
           scenario=event_scenario(too_long), requires=needs,
           stdout=event_printed(0, too_long, held_event(too_long)) + b"status 125\n"
           + event_printed(1, too_long, bytes(too_long)),
           stderr=re.compile(not_whole("an answer of event longer than a line holds (4194304 bytes): its line is cut, and a "
                                       "replay fails that call", tool="large-answer").pattern
                             + rb"orvano-sim: \S+/recording: " + re.escape(
                                 b"the recording has no end: the command was stopped before it ended, or a run could not "
                                 b"finish it; replaying what it holds\n")
                             + rb"orvano-sim: \S+/recording:4: " + re.escape(
                                 b"the recorder cut this line of event, the device's answer longer than a line holds: "
                                 b"the call fails\n"))),
    ]
