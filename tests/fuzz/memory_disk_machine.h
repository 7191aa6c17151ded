#pragma once
// A machine with one file held in memory and nothing else: the image file
// code on a disk whose every answer a test or the fuzzer chooses (an open
// that fails with any code, reads cut short, a read that fails at an offset).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/machine.h"

namespace kit_test {

class MemoryDiskMachine final : public platform::Machine {
public:
    using DosError = platform::DosError;

    std::vector<uint8_t> file;                // the one file, whatever name is asked for
    DosError open_error = DosError::none;     // what opening for reading answers
    std::optional<uint32_t> read_error_at;    // a read from this offset on fails ...
    DosError read_error = DosError::drive_not_ready; // ... with this code
    uint16_t read_chunk = 0xFFFF;             // most bytes one read hands back
    DosError write_error = DosError::none;    // what every write answers
    DosError close_error = DosError::none;    // what closing answers (the file is closed all the same)
    std::optional<uint32_t> furthest_read;    // the highest offset a read started at
    int open_handles = 0;

    platform::DosResult<platform::FileHandle> create_file(std::string_view) override
    {
        file.clear();
        return opened();
    }
    platform::DosResult<platform::UniqueFile> create_unique_file() override { return {{}, DosError::access_denied}; }
    platform::DosResult<platform::FileHandle> open_file(std::string_view, platform::OpenAccess) override
    {
        if (open_error != DosError::none) return {0, open_error};
        return opened();
    }
    DosError close_file(platform::FileHandle handle) override
    {
        if (handle != our_handle || open_handles == 0) return DosError::invalid_handle;
        --open_handles;
        return close_error;
    }
    platform::Transfer read_file(platform::FileHandle handle, std::span<uint8_t> buffer) override
    {
        if (handle != our_handle || open_handles == 0) return {0, DosError::invalid_handle};
        furthest_read = std::max(furthest_read.value_or(0), position_);
        if (read_error_at && position_ >= *read_error_at) return {0, read_error};
        uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(file.size()), read_error_at.value_or(UINT32_MAX));
        uint32_t count = std::min<uint32_t>({static_cast<uint32_t>(buffer.size()), read_chunk,
                                             end > position_ ? end - position_ : 0});
        std::copy_n(file.begin() + position_, count, buffer.begin());
        position_ += count;
        return {static_cast<uint16_t>(count), DosError::none};
    }
    platform::Transfer write_file(platform::FileHandle handle, std::span<const uint8_t> bytes) override
    {
        if (handle != our_handle || open_handles == 0) return {0, DosError::invalid_handle};
        if (write_error != DosError::none) return {0, write_error};
        file.resize(position_);
        file.insert(file.end(), bytes.begin(), bytes.end());
        position_ = static_cast<uint32_t>(file.size());
        return {static_cast<uint16_t>(bytes.size()), DosError::none};
    }
    DosError delete_file(std::string_view) override { return DosError::access_denied; }
    platform::DosResult<uint32_t> seek_file(platform::FileHandle, platform::SeekOrigin, int32_t) override
    {
        return {0, DosError::invalid_function};
    }
    DosError rename_file(std::string_view, std::string_view) override { return DosError::access_denied; }
    platform::DosResult<uint8_t> file_attributes(std::string_view) override { return {0, DosError::file_not_found}; }

    // Nothing but the file services is used here.
    uint8_t read_port(uint16_t) override { std::abort(); }
    void write_port(uint16_t, uint8_t) override { std::abort(); }
    uint8_t bios_data_byte(uint16_t) override { std::abort(); }
    uint16_t bios_data_word(uint16_t) override { std::abort(); }
    uint8_t video_mode() override { std::abort(); }
    void set_video_mode(uint8_t) override { std::abort(); }
    void set_cursor(platform::Cursor) override { std::abort(); }
    platform::Cursor cursor() override { std::abort(); }
    void write_character(uint8_t) override { std::abort(); }
    void scroll_up(platform::Window, uint8_t) override { std::abort(); }
    uint8_t screen_rows() override { std::abort(); }
    std::optional<platform::KeystrokeWord> keystroke_status(platform::KeyService) override { std::abort(); }
    platform::KeystrokeWord read_keystroke(platform::KeyService) override { std::abort(); }
    void set_typematic(uint8_t, uint8_t) override { std::abort(); }
    uint16_t key_presses() override { std::abort(); }
    uint32_t ticks() override { std::abort(); }
    void start_tone(uint16_t, uint16_t) override { std::abort(); }
    bool tone_sounding() override { std::abort(); }
    void idle() override { std::abort(); }
    uint16_t write_standard_output(std::string_view) override { std::abort(); }
    std::string_view command_tail() override { std::abort(); }
    uint16_t code_segment() override { std::abort(); }
    [[noreturn]] void exit_to_dos(uint8_t) override { std::abort(); }

private:
    static constexpr platform::FileHandle our_handle = 5;

    platform::DosResult<platform::FileHandle> opened()
    {
        if (open_handles != 0) return {0, DosError::too_many_open_files}; // one file at a time
        ++open_handles;
        position_ = 0;
        return {our_handle};
    }

    uint32_t position_ = 0;
};

} // namespace kit_test
