#pragma once
// The real PC under DOS: the services of platform::Machine as thin wrappers
// over the BIOS, DOS and the hardware, plus the interrupt hooks a program
// needs. In the DOS build it is platform::Machine (see machine.h): plain
// member functions, so a program links only the services it calls.
#include <array>
#include <cstdint>

#include "platform/dos/dos_calls.h"
#include "platform/dos/far_memory.h"
#include "platform/machine.h"

#ifndef PLATFORM_DOS_MACHINE
#error "the DOS machine is built with PLATFORM_DOS_MACHINE defined"
#endif

namespace platform::dos {

class DosMachine final {
public:
    DosMachine();

    // What a program takes over: the guards (Ctrl+C, Ctrl+Break, critical
    // error) always; the keyboard and timer hooks only for a program that
    // counts key presses or sounds tones, so the others carry neither.
    enum class Hooks : uint8_t { guards, guards_keyboard_and_timer };

    // Installs the hooks; exit_program undoes them. Helpers that only look
    // at the machine never call it.
    void take_over(Hooks hooks);

    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);
    uint8_t bios_data_byte(uint16_t offset);
    uint16_t bios_data_word(uint16_t offset);

    uint8_t video_mode();
    void set_video_mode(uint8_t mode);
    void set_cursor(Cursor position);
    Cursor cursor();
    void write_character(uint8_t code);
    void scroll_up(Window window, uint8_t lines);
    uint8_t screen_rows();

    std::optional<KeystrokeWord> keystroke_status(KeyService service);
    KeystrokeWord read_keystroke(KeyService service);
    void set_typematic(uint8_t delay_code, uint8_t rate_code);

    uint16_t key_presses();
    uint32_t ticks();
    void start_tone(uint16_t divisor, uint16_t duration_ticks);
    bool tone_sounding();
    void idle();

    DosResult<FileHandle> create_file(std::string_view name);
    DosResult<UniqueFile> create_unique_file();
    DosResult<FileHandle> open_file(std::string_view name, OpenAccess access);
    DosError close_file(FileHandle handle);
    Transfer read_file(FileHandle handle, std::span<uint8_t> buffer);
    Transfer write_file(FileHandle handle, std::span<const uint8_t> bytes);
    DosError delete_file(std::string_view name);
    DosResult<uint32_t> seek_file(FileHandle handle, SeekOrigin origin, int32_t offset);
    DosError rename_file(std::string_view from, std::string_view to);
    DosResult<uint8_t> file_attributes(std::string_view name);

    uint16_t write_standard_output(std::string_view text);
    std::string_view command_tail();
    uint16_t code_segment();

    [[noreturn]] void exit_program(uint8_t exit_code);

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

    // What the installed hooks replaced, in the order they were installed.
    static constexpr int hook_count = 5;
    std::array<FarPointer, hook_count> previous_vectors_{};
    int hooks_installed_ = 0;
    DosVersion version_{};
    bool multiplex_present_ = false;
};

// Ends the program after a fault in it (a pure virtual call and the like):
// through the machine that took over, so its hooks are undone, else straight
// to DOS.
[[noreturn]] void end_after_fault();

} // namespace platform::dos
