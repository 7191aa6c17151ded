"""Runs DOS sessions on DOSBox-X, the emulators package's WebAssembly build
run by Node (tests/dosboxx/session.js), and hands back the same Result as
the DOSBox rig: the same helpers (SCRDUMP, LASTEXIT, CMOSREG, ...) leave
the same files, so bracketed() and the Result readers serve both machines.

The kit's four programs come from build/release, the bytes a user gets;
the helpers from build/dos. Keys are Key, Sleep and WaitFile steps as for
the DOSBox rig, pressed through the emulator's keyboard interface: no X
display is needed. Every session is bounded; Node is killed when it
overruns its own bound."""

import dataclasses
import json
import os
import pathlib
import shutil
import subprocess
import sys
import time

import dosbox_rig  # tests/dos, on the path as script/test-dosboxx runs these tests
from dosbox_rig import Key, Result, Sleep, Snap, WaitFile  # noqa: F401  (the steps its sessions take)

ROOT = dosbox_rig.ROOT
RELEASE = ROOT / "build" / "release"
SESSION = pathlib.Path(__file__).resolve().parent / "session.js"
EMULATOR = ROOT / "node_modules" / "emulators" / "dist" / "wdosbox-x.wasm"
PROGRAMS = dosbox_rig.PROGRAMS
SESSION_TIMEOUT_S = 40.0
NODE_GRACE_S = 10.0          # Node's own start and the write-back, past the session's bound
# The emulator's WebAssembly traps in about one session in ten, with the
# kit's programs or with a lone ECHO (session.js exits 4): such a
# session is run again, at most three times, and says so on stderr.
EMULATOR_FAULT = 4
FAULT_RETRIES = 3
# Each session is a whole emulator in its own Node process (about 150 MB).
WORKERS = 6


def missing():
    """What the sessions need and do not have, as words for a skip."""
    needs = [] if shutil.which("node") else ["node"]
    if not EMULATOR.exists():
        needs.append("node_modules (npm ci)")
    needs += [f"build/release/{name}.EXE" for name in PROGRAMS if not (RELEASE / f"{name}.EXE").exists()]
    return needs


def _steps(step):
    if isinstance(step, Key):
        return [{"key": step.name}]
    if isinstance(step, Snap):
        # Left Shift down, then right: SNAPTSR's hook copies the screen.
        return [{"down": "Shift_L"}, {"down": "Shift_R"}, {"up": "Shift_R"}, {"up": "Shift_L"}]
    if isinstance(step, Sleep):
        return [{"sleep": step.seconds}]
    if isinstance(step, WaitFile):
        return [{"wait": step.name.upper()}]
    raise TypeError(f"no such key step on DOSBox-X: {step!r}")


def run_session(commands, keys=None, files=None, timeout=SESSION_TIMEOUT_S, keep=False):
    """Runs the commands in one DOSBox-X session and returns its Result."""
    programs = [RELEASE / f"{name}.EXE" for name in PROGRAMS if (RELEASE / f"{name}.EXE").exists()]
    work, folder = dosbox_rig.session_folder(files, programs)
    request = work / "request.json"
    request.write_text(json.dumps({"folder": str(folder), "commands": list(commands),
                                   "keys": [part for step in keys or [] for part in _steps(step)], "timeout": timeout}))
    started = time.monotonic()
    timed_out = False
    faults = []
    try:
        while True:
            # C: is replaced only by a session that ran, so a faulted one
            # leaves the folder as it was for the next try.
            done = subprocess.run(["node", str(SESSION), str(request)], capture_output=True, text=True,
                                  timeout=timeout + NODE_GRACE_S, errors="replace")
            log = "".join(faults) + done.stdout + done.stderr
            if done.returncode != EMULATOR_FAULT or len(faults) == FAULT_RETRIES:
                break
            faults.append(done.stderr)
            print(f"dosboxx_rig: {done.stderr.splitlines()[0]}; the session runs again", file=sys.stderr)
        if done.returncode == 3:
            timed_out = True
        elif done.returncode != 0:
            raise dosbox_rig.RigError(f"the DOSBox-X session ({commands[:3]}...) failed ({done.returncode}):\n"
                                      + log[-1500:])
    except subprocess.TimeoutExpired as overrun:
        timed_out = True
        log = f"Node overran {timeout + NODE_GRACE_S:.0f} s\n{overrun.stdout or ''}"
    result = Result(folder, timed_out, time.monotonic() - started, log)
    if not keep:
        import atexit
        atexit.register(shutil.rmtree, work, True)
    return result


def run_sessions(sessions):
    return dosbox_rig.run_sessions(sessions, run=run_session, workers=min(WORKERS, os.cpu_count() or 1))
