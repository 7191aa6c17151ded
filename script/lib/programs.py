"""The kit's programs as programs.list names them, read in one place for the
Python scripts and tests (script/lib/programs.sh reads it for the shell)."""
import pathlib
from typing import NamedTuple

ROOT = pathlib.Path(__file__).resolve().parents[2]


class Program(NamedTuple):
    name: str       # the host program's name
    folder: str
    dos: str        # the DOS executable's name, without .EXE
    presents: str
    hooks: str
    sources: tuple


def programs(root=ROOT):
    """One Program a line of the list, in its order; comments left out."""
    listed = []
    for line in (pathlib.Path(root) / "programs.list").read_text().splitlines():
        words = line.split()
        if words and not words[0].startswith("#"):
            listed.append(Program(*words[:5], tuple(words[5:])))
    return listed


# The DOS names, as the DOS tests and the size report use them.
DOS_NAMES = tuple(program.dos for program in programs())
