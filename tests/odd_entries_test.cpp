// Entries of the simulated disk that DOS would not see as files: a FIFO, a
// socket, a directory. Nothing is opened that could wait, nothing is moved
// aside, and each program answers with its error screen.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/sim/owned_fd.h"
#include "tests/support/sim_harness.h"
#include "vault/cfgvault.h"
#include "watch/cfgwatch.h"

using kit_test::Scenario;
namespace keystroke = platform::sim::keystroke;

namespace {

constexpr uint32_t title_ticks = 55;
constexpr unsigned hang_seconds = 20; // a blocking open() would never come back

enum class Kind { fifo, socket, empty_directory, directory_with_a_file };

const char* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::fifo: return "FIFO";
    case Kind::socket: return "socket";
    case Kind::empty_directory: return "empty directory";
    default: return "directory with a file";
    }
}

// Returns void because the ASSERT macros leave the function with a plain return. A failed one ends
// this function but not the test that called it.
void make_entry(const std::filesystem::path& path, Kind kind)
{
    switch (kind) {
    case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
    case Kind::socket: {
        // Closed on the way out: the name stays, with no one listening.
        platform::sim::OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Socket paths are limited to the size of sun_path. The comparison is strict so that
        // strcpy has room for its terminator; a longer directory name fails the test here.
        ASSERT_LT(path.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        // bind is what creates the name in the directory.
        ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        break;
    }
    case Kind::empty_directory: std::filesystem::create_directory(path); break;
    case Kind::directory_with_a_file:
        std::filesystem::create_directory(path);
        // Gives the directory contents that would be missed if it were moved or emptied. The
        // temporary stream is closed at the end of the statement, so the text is on disk before
        // the program runs.
        std::ofstream(path / "KEEP.ME") << "kept";
        break;
    }
}

// Every name and its type, the files in directories included.
std::vector<std::string> listing(const Scenario& s)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(s.directory()))
        names.push_back(std::filesystem::relative(entry.path(), s.directory()).string() + " " +
                        std::to_string(static_cast<int>(entry.symlink_status().type())));
    // Directory iteration has no fixed order, so two listings can be compared only once sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// Looks at one row at a time, so a text that wraps onto the next row is not found.
bool shows(const Scenario& s, std::string_view text)
{
    for (const std::string& row : s.screen())
        if (row.find(text) != std::string::npos) return true;
    return false;
}

constexpr std::string_view disk_error = "There was an error in the data written to the disk.";

// Menu key, then the disk-error screen and a key, then key 5.
void expect_disk_error_screen(Scenario& s, char menu_key)
{
    s.type(std::string(1, menu_key));
    // The callbacks run inside s.run below, while the program is showing its screen. That is why
    // they may hold s by reference, and why the screen is checked here and not after the end.
    s.at(title_ticks + 40, [&](platform::sim::SimMachine& m) {
        EXPECT_TRUE(shows(s, disk_error));
        EXPECT_FALSE(shows(s, "You may destroy good data!"));
        m.keyboard().press_key(keystroke::enter);
    });
    // Pressed ten ticks after Enter and not typed ahead, so that it reaches the menu and is not
    // taken as the key that leaves the error screen.
    s.at(title_ticks + 50, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
    EXPECT_EQ(s.run([](platform::Machine& m) { cfgvault::run(m); }), 0);
}

// A program blocked in open would never return to let a check fail, so SIGALRM ends the whole test
// process. TearDown cancels the alarm, which would otherwise strike during a later test.
class OddEntries : public testing::Test {
protected:
    void SetUp() override { ::alarm(hang_seconds); }
    void TearDown() override { ::alarm(0); }
};

} // namespace

TEST_F(OddEntries, SaveRefusesThemAsTheImageFileAndMovesNothing)
{
    for (Kind kind : {Kind::fifo, Kind::socket, Kind::empty_directory, Kind::directory_with_a_file}) {
        SCOPED_TRACE(kind_name(kind));
        Scenario s;
        make_entry(s.file("CONF.SAV"), kind);
        std::vector<std::string> before = listing(s);
        expect_disk_error_screen(s, '2');
        // Equal listings also show that the refused save left no temporary behind.
        EXPECT_EQ(listing(s), before);
    }
}

// The save's temporaries have names DOS makes, so one of the user's under
// a name the save once used is no more in its way than any other.
TEST_F(OddEntries, SaveLeavesThemUnderAnyOtherName)
{
    for (std::string_view name : {"CFGVAULT.OLD", "CFGVAULT.NEW"}) {
        for (Kind kind : {Kind::fifo, Kind::socket, Kind::empty_directory, Kind::directory_with_a_file}) {
            SCOPED_TRACE(std::string(kind_name(kind)) + " as " + std::string(name));
            Scenario s;
            make_entry(s.file(name), kind);
            std::vector<std::string> before = listing(s);
            s.type("2").type(keystroke::enter).type("5");
            EXPECT_EQ(s.run([](platform::Machine& m) { cfgvault::run(m); }), 0);
            // The one new entry is the image, where 1 is the number of the regular file type. The
            // odd entry keeps its name and type, and no temporary remains. The new line goes in at
            // the end, so the list is sorted again.
            before.push_back("CONF.SAV 1");
            std::sort(before.begin(), before.end());
            EXPECT_EQ(listing(s), before);
        }
    }
}

TEST_F(OddEntries, RestoreAndCfgwatchRefuseAFifoOrASocketAsTheImageFile)
{
    for (Kind kind : {Kind::fifo, Kind::socket}) {
        SCOPED_TRACE(kind_name(kind));
        {
            Scenario s;
            make_entry(s.file("CONF.SAV"), kind);
            // A copy taken before the run. The comparison starts at 10h because the clock
            // registers below it move on as simulated time passes.
            platform::sim::Mc146818 before = s.machine.chip();
            expect_disk_error_screen(s, '3');
            for (int reg = 0x10; reg < 64; ++reg) EXPECT_EQ(s.machine.chip().peek(reg), before.peek(reg)) << reg;
        }
        {
            Scenario s;
            make_entry(s.file("CONF.SAV"), kind);
            s.key_at(100, keystroke::enter);
            // The exit code is 0 on the error path too, so the message on the screen is what tells
            // the refusal apart.
            EXPECT_EQ(s.run([](platform::Machine& m) { cfgwatch::run(m); }), 0);
            EXPECT_TRUE(shows(s, "AN UNKNOWN ERROR CAUSED THE TERMINATION OF"));
        }
    }
}

TEST_F(OddEntries, DosSeesADirectoryButNoFifo)
{
    Scenario s;
    make_entry(s.file("PIPE"), Kind::fifo);
    make_entry(s.file("FOLDER"), Kind::directory_with_a_file);
    platform::Machine& m = s.machine;
    using platform::DosError;
    // The lower-case name finds PIPE, and the answer is access denied, not that the file is
    // missing.
    EXPECT_EQ(m.open_file("pipe", platform::OpenAccess::read).error, DosError::access_denied);
    EXPECT_EQ(m.open_file("pipe", platform::OpenAccess::write).error, DosError::access_denied);
    EXPECT_EQ(m.create_file("pipe").error, DosError::access_denied);
    EXPECT_EQ(m.file_attributes("pipe").error, DosError::access_denied);
    EXPECT_EQ(m.delete_file("pipe"), DosError::access_denied);
    // Unlike the FIFO, a directory does give its attributes; opening or deleting it is denied.
    platform::DosResult<uint8_t> folder = m.file_attributes("folder");
    EXPECT_EQ(folder.error, DosError::none);
    EXPECT_EQ(folder.value & platform::file_attribute::directory, platform::file_attribute::directory);
    EXPECT_EQ(m.open_file("folder", platform::OpenAccess::read).error, DosError::access_denied);
    EXPECT_EQ(m.delete_file("folder"), DosError::access_denied); // DOS deletes no directory
    // Checked on the host's own file system: neither the create nor the deletes above replaced or
    // removed anything.
    EXPECT_TRUE(std::filesystem::is_fifo(s.file("PIPE")));
    EXPECT_TRUE(std::filesystem::exists(s.file("FOLDER") / "KEEP.ME"));
}
