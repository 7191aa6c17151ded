#include "platform/sim/guest_memory.h"

#include <algorithm>
#include <cstring>

namespace platform::sim {

namespace {
constexpr size_t page = 4096; // what a processor mapping the memory in place needs
} // namespace

struct GuestMemory::Block {
    alignas(page) uint8_t bytes[size];
};

namespace {
// The megabyte of the last machine that ended, for the next one: a fresh
// one costs a page fault at every 4 KiB, and a processor keeps its engine,
// which maps the memory in place, for the next memory at the same address
// (see RealModeCpu). Machines are made and ended on one thread.
std::unique_ptr<GuestMemory::Block> spare_block;
} // namespace

std::unique_ptr<GuestMemory::Block> GuestMemory::take_block()
{
    if (!spare_block) return std::make_unique<Block>();
    std::memset(spare_block->bytes, 0, sizeof spare_block->bytes);
    return std::move(spare_block);
}

GuestMemory::GuestMemory() : block_(take_block()), bytes_(block_->bytes), rom_(std::make_unique<uint8_t[]>(rom_size))
{
    std::fill(rom_.get(), rom_.get() + rom_size, uint8_t{0xFF}); // an empty socket reads FFh
    std::memcpy(bytes_ + rom_start, rom_.get(), rom_size);
}

GuestMemory::~GuestMemory() { spare_block = std::move(block_); }

// At most two pieces: up to the top of the megabyte, then from its start.
void GuestMemory::read(uint16_t segment, uint16_t offset, std::span<uint8_t> into) const
{
    uint32_t at = linear(segment, offset);
    size_t done = 0;
    while (done < into.size()) {
        size_t piece = std::min<size_t>(into.size() - done, size - at);
        std::memcpy(into.data() + done, bytes_ + at, piece);
        done += piece;
        at = (at + static_cast<uint32_t>(piece)) & (size - 1);
    }
}

void GuestMemory::write(uint16_t segment, uint16_t offset, std::span<const uint8_t> bytes)
{
    uint32_t at = linear(segment, offset);
    size_t done = 0;
    while (done < bytes.size()) {
        size_t piece = std::min<size_t>(bytes.size() - done, size - at);
        if (at < rom_start) {
            size_t kept = std::min<size_t>(piece, rom_start - at);
            std::memcpy(bytes_ + at, bytes.data() + done, kept);
            note_written(at, at + static_cast<uint32_t>(kept));
        }
        done += piece;
        at = (at + static_cast<uint32_t>(piece)) & (size - 1);
    }
}

void GuestMemory::note_new_span(uint32_t start, uint32_t end)
{
    Span* spans = written_.spans.data();
    for (size_t index = 0; index < written_.count; ++index) {
        if (start <= spans[index].end && end >= spans[index].start) {
            spans[index] = Span{std::min(start, spans[index].start), std::max(end, spans[index].end)};
            return;
        }
    }
    if (written_.count < Written::most) {
        spans[written_.count++] = Span{start, end};
        return;
    }
    // Full: the new span joins the one it lies nearest to.
    auto gap = [&](const Span& span) { return start > span.end ? start - span.end : span.start > end ? span.start - end : 0; };
    Span* nearest = std::min_element(spans, spans + written_.count, [&](const Span& a, const Span& b) { return gap(a) < gap(b); });
    *nearest = Span{std::min(start, nearest->start), std::max(end, nearest->end)};
}

void GuestMemory::install_rom(std::span<const uint8_t, rom_size> image)
{
    std::copy(image.begin(), image.end(), rom_.get());
    std::memcpy(bytes_ + rom_start, rom_.get(), rom_size);
}

void GuestMemory::restore_rom(uint32_t address, size_t count)
{
    uint32_t first = std::max(address, rom_start);
    uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{address} + count, size));
    if (first < end) std::memcpy(bytes_ + first, rom_.get() + (first - rom_start), end - first);
}

} // namespace platform::sim
