#pragma once
// A line of text built in fixed storage: what the probe shows and what the
// helpers write to their dump files.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/hex_digits.h"

namespace dos_test {

class TextLine {
public:
    // The longest line written is CMOSREG's dump: 64 registers of two digits
    // with a blank between them, and CR LF (193 characters).
    static constexpr int capacity = 200;

    TextLine& add(std::string_view text)
    {
        for (char c : text) add_char(c);
        return *this;
    }
    TextLine& add_char(char c)
    {
        if (length_ < capacity) chars_[length_++] = c;
        return *this;
    }
    TextLine& add_hex(uint32_t value, int digits)
    {
        std::array<char, 8> text{};
        auto count = static_cast<size_t>(digits > 8 ? 8 : digits);
        platform::put_hex_digits(text.data() + count, value, count);
        for (size_t n = 0; n < count; ++n) add_char(text[n]);
        return *this;
    }
    TextLine& add_decimal(uint32_t value)
    {
        std::array<char, 10> digits{};
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) add_char(digits[--count]);
        return *this;
    }
    TextLine& end_line() { return add("\r\n"); }

    std::string_view text() const { return std::string_view(chars_.data(), length_); }
    std::span<const uint8_t> bytes() const { return {reinterpret_cast<const uint8_t*>(chars_.data()), static_cast<size_t>(length_)}; }

private:
    std::array<char, capacity> chars_{};
    int length_ = 0;
};

} // namespace dos_test
