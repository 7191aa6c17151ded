#pragma once
// The simulated AT: a faithful model of what the kit's programs use of a
// PC/AT under DOS. Tests drive it in virtual time; the terminal front end
// drives it in real time. Host only: the full standard library is fine here.
//
// The machine owns the devices (text page, keyboard, timer, speaker, clock
// chip, interrupt controller, disk) and answers the machine interface by
// handing each call to the device it concerns; it keeps only what joins them:
// the ports, the passing of time, the driver, standard output and the probe.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/sim/guest_memory.h"
#include "platform/sim/interrupt_controller.h"
#include "platform/sim/keyboard.h"
#include "platform/sim/mc146818.h"
#include "platform/sim/probe.h"
#include "platform/sim/run_end.h"
#include "platform/sim/sim_disk.h"
#include "platform/sim/speaker.h"
#include "platform/sim/text_page.h"
#include "platform/sim/timer.h"

namespace platform::sim {

// What runs while a program gives up its time slice: a test's script, or the
// terminal front end's pump of real time and typed keys.
class Driver {
public:
    virtual void idle(class SimMachine& machine) = 0;
    virtual uint16_t write_standard_output(class SimMachine& machine, std::string_view text);

protected:
    ~Driver() = default;
};

class SimMachine final : public Machine, private TextPage::Listener {
public:
    static constexpr int columns = TextPage::columns;
    static constexpr int rows = TextPage::rows;

    explicit SimMachine(std::filesystem::path directory = std::filesystem::current_path());
    ~SimMachine();

    // --- Machine ---
    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;
    uint8_t bios_data_byte(uint16_t offset) override;
    uint16_t bios_data_word(uint16_t offset) override;
    uint8_t video_mode() override { return text_page_.mode(); }
    void set_video_mode(uint8_t mode) override;
    void set_cursor(Cursor position) override;
    Cursor cursor() override { return text_page_.cursor(); }
    void write_character(uint8_t code) override { text_page_.write_characters(code, 1); }
    void scroll_up(Window window, uint8_t lines) override;
    uint8_t screen_rows() override { return rows; }
    std::optional<KeystrokeWord> keystroke_status(KeyService service) override;
    KeystrokeWord read_keystroke(KeyService service) override;
    void set_typematic(uint8_t delay_code, uint8_t rate_code) override { keyboard_.set_typematic(delay_code, rate_code); }
    uint16_t key_presses() override { return keyboard_.key_presses(); }
    uint32_t ticks() override { return timer_.tick_count(); }
    void start_tone(uint16_t divisor, uint16_t duration_ticks) override;
    bool tone_sounding() override { return speaker_.sounding(); }
    void idle() override;
    DosResult<FileHandle> create_file(std::string_view name) override;
    DosResult<UniqueFile> create_unique_file() override;
    DosResult<FileHandle> open_file(std::string_view name, OpenAccess access) override;
    DosError close_file(FileHandle handle) override;
    Transfer read_file(FileHandle handle, std::span<uint8_t> buffer) override;
    Transfer write_file(FileHandle handle, std::span<const uint8_t> bytes) override;
    DosError delete_file(std::string_view name) override;
    DosResult<uint32_t> seek_file(FileHandle handle, SeekOrigin origin, int32_t offset) override;
    DosError rename_file(std::string_view from, std::string_view to) override;
    DosResult<uint8_t> file_attributes(std::string_view name) override;
    // Function 43h, AL = 01h: only the read-only bit is kept.
    DosError set_file_attributes(std::string_view name, uint8_t attributes);
    uint16_t write_standard_output(std::string_view text) override;
    std::string_view command_tail() override { return command_tail_; }
    uint16_t code_segment() override { return 0x0F3A; }

    // --- The memory a real-mode processor under this machine shares ---
    // The whole megabyte: vector table, BIOS data area (segment 40h), the
    // program's memory, the text page (character and attribute per cell, at
    // B800h, or B000h in mode 7) and the ROM, which a processor maps in place.
    static constexpr uint16_t bios_data_segment = BiosDataArea::segment;
    GuestMemory& memory() { return memory_; }
    const GuestMemory& memory() const { return memory_; }
    // From now on a processor takes the machine's interrupts: each timer
    // tick and each key press becomes a request at the interrupt controller,
    // and the ROM BIOS handlers count the ticks and fill the keyboard ring.
    void connect_processor()
    {
        processor_connected_ = true;
        keyboard_.connect_processor();
    }
    bool processor_connected() const { return processor_connected_; }
    InterruptController& interrupt_controller() { return interrupts_; }
    // What the BIOS timer handler does at each tick: counts it at 0040h:006Ch,
    // wrapping at midnight with the overflow flag at 0040h:0070h.
    void count_timer_tick() { timer_.count_tick(); }
    [[noreturn]] void exit_to_dos(uint8_t exit_code) override;

    // --- The devices themselves, for what the machine interface does not reach ---
    // The screen (INT 10h's other functions, the cells as a test or the front
    // end reads them), the keyboard (key presses, the ring, the typematic
    // setting), the speaker's gate and tones, the disk and its conditions,
    // the chip's registers. The timer is not among them: time passes only
    // through the machine, which keeps the timer, the chip and the tones in
    // step.
    TextPage& text_page() { return text_page_; }
    const TextPage& text_page() const { return text_page_; }
    Keyboard& keyboard() { return keyboard_; }
    const Keyboard& keyboard() const { return keyboard_; }
    const Speaker& speaker() const { return speaker_; }
    SimDisk& disk() { return disk_; }
    const SimDisk& disk() const { return disk_; }
    Mc146818& chip() { return chip_; }

    // --- Control: what a test, the terminal front end or atsim does ---
    void set_driver(Driver* driver) { driver_ = driver; }
    // Sees every scroll before the rows move, and a mode set (as a scroll of
    // 0 lines, which blanks the screen): lets the terminal front end copy
    // each finished line of a program that writes line by line.
    std::function<void(SimMachine&, Window window, uint8_t lines)> scroll_observer;
    // Elapses time; the chip updates once a second and tones end on their tick.
    void advance_microseconds(uint64_t microseconds);
    void advance_ticks(uint32_t count);
    uint64_t microseconds() const { return timer_.microseconds(); }
    uint64_t microseconds_to_next_tick() const { return timer_.microseconds_to_next_tick(); }
    void set_tick_count(uint32_t ticks_since_midnight) { timer_.set_tick_count(ticks_since_midnight); }
    // Words as the shell split them; each becomes one quoted word of the tail.
    void set_arguments(const std::vector<std::string>& words);

    // What a test watches: made on the first call, it sees the run from then on.
    Probe& probe();
    const Probe& probe() const; // an empty one while none is attached
    // Standard output goes to the screen as DOS's console device writes it,
    // unless it is redirected: then a test finds it in the probe alone.
    void redirect_standard_output(bool redirected) { standard_output_redirected_ = redirected; }
    bool standard_output_redirected() const { return standard_output_redirected_; }

private:
    void note(TraceEntry::Kind kind, uint16_t port = 0, uint8_t value = 0);
    void screen_touched() override;
    void before_scroll(Window window, uint8_t lines) override;
    void speaker_write(uint8_t value);

    SimDisk disk_;
    Driver* driver_ = nullptr;
    Mc146818 chip_;
    GuestMemory memory_;
    TextPage text_page_{memory_, *this};
    bool processor_connected_ = false;
    InterruptController interrupts_;
    Keyboard keyboard_{memory_, interrupts_};
    Timer timer_{memory_};
    Speaker speaker_;
    std::unique_ptr<Probe> probe_;
    bool standard_output_redirected_ = false;
    std::string command_tail_;
};

} // namespace platform::sim
