// Hostile sample text: empty files, binary garbage, lines of a megabyte, a million lines, text
// without any line feed, special numbers. Both readers end in a result; a text without 3 samples
// leaves the set as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/scratch_folder.h"
#include "varo/grid/scatter_data.h"

namespace {

using NVaro::CVaroScatterData;

struct Sample {
    double x, y, z;
};

// Reads the text from a file and from a buffer into sets that already hold 4 samples in a block
// of 5, and checks both against the expected samples (file form; the buffer form is given a
// final LF so that it sees the same lines).
void expectBothReaders(const std::string& name, const std::string& text,
                       const std::vector<Sample>& expected) {
    SCOPED_TRACE(name);
    const varo_test::ScratchFolder dir;
    const std::filesystem::path path = dir.path("samples.txt");
    varo_test::WriteBytes(path, text);
    std::string bytes = text;
    if (!bytes.empty() && bytes.back() != '\n') {
        bytes += '\n';
    }
    for (const bool fromFile : {true, false}) {
        CVaroScatterData set(5);
        for (int k = 0; k < 4; ++k) {
            set.SetNext(k, -k, 10 * k);
        }
        const int result = fromFile ? set.Read(path.c_str())
                                    : set.Read(reinterpret_cast<unsigned char*>(bytes.data()),
                                               static_cast<unsigned long>(bytes.size()));
        if (expected.size() < 3) {
            EXPECT_EQ(result, 5) << (fromFile ? "file" : "buffer");
            ASSERT_EQ(set.Size(), 4);
            EXPECT_EQ(set.z(3), 30.0);
            continue;
        }
        EXPECT_EQ(result, static_cast<int>(expected.size())) << (fromFile ? "file" : "buffer");
        ASSERT_EQ(set.Size(), static_cast<long>(expected.size()));
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const long i = static_cast<long>(k);
            const Sample& e = expected[k];
            EXPECT_TRUE(set.x(i) == e.x || (std::isnan(set.x(i)) && std::isnan(e.x))) << k;
            EXPECT_TRUE(set.y(i) == e.y || (std::isnan(set.y(i)) && std::isnan(e.y))) << k;
            EXPECT_TRUE(set.z(i) == e.z || (std::isnan(set.z(i)) && std::isnan(e.z))) << k;
        }
    }
}

TEST(HostileSampleText, EveryKindOfTextEndsInAResult) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string megabyteDigits(1 << 20, '9');
    std::string millionLines;
    std::vector<Sample> million;
    for (int k = 0; k < 1000000; ++k) {
        millionLines += std::to_string(k) + ",1,-" + std::to_string(k % 7) + "\n";
        million.push_back({static_cast<double>(k), 1.0, -static_cast<double>(k % 7)});
    }
    expectBothReaders("empty", "", {});
    expectBothReaders("only line feeds", std::string(100000, '\n'), {});
    expectBothReaders("only carriage returns", std::string(100000, '\r'), {});
    expectBothReaders("binary garbage", varo_test::RandomBytes(1 << 20, 11), {});
    expectBothReaders("zero bytes", std::string(1 << 16, '\0'), {});
    // A number of a million digits overflows to infinity: it is a number all the same.
    expectBothReaders("megabyte number", "1,2,3\n" + megabyteDigits + ",5,6\n7,8,9\n",
                      {{1, 2, 3}, {inf, 5, 6}, {7, 8, 9}});
    expectBothReaders("megabyte of trailing text",
                      "1,2,3 " + std::string(1 << 20, 'x') + "\n4,5,6\n7,8,9\n",
                      {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    expectBothReaders("megabyte of leading blanks",
                      std::string(1 << 20, ' ') + "1,2,3\n4,5,6\n7,8,9\n",
                      {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    expectBothReaders("megabyte line without samples between",
                      "1,2,3\n" + std::string(1 << 20, ',') + "\n4,5,6\n7,8,9\n",
                      {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    expectBothReaders("a million lines", millionLines, million);
    expectBothReaders("special numbers", "nan,1,2\ninf,-inf,3\n1e400,-1e400,1e-400\n",
                      {{nan, 1, 2}, {inf, -inf, 3}, {inf, -inf, 0}});
    expectBothReaders("all samples at one point", "5,5,1\n5,5,2\n5,5,3\n",
                      {{5, 5, 1}, {5, 5, 2}, {5, 5, 3}});
    expectBothReaders("coordinates near 1e300", "1e300,-1e300,1\n1.7e308,-1.7e308,2\n0,0,3\n",
                      {{1e300, -1e300, 1}, {1.7e308, -1.7e308, 2}, {0, 0, 3}});
}

TEST(HostileSampleText, RangesOfSamplesAtOnePointOrOnALine) {
    std::string text = "5,5,1\n5,5,2\n5,5,3\n";
    CVaroScatterData point;
    ASSERT_EQ(point.Read(reinterpret_cast<unsigned char*>(text.data()),
                         static_cast<unsigned long>(text.size())),
              3);
    EXPECT_EQ(point.xMin(), 5.0);
    EXPECT_EQ(point.xMax(), 5.0);
    EXPECT_EQ(point.yMin(), 5.0);
    EXPECT_EQ(point.yMax(), 5.0);
    EXPECT_EQ(point.zMin(), 1.0);
    EXPECT_EQ(point.zMax(), 3.0);
    text = "0,7,1\n2,7,2\n-3,7,3\n";
    CVaroScatterData line;
    ASSERT_EQ(line.Read(reinterpret_cast<unsigned char*>(text.data()),
                        static_cast<unsigned long>(text.size())),
              3);
    EXPECT_EQ(line.xMin(), -3.0);
    EXPECT_EQ(line.xMax(), 2.0);
    EXPECT_EQ(line.yMin(), 7.0);
    EXPECT_EQ(line.yMax(), 7.0);
}

}  // namespace
