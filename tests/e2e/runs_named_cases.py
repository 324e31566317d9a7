# SPDX-License-Identifier: MIT
"""Each run names its program (version 3's program=), and a replay says by
run when another tool or other arguments replay it; orvano-replay -s holds
a replay to its recording, ending with 122 and a line for each departure:
a call the run holds no line for (naming the closest run that holds one),
a last answer the device gave once asked again, a call out of the recorded
order or with other inputs, a run of another tool, runs never reached or
more runs than recorded, a recording with no end. Without -s nothing of
that changes the status."""

import shlex

import vocabulary as V
from harness import EMPTY_PIPE, Line, Many, command_scripts
from vocabulary import CLOSE, OPEN, PROMPT, pellor, wakeup

DEPARTED = 122
SCENARIO = '"$ORVANO_SIM_SCENARIO"'


def rows(ctx):
    sh = command_scripts(ctx)

    def path(tool):
        return ctx.tools.get(tool, tool)
    # A shell command of several runs: $T and $P start tamrick and pellor
    # (under an emulator, through it), so that the command recorded is
    # these words alone, whatever the launcher.
    env = {"T": shlex.join([*ctx.launcher, path("tamrick")]), "P": shlex.join([*ctx.launcher, path("pellor")])}

    def recorded(*lines, command="pellor", version=3, ended=True):
        begun = V.recording_begun(command, version=version)
        return V.script(begun, *lines, *([V.recording_end()] if ended else []))

    def named(program):
        return f'open -> 0 program="{program}"'

    def replayed_by(*words):
        """A run's own command line, as the simulator shows it."""
        return shlex.join(words)

    def replay(strict, command='"$@"'):
        return '$RUN "$REPLAY"' + (" -s " if strict else " ") + SCENARIO + " " + command
    location = V.location(57.70887, 11.97456)
    found = V.location_lines(57.70887, 11.97456)
    tamrick_l = replayed_by(path("tamrick"), "-l")

    def as_run(tool, *args):
        """The command recorded: the one a row's "$@" runs."""
        return shlex.join([*ctx.launcher, path(tool), *args])
    NO_END = b"the recording has no end: the command was stopped before it ended, or a run could not finish it"
    return [
        # The recorder names the run's program as its process saw its
        # command line: each argument a shell word, a control byte escaped.
        sh("a run names its program and its arguments as the process saw them, as shell words",
           'eval "tool=\\${$#}" && $RUN "$REC" -o "$F" -l "$SIM" "$@" "a b" "" "it\'s" "$(printf \'c\\td\\033\')" >/dev/null && '
           'sed -n "s|program=\\"$tool|program=\\"TOOL|; s/.* program=//p" "$F"',
           stdout=b'"TOOL \'a b\' \'\' \'it\'\\\\\'\'s\' \'c\\td\\x1b\'"\n'),
        # A command line longer than a line holds: its first arguments
        # whole, and how many bytes were left out; replayed by the same
        # command, it is the same program.
        sh("a command line past 32 KiB is named shortened, saying how much was left out, and replays as the same",
           'eval "tool=\\${$#}" && set -- "$@" $(seq 100000 104999) && $RUN "$REC" -o "$F" -l "$SIM" "$@" >/dev/null && '
           'left=$(sed -n "s/.* shortened=//p" "$F") && last=$(sed -n "s/.* \\([0-9]*\\)\\" shortened=.*/\\1/p" "$F") && '
           # Each number is 7 bytes of the command line, its NUL counted.
           'kept=$((${#tool} + 1 + 5000 * 7 - left)) && words=$(((kept - ${#tool} - 1) / 7)) && '
           '[ $(((kept - ${#tool} - 1) % 7)) -eq 0 ] && [ $kept -le 32768 ] && [ $((kept + 7)) -gt 32768 ] && '
           '[ "$last" -eq $((100000 + words - 1)) ] && echo "whole arguments, the rest counted" && '
           + replay(True, '"$@"').replace(SCENARIO, '"$F"'),
           stdout=b"whole arguments, the rest counted\n" + V.rssi_line(-71)),

        # A first argument longer than program= holds (a program run by
        # exec -a under a long name): its base name kept, cut when longer
        # still, and the rest counted, so that the same command replays it
        # as the same program. An emulator or valgrind gives the tool a
        # first word of its own.
        *[sh(f"a first argument past 32 KiB, {what}, is named by {kept}, the rest counted, and replays (-s) as the same program",
             f'long=$(head -c 40000 /dev/zero | tr "\\0" a) && set -- bash -c \'exec -a "$0" "$@"\' {name} "$@" && '
             '$RUN "$REC" -o "$F" -l "$SIM" "$@" >/dev/null && '
             'sed -n "s/.* program=\\"\\([^\\"]*\\)\\" shortened=\\([0-9]*\\)$/\\1 \\2/p" "$F" | '
             'while read -r kept left; do echo "${#kept} $left"; done && ' + replay(True, '"$@"').replace(SCENARIO, '"$F"'),
             requires=("native", "not-valgrind-words"), stdout=shown + V.rssi_line(-71))
          for what, kept, name, shown in [
              ("a name alone", "its first 32768 bytes", '"$long"', b"32768 7233\n"),
              ("in a folder", "its base name", '"/$long/pellor"', b"6 40002\n"),
          ]],

        # Another tool, or other arguments, than were recorded: said by run,
        # the replay going on; -s counts another tool, not other arguments.
        *[sh(f"a run replayed by {what}{' (-s)' * strict}: said by run", replay(strict), "tamrick", ["-l"],
             scenario=recorded(named(program), location, CLOSE, command=as_run("tamrick", "-l")), stdout=found,
             status=DEPARTED if strict and departs else 0,
             stderr=f"orvano-sim: {{scenario}}: run 1 was recorded from `{shown}`; `{tamrick_l}` replays it\n".encode())
          for strict in (False, True)
          for what, program, shown, departs in [
              ("other arguments", "tamrick -n", "tamrick -n", False),
              # A program that lies: the lines are tamrick's, the tool named another.
              ("another tool than the one its program names", "pellor -l", "pellor -l", True),
              # Control bytes in a recorded program are shown escaped, never acted on.
              ("another tool, its program holding control bytes", "tamrick\\x1b[2J\\r\\n -l", "$'tamrick\\x1b[2J\\r\\n' -l", True),
              # A program longer than a message shows: its start, cut.
              ("other arguments, too long to show whole", "tamrick " + "a" * 600, ("tamrick " + "a" * 600)[:508] + "...", False),
          ]],
        sh("a run replayed by its program from another folder is the same: nothing said (-s)", replay(True), "tamrick", ["-l"],
           scenario=recorded(named("/usr/bin/tamrick -l"), location, CLOSE, command=as_run("tamrick", "-l")), stdout=found),
        # A program= where the recording's version has none is refused by
        # every reader, as a line of another grammar.
        *[sh(f"a program= on a version-{version} line is refused ({words or 'replayed'})",
             f'$RUN "$REPLAY" {words} {SCENARIO}' + (' "$@"' if not words else ""), status=125,
             scenario=recorded(named("pellor"), pellor(-40), CLOSE, command=as_run("pellor"), version=version),
             stderr=f"orvano-replay: {{scenario}}:2: program= is a key of version 3, and the recording says version {version}\n"
             .encode())
          for version in (1, 2) for words in ("", "-i", "-t")],
        sh("a program= on a version-2 line is refused by the simulator named it directly", '"$@"', status=255,
           scenario=recorded(named("pellor"), pellor(-40), CLOSE, version=2), stdout=V.open_failure_line(1),
           stderr=b"orvano-sim: {scenario}:2: program= is a key of version 3, and the recording says version 2\n"),

        # -s: a replay that answers every call from the recording, in order,
        # and reaches every run, ends with the command's own status.
        sh("-s: a replay answered wholly from its recording ends with the command's own status",
           replay(True, 'sh -c \'$T -l; $P; $P >&-\''), scenario=recorded(
               named("tamrick -l"), location, CLOSE, named("pellor"), pellor(-40), CLOSE, named("pellor"), pellor(-41), CLOSE,
               command="sh -c '$T -l; $P; $P >&-'"), env=env, status=1,
           stdout=found + V.rssi_line(-40), stderr=V.write_error("pellor", "Bad file descriptor")),
        # A call the run holds no line for fails, naming the closest run
        # that holds one (the earlier of two as close), or none.
        *[sh(f"-s: a call the run holds no line for names {what}", replay(True, f"sh -c '{command}'"),
             scenario=recorded(*lines, command=f"sh -c '{command}'", version=2), env=env, status=DEPARTED, stdout=stdout,
             stderr=stderr)
          for what, command, lines, stdout, stderr in [
              ("the closest run that holds one, the earlier of two",
               "$T -l; $T -l; $T -l", [*V.opened(location), *V.opened(V.count(3)), *V.opened(location)],
               found + V.location_failure_line(1) + found,
               b"orvano-sim: {scenario}: run 2 holds no location call: it fails; run 1, the closest, holds one\n"),
              ("the closest run that holds one, a later one closer than the first",
               "$T -l; $T -l; $T -l; $T -l", [*V.opened(location), *V.opened(V.count(3)), *V.opened(V.count(3)), *V.opened(location)],
               found + V.location_failure_line(1) + V.location_failure_line(1) + found,
               b"orvano-sim: {scenario}: run 2 holds no location call: it fails; run 1, the closest, holds one\n"
               b"orvano-sim: {scenario}: run 3 holds no location call: it fails; run 4, the closest, holds one\n"),
              ("no run when none holds one", "$P", V.opened(V.count(3)), V.call_failure_line(1, V.PELLOR_CALL),
               b"orvano-sim: {scenario}: run 1 holds no pellor call: it fails, and no run of the recording holds one\n"),
          ]],
        sh("without -s, a call the run holds no line for fails as ever, the status the command's own", replay(False, "sh -c '$P'"),
           scenario=recorded(*V.opened(V.count(3)), command="sh -c '$P'", version=2), env=env,
           stdout=V.call_failure_line(1, V.PELLOR_CALL), stderr=b"orvano-sim: {scenario}: the recording holds no pellor call: it fails\n"),
        # Calls out of the recorded order, and calls that pass other inputs
        # than the line they take.
        sh("-s: a call answered above a line another call took is out of the recorded order", replay(True),
           scenario=recorded(OPEN, CLOSE, pellor(-40), command=as_run("pellor"), version=2), status=DEPARTED, stdout=V.rssi_line(-40),
           stderr=b"orvano-sim: {scenario}:3: run 1 asks this close call out of the recorded order: a call below it has been "
                  b"answered\n"),
        sh("-s: a call passing other inputs than its line says departs", replay(True), "tamrick",
           scenario=recorded(*V.opened("event capacity=1999 -> 0 length=1 hex=41"), command=as_run("tamrick"), version=2),
           status=DEPARTED, stdout=V.dump(b"A"),
           stderr=b"orvano-sim: {scenario}:3: called with capacity=2000, the line says capacity=1999\n"),
        # Runs: never reached, more than recorded, a recording with no end.
        *[sh(f"-s: {what}", replay(True, f"sh -c '{command}'"), scenario=text, env=env, status=DEPARTED, stdout=stdout,
             stderr=stderr)
          for what, command, text, stdout, stderr in [
              ("recorded runs never reached", "$P", recorded(*V.opened(pellor(-40)), *V.opened(pellor(-41)), command="sh -c '$P'"),
               V.rssi_line(-40),
               b"orvano-replay: {scenario}: 1 of its 2 runs not replayed: the command ran fewer tools than were recorded\n"),
              ("more runs than were recorded", "$P; $P", recorded(*V.opened(pellor(-40)), command="sh -c '$P; $P'"),
               V.rssi_line(-40) + V.open_failure_line(1),
               b"orvano-sim: {scenario}: the recording holds 1 run, all replayed: none for this one\n"),
              ("a recording with no end", "$P", recorded(*V.opened(pellor(-40)), command="sh -c '$P'", ended=False),
               V.rssi_line(-40), b"orvano-sim: {scenario}: " + NO_END + b"; replaying what it holds\n"),
              ("a recording with no end whose last run is never reached", "$P",
               recorded(*V.opened(pellor(-40)), *V.opened(pellor(-41)), command="sh -c '$P'", ended=False), V.rssi_line(-40),
               b"orvano-replay: {scenario}: 1 of its 2 runs not replayed: the command ran fewer tools than were recorded\n"
               b"orvano-replay: {scenario}: " + NO_END + b"\n"),
          ]],
        sh("-s holds a replay to a recording: a scenario written by hand is refused", replay(True), status=125,
           scenario=V.script(OPEN, pellor(-40)),
           stderr=b"orvano-replay: {scenario}: a scenario, not a recording: -s holds a replay to a recording\n"),

        # A tool that polls: a replayed sodrel goes on polling the last
        # answer after its recording ran out, until input comes, one line
        # marking where. Past a line of calls alike, more calls alike give
        # no answer the device did not give: no departure. A last answer
        # the device gave once, asked again, is one.
        *[sh(f"-s: a sodrel replayed past its recording's last {what}", replay(True), "sodrel", scenario=recorded(
            OPEN, *lines, CLOSE, command=as_run("sodrel"), version=2), stdin=EMPTY_PIPE, ends=Line(after_calls=40),
            calls=[OPEN, Many(wakeup(0, 5)), CLOSE], status=status, stdout=PROMPT + V.pagecount_line(5), stderr=stderr)
          for what, lines, status, stderr in [
              ("line of calls alike polls on and passes", [wakeup(0, 5), wakeup(0, 5) + " calls=3"], 0,
               b"orvano-sim: {scenario}: the run asks more wakeup calls than the recording holds: the last answer repeats\n"),
              ("answer, given once, departs", [wakeup(0, 5)], DEPARTED,
               b"orvano-sim: {scenario}: run 1 asks more wakeup calls than the recording holds: the last answer repeats, which "
               b"the device gave once\n"),
          ]],
    ]
