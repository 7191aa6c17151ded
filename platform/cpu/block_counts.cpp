#include "platform/cpu/block_counts.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu/instruction_length.h"

namespace platform::cpu {

namespace {

// Whether the block can end in a far transfer, the only instructions that
// change CS while the engine runs (an INT or a fault stops it): retf, iret,
// jmp or call far to ptr16:16 or ptr16:32, or through memory (FF /3, FF /5,
// with any addressing). It looks only at the block's last bytes; a match by
// chance costs a read of CS, nothing more.
bool may_end_in_far_transfer(const std::vector<uint8_t>& bytes)
{
    auto back = [&](size_t count) -> uint8_t { return bytes.size() >= count ? bytes[bytes.size() - count] : 0x90; };
    if (back(1) == 0xCB || back(1) == 0xCF || back(3) == 0xCA) return true;
    for (size_t count : {5, 7})
        if (back(count) == 0xEA || back(count) == 0x9A) return true;
    for (size_t count = 2; count <= 7; ++count) {
        uint8_t reg = (back(count - 1) >> 3) & 7;
        if (back(count) == 0xFF && (reg == 3 || reg == 5)) return true;
    }
    return false;
}

} // namespace

uint16_t Block::index_at(uint32_t offset) const
{
    auto at = std::lower_bound(starts.begin(), starts.end(), offset);
    if (at == starts.end() || *at != offset) return count;
    return static_cast<uint16_t>(at - starts.begin());
}

void BlockCounts::copy(uint32_t start, uint8_t* into, uint32_t size) const
{
    for (uint32_t index = 0; index < size; ++index) into[index] = memory_[(start + index) % sim::GuestMemory::size];
}

bool BlockCounts::unchanged(const Block& block) const
{
    if (block.start + block.size <= sim::GuestMemory::size)
        return std::memcmp(memory_ + block.start, block.bytes.data(), block.size) == 0;
    std::vector<uint8_t> now(block.size);
    copy(block.start, now.data(), block.size);
    return now == block.bytes;
}

std::unique_ptr<Block> BlockCounts::decode(uint32_t start, uint32_t size) const
{
    auto block = std::make_unique<Block>();
    block->start = start;
    block->size = static_cast<uint16_t>(size);
    block->bytes.resize(size);
    copy(start, block->bytes.data(), size);
    block->may_end_in_far_transfer = may_end_in_far_transfer(block->bytes);
    uint8_t head[16] = {}, mask[16] = {};
    for (uint32_t index = 0; index < 16 && index < size; ++index) {
        head[index] = block->bytes[index];
        mask[index] = 0xFF;
    }
    std::memcpy(block->head.data(), head, sizeof head);
    std::memcpy(block->head_mask.data(), mask, sizeof mask);
    uint32_t at = 0;
    uint32_t breaker_inside = Block::none_ahead;
    while (at < size) {
        std::array<uint8_t, longest_instruction> bytes{}; // zeros past the block: an instruction cut short does not fit
        std::copy_n(block->bytes.data() + at, std::min<uint32_t>(size - at, longest_instruction), bytes.begin());
        std::optional<Instruction> instruction = decode_instruction(bytes);
        if (!instruction || at + instruction->length > size) break;
        if (instruction->breaks_engine && breaker_inside == Block::none_ahead) breaker_inside = start + at;
        if (instruction->port_access) block->ports.push_back(static_cast<uint16_t>(block->starts.size()));
        if (at == 0) block->pushes_flags = instruction->pushes_flags;
        block->starts.push_back(static_cast<uint16_t>(at));
        at += instruction->length;
    }
    block->decoded = at == size;
    block->count = static_cast<uint16_t>(block->starts.size());
    if (!block->starts.empty()) block->last = block->starts.back();
    if (breaker_inside != Block::none_ahead)
        block->breaker_ahead = breaker_inside;
    else if (block->decoded && block->count)
        block->breaker_ahead = breaker_after(*block);
    return block;
}

Block& BlockCounts::find(uint32_t start, uint32_t size)
{
    Block*& recent = recent_[start % recent_slots];
    if (recent && recent->start == start && recent->size == size && unchanged(*recent)) return *recent;
    if (blocks_.size() >= most_blocks || decoded_bytes_ >= most_decoded_bytes) {
        blocks_.clear();
        recent_.fill(nullptr);
        decoded_bytes_ = 0;
    }
    std::unique_ptr<Block>& kept = blocks_[uint64_t{start} << 16 | size];
    if (!kept || !unchanged(*kept)) {
        kept = decode(start, size);
        decoded_bytes_ += 3u * size; // its bytes, and at most two for each instruction's start
    }
    recent = kept.get();
    return *kept;
}

// Up to the first jump: a slice's start (RealModeCpu::engine_breaker_ahead)
// and where a block goes on to.
uint32_t BlockCounts::breaker_from(uint32_t start, uint32_t end) const
{
    constexpr int most_instructions = 64;
    uint32_t at = start;
    for (int count = 0; count < most_instructions; ++count) {
        std::array<uint8_t, longest_instruction> bytes{};
        copy(at, bytes.data(), longest_instruction);
        std::optional<Instruction> instruction = decode_instruction(bytes);
        if (!instruction) return Block::none_ahead;
        if (instruction->breaks_engine) return at;
        if (instruction->ends_block || uint64_t{at} + instruction->length >= end) return Block::none_ahead;
        at += instruction->length;
    }
    return Block::none_ahead;
}

// Where the block may go on to whatever the registers hold: past its end
// unless its last instruction never falls through, and to the target of a
// jump, loop or call by a fixed distance.
uint32_t BlockCounts::breaker_after(const Block& block) const
{
    std::array<uint8_t, longest_instruction> bytes{};
    std::copy_n(block.bytes.data() + block.last, std::min<size_t>(block.size - block.last, bytes.size()), bytes.begin());
    std::optional<Instruction> last = decode_instruction(bytes);
    if (!last) return Block::none_ahead;
    uint32_t next = block.start + block.size;
    if (last->relative) {
        uint32_t found = breaker_from(next + static_cast<uint32_t>(last->displacement));
        if (found != Block::none_ahead) return found;
    }
    return last->falls_through ? breaker_from(next) : Block::none_ahead;
}

} // namespace platform::cpu
