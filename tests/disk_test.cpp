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
using platform::DosResult;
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
        DosResult<FileHandle> created = m_.create_file(c.name);
        EXPECT_EQ(created.error, c.create);
        if (c.create == DosError::none) (void)m_.close_file(created.value);
        for (OpenAccess access : {OpenAccess::read, OpenAccess::read_write}) {
            DosResult<FileHandle> opened = m_.open_file(c.name, access);
            EXPECT_EQ(opened.error, c.open);
            if (c.open == DosError::none) (void)m_.close_file(opened.value);
        }
    }
    EXPECT_EQ(s_.machine.disk().open_files(), 0);
    for (const char* made : {"ONE", "TWO", "THREE", "FOUR"}) EXPECT_TRUE(std::filesystem::is_regular_file(s_.file(made))) << made;
}

TEST_F(DiskWithLinks, ALinkIsNeitherFollowedNorMovedNorRemoved)
{
    s_.write_file("PLAIN", "plain");
    for (const char* link : {"TOFILE", "TODIR", "DANGLING"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(m_.file_attributes(link).error, DosError::access_denied);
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
    Transfer done{};
    uint8_t buffer[16] = {};
    // NUL: empty to read, every write taken, in any directory, any case, any extension.
    for (const char* name : {"NUL", "nul.txt", "C:\\NUL", "SUB\\NUL.X"}) {
        SCOPED_TRACE(name);
        DosResult<FileHandle> created = m_.create_file(name);
        ASSERT_EQ(created.error, DosError::none);
        done = m_.write_file(created.value, bytes_of("gone"));
        EXPECT_EQ(done.value, 4);
        EXPECT_EQ(done.error, DosError::none);
        EXPECT_EQ(m_.close_file(created.value), DosError::none);
        DosResult<FileHandle> opened = m_.open_file(name, OpenAccess::read);
        ASSERT_EQ(opened.error, DosError::none);
        done = m_.read_file(opened.value, buffer);
        EXPECT_EQ(done.value, 0);
        EXPECT_EQ(done.error, DosError::none);
        EXPECT_EQ(m_.close_file(opened.value), DosError::none);
        EXPECT_EQ(m_.delete_file(name), DosError::access_denied);
    }
    // CON: writes are the console's, as standard output's are; a read is at its end.
    DosResult<FileHandle> console = m_.open_file("CON", OpenAccess::read_write);
    ASSERT_EQ(console.error, DosError::none);
    done = m_.write_file(console.value, bytes_of("on the screen"));
    EXPECT_EQ(done.value, 13);
    EXPECT_EQ(s_.trimmed_row(1), "on the screen");
    EXPECT_EQ(m_.read_file(console.value, buffer).value, 0);
    EXPECT_EQ(m_.close_file(console.value), DosError::none);
    DosResult<uint8_t> attributes = m_.file_attributes("NUL");
    EXPECT_EQ(attributes.error, DosError::none);
    EXPECT_EQ(attributes.value, 0);
    s_.write_file("PLAIN", "plain");
    EXPECT_EQ(m_.rename_file("PLAIN", "NUL.SAV"), DosError::access_denied);
    EXPECT_EQ(m_.rename_file("CON", "PLAIN2"), DosError::access_denied);
    // The ports are not simulated: refused as a name DOS may not use.
    for (const char* name : {"AUX", "PRN", "prn.txt", "COM1", "COM4", "LPT1", "LPT3.DAT"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(m_.create_file(name).error, DosError::access_denied);
        EXPECT_EQ(m_.open_file(name, OpenAccess::write).error, DosError::access_denied);
        EXPECT_EQ(m_.file_attributes(name).error, DosError::access_denied);
    }
    EXPECT_EQ(s_.machine.disk().open_files(), 0);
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
    DosResult<FileHandle> created = m.create_file("DATA");
    ASSERT_EQ(created.error, DosError::none);
    FileHandle handle = created.value;
    EXPECT_EQ(m.write_file(handle, bytes_of("0123456789")).value, 10);
    DosResult<uint32_t> moved = m.seek_file(handle, platform::SeekOrigin::end, -4);
    EXPECT_EQ(moved.error, DosError::none);
    EXPECT_EQ(moved.value, 6u);
    uint8_t buffer[8] = {};
    Transfer done = m.read_file(handle, buffer);
    EXPECT_EQ(done.value, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "6789");
    EXPECT_EQ(m.read_file(handle, buffer).value, 0); // at the end: nothing, and no error
    // A write of nothing sets the length at the pointer, shorter or longer.
    EXPECT_EQ(m.seek_file(handle, platform::SeekOrigin::start, 3).error, DosError::none);
    EXPECT_EQ(m.write_file(handle, {}).error, DosError::none);
    EXPECT_EQ(m.seek_file(handle, platform::SeekOrigin::current, 2).error, DosError::none);
    EXPECT_EQ(m.write_file(handle, bytes_of("X")).value, 1);
    EXPECT_EQ(m.close_file(handle), DosError::none);
    EXPECT_EQ(s.read_file("DATA"), std::string("012\0\0X", 6));
}

// The read-only bit is kept (43h) and honoured as DOS honours it, whoever
// runs the machine: no open for writing, no create over it, no delete; a
// rename is allowed, as on DOS.
TEST(Disk, TheReadOnlyBitIsKeptAndHonouredForRootToo)
{
    Scenario s;
    platform::sim::SimMachine& m = s.machine;
    s.write_file("KEPT.TXT", "kept");
    ASSERT_EQ(m.set_file_attributes("kept.txt", platform::file_attribute::read_only), DosError::none);
    DosResult<uint8_t> attributes = m.file_attributes("KEPT.TXT");
    ASSERT_EQ(attributes.error, DosError::none);
    EXPECT_EQ(attributes.value & platform::file_attribute::read_only, platform::file_attribute::read_only);
    EXPECT_EQ(m.open_file("KEPT.TXT", OpenAccess::write).error, DosError::access_denied);
    EXPECT_EQ(m.open_file("KEPT.TXT", OpenAccess::read_write).error, DosError::access_denied);
    EXPECT_EQ(m.create_file("KEPT.TXT").error, DosError::access_denied);
    EXPECT_EQ(m.delete_file("KEPT.TXT"), DosError::access_denied);
    DosResult<FileHandle> opened = m.open_file("KEPT.TXT", OpenAccess::read);
    ASSERT_EQ(opened.error, DosError::none);
    EXPECT_EQ(m.close_file(opened.value), DosError::none);
    EXPECT_EQ(s.read_file("KEPT.TXT"), "kept");
    EXPECT_EQ(m.rename_file("KEPT.TXT", "MOVED.TXT"), DosError::none);
    ASSERT_EQ(m.set_file_attributes("MOVED.TXT", 0), DosError::none);
    attributes = m.file_attributes("MOVED.TXT");
    ASSERT_EQ(attributes.error, DosError::none);
    EXPECT_EQ(attributes.value & platform::file_attribute::read_only, 0);
    EXPECT_EQ(m.delete_file("MOVED.TXT"), DosError::none);
    EXPECT_EQ(m.set_file_attributes("MOVED.TXT", 0), DosError::file_not_found);
}

// Function 5Ah: a new file under a name no entry has, in any case.
TEST(Disk, AUniqueFileTakesANameNoEntryHas)
{
    Scenario s;
    platform::Machine& m = s.machine;
    s.write_file("00000000", "a user's file");
    s.write_file("00000001", "another");
    DosResult<platform::UniqueFile> first = m.create_unique_file();
    DosResult<platform::UniqueFile> second = m.create_unique_file();
    ASSERT_EQ(first.error, DosError::none);
    ASSERT_EQ(second.error, DosError::none);
    EXPECT_NE(first.value.name.text(), second.value.name.text());
    for (std::string_view name : {first.value.name.text(), second.value.name.text()}) {
        EXPECT_EQ(name.size(), 8u);
        EXPECT_NE(name, "00000000");
        EXPECT_NE(name, "00000001");
        EXPECT_EQ(s.read_file(name), "");
    }
    EXPECT_EQ(m.write_file(first.value.handle, bytes_of("x")).value, 1);
    EXPECT_EQ(m.close_file(first.value.handle), DosError::none);
    EXPECT_EQ(m.close_file(second.value.handle), DosError::none);
    EXPECT_EQ(s.read_file("00000000"), "a user's file");
    s.machine.disk().set_condition(platform::sim::DiskCondition::write_protected);
    EXPECT_EQ(m.create_unique_file().error, DosError::write_protected);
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
        DosResult<FileHandle> created = m.create_file(c.name);
        EXPECT_EQ(created.error, c.create);
        if (c.create != DosError::none) continue;
        EXPECT_EQ(m.write_file(created.value, bytes_of(c.name)).value, c.name.size());
        EXPECT_EQ(m.close_file(created.value), DosError::none);
        if (!c.host_file) continue;
        made.push_back(c.host_file);
        EXPECT_EQ(s.read_file(c.host_file), c.name);
        DosResult<FileHandle> opened = m.open_file(c.name, OpenAccess::read);
        ASSERT_EQ(opened.error, DosError::none);
        EXPECT_EQ(m.close_file(opened.value), DosError::none);
    }
    for (const char* bad : {"A+B", "A,B", "A;B", "A=B", "A[B", "A]B", "A<B", "A>B", "A\"B", "A\x7F" "B", "A\xFF" "B", "A:B", "A*", "A?"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(m.create_file(bad).error, DosError::path_not_found);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(s.directory())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(names, made);
    EXPECT_EQ(s.machine.disk().open_files(), 0);
}

// DOS's answers for a handle that is not open, or not open for the call.
TEST(Disk, HandleErrorsAreDosOwn)
{
    Scenario s;
    platform::Machine& m = s.machine;
    s.write_file("DATA", "data");
    DosResult<FileHandle> opened_reading = m.open_file("DATA", OpenAccess::read);
    DosResult<FileHandle> opened_writing = m.open_file("DATA", OpenAccess::write);
    ASSERT_EQ(opened_reading.error, DosError::none);
    ASSERT_EQ(opened_writing.error, DosError::none);
    FileHandle reading = opened_reading.value, writing = opened_writing.value;
    constexpr FileHandle never_opened = 19;
    uint8_t buffer[4] = {};
    EXPECT_EQ(m.read_file(writing, buffer).error, DosError::access_denied);
    EXPECT_EQ(m.write_file(reading, bytes_of("x")).error, DosError::access_denied);
    EXPECT_EQ(m.read_file(never_opened, buffer).error, DosError::invalid_handle);
    EXPECT_EQ(m.write_file(never_opened, bytes_of("x")).error, DosError::invalid_handle);
    EXPECT_EQ(m.seek_file(never_opened, platform::SeekOrigin::start, 0).error, DosError::invalid_handle);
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
    DosResult<FileHandle> created = m.create_file("HUGE");
    ASSERT_EQ(created.error, DosError::none);
    FileHandle handle = created.value;
    DosResult<uint32_t> moved = m.seek_file(handle, platform::SeekOrigin::start, static_cast<int32_t>(0xFFFFFFF0));
    ASSERT_EQ(moved.error, DosError::none);
    EXPECT_EQ(moved.value, 0xFFFFFFF0u);
    Transfer done = m.write_file(handle, bytes_of("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(done.error, DosError::none);
    EXPECT_EQ(done.value, 15);
    done = m.write_file(handle, bytes_of("x"));
    EXPECT_EQ(done.error, DosError::none);
    EXPECT_EQ(done.value, 0);
    EXPECT_EQ(std::filesystem::file_size(s.file("HUGE")), 0xFFFFFFFFu);
    moved = m.seek_file(handle, platform::SeekOrigin::end, -4);
    EXPECT_EQ(moved.error, DosError::none);
    EXPECT_EQ(moved.value, 0xFFFFFFFBu);
    uint8_t buffer[16] = {};
    done = m.read_file(handle, buffer);
    EXPECT_EQ(done.value, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "BCDE");
    EXPECT_EQ(m.read_file(handle, buffer).value, 0);
    moved = m.seek_file(handle, platform::SeekOrigin::current, 1);
    EXPECT_EQ(moved.error, DosError::none);
    EXPECT_EQ(moved.value, 0u);
    EXPECT_EQ(m.close_file(handle), DosError::none);
    EXPECT_EQ(std::filesystem::file_size(s.file("HUGE")), 0xFFFFFFFFu);
}

// A host file longer than DOS can have is none of DOS's.
TEST(Disk, AHostFilePastFourGibibytesIsRefused)
{
    Scenario s;
    s.write_file("HUGE", "");
    std::filesystem::resize_file(s.file("HUGE"), 0x100000000);
    EXPECT_EQ(s.machine.open_file("HUGE", OpenAccess::read).error, DosError::access_denied);
    EXPECT_EQ(s.machine.disk().open_files(), 0);
}

// Every host descriptor the disk opens is closed on every way out: a file
// refused once it is open, a lookup, a change of attributes, and the files
// a program leaves open when the machine goes.
TEST(Disk, NoHostDescriptorOutlivesItsUse)
{
    auto open_descriptors = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    const auto before = open_descriptors();
    {
        Scenario s;
        platform::sim::SimMachine& m = s.machine;
        const auto with_machine = open_descriptors();
        s.write_file("HUGE", "");
        std::filesystem::resize_file(s.file("HUGE"), 0x100000000);
        s.write_file("DATA", "data");
        EXPECT_EQ(m.open_file("HUGE", OpenAccess::read).error, DosError::access_denied);
        EXPECT_EQ(m.open_file("MISSING", OpenAccess::read).error, DosError::file_not_found);
        EXPECT_EQ(m.set_file_attributes("DATA", platform::file_attribute::read_only), DosError::none);
        EXPECT_EQ(m.set_file_attributes("DATA", 0), DosError::none);
        EXPECT_EQ(open_descriptors(), with_machine);
        EXPECT_EQ(m.open_file("DATA", OpenAccess::read).error, DosError::none);
        EXPECT_EQ(m.create_unique_file().error, DosError::none);
        EXPECT_EQ(open_descriptors(), with_machine + 2);
    }
    EXPECT_EQ(open_descriptors(), before);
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
    DosResult<FileHandle> created = m.create_file("BIG");
    ASSERT_EQ(created.error, DosError::none);
    FileHandle handle = created.value;
    std::vector<uint8_t> chunk(40000, 'b');
    uint32_t total = 0;
    bool short_write = false;
    Transfer done{};
    for (int write = 0; write < 4; ++write) {
        done = m.write_file(handle, chunk);
        EXPECT_EQ(done.error, DosError::none);
        total += done.value;
        if (done.value < chunk.size()) short_write = true;
    }
    EXPECT_TRUE(short_write);
    EXPECT_GT(total, 0u);
    EXPECT_EQ(done.value, 0); // the disk is full: nothing, and still no error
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
    s.at(title_ticks + 10, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('y').value()); });
    s.at(title_ticks + 40, [&](platform::sim::SimMachine& m) {
        EXPECT_EQ(s.trimmed_row(3), "     There was an error in the data written to the disk.  Check to make");
        EXPECT_EQ(m.disk().open_files(), 0);
        m.keyboard().press_key(keystroke::enter);
    });
    s.at(title_ticks + 50, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
    EXPECT_EQ(s.run([](platform::Machine& m) { cfgvault::run(m); }), 0);
    EXPECT_EQ(s.read_file("CONF.SAV"), old_image);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(s.directory())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"CONF.SAV"});
}

} // namespace
