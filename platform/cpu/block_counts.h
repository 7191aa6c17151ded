#pragma once
// What the processor needs to know of each block of code the engine
// translates: how many instructions it holds, where each begins and which
// of them reach a port. Decoded once and kept by address and length; an
// entry whose bytes are no longer the memory's (code written over, by the
// program or by the host) is decoded again, so the count always describes
// the code that is there.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/sim/guest_memory.h"

namespace platform::cpu {

struct Block {
    uint32_t start = 0; // linear address
    uint16_t size = 0;  // bytes
    uint16_t count = 0; // instructions
    uint16_t last = 0;  // the offset of the last one
    bool decoded = false;      // false: the lengths did not add up to the size
    bool pushes_flags = false; // its first instruction is PUSHF
    bool may_end_in_far_transfer = false; // and so change CS
    // The first instruction the engine must not run (see decode_instruction)
    // in this block, which the engine translated through, or else in the
    // straight-line code it may go on to, by falling through or by a jump
    // of fixed distance: none_ahead when there is none.
    static constexpr uint32_t none_ahead = UINT32_MAX;
    uint32_t breaker_ahead = none_ahead;
    std::vector<uint16_t> starts; // offset of each instruction
    std::vector<uint16_t> ports;  // index of each instruction that reaches a port
    std::vector<uint8_t> bytes;
    // The first 16 bytes again, as words to compare at once, and which of
    // their bytes are the block's.
    std::array<uint64_t, 2> head{}, head_mask{};

    // The index of the instruction at this offset; `count` if none starts there.
    uint16_t index_at(uint32_t offset) const;
};

class BlockCounts {
public:
    // `memory` is the megabyte; the 64 KiB above it are its start again.
    explicit BlockCounts(const uint8_t* memory) : memory_(memory) {}

    // Run before every block: a slot, two words and a mask; a block longer
    // than 16 bytes or at the megabyte's end is left to find().
    Block* recent(uint32_t start, uint32_t size) const
    {
        Block* block = recent_[start % recent_slots];
        if (!block || block->start != start || block->size != size || size > 16 || start + 16 > sim::GuestMemory::size)
            return nullptr;
        uint64_t now[2];
        std::memcpy(now, memory_ + start, sizeof now);
        bool same = !(((now[0] ^ block->head[0]) & block->head_mask[0]) | ((now[1] ^ block->head[1]) & block->head_mask[1]));
        return same ? block : nullptr;
    }
    Block& find(uint32_t start, uint32_t size);
    // The first instruction the engine cannot take in the straight-line
    // code from start, up to the first jump and short of end; none_ahead if
    // there is none.
    uint32_t breaker_from(uint32_t start, uint32_t end = UINT32_MAX) const;

private:
    bool unchanged(const Block& block) const;
    void copy(uint32_t start, uint8_t* into, uint32_t size) const;
    std::unique_ptr<Block> decode(uint32_t start, uint32_t size) const;
    uint32_t breaker_after(const Block& block) const;

    static constexpr size_t recent_slots = 4096;
    static constexpr size_t most_blocks = 1u << 16; // then start afresh: code that rewrites itself forever
    // ... or blocks that start at every byte of a long run of code: what is
    // kept stays a few megabytes whatever the program does.
    static constexpr size_t most_decoded_bytes = 8u << 20;
    size_t decoded_bytes_ = 0;
    const uint8_t* memory_;
    std::array<Block*, recent_slots> recent_{};
    std::unordered_map<uint64_t, std::unique_ptr<Block>> blocks_;
};

} // namespace platform::cpu
