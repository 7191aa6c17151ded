// The walk ahead of the engine must step over each instruction exactly:
// one length wrong and it reads an instruction in the middle of another.
#include <gtest/gtest.h>

#include <vector>

#include "platform/cpu/instruction_length.h"

namespace {

using platform::cpu::decode_instruction;
using platform::cpu::longest_instruction;

std::array<uint8_t, longest_instruction> bytes_of(std::vector<uint8_t> head)
{
    std::array<uint8_t, longest_instruction> bytes{};
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

TEST(InstructionLength, StepsOverEachInstructionExactly)
{
    struct Case {
        std::vector<uint8_t> bytes;
        unsigned length;
        bool ends_block;
        bool breaks_engine;
    } cases[] = {
        {{0x90}, 1, false, false},                              // nop
        {{0xB8, 0x34, 0x12}, 3, false, false},                  // mov ax, imm16
        {{0x66, 0xB8, 1, 2, 3, 4}, 6, false, false},            // mov eax, imm32
        {{0x8B, 0x06, 0x34, 0x12}, 4, false, false},            // mov ax, [1234h]
        {{0x8B, 0x47, 0x10}, 3, false, false},                  // mov ax, [bx+10h]
        {{0x8B, 0x87, 0x00, 0x10}, 4, false, false},            // mov ax, [bx+1000h]
        {{0x67, 0x8B, 0x04, 0x24}, 4, false, false},            // mov ax, [esp]: SIB
        {{0x67, 0x8B, 0x05, 1, 2, 3, 4}, 7, false, false},      // mov ax, [disp32]
        {{0x67, 0x8B, 0x04, 0x25, 1, 2, 3, 4}, 8, false, false}, // SIB with no base: disp32
        {{0x67, 0x8B, 0x44, 0x24, 0x08}, 5, false, false},      // [esp+8]
        {{0x81, 0x06, 0x34, 0x12, 0x78, 0x56}, 6, false, false}, // add word [1234h], imm16
        {{0x83, 0xC0, 0x01}, 3, false, false},                  // add ax, imm8
        {{0xC7, 0x46, 0x02, 0x34, 0x12}, 5, false, false},      // mov word [bp+2], imm16
        {{0xF6, 0xC0, 0x01}, 3, false, false},                  // test al, imm8
        {{0xF7, 0xD0}, 2, false, false},                        // not ax: no immediate
        {{0xF7, 0xC0, 0x34, 0x12}, 4, false, false},            // test ax, imm16
        {{0xA1, 0x34, 0x12}, 3, false, false},                  // mov ax, [moffs16]
        {{0x67, 0xA1, 1, 2, 3, 4}, 6, false, false},            // mov ax, [moffs32]
        {{0xC8, 0x10, 0x00, 0x01}, 4, false, false},            // enter
        {{0x0F, 0xB6, 0xC0}, 3, false, false},                  // movzx ax, al
        {{0x0F, 0xBA, 0xE0, 0x03}, 4, false, false},            // bt ax, 3
        {{0xF3, 0xA5}, 2, false, false},                        // rep movsw
        {{0x2E, 0x8B, 0x07}, 3, false, false},                  // mov ax, cs:[bx]
        {{0xEB, 0xFE}, 2, true, false},                         // jmp short
        {{0xE8, 0x00, 0x00}, 3, true, false},                   // call near
        {{0x0F, 0x84, 0x00, 0x10}, 4, true, false},             // jz near
        {{0xEA, 0, 1, 0, 0x10}, 5, true, false},                // jmp far
        {{0x66, 0x9A, 1, 2, 3, 4, 5, 6}, 8, true, false},       // call far ptr16:32
        {{0xC2, 0x04, 0x00}, 3, true, false},                   // ret 4
        {{0xCD, 0x21}, 2, true, false},                         // int 21h
        {{0xFF, 0xE0}, 2, true, false},                         // jmp ax
        {{0xFF, 0x1E, 0x34, 0x12}, 4, true, false},             // call far [1234h]
        {{0xFF, 0xD8}, 2, true, true},                          // call far ax
        {{0xFF, 0xEB}, 2, true, true},                          // jmp far bx
        {{0x66, 0xFF, 0xD8}, 3, true, true},
        {{0x0F, 0x31}, 2, false, true},                         // rdtsc
        {{0x0F, 0x32}, 2, false, true},                         // rdmsr
        {{0x0F, 0xA2}, 2, false, false},                        // cpuid
        // The longest a 386 takes: fifteen bytes, most of them prefixes.
        {{0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0xFA}, 14, false, false},
        {{0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0xFA}, 15, false, false},
        {{0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x8B, 0x87, 0x00, 0x10}, 15, false, false},
    };
    for (const Case& c : cases) {
        auto instruction = decode_instruction(bytes_of(c.bytes));
        ASSERT_TRUE(instruction.has_value()) << "opcode " << int(c.bytes[0]);
        EXPECT_EQ(instruction->length, c.length) << "opcode " << int(c.bytes[0]) << " " << int(c.bytes[1]);
        EXPECT_EQ(instruction->ends_block, c.ends_block) << "opcode " << int(c.bytes[0]);
        EXPECT_EQ(instruction->breaks_engine, c.breaks_engine) << "opcode " << int(c.bytes[0]);
    }
}

// The walk follows a block on to where a fixed-distance transfer leads.
TEST(InstructionLength, JumpsByAFixedDistanceSayWhereTheyLead)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool relative;
        int32_t displacement;
        bool falls_through;
    } cases[] = {
        {{0xEB, 0xFE}, true, -2, false},                    // jmp short $
        {{0x74, 0x05}, true, 5, true},                      // jz
        {{0xE2, 0xFB}, true, -5, true},                     // loop
        {{0xE8, 0x00, 0x10}, true, 0x1000, true},           // call: the return comes back
        {{0x66, 0xE9, 0x00, 0x00, 0x01, 0x00}, true, 0x10000, false},
        {{0x0F, 0x85, 0xFE, 0xFF}, true, -2, true},         // jnz near
        {{0xCD, 0x21}, false, 0, false},                    // int: its byte is no distance
        {{0xFF, 0xE0}, false, 0, false},                    // jmp ax
        {{0x90}, false, 0, true},
    };
    for (const Case& c : cases) {
        auto instruction = decode_instruction(bytes_of(c.bytes));
        ASSERT_TRUE(instruction.has_value()) << "opcode " << int(c.bytes[0]);
        EXPECT_EQ(instruction->relative, c.relative) << "opcode " << int(c.bytes[0]);
        EXPECT_EQ(instruction->displacement, c.displacement) << "opcode " << int(c.bytes[0]);
        EXPECT_EQ(instruction->falls_through, c.falls_through) << "opcode " << int(c.bytes[0]);
    }
}

TEST(InstructionLength, WhatItDoesNotKnowEndsTheWalk)
{
    for (std::vector<uint8_t> unknown : {std::vector<uint8_t>{0x0F, 0x0B}, {0x0F, 0x10, 0xC0}, {0xF1}})
        EXPECT_FALSE(decode_instruction(bytes_of(unknown)).has_value()) << int(unknown[1]);
    // Prefixes past the longest instruction the 386 takes.
    EXPECT_FALSE(decode_instruction(bytes_of(std::vector<uint8_t>(15, 0x66))).has_value());
    // An instruction that would end past the fifteenth byte.
    std::vector<uint8_t> too_long(12, 0x2E);
    too_long.insert(too_long.end(), {0x8B, 0x87, 0x00}); // mov ax, cs:[bx+disp16] cut after one byte
    EXPECT_FALSE(decode_instruction(bytes_of(too_long)).has_value());
}

} // namespace
