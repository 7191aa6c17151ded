#pragma once
// CFGVAULT's tables of lines are stored packed with the pair table of the
// About pages: trained on the program's own English, it packs the short
// messages well, and it is stored once.
#include "program/packed_text.h"
#include "vault/about_text.h"

namespace cfgvault {

// packed<table>(): a table of lines (static, constexpr) as the program stores it.
template <const auto& lines>
constexpr const program::PackedText& packed()
{
    return program::pack<lines, about_text::all_lines>();
}

// /X on a chip without registers 64 to 127: the save's and the restore's line.
inline constexpr std::string_view no_upper_bank[] = {"     This chip has no registers 64 to 127."};

} // namespace cfgvault
