#pragma once
// The program-wide variables of CFGVAULT; they live for the whole run.
#include <cstdint>
#include <string_view>

#include "cmos/chip.h"
#include "console/console.h"

namespace cfgvault {

namespace tag {
constexpr std::string_view about = "aboutcfgvault";
constexpr std::string_view save = "backupcfgvault";
constexpr std::string_view restore = "restorecfgvault";
constexpr std::string_view clock = "setclock";
} // namespace tag

constexpr std::string_view menu_drawn = "option";
constexpr int16_t true_value = -1;

enum class TrapState : uint8_t { not_armed, armed, handling };

struct Program {
    explicit Program(platform::Machine& machine) : console(machine), chip(machine) {}

    console::Console console;
    cmos::Chip chip;
    std::string_view operation_tag;
    std::string_view menu_state;
    int16_t proceed_flag = 0;
    int16_t save_done = 0;
    bool whole_cmos = false; // /X: registers 64 to 127 too, in confhi.sav
    TrapState trap_state = TrapState::not_armed;
};

} // namespace cfgvault
