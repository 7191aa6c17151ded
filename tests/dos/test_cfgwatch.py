"""CFGWATCH.EXE on DOS: the all-clear box below what stands on the screen,
with a CONF.SAV that CFGVAULT.EXE saved in the same machine; the four alarm
reports, each ended by a real key press; exit code 0 every time and the
machine given back as it was.

The screens are the golden screens of the host scenarios
(tests/fixtures/cfgwatch), so both machines are held to the same rows."""

import pathlib
import unittest

import dosbox_rig
from dos_case import SAVE_AND_END, DosTestCase
from dosbox_rig import Key, Sleep, WaitScreen, bracketed, run_session, run_sessions

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "cfgwatch"

ESCAPE_KEYSTROKE = "011B"

# The eight tones of a verdict last 40 ticks (about 2.2 s), the two of the
# trap 10. The box is drawn as the last tone starts, and a key then would
# end the report with that tone cut short; the tests count the whole
# alarm, so the key waits out that tone's 5 ticks (0.27 s) after the box's
# bottom frame stands. Nothing on the screen shows the tone's end.
LAST_TONE_S = 0.6
VERDICT_ALARM_TICKS = 40
TRAP_ALARM_TICKS = 10
ALL_CLEAR_MOST_TICKS = 3  # no tone, no wait: only loading and reading the file

CONFIGURATION_LINE_40 = 40  # line 41 of the file holds register 40 (28h)


def fixture_rows(name):
    """The fixture's lines as screen rows: code page 437, 80 wide."""
    lines = (FIXTURES / f"{name}.txt").read_text(encoding="utf-8").split("\n")[:-1]
    return [line.encode("cp437").ljust(80) for line in lines]


def file_lines(saved):
    return saved.split(b"\r\n")[:-1]


def file_of(lines):
    return b"".join(line + b"\r\n" for line in lines)


def box_drawn(name):
    """A wait until the fixture's last row that is not blank stands."""
    rows = fixture_rows(name)
    last = max(number for number, row in enumerate(rows) if row.strip())
    return WaitScreen(last, rows[last].decode("cp437").rstrip())


def report(commands, files, name):
    """A session of a report that a real key press ends."""
    return dict(commands=commands, files=files, keys=[box_drawn(name), Sleep(LAST_TONE_S), Key("space")])


class CfgwatchOnDos(DosTestCase):
    @classmethod
    def setUpClass(cls):
        missing = [name for name in ("CFGWATCH", "CFGVAULT", "KEYPUSH", "CMOSREG", "KEYSHOW")
                   if not dosbox_rig.executable(name).exists()]
        if missing:
            raise unittest.SkipTest(", ".join(missing) + " not built yet")
        # DOSBox rebuilds the same CMOS at every start, so this session's
        # saved file matches the chip of every later session too.
        cls.all_clear = run_session([SAVE_AND_END, "CFGVAULT", "cls", "echo BEFORE", *bracketed("CFGWATCH")])
        cls.saved = cls.all_clear.read("CONF.SAV")
        lines = file_lines(cls.saved)
        lines[CONFIGURATION_LINE_40] = str(int(lines[CONFIGURATION_LINE_40]) ^ 1).encode()
        reports = {
            "battery": report(["CMOSREG W 0D 00", *bracketed("CFGWATCH"), "KEYPUSH " + ESCAPE_KEYSTROKE,
                               "KEYSHOW > SHOWN.TXT"], {"CONF.SAV": cls.saved}, "battery"),
            "mismatch": report(bracketed("CFGWATCH"), {"CONF.SAV": file_of(lines)}, "mismatch"),
            "missing_file": report(bracketed("CFGWATCH"), {}, "missing_file"),
            "general_error": report(bracketed("CFGWATCH"), {"CONF.SAV": file_of(file_lines(cls.saved)[:63])},
                                    "general_error"),
        }
        cls.reports = dict(zip(reports, run_sessions(list(reports.values()))))

    def assertScreen(self, screen, name):
        expected = fixture_rows(name)
        for number, (want, got) in enumerate(zip(expected, screen.rows), start=1):
            with self.subTest(screen=name, row=number):
                self.assertEqual(got, want)

    def test_all_clear_box_goes_below_the_previous_output_at_once(self):
        result = self.all_clear
        self.assertRanAlone(result)
        self.assertEqual(len(file_lines(self.saved)), 64)
        self.assertEqual(result.exit_codes(), [0])
        screen = result.screen()
        self.assertEqual(screen.text(0).rstrip(), "BEFORE")
        box = fixture_rows("all_clear")
        self.assertEqual(screen.rows[1:10], box)
        self.assertEqual(screen.rows[10:], [b" " * 80] * 15)
        self.assertEqual(screen.cursor, (10, 0))
        self.assertLessEqual(self.elapsed_ticks(result), ALL_CLEAR_MOST_TICKS)
        self.assertMachineRestored(result)

    def assertReport(self, name, alarm_ticks, cursor_row):
        result = self.reports[name]
        self.assertRanAlone(result)  # an overrun: the key did not end the wait
        self.assertEqual(result.exit_codes(), [0])
        screen = result.screen()
        self.assertScreen(screen, name)
        self.assertEqual(screen.cursor, (cursor_row, 0))
        self.assertGreaterEqual(self.elapsed_ticks(result), alarm_ticks)
        self.assertMachineRestored(result)
        return result

    def test_battery_failure_staged_in_register_d_ends_on_a_real_key_that_stays_for_the_next_program(self):
        result = self.assertReport("battery", VERDICT_ALARM_TICKS, 13)
        shown = result.read("SHOWN.TXT")
        self.assertIn(b"3920H", shown, "the space that ended the wait was not left in the buffer")
        self.assertLess(shown.index(b"3920H"), shown.index(b"011BH"))

    def test_file_differing_in_register_40_gives_the_mismatch_report(self):
        self.assertReport("mismatch", VERDICT_ALARM_TICKS, 17)

    def test_no_file_gives_the_missing_file_report(self):
        self.assertReport("missing_file", TRAP_ALARM_TICKS, 13)

    def test_file_of_63_numbers_gives_the_general_error_report(self):
        self.assertReport("general_error", TRAP_ALARM_TICKS, 13)


if __name__ == "__main__":
    unittest.main()
