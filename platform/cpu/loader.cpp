/*
 * Checks a DOS program file and lays it out in the simulated memory. read_program reads the file
 * from disk and runs the same checks as loading does, so a bad file is refused early. load_program
 * then places the image, either flat or by its MZ header, and adds the environment and the PSP
 * around it. plan_executable does the header's arithmetic without touching memory, which lets both
 * paths share it. The registers to start with come back in LoadedProgram; setting them is left to
 * the caller.
 */
#include "platform/cpu/loader.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "platform/cpu/opcodes.h"

namespace platform::cpu {

namespace {

constexpr uint16_t paragraph = 16;
constexpr uint16_t psp_paragraphs = 0x10;
constexpr uint16_t flat_image_offset = 0x100;
constexpr uint16_t flat_stack_top = 0xFFFE; // a zero word above it: a RET ends the program
// 65278 bytes: the largest image ends at offset FFFDh, just under the zero word at flat_stack_top.
constexpr size_t flat_image_most = 0x10000 - flat_image_offset - 2;

// The MZ header's words, by their offset.
namespace mz {
constexpr size_t last_page_bytes = 0x02;
constexpr size_t pages = 0x04;
constexpr size_t relocation_count = 0x06;
constexpr size_t header_paragraphs = 0x08;
constexpr size_t minimum_alloc = 0x0A;
constexpr size_t maximum_alloc = 0x0C;
constexpr size_t initial_ss = 0x0E;
constexpr size_t initial_sp = 0x10;
constexpr size_t initial_ip = 0x14;
constexpr size_t initial_cs = 0x16;
constexpr size_t relocation_table = 0x18;
// The last header word read, at 18h, ends below this, so one size check covers them all.
constexpr size_t header_least = 0x1C;
constexpr size_t page_bytes = 512;
} // namespace mz

// Little-endian: 34 12 gives 1234h. There is no bounds check, so the caller must know that offset
// + 1 is inside the bytes.
uint16_t word_at(std::span<const uint8_t> bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Rounds up: 17 bytes take 2 paragraphs.
uint16_t paragraphs_for(size_t bytes) { return static_cast<uint16_t>((bytes + paragraph - 1) / paragraph); }

const std::string too_big = "Program too big to fit in memory";
const std::string bad_executable = "Error in EXE file";

void put_environment(sim::GuestMemory& memory, std::string_view program_path)
{
    // The zeros are appended as single characters, because a zero inside a string literal would
    // end it there.
    std::string block = "COMSPEC=C:\\COMMAND.COM";
    block += '\0';
    block += "PATH=C:\\";
    block += '\0';
    // An empty string ends the list of variables. After it DOS 3 keeps a word, here 1, for the
    // number of strings that follow, then the program's own path.
    block += '\0';
    block += '\x01';
    block += '\0';
    block += program_path;
    block += '\0';
    memory.write(dos_memory::environment_segment, 0, std::span(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
}

void put_psp(sim::GuestMemory& memory, uint16_t segment, uint16_t memory_end, std::string_view tail)
{
    std::vector<uint8_t> block(psp::size, 0);
    block[psp::terminate_interrupt] = opcode::int_n;
    block[psp::terminate_interrupt + 1] = vector::dos_terminate;
    // Handles 0-4: the console three times, AUX, PRN.
    const uint8_t handles[] = {1, 1, 1, 0, 2};
    // The whole table is marked unused first, then the five open handles go over its start; the
    // other way round they would be lost.
    std::fill(block.begin() + psp::handle_table, block.begin() + psp::handle_table_end, 0xFF);
    std::copy(std::begin(handles), std::end(handles), block.begin() + psp::handle_table);
    block[psp::handle_count] = psp::handle_table_end - psp::handle_table;
    block[psp::dos_call] = opcode::int_n;
    block[psp::dos_call + 1] = vector::dos;
    block[psp::dos_call + 2] = opcode::retf;
    for (uint16_t fcb : {psp::first_fcb, psp::second_fcb}) // both empty
        std::fill_n(block.begin() + fcb + psp::fcb_name, psp::fcb_name_length, ' ');
    // A longer tail is cut without an error. With 126 characters the CR lands at 81h + 126 = FFh,
    // the last byte of the PSP; the stored length leaves the CR out.
    size_t length = std::min(tail.size(), psp::tail_most);
    block[psp::tail_length] = static_cast<uint8_t>(length);
    std::copy(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(length), block.begin() + psp::tail_text);
    block[psp::tail_text + length] = '\r';
    // The block goes in before the words below, as its zeros would wipe them.
    memory.write(segment, 0, block);
    memory.put_word(segment, psp::memory_end, memory_end);
    memory.put_word(segment, psp::environment, dos_memory::environment_segment);
    memory.put_far_address(segment, psp::handle_table_address, {segment, psp::handle_table});
    // The vectors are copied as they stand now, so they must be set up before a program is loaded.
    for (psp::SavedVector saved : psp::saved_vectors) memory.put_far_address(segment, saved.offset, memory.vector(saved.vector));
}

bool is_executable(std::span<const uint8_t> file)
{
    // The size comes first, so that a file of one byte is taken as flat and not read past its end.
    return file.size() >= 2 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
}

void check_flat(std::span<const uint8_t> file)
{
    if (file.size() > flat_image_most)
        throw RunStopped(too_big + ": the program is " + std::to_string(file.size()) +
                         " bytes; a flat image and its stack must fit in one segment");
}

LoadedProgram load_flat(sim::GuestMemory& memory, std::span<const uint8_t> file)
{
    check_flat(file);
    uint16_t segment = dos_memory::program_segment;
    memory.write(segment, flat_image_offset, file);
    // A near RET pops this zero and goes to offset 0 of the segment, where put_psp places the
    // terminating INT.
    memory.put_word(segment, flat_stack_top, 0);
    return LoadedProgram{segment, segment, flat_image_offset, segment, flat_stack_top, dos_memory::memory_top, false};
}

// Where an MZ executable's parts are, once its header has been checked.
struct ExecutableLayout {
    // relocations is a count, and table is the file offset of the first entry. header_bytes +
    // module_bytes never passes the file's end.
    size_t header_bytes, module_bytes, relocations, table;
    uint16_t load_segment;
    uint32_t given; // paragraphs
};

ExecutableLayout plan_executable(std::span<const uint8_t> file)
{
    if (file.size() < mz::header_least) throw RunStopped(bad_executable + ": the MZ header is cut short");
    size_t header_bytes = size_t{word_at(file, mz::header_paragraphs)} * paragraph;
    size_t image_end = size_t{word_at(file, mz::pages)} * mz::page_bytes;
    // The last page counts only in part, and 0 means it is full: 3 pages with 100 in the last give
    // 1536 - 412 = 1124 bytes. The second test keeps a page count of 0 from going below zero.
    if (uint16_t last = word_at(file, mz::last_page_bytes); last != 0 && image_end >= mz::page_bytes)
        image_end -= mz::page_bytes - last;
    // Bytes after image_end are allowed, and are not loaded.
    if (header_bytes < mz::header_least || image_end < header_bytes || image_end > file.size())
        throw RunStopped(bad_executable + ": the MZ header does not match the file's size (" + std::to_string(file.size()) + " bytes)");
    size_t module_bytes = image_end - header_bytes;
    size_t table = word_at(file, mz::relocation_table);
    size_t count = word_at(file, mz::relocation_count);
    // Each entry is 4 bytes. load_executable reads the table without further checks and relies on
    // this one.
    if (table + count * 4 > file.size()) throw RunStopped(bad_executable + ": the relocation table runs past the file's end");

    auto load_segment = static_cast<uint16_t>(dos_memory::program_segment + psp_paragraphs);
    // A000h - 1010h = 8FF0h paragraphs, 589568 bytes.
    uint32_t available = dos_memory::memory_top - load_segment;
    uint32_t least = uint32_t{paragraphs_for(module_bytes)} + word_at(file, mz::minimum_alloc);
    if (least > available)
        throw RunStopped(too_big + ": the program needs " + std::to_string(least * paragraph) + " bytes of memory; " +
                         std::to_string(available * paragraph) + " are free");
    // A module of 1000 bytes is 63 paragraphs; with a maximum of FFFFh it wants 65598 and gets the
    // 36848 there are. The sum is 32 bits wide so that it cannot wrap. A maximum below the minimum
    // still gives least.
    uint32_t wanted = uint32_t{paragraphs_for(module_bytes)} + word_at(file, mz::maximum_alloc);
    return ExecutableLayout{header_bytes, module_bytes, count, table, load_segment, std::min(available, std::max(least, wanted))};
}

LoadedProgram load_executable(sim::GuestMemory& memory, std::span<const uint8_t> file)
{
    ExecutableLayout layout = plan_executable(file);
    uint16_t load_segment = layout.load_segment;
    memory.write(load_segment, 0, file.subspan(layout.header_bytes, layout.module_bytes));
    // A relocation may point anywhere in the megabyte; the memory keeps
    // each word inside it, and one in the ROM stays as the ROM has it.
    for (size_t index = 0; index < layout.relocations; ++index) {
        uint16_t offset = word_at(file, layout.table + index * 4);
        // An entry holds the offset, then a segment counted from the start of the load module.
        auto segment = static_cast<uint16_t>(word_at(file, layout.table + index * 4 + 2) + load_segment);
        // The word in memory is itself a segment counted from the module's start: 0020h becomes
        // 1030h. The module must therefore be in place already, and an entry listed twice is added
        // twice.
        memory.put_word(segment, offset, static_cast<uint16_t>(memory.word(segment, offset) + load_segment));
    }
    // The segment sums wrap at 16 bits on purpose: an initial CS of FFF0h gives 1000h, the PSP's
    // segment.
    return LoadedProgram{dos_memory::program_segment,
                         static_cast<uint16_t>(word_at(file, mz::initial_cs) + load_segment),
                         word_at(file, mz::initial_ip),
                         static_cast<uint16_t>(word_at(file, mz::initial_ss) + load_segment),
                         word_at(file, mz::initial_sp),
                         static_cast<uint16_t>(load_segment + layout.given),
                         true};
}

} // namespace

std::vector<uint8_t> read_program(const std::filesystem::path& file)
{
    std::error_code error;
    auto status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) throw RunStopped(file.string() + ": no such file");
    if (status.type() == std::filesystem::file_type::directory) throw RunStopped(file.string() + " is a directory, not a program");
    // Also reached when the status could not be read at all, since the error code is not looked
    // at.
    if (status.type() != std::filesystem::file_type::regular) throw RunStopped(file.string() + " is not a program file");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw RunStopped("cannot read " + file.string());
    // Nothing DOS loads is larger than the memory below 640 KiB; a longer
    // file is refused without reading all of it. Room first for what the
    // file holds now and a byte more, then, if it grew meanwhile, for all.
    constexpr size_t most = size_t{dos_memory::memory_top} * paragraph + 1;
    std::error_code no_size;
    uintmax_t size = std::filesystem::file_size(file, no_size);
    // The spare byte tells the end of the file from a full buffer: if it stays unfilled, all was
    // read.
    std::vector<uint8_t> bytes(no_size ? most : static_cast<size_t>(std::min<uintmax_t>(size + 1, most)));
    size_t got = 0;
    auto read_on = [&]() {
        in.read(reinterpret_cast<char*>(bytes.data() + got), static_cast<std::streamsize>(bytes.size() - got));
        // Coming up short at the file's end sets eof and fail but not bad, so it is no error here.
        if (in.bad()) throw RunStopped("cannot read " + file.string());
        got += static_cast<size_t>(in.gcount());
    };
    read_on();
    // A full buffer means the first read got all it asked for, so the stream is still good and can
    // read on from got.
    if (got == bytes.size() && got < most) {
        bytes.resize(most);
        read_on();
    }
    bytes.resize(got);
    if (bytes.empty()) throw RunStopped(file.string() + " is empty, not a program");
    // Only the exceptions matter here; load_program plans again from the same bytes.
    if (is_executable(bytes))
        (void)plan_executable(bytes);
    else
        check_flat(bytes);
    return bytes;
}

LoadedProgram load_program(sim::GuestMemory& memory, std::span<const uint8_t> file, std::string_view program_path,
                           std::string_view command_tail)
{
    LoadedProgram program = is_executable(file) ? load_executable(memory, file) : load_flat(memory, file);
    // The environment and the PSP come after the image because relocations may point anywhere,
    // these two included.
    put_environment(memory, program_path);
    put_psp(memory, program.psp_segment, program.memory_end, command_tail);
    return program;
}

} // namespace platform::cpu
