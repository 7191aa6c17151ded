// A number the user types or the machine file holds: all of the word, no
// sign, within the bound, and a word past 64 bits refused, not wrapped.
#include <gtest/gtest.h>

#include <optional>

#include "platform/term/whole_number.h"

using platform::term::whole_number;

TEST(WholeNumber, TakesAllOfTheWordWithinTheBound)
{
    struct Case {
        const char* word;
        int base;
        uint64_t most;
        std::optional<uint64_t> value;
    };
    const Case cases[] = {
        {"63", 10, 63, 63},
        {"64", 10, 63, std::nullopt},
        {"0x3f", 0, 63, 63},
        {"0X3F", 0, 63, 63},
        {"077", 0, 100, 77},      // a leading zero is decimal, not octal
        {"3F", 16, 0xFF, 0x3F},
        {"0x3F", 16, 0xFF, std::nullopt}, // the prefix only where the caller asks for it
        {"0x", 0, 100, std::nullopt},
        {"", 10, 100, std::nullopt},
        {"-1", 10, UINT64_MAX, std::nullopt},
        {"+1", 10, 100, std::nullopt},
        {" 1", 10, 100, std::nullopt},
        {"1 ", 10, 100, std::nullopt},
        {"12a", 10, 1000, std::nullopt},
        {"18446744073709551615", 10, UINT64_MAX, UINT64_MAX},
        {"18446744073709551616", 10, UINT64_MAX, std::nullopt},
        {"0x10000000000000000", 0, UINT64_MAX, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(whole_number(c.word, c.base, c.most), c.value) << '"' << c.word << '"';
}
