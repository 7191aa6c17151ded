// DosMachine: taking over the interrupts a program needs, tones, and giving
// everything back on the way out.
#include "platform/dos/alignment_records.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_machine.h"
#include "platform/dos/interrupt_hooks.h"
#include "platform/dos/port_io.h"
#include "platform/ports.h"
#include "platform/service_numbers.h"

// Set by the start-up code: 255 for the kit's programs, so that no batch file
// takes a program that could not run for one that succeeded.
extern "C" const uint8_t program_refusal_exit_code;

namespace platform::dos {

namespace {
struct Hook {
    void (*handler)();
    FarPointer* chain; // where the handler jumps on, if it does
};

// The vectors in the order they are installed, undone in the reverse: the
// guards against Ctrl+C and DOS's own question come first, so no later step
// can be cut short. The tables below hold their handlers in the same order.
constexpr uint8_t hooked_vectors[] = {vector::control_c, vector::control_break, vector::critical_error,
                                      vector::keyboard, vector::user_timer_tick};
constexpr Hook guards[] = {
    {control_c_hook, nullptr},
    {control_break_hook, nullptr},
    {critical_error_hook, nullptr},
};
constexpr Hook keyboard_and_timer[] = {
    {keyboard_hook, &previous_keyboard_vector},
    {timer_tick_hook, &previous_timer_tick_vector},
};

[[gnu::used, gnu::section(".alignment_records")]] constexpr AlignmentRecord hook_data_alignment[] = {
    alignment_record(previous_keyboard_vector), alignment_record(previous_timer_tick_vector),
    alignment_record(hooked_key_presses), alignment_record(hooked_tone_ticks_left),
    alignment_record(hooked_critical_raised), alignment_record(hooked_critical_code),
    alignment_record(hooked_critical_answer_fail_allowed), alignment_record(hooked_critical_answer_fail_refused),
};

// The machine whose hooks are in place, for end_after_fault.
DosMachine* machine_in_charge = nullptr;

FarPointer our(void (*handler)())
{
    return {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handler)), code_segment_register()};
}
} // namespace

void DosMachine::take_over(Hooks hooks)
{
    static_assert(std::size(guards) + std::size(keyboard_and_timer) == std::size(hooked_vectors));
    static_assert(std::size(hooked_vectors) == hook_count);
    multiplex_present_ = dos_get_interrupt_vector(vector::multiplex) != FarPointer{};
    hooked_critical_answer_fail_allowed =
        static_cast<uint8_t>(critical_error_answer(version_.major, critical_allowed::fail));
    hooked_critical_answer_fail_refused = static_cast<uint8_t>(critical_error_answer(version_.major, 0));
    hooked_critical_raised = 0;
    machine_in_charge = this;

    constexpr int guard_count = std::size(guards);
    int count = hooks == Hooks::guards ? guard_count : hook_count;
    for (; hooks_installed_ < count; ++hooks_installed_) {
        const Hook& hook = hooks_installed_ < guard_count ? guards[hooks_installed_]
                                                          : keyboard_and_timer[hooks_installed_ - guard_count];
        uint8_t number = hooked_vectors[hooks_installed_];
        FarPointer previous = dos_get_interrupt_vector(number);
        previous_vectors_[hooks_installed_] = previous;
        if (hook.chain) *hook.chain = previous;
        dos_set_interrupt_vector(number, our(hook.handler));
    }
}

void DosMachine::release_hooks()
{
    while (hooks_installed_ > 0) {
        --hooks_installed_;
        dos_set_interrupt_vector(hooked_vectors[hooks_installed_], previous_vectors_[hooks_installed_]);
    }
}

void DosMachine::start_tone(uint16_t divisor, uint16_t duration_ticks)
{
    if (duration_ticks == 0) return;
    InterruptsOff quiet;
    out_byte(port::timer_control, port_value::timer_channel_2_square_wave);
    out_byte(port::timer_channel_2, static_cast<uint8_t>(divisor));
    out_byte(port::timer_channel_2, static_cast<uint8_t>(divisor >> 8));
    hooked_tone_ticks_left = duration_ticks;
    out_byte(port::speaker_gate, in_byte(port::speaker_gate) | port_value::speaker_on);
}

bool DosMachine::tone_sounding() { return hooked_tone_ticks_left != 0; }

void DosMachine::speaker_off()
{
    InterruptsOff quiet;
    hooked_tone_ticks_left = 0;
    out_byte(port::speaker_gate, in_byte(port::speaker_gate) & ~port_value::speaker_on);
}

void DosMachine::exit_program(uint8_t exit_code)
{
    speaker_off();
    release_hooks();
    // DOS closes every handle the program still has open.
    dos_exit(exit_code);
}

void end_after_fault()
{
    if (machine_in_charge) machine_in_charge->exit_program(program_refusal_exit_code);
    dos_exit(program_refusal_exit_code);
}

} // namespace platform::dos
