// INT 21h and its neighbours, answered by the simulated machine's DOS
// services, and DOS 3's critical-error path through the program's own
// INT 24h handler.
#include <algorithm>
#include <vector>

#include "platform/cpu/runner.h"
#include "platform/service_numbers.h"

namespace platform::cpu {

namespace {

// The version a program is told. The kit needs only DOS 2.10, but what the
// runner serves follows DOS 3: a critical error offers the answer "fail"
// (AH's allowed answers at INT 24h entry, error 83 back to the caller),
// which a DOS 2 never does, and the loader leaves the program's path after
// its environment. Told a DOS 3, a program answers INT 24h as it would
// there; 3.30 stands for any DOS 3.
constexpr uint16_t dos_version = 0x1E03; // AL major, AH minor

constexpr uint8_t boot_drive = 2; // C:

// AH at INT 24h entry.
namespace critical_flags {
constexpr uint8_t writing = 0x01;
constexpr uint8_t directory_area = 0x04; // bits 1-2 = 10b
constexpr uint8_t data_area = 0x06;      // bits 1-2 = 11b
constexpr uint8_t fail_allowed = 0x08;
constexpr uint8_t retry_allowed = 0x10;
constexpr uint8_t ignore_allowed = 0x20;
} // namespace critical_flags

enum class CriticalAnswer : uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };

// DOS 3's rules: an answer that is not allowed becomes fail, and a fail
// that is not allowed becomes abort.
CriticalAnswer effective_answer(uint8_t answer, uint8_t allowed)
{
    auto given = static_cast<CriticalAnswer>(answer > 3 ? 2 : answer);
    if (given == CriticalAnswer::ignore && !(allowed & critical_flags::ignore_allowed)) given = CriticalAnswer::fail;
    if (given == CriticalAnswer::retry && !(allowed & critical_flags::retry_allowed)) given = CriticalAnswer::fail;
    if (given == CriticalAnswer::fail && !(allowed & critical_flags::fail_allowed)) given = CriticalAnswer::abort;
    return given;
}

bool critical(DosError error)
{
    auto code = static_cast<uint16_t>(error);
    return code >= static_cast<uint16_t>(DosError::write_protected) && code <= static_cast<uint16_t>(DosError::general_failure);
}

constexpr Register saved_registers[] = {Register::ax, Register::bx, Register::cx, Register::dx, Register::si,
                                        Register::di, Register::bp, Register::ds, Register::es};

} // namespace

std::string Runner::guest_string(uint16_t segment, uint16_t offset, char terminator, size_t most) const
{
    std::string text;
    for (size_t index = 0; index < most; ++index) {
        char c = static_cast<char>(memory_.byte(segment, static_cast<uint16_t>(offset + index)));
        if (c == terminator) return text;
        text += c;
    }
    return text;
}

void Runner::dos_service()
{
    uint8_t function = cpu_.high(Register::ax);
    uint8_t al = cpu_.low(Register::ax);
    switch (function) {
    case dos_function::print_string:
        (void)machine_.write_standard_output(guest_string(cpu_.get(Register::ds), cpu_.get(Register::dx), '$', 0xFFFF));
        cpu_.set(Register::ax, static_cast<uint16_t>(0x0900 | '$'));
        return;
    case dos_function::set_interrupt_vector:
        memory_.set_vector(al, {cpu_.get(Register::ds), cpu_.get(Register::dx)});
        return;
    case dos_function::get_version:
        cpu_.set(Register::ax, dos_version);
        cpu_.set(Register::bx, 0);
        cpu_.set(Register::cx, 0);
        return;
    case dos_function::get_interrupt_vector:
        cpu_.set(Register::bx, memory_.vector(al).offset);
        cpu_.set(Register::es, memory_.vector(al).segment);
        return;
    case dos_function::exit_program: end_program(al);
    case dos_function::get_return_code: cpu_.set(Register::ax, 0); return; // no program ran before
    default:
        if ((function >= dos_function::create_file && function <= dos_function::file_attributes) ||
            function == dos_function::rename_file || function == dos_function::create_unique_file) {
            file_service(function);
            return;
        }
        unserved(vector::dos);
    }
}

// The carry flag and AX as the caller gets them; a critical error goes to
// the program's INT 24h handler first.
void Runner::dos_result(DosError error, std::optional<uint16_t> ax)
{
    if (critical(error)) {
        critical_error(error, cpu_.high(Register::ax));
        return;
    }
    set_caller_flag(flag::carry, error != DosError::none);
    if (error != DosError::none)
        cpu_.set(Register::ax, static_cast<uint16_t>(error));
    else if (ax)
        cpu_.set(Register::ax, *ax);
}

void Runner::file_service(uint8_t function)
{
    uint16_t ds = cpu_.get(Register::ds), dx = cpu_.get(Register::dx);
    uint16_t bx = cpu_.get(Register::bx), cx = cpu_.get(Register::cx);
    uint8_t al = cpu_.low(Register::ax);
    // One byte more than a name may have: a name without its NUL there is too long.
    auto name = [&] { return guest_string(ds, dx, '\0', longest_dos_name + 1); };
    switch (function) {
    case dos_function::create_file:
    case dos_function::open_file: {
        DosResult<FileHandle> opened = function == dos_function::create_file ? machine_.create_file(name())
                                       : (al & 0x07) > 2 ? DosResult<FileHandle>{0, DosError::invalid_access_code}
                                                         : machine_.open_file(name(), static_cast<OpenAccess>(al & 0x07));
        dos_result(opened.error, opened.value);
        return;
    }
    case dos_function::close_file:
        dos_result(bx < first_file_handle ? DosError::none : machine_.close_file(bx));
        return;
    case dos_function::read_file: {
        if (bx < first_file_handle) unserved(vector::dos, "reading a standard device is not simulated");
        std::vector<uint8_t> buffer(cx);
        Transfer done = machine_.read_file(bx, buffer);
        if (done.error == DosError::none) {
            // What lands in the ROM is dropped there.
            memory_.write(ds, dx, std::span(buffer).first(std::min<size_t>(done.value, buffer.size())));
        }
        dos_result(done.error, done.value);
        return;
    }
    case dos_function::write_file: {
        std::vector<uint8_t> bytes(cx);
        memory_.read(ds, dx, bytes);
        if (bx == standard_handle::output || bx == standard_handle::error) {
            uint16_t count = machine_.write_standard_output(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            dos_result(DosError::none, count);
            return;
        }
        if (bx < first_file_handle) unserved(vector::dos, "writing this standard device is not simulated");
        Transfer done = machine_.write_file(bx, bytes);
        dos_result(done.error, done.value);
        return;
    }
    case dos_function::delete_file: dos_result(machine_.delete_file(name())); return;
    case dos_function::move_file_pointer: {
        if (al > 2) {
            dos_result(DosError::invalid_function);
            return;
        }
        DosResult<uint32_t> moved = machine_.seek_file(bx, static_cast<SeekOrigin>(al), static_cast<int32_t>(uint32_t{cx} << 16 | dx));
        if (moved.error == DosError::none) cpu_.set(Register::dx, static_cast<uint16_t>(moved.value >> 16));
        dos_result(moved.error, static_cast<uint16_t>(moved.value));
        return;
    }
    case dos_function::file_attributes: {
        if (al == 0x01) {
            dos_result(machine_.set_file_attributes(name(), static_cast<uint8_t>(cx)));
            return;
        }
        if (al != 0x00) {
            dos_result(DosError::invalid_function);
            return;
        }
        DosResult<uint8_t> looked_up = machine_.file_attributes(name());
        if (looked_up.error == DosError::none) cpu_.set(Register::cx, looked_up.value);
        dos_result(looked_up.error);
        return;
    }
    case dos_function::create_unique_file: {
        // The directory must be the disk's one, the root: "", "\", ".\",
        // with or without "C:". DOS puts the name it made after it.
        std::string directory = name();
        std::string_view rest = directory;
        if (rest.size() >= 2 && (rest[0] == 'C' || rest[0] == 'c') && rest[1] == ':') rest.remove_prefix(2);
        if (rest.size() >= 1 && rest[0] == '.') rest.remove_prefix(1);
        if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.remove_prefix(1);
        if (!rest.empty() || (directory.size() && directory.back() != '\\' && directory.back() != '/' && directory.back() != ':')) {
            dos_result(DosError::path_not_found);
            return;
        }
        DosResult<UniqueFile> made = machine_.create_unique_file();
        if (made.error == DosError::none) {
            std::string_view text = made.value.name.text();
            std::vector<uint8_t> bytes(text.begin(), text.end());
            bytes.push_back(0);
            memory_.write(ds, static_cast<uint16_t>(dx + directory.size()), bytes);
        }
        dos_result(made.error, made.value.handle);
        return;
    }
    case dos_function::rename_file: {
        std::string to = guest_string(cpu_.get(Register::es), cpu_.get(Register::di), '\0', longest_dos_name + 1);
        dos_result(machine_.rename_file(name(), to));
        return;
    }
    default: unserved(vector::dos);
    }
}

// As DOS 3 does: the caller's registers on the stack, AH the allowed
// answers, the area and the direction, AL the drive, DI the driver's
// error code, BP:SI its header; the handler's IRET comes back to the ROM.
void Runner::critical_error(DosError error, uint8_t function)
{
    CriticalCall call{};
    for (size_t index = 0; index < std::size(saved_registers); ++index) call.registers[index] = cpu_.get(saved_registers[index]);
    call.function = function;
    critical_ = call;
    for (size_t index = std::size(saved_registers); index-- > 0;) cpu_.push(call.registers[index]);

    bool writing = function == dos_function::create_file || function == dos_function::write_file || function == dos_function::delete_file || function == dos_function::rename_file ||
                   (function == dos_function::open_file && (cpu_.low(Register::ax) & 0x07) != 0);
    uint8_t area = function == dos_function::read_file || function == dos_function::write_file ? critical_flags::data_area : critical_flags::directory_area;
    uint8_t allowed = critical_flags::fail_allowed | critical_flags::retry_allowed | critical_flags::ignore_allowed;
    cpu_.set(Register::ax, static_cast<uint16_t>((allowed | area | (writing ? critical_flags::writing : 0)) << 8 | boot_drive));
    cpu_.set(Register::di, static_cast<uint16_t>(static_cast<uint16_t>(error) - static_cast<uint16_t>(DosError::write_protected)));
    cpu_.set(Register::bp, Rom::segment);
    cpu_.set(Register::si, Rom::device_header_offset());
    interrupt(vector::critical_error, Rom::critical_return_offset());
}

void Runner::critical_return()
{
    if (!critical_) unserved(vector::critical_error, "a return from a critical-error handler with no critical error");
    CriticalCall call = *critical_;
    critical_.reset();
    uint8_t answer = cpu_.low(Register::ax);
    cpu_.set(Register::sp, static_cast<uint16_t>(cpu_.get(Register::sp) + 2 * std::size(saved_registers)));
    for (size_t index = 0; index < std::size(saved_registers); ++index) cpu_.set(saved_registers[index], call.registers[index]);
    uint8_t allowed = critical_flags::fail_allowed | critical_flags::retry_allowed | critical_flags::ignore_allowed;
    uint16_t dos_entry = Rom::entry_offset(vector::dos);
    switch (effective_answer(answer, allowed)) {
    case CriticalAnswer::retry: cpu_.set(Register::ip, dos_entry); return; // the call runs again
    case CriticalAnswer::abort:
        throw RunStopped("the program's critical-error handler answered abort to DOS function " + std::to_string(call.function));
    case CriticalAnswer::fail:
        cpu_.set(Register::ip, static_cast<uint16_t>(dos_entry + 2));
        set_caller_flag(flag::carry, true);
        cpu_.set(Register::ax, static_cast<uint16_t>(DosError::fail_on_int24));
        return;
    case CriticalAnswer::ignore:
        // The call goes on as if the disk had done its part.
        cpu_.set(Register::ip, static_cast<uint16_t>(dos_entry + 2));
        set_caller_flag(flag::carry, false);
        cpu_.set(Register::ax, call.function == dos_function::read_file || call.function == dos_function::write_file ? call.registers[2] : 0);
        return;
    }
}

void Runner::end_program(uint8_t exit_code)
{
    VectorTable now{};
    memory_.read(0, 0, now);
    vectors_at_exit_ = now;
    // DOS puts back INT 22h, 23h and 24h from the program segment prefix.
    uint16_t psp_segment = program_.psp_segment;
    for (psp::SavedVector saved : psp::saved_vectors) memory_.set_vector(saved.vector, memory_.far_address(psp_segment, saved.offset));
    machine_.exit_program(exit_code);
}

} // namespace platform::cpu
