# SPDX-License-Identifier: MIT
"""Recordings kept in recordings/<arch>/, each NAME.rec beside NAME.out,
what the command printed there, and NAME.command, the command recorded (a
tool and its arguments, or a shell command that runs several): each
replays on any architecture to what it printed there, and cut at every
byte replays whole or says it is not, never another value in silence."""

import os
import re
import shlex
import subprocess
import tempfile
from dataclasses import dataclass

from harness import Case, Custom, Script, simulator_env

RECORDINGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "recordings")

# What tells a replay that is not of the whole recording.
NOT_WHOLE = re.compile(rb"orvano-(replay|sim): .*(is cut|has no end|holds no run|empty: nothing to replay)")


@dataclass
class Kept:
    """A kept recording: its file, arch/NAME.rec, the command's words, the
    recording and what the command printed."""

    file: str
    words: list
    recording: str
    printed: bytes


def kept_recordings():
    """Every kept recording, in the order of their files."""
    found = []
    for arch in sorted(os.listdir(RECORDINGS)):
        for entry in sorted(os.listdir(os.path.join(RECORDINGS, arch))):
            if not entry.endswith(".rec"):
                continue
            base = os.path.join(RECORDINGS, arch, entry[:-4])
            with open(base + ".command", encoding="utf-8") as f:
                words = shlex.split(f.read())
            with open(base + ".rec", encoding="utf-8") as f, open(base + ".out", "rb") as g:
                found.append(Kept(f"{arch}/{entry}", words, f.read(), g.read()))
    return found


def replayed_as_printed(ctx, kept):
    """A tool's recording replays as its scenario; a shell command's through
    orvano-replay, which replays its runs in turn, the tools found through
    PATH."""
    name = f"{kept.file} replays as it printed there"
    # What the replay says names the kept file, not the run's copy of it.
    path = os.path.join(RECORDINGS, kept.file)
    if kept.words[0] in ctx.tools:
        return Case(name, kept.words[0], kept.words[1:], scenario=kept.recording, env={"ORVANO_SIM_SCENARIO_NAME": path},
                    stdout=kept.printed, calls=None)
    return Script(name, line='PATH="$TOOLS:$PATH" $RUN "$REPLAY" -s "$KEPT" ' + shlex.join(kept.words),
                  env={"RUN": shlex.join(ctx.launcher), "REPLAY": ctx.orvano_replay, "TOOLS": ctx.bin_dir, "KEPT": path},
                  stdout=kept.printed, calls=None, requires=("tools-by-name",))


def strictly_replayed(ctx, kept):
    """A tool's recording replayed by orvano-replay -s: every call answered
    from it, in order, every run reached, the tool's own status. Under an
    emulator the command replayed starts with it, which the recording's
    does not, and says so."""
    path = os.path.join(RECORDINGS, kept.file)
    other = f"orvano-replay: {path}: recorded from another command: {shlex.join(kept.words)}\n".encode() if ctx.launcher else b""
    return Script(f"{kept.file} replays strictly (-s) as it printed there", kept.words[0], kept.words[1:],
                  line='$RUN "$REPLAY" -s "$KEPT" "$@"', stdout=kept.printed, stderr=other, calls=None, requires=("recorder",),
                  env={"RUN": shlex.join(ctx.launcher), "REPLAY": ctx.orvano_replay, "KEPT": path})


def cut_everywhere(kept):
    """The recording cut at every byte and replayed with orvano-replay: what
    the command prints is what it printed on the device, or standard error
    says the recording is not whole."""
    def run(ctx, check):
        if kept.words[0] in ctx.tools:
            command, env = [*ctx.launcher, ctx.tools[kept.words[0]], *kept.words[1:]], simulator_env()
        else:
            command, env = kept.words, {**simulator_env(), "PATH": f"{ctx.bin_dir}:{os.environ.get('PATH', '')}"}
        data = kept.recording.encode()
        with tempfile.TemporaryDirectory(prefix="orvano-cut-") as folder:
            cut = os.path.join(folder, "cut.rec")
            for length in range(len(data) + 1):
                with open(cut, "wb") as f:
                    f.write(data[:length])
                done = subprocess.run([*ctx.launcher, ctx.orvano_replay, cut, *command], env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=60)
                whole = done.stdout == kept.printed and done.returncode == 0
                check.true(f"cut at {length} of {len(data)} bytes: printed {done.stdout!r:.200}, said {done.stderr!r:.200}",
                           whole or NOT_WHOLE.search(done.stderr))
                check.true(f"the whole recording said it is not: {done.stderr!r}",
                           length < len(data) or whole and not NOT_WHOLE.search(done.stderr))
    return run


def rows(ctx):
    found = kept_recordings()
    return [replayed_as_printed(ctx, kept) for kept in found] + [
        strictly_replayed(ctx, kept) for kept in found if kept.words[0] in ctx.tools] + [
        Custom(f"{kept.file} cut at every byte replays whole or says it is not",
               kept.words[0] if kept.words[0] in ctx.tools else None, cut_everywhere(kept),
               requires=("recorder", "not-valgrind-many-runs") + ("tools-by-name",) * (kept.words[0] not in ctx.tools))
        for kept in found]
