// Entry of every DOS executable of the kit. DOS loads the image at offset
// 100h of one segment, with CS = DS = ES = SS = the program segment prefix;
// the MZ header (dos.ld) puts SP at the top of the memory it asks for. Were
// the image ever loaded as a .COM file, SP would be at the top of whatever
// DOS had, which the memory test below checks.
//
// Everything before the processor check must run on an 8086: the compiler's
// 16-bit mode uses 32-bit registers everywhere else.
//
// Built once per program with PROGRAM_NAME (a quoted DOS name) and
// REFUSAL_EXIT_CODE (what the program ends with when it cannot run: 255 for
// the kit's programs, so that no batch file takes a refusal for success).

#ifndef PROGRAM_NAME
#error "PROGRAM_NAME must name the program"
#endif
#ifndef REFUSAL_EXIT_CODE
#error "REFUSAL_EXIT_CODE must be given"
#endif

#define DOS_PRINT_STRING 0x09
#define DOS_EXIT 0x4C

    .code16
    .section .startup, "ax"
    .globl _start
_start:
    cld

    // An 8086 or 80186 keeps FLAGS bits 12-15 set whatever is written.
    pushf
    pop %ax
    mov %ax, %cx
    and $0x0FFF, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    cmp $0xF000, %ax
    je .Lnot_386

    // An 80286 in real mode keeps them clear.
    mov %cx, %ax
    or $0xF000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %cx
    popf
    test $0xF000, %ax
    jz .Lnot_386

    // 80386 or later from here on. Below the stack floor the stack would
    // run into .bss.
    mov $__stack_floor, %ax
    cmp %ax, %sp
    jb .Lno_memory

    // DOS does not clear memory: zero the .bss ourselves.
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb

    movzwl %sp, %esp
    xor %ebp, %ebp
    calll dos_main

    // dos_main never returns; should it ever, end rather than run off.
    mov $(DOS_EXIT << 8 | REFUSAL_EXIT_CODE), %ax
    int $0x21

.Lno_memory:
    mov $.Lno_memory_line, %dx
    jmp .Lrefuse
.Lnot_386:
    mov $.Lnot_386_line, %dx
.Lrefuse:
    mov $DOS_PRINT_STRING, %ah
    int $0x21
    mov $(DOS_EXIT << 8 | REFUSAL_EXIT_CODE), %ax
    int $0x21

    // What the program ends with when it cannot run at all.
    .globl program_refusal_exit_code
program_refusal_exit_code:
    .byte REFUSAL_EXIT_CODE

.Lnot_386_line:
    .ascii PROGRAM_NAME " needs an 80386 or later\r\n$"
.Lno_memory_line:
    .ascii PROGRAM_NAME " needs more memory\r\n$"

    .section .note.GNU-stack, "", @progbits
