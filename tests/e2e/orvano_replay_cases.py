# SPDX-License-Identifier: MIT
"""orvano-replay, run as an operator runs it: -i tells what a file is, a
file that is no whole recording ends with 125 and one line naming it and
the reason, the simulator replayed against is its own whatever the search
path, and a replay never answers with what the device did not say without
saying so."""

import re
import shlex

import vocabulary as V
from harness import command_scripts
from vocabulary import OPEN, pellor, script

REPLAY_SCENARIO = '$RUN "$REPLAY" "$ORVANO_SIM_SCENARIO" "$@"'


def rows(ctx):
    sh = command_scripts(ctx)

    def recorded_as(tool, *args):
        """A recording's first line for the command a row replays."""
        return V.recording_begun(shlex.join([*ctx.launcher, ctx.tools.get(tool, tool), *args]))
    pellor_run = recorded_as("pellor")
    tamrick_n = shlex.join([*ctx.launcher, ctx.tools.get("tamrick", "tamrick"), "-n"])
    whole = V.recording(OPEN, pellor(-40), V.CLOSE, begun=pellor_run)
    return [
        sh("orvano-replay -i on a scenario written by hand says it is no recording", '$RUN "$REPLAY" -i "$ORVANO_SIM_SCENARIO"',
           scenario=script(OPEN, pellor(-40)),
           stdout=b"{scenario}: a scenario, not a recording: an operation with no line answers as the default device\n"),
        *[sh(f"orvano-replay {words or 'alone'}: the usage, 125", '$RUN "$REPLAY" ' + words, status=125, scenario=whole,
             stderr=re.compile(rb"(\S*" + re.escape(said) + rb")?usage: orvano-replay \[-i\] \[-p FACTOR\] FILE COMMAND "
                               rb"\[ARGUMENT\.\.\.\]\n       orvano-replay -i FILE\n       orvano-replay -t FILE\n"))
          for words, said in [("", b""), ('"$ORVANO_SIM_SCENARIO"', b""), ("-i", b""),
                              ('-x "$ORVANO_SIM_SCENARIO" pellor', b"/orvano-replay: invalid option -- 'x'\n")]],

        # What the device did not say is never answered as if it had.
        sh("an operation the recording holds no line for fails, saying so", REPLAY_SCENARIO, "tamrick", ["-l"],
           scenario=V.recording(OPEN, V.count(3), V.CLOSE, begun=recorded_as("tamrick", "-n")),
           stdout=V.location_failure_line(1),
           stderr=f"orvano-replay: {{scenario}}: recorded from another command: {tamrick_n}\n".encode()
                  + b"orvano-sim: {scenario}: the recording holds no location call: it fails\n"),
        # A file that is no whole recording: 125, one line, nothing run.
        *[sh(what, REPLAY_SCENARIO, scenario=text, status=125, stderr=f"orvano-replay: {{scenario}}: {why}\n".encode())
          for what, text, why in [
              ("a recording of no run is refused", V.recording(begun=pellor_run),
               "the recording holds no run: nothing to replay"),
              ("an empty file is refused", "", "empty: nothing to replay"),
              ("a recording whose last line is cut is refused", V.recording(OPEN, pellor(-40), begun=pellor_run)[:-5],
               "the recording is cut: its last line is not whole")]],
        sh("a recording with no end replays what it holds, saying so", REPLAY_SCENARIO,
           scenario=script(pellor_run, OPEN, pellor(-40)), stdout=V.rssi_line(-40),
           stderr=b"orvano-sim: {scenario}: the recording has no end: the command was stopped before it ended, or a run could "
                  b"not finish it; replaying what it holds\n"
                  b"orvano-sim: {scenario}: the recording holds no close call: it fails\n"),
        # orvano-replay runs its own simulator, whatever the search path.
        # Installed as a package installs it, with another liborvano.so on
        # the user's search path.
        sh("orvano-replay replays against its own simulator, not the search path's",
           'mkdir -p "$D/usr/bin" "$D/usr/$LIBDIR" && cp "$REPLAY" "$D/usr/bin/" && cp "$SIM" "$D/usr/$LIBDIR/" && '
           f'LD_LIBRARY_PATH={shlex.quote(ctx.library_dir("alt") or "")} '
           '$RUN "$D/usr/bin/orvano-replay" "$ORVANO_SIM_SCENARIO" "$@"',
           scenario=whole, stdout=V.rssi_line(-40), requires=("libraries",)),
        sh("a copy of orvano-replay without its simulator: 125, saying so",
           'cp "$REPLAY" "$D/" && $RUN "$D/orvano-replay" "$ORVANO_SIM_SCENARIO" "$@"', status=125, scenario=whole,
           stderr=re.compile(rb"orvano-replay: no simulator to replay against: none at /\S+/\.\./simulator/liborvano\.so"
                             rb" or /\S+/\.\./\S+/liborvano\.so\n")),
    ]
