"""CFGVAULT.EXE on DOS: title, then the menu drawn row by row as it must
stand, key 5 ending the program with exit code 0 and the menu left on the
screen, and the machine given back as it was."""

import unittest

from dos_case import THREE_SECONDS_TICKS, DosTestCase
from dosbox_rig import Key, Sleep, WaitFile, bracketed, run_session, run_sessions

DIGIT_5_KEYSTROKE = "0635"  # scan code 06h, character "5"

BLANKS_9 = b" " * 9


def menu_rows():
    """The 25 rows of the menu screen in code page 437, each 80 wide."""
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


class CfgvaultMenu(DosTestCase):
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

    def test_title_runs_its_three_seconds_then_key_5_from_the_buffer_ends_at_the_menu(self):
        self.require("CFGVAULT", "KEYPUSH")
        # A keystroke queued before the start is no key press: the title waits
        # its full time, then the menu loop takes the 5.
        setups = [
            ("colour adapter", "svga_s3", [], 0x03),
            ("monochrome adapter", "hercules", [], 0x07),
            ("DOS 2.10", "svga_s3", ["ver set 2 10"], 0x03),
        ]
        results = run_sessions([
            dict(commands=[*before, "KEYPUSH " + DIGIT_5_KEYSTROKE, *bracketed("CFGVAULT")], machine=machine)
            for _, machine, before, _ in setups])
        for (name, _, _, mode), result in zip(setups, results):
            with self.subTest(name):
                self.assertRanAlone(result)
                self.assertEqual(result.exit_codes(), [0])
                self.assertEqual(result.screen().mode, mode)
                self.assertMenuOnScreen(result.screen())
                self.assertGreaterEqual(self.elapsed_ticks(result), THREE_SECONDS_TICKS)
                self.assertMachineRestored(result)

    def test_5_pressed_during_the_title_ends_the_wait_and_is_read_by_the_menu(self):
        self.require("CFGVAULT")
        result = run_session(bracketed("CFGVAULT"), keys=[WaitFile("T0.TXT"), Sleep(0.8), Key("5")])
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [0])
        self.assertMenuOnScreen(result.screen())
        self.assertLess(self.elapsed_ticks(result), THREE_SECONDS_TICKS - 10, "the key press did not end the title")
        self.assertMachineRestored(result)


if __name__ == "__main__":
    unittest.main()
