/*
 * Reaches a register through a pair of ports: the index goes out first, then the data port is read
 * or written. An image read runs between hold_start() and hold_end(), and the old register B value
 * passes from one to the other.
 */
#include "cmos/chip.h"

#include "platform/ports.h"

namespace cmos {

namespace {
constexpr uint8_t index_mask = 0x7F; // registers 0 to 127; bit 7 (NMI mask) never set
} // namespace

uint8_t Chip::read(int16_t number)
{
    machine_.write_port(platform::port::cmos_index, static_cast<uint8_t>(number) & index_mask);
    return machine_.read_port(platform::port::cmos_data);
}

void Chip::write(int16_t number, int16_t value)
{
    machine_.write_port(platform::port::cmos_index, static_cast<uint8_t>(number) & index_mask);
    // Only the low 8 bits go out: an entry of 300 is written as 44.
    machine_.write_port(platform::port::cmos_data, static_cast<uint8_t>(value));
}

uint8_t Chip::hold_start()
{
    for (uint32_t reads = 0; reads < update_wait_bound_reads; ++reads) {
        if ((read(platform::cmos_reg::register_a) & platform::cmos_reg::a_update_in_progress) == 0) break;
    }
    // Taken before SET goes in, so that hold_end() can put back exactly what was there.
    uint8_t kept_b = read(platform::cmos_reg::register_b);
    write(platform::cmos_reg::register_b, static_cast<int16_t>(kept_b | platform::cmos_reg::b_set));
    return kept_b;
}

void Chip::hold_end(uint8_t kept_b) { write(platform::cmos_reg::register_b, kept_b); }

RegisterImage Chip::read_image(Bank bank)
{
    RegisterImage image{};
    uint8_t kept_b = hold_start();
    for (int number = 0; number < platform::cmos_reg::count; ++number)
        image[static_cast<size_t>(number)] = read(static_cast<int16_t>(number + static_cast<int>(bank)));
    hold_end(kept_b);
    // The loop read register B with SET on, which belongs to the hold and not to the image.
    if (bank == Bank::lower) image[platform::cmos_reg::register_b] = kept_b;
    return image;
}

} // namespace cmos
