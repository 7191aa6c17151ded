#pragma once
// The x86 instructions the host plants in the simulated AT's memory (the
// ROM's entries and handlers, the program segment prefix) and looks for
// where it must tell an INT instruction from a fault.
#include <cstdint>

namespace platform::cpu::opcode {

constexpr uint8_t int_n = 0xCD; // INT imm8
constexpr uint8_t int3 = 0xCC;
constexpr uint8_t iret = 0xCF;
constexpr uint8_t retf = 0xCB;
constexpr uint8_t nop = 0x90;
constexpr uint8_t hlt = 0xF4;
constexpr uint8_t push_ax = 0x50;
constexpr uint8_t pop_ax = 0x58;
constexpr uint8_t mov_al_imm8 = 0xB0;
constexpr uint8_t out_imm8_al = 0xE6; // OUT imm8, AL

} // namespace platform::cpu::opcode
