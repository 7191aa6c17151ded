#pragma once
// The AT's keyboard as far as the BIOS takes it: the controller that holds
// key presses at port 60h, the BIOS's ring of keystrokes in its data area
// (which a program may move or fill itself), the two INT 16h services that
// read the ring, and the typematic setting of function 03h.
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/machine.h"
#include "platform/sim/bios_data_area.h"
#include "platform/sim/interrupt_controller.h"

namespace platform::sim {

class Keyboard {
public:
    // Sets up an empty 15-keystroke ring and an enhanced keyboard.
    Keyboard(GuestMemory& memory, InterruptController& interrupts);

    // From now on a key press waits at port 60h and asks for INT 09h;
    // before that the keyboard plays the BIOS handler itself.
    void connect_processor() { processor_connected_ = true; }

    // A key going down: counted as a key press and, when it gives a
    // keystroke and the ring has room, stored in the BIOS keyboard buffer.
    void press_key(KeystrokeWord word);
    void press_key_alone(); // Shift, Ctrl or Alt pressed alone
    uint16_t key_presses() const { return key_presses_; }
    // Port 60h: the controller keeps its last byte for every read until the BIOS takes it.
    uint8_t data_port() const;
    // What the BIOS keyboard handler does with the byte it read at port 60h:
    // stores the keystroke of that key press, if it gives one.
    void take_byte();
    // INT 16h function 05h: a keystroke at the tail of the ring; false when full.
    bool store_keystroke(KeystrokeWord word);
    // INT 16h functions 01h and 11h: the next keystroke in the form the service gives.
    std::optional<KeystrokeWord> keystroke_status(KeyService service);
    // Drops the keystroke at the head of the ring.
    void remove_keystroke();
    int buffered_keystrokes() const;

    void set_enhanced(bool enhanced);
    bool enhanced() const;

    // INT 16h function 03h, counted; restore() sets it again without counting.
    void set_typematic(uint8_t delay_code, uint8_t rate_code);
    void restore_typematic(uint8_t delay_code, uint8_t rate_code);
    uint8_t typematic_delay() const { return typematic_delay_; }
    uint8_t typematic_rate() const { return typematic_rate_; }
    int typematic_calls() const { return typematic_calls_; }

private:
    // A key press waiting at the keyboard controller: its make code, and the
    // keystroke the BIOS makes of it (none for Shift, Ctrl or Alt alone).
    struct Byte {
        uint8_t make_code;
        std::optional<KeystrokeWord> keystroke;
    };
    void key_down(Byte byte);
    uint16_t ring_next(uint16_t offset) const;

    BiosDataArea bda_;
    InterruptController& interrupts_;
    bool processor_connected_ = false;
    std::deque<Byte> waiting_;
    uint16_t key_presses_ = 0;
    uint8_t typematic_delay_ = 1;
    uint8_t typematic_rate_ = 0x0B;
    int typematic_calls_ = 0;
};

} // namespace platform::sim
