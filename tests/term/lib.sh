# Shared by the terminal tests: a private tmux server with one 80x25 pane,
# bounded waits for what the pane shows, and a scratch directory that is
# both the simulated disk and the home of the machine file.
#   . lib.sh BUILD_DIRECTORY
# A script whose cases take seconds each splits them into functions
# case_NAME, names them in one line "cases='NAME ...'" (tests/term/CMakeLists.txt
# reads that line and gives each case a ctest entry of its own, so that
# they run side by side) and ends with run_cases "${@:2}".
set -euo pipefail

build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/term-test.XXXXXX")
export ATSIM_MACHINE=$scratch/machine
socket=term-test-$$
failures=0

cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

need_tmux() {
    if ! command -v tmux >/dev/null; then
        echo "skipped: tmux is not installed (Debian package tmux)"
        exit 77
    fi
}

# A pane of exactly 80x25 running a plain shell in the scratch directory;
# once started, the same pane for the cases that follow.
start_pane() {
    tmux -L "$socket" has-session -t test 2>/dev/null && return 0
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s test \
        "cd '$scratch' && ATSIM_MACHINE='$ATSIM_MACHINE' PS1='$ ' exec bash --norc --noprofile"
    tmux -L "$socket" set -g status off
    wait_for '^\$' 5 || fail "the shell in the pane did not start"
}

pane() { tmux -L "$socket" capture-pane -p -t test; }
keys() { tmux -L "$socket" send-keys -t test "$@"; }

# wait_for REGEX SECONDS: until the pane shows a line matching REGEX.
wait_for() {
    local rounds
    rounds=$(awk -v s="$2" 'BEGIN { print int(s * 10) + 1 }')
    while [ "$rounds" -gt 0 ]; do
        pane | grep -Eq -- "$1" && return 0
        sleep 0.1
        rounds=$((rounds - 1))
    done
    return 1
}

# written_by_pane FILE COMMAND: runs COMMAND at the pane's shell with its
# output into FILE (in the scratch directory), and waits until the shell has
# written all of it (the file appears whole, by a rename).
written_by_pane() {
    local rounds=30
    rm -f "$scratch/$1"
    keys "$2 > $1.part && mv $1.part $1" Enter
    while [ ! -e "$scratch/$1" ]; do
        rounds=$((rounds - 1))
        [ "$rounds" -gt 0 ] || { fail "the pane's shell did not write $1 within 3 s"; return 1; }
        sleep 0.1
    done
}

# resize_pane COLUMNS ROWS, while the shell waits: until the shell sees it
# (tmux passes a new size on to the pane a little later).
resize_pane() {
    tmux -L "$socket" resize-window -t test -x "$1" -y "$2"
    local attempt
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        keys "clear; stty size" Enter
        wait_for "^$2 $1\$" 0.5 && return 0
    done
    fail "the pane did not become $1x$2"
}

# The process id of the program the pane's shell runs now.
pane_program_pid() {
    local shell
    shell=$(tmux -L "$socket" display -p -t test '#{pane_pid}')
    pgrep -P "$shell" | head -1
}

# pane_command_pid PATTERN: the oldest process in the pane's session whose
# command line matches PATTERN (pgrep -f). Never one of another test's
# panes: the cases of a script run side by side with the same commands.
pane_command_pid() {
    local session
    session=$(tmux -L "$socket" display -p -t test '#{pane_pid}')
    pgrep -o -s "$session" -f "$1"
}

# The pane's line (counted from 1).
pane_line() { pane | sed -n "$1p"; }

# run_cases [NAME...]: the cases named, or all in the order of $cases, in
# one pane and scratch directory; then finish.
run_cases() {
    local name
    for name in ${*:-$cases}; do
        case " $cases " in *" $name "*) ;; *)
            echo "no case $name; the cases: $cases" >&2
            exit 2 ;;
        esac
    done
    for name in ${*:-$cases}; do "case_$name"; done
    finish
}

finish() {
    if [ $failures -gt 0 ]; then
        echo "--- pane at the end:" >&2
        pane >&2 || true
        exit 1
    fi
    echo "passed"
}

# The lines of a file wider than a terminal's 80 columns, counted in
# characters (the help's box lines are UTF-8), each with its width.
wide_lines() { # wide_lines FILE
    local LC_ALL=C.UTF-8 line
    while IFS= read -r line || [ -n "$line" ]; do
        [ ${#line} -le 80 ] || echo "${#line}: $line"
    done <"$1"
}
