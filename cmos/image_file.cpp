#include "cmos/image_file.h"

#include <span>

#include "cmos/number_text.h"

namespace cmos {

namespace {

constexpr uint8_t blank = 0x20;
constexpr uint8_t comma = 0x2C;
constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t line_feed = 0x0A;
constexpr uint8_t end_of_file_byte = 0x1A; // ends the file as the end of its bytes does
constexpr uint8_t zero_byte = 0x00;

// Opening for reading reports a missing file for everything but a missing
// path, a refused access and a failing device.
Error open_error(platform::DosError code)
{
    Error error = error_from_dos(code);
    switch (error.number) {
    case error::path_not_found.number:
    case error::permission_denied.number:
    case error::path_file_access.number:
    case error::disk_not_ready.number:
    case error::disk_media.number:
    case error::device_io.number: return error;
    default: return error::file_not_found;
    }
}

// Collects the written lines and hands them to DOS a buffer at a time; the
// first failure sticks and every later write is skipped.
class LineWriter {
public:
    LineWriter(platform::Machine& machine, platform::FileHandle handle) : machine_(machine), handle_(handle) {}

    void line(int16_t value)
    {
        if (length_ + longest_line > buffer_.size()) (void)flush(); // a failure sticks for the last flush
        uint16_t magnitude = static_cast<uint16_t>(value < 0 ? -static_cast<int32_t>(value) : value);
        if (value < 0) buffer_[length_++] = '-';
        std::array<uint8_t, 5> digits{};
        size_t count = 0;
        do {
            digits[count++] = static_cast<uint8_t>('0' + magnitude % 10);
            magnitude = static_cast<uint16_t>(magnitude / 10);
        } while (magnitude != 0);
        while (count != 0) buffer_[length_++] = digits[--count];
        buffer_[length_++] = carriage_return;
        buffer_[length_++] = line_feed;
    }

    Error flush()
    {
        if (length_ != 0 && !failure_.failed()) {
            platform::Transfer written = machine_.write_file(handle_, std::span<const uint8_t>(buffer_.data(), length_));
            if (written.error != platform::DosError::none)
                failure_ = error_from_dos(written.error);
            else if (written.value < length_)
                failure_ = error::disk_full;
        }
        length_ = 0;
        return failure_;
    }

private:
    static constexpr size_t longest_line = 8; // "-32768" CR LF

    platform::Machine& machine_;
    platform::FileHandle handle_;
    std::array<uint8_t, 64> buffer_{};
    size_t length_ = 0;
    Error failure_{};
};

} // namespace

Error ImageReader::open(std::string_view name)
{
    close();
    platform::DosResult<platform::FileHandle> opened = machine_.open_file(name, platform::OpenAccess::read);
    if (opened.error != platform::DosError::none) return open_error(opened.error);
    handle_ = opened.value;
    open_ = true;
    ended_ = false;
    failure_ = error::none;
    length_ = 0;
    position_ = 0;
    return error::none;
}

void ImageReader::close()
{
    if (!open_) return;
    open_ = false;
    (void)machine_.close_file(handle_); // nothing was written: nothing to lose
}

// The next byte, read from the file only when it is needed.
int ImageReader::peek()
{
    if (position_ == length_ && !ended_) {
        platform::Transfer read = machine_.read_file(handle_, buffer_);
        position_ = 0;
        length_ = read.error == platform::DosError::none ? read.value : 0;
        if (read.error != platform::DosError::none) failure_ = error_from_dos(read.error);
        if (length_ == 0) ended_ = true;
    }
    if (position_ == length_) return end_of_file;
    uint8_t byte = buffer_[position_];
    if (byte == end_of_file_byte) {
        // Whatever follows the end byte never counts.
        ended_ = true;
        length_ = position_;
        return end_of_file;
    }
    return byte;
}

void ImageReader::skip()
{
    if (position_ != length_) ++position_;
}

void ImageReader::consume_line_end()
{
    skip();
    if (peek() == line_feed) skip();
}

Error ImageReader::next(int16_t& number)
{
    if (!open_) return error::bad_file_number;
    int byte = peek();
    while (byte == blank) {
        skip();
        byte = peek();
    }
    if (byte == end_of_file) return failure_.failed() ? failure_ : error::input_past_end;

    // The text runs to a blank, a comma or a CR. A line feed does not end it,
    // nor does a CR straight after a line feed, so a file of LF-ended lines
    // reads as one long number.
    NumberText text;
    bool after_line_feed = false;
    for (;;) {
        byte = peek();
        if (byte == end_of_file || byte == blank || byte == comma) break;
        if (byte == carriage_return && !after_line_feed) break;
        skip();
        after_line_feed = byte == line_feed;
        if (byte != zero_byte && byte != carriage_return) text.add(static_cast<char>(byte));
    }

    if (byte == comma) {
        skip();
    } else if (byte == carriage_return) {
        consume_line_end();
    } else if (byte == blank) {
        while (peek() == blank) skip();
        byte = peek();
        if (byte == comma)
            skip();
        else if (byte == carriage_return)
            consume_line_end();
    }
    if (failure_.failed()) return failure_;
    return text.value(number);
}

Error read_image(platform::Machine& machine, BankEntries image, std::string_view name)
{
    ImageReader reader(machine);
    if (Error error = reader.open(name); error.failed()) return error;
    for (int16_t& entry : image) {
        int16_t number = 0;
        if (Error error = reader.next(number); error.failed()) return error;
        entry = number;
    }
    return error::none;
}

Error write_image(platform::Machine& machine, const RegisterImage& image, std::string_view name)
{
    // Creating cuts an existing file to nothing, so no old byte outlives it.
    platform::DosResult<platform::FileHandle> created = machine.create_file(name);
    if (created.error != platform::DosError::none) return error_from_dos(created.error);
    return write_image(machine, created.value, image);
}

Error write_image(platform::Machine& machine, platform::FileHandle handle, const RegisterImage& image)
{
    LineWriter writer(machine, handle);
    for (int16_t entry : image) writer.line(entry);
    Error error = writer.flush();
    platform::DosError closed = machine.close_file(handle);
    if (!error.failed() && closed != platform::DosError::none) error = error_from_dos(closed);
    return error;
}

} // namespace cmos
