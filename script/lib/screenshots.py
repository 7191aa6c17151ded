#!/usr/bin/env python3
"""Takes the README's pictures of the DOS programs: runs each program of the
release in DOSBox on a private Xvfb display, waits until its screen has
settled, grabs DOSBox's window (640x400, the 80x25 text screen) and ends the
program with a key. Every wait is bounded.

    script/screenshots            writes docs/cfgvault-menu.png and
                                  docs/cfgwatch-report.png

Needs: dosbox xvfb xdotool imagemagick, which script/screenshots installs. Makes
the release afresh from build/dos first.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
RELEASE = ROOT / "build" / "release"
DOCS = ROOT / "docs"
sys.path.insert(0, str(ROOT / "tests" / "dos"))

import dosbox_rig  # noqa: E402  (the DOS tests' rig: Xvfb, DOSBox and xdotool with bounds)

START_FILE = "T0.TXT"
IMPORT_TIMEOUT_S = 10.0
CONVERT_TIMEOUT_S = 30.0

# scaler=none keeps the window at the text screen's own 640x400.
CONFIG = """[sdl]
fullscreen=false
autolock=false
[render]
scaler=none
[cpu]
cycles=fixed 20000
[mixer]
nosound=true
[autoexec]
@echo off
mount c "{folder}" > NUL
c:
cls
echo start> {start}
{command}
exit
"""

# name: (DOS command, seconds from its start until the screen has settled, key that ends it)
SHOTS = {
    # The title screen waits 3 seconds (55 ticks) before the menu is drawn.
    "cfgvault-menu": ("CFGVAULT", 5.0, "5"),
    # No CONF.SAV: two tones of about 0.3 s, then the missing-file report
    # waits for a key. Shift alone ends it and leaves nothing behind.
    "cfgwatch-report": ("CFGWATCH", 2.5, "shift"),
}


def make_release():
    """The pictures show what a user gets, so the release is made afresh."""
    subprocess.run([str(ROOT / "script" / "build-release")], check=True, timeout=120)


def take(name, command, settle_s, end_key, display, work):
    folder = work / name
    folder.mkdir()
    for program in RELEASE.glob("*.EXE"):
        shutil.copy(program, folder / program.name)
    (work / f"{name}.conf").write_text(CONFIG.format(folder=folder, start=START_FILE, command=command))

    raw = work / f"{name}.png"
    env = {**os.environ, "DISPLAY": display, "SDL_AUDIODRIVER": "dummy"}
    env.pop("SDL_VIDEODRIVER", None)
    dosbox = None
    with open(work / f"{name}.log", "w") as log:
        try:
            dosbox = subprocess.Popen(["dosbox", "-conf", str(work / f"{name}.conf"), "-noconsole"], cwd=work,
                                      env=env,
                                      stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            window = dosbox_rig._find_window(display, dosbox, work / f"{name}.log")
            dosbox_rig._play([dosbox_rig.WaitFile(START_FILE), dosbox_rig.Sleep(settle_s)],
                             display, window, folder, dosbox)
            subprocess.run(["import", "-display", display, "-window", window, str(raw)],
                           check=True, timeout=IMPORT_TIMEOUT_S)
            dosbox_rig._play([dosbox_rig.Key(end_key)], display, window, folder, dosbox)
            try:
                dosbox.wait(timeout=dosbox_rig.SESSION_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                raise dosbox_rig.RigError(f"{command} did not end after the key {end_key!r}")
        finally:
            dosbox_rig._kill(dosbox)

    target = DOCS / f"{name}.png"
    # Sixteen colours are all a text screen has; no dates, so an unchanged
    # screen gives an unchanged file.
    subprocess.run(["convert", str(raw), "-strip", "-colors", "16", "-define", "png:exclude-chunks=date,time",
                    f"PNG8:{target}"], check=True, timeout=CONVERT_TIMEOUT_S)
    print(f"screenshots: {target.relative_to(ROOT)} ({target.stat().st_size} bytes)")


def main():
    missing = [tool for tool in ("dosbox", "Xvfb", "xdotool", "import", "convert") if shutil.which(tool) is None]
    if missing:
        print("screenshots: missing " + " ".join(missing) + " (Debian packages: dosbox xvfb xdotool imagemagick)",
              file=sys.stderr)
        return 1
    make_release()
    absent = [command for command, _, _ in SHOTS.values() if not (RELEASE / f"{command}.EXE").exists()]
    if absent:
        print("screenshots: not built yet: " + " ".join(f"{name}.EXE" for name in absent), file=sys.stderr)
        return 1
    DOCS.mkdir(exist_ok=True)
    work = pathlib.Path(tempfile.mkdtemp(prefix="screenshots-"))
    xvfb = None
    try:
        xvfb, display = dosbox_rig._start_xvfb()
        for name, (command, settle_s, end_key) in SHOTS.items():
            take(name, command, settle_s, end_key, display, work)
            time.sleep(dosbox_rig.KEY_GAP_S)
    finally:
        dosbox_rig._kill(xvfb)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
