#include <gtest/gtest.h>

#include <string_view>

#include "cmos/number_text.h"

namespace {

struct Conversion {
    std::string_view text;
    int value;     // when error is 0
    int error = 0;
};

// Mostly the texts an image file line or a clock field can hold.
constexpr Conversion conversions[] = {
    {"", 0},
    {"abc", 0},
    {"-", 0},
    {".", 0},
    {"17", 17},
    {"07", 7},
    {"  17  ", 17},
    {"+5", 5},
    {"-5", -5},
    {"- 5", -5},
    {"1 2", 12},
    {"1\t2\n3\r4", 1234},
    {"0000000000000000000000000000000000000042", 42},
    {"12abc3", 12},
    {"1-2", 1},
    {"--5", 0},
    {"+-5", 0},
    {"1.2.3", 1},
    {"5.", 5},
    {"1e3", 1},
    {"&H10", 0},
    // Halves go to the even neighbour; anything past a half goes up.
    {"0.5", 0},
    {"1.5", 2},
    {"2.5", 2},
    {"3.5", 4},
    {"2.5000", 2},
    {"2.50000000000000000001", 3},
    {"2.49999999999999999999", 2},
    {".51", 1},
    {"-2.5", -2},
    {"-3.5", -4},
    {"-.6", -1},
    {"2 . 5 1", 3},
    // The signed 16-bit range, after rounding.
    {"32767", 32767},
    {"32767.4", 32767},
    {"32767.5", 0, 6},
    {"32768", 0, 6},
    {"-32768", -32768},
    {"-32768.5", -32768},
    {"-32768.51", 0, 6},
    {"-32769", 0, 6},
    {"65536", 0, 6},
    {"99999999999999999999", 0, 6},
};

TEST(NumberText, ConvertsEachTextByTheReadingRules)
{
    for (const Conversion& conversion : conversions) {
        SCOPED_TRACE(testing::Message() << '"' << conversion.text << '"');
        int16_t value = 12345;
        cmos::Error error = cmos::number_from_text(conversion.text, value);
        EXPECT_EQ(error.number, conversion.error);
        // An overflow leaves the value as it was.
        EXPECT_EQ(value, conversion.error ? 12345 : conversion.value);
    }
}

} // namespace
