#include "platform/sim/keyboard.h"

#include <algorithm>

#include "platform/sim/keystrokes.h"

namespace platform::sim {

namespace {

constexpr uint16_t ring_start = 0x1E;
constexpr uint16_t ring_end = 0x3E; // 16 words, one always free: 15 keystrokes

// What the old service (00h/01h) of an enhanced BIOS makes of a stored
// keystroke. The E0h keys are translated first: keypad Enter (Ctrl too)
// and keypad slash take the scan codes of their main-block twins, a grey
// key's prefix E0h in the low byte becomes 00h. Only then is what an 84-key
// keyboard lacks (scan codes above 84h, F0h fill-ins) dropped.
std::optional<KeystrokeWord> old_form(KeystrokeWord word)
{
    constexpr uint8_t keypad_prefix = 0xE0, enter_scan = 0x1C, slash_scan = 0x35, slash = 0x2F;
    uint8_t scan = static_cast<uint8_t>(word >> 8);
    uint8_t code = static_cast<uint8_t>(word);
    if (scan == keypad_prefix) scan = code == slash ? slash_scan : enter_scan;
    if (code == keypad_prefix) code = 0x00;
    if (scan > 0x84 || code == 0xF0) return std::nullopt;
    return static_cast<KeystrokeWord>(scan << 8 | code);
}

KeystrokeWord extended_form(KeystrokeWord word)
{
    return (word & 0xFF) == 0xF0 ? static_cast<KeystrokeWord>(word & 0xFF00) : word;
}

} // namespace

Keyboard::Keyboard(GuestMemory& memory, InterruptController& interrupts) : bda_(memory), interrupts_(interrupts)
{
    bda_.put_word(bda::keyboard_buffer_start, ring_start);
    bda_.put_word(bda::keyboard_buffer_end, ring_end);
    bda_.put_word(bda::keyboard_buffer_head, ring_start);
    bda_.put_word(bda::keyboard_buffer_tail, ring_start);
    bda_.put_byte(bda::keyboard_flags_3, bda::enhanced_keyboard);
}

uint16_t Keyboard::ring_next(uint16_t offset) const
{
    offset = static_cast<uint16_t>(offset + 2);
    return offset >= bda_.word(bda::keyboard_buffer_end) ? bda_.word(bda::keyboard_buffer_start) : offset;
}

bool Keyboard::store_keystroke(KeystrokeWord word)
{
    uint16_t tail = bda_.word(bda::keyboard_buffer_tail);
    uint16_t next = ring_next(tail);
    if (next == bda_.word(bda::keyboard_buffer_head)) return false; // full: the BIOS beeps and drops it
    bda_.put_word(tail, word);
    bda_.put_word(bda::keyboard_buffer_tail, next);
    return true;
}

void Keyboard::key_down(Byte byte)
{
    ++key_presses_;
    if (!processor_connected_) {
        if (byte.keystroke) (void)store_keystroke(*byte.keystroke);
        return;
    }
    // The keyboard holds a few bytes while nobody takes them, then drops
    // the rest (and beeps): a program that never takes its keys keeps no
    // more of them.
    constexpr size_t keyboard_holds = 16;
    if (waiting_.size() >= keyboard_holds) return;
    waiting_.push_back(byte);
    if (waiting_.size() == 1) interrupts_.request(InterruptController::keyboard_line);
}

uint8_t Keyboard::data_port() const
{
    return waiting_.empty() ? uint8_t{0xFF} : waiting_.front().make_code;
}

void Keyboard::take_byte()
{
    if (waiting_.empty()) return;
    Byte byte = waiting_.front();
    waiting_.pop_front();
    if (byte.keystroke) (void)store_keystroke(*byte.keystroke);
    if (!waiting_.empty()) interrupts_.request(InterruptController::keyboard_line);
}

void Keyboard::press_key(KeystrokeWord word) { key_down(Byte{keystroke::make_code(word), word}); }

void Keyboard::press_key_alone() { key_down(Byte{keystroke::left_shift_make_code, std::nullopt}); }

int Keyboard::buffered_keystrokes() const
{
    uint16_t head = bda_.word(bda::keyboard_buffer_head);
    uint16_t tail = bda_.word(bda::keyboard_buffer_tail);
    int ring_bytes = std::max(2, bda_.word(bda::keyboard_buffer_end) - bda_.word(bda::keyboard_buffer_start));
    int waiting = ((tail - head + ring_bytes) % ring_bytes + ring_bytes) % ring_bytes / 2;
    return waiting + static_cast<int>(std::count_if(waiting_.begin(), waiting_.end(),
                                                    [](const Byte& byte) { return byte.keystroke.has_value(); }));
}

void Keyboard::set_enhanced(bool enhanced)
{
    uint8_t flags = bda_.byte(bda::keyboard_flags_3);
    bda_.put_byte(bda::keyboard_flags_3, enhanced ? flags | bda::enhanced_keyboard
                                                  : flags & static_cast<uint8_t>(~bda::enhanced_keyboard));
}

bool Keyboard::enhanced() const { return (bda_.byte(bda::keyboard_flags_3) & bda::enhanced_keyboard) != 0; }

// The ring is whatever the four words at 0040h:001Ah-001Dh and 0080h-0083h
// say, all offsets in segment 40h; dropping the words that have no old form
// walks it at most once (back to where it started, or every even offset of
// the segment), however the program set them.
std::optional<KeystrokeWord> Keyboard::keystroke_status(KeyService service)
{
    constexpr int most_steps = 0x10000 / 2;
    uint16_t first = bda_.word(bda::keyboard_buffer_head);
    for (int step = 0; step < most_steps; ++step) {
        uint16_t head = bda_.word(bda::keyboard_buffer_head);
        if (head == bda_.word(bda::keyboard_buffer_tail) || (step > 0 && head == first)) return std::nullopt;
        KeystrokeWord word = bda_.word(head);
        if (service == KeyService::extended_service) return extended_form(word);
        if (auto old = old_form(word)) return old;
        remove_keystroke(); // no old form: dropped
    }
    return std::nullopt;
}

void Keyboard::remove_keystroke()
{
    bda_.put_word(bda::keyboard_buffer_head, ring_next(bda_.word(bda::keyboard_buffer_head)));
}

void Keyboard::set_typematic(uint8_t delay_code, uint8_t rate_code)
{
    ++typematic_calls_;
    restore_typematic(delay_code, rate_code);
}

void Keyboard::restore_typematic(uint8_t delay_code, uint8_t rate_code)
{
    typematic_delay_ = delay_code & 0x03;
    typematic_rate_ = rate_code & 0x1F;
}

} // namespace platform::sim
