#!/usr/bin/env bash
# The simulated speaker is heard as the terminal's bell: once for every
# tone that starts, never in a run without tones.
. "$(dirname "$0")/lib.sh" "$1"
need_tmux
for program in cfgvault cfgwatch atsim; do
    [ -x "$build/$program" ] || { echo "skipped: $build/$program is not built"; exit 77; }
done

start_pane
output=$scratch/pane-output
tmux -L "$socket" pipe-pane -t test "cat >>'$output'"
bells() { tr -cd '\a' <"$output" | wc -c; }
ring_count() { # ring_count WHAT EXPECTED COMMAND-LINE KEYS...: bells while the command runs
    local what=$1 expected=$2 command=$3
    shift 3
    : >"$output"
    keys "clear; $command; echo exit=\$?" Enter
    for key in "$@"; do
        sleep 2.5 # past the alarm
        keys "$key"
    done
    wait_for '^exit=' 15 || fail "$what did not end"
    sleep 0.3
    [ "$(bells)" -eq "$expected" ] || fail "$what rang the bell $(bells) times, not $expected"
}

# CFGVAULT's missing-file alarm: six tones, then a key, then key 5 ends it.
ring_count "the missing-file alarm" 6 "$build/cfgvault" 3 Enter 5
# A run without tones.
ring_count "a run of cfgvault without tones" 0 "$build/cfgvault" 5
# CFGWATCH's battery alarm: four pairs of tones, in its report on the screen.
"$build/atsim" battery dead >/dev/null
ring_count "cfgwatch's battery alarm" 8 "$build/cfgwatch" q
"$build/atsim" reset >/dev/null
ring_count "cfgwatch's missing-file alarm" 2 "$build/cfgwatch" q
finish
