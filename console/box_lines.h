#pragma once
// The framed lines of both CMOS programs' boxes, made for any field width:
// 9 blanks, an edge, the field, an edge. Blanks and horizontals are
// generated, so no run of them is stored in the programs.
#include <string_view>

#include "console/console.h"

namespace console {

void write_top_frame(Console& console, int field_width);
void write_bottom_frame(Console& console, int field_width);
// Blanks (one unless told), the text, blanks up to the width; an empty
// text gives the blank inner line.
void write_box_text(Console& console, int field_width, std::string_view text = {}, int indent = 1);
template <size_t N> void write_box_text(Console& console, int field_width, const char (&text)[N], int indent = 1)
{
    write_box_text(console, field_width, std::string_view(text, N - 1), indent);
}

} // namespace console
