#pragma once
// A fixed text made at compile time from pieces, so that a text can hold the
// kit's version (platform/version.h) and still be one constant:
//
//     inline constexpr std::string_view parts[] = {"CFGWATCH ", kit::version, "\r\n..."};
//     inline constexpr std::string_view text = program::joined_text<parts>;
#include <array>
#include <cstddef>
#include <string_view>

namespace program {

template <const auto& parts>
constexpr auto joined()
{
    constexpr size_t size = [] {
        size_t total = 0;
        for (std::string_view part : parts) total += part.size();
        return total;
    }();
    std::array<char, size> text{};
    size_t at = 0;
    for (std::string_view part : parts)
        for (char c : part) text[at++] = c;
    return text;
}

// The characters live here, once per list of parts.
template <const auto& parts>
inline constexpr auto joined_storage = joined<parts>();

template <const auto& parts>
inline constexpr std::string_view joined_text{joined_storage<parts>.data(), joined_storage<parts>.size()};

} // namespace program
