// Menu key 3: conf.sav back into registers 0 to 63, verified, up to five
// passes.
#include "cmos/image_file.h"
#include "vault/error_trap.h"
#include "vault/operations.h"
#include "vault/press_any_key.h"

namespace cfgvault {

namespace {

constexpr int passes = 5;

// A damaged file must not reach the chip: a number that is no register
// value would only be cut to its low byte, and the setup it stood for is
// lost either way.
cmos::Error check_range(const cmos::RegisterImage& image)
{
    for (int16_t value : image)
        if (value < 0 || value > 255) return cmos::error::overflow;
    return cmos::error::none;
}

// One pass under one hold: write every register, read every one back.
bool write_and_verify(cmos::Chip& chip, const cmos::RegisterImage& image)
{
    uint8_t kept_b = chip.hold_start();
    for (int number = 0; number < cmos::register_count; ++number)
        chip.write(static_cast<int16_t>(number), image[static_cast<size_t>(number)]);
    bool verified = true;
    for (int number = 0; number < cmos::register_count && verified; ++number)
        verified = chip.read(static_cast<int16_t>(number)) == image[static_cast<size_t>(number)];
    chip.hold_end(kept_b);
    return verified;
}

} // namespace

void restore(Program& program)
{
    cmos::Console& console = program.console;
    platform::Machine& machine = console.machine();
    static constexpr std::string_view attempting[] = {"     Attempting to write the disk file back to CMOS RAM.... ", ""};
    message_screen(console, packed<attempting>());
    bool verified = false;
    for (int attempt = 0; attempt < passes && !verified; ++attempt) {
        cmos::RegisterImage image{};
        cmos::Error error = cmos::read_image(machine, image);
        if (!error.failed()) error = check_range(image);
        if (error.failed()) {
            (void)trap(program, error); // missing file or damaged file: the chip keeps what it has
            return;
        }
        verified = write_and_verify(program.chip, image);
    }
    if (!verified) {
        (void)trap(program, cmos::error::restore_failed);
        return;
    }
    static constexpr std::string_view restored[] = {
        "     The CMOS RAM has been successfully restored.  You will probably have to",
        "     reset the time of day and date using option 4.         ",
    };
    console.write_lines(packed<restored>());
    press_any_key(console);
    program.menu_state = {};
}

} // namespace cfgvault
