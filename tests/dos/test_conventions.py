"""The kit's DOS conventions on DOS: the MZ header of every executable,
loading under DOS 2.10, and errorlevel 255 for a program that cannot run;
/? on all four programs (help on standard output,
errorlevel 0, chip and keyboard setting untouched); CFGWATCH's errorlevels
with /E on its five endings, its bounded wait with /T:n and its refusal of
any other word; RATESET's refusal of words that hold no number.

Every session of the module runs at once in setUpModule, but for the
endings of CFGWATCH, which need the file the all-clear session saved."""

import concurrent.futures
import struct
import unittest

import dosbox_rig
from dos_case import CONFIRMATION, PROGRAMS, SAVE_AND_END, USAGE_LINES, DosTestCase, crlf, run_built
from dosbox_rig import bracketed, run_sessions

USAGE = crlf(USAGE_LINES)

# Keystroke words queued: menu key 5 for CFGVAULT, Esc for KEYSHOW.
END_AT_ONCE = "KEYPUSH 0635"
ESCAPE = "KEYPUSH 011B"

CONFIGURATION_LINE_40 = 40

# CFGWATCH /E /T:2 on a battery failure: the eight tones (40 ticks, the box
# written as the last starts at 35), then 2 s (36 ticks) and no key.
BATTERY_WAIT_MIN_TICKS = 35 + 36
BATTERY_WAIT_MAX_TICKS = BATTERY_WAIT_MIN_TICKS + 18

# Each form of the help switch as a user types it.
HELP_FORMS = [("CFGVAULT", "CFGVAULT /?"), ("CFGVAULT", "cfgvault/h"),
              ("CFGWATCH", "CFGWATCH /?"), ("CFGWATCH", "CFGWATCH /E /?"),
              ("RATESET", "RATESET /?"), ("RATESET", "RATESET -?"),
              ("KEYSHOW", "KEYSHOW/?"), ("KEYSHOW", "KEYSHOW  /H ")]


def file_lines(saved):
    return saved.split(b"\r\n")[:-1]


def file_of(lines):
    return b"".join(line + b"\r\n" for line in lines)


def too_little_stack():
    """Copies of the programs whose header puts SP below the stack they
    need (DOS gives what the header asks for), each run with /?."""
    files, commands = {}, []
    for name in PROGRAMS:
        data = bytearray(dosbox_rig.executable(name).read_bytes())
        sp = struct.unpack_from("<H", data, 0x10)[0]
        struct.pack_into("<H", data, 0x10, sp - 0x10)
        files[f"S{name[:7]}.EXE"] = bytes(data)
        commands += [f"S{name[:7]} /? > {name[:7]}.TXT", "LASTEXIT EXIT.TXT"]
    return dict(commands=commands, files=files)


def helps():
    # SNAPTSR counts the keyboard's acknowledgements, which a typematic
    # setting would add to.
    commands = ["CMOSREG D CMOS.TXT", "SNAPTSR I", "SNAPTSR A ACK.TXT"]
    for number, (_, command) in enumerate(HELP_FORMS):
        commands += [f"{command} > HELP{number}.TXT", "LASTEXIT EXIT.TXT"]
    commands += ["SNAPTSR A ACK.TXT", "CMOSREG D CMOS.TXT", "SNAPTSR W SNAP", "DIR /B > FILES.TXT"]
    return dict(commands=commands, files={"CONF.SAV": b"1\r\n"})


# name: (the executables it needs, a function giving run_session's arguments)
SESSIONS = {
    "stack": ((*PROGRAMS, "LASTEXIT"), too_little_stack),
    "helps": ((*PROGRAMS, "CMOSREG", "SNAPTSR", "LASTEXIT"), helps),
    # DOSBox rebuilds the same CMOS at every start, so the file saved here
    # matches the chip of the endings' sessions.
    "all_clear": (("CFGWATCH", "CFGVAULT", "KEYPUSH", "LASTEXIT"), lambda: dict(
        commands=[SAVE_AND_END, "CFGVAULT", "CFGWATCH /E", "LASTEXIT EXIT.TXT"])),
    "refused": (("CFGWATCH", "CMOSREG", "LASTEXIT"), lambda: dict(commands=[
        "CMOSREG D CMOS.TXT",
        "CFGWATCH /Q > HELP1.TXT", "LASTEXIT EXIT.TXT",
        "CFGWATCH /T:0 > HELP2.TXT", "LASTEXIT EXIT.TXT",
        "CFGWATCH /T:256 > HELP3.TXT", "LASTEXIT EXIT.TXT",
        "CFGWATCH NOW > HELP4.TXT", "LASTEXIT EXIT.TXT",
        "CMOSREG D CMOS.TXT", "DIR /B > FILES.TXT",
    ], files={"CONF.SAV": b"1\r\n"})),
    "rateset_words": (("RATESET", "SNAPTSR", "LASTEXIT"), lambda: dict(commands=[
        "SNAPTSR I",
        "RATESET x y > XY.TXT", "LASTEXIT EXIT.TXT",
        "RATESET 1 a > ONEA.TXT", "LASTEXIT EXIT.TXT",
        "SNAPTSR A ACK.TXT",
        "RATESET 10abc 0 > NUMBER.TXT", "LASTEXIT EXIT.TXT",  # 10: out of range
        "RATESET +2 2.5 > SET.TXT", "LASTEXIT EXIT.TXT",       # 2 and 2: set
        "SNAPTSR A ACK.TXT", "SNAPTSR W SNAP"])),
    "dos_2_10": ((*PROGRAMS, "KEYPUSH", "LASTEXIT"), lambda: dict(commands=[
        "ver set 2 10",
        "CFGWATCH /E /T:1", "LASTEXIT EXIT.TXT",       # no file: 3
        END_AT_ONCE, "CFGVAULT", "LASTEXIT EXIT.TXT",
        "RATESET 0 0 > SET.TXT", "LASTEXIT EXIT.TXT",
        ESCAPE, "KEYSHOW > SHOWN.TXT", "LASTEXIT EXIT.TXT",
        "RATESET /? > HELP.TXT", "LASTEXIT EXIT.TXT",
        "ver > VER.TXT"])),
}


# The session of the battery failure with /E, whose report the tests read.
BATTERY_ENDING = 3


def endings(saved):
    """CFGWATCH's endings with /E, each report ending by itself after /T:n
    (no key is needed), each in a session of its own: a file differing, a
    short file, none, a battery failure; the same without /E, whose
    errorlevel stays 0."""
    mismatch = file_lines(saved)
    mismatch[CONFIGURATION_LINE_40] = str(int(mismatch[CONFIGURATION_LINE_40]) ^ 1).encode()
    return [
        dict(commands=["CFGWATCH /E /T:1", "LASTEXIT EXIT.TXT"], files={"CONF.SAV": file_of(mismatch)}),
        dict(commands=["CFGWATCH /e/t:1", "LASTEXIT EXIT.TXT"], files={"CONF.SAV": file_of(file_lines(saved)[:63])}),
        dict(commands=["CFGWATCH /T:1 /E", "LASTEXIT EXIT.TXT"]),
        dict(commands=["CMOSREG W 0D 00", *bracketed("CFGWATCH /E /T:2")], files={"CONF.SAV": saved}),
        dict(commands=["CMOSREG W 0D 00", "CFGWATCH /T:2", "LASTEXIT EXIT.TXT"], files={"CONF.SAV": saved}),
    ]


RESULTS = {}


def setUpModule():
    """The endings start once the all-clear session has saved its file,
    while the other sessions still run."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as others:
        rest = others.submit(run_built, {name: session for name, session in SESSIONS.items() if name != "all_clear"})
        RESULTS.update(run_built({"all_clear": SESSIONS["all_clear"]}))
        if "all_clear" in RESULTS and dosbox_rig.executable("CMOSREG").exists():
            RESULTS["endings"] = run_sessions(endings(RESULTS["all_clear"].read("CONF.SAV")))
        RESULTS.update(rest.result())


class MzHeaders(DosTestCase):
    def test_each_program_loads_its_image_at_100h_of_the_psp_without_relocations_or_spare_memory(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                self.require(name)
                data = dosbox_rig.executable(name).read_bytes()
                (magic, last_page, pages, relocations, header_paragraphs, minimum, maximum,
                 ss, sp, _, ip, cs, _, _) = struct.unpack("<2s13H", data[:28])
                self.assertEqual(magic, b"MZ")
                self.assertEqual((pages - 1) * 512 + (last_page or 512), len(data))
                self.assertEqual(relocations, 0)
                self.assertEqual(header_paragraphs * 16, 32)
                self.assertEqual((cs, ip), (0xFFF0, 0x100), "the code does not start at PSP:0100")
                self.assertEqual(ss, 0xFFF0, "the stack is not in the program's one segment")
                self.assertEqual(minimum, maximum, "the program asks for more memory than it uses")
                # The stack's top is the end of what DOS gives: PSP, image, .bss and stack.
                load_paragraphs = (len(data) - 32 + 15) // 16
                self.assertEqual(0x100 + (load_paragraphs + minimum) * 16, sp + (-sp % 16))
                self.assertEqual(data[32:33], b"\xfc", "the image does not begin with the start-up code")


class StartUpRefusal(DosTestCase):
    def test_too_little_stack_ends_every_program_with_255_before_it_runs(self):
        self.require(*PROGRAMS, "LASTEXIT")
        result = RESULTS["stack"]
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [255] * len(PROGRAMS))
        for name in PROGRAMS:
            self.assertEqual(result.read(f"{name[:7]}.TXT"), f"{name} needs more memory\r\n".encode())


class HelpOnDos(DosTestCase):
    def setUp(self):
        self.require(*PROGRAMS, "CMOSREG", "SNAPTSR", "LASTEXIT")
        self.result = RESULTS["helps"]
        self.assertRanAlone(self.result)

    def test_every_form_ends_with_errorlevel_0(self):
        self.assertEqual(self.result.exit_codes(), [0] * len(HELP_FORMS))

    def test_the_help_names_the_program_and_version_in_cr_lf_lines_that_fit_the_screen(self):
        for number, (name, command) in enumerate(HELP_FORMS):
            with self.subTest(command=command):
                text = self.result.read(f"HELP{number}.TXT")
                self.assertHelpOf(name, text)
                lines = text[:-2].split(b"\r\n")
                self.assertLessEqual(len(lines), 22)
                self.assertLessEqual(max(len(line) for line in lines), 78)
                self.assertNotIn(b"\n", b"".join(lines))
                first = HELP_FORMS.index(next(form for form in HELP_FORMS if form[0] == name))
                self.assertEqual(text, self.result.read(f"HELP{first}.TXT"), "the forms give different helps")

    def test_nothing_is_touched_chip_keyboard_or_files(self):
        self.assertSetupKept(*self.result.cmos("CMOS.TXT"))
        self.assertEqual(self.result.lines("ACK.TXT"), ["ACKS 0", "ACKS 0"], "the keyboard was sent a command")
        self.assertEqual(self.result.read("CONF.SAV"), b"1\r\n")
        listed = [name.strip().upper() for name in self.result.lines("FILES.TXT")]
        self.assertIn("CONF.SAV", listed)
        self.assertNotIn("CFGVAULT.NEW", listed)
        self.assertNotIn("CFGVAULT.OLD", listed)


class CfgwatchErrorlevelsOnDos(DosTestCase):
    def setUp(self):
        self.require("CFGWATCH", "CFGVAULT", "KEYPUSH", "CMOSREG", "LASTEXIT", "TICKS")

    def test_all_clear_gives_0(self):
        all_clear = RESULTS["all_clear"]
        self.assertRanAlone(all_clear)
        self.assertEqual(all_clear.exit_codes(), [0])

    def test_mismatch_2_short_file_4_missing_file_3_battery_1_and_0_without_e(self):
        for result in RESULTS["endings"]:
            self.assertRanAlone(result)
        self.assertEqual([code for result in RESULTS["endings"] for code in result.exit_codes()], [2, 4, 3, 1, 0])

    def test_t2_ends_the_battery_report_by_itself_in_bounded_time(self):
        battery = RESULTS["endings"][BATTERY_ENDING]
        before, after = battery.ticks()[:2]
        self.assertGreaterEqual(after - before, BATTERY_WAIT_MIN_TICKS)
        self.assertLessEqual(after - before, BATTERY_WAIT_MAX_TICKS)
        screen = battery.screen()
        self.assertIn("A PROBLEM WAS DETECTED WITH THE CMOS RAM.  THE", screen.text(4))
        self.assertMachineRestored(battery)

    def test_any_other_word_gives_the_help_and_255_and_touches_nothing(self):
        result = RESULTS["refused"]
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [255] * 4)
        for number in range(1, 5):
            self.assertHelpOf("CFGWATCH", result.read(f"HELP{number}.TXT"))
        self.assertSetupKept(*result.cmos("CMOS.TXT"))
        self.assertEqual(result.read("CONF.SAV"), b"1\r\n")


class RatesetRefusesWordsWithoutDigits(DosTestCase):
    def test_x_y_and_1_a_give_the_usage_screen_and_255_and_leave_the_setting(self):
        self.require("RATESET", "SNAPTSR", "LASTEXIT")
        result = RESULTS["rateset_words"]
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [255, 255, 255, 0])
        self.assertEqual(result.read("XY.TXT"), USAGE)
        self.assertEqual(result.read("ONEA.TXT"), USAGE)
        self.assertEqual(result.read("NUMBER.TXT"), USAGE)
        acks = result.lines("ACK.TXT")
        self.assertEqual(acks[0], "ACKS 0", "a refused command line reached the keyboard")
        self.assertNotEqual(acks[1], "ACKS 0", "the valid setting did not reach the keyboard")


class DosTwoTen(DosTestCase):
    def test_the_four_programs_load_and_end_under_dos_2_10(self):
        self.require(*PROGRAMS, "KEYPUSH", "LASTEXIT")
        result = RESULTS["dos_2_10"]
        self.assertRanAlone(result)
        self.assertIn(b"2.10", result.read("VER.TXT"))
        self.assertEqual(result.exit_codes(), [3, 0, 0, 0, 0])
        self.assertEqual(result.read("SET.TXT"), crlf([CONFIRMATION]))
        self.assertIn(b"011BH", result.read("SHOWN.TXT"))
        self.assertHelpOf("RATESET", result.read("HELP.TXT"))


if __name__ == "__main__":
    unittest.main()
