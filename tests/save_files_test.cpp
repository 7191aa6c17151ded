// The save touches no file but its own: a user's CFGVAULT.NEW and
// CFGVAULT.OLD stay as they are, and a read-only CONF.SAV is refused as
// DOS refuses to open it for writing, and kept. On both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/keystrokes.h"
#include "tests/support/sim_harness.h"
#include "vault/cfgvault.h"

using kit_test::Scenario;
namespace keystroke = platform::sim::keystroke;

namespace {

// The name finds the DOS program and the function is the host's way in; Scenario::run picks one by
// its machine kind.
const kit_test::Program cfgvault_program{"CFGVAULT", [](platform::Machine& m) { cfgvault::run(m); }};

const std::string users_new = "the user's own CFGVAULT.NEW\r\n";
const std::string users_old = "the user's own CFGVAULT.OLD\r\n";
const std::string old_image = "an older copy\r\n"; // any bytes will do
const std::string disk_error = "     There was an error in the data written to the disk.  Check to make";
const std::string saved = "     The CMOS RAM has been saved to the file CONF.SAV.  Don't erase this";

// Lists everything in the scenario's directory, so a temporary file left behind shows up as an
// extra name. The iterator promises no order, hence the sort.
std::vector<std::string> names_in(const Scenario& s)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(s.directory())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Looks at the owner's write bit alone.
bool read_only(const Scenario& s, const char* name)
{
    return (std::filesystem::status(s.file(name)).permissions() & std::filesystem::perms::owner_write) ==
           std::filesystem::perms::none;
}

void make_read_only(const Scenario& s, const char* name)
{
    // Only the write bits are removed; the read bits stay, so the test can still read the file
    // back.
    std::filesystem::permissions(s.file(name), std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                   std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

// Key 2, the keys for what follows; the screen at the wait after the last
// of them, then Enter and key 5.
std::vector<std::string> save_screen(Scenario& s, std::string_view keys)
{
    std::vector<std::string> screen;
    s.type("2");
    if (!keys.empty()) s.type(keys);
    // The action waits in the same queue as the keys, so it runs once the program has taken the
    // key before it and idles again. Enter and 5 come after it, when the screen has been copied.
    // All of this has to be queued before run.
    s.when_taken([&](platform::sim::SimMachine&) { screen = s.screen(); }).type(keystroke::enter).type("5");
    EXPECT_EQ(s.run(cfgvault_program), 0);
    return screen;
}

} // namespace

TEST(SaveFiles, TheUsersFilesUnderTheOldTemporariesNamesStayAsTheyAre)
{
    struct Case {
        const char* what;
        bool image_there;
        const char* keys; // after key 2
    };
    // Only a CONF.SAV that is already there brings the overwrite question, so the first save has
    // no key to answer it.
    const Case cases[] = {
        {"a first save", false, ""},
        {"a save over CONF.SAV", true, "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.write_file("CFGVAULT.NEW", users_new);
        s.write_file("CFGVAULT.OLD", users_old);
        if (c.image_there) s.write_file("CONF.SAV", old_image);
        std::vector<std::string> screen = save_screen(s, c.keys);
        EXPECT_EQ(screen[2], saved);
        EXPECT_EQ(s.read_file("CFGVAULT.NEW"), users_new);
        EXPECT_EQ(s.read_file("CFGVAULT.OLD"), users_old);
        // A missing file reads as an empty string and would pass this check too; the list of names
        // below proves that CONF.SAV exists.
        EXPECT_NE(s.read_file("CONF.SAV"), old_image);
        EXPECT_EQ(names_in(s), (std::vector<std::string>{"CFGVAULT.NEW", "CFGVAULT.OLD", "CONF.SAV"}));
    }
}

TEST(SaveFiles, AReadOnlyConfSavIsRefusedAfterTheQuestionAndKept)
{
    Scenario s;
    s.write_file("CFGVAULT.NEW", users_new);
    s.write_file("CONF.SAV", old_image);
    make_read_only(s, "CONF.SAV");
    // The question is still asked for a read-only file, so y is needed to reach the refusal.
    std::vector<std::string> screen = save_screen(s, "y");
    EXPECT_EQ(screen[2], disk_error);
    // The old bytes must survive: a file emptied before the refusal would fail here.
    EXPECT_EQ(s.read_file("CONF.SAV"), old_image);
    EXPECT_TRUE(read_only(s, "CONF.SAV"));
    EXPECT_EQ(s.read_file("CFGVAULT.NEW"), users_new);
    EXPECT_EQ(names_in(s), (std::vector<std::string>{"CFGVAULT.NEW", "CONF.SAV"}));
}
