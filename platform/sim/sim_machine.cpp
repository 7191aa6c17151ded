#include "platform/sim/sim_machine.h"

#include <algorithm>

#include "platform/ports.h"
#include "platform/sim/microseconds.h"
#include "platform/sim/timer_ticks.h"

namespace platform::sim {

namespace {

constexpr uint8_t speaker_latched_bits = 0x0F; // the bits port 61h keeps
constexpr uint8_t timer_channel_2_select = 0x80; // control word bits 7-6 = 2

} // namespace

uint16_t Driver::write_standard_output(SimMachine&, std::string_view text)
{
    return static_cast<uint16_t>(text.size());
}

SimMachine::SimMachine(std::filesystem::path directory)
    : disk_(std::move(directory), [this](std::string_view text) { return write_standard_output(text); })
{
}

SimMachine::~SimMachine() = default;

void SimMachine::note(TraceEntry::Kind kind, uint16_t port, uint8_t value)
{
    if (keeping_records_) trace_.push_back(TraceEntry{kind, port, value});
}

uint8_t SimMachine::read_port(uint16_t port)
{
    uint8_t value = 0xFF; // an open bus
    if (port == port::cmos_data) value = chip_.read_data();
    if (port == port::speaker_gate) value = speaker_port_;
    if (port == port::interrupt_mask) value = interrupts_.mask();
    // The controller keeps its last byte for every read until the BIOS takes it.
    if (port == port::keyboard_data) value = keyboard_.data_port();
    note(TraceEntry::Kind::port_read, port, value);
    return value;
}

void SimMachine::write_port(uint16_t port, uint8_t value)
{
    note(TraceEntry::Kind::port_write, port, value);
    if (port == port::cmos_index) chip_.write_index(value);
    if (port == port::cmos_data) chip_.write_data(value);
    if (port == port::interrupt_command) interrupts_.write_command(value);
    if (port == port::interrupt_mask) interrupts_.write_mask(value);
    if (port == port::timer_control || port == port::timer_channel_2) timer_write(port, value);
    if (port == port::speaker_gate) speaker_write(value);
    if (port_write_observer) port_write_observer(*this, port, value);
}

// Channel 2's divisor, low byte then high byte after a control word for it.
void SimMachine::timer_write(uint16_t port, uint8_t value)
{
    if (port == port::timer_control) {
        if ((value & 0xC0) == timer_channel_2_select) channel_2_high_byte_next_ = false;
        return;
    }
    if (channel_2_high_byte_next_)
        pit_divisor_ = static_cast<uint16_t>((pit_divisor_ & 0x00FF) | value << 8);
    else
        pit_divisor_ = static_cast<uint16_t>((pit_divisor_ & 0xFF00) | value);
    channel_2_high_byte_next_ = !channel_2_high_byte_next_;
}

// A tone is the time the speaker gate stands open, whoever opens it.
void SimMachine::speaker_write(uint8_t value)
{
    bool was_on = (speaker_port_ & port_value::speaker_on) == port_value::speaker_on;
    bool now_on = (value & port_value::speaker_on) == port_value::speaker_on;
    speaker_port_ = value & speaker_latched_bits;
    if (!was_on && now_on) {
        ++tones_started_;
        uint32_t hz = pit_divisor_ ? (pit_input_hz + pit_divisor_ / 2u) / pit_divisor_ : 0;
        if (keeping_records_) tones_.push_back(ToneRecord{hz, ticks(), 0});
    }
    if (was_on && !now_on && !tones_.empty()) tones_.back().end_tick = ticks();
}

// Anywhere in segment 40h, as the DOS machine reads it: the guest memory
// keeps every offset inside the megabyte.
uint8_t SimMachine::bios_data_byte(uint16_t offset) { return bda_byte(offset); }

uint16_t SimMachine::bios_data_word(uint16_t offset) { return bda_word(offset); }

// --- video ---

void SimMachine::screen_touched() { note(TraceEntry::Kind::screen); }

void SimMachine::before_scroll(Window window, uint8_t lines)
{
    if (scroll_observer) scroll_observer(*this, window, lines);
}

void SimMachine::set_video_mode(uint8_t mode) { text_page_.set_mode(mode); }

void SimMachine::set_cursor(Cursor position) { text_page_.set_cursor(position); }

void SimMachine::scroll_up(Window window, uint8_t lines) { text_page_.scroll_up(window, lines, TextPage::normal_attribute); }

// --- keyboard ---

std::optional<KeystrokeWord> SimMachine::keystroke_status(KeyService service) { return keyboard_.keystroke_status(service); }

KeystrokeWord SimMachine::read_keystroke(KeyService service)
{
    // Blocks as the BIOS does, but never forever: a test that forgot a key
    // is stopped by its driver.
    for (;;) {
        if (auto word = keyboard_.keystroke_status(service)) {
            keyboard_.remove_keystroke();
            return *word;
        }
        idle();
    }
}

void SimMachine::set_arguments(const std::vector<std::string>& words)
{
    command_tail_.clear();
    for (const std::string& word : words) {
        command_tail_ += " \"";
        for (char c : word)
            if (c != '"') command_tail_ += c; // the quotes would be dropped anyway
        command_tail_ += '"';
    }
}

// --- time and tones ---

uint32_t SimMachine::ticks()
{
    return static_cast<uint32_t>(bda_word(bda::tick_count) | uint32_t{bda_word(bda::tick_count + 2)} << 16);
}

void SimMachine::set_tick_count(uint32_t ticks_since_midnight)
{
    uint32_t count = ticks_since_midnight % ticks_per_day;
    put_bda_word(bda::tick_count, static_cast<uint16_t>(count));
    put_bda_word(bda::tick_count + 2, static_cast<uint16_t>(count >> 16));
}

void SimMachine::count_timer_tick()
{
    uint32_t count = ticks() + 1;
    if (count >= ticks_per_day) {
        count = 0;
        put_bda_byte(bda::midnight_passed, 1);
    }
    set_tick_count(count);
}

void SimMachine::advance_microseconds(uint64_t microseconds)
{
    uint64_t target = microseconds_ + microseconds;
    while (microseconds_ < target) {
        // Step tick by tick so that a tone ends exactly on its tick.
        uint64_t tick_before = ticks_at(microseconds_);
        uint64_t before = microseconds_;
        microseconds_ = std::min(target, microseconds_at_tick(tick_before + 1));
        chip_.run_for(microseconds_ - before);
        if (ticks_at(microseconds_) == tick_before) continue;
        if (processor_connected_) {
            interrupts_.request(InterruptController::timer_line);
            continue;
        }
        count_timer_tick();
        if (tone_end_tick_ && ticks_at(microseconds_) >= *tone_end_tick_) {
            tone_end_tick_.reset();
            write_port(port::speaker_gate, 0x00); // the timer hook closes the speaker gate
        }
    }
}

uint64_t SimMachine::microseconds_to_next_tick() const
{
    return microseconds_at_tick(ticks_at(microseconds_) + 1) - microseconds_;
}

void SimMachine::advance_ticks(uint32_t count)
{
    advance_microseconds(microseconds_at_tick(ticks_at(microseconds_) + count) - microseconds_);
}

void SimMachine::start_tone(uint16_t divisor, uint16_t duration_ticks)
{
    write_port(port::timer_control, port_value::timer_channel_2_square_wave);
    write_port(port::timer_channel_2, static_cast<uint8_t>(divisor));
    write_port(port::timer_channel_2, static_cast<uint8_t>(divisor >> 8));
    write_port(port::speaker_gate, speaker_port_ | port_value::speaker_on);
    tone_end_tick_ = ticks_at(microseconds_) + duration_ticks;
}

void SimMachine::idle()
{
    if (driver_)
        driver_->idle(*this);
    else
        advance_ticks(1);
}

// --- files ---

DosError SimMachine::create_file(std::string_view name, FileHandle& handle)
{
    note(TraceEntry::Kind::file);
    return disk_.create_file(name, handle);
}

DosError SimMachine::create_unique_file(UniqueName& name, FileHandle& handle)
{
    note(TraceEntry::Kind::file);
    return disk_.create_unique_file(name, handle);
}

DosError SimMachine::set_file_attributes(std::string_view name, uint8_t attributes)
{
    note(TraceEntry::Kind::file);
    return disk_.set_file_attributes(name, attributes);
}

DosError SimMachine::open_file(std::string_view name, OpenAccess access, FileHandle& handle)
{
    note(TraceEntry::Kind::file);
    return disk_.open_file(name, access, handle);
}

DosError SimMachine::close_file(FileHandle handle)
{
    note(TraceEntry::Kind::file);
    return disk_.close_file(handle, written_file_closed_observer);
}

Transfer SimMachine::read_file(FileHandle handle, std::span<uint8_t> buffer)
{
    note(TraceEntry::Kind::file);
    return disk_.read_file(handle, buffer);
}

Transfer SimMachine::write_file(FileHandle handle, std::span<const uint8_t> bytes)
{
    note(TraceEntry::Kind::file);
    return disk_.write_file(handle, bytes);
}

DosError SimMachine::delete_file(std::string_view name)
{
    note(TraceEntry::Kind::file);
    return disk_.delete_file(name);
}

DosError SimMachine::seek_file(FileHandle handle, SeekOrigin origin, int32_t offset, uint32_t& position)
{
    note(TraceEntry::Kind::file);
    return disk_.seek_file(handle, origin, offset, position);
}

DosError SimMachine::rename_file(std::string_view from, std::string_view to)
{
    note(TraceEntry::Kind::file);
    return disk_.rename_file(from, to);
}

DosError SimMachine::file_attributes(std::string_view name, uint8_t& attributes)
{
    note(TraceEntry::Kind::file);
    return disk_.file_attributes(name, attributes);
}

uint16_t SimMachine::write_standard_output(std::string_view text)
{
    if (keeping_records_) standard_output_.append(text);
    if (!standard_output_redirected_)
        for (char c : text) teletype(static_cast<uint8_t>(c));
    if (driver_) return driver_->write_standard_output(*this, text);
    return static_cast<uint16_t>(text.size());
}

void SimMachine::exit_to_dos(uint8_t exit_code)
{
    disk_.close_all();
    if (tone_end_tick_) {
        tone_end_tick_.reset();
        write_port(port::speaker_gate, speaker_port_ & static_cast<uint8_t>(~port_value::speaker_on));
    }
    throw ProgramEnd{exit_code};
}

} // namespace platform::sim
