#pragma once
// The lengths of real-mode x86 instructions (16-bit code, with the 386's
// operand- and address-size prefixes and two-byte opcodes), and the two
// facts about an instruction that counting by block needs: whether it
// reaches a port, and whether it pushes FLAGS.
#include <cstdint>

namespace platform::cpu {

struct Instruction {
    uint8_t length = 0; // 0: not decodable within the bytes given
    bool port_access = false;
    bool pushes_flags = false;
};

// The instruction that starts at `bytes`; at most `available` are read.
Instruction decode_instruction(const uint8_t* bytes, unsigned available);

} // namespace platform::cpu
