# SPDX-License-Identifier: MIT
"""orvano-record and orvano-replay, run as an operator runs them: a tool
recorded, then replayed from its recording, prints the same; the command's
status passes through (128+N for a signal); a recording that cannot be made
or is not whole ends with 125 and one line naming the file and the reason."""

import os
import shlex

import vocabulary as V
from harness import FROM_SCENARIO, Case, run_table
from vocabulary import OPEN, script, wakeup

RECORDING = "{folder}/recording"

# Recordings made with orvano-record in the booted armhf device (device/run
# armhf makes them afresh and replays them on the host): each replays on
# any architecture to what the tool printed there.
ARMHF = os.path.join(os.path.dirname(__file__), "recordings", "armhf")


def recorded_on_armhf(name, tool, args):
    with open(os.path.join(ARMHF, name + ".rec"), encoding="utf-8") as f:
        recording = f.read()
    with open(os.path.join(ARMHF, name + ".out"), "rb") as f:
        printed = f.read()
    return Case(f"{' '.join([tool, *args])} recorded on armhf replays as it printed there", tool, args,
                scenario=recording, stdout=printed, calls=FROM_SCENARIO)


REPLAYED = [recorded_on_armhf(name, tool, args) for name, tool, args in
            [("tamrick", "tamrick", []), ("tamrick-l", "tamrick", ["-l"]), ("minvast", "minvast", ["0"])]]

# The words of a run: $RUN is the launcher (an emulator), $REC and $REPLAY
# the commands, $SIM the simulator, named with -l.
RECORD = '$RUN "$REC" -o "$F" -l "$SIM" "$@"'
RECORD_THEN_REPLAY = RECORD + ' && "$REPLAY" "$F" "$@"'


def shell(words):
    return ["sh", "-c", words, "sh"]


def cases(ctx):
    bin_dir = os.path.dirname(ctx.tools["pellor"])
    env = {"RUN": shlex.join(ctx.launcher), "REC": os.path.join(bin_dir, "orvano-record"),
           "REPLAY": os.path.join(bin_dir, "orvano-replay"), "SIM": ctx.simulator, "F": RECORDING}
    recorder_itself = os.path.join(ctx.recorder, "liborvano.so")
    return [
        *[Case(f"{tool} {' '.join(args)} recorded, then replayed, prints the same".replace("  ", " "), tool, args,
               env=env, wrapper=shell(RECORD_THEN_REPLAY), stdout=stdout * 2, calls=None)
          for tool, args, stdout in [("pellor", [], V.rssi_line(-71)), ("tamrick", ["-n"], V.count_line(3)),
                                     ("tamrick", ["-l"], V.location_lines(57.70887, 11.97456))]],
        # Standard input is the command's own: typed ahead, it ends sodrel.
        Case("sodrel recorded ends on its input, then replays the same", "sodrel", env=env, stdin=b"\n",
             wrapper=shell(RECORD_THEN_REPLAY), stdout=V.PROMPT * 2, calls=None),
        # sodrel polled, recorded and replayed: Enter comes once its readings
        # are all printed; the last reading repeats, there as here. The reset
        # it asks for after 100 is recorded, or the replay would report it.
        Case("sodrel polled, recorded, then replayed, prints the same", "sodrel", env=env, calls=None,
             scenario=script(OPEN, wakeup(0, 1), wakeup(0, 100), wakeup(1, 3, result=3), wakeup(0, 3)),
             wrapper=shell('{ sleep 2; echo; } | ' + RECORD + ' && { sleep 2; echo; } | "$REPLAY" "$F" "$@"'),
             stdout=(V.PROMPT + V.pagecount_line(1) + V.pagecount_line(100) + V.call_failure_line(3, V.WAKEUP_CALL)
                     + V.pagecount_line(3)) * 2),
        Case("a recording that exists is refused, the command not run", "pellor", env=env,
             wrapper=shell('echo planted >"$F" && ' + RECORD), status=125, calls=None,
             stderr=f"orvano-record: {RECORDING}: File exists: a recording is always a new file\n".encode()),
        Case("the command's status is its own; no call, nothing recorded", "minvast", env=env, wrapper=shell(RECORD),
             stdout=V.USAGE, status=254, calls=None,
             stderr=f"orvano-record: {RECORDING}: nothing recorded: the command made no call\n".encode()),
        Case("a command ended by a signal gives 128 and its number", "pellor", env=env,
             wrapper=shell('$RUN "$REC" -o "$F" -l "$SIM" sh -c \'kill -TERM $$\'; echo "status $?"'),
             stdout=b"status 143\n", calls=None,
             stderr=f"orvano-record: {RECORDING}: nothing recorded: the command made no call\n".encode()),
        Case("the recorder named as the framework's library: 125, saying so", "pellor",
             env={**env, "SIM": recorder_itself}, wrapper=shell(RECORD), stdout=V.open_failure_line(1), status=125,
             calls=None, stderr=(f"orvano-record: the recording is not whole: {recorder_itself} is the recorder "
                                 "itself, not the framework's library\n").encode()),
    ]


def run(ctx):
    run_table(ctx, REPLAYED)
    if not ctx.recorder:
        ctx.skip("orvano-record", "it needs the recorder (--recorder)")
        return
    run_table(ctx, cases(ctx))
