// The simulated disk is its directory and nothing else: names that point
// above it, drive letters, DOS's device names and symbolic links, each
// answered as DOS answers, with nothing outside the directory touched; and
// a real full disk (a small tmpfs) gives DOS's short count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/support/sim_harness.h"
#include "vault/cfgvault.h"

using kit_test::Scenario;
using platform::DosError;
using platform::FileHandle;
using platform::OpenAccess;
using platform::Transfer;
namespace keystroke = platform::sim::keystroke;

namespace {

std::span<const uint8_t> bytes_of(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

// Every entry beneath a directory, with its kind and its bytes.
std::vector<std::string> contents(const std::filesystem::path& directory)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        std::string line = std::filesystem::relative(entry.path(), directory).string() + " " +
                           std::to_string(static_cast<int>(entry.symlink_status().type()));
        if (entry.is_regular_file() && !entry.is_symlink()) {
            std::ifstream in(entry.path(), std::ios::binary);
            // Appended in two steps: " " + std::string(...) sets off GCC 12's
            // false -Wrestrict inside libstdc++ in an optimised build.
            line += ' ';
            line.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        found.push_back(line);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// A disk directory inside a directory of its own, beside a file and a
// directory outside the disk, and links from the disk to each of them and
// to a name that does not exist yet.
class DiskWithLinks : public testing::Test {
protected:
    void SetUp() override
    {
        outside_ = s_.directory().parent_path() / (s_.directory().filename().string() + "-outside");
        std::filesystem::create_directory(outside_);
        std::ofstream(outside_ / "SECRET") << "outside";
        std::filesystem::create_directory(outside_ / "DIR");
        std::filesystem::create_symlink(outside_ / "SECRET", s_.file("TOFILE"));
        std::filesystem::create_symlink(outside_ / "DIR", s_.file("TODIR"));
        std::filesystem::create_symlink(outside_ / "NEW", s_.file("DANGLING"));
        std::filesystem::create_symlink("../" + outside_.filename().string() + "/SECRET", s_.file("relative"));
        outside_before_ = contents(outside_);
    }
    void TearDown() override
    {
        EXPECT_EQ(contents(outside_), outside_before_);
        std::error_code ignored;
        std::filesystem::remove_all(outside_, ignored);
    }

    Scenario s_;
    platform::Machine& m_ = s_.machine;
    std::filesystem::path outside_;
    std::vector<std::string> outside_before_;
};

TEST_F(DiskWithLinks, NamesReachTheDiskDirectoryOnly)
{
    struct Case {
        const char* name;
        DosError create;
        DosError open; // for reading, once created
    } cases[] = {
        {"..", DosError::path_not_found, DosError::path_not_found},
        {".", DosError::path_not_found, DosError::path_not_found},
        {"...", DosError::path_not_found, DosError::path_not_found},
        {"..\\SECRET", DosError::path_not_found, DosError::path_not_found},
        {"../SECRET", DosError::path_not_found, DosError::path_not_found},
        {"C:\\..\\SECRET", DosError::path_not_found, DosError::path_not_found},
        {"/tmp/SECRET", DosError::path_not_found, DosError::path_not_found},
        {"DIR\\FILE", DosError::path_not_found, DosError::path_not_found},
        {"A:FILE", DosError::path_not_found, DosError::path_not_found}, // no other drive
        {"A:NUL", DosError::path_not_found, DosError::path_not_found},
        {"*.SAV", DosError::path_not_found, DosError::path_not_found},
        {"TOFILE", DosError::access_denied, DosError::access_denied},
        {"tofile", DosError::access_denied, DosError::access_denied},
        {"TODIR", DosError::access_denied, DosError::access_denied},
        {"DANGLING", DosError::access_denied, DosError::access_denied},
        {"RELATIVE", DosError::access_denied, DosError::access_denied},
        // The disk is drive C: and its directory the root.
        {"C:ONE", DosError::none, DosError::none},
        {"c:\\TWO", DosError::none, DosError::none},
        {"\\THREE", DosError::none, DosError::none},
        {"/FOUR", DosError::none, DosError::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileHandle handle = 0;
        EXPECT_EQ(m_.create_file(c.name, handle), c.create);
        if (c.create == DosError::none) (void)m_.close_file(handle);
        for (OpenAccess access : {OpenAccess::read, OpenAccess::read_write}) {
            EXPECT_EQ(m_.open_file(c.name, access, handle), c.open);
            if (c.open == DosError::none) (void)m_.close_file(handle);
        }
    }
    EXPECT_EQ(s_.machine.open_files(), 0);
    for (const char* made : {"ONE", "TWO", "THREE", "FOUR"}) EXPECT_TRUE(std::filesystem::is_regular_file(s_.file(made))) << made;
}

TEST_F(DiskWithLinks, ALinkIsNeitherFollowedNorMovedNorRemoved)
{
    s_.write_file("PLAIN", "plain");
    uint8_t attributes = 0;
    for (const char* link : {"TOFILE", "TODIR", "DANGLING"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(m_.file_attributes(link, attributes), DosError::access_denied);
        EXPECT_EQ(m_.delete_file(link), DosError::access_denied);
        EXPECT_EQ(m_.rename_file(link, "MOVED"), DosError::access_denied);
        EXPECT_EQ(m_.rename_file("PLAIN", link), DosError::access_denied); // the name is taken
        EXPECT_TRUE(std::filesystem::is_symlink(s_.file(link)));
    }
    EXPECT_EQ(s_.read_file("PLAIN"), "plain");
    EXPECT_FALSE(std::filesystem::exists(s_.file("MOVED")));
}

TEST_F(DiskWithLinks, DeviceNamesAreNeverHostFiles)
{
    FileHandle handle = 0;
    Transfer done{};
    uint8_t buffer[16] = {};
    // NUL: empty to read, every write taken, in any directory, any case, any extension.
    for (const char* name : {"NUL", "nul.txt", "C:\\NUL", "SUB\\NUL.X"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(m_.create_file(name, handle), DosError::none);
        done = m_.write_file(handle, bytes_of("gone"));
        EXPECT_EQ(done.count, 4);
        EXPECT_EQ(done.error, DosError::none);
        EXPECT_EQ(m_.close_file(handle), DosError::none);
        ASSERT_EQ(m_.open_file(name, OpenAccess::read, handle), DosError::none);
        done = m_.read_file(handle, buffer);
        EXPECT_EQ(done.count, 0);
        EXPECT_EQ(done.error, DosError::none);
        EXPECT_EQ(m_.close_file(handle), DosError::none);
        EXPECT_EQ(m_.delete_file(name), DosError::access_denied);
    }
    // CON: writes are the console's, as standard output's are; a read is at its end.
    ASSERT_EQ(m_.open_file("CON", OpenAccess::read_write, handle), DosError::none);
    done = m_.write_file(handle, bytes_of("on the screen"));
    EXPECT_EQ(done.count, 13);
    EXPECT_EQ(s_.trimmed_row(1), "on the screen");
    EXPECT_EQ(m_.read_file(handle, buffer).count, 0);
    EXPECT_EQ(m_.close_file(handle), DosError::none);
    uint8_t attributes = 0xFF;
    EXPECT_EQ(m_.file_attributes("NUL", attributes), DosError::none);
    EXPECT_EQ(attributes, 0);
    s_.write_file("PLAIN", "plain");
    EXPECT_EQ(m_.rename_file("PLAIN", "NUL.SAV"), DosError::access_denied);
    EXPECT_EQ(m_.rename_file("CON", "PLAIN2"), DosError::access_denied);
    // The ports are not simulated: refused as a name DOS may not use.
    for (const char* name : {"AUX", "PRN", "prn.txt", "COM1", "COM4", "LPT1", "LPT3.DAT"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(m_.create_file(name, handle), DosError::access_denied);
        EXPECT_EQ(m_.open_file(name, OpenAccess::write, handle), DosError::access_denied);
        EXPECT_EQ(m_.file_attributes(name, attributes), DosError::access_denied);
    }
    EXPECT_EQ(s_.machine.open_files(), 0);
    // Only the files made here and the links stand in the directory.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(s_.directory())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DANGLING", "PLAIN", "TODIR", "TOFILE", "relative"}));
}

TEST(Disk, FilePointerReadsAndWritesExactly)
{
    Scenario s;
    platform::Machine& m = s.machine;
    FileHandle handle = 0;
    ASSERT_EQ(m.create_file("DATA", handle), DosError::none);
    EXPECT_EQ(m.write_file(handle, bytes_of("0123456789")).count, 10);
    uint32_t position = 0;
    EXPECT_EQ(m.seek_file(handle, platform::SeekOrigin::end, -4, position), DosError::none);
    EXPECT_EQ(position, 6u);
    uint8_t buffer[8] = {};
    Transfer done = m.read_file(handle, buffer);
    EXPECT_EQ(done.count, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "6789");
    EXPECT_EQ(m.read_file(handle, buffer).count, 0); // at the end: nothing, and no error
    // A write of nothing sets the length at the pointer, shorter or longer.
    EXPECT_EQ(m.seek_file(handle, platform::SeekOrigin::start, 3, position), DosError::none);
    EXPECT_EQ(m.write_file(handle, {}).error, DosError::none);
    EXPECT_EQ(m.seek_file(handle, platform::SeekOrigin::current, 2, position), DosError::none);
    EXPECT_EQ(m.write_file(handle, bytes_of("X")).count, 1);
    EXPECT_EQ(m.close_file(handle), DosError::none);
    EXPECT_EQ(s.read_file("DATA"), std::string("012\0\0X", 6));
}

// Every name is packed as DOS packs it into a directory entry, eight and
// three, upper case, its padding blanks and an empty extension's dot gone;
// a character DOS refuses refuses the name. What the host then holds is
// the packed name, and the name as given finds it again.
TEST(Disk, NamesArePackedAsDosPacksThem)
{
    struct Case {
        std::string name;
        DosError create;
        const char* host_file; // nullptr: nothing made
    } cases[] = {
        {"foo.", DosError::none, "FOO"},
        {"BAR ", DosError::none, "BAR"},
        {"baz .t  ", DosError::none, "BAZ.T"},
        {"ABCDEFGHIJKL", DosError::none, "ABCDEFGH"},
        {"LONGNAME.TEXT", DosError::none, "LONGNAME.TEX"},
        {"{A}-!@#$.%&'", DosError::none, "{A}-!@#$.%&'"},
        {"^_`~()", DosError::none, "^_`~()"},
        {"CON ", DosError::none, nullptr}, // the device
        {"con.", DosError::none, nullptr},
        {"NUL  .TXT", DosError::none, nullptr},
        {"CLOCK$", DosError::access_denied, nullptr},
        {"A|B", DosError::path_not_found, nullptr},
        {"A\x9B" "B", DosError::path_not_found, nullptr}, // a C1 byte
        {"\xC9T\xC9", DosError::path_not_found, nullptr},
        {"A\x1B" "B", DosError::path_not_found, nullptr},
        {"A B", DosError::path_not_found, nullptr},
        {" AB", DosError::path_not_found, nullptr},
        {"A.B.C", DosError::path_not_found, nullptr},
        {"FOO..", DosError::path_not_found, nullptr},
        {".TXT", DosError::path_not_found, nullptr},
        {" .TXT", DosError::path_not_found, nullptr},
        {"\\", DosError::path_not_found, nullptr},
        {"\\" + std::string(126, 'L'), DosError::none, "LLLLLLLL"}, // the longest name DOS reads
        {"\\" + std::string(127, 'L'), DosError::path_not_found, nullptr},
    };
    Scenario s;
    platform::Machine& m = s.machine;
    std::vector<std::string> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileHandle handle = 0;
        EXPECT_EQ(m.create_file(c.name, handle), c.create);
        if (c.create != DosError::none) continue;
        EXPECT_EQ(m.write_file(handle, bytes_of(c.name)).count, c.name.size());
        EXPECT_EQ(m.close_file(handle), DosError::none);
        if (!c.host_file) continue;
        made.push_back(c.host_file);
        EXPECT_EQ(s.read_file(c.host_file), c.name);
        ASSERT_EQ(m.open_file(c.name, OpenAccess::read, handle), DosError::none);
        EXPECT_EQ(m.close_file(handle), DosError::none);
    }
    for (const char* bad : {"A+B", "A,B", "A;B", "A=B", "A[B", "A]B", "A<B", "A>B", "A\"B", "A\x7F" "B", "A\xFF" "B", "A:B", "A*", "A?"}) {
        SCOPED_TRACE(bad);
        FileHandle handle = 0;
        EXPECT_EQ(m.create_file(bad, handle), DosError::path_not_found);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(s.directory())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(names, made);
    EXPECT_EQ(s.machine.open_files(), 0);
}

// DOS's answers for a handle that is not open, or not open for the call.
TEST(Disk, HandleErrorsAreDosOwn)
{
    Scenario s;
    platform::Machine& m = s.machine;
    s.write_file("DATA", "data");
    FileHandle reading = 0, writing = 0;
    ASSERT_EQ(m.open_file("DATA", OpenAccess::read, reading), DosError::none);
    ASSERT_EQ(m.open_file("DATA", OpenAccess::write, writing), DosError::none);
    constexpr FileHandle never_opened = 19;
    uint8_t buffer[4] = {};
    uint32_t position = 0;
    EXPECT_EQ(m.read_file(writing, buffer).error, DosError::access_denied);
    EXPECT_EQ(m.write_file(reading, bytes_of("x")).error, DosError::access_denied);
    EXPECT_EQ(m.read_file(never_opened, buffer).error, DosError::invalid_handle);
    EXPECT_EQ(m.write_file(never_opened, bytes_of("x")).error, DosError::invalid_handle);
    EXPECT_EQ(m.seek_file(never_opened, platform::SeekOrigin::start, 0, position), DosError::invalid_handle);
    EXPECT_EQ(m.close_file(never_opened), DosError::invalid_handle);
    EXPECT_EQ(m.close_file(reading), DosError::none);
    EXPECT_EQ(m.read_file(reading, buffer).error, DosError::invalid_handle); // closed
    EXPECT_EQ(m.close_file(reading), DosError::invalid_handle);
    EXPECT_EQ(m.close_file(writing), DosError::none);
    EXPECT_EQ(s.read_file("DATA"), "data");
}

// A DOS file's length is a 32-bit count: a write stops at FFFFFFFFh bytes
// with the count it managed, as on a full disk, and the pointer still
// wraps as DOS's arithmetic does. The file is sparse: two blocks.
TEST(Disk, NoFileGrowsPastFourGibibytesLessOne)
{
    Scenario s;
    platform::Machine& m = s.machine;
    FileHandle handle = 0;
    ASSERT_EQ(m.create_file("HUGE", handle), DosError::none);
    uint32_t position = 0;
    ASSERT_EQ(m.seek_file(handle, platform::SeekOrigin::start, static_cast<int32_t>(0xFFFFFFF0), position), DosError::none);
    EXPECT_EQ(position, 0xFFFFFFF0u);
    Transfer done = m.write_file(handle, bytes_of("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(done.error, DosError::none);
    EXPECT_EQ(done.count, 15);
    done = m.write_file(handle, bytes_of("x"));
    EXPECT_EQ(done.error, DosError::none);
    EXPECT_EQ(done.count, 0);
    EXPECT_EQ(std::filesystem::file_size(s.file("HUGE")), 0xFFFFFFFFu);
    EXPECT_EQ(m.seek_file(handle, platform::SeekOrigin::end, -4, position), DosError::none);
    EXPECT_EQ(position, 0xFFFFFFFBu);
    uint8_t buffer[16] = {};
    done = m.read_file(handle, buffer);
    EXPECT_EQ(done.count, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "BCDE");
    EXPECT_EQ(m.read_file(handle, buffer).count, 0);
    EXPECT_EQ(m.seek_file(handle, platform::SeekOrigin::current, 1, position), DosError::none);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(m.close_file(handle), DosError::none);
    EXPECT_EQ(std::filesystem::file_size(s.file("HUGE")), 0xFFFFFFFFu);
}

// A host file longer than DOS can have is none of DOS's.
TEST(Disk, AHostFilePastFourGibibytesIsRefused)
{
    Scenario s;
    s.write_file("HUGE", "");
    std::filesystem::resize_file(s.file("HUGE"), 0x100000000);
    FileHandle handle = 0;
    EXPECT_EQ(s.machine.open_file("HUGE", OpenAccess::read, handle), DosError::access_denied);
    EXPECT_EQ(s.machine.open_files(), 0);
}

// A tmpfs of a few pages, mounted beneath the temporary directory for one
// test; the scenario's disk directory is made inside it.
class SmallDisk : public testing::Test {
protected:
    static constexpr const char* size = "size=64k";

    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; the full-disk cases are skipped";
        std::string pattern = (std::filesystem::temp_directory_path() / "kit-small-disk-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        mount_point_ = pattern;
        if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size) != 0) {
            std::filesystem::remove(mount_point_);
            mount_point_.clear();
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); the full-disk cases are skipped";
        }
        const char* old = std::getenv("TMPDIR");
        std::string saved = old ? old : "";
        ::setenv("TMPDIR", mount_point_.c_str(), 1);
        s_ = std::make_unique<Scenario>();
        if (old)
            ::setenv("TMPDIR", saved.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    void TearDown() override
    {
        s_.reset();
        if (mount_point_.empty()) return;
        EXPECT_EQ(::umount(mount_point_.c_str()), 0);
        std::filesystem::remove(mount_point_);
    }
    // Takes the rest of the disk, outside the disk directory.
    void fill()
    {
        std::ofstream filler(mount_point_ / "FILLER", std::ios::binary);
        std::string page(4096, 'f');
        for (int at = 0; at < 64 && filler.write(page.data(), page.size()); ++at) filler.flush();
    }

    std::filesystem::path mount_point_;
    std::unique_ptr<Scenario> s_;
};

TEST_F(SmallDisk, AWriteTheDiskCannotHoldGivesTheCountWritten)
{
    platform::Machine& m = s_->machine;
    FileHandle handle = 0;
    ASSERT_EQ(m.create_file("BIG", handle), DosError::none);
    std::vector<uint8_t> chunk(40000, 'b');
    uint32_t total = 0;
    bool short_write = false;
    Transfer done{};
    for (int write = 0; write < 4; ++write) {
        done = m.write_file(handle, chunk);
        EXPECT_EQ(done.error, DosError::none);
        total += done.count;
        if (done.count < chunk.size()) short_write = true;
    }
    EXPECT_TRUE(short_write);
    EXPECT_GT(total, 0u);
    EXPECT_EQ(done.count, 0); // the disk is full: nothing, and still no error
    EXPECT_EQ(m.close_file(handle), DosError::none);
    EXPECT_EQ(std::filesystem::file_size(s_->file("BIG")), total);
}

TEST_F(SmallDisk, SaveOnAFullDiskShowsTheDiskErrorAndKeepsTheOldCopy)
{
    constexpr uint32_t title_ticks = 55;
    Scenario& s = *s_;
    std::string old_image;
    for (int i = 0; i < 64; ++i) old_image += "7\r\n";
    s.write_file("CONF.SAV", old_image);
    fill();
    s.type("2");
    s.at(title_ticks + 10, [](platform::sim::SimMachine& m) { m.press_key(keystroke::for_character('y').value()); });
    s.at(title_ticks + 40, [&](platform::sim::SimMachine& m) {
        EXPECT_EQ(s.trimmed_row(3), "     There was an error in the data written to the disk.  Check to make");
        EXPECT_EQ(m.open_files(), 0);
        m.press_key(keystroke::enter);
    });
    s.at(title_ticks + 50, [](platform::sim::SimMachine& m) { m.press_key(keystroke::for_character('5').value()); });
    EXPECT_EQ(s.run([](platform::Machine& m) { cfgvault::run(m); }), 0);
    EXPECT_EQ(s.read_file("CONF.SAV"), old_image);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(s.directory())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"CONF.SAV"});
}

} // namespace
