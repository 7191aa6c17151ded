"""What every DOS test case shares: skipping when an executable is not
built yet, and the check that a program gave the machine back as it found
it (interrupt vectors and speaker gate)."""

import unittest

import dosbox_rig

# Ticks in the 3-second timed wait of a title screen (18.2 a second, rounded).
THREE_SECONDS_TICKS = 55


class DosTestCase(unittest.TestCase):
    def require(self, *names):
        """Skips the test while one of the executables does not exist yet."""
        missing = [name for name in names if not dosbox_rig.executable(name).exists()]
        if missing:
            self.skipTest(", ".join(f"build/dos/{name}.EXE" for name in missing)
                          + " not built yet (its sources have not landed)")

    def assertMachineRestored(self, result):
        """Vectors before and after each bracketed command are the same, and
        the speaker gate is off after it."""
        records = result.vectors()
        self.assertEqual(len(records) % 2, 0, records)
        for before, after in zip(records[0::2], records[1::2]):
            self.assertEqual(before, after, "interrupt vectors changed")
            self.assertEqual(after["61"], "0", "speaker gate left on")

    def assertRanAlone(self, result):
        self.assertFalse(result.timed_out, "DOSBox overran its bound:\n" + result.log)

    def elapsed_ticks(self, result):
        before, after = result.ticks()[:2]
        return after - before
