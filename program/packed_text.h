#pragma once
// Tables of fixed text lines, stored packed. The source keeps every line as
// a readable literal; pack<lines>() turns a table into one block at compile
// time, and PackedLines gives the lines back one at a time, through one
// small decoder shared by every table.
//
// The code is byte-pair coding: a code below the block's first pair code is
// a character (line_end closes a line); a code from it upward stands for
// two codes, found in the block's pair table, each of which may be a pair
// again. Pairs never hold a line end, so every line starts at a code of the
// block itself.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace program {

constexpr uint8_t line_end = '\n';
constexpr int longest_packed_line = 80;

// What the decoder reads.
struct PackedText {
    const uint8_t* codes;
    uint16_t code_count;
    const uint8_t* pairs; // two codes for each pair code, from first_pair upward
    uint8_t first_pair;
};

// Reads the lines of a block in order.
class PackedLines {
public:
    constexpr explicit PackedLines(const PackedText& text) : text_(text) {}

    // The next line into `line` (valid until the next call); false after the last.
    [[gnu::noinline]] constexpr bool next(std::string_view& line)
    {
        if (at_ >= text_.code_count) return false;
        length_ = 0;
        while (text_.codes[at_] != line_end) expand(text_.codes[at_++]);
        ++at_;
        line = std::string_view(chars_.data(), length_);
        return true;
    }

private:
    constexpr void expand(uint8_t code)
    {
        // A pair's codes were all made before it, so this ends.
        while (code >= text_.first_pair) {
            const uint8_t* pair = text_.pairs + 2 * (code - text_.first_pair);
            expand(pair[0]);
            code = pair[1];
        }
        if (length_ < chars_.size()) chars_[length_++] = static_cast<char>(code);
    }

    const PackedText& text_;
    uint16_t at_ = 0;
    uint8_t length_ = 0;
    std::array<char, longest_packed_line> chars_{};
};

namespace packing {

// Reached only when a table cannot be packed; being no constant expression,
// it stops the compile there.
void table_cannot_be_packed();

template <class Lines>
constexpr size_t source_size(const Lines& lines)
{
    size_t size = 0;
    for (std::string_view line : lines) size += line.size() + 1;
    return size;
}

template <size_t Capacity>
struct Encoded {
    std::array<uint8_t, Capacity> codes{};
    size_t code_count = 0;
    std::array<uint8_t, 2 * 256> pairs{};
    size_t pair_count = 0;
    uint8_t first_pair = 0;
};

// Byte-pair coding: again and again frequent pairs of neighbouring codes
// become new codes, while codes are left and a pair still saves more than
// its two bytes of table. Each round makes the most frequent pairs of the
// round before into codes at once, left to right, so that a few rounds
// do: the compiler's evaluation of constant expressions is slow.
template <size_t Capacity, class Lines>
consteval Encoded<Capacity> encode(const Lines& lines)
{
    Encoded<Capacity> out;
    size_t n = 0;
    uint8_t highest = line_end;
    for (std::string_view line : lines) {
        if (line.size() > longest_packed_line) table_cannot_be_packed();
        for (char c : line) {
            auto code = static_cast<uint8_t>(c);
            if (code == line_end) table_cannot_be_packed();
            highest = std::max(highest, code);
            out.codes[n++] = code;
        }
        out.codes[n++] = line_end;
    }
    if (highest == 0xFF) table_cannot_be_packed();
    out.first_pair = static_cast<uint8_t>(highest + 1);

    constexpr size_t most_per_round = 48;
    struct Candidate {
        uint16_t pair = 0;
        uint16_t uses = 0;
    };
    std::array<uint16_t, 0x10000> uses{}; // of each pair, in this round
    std::array<uint8_t, 0x10000> made{};  // the code a pair becomes, in this round
    for (;;) {
        size_t codes_left = 0x100 - out.first_pair - out.pair_count;
        for (size_t i = 0; i + 1 < n; ++i)
            if (out.codes[i] != line_end && out.codes[i + 1] != line_end) ++uses[out.codes[i] << 8 | out.codes[i + 1]];

        // The most frequent pairs, best first; each pair is looked at once,
        // and its count is cleared for the next round.
        std::array<Candidate, most_per_round> best{};
        for (size_t i = 0; i + 1 < n; ++i) {
            auto pair = static_cast<uint16_t>(out.codes[i] << 8 | out.codes[i + 1]);
            Candidate found{pair, uses[pair]};
            if (found.uses == 0) continue;
            uses[pair] = 0;
            if (found.uses <= best.back().uses) continue;
            for (auto& slot : best)
                if (found.uses > slot.uses) std::swap(found, slot);
        }

        // A pair's code, while the round lasts.
        size_t chosen = 0;
        for (const Candidate& candidate : best) {
            if (chosen == codes_left || candidate.uses < 3) break;
            made[candidate.pair] = static_cast<uint8_t>(out.first_pair + out.pair_count);
            out.pairs[2 * out.pair_count] = static_cast<uint8_t>(candidate.pair >> 8);
            out.pairs[2 * out.pair_count + 1] = static_cast<uint8_t>(candidate.pair);
            ++out.pair_count;
            ++chosen;
        }
        if (chosen == 0) break;

        size_t kept = 0;
        for (size_t i = 0; i < n;) {
            uint8_t code = i + 1 < n ? made[out.codes[i] << 8 | out.codes[i + 1]] : 0;
            if (code != 0) {
                out.codes[kept++] = code;
                i += 2;
            } else {
                out.codes[kept++] = out.codes[i++];
            }
        }
        n = kept;
        for (const Candidate& candidate : best) made[candidate.pair] = 0;
    }
    out.code_count = n;
    return out;
}

// Codes a table with the pairs of another block, each applied in the order
// it was made.
template <size_t Capacity, class Lines>
consteval Encoded<Capacity> encode_with(const Lines& lines, const uint8_t* pairs, size_t pair_count,
                                        uint8_t first_pair)
{
    Encoded<Capacity> out;
    size_t n = 0;
    for (std::string_view line : lines) {
        if (line.size() > longest_packed_line) table_cannot_be_packed();
        for (char c : line) {
            auto code = static_cast<uint8_t>(c);
            if (code == line_end || code >= first_pair) table_cannot_be_packed();
            out.codes[n++] = code;
        }
        out.codes[n++] = line_end;
    }
    for (size_t pair = 0; pair < pair_count; ++pair) {
        size_t kept = 0;
        for (size_t i = 0; i < n;) {
            if (i + 1 < n && out.codes[i] == pairs[2 * pair] && out.codes[i + 1] == pairs[2 * pair + 1]) {
                out.codes[kept++] = static_cast<uint8_t>(first_pair + pair);
                i += 2;
            } else {
                out.codes[kept++] = out.codes[i++];
            }
        }
        n = kept;
    }
    out.first_pair = first_pair;
    out.code_count = n;
    return out;
}

// Every table is decoded once at compile time, by the decoder the programs run.
template <class Lines>
constexpr bool decodes_to(const PackedText& text, const Lines& lines)
{
    PackedLines decoded(text);
    std::string_view line;
    for (std::string_view source : lines)
        if (!decoded.next(line) || line != source) return false;
    return !decoded.next(line);
}

} // namespace packing

// One packed table: its codes and its pair table in one block.
template <size_t CodeCount, size_t PairBytes>
struct PackedBlock {
    std::array<uint8_t, CodeCount> codes;
    std::array<uint8_t, PairBytes> pairs;
    uint8_t first_pair;

    constexpr PackedText text() const
    {
        return {codes.data(), static_cast<uint16_t>(CodeCount), pairs.data(), first_pair};
    }
};

template <const auto& lines>
consteval auto pack_block()
{
    constexpr auto encoded = packing::encode<packing::source_size(lines)>(lines);
    PackedBlock<encoded.code_count, 2 * encoded.pair_count> block{};
    std::copy_n(encoded.codes.begin(), encoded.code_count, block.codes.begin());
    std::copy_n(encoded.pairs.begin(), 2 * encoded.pair_count, block.pairs.begin());
    block.first_pair = encoded.first_pair;
    if (!packing::decodes_to(block.text(), lines)) packing::table_cannot_be_packed();
    return block;
}

// The block of one table, stored once however often it is named, and
// what the decoder reads of it (passed by reference: one address).
template <const auto& lines>
struct Packed {
    static constexpr auto block = pack_block<lines>();
    static constexpr PackedText text = block.text();
};

// The codes of a table that borrows the pairs of another one's block.
template <const auto& lines, const auto& dictionary>
consteval auto pack_codes()
{
    constexpr auto& pairs = Packed<dictionary>::block;
    constexpr auto encoded = packing::encode_with<packing::source_size(lines)>(
        lines, pairs.pairs.data(), pairs.pairs.size() / 2, pairs.first_pair);
    std::array<uint8_t, encoded.code_count> codes{};
    std::copy_n(encoded.codes.begin(), encoded.code_count, codes.begin());
    PackedText text{codes.data(), static_cast<uint16_t>(codes.size()), pairs.pairs.data(), pairs.first_pair};
    if (!packing::decodes_to(text, lines)) packing::table_cannot_be_packed();
    return codes;
}

template <const auto& lines, const auto& dictionary>
struct PackedCodes {
    static constexpr auto codes = pack_codes<lines, dictionary>();
    static constexpr PackedText text{codes.data(), static_cast<uint16_t>(codes.size()),
                                     Packed<dictionary>::block.pairs.data(), Packed<dictionary>::block.first_pair};
};

// The lines of a text of CR LF ended lines, as a table to pack.
template <const std::string_view& text>
consteval auto crlf_lines()
{
    constexpr size_t count = [] {
        size_t lines = 0;
        for (size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\r' && text[i + 1] == '\n') ++lines;
        return lines;
    }();
    std::array<std::string_view, count> lines{};
    size_t start = 0, line = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\r' || text[i + 1] != '\n') continue;
        lines[line++] = text.substr(start, i - start);
        start = i + 2;
        ++i;
    }
    if (start != text.size()) packing::table_cannot_be_packed(); // a last line without its CR LF
    return lines;
}

template <const std::string_view& text>
inline constexpr auto crlf_lines_of = crlf_lines<text>();

// pack<table>(): the packed form of a table of lines (an array of views
// that only the compiler reads).
template <const auto& lines>
constexpr const PackedText& pack()
{
    return Packed<lines>::text;
}

// pack<table, dictionary>(): a small table coded with the pair table of a
// larger one, so that one pair table serves both.
template <const auto& lines, const auto& dictionary>
constexpr const PackedText& pack()
{
    return PackedCodes<lines, dictionary>::text;
}

} // namespace program
