/*
 * Checks how register images are read from and written to text files of numbers, both on the
 * simulated DOS disk and on an in-memory disk whose failures can be placed at will. The reading
 * tests feed file text to cmos::read_image and compare the error number, the entries filled and
 * the files left open. The writing tests compare the exact bytes produced and then read them back
 * through the same reader. Images are filled with a marker value before most reads, so an entry
 * the reader never stored can be told from one it stored as 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmos/image_file.h"
#include "tests/fuzz/memory_disk_machine.h"
#include "tests/support/sim_harness.h"

namespace {

using kit_test::Scenario;
using platform::DosError;
using platform::sim::DiskCondition;

// Lies outside the byte range and appears in no test file, so an entry still holding it after a
// read was not written.
constexpr int16_t untouched = 777;

std::string repeat(int count, std::string_view piece)
{
    std::string text;
    for (int i = 0; i < count; ++i) text.append(piece);
    return text;
}

// Every line costs its digits plus two bytes for CR and LF, so lines(64, "0") is 192 bytes. The
// byte offsets and free-space figures in the tests further down rest on this.
std::string lines(int count, std::string_view number) { return repeat(count, std::string(number) + "\r\n"); }

// The entries a read leaves: these first, then `count` copies of `value`.
std::vector<int16_t> entries(std::vector<int16_t> first, int count = 0, int16_t value = 9)
{
    // With the default count of 0 only the leading entries remain, which describes a read that
    // stopped early; entries({0}, 63) is one 0 and 63 nines, a full image of 64.
    first.insert(first.end(), static_cast<size_t>(count), value);
    return first;
}

struct ReadCase {
    const char* what;
    std::string file;
    std::vector<int16_t> entries; // as filled; the rest stay untouched
    // 0 is a read that succeeded. In these cases 62 comes when the text ends before 64 numbers are
    // found, and 6 when a number does not fit in -32768 to 32767.
    int error = 0;
};

std::vector<ReadCase> read_cases()
{
    // One number short of an image, so that a case can put its own first number in front and still
    // reach 64.
    const std::string nines = lines(63, "9");
    // A failing case keeps the numbers before the failure: "1" then "32768" leaves entry 0 at 1
    // and the rest untouched. Without a CR nothing ends a number, so "12\n34\n" is read as 1234
    // and 64 joined copies of 255 overflow. The literals are split after \0 and \x1A because an
    // escape would otherwise swallow a following digit: "\x1A7" is a single hex escape.
    return {
        {"64 saved lines", lines(64, "255"), entries({}, 64, 255)},
        {"no line end after the last number", lines(63, "9") + "9", entries({}, 64)},
        {"63 numbers", lines(63, "9"), entries({}, 63), 62},
        {"70 numbers: the rest is never read", lines(64, "9") + lines(6, "99999"), entries({}, 64)},
        {"blanks around a number, line end taken with them", "  17  \r\n" + nines, entries({17}, 63)},
        {"letters", "abc\r\n" + nines, entries({0}, 63)},
        {"minus sign", "-5\r\n" + nines, entries({-5}, 63)},
        {"above 32767", "1\r\n32768\r\n" + nines, entries({1}), 6},
        {"below -32768", "-32769\r\n" + nines, entries({}), 6},
        {"halves to even", "2.5\r\n3.5\r\n" + lines(62, "9"), entries({2, 4}, 62)},
        {"empty line counts as 0", "\r\n" + nines, entries({0}, 63)},
        {"several numbers on a line", "1,2 3 , 4 \r\n5\r\n" + lines(59, "9"), entries({1, 2, 3, 4, 5}, 59)},
        {"two commas", "1,,2\r\n" + lines(61, "9"), entries({1, 0, 2}, 61)},
        {"lone CR ends a number", "1\r2\r\n" + lines(62, "9"), entries({1, 2}, 62)},
        {"LF-ended lines join", "12\n34\n", entries({1234}), 62},
        {"longer LF-ended file overflows", repeat(64, "255\n"), entries({}), 6},
        {"CR after LF does not end a number", "1\n\r2\r\n" + nines, entries({12}, 63)},
        {"LF and tab inside a number", "\n1\t2\r\n" + nines, entries({12}, 63)},
        {"zero bytes dropped", std::string("1\0" "2\0\r\n", 5) + nines, entries({12}, 63)},
        {"1Ah after line 64", lines(64, "9") + "\x1A" "garbage,,,", entries({}, 64)},
        {"1Ah after line 10", lines(10, "9") + "\x1A" + lines(54, "9"), entries({}, 10), 62},
        {"1Ah ends the text of a number", "42\x1A" "7\r\n" + nines, entries({42}), 62},
        {"empty file", "", entries({}), 62},
        {"only blanks", std::string(200, ' '), entries({}), 62},
        {"blanks across read buffers", std::string(150, ' ') + "42\r\n" + nines, entries({42}, 63)},
        {"digits across read buffers", std::string(150, '0') + "42\r\n" + nines, entries({42}, 63)},
    };
}

TEST(ImageFile, ReadsEachFileByTheReadingRules)
{
    for (const ReadCase& c : read_cases()) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.write_file("conf.sav", c.file);
        cmos::RegisterImage image;
        image.fill(untouched);
        EXPECT_EQ(cmos::read_image(s.machine, image).number, c.error);
        std::vector<int16_t> expected = c.entries;
        // Padding to the full image makes the comparison cover the entries that must not change as
        // well as those that must.
        expected.resize(image.size(), untouched);
        EXPECT_EQ(std::vector<int16_t>(image.begin(), image.end()), expected);
        // Checked for failing cases too: an error in the middle of the file must not leave it
        // open.
        EXPECT_EQ(s.machine.disk().open_files(), 0);
    }
}

TEST(ImageFile, OpeningReportsAMissingFileForAllButPathAccessAndDeviceFailures)
{
    struct OpenCase {
        DosError code;
        int error;
    };
    // Several DOS codes share one reported number, and 53 also covers codes that have nothing to
    // do with a missing file, such as too_many_open_files.
    constexpr OpenCase cases[] = {
        {DosError::file_not_found, 53},      {DosError::too_many_open_files, 53}, {DosError::invalid_access_code, 53},
        {DosError::invalid_drive, 53},       {DosError::invalid_function, 53},    {DosError::path_not_found, 76},
        {DosError::access_denied, 75},       {DosError::write_protected, 70},     {DosError::sharing_violation, 70},
        {DosError::lock_violation, 70},      {DosError::drive_not_ready, 71},     {DosError::crc_error, 72},
        {DosError::sector_not_found, 72},    {DosError::general_failure, 57},     {DosError::fail_on_int24, 57},
    };
    for (const OpenCase& c : cases) {
        kit_test::MemoryDiskMachine disk;
        // A readable number, so that a reader which carried on after the failed open would put 1
        // in entry 0 and be caught by the last check.
        disk.file = {'1', '\r', '\n'};
        disk.open_error = c.code;
        cmos::RegisterImage image;
        image.fill(untouched);
        EXPECT_EQ(cmos::read_image(disk, image).number, c.error) << "DOS code " << static_cast<int>(c.code);
        EXPECT_EQ(image[0], untouched);
    }
}

TEST(ImageFile, OpeningOnTheSimulatedDisk)
{
    Scenario s;
    cmos::RegisterImage image{};
    EXPECT_EQ(cmos::read_image(s.machine, image).number, 53); // no file
    EXPECT_EQ(cmos::read_image(s.machine, image, "no/such").number, 76);
    // A directory now bears the default file name. It stays there for the next step, so the change
    // from 75 to 71 shows that a drive not ready is reported ahead of what the name refers to.
    std::filesystem::create_directory(s.file("conf.sav"));
    EXPECT_EQ(cmos::read_image(s.machine, image).number, 75);
    s.machine.disk().set_condition(DiskCondition::not_ready);
    EXPECT_EQ(cmos::read_image(s.machine, image).number, 71);
    EXPECT_EQ(s.machine.disk().open_files(), 0);
}

TEST(ImageFile, AFailingReadIsReportedAsTheDeviceFailureWithTheEntriesSoFarKept)
{
    struct ReadFailure {
        DosError code;
        int error;
    };
    for (ReadFailure failure : {ReadFailure{DosError::drive_not_ready, 71}, ReadFailure{DosError::crc_error, 72},
                                ReadFailure{DosError::read_fault, 57}}) {
        kit_test::MemoryDiskMachine disk;
        std::string file = lines(64, "5");
        disk.file.assign(file.begin(), file.end());
        disk.read_chunk = 7;
        // Lines of three bytes put the first six at offsets 0 to 17, so offset 20 is the line feed
        // of the seventh. Entries 0 to 5 are therefore kept, and entry 6 is not stored.
        disk.read_error_at = 20; // inside the seventh line
        disk.read_error = failure.code;
        cmos::RegisterImage image;
        image.fill(untouched);
        EXPECT_EQ(cmos::read_image(disk, image).number, failure.error);
        EXPECT_EQ(image[5], 5);
        EXPECT_EQ(image[6], untouched);
        EXPECT_EQ(disk.open_handles, 0);
    }
}

TEST(ImageFile, NothingPastTheLastNumbersLineEndIsAskedOfTheDisk)
{
    // A read anywhere past the 64th line end would fail; it is never made,
    // however the disk splits the file into reads.
    for (uint16_t chunk : {1, 3, 64, 500}) {
        kit_test::MemoryDiskMachine disk;
        std::string file = lines(64, "0") + "junk";
        disk.file.assign(file.begin(), file.end());
        disk.read_chunk = chunk;
        // The 64 lines fill offsets 0 to 191, which makes 192 the first byte of the junk.
        disk.read_error_at = 192;
        cmos::RegisterImage image;
        image.fill(untouched);
        EXPECT_FALSE(cmos::read_image(disk, image).failed()) << "reads of " << chunk;
        // An image of zeros differs from the marker fill, so this also proves that all the entries
        // were stored.
        EXPECT_EQ(image, cmos::RegisterImage{});
    }
}

TEST(ImageFile, TheReaderHandsOutNumbersOneAtATimeAndReopens)
{
    Scenario s;
    s.write_file("conf.sav", "1 2\r\n3");
    s.write_file("other.sav", "4\r\n");
    cmos::ImageReader reader(s.machine);
    int16_t number = 0;
    ASSERT_FALSE(reader.open().failed());
    EXPECT_FALSE(reader.next(number).failed());
    EXPECT_EQ(number, 1);
    ASSERT_FALSE(reader.open("other.sav").failed()); // the first file is closed
    EXPECT_EQ(s.machine.disk().open_files(), 1);
    EXPECT_FALSE(reader.next(number).failed());
    // The 2 still unread in the first file must not turn up here: reopening drops whatever was
    // left of the old file.
    EXPECT_EQ(number, 4);
    EXPECT_EQ(reader.next(number).number, 62);
    reader.close();
    // Closing a reader that is already closed must do no harm.
    reader.close();
    EXPECT_EQ(s.machine.disk().open_files(), 0);
    EXPECT_EQ(reader.next(number).number, 52); // not open
}

// --- writing -------------------------------------------------------------------

cmos::RegisterImage filled(int16_t value)
{
    cmos::RegisterImage image;
    image.fill(value);
    return image;
}

TEST(ImageFile, WritesTheLayoutAndReadsItBack)
{
    cmos::RegisterImage mixed = filled(0);
    // Hexadecimal here but decimal in the file: 30h is written as 48 and 15h as 21. The expected
    // text counts 3 + 8 + 1 + 49 + 3 lines, which is 64.
    mixed[0] = 0x30;
    mixed[2] = 0x15;
    mixed[11] = 0x02;
    mixed[61] = -5;
    mixed[62] = 32767;
    mixed[63] = -32768;
    struct WriteCase {
        const char* what;
        cmos::RegisterImage image;
        std::string file;
    };
    const WriteCase cases[] = {
        {"all 0", filled(0), lines(64, "0")},
        {"all 255", filled(255), lines(64, "255")},
        {"mixed", mixed,
         "48\r\n0\r\n21\r\n" + lines(8, "0") + "2\r\n" + lines(49, "0") + "-5\r\n32767\r\n-32768\r\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        // If the old contents were overwritten without being cut off, the leftover x characters
        // would show in the comparison of the file.
        s.write_file("conf.sav", std::string(1000, 'x')); // longer than any image
        ASSERT_FALSE(cmos::write_image(s.machine, c.image, "conf.sav").failed());
        EXPECT_EQ(s.read_file("conf.sav"), c.file);
        cmos::RegisterImage back = filled(untouched);
        ASSERT_FALSE(cmos::read_image(s.machine, back).failed());
        EXPECT_EQ(back, c.image);
        EXPECT_EQ(s.machine.disk().open_files(), 0);
    }
    EXPECT_EQ(lines(64, "0").size(), 192u);
    EXPECT_EQ(lines(64, "255").size(), 320u);
}

TEST(ImageFile, EveryByteValueSurvivesAWriteAndARead)
{
    Scenario s;
    // Four images of 64 consecutive values cover 0 to 255; the last runs from 192 to 255. Each
    // pass writes over the file of the one before.
    for (int16_t first : {0, 64, 128, 192}) {
        cmos::RegisterImage image;
        for (size_t entry = 0; entry < image.size(); ++entry) image[entry] = static_cast<int16_t>(first + entry);
        ASSERT_FALSE(cmos::write_image(s.machine, image, "new.sav").failed());
        cmos::RegisterImage back = filled(untouched);
        ASSERT_FALSE(cmos::read_image(s.machine, back, "new.sav").failed());
        EXPECT_EQ(back, image);
    }
}

TEST(ImageFile, AFailingDiskIsReportedAndTheFileClosed)
{
    struct DiskCase {
        const char* what;
        DiskCondition condition;
        uint32_t free_bytes;
        int error;
    };
    // An image of zeros needs 192 bytes. With 191 free only the last line feed is missing, and
    // that must still count as a full disk rather than a success.
    const DiskCase cases[] = {
        {"full after a few lines", DiskCondition::full, 100, 61},
        {"full one byte short", DiskCondition::full, 191, 61},
        {"full with room for exactly the file", DiskCondition::full, 192, 0},
        {"write-protected", DiskCondition::write_protected, 0, 70},
        {"not ready", DiskCondition::not_ready, 0, 71},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.machine.disk().set_condition(c.condition, c.free_bytes);
        EXPECT_EQ(cmos::write_image(s.machine, filled(0), "conf.sav").number, c.error);
        EXPECT_EQ(s.machine.disk().open_files(), 0);
    }
}

TEST(ImageFile, AFailingWriteOrCloseIsReportedTheWriteFirst)
{
    struct Failure {
        DosError write;
        DosError close;
        int error;
    };
    // The second case writes without trouble and fails only on closing, so the result of the close
    // has to be looked at too. In the third both fail, and 57 rather than 71 shows that the
    // write's error is the one kept.
    for (Failure failure : {Failure{DosError::crc_error, DosError::none, 72},
                            Failure{DosError::none, DosError::drive_not_ready, 71},
                            Failure{DosError::write_fault, DosError::drive_not_ready, 57}}) {
        kit_test::MemoryDiskMachine disk;
        disk.write_error = failure.write;
        disk.close_error = failure.close;
        EXPECT_EQ(cmos::write_image(disk, filled(0), "conf.sav").number, failure.error);
        // The handle must be given back even after a failed write, and also when the close itself
        // reports an error.
        EXPECT_EQ(disk.open_handles, 0);
    }
}

TEST(ImageFile, WritingToABadNameReportsThePath)
{
    Scenario s;
    // Writing creates no missing directory; it reports the same number as reading from such a
    // path.
    EXPECT_EQ(cmos::write_image(s.machine, filled(0), "no/such").number, 76);
}

} // namespace
