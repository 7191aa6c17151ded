"""CFGVAULT's save on DOS with a user's CFGVAULT.NEW and CFGVAULT.OLD in
the directory: both stay byte for byte, on DOS 5 (whose function 5Ah makes
the temporaries' names) and told DOS 2.10 (which has no 5Ah: names are
looked up first), and nothing else is left beside CONF.SAV."""

import unittest

import dosbox_rig
from dos_case import SAVE_AND_END, DosTestCase
from dosbox_rig import bracketed, run_sessions

USERS_FILES = {"CFGVAULT.NEW": b"the user's own CFGVAULT.NEW\r\n", "CFGVAULT.OLD": b"the user's own CFGVAULT.OLD\r\n"}
# Over a CONF.SAV already there: key 2, Y to the question, any key, 5.
SAVE_OVER_AND_END = "KEYPUSH 0332 1579 3920 0635"


class SaveBesideTheUsersFiles(DosTestCase):
    @classmethod
    def setUpClass(cls):
        missing = [name for name in ("CFGVAULT", "KEYPUSH") if not dosbox_rig.executable(name).exists()]
        if missing:
            raise unittest.SkipTest(", ".join(missing) + " not built yet")
        sessions = {
            "DOS 5": [SAVE_AND_END, *bracketed("CFGVAULT"), SAVE_OVER_AND_END, *bracketed("CFGVAULT")],
            "DOS 2.10": ["ver set 2 10", SAVE_AND_END, *bracketed("CFGVAULT"),
                         SAVE_OVER_AND_END, *bracketed("CFGVAULT")],
        }
        cls.results = dict(zip(sessions, run_sessions([dict(commands=commands, files=USERS_FILES)
                                                       for commands in sessions.values()])))

    def test_the_users_files_stay_and_nothing_else_is_left(self):
        for dos, result in self.results.items():
            with self.subTest(dos=dos):
                self.assertRanAlone(result)
                self.assertEqual(result.exit_codes(), [0, 0])
                for name, data in USERS_FILES.items():
                    self.assertEqual(result.read(name), data)
                self.assertEqual(len(result.read("CONF.SAV").split(b"\r\n")), 65)
                kit_files = {path.name for path in result.folder.iterdir() if path.suffix.upper() in (".SAV", ".NEW", ".OLD", "")}
                self.assertEqual(kit_files, {"CONF.SAV", "CFGVAULT.NEW", "CFGVAULT.OLD"})


if __name__ == "__main__":
    unittest.main()
