/*
 * Copies a word in one pass, replacing unprintable bytes and backslashes by hex spellings.
 */
#include "platform/term/printable.h"

#include "platform/hex_digits.h"

namespace platform::term {

std::string printable(std::string_view word)
{
    std::string text;
    for (char c : word) {
        auto code = static_cast<unsigned char>(c);
        if (code >= 0x20 && code < 0x7F && c != '\\') {
            text += c;
            continue;
        }
        char spelt[4] = {'\\', 'x', '0', '0'};
        // Takes the end of the array; the digits overwrite both zeros: a tab gives \x09.
        put_hex_digits(spelt + 4, code, 2);
        text.append(spelt, sizeof spelt);
    }
    return text;
}

} // namespace platform::term
