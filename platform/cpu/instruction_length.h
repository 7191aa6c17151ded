#pragma once
// The length rules of the 80386's instructions in 16-bit code (the operand-
// and address-size prefixes switch to 32 bits), enough to walk a stretch of
// straight-line code ahead of the engine, and to find each instruction of a
// block it translated. Only what is known exactly is
// decoded: an opcode this table does not hold gives nothing, and the walk
// ends there.
#include <array>
#include <cstdint>
#include <optional>

namespace platform::cpu {

constexpr unsigned longest_instruction = 15; // a longer one is a fault on the 386

struct Instruction {
    uint8_t length;
    // The engine ends its translated block after it (a jump, call, return,
    // interrupt or halt): what follows is not translated with it.
    bool ends_block;
    // An encoding the engine must not run, which a 386 answers with the
    // invalid-opcode fault: FF /3 and FF /5, the far call and jump, with a
    // register operand (the engine's translator aborts the whole process),
    // and 0F 30 to 0F 33, the model-specific register and counter reads
    // of later processors (the engine would hand the program the host's
    // clock, and a run would not be the same twice).
    bool breaks_engine;
    // What counting instructions a block at a time needs to know.
    bool port_access = false; // IN, OUT, INS, OUTS
    bool pushes_flags = false; // PUSHF
    // Where the code may go on: past the instruction (falls_through), and
    // for a jump, loop or call by a fixed distance (relative) that far
    // beyond its end.
    bool falls_through = true;
    bool relative = false;
    int32_t displacement = 0;
};

std::optional<Instruction> decode_instruction(const std::array<uint8_t, longest_instruction>& bytes);

} // namespace platform::cpu
