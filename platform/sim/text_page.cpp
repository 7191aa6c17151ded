/*
 * Keeps a text screen wholly in guest memory. Mode and cursor are read back from the BIOS data
 * area at each use, so what a program puts there takes effect. Mode sets, cursor moves, character
 * writes and scrolls tell the listener before they change anything, and the version grows after a
 * change. The teletype is built on the character write and the scroll.
 */
#include "platform/sim/text_page.h"

#include <algorithm>
#include <array>

namespace platform::sim {

namespace {

constexpr uint8_t blank_code = ' ';
constexpr uint16_t text_page_bytes = 0x1000;
constexpr uint16_t colour_text_segment = 0xB800;
constexpr uint16_t monochrome_text_segment = 0xB000;
constexpr uint8_t monochrome_mode = 0x07;
constexpr uint8_t colour_text_mode = 0x03;

} // namespace

TextPage::TextPage(GuestMemory& memory, Listener& listener) : memory_(memory), bda_(memory), listener_(listener)
{
    // The mode goes in before the blanking, which asks it for the segment. The listener is not
    // called here: SimMachine passes itself while its own members are still being built.
    bda_.put_byte(bda::video_mode, colour_text_mode);
    bda_.put_word(bda::screen_columns, columns);
    blank(normal_attribute);
}

uint8_t TextPage::mode() const { return bda_.byte(bda::video_mode); }

uint16_t TextPage::segment() const { return mode() == monochrome_mode ? monochrome_text_segment : colour_text_segment; }

void TextPage::blank(uint8_t attribute)
{
    // 1000h bytes are 4096, while 80 by 25 cells take 4000, so the 96 bytes behind the last row
    // are blanked too.
    std::array<uint8_t, text_page_bytes> cells;
    for (size_t at = 0; at < cells.size(); at += 2) {
        cells[at] = blank_code;
        cells[at + 1] = attribute;
    }
    memory_.write(segment(), 0, cells);
}

void TextPage::put_cursor(Cursor position)
{
    bda_.put_byte(bda::cursor_row, position.row);
    bda_.put_byte(bda::cursor_column, position.column);
}

// A program may have put anything at 0040h:0050h; the adapter's cursor
// never leaves the screen.
Cursor TextPage::cursor() const
{
    return Cursor{std::min<uint8_t>(bda_.byte(bda::cursor_row), rows - 1),
                  std::min<uint8_t>(bda_.byte(bda::cursor_column), columns - 1)};
}

void TextPage::set_mode(uint8_t mode)
{
    listener_.screen_touched();
    listener_.before_scroll(Window{}, 0); // the whole screen is blanked
    // From here on segment() follows the new mode, so the blanking below clears the new page; the
    // listener above still saw the old one.
    bda_.put_byte(bda::video_mode, mode);
    blank(normal_attribute);
    put_cursor(Cursor{});
    ++version_;
}

void TextPage::set_cursor(Cursor position)
{
    listener_.screen_touched();
    put_cursor(Cursor{std::min<uint8_t>(position.row, rows - 1), std::min<uint8_t>(position.column, columns - 1)});
    ++version_;
}

void TextPage::write_characters(uint8_t code, uint16_t count)
{
    listener_.screen_touched();
    Cursor at = cursor();
    size_t first = cell(at.row, at.column);
    // Steps over the attribute bytes and stops at the end of the screen without moving the cursor.
    // From row 24, column 78 (offset 3996) a count of 5 writes two cells.
    for (size_t offset = first; offset < first + 2u * count && offset < cell(rows, 0); offset += 2)
        memory_.put_byte(segment(), static_cast<uint16_t>(offset), code);
    ++version_;
}

void TextPage::scroll_up(Window window, uint8_t lines, uint8_t attribute)
{
    listener_.screen_touched();
    listener_.before_scroll(window, lines);
    // Only the far edges are clipped. A top of 30 then gives a height of 24 - 30 + 1 = -5, and the
    // scroll ends there.
    window.bottom = std::min<uint8_t>(window.bottom, rows - 1);
    window.right = std::min<uint8_t>(window.right, columns - 1);
    int height = window.bottom - window.top + 1;
    if (height <= 0 || window.left > window.right) return;
    if (lines == 0 || lines >= height) lines = static_cast<uint8_t>(height);
    // Going downwards reads each source row before it is overwritten. With rows 5 to 9 and 2
    // lines, rows 5 to 7 take 7 to 9, and 8 and 9 become blank.
    for (int row = window.top; row <= window.bottom; ++row) {
        int source = row + lines;
        for (int column = window.left; column <= window.right; ++column) {
            auto to = static_cast<uint16_t>(cell(row, column));
            uint16_t text = segment();
            if (source <= window.bottom) {
                auto from = static_cast<uint16_t>(cell(source, column));
                memory_.put_word(text, to, memory_.word(text, from));
            } else {
                memory_.put_word(text, to, static_cast<uint16_t>(attribute << 8 | blank_code));
            }
        }
    }
    ++version_;
}

// The BIOS teletype that DOS's console device writes through: CR, LF, BS
// and BEL act, other codes are shown; the whole screen scrolls at the bottom.
void TextPage::teletype(uint8_t code)
{
    Cursor at = cursor();
    switch (code) {
    case '\r': at.column = 0; break;
    case '\b':
        if (at.column > 0) --at.column;
        break;
    case 0x07: break;
    case '\n':
        if (at.row == rows - 1)
            scroll_up(Window{}, 1, normal_attribute);
        else
            ++at.row;
        break;
    default:
        write_characters(code, 1);
        if (++at.column == columns) {
            // The line feed reads the cursor from memory, so column 0 must be stored first.
            // Returning here keeps the old position from being stored over its result.
            put_cursor(Cursor{at.row, 0});
            teletype('\n');
            return;
        }
    }
    put_cursor(at);
    ++version_;
}

uint8_t TextPage::character_at(int row, int column) const
{
    return memory_.byte(segment(), static_cast<uint16_t>(cell(row, column)));
}

uint8_t TextPage::attribute_at(int row, int column) const
{
    return memory_.byte(segment(), static_cast<uint16_t>(cell(row, column) + 1));
}

std::string TextPage::row_text(int row) const
{
    std::string text(columns, ' ');
    for (int column = 0; column < columns; ++column) text[static_cast<size_t>(column)] = static_cast<char>(character_at(row, column));
    return text;
}

} // namespace platform::sim
