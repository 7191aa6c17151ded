#!/usr/bin/env bash
# The simulated speaker is heard as the terminal's bell: once for every
# tone that starts, never in a run without tones.
cases='vault_alarm vault_quiet watch_battery watch_missing_file'
. "$(dirname "$0")/lib.sh" "$1"
need_tmux
for program in cfgvault cfgwatch atsim; do
    [ -x "$build/$program" ] || { echo "skipped: $build/$program is not built"; exit 77; }
done

start_pane
output=$scratch/pane-output
tmux -L "$socket" pipe-pane -t test "cat >>'$output'"
bells() { tr -cd '\a' <"$output" | wc -c; }
# wait_for_bells COUNT SECONDS: until the pane has rung at least COUNT times.
wait_for_bells() {
    local rounds
    rounds=$(awk -v s="$2" 'BEGIN { print int(s * 10) + 1 }')
    while [ "$rounds" -gt 0 ]; do
        [ "$(bells)" -ge "$1" ] && return 0
        sleep 0.1
        rounds=$((rounds - 1))
    done
    return 1
}
# ring_count WHAT EXPECTED COMMAND-LINE [AWAIT KEY]...: the bells while the
# command runs; each KEY goes once the pane shows AWAIT (a pattern), or
# once it has rung N times for an AWAIT of "bells N".
ring_count() {
    local what=$1 expected=$2 command=$3
    shift 3
    : >"$output"
    keys "clear; $command; echo exit=\$?" Enter
    while [ $# -ge 2 ]; do
        case $1 in
        "bells "*) wait_for_bells "${1#bells }" 10 || fail "$what rang $(bells) times before its key" ;;
        *) wait_for "$1" 10 || fail "$what did not show $1" ;;
        esac
        keys "$2"
        shift 2
    done
    wait_for '^exit=' 15 || fail "$what did not end"
    sleep 0.3 # a while for a bell too many to show
    [ "$(bells)" -eq "$expected" ] || fail "$what rang the bell $(bells) times, not $expected"
}

menu='Desired Function:'
# CFGVAULT's missing-file alarm: six tones, then its message and a key, then key 5 ends it.
case_vault_alarm() {
    ring_count "the missing-file alarm" 6 "$build/cfgvault" "$menu" 3 'Press any key' Enter "$menu" 5
}
# A run without tones.
case_vault_quiet() { ring_count "a run of cfgvault without tones" 0 "$build/cfgvault" "$menu" 5; }
# CFGWATCH's battery alarm: four pairs of tones, in its report on the screen.
case_watch_battery() {
    "$build/atsim" battery dead >/dev/null
    ring_count "cfgwatch's battery alarm" 8 "$build/cfgwatch" "bells 8" q
    "$build/atsim" reset >/dev/null
}
case_watch_missing_file() { ring_count "cfgwatch's missing-file alarm" 2 "$build/cfgwatch" "bells 2" q; }
run_cases "${@:2}"
