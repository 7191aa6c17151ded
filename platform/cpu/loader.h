#pragma once
// Loads a DOS program as DOS 3 does: an MZ executable by its header (load
// module after the header, relocations, initial CS:IP and SS:SP, memory
// between its minimum and maximum), anything else as a flat image at offset
// 100h of one segment with the stack at its top; below it the program
// segment prefix and an environment.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service_numbers.h"
#include "platform/sim/guest_memory.h"
#include "platform/sim/run_end.h"

namespace platform::cpu {

struct LoadedProgram {
    uint16_t psp_segment;
    uint16_t cs, ip, ss, sp;
    uint16_t memory_end; // first segment past the program's memory
    bool executable_header; // an MZ header, else a flat image
};

// Where DOS leaves things in the simulated machine's memory.
namespace dos_memory {
constexpr uint16_t environment_segment = 0x0FE0;
constexpr uint16_t program_segment = 0x1000; // the PSP
constexpr uint16_t memory_top = 0xA000;      // 640 KiB
} // namespace dos_memory

// Offsets within the program segment prefix.
namespace psp {
constexpr uint16_t size = 0x100;
constexpr uint16_t terminate_interrupt = 0x00; // CD 20
constexpr uint16_t memory_end = 0x02;
constexpr uint16_t terminate_vector = 0x0A;     // INT 22h, 23h, 24h as they were at the start
constexpr uint16_t control_c_vector = 0x0E;
constexpr uint16_t critical_error_vector = 0x12;
constexpr uint16_t handle_table = 0x18;         // 20 bytes: a system file number a handle, FFh unused
constexpr uint16_t handle_table_end = 0x2C;
constexpr uint16_t environment = 0x2C;
constexpr uint16_t handle_count = 0x32;
constexpr uint16_t handle_table_address = 0x34; // far: the table in use
constexpr uint16_t dos_call = 0x50;             // INT 21h, RETF
constexpr uint16_t first_fcb = 0x5C;
constexpr uint16_t second_fcb = 0x6C;
constexpr uint16_t fcb_name = 1;                // within an FCB: 11 bytes, name and extension
constexpr uint16_t fcb_name_length = 11;
constexpr uint16_t tail_length = 0x80;
constexpr uint16_t tail_text = 0x81;
constexpr size_t tail_most = 126; // the tail's CR makes 127

// The vectors the PSP keeps, and DOS puts back when the program ends.
struct SavedVector {
    uint16_t offset;
    uint8_t vector;
};
constexpr SavedVector saved_vectors[] = {
    {terminate_vector, vector::terminate_address},
    {control_c_vector, vector::control_c},
    {critical_error_vector, vector::critical_error},
};
} // namespace psp

// The file's bytes, when they are a program DOS would load: a valid MZ
// executable that fits below 640 KiB, or a flat image that fits in one
// segment with its stack. Anything else (a missing or empty file, a
// directory) throws RunStopped with one line, in DOS's words where it has
// them, before anything runs.
std::vector<uint8_t> read_program(const std::filesystem::path& file);

// Throws RunStopped with one line when DOS would refuse the file, before
// anything is written to memory.
LoadedProgram load_program(sim::GuestMemory& memory, std::span<const uint8_t> file, std::string_view program_path,
                           std::string_view command_tail);

} // namespace platform::cpu
