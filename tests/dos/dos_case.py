"""What the DOS test cases of both DOS machines (DOSBox here, DOSBox-X in
tests/dosboxx) share: skipping when an executable is not built yet, the
keystrokes queued for the programs, and the assertions both machines are
held to: the machine given back as found, a run within its bound,
CFGVAULT's menu, the help of a program, the chip's setup left alone,
RATESET's answers and KEYSHOW's lines.

Both runners put this folder on Python's path: script/test-dos runs here,
script/test-dosboxx names it in PYTHONPATH."""

import re
import unittest

import dosbox_rig
from dosbox_rig import WaitScreen

PROGRAMS = dosbox_rig.PROGRAMS
VERSION = re.search(r'^constexpr std::string_view version = "([^"]+)";$',
                    (dosbox_rig.ROOT / "platform" / "version.h").read_text(), re.M).group(1)
KEY_FIXTURES = dosbox_rig.ROOT / "tests" / "fixtures" / "keys"

# Ticks in the 3-second timed wait of a title screen (18.2 a second, rounded).
THREE_SECONDS_TICKS = 55

# CFGVAULT's title stands, and its timed wait runs, once its last line of
# text is drawn.
TITLE_DRAWN = WaitScreen(20, "      Free software under the MIT licence: copy it and pass it on.")

# Keystroke words queued for CFGVAULT: menu key 2 (save), any key for its
# success screen, menu key 5 (end).
SAVE_AND_END = "KEYPUSH 0332 3920 0635"

# Registers a dump may show changed by themselves: the clock and calendar
# (read live), register A's update flag and register C.
LIVE_REGISTERS = frozenset({0x00, 0x02, 0x04, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0C})

USAGE_LINES = (KEY_FIXTURES / "rateset_usage.txt").read_text().splitlines()
CONFIRMATION = "New keyboard typematic values have been set"
KEYSHOW_HEADER = (KEY_FIXTURES / "keyshow_header.txt").read_text().splitlines()
# Queued before KEYSHOW starts: a, F11 (which the old service drops), up, Esc.
QUEUED_KEYSTROKES = "KEYPUSH 1E61 8500 4800 011B"

BLANKS_9 = b" " * 9


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def value_line(buffer_code, new_code, old_code):
    return f"   {buffer_code:04X}H          {new_code:04X}H          {old_code:04X}H   ".encode("cp437")


def menu_rows():
    """The 25 rows of CFGVAULT's menu in code page 437, each 80 wide."""
    rows = [
        b"",
        BLANKS_9 + b"\xC9" + b"\xCD" * 57 + b"\xBB",
        BLANKS_9 + b"\xBA" + b" " * 11 + b"CMOS RAM Save/Restore Program" + b" " * 17 + b"\xBA",
        None,  # the subtitle line: checked by its frame, its words are the program's own
        BLANKS_9 + b"\xC8" + b"\xCD" * 57 + b"\xBC",
        b"",
        b"          Desired Function:",
        b"",
        b"          1: About the CMOS RAM",
        b"          2: Save the contents of your CMOS RAM to a disk file",
        b"          3: Restore the CMOS RAM from the disk file",
        b"          4: Set the CMOS clock     ",
        b"          5: Exit",
    ]
    rows += [b""] * (25 - len(rows))
    return [row if row is None else row.ljust(80) for row in rows]


def settled(dump):
    """A register dump without the registers that change by themselves."""
    return [value for register, value in enumerate(dump) if register not in LIVE_REGISTERS]


def run_built(table):
    """Runs the sessions of the table whose executables are built, all at
    once: {name: (the executables it needs, run_session's arguments or a
    function that makes them)}. Returns {name: Result} for those that ran;
    the tests of the others skip through DosTestCase.require."""
    ready = {name: arguments() if callable(arguments) else arguments
             for name, (needs, arguments) in table.items()
             if all(dosbox_rig.executable(need).exists() for need in needs)}
    return dict(zip(ready, dosbox_rig.run_sessions(list(ready.values()))))


class DosTestCase(unittest.TestCase):
    def require(self, *names):
        """Skips the test while one of the executables does not exist yet."""
        missing = [name for name in names if not dosbox_rig.executable(name).exists()]
        if missing:
            self.skipTest(", ".join(f"build/dos/{name}.EXE" for name in missing)
                          + " not built yet (its sources have not landed)")

    def assertMachineRestored(self, result):
        """Vectors before and after each bracketed command are the same, and
        the speaker gate is off after it."""
        records = result.vectors()
        self.assertEqual(len(records) % 2, 0, records)
        for before, after in zip(records[0::2], records[1::2]):
            self.assertEqual(before, after, "interrupt vectors changed")
            self.assertEqual(after["61"], "0", "speaker gate left on")

    def assertRanAlone(self, result):
        self.assertFalse(result.timed_out, "DOSBox overran its bound:\n" + result.log)

    def elapsed_ticks(self, result):
        before, after = result.ticks()[:2]
        return after - before

    def assertMenuOnScreen(self, screen):
        for number, (expected, actual) in enumerate(zip(menu_rows(), screen.rows), start=1):
            with self.subTest(row=number):
                if expected is None:
                    self.assertEqual(actual[:10], BLANKS_9 + b"\xBA")
                    self.assertEqual(actual[67:], b"\xBA".ljust(13))
                    self.assertNotIn(b"\xBA", actual[10:67])
                else:
                    self.assertEqual(actual, expected)
        self.assertEqual(screen.cursor, (14, 0), "cursor not on the row after the menu's last line")

    def assertHelpOf(self, name, text):
        """The help names the program and the kit's version and ends its last line."""
        self.assertTrue(text.startswith(f"{name} {VERSION} - ".encode()), text[:80])
        self.assertTrue(text.endswith(b"\r\n"))

    def assertSetupKept(self, before, after):
        """Two register dumps agree but for what the chip changes by itself."""
        self.assertEqual(settled(after), settled(before))

    def assertQueuedKeystrokesShown(self, shown):
        """KEYSHOW's file after QUEUED_KEYSTROKES: one line each, the F11
        dropped by the old service and the key behind it read, Esc last."""
        self.assertEqual(shown, crlf(KEYSHOW_HEADER) + value_line(0x1E61, 0x1E61, 0x1E61)
                         + value_line(0x8500, 0x8500, 0x4800) + value_line(0x011B, 0x011B, 0x011B))
