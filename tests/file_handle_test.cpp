// A handle that was never given, is closed already, or is used against the
// mode it was opened in is refused as DOS refuses it (06h for a handle DOS
// does not know, 05h for one that may not do this), moves no byte, and
// leaves the machine's other handles working.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string_view>

#include "tests/support/sim_harness.h"

using kit_test::Scenario;
using platform::DosError;
using platform::FileHandle;
using platform::OpenAccess;
using platform::SeekOrigin;

namespace {

constexpr std::string_view original = "ORIGINAL";

struct Misuse {
    const char* what;
    // How the handle is got: opened for this access, or, with closed set,
    // opened and closed; never_given names a handle DOS never gave.
    OpenAccess access;
    bool closed;
    bool never_given;
    std::function<DosError(platform::Machine&, FileHandle)> use;
    DosError expected;
};

DosError read_one(platform::Machine& m, FileHandle handle)
{
    uint8_t byte = 0;
    platform::Transfer done = m.read_file(handle, std::span(&byte, 1));
    EXPECT_EQ(done.value, 0);
    return done.error;
}

DosError write_one(platform::Machine& m, FileHandle handle)
{
    const uint8_t byte = 'X';
    platform::Transfer done = m.write_file(handle, std::span(&byte, 1));
    EXPECT_EQ(done.value, 0);
    return done.error;
}

DosError seek(platform::Machine& m, FileHandle handle)
{
    return m.seek_file(handle, SeekOrigin::end, 0).error;
}

DosError close_it(platform::Machine& m, FileHandle handle) { return m.close_file(handle); }

} // namespace

TEST(FileHandles, MisuseIsRefusedAsDosRefusesItAndTouchesNothing)
{
    const Misuse cases[] = {
        {"read a handle never given", OpenAccess::read, false, true, read_one, DosError::invalid_handle},
        {"write a handle never given", OpenAccess::read, false, true, write_one, DosError::invalid_handle},
        {"seek a handle never given", OpenAccess::read, false, true, seek, DosError::invalid_handle},
        {"close a handle never given", OpenAccess::read, false, true, close_it, DosError::invalid_handle},
        {"read a closed handle", OpenAccess::read, true, false, read_one, DosError::invalid_handle},
        {"write a closed handle", OpenAccess::read_write, true, false, write_one, DosError::invalid_handle},
        {"close a handle twice", OpenAccess::read, true, false, close_it, DosError::invalid_handle},
        {"read a handle opened for writing", OpenAccess::write, false, false, read_one, DosError::access_denied},
        {"write a handle opened for reading", OpenAccess::read, false, false, write_one, DosError::access_denied},
    };
    for (const Misuse& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        platform::Machine& m = s.machine;
        s.write_file("DATA.BIN", original);
        platform::DosResult<FileHandle> opened = m.open_file("DATA.BIN", OpenAccess::read);
        ASSERT_EQ(opened.error, DosError::none);
        FileHandle other = opened.value, handle = 200; // 200: none that DOS gives
        if (!c.never_given) {
            opened = m.open_file("DATA.BIN", c.access);
            ASSERT_EQ(opened.error, DosError::none);
            handle = opened.value;
            if (c.closed) {
                ASSERT_EQ(m.close_file(handle), DosError::none);
            }
        }
        EXPECT_EQ(c.use(m, handle), c.expected);
        EXPECT_EQ(s.read_file("DATA.BIN"), original);
        // The handle that was open all along still reads from where it stood.
        uint8_t first = 0;
        EXPECT_EQ(m.read_file(other, std::span(&first, 1)).value, 1);
        EXPECT_EQ(first, original[0]);
        EXPECT_EQ(m.close_file(other), DosError::none);
    }
}
