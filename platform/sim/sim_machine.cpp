/*
 * Joins the simulated chips, keyboard, text page and disk into one machine and passes port
 * accesses, keyboard and screen calls and file calls on to them. Simulated time moves in
 * advance_microseconds, which runs the timer and the clock chip together and acts on each tick it
 * crosses. An optional probe records what happens, and an optional driver decides what waiting
 * means and receives standard output; both may be absent. The machine's own speaker changes go
 * through write_port as a program's do, so they are traced in the same way.
 */
#include "platform/sim/sim_machine.h"

#include <algorithm>

#include "platform/ports.h"
#include "platform/sim/timer_ticks.h"

namespace platform::sim {

namespace {
// Made as the program starts, not at their first use: a first use that
// takes a branch of its own would make a run depend on the ones before it
// (the runner's fuzzer checks that none does).
const Probe no_probe;
const std::function<void(const std::filesystem::path&)> unobserved;
} // namespace

// Drops the text but reports all of it as written, so the caller sees a complete write.
uint16_t Driver::write_standard_output(SimMachine&, std::string_view text)
{
    return static_cast<uint16_t>(text.size());
}

// The disk keeps a function that captures this machine's address, so the machine must stay where
// it was built. Text written to CON thereby takes the same path as standard output.
SimMachine::SimMachine(std::filesystem::path directory)
    : disk_(std::move(directory), [this](std::string_view text) { return write_standard_output(text); })
{
}

SimMachine::~SimMachine() = default;

// The first call creates the probe and so starts the recording; events before it leave no trace.
Probe& SimMachine::probe()
{
    if (!probe_) probe_ = std::make_unique<Probe>();
    return *probe_;
}

// Reading through a const machine creates nothing: without a probe it returns the shared empty
// one.
const Probe& SimMachine::probe() const { return probe_ ? *probe_ : no_probe; }

void SimMachine::note(TraceEntry::Kind kind, uint16_t port, uint8_t value)
{
    if (probe_) probe_->note(kind, port, value);
}

uint8_t SimMachine::read_port(uint16_t port)
{
    uint8_t value = 0xFF; // an open bus
    if (port == port::cmos_data) {
        // The selected register is looked up before the read, and the probe may then replace
        // register A's value. The trace entry below is made last, so it holds the value the caller
        // really gets.
        bool register_a = chip_.index() == cmos_reg::register_a;
        value = chip_.read_data();
        if (register_a && probe_) value = probe_->register_a_read(value);
    }
    if (port == port::speaker_gate) value = speaker_.gate();
    if (port == port::interrupt_mask) value = interrupts_.mask();
    // The controller keeps its last byte for every read until the BIOS takes it.
    if (port == port::keyboard_data) value = keyboard_.data_port();
    note(TraceEntry::Kind::port_read, port, value);
    return value;
}

void SimMachine::write_port(uint16_t port, uint8_t value)
{
    // Noted before the write takes effect, so whatever the write causes comes after it in the
    // trace. The observer at the end runs once the devices have changed, and if it writes a port
    // itself it re-enters this function.
    note(TraceEntry::Kind::port_write, port, value);
    if (port == port::cmos_index) chip_.write_index(value);
    if (port == port::cmos_data) chip_.write_data(value);
    if (port == port::interrupt_command) interrupts_.write_command(value);
    if (port == port::interrupt_mask) interrupts_.write_mask(value);
    if (port == port::timer_control || port == port::timer_channel_2) speaker_.write_timer(port, value);
    if (port == port::speaker_gate) speaker_write(value);
    if (probe_ && probe_->port_write_observer) probe_->port_write_observer(*this, port, value);
}

// The records keep the tick count since midnight, as a program sees it.
void SimMachine::speaker_write(uint8_t value)
{
    // The gate is written before the probe is checked, since the speaker must change with or
    // without one.
    Speaker::Change change = speaker_.write_gate(value);
    if (!probe_) return;
    if (change == Speaker::Change::tone_started) probe_->tone_started(speaker_.frequency_hz(), ticks());
    if (change == Speaker::Change::tone_ended) probe_->tone_ended(ticks());
}

// Anywhere in segment 40h, as the DOS machine reads it: the guest memory
// keeps every offset inside the megabyte.
uint8_t SimMachine::bios_data_byte(uint16_t offset) { return BiosDataArea(memory_).byte(offset); }

uint16_t SimMachine::bios_data_word(uint16_t offset) { return BiosDataArea(memory_).word(offset); }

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
        // The key is first looked at and removed only when the service has a word for it, so an
        // empty answer leaves the queue as it was.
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
        // Each word gets a leading space and its own quotes, so spaces inside it do not split it:
        // the words a and b c become "a" "b c" after one space, and an empty word still appears as
        // "".
        command_tail_ += " \"";
        for (char c : word)
            if (c != '"') command_tail_ += c; // the quotes would be dropped anyway
        command_tail_ += '"';
    }
}

// --- time and tones ---

void SimMachine::advance_microseconds(uint64_t microseconds)
{
    // The goal is fixed once as an absolute time, and steps are cut at tick boundaries. With
    // 50,000 microseconds to go and the next tick 20,000 away, the first step is 20,000 and the
    // second at most 30,000.
    uint64_t target = timer_.microseconds() + microseconds;
    while (timer_.microseconds() < target) {
        // Step tick by tick so that a tone ends exactly on its tick.
        uint64_t step = std::min(target - timer_.microseconds(), timer_.microseconds_to_next_tick());
        bool tick_ended = timer_.run_for(step);
        chip_.run_for(step);
        if (!tick_ended) continue;
        // With a processor connected the tick is only requested as an interrupt; counting it and
        // ending a tone are not done here.
        if (processor_connected_) {
            interrupts_.request(InterruptController::timer_line);
            continue;
        }
        // The tick is counted before the tone is checked, so a tone due on tick 12 ends as the
        // count becomes 12.
        timer_.count_tick();
        if (speaker_.end_due(timer_.ticks_since_power_on()))
            write_port(port::speaker_gate, 0x00); // the timer hook closes the speaker gate
    }
}

void SimMachine::advance_ticks(uint32_t count)
{
    // Aims at the moment of a tick, not at a length of time: called halfway through a tick with a
    // count of 1, it advances only the remaining half.
    advance_microseconds(microseconds_at_tick(timer_.ticks_since_power_on() + count) - timer_.microseconds());
}

// Returns at once; the tone ends later, as time advances. The control word goes first, then the
// divisor's low byte and high byte, so 0x04A9 is sent as A9 and 04. The gate's other bits are
// kept. Started during tick 10 for 2 ticks, the tone is set to end on tick 12.
void SimMachine::start_tone(uint16_t divisor, uint16_t duration_ticks)
{
    write_port(port::timer_control, port_value::timer_channel_2_square_wave);
    write_port(port::timer_channel_2, static_cast<uint8_t>(divisor));
    write_port(port::timer_channel_2, static_cast<uint8_t>(divisor >> 8));
    write_port(port::speaker_gate, speaker_.gate() | port_value::speaker_on);
    speaker_.end_on(timer_.ticks_since_power_on() + duration_ticks);
}

void SimMachine::idle()
{
    if (driver_)
        driver_->idle(*this);
    else
        advance_ticks(1);
}

// --- files ---

DosResult<FileHandle> SimMachine::create_file(std::string_view name)
{
    // Noted before the disk is asked, here and in the other file calls, so a call that fails is
    // traced too. The entry carries neither the name nor the result.
    note(TraceEntry::Kind::file);
    return disk_.create_file(name);
}

DosResult<UniqueFile> SimMachine::create_unique_file()
{
    note(TraceEntry::Kind::file);
    return disk_.create_unique_file();
}

DosError SimMachine::set_file_attributes(std::string_view name, uint8_t attributes)
{
    note(TraceEntry::Kind::file);
    return disk_.set_file_attributes(name, attributes);
}

DosResult<FileHandle> SimMachine::open_file(std::string_view name, OpenAccess access)
{
    note(TraceEntry::Kind::file);
    return disk_.open_file(name, access);
}

DosError SimMachine::close_file(FileHandle handle)
{
    note(TraceEntry::Kind::file);
    // Without a probe the shared empty function is passed, so closing a file does not start a
    // recording.
    return disk_.close_file(handle, probe_ ? probe_->written_file_closed_observer : unobserved);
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

DosResult<uint32_t> SimMachine::seek_file(FileHandle handle, SeekOrigin origin, int32_t offset)
{
    note(TraceEntry::Kind::file);
    return disk_.seek_file(handle, origin, offset);
}

DosError SimMachine::rename_file(std::string_view from, std::string_view to)
{
    note(TraceEntry::Kind::file);
    return disk_.rename_file(from, to);
}

DosResult<uint8_t> SimMachine::file_attributes(std::string_view name)
{
    note(TraceEntry::Kind::file);
    return disk_.file_attributes(name);
}

uint16_t SimMachine::write_standard_output(std::string_view text)
{
    // The probe receives the text even when output is redirected and the screen is skipped. A
    // driver's return value becomes the count the caller sees, so it can report a short write.
    if (probe_) probe_->wrote_standard_output(text);
    if (!standard_output_redirected_)
        for (char c : text) text_page_.teletype(static_cast<uint8_t>(c));
    if (driver_) return driver_->write_standard_output(*this, text);
    return static_cast<uint16_t>(text.size());
}

void SimMachine::exit_to_dos(uint8_t exit_code)
{
    // Closes the files directly on the disk, so no observer is told and no file entry is traced.
    // The throw must stay last: it leaves this function for good, and the files and a pending tone
    // have to be settled before it.
    disk_.close_all();
    // Unlike the timer's ending of a tone, which writes zero, this clears only the speaker bits
    // and leaves the rest of the gate as it was.
    if (speaker_.cancel_end()) write_port(port::speaker_gate, speaker_.gate() & static_cast<uint8_t>(~port_value::speaker_on));
    throw ProgramEnd{exit_code};
}

} // namespace platform::sim
