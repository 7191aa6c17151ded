#pragma once
// The AT's text screen as the BIOS video service keeps it: 80 by 25 cells of
// character and attribute in the video memory (B800h, or B000h in mode 7),
// with the mode and page 0's cursor in the BIOS data area, where a program
// may read or overwrite them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "platform/sim/bios_data_area.h"
#include "platform/sim/guest_memory.h"

namespace platform::sim {

class TextPage {
public:
    static constexpr int columns = 80;
    static constexpr int rows = 25;

    // Told of every change the BIOS makes, before a scroll moves the rows.
    class Listener {
    public:
        virtual void screen_touched() = 0;
        virtual void before_scroll(Window window, uint8_t lines) = 0;

    protected:
        ~Listener() = default;
    };

    // Sets mode 3 with a blank screen in the memory given.
    TextPage(GuestMemory& memory, Listener& listener);

    uint8_t mode() const;
    void set_mode(uint8_t mode);
    // Within the screen whatever the BIOS data area holds.
    Cursor cursor() const;
    void set_cursor(Cursor position);
    // INT 10h: function 0Ah with a count, 06h with the attribute of the new rows, 0Eh.
    void write_characters(uint8_t code, uint16_t count);
    void scroll_up(Window window, uint8_t lines, uint8_t attribute);
    void teletype(uint8_t code);

    uint8_t character_at(int row, int column) const;
    uint8_t attribute_at(int row, int column) const;
    std::string row_text(int row) const; // code page 437 bytes, 80 of them
    // Grows with every change: lets a painter skip a screen it has shown.
    uint64_t version() const { return version_; }

    static constexpr uint8_t normal_attribute = 0x07;

private:
    uint16_t segment() const;
    void blank(uint8_t attribute);
    void put_cursor(Cursor position);
    // Only ever called with a row and column within the screen.
    static size_t cell(int row, int column) { return static_cast<size_t>(row * columns + column) * 2; }

    GuestMemory& memory_;
    BiosDataArea bda_;
    Listener& listener_;
    uint64_t version_ = 0;
};

} // namespace platform::sim
