"""RATESET.EXE and KEYSHOW.EXE on DOS: RATESET's usage screen and its
confirmation, with their exit codes and CR LF line ends, and its word
splitting on a real command tail; KEYSHOW's header and value lines for
keystrokes queued before it starts and for keys really pressed."""

import unittest

import dosbox_rig
from dos_case import DosTestCase
from dosbox_rig import Key, Sleep, WaitFile, bracketed, run_session

FIXTURES = dosbox_rig.ROOT / "tests" / "fixtures" / "keys"
USAGE_LINES = (FIXTURES / "rateset_usage.txt").read_text().splitlines()
CONFIRMATION = "New keyboard typematic values have been set"

KEYSHOW_HEADER = (FIXTURES / "keyshow_header.txt").read_text().splitlines()


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def value_line(buffer_code, new_code, old_code):
    return f"   {buffer_code:04X}H          {new_code:04X}H          {old_code:04X}H   ".encode("cp437")


class RatesetOnDos(DosTestCase):
    @classmethod
    def setUpClass(cls):
        cls.result = None
        if dosbox_rig.executable("RATESET").exists():
            cls.result = run_session(bracketed(
                "RATESET",                    # the usage screen on the console
                "RATESET > USAGE.TXT",
                "RATESET 0 0 > SET.TXT",
                'RATESET "2" 31 > QUOTED.TXT',  # a quoted digit is the word 2
                'RATESET "1 2" > ONEWORD.TXT',  # two numbers in one pair of quotes: one word
                "RATESET 4 0 > RANGE.TXT",
            ))

    def setUp(self):
        self.require("RATESET")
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
        result = run_session(bracketed("KEYPUSH 1E61 8500 4800 011B", "KEYSHOW > SHOWN.TXT"))
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [0, 0])
        self.assertEqual(result.read("SHOWN.TXT"),
                         crlf(KEYSHOW_HEADER) + value_line(0x1E61, 0x1E61, 0x1E61)
                         + value_line(0x8500, 0x8500, 0x4800)  # F11 dropped, the key behind it read
                         + value_line(0x011B, 0x011B, 0x011B))
        self.assertMachineRestored(result)

    def test_keys_pressed_end_with_esc_and_the_last_line_stays(self):
        self.require("KEYSHOW")
        result = run_session(bracketed("KEYSHOW"),
                             keys=[WaitFile("T0.TXT"), Sleep(0.6), Key("a"), Key("F11"), Key("Escape")])
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [0])
        screen = result.screen()
        self.assertEqual([screen.text(row).rstrip() for row in range(9)], KEYSHOW_HEADER)
        self.assertEqual(screen.rows[9], value_line(0x011B, 0x011B, 0x011B).ljust(80))
        self.assertEqual(screen.cursor, (9, 41))
        self.assertMachineRestored(result)


if __name__ == "__main__":
    unittest.main()
