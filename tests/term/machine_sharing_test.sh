#!/usr/bin/env bash
# One machine file, one program at a time: a second program is refused at
# once with the holder named, the holder's changes are kept, a killed
# holder frees the machine at once; a run that changed nothing leaves the
# file alone; a machine file that is no plain file, or far too long, is
# refused in one line without waiting.
. "$(dirname "$0")/lib.sh" "$1"
need_tmux
for program in atsim cfgvault cfgwatch rateset; do
    [ -x "$build/$program" ] || { echo "skipped: $build/$program is not built"; exit 77; }
done
atsim=$build/atsim

expect_exit() { # expect_exit CODE WHAT COMMAND...: bounded, so that a hang fails
    local code=$1 what=$2 status=0
    shift 2
    timeout 5 "$@" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    [ $status -eq "$code" ] || fail "$what: exit code $status, not $code ($(cat "$scratch/err"))"
}
register() { # register NUMBER (hex): the byte the file holds for it
    local line=$((0x$1 / 16)) column=$((0x$1 % 16 + 3))
    grep "^cmos ${line}0:" "$ATSIM_MACHINE" | awk -v c=$column '{print $c}'
}

# CONF.SAV from the machine's own registers, register 30h made 85 (55h).
"$atsim" reset >/dev/null
image_of_machine() { # the machine file's registers as CONF.SAV lines
    grep '^cmos' "$ATSIM_MACHINE" | cut -d: -f2 | tr ' ' '\n' | grep . |
        while read -r byte; do printf '%d\r\n' "0x$byte"; done
}
run() { # run WHAT COMMAND-LINE: one of the kit's programs, its words split
    local words
    read -r -a words <<<"$2"
    expect_exit "$3" "$1" "$build/${words[0]}" "${words[@]:1}"
}
image_of_machine | sed '49s/.*/85\r/' >"$scratch/CONF.SAV"

start_pane
keys "$build/cfgvault" Enter
wait_for '5: Exit' 10 || fail "the menu did not appear"
holder=$(pane_program_pid || true)

# While cfgvault holds the machine, everyone else is refused at once.
cp "$ATSIM_MACHINE" "$scratch/machine.before"
for command in "cfgwatch" "rateset 3 31" "atsim set 0x31 7" "atsim battery dead" "atsim reset"; do
    started=$(date +%s%N)
    run "$command while cfgvault runs" "$command" 1
    [ $((($(date +%s%N) - started) / 1000000)) -lt 1000 ] || fail "$command was not refused at once"
    [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "in use by cfgvault (process $holder)" "$scratch/err" ||
        fail "$command did not name the holder in one line: $(cat "$scratch/err")"
    [ -z "$(wide_lines "$scratch/err")" ] || fail "$command: the refusal is wider than 80 columns"
done
cmp -s "$ATSIM_MACHINE" "$scratch/machine.before" || fail "a refused program changed the machine file"
expect_exit 0 "atsim show while cfgvault runs" "$atsim" show
grep -q "In use by cfgvault (process $holder): shown as it was when that program started" "$scratch/out" ||
    fail "atsim show did not say whose machine it shows"
expect_exit 2 "a wrong atsim command line while cfgvault runs" "$atsim" set 99 1

# The holder's change (a restore from CONF.SAV) is what the file holds at its end.
keys 3
wait_for 'successfully restored' 10 || fail "the restore did not succeed"
keys Enter
wait_for '5: Exit' 5 || fail "the menu did not come back after the restore"
keys 5
wait_for '^\$ ?$' 5 || fail "cfgvault did not end"
[ "$(register 30)" = 55 ] || fail "cfgvault's restore was not kept in the machine file (30h is $(register 30))"
expect_exit 0 "atsim set once cfgvault has ended" "$atsim" set 0x31 7

# A holder killed outright frees the machine at once: the kernel's lock goes with it.
keys "$build/cfgvault" Enter
wait_for '5: Exit' 10 || fail "the menu did not appear the second time"
holder=$(pane_program_pid || true)
kill -KILL "$holder"
wait_for '^\$' 5 || fail "cfgvault did not die"
expect_exit 0 "atsim set right after a SIGKILL of the holder" "$atsim" set 0x32 9
[ "$(register 32)" = 09 ] || fail "the set after the SIGKILL did not land"
keys "stty sane" Enter

# A run that changes nothing but the time writes nothing back.
cp "$ATSIM_MACHINE" "$scratch/machine.before"
image_of_machine >"$scratch/CONF.SAV"
(cd "$scratch" && sleep 1.1 && timeout 5 "$build/cfgwatch" >"$scratch/out" 2>&1 </dev/null) || fail "cfgwatch's all-clear failed: $(cat "$scratch/out")"
grep -q 'CHECKS OUT OK' "$scratch/out" || fail "cfgwatch did not give the all-clear"
cmp -s "$ATSIM_MACHINE" "$scratch/machine.before" || fail "cfgwatch's all-clear rewrote the machine file"
expect_exit 0 "rateset 2 5" "$build/rateset" 2 5
grep -q '^typematic 2 5$' "$ATSIM_MACHINE" || fail "rateset's change was not written back"

# A machine file that is no plain file, or one far too long: one line, exit 1, nothing changed.
real_machine=$ATSIM_MACHINE
for kind in fifo directory long; do
    export ATSIM_MACHINE=$scratch/odd-machine
    rm -rf "$ATSIM_MACHINE"
    case $kind in
        fifo) mkfifo "$ATSIM_MACHINE"; wanted="not a regular file" ;;
        directory) mkdir "$ATSIM_MACHINE"; wanted="not a regular file" ;;
        long) { cat "$real_machine"; head -c 2000000 /dev/zero | tr '\0' '#'; } >"$ATSIM_MACHINE"; wanted="too large" ;;
    esac
    for command in "atsim show" "atsim set 1 1" "cfgwatch" "rateset 1 1"; do
        run "$command with a $kind as the machine file" "$command" 1
        [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "$wanted" "$scratch/err" ||
            fail "$command with a $kind as the machine file: $(cat "$scratch/err")"
    done
    keys "clear; ATSIM_MACHINE=$ATSIM_MACHINE $build/cfgvault; echo exit=\$?" Enter
    wait_for '^exit=1$' 5 || fail "cfgvault did not refuse a $kind as the machine file"
    # A reset makes a fresh machine of a file too long, but never replaces what is no file.
    case $kind in
        fifo) run "atsim reset with a FIFO as the machine file" "atsim reset" 1; [ -p "$ATSIM_MACHINE" ] || fail "reset replaced a FIFO" ;;
        directory) run "atsim reset with a directory as the machine file" "atsim reset" 1 ;;
        long) run "atsim reset with a long machine file" "atsim reset" 0 ;;
    esac
done
export ATSIM_MACHINE=$real_machine
ls "$scratch" | grep -q '\.new\.' && fail "a temporary machine file was left behind"
finish
