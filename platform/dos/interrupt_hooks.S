// The program's interrupt handlers. Small enough to stay in assembly: they
// touch only their own variables, through CS, and never the stack beyond a
// register or two, so they are safe on whatever stack the interrupt found.
// Each handler has a section of its own, so that a program which does not
// install it (DosMachine::take_over) does not carry it either.

#include "platform/ports.h"

#define BREAK_CODE_BIT 0x80          // set in releases, prefixes and controller replies
#define FAIL_ALLOWED_BIT 0x08        // AH at INT 24h entry, DOS 3.0 and later

    .code16

    .section .text.keyboard_hook, "ax", @progbits
    .globl keyboard_hook
keyboard_hook:
    push %ax
    in $PORT_KEYBOARD_DATA, %al
    test $BREAK_CODE_BIT, %al
    jnz 1f
    test %al, %al                    // 00h is the keyboard's overrun report
    jz 1f
    incw %cs:hooked_key_presses
1:  pop %ax
    ljmp *%cs:previous_keyboard_vector

    .section .text.timer_tick_hook, "ax", @progbits
    .globl timer_tick_hook
timer_tick_hook:
    cmpw $0, %cs:hooked_tone_ticks_left
    je 1f
    decw %cs:hooked_tone_ticks_left
    jnz 1f
    push %ax
    in $PORT_SPEAKER_GATE, %al
    and $~PORT_VALUE_SPEAKER_ON & 0xFF, %al
    out %al, $PORT_SPEAKER_GATE
    pop %ax
1:  ljmp *%cs:previous_timer_tick_vector

    .section .text.guard_hooks, "ax", @progbits
    .globl control_break_hook
control_break_hook:
    iret

    .globl control_c_hook
control_c_hook:
    iret

// DOS calls this with AH = allowed answers (DOS 3+), DI = critical-error
// code; AL on return is the answer. No DOS call may be made from here.
    .globl critical_error_hook
critical_error_hook:
    movb $1, %cs:hooked_critical_raised
    xchg %ax, %di
    movb %al, %cs:hooked_critical_code
    xchg %ax, %di
    test $FAIL_ALLOWED_BIT, %ah
    jz 1f
    movb %cs:hooked_critical_answer_fail_allowed, %al
    iret
1:  movb %cs:hooked_critical_answer_fail_refused, %al
    iret

    .data
    // C++ declares these as types two bytes wide at least and relies on
    // their alignment (a compiler may drop an address's low bit it knows
    // to be zero); the records checked after linking hold it to that.
    .p2align 1
    .globl previous_keyboard_vector, previous_timer_tick_vector
    .globl hooked_key_presses, hooked_tone_ticks_left
    .globl hooked_critical_raised, hooked_critical_code
    .globl hooked_critical_answer_fail_allowed, hooked_critical_answer_fail_refused
previous_keyboard_vector:   .word 0, 0
previous_timer_tick_vector: .word 0, 0
hooked_key_presses:         .word 0
hooked_tone_ticks_left:     .word 0
hooked_critical_raised:     .byte 0
hooked_critical_code:       .byte 0
hooked_critical_answer_fail_allowed: .byte 0
hooked_critical_answer_fail_refused: .byte 0

    .section .note.GNU-stack, "", @progbits
