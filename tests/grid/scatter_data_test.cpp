// NVaro::CVaroScatterData: appending and ranges, capacity, copies, and the sample text readers
// (file and memory), whose line rules are checked against sscanf("%lf,%lf,%lf") line by line.
#include "varo/grid/scatter_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/same_bits.h"
#include "support/scratch_folder.h"

namespace {

using NVaro::CVaroScatterData;

// Exercises a set of x, y, z samples kept in a block of fixed capacity. The sized constructor or
// Create makes room, SetNext and AppendInterleaved add samples and widen the ranges, and Read
// replaces the whole set once its text holds three samples or more. The reading tests pass text
// through readBuffer, which hands over memory, and readFile, which writes a scratch file first;
// many use the same text for both. expectSamples then compares the coordinates bit for bit, and
// for odd or random lines sscanf itself supplies the expected numbers.
int readBuffer(CVaroScatterData& data, std::string text) {
    return data.Read(reinterpret_cast<unsigned char*>(text.data()),
                     static_cast<unsigned long>(text.size()));
}

// dir lives until Read has returned, so the file is still there while it is read. The result is
// passed on as it comes: the sample count after a successful read, otherwise 0 or the old
// capacity.
int readFile(CVaroScatterData& data, const std::string& text, const char* name) {
    const varo_test::ScratchFolder dir;
    varo_test::WriteBytes(dir.path(name), text);
    return data.Read(dir.path(name).c_str());
}

struct Sample {
    double x, y, z;
};

// Same bits (so NaN equals NaN of the same payload and -0 differs from 0).
using varo_test::SameBits;

// The count is asserted first so that the loop does not ask for samples the set lacks. A failed
// assertion leaves this helper only, not the test, which is why name goes into the messages to
// tell the calls apart.
void expectSamples(const CVaroScatterData& data, const std::vector<Sample>& expected,
                   const std::string& name) {
    ASSERT_EQ(data.Size(), static_cast<long>(expected.size())) << name;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto i = static_cast<long>(k);
        EXPECT_TRUE(SameBits(data.x(i), expected[k].x))
            << name << " sample " << k << " x " << data.x(i) << " vs " << expected[k].x;
        EXPECT_TRUE(SameBits(data.y(i), expected[k].y)) << name << " sample " << k << " y";
        EXPECT_TRUE(SameBits(data.z(i), expected[k].z)) << name << " sample " << k << " z";
    }
}

// ---------------------------------------------------------------------------------------------
// Filling by hand.

TEST(ScatterData, NewSetIsEmpty) {
    CVaroScatterData data;
    EXPECT_EQ(data.Size(), 0);
    EXPECT_EQ(data.Capacity(), 0);
    // Capacity 0 behaves like a full set: the sample is dropped without an error.
    data.SetNext(1, 2, 3);
    EXPECT_EQ(data.Size(), 0) << "no block: nothing to append to";
    CVaroScatterData sized(4);
    EXPECT_EQ(sized.Size(), 0);
    EXPECT_EQ(sized.Capacity(), 4);
}

TEST(ScatterData, SetNextKeepsRunningRanges) {
    CVaroScatterData data(5);
    // The first sample has to set both ends of a range. Ranges that started from 0 would give an
    // xMin of 0 here, not 3.
    data.SetNext(3, -1, 10);
    EXPECT_EQ(data.xMin(), 3.0);
    EXPECT_EQ(data.xMax(), 3.0);
    EXPECT_EQ(data.zMin(), 10.0);
    data.SetNext(5, -4, 12);
    // The x values are now 3, 5, -2, the y values -1, -4, 7 and the z values 10, 12, 11. The
    // extremes belong to different samples, so each coordinate must be tracked by itself.
    data.SetNext(-2, 7, 11);
    EXPECT_EQ(data.Size(), 3);
    EXPECT_EQ(data.xMin(), -2.0);
    EXPECT_EQ(data.xMax(), 5.0);
    EXPECT_EQ(data.yMin(), -4.0);
    EXPECT_EQ(data.yMax(), 7.0);
    EXPECT_EQ(data.zMin(), 10.0);
    EXPECT_EQ(data.zMax(), 12.0);
    EXPECT_EQ(data.x(2), -2.0);
    EXPECT_EQ(data.y(1), -4.0);
    EXPECT_EQ(data.z(0), 10.0);
}

TEST(ScatterData, ResetThenOneSampleSetsEveryRangeAfresh) {
    CVaroScatterData data(3);
    data.SetNext(-100, -100, -100);
    data.SetNext(100, 100, 100);
    // The old range of -100 to 100 encloses the next sample. If Reset left it in force, 1.5 would
    // change nothing and xMin would stay -100.
    data.Reset();
    EXPECT_EQ(data.Size(), 0);
    EXPECT_EQ(data.Capacity(), 3) << "block kept";
    data.SetNext(1.5, 2.5, 3.5);
    EXPECT_EQ(data.xMin(), 1.5);
    EXPECT_EQ(data.xMax(), 1.5);
    EXPECT_EQ(data.yMin(), 2.5);
    EXPECT_EQ(data.yMax(), 2.5);
    EXPECT_EQ(data.zMin(), 3.5);
    EXPECT_EQ(data.zMax(), 3.5);
}

TEST(ScatterData, FullSetIgnoresFurtherSamples) {
    CVaroScatterData data(3);
    // The fourth sample, 3, finds the block full, so the largest x stays at 2.
    for (int k = 0; k < 4; ++k) {
        data.SetNext(k, k, k);
    }
    EXPECT_EQ(data.Size(), 3);
    EXPECT_EQ(data.xMax(), 2.0) << "the ignored sample does not touch the ranges";
}

TEST(ScatterData, CreateRefusesNonPositiveCountsAndKeepsTheSamples) {
    CVaroScatterData data(3);
    data.SetNext(1, 2, 3);
    // A refused count must be turned down before the old block is given up, since the sample and
    // the capacity are still expected afterwards.
    EXPECT_EQ(data.Create(0), 0);
    EXPECT_EQ(data.Create(-5), 0);
    EXPECT_EQ(data.Size(), 1);
    EXPECT_EQ(data.Capacity(), 3);
    EXPECT_EQ(data.x(0), 1.0);
    // A valid count starts an empty set even though the old sample would fit in the larger block.
    EXPECT_EQ(data.Create(10), 10);
    EXPECT_EQ(data.Size(), 0);
    EXPECT_EQ(data.Capacity(), 10);
    // Clear gives up the block as well, whereas Reset keeps it; samples can be added again only
    // after a new Create.
    data.Clear();
    EXPECT_EQ(data.Size(), 0);
    EXPECT_EQ(data.Capacity(), 0);
}

TEST(ScatterData, CopiesHoldExactlyTheSourceSamples) {
    CVaroScatterData source(10);
    source.SetNext(1, 2, 3);
    source.SetNext(-4, 5, -6);
    // The copy has room for its two samples only, not for the source's ten, so it is full from the
    // start and would ignore a further SetNext.
    CVaroScatterData copy(source);
    EXPECT_EQ(copy.Size(), 2);
    EXPECT_EQ(copy.Capacity(), 2) << "capacity is the source's count";
    EXPECT_EQ(copy.x(1), -4.0);
    EXPECT_EQ(copy.zMin(), -6.0);
    EXPECT_EQ(copy.xMax(), 1.0);
    // Changing the source after the copy shows whether they use one block: if they did, copy.x(0)
    // would now be 9.
    source.Reset();
    source.SetNext(9, 9, 9);
    EXPECT_EQ(copy.x(0), 1.0) << "no sharing";

    CVaroScatterData assigned(50);
    assigned.SetNext(7, 7, 7);
    assigned = copy;
    EXPECT_EQ(assigned.Size(), 2);
    EXPECT_EQ(assigned.Capacity(), 2);
    EXPECT_EQ(assigned.y(1), 5.0);
    EXPECT_EQ(assigned.yMax(), 5.0);
    auto& self = assigned;
    // Self-assignment must keep the samples. An assignment that gave up its own block before
    // copying would lose them.
    assigned = self;
    EXPECT_EQ(assigned.Size(), 2);
    EXPECT_EQ(assigned.x(0), 1.0);
}

// ---------------------------------------------------------------------------------------------
// Reading sample text.

TEST(ScatterDataRead, UnreadableFileGivesZeroAndLeavesTheSet) {
    CVaroScatterData data(4);
    data.SetNext(1, 1, 1);
    EXPECT_EQ(data.Read("/nonexistent-dir/samples.txt"), 0);
    const varo_test::ScratchFolder dir;
    // On POSIX systems a directory can often be opened for reading, with the failure coming only
    // at the read, so this may take another path than a missing file.
    EXPECT_EQ(data.Read(dir.root().c_str()), 0) << "a directory";
    EXPECT_EQ(data.Size(), 1);
    EXPECT_EQ(data.Capacity(), 4);
}

TEST(ScatterDataRead, FewerThanThreeSamplesLeaveTheSetAndReturnItsCapacity) {
    // Only two of these lines hold three numbers; the heading, the comment, the empty line and the
    // last word are skipped.
    const std::string text = "x,y,z\n1,2,3\n# comment\n\n4,5,6\nend\n";
    CVaroScatterData fresh;
    EXPECT_EQ(readFile(fresh, text, "two.txt"), 0);
    EXPECT_EQ(fresh.Size(), 0);
    EXPECT_EQ(readBuffer(fresh, text), 0);

    CVaroScatterData held(7);
    held.SetNext(9, 8, 7);
    // The set is kept and the result is its capacity, 7, not the two samples found. A result above
    // 0 is therefore no proof that anything was read; on a fresh set the same text gives 0.
    EXPECT_EQ(readFile(held, text, "two.txt"), 7);
    EXPECT_EQ(readBuffer(held, text), 7);
    EXPECT_EQ(held.Size(), 1);
    EXPECT_EQ(held.x(0), 9.0);
    EXPECT_EQ(readBuffer(held, ""), 7) << "length 0 reads nothing";
}

TEST(ScatterDataRead, LastLineWithoutNewlineIsReadFromAFileButNotFromABuffer) {
    const std::string text = "1,2,3\n4,5,6\n7,8,9";
    CVaroScatterData fromFile;
    EXPECT_EQ(readFile(fromFile, text, "lastline.txt"), 3);
    expectSamples(fromFile, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, "file");
    CVaroScatterData fromBuffer;
    // The third line has no newline and is not counted in a buffer, which leaves two samples,
    // below the minimum of three. The result 0 is the capacity of the still empty set.
    EXPECT_EQ(readBuffer(fromBuffer, text), 0) << "only two complete lines";
    EXPECT_EQ(readBuffer(fromBuffer, text + "\n"), 3);
    expectSamples(fromBuffer, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, "buffer");
}

TEST(ScatterDataRead, NumberFormsSignsAndExponents) {
    const std::string text = "1e3,-2.5E-1,+4\n0,0,0\n.5,-.5,5.\n";
    // Form 0 reads from a file and form 1 from memory; both must give the same samples.
    for (int form = 0; form < 2; ++form) {
        CVaroScatterData data;
        EXPECT_EQ(form ? readBuffer(data, text) : readFile(data, text, "forms.txt"), 3);
        expectSamples(data, {{1000, -0.25, 4}, {0, 0, 0}, {0.5, -0.5, 5}},
                      form ? "buffer" : "file");
    }
}

TEST(ScatterDataRead, LinesOfTwoNumbersAreSkippedAndOrderKept) {
    // "2,2" stops after two numbers and is dropped, while "5,5,50,99" counts as 5, 5, 50 because
    // text after the third number is ignored. That leaves four samples out of seven lines.
    const std::string text = "1,1,10\n2,2\n3,3,30\n  \nHEADER\n4,4,40\n5,5,50,99\n";
    for (int form = 0; form < 2; ++form) {
        CVaroScatterData data;
        EXPECT_EQ(form ? readBuffer(data, text) : readFile(data, text, "skip.txt"), 4);
        expectSamples(data, {{1, 1, 10}, {3, 3, 30}, {4, 4, 40}, {5, 5, 50}},
                      form ? "buffer" : "file");
        EXPECT_EQ(data.zMin(), 10.0);
        EXPECT_EQ(data.zMax(), 50.0);
        EXPECT_EQ(data.xMax(), 5.0);
    }
}

TEST(ScatterDataRead, CrLfLinesReadLikeLfLines) {
    const std::string lf = "1,2,3\n4,5,6\nnote\n7,8,9\n";
    std::string crlf;
    for (char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const std::vector<Sample> expected = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // lf is const and crlf is not, so without the cast the two pointers would have different types
    // and the list's type could not be deduced.
    for (const std::string* text : {&lf, static_cast<const std::string*>(&crlf)}) {
        CVaroScatterData buffer;
        EXPECT_EQ(readBuffer(buffer, *text), 3);
        expectSamples(buffer, expected, "buffer");
        CVaroScatterData file;
        EXPECT_EQ(readFile(file, *text, "crlf.txt"), 3);
        expectSamples(file, expected, "file");
    }
    CVaroScatterData manyCr;
    // A whole run of CRs before the LF is tolerated, not just one.
    EXPECT_EQ(readBuffer(manyCr, "1,2,3\r\r\r\n4,5,6\r\n7,8,9\r\n"), 3);
}

TEST(ScatterDataRead, SuccessfulReadReplacesTheSetAndComputesRanges) {
    CVaroScatterData data(100);
    data.SetNext(-1000, -1000, -1000);
    // The new set has a capacity of 3 in place of 100, and the -1000 sample must leave no trace in
    // the ranges: x comes from 5, -1 and 3 alone.
    EXPECT_EQ(readBuffer(data, "5,6,7\n-1,0,2\n3,9,-4\n"), 3);
    EXPECT_EQ(data.Capacity(), 3);
    EXPECT_EQ(data.xMin(), -1.0);
    EXPECT_EQ(data.xMax(), 5.0);
    EXPECT_EQ(data.yMin(), 0.0);
    EXPECT_EQ(data.yMax(), 9.0);
    EXPECT_EQ(data.zMin(), -4.0);
    EXPECT_EQ(data.zMax(), 7.0);
}

TEST(ScatterDataRead, LongFileAcrossReadBlocks) {
    // Lines straddle every internal block boundary the reader may use.
    std::string text;
    std::vector<Sample> expected;
    for (int k = 0; k < 300000; ++k) {
        const double x = k * 0.25;
        const double y = -k * 0.5;
        const double z = k % 1000;
        char line[96];
        // Seventeen significant digits are enough to get the same double back, so the samples can
        // be compared by bits.
        std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", x, y, z);
        text += line;
        expected.push_back({x, y, z});
    }
    CVaroScatterData data;
    EXPECT_EQ(readFile(data, text, "long.txt"), 300000);
    expectSamples(data, expected, "long file");
    CVaroScatterData fromBuffer;
    EXPECT_EQ(readBuffer(fromBuffer, text), 300000);
    expectSamples(fromBuffer, expected, "long buffer");
    EXPECT_EQ(fromBuffer.xMax(), 299999 * 0.25);
    EXPECT_EQ(fromBuffer.yMin(), -299999 * 0.5);
}

TEST(ScatterData, AppendInterleavedActsAsSetNextOneByOne) {
    const std::vector<double> xyz = {3, -1, 10, 5, -4, 12, -2, 7, 11, 0, 0, 0, 9, 9, 9};
    // With five triples to add, capacity 2 overflows, 5 is filled exactly, or overflows by one
    // after an earlier sample, and 8 leaves room.
    for (const int capacity : {2, 5, 8}) {
        // An earlier sample of 100 shows that the bulk call widens existing ranges and does not
        // restart them. With capacity 2, only the triple 3, -1, 10 still fits and x runs from 3 to
        // 100.
        for (const int before : {0, 1}) {
            CVaroScatterData bulk(capacity);
            CVaroScatterData single(capacity);
            for (int k = 0; k < before; ++k) {
                bulk.SetNext(100, 100, 100);
                single.SetNext(100, 100, 100);
            }
            bulk.AppendInterleaved(xyz);
            for (std::size_t k = 0; k + 2 < xyz.size(); k += 3) {
                single.SetNext(xyz[k], xyz[k + 1], xyz[k + 2]);
            }
            ASSERT_EQ(bulk.Size(), single.Size()) << capacity << " " << before;
            for (long i = 0; i < bulk.Size(); ++i) {
                EXPECT_EQ(bulk.x(i), single.x(i));
                EXPECT_EQ(bulk.y(i), single.y(i));
                EXPECT_EQ(bulk.z(i), single.z(i));
            }
            EXPECT_EQ(bulk.xMin(), single.xMin());
            EXPECT_EQ(bulk.xMax(), single.xMax());
            EXPECT_EQ(bulk.yMin(), single.yMin());
            EXPECT_EQ(bulk.yMax(), single.yMax());
            EXPECT_EQ(bulk.zMin(), single.zMin());
            EXPECT_EQ(bulk.zMax(), single.zMax());
        }
    }
    CVaroScatterData none;
    // Without a block, the bulk call drops its samples just as SetNext does.
    none.AppendInterleaved(xyz);
    EXPECT_EQ(none.Size(), 0);
}

// ---------------------------------------------------------------------------------------------
// The line rules are those of sscanf("%lf,%lf,%lf"): the reader must agree with it on every
// line, however odd. Each line is read three times (three copies of it make a set of 3 when
// it holds a sample) from a buffer and from a file.

void expectSameAsScanf(const std::string& line, const std::string& name) {
    double x = 0, y = 0, z = 0;
    // sscanf returns how many numbers it stored, so "1,2" gives 2 and an empty line gives EOF;
    // only 3 makes a sample.
    const bool isSample = std::sscanf(line.c_str(), "%lf,%lf,%lf", &x, &y, &z) == 3;
    const std::string text = line + "\n" + line + "\n" + line + "\n";
    std::vector<Sample> expected;
    // For a line that is no sample, expected stays empty, and three refused lines must leave the
    // new set at size 0.
    if (isSample) {
        expected.assign(3, Sample{x, y, z});
    }
    CVaroScatterData buffer;
    readBuffer(buffer, text);
    expectSamples(buffer, expected, name + " [buffer]");
    CVaroScatterData file;
    readFile(file, text, "odd.txt");
    expectSamples(file, expected, name + " [file]");
}

TEST(ScatterDataRead, OddLinesAgreeWithScanf) {
    // As whole numbers, 400 sevens are far beyond the largest double, near 1.8e308; behind "0."
    // the same digits give about 0.78.
    const std::string longDigits(400, '7');
    // No results are noted here because sscanf decides at run time. %lf skips blanks before a
    // number, but the comma in the format does not, so "1,2, 3 " is a sample and " 1 ,2,3" is not.
    // The unfinished exponents matter as well: strtod reads "1e" as 1 and leaves the e, while
    // scanf may take the e and then fail.
    const char* lines[] = {
        "0x1p3,2,3",
        "1,0x1P-2,3",
        "1,2,-0x1.8p1",
        "0x,2,3",
        "1,2,0x",
        "inf,2,3",
        "1,-inf,3",
        "1,2,infinity",
        "nan,2,3",
        "1,NAN,3",
        "1,2,nan(123)",
        "-nan(abc),1,2",
        "+4,+5,+6",
        " 1 ,2,3",
        "1, 2 ,3",
        "1,2, 3 ",
        "1,2,3e",
        "1e5,2,3",
        "1e,2,3",
        "1,2e+,3",
        "1,2,3,4",
        "\t1,\t2,\t3",
        "\v1,\f2, \t3",
        "1e-400,2,3",
        "1,1e400,3",
        "1,2,-1e400",
        "1e-310,2,3",
        "1,2,4.9e-324",
        "1,2,2.4e-324",
        "1.,2.,3.",
        ".,2,3",
        "1,2,.",
        "1,2,-",
        "-.5e1,2,3",
        "00x10,1,2",
        "1,2,3x",
        "1x,2,3",
        "1,,2,3",
        ",1,2,3",
        "1;2;3",
        "1.5.5,2,3",
        "1,2,3.5.5",
        "1e5e5,2,3",
        "--1,2,3",
        "-+1,2,3",
        "1,2,3+",
        "1,2,3-4",
        "1,2,1e+",
        "1,2,1e-",
        "1,2,1E+2x",
        "0000000001,02,003",
        "-0,-0.0,0e0",
        "1,2,3\r",
        "\r1,2,3",
        "1\r,2,3",
        "",
        " ",
        "1",
        "1,2",
        "1,2,",
        "1.7976931348623157e308,2,3",
        "1.7976931348623159e308,2,3",
        "2.2250738585072011e-308,2,3",
        "0.1,0.2,0.3",
        "9007199254740993,2,3",
    };
    for (const char* line : lines) {
        expectSameAsScanf(line, std::string("line \"") + line + "\"");
    }
    expectSameAsScanf(longDigits + "," + longDigits + ".5," + "0." + longDigits,
                      "very long digit strings");
    expectSameAsScanf("1." + std::string(300, '0') + "1,2,3", "long fraction");
    expectSameAsScanf("0." + std::string(330, '0') + "1,2,3", "long subnormal fraction");
    // The blanks push the numbers far along the line, beyond the reach of a short fixed line
    // buffer.
    expectSameAsScanf(std::string(2000, ' ') + "1,2,3", "long leading blanks");
}

TEST(ScatterDataRead, RandomLinesAgreeWithScanfLineByLine) {
    // Lines made of number-like pieces and stray characters, with a fixed seed. They are read
    // in one text, so the sample order and the skipping of non-sample lines are checked too.
    static const char* const pieces[] = {
        "0",  "1",    "7",   "42",  "3.25", ".",    "-",  "+",  "e",      "E", "e-", "e+3",
        "x",  "0x",   "p",   "inf", "nan",  " ",    "\t", ",",  ",",      ",", ",",  "1e5",
        "-2", "1e-3", "9e9", "..",  "a",    "1e99", ";",  "\r", "1e-999", "00"};
    // The comma stands in the table four times among 34 pieces, which raises the chance that a
    // random line gets its two separators.
    constexpr std::size_t pieceCount = sizeof pieces / sizeof pieces[0];
    std::mt19937_64 random(31337);
    std::string text;
    std::vector<std::string> lines;
    std::vector<Sample> expected;
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        // About one line in four is built like "-12.5,300,-7e2", which reads as -12.5, 300, -700.
        if (random() % 4 == 0) {
            // A plausible sample line, perhaps spoiled at one place.
            line = std::to_string(static_cast<int>(random() % 2000) - 1000) + "." +
                   std::to_string(random() % 1000) + "," + std::to_string(random() % 100000) +
                   ",-" + std::to_string(random() % 100) + "e" + std::to_string(random() % 5);
            if (random() % 2 == 0) {
                // The position may equal the line's length, so the stray piece can also land at
                // the very end.
                line.insert(random() % (line.size() + 1), pieces[random() % pieceCount]);
            }
        } else {
            const int count = 1 + static_cast<int>(random() % 12);
            for (int k = 0; k < count; ++k) {
                line += pieces[random() % pieceCount];
            }
        }
        double x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &x, &y, &z) == 3) {
            expected.push_back({x, y, z});
            // lines grows in step with expected, so index k in both names the same sample and the
            // failure message can quote its source line.
            lines.push_back(line);
        }
        text += line + "\n";
    }
    // These bounds test the generator, not the reader: a changed piece table could otherwise leave
    // almost nothing but samples, or hardly any, and the comparison would show little.
    ASSERT_GT(expected.size(), 3000u) << "the table should hold many samples";
    ASSERT_LT(expected.size(), 15000u) << "and many lines that are not";
    CVaroScatterData buffer;
    readBuffer(buffer, text);
    CVaroScatterData file;
    readFile(file, text, "fuzz.txt");
    for (const CVaroScatterData* data : {&buffer, &file}) {
        ASSERT_EQ(data->Size(), static_cast<long>(expected.size()));
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const auto i = static_cast<long>(k);
            // Equal counts are not enough: one line wrongly taken and another wrongly skipped
            // would cancel out, but the samples between them would be shifted. The first
            // difference ends the test, as later ones would mostly repeat it.
            ASSERT_TRUE(SameBits(data->x(i), expected[k].x) &&
                        SameBits(data->y(i), expected[k].y) && SameBits(data->z(i), expected[k].z))
                << "sample " << k << " from line \"" << lines[k] << "\"";
        }
    }
}

}  // namespace
