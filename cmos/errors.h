#pragma once
// The kit's error numbers: what travels from a failing step to the program's
// one error trap. Made from DOS error codes in exactly one place.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/dos_error.h"

namespace cmos {

struct [[nodiscard]] Error {
    int16_t number = 0; // 0: no error

    constexpr bool failed() const { return number != 0; }
    friend constexpr bool operator==(Error, Error) = default;
};

namespace error {
constexpr Error none{0};
constexpr Error save_check_failed{1};    // the file read back differs from what was written
constexpr Error restore_failed{2};       // the chip did not take the file after every pass
constexpr Error illegal_function_call{5};
constexpr Error overflow{6};             // a number in the file outside -32768..32767
constexpr Error bad_file_number{52};
constexpr Error file_not_found{53};
constexpr Error bad_file_mode{54};
constexpr Error file_already_open{55};
constexpr Error device_io{57};
constexpr Error file_already_exists{58};
constexpr Error disk_full{61};
constexpr Error input_past_end{62};
constexpr Error bad_file_name{64};
constexpr Error too_many_files{67};
constexpr Error permission_denied{70};   // also a write-protected disk
constexpr Error disk_not_ready{71};
constexpr Error disk_media{72};
constexpr Error rename_across_disks{74};
constexpr Error path_file_access{75};
constexpr Error path_not_found{76};
} // namespace error

namespace detail {
// The mapping, read once by the compiler into the table below.
constexpr Error mapped_dos_error(platform::DosError code)
{
    using platform::DosError;
    switch (code) {
    case DosError::none: return error::none;
    case DosError::file_not_found: return error::file_not_found;
    case DosError::path_not_found: return error::path_not_found;
    case DosError::too_many_open_files: return error::too_many_files;
    // A name that is taken: 5 on MS-DOS, 80 on some other kernels.
    case DosError::access_denied:
    case DosError::file_exists: return error::path_file_access;
    case DosError::invalid_handle: return error::bad_file_number;
    case DosError::not_same_device: return error::rename_across_disks;
    case DosError::write_protected:
    case DosError::sharing_violation:
    case DosError::lock_violation: return error::permission_denied;
    case DosError::drive_not_ready: return error::disk_not_ready;
    case DosError::fail_on_int24: return error::device_io;
    case DosError::crc_error:
    case DosError::seek_error:
    case DosError::unknown_media:
    case DosError::sector_not_found: return error::disk_media;
    default: {
        // The rest of the critical errors (19 to 31, and 34 for an invalid
        // disk change) are device failures.
        auto value = static_cast<uint16_t>(code);
        return (value >= 19 && value <= 31) || value == 34 ? error::device_io : error::illegal_function_call;
    }
    }
}

// Every code DOS can give, up to the highest the kit names; a byte each.
constexpr auto dos_error_numbers = [] {
    std::array<uint8_t, static_cast<size_t>(platform::DosError::fail_on_int24) + 1> numbers{};
    for (size_t code = 0; code < numbers.size(); ++code)
        numbers[code] = static_cast<uint8_t>(mapped_dos_error(static_cast<platform::DosError>(code)).number);
    return numbers;
}();
} // namespace detail

// The kit's number for a DOS file call that failed with this code.
constexpr Error error_from_dos(platform::DosError code)
{
    auto value = static_cast<size_t>(code);
    if (value >= detail::dos_error_numbers.size()) return error::illegal_function_call;
    return Error{detail::dos_error_numbers[value]};
}

// The kit's number for the answer to a rename of a file onto its own name,
// which is how the save asks whether the file exists. The new name is then
// taken, by the file itself: MS-DOS and PC DOS refuse with 5 (access
// denied), other kernels with 80 (file exists); both mean "it exists".
constexpr Error error_from_self_rename(platform::DosError code)
{
    using platform::DosError;
    switch (code) {
    case DosError::none: return error::none;
    case DosError::file_not_found: return error::file_not_found;
    case DosError::access_denied:
    case DosError::file_exists: return error::file_already_exists;
    case DosError::path_not_found: return error::path_not_found;
    case DosError::not_same_device: return error::rename_across_disks;
    default: return error::illegal_function_call;
    }
}

} // namespace cmos
