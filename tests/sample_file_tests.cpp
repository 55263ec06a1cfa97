// The stored sample file: naming, buffered writing read back by plain file reading, replacing
// a longer file, a full disk, and the block reading a display pass does.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fault.h"
#include "files/sample_file.h"
#include "test_support.h"

namespace dsp {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(StoredFileName, DatIsAddedOnlyToNamesWhoseLastPartHasNoPoint) {
    struct Case {
        std::string name, expected;
    };
    // Only the part after the last slash or backslash decides. A point in a directory such as
    // "v1.2" or ".." does not count, while a trailing point as in "rec." does, so that name stays
    // as it is. An empty name has no point either and becomes ".dat".
    const Case cases[] = {
        {"rec", "rec.dat"},         {"REC1", "REC1.dat"},      {"rec.bin", "rec.bin"},
        {"", ".dat"},               {"../rec1", "../rec1.dat"}, {"..\\rec1", "..\\rec1.dat"},
        {"data/rec", "data/rec.dat"}, {"rec.", "rec."},          {"a/b/../../rec", "a/b/../../rec.dat"},
        {"v1.2/rec", "v1.2/rec.dat"}, {"v1.2/rec.bin", "v1.2/rec.bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(stored_file_name(c.name), c.expected) << c.name;
}

TEST(SampleFileWriter, StoresEveryByteInOrderAcrossBufferRefills) {
    TempDir dir;
    const std::string path = dir.file("rec.dat");
    // More than two buffers' worth, every byte value, not periodic in the buffer size.
    std::string expected;
    // The unsigned state wraps modulo 2^32. In such a generator the low byte repeats every 256
    // steps, which could hide a repeated or lost buffer, so the top byte is stored instead.
    std::uint32_t state = 1;
    for (int i = 0; i < 150001; ++i) {
        state = state * 1664525u + 1013904223u;
        expected.push_back(char(state >> 24));
    }
    SampleFileWriter writer = SampleFileWriter::create(path);
    for (char c : expected) writer.append_sample(std::uint8_t(c));
    // Checked before close, so the count has to include bytes still waiting in the buffer.
    EXPECT_EQ(writer.bytes_written(), expected.size());
    writer.close();
    writer.close();  // closing twice does nothing
    EXPECT_EQ(read_file(path), expected);
}

TEST(SampleFileWriter, ReplacesALongerFileOfAnyLetterCase) {
    TempDir dir;
    // The old content is far longer than the three new bytes, so any tail left over would show up
    // in the final comparison.
    write_file(dir.file("REC.DAT"), std::string(5000, 'x'));
    {
        SampleFileWriter writer = SampleFileWriter::create(dir.file("rec.dat"));
        for (int i = 0; i < 3; ++i) writer.append_sample(std::uint8_t(0x80 + i));
        // not closed: leaving the scope keeps the buffered bytes
    }
    // The existing file keeps its upper-case spelling and no second file appears beside it. This
    // check needs a file system that tells letter case apart.
    EXPECT_FALSE(std::filesystem::exists(dir.file("rec.dat")));
    EXPECT_EQ(read_file(dir.file("REC.DAT")), "\x80\x81\x82");
}

TEST(SampleFileWriter, AFullDiskIsAFaultNamingTheFile) {
    const test::SmallDisk disk(0);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk here (needs root)";
    SampleFileWriter writer = SampleFileWriter::create(disk.file("rec.dat"));
    // A single byte fits in the buffer, so the full disk is met when close flushes it. The append
    // stands outside the try block and must not throw.
    writer.append_sample(1);
    try {
        writer.close();
        FAIL() << "closing onto a full disk succeeded";
    } catch (const Fault& fault) {
        EXPECT_EQ(fault.error_number(), error_disk_full);
        EXPECT_NE(fault.report().find(disk.file("rec.dat")), std::string::npos) << fault.report();
    }
    // A close that fails still leaves the writer closed.
    EXPECT_FALSE(writer.is_open());
}

TEST(SampleFileWriter, OnlyARegularFileIsWritten) {
    for (const std::string device : {"/dev/full", "/dev/null"}) {
        try {
            // Both devices exist and accept an ordinary open for writing, so the refusal must come
            // from a check of the file type, made in create itself before any sample is appended.
            SampleFileWriter::create(device);
            FAIL() << device << " was opened";
        } catch (const Fault& fault) {
            EXPECT_NE(fault.report().find("cannot write " + device + ": it is not a regular file (a device)"),
                      std::string::npos)
                << fault.report();
        }
    }
}

TEST(SampleFileWriter, AFileThatCannotBeCreatedIsAFault) {
    TempDir dir;
    EXPECT_THROW(SampleFileWriter::create(dir.file("no/such/dir/rec.dat")), Fault);
}

TEST(StoredBlockCount, IsTheWholeBlocksOfAllButTheLastByte) {
    struct Case {
        std::uint64_t length;  // bytes in the file
        int transform_size;
        std::int64_t blocks;
    };
    // The count is (length - 1) / N rounded down: 100001 bytes with N = 512 give 100000 / 512 =
    // 195, and 8192 bytes with N = 8192 give 0. Length 0 needs care, because subtracting 1 from an
    // unsigned zero would wrap to a huge count.
    const Case cases[] = {
        {0, 8, 0},          {1, 8, 0},        {8, 8, 0},     {9, 8, 1},   {16, 8, 1},
        {17, 8, 2},         {100001, 512, 195}, {8192, 8192, 0}, {8193, 8192, 1},
        {3 * 1024, 1024, 2}, {3 * 1024 + 1, 1024, 3},
        {0, 512, 0},      {1, 512, 0},       {512, 512, 0},         {513, 512, 1},
        {5120, 512, 9},   {5121, 512, 10},
        {100000, 1, 99999},                                          // the sample count
        {36000001, 512, 70312},                                      // an hour at 10000/s
        {(std::uint64_t(3) << 30) + 1, 512, std::int64_t(3) << 21},  // past 2 GiB
        {std::uint64_t(1) << 40, 8192, ((std::int64_t(1) << 40) - 1) / 8192},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stored_block_count(c.length, c.transform_size), c.blocks)
            << c.length << " bytes, N = " << c.transform_size;
    // A transform size of 0 has to be refused before it is used as a divisor.
    EXPECT_THROW(stored_block_count(100, 0), Fault);
}

TEST(SampleFileReader, LengthAndCountsOfRealFiles) {
    TempDir dir;
    struct Case {
        std::size_t length;
        std::int64_t blocks_of_8;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{24, 2}, Case{25, 3}}) {
        write_file(dir.file("s.dat"), std::string(c.length, '\x80'));
        // Written in lower case and opened in upper case: the reader finds a file whatever its
        // letter case.
        SampleFileReader reader = SampleFileReader::open(dir.file("S.DAT"));
        EXPECT_EQ(reader.length(), c.length);
        EXPECT_EQ(reader.block_count(8), c.blocks_of_8) << c.length;
    }
}

TEST(SampleFileReader, BlocksAreConsecutiveOffsetBinaryPointsAndRewindStartsAgain) {
    TempDir dir;
    std::string bytes = {'\x80', '\x00', '\xff', '\x81', '\x7f', '\x01', '\xfe', '\x40'};
    bytes += std::string("\x10\x20\x30\x40\x50\x60\x70\x90\x55", 9);  // a second block, one spare
    write_file(dir.file("t.dat"), bytes);
    SampleFileReader reader = SampleFileReader::open(dir.file("t.dat"));
    ASSERT_EQ(reader.block_count(8), 2);

    std::array<double, 20> points;
    // The value 99 marks untouched positions. For N = 8 a block fills positions 1 to 16, leaving 0
    // and 17 to 19 as guards.
    points.fill(99);
    reader.read_block(8, points);
    // Each value is the byte minus 128, so 0x80 gives 0, 0x00 gives -128 and 0xff gives 127. Point
    // m sits at position 2m + 1, followed by a 0 at 2m + 2.
    const double first[8] = {0, -128, 127, 1, -1, -127, 126, -64};
    EXPECT_EQ(points[0], 99);  // position 0 is never written
    for (int m = 0; m < 8; ++m) {
        EXPECT_EQ(points[2 * m + 1], first[m]) << m;
        EXPECT_EQ(points[2 * m + 2], 0) << m;
    }
    EXPECT_EQ(points[17], 99);  // beyond 2N untouched
    reader.read_block(8, points);
    EXPECT_EQ(points[1], 0x10 - 128);
    EXPECT_EQ(points[15], 0x90 - 128);

    reader.rewind();
    reader.read_block(8, points);
    EXPECT_EQ(points[3], -128);

    // Past the end a point reads as 0.
    reader.read_block(8, points);
    // This third block after the rewind starts at byte 16, the spare one. It lies beyond
    // block_count, yet reading it is allowed: 0x55 comes first and the missing points are filled
    // with 0, not with -128 as a zero byte would give.
    reader.read_block(8, points);
    EXPECT_EQ(points[1], 0x55 - 128);
    EXPECT_EQ(points[3], 0);

    // Position 0 is unused, so N = 8 needs 2 * 8 + 1 = 17 elements and 16 are one too few.
    std::array<double, 16> too_small{};
    EXPECT_THROW(reader.read_block(8, too_small), Fault);
}

TEST(SampleFileReader, BlocksAcrossTheBufferAreTheFilesConsecutiveBytes) {
    TempDir dir;
    std::string bytes;
    // The i / 256 term shifts the pattern by one for every 256 bytes, so neighbouring stretches
    // differ and a block read from the wrong place is noticed.
    for (int i = 0; i < 200003; ++i) bytes.push_back(char((i * 7 + i / 256) & 0xFF));
    bytes[0] = char(0x80);
    bytes[1] = char(0x00);
    bytes[2] = char(0xFF);
    write_file(dir.file("long.dat"), bytes);
    SampleFileReader file = SampleFileReader::open(dir.file("LONG.DAT"));
    EXPECT_EQ(file.length(), bytes.size());
    std::vector<double> samples(2 * 8192 + 2, -1.0);
    // The second pass shows that rewind also works after many buffer refills.
    for (int pass = 0; pass < 2; ++pass) {
        file.rewind();
        std::size_t offset = 0;
        for (std::int64_t t = 0; t < file.block_count(8192); ++t) {
            file.read_block(8192, samples);
            for (std::size_t m = 0; m < 8192; ++m) {
                // Plain char may be signed, so the byte goes through uint8_t first; otherwise 0xFF
                // could count as -1 instead of 255.
                ASSERT_EQ(samples[2 * m + 1], double(int(std::uint8_t(bytes[offset + m])) - 128)) << offset + m;
                ASSERT_EQ(samples[2 * m + 2], 0.0);
            }
            offset += 8192;
        }
        // (200003 - 1) / 8192 gives 24 whole blocks; the remaining 3395 bytes are never read here.
        EXPECT_EQ(offset, 24u * 8192);
        EXPECT_EQ(samples[0], -1.0);      // position 0 is never touched
        EXPECT_EQ(samples[16385], -1.0);  // nor anything above 2n
    }
    file.rewind();
    // The block size may change from call to call, and the vector may be larger than the block
    // needs.
    file.read_block(4, samples);
    EXPECT_EQ(samples[1], 0.0);
    EXPECT_EQ(samples[3], -128.0);
    EXPECT_EQ(samples[5], 127.0);
}

TEST(SampleFileReader, AMissingFileIsAFaultNamingIt) {
    TempDir dir;
    try {
        SampleFileReader::open(dir.file("none.dat"));
        FAIL();
    } catch (const Fault& fault) {
        EXPECT_EQ(fault.error_number(), error_file_not_found);
        EXPECT_NE(fault.report().find("none.dat"), std::string::npos);
    }
}

}  // namespace
}  // namespace dsp
