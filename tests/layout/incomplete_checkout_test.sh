#!/usr/bin/env bash
# A checkout that lacks one program's header (a rename gone wrong) must fail
# both builds with a line naming it, not give a kit with one program fewer.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The sources as a checkout has them, without any build.
(cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$scratch")
mv "$scratch/keys/keyshow.h" "$scratch/keys/keyshow_renamed.h"

if out=$(cmake -S "$scratch" -B "$scratch/build/host" 2>&1); then
    fail "cmake configured a checkout without keys/keyshow.h"
fi
grep -q "keys/keyshow.h" <<<"$out" || fail "cmake's refusal does not name keys/keyshow.h: $out"

if out=$(BUILD_DOS_JOBS=2 "$scratch/script/build-dos" 2>&1); then
    fail "build-dos built a checkout without keys/keyshow.h"
fi
grep -q "keys/keyshow.h" <<<"$out" || fail "build-dos's refusal does not name keys/keyshow.h: $out"
[ ! -e "$scratch/build/dos/CFGVAULT.EXE" ] || fail "build-dos built the other programs before it refused"
echo "ok: both builds refuse a checkout without keys/keyshow.h"
