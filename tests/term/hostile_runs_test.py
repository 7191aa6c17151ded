#!/usr/bin/env python3
"""atsim run of hostile programs under a pseudo-terminal, each with its bound
checked: resident memory, bells, no control sequence of the guest's in the
terminal's bytes, the terminal's settings after the run, the exit status, the
processor time of a halted program, the saved clock against the wall clock.
Then the lock file through a symbolic link, and refusal lines that quote a
hostile machine file or lock record.

    hostile_runs_test.py BUILD_DIRECTORY [GROUP...]   the groups named, or all
    hostile_runs_test.py --groups                     the groups' names

Most cases measure a run over seconds, so the groups are ctest's entries,
run side by side, each with a scratch directory and machine of its own.
"""
import datetime
import fcntl
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

# Set by main(): the programs' build directory, and a scratch directory
# that is the simulated disk and holds the machine file.
atsim = scratch = machine_file = env = None
failures = []


def fail(text):
    print("FAIL: " + text)
    failures.append(text)


def com(*parts):
    """A .COM program from byte strings and ints."""
    out = bytearray()
    for part in parts:
        out += bytes([part]) if isinstance(part, int) else part
    return bytes(out)


def write_handle_1(data):
    """Writes data to handle 1 once, then ends with exit code 0."""
    code_length = 18
    at = 0x100 + code_length
    return com(b"\xB4\x40", b"\xBB\x01\x00", b"\xB9", struct.pack("<H", len(data)), b"\xBA", struct.pack("<H", at),
               b"\xCD\x21", b"\xB8\x00\x4C", b"\xCD\x21", data)


# CMOS register 3Fh := 5Ah first, so that the run changes the machine and
# its clock is saved with it.
MARK = b"\xB0\x3F\xE6\x70\xB0\x5A\xE6\x71"
BUSY = com(MARK, b"\xEB\xFE")                                  # jmp $
PORT_LOOP = com(MARK, b"\xE4\x61", b"\xEB\xFC")                # in al, 61h; jmp back
SPEAKER_LOOP = com(MARK, b"\xE4\x61\x34\x03\xE6\x61\xEB\xF8")  # in, xor al 3, out 61h, jmp back
# inc word [patch+1]; jmp patch; patch: mov ax,imm; jmp back: a new
# translation at every turn.
REWRITE_LOOP = com(MARK, b"\xFF\x06\x0F\x01", b"\xEB\x00", b"\xB8\x34\x12", b"\xEB\xF5")
IDLE_HALT = com(MARK, b"\xFB\xF4\xEB\xFC")                     # sti; hlt; jmp back
DEAD_HALT = com(b"\xFA\xF4")                                   # cli; hlt
# mov ah 40h; mov bx 1; mov cx FFFFh; mov dx 0; int 21h; jmp back
OUTPUT_LOOP = com(MARK, b"\xB4\x40\xBB\x01\x00\xB9\xFF\xFF\xBA\x00\x00\xCD\x21\xEB\xF1")
# A title, a clipboard write, a colour, the C1 CSI clearing the screen.
GUEST_SEQUENCES = [b"\x1b]0;PWNED\x07", b"\x1b]52;c;cHduZWQ=\x07", b"\x1b[31mRED", b"\x9b2J"]
ESCAPES = write_handle_1(b"".join(GUEST_SEQUENCES) + b"\r\nEND\tTAB\bX\r\n")


def processes(root):
    """root and its descendants (a supervisor's engine among them)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    tree, grew = {root}, True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grew = True
    return tree


def summed(root, read):
    """read(pid) summed over the process tree; a process gone meanwhile counts nothing."""
    total = 0
    for pid in processes(root):
        try:
            total += read(pid)
        except (OSError, AttributeError):
            pass
    return total


def resident_kb(root):
    def one(pid):
        with open(f"/proc/{pid}/status") as status:
            return int(re.search(r"^VmRSS:\s+(\d+)", status.read(), re.M).group(1))
    return summed(root, one)


def cpu_seconds(root):
    def one(pid):
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    return summed(root, one) / os.sysconf("SC_CLK_TCK")


class Run:
    """atsim run NAME under a fresh 80x25 pseudo-terminal that is its controlling terminal."""

    def __init__(self, name, program):
        with open(os.path.join(scratch, name), "wb") as out:
            out.write(program)
        self.name = name
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.settings_before = termios.tcgetattr(slave)
        self.slave = slave
        self.output = bytearray()
        self.process = subprocess.Popen([atsim, "run", name], cwd=scratch, env=env, stdin=slave, stdout=slave,
                                        stderr=slave, start_new_session=True,
                                        preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk

    def pid(self):
        return self.process.pid

    def type(self, data):
        os.write(self.master, data)

    def wait(self, seconds=5):
        try:
            status = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
            fail(f"{self.name} did not end within {seconds} s")
        time.sleep(0.1)  # the last bytes through the reader
        self.settings_after = termios.tcgetattr(self.slave)
        os.close(self.slave)
        os.close(self.master)
        return status

    def bells(self):
        return bytes(self.output).count(b"\a")

    def text(self):
        return bytes(self.output).decode("utf-8", "replace")


def chord_ends(run, what):
    """Ctrl+] ends the run with its one line, exit 130, the terminal as it was."""
    run.type(b"\x1d")
    status = run.wait()
    if status != 130:
        fail(f"{what}: the stop chord ended it with {status}, not 130")
    if run.text().count("ended by Ctrl+]") != 1:
        fail(f"{what}: not one line for the stop chord: {run.text()[-200:]!r}")
    if run.settings_after != run.settings_before:
        fail(f"{what}: the terminal's settings were not restored")


def saved_clock_ahead():
    """Seconds the saved machine's clock reads ahead of the wall clock."""
    shown = subprocess.run([atsim, "show"], env=env, capture_output=True, text=True).stdout
    if "3Fh: 5A" not in shown:
        fail(f"the run did not save the machine: {shown!r}")
    found = re.search(r"Clock:\s+(\d\d):(\d\d):(\d\d)\s+(\d{4})-(\d\d)-(\d\d)", shown)
    if not found:
        fail(f"atsim show gave no clock: {shown!r}")
        return 0
    h, m, s, year, month, day = map(int, found.groups())
    clock = datetime.datetime(year, month, day, h, m, s)
    return (clock - datetime.datetime.now()).total_seconds()


def reset_machine():
    subprocess.run([atsim, "reset"], env=env, capture_output=True, check=True)


def memory_case(name, program):
    """Memory: programs that once made atsim keep a record of every port
    access, every byte written or every tone, or let the engine keep every
    translation of code that rewrites itself; 32 MB over the run at most."""
    reset_machine()
    run = Run(name, program)
    time.sleep(1.0)
    start_kb = resident_kb(run.pid())
    started = time.monotonic()
    most_kb = start_kb
    while time.monotonic() - started < 4:
        time.sleep(0.25)
        most_kb = max(most_kb, resident_kb(run.pid()))
    seconds = time.monotonic() - started
    print(f"{name}: resident {start_kb // 1024} MB at 1 s, {most_kb // 1024} MB at most over {seconds:.1f} s more")
    if most_kb - start_kb > 32 * 1024:
        fail(f"{name}: resident memory grew by {(most_kb - start_kb) // 1024} MB")
    bells = run.bells()
    chord_ends(run, name)
    if name == "SPEAKER.COM":
        print(f"{name}: {bells} bells in {seconds + 1:.1f} s")
        if not 1 <= bells <= 5 * (seconds + 1) + 1:
            fail(f"{name}: {bells} bells in {seconds + 1:.1f} s, not a few a second")
    elif bells:
        fail(f"{name}: {bells} bells without a tone")
    if saved_clock_ahead() > 1:
        fail(f"{name}: the saved clock runs {saved_clock_ahead():.0f} s ahead of the wall clock")


def halt_cases():
    # A halted program waits for its interrupts in real time: next to no
    # processor time, and the clock that is saved keeps to the wall clock.
    reset_machine()
    run = Run("HALT.COM", IDLE_HALT)
    time.sleep(1.0)
    used = cpu_seconds(run.pid())
    time.sleep(3.0)
    used = cpu_seconds(run.pid()) - used
    print(f"HALT.COM: {used:.2f} s of processor time in 3 s halted")
    if used > 0.3:
        fail(f"HALT.COM used {used:.2f} s of processor time in 3 s halted")
    chord_ends(run, "HALT.COM")
    ahead = saved_clock_ahead()
    print(f"HALT.COM: the saved clock is {ahead:+.1f} s from the wall clock")
    if ahead > 1:
        fail(f"HALT.COM: the saved clock runs {ahead:.0f} s ahead of the wall clock")

    # Halted with interrupts off, the program can never go on: one line, exit 1.
    run = Run("DEADHALT.COM", DEAD_HALT)
    status = run.wait()
    lines = [line for line in run.text().splitlines() if "halted the processor with interrupts off" in line]
    if status != 1 or len(lines) != 1:
        fail(f"CLI HLT ended with {status} and {len(lines)} lines about it: {run.text()[-200:]!r}")
    if run.settings_after != run.settings_before:
        fail("CLI HLT: the terminal's settings were not restored")


def escape_cases():
    # The guest's control sequences reach no terminal as controls, whichever
    # way the program is presented: its own name picks the presentation.
    for name in ["ESCAPES.COM", "RATESET.COM", "KEYSHOW.COM", "CFGWATCH.COM"]:
        run = Run(name, ESCAPES)
        status = run.wait()
        shown = bytes(run.output)
        if status != 0:
            fail(f"{name}: the escapes program ended with {status}: {run.text()[-200:]!r}")
        for sequence in GUEST_SEQUENCES:
            if sequence in shown or sequence.replace(b"\x1b", b"\x9b", 1) in shown:
                fail(f"{name}: the guest's {sequence!r} reached the terminal raw")
        if "PWNED" not in run.text() or "\u2190]0;PWNED" not in run.text():
            fail(f"{name}: the guest's title sequence is not shown as its glyphs: {run.text()[-300:]!r}")
        if name == "RATESET.COM" and b"END\tTAB\bX" not in shown:
            fail(f"{name}: TAB and BS did not reach the terminal as themselves: {run.text()[-100:]!r}")
        if run.bells():
            fail(f"{name}: the guest's BEL in its output rang the bell")
        if run.settings_after != run.settings_before:
            fail(f"{name}: the terminal's settings were not restored")


def busy_cases():
    # A busy program under every presentation ends by the stop chord, after
    # a second of work that would put a clock running ahead seconds ahead.
    for name in ["BUSY.COM", "CFGWATCH.COM", "RATESET.COM", "KEYSHOW.COM"]:
        reset_machine()
        run = Run(name, BUSY)
        time.sleep(1.0)
        chord_ends(run, f"busy {name}")
        ahead = saved_clock_ahead()
        if ahead > 1:
            fail(f"busy {name}: the saved clock runs {ahead:.0f} s ahead of the wall clock")


def file_cases():
    # The lock file through a symbolic link: refused, and the link's target,
    # existing or not, left alone.
    lock = machine_file + ".lock"
    victim = os.path.join(scratch, "victim")
    with open(victim, "w") as out:
        out.write("a user's file\n")
    for target in [victim, os.path.join(scratch, "nowhere")]:
        if os.path.lexists(lock):
            os.remove(lock)
        os.symlink(target, lock)
        result = subprocess.run([atsim, "set", "0x3f", "1"], env=env, capture_output=True, text=True)
        if result.returncode == 0 or "symbolic link" not in result.stderr:
            fail(f"a lock file linked to {target} was not refused: {result.returncode} {result.stderr!r}")
    if open(victim).read() != "a user's file\n":
        fail("the lock through a link changed its target")
    if os.path.lexists(os.path.join(scratch, "nowhere")):
        fail("the lock through a dangling link created its target")
    os.remove(lock)

    # Refusal lines quote a hostile machine file's words and a lock record's
    # name printable.
    reset_machine()
    with open(machine_file, "a") as out:
        out.write("\x1b]0;PWNED\x07 1\n")
    result = subprocess.run([atsim, "show"], env=env, capture_output=True)
    if b"\x1b" in result.stderr or b"\\x1B]0;PWNED\\x07" not in result.stderr:
        fail(f"the machine file's unknown word was not quoted printable: {result.stderr!r}")
    reset_machine()
    with open(lock, "r+b" if os.path.exists(lock) else "w+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        held.truncate(0)
        held.write(b"\x1b[2J\x9bEVIL %d\n" % os.getpid())
        held.flush()
        result = subprocess.run([atsim, "set", "0x3f", "1"], env=env, capture_output=True)
        if b"\x1b" in result.stderr or b"\x9b" in result.stderr or b"\\x1B[2J\\x9BEVIL (process" not in result.stderr:
            fail(f"the lock record's name was not quoted printable: {result.stderr!r}")


# The groups, each one ctest entry (tests/term/CMakeLists.txt asks for
# their names): the memory runs alone, as each takes five seconds.
GROUPS = {
    "ports": lambda: memory_case("PORTS.COM", PORT_LOOP),
    "output": lambda: memory_case("OUTPUT.COM", OUTPUT_LOOP),
    "speaker": lambda: memory_case("SPEAKER.COM", SPEAKER_LOOP),
    "rewrite": lambda: memory_case("REWRITE.COM", REWRITE_LOOP),
    "halt": halt_cases,
    "escapes": escape_cases,
    "busy": busy_cases,
    "files": file_cases,
}


def main(arguments):
    global atsim, scratch, machine_file, env
    if arguments == ["--groups"]:
        print(";".join(GROUPS))
        return 0
    if not arguments or any(group not in GROUPS for group in arguments[1:]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    atsim = os.path.join(os.path.abspath(arguments[0]), "atsim")
    if not os.access(atsim, os.X_OK):
        print(f"skipped: {atsim} is not built")
        return 77
    scratch = tempfile.mkdtemp(prefix="hostile-runs.")
    machine_file = os.path.join(scratch, "machine")
    env = dict(os.environ, ATSIM_MACHINE=machine_file, TERM="xterm")
    # The sanitizers' quarantine keeps freed memory resident by design, and
    # they record the call stack of every allocation: a stack that runs through
    # translated code is a new one each time, so that record alone grows without
    # bound. The bound is on what atsim keeps.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "quarantine_size_mb=0",
                                                 "malloc_context_size=0"]))
    try:
        for group in arguments[1:] or GROUPS:
            GROUPS[group]()
    finally:
        subprocess.run(["rm", "-rf", scratch])
    if failures:
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
