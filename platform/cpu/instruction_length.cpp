#include "platform/cpu/instruction_length.h"

namespace platform::cpu {

namespace {

// What follows an opcode.
enum class Tail : uint8_t {
    unknown,
    none,
    modrm,
    modrm_byte,     // ModRM, then an 8-bit immediate
    modrm_word,     // ModRM, then a 16- or 32-bit immediate (operand size)
    byte,           // an 8-bit immediate or displacement
    word,           // a 16- or 32-bit immediate or displacement (operand size)
    sixteen,        // a 16-bit immediate whatever the operand size
    offset,         // an address: 16 or 32 bits (address size)
    far_pointer,    // a 16- or 32-bit offset and a segment
    enter,          // 16 bits, then 8
    group3,         // ModRM; /0 and /1 take an immediate of the operand's size
};

struct Opcode {
    Tail tail;
    bool ends_block;
};

bool is_prefix(uint8_t byte)
{
    switch (byte) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3: return true;
    default: return false;
    }
}

Opcode one_byte(uint8_t op)
{
    if (op < 0x40) {
        if (op == 0x0F) return {Tail::unknown, false}; // handled by the caller
        switch (op & 7) {
        case 0: case 1: case 2: case 3: return {Tail::modrm, false};
        case 4: return {Tail::byte, false};
        case 5: return {Tail::word, false};
        default: return {Tail::none, false}; // segment pushes and pops, the decimal adjusts
        }
    }
    if (op < 0x62) return {Tail::none, false}; // INC, DEC, PUSH, POP, PUSHA, POPA
    if (op >= 0x70 && op <= 0x7F) return {Tail::byte, true};
    if (op >= 0x91 && op <= 0x99) return {Tail::none, false};
    if (op >= 0xB0 && op <= 0xB7) return {Tail::byte, false};
    if (op >= 0xB8 && op <= 0xBF) return {Tail::word, false};
    if (op >= 0xD8 && op <= 0xDF) return {Tail::modrm, false}; // the coprocessor's escapes
    switch (op) {
    case 0x62: case 0x63: return {Tail::modrm, false};
    case 0x68: return {Tail::word, false};
    case 0x69: return {Tail::modrm_word, false};
    case 0x6A: return {Tail::byte, false};
    case 0x6B: return {Tail::modrm_byte, false};
    case 0x6C: case 0x6D: case 0x6E: case 0x6F: return {Tail::none, false};
    case 0x80: case 0x82: case 0x83: return {Tail::modrm_byte, false};
    case 0x84: case 0x85: case 0x86: case 0x87: case 0x88: case 0x89: case 0x8A: case 0x8B:
    case 0x8C: case 0x8D: case 0x8E: case 0x8F: return {Tail::modrm, false};
    case 0x81: return {Tail::modrm_word, false};
    case 0x90: return {Tail::none, false};
    case 0x9A: return {Tail::far_pointer, true};
    case 0x9B: case 0x9C: case 0x9D: case 0x9E: case 0x9F: return {Tail::none, false};
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: return {Tail::offset, false};
    case 0xA8: return {Tail::byte, false};
    case 0xA9: return {Tail::word, false};
    case 0xC0: case 0xC1: case 0xC6: return {Tail::modrm_byte, false};
    case 0xC2: case 0xCA: return {Tail::sixteen, true};
    case 0xC3: case 0xCB: case 0xCC: case 0xCE: case 0xCF: return {Tail::none, true};
    case 0xC4: case 0xC5: return {Tail::modrm, false};
    case 0xC7: return {Tail::modrm_word, false};
    case 0xC8: return {Tail::enter, false};
    case 0xC9: return {Tail::none, false};
    case 0xCD: return {Tail::byte, true};
    case 0xD0: case 0xD1: case 0xD2: case 0xD3: return {Tail::modrm, false};
    case 0xD4: case 0xD5: return {Tail::byte, false};
    case 0xD6: case 0xD7: return {Tail::none, false};
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xEB: return {Tail::byte, true};
    case 0xE4: case 0xE5: case 0xE6: case 0xE7: return {Tail::byte, false};
    case 0xE8: case 0xE9: return {Tail::word, true};
    case 0xEA: return {Tail::far_pointer, true};
    case 0xEC: case 0xED: case 0xEE: case 0xEF: return {Tail::none, false};
    case 0xF4: return {Tail::none, true};
    case 0xF5: case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: return {Tail::none, false};
    case 0xF6: case 0xF7: return {Tail::group3, false};
    case 0xFE: case 0xFF: return {Tail::modrm, false}; // FF's jumps and calls: see the caller
    default: return {Tail::unknown, false}; // A4-AF string instructions are below
    }
}

// The 386's own two-byte instructions; anything later is left unknown.
Opcode two_byte(uint8_t op)
{
    if (op >= 0x80 && op <= 0x8F) return {Tail::word, true};
    if (op >= 0x90 && op <= 0x9F) return {Tail::modrm, false};
    if (op >= 0xC8 && op <= 0xCF) return {Tail::none, false};
    switch (op) {
    case 0x00: case 0x01: case 0x02: case 0x03: return {Tail::modrm, false};
    case 0x06: case 0x08: case 0x09: case 0x30: case 0x31: case 0x32: case 0x33: case 0xA2: return {Tail::none, false};
    case 0xA0: case 0xA1: case 0xA8: case 0xA9: return {Tail::none, false};
    case 0xA3: case 0xA5: case 0xAB: case 0xAD: case 0xAF: case 0xB0: case 0xB1: case 0xB2: case 0xB3:
    case 0xB4: case 0xB5: case 0xB6: case 0xB7: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
    case 0xC0: case 0xC1: return {Tail::modrm, false};
    case 0xA4: case 0xAC: case 0xBA: return {Tail::modrm_byte, false};
    default: return {Tail::unknown, false};
    }
}

// The bytes a ModRM byte brings with it (itself included).
unsigned modrm_length(uint8_t modrm, uint8_t sib, bool address32)
{
    unsigned mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) return 1;
    if (!address32) {
        if (mod == 0) return rm == 6 ? 3 : 1;
        return mod == 1 ? 2 : 3;
    }
    unsigned length = 1;
    if (rm == 4) {
        ++length;
        if (mod == 0 && (sib & 7) == 5) return length + 4;
    }
    if (mod == 0) return rm == 5 ? length + 4 : length;
    return length + (mod == 1 ? 1 : 4);
}

} // namespace

std::optional<Instruction> decode_instruction(const std::array<uint8_t, longest_instruction>& given)
{
    // Zeros past the longest instruction, so that the opcode, ModRM, SIB
    // and a displacement may be read after any run of prefixes; whatever
    // ends past the fifteenth byte is no instruction.
    std::array<uint8_t, longest_instruction + 8> bytes{};
    std::copy(given.begin(), given.end(), bytes.begin());
    unsigned at = 0;
    bool operand32 = false, address32 = false;
    while (at < longest_instruction && is_prefix(bytes[at])) {
        if (bytes[at] == 0x66) operand32 = true;
        if (bytes[at] == 0x67) address32 = true;
        ++at;
    }
    if (at >= longest_instruction) return std::nullopt;
    uint8_t op = bytes[at++];
    Opcode opcode{};
    bool reads_host = false;
    if (op == 0x0F) {
        uint8_t second = bytes[at++];
        opcode = two_byte(second);
        // WRMSR, RDTSC, RDMSR, RDPMC: of later processors; the engine's
        // would hand the program the host's own clock.
        reads_host = second >= 0x30 && second <= 0x33;
    } else if (op >= 0xA4 && op <= 0xAF && op != 0xA8 && op != 0xA9) {
        opcode = {Tail::none, false}; // the string instructions
    } else {
        opcode = one_byte(op);
    }
    if (opcode.tail == Tail::unknown) return std::nullopt;

    unsigned word = operand32 ? 4 : 2;
    unsigned length = at;
    bool breaks_engine = reads_host;
    bool ends_block = opcode.ends_block;
    uint8_t modrm = bytes[at];
    switch (opcode.tail) {
    case Tail::unknown: return std::nullopt;
    case Tail::none: break;
    case Tail::modrm: length += modrm_length(modrm, bytes[at + 1], address32); break;
    case Tail::modrm_byte: length += modrm_length(modrm, bytes[at + 1], address32) + 1; break;
    case Tail::modrm_word: length += modrm_length(modrm, bytes[at + 1], address32) + word; break;
    case Tail::byte: length += 1; break;
    case Tail::word: length += word; break;
    case Tail::sixteen: length += 2; break;
    case Tail::offset: length += address32 ? 4 : 2; break;
    case Tail::far_pointer: length += word + 2; break;
    case Tail::enter: length += 3; break;
    case Tail::group3: {
        unsigned reg = (modrm >> 3) & 7;
        unsigned immediate = reg > 1 ? 0 : op == 0xF6 ? 1 : word;
        length += modrm_length(modrm, bytes[at + 1], address32) + immediate;
        break;
    }
    }
    if (op == 0xFF) {
        unsigned reg = (modrm >> 3) & 7;
        if (reg >= 2 && reg <= 5) ends_block = true;
        breaks_engine = (reg == 3 || reg == 5) && (modrm >> 6) == 3;
    }
    if (length > longest_instruction) return std::nullopt;
    bool port_access = (op >= 0xE4 && op <= 0xE7) || (op >= 0xEC && op <= 0xEF) || (op >= 0x6C && op <= 0x6F);
    Instruction instruction{static_cast<uint8_t>(length), ends_block, breaks_engine, port_access, op == 0x9C};
    // Jcc, LOOP, JCXZ, JMP and CALL by a displacement: the block-ending
    // instructions whose only tail is it (INT's byte is its vector).
    instruction.relative = ends_block && (opcode.tail == Tail::byte || opcode.tail == Tail::word) && op != 0xCD;
    if (instruction.relative) {
        unsigned size = opcode.tail == Tail::byte ? 1 : word;
        uint32_t value = 0;
        for (unsigned index = 0; index < size; ++index) value |= uint32_t{bytes[at + index]} << (8 * index);
        instruction.displacement = size == 1   ? static_cast<int8_t>(value)
                                   : size == 2 ? static_cast<int16_t>(value)
                                               : static_cast<int32_t>(value);
    }
    instruction.falls_through = !ends_block || (instruction.relative && op != 0xEB && op != 0xE9);
    return instruction;
}

} // namespace platform::cpu
