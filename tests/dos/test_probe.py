"""The machine layer on its own, through the probe program: screen, CMOS
ports, tones timed by the timer hook, key presses seen by the keyboard
hook, file services, standard output, command tail and exit code."""

import unittest

from dos_case import DosTestCase, run_built
from dosbox_rig import Key, WaitScreen, bracketed

PROBE_EXIT_CODE = 7

# The probe waits for a key press once its tone line stands.
SESSIONS = {"headless": (("PROBE",), dict(commands=bracketed("PROBE 3"))),
            "pressed": (("PROBE",), dict(commands=bracketed("PROBE 90"), keys=[WaitScreen(3, "TONE "), Key("a")]))}
RESULTS = {}


def setUpModule():
    RESULTS.update(run_built(SESSIONS))


class ProbeHeadless(DosTestCase):
    def setUp(self):
        self.require("PROBE")
        self.result = RESULTS["headless"]

    def row(self, number):
        return self.result.screen().text(number - 1).rstrip()

    def test_ends_with_its_exit_code_and_gives_the_machine_back(self):
        self.assertRanAlone(self.result)
        self.assertEqual(self.result.exit_codes(), [PROBE_EXIT_CODE])
        self.assertMachineRestored(self.result)

    def test_screen_lines_and_output_area(self):
        self.assertEqual(self.row(1), "PROBE layer check")
        self.assertEqual(self.row(2), "TAIL=[ 3] MODE=03 ROWS=25 FLAGS3=10")
        self.assertEqual(self.row(7), "PROBE done")
        self.assertEqual(self.row(8), "STDOUT ok")  # standard output lands behind the last line
        self.assertEqual(self.result.screen().cursor, (8, 0))

    def test_cmos_defaults_read_through_the_ports(self):
        self.assertEqual(self.row(3), "CMOS 0A=26 0B=02 0D=80")

    def test_tones_end_by_themselves_after_their_ticks(self):
        # A tone started between two ticks ends on its fourth tick: 3 or 4 ticks of waiting.
        words = self.row(4).split()
        self.assertEqual(words[0], "TONE")
        for ticks, state in ((words[1], words[2]), (words[3], words[4])):
            self.assertIn(ticks, ("ticks=3", "ticks=4"))
            self.assertEqual(state, "ended")
        self.assertEqual(words[5], "gate=0")

    def test_wait_without_keys_sees_no_press(self):
        self.assertEqual(self.row(5), "WAIT presses=0 key=none")

    def test_file_services_and_their_errors(self):
        self.assertEqual(self.row(6), "FILE new=0 write=5/0 seek=0@1 read=4:ello close=0 rename=0 nofile=2 badh=6")
        self.assertTrue(self.result.has("PROBE2.TXT"))
        self.assertFalse(self.result.has("PROBE.TXT"))


class ProbeKeyPress(DosTestCase):
    def test_a_real_key_press_is_counted_and_its_keystroke_read(self):
        self.require("PROBE")
        result = RESULTS["pressed"]
        self.assertRanAlone(result)
        self.assertEqual(result.screen().text(4).rstrip(), "WAIT presses=1 key=1E61")
        self.assertLess(self.elapsed_ticks(result), 60, "the press did not end the 90-tick wait")
        self.assertEqual(result.exit_codes(), [PROBE_EXIT_CODE])
        self.assertMachineRestored(result)


if __name__ == "__main__":
    unittest.main()
