#pragma once
// The AT's I/O ports that the kit uses, each named once: the DOS layer
// drives them, the simulated machine answers them, and the clock chip's
// code reaches its two through the machine.
//
// The DOS layer's interrupt hooks, in assembly, include this file too; an
// assembler sees no constexpr, so the numbers they share are macros first,
// and C++ names them below.
#define PORT_KEYBOARD_DATA 0x60
#define PORT_SPEAKER_GATE 0x61
#define PORT_VALUE_SPEAKER_ON 0x03

#ifndef __ASSEMBLER__
#include <cstdint>

namespace platform::port {

constexpr uint16_t interrupt_command = 0x20; // 8259A: the end of an interrupt
constexpr uint16_t interrupt_mask = 0x21;
constexpr uint16_t timer_channel_2 = 0x42;   // 8254: the speaker's tone divisor, low byte then high
constexpr uint16_t timer_control = 0x43;
constexpr uint16_t keyboard_data = PORT_KEYBOARD_DATA; // 8042: the byte the keyboard sent last
constexpr uint16_t speaker_gate = PORT_SPEAKER_GATE;   // bit 0: timer channel 2's gate, bit 1: the speaker's data
constexpr uint16_t cmos_index = 0x70;        // clock chip: the register to reach (bit 7 masks NMI)
constexpr uint16_t cmos_data = 0x71;

} // namespace platform::port

namespace platform::port_value {

constexpr uint8_t speaker_on = PORT_VALUE_SPEAKER_ON;  // speaker_gate: the gate open and the speaker driven
constexpr uint8_t timer_channel_2_square_wave = 0xB6; // timer_control: channel 2, low then high byte, mode 3, binary
constexpr uint8_t end_of_interrupt = 0x20;          // interrupt_command: non-specific

} // namespace platform::port_value
#endif
