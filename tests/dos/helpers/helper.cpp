#include "tests/dos/helpers/helper.h"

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
        if (at < tail.size() && tail[at] == '\r') break;
    }
    return words;
}

std::optional<uint16_t> parse_hex(std::string_view text)
{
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
    platform::FileHandle handle = 0;
    DosError error = machine.open_file(name, platform::OpenAccess::write, handle);
    if (error == DosError::file_not_found) error = machine.create_file(name, handle);
    if (error != DosError::none) return error;
    uint32_t position = 0;
    error = machine.seek_file(handle, platform::SeekOrigin::end, 0, position);
    if (error == DosError::none) {
        platform::Transfer written = machine.write_file(handle, bytes);
        error = written.error;
        if (error == DosError::none && written.count != bytes.size()) error = DosError::write_fault;
    }
    DosError closed = machine.close_file(handle);
    return error != DosError::none ? error : closed;
}

void finish(DosMachine& machine, platform::DosError error)
{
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
