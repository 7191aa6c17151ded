"""The kit's shipped executables on a second DOS machine, DOSBox-X (the
WebAssembly build the page runs, driven by Node): the battery rehearsal
whose restore verifies there, the clock setting read back from the chip,
/? on the four programs, /X on its aliasing chip, CFGWATCH's errorlevels for a missing file and a
failed battery, RATESET's setting and refusal, KEYSHOW on queued keystrokes, and the machine given back after each program.

Where DOSBox-X's chip differs from the datasheet in what the kit sees, the
test says so next to the figure."""

import unittest

import dosboxx_rig
from dos_case import CONFIRMATION, PROGRAMS, QUEUED_KEYSTROKES, SAVE_AND_END, USAGE_LINES, DosTestCase, crlf
from dosbox_rig import bracketed
from dosboxx_rig import Key, Sleep, Snap, WaitFile

CONFIGURATION = range(0x10, 0x40)
# 48 registers cleared in three helper runs: a DOS command line holds 127 characters.
CLEAR_CONFIGURATION = ["CMOSREG W " + " ".join(f"{r:02X} 00" for r in CONFIGURATION[i:i + 16])
                       for i in range(0, 48, 16)]
RESTORED = "     The CMOS RAM has been successfully restored.  You will probably have to"
SCREEN_SETTLED_S = 2.5  # the restore writes and verifies before its message

SESSIONS = {
    # Save; the configuration cleared, as a dead battery leaves it;
    # CFGWATCH finds the difference; the restore (keys really pressed, its
    # success screen copied while it stands); CFGWATCH all clear.
    "rehearsal": dict(commands=[
        SAVE_AND_END, *bracketed("CFGVAULT"),
        "CMOSREG D SAVED.TXT", "COPY CONF.SAV SAVED.SAV > NUL",
        *CLEAR_CONFIGURATION, "CMOSREG D CLEARED.TXT",
        *bracketed("CFGWATCH /E /T:1"),
        "TICKS GO.TXT", *bracketed("CFGVAULT", snap=True),
        "CMOSREG D RESTORED.TXT",
        *bracketed("CFGWATCH /E"),
    ], keys=[WaitFile("GO.TXT", timeout=30), Sleep(1.0), Key("3"),
             Sleep(SCREEN_SETTLED_S), Snap(), Key("Return"), Key("5")], timeout=60),
    # 12:34:56 on 06/15/95, each with Return, then 5.
    "clock": dict(
        commands=[*bracketed("CFGVAULT"), "CMOSREG D CLOCK.TXT"],
        keys=[WaitFile("T0.TXT"), Sleep(0.5), Key("4"),
              *map(Key, ["1", "2", "colon", "3", "4", "colon", "5", "6", "Return"]),
              *map(Key, ["0", "6", "slash", "1", "5", "slash", "9", "5", "Return"]),
              Key("5")]),
    "helps": dict(commands=[
        "CMOSREG D CMOS.TXT",
        *[line for name in PROGRAMS for line in (f"{name} /? > {name}.TXT", "LASTEXIT EXIT.TXT")],
        "CMOSREG D CMOS.TXT"]),
    # CFGWATCH's errorlevels: no file, then each battery bit staged alone.
    "endings": dict(commands=[
        *bracketed("CFGWATCH /E /T:1"), SAVE_AND_END, *bracketed("CFGVAULT"),
        "CMOSREG W 0D 00", "CMOSREG D BATTERY.TXT", *bracketed("CFGWATCH /E /T:1"),
        "CMOSREG W 0D 80 0E 80", "CMOSREG D BATTERY.TXT", *bracketed("CFGWATCH /E /T:1")]),
    # /X on a chip that names 00h-3Fh again at 40h-7Fh.
    "whole": dict(commands=[
        SAVE_AND_END, "CMOSREG D BEFORE.TXT", *bracketed("CFGVAULT /X", "CFGWATCH /X /E /T:1"),
        "CMOSREG D AFTER.TXT"]),
    "keys": dict(commands=bracketed(
        "RATESET 0 0 > SET.TXT", "RATESET 4 0 > RANGE.TXT",
        QUEUED_KEYSTROKES, "KEYSHOW > SHOWN.TXT")),
}


def setUpModule():
    global RESULTS
    needs = dosboxx_rig.missing()
    if needs:
        raise unittest.SkipTest("DOSBox-X tests need " + ", ".join(needs))
    RESULTS = dict(zip(SESSIONS, dosboxx_rig.run_sessions(list(SESSIONS.values()))))


def registers(result, name, index=0):
    return result.cmos(name)[index]


def image(saved):
    return [int(line) for line in saved.split(b"\r\n")[:-1]]


class RehearsalOnDosboxX(DosTestCase):
    def setUp(self):
        self.result = RESULTS["rehearsal"]
        self.assertRanAlone(self.result)

    def test_cfgwatch_finds_the_cleared_chip_then_all_clear_after_the_restore(self):
        self.assertEqual(self.result.exit_codes(), [0, 2, 0, 0])
        self.assertMachineRestored(self.result)
        cleared = registers(self.result, "CLEARED.TXT")
        # DOSBox-X's chip refuses a century of 0 (its log: "invalid century
        # value"): 32h keeps 19h, and 37h, which it mirrors from 32h, too.
        # The datasheet's chip stores any byte there.
        century = {0x32: 0x19, 0x37: 0x19}
        self.assertEqual([cleared[r] for r in CONFIGURATION], [century.get(r, 0) for r in CONFIGURATION])
        box = self.result.screen(index=3)
        self.assertTrue(any("\xc9" in box.rows[row].decode("latin-1") for row in range(25)), "no all-clear box")

    def test_the_restore_verifies_and_says_so_while_its_screen_stands(self):
        (shot,) = self.result.snapshots()  # the one command bracketed with snap=True
        self.assertIn(RESTORED, [shot.text(row).rstrip() for row in range(25)], "\n".join(shot.text(r) for r in range(25)))
        self.assertMenuOnScreen(self.result.screen(index=2))

    def test_the_configuration_registers_equal_conf_sav_after_the_restore(self):
        saved = image(self.result.read("CONF.SAV"))
        self.assertEqual(self.result.read("CONF.SAV"), self.result.read("SAVED.SAV"))
        restored = registers(self.result, "RESTORED.TXT")
        self.assertEqual([restored[r] for r in CONFIGURATION], saved[0x10:0x40])
        # DOSBox-X's chip keeps all eight bits (base memory's 80h in 15h
        # stays), where DOSBox 0.74 keeps seven and never lets it verify.
        self.assertEqual(restored[0x15], 0x80)
        self.assertEqual(saved[0x10:0x40], registers(self.result, "SAVED.TXT")[0x10:0x40])


class WholeCmosOnDosboxX(DosTestCase):
    def test_x_saves_no_confhi_sav_the_check_gives_0_and_the_chip_is_as_before(self):
        result = RESULTS["whole"]
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [0, 0])
        self.assertTrue(result.has("CONF.SAV"))
        self.assertFalse(result.has("CONFHI.SAV"))
        self.assertMachineRestored(result)
        # The clock runs on; every other register is as it was.
        self.assertSetupKept(registers(result, "BEFORE.TXT"), registers(result, "AFTER.TXT"))


class ClockOnDosboxX(DosTestCase):
    def test_the_time_and_date_set_read_back_from_the_chip(self):
        result = RESULTS["clock"]
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [0])
        chip = registers(result, "CLOCK.TXT")
        # Seconds may have ticked on by the time the helper reads the chip.
        self.assertIn(chip[0x00], range(0x56, 0x5A))
        self.assertEqual([chip[0x02], chip[0x04]], [0x34, 0x12])
        self.assertEqual([chip[0x07], chip[0x08], chip[0x09], chip[0x32]], [0x15, 0x06, 0x95, 0x19])
        self.assertEqual(chip[0x06], 5, "15 June 1995 was a Thursday (day 5)")
        self.assertEqual(chip[1:6:2], [0, 0, 0], "the alarm bytes cleared")
        self.assertEqual(chip[0x0B] & 0x80, 0, "the SET bit left on")


class HelpsOnDosboxX(DosTestCase):
    def test_each_help_ends_with_0_names_program_and_version_and_leaves_the_chip(self):
        result = RESULTS["helps"]
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [0] * 4)
        for name in PROGRAMS:
            with self.subTest(program=name):
                self.assertHelpOf(name, result.read(f"{name}.TXT"))
        self.assertSetupKept(*result.cmos("CMOS.TXT"))


class CfgwatchEndingsOnDosboxX(DosTestCase):
    def test_missing_file_3_then_each_battery_bit_alone_1(self):
        result = RESULTS["endings"]
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [3, 0, 1, 1])
        self.assertMachineRestored(result)
        # Register D is read-only on the datasheet's chip (bit 7 set while
        # the battery holds); DOSBox-X, like DOSBox 0.74, stores a 0 there,
        # which is how a battery failure is staged. Unlike DOSBox 0.74 it
        # keeps bit 7 of 0Eh, the BIOS's power-lost flag.
        staged_d, staged_e = result.cmos("BATTERY.TXT")
        self.assertEqual([staged_d[0x0D], staged_e[0x0D], staged_e[0x0E]], [0x00, 0x80, 0x80])


class KeysOnDosboxX(DosTestCase):
    def setUp(self):
        self.result = RESULTS["keys"]
        self.assertRanAlone(self.result)
        self.assertMachineRestored(self.result)

    def test_rateset_sets_on_a_good_line_and_refuses_a_wrong_one(self):
        self.assertEqual(self.result.exit_codes()[:2], [0, 255])
        self.assertEqual(self.result.read("SET.TXT"), crlf([CONFIRMATION]))
        self.assertEqual(self.result.read("RANGE.TXT"), crlf(USAGE_LINES))

    def test_keyshow_shows_queued_keystrokes_and_ends_on_esc(self):
        self.assertEqual(self.result.exit_codes()[2:], [0, 0])
        self.assertQueuedKeystrokesShown(self.result.read("SHOWN.TXT"))


if __name__ == "__main__":
    unittest.main()
