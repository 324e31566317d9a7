# SPDX-License-Identifier: MIT
"""Time in a recording: each answer's time since its run's open, a
timeline an operator reads (orvano-replay -t), and a replay at the
device's pace (orvano-replay -p). A paced replay is never earlier than its
recording, and prints what the tool printed there."""

import os
import re
import shlex
import subprocess
import tempfile
import time
from datetime import datetime

import vocabulary as V
from harness import EMPTY_PIPE, Custom, Script, command_scripts, simulator_env
from vocabulary import OPEN, script

BEGAN = "2026-12-19T14:03:05.000000Z"
VERSION_2 = V.recording_begun().replace("version=1", "version=2")
STAMP = rb"20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z"
# The field a recording of version 3 names each run's tool in, after the
# time.
TOOL = rb" [^\n]{16}"


def seconds(stamp):
    return datetime.strptime(stamp.decode(), "%Y-%m-%dT%H:%M:%S.%fZ").timestamp()


def cases(ctx):
    sh = command_scripts(ctx)
    return [
        # Version 1 gives no times: its calls shown without.
        sh("a recording of version 1 shows its calls without times", '$RUN "$REPLAY" -t "$ORVANO_SIM_SCENARIO"',
           scenario=V.recording(OPEN, V.pellor(-71) + " calls=2", V.CLOSE, OPEN, V.count(3), V.CLOSE),
           stdout=b"run 1 open -> VELK_RESULT_SUCCESS\nrun 1 pellor -> VELK_RESULT_SUCCESS rssi=-71 (2 calls)\n"
                  b"run 1 close -> VELK_RESULT_SUCCESS\nrun 2 open -> VELK_RESULT_SUCCESS\n"
                  b"run 2 count -> VELK_RESULT_SUCCESS count=3\nrun 2 close -> VELK_RESULT_SUCCESS\n"),
        # Each run ended without a close is said, not the last alone; a
        # run that closed, between them, is not.
        sh("every run with no close is said, not the last alone", '$RUN "$REPLAY" -t "$ORVANO_SIM_SCENARIO"',
           scenario=V.recording(OPEN, V.pellor(-1), OPEN, V.pellor(-2), V.CLOSE, OPEN, V.pellor(-3)),
           stdout=b"run 1 open -> VELK_RESULT_SUCCESS\nrun 1 pellor -> VELK_RESULT_SUCCESS rssi=-1\n"
                  b"run 2 open -> VELK_RESULT_SUCCESS\nrun 2 pellor -> VELK_RESULT_SUCCESS rssi=-2\n"
                  b"run 2 close -> VELK_RESULT_SUCCESS\nrun 3 open -> VELK_RESULT_SUCCESS\n"
                  b"run 3 pellor -> VELK_RESULT_SUCCESS rssi=-3\n",
           stderr=b"".join(b"orvano-replay: {scenario}: run %d has no close: it was ended without one, and its last count may "
                           b"be short\n" % run for run in (1, 3))),
        sh("a scenario written by hand has no timeline", '$RUN "$REPLAY" -t "$ORVANO_SIM_SCENARIO"', status=125,
           scenario=script(OPEN, V.pellor(-4)),
           stderr=b"orvano-replay: {scenario}: a scenario, not a recording: it has no timeline\n"),
        *[sh(f"-p {factor or 'with nothing'}: 125, said", f'$RUN "$REPLAY" -p {shlex.quote(factor)} "$ORVANO_SIM_SCENARIO" "$@"',
             status=125, scenario=script(OPEN, V.pellor(-4)),
             stderr=f"orvano-replay: -p {factor}: the pace is a factor above 0: 1 the device's, 4 four times as fast\n".encode())
          # A factor is a decimal number, as written: no blank before it
          # (nor after), no hex.
          for factor in ["0", "-1", "fast", "nan", "", " 2", "2 ", "0x10"]],
        # Every answer whole, whatever its text holds: words that look like
        # the timeline's own keys are the answer's.
        sh("a text holding the timeline's own keys is shown whole", '$RUN "$REPLAY" -t "$ORVANO_SIM_SCENARIO"',
           scenario=V.recording(f"open -> 0 at=0.000010 began={BEGAN}",
                                V.status(b"Link: up\nActive calls=2") + " at=0.5",
                                V.status(b"at=1 until=2 began=x") + " at=0.6 calls=3 until=0.7", V.CLOSE + " at=0.8",
                                begun=VERSION_2),
           stdout=b"2026-12-19T14:03:05.000010Z run 1 open -> VELK_RESULT_SUCCESS\n"
                  b"2026-12-19T14:03:05.500000Z run 1 status capacity=4500 -> VELK_RESULT_SUCCESS size=4500 "
                  b'text="Link: up\\nActive calls=2"\n'
                  b"2026-12-19T14:03:05.600000Z run 1 status capacity=4500 -> VELK_RESULT_SUCCESS size=4500 "
                  b'text="at=1 until=2 began=x" (3 calls until 2026-12-19T14:03:05.700000Z)\n'
                  b"2026-12-19T14:03:05.800000Z run 1 close -> VELK_RESULT_SUCCESS\n"),
        # Each run's times are from its own origin, and start again there.
        sh("a later run's times start again from its own origin", '$RUN "$REPLAY" -t "$ORVANO_SIM_SCENARIO"',
           scenario=V.recording(f"open -> 0 at=0.1 began={BEGAN}", V.pellor(-40) + " at=5.0", V.CLOSE + " at=5.1",
                                "open -> 0 at=0.1 began=2026-12-19T14:03:15.000000Z", V.pellor(-41) + " at=0.2",
                                V.CLOSE + " at=0.3", begun=VERSION_2),
           stdout=b"2026-12-19T14:03:05.100000Z run 1 open -> VELK_RESULT_SUCCESS\n"
                  b"2026-12-19T14:03:10.000000Z run 1 pellor -> VELK_RESULT_SUCCESS rssi=-40\n"
                  b"2026-12-19T14:03:10.100000Z run 1 close -> VELK_RESULT_SUCCESS\n"
                  b"2026-12-19T14:03:15.100000Z run 2 open -> VELK_RESULT_SUCCESS\n"
                  b"2026-12-19T14:03:15.200000Z run 2 pellor -> VELK_RESULT_SUCCESS rssi=-41\n"
                  b"2026-12-19T14:03:15.300000Z run 2 close -> VELK_RESULT_SUCCESS\n"),
        # The last time a stamp says, in its fixed width, and a leap day.
        sh("the last second of the year 9999 and a leap day keep the stamp's width", '$RUN "$REPLAY" -t "$ORVANO_SIM_SCENARIO"',
           scenario=V.recording("open -> 0 at=0.000001 began=2024-02-29T23:59:59.999999Z", V.CLOSE + " at=1",
                                "open -> 0 at=0 began=9999-12-31T23:59:58.999999Z", V.CLOSE + " at=1", begun=VERSION_2),
           stdout=b"2024-03-01T00:00:00.000000Z run 1 open -> VELK_RESULT_SUCCESS\n"
                  b"2024-03-01T00:00:00.999999Z run 1 close -> VELK_RESULT_SUCCESS\n"
                  b"9999-12-31T23:59:58.999999Z run 2 open -> VELK_RESULT_SUCCESS\n"
                  b"9999-12-31T23:59:59.999999Z run 2 close -> VELK_RESULT_SUCCESS\n"),
        # A timeline of a recording with no end is all it holds, never
        # shown as whole without a word, whether or not a run closed there.
        *[sh(f"a recording with no end shows its timeline, saying so ({where})", '$RUN "$REPLAY" -t "$ORVANO_SIM_SCENARIO"',
             scenario=script(VERSION_2, f"open -> 0 at=0.1 began={BEGAN}", V.pellor(-40) + " at=0.2", *last),
             stdout=b"2026-12-19T14:03:05.100000Z run 1 open -> VELK_RESULT_SUCCESS\n"
                    b"2026-12-19T14:03:05.200000Z run 1 pellor -> VELK_RESULT_SUCCESS rssi=-40\n" + shown,
             stderr=said + b"orvano-replay: {scenario}: the recording has no end: the command was stopped before it ended, "
                           b"or a run could not finish it; its timeline is what it holds\n")
          for where, last, shown, said in [
              ("after a close", [V.CLOSE + " at=0.3"], b"2026-12-19T14:03:05.300000Z run 1 close -> VELK_RESULT_SUCCESS\n", b""),
              ("amid a run", [], b"", b"orvano-replay: {scenario}: run 1 has no close: it was ended without one, and its last "
                                     b"count may be short\n")]],
        # Paced, a hand-written scenario's times hold the answers too.
        Script("a paced scenario reaches 100 half a second after the open, never sooner", "sodrel", calls=None,
               env={"ORVANO_SIM_PACE": "1", "D": "{folder}"}, stdin=EMPTY_PIPE,
               scenario=script("open -> 0", "wakeup reset=0 -> 0 count=1", "wakeup reset=0 -> 0 count=100 at=0.5",
                               "wakeup -> 0 count=0"),
               # The third line watched for, in a file there before the tool
               # starts, then its time since the start.
               line='start=$(date +%s%N); exec 3<&0; : >"$D/out"; "$@" <&3 >"$D/out" & tool=$!; '
                    'until [ "$(grep -c "" "$D/out")" -ge 3 ]; do sleep 0.01; done; '
                    '[ $(( $(date +%s%N) - start )) -ge 500000000 ] && echo "not before its time"; kill $tool; head -n 3 "$D/out"',
               stdout=b"not before its time\n" + V.PROMPT + V.pagecount_line(1) + V.pagecount_line(100)),
    ]


def lines_with_times(command, env, stdin=None):
    """Runs command, its output's lines each with the seconds since the
    start at which it arrived."""
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    arrived = []
    for line in process.stdout:
        arrived.append((time.monotonic() - started, line))
        if stdin and stdin[0](arrived):
            process.stdin.write(b"\n")
            process.stdin.flush()
    process.stdin.close()
    process.stderr.read()
    process.wait(timeout=120)
    return arrived, process.returncode


def sodrel_paced(ctx, check):
    """sodrel recorded against a count that climbs with the clock, until
    it reads 3: the timeline shows count k at least k half seconds after
    the run's origin; replayed at the device's pace, it prints the same, and
    its last change comes no earlier than it came on the device."""
    record, replay = ctx.orvano_record, ctx.orvano_replay
    three = V.pagecount_line(3)
    with tempfile.TemporaryDirectory(prefix="orvano-timeline-") as folder:
        scenario, recording = os.path.join(folder, "climb"), os.path.join(folder, "sodrel.rec")
        with open(scenario, "w", encoding="utf-8") as f:
            f.write(script(OPEN, "wakeup -> 0 climb=500", V.CLOSE))
        # Enter once 3 is read: by the event, not the clock.
        recorded, status = lines_with_times(
            [*ctx.launcher, record, "-o", recording, "-l", ctx.simulator, *ctx.launcher, ctx.tools["sodrel"]],
            simulator_env(SCENARIO=scenario), stdin=(lambda got: got[-1][1] == three,))
        check.true(f"the recording's status {status}", status == 0)
        shown = subprocess.run([*ctx.launcher, replay, "-t", recording], capture_output=True, timeout=60)
        changes = re.findall(rb"^(" + STAMP + rb")" + TOOL + rb" run 1 wakeup reset=0 -> VELK_RESULT_SUCCESS count=([0-9]+)$", shown.stdout, re.M)
        counts = [int(count) for _, count in changes]
        check.true(f"the timeline's changes: {shown.stdout[:400]!r}", counts[:4] == [0, 1, 2, 3])
        stamps = [seconds(stamp) for stamp, _ in changes]
        opened = re.search(rb"^(" + STAMP + rb")" + TOOL + rb" run 1 open -> VELK_RESULT_SUCCESS( program=\"[^\"]*\")?$", shown.stdout, re.M)
        check.true("the timeline shows the open", opened is not None)
        check.true("a run of readings alike shows how many and until when",
                   re.search(rb"^" + STAMP + TOOL + rb" run 1 wakeup reset=0 -> VELK_RESULT_SUCCESS count=0 \([0-9]+ calls until "
                             + STAMP + rb"\)$", shown.stdout, re.M) is not None)
        # From the run's origin, taken before the framework's open, where
        # the count starts to climb: no slack for how long the open took,
        # only for the climbing count's own clock, coarse to a millisecond.
        with open(recording, "rb") as f:
            began = re.search(rb" began=(" + STAMP + rb")", f.read())
        check.true("the open gives the run's origin", began is not None)
        since = [stamp - seconds(began[1]) for stamp in stamps] if began else []
        check.true(f"count k came k half seconds after the run's origin, or later: {since}",
                   len(since) > 3 and all(when >= 0.5 * k - 0.002 for k, when in enumerate(since[:4])))
        device_last = since[3] if len(since) > 3 else 0
        # At the device's pace: the same lines, the last change no sooner.
        replayed, status = lines_with_times([*ctx.launcher, replay, "-p", "1", recording, *ctx.launcher, ctx.tools["sodrel"]],
                                            simulator_env(), stdin=(lambda got: got[-1][1] == three,))
        check.same("the paced replay's output", b"".join(line for _, line in recorded), b"".join(line for _, line in replayed))
        check.true(f"the paced replay's status {status}", status == 0)
        replay_last = next((when for when, line in replayed if line == three), 0)
        check.true(f"3 came after {replay_last:.3f} s in the paced replay, {device_last:.3f} s on the device",
                   replay_last >= device_last)


def minvast_screens(ctx, check):
    """minvast 1 recorded for three screens: the timeline shows them a
    second apart, or more."""
    record, replay = ctx.orvano_record, ctx.orvano_replay
    with tempfile.TemporaryDirectory(prefix="orvano-timeline-") as folder:
        scenario, recording = os.path.join(folder, "screens"), os.path.join(folder, "minvast.rec")
        with open(scenario, "w", encoding="utf-8") as f:
            f.write(script(OPEN, *[f'status -> 0 text="screen {n}\\n"' for n in range(3)], "status -> 9", V.CLOSE))
        done = subprocess.run([*ctx.launcher, record, "-o", recording, "-l", ctx.simulator, *ctx.launcher, ctx.tools["minvast"], "1"],
                              env=simulator_env(SCENARIO=scenario), capture_output=True, timeout=60)
        check.true(f"recorded: {done.returncode}, {done.stdout!r}", done.returncode == 0)
        shown = subprocess.run([*ctx.launcher, replay, "-t", recording], capture_output=True, timeout=60)
        screens = re.findall(rb"^(" + STAMP + rb")" + TOOL + rb" run 1 status capacity=4500 -> VELK_RESULT_SUCCESS size=4500 "
                             rb"text=\"screen ([0-9])\\n\"$", shown.stdout, re.M)
        check.true(f"three screens in the timeline: {shown.stdout!r:.600}", [n for _, n in screens] == [b"0", b"1", b"2"])
        stamps = [seconds(stamp) for stamp, _ in screens]
        check.true(f"a second apart, or more: {stamps}", all(b - a >= 1.0 for a, b in zip(stamps, stamps[1:])))


def rows(ctx):
    return cases(ctx) + [
        Custom("sodrel recorded against a climbing count: its timeline spans the run, its paced replay keeps the pace",
               "sodrel", sodrel_paced, requires=("recorder",)),
        Custom("minvast 1 recorded for three screens shows them a second apart", "minvast", minvast_screens,
               requires=("recorder",))]
