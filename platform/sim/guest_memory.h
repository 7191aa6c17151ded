#pragma once
// The simulated AT's memory as real mode sees it: one megabyte, addressed by
// segment and offset. A program can put any value into any register or any
// word of its memory, so host code reaches this memory only through the
// accessors here, each of which forms the address as the processor does and
// stays inside the megabyte: (segment << 4) + offset, wrapped at 20 bits as
// an AT does with the A20 gate off (FFFF:0010h is 0000:0000h). A word's
// second byte is at the next offset of the same segment (offset FFFFh wraps
// to 0). The ROM (F0000h-FFFFFh) takes no write from here: what is written
// there is dropped, as on the AT.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace platform::sim {

// A far pointer as real mode stores one: the offset's word, then the segment's.
struct FarAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
    friend constexpr bool operator==(FarAddress, FarAddress) = default;
};

class GuestMemory {
public:
    static constexpr uint32_t size = 0x100000;
    static constexpr uint32_t rom_start = 0xF0000;
    static constexpr uint32_t rom_size = size - rom_start;

    GuestMemory();
    ~GuestMemory();
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;

    static constexpr uint32_t linear(uint16_t segment, uint16_t offset)
    {
        return ((uint32_t{segment} << 4) + offset) & (size - 1);
    }

    uint8_t byte(uint16_t segment, uint16_t offset) const { return bytes_[linear(segment, offset)]; }
    uint16_t word(uint16_t segment, uint16_t offset) const
    {
        return static_cast<uint16_t>(byte(segment, offset) | byte(segment, static_cast<uint16_t>(offset + 1)) << 8);
    }
    void put_byte(uint16_t segment, uint16_t offset, uint8_t value)
    {
        uint32_t at = linear(segment, offset);
        if (at >= rom_start) return;
        bytes_[at] = value;
        note_written(at, at + 1);
    }
    void put_word(uint16_t segment, uint16_t offset, uint16_t value)
    {
        put_byte(segment, offset, static_cast<uint8_t>(value));
        put_byte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
    }
    FarAddress far_address(uint16_t segment, uint16_t offset) const
    {
        return {word(segment, static_cast<uint16_t>(offset + 2)), word(segment, offset)};
    }
    void put_far_address(uint16_t segment, uint16_t offset, FarAddress address)
    {
        put_word(segment, offset, address.offset);
        put_word(segment, static_cast<uint16_t>(offset + 2), address.segment);
    }

    // The interrupt vector table at 0000:0000h, a far address for each of
    // the 256 vectors, is read and written only through these.
    static constexpr uint16_t vector_at(uint8_t number) { return static_cast<uint16_t>(number * 4u); }
    FarAddress vector(uint8_t number) const { return far_address(0, vector_at(number)); }
    void set_vector(uint8_t number, FarAddress handler) { put_far_address(0, vector_at(number), handler); }

    // A span runs on from segment:offset through the following addresses
    // (a load module or a DOS transfer longer than what is left of the
    // segment goes on in the next paragraphs), wrapping at 20 bits.
    void read(uint16_t segment, uint16_t offset, std::span<uint8_t> into) const;
    void write(uint16_t segment, uint16_t offset, std::span<const uint8_t> bytes);

    // The ROM's bytes: the only way to change them.
    void install_rom(std::span<const uint8_t, rom_size> image);
    // Puts the ROM's bytes back over what a processor wrote there.
    void restore_rom(uint32_t address, size_t count);

    // For a processor that maps this memory in place, and for nothing else:
    // everything host code does goes through the accessors above.
    uint8_t* processor_view() { return bytes_; }

    // Where host code wrote since a processor last asked, which may hold
    // code that the processor translated before: a few spans of linear
    // addresses, below the ROM. Spans that touch are one, and once there
    // are as many as the record holds a new one joins the nearest, so the
    // record stays this small whatever is written.
    struct Span {
        uint32_t start = 0, end = 0;
    };
    struct Written {
        static constexpr size_t most = 8;
        std::array<Span, most> spans{};
        size_t count = 0;
    };
    Written take_written() { return std::exchange(written_, Written{}); }

private:
    void note_written(uint32_t start, uint32_t end)
    {
        Span& last = written_.spans[written_.count ? written_.count - 1 : 0];
        if (written_.count && start <= last.end && end >= last.start) {
            last = Span{std::min(start, last.start), std::max(end, last.end)};
            return;
        }
        note_new_span(start, end);
    }
    void note_new_span(uint32_t start, uint32_t end);

public:
    struct Block;

private:
    // The megabyte the last machine left, or a new one (left out of the
    // fuzzer's compared coverage, as the processor's engine is).
    static std::unique_ptr<Block> take_block();
    std::unique_ptr<Block> block_;
    uint8_t* bytes_;
    std::unique_ptr<uint8_t[]> rom_;
    Written written_;
};

} // namespace platform::sim
