// ZMAP+ and IRAP classic ASCII grids: writers through the CR LF text writer, readers that check
// every header field and the node count against the file and the machine before allocating.
#include "varo/grid/horizon_formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "varo/base/detail/crlf_text_writer.h"
#include "varo/base/detail/printf_numbers.h"
#include "varo/base/detail/text_blocks.h"
#include "varo/base/file.h"
#include "varo/grid/grid_geometry.h"

namespace NVaro {
namespace {

// Room for any double in fixed notation: 309 integer digits, the point and the longest fraction
// either format writes (the shortest form of the smallest subnormal has 327 decimals).
constexpr std::size_t kNumberBuffer = 700;

// The writer both states this number in the title line and breaks each column's values by it. The
// reader checks the stated number but takes values as blank-separated tokens, so the two places
// have to agree for the file's own consistency.
constexpr int kZmapNodesPerLine = 4;
// A floor, not a fixed width: WriteZmapGrid widens the field when the longest value plus two
// blanks needs more room.
constexpr int kZmapMinWidth = 20;
constexpr int kZmapMaxDecimals = 30;
constexpr int kZmapSignificantDigits = 15;
// Written for undefined nodes and as the header's null value. ReadZmapGrid compares parsed
// numbers, so another spelling such as "1E30" in the values matches as well.
constexpr std::string_view kZmapNullText = "1.0E+30";
// Implied decimals a reader accepts: beyond this a value without a point would be below 1e-60.
constexpr int kMaxImpliedDecimals = 60;

constexpr int kIrapValuesPerLine = 6;
constexpr double kIrapMarker = -996.0;
// The reader tests the parsed number against kIrapUndefinedValue with >=, so this text has to
// parse to at least that value for undefined nodes to survive a round trip.
constexpr std::string_view kIrapUndefinedText = "9999900.0000";
// Four lines of the writer's header make up this count: 4 + 4 + 4 + 7 = 19. The reader counts
// numbers, not lines, so a value would be taken for a header field, or the reverse, if the two
// differed.
constexpr int kIrapHeaderNumbers = 19;

// What reading needs per node: the values read, then the surface they are copied into.
constexpr double kReadBytesPerNode = 16.0;

// Marked noreturn so that callers can go on after a check as if it held, without a return of their
// own. The path comes first in the message because the exception carries nothing else to tell
// which file failed.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw HorizonFileError(path + ": " + what);
}

[[noreturn]] void failAt(const std::string& path, long line, const std::string& what) {
    throw HorizonFileError(path + ", line " + std::to_string(line) + ": " + what);
}

// CR is not among the blanks: LineReader takes the one before the LF off, and a CR elsewhere in a
// line stays part of its token and makes the number parse fail.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Next white-space-separated token of `rest`, which is advanced past it; empty at the end.
std::string_view nextToken(std::string_view& rest) {
    // The token is a view into the same characters as rest, so it lasts as long as the line buffer
    // behind it. Callers use it up, or copy it, before they read another line.
    std::size_t start = 0;
    while (start < rest.size() && isBlank(rest[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < rest.size() && !isBlank(rest[end])) {
        ++end;
    }
    const std::string_view token = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return token;
}

// A finite number in the C locale's notation, with an optional leading '+' and Fortran's 'D'
// exponent ("1.0D+30") accepted; the whole token must be the number.
bool parseNumber(std::string_view token, double& value) {
    // std::from_chars refuses a leading '+', so it is taken off here; "+12.5" then parses as 12.5.
    if (!token.empty() && token.front() == '+') {
        token.remove_prefix(1);
    }
    // The limit equals the size of the copy below, which the loop fills without a check of its
    // own. A lone "+" is empty by now and is refused here too.
    if (token.empty() || token.size() > 400) {
        return false;
    }
    std::array<char, 400> copy;  // only the token's characters are read
    for (std::size_t k = 0; k < token.size(); ++k) {
        const char c = token[k];
        copy[k] = (c == 'D' || c == 'd') ? 'E' : c;
    }
    const char* end = copy.data() + token.size();
    const auto result = std::from_chars(copy.data(), end, value);
    // Three conditions: the number is within a double's range, nothing is left over ("12abc" stops
    // after "12"), and it is finite, because from_chars also accepts "inf" and "nan". On failure
    // value may already have been changed ("12abc" leaves 12), so callers must look at the result
    // first.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// A whole number within [minimum, maximum], written as an integer or as a number with zero
// decimals ("451", "451.0").
bool parseWhole(std::string_view token, double minimum, double maximum, long long& value) {
    double number = 0.0;
    // parseNumber has to come first, since the comparisons need a finite number. "451.5" fails the
    // floor test; "4.51E2" passes as 451.
    if (!parseNumber(token, number) || number != std::floor(number) || number < minimum ||
        number > maximum) {
        return false;
    }
    // The range test comes before this conversion because converting a double that does not fit a
    // long long is undefined. The callers' maximums are at most INT_MAX.
    value = static_cast<long long>(number);
    return true;
}

std::string inQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    out.append(text.data(), text.size());
    out += '\'';
    return out;
}

// The file's lines one at a time, without their LF or CR LF ends, counted from 1.
class LineReader {
  public:
    // The path is kept by reference for the messages, so the caller's string must outlive the
    // reader. Binary mode hands the bytes over untranslated, which leaves the CR for Next to
    // remove.
    explicit LineReader(const std::string& path) : path_(path), in_(path, std::ios::binary) {
        if (!in_.is_open()) {
            fail(path, std::string("cannot open for reading: ") + std::strerror(errno));
        }
    }

    // The view handed out points into buffer_, and the next call overwrites it. Whoever needs text
    // beyond that must copy it, as the ZMAP+ header split does with its fields.
    bool Next(std::string_view& line) {
        if (!std::getline(in_, buffer_)) {
            // std::getline fails both at the end of the file and on a read error; bad() tells them
            // apart. Without it an I/O error would look like a short file. The line that failed
            // has not been counted yet, hence number_ + 1.
            if (in_.bad()) {
                failAt(path_, number_ + 1, "reading failed");
            }
            return false;
        }
        ++number_;
        if (!buffer_.empty() && buffer_.back() == '\r') {
            buffer_.pop_back();
        }
        line = buffer_;
        return true;
    }
    long number() const { return number_; }

  private:
    const std::string& path_;
    std::ifstream in_;
    std::string buffer_;
    long number_ = 0;
};

// Checks a node total against the machine and against the file before anything of its size is
// allocated: each value takes at least two bytes (a digit and a separator, the last one a digit).
void checkNodeTotal(const std::string& path, long line, long long columns, long long rows) {
    // With 16 bytes a node, a machine of 16e9 bytes gives a limit of 1e9 nodes. GridNodeLimit also
    // caps the result at kMaxGridNodes, so a total that passes can be addressed in int.
    const double total = static_cast<double>(columns) * static_cast<double>(rows);
    const double limit = GridNodeLimit(kReadBytesPerNode);
    if (total > limit) {
        failAt(path, line,
               std::to_string(columns) + " columns x " + std::to_string(rows) +
                   " rows are more nodes than this machine can hold (at most " +
                   std::to_string(static_cast<long long>(limit)) + ")");
    }
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    // n values need at least 2n - 1 bytes. The bound allows slightly more: a file of 10 bytes
    // passes 6 values and refuses 7. It also counts the header's bytes, so it catches gross
    // mismatches early while the readers' own count of values settles the rest. When the size
    // cannot be read, the test is skipped.
    if (!error && total > static_cast<double>(bytes) / 2.0 + 1.0) {
        fail(path, "the header announces " + std::to_string(columns) + " columns x " +
                       std::to_string(rows) + " rows, more values than the file's " +
                       std::to_string(bytes) + " bytes can hold: it is truncated or its " +
                       "header is wrong");
    }
}

// The array is not initialised. A reader must have stored exactly count values before it passes
// the array on, which its test for a short file ensures. The nothrow form turns a failed
// allocation into a message with the path instead of std::bad_alloc.
std::unique_ptr<double[]> allocateValues(const std::string& path, std::size_t count) {
    std::unique_ptr<double[]> values(new (std::nothrow) double[count]);
    if (!values) {
        fail(path, "not enough memory for " + std::to_string(count) + " node values");
    }
    return values;
}

// Hands the values over to the surface only once everything has been read; Create leaves the
// surface unchanged when it cannot allocate.
void fillSurface(const std::string& path, CVaroSurface& surface, int columns, int rows, double xmin,
                 double ymin, double dx, double dy, const double* values) {
    // Create reports failure by returning 0. Up to this call the caller's surface has not been
    // touched, so an error in the header or in the values leaves it as it was.
    if (surface.Create(columns, rows, xmin, ymin, dx, dy) == 0) {
        fail(path, "not enough memory for the grid of " + std::to_string(columns) + " x " +
                       std::to_string(rows) + " nodes");
    }
    // A plain copy, because the readers already lay the values out in the surface's order, i + j *
    // columns with row 0 in the south.
    std::copy(values, values + surface.nodeCount(), surface.data());
}

// A text file the writers make: the header through the CR LF writer, the values in parallel
// blocks (written in order), every write and the close checked; a failure throws with the
// system's reason.
class TextFile {
  public:
    // The writers construct this only after they have checked the surface, so a refused surface
    // does not get as far as opening the file. The path is held by reference and must outlive the
    // object.
    explicit TextFile(const std::string& path) : path_(path) {
        if (!file_.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite)) {
            fail(path, std::string("cannot open for writing: ") + std::strerror(errno));
        }
    }
    NBase::detail::CrlfTextWriter& out() { return writer_; }

    // After the header: `count` blocks of about blockBytes each, formatted by format(block,
    // text) with CR LF line ends of their own.
    void Blocks(std::int64_t count, std::size_t blockBytes,
                const std::function<void(std::int64_t, NBase::detail::TextBlock&)>& format) {
        // The blocks go straight to file_ and bypass writer_. Header text still held by the writer
        // would otherwise land behind the values, so it is flushed first.
        if (!writer_.Flush()) {
            failWrite(writer_.Error());
        }
        // The total is the number of blocks times their estimated size, so it is an estimate for
        // the progress display and not the file's exact length.
        NBase::detail::WriteProgress progress("Write Grid...",
                                              count * static_cast<std::int64_t>(blockBytes));
        const int error = NBase::detail::WriteTextBlocks(
            count, 0, blockBytes, format,
            [this](std::string_view bytes) { return NBase::detail::WriteBytes(file_, bytes); },
            &progress);
        if (error != 0) {
            failWrite(error);
        }
    }

    // Must be called after the last write: what the writer still holds is flushed here, and this
    // is where a failure of the close is turned into an exception. An earlier flush error is
    // passed on to CloseWritten so that it is not lost by closing.
    void Close() {
        const int error = writer_.Flush() ? 0 : writer_.Error();
        if (!NBase::detail::CloseWritten(file_, error)) {
            failWrite(errno);
        }
    }

  private:
    [[noreturn]] void failWrite(int error) {
        fail(path_, std::string("writing failed: ") + std::strerror(error));
    }

    const std::string& path_;
    // Declared before writer_, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the writer has its file for its whole life.
    CFile file_;
    NBase::detail::CrlfTextWriter writer_{file_};
};

// The fewest digits that read back to the same double, without an exponent: 0.1 gives "0.1" and
// 1e22 gives a 1 with 22 zeros. The error code needs no look because kNumberBuffer holds the
// longest such text. The view points into buffer, so the next call with the same buffer replaces
// it.
std::string_view shortestFixed(double value, std::array<char, kNumberBuffer>& buffer) {
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    return {buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())};
}

std::string shortestFixed(double value) {
    std::array<char, kNumberBuffer> buffer{};
    return std::string(shortestFixed(value, buffer));
}

// A fixed number of decimals, so values of one grid line up and their length depends on sign and
// integer digits alone. At most 30 decimals are asked for, which with 309 integer digits, point
// and sign stays well within the buffer. The result is a view into buffer.
std::string_view fixedDecimals(double value, int decimals,
                               std::array<char, kNumberBuffer>& buffer) {
    const char* end =
        NBase::detail::FormatFixed(buffer.data(), buffer.data() + buffer.size(), value, decimals);
    return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

std::string nodeName(int i, int j) {
    return "node (" + std::to_string(i) + ", " + std::to_string(j) + ")";
}

// The defined values' extremes, checked against what a format can carry.
struct DefinedValues {
    // The three numbers mean something once any is true. For a surface without a defined node they
    // stay 0, and zmapDecimals treats a magnitude of 0 as a case of its own.
    double zmin = 0.0;
    double zmax = 0.0;
    double largestMagnitude = 0.0;
    bool any = false;
};

// Visits the defined nodes row by row and calls refuse(v, i, j) on each before it counts. The
// callback rejects a value by throwing, which ends the scan. Both writers run this before they
// open their file.
template <class Refuse>
DefinedValues scanDefined(const CVaroSurface& surface, Refuse&& refuse) {
    DefinedValues scan;
    for (int j = 0; j < surface.ynum(); ++j) {
        for (int i = 0; i < surface.xnum(); ++i) {
            const double v = surface.z(i, j);
            // Skipping comes first so that -999999 does not become zmin and cost digits and width.
            // NaN is not taken as undefined, since both comparisons in IsUndefinedValue are false
            // for it, so it reaches refuse and is rejected there.
            if (IsUndefinedValue(v)) {
                continue;
            }
            refuse(v, i, j);
            // The first defined value sets both extremes. Starting from the 0 of the fields would
            // give a surface of 1500 to 1800 a zmin of 0.
            if (!scan.any) {
                scan.zmin = scan.zmax = v;
                scan.any = true;
            }
            scan.zmin = std::min(scan.zmin, v);
            scan.zmax = std::max(scan.zmax, v);
            scan.largestMagnitude = std::max(scan.largestMagnitude, std::fabs(v));
        }
    }
    return scan;
}

void requireValues(const CVaroSurface& surface, const std::string& path) {
    if (surface.data() == nullptr || surface.xnum() < 1 || surface.ynum() < 1) {
        fail(path, "the surface holds no nodes to write");
    }
}

// 15 significant digits for the largest magnitude: 14 minus its decimal exponent, taken from the
// digits the value is printed with (so 9999.9999999999999, printed 1.00000000000000e+04, counts
// as exponent 4).
int zmapDecimals(double largestMagnitude) {
    // No defined node, or zeros alone: there is no exponent to take, and 14 decimals are used as
    // for a number with one integer digit.
    if (!(largestMagnitude > 0.0)) {
        return kZmapSignificantDigits - 1;
    }
    std::array<char, kNumberBuffer> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), largestMagnitude,
                      std::chars_format::scientific, kZmapSignificantDigits - 1);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    int exponent = 0;
    const std::size_t e = text.find('e');
    // The exponent's digits start after the 'e', and from_chars takes a '-' but not a '+', hence
    // the skip below. 2534.75 prints as 2.53475000000000e+03, giving exponent 3.
    const char* first = text.data() + e + 1;
    if (*first == '+') {
        ++first;
    }
    std::from_chars(first, text.data() + text.size(), exponent);
    // 2534.75 gets 14 - 3 = 11 decimals and 0.05 gets 14 + 2 = 16. The clamp covers the ends: 1e16
    // would give -2 and gets 0, 1e-20 would give 34 and gets 30.
    return std::clamp(kZmapSignificantDigits - 1 - exponent, 0, kZmapMaxDecimals);
}

void appendRightAligned(NBase::detail::TextBlock& line, std::string_view text, int width) {
    // Text as long as the width or longer is written whole with no blanks, not cut, and would then
    // touch its neighbour; the caller chooses the width so that this does not arise. "1.0E+30" at
    // width 20 gets 13 blanks.
    const std::size_t blanks =
        static_cast<int>(text.size()) < width ? static_cast<std::size_t>(width) - text.size() : 0;
    char* at = line.Room(blanks + text.size());
    std::memset(at, ' ', blanks);
    std::memcpy(at + blanks, text.data(), text.size());
    line.Advance(at + blanks + text.size());
}

}  // namespace

void WriteZmapGrid(const CVaroSurface& surface, const std::string& path) {
    requireValues(surface, path);
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    // The header carries no steps, and a reader divides the extent by columns - 1 and rows - 1, so
    // a single row or column would leave its step undefined.
    if (nx < 2 || ny < 2) {
        fail(path,
             "a ZMAP+ grid needs at least 2 columns and 2 rows (it states its spacing by "
             "its extent), this surface has " +
                 std::to_string(nx) + " x " + std::to_string(ny));
    }
    // All of this must pass before the decimals are chosen: the scan rejects infinities and NaN,
    // which have no exponent to take the digits from.
    const DefinedValues scan = scanDefined(surface, [&](double v, int i, int j) {
        if (!std::isfinite(v)) {
            fail(path, nodeName(i, j) + " holds no finite value; ZMAP+ cannot carry it");
        }
        if (v == kZmapNullValue) {
            fail(path, nodeName(i, j) +
                           " holds 1e30, the ZMAP+ null value; it would read back "
                           "as undefined");
        }
    });
    const int decimals = zmapDecimals(scan.largestMagnitude);
    std::array<char, kNumberBuffer> buffer{};
    std::size_t longest = kZmapNullText.size();
    // With the decimals fixed, a value's length grows with its magnitude, so the longest negative
    // number is at zmin and the longest positive one at zmax. Formatting these two is enough to
    // size the field for the whole grid.
    if (scan.any) {
        longest = std::max(longest, fixedDecimals(scan.zmin, decimals, buffer).size());
        longest = std::max(longest, fixedDecimals(scan.zmax, decimals, buffer).size());
    }
    // The two extra columns guarantee blanks between neighbours, which ReadZmapGrid needs to tell
    // values apart. A grid of -0.05 has 16 decimals and a text of 19 characters, so its width is
    // 21 instead of the minimum 20.
    const int width = std::max(kZmapMinWidth, static_cast<int>(longest) + 2);

    TextFile file(path);
    auto& out = file.out();
    out.Text("! Varo grid, " + std::to_string(nx) + " columns x " + std::to_string(ny) + " rows\n");
    out.Text("@GRID FILE, GRID, " + std::to_string(kZmapNodesPerLine) + "\n");
    // Field width, null value, an empty null text, decimals, start column. Because the second
    // field is filled, the reader recognises undefined nodes by number and ignores the third.
    out.Text(std::to_string(width) + ", " + std::string(kZmapNullText) + ", , " +
             std::to_string(decimals) + ", 1\n");
    // Rows come before columns here. The extent runs from the first node to the last, not to outer
    // cell edges, which is what the reader's division by count - 1 expects.
    out.Text(std::to_string(ny) + ", " + std::to_string(nx) + ", " + shortestFixed(surface.x(0)) +
             ", " + shortestFixed(surface.x(nx - 1)) + ", " + shortestFixed(surface.y(0)) + ", " +
             shortestFixed(surface.y(ny - 1)) + "\n");
    out.Text("0.0, 0.0, 0.0\n");
    out.Text("@\n");
    // Bands of columns; each column starts a line of its own.
    const auto columnBytes = static_cast<std::size_t>(ny) * static_cast<std::size_t>(width) +
                             2 * static_cast<std::size_t>(ny / kZmapNodesPerLine + 1);
    // As many whole columns as fit a block, at least one, so a column longer than a block still
    // gets written, and at most nx. The estimate counts ny / 4 + 1 line ends of two bytes: exact
    // for 10 rows (3 lines), one too many for 8.
    const int columnsPerBlock = static_cast<int>(std::clamp<std::size_t>(
        NBase::detail::kTextBlockBytes / columnBytes, 1, static_cast<std::size_t>(nx)));
    // Rounded up so that a remainder gets its own block: 10 columns at 4 a block make 3 blocks,
    // with columns 0-3, 4-7 and 8-9.
    file.Blocks((nx + columnsPerBlock - 1) / columnsPerBlock,
                columnBytes * static_cast<std::size_t>(columnsPerBlock),
                [&](std::int64_t block, NBase::detail::TextBlock& text) {
                    // Local to the call because blocks are formatted in parallel; a shared buffer
                    // would be overwritten by another block in the middle of a number.
                    std::array<char, kNumberBuffer> number{};
                    const int first = static_cast<int>(block) * columnsPerBlock;
                    const int last = std::min(nx, first + columnsPerBlock);
                    for (int i = first; i < last; ++i) {
                        int onLine = 0;
                        // Down from the northern row, the order in which ReadZmapGrid takes a
                        // column apart again.
                        for (int j = ny - 1; j >= 0; --j) {
                            const double v = surface.z(i, j);
                            appendRightAligned(text,
                                               IsUndefinedValue(v)
                                                   ? kZmapNullText
                                                   : fixedDecimals(v, decimals, number),
                                               width);
                            // A line ends after four values or with the column, so 10 rows give
                            // lines of 4, 4 and 2. Since columns end their line, blocks of whole
                            // columns can be formatted without knowing what precedes them.
                            if (++onLine == kZmapNodesPerLine || j == 0) {
                                text.Append("\r\n");
                                onLine = 0;
                            }
                        }
                    }
                });
    file.Close();
}

void ReadZmapGrid(const std::string& path, CVaroSurface& surface) {
    LineReader lines(path);
    std::string_view line;
    // Comments up to the first '@' line.
    bool opened = false;
    while (lines.Next(line)) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '!') {
            continue;
        }
        if (text.front() != '@') {
            failAt(path, lines.number(),
                   "expected '!' comment lines and then the '@' header line of a ZMAP+ grid, "
                   "found " +
                       inQuotes(text.substr(0, 40)));
        }
        opened = true;
        // The loop stops with line still holding the '@' line, which is split as the first header
        // line below.
        break;
    }
    if (!opened) {
        fail(path, "no '@' header line: not a ZMAP+ grid");
    }

    // The header: fields separated by commas, on the '@' line and the three lines after it.
    struct HeaderLine {
        long number = 0;
        std::vector<std::string> fields;
    };
    // Empty fields are kept, as their position carries meaning: "20, 1.0E+30, , 11, 1" gives five
    // fields with the third empty. The fields are copied into strings because the view's buffer is
    // overwritten by the next line.
    auto split = [](std::string_view rest, long number) {
        HeaderLine header;
        header.number = number;
        while (true) {
            const std::size_t comma = rest.find(',');
            header.fields.emplace_back(trimmed(rest.substr(0, comma)));
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
        return header;
    };
    std::vector<HeaderLine> header;
    header.push_back(split(trimmed(line).substr(1), lines.number()));
    bool closed = false;
    while (lines.Next(line)) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '!') {
            continue;
        }
        if (text.front() == '@') {
            closed = true;
            break;
        }
        // Four entries are the '@' line and the three after it, so a further line that is not the
        // closing '@' is refused before it is stored. Together with the test for fewer than 4
        // below, this makes header[0] to header[3] exactly the lines present.
        if (header.size() == 4) {
            failAt(path, lines.number(),
                   "expected the closing '@' line after the three header lines, found " +
                       inQuotes(text.substr(0, 40)));
        }
        header.push_back(split(text, lines.number()));
    }
    if (!closed) {
        fail(path, "the header has no closing '@' line (the file ends at line " +
                       std::to_string(lines.number()) + ")");
    }
    if (header.size() < 4) {
        failAt(path, lines.number(),
               "the header ends after " + std::to_string(header.size()) +
                   " lines; a ZMAP+ grid header has 4 (the '@' line, field format, "
                   "geometry, and 0.0, 0.0, 0.0)");
    }

    // Indexes the fields without a bounds check, as does number below: requireFields, or a size
    // test for an optional field, has to come first.
    auto whole = [&](const HeaderLine& h, std::size_t k, const char* what, double minimum,
                     double maximum) {
        long long value = 0;
        if (!parseWhole(h.fields[k], minimum, maximum, value)) {
            failAt(path, h.number,
                   std::string("the ") + what + " " + inQuotes(h.fields[k]) +
                       " is not a whole number from " + shortestFixed(minimum) + " to " +
                       shortestFixed(maximum));
        }
        return value;
    };
    auto number = [&](const HeaderLine& h, std::size_t k, const char* what) {
        double value = 0.0;
        if (!parseNumber(h.fields[k], value)) {
            failAt(path, h.number,
                   std::string("the ") + what + " " + inQuotes(h.fields[k]) + " is not a number");
        }
        return value;
    };
    auto requireFields = [&](const HeaderLine& h, std::size_t count, const char* layout) {
        if (h.fields.size() < count) {
            failAt(path, h.number,
                   "expected " + std::to_string(count) + " comma-separated fields (" + layout +
                       "), found " + std::to_string(h.fields.size()));
        }
    };

    // This and the references below point into the vector, which must not grow from here on.
    const HeaderLine& title = header[0];
    requireFields(title, 3, "name, GRID, nodes per line");
    std::string type = title.fields[1];
    // Changes ASCII letters alone and does not depend on the locale, so "grid" and "Grid" are
    // accepted too.
    std::transform(type.begin(), type.end(), type.begin(),
                   [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    if (type != "GRID") {
        failAt(path, title.number,
               "the file holds " + inQuotes(title.fields[1]) +
                   " data; only ZMAP+ files of type GRID are grids");
    }
    // Checked for sense and then dropped, like the field width and the start column below: values
    // are separated by blanks, so the reader does not depend on how many stand on a line or in
    // which column they start.
    whole(title, 2, "number of nodes per line", 1, 1e9);

    const HeaderLine& format = header[1];
    requireFields(format, 4, "field width, null value, null text, decimals[, start column]");
    whole(format, 0, "field width", 1, 1e6);
    bool haveNullValue = false;
    double nullValue = 0.0;
    std::string nullText;
    // A numeric null value takes precedence; the null text counts when that field is empty. With
    // both empty no token is treated as null.
    if (!format.fields[1].empty()) {
        nullValue = number(format, 1, "null value");
        haveNullValue = true;
    } else {
        nullText = format.fields[2];
    }
    const int impliedDecimals =
        static_cast<int>(whole(format, 3, "number of decimals", 0, kMaxImpliedDecimals));
    if (format.fields.size() > 4 && !format.fields[4].empty()) {
        whole(format, 4, "start column", 1, 1e6);
    }

    const HeaderLine& geometry = header[2];
    requireFields(geometry, 6, "rows, columns, xmin, xmax, ymin, ymax");
    const long long rows = whole(geometry, 0, "number of rows", 1, kMaxGridNodes);
    const long long columns = whole(geometry, 1, "number of columns", 1, kMaxGridNodes);
    const double xmin = number(geometry, 2, "xmin");
    const double xmax = number(geometry, 3, "xmax");
    const double ymin = number(geometry, 4, "ymin");
    const double ymax = number(geometry, 5, "ymax");
    // Tested before the divisions below, which would otherwise divide by zero for a single row or
    // column.
    if (rows < 2 || columns < 2) {
        failAt(path, geometry.number,
               std::to_string(columns) + " columns x " + std::to_string(rows) +
                   " rows: a ZMAP+ grid needs at least 2 of each to give its node spacing");
    }
    if (!(xmax > xmin) || !(ymax > ymin)) {
        failAt(path, geometry.number,
               "the extent x " + shortestFixed(xmin) + " to " + shortestFixed(xmax) + ", y " +
                   shortestFixed(ymin) + " to " + shortestFixed(ymax) +
                   " has no area (xmax must exceed xmin and ymax must exceed ymin)");
    }
    // n nodes have n - 1 intervals: 5 columns from 0 to 100 are 25 apart.
    const double dx = (xmax - xmin) / static_cast<double>(columns - 1);
    const double dy = (ymax - ymin) / static_cast<double>(rows - 1);
    // Both ends can be finite and their difference not: from -1e308 to 1e308 the width overflows
    // to infinity.
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
        failAt(path, geometry.number, "the extent is too wide for a node spacing in doubles");
    }
    const HeaderLine& transform = header[3];
    requireFields(transform, 3, "usually 0.0, 0.0, 0.0");
    // The three fields have to be numbers, but their values do not affect the grid.
    for (std::size_t k = 0; k < 3; ++k) {
        number(transform, k, "transform field");
    }
    // Has to precede the allocation, so that a wrong header ends in a message that names the
    // counts rather than in a huge request for memory.
    checkNodeTotal(path, geometry.number, columns, rows);

    const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    const std::unique_ptr<double[]> values = allocateValues(path, count);
    double scale = 1.0;
    // The divisor for values written without a point: with 2 decimals it is 100, and the token
    // 253475 means 2534.75.
    for (int k = 0; k < impliedDecimals; ++k) {
        scale *= 10.0;
    }
    const std::size_t rowCount = static_cast<std::size_t>(rows);
    const std::size_t columnCount = static_cast<std::size_t>(columns);
    std::size_t read = 0;
    while (lines.Next(line)) {
        std::string_view rest = trimmed(line);
        if (rest.empty() || rest.front() == '!') {
            continue;
        }
        // A line that starts with '+' is skipped whole unless a digit or a point follows, so
        // "+12.5 13.0" is still read as data. The cast is needed because std::isdigit is undefined
        // for negative char values.
        if (rest.front() == '+' &&
            (rest.size() == 1 ||
             !(std::isdigit(static_cast<unsigned char>(rest[1])) || rest[1] == '.'))) {
            continue;
        }
        for (std::string_view token = nextToken(rest); !token.empty(); token = nextToken(rest)) {
            // Tested before the value is stored; without it a file with a surplus value would
            // write past the end of the array.
            if (read == count) {
                failAt(path, lines.number(),
                       "more values than the header's " + std::to_string(columns) + " columns x " +
                           std::to_string(rows) + " rows");
            }
            double v = kUndefinedValue;
            // A token equal to the null text keeps the undefined value and is not parsed, since
            // such a text need not be a number.
            if (nullText.empty() || token != nullText) {
                double literal = 0.0;
                if (!parseNumber(token, literal)) {
                    failAt(path, lines.number(),
                           "the value " + inQuotes(token.substr(0, 40)) +
                               " is not a number (values must be separated by blanks)");
                }
                // Compared before the implied decimals are applied: with null value -999 and 2
                // decimals, the token -999 is the null value and not -9.99.
                if (!(haveNullValue && literal == nullValue)) {
                    // A point or an exponent means the number says its own scale, so the implied
                    // decimals apply to bare digits alone.
                    const bool written = token.find_first_of(".eEdD") != std::string_view::npos;
                    v = written ? literal : literal / scale;
                }
            }
            // Column by column from the west, each from its northern node down.
            const std::size_t column = read / rowCount;
            // With 3 rows and 2 columns, the value at read = 4 belongs to column 1 and is the
            // second from the top, so it goes to index 1 + (3 - 1 - 1) * 2 = 3, which is node (1,
            // 1).
            const std::size_t rowFromTop = read % rowCount;
            values[column + (rowCount - 1 - rowFromTop) * columnCount] = v;
            ++read;
        }
    }
    // The surplus test in the loop and this one together mean that each element of the
    // uninitialised array has been set before it is handed over.
    if (read < count) {
        fail(path, "the file ends after " + std::to_string(read) + " of the header's " +
                       std::to_string(count) + " values (" + std::to_string(columns) +
                       " columns x " + std::to_string(rows) +
                       " rows): it is truncated or its header is wrong");
    }
    fillSurface(path, surface, static_cast<int>(columns), static_cast<int>(rows), xmin, ymin, dx,
                dy, values.get());
}

void WriteIrapClassicGrid(const CVaroSurface& surface, const std::string& path) {
    requireValues(surface, path);
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    // The reader refuses steps that are not positive, so such a surface is turned away before a
    // file is made. One row or column is allowed here, unlike in ZMAP+, because the header states
    // the steps.
    if (!(surface.dx() > 0.0) || !(surface.dy() > 0.0)) {
        fail(path, "IRAP classic needs positive node steps, this surface has " +
                       shortestFixed(surface.dx()) + " and " + shortestFixed(surface.dy()));
    }
    // Run for its checks alone: the shortest form of each value needs no common number of
    // decimals, so the extremes are not used.
    scanDefined(surface, [&](double v, int i, int j) {
        if (!std::isfinite(v)) {
            fail(path, nodeName(i, j) + " holds no finite value; IRAP classic cannot carry it");
        }
        // The reader takes anything from the undefined value upwards as undefined, not just that
        // value, so the whole range has to be refused and not a single number.
        if (v >= kIrapUndefinedValue) {
            fail(path, nodeName(i, j) + " holds " + shortestFixed(v) +
                           ", at or above IRAP's undefined value 9999900: it would read back "
                           "as undefined");
        }
    });
    TextFile file(path);
    auto& out = file.out();
    out.Text("-996 " + std::to_string(ny) + " " + shortestFixed(surface.dx()) + " " +
             shortestFixed(surface.dy()) + "\n");
    out.Text(shortestFixed(surface.x(0)) + " " + shortestFixed(surface.x(nx - 1)) + " " +
             shortestFixed(surface.y(0)) + " " + shortestFixed(surface.y(ny - 1)) + "\n");
    // The 0 is the rotation, and the rotation origin repeats the first node, which the reader
    // insists on.
    out.Text(std::to_string(nx) + " 0 " + shortestFixed(surface.x(0)) + " " +
             shortestFixed(surface.y(0)) + "\n");
    // These seven complete the 19 header numbers. The reader parses them without looking at their
    // values.
    out.Text("0 0 0 0 0 0 0\n");
    // Runs of whole lines: the line ends fall by value index alone.
    constexpr std::size_t kValuesPerBlock = kIrapValuesPerLine * 8192;
    const std::size_t total = surface.nodeCount();
    const double* values = surface.data();
    // A block holds 6 * 8192 = 49152 values, a multiple of the line length, so each block starts
    // on a new line. 100000 values make 3 blocks, the last with 1696. The 16 bytes a value are an
    // estimate of the text's size.
    file.Blocks(
        static_cast<std::int64_t>((total + kValuesPerBlock - 1) / kValuesPerBlock),
        kValuesPerBlock * 16, [&](std::int64_t block, NBase::detail::TextBlock& text) {
            std::array<char, kNumberBuffer> number{};
            const std::size_t first = static_cast<std::size_t>(block) * kValuesPerBlock;
            const std::size_t last = std::min(total, first + kValuesPerBlock);
            for (std::size_t k = first; k < last; ++k) {
                const double v = values[k];
                // The blank goes before each value except a line's first, so lines carry no
                // trailing blank and a block needs nothing from the one before it.
                if (k % kIrapValuesPerLine != 0) {
                    text.Append(" ");
                }
                text.Append(IsUndefinedValue(v) ? kIrapUndefinedText : shortestFixed(v, number));
                // The second condition ends a short last line: 8 values give lines of 6 and 2.
                if ((k + 1) % kIrapValuesPerLine == 0 || k + 1 == total) {
                    text.Append("\r\n");
                }
            }
        });
    file.Close();
}

void ReadIrapClassicGrid(const std::string& path, CVaroSurface& surface) {
    LineReader lines(path);
    std::string_view line;
    // What is left of the current line. It persists between calls of nextNumber, so header and
    // values are one stream of numbers and their division into lines does not matter. It views the
    // reader's buffer, which is refilled only once rest is used up.
    std::string_view rest;
    // The next number of the file, across lines; false at the end of the file.
    auto nextNumber = [&](std::string_view& token, double& value) {
        token = nextToken(rest);
        // A loop rather than a single read, so that blank lines are passed over.
        while (token.empty()) {
            if (!lines.Next(line)) {
                return false;
            }
            rest = line;
            token = nextToken(rest);
        }
        if (!parseNumber(token, value)) {
            failAt(path, lines.number(), inQuotes(token.substr(0, 40)) + " is not a number");
        }
        return true;
    };

    static constexpr std::array<const char*, 12> kNames = {"marker -996",
                                                           "number of rows",
                                                           "x step",
                                                           "y step",
                                                           "xmin",
                                                           "xmax",
                                                           "ymin",
                                                           "ymax",
                                                           "number of columns",
                                                           "rotation",
                                                           "rotation origin x",
                                                           "rotation origin y"};
    std::array<double, kIrapHeaderNumbers> head{};
    // The line each number came from. Most checks run after the whole header is read, when
    // lines.number() has moved on, and their messages should still point at the number's own line.
    std::array<long, kIrapHeaderNumbers> headLine{};
    for (int k = 0; k < kIrapHeaderNumbers; ++k) {
        std::string_view token;
        double value = 0.0;
        if (!nextNumber(token, value)) {
            fail(path, "the file ends inside the header, after " + std::to_string(k) + " of its " +
                           std::to_string(kIrapHeaderNumbers) + " numbers");
        }
        // Checked as soon as it is read, so a file of another kind is refused for its first number
        // and not for some later one that fails to parse.
        if (k == 0 && value != kIrapMarker) {
            failAt(path, lines.number(),
                   "the first number is " + inQuotes(token.substr(0, 40)) +
                       ", not -996: not an IRAP classic ASCII grid");
        }
        // The two counts, rows at 1 and columns at 8. The range is settled here because both are
        // converted to integers after the loop.
        if ((k == 1 || k == 8) && (value != std::floor(value) || value < 1.0 ||
                                   value > static_cast<double>(kMaxGridNodes))) {
            failAt(path, lines.number(),
                   std::string("the ") + kNames[static_cast<std::size_t>(k)] + " " +
                       inQuotes(token) + " is not a whole number of at least 1");
        }
        head[static_cast<std::size_t>(k)] = value;
        headLine[static_cast<std::size_t>(k)] = lines.number();
    }
    const long long rows = static_cast<long long>(head[1]);
    const double dx = head[2];
    const double dy = head[3];
    const double xmin = head[4];
    const double xmax = head[5];
    const double ymin = head[6];
    const double ymax = head[7];
    const long long columns = static_cast<long long>(head[8]);
    if (!(dx > 0.0) || !(dy > 0.0)) {
        failAt(path, headLine[3],
               "the steps " + shortestFixed(dx) + " and " + shortestFixed(dy) +
                   " must be positive" +
                   (dy < 0.0 ? " (a negative y step stores the rows north to south, which "
                               "this reader does not take)"
                             : ""));
    }
    if (head[9] != 0.0) {
        failAt(path, headLine[9],
               "the grid is rotated by " + shortestFixed(head[9]) +
                   " degrees; only unrotated grids (rotation 0) can be read");
    }
    // Allows a hundredth of a step for extents written with few decimals. With 5 columns of 25
    // from 0 the last node is at 100: an xmax of 100.2 passes and 100.3 does not. The grid is then
    // built from the start and the steps, not from xmax and ymax.
    auto agrees = [](double a, double b, double step) { return std::fabs(a - b) <= 0.01 * step; };
    const double lastX = xmin + static_cast<double>(columns - 1) * dx;
    const double lastY = ymin + static_cast<double>(rows - 1) * dy;
    if (!agrees(xmax, lastX, dx) || !agrees(ymax, lastY, dy)) {
        failAt(path, headLine[7],
               "the extent disagrees with the counts: " + std::to_string(columns) + " columns of " +
                   shortestFixed(dx) + " from " + shortestFixed(xmin) + " end at " +
                   shortestFixed(lastX) + " (xmax " + shortestFixed(xmax) + "), " +
                   std::to_string(rows) + " rows of " + shortestFixed(dy) + " from " +
                   shortestFixed(ymin) + " end at " + shortestFixed(lastY) + " (ymax " +
                   shortestFixed(ymax) + ")");
    }
    if (!agrees(head[10], xmin, dx) || !agrees(head[11], ymin, dy)) {
        failAt(path, headLine[11],
               "the rotation origin (" + shortestFixed(head[10]) + ", " + shortestFixed(head[11]) +
                   ") is not the grid's first node (" + shortestFixed(xmin) + ", " +
                   shortestFixed(ymin) + ")");
    }
    checkNodeTotal(path, headLine[8], columns, rows);

    const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    const std::unique_ptr<double[]> values = allocateValues(path, count);
    std::size_t read = 0;
    std::string_view token;
    double value = 0.0;
    // Goes on from where the header stopped, even in the middle of a line, until the end of the
    // file, so surplus values are noticed as well.
    while (nextNumber(token, value)) {
        if (read == count) {
            failAt(path, lines.number(),
                   "more values than the header's " + std::to_string(columns) + " columns x " +
                       std::to_string(rows) + " rows");
        }
        // Row by row from the south, as the surface stores them.
        values[read++] = value >= kIrapUndefinedValue ? kUndefinedValue : value;
    }
    if (read < count) {
        fail(path, "the file ends after " + std::to_string(read) + " of the header's " +
                       std::to_string(count) + " values (" + std::to_string(columns) +
                       " columns x " + std::to_string(rows) +
                       " rows): it is truncated or its header is wrong");
    }
    fillSurface(path, surface, static_cast<int>(columns), static_cast<int>(rows), xmin, ymin, dx,
                dy, values.get());
}

}  // namespace NVaro
