#!/usr/bin/env bash
# atsim run of programs that never give the processor back: a busy loop, a
# loop with interrupts off inside their own timer or keyboard handler,
# runaway recursion. Each is painted, gets its keys, stops on SIGTSTP with
# the terminal the shell's, and ends at once on a signal or the stop chord
# with the terminal restored, the machine saved and released.
cases='job_control killed_while_stopped handlers presentations library_fault keys'
. "$(dirname "$0")/lib.sh" "$1"
need_tmux
atsim=$build/atsim
[ -x "$atsim" ] || { echo "skipped: $atsim is not built"; exit 77; }
command -v nasm >/dev/null || { echo "skipped: nasm is not installed (Debian package nasm)"; exit 77; }

# assemble NAME: the source on standard input becomes NAME.COM on the disk.
# Each program first writes its name on row 1 straight into the text page,
# so that the pane shows whether the front end painted while it ran.
assemble() {
    {
        cat <<'EOF'
org 100h
%macro mark 1
    jmp %%code
%%text: db %1
%%code:
    mov ax, 0B800h
    mov es, ax
    xor di, di
    mov si, %%text
    mov cx, %%code - %%text
    mov ah, 07h
%%next:
    lodsb
    stosw
    loop %%next
%endmacro
; install VECTOR HANDLER, through DOS as a program does
%macro install 2
    mov ax, 2500h + %1
    mov dx, %2
    int 21h
%endmacro
EOF
        cat
    } >"$scratch/$1.asm"
    nasm -f bin -o "$scratch/$1.COM" "$scratch/$1.asm" || fail "nasm could not assemble $1"
}

assemble BUSY <<'EOF'
    mark 'busy loop'
    mov al, 3Fh          ; CMOS register 3Fh := 5Ah, for the save to show
    out 70h, al
    mov al, 5Ah
    out 71h, al
    jmp $
EOF
assemble LOOP08 <<'EOF'
    mark 'loop in INT 08h'
    install 08h, handler
    jmp $
handler:
    cli
    jmp $
EOF
assemble LOOP09 <<'EOF'
    mark 'loop in INT 09h'
    install 09h, handler
    jmp $
handler:
    cli
    jmp $
EOF
assemble RECURSE <<'EOF'
    mark 'runaway recursion'
    mov ax, cs           ; a stack segment of its own, so the code stays
    add ax, 1000h
    mov ss, ax
    xor sp, sp
again:
    call again
EOF
# Counts the make codes its INT 09h sees on row 1 ("keys: 0" on), then lets
# the BIOS take the key; the program itself only spins.
assemble KEYS <<'EOF'
    mark 'keys: 0'
    mov ax, 3509h
    int 21h
    mov [bios], bx
    mov [bios + 2], es
    install 09h, handler
    jmp $
handler:
    push ax
    push ds
    in al, 60h
    test al, 80h
    jnz .chain
    mov ax, 0B800h
    mov ds, ax
    inc byte [12]
.chain:
    pop ds
    pop ax
    jmp far [cs:bios]
bios: dd 0
EOF

# The CPU library faults on the bytes the jump through a register leads
# to (no walk ahead of the engine follows it), with the screen taken.
assemble CRASH <<'EOF'
    mark 'crash'
    mov al, 3Dh          ; CMOS register 3Dh := A5h, which must not be saved
    out 70h, al
    mov al, 0A5h
    out 71h, al
    mov ax, .on
    jmp ax
.on:
    db 0FFh, 0D8h        ; call far ax
EOF

state() { { [ -n "$1" ] && awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null; } || echo gone; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Running, not stopped: a busy program is kept to the processor's pace, so
# it sleeps (S) while it is ahead of real time.
running() { case $(state "$1") in R | S) return 0 ;; esac; return 1; }

# wait_state PID STATE SECONDS: STATE is a letter of /proc/PID/stat, or running
wait_state() {
    local rounds=$(($3 * 20))
    while [ "$rounds" -gt 0 ]; do
        if [ "$2" = running ]; then running "$1" && return 0; else [ "$(state "$1")" = "$2" ] && return 0; fi
        sleep 0.05
        rounds=$((rounds - 1))
    done
    return 1
}

# own_terminal_mode SECONDS: until the pane's terminal is in other settings
# than the shell's (before.stty): the program's own.
own_terminal_mode() {
    local tty rounds=$(($1 * 20))
    tty=$(tmux -L "$socket" display -p -t test '#{pane_tty}')
    while [ "$rounds" -gt 0 ]; do
        [ "$(stty -F "$tty" -a)" != "$(cat "$scratch/before.stty")" ] && return 0
        sleep 0.05
        rounds=$((rounds - 1))
    done
    return 1
}

# gone_within PID MILLISECONDS: the process has ended (exited or reaped)
# within that time; the time it took is in $took.
gone_within() {
    local started
    started=$(now_ms)
    while [ -e "/proc/$1" ] && [ "$(state "$1")" != Z ]; do
        took=$(($(now_ms) - started))
        [ "$took" -le "$2" ] || return 1
        sleep 0.01
    done
    took=$(($(now_ms) - started))
}

# start_run NAME MARK [job]: atsim run NAME.COM in the pane until it paints
# MARK; its process id in $pid, that of the process running the engine
# under it in $engine. A job of the shell's own, for job control;
# else in a subshell, which tells its exit status whichever signal ended it
# (the interactive shell drops the rest of its line after a SIGINT).
start_run() {
    if [ "${3:-}" = job ]; then
        keys "clear; $atsim run $1.COM" Enter
    else
        keys "clear; ($atsim run $1.COM; echo exit=\$?)" Enter
    fi
    wait_for "^$2" 5 || fail "$1 was not painted while it ran"
    pid=$(pane_command_pid "^$atsim run $1.COM" || true)
    [ -n "$pid" ] || fail "$1 is not running"
    engine=$(pgrep -P "$pid" || true)
    running "$engine" || fail "$1 is not running (state $(state "$engine"))"
}

# The terminal and the machine after a run has ended: the shell's settings,
# the machine free for a verb that changes it.
check_after() {
    written_by_pane after.stty 'stty -a'
    cmp -s "$scratch/before.stty" "$scratch/after.stty" || fail "$1: the terminal settings were not restored"
    "$atsim" set 0x3e 0x01 >/dev/null 2>"$scratch/err" || fail "$1: the machine was still held: $(cat "$scratch/err")"
}

start_pane
written_by_pane before.stty 'stty -a'
keys clear Enter

# Suspended and continued twice, then ended by SIGTERM.
case_job_control() {
    start_run BUSY 'busy loop' job
    for round in 1 2; do
        kill -TSTP "$pid"
        wait_state "$pid" T 1 || fail "SIGTSTP did not stop the busy program (round $round, state $(state "$pid"))"
        wait_for 'Stopped' 3 || fail "the shell did not report the busy program stopped (round $round)"
        written_by_pane stopped.stty 'stty -a'
        cmp -s "$scratch/before.stty" "$scratch/stopped.stty" ||
            fail "the shell did not get its terminal settings back while the busy program was stopped (round $round)"
        keys 'clear; fg; echo exit=$?' Enter
        wait_state "$engine" running 2 || fail "fg did not continue the busy program (round $round)"
        wait_for '^busy loop' 3 || fail "fg did not paint the busy program again (round $round)"
        pane | grep -q 'Stopped' && fail "the screen was not drawn afresh after fg (round $round)"
    done
    kill -TERM "$pid"
    gone_within "$pid" 500 || fail "SIGTERM did not end the busy program within 500 ms"
    echo "SIGTERM to the end of the busy program: $took ms"
    wait_for '^exit=143$' 3 || fail "the busy program did not end by SIGTERM (exit 143)"
    check_after "SIGTERM"
    "$atsim" show | grep -q '3Fh: 5A  90' || fail "the machine was not saved as the busy program left it"
}

# Ended while stopped, from the shell that has the terminal (kill sends
# SIGCONT after SIGTERM): it must not take the terminal back to restore it.
case_killed_while_stopped() {
    start_run BUSY 'busy loop' job
    kill -TSTP "$pid"
    wait_state "$pid" T 1 || fail "SIGTSTP did not stop the busy program again"
    wait_for 'Stopped' 3 || fail "the shell did not report the busy program stopped again"
    keys 'clear; kill %1' Enter
    gone_within "$pid" 500 || fail "kill %1 did not end the stopped busy program within 500 ms (state $(state "$pid"))"
    check_after "kill %1 while stopped"
}

# One way to end each other program, the stop chord among them.
case_handlers() {
    for case in "LOOP08:loop in INT 08h:chord:130" "LOOP09:loop in INT 09h:INT:130" "RECURSE:runaway recursion:HUP:129"; do
        IFS=: read -r name mark ending code <<<"$case"
        start_run "$name" "$mark"
        # Into the handler: the timer's comes by itself, the keyboard's on a key;
        # then a while in it, which it must not end by itself.
        [ "$name" = LOOP09 ] && keys x
        sleep 0.3
        running "$engine" || fail "$name ended before it was ended (state $(state "$engine"))"
        if [ "$ending" = chord ]; then keys 'C-]'; else kill -"$ending" "$pid"; fi
        gone_within "$pid" 500 || fail "$ending did not end $name within 500 ms"
        echo "$ending to the end of $name: $took ms"
        wait_for "^exit=$code\$" 3 || fail "$name did not end with exit $code after $ending"
        if [ "$ending" = chord ]; then
            [ "$(pane | grep -c 'ended by')" -eq 1 ] && pane | grep -q "^$name: ended by Ctrl+]\$" ||
                fail "the stop chord did not end $name with its one line"
        fi
        check_after "$name"
    done
}

# The same busy program under each line presentation (its name picks one):
# stopped and continued by job control with the shell's settings while it
# is stopped, then ended by the stop chord with its one line. A line
# presentation paints nothing while the program is busy: the run is
# waited for by its processes.
case_presentations() {
    for name in CFGWATCH RATESET KEYSHOW; do
        cp "$scratch/BUSY.COM" "$scratch/$name.COM"
        keys "clear; $atsim run $name.COM" Enter
        pid=
        for attempt in $(seq 50); do
            pid=$(pane_command_pid "^$atsim run $name.COM" || true)
            [ -n "$pid" ] && break
            sleep 0.1
        done
        [ -n "$pid" ] || fail "busy $name.COM did not start"
        engine=
        for attempt in $(seq 50); do
            engine=$(pgrep -P "$pid" || true)
            [ -n "$engine" ] && break
            sleep 0.1
        done
        running "$engine" || fail "busy $name.COM is not running (state $(state "$engine"))"
        kill -TSTP "$pid"
        wait_state "$pid" T 1 || fail "SIGTSTP did not stop busy $name.COM (state $(state "$pid"))"
        wait_for 'Stopped' 3 || fail "the shell did not report busy $name.COM stopped"
        written_by_pane stopped.stty 'stty -a'
        cmp -s "$scratch/before.stty" "$scratch/stopped.stty" ||
            fail "the shell did not get its terminal settings back while busy $name.COM was stopped"
        keys 'clear; fg; echo exit=$?' Enter
        wait_state "$engine" running 2 || fail "fg did not continue busy $name.COM"
        # The chord is a key only once the program has its terminal mode back.
        own_terminal_mode 2 || fail "busy $name.COM did not take its terminal mode back after fg"
        keys 'C-]'
        gone_within "$pid" 500 || fail "the stop chord did not end busy $name.COM within 500 ms"
        echo "chord to the end of busy $name.COM: $took ms"
        wait_for '^exit=130$' 3 || fail "the stop chord did not end busy $name.COM with exit 130"
        [ "$(pane | grep -c 'ended by')" -eq 1 ] && pane | grep -q "^$name: ended by Ctrl+]\$" ||
            fail "the stop chord did not end busy $name.COM with its one line"
        check_after "busy $name.COM"
    done
}

# A fault inside the CPU library: the terminal back as it was, one line,
# exit 1, the machine as before the run and free again.
case_library_fault() {
    keys "clear; ($atsim run CRASH.COM; echo exit=\$?)" Enter
    wait_for '^exit=1$' 5 || fail "a fault of the CPU library did not end the run with exit 1"
    pane | grep -q "^CRASH: CPU library fault (SIGABRT) after [0-9A-F]*h:[0-9A-F]*h; machine unchanged$" ||
        fail "a fault of the CPU library did not say so in one line"
    check_after "CRASH"
    if "$atsim" show | grep -q '3Dh: A5'; then fail "the machine was saved after a fault of the CPU library"; fi
}

# Keys reach the busy program's INT 09h, Ctrl+C as one of them.
case_keys() {
    start_run KEYS 'keys: 0'
    keys a b C-c
    wait_for '^keys: 3' 3 || fail "the keys typed did not reach the busy program's INT 09h"
    sleep 0.3 # a while after the Ctrl+C, which must not end it
    running "$engine" || fail "Ctrl+C ended the busy program (state $(state "$engine"))"
    keys 'C-]'
    gone_within "$pid" 500 || fail "the stop chord did not end the key-counting program within 500 ms"
    wait_for '^exit=130$' 3 || fail "the stop chord did not end the key-counting program with exit 130"
    check_after "KEYS"
}

run_cases "${@:2}"
