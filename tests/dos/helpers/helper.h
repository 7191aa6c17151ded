#pragma once
// What the DOS test helpers share: their command words, their dump files
// and how they end. A helper looks at the machine and changes nothing it
// does not mean to: it never takes over the interrupts (SNAPTSR alone hooks
// one, and gives it back when it writes its snapshots out).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/dos/dos_machine.h"
#include "tests/dos/helpers/text_line.h"

namespace dos_test {

using platform::dos::DosMachine;

struct Words {
    static constexpr int capacity = 40;
    std::array<std::string_view, capacity> word{};
    int count = 0;
};

// The command tail split at blanks.
Words command_words(DosMachine& machine);

std::optional<uint16_t> parse_hex(std::string_view text);

// Adds the bytes at the end of the named file, creating it when missing.
[[nodiscard]] platform::DosError append_to_file(DosMachine& machine, std::string_view name,
                                                std::span<const uint8_t> bytes);

// Where a screen's characters lie: every stride-th byte from segment:offset.
struct ScreenSource {
    uint16_t segment;
    uint16_t offset;
    uint16_t stride;
};

// Adds a screen to the file as SCRDUMP writes it: 25 rows of 80 characters,
// each with CR LF, then "CURSOR rr cc MODE mm" (hexadecimal). The characters
// are copied before the first DOS call.
[[nodiscard]] platform::DosError append_screen(DosMachine& machine, std::string_view name, ScreenSource source,
                                               platform::Cursor cursor, uint8_t mode);

// Exit codes of the helpers: 0 done, 1 a DOS call failed, 2 bad arguments.
[[noreturn]] void finish(DosMachine& machine, platform::DosError error);
[[noreturn]] void usage(DosMachine& machine, std::string_view text);

} // namespace dos_test
