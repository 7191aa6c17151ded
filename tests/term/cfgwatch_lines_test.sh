#!/usr/bin/env bash
# CFGWATCH on the host: with all clear, nine plain lines below the shell's
# own output, no screen taken, quickly back; with a fault, the report takes
# the screen, waits for a key and leaves the terminal sane.
. "$(dirname "$0")/lib.sh" "$1"
program=$build/cfgwatch
if [ ! -x "$program" ]; then
    echo "skipped: $program is not built (watch/cfgwatch.h and its sources are not there yet)"
    exit 77
fi

# An image file that matches the machine: its registers, one decimal a line, CR LF.
"$build/atsim" reset >/dev/null
grep '^cmos' "$ATSIM_MACHINE" | cut -d: -f2 | tr ' ' '\n' | grep . |
    while read -r byte; do printf '%d\r\n' "0x$byte"; done >"$scratch/CONF.SAV"
[ "$(wc -l <"$scratch/CONF.SAV")" -eq 64 ] || fail "the test's image file does not hold 64 lines"

# Without a terminal: the lines alone, no control sequences, and back at
# once: no key awaited, no tone played (the shortest tone is a quarter
# second). The fastest of three runs is timed, so that a machine busy with
# other tests does not count against the program; how fast the all-clear
# really is, is the benchmark's business, not this test's.
cd "$scratch"
fastest_ms=
for run in 1 2 3; do
    start=$(date +%s%N)
    status=0
    "$program" >"$scratch/lines" 2>&1 </dev/null || status=$?
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    [ -z "$fastest_ms" ] || [ $elapsed_ms -lt $fastest_ms ] && fastest_ms=$elapsed_ms
    [ $status -eq 0 ] || break
done
cd - >/dev/null
[ $status -eq 0 ] || fail "all-clear ended with exit code $status"
[ "$(wc -l <"$scratch/lines")" -eq 9 ] || fail "all-clear wrote $(wc -l <"$scratch/lines") lines, not 9"
grep -q 'THE CMOS RAM CHECKS OUT OK!!' "$scratch/lines" || fail "the all-clear box is missing"
grep -q '╔═══' "$scratch/lines" || fail "the box's corner and lines are not shown as Unicode"
grep -q $'\x1B' "$scratch/lines" && fail "all-clear output holds control sequences"
[ $fastest_ms -lt 200 ] || fail "all-clear took $fastest_ms ms at best"

# /E without a terminal: the finding's errorlevel all the same, and one line
# on standard error for the report that could not be shown.
cp "$scratch/CONF.SAV" "$scratch/CONF.KEPT"
cp "$ATSIM_MACHINE" "$scratch/machine.kept"
for case in "missing:3" "mismatch:2" "battery:1"; do
    cp "$scratch/CONF.KEPT" "$scratch/CONF.SAV"
    cp "$scratch/machine.kept" "$ATSIM_MACHINE"
    case ${case%%:*} in
        missing) rm "$scratch/CONF.SAV" ;;
        mismatch) "$build/atsim" set 0x30 0x7f >/dev/null ;;
        battery) "$build/atsim" battery dead >/dev/null ;;
    esac
    status=0
    (cd "$scratch" && timeout 20 "$program" /E >"$scratch/out" 2>"$scratch/err" </dev/null) || status=$?
    [ $status -eq "${case#*:}" ] || fail "/E without a terminal, ${case%%:*}: exit code $status, not ${case#*:}"
    [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "report needs a terminal" "$scratch/err" ||
        fail "/E without a terminal, ${case%%:*}: standard error holds $(cat "$scratch/err")"
done
cp "$scratch/CONF.KEPT" "$scratch/CONF.SAV"
cp "$scratch/machine.kept" "$ATSIM_MACHINE"

need_tmux
start_pane
# All clear in a terminal: the lines come right below the shell's output.
keys 'clear; stty -g > before.stty; echo shell-output; '"$program"'; echo exit=$?' Enter
wait_for '^exit=0$' 5 || fail "all-clear in the terminal did not end with exit code 0"
shell_row=$(pane | grep -n '^shell-output$' | cut -d: -f1)
box_row=$(pane | grep -n 'CHECKS OUT OK' | cut -d: -f1)
exit_row=$(pane | grep -n '^exit=0$' | cut -d: -f1)
[ -n "$shell_row" ] && [ -n "$box_row" ] && [ "$shell_row" -lt "$box_row" ] && [ "$box_row" -lt "$exit_row" ] ||
    fail "the all-clear lines are not between the shell's output and its next prompt"
[ $((exit_row - shell_row)) -eq 10 ] || fail "the nine lines do not follow the shell's output directly"

# A dead battery: the alarm report takes the screen and holds until a key.
"$build/atsim" battery dead >/dev/null
# exit= shows once the settings after the run are written.
keys 'clear; echo shell-output; '"$program"'; status=$?; stty -g > after.stty; echo exit=$status' Enter
wait_for 'PRESS ANY KEY TO CONTINUE' 10 || fail "the battery report did not appear"
pane | grep -q '^shell-output$' && fail "the report did not take the screen"
sleep 0.5 # a while in which it must go on waiting
pane | grep -q '^exit=' && fail "the report did not wait for a key"
keys q
wait_for '^exit=0$' 5 || fail "a key did not end the report with exit code 0"
cmp -s "$scratch/before.stty" "$scratch/after.stty" || fail "the terminal settings were not restored after the report"
pane | grep -q 'BATTERY IS PROBABLY DEAD' || fail "the report did not stay in the terminal"
finish
