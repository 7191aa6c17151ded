"""The kit's DOS conventions on DOS: the MZ header of every executable,
loading under DOS 2.10, and errorlevel 255 for a program that cannot run;
/? on all four programs (help on standard output,
errorlevel 0, chip and keyboard setting untouched); CFGWATCH's errorlevels
with /E on its five endings, its bounded wait with /T:n and its refusal of
any other word; RATESET's refusal of words that hold no number."""

import re
import struct
import unittest

import dosbox_rig
from dos_case import DosTestCase
from dosbox_rig import bracketed, run_session

PROGRAMS = dosbox_rig.PROGRAMS
VERSION = re.search(r'^constexpr std::string_view version = "([^"]+)";$',
                    (dosbox_rig.ROOT / "platform" / "version.h").read_text(), re.M).group(1)
FIXTURES = dosbox_rig.ROOT / "tests" / "fixtures" / "keys"
USAGE = "".join(line + "\r\n" for line in (FIXTURES / "rateset_usage.txt").read_text().splitlines()).encode()

# Keystroke words queued for CFGVAULT: menu key 2 (save), any key for its
# success screen, menu key 5 (end); Esc for KEYSHOW.
SAVE_AND_END = "KEYPUSH 0332 3920 0635"
END_AT_ONCE = "KEYPUSH 0635"
ESCAPE = "KEYPUSH 011B"

# Registers a DOSBox dump may show changed by themselves: the clock and
# calendar (read live), register A's update flag and register C.
LIVE_REGISTERS = {0x00, 0x02, 0x04, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0C}
CONFIGURATION_LINE_40 = 40

# CFGWATCH /E /T:2 on a battery failure: the eight tones (40 ticks, the box
# written as the last starts at 35), then 2 s (36 ticks) and no key.
BATTERY_WAIT_MIN_TICKS = 35 + 36
BATTERY_WAIT_MAX_TICKS = BATTERY_WAIT_MIN_TICKS + 18


def settled(dump):
    return [value for register, value in enumerate(dump) if register not in LIVE_REGISTERS]


def file_lines(saved):
    return saved.split(b"\r\n")[:-1]


def file_of(lines):
    return b"".join(line + b"\r\n" for line in lines)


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
        # DOS gives what the header asks for, so the refusal is staged with
        # copies whose header puts SP below the stack the program needs.
        self.require(*PROGRAMS, "LASTEXIT")
        files, commands = {}, []
        for name in PROGRAMS:
            data = bytearray(dosbox_rig.executable(name).read_bytes())
            sp = struct.unpack_from("<H", data, 0x10)[0]
            struct.pack_into("<H", data, 0x10, sp - 0x10)
            files[f"S{name[:7]}.EXE"] = bytes(data)
            commands += [f"S{name[:7]} /? > {name[:7]}.TXT", "LASTEXIT EXIT.TXT"]
        result = run_session(commands, files=files)
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [255] * len(PROGRAMS))
        for name in PROGRAMS:
            self.assertEqual(result.read(f"{name[:7]}.TXT"), f"{name} needs more memory\r\n".encode())


class HelpOnDos(DosTestCase):
    @classmethod
    def setUpClass(cls):
        missing = [name for name in PROGRAMS + ("CMOSREG", "SNAPTSR", "LASTEXIT")
                   if not dosbox_rig.executable(name).exists()]
        if missing:
            raise unittest.SkipTest(", ".join(missing) + " not built yet")
        # Each form of the help switch as a user types it; SNAPTSR counts the
        # keyboard's acknowledgements, which a typematic setting would add to.
        cls.forms = [("CFGVAULT", "CFGVAULT /?"), ("CFGVAULT", "cfgvault/h"),
                     ("CFGWATCH", "CFGWATCH /?"), ("CFGWATCH", "CFGWATCH /E /?"),
                     ("RATESET", "RATESET /?"), ("RATESET", "RATESET -?"),
                     ("KEYSHOW", "KEYSHOW/?"), ("KEYSHOW", "KEYSHOW  /H ")]
        commands = ["CMOSREG D CMOS.TXT", "SNAPTSR I", "SNAPTSR A ACK.TXT"]
        for number, (_, command) in enumerate(cls.forms):
            commands += [f"{command} > HELP{number}.TXT", "LASTEXIT EXIT.TXT"]
        commands += ["SNAPTSR A ACK.TXT", "CMOSREG D CMOS.TXT", "SNAPTSR W SNAP", "DIR /B > FILES.TXT"]
        cls.result = run_session(commands, files={"CONF.SAV": b"1\r\n"})

    def setUp(self):
        self.assertRanAlone(self.result)

    def test_every_form_ends_with_errorlevel_0(self):
        self.assertEqual(self.result.exit_codes(), [0] * len(self.forms))

    def test_the_help_names_the_program_and_version_in_cr_lf_lines_that_fit_the_screen(self):
        for number, (name, command) in enumerate(self.forms):
            with self.subTest(command=command):
                text = self.result.read(f"HELP{number}.TXT")
                self.assertTrue(text.startswith(f"{name} {VERSION} - ".encode()), text[:80])
                self.assertTrue(text.endswith(b"\r\n"))
                lines = text[:-2].split(b"\r\n")
                self.assertLessEqual(len(lines), 22)
                self.assertLessEqual(max(len(line) for line in lines), 78)
                self.assertNotIn(b"\n", b"".join(lines))
                first = self.forms.index(next(form for form in self.forms if form[0] == name))
                self.assertEqual(text, self.result.read(f"HELP{first}.TXT"), "the forms give different helps")

    def test_nothing_is_touched_chip_keyboard_or_files(self):
        before, after = self.result.cmos("CMOS.TXT")
        self.assertEqual(settled(before), settled(after))
        self.assertEqual(self.result.lines("ACK.TXT"), ["ACKS 0", "ACKS 0"], "the keyboard was sent a command")
        self.assertEqual(self.result.read("CONF.SAV"), b"1\r\n")
        listed = [name.strip().upper() for name in self.result.lines("FILES.TXT")]
        self.assertIn("CONF.SAV", listed)
        self.assertNotIn("CFGVAULT.NEW", listed)
        self.assertNotIn("CFGVAULT.OLD", listed)


class CfgwatchErrorlevelsOnDos(DosTestCase):
    @classmethod
    def setUpClass(cls):
        missing = [name for name in ("CFGWATCH", "CFGVAULT", "KEYPUSH", "CMOSREG", "LASTEXIT", "TICKS")
                   if not dosbox_rig.executable(name).exists()]
        if missing:
            raise unittest.SkipTest(", ".join(missing) + " not built yet")
        # DOSBox rebuilds the same CMOS at every start, so the file saved in
        # the first session matches the chip of the second.
        cls.all_clear = run_session([SAVE_AND_END, "CFGVAULT", "CFGWATCH /E", "LASTEXIT EXIT.TXT"])
        saved = cls.all_clear.read("CONF.SAV")
        mismatch = file_lines(saved)
        mismatch[CONFIGURATION_LINE_40] = str(int(mismatch[CONFIGURATION_LINE_40]) ^ 1).encode()
        # Every report ends by itself after /T:n, so no key is needed.
        cls.endings = run_session([
            "COPY DIFFERS.SAV CONF.SAV > NUL", "CFGWATCH /E /T:1", "LASTEXIT EXIT.TXT",
            "COPY SHORT.SAV CONF.SAV > NUL", "CFGWATCH /e/t:1", "LASTEXIT EXIT.TXT",
            "DEL CONF.SAV", "CFGWATCH /T:1 /E", "LASTEXIT EXIT.TXT",
            "COPY GOOD.SAV CONF.SAV > NUL", "CMOSREG W 0D 00",
            *bracketed("CFGWATCH /E /T:2"),
            "CFGWATCH /T:2", "LASTEXIT EXIT.TXT",   # without /E: the errorlevel stays 0
        ], files={"GOOD.SAV": saved, "DIFFERS.SAV": file_of(mismatch),
                  "SHORT.SAV": file_of(file_lines(saved)[:63])}, timeout=40)
        cls.refused = run_session([
            "CMOSREG D CMOS.TXT",
            "CFGWATCH /Q > HELP1.TXT", "LASTEXIT EXIT.TXT",
            "CFGWATCH /T:0 > HELP2.TXT", "LASTEXIT EXIT.TXT",
            "CFGWATCH /T:256 > HELP3.TXT", "LASTEXIT EXIT.TXT",
            "CFGWATCH NOW > HELP4.TXT", "LASTEXIT EXIT.TXT",
            "CMOSREG D CMOS.TXT", "DIR /B > FILES.TXT",
        ], files={"CONF.SAV": b"1\r\n"})

    def test_all_clear_gives_0(self):
        self.assertRanAlone(self.all_clear)
        self.assertEqual(self.all_clear.exit_codes(), [0])

    def test_mismatch_2_short_file_4_missing_file_3_battery_1_and_0_without_e(self):
        self.assertRanAlone(self.endings)
        self.assertEqual(self.endings.exit_codes(), [2, 4, 3, 1, 0])

    def test_t2_ends_the_battery_report_by_itself_in_bounded_time(self):
        before, after = self.endings.ticks()[:2]
        self.assertGreaterEqual(after - before, BATTERY_WAIT_MIN_TICKS)
        self.assertLessEqual(after - before, BATTERY_WAIT_MAX_TICKS)
        screen = self.endings.screen()
        self.assertIn("A PROBLEM WAS DETECTED WITH THE CMOS RAM.  THE", screen.text(4))
        self.assertMachineRestored(self.endings)

    def test_any_other_word_gives_the_help_and_255_and_touches_nothing(self):
        result = self.refused
        self.assertRanAlone(result)
        self.assertEqual(result.exit_codes(), [255] * 4)
        for number in range(1, 5):
            self.assertTrue(result.read(f"HELP{number}.TXT").startswith(f"CFGWATCH {VERSION} - ".encode()))
        before, after = result.cmos("CMOS.TXT")
        self.assertEqual(settled(before), settled(after))
        self.assertEqual(result.read("CONF.SAV"), b"1\r\n")


class RatesetRefusesWordsWithoutDigits(DosTestCase):
    def test_x_y_and_1_a_give_the_usage_screen_and_255_and_leave_the_setting(self):
        self.require("RATESET", "SNAPTSR", "LASTEXIT")
        result = run_session(["SNAPTSR I",
                              "RATESET x y > XY.TXT", "LASTEXIT EXIT.TXT",
                              "RATESET 1 a > ONEA.TXT", "LASTEXIT EXIT.TXT",
                              "SNAPTSR A ACK.TXT",
                              "RATESET 10abc 0 > NUMBER.TXT", "LASTEXIT EXIT.TXT",  # 10: out of range
                              "RATESET +2 2.5 > SET.TXT", "LASTEXIT EXIT.TXT",       # 2 and 2: set
                              "SNAPTSR A ACK.TXT", "SNAPTSR W SNAP"])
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
        result = run_session(["ver set 2 10",
                              "CFGWATCH /E /T:1", "LASTEXIT EXIT.TXT",       # no file: 3
                              END_AT_ONCE, "CFGVAULT", "LASTEXIT EXIT.TXT",
                              "RATESET 0 0 > SET.TXT", "LASTEXIT EXIT.TXT",
                              ESCAPE, "KEYSHOW > SHOWN.TXT", "LASTEXIT EXIT.TXT",
                              "RATESET /? > HELP.TXT", "LASTEXIT EXIT.TXT",
                              "ver > VER.TXT"])
        self.assertRanAlone(result)
        self.assertIn(b"2.10", result.read("VER.TXT"))
        self.assertEqual(result.exit_codes(), [3, 0, 0, 0, 0])
        self.assertEqual(result.read("SET.TXT"), b"New keyboard typematic values have been set\r\n")
        self.assertIn(b"011BH", result.read("SHOWN.TXT"))
        self.assertTrue(result.read("HELP.TXT").startswith(f"RATESET {VERSION} - ".encode()))


if __name__ == "__main__":
    unittest.main()
