#!/usr/bin/env bash
# CFGVAULT in a real terminal: the menu drawn from the simulated screen,
# key 5 ending it with the menu left above the shell's prompt, the terminal
# settings as they were; a terminal that is too small, or none at all.
cases='menu sizes resize_and_signal closed_terminal'
. "$(dirname "$0")/lib.sh" "$1"
need_tmux
program=$build/cfgvault
[ -x "$program" ] || { echo "skipped: $program is not built"; exit 77; }

start_pane
keys 'stty -g > before.stty; clear' Enter

case_menu() {
    # exit= shows once the settings after the run are written.
    keys "$program; status=\$?; stty -g > after.stty; echo exit=\$status" Enter
    wait_for '5: Exit' 10 || fail "the menu did not appear"
    pane | grep -q '║           CMOS RAM Save/Restore Program' || fail "the box's double lines are not shown as such"

    # The program waits in poll(): it must not burn a processor meanwhile.
    pid=$(pane_program_pid || true)
    if [ -n "$pid" ]; then
        before=$(awk '{print $14 + $15}' /proc/$pid/stat)
        sleep 3
        after=$(awk '{print $14 + $15}' /proc/$pid/stat)
        hertz=$(getconf CLK_TCK)
        # 2% of one core over 3 s
        [ $((after - before)) -le $((hertz * 3 * 2 / 100)) ] || fail "the menu used $((after - before)) ticks of CPU in 3 s"
    else
        fail "cfgvault is not running while its menu shows"
    fi

    keys 5
    wait_for '^exit=0$' 5 || fail "key 5 did not end cfgvault with exit code 0"
    wait_for '^\$ ?$' 5 || true
    menu_row=$(pane | grep -n '5: Exit' | cut -d: -f1)
    exit_row=$(pane | grep -n '^exit=0$' | cut -d: -f1)
    [ -n "$menu_row" ] && [ -n "$exit_row" ] && [ "$menu_row" -lt "$exit_row" ] ||
        fail "the menu is not left above the prompt"
    pane | grep -q 'Desired Function:' || fail "the menu did not stay in the terminal"
    cmp -s "$scratch/before.stty" "$scratch/after.stty" || fail "the terminal settings were not restored"
}

case_sizes() {
    # Too small a terminal at the start: one line, exit 1.
    keys 'clear' Enter
    resize_pane 70 20
    keys "$program; echo exit=\$?" Enter
    wait_for '^exit=1$' 5 || fail "a 70x20 terminal did not give exit code 1"
    pane | grep -q 'needs a terminal of at least 80 columns and 25 rows' || fail "no line says what size is needed"
    resize_pane 80 25

    # TERM unset: one line saying so, not a missing terminfo database.
    keys 'clear' Enter
    keys "env -u TERM $program; echo exit=\$?" Enter
    wait_for '^exit=1$' 5 || fail "cfgvault without TERM did not end with exit code 1"
    pane | grep -q 'TERM is not set' || fail "no line says that TERM is not set"

    # No terminal at all.
    message=$("$program" </dev/null 2>&1 >/dev/null) && fail "cfgvault ran without a terminal"
    case $message in *"needs a terminal"*) ;; *) fail "no terminal gave: $message" ;; esac
    echo "$message" >"$scratch/message"
    [ -z "$(wide_lines "$scratch/message")" ] || fail "the line for no terminal is wider than 80 columns: $message"
}

case_resize_and_signal() {
    # Shrunk while running: a line saying so, then the screen again once large enough.
    keys 'clear' Enter
    keys "$program; echo exit=\$?" Enter
    wait_for '5: Exit' 10 || fail "the menu did not appear for the resize test"
    tmux -L "$socket" resize-window -t test -x 60 -y 20
    wait_for 'enlarge it to go on' 5 || fail "a terminal shrunk below 80x25 is not told so"
    tmux -L "$socket" resize-window -t test -x 80 -y 25
    wait_for '5: Exit' 5 || fail "the menu was not drawn again after the terminal grew"

    # A signal ends it in order: terminal restored, the machine free again and,
    # as nothing but time passed, its file left alone.
    cp "$ATSIM_MACHINE" "$scratch/machine.before"
    sleep 1.2 # the saved time is in seconds: a rewrite would show
    pid=$(pane_program_pid || true)
    [ -n "$pid" ] && kill -TERM "$pid" || fail "cfgvault could not be signalled"
    wait_for '^exit=143$' 5 || fail "SIGTERM did not end cfgvault"
    written_by_pane after.stty 'stty -g'
    cmp -s "$scratch/before.stty" "$scratch/after.stty" || fail "the terminal settings were not restored after SIGTERM"
    cmp -s "$ATSIM_MACHINE" "$scratch/machine.before" || fail "a run that changed nothing rewrote the machine file"
    "$build/atsim" keyboard enhanced >/dev/null 2>&1 || fail "the machine was not free after SIGTERM"
}

case_closed_terminal() {
    # A terminal that is closed under it: the program ends and saves the machine.
    tmux -L "$socket" new-window -d -n closing "ATSIM_MACHINE='$ATSIM_MACHINE' exec '$program'"
    for round in $(seq 50); do
        tmux -L "$socket" capture-pane -p -t closing | grep -q 'CMOS RAM Save/Restore Program' && break
        sleep 0.1
    done
    pid=$(tmux -L "$socket" display -p -t closing '#{pane_pid}')
    sleep 1.2 # as above: time passes, which the save takes with it
    tmux -L "$socket" kill-window -t closing
    for round in $(seq 30); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "cfgvault kept running after its terminal was closed"
    "$build/atsim" keyboard enhanced >/dev/null 2>&1 || fail "the machine was not free after the terminal closed"
}

run_cases "${@:2}"
