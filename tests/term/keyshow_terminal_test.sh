#!/usr/bin/env bash
# KEYSHOW in a real terminal: keys typed in tmux reach the simulated BIOS as
# the keystroke words of an AT keyboard; Esc ends it with exit code 0.
. "$(dirname "$0")/lib.sh" "$1"
need_tmux
program=$build/keyshow
[ -x "$program" ] || { echo "skipped: $program is not built"; exit 77; }

start_pane
keys "$program; echo exit=\$?" Enter
wait_for 'Buffer Code' 5 || fail "keyshow's header did not appear"

# key as tmux names it, then the three codes KEYSHOW shows for it
while read -r key buffer extended old; do
    keys "$key"
    wait_for "^ +$buffer +$extended +$old\$" 3 || fail "$key did not show $buffer $extended $old"
done <<'TABLE'
a       1E61H 1E61H 1E61H
Z       2C5AH 2C5AH 2C5AH
Enter   1C0DH 1C0DH 1C0DH
BSpace  0E08H 0E08H 0E08H
Tab     0F09H 0F09H 0F09H
C-c     2E03H 2E03H 2E03H
F1      3B00H 3B00H 3B00H
F11     8500H 8500H 0000H
S-F2    5500H 5500H 5500H
C-F3    6000H 6000H 6000H
M-F4    6B00H 6B00H 6B00H
Up      48E0H 48E0H 4800H
Left    4BE0H 4BE0H 4B00H
PPage   49E0H 49E0H 4900H
Home    47E0H 47E0H 4700H
IC      52E0H 52E0H 5200H
DC      53E0H 53E0H 5300H
C-Right 74E0H 74E0H 7400H
M-Up    9800H 9800H 0000H
M-k     2500H 2500H 2500H
M-5     7C00H 7C00H 7C00H
TABLE

keys Escape
wait_for '^ +011BH +011BH +011BH$' 3 || fail "Esc did not show 011BH"
wait_for '^exit=0$' 3 || fail "Esc did not end keyshow with exit code 0"

# On a basic keyboard its refusal comes below the shell's output, as a
# DOS program's lines do, and leaves the rest of the terminal as it was.
"$build/atsim" keyboard basic >/dev/null
# exit= shows once the settings after the run are written.
keys 'clear; stty -g > before.stty; echo shell-output; '"$program"'; status=$?; stty -g > after.stty; echo exit=$status' Enter
wait_for '^exit=255$' 5 || fail "the refusal did not end with exit code 255"
shell_row=$(pane | grep -n '^shell-output$' | cut -d: -f1)
refusal_row=$(pane | grep -n '^You must have an Enhanced Keyboard' | cut -d: -f1)
exit_row=$(pane | grep -n '^exit=255$' | cut -d: -f1)
[ -n "$shell_row" ] && [ -n "$refusal_row" ] && [ "$refusal_row" -eq $((shell_row + 1)) ] &&
    [ "$exit_row" -eq $((shell_row + 4)) ] || fail "the refusal's lines do not follow the shell's output"
cmp -s "$scratch/before.stty" "$scratch/after.stty" || fail "the refusal changed the terminal settings"
finish
