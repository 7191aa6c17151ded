// The packed tables of lines: every table the programs store is decoded at
// compile time by the packer itself; these cases push the coder to its
// edges, and read the lines back at run time through the decoder the
// programs call.
#include "program/packed_text.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/about_text.h"

namespace {

std::vector<std::string> decoded(const program::PackedText& text)
{
    std::vector<std::string> lines;
    program::PackedLines reader(text);
    std::string_view line;
    while (reader.next(line)) lines.emplace_back(line);
    EXPECT_FALSE(reader.next(line)) << "a reader past its end stays there";
    return lines;
}

std::vector<std::string> source(std::span<const std::string_view> lines) { return {lines.begin(), lines.end()}; }

constexpr std::array<std::string_view, 4> blank_lines{"", "", "", ""};
// Doubling runs: pairs of pairs of pairs, the deepest expansion the coder makes.
constexpr std::array<std::string_view, 3> nested_runs{
    "abababababababababababababababababababababababababababababababababababababababab",
    "abababababababababababababababababababababababababababababababababababababababab",
    "abababab"};
// Code page 437 box characters up to FEh leave only FFh as a pair code.
constexpr std::array<std::string_view, 3> high_bytes{"\xC9\xCD\xCD\xCD\xCD\xBB", "\xBA \xFE \xBA",
                                                     "\xC8\xCD\xCD\xCD\xCD\xBC"};
constexpr std::array<std::string_view, 2> nothing_repeats{"abcdefghij", "klmnopqrst"};
constexpr std::array<std::string_view, 3> borrowing{"     Press any key to continue...", "",
                                                    "     The CMOS RAM has been saved to the file CONF.SAV."};

TEST(PackedText, TablesAtTheCodersEdgesReadBackUnchanged)
{
    EXPECT_EQ(decoded(program::pack<blank_lines>()), source(blank_lines));
    EXPECT_EQ(decoded(program::pack<nested_runs>()), source(nested_runs));
    EXPECT_EQ(decoded(program::pack<high_bytes>()), source(high_bytes));
    EXPECT_EQ(decoded(program::pack<nothing_repeats>()), source(nothing_repeats));
}

TEST(PackedText, RepeatsBecomePairsAndSinglesStayCharacters)
{
    const program::PackedText& runs = program::pack<nested_runs>();
    EXPECT_LT(runs.code_count, 20) << "168 characters of one pair repeated";
    const program::PackedText& singles = program::pack<nothing_repeats>();
    EXPECT_EQ(singles.code_count, 22) << "20 characters and 2 line ends, nothing to pair";
    EXPECT_EQ(program::pack<high_bytes>().first_pair, 0xFF);
}

TEST(PackedText, EnglishPacksToWellUnderTwoThirds)
{
    using namespace cfgvault::about_text;
    const program::PackedText& pages = program::pack<all_lines>();
    EXPECT_EQ(decoded(pages), source(all_lines));
    size_t source_bytes = program::packing::source_size(all_lines);
    size_t packed_bytes = pages.code_count + program::Packed<all_lines>::block.pairs.size();
    EXPECT_LT(packed_bytes * 3, source_bytes * 2) << packed_bytes << " of " << source_bytes;
}

TEST(PackedText, ATableBorrowingAnotherOnesPairsReadsBackAndStoresNoPairs)
{
    using namespace cfgvault::about_text;
    const program::PackedText& text = program::pack<borrowing, all_lines>();
    EXPECT_EQ(decoded(text), source(borrowing));
    EXPECT_EQ(text.pairs, program::pack<all_lines>().pairs);
    EXPECT_LT(text.code_count, program::packing::source_size(borrowing) * 3 / 4);
}

} // namespace
