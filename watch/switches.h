#pragma once
// CFGWATCH's switches. Without them it behaves as it always has: every
// ending gives errorlevel 0, and a report waits for a key as long as it
// takes.
#include <cstdint>
#include <optional>
#include <string_view>

namespace cfgwatch {

// The five endings, numbered as the errorlevels that /E gives them.
enum class Finding : uint8_t {
    all_clear = 0,
    battery_failure = 1,
    mismatch = 2,
    file_missing = 3,
    other_error = 4,
};

struct Settings {
    bool errorlevels = false; // /E
    uint8_t wait_seconds = 0; // /T:n, 1 to 255; 0: no limit
    bool whole_cmos = false;  // /X: registers 64 to 127 too, against confhi.sav
};

// The settings a command tail asks for; none when any word of it is not one
// of CFGWATCH's switches (the help switches are looked for before).
std::optional<Settings> read_settings(std::string_view tail);

constexpr uint8_t exit_code(Settings settings, Finding finding)
{
    return settings.errorlevels ? static_cast<uint8_t>(finding) : 0;
}

} // namespace cfgwatch
