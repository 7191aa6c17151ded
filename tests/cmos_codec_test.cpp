/*
 * Checks the clock codec both ways: packed-decimal digits, and the hours byte in each mix of BCD
 * or binary with 12-hour or 24-hour form. A table fixes chosen bytes, then a sweep sends hours 0
 * to 23 through encoding and back.
 */
#include <gtest/gtest.h>

#include "platform/cmos_codec.h"

namespace {

namespace cmos_reg = platform::cmos_reg;

TEST(CmosCodec, BcdDigits)
{
    for (int value = 0; value <= 99; ++value) EXPECT_EQ(platform::from_bcd(platform::to_bcd(value)), value) << value;
    EXPECT_EQ(platform::to_bcd(59), 0x59);
    EXPECT_TRUE(platform::is_bcd(0x99));
    EXPECT_FALSE(platform::is_bcd(0x9A));
    EXPECT_FALSE(platform::is_bcd(0xA0));
}

// The hours byte in each data mode and hour form, where 12-hour form puts
// midnight and noon at 12 and marks the afternoon in bit 7.
TEST(CmosCodec, HoursInEveryForm)
{
    constexpr uint8_t bcd_12 = 0, bcd_24 = cmos_reg::b_24_hour, binary_12 = cmos_reg::b_binary,
                      binary_24 = cmos_reg::b_binary | cmos_reg::b_24_hour;
    struct Case {
        uint8_t b;
        int hour;
        uint8_t byte;
    };
    // In binary 12-hour form hour 23 is 11 (0x0B) with bit 7 set, so 0x8B; in BCD 0x11 becomes
    // 0x91.
    const Case cases[] = {
        {bcd_12, 0, 0x12},    {bcd_12, 1, 0x01},    {bcd_12, 11, 0x11},   {bcd_12, 12, 0x92},  {bcd_12, 13, 0x81},
        {bcd_12, 23, 0x91},   {binary_12, 0, 0x0C}, {binary_12, 12, 0x8C}, {binary_12, 23, 0x8B},
        {bcd_24, 0, 0x00},    {bcd_24, 23, 0x23},   {binary_24, 23, 0x17},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::hours_byte(c.hour, c.b), c.byte) << "B " << int{c.b} << " hour " << c.hour;
        EXPECT_EQ(platform::hour_value(c.byte, c.b), c.hour) << "B " << int{c.b} << " byte " << int{c.byte};
    }
    // A round trip would also pass if both functions erred alike, so it relies on the table's
    // fixed bytes.
    for (uint8_t b : {bcd_12, bcd_24, binary_12, binary_24})
        for (int hour = 0; hour < 24; ++hour) EXPECT_EQ(platform::hour_value(platform::hours_byte(hour, b), b), hour);
}

} // namespace
