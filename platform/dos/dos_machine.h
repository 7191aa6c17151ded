#pragma once
// The real PC under DOS: platform::Machine as thin wrappers over the BIOS,
// DOS and the hardware, plus the interrupt hooks a program needs.
#include <array>
#include <cstdint>

#include "platform/dos/dos_calls.h"
#include "platform/dos/far_memory.h"
#include "platform/machine.h"

namespace platform::dos {

class DosMachine final : public Machine {
public:
    DosMachine();

    // Installs every hook (Ctrl+C, Ctrl+Break, critical error, keyboard,
    // timer); exit_program undoes them. Helpers that only look at the
    // machine never call it.
    void take_over();

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;
    uint8_t bios_data_byte(uint16_t offset) override;
    uint16_t bios_data_word(uint16_t offset) override;

    uint8_t video_mode() override;
    void set_video_mode(uint8_t mode) override;
    void set_cursor(Cursor position) override;
    Cursor cursor() override;
    void write_character(uint8_t code) override;
    void scroll_up(Window window, uint8_t lines) override;
    uint8_t screen_rows() override;

    std::optional<KeystrokeWord> keystroke_status(KeyService service) override;
    KeystrokeWord read_keystroke(KeyService service) override;
    void set_typematic(uint8_t delay_code, uint8_t rate_code) override;

    uint16_t key_presses() override;
    uint32_t ticks() override;
    void start_tone(uint16_t divisor, uint16_t duration_ticks) override;
    bool tone_sounding() override;
    void idle() override;

    DosError create_file(std::string_view name, FileHandle& handle) override;
    DosError open_file(std::string_view name, OpenAccess access, FileHandle& handle) override;
    DosError close_file(FileHandle handle) override;
    Transfer read_file(FileHandle handle, std::span<uint8_t> buffer) override;
    Transfer write_file(FileHandle handle, std::span<const uint8_t> bytes) override;
    DosError delete_file(std::string_view name) override;
    DosError seek_file(FileHandle handle, SeekOrigin origin, int32_t offset, uint32_t& position) override;
    DosError rename_file(std::string_view from, std::string_view to) override;
    DosError file_attributes(std::string_view name, uint8_t& attributes) override;

    uint16_t write_standard_output(std::string_view text) override;
    std::string_view command_tail() override;
    uint16_t code_segment() override;

    [[noreturn]] void exit_program(uint8_t exit_code) override;

    DosVersion dos_version() const { return version_; }

private:
    // A DOS name with its terminating zero; DOS paths stop at 64 characters.
    struct Asciiz {
        std::array<char, 68> chars{};
        bool fits = false;
    };
    static Asciiz asciiz(std::string_view name);
    static DosError outcome(DosReturn result);
    void speaker_off();
    void release_hooks();

    struct SavedVector {
        uint8_t vector;
        FarPointer previous;
    };
    static constexpr int hook_count = 5;
    std::array<SavedVector, hook_count> saved_{};
    int hooks_installed_ = 0;
    DosVersion version_{};
    bool multiplex_present_ = false;
    std::array<char, 127> tail_{};
    uint8_t tail_length_ = 0;
};

// Ends the program after a fault in it (a pure virtual call and the like):
// through the machine that took over, so its hooks are undone, else straight
// to DOS.
[[noreturn]] void end_after_fault();

} // namespace platform::dos
