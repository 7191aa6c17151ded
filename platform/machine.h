#pragma once
// The machine as the kit's programs see it: a PC/AT under DOS, in its own
// vocabulary (port, BIOS data word, keystroke word, clock tick, DOS error
// code). One implementation drives the real hardware (platform/dos), one
// simulates it (platform/sim). Program code gets the machine passed in and
// never knows which one it has.
//
// The DOS build (which defines PLATFORM_DOS_MACHINE, and puts the DOS
// machine's header before every source) has only the real PC, so there
// Machine is that class itself, bound at compile time: a table of
// virtual functions would keep every service in every program, file code
// in programs that open no file. The host build keeps the interface below
// for the simulated machine and the tests' machines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

// Offsets within the BIOS data area, segment 0040h.
namespace bda {
constexpr uint16_t keyboard_buffer_head = 0x1A;  // word: offset of the next keystroke
constexpr uint16_t keyboard_buffer_tail = 0x1C;  // word: offset where the next keystroke goes
constexpr uint16_t keyboard_flags = 0x17;        // byte: shift and lock states
constexpr uint16_t video_mode = 0x49;            // byte: the current video mode
constexpr uint16_t screen_columns = 0x4A;        // word
constexpr uint16_t cursor_column = 0x50;         // byte: page 0's cursor, column then row
constexpr uint16_t cursor_row = 0x51;
constexpr uint16_t midnight_passed = 0x70;       // byte: set when the tick count wraps
constexpr uint16_t keyboard_buffer_start = 0x80; // word: first offset of the ring
constexpr uint16_t keyboard_buffer_end = 0x82;   // word: offset just past the ring
constexpr uint16_t tick_count = 0x6C;            // dword: ticks since midnight
constexpr uint16_t keyboard_flags_3 = 0x96;      // byte
constexpr uint8_t enhanced_keyboard = 0x10;      // keyboard_flags_3: 101/102 keys and extended services
} // namespace bda

// Ticks of the BIOS time-of-day count in one day; the count wraps to 0 here.
constexpr uint32_t ticks_per_day = 0x1800B0;

// The programmable interval timer's input clock, in hertz.
constexpr uint32_t pit_input_hz = 1193180;

// A keystroke word as the BIOS keeps it: scan code in the high byte,
// character code in the low byte.
using KeystrokeWord = uint16_t;

// The two generations of the INT 16h keyboard service.
enum class KeyService : uint8_t {
    old_service = 0x00,      // functions 00h and 01h
    extended_service = 0x10, // functions 10h and 11h
};

struct Cursor {
    uint8_t row = 0;    // counted from 0
    uint8_t column = 0; // counted from 0
};

// A rectangle of the text screen, corners included, counted from 0.
struct Window {
    uint8_t top = 0;
    uint8_t left = 0;
    uint8_t bottom = 24;
    uint8_t right = 79;
};

using FileHandle = uint16_t;

// DOS gives every program the standard devices as handles 0 to 4; a file it
// opens gets the lowest free handle from 5 on.
namespace standard_handle {
constexpr FileHandle output = 1;
constexpr FileHandle error = 2;
} // namespace standard_handle
constexpr FileHandle first_file_handle = 5;

// The longest name (a path) DOS takes, in bytes before its NUL: DOS reads
// it into a buffer of 128 bytes.
constexpr size_t longest_dos_name = 127;

// Bits of a directory entry's attribute byte (function 43h).
namespace file_attribute {
constexpr uint8_t read_only = 0x01;
constexpr uint8_t hidden = 0x02;
constexpr uint8_t system = 0x04;
constexpr uint8_t volume_label = 0x08;
constexpr uint8_t directory = 0x10;
constexpr uint8_t archive = 0x20;
} // namespace file_attribute

enum class OpenAccess : uint8_t { read = 0, write = 1, read_write = 2 };

// The name of a file that DOS created under a name no file had (function
// 5Ah), in the current directory: at most 8.3 characters.
struct UniqueName {
    static constexpr size_t capacity = 13; // 8.3 and the terminating zero
    char chars[capacity] = {};
    uint8_t length = 0;
    std::string_view text() const { return std::string_view(chars, length); }
};
// Function 5Ah's two answers: the handle and the name DOS made.
struct UniqueFile {
    FileHandle handle = 0;
    UniqueName name;
};
enum class SeekOrigin : uint8_t { start = 0, current = 1, end = 2 };

// One error shape per layer. At the machine every call that can fail gives
// back a DosError: alone when the call has nothing else to say, else beside
// its value in a DosResult, whose value says nothing once the error is not
// none. Program code turns a DosError into the kit's own cmos::Error
// (cmos/errors.h) and returns that up to its one error trap; only the host
// side throws, to end a run (platform/sim/run_end.h).
template <typename Value>
struct DosResult {
    Value value{};
    DosError error = DosError::none;
};

// What a DOS call that moves data gives back: the bytes moved, or the error.
using Transfer = DosResult<uint16_t>;

#ifdef PLATFORM_DOS_MACHINE
namespace dos {
class DosMachine;
}
using Machine = dos::DosMachine;
#else
class Machine {
public:
    // I/O ports. Only the machine layer touches them.
    virtual uint8_t read_port(uint16_t port) = 0;
    virtual void write_port(uint16_t port, uint8_t value) = 0;

    // BIOS data area, segment 0040h.
    virtual uint8_t bios_data_byte(uint16_t offset) = 0;
    virtual uint16_t bios_data_word(uint16_t offset) = 0;

    // BIOS video, INT 10h, page 0.
    virtual uint8_t video_mode() = 0;                                // function 0Fh
    virtual void set_video_mode(uint8_t mode) = 0;                   // function 00h
    virtual void set_cursor(Cursor position) = 0;                    // function 02h
    virtual Cursor cursor() = 0;                                     // function 03h
    virtual void write_character(uint8_t code) = 0;                  // function 0Ah: at the cursor, which stays
    virtual void scroll_up(Window window, uint8_t lines) = 0;        // function 06h: 0 lines blanks the window
    virtual uint8_t screen_rows() = 0;                               // 25 on every adapter the kit supports

    // BIOS keyboard, INT 16h.
    virtual std::optional<KeystrokeWord> keystroke_status(KeyService service) = 0; // 01h / 11h
    virtual KeystrokeWord read_keystroke(KeyService service) = 0;                   // 00h / 10h
    virtual void set_typematic(uint8_t delay_code, uint8_t rate_code) = 0;          // 03h, AL = 05h

    // Interrupt-driven facilities.
    virtual uint16_t key_presses() = 0; // make codes seen by the keyboard interrupt, wraps
    virtual uint32_t ticks() = 0;       // the BIOS time-of-day count
    // Sounds the speaker through PIT channel 2 with this divisor; the timer
    // interrupt switches it off after the given ticks.
    virtual void start_tone(uint16_t divisor, uint16_t duration_ticks) = 0;
    virtual bool tone_sounding() = 0;
    // Called by every loop that polls: gives up the time slice.
    virtual void idle() = 0;

    // DOS file services, INT 21h. Names are plain 8.3 names in the current directory.
    virtual DosResult<FileHandle> create_file(std::string_view name) = 0;              // 3Ch
    // A new file under a name that no file of the current directory has,
    // open for reading and writing: function 5Ah from DOS 3.0 on; DOS 2 has
    // none, so there a name is first looked up (43h) and taken only free.
    virtual DosResult<UniqueFile> create_unique_file() = 0;                            // 5Ah
    virtual DosResult<FileHandle> open_file(std::string_view name, OpenAccess access) = 0; // 3Dh
    virtual DosError close_file(FileHandle handle) = 0;                                // 3Eh
    virtual Transfer read_file(FileHandle handle, std::span<uint8_t> buffer) = 0;      // 3Fh
    virtual Transfer write_file(FileHandle handle, std::span<const uint8_t> bytes) = 0; // 40h
    virtual DosError delete_file(std::string_view name) = 0;                           // 41h
    // The new position, from the file's start.
    virtual DosResult<uint32_t> seek_file(FileHandle handle, SeekOrigin origin, int32_t offset) = 0; // 42h
    virtual DosError rename_file(std::string_view from, std::string_view to) = 0;      // 56h
    // Function 43h, AL = 00h: the directory entry's attribute byte.
    virtual DosResult<uint8_t> file_attributes(std::string_view name) = 0;            // 43h

    // Standard output (handle 1); gives the count of bytes written.
    virtual uint16_t write_standard_output(std::string_view text) = 0;
    // The command tail as DOS keeps it in the program segment prefix.
    virtual std::string_view command_tail() = 0;
    // Where the program's code lies, for the fatal report.
    virtual uint16_t code_segment() = 0;

    // Ends the program: undoes every hook, switches the speaker off, closes
    // every file and returns the exit code to DOS (function 4Ch). Not
    // virtual, so that every caller knows it never returns: a machine whose
    // exit_to_dos comes back (a test's) stops the process here rather than
    // running on into whatever follows the call.
    [[noreturn]] void exit_program(uint8_t exit_code)
    {
        exit_to_dos(exit_code);
        __builtin_trap();
    }

protected:
    ~Machine() = default;
    virtual void exit_to_dos(uint8_t exit_code) = 0;
};
#endif

} // namespace platform
