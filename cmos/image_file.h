#pragma once
// The CMOS image file: 64 decimal numbers, one a line, ended by CR LF, for
// registers 0 to 63. One writer and one reader serve both programs.
#include <array>
#include <cstdint>
#include <string_view>

#include "cmos/errors.h"
#include "cmos/registers.h"
#include "platform/machine.h"

namespace cmos {

constexpr std::string_view image_file_name = "conf.sav";
// Registers 64 to 127, in the same layout, where the chip has them.
constexpr std::string_view upper_image_file_name = "confhi.sav";

// Reads the numbers of an image file one at a time, by the reading rules.
// At most one is open; close() is safe to call on every way out.
class ImageReader {
public:
    explicit ImageReader(platform::Machine& machine) : machine_(machine) {}
    ~ImageReader() { close(); }
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    Error open(std::string_view name = image_file_name);
    Error next(int16_t& number);
    void close();

private:
    static constexpr int end_of_file = -1; // the end of the bytes, a 1Ah byte or a failed read

    int peek();
    void skip(); // past the byte peek() gave
    void consume_line_end(); // a CR, and the LF directly after it

    platform::Machine& machine_;
    platform::FileHandle handle_ = 0;
    bool open_ = false;
    bool ended_ = false;  // nothing more comes from the file
    Error failure_{};     // why a read ended the file early
    std::array<uint8_t, 64> buffer_{};
    uint16_t length_ = 0;
    uint16_t position_ = 0;
};

// Opens the file, reads 64 numbers into the image, closes it. A failed read
// leaves the entries read so far and the others as they were.
Error read_image(platform::Machine& machine, BankEntries image, std::string_view name = image_file_name);

// Writes the 64 entries to a new file of this name, replacing any file of
// that name (plain write, no safety net: the caller decides where).
Error write_image(platform::Machine& machine, const RegisterImage& image, std::string_view name);
// The same into a file the caller has just created, which is closed after.
Error write_image(platform::Machine& machine, platform::FileHandle handle, const RegisterImage& image);

} // namespace cmos
