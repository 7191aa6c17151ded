#pragma once
// DOS services, INT 21h: one wrapper per function, named after it. They
// hand back AX and the carry flag as DOS left them; turning that into a
// DosError happens in one place (DosMachine::outcome).
#include <cstdint>

#include "platform/dos/far_memory.h"
#include "platform/service_numbers.h"

namespace platform::dos {

struct DosReturn {
    uint16_t ax;
    bool carry;
};

constexpr uint16_t function_ax(uint8_t function, uint8_t al = 0) { return uint16_t(function << 8 | al); }

// Functions that take a name in DS:DX and give AX.
inline DosReturn dos_call_with_name(uint16_t ax, const char* name, uint16_t cx = 0)
{
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "c"(cx), "d"(name) : "memory");
    return {ax, carry};
}

// Function 3Ch: creates or truncates, open for read and write.
inline DosReturn dos_create_file(const char* name, uint16_t attributes)
{
    return dos_call_with_name(function_ax(dos_function::create_file), name, attributes);
}

// Function 3Dh.
inline DosReturn dos_open_file(const char* name, uint8_t access)
{
    return dos_call_with_name(function_ax(dos_function::open_file, access), name);
}

// Function 5Ah: DS:DX a directory ending in a backslash, with room after
// it for the name DOS makes (13 bytes); the handle comes back in AX.
inline DosReturn dos_create_unique_file(char* directory, uint16_t attributes)
{
    return dos_call_with_name(function_ax(dos_function::create_unique_file), directory, attributes);
}

// Function 41h.
inline DosReturn dos_delete_file(const char* name)
{
    return dos_call_with_name(function_ax(dos_function::delete_file), name);
}

// Function 43h, AL = 00h: the attributes come back in CX.
struct AttributesReturn {
    DosReturn result;
    uint16_t attributes;
};
inline AttributesReturn dos_get_file_attributes(const char* name)
{
    uint16_t ax = function_ax(dos_function::file_attributes, 0x00);
    uint16_t cx = 0;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+c"(cx), "=@ccc"(carry) : "d"(name) : "memory");
    return {{ax, carry}, cx};
}

// Function 56h: the new name goes in ES:DI, and ES is our segment.
inline DosReturn dos_rename_file(const char* from, const char* to)
{
    uint16_t ax = function_ax(dos_function::rename_file);
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "d"(from), "D"(to) : "memory");
    return {ax, carry};
}

// Function 3Eh.
inline DosReturn dos_close_file(uint16_t handle)
{
    uint16_t ax = function_ax(dos_function::close_file);
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "b"(handle) : "memory");
    return {ax, carry};
}

// Function 3Fh: AX gives the bytes read.
inline DosReturn dos_read_file(uint16_t handle, void* buffer, uint16_t count)
{
    uint16_t ax = function_ax(dos_function::read_file);
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "b"(handle), "c"(count), "d"(buffer) : "memory");
    return {ax, carry};
}

// Function 40h: AX gives the bytes written.
inline DosReturn dos_write_file(uint16_t handle, const void* bytes, uint16_t count)
{
    uint16_t ax = function_ax(dos_function::write_file);
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "b"(handle), "c"(count), "d"(bytes) : "memory");
    return {ax, carry};
}

// Function 42h: the offset in CX:DX, the new position back in DX:AX.
struct FilePointerReturn {
    DosReturn result;
    uint32_t position;
};
inline FilePointerReturn dos_move_file_pointer(uint16_t handle, uint8_t origin, int32_t offset)
{
    uint16_t ax = function_ax(dos_function::move_file_pointer, origin);
    uint16_t dx = static_cast<uint16_t>(offset);
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(ax), "+d"(dx), "=@ccc"(carry)
                 : "b"(handle), "c"(static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16))
                 : "memory");
    return {{ax, carry}, carry ? 0 : (uint32_t(dx) << 16 | ax)};
}

// Function 30h: AL major, AH minor (0 in AL means DOS 1). BX and CX come
// back with the OEM and serial number on later versions.
struct DosVersion {
    uint8_t major;
    uint8_t minor;
};
inline DosVersion dos_get_version()
{
    uint16_t ax = function_ax(dos_function::get_version);
    asm volatile("int $0x21" : "+a"(ax) : : "bx", "cx", "cc");
    return {static_cast<uint8_t>(ax), static_cast<uint8_t>(ax >> 8)};
}

// Function 35h: the vector comes back in ES:BX; ES is put back at once
// because the compiler keeps it equal to DS.
inline FarPointer dos_get_interrupt_vector(uint8_t vector)
{
    uint16_t ax = function_ax(dos_function::get_interrupt_vector, vector);
    uint16_t offset, segment;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "+a"(ax), "=r"(segment), "=b"(offset)
                 :
                 : "cc");
    return {offset, segment};
}

// Function 25h: the new vector goes in DS:DX.
inline void dos_set_interrupt_vector(uint8_t vector, FarPointer handler)
{
    uint16_t ax = function_ax(dos_function::set_interrupt_vector, vector);
    asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax)
                 : "r"(handler.segment), "d"(handler.offset)
                 : "cc", "memory");
}

// Function 4Dh: the exit code of the program that ran before, in AL.
inline uint8_t dos_get_return_code()
{
    uint16_t ax = function_ax(dos_function::get_return_code);
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    return static_cast<uint8_t>(ax);
}

// Function 4Ch.
[[noreturn]] inline void dos_exit(uint8_t exit_code)
{
    asm volatile("int $0x21" : : "a"(function_ax(dos_function::exit_program, exit_code)) : "memory");
    __builtin_unreachable();
}

} // namespace platform::dos

namespace platform::dos {

// INT 2Fh AX = 1680h: gives up the rest of the time slice under a
// multitasker (AL = 0 when one took it). Call only where the INT 2Fh
// vector is not zero: DOS 2 leaves it unset.
inline void multiplex_release_time_slice()
{
    uint16_t ax = multiplex_function::release_time_slice;
    asm volatile("int $0x2F" : "+a"(ax) : : "cc", "memory");
}

// INT 28h: DOS is idle; resident programs and multitaskers may run.
inline void dos_idle_interrupt()
{
    asm volatile("int $0x28" : : : "cc", "memory");
}

} // namespace platform::dos
