#include "vault/about_pages.h"

#include <string_view>

#include "vault/about_text.h"
#include "vault/press_any_key.h"

namespace cfgvault {

namespace {

using namespace about_text;

// With its empty first line and the two lines of the wait, a page must fit
// the 24 rows of the output area: nothing may scroll.
constexpr bool pages_fit()
{
    for (auto page : pages) {
        if (page.size() + 3 > console::Console::output_rows) return false;
        for (std::string_view words : page)
            if (words.size() > line_width - indent) return false;
    }
    return true;
}
static_assert(pages_fit());

void write_page_line(console::Console& console, std::string_view words)
{
    console.write_blanks(indent);
    console.write_text(words);
    console.write_blanks(line_width - indent - static_cast<int>(words.size()));
    console.write_line("");
}

} // namespace

void about_pages(console::Console& console)
{
    program::PackedLines lines(packed_pages);
    std::string_view words;
    for (uint8_t length : page_lengths) {
        console.clear_screen();
        console.write_line("");
        for (uint8_t line = 0; line < length && lines.next(words); ++line) write_page_line(console, words);
        press_any_key(console);
    }
}

} // namespace cfgvault
