#pragma once
// What the DOS test helpers share: their command words, their dump files
// and how they end. A helper looks at the machine and changes nothing it
// does not mean to: it never takes over the interrupts.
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

// Exit codes of the helpers: 0 done, 1 a DOS call failed, 2 bad arguments.
[[noreturn]] void finish(DosMachine& machine, platform::DosError error);
[[noreturn]] void usage(DosMachine& machine, std::string_view text);

} // namespace dos_test
