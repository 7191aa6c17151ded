#!/usr/bin/env bash
# What a Linux user asks first: --help and --version on every program,
# taken by the host only when they are the whole command line; one line for
# an unknown atsim verb or option; the manual pages render without a
# warning; cmake --install puts everything where it belongs.
. "$(dirname "$0")/lib.sh" "$1"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/.*version = "\(.*\)";/\1/p' "$source_dir/platform/version.h")
[ -n "$version" ] || fail "no version in platform/version.h"

expect_exit() { # expect_exit CODE WHAT COMMAND...
    local code=$1 what=$2 status=0
    shift 2
    (cd "$scratch" && timeout 5 "$@" >"$scratch/out" 2>"$scratch/err" </dev/null) || status=$?
    [ $status -eq "$code" ] || fail "$what: exit code $status, not $code"
}

for program in cfgvault cfgwatch rateset keyshow atsim; do
    [ -x "$build/$program" ] || { fail "$program is not built"; continue; }
    rm -f "$ATSIM_MACHINE"
    expect_exit 0 "$program --help" "$build/$program" --help
    grep -q "$ATSIM_MACHINE" "$scratch/out" || fail "$program --help does not name the machine file"
    grep -qi "current directory" "$scratch/out" || fail "$program --help does not say the disk is the current directory"
    grep -q $'\r' "$scratch/out" && fail "$program --help kept DOS line ends"
    [ -s "$scratch/err" ] && fail "$program --help wrote to standard error"
    expect_exit 0 "$program --version" "$build/$program" --version
    [ "$(cat "$scratch/out")" = "$program (cfgkit) $version" ] || fail "$program --version gave: $(cat "$scratch/out")"
    [ -e "$ATSIM_MACHINE" ] && fail "$program --help or --version touched the machine file"
done

# The four programs' DOS help comes first.
for program in cfgvault cfgwatch rateset keyshow; do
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

# The manual pages.
if command -v man >/dev/null; then
    for page in "$source_dir"/man/*.1; do
        grep -q '^\.so ' "$page" && continue
        warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    done
else
    fail "man is not installed (Debian package man-db)"
fi

# cmake --install into a scratch prefix.
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || fail "cmake --install failed: $(cat "$scratch/install.log")"
for file in bin/cfgvault bin/cfgwatch bin/rateset bin/keyshow bin/atsim share/man/man1/cfgkit.1 share/man/man1/atsim.1 \
    share/man/man1/cfgvault.1 share/man/man1/cfgwatch.1 share/man/man1/rateset.1 share/man/man1/keyshow.1; do
    [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
done
[ -x "$prefix/bin/cfgvault" ] || fail "the installed cfgvault is not executable"
release=$(sed -n 's/^KIT_RELEASE_DIR:PATH=//p' "$build/CMakeCache.txt")
if [ -f "$release/CFGVAULT.EXE" ]; then
    [ "$(ls "$prefix/share/cfgkit")" = "$(ls "$release")" ] || fail "share/cfgkit does not hold the DOS release"
else
    grep -q 'The DOS release is not in' "$scratch/install.log" || fail "no word that the DOS release was missing"
fi
if command -v man >/dev/null; then
    (cd "$prefix/share/man" && man -l man1/cfgvault.1 2>/dev/null | grep -q "CFGKIT(1)") ||
        fail "the installed cfgvault(1) does not lead to the kit's page"
    MANPATH=$prefix/share/man man -w atsim >/dev/null 2>&1 || fail "man atsim does not find the installed page"
fi
finish
