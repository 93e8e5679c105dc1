// Reading faults from fault text (file and buffer) and writing them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/message_capture.h"
#include "support/scratch_folder.h"
#include "test_gridder.h"
#include "varo/xpand/fault_text.h"

namespace {

using varo_test::ReadBytes;
using varo_test::ScratchFolder;
using varo_test::WriteBytes;

// The terminator follows the last line too. This matters for the buffer readers, which drop
// whatever comes after the final line feed, so the last line of a case would otherwise be lost
// there.
std::string join(const std::vector<std::string>& lines, const std::string& end) {
    std::string out;
    for (const auto& line : lines) {
        out += line + end;
    }
    return out;
}

// Gives one string per fault in the gridder's own order. A null entry becomes the word null
// instead of being dereferenced or skipped, so positions and counts still match the fault set.
std::vector<std::string> faultsOf(const CXPand& gridder) {
    std::vector<std::string> out;
    for (const auto* fault : gridder.GetFaults()) {
        out.push_back(fault != nullptr ? verticesOf(*fault) : "null");
    }
    return out;
}

// One text and its expected outcome. The lines carry no line end, so the same case can be run with
// LF and with CRLF. The added count is compared with the reader's return value, and faults with
// the vertices in the form verticesOf gives.
struct ReadCase {
    const char* name;
    std::vector<std::string> lines;
    int added;
    std::vector<std::string> faults;
};

// The table is shared by the file, buffer and free reader tests, so a rule changed here is
// demanded of all of them. A fault is kept only with two or more vertices. Many rows rely on this
// to show where a fault ended: in blank_before_comma_ends_fault the line "1 ,2" is no point line,
// so the fault closes with no vertices, the later "3,4" and "5,6" lie outside any fault, and 0 are
// added.
const std::vector<ReadCase>& readCases() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid in
    // each test that loops over it.
    static const std::vector<ReadCase> cases = {
        {"w_line_and_curve_header",
         {"PLINE", "100,200", "W", "101,201", "CURVE 7", "0,0", "10,0", "END"},
         2,
         {"100,200;101,201", "0,0;10,0"}},
        {"empty_line_then_second_header",
         {"PLINE", "1,1", "2,2", "", "Pline.", "3,3", "4,4"},
         2,
         {"1,1;2,2", "3,3;4,4"}},
        {"single_vertex_dropped", {"PLINE", "5,5", "END"}, 0, {}},
        {"blank_instead_of_comma", {"PLINE", "12 34"}, 0, {}},
        {"blank_before_comma_ends_fault", {"PLINE", "1 ,2", "3,4", "5,6"}, 0, {}},
        {"lone_minus_ends_fault", {"PLINE", "-", "1,1", "2,2"}, 0, {}},
        {"lower_case_header", {"pline", "1,1", "2,2"}, 1, {"1,1;2,2"}},
        {"mixed_case_curve_header", {"cUrVe", "1,1", "2,2"}, 1, {"1,1;2,2"}},
        {"header_after_blank_not_a_header", {" PLINE", "1,1", "2,2"}, 0, {}},
        {"upper_w_skipped_lower_w_ends", {"PLINE", "W 3", "1,1", "w 3", "2,2"}, 0, {}},
        {"third_value_ignored", {"PLINE", "1,2,3", "4,5,6"}, 1, {"1,2;4,5"}},
        {"blank_after_comma_and_signs",
         {"PLINE", "-1.5, +2", ".5,-.25", "+3,4 comment"},
         1,
         {"-1.5,2;0.5,-0.25;3,4"}},
        {"point_line_starting_with_blank_ends", {"PLINE", "1,1", " 2,2", "3,3"}, 0, {}},
        {"lines_outside_fault_ignored",
         {"1,1", "junk", "", "PLINE", "7,8", "9,10"},
         1,
         {"7,8;9,10"}},
        {"lone_header_at_end", {"PLINE", "1,1", "2,2", "CURVE"}, 1, {"1,1;2,2"}},
        {"lone_headers_only", {"PLINE", "CURVE", "PLINE"}, 0, {}},
        {"short_header_word", {"PLIN", "1,1", "2,2"}, 0, {}},
        {"nan_text_refused", {"PLINE", "1,1", "-nan,2", "3,3", "4,4"}, 0, {}},
        {"infinity_text_refused", {"PLINE", "+inf,1", "1,1", "2,2"}, 0, {}},
        {"value_beyond_double_range_refused", {"PLINE", "1,1", "1e999,2", "3,3"}, 0, {}},
        {"huge_but_finite_values_kept",
         {"PLINE", "1e300,-1e300", "-1.7e308,1.7e308"},
         1,
         {"1e+300,-1e+300;-1.7e+308,1.7e+308"}},
        {"end_line_dropped_then_new_fault",
         {"PLINE", "1,1", "2,2", "END", "3,3", "PLINE", "5,5", "6,6"},
         2,
         {"1,1;2,2", "5,5;6,6"}},
    };
    return cases;
}

TEST(FaultTextRead, FileReaderFollowsTheLineRules) {
    for (const auto& c : readCases()) {
        // Making end a std::string lets the comparison in the trace below compare text; with plain
        // character pointers it would compare addresses.
        for (const std::string end : {"\n", "\r\n"}) {
            SCOPED_TRACE(std::string(c.name) + (end == "\n" ? " LF" : " CRLF"));
            const ScratchFolder dir;
            const auto path = dir.path(std::string(c.name) + ".txt");
            WriteBytes(path, join(c.lines, end));
            // A new gridder is needed for each pass because AddFaultage appends to the faults
            // already held, and faultsOf would then also list those of earlier passes.
            TestGridder gridder;
            EXPECT_EQ(gridder.AddFaultage(path.c_str()), c.added);
            EXPECT_EQ(faultsOf(gridder), c.faults);
        }
    }
}

TEST(FaultTextRead, BufferReaderFollowsTheLineRules) {
    for (const auto& c : readCases()) {
        for (const std::string end : {"\n", "\r\n"}) {
            SCOPED_TRACE(std::string(c.name) + (end == "\n" ? " LF" : " CRLF"));
            std::string bytes = join(c.lines, end);
            TestGridder gridder;
            // This overload takes a pointer to non-const bytes, which is why the text is held in a
            // modifiable string here, while the free buffer reader below accepts a const one.
            EXPECT_EQ(gridder.AddFaultage(reinterpret_cast<unsigned char*>(bytes.data()),
                                          static_cast<unsigned long>(bytes.size())),
                      c.added);
            EXPECT_EQ(faultsOf(gridder), c.faults);
        }
    }
}

// Counterpart of faultsOf for faults returned by value, in the same text form, so that both can be
// compared with the same expected lists.
std::vector<std::string> verticesOfAll(const std::vector<NVaro::CVFault>& faults) {
    std::vector<std::string> out;
    for (const NVaro::CVFault& fault : faults) {
        out.push_back(verticesOf(fault));
    }
    return out;
}

// The free readers follow the same rules without a gridder, and each fault they return has
// the range rectangle of its vertices.
TEST(FaultTextRead, FreeReadersFollowTheLineRules) {
    const varo_test::ScratchFolder scratch;
    for (const auto& c : readCases()) {
        for (const std::string end : {"\n", "\r\n"}) {
            SCOPED_TRACE(std::string(c.name) + (end == "\n" ? " LF" : " CRLF"));
            const std::string bytes = join(c.lines, end);
            const auto path = scratch.path(std::string(c.name) + ".free.txt");
            varo_test::WriteBytes(path, bytes);
            // The temporary string made from the path lives until the end of this statement, so
            // the pointer taken from it is valid throughout the call.
            const std::vector<NVaro::CVFault> fromFile =
                NVaro::ReadFaultText(path.string().c_str());
            // The folder is shared by all cases, and the LF and CRLF passes of a case use the same
            // file name. The faults are already in memory, so removing the file here lets the next
            // pass start without it.
            std::filesystem::remove(path);
            const std::vector<NVaro::CVFault> fromBuffer = NVaro::ReadFaultText(
                reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            EXPECT_EQ(verticesOfAll(fromFile), c.faults);
            EXPECT_EQ(verticesOfAll(fromBuffer), c.faults);
            for (const NVaro::CVFault& fault : fromFile) {
                // This form of GetRange puts the rectangle of the vertices into the locals and
                // cannot alter the const fault, so the comparisons test what the reader itself
                // stored in the members.
                double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
                fault.GetRange(xmin, ymin, xmax, ymax);
                EXPECT_EQ(fault.xmin, xmin);
                EXPECT_EQ(fault.ymin, ymin);
                EXPECT_EQ(fault.xmax, xmax);
                EXPECT_EQ(fault.ymax, ymax);
            }
        }
    }
    EXPECT_TRUE(NVaro::ReadFaultText("/nonexistent/dir/faults.txt").empty());
    EXPECT_TRUE(NVaro::ReadFaultText(static_cast<const char*>(nullptr)).empty());
    // A length of 10 with a null buffer must still give an empty result: the length alone must not
    // lead to a read.
    EXPECT_TRUE(NVaro::ReadFaultText(nullptr, 10).empty());
}

// In a file the unterminated "4,4" still counts as a line, so the second fault reaches two
// vertices and is kept. The next test gives the same text to the buffer reader with a different
// result.
TEST(FaultTextRead, FileWithoutFinalLineEndKeepsTheLastLine) {
    const ScratchFolder dir;
    const auto path = dir.path("no_final_lf.txt");
    WriteBytes(path, "PLINE\n1,1\n2,2\n\nPline.\n3,3\n4,4");
    TestGridder gridder;
    EXPECT_EQ(gridder.AddFaultage(path.c_str()), 2);
    EXPECT_EQ(faultsOf(gridder), (std::vector<std::string>{"1,1;2,2", "3,3;4,4"}));
}

// Here "4,4" has no line feed and is dropped. The second fault is left with "3,3" alone, which is
// too short to keep, so the count is 1 where the file reader gives 2.
TEST(FaultTextRead, BufferLosesBytesAfterTheLastLineFeed) {
    std::string bytes = "PLINE\n1,1\n2,2\n\nPline.\n3,3\n4,4";
    TestGridder gridder;
    EXPECT_EQ(gridder.AddFaultage(reinterpret_cast<unsigned char*>(bytes.data()),
                                  static_cast<unsigned long>(bytes.size())),
              1);
    EXPECT_EQ(faultsOf(gridder), (std::vector<std::string>{"1,1;2,2"}));
}

TEST(FaultTextRead, BufferCarriageReturnLinesInsideAndOutsideAFault) {
    // Outside a fault a line of carriage returns is empty; inside it ends the fault.
    std::string inside = "PLINE\n1,1\n\r\r\n2,2\n3,3\n";
    std::string outside = "\r\nPLINE\n1,1\n2,2\n";
    TestGridder a;
    // The fault ends holding only "1,1" and is dropped, and "2,2" and "3,3" then lie outside any
    // fault, so nothing is added.
    EXPECT_EQ(a.AddFaultage(reinterpret_cast<unsigned char*>(inside.data()),
                            static_cast<unsigned long>(inside.size())),
              0);
    TestGridder b;
    EXPECT_EQ(b.AddFaultage(reinterpret_cast<unsigned char*>(outside.data()),
                            static_cast<unsigned long>(outside.size())),
              1);
}

TEST(FaultTextRead, BufferLengthBoundsTheRead) {
    std::string bytes = "PLINE\n1,1\n2,2\n3,3\n";
    TestGridder gridder;
    // Only the first three lines are inside the given length.
    EXPECT_EQ(gridder.AddFaultage(reinterpret_cast<unsigned char*>(bytes.data()), 14), 1);
    // The count alone would not show an overrun: reading on would add "3,3" to the same fault and
    // still return 1. The vertex list is what proves the bound.
    EXPECT_EQ(faultsOf(gridder), (std::vector<std::string>{"1,1;2,2"}));
    TestGridder empty;
    EXPECT_EQ(empty.AddFaultage(reinterpret_cast<unsigned char*>(bytes.data()), 0), 0);
    EXPECT_EQ(empty.AddFaultage(nullptr, 10), 0);
    EXPECT_TRUE(empty.IsFaultageEmpty());
}

TEST(FaultTextRead, MissingFileAddsNothingAndKeepsRanges) {
    TestGridder gridder;
    auto* fault = new NVaro::CVFault;
    fault->AddPoint(1, 2);
    fault->AddPoint(3, 4);
    ASSERT_TRUE(gridder.AddFault(fault));
    EXPECT_EQ(gridder.AddFaultage("/nonexistent/dir/faults.txt"), 0);
    EXPECT_EQ(gridder.AddFaultage(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(gridder.GetFaults().size(), 1u);
    // The vertices reach x = 3, so a zero here shows that the failed reads left the rectangle as
    // it was when the fault was created.
    EXPECT_EQ(fault->xmax, 0.0);  // no range recomputed
}

// A successful read refreshes the rectangles of the whole set, including faults added by hand
// before it. The check works through the pointer given to AddFault, so the gridder must hold that
// same object and not a copy.
TEST(FaultTextRead, ReadingComputesTheRangeOfEveryFault) {
    TestGridder gridder;
    auto* earlier = new NVaro::CVFault;
    earlier->AddPoint(-1, 5);
    earlier->AddPoint(3, -2);
    ASSERT_TRUE(gridder.AddFault(earlier));
    std::string bytes = "PLINE\n10,20\n5,30\n";
    EXPECT_EQ(gridder.AddFaultage(reinterpret_cast<unsigned char*>(bytes.data()),
                                  static_cast<unsigned long>(bytes.size())),
              1);
    EXPECT_EQ(earlier->xmin, -1.0);
    EXPECT_EQ(earlier->ymin, -2.0);
    EXPECT_EQ(earlier->xmax, 3.0);
    EXPECT_EQ(earlier->ymax, 5.0);
    // Faults read are appended, so the new one follows the earlier one at index 1. Its x values
    // fall from 10 to 5, so xmin has to come from the second vertex.
    const auto* read = gridder.GetFaults()[1];
    EXPECT_EQ(read->xmin, 5.0);
    EXPECT_EQ(read->ymin, 20.0);
    EXPECT_EQ(read->xmax, 10.0);
    EXPECT_EQ(read->ymax, 30.0);
}

TEST(FaultTextWrite, WritesPlineRecordsWithSixSignificantDigitsAndCrLf) {
    TestGridder gridder;
    // A fault of one vertex is left out of the output: the expected bytes hold a single Pline.
    // record, that of the second fault.
    auto* one = new NVaro::CVFault;
    one->AddPoint(5, 5);
    auto* two = new NVaro::CVFault;
    // At six significant digits 123456.789 rounds to 123457, while 1234567.8 needs seven digits
    // before the point and so switches to the exponent form 1.23457e+06.
    two->AddPoint(123456.789, 1234567.8);
    two->AddPoint(-0.5, 1e-7);
    two->AddPoint(100, 2.5);
    gridder.AddFault(one);
    gridder.AddFault(two);
    const ScratchFolder dir;
    const auto path = dir.path("written.txt");
    gridder.PrintFaultage(path.c_str());
    EXPECT_EQ(ReadBytes(path), "\r\nPline.\r\n123457,1.23457e+06\r\n-0.5,1e-07\r\n100,2.5\r\n");
}

TEST(FaultTextWrite, WrittenFileReadsBackIntoTheSameFaults) {
    TestGridder gridder;
    // The values need at most six significant digits, as in 100.125, 12345.6 and 0.000123456. The
    // writer keeps no more than that, so a longer value would come back rounded and the comparison
    // would fail.
    const std::vector<std::vector<std::pair<double, double>>> faults = {
        {{1, 2}, {3.25, -4.5}},
        {{100.125, 200.5}, {-7, 0}, {12345.6, 0.000123456}},
    };
    for (const auto& vertices : faults) {
        auto* fault = new NVaro::CVFault;
        for (auto [x, y] : vertices) {
            fault->AddPoint(x, y);
        }
        gridder.AddFault(fault);
    }
    const ScratchFolder dir;
    const auto path = dir.path("roundtrip.txt");
    gridder.PrintFaultage(path.c_str());
    TestGridder reread;
    EXPECT_EQ(reread.AddFaultage(path.c_str()), 2);
    EXPECT_EQ(faultsOf(reread), faultsOf(gridder));
}

// A path that cannot be opened for writing (a missing folder, a folder) or none: no file
// appears, nothing is shown, the fault set stays as it was, the reader finds nothing there, and
// the same gridder then writes its faults to a path that can be opened.
TEST(FaultTextWrite, UnopenableFileWritesNothing) {
    const ScratchFolder dir;
    std::filesystem::create_directory(dir.path("folder"));
    TestGridder gridder;
    auto* fault = new NVaro::CVFault;
    fault->AddPoint(1, 2);
    fault->AddPoint(3, 4);
    ASSERT_TRUE(gridder.AddFault(fault));
    const std::vector<std::string> faults = faultsOf(gridder);
    struct Case {
        const char* name;
        std::filesystem::path path;
        bool folder;  // the path is a folder, else nothing
    };
    const Case cases[] = {{"missing folder", dir.path("missing/out.txt"), false},
                          {"a folder", dir.path("folder"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the write so that it is in place when PrintFaultage runs, and anew for
        // each case so that messages cannot carry over.
        const varo_test::MessageCapture capture;
        gridder.PrintFaultage(c.path.c_str());
        EXPECT_TRUE(capture.messages().empty());
        // Both checks are needed: for the missing folder nothing may exist afterwards, and for the
        // folder it must still be a folder and not have been replaced by a file.
        EXPECT_EQ(std::filesystem::is_directory(c.path), c.folder);
        EXPECT_EQ(std::filesystem::exists(c.path), c.folder);
        EXPECT_EQ(faultsOf(gridder), faults);
        TestGridder reread;
        EXPECT_EQ(reread.AddFaultage(c.path.c_str()), 0);
        EXPECT_TRUE(reread.IsFaultageEmpty());
    }
    gridder.PrintFaultage(nullptr);
    EXPECT_EQ(faultsOf(gridder), faults);
    // Counts the entries of the folder, from its first to the default-constructed end iterator.
    // Zero means that the failed write left nothing inside it either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("folder")),
                            std::filesystem::directory_iterator()),
              0);
    gridder.PrintFaultage(dir.path("out.txt").c_str());
    EXPECT_EQ(ReadBytes(dir.path("out.txt")), "\r\nPline.\r\n1,2\r\n3,4\r\n");
}

}  // namespace
