// CString and CStringArray: formatting, searching, parts, case, trimming and concatenation.
#include "varo/base/string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(String, FormatReplacesTheContent) {
    CString s("old");
    s.Format("%d-%s-%.2f", 42, "abc", 3.14159);
    EXPECT_STREQ(s.GetString(), "42-abc-3.14");
    // 2 + 1 + 3 + 1 + 4 characters: the number, a dash, the text, a dash and 3.14 rounded to two
    // decimals.
    EXPECT_EQ(s.GetLength(), 11);
    // Longer than any small internal buffer.
    s.Format("%0500d|%s", 7, "end");
    // 500 zero-padded digits, the bar and the three letters of the last argument.
    EXPECT_EQ(s.GetLength(), 504);
    EXPECT_EQ(s.Right(4), "|end");
    EXPECT_EQ(s.Left(3), "000");
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
}

TEST(String, FindFromAPosition) {
    const CString s("PLINE 12, CURVE 3, PLINE");
    struct Case {
        const char* sub;
        int start;
        int expected;
    };
    // The text is 24 characters long, with PLINE at 0 and 19 and CURVE at 10. The start is
    // inclusive, an empty search text is found at the start itself, and a start that is negative,
    // at the end or past it gives -1.
    const Case cases[] = {
        {"PLINE", 0, 0},   {"PLINE", 1, 19}, {"CURVE", 0, 10},  {"CURVE", 11, -1}, {"x", 0, -1},
        {"PLINE", 24, -1}, {"", 3, 3},       {"PLINE", -1, -1}, {"PLINE", 99, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.Find(c.sub, c.start), c.expected) << c.sub << " from " << c.start;
    }
    EXPECT_EQ(s.Find(','), 8);
    // Starting at 9 skips the comma at 8 and finds the next one at 17.
    EXPECT_EQ(s.Find(',', 9), 17);
    EXPECT_EQ(s.Find('#'), -1);
}

TEST(String, PartsClampToTheText) {
    const CString s("abcdef");
    EXPECT_EQ(s.Left(2), "ab");
    EXPECT_EQ(s.Left(0), "");
    EXPECT_EQ(s.Left(-3), "");
    EXPECT_EQ(s.Left(10), "abcdef");
    EXPECT_EQ(s.Right(2), "ef");
    EXPECT_EQ(s.Right(10), "abcdef");
    EXPECT_EQ(s.Right(-1), "");
    EXPECT_EQ(s.Mid(2, 3), "cde");
    // Only two characters remain from index 4, so the count of 10 is cut to 2. A start of 9 lies
    // past the six characters and gives an empty string.
    EXPECT_EQ(s.Mid(4, 10), "ef");
    EXPECT_EQ(s.Mid(9, 1), "");
}

TEST(String, UpperCaseAndTrimming) {
    CString s("Pline. 3dMesh");
    s.MakeUpper();
    EXPECT_EQ(s, "PLINE. 3DMESH");
    CString t("value \t\r\n");
    t.TrimRight();
    EXPECT_EQ(t, "value");
    CString u("1.5000");
    u.TrimRight("0");
    EXPECT_EQ(u, "1.5");
    CString v("000");
    v.TrimRight("0");
    // When every character is in the trim set, nothing is left.
    EXPECT_EQ(v, "");
    CString w("  x ");
    w.TrimLeft();
    EXPECT_EQ(w, "x ");
}

TEST(String, Concatenation) {
    CString a("Layer");
    const CString b = a + " " + CString("M");
    EXPECT_EQ(b, "Layer M");
    a += '!';
    a += "?";
    a += CString("#");
    // The earlier a + " " built a new string, so a still held only its first word when the appends
    // began.
    EXPECT_EQ(a, "Layer!?#");
    EXPECT_EQ("<" + b, "<Layer M");
    EXPECT_EQ(b.GetAt(6), 'M');
    EXPECT_EQ(b[0], 'L');
    EXPECT_EQ(std::string(static_cast<const char*>(b)), "Layer M");
}

TEST(StringArray, AppendCountWalkAndRemoveAll) {
    CStringArray array;
    // Add returns the index of the new element, so the first call gives 0.
    EXPECT_EQ(array.Add("first"), 0);
    EXPECT_EQ(array.Add("second"), 1);
    EXPECT_EQ(array.GetSize(), 2);
    EXPECT_EQ(array[1], "second");
    std::string joined;
    for (const CString& s : array) {
        joined += s.str();
    }
    EXPECT_EQ(joined, "firstsecond");
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0);
}

}  // namespace
