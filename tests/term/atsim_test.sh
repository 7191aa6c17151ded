#!/usr/bin/env bash
# atsim: the verbs that show and change the simulated AT, the machine file
# they share with the host programs, and the refusals.
. "$(dirname "$0")/lib.sh" "$1"
atsim=$build/atsim
[ -x "$atsim" ] || { echo "skipped: $atsim is not built"; exit 77; }

expect_exit() { # expect_exit CODE WHAT COMMAND...
    local code=$1 what=$2 status=0
    shift 2
    "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
    [ $status -eq "$code" ] || fail "$what: exit code $status, not $code"
}
register() { # register NUMBER (hex): the byte the file holds for it
    local line=$((0x$1 / 16)) column=$((0x$1 % 16 + 3))
    grep "^cmos ${line}0:" "$ATSIM_MACHINE" | awk -v c=$column '{print $c}'
}

# A missing file is created with a fresh machine.
expect_exit 0 "show without a file" "$atsim" show
[ -f "$ATSIM_MACHINE" ] || fail "show did not create the machine file"
grep -q 'Battery: *good' "$scratch/out" || fail "a fresh machine's battery is not shown as good"
grep -q 'delay 500 ms (code 1), rate 10.9 characters/s' "$scratch/out" || fail "the typematic setting is not shown in ms and characters/s"
grep -q '0Dh: 80 128' "$scratch/out" || fail "register 0Dh is not shown in hex and decimal"
today=$(date +%Y-%m-%d)
grep -Eq "Clock: +[0-9]{2}:[0-9]{2}:[0-9]{2}  $today " "$scratch/out" || fail "a new machine's clock is not at the host's date, $today"
expect_exit 0 "set the hour" "$atsim" set 4 0x12
expect_exit 0 "set the minute" "$atsim" set 2 0x30
expect_exit 0 "set register C" "$atsim" set 0x0c 0xb0
grep -q 'Register C: IRQF AF UF' "$scratch/out" || fail "register C's flags are not shown by name"
expect_exit 0 "set the century" "$atsim" set 0x32 0x21
grep -Eq "Clock: +12:30:[0-9]{2}  21${today:2} " "$scratch/out" || fail "the year does not take its century from register 32h"
expect_exit 0 "set it back" "$atsim" set 0x32 0x${today:0:2}

# Each verb lands in the file.
expect_exit 0 "set in decimal" "$atsim" set 40 200
[ "$(register 28)" = C8 ] || fail "set 40 200 did not write C8h to register 28h"
expect_exit 0 "set in hex" "$atsim" set 0x3f 0xA5
[ "$(register 3F)" = A5 ] || fail "set 0x3f 0xA5 did not write register 3Fh"
expect_exit 0 "battery dead" "$atsim" battery dead
grep -q '^battery dead' "$ATSIM_MACHINE" || fail "battery dead is not in the file"
[ "$(register 0D)" = 00 ] && [ "$(register 0E)" = 80 ] && [ "$(register 28)" = 00 ] ||
    fail "a dead battery must clear 0Dh bit 7, set 0Eh bit 7 and lose 10h-3Fh"
expect_exit 0 "show with the battery dead" "$atsim" show
grep -Eq "Clock: +12:3[0-9]:[0-9]{2}  ${today:2} with century byte 00h \(no century\) " "$scratch/out" ||
    fail "after a battery failure the date is not shown as the chip holds it, beside its century byte"
[ -z "$(wide_lines "$scratch/out")" ] || fail "show after a battery failure is wider than 80 columns: $(wide_lines "$scratch/out")"
expect_exit 0 "battery good" "$atsim" battery good
[ "$(register 0D)" = 80 ] && [ "$(register 0E)" = 00 ] && [ "$(register 28)" = 00 ] ||
    fail "a good battery must set 0Dh bit 7 and clear 0Eh bit 7 without bringing back the lost bytes"
for condition in "protected:protected 0" "full 512:full 512" "notready:notready 0" "ok:ok 0"; do
    expect_exit 0 "disk ${condition%%:*}" "$atsim" disk ${condition%%:*}
    grep -q "^disk ${condition#*:}\$" "$ATSIM_MACHINE" || fail "disk ${condition%%:*} is not in the file"
done
# The 128-byte chip: its own 40h-7Fh in the file and the listing, set takes
# 0-127 there and 0-63 on the AT's chip, a dead battery loses both banks.
expect_exit 2 "set 0x40 on the AT's chip" "$atsim" set 0x40 1
expect_exit 0 "cmos 128" "$atsim" cmos 128
grep -q '^chip 128$' "$ATSIM_MACHINE" || fail "cmos 128 is not in the file"
expect_exit 0 "set 0x7f" "$atsim" set 0x7f 0x99
[ "$(register 7F)" = 99 ] && [ "$(register 3F)" != 99 ] || fail "set 0x7f did not reach register 7Fh alone"
grep -q '7Fh: 99 153' "$scratch/out" || fail "show does not list register 7Fh"
expect_exit 0 "battery dead on 128 bytes" "$atsim" battery dead
[ "$(register 7F)" = 00 ] || fail "a dead battery must lose 40h-7Fh too"
expect_exit 0 "cmos 64" "$atsim" cmos 64
grep -q '^cmos 40:' "$ATSIM_MACHINE" && fail "the AT's chip keeps no 40h-7Fh in the file"
expect_exit 2 "cmos 96" "$atsim" cmos 96
expect_exit 0 "battery good again" "$atsim" battery good
expect_exit 0 "keyboard basic" "$atsim" keyboard basic
grep -q '^keyboard basic' "$ATSIM_MACHINE" || fail "keyboard basic is not in the file"
expect_exit 0 "keyboard enhanced" "$atsim" keyboard enhanced
ls "$scratch" | grep -q '\.new\.' && fail "a temporary machine file was left behind"

# The chip's clock runs on while no program runs: put the save a minute back.
sed -i 's/^saved-at \([0-9]*\)/echo saved-at $((\1 - 60000000))/e' "$ATSIM_MACHINE"
expect_exit 0 "show after a minute" "$atsim" show
grep -Eq 'Clock: +12:3[1-9]:' "$scratch/out" || fail "the clock did not run on for the minute away"
grep -q 'Register C: PF AF UF' "$scratch/out" || fail "the chip did not set its own flags over the minute away"

# Refusals: a usage line and exit code 2, the file untouched.
cp "$ATSIM_MACHINE" "$scratch/kept"
expect_exit 2 "atsim alone" "$atsim"
grep -q '^usage: atsim' "$scratch/err" || fail "atsim alone gave no usage"
awk 'length > 80 { exit 1 }' "$scratch/err" || fail "the usage passes 80 columns"
expect_exit 0 "atsim --help" "$atsim" --help
awk 'length > 80 { exit 1 }' "$scratch/out" || fail "the help passes 80 columns"
# Each refusal is one line that names the word refused (after |) and what
# the verb accepts.
while IFS='|' read -r arguments named; do
    expect_exit 2 "atsim $arguments" "$atsim" $arguments
    [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "atsim $arguments: not one line: $(cat "$scratch/err")"
    awk 'length > 80 { exit 1 }' "$scratch/err" || fail "atsim $arguments: the refusal passes 80 columns"
    grep -qF -- "$named" "$scratch/err" || fail "atsim $arguments: the refusal does not say $named: $(cat "$scratch/err")"
done <<'EOF_CASES'
set|set takes REG VALUE
set 64 0|register "64" is not a number from 0 to 63
set 1 256|value "256" is not a number from 0 to 255
set 14 abc|value "abc" is not a number from 0 to 255
set -1 0|register "-1"
set 0x 1|register "0x"
set 1 2 3|not "3"
set 123456789012345678901234567890123456789012345678901234567890123456789012345 1|"123456789012345678901234...
battery|battery takes dead|good
battery flat|"flat" is not dead or good
disk|disk takes protected|full [BYTES]|notready|ok
disk full x|BYTES "x" is not a number
disk ok 5|not "5"
disk wet|"wet" is not protected, full, notready or ok
keyboard|keyboard takes basic|enhanced
keyboard ps2|"ps2" is not basic or enhanced
show extra|show takes no word, not "extra"
reset now|reset takes no word, not "now"
frob|unknown verb "frob"
EOF_CASES
cmp -s "$ATSIM_MACHINE" "$scratch/kept" || fail "a refused command changed the machine file"

# A damaged file: one line naming it, exit code 1, never reset behind the user's back.
echo "cmos 00: 12" > "$ATSIM_MACHINE"
expect_exit 1 "a damaged machine file" "$atsim" show
[ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "$ATSIM_MACHINE" "$scratch/err" ||
    fail "a damaged file must give one line naming it: $(cat "$scratch/err")"
[ "$(cat "$ATSIM_MACHINE")" = "cmos 00: 12" ] || fail "the damaged file was changed"
# The two programs that need no terminal to start refuse it the same way.
for program in cfgwatch rateset; do
    [ -x "$build/$program" ] || continue
    expect_exit 1 "$program with a damaged machine file" "$build/$program"
    grep -q "$ATSIM_MACHINE is damaged" "$scratch/err" || fail "$program did not name the damaged file"
done

expect_exit 0 "reset" "$atsim" reset
grep -q '^battery good' "$ATSIM_MACHINE" || fail "reset did not give a fresh machine"

# rateset changes the typematic setting that atsim shows.
if [ -x "$build/rateset" ]; then
    expect_exit 0 "rateset 3 31" "$build/rateset" 3 31
    grep -q 'have been set' "$scratch/out" || fail "rateset printed no confirmation"
    grep -q $'\r' "$scratch/out" && fail "rateset's standard output kept the CR of its DOS line ends"
    expect_exit 0 "show after rateset" "$atsim" show
    grep -q 'delay 1000 ms (code 3), rate 2.0 characters/s (code 31)' "$scratch/out" ||
        fail "atsim does not show what rateset set"
fi

# atsim run: the DOS executable's own bytes, with the machine file's chip,
# the current directory as its disk and its exit code.
dos=$(cd "$(dirname "$0")/../.." && pwd)/build/dos
expect_exit 2 "atsim run without a file" "$atsim" run
grep -q 'run takes FILE.EXE' "$scratch/err" || fail "atsim run without a file did not say what run takes"
# What is no program is refused before the run, terminal or not, in one line.
mkdir -p "$scratch/notprograms/DIR.EXE"
: >"$scratch/notprograms/EMPTY.COM"
for case in "GONE.EXE:: no such file" "EMPTY.COM: is empty, not a program" "DIR.EXE: is a directory, not a program"; do
    name=${case%%:*} words=${case#*:}
    expect_exit 1 "atsim run $name" "$atsim" run "$scratch/notprograms/$name" </dev/null
    [ "$(cat "$scratch/err")" = "atsim: $scratch/notprograms/$name$words" ] || fail "atsim run $name gave: $(cat "$scratch/err")"
done
if [ -f "$dos/RATESET.EXE" ]; then
    expect_exit 0 "atsim run RATESET.EXE 2 20" "$atsim" run "$dos/RATESET.EXE" 2 20
    grep -q 'have been set' "$scratch/out" || fail "RATESET.EXE printed no confirmation: $(cat "$scratch/out" "$scratch/err")"
    expect_exit 0 "show after RATESET.EXE" "$atsim" show
    grep -q '(code 2), rate .* (code 20)' "$scratch/out" || fail "atsim does not show what RATESET.EXE set"
    # Bytes of our own under a name that needs no terminal: an unserved DOS call.
    mkdir "$scratch/bad"
    printf '\xb8\x00\x77\xcd\x21' >"$scratch/bad/RATESET.EXE"
    expect_exit 1 "atsim run of an unserved call" "$atsim" run "$scratch/bad/RATESET.EXE"
    grep -q '^RATESET: unserved INT 21h AH=77h AL=00h called at 1000h:0103h$' "$scratch/err" ||
        fail "an unserved call gave: $(cat "$scratch/err")"
    # A fault inside the CPU library ends the run, not atsim: one line with
    # the guest address, exit 1, the machine as before the run (the program
    # set register 3Dh first) and free again. A jump through a register
    # leads where no walk ahead of the engine looks, so the engine meets the bytes.
    printf '\xb0\x3d\xe6\x70\xb0\xa5\xe6\x71\xb8\x0d\x01\xff\xe0\xff\xd8' >"$scratch/bad/RATESET.COM"
    expect_exit 1 "atsim run of a program the CPU library faults on" "$atsim" run "$scratch/bad/RATESET.COM"
    grep -q '^RATESET: CPU library fault (SIGABRT) after 1000h:010Bh; machine unchanged$' \
        "$scratch/err" || fail "a fault of the CPU library gave: $(cat "$scratch/err")"
    expect_exit 0 "show after the fault" "$atsim" set 0x3e 0x01
    grep -q '3Dh: A5' "$scratch/out" && fail "the machine was saved after a fault of the CPU library"
    # DOS runs nothing but .COM and .EXE files.
    printf '\xb8\x00\x4c\xcd\x21' >"$scratch/bad/RATESET.TXT"
    expect_exit 1 "atsim run of a .TXT file" "$atsim" run "$scratch/bad/RATESET.TXT"
    [ "$(cat "$scratch/err")" = "atsim: $scratch/bad/RATESET.TXT: only a .COM or .EXE file is a DOS program" ] ||
        fail "atsim run of a .TXT file gave: $(cat "$scratch/err")"
else
    fail "$dos/RATESET.EXE is missing: build the DOS programs first (script/build-dos)"
fi
finish
