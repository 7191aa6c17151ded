// The processor counts instructions a block at a time; what a port's owner
// sees must be what a count before every instruction gave. Each program
// here runs twice: on the engine with a hook on every instruction, and on
// the processor in slices of several lengths (so that stops fall inside
// blocks), and every port access must come at the same count with the same
// value. The device's answers depend on that count, so a count that is off
// changes the program's path too.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>
#include <unicorn/unicorn.h>

#include "platform/cpu/real_mode_cpu.h"

namespace {

using platform::cpu::PortBus;
using platform::cpu::RealModeCpu;
using platform::cpu::Register;

constexpr uint16_t segment = 0x1000;
constexpr uint16_t origin = 0x0100;
constexpr uint8_t end_vector = 0x21;
constexpr uint8_t divide_error = 0x00;

struct Access {
    uint64_t count;
    uint16_t port;
    uint8_t value;
    bool read;
    bool operator==(const Access&) const = default;
};

// Bit 7 of port 71h changes every 50 instructions, as a chip's UIP would.
uint8_t device(uint16_t port, uint64_t count)
{
    if (port != 0x71) return 0xFF;
    return static_cast<uint8_t>(((count / 50) & 1 ? 0x80 : 0) | (count & 0x3F));
}

struct Outcome {
    std::vector<Access> accesses;
    uint64_t count = 0;
    std::vector<uint16_t> registers; // AX BX CX DX SI DI and FLAGS at the end
};

// The reference: the engine itself, counting before every instruction. A
// store into its own block the engine abandons and begins again, so that
// the hook sees it twice; the processor runs it once, and so it counts once.
struct Reference {
    Outcome outcome;
    uint64_t count = 0;
    uint64_t last = UINT64_MAX;
    bool wrote = false;
    const uint8_t* memory = nullptr;

    static void code(uc_engine*, uint64_t address, uint32_t, void* self)
    {
        auto* r = static_cast<Reference*>(self);
        bool repeated = r->memory[address] == 0xF3 || r->memory[address] == 0xF2;
        if (address != r->last || !r->wrote || repeated) ++r->count;
        r->last = address;
        r->wrote = false;
    }
    static void write(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self) { static_cast<Reference*>(self)->wrote = true; }
    static uint32_t in(uc_engine*, uint32_t port, int size, void* self)
    {
        auto* r = static_cast<Reference*>(self);
        uint32_t value = 0;
        for (int index = 0; index < size; ++index) {
            uint8_t byte = device(static_cast<uint16_t>(port + index), r->count);
            r->outcome.accesses.push_back({r->count, static_cast<uint16_t>(port + index), byte, true});
            value |= uint32_t{byte} << (8 * index);
        }
        return value;
    }
    static void out(uc_engine*, uint32_t port, int size, uint32_t value, void* self)
    {
        auto* r = static_cast<Reference*>(self);
        for (int index = 0; index < size; ++index)
            r->outcome.accesses.push_back(
                {r->count, static_cast<uint16_t>(port + index), static_cast<uint8_t>(value >> (8 * index)), false});
    }
    static void interrupt(uc_engine* engine, uint32_t vector, void*)
    {
        if (vector == end_vector) uc_emu_stop(engine);
        if (vector == divide_error) {
            uint32_t ip = 0;
            uc_reg_read(engine, UC_X86_REG_EIP, &ip);
            ip += 2;
            uc_reg_write(engine, UC_X86_REG_EIP, &ip);
        }
    }
};

Outcome per_instruction(const std::vector<uint8_t>& program)
{
    std::vector<uint8_t> memory(platform::sim::GuestMemory::size);
    std::copy(program.begin(), program.end(), memory.begin() + segment * 16 + origin);
    uc_engine* engine = nullptr;
    EXPECT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &engine), UC_ERR_OK);
    uc_mem_map_ptr(engine, 0, memory.size(), UC_PROT_ALL, memory.data());
    Reference reference;
    reference.memory = memory.data();
    uc_hook hook;
    uc_hook_add(engine, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Reference::write), &reference, 1, 0);
    uc_hook_add(engine, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Reference::code), &reference, 1, 0);
    uc_hook_add(engine, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Reference::interrupt), &reference, 1, 0);
    uc_hook_add(engine, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&Reference::in), &reference, 1, 0, UC_X86_INS_IN);
    uc_hook_add(engine, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&Reference::out), &reference, 1, 0, UC_X86_INS_OUT);
    for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
        uint32_t value = segment;
        uc_reg_write(engine, reg, &value);
    }
    uint32_t sp = 0xFFFE, flags = 0x0002;
    uc_reg_write(engine, UC_X86_REG_SP, &sp);
    uc_reg_write(engine, UC_X86_REG_EFLAGS, &flags);
    EXPECT_EQ(uc_emu_start(engine, segment * 16 + origin, UINT64_MAX, 0, 0), UC_ERR_OK);
    reference.outcome.count = reference.count;
    for (int reg : {UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_SI, UC_X86_REG_DI, UC_X86_REG_FLAGS}) {
        uint32_t value = 0;
        uc_reg_read(engine, reg, &value);
        reference.outcome.registers.push_back(static_cast<uint16_t>(value));
    }
    uc_close(engine);
    return reference.outcome;
}

// renew: a new engine after every slice, with the state handed on.
// kept_engine: whether the processor ran on the engine of one before it.
Outcome per_block(const std::vector<uint8_t>& program, uint64_t slice, bool renew = false, bool* kept_engine = nullptr)
{
    platform::sim::GuestMemory memory;
    memory.write(segment, origin, program);
    Outcome outcome;
    RealModeCpu* cpu = nullptr;
    PortBus ports{[&](uint16_t port) {
                      uint8_t value = device(port, cpu->instructions());
                      outcome.accesses.push_back({cpu->instructions(), port, value, true});
                      return value;
                  },
                  [&](uint16_t port, uint8_t value) { outcome.accesses.push_back({cpu->instructions(), port, value, false}); }};
    RealModeCpu processor(ports, memory);
    cpu = &processor;
    if (kept_engine) *kept_engine = cpu->on_kept_engine();
    for (Register reg : {Register::cs, Register::ds, Register::es, Register::ss}) cpu->set(reg, segment);
    cpu->set(Register::ip, origin);
    cpu->set(Register::sp, 0xFFFE);
    cpu->set(Register::flags, 0x0002);
    for (int stops = 0; stops < 1'000'000; ++stops) {
        RealModeCpu::Stop stop = cpu->run(slice);
        if (stop.why == RealModeCpu::Stop::Why::halted) break;
        if (stop.why != RealModeCpu::Stop::Why::interrupt_instruction) continue;
        if (stop.vector == end_vector) break;
        if (stop.vector == divide_error) cpu->set(Register::ip, static_cast<uint16_t>(cpu->get(Register::ip) + 2));
        if (renew) cpu->renew_engine();
    }
    outcome.count = cpu->instructions();
    for (Register reg : {Register::ax, Register::bx, Register::cx, Register::dx, Register::si, Register::di, Register::flags})
        outcome.registers.push_back(cpu->get(reg));
    return outcome;
}

struct Program {
    const char* what;
    std::vector<uint8_t> bytes;
};

const Program programs[] = {
    {"nested loops with a port read, PUSHF and a word written to a port",
     {
         0xB9, 0x05, 0x00,       // 100 mov cx,5
         0xBA, 0x07, 0x00,       // 103 outer: mov dx,7
         0x01, 0xD8,             // 106 inner: add ax,bx
         0xE4, 0x71,             // 108 in al,71h
         0x43,                   // 10A inc bx
         0x9C,                   // 10B pushf (no trap flag may show here)
         0x5E,                   // 10C pop si
         0x89, 0xF0,             // 10D mov ax,si
         0xE7, 0x80,             // 10F out 80h,ax
         0x4A,                   // 111 dec dx
         0x75, 0xF2,             // 112 jnz inner
         0xE2, 0xED,             // 114 loop outer
         0xCD, 0x21,             // 116 int 21h
     }},
    {"a poll that waits for bit 7 to rise and fall, six times",
     {
         0xB9, 0x06, 0x00,       // 100 mov cx,6
         0xE4, 0x71,             // 103 rise: in al,71h
         0xA8, 0x80,             // 105 test al,80h
         0x74, 0xFA,             // 107 jz rise
         0xE4, 0x71,             // 109 fall: in al,71h
         0xA8, 0x80,             // 10B test al,80h
         0x75, 0xFA,             // 10D jnz fall
         0xE6, 0x80,             // 10F out 80h,al
         0xE2, 0xF0,             // 111 loop rise
         0xCD, 0x21,             // 113 int 21h
     }},
    {"code that rewrites an instruction of its own block, and one of a block it calls",
     {
         0xB9, 0x06, 0x00,                   // 100 mov cx,6
         0x81, 0x36, 0x10, 0x01, 0x41, 0x9B, // 103 again: xor word [0110h],9B41h (inc ax/inc bx <-> add ax,bx)
         0xE4, 0x71,                         // 109 in al,71h
         0x90, 0x90, 0x90, 0x90, 0x90,       // 10B nop x5
         0x40, 0x43,                         // 110 inc ax; inc bx
         0xE6, 0x80,                         // 112 out 80h,al
         0xE8, 0x05, 0x00,                   // 114 call rewrite
         0xE2, 0xEA,                         // 117 loop again
         0xCD, 0x21,                         // 119 int 21h
         0x90,                               // 11B
         0x81, 0x36, 0x2B, 0x01, 0x41, 0x9B, // 11C rewrite: xor word [012Bh],9B41h
         0xE8, 0x03, 0x00,                   // 122 call rewritten
         0xC3,                               // 125 ret
         0x90, 0x90,                         // 126
         0xE4, 0x71,                         // 128 rewritten: in al,71h
         0x90,                               // 12A nop
         0x40, 0x43,                         // 12B inc ax; inc bx
         0xE6, 0x80,                         // 12D out 80h,al
         0xC3,                               // 12F ret
     }},
    {"a divide error, then an INT and a repeated OUTSB in a loop",
     {
         0x31, 0xDB,             // 100 xor bx,bx
         0xB8, 0x07, 0x00,       // 102 mov ax,7
         0xF7, 0xF3,             // 105 div bx (skipped by its handler)
         0xE6, 0x80,             // 107 out 80h,al
         0xB9, 0x03, 0x00,       // 109 mov cx,3
         0xCD, 0x60,             // 10C again: int 60h
         0xE4, 0x71,             // 10E in al,71h
         0xBE, 0x00, 0x01,       // 110 mov si,0100h
         0xBA, 0x80, 0x00,       // 113 mov dx,80h
         0x51,                   // 116 push cx
         0xB9, 0x03, 0x00,       // 117 mov cx,3
         0xF3, 0x6E,             // 11A rep outsb
         0x59,                   // 11C pop cx
         0xE2, 0xED,             // 11D loop again
         0xCD, 0x21,             // 11F int 21h
     }},
    {"state beyond the sixteen-bit registers: EAX's upper half, FS and the coprocessor's stack",
     {
         0x66, 0xB8, 0x78, 0x56, 0x34, 0x12,       // 100 mov eax,12345678h
         0xBB, 0x00, 0x20,                         // 106 mov bx,2000h
         0x8E, 0xE3,                               // 109 mov fs,bx
         0xD9, 0xE8,                               // 10B fld1
         0xD8, 0xC0,                               // 10D fadd st0,st0
         0x64, 0xC7, 0x06, 0x00, 0x00, 0x07, 0x00, // 10F mov word fs:[0],7
         0xE6, 0x80,                               // 116 out 80h,al
         0x66, 0xC1, 0xE8, 0x10,                   // 118 shr eax,16
         0x64, 0x8B, 0x1E, 0x00, 0x00,             // 11C mov bx,fs:[0]
         0xDF, 0x16, 0x02, 0x00,                   // 121 fist word [0002h]
         0x8B, 0x0E, 0x02, 0x00,                   // 125 mov cx,[0002h]
         0xE7, 0x80,                               // 129 out 80h,ax
         0xCD, 0x21,                               // 12B int 21h
     }},
};

TEST(BlockCount, EveryPortAccessComesAtTheCountOfAHookOnEveryInstruction)
{
    for (const Program& program : programs) {
        Outcome expected = per_instruction(program.bytes);
        ASSERT_FALSE(expected.accesses.empty()) << program.what;
        for (uint64_t slice : {1, 2, 3, 7, 50, 8192}) {
            Outcome got = per_block(program.bytes, slice);
            EXPECT_EQ(got.count, expected.count) << program.what << ", slices of " << slice;
            EXPECT_EQ(got.registers, expected.registers) << program.what << ", slices of " << slice;
            ASSERT_EQ(got.accesses.size(), expected.accesses.size()) << program.what << ", slices of " << slice;
            for (size_t index = 0; index < got.accesses.size(); ++index) {
                const Access &a = got.accesses[index], &e = expected.accesses[index];
                EXPECT_EQ(std::tie(a.count, a.port, a.value, a.read), std::tie(e.count, e.port, e.value, e.read))
                    << program.what << ", slices of " << slice << ", access " << index;
            }
        }
    }
}

// The engine is renewed when its translations grow too large; the program
// must not see it, whatever slice it falls after.
TEST(BlockCount, ARenewedEngineGoesOnFromTheSameState)
{
    for (const Program& program : programs) {
        Outcome expected = per_instruction(program.bytes);
        for (uint64_t slice : {1, 7, 50}) {
            Outcome got = per_block(program.bytes, slice, true);
            EXPECT_EQ(got.count, expected.count) << program.what << ", slices of " << slice;
            EXPECT_EQ(got.registers, expected.registers) << program.what << ", slices of " << slice;
            EXPECT_EQ(got.accesses, expected.accesses) << program.what << ", slices of " << slice;
        }
    }
}

// An engine is kept for the processor after its own: what the first
// program left there (registers past the sixteen-bit ones, segments, the
// coprocessor's stack, the direction flag, its code at the same address)
// must not reach the second.
TEST(BlockCount, AKeptEngineStartsAsANewOne)
{
    const std::vector<uint8_t> leaves_state = {
        0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, // 100 mov eax,12345678h
        0xBB, 0x00, 0x20,                   // 106 mov bx,2000h
        0x8E, 0xE3,                         // 109 mov fs,bx
        0x8E, 0xEB,                         // 10B mov gs,bx
        0xD9, 0xE8,                         // 10D fld1
        0xD9, 0xE8,                         // 10F fld1
        0xFD,                               // 111 std
        0xE6, 0x80,                         // 112 out 80h,al
        0xCD, 0x21,                         // 114 int 21h
    };
    const std::vector<uint8_t> shows_state = {
        0x66, 0xC1, 0xE8, 0x10, // 100 shr eax,16
        0xE7, 0x80,             // 104 out 80h,ax
        0x8C, 0xE0,             // 106 mov ax,fs
        0xE7, 0x80,             // 108 out 80h,ax
        0x8C, 0xE8,             // 10A mov ax,gs
        0xE7, 0x80,             // 10C out 80h,ax
        0xDF, 0xE0,             // 10E fnstsw ax
        0xE7, 0x80,             // 110 out 80h,ax
        0x9C,                   // 112 pushf
        0x58,                   // 113 pop ax
        0xE7, 0x80,             // 114 out 80h,ax
        0xCD, 0x21,             // 116 int 21h
    };
    Outcome expected = per_instruction(shows_state);
    for (uint64_t slice : {1, 8192}) {
        (void)per_block(leaves_state, slice);
        bool kept = false;
        Outcome got = per_block(shows_state, slice, false, &kept);
        EXPECT_TRUE(kept) << "slices of " << slice;
        EXPECT_EQ(got.count, expected.count) << "slices of " << slice;
        EXPECT_EQ(got.registers, expected.registers) << "slices of " << slice;
        EXPECT_EQ(got.accesses, expected.accesses) << "slices of " << slice;
    }
}

} // namespace
