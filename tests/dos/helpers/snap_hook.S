// The resident half of SNAPTSR: an INT 09h hook that copies the text
// screen into the next free slot when both Shift keys are down. It lets the
// BIOS handle the key first, so the shift flags it reads are up to date,
// and it copies memory only: no DOS or BIOS call, no stack beyond a few
// registers, so it is safe whatever the interrupted program was doing.
//
// It also counts the keyboard's acknowledgements (FAh): the keyboard sends
// one for every command byte, so a program that set the typematic rate
// shows up in the count.

#define BIOS_DATA_SEGMENT 0x40
#define SHIFT_FLAGS 0x17             // 0040:0017, bit 0 right Shift, bit 1 left Shift
#define BOTH_SHIFTS 0x03
#define VIDEO_MODE 0x49
#define CURSOR_PAGE_0 0x50           // column, then row
#define MONOCHROME_MODE 7
#define COLOUR_TEXT_SEGMENT 0xB800
#define MONO_TEXT_SEGMENT 0xB000
#define KEYBOARD_DATA_PORT 0x60      // still holds the byte the BIOS took
#define KEYBOARD_ACK 0xFA

#include "tests/dos/helpers/snap_layout.h"

    .code16
    .text

    .globl snap_keyboard_hook
snap_keyboard_hook:
    pushf
    lcall *%cs:snap_previous_keyboard_vector
    push %ax
    in $KEYBOARD_DATA_PORT, %al
    cmp $KEYBOARD_ACK, %al
    jne 3f
    incw %cs:snap_acknowledgements
3:  push %ds
    mov $BIOS_DATA_SEGMENT, %ax
    mov %ax, %ds
    mov SHIFT_FLAGS, %al
    and $BOTH_SHIFTS, %al
    cmp $BOTH_SHIFTS, %al
    je 1f
    movb $0, %cs:snap_chord_down     // the chord is over: the next one counts
    jmp 2f
1:  cmpb $0, %cs:snap_chord_down     // held down, or repeated: one copy a chord
    jne 2f
    movb $1, %cs:snap_chord_down
    call take_snapshot
2:  pop %ds
    pop %ax
    iret

// DS = BIOS data segment on entry; keeps every register but AX and DS.
take_snapshot:
    cmpw $SNAP_SLOT_COUNT, %cs:snap_taken
    jae 9f                           // all slots taken: later chords are lost
    push %cx
    push %si
    push %di
    push %es
    push %cs
    pop %es
    mov %cs:snap_next_slot, %di
    mov VIDEO_MODE, %al
    mov %al, %es:SNAP_VIDEO_MODE(%di)
    mov CURSOR_PAGE_0, %cx
    mov %ch, %es:SNAP_CURSOR_ROW(%di)
    mov %cl, %es:SNAP_CURSOR_COLUMN(%di)
    mov $COLOUR_TEXT_SEGMENT, %cx
    cmp $MONOCHROME_MODE, %al
    jne 1f
    mov $MONO_TEXT_SEGMENT, %cx
1:  mov %cx, %ds
    xor %si, %si
    mov $SNAP_SCREEN_CHARACTERS, %cx
    cld
2:  lodsw                            // character and attribute; keep the character
    stosb
    loop 2b
    add $SNAP_SLOT_BYTES-SNAP_SCREEN_CHARACTERS, %di
    mov %di, %cs:snap_next_slot
    incw %cs:snap_taken
    pop %es
    pop %di
    pop %si
    pop %cx
9:  ret

// What the private vector points at, so that a later run of the program
// can find the resident copy: the signature right before an IRET (should
// anything call the vector, it returns at once).
    .globl snap_signature, snap_private_entry
snap_signature:
    .ascii "SNAPTSR1"
snap_private_entry:
    iret

    .data
    // C++ declares these as types two bytes wide at least and relies on
    // their alignment (a compiler may drop an address's low bit it knows
    // to be zero); the records checked after linking hold it to that.
    .p2align 1
    .globl snap_previous_keyboard_vector, snap_previous_private_vector
    .globl snap_taken, snap_next_slot, snap_slots, snap_acknowledgements
snap_previous_keyboard_vector: .word 0, 0
snap_previous_private_vector:  .word 0, 0
snap_taken:                    .word 0
snap_acknowledgements:         .word 0
snap_next_slot:                .word snap_slots
snap_chord_down:               .byte 0

    .bss
    .p2align 1
snap_slots:
    .space SNAP_SLOT_BYTES * SNAP_SLOT_COUNT

    .section .note.GNU-stack, "", @progbits
