"""RATESET.EXE and KEYSHOW.EXE on DOS: RATESET's usage screen and its
confirmation, with their exit codes and CR LF line ends, and its word
splitting on a real command tail; KEYSHOW's header and value lines for
keystrokes queued before it starts and for keys really pressed."""

import unittest

from dos_case import (CONFIRMATION, KEYSHOW_HEADER, QUEUED_KEYSTROKES, USAGE_LINES, DosTestCase, crlf, run_built,
                      value_line)
from dosbox_rig import Key, WaitScreen, bracketed

HEADER_DRAWN = WaitScreen(len(KEYSHOW_HEADER) - 1, KEYSHOW_HEADER[-1])

# name: (the executables it needs, run_session's arguments)
SESSIONS = {
    "rateset": (("RATESET",), dict(commands=bracketed(
        "RATESET",                    # the usage screen on the console
        "RATESET > USAGE.TXT",
        "RATESET 0 0 > SET.TXT",
        'RATESET "2" 31 > QUOTED.TXT',  # a quoted digit is the word 2
        'RATESET "1 2" > ONEWORD.TXT',  # two numbers in one pair of quotes: one word
        "RATESET 4 0 > RANGE.TXT",
    ))),
    "queued": (("KEYSHOW", "KEYPUSH"), dict(commands=bracketed(QUEUED_KEYSTROKES, "KEYSHOW > SHOWN.TXT"))),
    # The keys go once KEYSHOW's header stands, so it reads them as presses.
    "pressed": (("KEYSHOW",), dict(commands=bracketed("KEYSHOW"),
                                  keys=[HEADER_DRAWN, Key("a"), Key("F11"), Key("Escape")])),
}
RESULTS = {}


def setUpModule():
    RESULTS.update(run_built(SESSIONS))


class RatesetOnDos(DosTestCase):
    def setUp(self):
        self.require("RATESET")
        self.result = RESULTS["rateset"]
        self.assertRanAlone(self.result)

    def test_exit_codes(self):
        self.assertEqual(self.result.exit_codes(), [255, 255, 0, 0, 255, 255])
        self.assertMachineRestored(self.result)

    def test_no_arguments_write_the_19_usage_lines_with_cr_lf(self):
        self.assertEqual(self.result.read("USAGE.TXT"), crlf(USAGE_LINES))
        screen = self.result.screen(index=0)
        self.assertEqual([screen.text(row).rstrip() for row in range(19)], USAGE_LINES)
        self.assertEqual(screen.cursor, (19, 0))

    def test_valid_codes_write_the_confirmation(self):
        self.assertEqual(self.result.read("SET.TXT"), crlf([CONFIRMATION]))
        self.assertEqual(self.result.read("QUOTED.TXT"), crlf([CONFIRMATION]))

    def test_a_wrong_command_line_writes_the_usage_screen(self):
        self.assertEqual(self.result.read("ONEWORD.TXT"), crlf(USAGE_LINES))
        self.assertEqual(self.result.read("RANGE.TXT"), crlf(USAGE_LINES))


class KeyshowOnDos(DosTestCase):
    def test_queued_keystrokes_one_line_each_and_f11_dropped_by_the_old_service(self):
        self.require("KEYSHOW", "KEYPUSH")
        result = RESULTS["queued"]
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [0, 0])
        self.assertQueuedKeystrokesShown(result.read("SHOWN.TXT"))
        self.assertMachineRestored(result)

    def test_keys_pressed_end_with_esc_and_the_last_line_stays(self):
        self.require("KEYSHOW")
        result = RESULTS["pressed"]
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [0])
        screen = result.screen()
        self.assertEqual([screen.text(row).rstrip() for row in range(9)], KEYSHOW_HEADER)
        self.assertEqual(screen.rows[9], value_line(0x011B, 0x011B, 0x011B).ljust(80))
        self.assertEqual(screen.cursor, (9, 41))
        self.assertMachineRestored(result)


if __name__ == "__main__":
    unittest.main()
