#pragma once
// DOS error codes as INT 21h hands them back in AX with the carry flag set.
// Both machines speak this vocabulary; the kit's own error numbers are made
// from it in one place (cmos/errors.h).
#include <cstdint>

namespace platform {

enum class DosError : uint16_t {
    none = 0,
    invalid_function = 1,
    file_not_found = 2,
    path_not_found = 3,
    too_many_open_files = 4,
    access_denied = 5,
    invalid_handle = 6,
    invalid_access_code = 12,
    invalid_drive = 15,
    not_same_device = 17,
    // A critical error (INT 24h) answered "fail" comes back as 19 plus the
    // critical-error code that the driver reported in the low byte of DI.
    write_protected = 19,      // critical code 00h
    unknown_unit = 20,         // 01h
    drive_not_ready = 21,      // 02h
    unknown_command = 22,      // 03h
    crc_error = 23,            // 04h
    bad_request_length = 24,   // 05h
    seek_error = 25,           // 06h
    unknown_media = 26,        // 07h
    sector_not_found = 27,     // 08h
    out_of_paper = 28,         // 09h
    write_fault = 29,          // 0Ah
    read_fault = 30,           // 0Bh
    general_failure = 31,      // 0Ch
    sharing_violation = 32,
    lock_violation = 33,
    file_exists = 80,
    fail_on_int24 = 83,
};

// The code the failing call reports for a critical error with this
// critical-error code (INT 24h, low byte of DI).
constexpr DosError dos_error_from_critical(uint8_t critical_code)
{
    return static_cast<DosError>(static_cast<uint16_t>(DosError::write_protected) + (critical_code & 0x0F));
}

} // namespace platform
