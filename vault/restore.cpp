// Menu key 3: conf.sav back into registers 0 to 63, verified, up to five
// passes; with /X, on a chip that has them, confhi.sav into 64 to 127 in
// the same passes.
#include "cmos/battery_test.h"
#include "cmos/image_file.h"
#include "cmos/upper_bank.h"
#include "vault/error_trap.h"
#include "vault/operations.h"
#include "vault/press_any_key.h"

namespace cfgvault {

namespace {

namespace cmos_reg = platform::cmos_reg;

constexpr int passes = 5;

// A damaged file must not reach the chip: a number that is no register
// value would only be cut to its low byte, and the setup it stood for is
// lost either way.
cmos::Error check_range(std::span<const int16_t> image)
{
    for (int16_t value : image)
        if (value < 0 || value > 255) return cmos::error::overflow;
    return cmos::error::none;
}

// The bits of a register that keep what was written. Registers C and D are
// read-only and bit 7 of register A is the chip's own update flag: the chip
// sets them, so a restore can never make them equal the file, and a
// difference there is no write that failed. C is not even read, since a
// read clears its flags.
constexpr uint8_t kept_bits(int number)
{
    if (number == cmos_reg::register_c || number == cmos_reg::register_d) return 0;
    if (number == cmos_reg::register_a) return static_cast<uint8_t>(~cmos_reg::a_update_in_progress);
    return 0xFF;
}

// One pass's image: registers 0 to 63 from conf.sav, and with /X 64 to
// 127 from confhi.sav.
using WholeImage = std::array<int16_t, 2 * cmos_reg::count>;

// One pass under one hold: write the registers below count, read back what
// the chip keeps. The upper bank is plain RAM: every bit of it keeps what
// was written.
bool write_and_verify(cmos::Chip& chip, const WholeImage& image, int count)
{
    uint8_t kept_b = chip.hold_start();
    for (int number = 0; number < count; ++number)
        chip.write(static_cast<int16_t>(number), image[static_cast<size_t>(number)]);
    bool verified = true;
    for (int number = 0; number < count && verified; ++number) {
        uint8_t mask = kept_bits(number);
        if (mask != 0)
            verified = (chip.read(static_cast<int16_t>(number)) & mask) == (image[static_cast<size_t>(number)] & mask);
    }
    chip.hold_end(kept_b);
    return verified;
}

// What /X left undone in registers 64 to 127, in one line under the
// success lines.
void upper_bank_line(console::Console& console, bool chip_has_them, bool file_read)
{
    static constexpr std::string_view no_file[] = {"     No CONFHI.SAV: registers 64 to 127 are left alone."};
    if (!chip_has_them) console.write_lines(packed<no_upper_bank>());
    else if (!file_read) console.write_lines(packed<no_file>());
}

} // namespace

void restore(Program& program)
{
    console::Console& console = program.console;
    platform::Machine& machine = console.machine();
    static constexpr std::string_view attempting[] = {"     Attempting to write the disk file back to CMOS RAM.... ", ""};
    message_screen(console, packed<attempting>());
    bool verified = false;
    bool battery_good = true;
    bool upper_bank = false;
    bool upper_file = false;
    for (int attempt = 0; attempt < passes && !verified; ++attempt) {
        // Both files are read and checked before anything is written; a
        // missing confhi.sav only leaves the upper bank as it is.
        WholeImage image{};
        cmos::BankEntries lower(image.data(), cmos_reg::count);
        cmos::BankEntries upper(image.data() + cmos_reg::count, cmos_reg::count);
        cmos::Error error = cmos::read_image(machine, lower);
        upper_file = false;
        if (!error.failed() && program.whole_cmos) {
            error = cmos::read_image(machine, upper, cmos::upper_image_file_name);
            upper_file = error != cmos::error::file_not_found;
            if (!upper_file) error = cmos::error::none;
        }
        if (!error.failed()) error = check_range(image);
        if (error.failed()) {
            (void)trap(program, error); // missing file or damaged file: the chip keeps what it has
            return;
        }
        // Asked before the first pass writes register 0Eh, where the BIOS
        // left what it found at power-on; the upper bank may be probed once
        // here, since the pass writes the lower bank anyway.
        if (attempt == 0) {
            battery_good = cmos::battery_good(program.chip);
            if (program.whole_cmos) upper_bank = cmos::has_upper_bank_probed(program.chip);
        }
        verified = write_and_verify(program.chip, image, (upper_bank && upper_file ? 2 : 1) * cmos_reg::count);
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
    if (program.whole_cmos) upper_bank_line(console, upper_bank, upper_file);
    if (!battery_good) {
        static constexpr std::string_view battery_warning[] = {
            "",
            "     The clock chip reported a battery failure.  Your settings are back in",
            "     the CMOS RAM now, but unless its battery has been replaced, they will",
            "     be lost again the next time the machine is switched off.",
        };
        console.write_lines(packed<battery_warning>());
    }
    press_any_key(console);
    program.menu_state = {};
}

} // namespace cfgvault
