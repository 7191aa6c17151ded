/*
 * Moves one index across the line, past leading blanks, the value and its end, and accepts the
 * line only if nothing but blanks remains behind that index.
 */
#include "console/typed_value.h"

namespace console {

namespace {

size_t skip_blanks(std::string_view text, size_t at)
{
    while (at < text.size() && text[at] == ' ') ++at;
    return at;
}

} // namespace

bool typed_value(std::string_view line, EntryText& value)
{
    size_t at = skip_blanks(line, 0);
    size_t begin = at;
    size_t end = at;
    if (at < line.size() && line[at] == '"') {
        begin = at + 1;
        size_t close = line.find('"', begin);
        // Without a closing quote the value runs to the line's end, and its trailing blanks stay.
        end = close == std::string_view::npos ? line.size() : close;
        at = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        size_t comma = line.find(',', at);
        at = comma == std::string_view::npos ? line.size() : comma;
        end = at;
        while (end > begin && line[end - 1] == ' ') --end;
    }
    // The index still rests on a comma, so even "5," is refused; value is then left untouched.
    if (skip_blanks(line, at) != line.size()) return false;
    value.length = 0;
    // Characters beyond the 80th are dropped and the line still counts as usable.
    for (size_t i = begin; i < end && value.length < EntryText::capacity; ++i) value.chars[value.length++] = line[i];
    return true;
}

} // namespace console
