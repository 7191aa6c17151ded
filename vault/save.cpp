// Menu key 2: the chip's registers 0 to 63 into conf.sav, checked by
// reading them back; with /X, on a chip that has them, 64 to 127 into
// confhi.sav the same way.
//
// The new copy is written and checked under a name of its own and only then
// takes the place of conf.sav, so a full or protected disk, a failing drive
// or a bad read-back never costs the user the copy already on the disk. The
// save touches no file but its own: DOS makes the names of its temporaries,
// names that no file had.
#include <span>

#include "cmos/image_file.h"
#include "cmos/upper_bank.h"
#include "vault/error_trap.h"
#include "vault/operations.h"
#include "vault/press_any_key.h"

namespace cfgvault {

namespace {

void refusal_screen(console::Console& console)
{
    static constexpr std::string_view message[] = {
        "     First quit the program and fix the problem you had before!",
        "     THEN you can save your CMOS RAM contents.",
    };
    message_screen(console, packed<message>());
    press_any_key(console);
}

enum class UpperBank : uint8_t { not_asked, saved, absent };

void success_screen(console::Console& console, UpperBank upper)
{
    static constexpr std::string_view message[] = {
        "     The CMOS RAM has been saved to the file CONF.SAV.  Don't erase this",
        "     file, and remember to update it whenever you make a change to ",
    };
    message_screen(console, packed<message>());
    console.write_text("     your hardware!");
    console.write_blanks(35);
    console.write_line("");
    static constexpr std::string_view saved[] = {"     Registers 64 to 127 are saved in CONFHI.SAV."};
    if (upper == UpperBank::saved) console.write_lines(packed<saved>());
    if (upper == UpperBank::absent) console.write_lines(packed<no_upper_bank>());
    press_any_key(console);
}

// The save moves only files: a directory under one of its names would be
// moved aside, or stand in the way, and stay; anything else that DOS
// refuses to describe is refused here too, before a name changes. And DOS
// refuses to open a read-only file for writing, which the save's renames
// would not: so a read-only file is refused as that open would be.
cmos::Error names_clear_of(platform::Machine& machine, bool upper, uint8_t refused_attributes)
{
    using platform::DosError;
    constexpr std::string_view names[] = {cmos::image_file_name, cmos::upper_image_file_name};
    for (std::string_view name : std::span(names, upper ? 2 : 1)) {
        platform::DosResult<uint8_t> answer = machine.file_attributes(name);
        if (answer.error == DosError::file_not_found) continue;
        if (answer.error != DosError::none) return cmos::error_from_dos(answer.error);
        if (answer.value & refused_attributes) return cmos::error_from_dos(DosError::access_denied);
    }
    return cmos::error::none;
}

// Renaming conf.sav onto itself fails on every DOS the kit knows: DOS finds
// no such file, or finds the new name taken by the file itself. A kernel
// that lets the rename succeed has answered nothing, so the directory entry
// is asked instead, and gives the same two answers.
cmos::Error existence_test(platform::Machine& machine)
{
    platform::DosError renamed = machine.rename_file(cmos::image_file_name, cmos::image_file_name);
    if (renamed == platform::DosError::none) {
        platform::DosError looked_up = machine.file_attributes(cmos::image_file_name).error;
        if (looked_up == platform::DosError::none) return cmos::error::file_already_exists;
        renamed = looked_up;
    }
    return cmos::error_from_self_rename(renamed);
}

// Reads the new copy back by the reading rules; in the lower bank entry 11
// passes whatever the file holds there.
cmos::Error check_copy(platform::Machine& machine, const cmos::RegisterImage& image, std::string_view copy,
                       cmos::Bank bank)
{
    cmos::ImageReader reader(machine);
    if (cmos::Error error = reader.open(copy); error.failed()) return error;
    for (int entry = 0; entry < platform::cmos_reg::count; ++entry) {
        int16_t number = 0;
        if (cmos::Error error = reader.next(number); error.failed()) return error;
        if ((bank == cmos::Bank::upper || entry != platform::cmos_reg::register_b) && number != image[static_cast<size_t>(entry)])
            return cmos::error::save_check_failed;
    }
    reader.close();
    return cmos::error::none;
}

// The file steps aside under a name DOS makes (the file it made is given
// up again for the rename) until the new copy has its name, and comes back
// should the new copy fail to take it.
cmos::Error replace_copy(platform::Machine& machine, std::string_view copy, std::string_view name)
{
    using platform::DosError;
    platform::DosResult<platform::UniqueFile> made = machine.create_unique_file();
    if (made.error != DosError::none) return cmos::error_from_dos(made.error);
    const platform::UniqueName& aside = made.value.name;
    (void)machine.close_file(made.value.handle);
    (void)machine.delete_file(aside.text());
    DosError moved = machine.rename_file(name, aside.text());
    if (moved != DosError::none && moved != DosError::file_not_found) return cmos::error_from_dos(moved);
    DosError renamed = machine.rename_file(copy, name);
    if (renamed != DosError::none) {
        if (moved == DosError::none) (void)machine.rename_file(aside.text(), name);
        return cmos::error_from_dos(renamed);
    }
    if (moved == DosError::none) (void)machine.delete_file(aside.text());
    return cmos::error::none;
}

cmos::Error write_checked_copy(platform::Machine& machine, const cmos::RegisterImage& image, cmos::Bank bank)
{
    std::string_view name = bank == cmos::Bank::lower ? cmos::image_file_name : cmos::upper_image_file_name;
    platform::DosResult<platform::UniqueFile> made = machine.create_unique_file();
    if (made.error != platform::DosError::none) return cmos::error_from_dos(made.error);
    const platform::UniqueName& copy = made.value.name;
    cmos::Error error = cmos::write_image(machine, made.value.handle, image);
    if (!error.failed()) error = check_copy(machine, image, copy.text(), bank);
    if (!error.failed()) error = replace_copy(machine, copy.text(), name);
    if (error.failed()) (void)machine.delete_file(copy.text());
    return error;
}

} // namespace

void save(Program& program)
{
    platform::Machine& machine = program.console.machine();
    if (program.save_done == true_value) {
        refusal_screen(program.console);
        program.menu_state = {};
        return;
    }
    program.save_done = true_value;
    cmos::RegisterImage image = program.chip.read_image();
    // Found by reading alone: the save writes nothing to the chip.
    UpperBank upper = UpperBank::not_asked;
    cmos::RegisterImage upper_image{};
    if (program.whole_cmos) {
        upper_image = program.chip.read_image(cmos::Bank::upper);
        upper = cmos::has_upper_bank(image, upper_image) ? UpperBank::saved : UpperBank::absent;
    }

    if (cmos::Error error = names_clear_of(machine, upper == UpperBank::saved, platform::file_attribute::directory);
        error.failed()) {
        (void)trap(program, error); // the disk-error screen; back to the menu
        return;
    }
    if (cmos::Error error = existence_test(machine); error.failed()) {
        if (trap(program, error) == Resume::menu_loop) return;
    }
    if (program.proceed_flag == 0) {
        program.menu_state = {};
        return;
    }
    cmos::Error error = names_clear_of(machine, upper == UpperBank::saved, platform::file_attribute::read_only);
    if (!error.failed()) error = write_checked_copy(machine, image, cmos::Bank::lower);
    if (!error.failed() && upper == UpperBank::saved)
        error = write_checked_copy(machine, upper_image, cmos::Bank::upper);
    if (error.failed()) {
        // Only a vanished file could come back as "not found" here; the
        // check cannot go on without it, so it ends as a disk error.
        if (trap(program, error) == Resume::next_step) (void)trap(program, cmos::error::bad_file_number);
        return;
    }
    success_screen(program.console, upper);
    program.menu_state = {};
}

} // namespace cfgvault
