"""CFGVAULT.EXE's four operations on DOS: the save into a fresh folder and
over a file already there (declined, refused, replaced), the restore that
DOSBox's chip never lets verify, the missing-file alarm, the clock setting
and the About pages.

Every operation ends by drawing the menu again, so what it did is read
from the files it left, the chip, the tick count and the exit code, and
the keys are chosen so that a screen that took one key too many or too few
shows: a key meant for a message screen reaches the menu and starts a save,
or the final 5 is eaten by a message screen and the run overruns its bound.
The message screens themselves are copied while CFGVAULT waits on them by
SNAPTSR, in sessions whose keys (and the Shift chord that takes a copy)
are really pressed."""

import re
import unittest

import dosbox_rig
from dos_case import LIVE_REGISTERS, THREE_SECONDS_TICKS, TITLE_DRAWN, DosTestCase
from dosbox_rig import Key, Snap, WaitScreen, bracketed, run_sessions

# Keystroke words as the BIOS stores them: scan code, then character.
# Queued before the start they are no key presses, so the title waits its
# three seconds and the menu then reads them one by one.
KEYSTROKES = {"1": "0231", "2": "0332", "3": "0433", "5": "0635",
              "n": "316E", "y": "1579", "Return": "1C0D", "F1": "3B00"}

STATUS_B = 0x0B
SET_BIT = 0x80

ALARM_SAVED = "01 11 03 22 05 33"     # alarm bytes while the save runs
ALARM_CHANGED = "01 44 03 55 05 66"   # and before the restore puts them back

IMAGE_LINES = re.compile(rb"((0|[1-9][0-9]*)\r\n){64}")

# A valid image no save on DOSBox would write (line 14, register 0Dh, holds 230).
PREPARED_IMAGE = b"".join(b"%d\r\n" % ((number * 37 + 5) % 256) for number in range(64))

# The missing-file alarm's six tones last 5 ticks each; the program waits
# out five of them, the sixth sounds while the text is written.
MISSING_FILE_ALARM_TICKS = 5 * 5


def keypush(*names):
    return "KEYPUSH " + " ".join(KEYSTROKES[name] for name in names)


def chip_dump(result, name):
    """The registers of the one CMOSREG D line in the file, 00h to 3Fh."""
    (registers,) = result.cmos(name)
    if len(registers) != 64:
        raise AssertionError(f"{name} holds {len(registers)} registers, not 64")
    return registers


def run_ticks(result, run):
    """Ticks from just before the run-th bracketed command to just after it."""
    ticks = result.ticks()
    return ticks[2 * run + 1] - ticks[2 * run]


# The key line of each message screen: row (from 0) and text.
SUCCESS_SCREEN = (2, "     The CMOS RAM has been saved to the file CONF.SAV.  Don't erase this")
REFUSAL_SCREEN = (2, "     First quit the program and fix the problem you had before!")
DISK_ERROR_SCREEN = (2, "     There was an error in the data written to the disk.  Check to make ")
MISSING_FILE_SCREEN = (2, "     Uh-oh!!  You've got a problem!!")
ABOUT_PAGE_1 = (1, "     What is the CMOS RAM?  And why should I back it up?")
OVERWRITE_QUESTION = (3, "     The file CONF.SAV exists already.  Are you sure you want to change it?")


def snapped(*steps):
    """Keys for one CFGVAULT run under SNAPTSR: the first key ends the title
    and is read by the menu, then the steps, then 5 ends the run."""
    return [TITLE_DRAWN, *steps, Key("5")]


def snap(screen):
    """The screen's copy, taken once its key line stands (the missing-file
    text comes after six tones, the disk-error screen after five passes)."""
    return [WaitScreen(*screen), Snap()]


# Sessions whose screens are copied, and the screens in the order taken.
SNAPPED_SESSIONS = {
    # No CONF.SAV: the restore gives the alarm; the first save writes the
    # file unasked, the second is refused; a restore from the new file then
    # ends in the disk-error screen, as DOSBox's chip never verifies (see
    # test_restore_writes_the_chip_and_leaves_file_and_register_b).
    "screens": (dict(commands=bracketed("CFGVAULT", snap=True), timeout=40, keys=snapped(
        Key("3"), *snap(MISSING_FILE_SCREEN), Key("Return"),
        Key("2"), *snap(SUCCESS_SCREEN), Key("Return"),
        Key("2"), *snap(REFUSAL_SCREEN), Key("Return"),
        Key("3"), *snap(DISK_ERROR_SCREEN), Key("Return"))),
        [MISSING_FILE_SCREEN, SUCCESS_SCREEN, REFUSAL_SCREEN, DISK_ERROR_SCREEN]),
    # The first About page, then the four keys that lead back to the menu.
    "about_page": (dict(commands=bracketed("CFGVAULT", snap=True),
                        keys=snapped(Key("1"), *snap(ABOUT_PAGE_1), *[Key("Return")] * 4)),
                   [ABOUT_PAGE_1]),
    "question": (dict(commands=bracketed("CFGVAULT", snap=True), files={"CONF.SAV": PREPARED_IMAGE},
                      keys=snapped(Key("2"), *snap(OVERWRITE_QUESTION), Key("n"))),
                 [OVERWRITE_QUESTION]),
}

SESSIONS = {
    # No CONF.SAV: key 3 gives the missing-file alarm, then the first save
    # of the run writes the file without a question; a second CFGVAULT
    # restores from it, with the alarm bytes changed in between.
    "fresh": dict(commands=[
        "CMOSREG W " + ALARM_SAVED,
        keypush("3", "Return", "2", "Return", "5"),
        *bracketed("CFGVAULT"),
        "CMOSREG D SAVED.TXT",
        "COPY CONF.SAV SAVED.SAV > NUL",
        "CMOSREG W " + ALARM_CHANGED,
        keypush("3", "Return", "5"),
        *bracketed("CFGVAULT"),
        "CMOSREG D RESTORED.TXT",
    ]),
    # CONF.SAV there: "n" declines; the second key 2 of the run is refused,
    # so the "y" behind it only ends the refusal screen. A new run replaces it.
    "prepared": dict(files={"CONF.SAV": PREPARED_IMAGE}, commands=[
        keypush("2", "n", "2", "y", "5"),
        *bracketed("CFGVAULT"),
        "COPY CONF.SAV KEPT.SAV > NUL",
        keypush("2", "y", "Return", "5"),
        *bracketed("CFGVAULT"),
        "CMOSREG D REPLACED.TXT",
    ]),
    # A directory named CONF.SAV: the save asks DOS what it is and refuses
    # with the disk-error screen, which the "y" ends; it is never asked
    # the overwrite question nor moved aside as CFGVAULT.OLD.
    "directory": dict(commands=[
        "MD CONF.SAV",
        "MD CONF.SAV\\KEEP",
        keypush("2", "y", "Return", "5"),
        *bracketed("CFGVAULT"),
    ]),
    # Four pages, one turned by an extended key. A page too few hands a "2"
    # to the menu, which then saves; a page too many eats the 5.
    "about": dict(commands=[keypush("1", "F1", "2", "2", "2", "5"), *bracketed("CFGVAULT")]),
    # Keys really pressed: the 4 ends the title and is read by the menu;
    # then 12:34:56 and 06/15/95, each with Return. Were either refused, the
    # range-error screen would eat the 5.
    "clock": dict(
        commands=["CMOSREG W " + ALARM_SAVED, *bracketed("CFGVAULT"), "CMOSREG D CLOCK.TXT"],
        keys=[TITLE_DRAWN, Key("4"),
              *map(Key, ["1", "2", "colon", "3", "4", "colon", "5", "6", "Return"]),
              *map(Key, ["0", "6", "slash", "1", "5", "slash", "9", "5", "Return"]),
              Key("5")]),
    **{name: arguments for name, (arguments, _) in SNAPPED_SESSIONS.items()},
}


class CfgvaultOperations(DosTestCase):
    @classmethod
    def setUpClass(cls):
        cls.results = {}
        if dosbox_rig.executable("CFGVAULT").exists():
            cls.results = dict(zip(SESSIONS, run_sessions(list(SESSIONS.values()))))

    def session(self, name):
        self.require("CFGVAULT", "CMOSREG", "KEYPUSH")
        result = self.results[name]
        self.assertRanAlone(result)
        self.assertMachineRestored(result)
        return result

    def assertEndedAtTheMenu(self, result, runs):
        self.assertEqual(result.exit_codes(), [0] * runs)
        for run in range(runs):
            with self.subTest(run=run):
                self.assertMenuOnScreen(result.screen(index=run))

    def assertNoTemporaryCopies(self, result):
        self.assertFalse(result.has("CFGVAULT.NEW"), "new copy left behind")
        self.assertFalse(result.has("CFGVAULT.OLD"), "old copy left behind")

    def assertImageOfChip(self, image, registers):
        """The image file holds the chip's registers as dumped right after it
        was written; register B's line as it stood outside the update hold."""
        self.assertRegex(image, IMAGE_LINES, "not 64 CR LF lines of plain decimals")
        numbers = [int(line) for line in image.split(b"\r\n")[:-1]]
        for number in sorted(set(range(len(registers))) - LIVE_REGISTERS):
            expected = registers[number] & ~SET_BIT if number == STATUS_B else registers[number]
            self.assertEqual(numbers[number], expected, f"line {number + 1}, register {number:02X}h")

    def test_save_after_the_missing_file_alarm_writes_the_chip_without_a_question(self):
        result = self.session("fresh")
        self.assertEndedAtTheMenu(result, runs=2)
        saved = result.read("SAVED.SAV")
        self.assertImageOfChip(saved, chip_dump(result, "SAVED.TXT"))
        self.assertEqual(chip_dump(result, "SAVED.TXT")[1:6:2], [0x11, 0x22, 0x33])
        self.assertNoTemporaryCopies(result)
        # The alarm's tones come on top of the title's three seconds.
        self.assertGreaterEqual(run_ticks(result, 0), THREE_SECONDS_TICKS + MISSING_FILE_ALARM_TICKS - 1)

    def test_restore_writes_the_chip_and_leaves_file_and_register_b(self):
        # The verify passes over what the chip sets by itself, but DOSBox's
        # chip keeps only seven bits of most registers (base memory's 80h in
        # 15h reads back as 00h) and its clock registers ignore writes: the
        # restore never verifies there and ends in the disk-error screen
        # after its fifth pass; one key then brings the menu back.
        result = self.session("fresh")
        self.assertEqual(result.exit_codes()[1], 0)
        before, after = chip_dump(result, "SAVED.TXT"), chip_dump(result, "RESTORED.TXT")
        self.assertEqual(before[0x15], 0x80)
        self.assertEqual(after[0x15], 0x00, "DOSBox's chip took bit 7 of a configuration byte")
        self.assertEqual(after[1:6:2], [0x11, 0x22, 0x33], "alarm bytes not written back from the file")
        self.assertEqual(after[STATUS_B], before[STATUS_B])
        self.assertEqual(result.read("CONF.SAV"), result.read("SAVED.SAV"))
        self.assertLess(run_ticks(result, 1), THREE_SECONDS_TICKS + MISSING_FILE_ALARM_TICKS - 1,
                        "the restore sounded the missing-file alarm")

    def test_declined_and_refused_saves_leave_the_file_byte_for_byte(self):
        result = self.session("prepared")
        self.assertEndedAtTheMenu(result, runs=2)
        self.assertEqual(result.read("KEPT.SAV"), PREPARED_IMAGE)

    def test_yes_in_a_new_run_replaces_the_file_with_the_chip(self):
        result = self.session("prepared")
        self.assertImageOfChip(result.read("CONF.SAV"), chip_dump(result, "REPLACED.TXT"))
        self.assertNoTemporaryCopies(result)

    def test_a_directory_named_conf_sav_is_refused_and_stays(self):
        result = self.session("directory")
        self.assertEndedAtTheMenu(result, runs=1)
        self.assertTrue(result.path("CONF.SAV").is_dir(), "the directory CONF.SAV was moved")
        self.assertTrue((result.path("CONF.SAV") / "KEEP").is_dir(), "the directory CONF.SAV lost its contents")
        self.assertNoTemporaryCopies(result)

    def test_four_keys_lead_through_the_about_pages_back_to_the_menu(self):
        result = self.session("about")
        self.assertEndedAtTheMenu(result, runs=1)
        self.assertFalse(result.has("CONF.SAV"), "a page key reached the menu and started a save")

    def test_message_screens_stand_while_cfgvault_waits_on_them(self):
        for name, (_, expected) in SNAPPED_SESSIONS.items():
            with self.subTest(session=name):
                result = self.session(name)
                self.assertEndedAtTheMenu(result, runs=1)
                shots = result.snapshots()
                self.assertEqual(len(shots), len(expected), "one copy for each press of the Shift chord")
                for number, (shot, (row, text)) in enumerate(zip(shots, expected), start=1):
                    with self.subTest(snapshot=number):
                        self.assertEqual(shot.rows[row], text.encode("cp437").ljust(80))
        self.assertEqual(self.results["question"].read("CONF.SAV"), PREPARED_IMAGE)

    def test_a_valid_time_and_date_return_to_the_menu_with_the_alarm_cleared(self):
        result = self.session("clock")
        self.assertEndedAtTheMenu(result, runs=1)
        registers = chip_dump(result, "CLOCK.TXT")
        self.assertEqual(registers[1:6:2], [0, 0, 0])
        self.assertEqual(registers[STATUS_B], 0x02, "register B not given back after the hold")


if __name__ == "__main__":
    unittest.main()
