// CStdioFile and CFile on real files: CR LF line ends when writing text, LF and CR LF accepted
// when reading, binary bytes untouched, skipping and lengths.
#include "varo/base/file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/scratch_folder.h"

namespace {

using varo_test::ReadBytes;
using varo_test::ScratchFolder;
using varo_test::WriteBytes;

// Runs the text and the raw file classes against real files, with a scratch folder object for each
// test that needs one. Written text is checked as raw bytes through a separate helper, and text to
// be read is put on disk by such a helper too, so a mistake in one direction cannot hide one in
// the other. Further tests cover a round trip, positions and lengths in binary files, and the
// answers of a file that is not open.
TEST(StdioFile, WriteStringStoresEveryLineFeedAsCrLf) {
    const ScratchFolder dir;
    const std::string path = dir.path("write.txt");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText));
    EXPECT_TRUE(file.WriteString("Layer M\n"));
    // The text ends without a line feed, so "b" stays an unfinished line until the lone "\n" two
    // calls later ends it. The empty string in between adds nothing.
    EXPECT_TRUE(file.WriteString("a\n\nb"));
    EXPECT_TRUE(file.WriteString(""));
    EXPECT_TRUE(file.WriteString("\n"));
    // Closing first makes sure buffered text is on disk before the bytes are read back.
    file.Close();
    EXPECT_EQ(ReadBytes(path.c_str()), "Layer M\r\na\r\n\r\nb\r\n");
}

TEST(StdioFile, ReadStringDropsLfAndCrLfAndReadsALastLineWithoutLf) {
    const ScratchFolder dir;
    const std::string path = dir.path("read.txt");
    // A CR is dropped when it stands right before an LF; the one inside "in\rside" is data. The
    // run "\r\n\r\n\n" ends "two" and then gives two empty lines.
    WriteBytes(path.c_str(), "one\ntwo\r\n\r\n\nin\rside\r\nlast");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::typeText));
    std::vector<std::string> lines;
    CString line;
    while (file.ReadString(line)) {
        lines.push_back(line.str());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "", "in\rside", "last"}));
    EXPECT_FALSE(file.ReadString(line)) << "end of file stays end of file";
}

TEST(StdioFile, ReadStringKeepsLongLinesAndNulBytesWhole) {
    const ScratchFolder dir;
    const std::string path = dir.path("long.txt");
    const std::string longLine(200000, 'z');
    // The explicit length is needed, since building from the literal alone would stop at the NUL.
    const std::string withNul("a\0b", 3);
    WriteBytes(path.c_str(), longLine + "\r\n" + withNul + "\nshort\n");
    CStdioFile file;
    // Opened without typeText, yet line ends are still stripped below.
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    CString line;
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line.str(), longLine);
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line.str(), withNul);
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line.str(), "short");
    EXPECT_FALSE(file.ReadString(line));
}

TEST(StdioFile, WrittenTextReadsBackLineByLine) {
    const ScratchFolder dir;
    const std::string path = dir.path("roundtrip.txt");
    {
        // The inner scope destroys the writer before the file is opened again for reading.
        CStdioFile out;
        ASSERT_TRUE(out.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        out.WriteString("PLINE\n1.5,2.5\n");
    }
    CStdioFile in;
    ASSERT_TRUE(in.Open(path.c_str(), CFile::modeRead));
    CString line;
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, "PLINE");
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, "1.5,2.5");
    // The final line feed ends the second line and does not start an empty third one.
    EXPECT_FALSE(in.ReadString(line));
}

TEST(StdioFile, OpenFailuresAndClosedFiles) {
    CStdioFile file;
    EXPECT_FALSE(file.Open("/nonexistent-dir/none.txt", CFile::modeRead));
    EXPECT_FALSE(file.Open(nullptr, CFile::modeRead));
    CString line("kept");
    EXPECT_FALSE(file.ReadString(line));
    // A failed read leaves the caller's string as it was.
    EXPECT_EQ(line, "kept");
    EXPECT_FALSE(file.WriteString("x\n"));
    EXPECT_FALSE(file.Open("/nonexistent-dir/none.txt", CFile::modeCreate | CFile::modeWrite));
}

TEST(File, BinaryBytesAreWrittenAndReadUnchanged) {
    const ScratchFolder dir;
    const std::string path = dir.path("data.bin");
    const std::string bytes("\x01\n\r\n\x00\xff\x1a", 7);
    const double values[3] = {1.5, -2.25, 1e300};
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        EXPECT_TRUE(file.Write(bytes.data(), bytes.size()));
        EXPECT_TRUE(file.Write(values, sizeof values));
        // Writing zero bytes succeeds and adds nothing, which the length check below confirms.
        EXPECT_TRUE(file.Write(values, 0));
    }
    EXPECT_EQ(ReadBytes(path.c_str()).substr(0, 7), bytes);

    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::typeBinary));
    EXPECT_EQ(file.GetLength(), static_cast<std::int64_t>(7 + sizeof values));
    char head[3] = {};
    EXPECT_EQ(file.Read(head, 3), 3u);
    EXPECT_EQ(std::string(head, 3), bytes.substr(0, 3));
    // Three bytes read plus four skipped lands on offset 7, where the doubles begin.
    EXPECT_TRUE(file.Skip(4));
    EXPECT_EQ(file.GetPosition(), 7);
    double back[3] = {};
    EXPECT_EQ(file.Read(back, sizeof back), sizeof back);
    EXPECT_EQ(back[0], 1.5);
    EXPECT_EQ(back[1], -2.25);
    EXPECT_EQ(back[2], 1e300);
    EXPECT_EQ(file.Read(back, sizeof back), 0u) << "nothing left";
    // Offset 8 is one byte into the 24 bytes of doubles, so 23 remain and the read comes up one
    // short.
    EXPECT_TRUE(file.Seek(8, CFile::begin));
    EXPECT_EQ(file.Read(back, sizeof back), sizeof back - 1) << "short read at the end";
}

TEST(File, ClosedFileRefusesEverything) {
    CFile file;
    char c = 0;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Read(&c, 1), 0u);
    EXPECT_FALSE(file.Write(&c, 1));
    EXPECT_FALSE(file.Skip(1));
    // -1 keeps a closed file apart from an empty one, whose length is 0.
    EXPECT_EQ(file.GetLength(), -1);
}

}  // namespace
