#pragma once
// The kit's version, kept here and nowhere else: the help texts, the About
// pages, the host programs' --version and the release scripts (which read
// this line) all take it from here.
#include <string_view>

namespace kit {
constexpr std::string_view version = "1.0.0";
} // namespace kit
