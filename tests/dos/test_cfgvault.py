"""CFGVAULT.EXE on DOS: title, then the menu drawn row by row as it must
stand, key 5 ending the program with exit code 0 and the menu left on the
screen, and the machine given back as it was."""

import unittest

import dosbox_rig
from dos_case import THREE_SECONDS_TICKS, TITLE_DRAWN, DosTestCase
from dosbox_rig import Key, bracketed, run_sessions

DIGIT_5_KEYSTROKE = "0635"  # scan code 06h, character "5"

# A keystroke queued before the start is no key press: the title waits its
# full time, then the menu loop takes the 5.
QUEUED_SETUPS = [
    ("colour adapter", "svga_s3", [], 0x03),
    ("monochrome adapter", "hercules", [], 0x07),
    ("DOS 2.10", "svga_s3", ["ver set 2 10"], 0x03),
]
SESSIONS = [dict(commands=[*before, "KEYPUSH " + DIGIT_5_KEYSTROKE, *bracketed("CFGVAULT")], machine=machine)
            for _, machine, before, _ in QUEUED_SETUPS]
# A 5 really pressed while the title stands.
SESSIONS.append(dict(commands=bracketed("CFGVAULT"), keys=[TITLE_DRAWN, Key("5")]))


class CfgvaultMenu(DosTestCase):
    @classmethod
    def setUpClass(cls):
        cls.results = []
        if dosbox_rig.executable("CFGVAULT").exists():
            cls.results = run_sessions(SESSIONS)

    def test_title_runs_its_three_seconds_then_key_5_from_the_buffer_ends_at_the_menu(self):
        self.require("CFGVAULT", "KEYPUSH")
        for (name, _, _, mode), result in zip(QUEUED_SETUPS, self.results):
            with self.subTest(name):
                self.assertRanAlone(result)
                self.assertEqual(result.exit_codes(), [0])
                self.assertEqual(result.screen().mode, mode)
                self.assertMenuOnScreen(result.screen())
                self.assertGreaterEqual(self.elapsed_ticks(result), THREE_SECONDS_TICKS)
                self.assertMachineRestored(result)

    def test_5_pressed_during_the_title_ends_the_wait_and_is_read_by_the_menu(self):
        self.require("CFGVAULT")
        result = self.results[-1]
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [0])
        self.assertMenuOnScreen(result.screen())
        self.assertLess(self.elapsed_ticks(result), THREE_SECONDS_TICKS - 10, "the key press did not end the title")
        self.assertMachineRestored(result)


if __name__ == "__main__":
    unittest.main()
