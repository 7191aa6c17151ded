// The runner on small programs made here: how DOS loads them, the
// critical-error path through the program's own handler, and the one line
// that stops a run the runner cannot serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cpu/image_run.h"

using kit_test::Bytes;
using kit_test::Outcome;
using kit_test::run_image;
using kit_test::Scenario;

namespace {

// mov ah,40h / mov bx,1 / mov cl,[80h] / xor ch,ch / mov dx,81h / int 21h / ret
// The RET pops the zero word DOS left at the stack's top: offset 0 holds INT 20h.
const Bytes tail_echo = {0xB4, 0x40, 0xBB, 0x01, 0x00, 0x8A, 0x0E, 0x80, 0x00, 0x30, 0xED,
                         0xBA, 0x81, 0x00, 0xCD, 0x21, 0xC3};

// An MZ executable whose data segment is found by a relocation: prints
// "MZ ok" from its own segment and ends with 42. SS:SP from the header.
Bytes small_executable(uint16_t minimum_alloc)
{
    constexpr size_t header_size = 0x20, code_at = header_size, message_at = header_size + 0x20;
    Bytes image(header_size + 0x30, 0x90);
    const uint8_t code[] = {0xB8, 0x02, 0x00,             // mov ax, seg data (relocated)
                            0x8E, 0xD8,                   // mov ds, ax
                            0xBA, 0x00, 0x00,             // mov dx, 0
                            0xB4, 0x09, 0xCD, 0x21,       // print string
                            0xB8, 0x2A, 0x4C, 0xCD, 0x21}; // exit 42
    const char message[] = "MZ ok$";
    std::copy(std::begin(code), std::end(code), image.begin() + code_at);
    std::copy(message, message + 6, image.begin() + message_at);
    auto put = [&image](size_t at, uint16_t value) {
        image[at] = static_cast<uint8_t>(value);
        image[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    std::fill(image.begin(), image.begin() + header_size, 0);
    image[0] = 'M';
    image[1] = 'Z';
    put(0x02, static_cast<uint16_t>(image.size() % 512));
    put(0x04, static_cast<uint16_t>((image.size() + 511) / 512));
    put(0x06, 1);      // one relocation
    put(0x08, 2);      // header paragraphs
    put(0x0A, minimum_alloc);
    put(0x0C, 0xFFFF); // as much as there is
    put(0x0E, 0x0003); // SS just past the module
    put(0x10, 0x0100);
    put(0x14, 0x0000); // CS:IP = module start
    put(0x16, 0x0000);
    put(0x18, 0x1C);   // relocation table
    put(0x1C, 0x0001); // the word at 0000:0001 of the module
    put(0x1E, 0x0000);
    return image;
}

} // namespace

TEST(DosLoader, FlatImageGetsItsTailAt80hAndEndsThroughTheWordAtOffsetZero)
{
    Scenario s;
    s.machine.set_arguments({"3", "31"});
    s.machine.redirect_standard_output(true);
    Outcome outcome = run_image(s, tail_echo);
    EXPECT_EQ(outcome.stopped, "");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(s.machine.probe().standard_output(), " \"3\" \"31\"");
}

TEST(DosLoader, ExecutableIsRelocatedAndStartsAtItsHeadersAddresses)
{
    Scenario s;
    s.machine.redirect_standard_output(true);
    Outcome outcome = run_image(s, small_executable(0x10));
    EXPECT_EQ(outcome.stopped, "");
    EXPECT_EQ(outcome.exit_code, 42);
    EXPECT_EQ(s.machine.probe().standard_output(), "MZ ok");
    const platform::cpu::LoadedProgram& program = outcome.program;
    EXPECT_TRUE(program.executable_header);
    // The load module sits just above the PSP's 100h bytes, wherever DOS put
    // it; the header's SS and CS are relocated by its segment.
    EXPECT_EQ(program.cs, program.psp_segment + 0x10);
    EXPECT_EQ(program.ss, program.cs + 0x0003);
    EXPECT_EQ(program.sp, 0x0100);
    EXPECT_EQ(program.memory_end, platform::cpu::dos_memory::memory_top); // its maximum: all there is
}

TEST(DosLoader, ExecutableAskingForMoreMemoryThanThereIsIsRefused)
{
    Scenario s;
    Outcome outcome = run_image(s, small_executable(0xF000));
    EXPECT_EQ(outcome.exit_code, -1);
    EXPECT_NE(outcome.stopped.find("needs"), std::string::npos) << outcome.stopped;
    EXPECT_NE(outcome.stopped.find("bytes of memory"), std::string::npos) << outcome.stopped;
}

TEST(DosRunner, WhatItCannotServeStopsTheRunWithOneLineNamingIt)
{
    // The line names what stopped the run and where, as CS:IP in the
    // program's own segment, wherever DOS put it.
    constexpr int no_address = -1;
    struct Case {
        Bytes image;
        std::vector<std::string> named;
        int ip;
    } cases[] = {
        {{0xB8, 0x00, 0x77, 0xCD, 0x21}, {"unserved INT 21h", "AH=77h", "AL=00h"}, 0x103},
        {{0xB8, 0x05, 0x02, 0xCD, 0x13}, {"unserved INT 13h", "AH=02h", "AL=05h"}, 0x103},
        {{0xB8, 0x00, 0x11, 0xCD, 0x2F}, {"unserved INT 2Fh", "AH=11h", "AL=00h"}, 0x103},
        {{0x90, 0x0F, 0xFF}, {"invalid instruction", "0F FF 00 00"}, 0x101},
        // Far calls and jumps with a register operand: the engine's
        // translator would end the process; the 386 faults.
        {{0xFF, 0xD8}, {"invalid instruction", "FF D8 00 00"}, 0x100},
        {{0x90, 0x26, 0xFF, 0xE9}, {"invalid instruction", "26 FF E9 00"}, 0x101},
        {{0x66, 0xFF, 0xDB}, {"invalid instruction", "66 FF DB 00"}, 0x100},
        {{0xB8, 0x00, 0x00, 0x05, 0x34, 0x12, 0xFF, 0xD8}, {"invalid instruction", "FF D8 00 00"}, 0x106},
        // ... also where a jump of fixed distance, a loop or a call leads.
        {{0xEB, 0x00, 0xFF, 0xD8}, {"invalid instruction", "FF D8 00 00"}, 0x102},
        {{0xB9, 0x03, 0x00, 0xE2, 0xFE, 0xFF, 0xD8}, {"invalid instruction", "FF D8 00 00"}, 0x105},
        {{0xE8, 0x00, 0x00, 0x90, 0xFF, 0xE8}, {"invalid instruction", "FF E8 00 00"}, 0x104},
        // The time-stamp and model-specific register reads of later
        // processors, which would hand the program the host's clock: also
        // inside a block reached through a register, first in it or not.
        {{0x0F, 0x31}, {"invalid instruction", "0F 31 00 00"}, 0x100},
        {{0x90, 0x0F, 0x32}, {"invalid instruction", "0F 32 00 00"}, 0x101},
        {{0xB8, 0x06, 0x01, 0xFF, 0xE0, 0x90, 0x90, 0x90, 0x0F, 0x31}, {"invalid instruction", "0F 31 00 00"}, 0x108},
        {{0xB8, 0x06, 0x01, 0xFF, 0xE0, 0x90, 0x0F, 0x31}, {"invalid instruction", "0F 31 00 00"}, 0x106},
        {{0xCD, 0x06}, {"unserved INT 06h"}, 0x100},
        {{0xEB, 0xFE}, {"1000000 instructions"}, no_address},
    };
    auto hex = [](uint16_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%04Xh", value);
        return std::string(text);
    };
    for (const Case& c : cases) {
        Scenario s;
        Outcome outcome = run_image(s, c.image, {1'000'000, 60'000'000});
        EXPECT_EQ(outcome.stopped.find('\n'), std::string::npos) << outcome.stopped;
        for (const std::string& word : c.named) EXPECT_NE(outcome.stopped.find(word), std::string::npos) << outcome.stopped;
        if (c.ip != no_address) {
            std::string at = hex(outcome.program.cs) + ":" + hex(static_cast<uint16_t>(c.ip));
            EXPECT_NE(outcome.stopped.find(at), std::string::npos) << outcome.stopped << " names no " << at;
        }
    }
}

// A program's own INT 6 handler gets the fault with the faulting
// instruction's address, as on a 386: here it steps over the two bytes.
TEST(DosRunner, InvalidInstructionGoesThroughTheProgramsInvalidOpcodeHandler)
{
    const Bytes program = {
        0xB8, 0x06, 0x25,       // 100h mov ax, 2506h: set vector 6
        0xBA, 0x0F, 0x01,       // 103h mov dx, 10Fh
        0xCD, 0x21,             // 106h int 21h
        0xFF, 0xD8,             // 108h call far ax: faults
        0xB8, 0x2A, 0x4C,       // 10Ah mov ax, 4C2Ah
        0xCD, 0x21,             // 10Dh int 21h
        0x55, 0x8B, 0xEC,       // 10Fh push bp; mov bp, sp
        0x83, 0x46, 0x02, 0x02, //      add word [bp+2], 2: past the two bytes
        0x5D, 0xCF,             //      pop bp; iret
    };
    Scenario s;
    Outcome outcome = run_image(s, program, {1'000'000, 60'000'000});
    EXPECT_EQ(outcome.stopped, "");
    EXPECT_EQ(outcome.exit_code, 0x2A);
}

// The engine was told to stop short of the faulting instruction; once the
// handler has made it two NOPs, the loop runs through it again with
// interrupts off. The stop the engine kept there is no HLT.
TEST(DosRunner, CodeThatFaultedRunsOnceItsHandlerRewroteIt)
{
    const Bytes program = {
        0xB8, 0x06, 0x25,                   // 100h mov ax, 2506h: set vector 6
        0xBA, 0x16, 0x01,                   // 103h mov dx, 116h
        0xCD, 0x21,                         // 106h int 21h
        0xFA,                               // 108h again: cli
        0x43,                               // 109h inc bx
        0xFF, 0xD8,                         // 10Ah call far ax: faults, then two NOPs
        0x83, 0xFB, 0x03,                   // 10Ch cmp bx, 3
        0x72, 0xF7,                         // 10Fh jb again
        0xB8, 0x2A, 0x4C,                   // 111h mov ax, 4C2Ah
        0xCD, 0x21,                         // 114h int 21h
        0x2E, 0xC7, 0x06, 0x0A, 0x01, 0x90, 0x90, // 116h mov word cs:[10Ah], 9090h
        0xCF,                               //      iret, to the NOPs
    };
    Scenario s;
    Outcome outcome = run_image(s, program, {1'000'000, 60'000'000});
    EXPECT_EQ(outcome.stopped, "");
    EXPECT_EQ(outcome.exit_code, 0x2A);
}

TEST(DosRunner, DiskFailureGoesThroughTheProgramsCriticalErrorHandlerWithDos3Answers)
{
    // Hooks INT 24h, creates X.DAT on a drive that is not ready, and ends
    // with AL as the call left it when the carry flag is set, else 0. The
    // handler counts its calls and answers its byte, then fail next time.
    const uint8_t handler_lo = 0x19, name_lo = 0x29, count_lo = 0x2F, answer_lo = 0x30;
    auto image = [&](uint8_t answer) {
        Bytes bytes = {0xB8, 0x24, 0x25, 0xBA, handler_lo, 0x01, 0xCD, 0x21, // set INT 24h
                       0xB4, 0x3C, 0x31, 0xC9, 0xBA, name_lo, 0x01, 0xCD, 0x21, // create
                       0x72, 0x02, 0x31, 0xC0, 0xB4, 0x4C, 0xCD, 0x21,           // end with AL or 0
                       0x2E, 0xFE, 0x06, count_lo, 0x01,                         // handler: count
                       0x2E, 0xA0, answer_lo, 0x01,                              // AL = answer
                       0x2E, 0xC6, 0x06, answer_lo, 0x01, 0x03,                  // then fail
                       0xCF,
                       'X', '.', 'D', 'A', 'T', 0,
                       0,       // count
                       answer}; // answer
        return bytes;
    };
    struct Case {
        uint8_t answer;
        int exit_code;
        int attempts;
    } cases[] = {{3, 83, 1}, {0, 0, 1}, {1, 83, 2}};
    for (const Case& c : cases) {
        Scenario s;
        s.machine.disk().set_condition(platform::sim::DiskCondition::not_ready);
        Outcome outcome = run_image(s, image(c.answer));
        EXPECT_EQ(outcome.stopped, "") << int(c.answer);
        EXPECT_EQ(outcome.exit_code, c.exit_code) << int(c.answer);
        int attempts = 0;
        for (const auto& entry : s.machine.probe().trace()) attempts += entry.kind == platform::sim::TraceEntry::Kind::file;
        EXPECT_EQ(attempts, c.attempts) << int(c.answer);
        // DOS put the vector back from the program segment prefix.
        EXPECT_EQ(s.machine.memory().vector(platform::vector::critical_error).segment, platform::cpu::Rom::segment);
    }
    Scenario aborted;
    aborted.machine.disk().set_condition(platform::sim::DiskCondition::not_ready);
    EXPECT_NE(run_image(aborted, image(2)).stopped.find("answered abort"), std::string::npos);
}
