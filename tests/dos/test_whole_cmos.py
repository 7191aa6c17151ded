"""CFGVAULT /X and CFGWATCH /X on DOSBox 0.74, whose chip names 00h-3Fh
again at 40h-7Fh, as the AT's does: no CONFHI.SAV is saved, a CONFHI.SAV
from another machine is left as it is and never compared, CFGWATCH /X /E
gives 0, and the chip's clock and setup are as they were."""

import unittest

import dosbox_rig
from dos_case import SAVE_AND_END, DosTestCase
from dosbox_rig import bracketed, run_sessions

FOREIGN_UPPER_BANK = b"".join(b"%d\r\n" % ((number * 37 + 11) % 256) for number in range(64))

SESSION = [SAVE_AND_END, "CMOSREG D BEFORE.TXT", *bracketed("CFGVAULT /X", "CFGWATCH /X /E"),
           "CMOSREG D AFTER.TXT"]


class WholeCmosOnAnAliasingChip(DosTestCase):
    @classmethod
    def setUpClass(cls):
        missing = [name for name in ("CFGVAULT", "CFGWATCH", "KEYPUSH", "CMOSREG")
                   if not dosbox_rig.executable(name).exists()]
        if missing:
            raise unittest.SkipTest(", ".join(missing) + " not built yet")
        cls.alone, cls.foreign = run_sessions([dict(commands=SESSION),
                                               dict(commands=SESSION, files={"CONFHI.SAV": FOREIGN_UPPER_BANK})])

    def test_the_save_writes_conf_sav_alone_and_the_check_gives_0(self):
        for result in (self.alone, self.foreign):
            self.assertRanAlone(result)
            self.assertEqual(result.exit_codes(), [0, 0])
            self.assertEqual(len(result.read("CONF.SAV").split(b"\r\n")), 65)
            self.assertMachineRestored(result)
        self.assertFalse(self.alone.has("CONFHI.SAV"))
        self.assertEqual(self.foreign.read("CONFHI.SAV"), FOREIGN_UPPER_BANK)

    def test_the_clock_and_the_setup_are_as_before(self):
        for result in (self.alone, self.foreign):
            (before,), (after,) = result.cmos("BEFORE.TXT"), result.cmos("AFTER.TXT")
            self.assertSetupKept(before, after)


if __name__ == "__main__":
    unittest.main()
