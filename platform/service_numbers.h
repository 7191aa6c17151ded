#pragma once
// The numbers of the interrupts and DOS functions the kit calls, named once
// for both sides of the call: the DOS layer that makes it and the processor
// runner that answers it on the simulated AT.
#include <cstdint>

namespace platform {

namespace vector {
constexpr uint8_t single_step = 0x01;     // the processor: the trap after an instruction with TF set
constexpr uint8_t breakpoint = 0x03;      // the processor: INT 3
constexpr uint8_t overflow = 0x04;        // the processor: INTO with OF set
constexpr uint8_t invalid_opcode = 0x06;  // the processor: an instruction it cannot run
constexpr uint8_t timer = 0x08;           // hardware: the timer's tick
constexpr uint8_t keyboard = 0x09;        // hardware: a key went down or up
constexpr uint8_t video = 0x10;
constexpr uint8_t keyboard_services = 0x16;
constexpr uint8_t control_break = 0x1B;
constexpr uint8_t user_timer_tick = 0x1C; // called by the BIOS's tick
constexpr uint8_t dos_terminate = 0x20;
constexpr uint8_t dos = 0x21;
constexpr uint8_t terminate_address = 0x22; // where DOS returns once the program ends
constexpr uint8_t control_c = 0x23;
constexpr uint8_t critical_error = 0x24;
constexpr uint8_t dos_idle = 0x28;
constexpr uint8_t multiplex = 0x2F;
} // namespace vector

// INT 21h, the function in AH.
namespace dos_function {
constexpr uint8_t print_string = 0x09;
constexpr uint8_t set_interrupt_vector = 0x25;
constexpr uint8_t get_version = 0x30;
constexpr uint8_t get_interrupt_vector = 0x35;
constexpr uint8_t create_file = 0x3C;
constexpr uint8_t open_file = 0x3D;
constexpr uint8_t close_file = 0x3E;
constexpr uint8_t read_file = 0x3F;
constexpr uint8_t write_file = 0x40;
constexpr uint8_t delete_file = 0x41;
constexpr uint8_t move_file_pointer = 0x42;
constexpr uint8_t file_attributes = 0x43;
constexpr uint8_t exit_program = 0x4C;
constexpr uint8_t get_return_code = 0x4D;
constexpr uint8_t rename_file = 0x56;
constexpr uint8_t create_unique_file = 0x5A; // DOS 3.0 and later
} // namespace dos_function

// INT 16h, the function in AH. The extended functions are the old ones
// with bit 4 set.
namespace keyboard_function {
constexpr uint8_t read = 0x00;
constexpr uint8_t status = 0x01;
constexpr uint8_t shift_flags = 0x02;
constexpr uint8_t typematic = 0x03;
constexpr uint8_t typematic_set_rate_and_delay = 0x05; // AL for function 03h
constexpr uint8_t store = 0x05;
constexpr uint8_t extended_read = 0x10;
constexpr uint8_t extended_status = 0x11;
} // namespace keyboard_function

// INT 10h, the function in AH.
namespace video_function {
constexpr uint8_t set_mode = 0x00;
constexpr uint8_t set_cursor = 0x02;
constexpr uint8_t get_cursor = 0x03;
constexpr uint8_t scroll_up = 0x06;
constexpr uint8_t read_character_and_attribute = 0x08;
constexpr uint8_t write_characters = 0x0A;
constexpr uint8_t teletype = 0x0E;
constexpr uint8_t get_mode = 0x0F;
} // namespace video_function

// INT 2Fh, the function in AX.
namespace multiplex_function {
constexpr uint16_t release_time_slice = 0x1680; // under a multitasker; most emulators answer it too
} // namespace multiplex_function

} // namespace platform
