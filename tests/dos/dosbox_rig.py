#!/usr/bin/env python3
"""Runs DOS executables of the kit in DOSBox and hands back what they left.

A session copies build/dos/*.EXE (the programs and the helpers) into a fresh
folder, mounts it as C:, runs a list of DOS commands from the autoexec and
ends DOSBox. Without keys it runs headless; with a key script it runs under
a private Xvfb display, types the keys with xdotool and reads the text
screen out of the running DOSBox for WaitScreen steps (live_screen.py).
Every wait has a bound: DOSBox, Xvfb and each xdotool call are killed when
they overrun.

The helpers leave their results in files of the session folder:

    SCRDUMP F    the 80x25 text screen (then a CURSOR/MODE line)
    LASTEXIT F   the exit code of the program that ran just before
    VECTORS F    vectors 08h 09h 1Bh 1Ch 23h 24h and the speaker gate
    TICKS F      the BIOS tick count
    CMOSREG D F  CMOS registers 00h-3Fh;  CMOSREG W rr vv ...  writes them
    KEYPUSH w..  queues keystroke words (no key press is seen)
    SNAPTSR I    stays resident: both Shift keys pressed together (a Snap()
                 step) copy the text screen while a program runs
    SNAPTSR W P  writes those copies to P1.TXT, P2.TXT, ... and unloads it

As a module:

    from dosbox_rig import run_session, run_sessions, bracketed, Key, Sleep, WaitFile, WaitScreen
    result = run_session(bracketed("CFGVAULT"), keys=[WaitScreen(20, "      Free software"), Key("5")])
    result.screen().rows[2], result.exit_codes(), result.vectors(), result.ticks()
    result = run_session(bracketed("CFGVAULT", snap=True), keys=[..., Key("2"), WaitScreen(2, "..."), Snap()])
    result.snapshots()[0].text(2)
    results = run_sessions([dict(commands=...), dict(commands=..., machine="hercules")])

As a command (prints the screen and the records of a bracketed run):

    tests/dos/dosbox_rig.py [--keys "wait=T0.TXT sleep=0.5 key=5 snap"] [--snap] [--keep] [--raw] COMMAND...

With --raw the commands run as given, else each is bracketed by the
helpers. Exit status: 0 when DOSBox ended by itself, 3 when it overran.
"""

import argparse
import contextlib
import dataclasses
import fcntl
import os
import pathlib
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from live_screen import LiveScreen, ScreenError

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "dos"
sys.path.insert(0, str(ROOT / "script" / "lib"))
from programs import DOS_NAMES as PROGRAMS  # noqa: E402  the kit's four, by their DOS names

SESSION_TIMEOUT_S = 20.0    # a whole DOSBox run
XVFB_START_TIMEOUT_S = 5.0
XVFB_LOCK_TIMEOUT_S = 30.0  # other sessions starting their servers first
XVFB_STOP_TIMEOUT_S = 2.0
# One a user: another user's lock file could not be opened. Across users a
# number taken in between makes that server exit, and the next is tried.
XVFB_START_LOCK = pathlib.Path(tempfile.gettempdir()) / f"dosrig-xvfb-start-{os.getuid()}.lock"
XVFB_DISPLAYS = range(500, 1000)  # away from the numbers desktops and xvfb-run use
# DOSBox runs at once, across every process of this user: the test modules
# run side by side, each with its own sessions at once (DOS_RIG_SESSIONS=N
# for another number). A DOSBox of fixed cycles uses about a quarter of a
# core; a session waits for its slot at most SLOT_TIMEOUT_S.
SESSION_SLOTS = int(os.environ.get("DOS_RIG_SESSIONS") or os.cpu_count() or 4)
SLOT_TIMEOUT_S = 300.0
SLOT_LOCK_PREFIX = pathlib.Path(tempfile.gettempdir()) / f"dosrig-session-{os.getuid()}-"
WINDOW_TIMEOUT_S = 10.0     # until DOSBox's window shows on the display
XDOTOOL_TIMEOUT_S = 3.0     # one xdotool call
WAIT_FILE_TIMEOUT_S = 10.0  # a WaitFile step
WAIT_SCREEN_TIMEOUT_S = 10.0  # a WaitScreen step
KEY_GAP_S = 0.25            # DOSBox drops keys that come closer together
PAUSE_KEY_TRIES = 3         # the key ending the PAUSE after the marker
PAUSE_KEY_TIMEOUT_S = 3.0   # until the marker is gone after that key
CYCLES = "fixed 20000"

# Record files of bracketed().
VECTORS_FILE = "VEC.TXT"
TICKS_FILE = "TICKS.TXT"
EXIT_FILE = "EXIT.TXT"
SCREEN_FILE = "SCREEN.TXT"
START_FILE = "T0.TXT"       # exists once the bracketed command is about to start

PACKAGES = ("dosbox", "xvfb", "xdotool")


@dataclasses.dataclass
class Key:
    """Types one key, by its X name: "5", "y", "Return", "F1", "shift"."""
    name: str


@dataclasses.dataclass
class Sleep:
    seconds: float


@dataclasses.dataclass
class Snap:
    """Presses both Shift keys together: SNAPTSR, when resident, copies the
    screen. Shift alone puts nothing in the BIOS buffer, so the program
    running sees no key (a timed wait for any key press would end)."""


@dataclasses.dataclass
class WaitFile:
    """Waits until a DOS command of the session has made this file."""
    name: str
    timeout: float = WAIT_FILE_TIMEOUT_S


@dataclasses.dataclass
class WaitScreen:
    """Waits until the row of the text screen (counted from 0) begins with
    the text: what a program has drawn, read out of DOSBox while it runs."""
    row: int
    text: str
    timeout: float = WAIT_SCREEN_TIMEOUT_S


class RigError(RuntimeError):
    pass


@dataclasses.dataclass
class Screen:
    rows: list          # 25 rows of 80 bytes, code page 437
    cursor: tuple       # (row, column), counted from 0
    mode: int

    def text(self, row):
        """A row as text, code page 437 decoded."""
        return self.rows[row].decode("cp437")


@dataclasses.dataclass
class Result:
    folder: pathlib.Path
    timed_out: bool
    seconds: float
    log: str

    def path(self, name):
        return self.folder / name.upper()

    def has(self, name):
        return self.path(name).exists()

    def read(self, name):
        path = self.path(name)
        if not path.exists():
            raise RigError(f"the session left no {name.upper()}; DOSBox log:\n{self.log}")
        return path.read_bytes()

    def lines(self, name):
        return [line for line in self.read(name).decode("cp437").split("\r\n") if line]

    def screen(self, name=SCREEN_FILE, index=0):
        """The index-th screen appended to the file by SCRDUMP."""
        data = self.read(name)
        record = 25 * 82 + len("CURSOR rr cc MODE mm\r\n")
        chunk = data[index * record:(index + 1) * record]
        if len(chunk) != record:
            raise RigError(f"{name} holds no screen number {index}")
        rows = [chunk[row * 82:row * 82 + 80] for row in range(25)]
        words = chunk[25 * 82:].decode("ascii").split()
        return Screen(rows, (int(words[1], 16), int(words[2], 16)), int(words[4], 16))

    def exit_codes(self, name=EXIT_FILE):
        return [int(line) for line in self.lines(name)]

    def vectors(self, name=VECTORS_FILE):
        """One dict per VECTORS line: "08" -> "F000:FEA5", ..., "61" -> gate bits."""
        return [dict(word.split("=") for word in line.split()) for line in self.lines(name)]

    def ticks(self, name=TICKS_FILE):
        return [int(line) for line in self.lines(name)]

    def cmos(self, name):
        return [[int(byte, 16) for byte in line.split()] for line in self.lines(name)]

    def snapshots(self, run=0):
        """The screens SNAPTSR copied during the run-th command of
        bracketed(..., snap=True), in the order of the Snap() steps."""
        shots = []
        while self.has(f"{snap_prefix(run)}{len(shots) + 1}.TXT"):
            shots.append(self.screen(f"{snap_prefix(run)}{len(shots) + 1}.TXT"))
        return shots


def snap_prefix(run):
    return f"SNAP{run}_"


def bracketed(*commands, snap=False):
    """The commands, with records before and after each of them: vectors and
    ticks before, then exit code, ticks, screen and vectors after (the exit
    code first: every program run replaces it).

    snap: SNAPTSR is loaded inside the vector records, so Snap() steps copy
    screens while each command runs (Result.snapshots(run)), and it is gone
    again when the vectors are read after it."""
    lines = []
    for run, command in enumerate(commands):
        load, write = (["SNAPTSR I"], [f"SNAPTSR W {snap_prefix(run)}"]) if snap else ([], [])
        lines += [f"VECTORS {VECTORS_FILE}", *load, f"TICKS {TICKS_FILE}", f"TICKS {START_FILE}", command,
                  f"LASTEXIT {EXIT_FILE}", f"TICKS {TICKS_FILE}", f"SCRDUMP {SCREEN_FILE}", *write,
                  f"VECTORS {VECTORS_FILE}"]
    return lines


def missing_tools():
    return [tool for tool in ("dosbox", "Xvfb", "xdotool") if shutil.which(tool) is None]


def ensure_packages():
    """Installs DOSBox, Xvfb and xdotool when missing, the kit's one way
    (script/lib/packages.sh: as root; else it names them)."""
    if not missing_tools():
        return
    installer = subprocess.run(["bash", "-c", '. script/lib/packages.sh && ensure_packages "$@"', "rig", *PACKAGES],
                               cwd=ROOT, timeout=600)
    if installer.returncode != 0:
        raise RigError("the DOS tests need the packages " + " ".join(PACKAGES))
    if missing_tools():
        raise RigError("still missing after install: " + " ".join(missing_tools()))


def executable(name):
    return BUILD / f"{name.upper()}.EXE"


def _config(folder, commands, machine, marker=None):
    # With a marker, the session shows it on a cleared screen and waits in
    # PAUSE until the rig has found the text page by it (_open_screen).
    shown = [f"echo {marker}", "pause > NUL", "cls"] if marker else []
    autoexec = ["@echo off", f"mount c {folder} > NUL", "c:", "cls", *shown, *commands, "exit"]
    return "\n".join([
        "[sdl]", "fullscreen=false", "autolock=false",
        "[dosbox]", f"machine={machine}", "memsize=4",
        "[render]", "frameskip=0",
        "[cpu]", "core=normal", "cputype=auto", f"cycles={CYCLES}",
        "[mixer]", "nosound=true",
        "[speaker]", "pcspeaker=true",
        "[autoexec]", *autoexec, ""])


@contextlib.contextmanager
def _session_slot():
    """Holds one of SESSION_SLOTS lock files for as long as the session runs."""
    deadline = time.monotonic() + SLOT_TIMEOUT_S
    while True:
        for number in range(SESSION_SLOTS):
            with open(f"{SLOT_LOCK_PREFIX}{number}.lock", "a") as lock:
                try:
                    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except BlockingIOError:
                    continue
                yield   # the lock goes with the file's closing
                return
        if time.monotonic() > deadline:
            raise RigError(f"no session slot of {SESSION_SLOTS} came free in {SLOT_TIMEOUT_S:g} s")
        time.sleep(0.05)


def _kill(process):
    if process and process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(timeout=5)


def _start_xvfb():
    """A private X display: returns (process, ":N"). Rig sessions, threads
    or processes, choose and start their servers one at a time, so two of
    them never pick the same free number; a number with a lock file or a
    socket (another server, or one killed) is passed over."""
    with open(XVFB_START_LOCK, "a") as lock:
        deadline = time.monotonic() + XVFB_LOCK_TIMEOUT_S
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise RigError(f"{XVFB_START_LOCK} stayed locked")
                time.sleep(0.05)
        for number in XVFB_DISPLAYS:
            socket = pathlib.Path(f"/tmp/.X11-unix/X{number}")
            if pathlib.Path(f"/tmp/.X{number}-lock").exists() or socket.exists():
                continue
            # -noreset: by default the server resets when its last client
            # leaves, and the readiness probe below is that client; DOSBox
            # connecting during the reset was refused on a busy machine.
            process = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "800x600x24", "-nolisten", "tcp",
                                        "-noreset"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
            # The socket shows before the server listens on it; a client
            # connecting then is refused. Ready is when one gets through.
            started = time.monotonic() + XVFB_START_TIMEOUT_S
            while time.monotonic() < started and process.poll() is None:
                if socket.exists() and _display_answers(f":{number}"):
                    return process, f":{number}"
                time.sleep(0.05)
            _kill(process)
    raise RigError("no X display could be started")


def _display_answers(display):
    try:
        return _xdotool(display, "getdisplaygeometry").returncode == 0
    except subprocess.TimeoutExpired:
        return False


def _stop_xvfb(process):
    """Asked to end, Xvfb removes its lock file and socket; killed, it
    leaves them behind for the next server to find stale."""
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=XVFB_STOP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            pass
    _kill(process)


def _xdotool(display, *arguments):
    return subprocess.run(["xdotool", *arguments], env={**os.environ, "DISPLAY": display},
                          capture_output=True, text=True, timeout=XDOTOOL_TIMEOUT_S)


def _find_window(display, dosbox, log_path):
    deadline = time.monotonic() + WINDOW_TIMEOUT_S
    while time.monotonic() < deadline and dosbox.poll() is None:
        found = _xdotool(display, "search", "--class", "dosbox").stdout.split()
        if found:
            return found[-1]
        time.sleep(0.1)
    state = "still running" if dosbox.poll() is None else f"ended with {dosbox.returncode}"
    log = pathlib.Path(log_path).read_text(errors="replace")[-2000:]
    raise RigError(f"DOSBox's window did not show on {display} (DOSBox {state}); its log:\n{log}")


def _open_screen(display, window, dosbox, marker):
    """The text page of the session, found by the marker its autoexec shows;
    then the key that ends the PAUSE behind it, pressed again while the
    marker stays (a key sent as the window first shows can be lost)."""
    screen = LiveScreen(dosbox.pid)
    running = lambda: dosbox.poll() is None  # noqa: E731
    try:
        screen.find(marker, WINDOW_TIMEOUT_S, running)
        for _ in range(PAUSE_KEY_TRIES):
            _xdotool(display, "key", "--window", window, "Return")
            try:
                screen.wait(0, marker, PAUSE_KEY_TIMEOUT_S, running, shown=False)
                return screen
            except ScreenError:
                if not running():
                    raise
    except ScreenError as missed:
        raise RigError(str(missed)) from None
    raise RigError(f"the PAUSE after the marker did not end on {PAUSE_KEY_TRIES} presses of Return; "
                   + screen.shown())


def _play(keys, display, window, folder, dosbox, screen=None):
    """Plays the steps; screen: the session's LiveScreen, which WaitScreen
    steps need and a missed WaitFile reports."""
    try:
        for step in keys:
            _step(step, display, window, folder, dosbox, screen)
    except ScreenError as missed:
        raise RigError(str(missed)) from None


def _step(step, display, window, folder, dosbox, screen):
    running = lambda: dosbox.poll() is None  # noqa: E731
    if isinstance(step, WaitScreen):
        if screen is None:
            raise RigError("a WaitScreen step needs the session's screen")
        screen.wait(step.row, step.text, step.timeout, running)
    elif isinstance(step, Sleep):
        time.sleep(step.seconds)
    elif isinstance(step, WaitFile):
        target = folder / step.name.upper()
        deadline = time.monotonic() + step.timeout
        while not target.exists():
            if time.monotonic() > deadline or not running():
                raise RigError(f"{step.name.upper()} did not appear"
                               + (f" within {step.timeout:g} s" if running() else " before DOSBox ended")
                               + (f"; {screen.shown()}" if screen else ""))
            time.sleep(0.02)
    elif isinstance(step, Key):
        _xdotool(display, "key", "--window", window, step.name)
        time.sleep(KEY_GAP_S)
    elif isinstance(step, Snap):
        # Left Shift down, then right Shift: the second make code finds
        # both shift flags set. Each event gets the usual gap.
        for action, key in (("keydown", "Shift_L"), ("keydown", "Shift_R"),
                            ("keyup", "Shift_R"), ("keyup", "Shift_L")):
            _xdotool(display, action, "--window", window, key)
            time.sleep(KEY_GAP_S)
    else:
        raise TypeError(f"unknown key step {step!r}")


def session_folder(files, programs=()):
    """A fresh temporary folder with C: inside it: build/dos/*.EXE, then the
    given program files over them (paths), then files, {dos name: bytes or
    path}. Returns (folder, C:)."""
    work = pathlib.Path(tempfile.mkdtemp(prefix="dosrig-"))
    folder = work / "c"
    folder.mkdir()
    for exe in [*BUILD.glob("*.EXE"), *programs]:
        shutil.copy(exe, folder / exe.name)
    for name, content in (files or {}).items():
        target = folder / name.upper()
        if isinstance(content, (bytes, bytearray)):
            target.write_bytes(content)
        else:
            shutil.copy(content, target)
    return work, folder


def run_session(commands, keys=None, files=None, timeout=SESSION_TIMEOUT_S, keep=False, machine="svga_s3"):
    """Runs the commands in one DOSBox session and returns its Result.

    commands: DOS command lines (see bracketed()); keys: None for a headless
    run, else a list of WaitScreen, Key, WaitFile and Sleep steps; files: extra host
    files to put in C:, {dos name: bytes or path}; keep: leave the folder."""
    ensure_packages()
    with _session_slot():
        return _run_session(commands, keys, files, timeout, keep, machine)


def _run_session(commands, keys, files, timeout, keep, machine):
    work, folder = session_folder(files)
    marker = None if keys is None else f"RIG{os.getpid():X}S{secrets.token_hex(6).upper()}"
    config = work / "dosbox.conf"
    config.write_text(_config(folder, commands, machine, marker))
    log_path = work / "dosbox.log"

    env = {**os.environ, "SDL_AUDIODRIVER": "dummy"}
    xvfb = None
    dosbox = None
    timed_out = False
    started = time.monotonic()
    try:
        if keys is None:
            env["SDL_VIDEODRIVER"] = "dummy"
        else:
            xvfb, display = _start_xvfb()
            env["DISPLAY"] = display
            env.pop("SDL_VIDEODRIVER", None)
        with open(log_path, "w") as log:
            dosbox = subprocess.Popen(["dosbox", "-conf", str(config), "-noconsole"], cwd=work, env=env,
                                      stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            if keys is not None:
                window = _find_window(display, dosbox, log_path)
                screen = _open_screen(display, window, dosbox, marker)
                _play(keys, display, window, folder, dosbox, screen)
            remaining = max(0.5, timeout - (time.monotonic() - started))
            try:
                dosbox.wait(timeout=remaining)
            except subprocess.TimeoutExpired:
                timed_out = True
    finally:
        _kill(dosbox)
        _stop_xvfb(xvfb)
    result = Result(folder, timed_out, time.monotonic() - started, log_path.read_text(errors="replace"))
    if not keep:
        import atexit
        atexit.register(shutil.rmtree, work, True)
    return result


def run_sessions(sessions, run=None, workers=None):
    """Runs several sessions at once, each a dict of run_session's keyword
    arguments (or of another machine's run), at most workers at a time;
    returns their Results in the same order."""
    import concurrent.futures
    run = run or run_session
    workers = max(1, min(len(sessions), workers or os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(lambda arguments: run(**arguments), sessions))


def _parse_keys(text):
    steps = []
    for word in text.split():
        kind, _, value = word.partition("=")
        if kind == "key":
            steps.append(Key(value))
        elif kind == "sleep":
            steps.append(Sleep(float(value)))
        elif kind == "wait":
            steps.append(WaitFile(value))
        elif kind == "snap":
            steps.append(Snap())
        else:
            raise SystemExit(f"unknown key step {word!r}: use key=NAME, sleep=SECONDS, wait=FILE, snap")
    return steps


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--keys", help='key script, e.g. "wait=T0.TXT sleep=0.5 key=5"')
    parser.add_argument("--keep", action="store_true", help="keep the session folder and print its path")
    parser.add_argument("--machine", default="svga_s3", help="DOSBox machine type, e.g. hercules")
    parser.add_argument("--raw", action="store_true", help="run the commands as given, without records")
    parser.add_argument("--snap", action="store_true", help="load SNAPTSR around each command (key step snap)")
    parser.add_argument("command", nargs="+", help="DOS command lines, one argument each")
    options = parser.parse_args()
    commands = options.command if options.raw else bracketed(*options.command, snap=options.snap)
    keys = _parse_keys(options.keys) if options.keys else None
    result = run_session(commands, keys=keys, keep=options.keep, machine=options.machine)
    if options.keep:
        print(f"session folder: {result.folder}")
    if not options.raw:
        for index in range(len(options.command)):
            screen = result.screen(index=index)
            print(f"--- screen after {options.command[index]!r} (cursor {screen.cursor}, mode {screen.mode:02X})")
            for row in range(25):
                print(f"{row + 1:2} |{screen.text(row)}|")
            for number, shot in enumerate(result.snapshots(index), start=1):
                print(f"--- snapshot {number} during {options.command[index]!r} (cursor {shot.cursor})")
                for row in range(25):
                    print(f"{row + 1:2} |{shot.text(row)}|")
        print("exit codes:", result.exit_codes())
        print("ticks:     ", result.ticks())
        for line in result.vectors():
            print("vectors:   ", " ".join(f"{k}={v}" for k, v in line.items()))
    print(f"DOSBox ran {result.seconds:.1f} s{' and overran' if result.timed_out else ''}")
    return 3 if result.timed_out else 0


if __name__ == "__main__":
    sys.exit(main())
