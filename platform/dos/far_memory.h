#pragma once
// Memory outside the program's own segment (BIOS data area, text screen,
// interrupt vector table). The compiler keeps DS = ES = SS = our segment
// and never touches FS, so FS carries the far segment.
#include <cstdint>

namespace platform::dos {

struct FarPointer {
    uint16_t offset = 0;
    uint16_t segment = 0;
    friend constexpr bool operator==(FarPointer, FarPointer) = default;
};

constexpr uint16_t bios_data_segment = 0x0040;
constexpr uint16_t vector_table_segment = 0x0000;
constexpr uint16_t colour_text_segment = 0xB800;
constexpr uint16_t mono_text_segment = 0xB000;

inline uint8_t far_read_byte(uint16_t segment, uint16_t offset)
{
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline uint16_t far_read_word(uint16_t segment, uint16_t offset)
{
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline void far_write_byte(uint16_t segment, uint16_t offset, uint8_t value)
{
    asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%k1)"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
                 : "memory");
}

inline uint16_t code_segment_register()
{
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

} // namespace platform::dos
