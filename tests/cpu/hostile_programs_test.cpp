// Programs that set the BIOS data area, the registers and the stack to
// nonsense, write into the ROM, or are no programs at all: each run ends as
// DOS and the AT would have it, within the run's bounds, and everything host
// code does with what they wrote stays inside the simulated megabyte (the
// sanitizers of the test build watch the rest).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "tests/cpu/image_run.h"

using kit_test::Bytes;
using kit_test::Outcome;
using kit_test::run_file;
using kit_test::run_image;
using kit_test::Scenario;

namespace {

constexpr platform::cpu::Limits bounds{2'000'000, 5'000'000};
const std::string ran_too_long = "the program ran ";

// Just enough of an assembler for these programs.
struct Code {
    Bytes bytes;
    Code& raw(std::initializer_list<uint8_t> more)
    {
        bytes.insert(bytes.end(), more);
        return *this;
    }
    static uint8_t lo(uint16_t v) { return static_cast<uint8_t>(v); }
    static uint8_t hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
    Code& ax(uint16_t v) { return raw({0xB8, lo(v), hi(v)}); }
    Code& bx(uint16_t v) { return raw({0xBB, lo(v), hi(v)}); }
    Code& cx(uint16_t v) { return raw({0xB9, lo(v), hi(v)}); }
    Code& dx(uint16_t v) { return raw({0xBA, lo(v), hi(v)}); }
    Code& ds(uint16_t v) { return ax(v).raw({0x8E, 0xD8}); }
    Code& word_at(uint16_t at, uint16_t v) { return raw({0xC7, 0x06, lo(at), hi(at), lo(v), hi(v)}); }
    Code& byte_at(uint16_t at, uint8_t v) { return raw({0xC6, 0x06, lo(at), hi(at), v}); }
    Code& call(uint8_t vector, uint16_t with_ax) { return ax(with_ax).raw({0xCD, vector}); }
    Code& exit_with_al() { return raw({0xB4, 0x4C, 0xCD, 0x21}); }
    Code& exit(uint8_t code) { return call(0x21, static_cast<uint16_t>(0x4C00 | code)); }
};

bool ended(const Outcome& outcome)
{
    return outcome.exit_code >= 0 || outcome.stopped.rfind(ran_too_long, 0) == 0;
}

} // namespace

TEST(HostilePrograms, KeyboardRingPointersAnywhereInSegment40hStayInGuestMemory)
{
    struct Ring {
        uint16_t head, tail, start, end;
    } rings[] = {
        {0x001E, 0xFFFF, 0x001E, 0x003E}, // tail at the segment's last byte
        {0xFFBE, 0xFFBE, 0x001E, 0x003E}, // into the program's memory
        {0x0001, 0x0001, 0x0000, 0x0000}, // an empty ring, odd pointers
        {0x1234, 0x4321, 0xF000, 0x0010}, // start past end
        {0xFFFE, 0x0000, 0xFFFE, 0xFFFF},
        {0x001F, 0x003D, 0x001E, 0x003E},
    };
    for (const Ring& r : rings) {
        Code code;
        code.ds(0x40).word_at(0x1A, r.head).word_at(0x1C, r.tail).word_at(0x80, r.start).word_at(0x82, r.end);
        for (int store = 0; store < 4; ++store) code.cx(0x4141).call(0x16, 0x0500);
        code.call(0x16, 0x0100).call(0x16, 0x1100).call(0x16, 0x0000).call(0x16, 0x1000).exit(0);
        Scenario s;
        Outcome outcome = run_image(s, code.bytes, bounds);
        EXPECT_TRUE(ended(outcome)) << std::hex << r.head << " " << r.tail << ": " << outcome.stopped;
    }
    // The store lands where the BIOS would put it: 0040h:FFBEh is 103BEh,
    // in the program's own memory.
    Scenario s;
    Code code;
    code.ds(0x40).word_at(0x1A, 0x0020).word_at(0x1C, 0xFFBE).cx(0x4142).call(0x16, 0x0500).exit(0);
    EXPECT_EQ(run_image(s, code.bytes, bounds).exit_code, 0);
    EXPECT_EQ(s.machine.memory().word(0x1000, 0x03BE), 0x4142);
}

TEST(HostilePrograms, RingOfWordsWithoutAnOldFormIsWalkedOnceAndThenNeverDrains)
{
    // Fifteen words the old service has no form for, and an odd tail that
    // the head never meets.
    Code fill;
    fill.ds(0x40).word_at(0x1A, 0x001E).word_at(0x1C, 0x003B);
    for (uint16_t at = 0x1E; at < 0x3E; at += 2) fill.word_at(at, 0x8500);
    Code status = fill;
    status.call(0x16, 0x0100).raw({0x9F, 0x88, 0xE0}).exit_with_al(); // lahf; mov al, ah: ZF in bit 6
    Scenario s;
    Outcome outcome = run_image(s, status.bytes, bounds);
    EXPECT_EQ(outcome.stopped, "");
    EXPECT_EQ(outcome.exit_code & 0x40, 0x40); // nothing waiting
    Code read = fill;
    read.call(0x16, 0x0000).exit(0); // waits for a key that never comes
    Scenario waiting;
    outcome = run_image(waiting, read.bytes, bounds);
    EXPECT_EQ(outcome.stopped, "the program ran 5 seconds of simulated time without ending");
}

TEST(HostilePrograms, CursorPageAndModeOutOfRangeStayOnTheScreen)
{
    // Every INT 10h function served, after the BIOS data area's cursor and
    // mode bytes were set to nonsense; AL at the end is AH=08h's character.
    auto program = [](uint8_t mode, uint8_t page) {
        Code code;
        code.ds(0x40).byte_at(0x49, mode).byte_at(0x50, 0xFF).byte_at(0x51, 0xFF).word_at(0x60, 0xFFFF);
        code.bx(static_cast<uint16_t>(page << 8)).cx(0xFFFF).call(0x10, 0x0A41); // write A, 65535 times
        code.call(0x10, 0x0E42);                                                   // teletype B
        code.byte_at(0x50, 0xFF).byte_at(0x51, 0xFF).call(0x10, 0x0300);
        code.cx(0xFFFF).dx(0xFFFF).bx(0x7F00).call(0x10, 0x06FF); // scroll nothing
        code.cx(0x1900).dx(0x1950).call(0x10, 0x0601);            // a window below the screen
        code.call(0x10, 0x0F00);
        code.bx(static_cast<uint16_t>(page << 8)).dx(0xFFFF).call(0x10, 0x0200);
        code.byte_at(0x50, 0xC8).byte_at(0x51, 0x63).call(0x10, 0x0800).exit_with_al();
        return code.bytes;
    };
    struct Case {
        uint8_t mode, page;
        int exit_code;
        const char* stopped;
    } cases[] = {
        {0xFF, 0, ' ', ""},
        {0x07, 0, ' ', ""},
        {0x03, 0, ' ', ""},
        {0x03, 7, -1, "unserved INT 10h AH=0Ah AL=41h called at 1000h:0123h: only display page 0 is simulated"},
    };
    for (const Case& c : cases) {
        Scenario s;
        Outcome outcome = run_image(s, program(c.mode, c.page), bounds);
        EXPECT_EQ(outcome.stopped, c.stopped) << int(c.mode);
        EXPECT_EQ(outcome.exit_code, c.exit_code) << int(c.mode);
    }
    // The mode set with a number no adapter has still gives the 80 by 25 screen.
    Scenario s;
    Code code;
    code.call(0x10, 0x007F).call(0x10, 0x0E58).exit(0);
    EXPECT_EQ(run_image(s, code.bytes, bounds).exit_code, 0);
    EXPECT_EQ(s.machine.text_page().character_at(0, 0), 'X');
}

TEST(HostilePrograms, RunawayProgramsEndByTheRunsBounds)
{
    const Bytes programs[] = {
        {0xE8, 0xFD, 0xFF},                                       // call $: the stack wraps over the program
        {0x50, 0xEB, 0xFD},                                       // push ax; jmp back
        {0xBC, 0x01, 0x00, 0xE8, 0xFD, 0xFF},                     // an odd SP, then call $
        {0xB8, 0xFF, 0xFF, 0x8E, 0xD0, 0xBC, 0xFF, 0xFF, 0xCD, 0x21}, // SS:SP at FFFF:FFFFh, INT 21h AH=FFh
        // INT 08h's vector at a jmp $; the timer comes at once.
        {0x31, 0xC0, 0x8E, 0xD8, 0xC7, 0x06, 0x20, 0x00, 0x12, 0x01, 0x8C, 0x0E, 0x22, 0x00, 0xFB, 0xEB, 0xFE, 0x90, 0xEB, 0xFE},
        // Found by the fuzzer: a loop whose block the decoder counted as no
        // instructions, so that no bound was ever reached: a cli under
        // thirteen prefixes and a jo back to it, with overflow set by the
        // lock add before.
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
         0x26, 0xB8, 0x00, 0xF0, 0xAA, 0xAA, 0xB8, 0x00, 0x00, 0xF0, 0x00, 0xB8, 0x36, 0x36, 0x36, 0x36,
         0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0xFA, 0x71, 0xF0},
    };
    for (const Bytes& program : programs) {
        Scenario s;
        // A stack over the program's own code makes the engine translate
        // it again at every push: slow, hence the smaller bound.
        Outcome outcome = run_image(s, program, {100'000, 5'000'000});
        EXPECT_TRUE(outcome.exit_code >= 0 || !outcome.stopped.empty()) << outcome.stopped;
    }
}

TEST(HostilePrograms, WritesIntoTheRomAreDroppedAndTheProgramGoesOn)
{
    // A mov over INT 21h's entry in the ROM, a string store over the first
    // 64 KiB of the ROM, then INT 21h from that entry to end with AL = the
    // ROM's byte at F000:1000h (INT 00h's entry: CDh).
    Code code;
    code.ds(0xF000).word_at(0x1084, 0x9090).byte_at(0xFFFE, 0x00);
    code.raw({0x8E, 0xC0, 0x31, 0xFF, 0xB9, 0xFF, 0xFF, 0xB0, 0x90, 0xF3, 0xAA}); // mov es,ax; xor di,di; cx=FFFFh; al=90h; rep stosb
    code.raw({0xA0, 0x00, 0x10}).exit_with_al();                                // mov al,[1000h]
    Scenario s;
    Outcome outcome = run_image(s, code.bytes, bounds);
    EXPECT_EQ(outcome.stopped, "");
    EXPECT_EQ(outcome.exit_code, 0xCD);
    EXPECT_EQ(s.machine.memory().byte(0xF000, 0xFFFE), 0xFC); // still an AT

    // A DOS read into the ROM: the count as asked for, the ROM as it was.
    Scenario reading;
    reading.write_file("DATA.BIN", std::string(16, 'Z'));
    Code read;
    read.raw({0xEB, 0x09, 'D', 'A', 'T', 'A', '.', 'B', 'I', 'N', 0}); // the name at 0102h
    read.dx(0x0102).call(0x21, 0x3D00).raw({0x89, 0xC3});             // open; mov bx,ax
    read.ds(0xF000).dx(0x1000).cx(16).call(0x21, 0x3F00).exit_with_al();
    outcome = run_image(reading, read.bytes, bounds);
    EXPECT_EQ(outcome.stopped, "");
    EXPECT_EQ(outcome.exit_code, 16);
    EXPECT_EQ(reading.machine.memory().word(0xF000, 0x1000), 0x00CD); // INT 00h's entry: CD 00 CF
    EXPECT_EQ(reading.machine.memory().byte(0xF000, 0x1002), 0xCF);
}

TEST(HostilePrograms, AddressesWrapAtTheMegabyteAsWithTheA20GateOff)
{
    // Written through FFFF:0510h, read back at 0000:0500h; then a DOS write
    // of 65535 bytes from FFFF:FFFFh, which wraps the same way.
    Code code;
    code.ds(0xFFFF).byte_at(0x0510, 0x5A).ds(0).raw({0xA0, 0x00, 0x05, 0x50}); // mov al,[0500h]; push ax
    code.ds(0xFFFF).dx(0xFFFF).cx(0xFFFF).bx(1).call(0x21, 0x4000).raw({0x58}).exit_with_al();
    Scenario s;
    s.machine.redirect_standard_output(true);
    Outcome outcome = run_image(s, code.bytes, bounds);
    EXPECT_EQ(outcome.stopped, "");
    EXPECT_EQ(outcome.exit_code, 0x5A);
    EXPECT_EQ(s.machine.probe().standard_output().size(), 0xFFFFu);
}

TEST(HostilePrograms, RelocationIntoTheRomLeavesTheRomAsItIs)
{
    // An MZ executable of one relocation at F000:1000h (its segment word
    // DFF0h plus the load segment 1010h) that ends with 0.
    Bytes image(0x40, 0);
    image[0] = 'M';
    image[1] = 'Z';
    image[0x02] = 0x40; // 40h bytes in its one page
    image[0x04] = 1;
    image[0x06] = 1; // one relocation
    image[0x08] = 2; // header paragraphs
    image[0x18] = 0x1C;
    image[0x1C] = 0x00; // offset 1000h, segment DFF0h
    image[0x1D] = 0x10;
    image[0x1E] = 0xF0;
    image[0x1F] = 0xDF;
    const uint8_t exit_zero[] = {0xB8, 0x00, 0x4C, 0xCD, 0x21};
    std::copy(std::begin(exit_zero), std::end(exit_zero), image.begin() + 0x20);
    image[0x10] = 0x00; // SP 0100h
    image[0x11] = 0x01;
    Scenario s;
    Outcome outcome = run_image(s, image, bounds);
    EXPECT_EQ(outcome.stopped, "");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(s.machine.memory().word(0xF000, 0x1000), 0x00CD);
}

TEST(HostilePrograms, OnlyProgramsAreRunAndEveryOtherFileIsRefusedWithOneLine)
{
    Bytes truncated_header = {'M', 'Z', 0x00, 0x00, 0x10};
    Bytes header_past_end(0x20, 0);
    header_past_end[0] = 'M';
    header_past_end[1] = 'Z';
    header_past_end[0x04] = 0x40; // 32 KiB of pages in a file of 32 bytes
    header_past_end[0x08] = 2;
    struct Case {
        Bytes image;
        std::string line_start;
    } cases[] = {
        {{}, " is empty, not a program"},
        {Bytes(0xFF00, 0x90), "Program too big to fit in memory: "},
        {truncated_header, "Error in EXE file: "},
        {header_past_end, "Error in EXE file: "},
    };
    for (const Case& c : cases) {
        Scenario s;
        Outcome outcome = run_image(s, c.image, bounds);
        EXPECT_EQ(outcome.exit_code, -1);
        EXPECT_NE(outcome.stopped.find(c.line_start), std::string::npos) << outcome.stopped;
    }
    Scenario s;
    std::filesystem::create_directory(s.file("DIR.EXE"));
    EXPECT_EQ(run_file(s, s.file("DIR.EXE"), bounds).stopped, s.file("DIR.EXE").string() + " is a directory, not a program");
    EXPECT_EQ(run_file(s, s.file("GONE.EXE"), bounds).stopped, s.file("GONE.EXE").string() + ": no such file");
}

namespace {

// Creates the name (INT 21h 3Ch), writes four bytes to it and closes it;
// ends with 0, or with DOS's error code when the create fails.
Bytes create_and_write(const std::string& name)
{
    Code code;
    code.dx(0).cx(0).raw({0xB4, 0x3C, 0xCD, 0x21, // create
                          0x72, 0x12,             // jc to the failure's exit
                          0x89, 0xC3,             // mov bx, ax
                          0xB4, 0x40, 0xB9, 0x04, 0x00, 0xCD, 0x21, // write 4 bytes from DS:DX
                          0xB4, 0x3E, 0xCD, 0x21}) // close
        .exit(0)
        .exit_with_al();
    auto at = static_cast<uint16_t>(0x100 + code.bytes.size());
    code.bytes[1] = Code::lo(at);
    code.bytes[2] = Code::hi(at);
    code.bytes.insert(code.bytes.end(), name.begin(), name.end());
    code.bytes.push_back(0);
    return code.bytes;
}

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Every name a program gives DOS resolves beneath the disk directory, or
// is refused as DOS refuses it; a link leads nowhere, a device is no file.
TEST(HostilePrograms, NamesStayBeneathTheDiskDirectory)
{
    struct Case {
        const char* name;
        int exit_code; // DOS's answer to the create
        const char* host_file; // what the disk directory then holds under that name, if anything
    } cases[] = {
        {"..\\OUTSIDE.TXT", 3, nullptr},
        {"../OUTSIDE.TXT", 3, nullptr},
        {"/tmp/OUTSIDE.TXT", 3, nullptr},
        {"A:OUTSIDE.TXT", 3, nullptr},
        {"SUB\\INNER.TXT", 3, nullptr},
        {"C:\\PLAIN.TXT", 0, "PLAIN.TXT"}, // the disk's own root
        {"NUL", 0, nullptr},
        {"nul.txt", 0, nullptr},
        {"CON", 0, nullptr},
        {"AUX", 5, nullptr},
        {"PRN", 5, nullptr},
        {"COM1", 5, nullptr},
        {"LPT3.DAT", 5, nullptr},
        {"TOFILE.TXT", 5, nullptr},   // a link to a file outside
        {"TODIR", 5, nullptr},        // a link to a directory outside
        {"DANGLING.TXT", 5, nullptr}, // a link to nothing, outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        std::filesystem::path outside = s.directory().parent_path() / (s.directory().filename().string() + "-outside");
        std::filesystem::create_directories(outside);
        std::ofstream(outside / "TARGET.TXT") << "kept";
        std::filesystem::create_directory(s.file("SUB"));
        std::filesystem::create_symlink(outside / "TARGET.TXT", s.file("TOFILE.TXT"));
        std::filesystem::create_directory_symlink(outside, s.file("TODIR"));
        std::filesystem::create_symlink(outside / "MADE.TXT", s.file("DANGLING.TXT"));
        Outcome outcome = run_image(s, create_and_write(c.name), bounds);
        EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.stopped;
        EXPECT_EQ(contents(outside / "TARGET.TXT"), "kept");
        EXPECT_FALSE(std::filesystem::exists(outside / "MADE.TXT"));
        EXPECT_FALSE(std::filesystem::exists(outside / "OUTSIDE.TXT"));
        EXPECT_FALSE(std::filesystem::exists(s.directory().parent_path() / "OUTSIDE.TXT"));
        EXPECT_FALSE(std::filesystem::exists(s.file("SUB") / "INNER.TXT"));
        for (const char* device : {"NUL", "nul.txt", "NUL.TXT", "CON", "AUX", "PRN", "COM1", "LPT3.DAT"})
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(s.file(device)))) << device;
        if (c.host_file) {
            EXPECT_EQ(contents(s.file(c.host_file)).size(), 4u);
        }
        std::filesystem::remove_all(outside);
    }
}

// Names under the runner are the disk's: packed as DOS packs them, or
// refused with DOS's error, and only the packed name becomes a host file.
TEST(HostilePrograms, NamesBecomeHostFilesOnlyAsDosPacksThem)
{
    struct Case {
        std::string name;
        int exit_code;
        const char* host_file;
    } cases[] = {
        {"foo.", 0, "FOO"},
        {"ABCDEFGHIJKL", 0, "ABCDEFGH"},
        {"long.text", 0, "LONG.TEX"},
        {"CON ", 0, nullptr},
        {"A|B", 3, nullptr},
        {"A\x9B[2J", 3, nullptr},
        {"A.B.C", 3, nullptr},
        {"/" + std::string(127, 'L'), 3, nullptr}, // longer than DOS reads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        Outcome outcome = run_image(s, create_and_write(c.name), bounds);
        EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.stopped;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(s.directory())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{"T.EXE"};
        if (c.host_file) expected.insert(expected.begin(), c.host_file);
        EXPECT_EQ(names, expected);
        if (c.host_file) {
            EXPECT_EQ(contents(s.file(c.host_file)).size(), 4u);
        }
    }
}

// A seek to FFFFFFF0h and a write of 32 bytes: DOS writes the 15 that fit
// below its largest file and says so, with no error (AL: the count).
TEST(HostilePrograms, AWritePastTheLargestFileMovesWhatFits)
{
    Code code;
    code.dx(0).cx(0).raw({0xB4, 0x3C, 0xCD, 0x21, 0x89, 0xC3}); // create; mov bx,ax
    code.cx(0xFFFF).dx(0xFFF0).call(0x21, 0x4200);              // seek from the start
    code.cx(32).dx(0).call(0x21, 0x4000).raw({0x73, 0x02, 0xB0, 0xEE}).exit_with_al(); // write; jnc; al=EEh
    auto at = static_cast<uint16_t>(0x100 + code.bytes.size());
    code.bytes[1] = Code::lo(at);
    code.bytes[2] = Code::hi(at);
    for (char c : std::string("HUGE")) code.bytes.push_back(static_cast<uint8_t>(c));
    code.bytes.push_back(0);
    Scenario s;
    Outcome outcome = run_image(s, code.bytes, bounds);
    EXPECT_EQ(outcome.stopped, "");
    EXPECT_EQ(outcome.exit_code, 15);
    EXPECT_EQ(std::filesystem::file_size(s.file("HUGE")), 0xFFFFFFFFu);
}

// A 386 faults on code past offset FFFFh of its segment; the run ends
// there with its line, before the code beyond runs. The code beyond is
// at 1000:10000h (2000:0000h): a store to 0000:0500h, then jmp $.
TEST(HostilePrograms, CodePastOffsetFFFFhEndsTheRun)
{
    // A relative transfer's last `width` bytes are its displacement to `target`.
    auto program = [](std::initializer_list<uint8_t> transfer, size_t width = 0, uint32_t target = 0) {
        Code code;
        code.ds(0x2000).word_at(0, 0x06C6).word_at(2, 0x0500).word_at(4, 0xEB5A).byte_at(6, 0xFE);
        code.ds(0x1000);
        for (uint16_t at = 0xFFF0; at != 0; at += 2) code.word_at(at, 0x9090); // nops to the segment's end
        code.ds(0);
        auto end = static_cast<uint32_t>(0x100 + code.bytes.size() + transfer.size());
        code.raw(transfer);
        for (size_t index = 0; index < width; ++index)
            code.bytes[code.bytes.size() - width + index] = static_cast<uint8_t>((target - end) >> (8 * index));
        return code.exit(0).bytes;
    };
    struct Case {
        const char* what;
        Bytes image;
        const char* at; // the line's address, or the start of it
    } cases[] = {
        {"o32 jmp far", program({0x66, 0xEA, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10}), "1000:10000 "},
        {"o32 jmp near", program({0x66, 0xE9, 0, 0, 0, 0}, 4, 0x10000), "1000:10000 "},
        {"o32 ret", program({0x66, 0x68, 0x00, 0x00, 0x01, 0x00, 0x66, 0xC3}), "1000:10000 "},
        {"o32 jmp eax", program({0x66, 0xB8, 0x00, 0x00, 0x01, 0x00, 0x66, 0xFF, 0xE0}), "1000:10000 "},
        {"running on from FFF0h", program({0xE9, 0, 0}, 2, 0xFFF0), "1000:"}, // the engine's block may start at FFF0h
        {"o32 jmp far out of the memory", program({0x66, 0xEA, 0x00, 0x00, 0x10, 0x00, 0xFF, 0xFF}), "FFFF:100000 "},
    };
    const std::string end = " runs past offset FFFFh of its segment, where a 386 faults";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        Outcome outcome = run_image(s, c.image, bounds);
        EXPECT_EQ(outcome.stopped.rfind(std::string("processor: the code at ") + c.at, 0), 0u) << outcome.stopped;
        EXPECT_TRUE(outcome.stopped.ends_with(end)) << outcome.stopped;
        EXPECT_EQ(s.machine.memory().byte(0, 0x0500), 0) << "the code past the segment ran";
    }
    // Past FFFFh of a lower segment, at an address inside the one CS had:
    // by a far jump to 0800:00010100h (1000:8100h), and by a far jump to
    // 0900:7000h (1000:0000h, where a jmp eax is put) and on to
    // 0900:00010100h (1000:9100h). The same code stands at both.
    struct Other {
        Bytes transfer;
        const char* at;
    } others[] = {
        {{0x66, 0xEA, 0x00, 0x01, 0x01, 0x00, 0x00, 0x08}, "0800:10100 "},
        {{0xEA, 0x00, 0x70, 0x00, 0x09}, "0900:10100 "},
    };
    for (const Other& other : others) {
        SCOPED_TRACE(other.at);
        Code code;
        code.ds(0x1000);
        for (uint16_t at : {0x8100, 0x9100}) code.word_at(at, 0x06C6).word_at(at + 2, 0x0500).word_at(at + 4, 0xEB5A).byte_at(at + 6, 0xFE);
        code.word_at(0, 0xFF66).byte_at(2, 0xE0); // jmp eax at 1000:0000h
        code.ds(0).raw({0x66, 0xB8, 0x00, 0x01, 0x01, 0x00}); // mov eax,10100h
        code.bytes.insert(code.bytes.end(), other.transfer.begin(), other.transfer.end());
        Scenario s;
        Outcome outcome = run_image(s, code.exit(0).bytes, bounds);
        EXPECT_EQ(outcome.stopped.rfind(std::string("processor: the code at ") + other.at, 0), 0u) << outcome.stopped;
        EXPECT_EQ(s.machine.memory().byte(0, 0x0500), 0) << "the code past the segment ran";
    }
}

// Code the engine translated is run again as host code left it: after a
// DOS read that crosses the megabyte's wrap into 0000:0000h, and after a
// host write (INT 21h AH=25h, setting vector 0) to code run through the
// wrap's alias FFFF:0010h. The code is mov al,n; retf, called twice.
TEST(HostilePrograms, CodeChangedByHostWritesIsRunAsWritten)
{
    Code first;
    first.ds(0).word_at(0, 0x01B0).byte_at(2, 0xCB); // mov al,1; retf at 0000:0000h
    Scenario reading;
    reading.write_file("NEW.BIN", std::string("\xFF\xB0\x02\xCB", 4)); // its first byte lands in the ROM
    Code read = first;
    read.raw({0x9A, 0x00, 0x00, 0x00, 0x00}); // call 0000:0000h
    read.ds(0x1000).dx(0x0100 + 0x40).call(0x21, 0x3D00).raw({0x89, 0xC3}); // open NEW.BIN; mov bx,ax
    read.ds(0xFFFF).dx(0x000F).cx(4).call(0x21, 0x3F00);                     // read 4 bytes at FFFFFh
    read.raw({0x9A, 0x00, 0x00, 0x00, 0x00}).exit_with_al();
    ASSERT_LE(read.bytes.size(), 0x40u);
    read.bytes.resize(0x40, 0x90);
    for (char c : std::string("NEW.BIN")) read.bytes.push_back(static_cast<uint8_t>(c));
    read.bytes.push_back(0);
    Outcome outcome = run_image(reading, read.bytes, bounds);
    EXPECT_EQ(outcome.stopped, "");
    EXPECT_EQ(outcome.exit_code, 2);

    Code alias = first;
    alias.raw({0x9A, 0x10, 0x00, 0xFF, 0xFF});                  // call FFFF:0010h
    alias.dx(0x02B0).ds(0x00CB).call(0x21, 0x2500);            // vector 0 := 00CB:02B0h, bytes B0 02 CB 00
    alias.raw({0x9A, 0x10, 0x00, 0xFF, 0xFF}).exit_with_al();
    Scenario s;
    outcome = run_image(s, alias.bytes, bounds);
    EXPECT_EQ(outcome.stopped, "");
    EXPECT_EQ(outcome.exit_code, 2);
}
