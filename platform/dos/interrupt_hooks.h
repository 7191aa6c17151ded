#pragma once
// The interrupt handlers of interrupt_hooks.S and the state they share with
// C++. The handlers reach this state through CS, so they work whatever DS
// and SS the interrupted code had.
#include <cstdint>

#include "platform/dos/far_memory.h"

extern "C" {
// Entry points, for the vector table.
void keyboard_hook();       // INT 09h: counts make codes, chains to the BIOS
void timer_tick_hook();     // INT 1Ch: ends a tone after its ticks, chains on
void control_break_hook();  // INT 1Bh: Ctrl+Break does nothing
void control_c_hook();      // INT 23h: Ctrl+C does nothing
void critical_error_hook(); // INT 24h: answers without asking, records the code

// Where each hook chains to (or what it replaced).
extern platform::dos::FarPointer previous_keyboard_vector;
extern platform::dos::FarPointer previous_timer_tick_vector;

extern volatile uint16_t hooked_key_presses;
extern volatile uint16_t hooked_tone_ticks_left;
extern volatile uint8_t hooked_critical_raised;
extern volatile uint8_t hooked_critical_code;
// The answers (CriticalAnswer) when DOS allows "fail" and when it does not.
extern uint8_t hooked_critical_answer_fail_allowed;
extern uint8_t hooked_critical_answer_fail_refused;
}
