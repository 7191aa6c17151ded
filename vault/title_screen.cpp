/*
 * Draws two words in block letters from a bitmap table, then the licence line, and waits briefly.
 * title_screen passes each word to banner, which builds every text row in a local buffer, asking
 * glyph for the bits of each letter.
 */
#include "vault/title_screen.h"

#include <cstdint>
#include <string_view>

namespace cfgvault {

namespace {

constexpr int banner_width = 69;
constexpr int letter_width = 7; // one blank column between letters
constexpr int letter_rows = 7;

// Each letter row is 7 columns, bit 6 the leftmost.
struct Glyph {
    char letter;
    uint8_t rows[letter_rows];
};

constexpr Glyph glyphs[] = {
    {'A', {0x1C, 0x36, 0x63, 0x63, 0x7F, 0x63, 0x63}},
    {'C', {0x3E, 0x63, 0x60, 0x60, 0x60, 0x63, 0x3E}},
    {'E', {0x7F, 0x60, 0x60, 0x7C, 0x60, 0x60, 0x7F}},
    {'F', {0x7F, 0x60, 0x60, 0x7C, 0x60, 0x60, 0x60}},
    {'G', {0x3E, 0x63, 0x60, 0x6F, 0x63, 0x63, 0x3F}},
    {'L', {0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x7F}},
    {'O', {0x3E, 0x63, 0x63, 0x63, 0x63, 0x63, 0x3E}},
    {'R', {0x7E, 0x63, 0x63, 0x7E, 0x6C, 0x66, 0x63}},
    {'S', {0x3E, 0x63, 0x60, 0x3E, 0x03, 0x63, 0x3E}},
    {'T', {0x7F, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C}},
    {'U', {0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x3E}},
    {'V', {0x63, 0x63, 0x63, 0x63, 0x36, 0x1C, 0x08}},
};

constexpr const Glyph& glyph(char letter)
{
    for (const Glyph& g : glyphs)
        if (g.letter == letter) return g;
    // A letter missing from the table is drawn as A, so a new banner word needs its letters added
    // above.
    return glyphs[0];
}

// Seven rows of exactly 69 characters, the word centred in blanks and full blocks.
void banner(console::Console& console, std::string_view word)
{
    // Each letter takes 8 columns, less the blank after the last: CFGVAULT gives 63 and starts at
    // column 3, RESTORE gives 55 and starts at 7. Eight letters are the limit, since nine need 71
    // columns and would write outside the buffer.
    int width = static_cast<int>(word.size()) * (letter_width + 1) - 1;
    int left = (banner_width - width) / 2;
    char line[banner_width];
    for (int row = 0; row < letter_rows; ++row) {
        // The buffer is reused, so the blocks of the row before must go first.
        for (char& c : line) c = ' ';
        for (size_t i = 0; i < word.size(); ++i) {
            uint8_t bits = glyph(word[i]).rows[row];
            for (int column = 0; column < letter_width; ++column)
                if (bits & (0x40 >> column)) line[left + static_cast<int>(i) * (letter_width + 1) + column] = '\xDB';
        }
        console.write_line(std::string_view(line, banner_width));
    }
}

} // namespace

void title_screen(console::Console& console)
{
    console.clear_screen();
    for (int i = 0; i < 24; ++i) console.write_line("");
    banner(console, "CFGVAULT");
    console.write_line("");
    banner(console, "RESTORE");
    console.write_line("");
    console.write_line("");
    console.write_line("      Free software under the MIT licence: copy it and pass it on.");
    console.write_line("");
    console.write_line("");
    console.timed_wait(3);
}

} // namespace cfgvault
