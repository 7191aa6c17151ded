#!/usr/bin/env bash
# Job control: SIGTSTP gives the shell its terminal back as it had it, and
# fg brings the program's screen back with keys read raw; Ctrl+Z typed as
# a key stays a key. The settings at the end are those of the start.
. "$(dirname "$0")/lib.sh" "$1"
need_tmux
for program in cfgvault keyshow; do
    [ -x "$build/$program" ] || { echo "skipped: $build/$program is not built"; exit 77; }
done

start_pane
keys 'stty -a > before.stty; clear' Enter
keys "$build/cfgvault" Enter
wait_for '5: Exit' 10 || fail "the menu did not appear"
pid=$(pane_program_pid || true)
[ -n "$pid" ] || fail "cfgvault is not running"

for round in 1 2; do
    kill -TSTP "$pid"
    wait_for 'Stopped' 5 || fail "SIGTSTP did not stop cfgvault (round $round)"
    written_by_pane stopped.stty 'stty -a'
    cmp -s "$scratch/before.stty" "$scratch/stopped.stty" ||
        fail "the shell did not get its terminal settings back while cfgvault was stopped (round $round)"
    keys 'clear; fg' Enter
    wait_for '5: Exit' 5 || fail "fg did not draw the menu again (round $round)"
    pane | grep -q 'Stopped' && fail "the screen was not drawn afresh after fg (round $round)"
done

# Keys are read raw again: one key, no Enter, opens the About pages.
keys 1
wait_for 'What is the CMOS RAM' 5 || fail "key 1 after fg was not answered at once"
for page in 1 2 3 4; do keys Escape; sleep 0.3; done
wait_for '5: Exit' 5 || fail "the About pages did not end"
keys 5
wait_for '^\$ ?$' 5 || fail "key 5 did not end cfgvault"
written_by_pane after.stty 'stty -a'
cmp -s "$scratch/before.stty" "$scratch/after.stty" || fail "stty -a after the program differs from before"

# Ctrl+Z typed is a key like any other: KEYSHOW shows it, nothing stops.
keys 'clear' Enter
keys "$build/keyshow; echo exit=\$?" Enter
wait_for 'Buffer Code' 5 || fail "keyshow's header did not appear"
keys C-z
wait_for '^ +2C1AH +2C1AH +2C1AH$' 3 || fail "Ctrl+Z did not reach keyshow as keystroke 2C1Ah"
pane | grep -q 'Stopped' && fail "Ctrl+Z stopped keyshow"
keys Escape
wait_for '^exit=0$' 3 || fail "Esc did not end keyshow"
finish
