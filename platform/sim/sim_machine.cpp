#include "platform/sim/sim_machine.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace platform::sim {

namespace {

constexpr uint16_t cmos_index_port = 0x70;
constexpr uint16_t cmos_data_port = 0x71;
constexpr uint16_t ring_start = 0x1E;
constexpr uint16_t ring_end = 0x3E; // 16 words, one always free: 15 keystrokes
constexpr uint64_t microseconds_per_second = 1'000'000;

// Ticks come from the PIT's channel 0 dividing its input by 65536.
constexpr uint64_t ticks_at(uint64_t microseconds)
{
    return microseconds * pit_input_hz / (65536ull * microseconds_per_second);
}
constexpr uint64_t microseconds_at_tick(uint64_t tick)
{
    return (tick * 65536ull * microseconds_per_second + pit_input_hz - 1) / pit_input_hz;
}

std::string upper(std::string_view name)
{
    std::string result(name);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

bool valid_name(std::string_view name)
{
    if (name.empty() || name.size() > 12) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || static_cast<unsigned char>(c) < 0x20;
    });
}

} // namespace

struct SimMachine::OpenFile {
    std::fstream stream;
    OpenAccess access;
    std::filesystem::path path;
};

uint16_t Driver::write_standard_output(SimMachine&, std::string_view text)
{
    return static_cast<uint16_t>(text.size());
}

SimMachine::SimMachine(std::filesystem::path directory) : directory_(std::move(directory))
{
    put_bda_word(bda::keyboard_buffer_start, ring_start);
    put_bda_word(bda::keyboard_buffer_end, ring_end);
    put_bda_word(bda::keyboard_buffer_head, ring_start);
    put_bda_word(bda::keyboard_buffer_tail, ring_start);
    bios_data_[bda::keyboard_flags_3] = bda::enhanced_keyboard;
    screen_.fill(' ');
}

SimMachine::~SimMachine() = default;

void SimMachine::note(TraceEntry::Kind kind, uint16_t port, uint8_t value)
{
    trace_.push_back(TraceEntry{kind, port, value});
}

void SimMachine::put_bda_word(uint16_t offset, uint16_t value)
{
    bios_data_[offset] = static_cast<uint8_t>(value);
    bios_data_[offset + 1u] = static_cast<uint8_t>(value >> 8);
}

uint8_t SimMachine::read_port(uint16_t port)
{
    uint8_t value = 0xFF; // an open bus
    if (port == cmos_data_port) value = chip_.read_data();
    note(TraceEntry::Kind::port_read, port, value);
    return value;
}

void SimMachine::write_port(uint16_t port, uint8_t value)
{
    note(TraceEntry::Kind::port_write, port, value);
    if (port == cmos_index_port) chip_.write_index(value);
    if (port == cmos_data_port) chip_.write_data(value);
    if (port_write_observer) port_write_observer(*this, port, value);
}

uint8_t SimMachine::bios_data_byte(uint16_t offset)
{
    if (offset >= bda::tick_count && offset < bda::tick_count + 4) {
        uint32_t now = ticks();
        return static_cast<uint8_t>(now >> (8 * (offset - bda::tick_count)));
    }
    return bios_data_[offset & 0xFF];
}

uint16_t SimMachine::bios_data_word(uint16_t offset)
{
    return static_cast<uint16_t>(bios_data_byte(offset) | bios_data_byte(static_cast<uint16_t>(offset + 1)) << 8);
}

// --- video ---

void SimMachine::set_video_mode(uint8_t mode)
{
    note(TraceEntry::Kind::screen);
    video_mode_ = mode;
    screen_.fill(' ');
    cursor_ = Cursor{};
    ++screen_version_;
}

void SimMachine::set_cursor(Cursor position)
{
    note(TraceEntry::Kind::screen);
    cursor_.row = std::min<uint8_t>(position.row, rows - 1);
    cursor_.column = std::min<uint8_t>(position.column, columns - 1);
    ++screen_version_;
}

void SimMachine::write_character(uint8_t code)
{
    note(TraceEntry::Kind::screen);
    screen_[static_cast<size_t>(cursor_.row * columns + cursor_.column)] = code;
    ++screen_version_;
}

void SimMachine::scroll_up(Window window, uint8_t lines)
{
    note(TraceEntry::Kind::screen);
    if (scroll_observer) scroll_observer(*this, window, lines);
    int height = window.bottom - window.top + 1;
    if (lines == 0 || lines >= height) lines = static_cast<uint8_t>(height);
    for (int row = window.top; row <= window.bottom; ++row) {
        int source = row + lines;
        for (int column = window.left; column <= window.right; ++column) {
            screen_[static_cast<size_t>(row * columns + column)] =
                source <= window.bottom ? screen_[static_cast<size_t>(source * columns + column)] : ' ';
        }
    }
    ++screen_version_;
}

std::string SimMachine::screen_row(int row) const
{
    auto start = screen_.begin() + row * columns;
    return std::string(start, start + columns);
}

// --- keyboard ---

uint16_t SimMachine::ring_next(uint16_t offset) const
{
    offset = static_cast<uint16_t>(offset + 2);
    return offset >= ring_end ? ring_start : offset;
}

void SimMachine::press_key(KeystrokeWord word)
{
    ++key_presses_;
    uint16_t tail = bios_data_word(bda::keyboard_buffer_tail);
    uint16_t next = ring_next(tail);
    if (next == bios_data_word(bda::keyboard_buffer_head)) return; // full: the BIOS beeps and drops it
    put_bda_word(tail, word);
    put_bda_word(bda::keyboard_buffer_tail, next);
}

void SimMachine::press_key_alone() { ++key_presses_; }

int SimMachine::buffered_keystrokes() const
{
    uint16_t head = static_cast<uint16_t>(bios_data_[bda::keyboard_buffer_head] | bios_data_[bda::keyboard_buffer_head + 1] << 8);
    uint16_t tail = static_cast<uint16_t>(bios_data_[bda::keyboard_buffer_tail] | bios_data_[bda::keyboard_buffer_tail + 1] << 8);
    return ((tail - head + (ring_end - ring_start)) % (ring_end - ring_start)) / 2;
}

void SimMachine::set_enhanced_keyboard(bool enhanced)
{
    if (enhanced)
        bios_data_[bda::keyboard_flags_3] |= bda::enhanced_keyboard;
    else
        bios_data_[bda::keyboard_flags_3] &= static_cast<uint8_t>(~bda::enhanced_keyboard);
}

bool SimMachine::enhanced_keyboard() const { return (bios_data_[bda::keyboard_flags_3] & bda::enhanced_keyboard) != 0; }

namespace {

// What the old service (00h/01h) of an enhanced BIOS makes of a stored
// keystroke: nothing for the keys an 84-key keyboard lacks, else the
// keystroke with the grey-key prefix E0h turned into 00h.
std::optional<KeystrokeWord> old_form(KeystrokeWord word)
{
    uint8_t scan = static_cast<uint8_t>(word >> 8);
    uint8_t code = static_cast<uint8_t>(word);
    if (scan > 0x84 || code == 0xF0) return std::nullopt;
    if (scan == 0xE0) {
        if (code == 0x0D) return 0x1C0D; // keypad Enter
        if (code == 0x2F) return 0x352F; // keypad slash
    }
    if (code == 0xE0) return static_cast<KeystrokeWord>(word & 0xFF00);
    return word;
}

KeystrokeWord extended_form(KeystrokeWord word)
{
    return (word & 0xFF) == 0xF0 ? static_cast<KeystrokeWord>(word & 0xFF00) : word;
}

} // namespace

std::optional<KeystrokeWord> SimMachine::keystroke_status(KeyService service)
{
    for (;;) {
        uint16_t head = bios_data_word(bda::keyboard_buffer_head);
        if (head == bios_data_word(bda::keyboard_buffer_tail)) return std::nullopt;
        KeystrokeWord word = bios_data_word(head);
        if (service == KeyService::extended_service) return extended_form(word);
        if (auto old = old_form(word)) return old;
        put_bda_word(bda::keyboard_buffer_head, ring_next(head)); // no old form: dropped
    }
}

KeystrokeWord SimMachine::read_keystroke(KeyService service)
{
    // Blocks as the BIOS does, but never forever: a test that forgot a key
    // is stopped by its driver.
    for (;;) {
        if (auto word = keystroke_status(service)) {
            put_bda_word(bda::keyboard_buffer_head, ring_next(bios_data_word(bda::keyboard_buffer_head)));
            return *word;
        }
        idle();
    }
}

void SimMachine::set_typematic(uint8_t delay_code, uint8_t rate_code)
{
    ++typematic_calls_;
    restore_typematic(delay_code, rate_code);
}

void SimMachine::restore_typematic(uint8_t delay_code, uint8_t rate_code)
{
    typematic_delay_ = delay_code & 0x03;
    typematic_rate_ = rate_code & 0x1F;
}

void SimMachine::set_arguments(const std::vector<std::string>& words)
{
    command_tail_.clear();
    for (const std::string& word : words) {
        command_tail_ += " \"";
        for (char c : word)
            if (c != '"') command_tail_ += c; // the quotes would be dropped anyway
        command_tail_ += '"';
    }
}

// --- time and tones ---

uint32_t SimMachine::ticks()
{
    return static_cast<uint32_t>((ticks_at(microseconds_) + tick_count_offset_) % ticks_per_day);
}

void SimMachine::set_tick_count(uint32_t ticks_since_midnight)
{
    uint64_t elapsed = ticks_at(microseconds_) % ticks_per_day;
    tick_count_offset_ = (ticks_since_midnight % ticks_per_day + ticks_per_day - elapsed) % ticks_per_day;
}

void SimMachine::advance_microseconds(uint64_t microseconds)
{
    uint64_t target = microseconds_ + microseconds;
    while (microseconds_ < target) {
        // Step tick by tick so that a tone ends exactly on its tick.
        microseconds_ = std::min(target, microseconds_at_tick(ticks_at(microseconds_) + 1));
        while (chip_seconds_ < microseconds_ / microseconds_per_second) {
            ++chip_seconds_;
            chip_.tick_second();
        }
        if (tone_end_tick_ && ticks_at(microseconds_) >= *tone_end_tick_) {
            tones_.back().end_tick = ticks();
            tone_end_tick_.reset();
            write_port(0x61, 0x00); // the timer hook closes the speaker gate
        }
    }
}

void SimMachine::advance_ticks(uint32_t count)
{
    advance_microseconds(microseconds_at_tick(ticks_at(microseconds_) + count) - microseconds_);
}

void SimMachine::start_tone(uint16_t divisor, uint16_t duration_ticks)
{
    pit_divisor_ = divisor;
    write_port(0x43, 0xB6); // channel 2, low then high byte, square wave
    write_port(0x42, static_cast<uint8_t>(divisor));
    write_port(0x42, static_cast<uint8_t>(divisor >> 8));
    write_port(0x61, 0x03); // gate and speaker on
    uint32_t now = ticks();
    tones_.push_back(ToneRecord{divisor ? (pit_input_hz + divisor / 2) / divisor : 0, now, 0});
    tone_end_tick_ = ticks_at(microseconds_) + duration_ticks;
}

void SimMachine::idle()
{
    if (driver_)
        driver_->idle(*this);
    else
        advance_ticks(1);
}

// --- files ---

std::optional<std::filesystem::path> SimMachine::find(std::string_view name) const
{
    std::string wanted = upper(name);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
        if (upper(entry.path().filename().string()) == wanted) return entry.path();
    }
    return std::nullopt;
}

DosError SimMachine::check_disk(bool writing) const
{
    if (disk_condition_ == DiskCondition::not_ready) return DosError::drive_not_ready;
    if (writing && disk_condition_ == DiskCondition::write_protected) return DosError::write_protected;
    return DosError::none;
}

// DOS keeps 20 handles a program, five of them taken by the standard devices.
constexpr size_t open_file_limit = 15;
constexpr FileHandle first_file_handle = 5;

DosError SimMachine::add_file(const std::filesystem::path& path, OpenAccess access, std::ios::openmode mode,
                              FileHandle& handle)
{
    if (files_.size() >= open_file_limit) return DosError::too_many_open_files;
    auto file = std::make_unique<OpenFile>();
    file->stream.open(path, mode | std::ios::binary);
    if (!file->stream) return DosError::access_denied;
    file->access = access;
    file->path = path;
    handle = first_file_handle;
    while (files_.count(handle)) ++handle;
    files_[handle] = std::move(file);
    return DosError::none;
}

DosError SimMachine::create_file(std::string_view name, FileHandle& handle)
{
    note(TraceEntry::Kind::file);
    if (!valid_name(name)) return DosError::path_not_found;
    if (DosError error = check_disk(true); error != DosError::none) return error;
    std::filesystem::path path = find(name).value_or(directory_ / upper(name));
    return add_file(path, OpenAccess::read_write, std::ios::in | std::ios::out | std::ios::trunc, handle);
}

DosError SimMachine::open_file(std::string_view name, OpenAccess access, FileHandle& handle)
{
    note(TraceEntry::Kind::file);
    if (!valid_name(name)) return DosError::path_not_found;
    if (DosError error = check_disk(access != OpenAccess::read); error != DosError::none) return error;
    auto path = find(name);
    if (!path) return DosError::file_not_found;
    if (std::filesystem::is_directory(*path)) return DosError::access_denied;
    std::ios::openmode mode = std::ios::in;
    if (access != OpenAccess::read) mode |= std::ios::out;
    return add_file(*path, access, mode, handle);
}

DosError SimMachine::close_file(FileHandle handle)
{
    note(TraceEntry::Kind::file);
    auto it = files_.find(handle);
    if (it == files_.end()) return DosError::invalid_handle;
    bool written = it->second->access != OpenAccess::read;
    std::filesystem::path path = it->second->path;
    files_.erase(it);
    if (written && written_file_closed_observer) written_file_closed_observer(path);
    return DosError::none;
}

Transfer SimMachine::read_file(FileHandle handle, std::span<uint8_t> buffer)
{
    note(TraceEntry::Kind::file);
    auto it = files_.find(handle);
    if (it == files_.end() || it->second->access == OpenAccess::write) return Transfer{0, DosError::invalid_handle};
    if (DosError error = check_disk(false); error != DosError::none) return Transfer{0, error};
    auto& stream = it->second->stream;
    stream.clear();
    stream.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    auto count = static_cast<uint16_t>(stream.gcount());
    stream.clear();
    return Transfer{count, DosError::none};
}

Transfer SimMachine::write_file(FileHandle handle, std::span<const uint8_t> bytes)
{
    note(TraceEntry::Kind::file);
    auto it = files_.find(handle);
    if (it == files_.end() || it->second->access == OpenAccess::read) return Transfer{0, DosError::access_denied};
    if (DosError error = check_disk(true); error != DosError::none) return Transfer{0, error};
    auto& stream = it->second->stream;
    stream.clear();
    if (bytes.empty()) {
        // A write of zero bytes cuts the file at the current position.
        auto position = static_cast<uintmax_t>(stream.tellp());
        stream.flush();
        std::error_code error;
        std::filesystem::resize_file(it->second->path, position, error);
        return Transfer{0, error ? DosError::access_denied : DosError::none};
    }
    size_t count = bytes.size();
    if (disk_condition_ == DiskCondition::full) {
        count = std::min<size_t>(count, disk_free_bytes_);
        disk_free_bytes_ -= static_cast<uint32_t>(count);
    }
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(count));
    stream.flush();
    return Transfer{static_cast<uint16_t>(count), DosError::none};
}

DosError SimMachine::delete_file(std::string_view name)
{
    note(TraceEntry::Kind::file);
    if (!valid_name(name)) return DosError::path_not_found;
    if (DosError error = check_disk(true); error != DosError::none) return error;
    auto path = find(name);
    if (!path) return DosError::file_not_found;
    std::error_code error;
    if (!std::filesystem::remove(*path, error)) return DosError::access_denied;
    return DosError::none;
}

DosError SimMachine::seek_file(FileHandle handle, SeekOrigin origin, int32_t offset, uint32_t& position)
{
    note(TraceEntry::Kind::file);
    auto it = files_.find(handle);
    if (it == files_.end()) return DosError::invalid_handle;
    auto& stream = it->second->stream;
    stream.clear();
    std::ios::seekdir direction = origin == SeekOrigin::start ? std::ios::beg
                                  : origin == SeekOrigin::current ? std::ios::cur
                                                                  : std::ios::end;
    stream.seekg(offset, direction);
    auto where = stream.tellg();
    stream.seekp(where);
    position = static_cast<uint32_t>(where);
    return DosError::none;
}

DosError SimMachine::rename_file(std::string_view from, std::string_view to)
{
    note(TraceEntry::Kind::file);
    if (!valid_name(from) || !valid_name(to)) return DosError::path_not_found;
    if (DosError error = check_disk(true); error != DosError::none) return error;
    auto source = find(from);
    if (!source) return DosError::file_not_found;
    if (find(to)) return DosError::access_denied; // the new name is taken, even by the file itself
    std::error_code error;
    std::filesystem::rename(*source, directory_ / upper(to), error);
    return error ? DosError::access_denied : DosError::none;
}

DosError SimMachine::file_attributes(std::string_view name, uint8_t& attributes)
{
    note(TraceEntry::Kind::file);
    if (!valid_name(name)) return DosError::path_not_found;
    if (DosError error = check_disk(false); error != DosError::none) return error;
    auto path = find(name);
    if (!path) return DosError::file_not_found;
    std::error_code error;
    auto status = std::filesystem::status(*path, error);
    if (error) return DosError::access_denied;
    attributes = std::filesystem::is_directory(status) ? file_attribute::directory : file_attribute::archive;
    if ((status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none)
        attributes |= file_attribute::read_only;
    return DosError::none;
}

// The BIOS teletype that DOS's console device writes through: CR, LF, BS
// and BEL act, other codes are shown; the whole screen scrolls at the bottom.
void SimMachine::teletype(uint8_t code)
{
    switch (code) {
    case '\r': cursor_.column = 0; break;
    case '\b':
        if (cursor_.column > 0) --cursor_.column;
        break;
    case 0x07: break;
    case '\n':
        if (cursor_.row == rows - 1)
            scroll_up(Window{}, 1);
        else
            ++cursor_.row;
        break;
    default:
        write_character(code);
        if (++cursor_.column == columns) {
            cursor_.column = 0;
            teletype('\n');
        }
    }
    ++screen_version_;
}

uint16_t SimMachine::write_standard_output(std::string_view text)
{
    standard_output_.append(text);
    if (!standard_output_redirected_)
        for (char c : text) teletype(static_cast<uint8_t>(c));
    if (driver_) return driver_->write_standard_output(*this, text);
    return static_cast<uint16_t>(text.size());
}

void SimMachine::set_disk_condition(DiskCondition condition, uint32_t free_bytes)
{
    disk_condition_ = condition;
    disk_free_bytes_ = free_bytes;
}

void SimMachine::exit_program(uint8_t exit_code)
{
    files_.clear();
    if (tone_end_tick_) {
        tones_.back().end_tick = ticks();
        tone_end_tick_.reset();
    }
    throw ProgramEnd{exit_code};
}

} // namespace platform::sim
