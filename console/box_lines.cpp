/*
 * Builds a framed line in a fixed buffer and hands it to the console in one call. The public
 * functions differ only in the edges, fill and text they pass to the shared builder, so the frames
 * and text lines of a box align when given the same width.
 */
#include "console/box_lines.h"

#include <algorithm>
#include <array>

namespace console {

namespace {

constexpr int left_margin = 9;
constexpr int longest_line = 76; // no text of the kit is longer: no line wraps
// The margin and two edges come off the line: 76 - 9 - 2 = 65.
constexpr int widest_field = longest_line - left_margin - 2;

constexpr char double_horizontal = '\xCD';
constexpr char double_vertical = '\xBA';
constexpr char double_top_left = '\xC9';
constexpr char double_top_right = '\xBB';
constexpr char double_bottom_left = '\xC8';
constexpr char double_bottom_right = '\xBC';

void write_box_line(Console& console, int field_width, char left, char fill, char right, std::string_view text,
                    int indent = 1)
{
    std::array<char, longest_line> line;
    // The clamp keeps every write below inside the buffer, whatever width the caller gives.
    int width = std::clamp(field_width, 0, widest_field);
    auto field = line.begin() + left_margin + 1;
    std::fill(line.begin(), field - 1, ' ');
    field[-1] = left;
    std::fill(field, field + width, fill);
    field[width] = right;
    if (!text.empty()) {
        int start = std::clamp(indent, 0, width);
        auto room = static_cast<size_t>(width - start);
        // Text that is too long is cut, so it cannot overwrite the right edge: width 20 and indent
        // 1 leave room for 19 characters.
        std::copy_n(text.begin(), std::min(text.size(), room), field + start);
    }
    // Only the part filled above is passed on: width 20 gives 9 + 20 + 2 = 31 characters.
    console.write_line(std::string_view(line.data(), static_cast<size_t>(left_margin + width + 2)));
}

} // namespace

void write_top_frame(Console& console, int field_width)
{
    write_box_line(console, field_width, double_top_left, double_horizontal, double_top_right, {});
}

void write_bottom_frame(Console& console, int field_width)
{
    write_box_line(console, field_width, double_bottom_left, double_horizontal, double_bottom_right, {});
}

void write_box_text(Console& console, int field_width, std::string_view text, int indent)
{
    write_box_line(console, field_width, double_vertical, ' ', double_vertical, text, indent);
}

} // namespace console
