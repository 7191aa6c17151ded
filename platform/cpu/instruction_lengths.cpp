/*
 * Finds how long a 16-bit x86 instruction is by adding up its parts, without working out what it
 * does. decode_instruction skips the prefixes, looks the opcode up in follows or follows_two_byte,
 * and turns the flags it gets back into a number of bytes still to come. Displacements and
 * immediates are counted but not read. Nothing is kept between calls, and an instruction that does
 * not fit in the bytes given comes back with length 0 and both facts false.
 */
#include "platform/cpu/instruction_lengths.h"

namespace platform::cpu {

namespace {

// What follows a one-byte opcode.
enum Follows : uint8_t {
    // Flags that are or-ed together: C8h is word_imm | byte_imm, three bytes after the opcode. The
    // eight of them fill the uint8_t, so one more needs a wider type here, in both lookups and in
    // decode_instruction.
    none,
    modrm = 1,        // a ModRM byte and its displacement
    byte_imm = 2,     // an 8-bit immediate
    word_imm = 4,     // a 16-bit immediate, whatever the operand size
    operand_imm = 8,  // 16 bits, or 32 with the operand-size prefix
    far_pointer = 16, // an offset of the operand size, then a segment
    memory_offset = 32, // an offset of the address size
    prefix = 64,
    group_test = 128, // F6/F7: the immediate only for TEST (/0, /1)
};
// Shares its bit with prefix, so it means this only in what follows_two_byte returns;
// decode_instruction checks for 0Fh before testing it.
constexpr uint8_t control_register = prefix; // after 0Fh, where no prefix can be

constexpr uint8_t follows(uint8_t op)
{
    // The arithmetic opcodes repeat every eight, so the low three bits give the form: 3Dh & 7 is
    // 5, an immediate of the operand size. 0Fh lands in the default, which ends the prefix loop
    // and leaves the second byte to decode_instruction.
    if (op < 0x40) {
        if (op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E) return prefix;
        switch (op & 7) {
        case 0: case 1: case 2: case 3: return modrm;
        case 4: return byte_imm;
        case 5: return operand_imm;
        default: return none;
        }
    }
    if (op < 0x60) return none;
    if (op >= 0x70 && op < 0x80) return byte_imm;
    if (op >= 0x84 && op < 0x90) return modrm;
    if (op >= 0x90 && op < 0xA0) return op == 0x9A ? far_pointer : none;
    if (op >= 0xA0 && op < 0xA4) return memory_offset;
    if (op >= 0xB0 && op < 0xB8) return byte_imm;
    if (op >= 0xB8 && op < 0xC0) return operand_imm;
    if (op >= 0xD8 && op < 0xE0) return modrm;
    if (op >= 0xE0 && op < 0xE8) return byte_imm;
    switch (op) {
    case 0x62: case 0x63: case 0xC4: case 0xC5: case 0xD0: case 0xD1: case 0xD2: case 0xD3:
    case 0xFE: case 0xFF: return modrm;
    case 0x64: case 0x65: case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3: return prefix;
    case 0x68: case 0xA9: case 0xE8: case 0xE9: return operand_imm;
    case 0x69: case 0x81: case 0xC7: return modrm | operand_imm;
    case 0x6A: case 0xA8: case 0xCD: case 0xD4: case 0xD5: case 0xEB: return byte_imm;
    case 0x6B: case 0x80: case 0x82: case 0x83: case 0xC0: case 0xC1: case 0xC6: return modrm | byte_imm;
    case 0xC2: case 0xCA: return word_imm;
    case 0xC8: return word_imm | byte_imm;
    case 0xEA: return far_pointer;
    case 0xF6: case 0xF7: return modrm | group_test;
    default: return none;
    }
}

// After 0Fh.
constexpr uint8_t follows_two_byte(uint8_t op)
{
    if (op >= 0x80 && op < 0x90) return operand_imm; // Jcc rel16/32
    if (op >= 0x20 && op < 0x28) return modrm | control_register;
    switch (op) {
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0B: case 0x0E:
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x37:
    case 0x77: case 0xA0: case 0xA1: case 0xA2: case 0xA8: case 0xA9: case 0xAA:
    case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF:
        return none;
    case 0x0F: case 0x70: case 0x71: case 0x72: case 0x73: case 0xA4: case 0xAC: case 0xBA:
    case 0xC2: case 0xC4: case 0xC5: case 0xC6: case 0x3A:
        return modrm | byte_imm;
    default: return modrm;
    }
}

constexpr bool is_port_opcode(uint8_t op)
{
    return (op >= 0xE4 && op <= 0xE7) || (op >= 0xEC && op <= 0xEF) || (op >= 0x6C && op <= 0x6F);
}

} // namespace

Instruction decode_instruction(const uint8_t* bytes, unsigned available)
{
    constexpr unsigned longest = 15; // the processor's own limit
    // However much the caller has, a run of 15 prefixes uses up the limit and gives length 0.
    if (available > longest) available = longest;
    unsigned at = 0;
    bool operand32 = false, address32 = false;
    auto next = [&](unsigned& into) {
        if (at >= available) return false;
        into = bytes[at++];
        return true;
    };
    unsigned op = 0;
    // A prefix sets its flag and does not toggle it: 66 66 B8 still takes a 32-bit immediate, 2 +
    // 1 + 4 = 7 bytes.
    for (;;) {
        if (!next(op)) return {};
        if (!(follows(static_cast<uint8_t>(op)) & prefix)) break;
        if (op == 0x66) operand32 = true;
        if (op == 0x67) address32 = true;
    }
    Instruction result;
    result.port_access = is_port_opcode(static_cast<uint8_t>(op));
    result.pushes_flags = op == 0x9C;
    uint8_t what = 0;
    if (op == 0x0F) {
        unsigned second = 0;
        if (!next(second)) return {};
        // The third byte is stepped over without being looked up, since the second alone settles
        // what follows.
        if (second == 0x38 || second == 0x3A) { // three-byte opcodes
            unsigned third = 0;
            if (!next(third)) return {};
            what = second == 0x3A ? (modrm | byte_imm) : modrm;
        } else {
            what = follows_two_byte(static_cast<uint8_t>(second));
        }
    } else {
        what = follows(static_cast<uint8_t>(op));
    }
    // Bytes that must follow those already read; at counts the read ones.
    unsigned extra = 0;
    if (what & modrm) {
        unsigned m = 0;
        if (!next(m)) return {};
        unsigned mod = m >> 6, rm = m & 7;
        // Moves to and from control, debug and test registers take the
        // ModRM byte as registers whatever its mod bits say.
        if (op == 0x0F && (what & control_register)) mod = 3;
        // This has to come before the immediates are added up below. F7 06 34 12 78 56 has /0, so
        // it gets a 2-byte displacement and a 2-byte immediate: 2 read + 4 = 6.
        if ((what & group_test) && ((m >> 3) & 7) < 2) what |= op == 0xF6 ? byte_imm : operand_imm;
        if (mod != 3) {
            if (address32) {
                if (rm == 4) {
                    unsigned sib = 0;
                    if (!next(sib)) return {};
                    // Base 5 with mod 0 means a 32-bit displacement in place of a base register:
                    // 67 8B 04 8D is followed by four more bytes, 8 in all. With mod 1 or 2 the
                    // displacement is added below instead.
                    if (mod == 0 && (sib & 7) == 5) extra += 4;
                }
                if (mod == 0 && rm == 5) extra += 4;
                if (mod == 1) extra += 1;
                if (mod == 2) extra += 4;
            } else {
                if (mod == 0 && rm == 6) extra += 2;
                if (mod == 1) extra += 1;
                if (mod == 2) extra += 2;
            }
        }
    }
    if (what & byte_imm) extra += 1;
    if (what & word_imm) extra += 2;
    if (what & operand_imm) extra += operand32 ? 4 : 2;
    if (what & far_pointer) extra += (operand32 ? 4 : 2) + 2;
    if (what & memory_offset) extra += address32 ? 4 : 2;
    // The one bounds check for the bytes counted but not read.
    if (at + extra > available) return {};
    result.length = static_cast<uint8_t>(at + extra);
    return result;
}

} // namespace platform::cpu
