#!/usr/bin/env bash
# What a Linux user asks first: --help and --version on every program,
# taken by the host only when they are the whole command line; one line for
# an unknown atsim verb or option; the manual pages render without a
# warning in the checkout and installed, and give the exit codes that
# cfgwatch /E ends with; cmake --install puts everything where it belongs.
cases='options manuals exit_codes_clear_and_refused exit_codes_differs exit_codes_missing_and_battery'
. "$(dirname "$0")/lib.sh" "$1"
need_tmux
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/.*version = "\(.*\)";/\1/p' "$source_dir/platform/version.h")
[ -n "$version" ] || fail "no version in platform/version.h"
root=$source_dir
. "$source_dir/script/lib/programs.sh"
mapfile -t programs < <(program_lines | awk '{print $1}')

expect_exit() { # expect_exit CODE WHAT COMMAND...
    local code=$1 what=$2 status=0
    shift 2
    (cd "$scratch" && timeout 5 "$@" >"$scratch/out" 2>"$scratch/err" </dev/null) || status=$?
    [ $status -eq "$code" ] || fail "$what: exit code $status, not $code"
}

pages=()
for page in "$source_dir"/man/*.1; do pages+=("$(basename "$page" .1)"); done
man_warnings() { LC_ALL=C.UTF-8 man --warnings -E UTF-8 "$@" 2>&1 >/dev/null; }

case_options() {
    for program in "${programs[@]}" atsim; do
        [ -x "$build/$program" ] || { fail "$program is not built"; continue; }
        rm -f "$ATSIM_MACHINE"
        expect_exit 0 "$program --help" "$build/$program" --help
        grep -q "$ATSIM_MACHINE" "$scratch/out" || fail "$program --help does not name the machine file"
        grep -qi "current directory" "$scratch/out" || fail "$program --help does not say the disk is the current directory"
        grep -q $'\r' "$scratch/out" && fail "$program --help kept DOS line ends"
        [ -s "$scratch/err" ] && fail "$program --help wrote to standard error"
        grep -qF 'Ctrl+] ends' "$scratch/out" || fail "$program --help does not say that Ctrl+] ends the program"
        grep -qE 'man -l man/[a-z]+\.1' "$scratch/out" || fail "$program --help does not say how to open its page in the checkout"
        [ -z "$(wide_lines "$scratch/out")" ] || fail "$program --help is wider than 80 columns: $(wide_lines "$scratch/out")"
        expect_exit 0 "$program --version" "$build/$program" --version
        [ "$(cat "$scratch/out")" = "$program (cfgkit) $version" ] || fail "$program --version gave: $(cat "$scratch/out")"
        [ -e "$ATSIM_MACHINE" ] && fail "$program --help or --version touched the machine file"
    done

    # The four programs' DOS help comes first.
    for program in "${programs[@]}"; do
        upper=$(echo "$program" | tr a-z A-Z)
        expect_exit 0 "$program --help" "$build/$program" --help
        head -1 "$scratch/out" | grep -q "$upper" || fail "$program --help does not start with the program's DOS help"
        grep -q "^On Linux, $program" "$scratch/out" || fail "$program --help has no Linux part"
    done

    # Any other command line is the program's own DOS command tail.
    for arguments in "-1 5" "--help 99" "--version 0 40" "--HELP" "-h"; do
        expect_exit 255 "rateset $arguments" "$build/rateset" $arguments
        grep -q 'RATESET n1 n2' "$scratch/out" || fail "rateset $arguments did not give its usage screen"
        grep -q 'On Linux' "$scratch/out" && fail "rateset $arguments was taken by the host"
    done
    for program in cfgvault cfgwatch keyshow; do
        expect_exit_any() { (cd "$scratch" && timeout 5 "$@" >"$scratch/out" 2>&1 </dev/null) || true; }
        expect_exit_any "$build/$program" --help --version
        grep -q 'On Linux\|(cfgkit)' "$scratch/out" && fail "$program --help --version was taken by the host"
    done

    # atsim: one line and exit code 2 for what it does not know.
    for arguments in "--frob:unknown option" "frob:unknown verb" "-h:unknown option" "--help now:unknown option"; do
        expect_exit 2 "atsim ${arguments%%:*}" "$build/atsim" ${arguments%%:*}
        [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "${arguments#*:}" "$scratch/err" ||
            fail "atsim ${arguments%%:*} gave: $(cat "$scratch/err")"
    done
}

# The manual pages, as the checkout holds them and as installed below.
case_manuals() {
    command -v man >/dev/null || fail "man is not installed (Debian package man-db)"
    for page in "${pages[@]}"; do
        warnings=$(man_warnings -l "$source_dir/man/$page.1")
        [ -z "$warnings" ] || fail "man -l man/$page.1: $warnings"
    done

    # cmake --install into a scratch prefix.
    prefix=$scratch/prefix
    cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || fail "cmake --install failed: $(cat "$scratch/install.log")"
    for file in "${programs[@]/#/bin/}" bin/atsim; do
        [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
    done
    [ -x "$prefix/bin/cfgvault" ] || fail "the installed cfgvault is not executable"
    release=$(sed -n 's/^KIT_RELEASE_DIR:PATH=//p' "$build/CMakeCache.txt")
    if [ -f "$release/CFGVAULT.EXE" ]; then
        [ "$(ls "$prefix/share/cfgkit")" = "$(ls "$release")" ] || fail "share/cfgkit does not hold the DOS release"
    else
        grep -q 'The DOS release is not in' "$scratch/install.log" || fail "no word that the DOS release was missing"
    fi
    for page in "${pages[@]}"; do
        [ -f "$prefix/share/man/man1/$page.1" ] || fail "cmake --install did not install $page.1"
        warnings=$(MANPATH=$prefix/share/man man_warnings "$page")
        [ -z "$warnings" ] || fail "the installed man $page: $warnings"
    done
    for page in "${programs[@]}"; do
        MANPATH=$prefix/share/man man "$page" 2>/dev/null | grep -q "^CFGKIT(1)" ||
            fail "the installed $page(1) does not lead to the kit's page"
    done
}

runs=0
cfgwatch_exit() { # cfgwatch_exit ARGUMENTS: sets code to the exit code of one run in the pane
    runs=$((runs + 1))
    keys "clear; '$build/cfgwatch' $1; echo run$runs=\$?" Enter
    code=none
    wait_for "^run$runs=[0-9]+\$" 15 && code=$(pane | sed -n "s/^run$runs=\([0-9]*\)\$/\1/p")
}
expect_listed() { # expect_listed WORD: cfgwatch /E ends with the code the page lists for WORD
    local listed
    cfgwatch_exit "/E /T:1"
    listed=$(echo "$exit_list" | grep -i -- "$1" | cut -d' ' -f1)
    [ -n "$listed" ] && [ "$code" = "$listed" ] || fail "cfgwatch /E ($1) ended with $code; the page lists ${listed:-nothing}"
}

# The exit codes the page gives for cfgwatch /E are the ones it ends with.
# Each line of the list is a code and what it means: a word of that meaning
# picks the run below that must end with the code. The runs wait out their
# alarms, so they are three cases.
# Lines wide enough that no sentence is broken.
read_page_codes() {
    start_pane
    exit_status=$(MANWIDTH=1000 man -l "$source_dir/man/cfgkit.1" 2>/dev/null | sed -n '/^EXIT STATUS/,/^[A-Z]/p')
    exit_list=$(echo "$exit_status" |
        sed -n 's/^ \{8,\}\([0-9]\{1,3\}\) \{2,\}\(.*\)$/\1 \2/p')
    [ "$(echo "$exit_list" | cut -d' ' -f1 | tr '\n' ' ')" = "0 1 2 3 4 " ] ||
        fail "the page's list of cfgwatch /E codes is: $exit_list"
    "$build/atsim" reset >/dev/null
}
matching_file() { # CONF.SAV of the machine as it stands
    grep '^cmos' "$ATSIM_MACHINE" | cut -d: -f2 | tr ' ' '\n' | grep . |
        while read -r byte; do printf '%d\r\n' "0x$byte"; done >"$scratch/CONF.SAV"
}
case_exit_codes_clear_and_refused() {
    read_page_codes
    matching_file
    expect_listed "all clear"
    "$build/atsim" disk notready >/dev/null
    expect_listed "other error"
    "$build/atsim" disk ok >/dev/null
    for arguments in "/E /Q" "/Q"; do
        cfgwatch_exit "$arguments"
        [ "$code" = 255 ] || fail "cfgwatch $arguments ended with $code, not 255"
    done
    echo "$exit_status" | tr -s ' \n' ' ' | grep -q 'with 255, with or without /E, for a wrong command line' || fail "the page does not give 255 for a wrong command line"
}
case_exit_codes_differs() {
    read_page_codes
    matching_file
    "$build/atsim" set 20 99 >/dev/null
    expect_listed "differs"
}
case_exit_codes_missing_and_battery() {
    read_page_codes
    rm -f "$scratch/CONF.SAV"
    expect_listed "not found"
    "$build/atsim" battery dead >/dev/null
    expect_listed "battery"
}

run_cases "${@:2}"
