# SPDX-License-Identifier: MIT
"""Every row that ends by itself, recorded through orvano-record in front
of the simulator and replayed by the simulator alone from its recording:
the same output, status and calls, and the replay recorded in turn gives
the same call lines. The long rows (a minute of sodrel, 100 screens of
minvast) go the same way, ended from outside.
"""

import dataclasses
import os
import re
import tempfile

from rows import COUNTED, at_least, call_count
from runner import Checker, execute
from vocabulary import INPUT_KEYS, RECORDING_MARK


def recording_into(ctx, path):
    """The environment of a run through the recorder library in front of
    the simulator, set by hand as orvano-record sets it, recording into
    path (which orvano-record would have begun)."""
    return {"LD_LIBRARY_PATH": ctx.recorder, "ORVANO_RECORD_LIBRARY": ctx.simulator, "ORVANO_RECORD_FILE": path}


# How the lines orvano-record writes first and last in a recording begin.
RECORDING_LINE = RECORDING_MARK + " "


# When each call came, and which program made a run, which a recording
# says and a trace does not.
TIMES = re.compile(r' (at|until|began)=\S+| program="(?:[^"\\]|\\.)*"( shortened=[0-9]+)?')


def call_lines(recording):
    """A recording's call lines, without orvano-record's first and last,
    and without their times."""
    return "".join(TIMES.sub("", line) for line in recording.splitlines(keepends=True) if not line.startswith(RECORDING_LINE))


def recorded_by_orvano_record(ctx, case, path):
    """The row run through orvano-record in front of the simulator, into
    path: a signal that ends the tool ends orvano-record too."""
    wrapper = [*ctx.launcher, ctx.orvano_record, "-o", path, "-l", ctx.simulator]
    return dataclasses.replace(case, wrapper=wrapper)


def round_trip(ctx, case, shown):
    """The row (GROUP/NAME shown) run through orvano-record in front of
    the simulator, which must change nothing; its recording replayed by the
    simulator alone, which must print the same, end the same and see the
    same calls; and the replay recorded in turn, which must give the same
    recording."""
    check = Checker(ctx, f"{shown}, recorded and replayed", shown)
    with tempfile.TemporaryDirectory(prefix="orvano-record-") as folder:
        def recorded(name):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                return f.read()

        first = execute(ctx, recorded_by_orvano_record(ctx, case, os.path.join(folder, "first")), check)
        first_recording = recorded("first")
        # The recording is what the simulator behind the recorder traced,
        # line for line, runs of calls counted alike.
        check.same("the recording, against the simulator's trace", first.trace.encode(),
                   call_lines(first_recording).encode())
        check.true(f"the recording does not end as a whole one: {first_recording[-60:]!r}",
                   first_recording.splitlines()[-1].startswith(RECORDING_LINE + "end "))
        env = {k: v for k, v in case.env.items() if k != "ORVANO_SIM_SCENARIO"}
        replay = dataclasses.replace(case, scenario=first_recording, env=env)
        unchecked = Checker(ctx, "")  # a replay's standard error is its own
        replayed = execute(ctx, replay, unchecked)
        for what in ["stdout", "calls"]:
            before, after = getattr(first, what), getattr(replayed, what)
            check.true(f"replayed {what}: {after!r:.300}, recorded {before!r:.300}", before == after)
        check.true(f"replayed status {replayed.status}, recorded {first.status}",
                   first.status == replayed.status)
        execute(ctx, recorded_by_orvano_record(ctx, replay, os.path.join(folder, "again")), unchecked)
        check.same("the replay's recording", call_lines(first_recording).encode(), call_lines(recorded("again")).encode())
        # Replayed with an input the tool does not pass, the recording
        # fails the run with the simulator's report.
        changed, count = re.subn(rf"\b({'|'.join(INPUT_KEYS)})=(\S+)", lambda m: f"{m[1]}={INPUT_KEYS[m[1]](m[2])}",
                                 first_recording, count=1)
        if count:
            err = execute(ctx, dataclasses.replace(replay, scenario=changed), unchecked).stderr
            check.true(f"a changed input was not reported: {err!r}",
                       re.search(rb"^orvano-sim: .*:\d+: called with .*, the line says .*$", err, re.M))
    check.done()


def answered_past(recorded, traced):
    """A replay's trace, ended from outside, against the call lines of its
    recording, both without their close. Where the lines are alike up to
    the recording's last answer and every call past it is answered as that
    last one was (a tool that polls until its input arrives asks more than
    the device was asked): (how many calls the trace answers past what the
    recording holds, None), below 0 while the replay has not yet answered
    all that was recorded. Otherwise: (0, where they differ, in a
    sentence)."""
    *before, last = recorded
    differ = next((i for i, (a, b) in enumerate(zip(traced, before)) if a != b), min(len(traced), len(before)))
    if differ < len(before):
        return 0, (f"the replay's trace is not the recording from line {differ + 1}: "
                   f"{traced[differ:differ + 1]!r:.300}, recorded {before[differ:differ + 1]!r:.300}")
    rest = traced[len(before):]
    if not rest:
        return -call_count(last), None
    if not (at_least(rest[0], last) or at_least(last, rest[0])):
        return 0, f"the replay's trace is not the recording from line {len(recorded)}: {rest[0]!r:.300}, recorded {last!r:.300}"
    past = call_count(rest[0]) - call_count(last)
    answer = answer_of(last)
    for line in rest[1:]:
        if answer_of(line) != answer:
            return 0, f"a call past the recording is answered otherwise than its last: {line!r:.300}, recorded {last!r:.300}"
        past += call_count(line)
    return past, None


def answer_of(line):
    """A call line's operation and answer, without its inputs and count."""
    counted = COUNTED.fullmatch(line)
    body = counted[1] if counted else line
    operation, _, answer = body.partition(" -> ")
    return operation.split(" ", 1)[0], answer


# A replay asked more calls than its recording holds: the last answer
# repeats, and that is said once; a call past it with other inputs (a reset
# the device was never asked) is said once more.
PAST_THE_END = re.compile(rb"(orvano-sim: \S+: the run asks more \w+ calls than the recording holds: "
                          rb"the last answer repeats\n)?(orvano-sim: \S+:\d+: called with .*, the line says .*\n)?")


def long_round_trip(ctx, check, case, end_first=None, end_replay=None):
    """A long row (a Custom row's run, check its checker), recorded through
    the recorder in front of the simulator (which plays the device), then
    its recording replayed by the simulator alone: the same standard
    output and status, and the replay's trace is the recording.
    end_first(run, check) and end_replay(run, recording, trace_path), when
    given, end the runs from outside; end_replay once the replay has asked
    past what was recorded, whose calls are then answered as the last one
    recorded, said once (answered_past)."""
    with tempfile.TemporaryDirectory(prefix="orvano-record-") as folder:
        recording_path, trace_path = os.path.join(folder, "recording"), os.path.join(folder, "trace")
        first = execute(ctx, recorded_by_orvano_record(ctx, dataclasses.replace(case, calls=None), recording_path),
                        check, end_first)
        with open(recording_path, encoding="utf-8") as f:
            whole = f.read()
        recording = call_lines(whole)
        replay = dataclasses.replace(case, scenario=whole, calls=None, env={"ORVANO_SIM_TRACE": trace_path},
                                     stderr=PAST_THE_END if end_replay else case.stderr)
        replayed = execute(ctx, replay, check, end_replay and (lambda run, _: end_replay(run, recording, trace_path)))
        check.true(f"replayed stdout differs: {len(replayed.stdout)} bytes, recorded {len(first.stdout)}",
                   replayed.stdout == first.stdout)
        with open(trace_path, encoding="utf-8") as f:
            traced = f.read().splitlines()
        recorded = recording.splitlines()
        if end_replay:
            check.true(f"the replay's last call: {traced[-1:]!r:.300}, recorded {recorded[-1:]!r}", traced[-1:] == recorded[-1:])
            past, problem = answered_past(recorded[:-1], traced[:-1])
            check.true(problem, problem is None)
            check.true(f"the replay's trace ends {-past} calls short of the recording's", past >= 0)
            said = PAST_THE_END.fullmatch(replayed.stderr)
            check.true(f"{past} calls past the recording, and the replay says: {replayed.stderr!r}",
                       said and bool(said[1]) == (past > 0)
                       and bool(said[2]) == any(line.split(" -> ")[0] != recorded[-2].split(" -> ")[0]
                                                for line in traced[len(recorded) - 2:-1]))
        else:
            differ = next((i for i, (a, b) in enumerate(zip(traced, recorded)) if a != b), min(len(traced), len(recorded)))
            check.true(f"the replay's trace is not the recording from line {differ + 1}: "
                       f"{traced[differ:differ + 1]!r:.300}, recorded {recorded[differ:differ + 1]!r:.300}",
                       traced == recorded)
        print(f"     {len(recorded)} lines, {len(recording)} bytes, "
              f"{sum(map(call_count, recorded))} calls recorded")
