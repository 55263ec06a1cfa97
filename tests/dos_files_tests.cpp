// DOS habits on Linux files: any letter case, wildcard search, replace, offsets, faults.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "fault.h"
#include "machine/dos_files.h"
#include "test_support.h"

namespace dsp {
namespace {

// Checks the DOS-style file functions against real files. The fixture makes a temporary directory
// the current one for each test, so bare names such as "Rec.Dat" resolve inside it. Tests create
// files with known spelling or content, reach them through other spellings, patterns or offsets,
// and compare the results. The current directory belongs to the whole process, so tests using this
// fixture cannot run on parallel threads of one process.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    // Runs before the members are destroyed, so the process has already left the directory when
    // dir_ goes away.
    void TearDown() override { std::filesystem::current_path(old_); }
    test::TempDir dir_;
    std::filesystem::path old_;
};

TEST_F(InTempDir, NamesAreFoundWhateverTheirLetterCase) {
    test::write_file("Rec.Dat", "abc");
    EXPECT_EQ(find_file_any_case("REC.DAT"), "Rec.Dat");
    EXPECT_EQ(find_file_any_case("rec.dat"), "Rec.Dat");
    EXPECT_EQ(find_file_any_case("other.dat"), "");
    std::filesystem::create_directory("sub");
    test::write_file("sub/Data.BIN", "x");
    EXPECT_EQ(find_file_any_case("sub\\DATA.bin"), "sub/Data.BIN");
    EXPECT_EQ(find_file_any_case("sub"), "");  // a directory is not a normal file
    // Every part of a path, folders included, in any letter case; absolute paths too.
    std::filesystem::create_directories("Sub Dir/rec");
    test::write_file("Sub Dir/rec/Take.dat", "x");
    EXPECT_EQ(find_file_any_case("SUB DIR/REC/TAKE.DAT"), "Sub Dir/rec/Take.dat");
    // Only letter case and the doubled slash change: "." and ".." stay in the result, and REC
    // after ".." is matched to rec again.
    EXPECT_EQ(find_file_any_case("./sub dir//rec/../REC/take.dat"), "./Sub Dir/rec/../rec/Take.dat");
    EXPECT_EQ(find_file_any_case(dir_.path() + "/SUB DIR/rec/take.DAT"), dir_.path() + "/Sub Dir/rec/Take.dat");
    // A trailing slash asks for a folder, so the existing file does not match.
    EXPECT_EQ(find_file_any_case("sub dir/rec/take.dat/"), "");
    EXPECT_EQ(why_no_file("sub dir"), "it is a directory");
    EXPECT_EQ(why_no_file("sub dir/none.dat"), "there is no such file");
    EXPECT_EQ(why_no_file("Sub Dir/rec/Take.dat/x.dat"), "a part of its path is a file, not a folder");
    // Creating replaces the existing file of any letter case, so no second file appears.
    {
        DosFile file = DosFile::create_or_replace("REC.DAT");
        file.write("z", 1);
        file.close();
    }
    EXPECT_EQ(test::read_file("Rec.Dat"), "z");
    EXPECT_EQ(search_files("rec.dat"), std::vector<std::string>{"Rec.Dat"});
    // Where the file system ignores case, both names exist but are one file; equivalent() keeps
    // that from counting as a duplicate.
    EXPECT_FALSE(std::filesystem::exists("REC.DAT") && std::filesystem::exists("Rec.Dat") &&
                 !std::filesystem::equivalent("REC.DAT", "Rec.Dat"));
}

TEST_F(InTempDir, WildcardSearchFollowsDosRules) {
    for (const char* name : {"LINEV001.BMP", "linev002.bmp", "LINEVABC.BMP", "LINEV1.BMP",
                             "LINEV0001.BMP", "BROOK005.BMP", "LINEV003.BMPX", "a.dat", "B.DAT",
                             "c.data"})
        test::write_file(name, "");
    std::filesystem::create_directory("d.dat");
    // A "?" may also match nothing at the end of the name, so LINEV1 fits, while the four digits
    // of LINEV0001 do not. Results come in byte order, capitals before small letters.
    EXPECT_EQ(search_files("LINEV???.bmp"),
              (std::vector<std::string>{"LINEV001.BMP", "LINEV1.BMP", "LINEVABC.BMP", "linev002.bmp"}));
    // The directory d.dat is left out, and c.data has too long an extension.
    EXPECT_EQ(search_files("*.dat"), (std::vector<std::string>{"B.DAT", "a.dat"}));
    EXPECT_GT(free_disk_bytes(), 0u);
}

TEST_F(InTempDir, WritesAtOffsetsReadsAndPositions) {
    {
        DosFile file = DosFile::create_or_replace("f.bin");
        file.write("0123456789", 10);
        // Overwrites in place, giving 01ab456789, so the length stays 10.
        file.write_at(2, "ab", 2);
        EXPECT_EQ(file.length(), 10u);
        file.close();
    }
    DosFile file = DosFile::open_for_reading("F.BIN");
    char buffer[16] = {};
    file.set_position(1);
    EXPECT_EQ(file.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "1ab4");
    // The first read went from position 1 to 5, so 5 of the 10 bytes remain; a further read
    // returns 0 instead of raising a fault.
    EXPECT_EQ(file.read(buffer, 16), 5u);
    EXPECT_EQ(file.read(buffer, 16), 0u);
}

TEST_F(InTempDir, FailuresAreFaultsNamingTheFileAndTheCause) {
    try {
        DosFile::open_for_reading("MISSING.DAT");
        FAIL();
    } catch (const Fault& fault) {
        EXPECT_EQ(fault.error_number(), error_file_not_found);
        EXPECT_NE(std::string(fault.words()).find("MISSING.DAT"), std::string::npos);
    }
    try {
        DosFile::create_or_replace("no/such/dir/x.dat");
        FAIL();
    } catch (const Fault& fault) {
        EXPECT_NE(std::string(fault.words()).find("no/such/dir/x.dat"), std::string::npos);
    }
    const test::SmallDisk disk(0);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk here (needs root)";
    // Stays outside the try block, so a fault while creating the file fails the test instead of
    // passing for the expected one.
    DosFile full = DosFile::create_or_replace(disk.file("full.dat"));
    try {
        full.write("x", 1);
        full.sync();  // a disk may take the bytes into memory and fail only here
        FAIL();
    } catch (const Fault& fault) {
        EXPECT_EQ(fault.error_number(), error_disk_full);
        EXPECT_NE(std::string(fault.words()).find("full.dat"), std::string::npos);
    }
}

}  // namespace
}  // namespace dsp
