#!/usr/bin/env bash
# The machine file keeps what it is: a symbolic link is written through and
# stays a link, a read-only file is refused and left alone (for root by its
# mode bits, for any other user by the kernel too), and a save takes away
# the temporaries that killed saves left behind.
. "$(dirname "$0")/lib.sh" "$1"
atsim=$build/atsim
[ -x "$atsim" ] || { echo "skipped: $atsim is not built"; exit 77; }

# Through a link: the target is replaced in its own directory, the link kept.
mkdir -p "$scratch/real" "$scratch/links"
ln -s ../real/machine "$scratch/links/machine"
export ATSIM_MACHINE=$scratch/links/machine
"$atsim" disk full 100 >/dev/null 2>"$scratch/err" || fail "atsim through a dangling link: $(cat "$scratch/err")"
"$atsim" disk full 200 >/dev/null 2>"$scratch/err" || fail "atsim through a link: $(cat "$scratch/err")"
[ -L "$scratch/links/machine" ] || fail "the link to the machine file was replaced"
grep -q '^disk full 200$' "$scratch/real/machine" || fail "the link's target was not written"
[ "$(ls "$scratch/real")" = "$(printf 'machine\nmachine.lock')" ] || fail "the target's directory holds $(ls "$scratch/real" | tr '\n' ' ')"
[ "$(ls "$scratch/links")" = machine ] || fail "the link's directory holds $(ls "$scratch/links" | tr '\n' ' ')"

# A temporary of a save killed with SIGKILL goes with the next save.
sleep 30 &
killed=$!
echo "cmos 00: half" >"$scratch/real/machine.new.$killed"
kill -KILL $killed
wait $killed 2>/dev/null || true
"$atsim" disk ok >/dev/null 2>&1 || fail "atsim after a killed save"
[ -e "$scratch/real/machine.new.$killed" ] && fail "the killed save's temporary was left"

# Read-only: one line that says so, exit 1, the file as it was.
refused_read_only() { # refused_read_only WHO COMMAND...
    local who=$1 status=0
    shift
    cp -p "$scratch/real/machine" "$scratch/kept"
    "$@" disk protected >/dev/null 2>"$scratch/err" || status=$?
    [ $status -eq 1 ] || fail "$who: a read-only machine file gave exit code $status, not 1"
    [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "is read-only" "$scratch/err" ||
        fail "$who: the refusal is not one line that says the file is read-only: $(cat "$scratch/err")"
    cmp -s "$scratch/real/machine" "$scratch/kept" || fail "$who: the read-only machine file was changed"
    [ "$(stat -c %a "$scratch/real/machine")" = 444 ] || fail "$who: the read-only machine file's mode changed"
    ls "$scratch/real" | grep -q '\.new\.' && fail "$who: a temporary was left beside the read-only file"
    return 0
}
chmod 444 "$scratch/real/machine"
refused_read_only "$(id -un)" "$atsim"
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    # Another user, who may write the directory but not the file. The
    # checkout may lie where that user cannot go (under /root), so the
    # program runs from a copy in the scratch directory.
    chown -R nobody "$scratch/real"
    chmod 755 "$scratch" "$scratch/links"
    mkdir -m 755 "$scratch/bin"
    cp "$atsim" "$scratch/bin/atsim"
    as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    if "${as_nobody[@]}" test -x "$scratch/bin/atsim"; then
        refused_read_only nobody "${as_nobody[@]}" env ATSIM_MACHINE="$ATSIM_MACHINE" "$scratch/bin/atsim"
    else
        echo "note: nobody cannot reach $scratch, so the read-only case as another user is skipped"
    fi
else
    echo "note: not root, so the read-only case as another user is skipped"
fi

[ $failures -eq 0 ] || exit 1
echo "machine file kinds: all passed"
