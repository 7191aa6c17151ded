/*
 * Splits the command tail into words, reads hexadecimal numbers, appends bytes to a file through
 * DOS and ends the program with an exit code. append_screen builds its rows in memory and passes
 * them to append_to_file, which opens and closes the file on every call. The first DosError met
 * travels back as a return value, and finish turns it into the exit code.
 */
#include "tests/dos/helpers/helper.h"

#include "platform/dos/far_memory.h"

namespace dos_test {

Words command_words(DosMachine& machine)
{
    Words words;
    std::string_view tail = machine.command_tail();
    size_t at = 0;
    while (at < tail.size() && words.count < Words::capacity) {
        while (at < tail.size() && (tail[at] == ' ' || tail[at] == '\t')) ++at;
        size_t start = at;
        while (at < tail.size() && tail[at] != ' ' && tail[at] != '\t' && tail[at] != '\r') ++at;
        if (at > start) words.word[words.count++] = tail.substr(start, at - start);
        // Neither inner loop steps over a CR, so without this break the outer loop would stay on
        // it forever.
        if (at < tail.size() && tail[at] == '\r') break;
    }
    return words;
}

std::optional<uint16_t> parse_hex(std::string_view text)
{
    // Four digits fill the 16 bits; a fifth would push the first one out of value.
    if (text.empty() || text.size() > 4) return std::nullopt;
    uint16_t value = 0;
    for (char c : text) {
        uint16_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint16_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint16_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint16_t>(c - 'a' + 10);
        else
            return std::nullopt;
        value = static_cast<uint16_t>(value << 4 | digit);
    }
    return value;
}

platform::DosError append_to_file(DosMachine& machine, std::string_view name, std::span<const uint8_t> bytes)
{
    using platform::DosError;
    platform::DosResult<platform::FileHandle> opened = machine.open_file(name, platform::OpenAccess::write);
    if (opened.error == DosError::file_not_found) opened = machine.create_file(name);
    if (opened.error != DosError::none) return opened.error;
    platform::FileHandle handle = opened.value;
    // An opened file starts at position 0, so without this seek the write would replace its first
    // bytes.
    DosError error = machine.seek_file(handle, platform::SeekOrigin::end, 0).error;
    if (error == DosError::none) {
        platform::Transfer written = machine.write_file(handle, bytes);
        error = written.error;
        // DOS reports a full disk as a short count without an error, so the count is compared too.
        if (error == DosError::none && written.value != bytes.size()) error = DosError::write_fault;
    }
    DosError closed = machine.close_file(handle);
    // The close result counts only when seek and write succeeded, so the earliest error is
    // reported.
    return error != DosError::none ? error : closed;
}

platform::DosError append_screen(DosMachine& machine, std::string_view name, ScreenSource source,
                                 platform::Cursor cursor, uint8_t mode)
{
    constexpr int columns = 80;
    constexpr int rows = 25;
    static std::array<uint8_t, rows*(columns + 2)> screen;
    size_t at = 0;
    uint16_t offset = source.offset;
    for (int row = 0; row < rows; ++row) {
        // With stride 2 a row moves offset on by 160, so row 1 starts at source.offset + 160; the
        // cast wraps it within the segment.
        for (int column = 0; column < columns; ++column, offset = static_cast<uint16_t>(offset + source.stride))
            screen[at++] = platform::dos::far_read_byte(source.segment, offset);
        screen[at++] = '\r';
        screen[at++] = '\n';
    }
    TextLine tail;
    tail.add("CURSOR ").add_hex(cursor.row, 2).add(" ").add_hex(cursor.column, 2);
    tail.add(" MODE ").add_hex(mode, 2).end_line();
    platform::DosError error = append_to_file(machine, name, screen);
    if (error == platform::DosError::none) error = append_to_file(machine, name, tail.bytes());
    return error;
}

void finish(DosMachine& machine, platform::DosError error)
{
    // exit_program does not return, so the message below is written only for an error.
    if (error == platform::DosError::none) machine.exit_program(0);
    TextLine line;
    line.add("DOS error ").add_decimal(static_cast<uint16_t>(error)).end_line();
    machine.write_standard_output(line.text());
    machine.exit_program(1);
}

void usage(DosMachine& machine, std::string_view text)
{
    machine.write_standard_output(text);
    machine.write_standard_output("\r\n");
    machine.exit_program(2);
}

} // namespace dos_test
