#pragma once
// The framed lines of CFGWATCH's boxes, made for any field width: 9 blanks,
// an edge, the field, an edge. Blanks and horizontals are generated, so no
// run of them is stored in the program.
#include <string_view>

#include "cmos/console.h"

namespace cfgwatch {

constexpr int all_clear_field_width = 31;
constexpr int report_field_width = 49;

void write_top_frame(cmos::Console& console, int field_width);
void write_bottom_frame(cmos::Console& console, int field_width);
// One blank, the text, blanks up to the width; an empty text gives the
// blank inner line.
void write_box_text(cmos::Console& console, int field_width, std::string_view text = {});

} // namespace cfgwatch
