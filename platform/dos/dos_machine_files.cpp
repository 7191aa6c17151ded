// DosMachine: the DOS file services. Every call's carry flag becomes a
// DosError in outcome(), and nowhere else.
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_machine.h"
#include "platform/dos/interrupt_hooks.h"
#include "platform/hex_digits.h"

namespace platform::dos {

namespace {
constexpr uint16_t normal_file_attributes = 0;
constexpr uint16_t largest_transfer = 0xFFFF;

// A plain cast would turn 65,536 into 0, and DOS takes a write of 0 bytes as an order to cut or
// extend the file at its pointer. Larger buffers are moved in part, so callers must go by the
// count returned.
uint16_t transfer_size(size_t size) { return size > largest_transfer ? largest_transfer : static_cast<uint16_t>(size); }
} // namespace

DosMachine::Asciiz DosMachine::asciiz(std::string_view name)
{
    Asciiz result;
    // The array starts out all zero and is never filled to its end, so the terminator is already
    // there: 67 characters fit, 68 do not.
    if (name.size() >= result.chars.size()) return result;
    for (size_t index = 0; index < name.size(); ++index) result.chars[index] = name[index];
    result.fits = true;
    return result;
}

// Call this exactly once after each DOS call: it consumes what the INT 24h hook recorded during
// that call.
DosError DosMachine::outcome(DosReturn result)
{
    CriticalRecord critical{hooked_critical_raised != 0, hooked_critical_code};
    // Cleared even after success, or a later, unrelated failure would be paired with this critical
    // error.
    hooked_critical_raised = 0;
    return dos_call_outcome(result.carry, result.ax, critical);
}

DosResult<FileHandle> DosMachine::create_file(std::string_view name)
{
    Asciiz path = asciiz(name);
    if (!path.fits) return {0, DosError::path_not_found};
    DosReturn result = dos_create_file(path.chars.data(), normal_file_attributes);
    return {result.ax, outcome(result)};
}

// DOS 3 makes the name in the current directory, ".\\"; DOS 2 tries names
// of eight hex digits from the tick count, each only once 43h finds it free.
DosResult<UniqueFile> DosMachine::create_unique_file()
{
    constexpr size_t here = 2; // ".\\"
    constexpr uint8_t dos_2_tries = 16;
    DosResult<UniqueFile> made;
    UniqueName& name = made.value.name;
    if (version_.major >= 3) {
        // DOS appends the name it makes to this path in place, hence the room for 13 more bytes;
        // the zeros after the backslash end the path going in.
        char path[here + UniqueName::capacity] = {'.', '\\'};
        DosReturn result = dos_create_unique_file(path, normal_file_attributes);
        made.error = outcome(result);
        if (made.error != DosError::none) return made;
        made.value.handle = result.ax;
        // Copies the name without its ".\\" and stops at 12 characters, so the last byte of chars
        // stays zero.
        while (name.length + 1u < UniqueName::capacity && path[here + name.length] != '\0') {
            name.chars[name.length] = path[here + name.length];
            ++name.length;
        }
        return made;
    }
    uint32_t seed = ticks();
    // The answer if all 16 names turn out to be taken.
    made.error = DosError::file_exists;
    for (uint8_t attempt = 0; attempt < dos_2_tries; ++attempt) {
        // Digits are written backwards from chars + 8: seed 0012ABCFh on attempt 1 gives
        // "0012ABD0".
        put_hex_digits(name.chars + 8, seed + attempt, 8);
        name.length = 8;
        // Function 3Ch empties a file that already exists, so the name is looked up first. Success
        // here means taken, and the next number is tried; an error other than file_not_found ends
        // the search.
        DosError looked_up = file_attributes(name.text()).error;
        if (looked_up == DosError::file_not_found) {
            DosResult<FileHandle> created = create_file(name.text());
            made.value.handle = created.value;
            made.error = created.error;
            break;
        }
        if (looked_up != DosError::none) {
            made.error = looked_up;
            break;
        }
    }
    return made;
}

DosResult<FileHandle> DosMachine::open_file(std::string_view name, OpenAccess access)
{
    Asciiz path = asciiz(name);
    if (!path.fits) return {0, DosError::path_not_found};
    DosReturn result = dos_open_file(path.chars.data(), static_cast<uint8_t>(access));
    return {result.ax, outcome(result)};
}

DosError DosMachine::close_file(FileHandle handle) { return outcome(dos_close_file(handle)); }

Transfer DosMachine::read_file(FileHandle handle, std::span<uint8_t> buffer)
{
    DosReturn result = dos_read_file(handle, buffer.data(), transfer_size(buffer.size()));
    // On failure AX holds an error code, which would pass for a byte count: access denied would
    // read as 5 bytes. A count of 0 without an error is the end of the file.
    return {result.carry ? uint16_t{0} : result.ax, outcome(result)};
}

Transfer DosMachine::write_file(FileHandle handle, std::span<const uint8_t> bytes)
{
    DosReturn result = dos_write_file(handle, bytes.data(), transfer_size(bytes.size()));
    // A full disk is no error to DOS: carry stays clear and the count falls short of the request.
    return {result.carry ? uint16_t{0} : result.ax, outcome(result)};
}

DosError DosMachine::delete_file(std::string_view name)
{
    Asciiz path = asciiz(name);
    if (!path.fits) return DosError::path_not_found;
    return outcome(dos_delete_file(path.chars.data()));
}

DosResult<uint32_t> DosMachine::seek_file(FileHandle handle, SeekOrigin origin, int32_t offset)
{
    // The offset is signed: -16 from the end of a 100-byte file gives position 84.
    FilePointerReturn result = dos_move_file_pointer(handle, static_cast<uint8_t>(origin), offset);
    return {result.position, outcome(result.result)};
}

DosError DosMachine::rename_file(std::string_view from, std::string_view to)
{
    Asciiz old_path = asciiz(from);
    Asciiz new_path = asciiz(to);
    // Both names are checked before DOS is called, so one that is too long leaves the disk
    // untouched.
    if (!old_path.fits || !new_path.fits) return DosError::path_not_found;
    return outcome(dos_rename_file(old_path.chars.data(), new_path.chars.data()));
}

DosResult<uint8_t> DosMachine::file_attributes(std::string_view name)
{
    Asciiz path = asciiz(name);
    if (!path.fits) return {0, DosError::path_not_found};
    AttributesReturn result = dos_get_file_attributes(path.chars.data());
    // A file with no attribute bits set also gives 0, so only the error tells whether the name
    // exists.
    return {static_cast<uint8_t>(result.attributes), outcome(result.result)};
}

} // namespace platform::dos
