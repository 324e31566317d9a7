# SPDX-License-Identifier: MIT
"""A user's program that takes the operator's locale (setlocale(LC_ALL,
"")), one that writes a decimal comma: the simulator reads the numbers of
its default device, of a scenario and of a recording with '.', the
recorder writes them so, and the program prints them as its locale does.
The number a line holds is the same whatever locale its reader or its
writer runs in."""

import os
import shlex

import vocabulary as V
from harness import COMMA_LOCALE, FROM_SCENARIO, RECORD, REPLAY, Script, comma_locales, command_scripts, commands_env
from vocabulary import CLOSE, OPEN, location

# The location a scenario answers, and the program's line for it.
LATITUDE, LONGITUDE = 48.13743, 11.57549
PRINTED = b"0 48,13743 11,57549\n"
UNTIMED = "sed -E 's/ (at|began)=[^ ]*//g; s/ program=\"([^\"\\\\]|\\\\.)*\"( shortened=[0-9]+)?//'"


def rows(ctx):
    client = os.path.join(ctx.libraries or "", "..", "programs", "sets-locale")
    settings = {"CLIENT": client, "LOCPATH": comma_locales(ctx), "LC_ALL": COMMA_LOCALE}
    needs = ("test-programs", "comma-locale")
    device = V.script(OPEN, location(LATITUDE, LONGITUDE), CLOSE)
    sh = command_scripts(ctx)
    recorded = V.recording(OPEN, location(LATITUDE, LONGITUDE), CLOSE,
                           begun=V.recording_begun(shlex.join([*ctx.launcher, client])))

    def direct(name, **fields):
        return Script(name, "pellor", line='$RUN "$CLIENT"', env={**commands_env(ctx), **settings}, requires=needs, **fields)
    return [
        direct("the default device's location, to a program in a locale of decimal commas",
               stdout=b"0 57,70887 11,97456\n", calls=[OPEN, location(57.70887, 11.97456), CLOSE]),
        direct("a scenario's location, to a program in a locale of decimal commas", scenario=device, stdout=PRINTED,
               calls=FROM_SCENARIO),
        sh("a program in a locale of decimal commas, recorded: the recording's numbers have '.', and replay",
           RECORD.replace('"$@"', '$RUN "$CLIENT"') + ' && grep "^location" "$F" | ' + UNTIMED + ' && '
           + REPLAY.replace('"$@"', '$RUN "$CLIENT"'), scenario=device, env=settings, requires=needs,
           stdout=PRINTED + location(LATITUDE, LONGITUDE).encode() + b"\n" + PRINTED),
        *[sh(f"a recording replayed{paced} to a program in a locale of decimal commas",
             f'$RUN "$REPLAY"{option} "$ORVANO_SIM_SCENARIO" $RUN "$CLIENT"', scenario=recorded, env=settings, requires=needs,
             stdout=PRINTED)
          for paced, option in [("", ""), (" at half the pace", " -p 0.5")]],
    ]
