// Arbitrary bytes as conf.sav, through the real reader on a disk that may
// also fail the open, cut reads short or fail a read at some offset. The
// reader must agree with a plain model of the reading rules that holds the
// whole file and every text in full, must never ask the disk for a byte the
// rules did not need, and must end in 64 values or one of the file errors.
// Then the first 128 bytes, as 64 entries, must survive a write and a read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmos/image_file.h"
#include "cmos/number_text.h"
#include "tests/fuzz/memory_disk_machine.h"

namespace {

using platform::DosError;

constexpr int16_t untouched = 0x5A5A;
constexpr std::array open_errors{DosError::file_not_found, DosError::path_not_found, DosError::too_many_open_files,
                                 DosError::access_denied, DosError::invalid_access_code, DosError::invalid_drive,
                                 DosError::write_protected, DosError::drive_not_ready, DosError::crc_error,
                                 DosError::general_failure, DosError::sharing_violation, DosError::lock_violation,
                                 DosError::fail_on_int24, DosError::invalid_function};
constexpr std::array read_errors{DosError::drive_not_ready, DosError::crc_error, DosError::sector_not_found,
                                 DosError::read_fault, DosError::general_failure, DosError::fail_on_int24};
constexpr std::array<int16_t, 10> file_errors{53, 62, 6, 61, 70, 75, 76, 71, 72, 57};

void require(bool condition)
{
    if (!condition) std::abort();
}

// The reading rules over the whole file at once.
struct Model {
    std::string_view bytes;
    std::optional<uint32_t> read_error_at;
    cmos::Error read_failure{};
    uint32_t at = 0;
    uint32_t furthest_needed = 0;
    bool read_failed = false;

    int peek()
    {
        furthest_needed = std::max(furthest_needed, at);
        if (read_error_at && at >= *read_error_at) {
            read_failed = true;
            return -2;
        }
        if (at >= bytes.size() || bytes[at] == 0x1A) return -1;
        return static_cast<uint8_t>(bytes[at]);
    }
    // Moves on only past a byte that is there.
    void skip()
    {
        if (peek() >= 0) ++at;
    }

    cmos::Error next(int16_t& number)
    {
        while (peek() == ' ') skip();
        if (peek() == -2) return read_failure;
        if (peek() == -1) return cmos::error::input_past_end;
        std::string text;
        char previous = 0;
        for (int c = peek(); c >= 0 && c != ' ' && c != ',' && !(c == '\r' && previous != '\n'); c = peek()) {
            skip();
            previous = static_cast<char>(c);
            if (c != 0 && c != '\r') text += static_cast<char>(c);
        }
        auto line_end = [&] {
            skip();
            if (peek() == '\n') skip();
        };
        if (peek() == ',')
            skip();
        else if (peek() == '\r')
            line_end();
        else if (peek() == ' ') {
            while (peek() == ' ') skip();
            if (peek() == ',')
                skip();
            else if (peek() == '\r')
                line_end();
        }
        if (read_failed) return read_failure;
        return cmos::number_from_text(text, number);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    uint8_t chunk = data[0], failure = data[1], where = data[2];
    std::string_view content(reinterpret_cast<const char*>(data + 3), size - 3);

    kit_test::MemoryDiskMachine disk;
    disk.file.assign(content.begin(), content.end());
    disk.read_chunk = static_cast<uint16_t>(chunk % 70 + 1);
    Model model{content, {}};
    if (failure % 4 == 1) disk.open_error = open_errors[failure / 4 % open_errors.size()];
    if (failure % 4 == 2) {
        disk.read_error = read_errors[failure / 4 % read_errors.size()];
        disk.read_error_at = model.read_error_at = static_cast<uint32_t>(where) * 3 % (content.size() + 1);
        model.read_failure = cmos::error_from_dos(disk.read_error);
    }

    cmos::RegisterImage image;
    image.fill(untouched);
    cmos::Error outcome = cmos::read_image(disk, image);
    require(disk.open_handles == 0);
    require(!outcome.failed() || std::find(file_errors.begin(), file_errors.end(), outcome.number) != file_errors.end());

    if (disk.open_error != DosError::none) {
        require(outcome.failed() && outcome.number != 62 && outcome.number != 6);
        require(std::all_of(image.begin(), image.end(), [](int16_t entry) { return entry == untouched; }));
    } else {
        cmos::RegisterImage expected;
        expected.fill(untouched);
        cmos::Error modelled = cmos::error::none;
        for (int16_t& entry : expected) {
            int16_t number = 0;
            modelled = model.next(number);
            if (modelled.failed()) break;
            entry = number;
        }
        require(outcome == modelled);
        require(image == expected);
        // Every read started at a byte the rules had to look at.
        require(!disk.furthest_read || *disk.furthest_read <= model.furthest_needed);
    }

    // Any 64 entries, negatives too, read back as they were written.
    cmos::RegisterImage written{};
    std::memcpy(written.data(), content.data(), std::min(content.size(), sizeof written));
    kit_test::MemoryDiskMachine blank_disk;
    require(!cmos::write_image(blank_disk, written, cmos::image_file_name).failed());
    cmos::RegisterImage back;
    require(!cmos::read_image(blank_disk, back).failed());
    require(back == written);
    require(blank_disk.open_handles == 0);
    return 0;
}
