#!/usr/bin/env python3
"""Tests of what a DOS user downloads: build/release/ and its floppy image.

    release_test.py files      the image lists exactly the release's files,
                               byte for byte; README.TXT and LICENSE.TXT
                               read well under DOS
    release_test.py package    cfgkit.zip holds exactly the FreeDOS package
                               layout in upper-case 8.3 paths, its LSM has the
                               fields of FreeDOS's own packages and names the
                               code's version, and its sources zip holds
                               the repository's tracked files
    release_test.py cfgwatch   CFGWATCH.EXE run from the mounted image in
                               DOSBox shows its missing-file report, waits
                               for a key and ends with exit code 0

Both read the release that script/build-release left (CTest builds it first,
as the fixture test). Exit status 77 means skipped.
"""

import io
import os
import pathlib
import re
import subprocess
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
RELEASE = ROOT / "build" / "release"
IMAGE = RELEASE / "cfgkit.img"
PACKAGE = RELEASE / "cfgkit.zip"
DOS = ROOT / "build" / "dos"
FLOPPY_BYTES = 1440 * 1024
SKIPPED = 77

sys.path.insert(0, str(ROOT / "tests" / "dos"))
sys.path.insert(0, str(ROOT / "script" / "lib"))
from programs import DOS_NAMES as PROGRAMS  # noqa: E402

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def mtools(*arguments):
    env = {**os.environ, "MTOOLS_SKIP_CHECK": "1", "MTOOLSRC": "/dev/null"}
    return subprocess.run(arguments, env=env, capture_output=True, check=True, timeout=30).stdout


def files_test():
    programs = [f"{name}.EXE" for name in PROGRAMS if (DOS / f"{name}.EXE").exists()]
    expected = sorted(programs + ["README.TXT", "LICENSE.TXT"])

    check(IMAGE.stat().st_size == FLOPPY_BYTES, f"cfgkit.img is {IMAGE.stat().st_size} bytes, not {FLOPPY_BYTES}")
    listed = mtools("mdir", "-b", "-i", str(IMAGE), "::").decode().split()
    check(sorted(listed) == [f"::/{name}" for name in expected], f"the image lists {listed}, expected {expected}")
    check(sorted(path.name for path in RELEASE.iterdir()) == sorted(expected + ["cfgkit.img", "cfgkit.zip"]),
          f"build/release holds {sorted(path.name for path in RELEASE.iterdir())}")
    info = mtools("minfo", "-i", str(IMAGE), "::").decode()
    for fact in ('disk label="CFGKIT     "', 'disk type="FAT12   "', "small size: 2880 sectors",
                 "serial number: 20260101"):
        check(fact in info, f"minfo does not show {fact}:\n{info}")

    for name in expected:
        if f"::/{name}" not in listed or not (RELEASE / name).exists():
            continue
        on_image = mtools("mcopy", "-i", str(IMAGE), f"::{name}", "-")
        check(on_image == (RELEASE / name).read_bytes(), f"{name} on the image differs from build/release/{name}")
    for name in programs:
        if (RELEASE / name).exists():
            check((RELEASE / name).read_bytes() == (DOS / name).read_bytes(), f"{name} differs from build/dos/{name}")
    if failures:
        failures.append("(is build/release older than build/dos? script/build-release makes it again)")

    # The version the code holds is the one the documents name.
    readme_first_line = (RELEASE / "README.TXT").read_bytes().split(b"\r\n", 1)[0].decode("ascii", "replace")
    check(readme_first_line.startswith(f"CFGKIT {code_version()} - "), f"README.TXT begins {readme_first_line!r}")
    check(f"(version {code_version()})" in (ROOT / "README.md").read_text(), "README.md does not name the version")

    license_text = (ROOT / "LICENSE").read_bytes().replace(b"\n", b"\r\n")
    check((RELEASE / "LICENSE.TXT").read_bytes() == license_text, "LICENSE.TXT is not LICENSE in CR LF")

    checker = [str(ROOT / "script" / "check-dos-text")]
    readme = subprocess.run(checker + [str(RELEASE / "README.TXT")], capture_output=True, text=True, timeout=30)
    check(readme.returncode == 0, "README.TXT:\n" + readme.stdout)
    license_check = subprocess.run(checker + ["--width", "80", str(RELEASE / "LICENSE.TXT")],
                                   capture_output=True, text=True, timeout=30)
    check(license_check.returncode == 0, "LICENSE.TXT:\n" + license_check.stdout)

    # The checker itself must catch each fault it exists for.
    for name, text in [("lone-lf", b"fine\r\nbare\n"), ("wide", b"x" * 79 + b"\r\n"),
                       ("bell", b"ring\x07\r\n"), ("ff", b"\xff\r\n"), ("no-end", b"last")]:
        sample = pathlib.Path(os.environ.get("TMPDIR", "/tmp")) / f"release-test-{os.getpid()}-{name}.txt"
        sample.write_bytes(text)
        try:
            caught = subprocess.run(checker + [str(sample)], capture_output=True, timeout=30).returncode
        finally:
            sample.unlink()
        check(caught == 1, f"check-dos-text passed a file with the fault {name!r}")
    return 0


DOS_NAME = re.compile(r"[A-Z0-9_~!#$%&'()@^{}-]{1,8}(\.[A-Z0-9_~!#$%&'()@^{}-]{1,3})?")
# The fields of FreeDOS's own packages' LSM files, in their order; only
# Primary-site may be empty (there is none).
LSM_FIELDS = ("Title", "Version", "Entered-date", "Description", "Summary", "Keywords", "Author", "Maintained-by",
              "Primary-site", "Platforms", "Copying-policy")
MAY_BE_EMPTY = ("Primary-site",)


def code_version():
    text = (ROOT / "platform" / "version.h").read_text()
    return re.search(r'^constexpr std::string_view version = "([^"]+)";$', text, re.M).group(1)


def package_test():
    programs = [f"{name}.EXE" for name in PROGRAMS if (DOS / f"{name}.EXE").exists()]
    expected = (["APPINFO/CFGKIT.LSM"] + [f"BIN/{name}" for name in programs]
                + ["DOC/CFGKIT/README.TXT", "DOC/CFGKIT/LICENSE.TXT", "SOURCE/CFGKIT/SOURCES.ZIP"])
    with zipfile.ZipFile(PACKAGE) as package:
        names = package.namelist()
        check(sorted(names) == sorted(expected), f"cfgkit.zip lists {names}, expected {expected}")
        check(package.testzip() is None, "cfgkit.zip has a damaged member")
        for name in names:
            for part in name.split("/"):
                check(DOS_NAME.fullmatch(part) is not None, f"{name}: {part!r} is no upper-case 8.3 name")
        contents = {name: package.read(name) for name in names}

    lsm = contents.get("APPINFO/CFGKIT.LSM", b"")
    check(lsm.endswith(b"\r\n") and b"\n" not in lsm.replace(b"\r\n", b""), "the LSM is not in CR LF lines")
    lines = lsm.decode("ascii", "replace").split("\r\n")
    check(lines[:1] == ["Begin3"] and "End" in lines, f"the LSM is not framed by Begin3 and End: {lines}")
    pairs = [line.split(":", 1) for line in lines if ":" in line]
    fields = {name: value.strip() for name, value in pairs}
    check([name for name, _ in pairs] == list(LSM_FIELDS),
          f"the LSM's fields are {[name for name, _ in pairs]}, expected {list(LSM_FIELDS)}")
    for field in LSM_FIELDS:
        check(field in MAY_BE_EMPTY or fields.get(field), f"the LSM's {field} field is empty or missing")
    description = next((line for line in lines if line.startswith("Description:")), "")
    check(len(description) <= 78, f"the LSM's Description line is {len(description)} columns, above the 78 of the kit's DOS texts")
    check(len(fields.get("Summary", "")) > len(fields.get("Description", "")), "the LSM's Summary is no longer than its Description")
    check(fields.get("Title") == "CFGKIT", f"the LSM's title is {fields.get('Title')!r}")
    license_name = (ROOT / "LICENSE").read_text().splitlines()[0]
    check(fields.get("Copying-policy") == license_name,
          f"the LSM's Copying-policy {fields.get('Copying-policy')!r} is not the licence's name {license_name!r}")
    check(fields.get("Version") == code_version(),
          f"the LSM's version {fields.get('Version')!r} is not the code's {code_version()!r}")
    check(re.fullmatch(r"\d{4}-\d{2}-\d{2}", fields.get("Entered-date", "")) is not None,
          "the LSM's Entered-date is not YYYY-MM-DD")

    for name in programs:
        check(contents.get(f"BIN/{name}") == (DOS / name).read_bytes(), f"BIN/{name} differs from build/dos/{name}")
    for name in ("README.TXT", "LICENSE.TXT"):
        check(contents.get(f"DOC/CFGKIT/{name}") == (RELEASE / name).read_bytes(),
              f"DOC/CFGKIT/{name} differs from build/release/{name}")

    tracked = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], capture_output=True, check=True,
                             timeout=30).stdout.decode().split("\0")
    tracked = sorted(name for name in tracked if name)
    with zipfile.ZipFile(io.BytesIO(contents.get("SOURCE/CFGKIT/SOURCES.ZIP", b""))) as sources:
        check(sorted(sources.namelist()) == tracked, "SOURCES.ZIP does not hold exactly the tracked files")
        check(sources.read("platform/version.h") == (ROOT / "platform" / "version.h").read_bytes(),
              "SOURCES.ZIP's platform/version.h differs from the checkout's")
    return 0


MISSING_FILE_REPORT = [
    "UNABLE TO FIND THE FILE CONF.SAV.  IS THE FILE",
    "IN ANOTHER DIRECTORY, OR DID YOU FORGET TO RUN",
    "THE CFGVAULT PROGRAM??",
    "PRESS ANY KEY TO CONTINUE....",
]
REPORT_WAIT_S = 2.0       # the two tones take about 0.6 s, then the box is written
MIN_WAIT_TICKS = 18       # the report held on for at least a second


def cfgwatch_test():
    if not (DOS / "CFGWATCH.EXE").exists():
        print("skipped: build/dos/CFGWATCH.EXE does not exist yet")
        return SKIPPED
    listed = mtools("mdir", "-b", "-i", str(IMAGE), "::").decode().split()
    if "::/CFGWATCH.EXE" not in listed:
        check(False, "cfgkit.img holds no CFGWATCH.EXE though build/dos has it: run script/build-release")
        return 1
    from dosbox_rig import Key, Sleep, WaitFile, run_session

    # C: is the rig's folder with the helpers and the image; the program runs
    # from A: with A:\ as the current directory, as from a user's floppy. Its
    # copy on C: goes first, so nothing but the image's copy can answer.
    commands = [
        "DEL C:\\CFGWATCH.EXE",
        "imgmount a C:\\CFGKIT.IMG -t floppy > NUL",
        "A:",
        "C:\\TICKS C:\\T0.TXT",
        "CFGWATCH",
        "C:\\LASTEXIT C:\\EXIT.TXT",
        "C:\\TICKS C:\\T1.TXT",
        "C:\\SCRDUMP C:\\SCREEN.TXT",
        "C:",
    ]
    # Shift alone ends the wait and leaves nothing in the keyboard buffer; the
    # second press covers a slow start and lands harmlessly after the end.
    keys = [WaitFile("T0.TXT"), Sleep(REPORT_WAIT_S), Key("shift"), Sleep(REPORT_WAIT_S), Key("shift")]
    result = run_session(commands, keys=keys, files={"CFGKIT.IMG": IMAGE})

    check(not result.timed_out, "DOSBox overran: CFGWATCH did not end after the key")
    check(result.exit_codes() == [0], f"exit codes {result.exit_codes()}, expected [0]")
    screen = [result.screen().text(row) for row in range(25)]
    found = [row for row, line in enumerate(screen) if MISSING_FILE_REPORT[0] in line]
    check(len(found) == 1, "the missing-file report is not on the screen:\n" + "\n".join(screen))
    if found:
        top = found[0]
        for offset, text in enumerate(MISSING_FILE_REPORT[:3]):
            check(screen[top + offset].startswith(f"         \u2551 {text}"), f"row {top + offset}: {screen[top + offset]!r}")
        check(any(MISSING_FILE_REPORT[3] in line for line in screen[top + 3:top + 6]), "no key prompt under the report")
        check(screen[top - 2].startswith("         \u2554" + "\u2550" * 49 + "\u2557"), "no top frame above the report")
    waited = result.ticks("T1.TXT")[0] - result.ticks("T0.TXT")[0]
    check(waited >= MIN_WAIT_TICKS, f"CFGWATCH ended after {waited} ticks, before the key was pressed")
    return 0


def main(arguments):
    tests = {"files": files_test, "package": package_test, "cfgwatch": cfgwatch_test}
    if len(arguments) != 1 or arguments[0] not in tests:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if not IMAGE.exists():
        print("build/release/cfgkit.img is missing: run script/build-release", file=sys.stderr)
        return 1
    status = tests[arguments[0]]()
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    if status == 0:
        print(f"release {arguments[0]}: ok")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
