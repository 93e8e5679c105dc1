// The text writer shared by the drawing, mesh, grid and fault text writers: every "\n" stored as
// CR LF whatever route the text took, numbers as the C library prints them, large outputs
// handed over in pieces without loss, and a failed write reported by Flush.
#include "varo/base/detail/crlf_text_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "varo/base/file.h"

namespace {

using NBase::detail::CrlfTextWriter;

// Bytes written through a framework file into a scratch file, which is removed afterwards.
std::string writtenThroughFile(const std::string& name,
                               const std::function<void(CrlfTextWriter&)>& write) {
    // The process id keeps test processes that run at the same time apart. Repeated calls with one
    // name can share the path, because each call removes its file.
    const std::string path =
        ::testing::TempDir() + "varo_crlf_writer_" + std::to_string(::getpid()) + "_" + name;
    {
        // The inner block ends the writer first and then the file, before the file is opened again
        // for reading.
        CFile file;
        EXPECT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        CrlfTextWriter out(file);
        write(out);
        EXPECT_TRUE(out.Flush());
    }
    // Binary mode, so that the CR bytes are compared as they are stored.
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    return bytes;
}

// The longest text here is the largest double with six decimals: 309 digits, the point and 6
// decimals make 316 characters, which fits into 512.
std::string printed(const char* format, double value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Runs `write` once into a framework file and once into a C++ stream; both must hold
// `expected`.
void expectBothSinks(const std::string& name, const std::function<void(CrlfTextWriter&)>& write,
                     const std::string& expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(writtenThroughFile(name, write), expected);
    // The same callback runs a second time for the stream, so it must not keep state between its
    // calls.
    std::ostringstream stream;
    {
        CrlfTextWriter out(stream);
        write(out);
        EXPECT_TRUE(out.Flush());
    }
    EXPECT_EQ(stream.str(), expected);
}

TEST(CrlfTextWriter, EveryLineFeedIsStoredAsCrLf) {
    struct Case {
        const char* name;
        std::function<void(CrlfTextWriter&)> write;
        std::string expected;
    };
    // Must outlive the cases, since the lambda for the long record holds it by reference.
    const std::string longName(700, 'n');
    // Each line feed gets a CR of its own, even after an existing one: "a\r\nb\r" becomes
    // "a\r\r\nb\r". The formatted case has a line feed inside the argument, so converting the
    // format string alone would not pass.
    const std::vector<Case> cases = {
        {"text", [](CrlfTextWriter& out) { out.Text("Layer M\na\n\nb"); }, "Layer M\r\na\r\n\r\nb"},
        {"carriage return kept", [](CrlfTextWriter& out) { out.Text("a\r\nb\r"); }, "a\r\r\nb\r"},
        {"end line",
         [](CrlfTextWriter& out) {
             out.EndLine();
             // An empty text between two line ends must add nothing.
             out.Text("");
             out.EndLine();
         },
         "\r\n\r\n"},
        {"formatted argument", [](CrlfTextWriter& out) { out.Format("%s|%d\n", "x\ny", 7); },
         "x\r\ny|7\r\n"},
        {"record longer than the stack buffer",
         [&longName](CrlfTextWriter& out) { out.Format("%s\n%s\n", longName.c_str(), "z"); },
         longName + "\r\nz\r\n"},
    };
    for (const Case& c : cases) {
        expectBothSinks(c.name, c.write, c.expected);
    }
}

TEST(CrlfTextWriter, NumbersAreWrittenAsTheCLibraryPrintsThem) {
    // Signed zero, values near a rounding limit, very long and non-finite numbers. 2187.0949999
    // must give 2187.09 with two decimals but 2187.0950 with four, so rounding in two steps could
    // show.
    const double values[] = {0.0,
                             -0.0,
                             12.5,
                             -0.00005,
                             0.00005,
                             2187.0949999,
                             1e30,
                             -1e300,
                             1e-300,
                             123456789.123456789,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (const double value : values) {
        SCOPED_TRACE(printed("%.17g", value));
        std::string expected;
        // The expected text comes from snprintf itself; for 0.0 it is "0;0.00;0.0000;0.000000;0",
        // the last part from %g.
        for (const int decimals : {0, 2, 4, 6}) {
            expected += printed(("%." + std::to_string(decimals) + "f;").c_str(), value);
        }
        expected += printed("%g", value);
        expectBothSinks(
            "numbers",
            [value](CrlfTextWriter& out) {
                for (const int decimals : {0, 2, 4, 6}) {
                    out.Fixed(value, decimals);
                    out.Text(";");
                }
                out.General(value);
            },
            expected);
    }
}

TEST(CrlfTextWriter, OutputLargerThanOnePieceArrivesWhole) {
    std::string expected;
    // 188890 digits and 7 further bytes for each of the 40000 lines make 468890 bytes. The running
    // number makes a lost, repeated or swapped piece visible.
    for (int k = 0; k < 40000; ++k) {
        expected += std::to_string(k) + ",1.50\r\n";
    }
    expectBothSinks(
        "large",
        [](CrlfTextWriter& out) {
            for (int k = 0; k < 40000; ++k) {
                out.Format("%d,", k);
                out.Fixed(1.5, 2);
                out.EndLine();
            }
        },
        expected);
}

TEST(CrlfTextWriter, FailedWritesAreReported) {
    // On Linux this device can be opened, but writing to it fails as on a full disk; systems
    // without it skip the whole test.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "/dev/full is not available on this system";
    }
    const std::string line(1000, 'x');
    {
        CFile file;
        ASSERT_TRUE(file.Open("/dev/full", CFile::modeCreate | CFile::modeWrite));
        CrlfTextWriter out(file);
        // More than the stdio buffer, so that the write reaches the device.
        for (int k = 0; k < 200; ++k) {
            out.Text(line);
        }
        // The 200 lines of 1000 characters come to 200000 bytes. Text returns no status here, so
        // Flush is where the failure must show.
        EXPECT_FALSE(out.Flush());
        // The failure stays reported.
        EXPECT_FALSE(out.Flush());
    }
    {
        // Never opened: the writer still takes the text, and Flush has to report that it went
        // nowhere.
        CFile closed;
        CrlfTextWriter out(closed);
        out.Text("a");
        EXPECT_FALSE(out.Flush());
    }
    {
        // The same failure through the stream sink, whose errors reach the writer by another route
        // than those of a CFile.
        std::ofstream stream("/dev/full", std::ios::binary);
        ASSERT_TRUE(stream.is_open());
        CrlfTextWriter out(stream);
        for (int k = 0; k < 200; ++k) {
            out.Text(line);
        }
        EXPECT_FALSE(out.Flush());
    }
}

}  // namespace
