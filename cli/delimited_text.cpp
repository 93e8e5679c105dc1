/*
 * Works out how a text table is laid out and reads it line by line and field by field. ReadHead
 * takes the start of the file, FindTextLayout tries the separators on its first lines, and
 * ResolveColumn or NamedColumn turns a selector or an axis into a zero-based column of that
 * layout. LineReader then goes through the whole file from the start, with SplitFields and
 * FieldNumber taking each line apart. Lines and fields are passed as views into the caller's or
 * the reader's buffer, so they last only as long as that text stays in place.
 */
#include "delimited_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli_error.h"

namespace varo_cli {
namespace {

// The head is 65536 bytes, of which at most the first 50 lines that are not passed over decide the
// layout.
constexpr std::size_t kHeadBytes = std::size_t{1} << 16;
constexpr std::size_t kLinesLooked = 50;
// 4 MiB, the reader's starting buffer; refill keeps at least half of this free for each read.
constexpr std::size_t kBlockBytes = std::size_t{1} << 22;

// The carriage return counts as blank so that a field at the end of a CRLF line does not carry it
// along.
bool isBlankChar(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlankChar(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlankChar(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Takes off one pair of quotes and the blanks on both sides of it, so a quoted number such as " 12
// " still reads as 12. Doubled quotes inside stay as they are; FieldName reduces those.
std::string_view unquoted(std::string_view text) {
    text = trimmed(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = trimmed(text.substr(1, text.size() - 2));
    }
    return text;
}

// Folds ASCII letters only, whatever the locale; other bytes have to match exactly.
char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
               return lowered(p) == lowered(q);
           });
}

std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return line;
}

bool passedOver(std::string_view line, bool gmtComments) {
    const std::string_view text = trimmed(line);
    return text.empty() || text.front() == '#' || (gmtComments && text.front() == '>');
}

// Only the count matters here; the parsed value is overwritten from field to field and dropped.
std::size_t numericFields(const std::vector<std::string_view>& fields, bool decimalComma) {
    std::size_t count = 0;
    double value = 0.0;
    for (const std::string_view field : fields) {
        count += FieldNumber(field, decimalComma, value) ? 1 : 0;
    }
    return count;
}

// The order is a ranking: NamedColumn looks for the first name in the whole header before it tries
// the next.
const std::vector<std::string_view>& axisNames(Axis axis) {
    static const std::vector<std::string_view> x = {"x", "easting", "lon", "longitude"};
    static const std::vector<std::string_view> y = {"y", "northing", "lat", "latitude"};
    static const std::vector<std::string_view> z = {"z"};
    return axis == Axis::kX ? x : (axis == Axis::kY ? y : z);
}

}  // namespace

// The comma breaks out to the final return, so the function has a result on every path while the
// switch still names each separator. SeparatorText does the same.
const char* SeparatorWords(Separator separator) {
    switch (separator) {
        case Separator::kTab:
            return "tab-separated";
        case Separator::kSemicolon:
            return "semicolon-separated";
        case Separator::kWhitespace:
            return "whitespace-separated";
        case Separator::kComma:
            break;
    }
    return "comma-separated";
}

const char* SeparatorText(Separator separator) {
    switch (separator) {
        case Separator::kTab:
            return "\t";
        case Separator::kSemicolon:
            return ";";
        case Separator::kWhitespace:
            return " ";
        case Separator::kComma:
            break;
    }
    return ",";
}

// The caller's vector is cleared and refilled, so its storage can be reused from line to line. The
// fields are views into line, still with their blanks and quotes. Splitting stops after mostFields
// fields and the rest of the line is ignored.
void SplitFields(std::string_view line, Separator separator, std::vector<std::string_view>& fields,
                 std::size_t mostFields) {
    fields.clear();
    // A run of blanks is one separator, so this branch gives no empty fields, and quotes have no
    // meaning in it.
    if (separator == Separator::kWhitespace) {
        std::size_t k = 0;
        while (k < line.size() && fields.size() < mostFields) {
            while (k < line.size() && isBlankChar(line[k])) {
                ++k;
            }
            const std::size_t start = k;
            while (k < line.size() && !isBlankChar(line[k])) {
                ++k;
            }
            if (k > start) {
                fields.push_back(line.substr(start, k - start));
            }
        }
        return;
    }
    const char mark = *SeparatorText(separator);
    std::size_t k = 0;
    // Every separator mark counts here: "a,,b" gives three fields, "1,2," ends with an empty
    // third, and an empty line gives one empty field.
    while (fields.size() < mostFields) {
        const std::size_t start = k;
        std::size_t scan = k;
        while (scan < line.size() && isBlankChar(line[scan])) {
            ++scan;
        }
        // A quote opens a quoted field only as its first character after blanks. The search for
        // the mark then starts behind the closing quote, so "a,b",5 splits into "a,b" and 5. A
        // quote that is not closed takes the rest of the line into this field.
        if (scan < line.size() && line[scan] == '"') {
            // A quoted field runs to the quote that is not doubled.
            ++scan;
            while (scan < line.size()) {
                if (line[scan] == '"') {
                    if (scan + 1 < line.size() && line[scan + 1] == '"') {
                        scan += 2;
                        continue;
                    }
                    ++scan;
                    break;
                }
                ++scan;
            }
        }
        const std::size_t stop = line.find(mark, scan);
        if (stop == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return;
        }
        fields.push_back(line.substr(start, stop - start));
        k = stop + 1;
    }
}

// True only when the whole field is one finite number. The value is to be used only then: for
// "12m" the 12 may already have been stored when the function returns false.
bool FieldNumber(std::string_view field, bool decimalComma, double& value) {
    std::string_view text = unquoted(field);
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    char copy[64];
    // With decimal commas, "3,5" is copied, its comma turned into a point, and read as 3.5. Two
    // commas, or a comma together with a point as in "1.234,5", are refused rather than guessed
    // at, as is text of 64 characters or more, which would not fit the copy. "3.5" has no comma
    // and is read as it stands.
    if (decimalComma && text.find(',') != std::string_view::npos) {
        if (text.size() >= sizeof copy || text.find('.') != std::string_view::npos ||
            std::count(text.begin(), text.end(), ',') != 1) {
            return false;
        }
        std::memcpy(copy, text.data(), text.size());
        *std::find(copy, copy + text.size(), ',') = '.';
        text = std::string_view(copy, text.size());
    }
    // std::from_chars ignores the locale, so the point is the decimal mark everywhere. It also
    // accepts inf and nan, which the finite test turns away, and comparing the end pointer refuses
    // trailing text.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

std::string FieldName(std::string_view field) {
    std::string name(unquoted(field));
    // A doubled quote inside a quoted name stands for one.
    for (std::size_t k = 0; (k = name.find("\"\"", k)) != std::string::npos; ++k) {
        // Removes one quote of the pair, and the loop's ++k steps over the one that remains, so
        // a""b becomes a"b and four quotes in a row become two.
        name.erase(k, 1);
    }
    return name;
}

// Looks for a separator under which most lines have at least needed numeric fields. complete says
// that head is the whole file. When nothing fits, found is not set, but the first line looked at
// and its number are filled in, so a caller can show them.
TextLayout FindTextLayout(std::string_view head, std::size_t needed, bool complete,
                          bool gmtComments) {
    struct Candidate {
        long number;
        std::string_view text;
    };
    std::vector<Candidate> lines;
    long number = 0;
    std::size_t start = 0;
    while (start < head.size() && lines.size() < kLinesLooked) {
        const std::size_t end = head.find('\n', start);
        // A line cut in the middle could end in a shortened number or lack fields, so it is left
        // out. When the head is the whole file, a last line without a newline is still used.
        if (end == std::string_view::npos && !complete) {
            break;  // cut off by the end of the head
        }
        const std::size_t stop = end == std::string_view::npos ? head.size() : end;
        const std::string_view line = withoutLineEnd(head.substr(start, stop - start));
        // Counts the passed-over lines as well, so the numbers in messages match those in an
        // editor.
        ++number;
        if (!passedOver(line, gmtComments)) {
            lines.push_back({number, line});
        }
        start = stop + 1;
    }
    TextLayout layout;
    if (lines.empty()) {
        return layout;
    }
    layout.firstDataLine = lines.front().number;
    layout.firstData = ShownLine(lines.front().text);
    std::vector<std::vector<std::string_view>> rows(lines.size());
    for (const Separator separator :
         {Separator::kTab, Separator::kSemicolon, Separator::kComma, Separator::kWhitespace}) {
        // The first separator that fits wins. Decimal commas are considered only with semicolons,
        // and these come before the comma, so "1,5;2,5;3" reads as 1.5, 2.5 and 3. Whitespace
        // comes last: it would split "1, 2, 3" into "1,", "2," and 3, while the comma splits it
        // cleanly.
        const bool decimalComma = separator == Separator::kSemicolon;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            SplitFields(lines[k].text, separator, rows[k]);
        }
        bool header = false;
        if (rows.size() >= 2 && rows[0].size() >= needed) {
            const std::size_t shared = std::min(rows[0].size(), rows[1].size());
            double value = 0.0;
            for (std::size_t k = 0; k < shared && !header; ++k) {
                // The first row is a header when some column holds text there and a number in the
                // row below, as with x,y,z over 1,2,3. A text column such as a well name, which is
                // text in both rows, does not make one.
                header = !FieldNumber(rows[0][k], decimalComma, value) &&
                         FieldNumber(rows[1][k], decimalComma, value);
            }
        }
        const std::size_t first = header ? 1 : 0;
        if (first >= rows.size()) {
            continue;
        }
        // Lines that are not data (a note, a short line) may be among those looked at: four
        // in five data lines decide.
        std::size_t good = 0;
        std::size_t fields = 0;
        for (std::size_t k = first; k < rows.size(); ++k) {
            // Needs enough numeric fields but allows others, so a text column among them does no
            // harm.
            if (numericFields(rows[k], decimalComma) >= needed) {
                ++good;
                fields = std::max(fields, rows[k].size());
            }
        }
        const std::size_t looked = rows.size() - first;
        // Compares in whole numbers: with 10 lines, 8 good ones give 40 < 40 and pass, 7 give 35 <
        // 40 and the next separator is tried.
        if (good == 0 || 5 * good < 4 * looked) {
            continue;
        }
        layout.found = true;
        layout.separator = separator;
        layout.decimalComma = decimalComma;
        // Notes whether a comma was in fact used as a decimal mark, not only allowed; with any
        // separator but the semicolon the loop ends at once.
        for (std::size_t k = first; k < rows.size() && decimalComma; ++k) {
            double value = 0.0;
            for (const std::string_view field : rows[k]) {
                layout.decimalCommaSeen =
                    layout.decimalCommaSeen ||
                    (field.find(',') != std::string_view::npos && FieldNumber(field, true, value));
            }
        }
        // The widest of the good lines, which is the upper limit for column numbers in
        // ResolveColumn.
        layout.fields = fields;
        layout.firstDataLine = lines[first].number;
        layout.firstData = ShownLine(lines[first].text);
        if (header) {
            layout.headerLine = lines[0].number;
            for (const std::string_view field : rows[0]) {
                layout.names.push_back(FieldName(field));
            }
        }
        return layout;
    }
    return layout;
}

// Rewinds afterwards so that a reader starts from the first byte, which needs a file that can
// seek. A file of exactly 65536 bytes is reported as not complete, since a full buffer does not
// show whether more follows.
std::string ReadHead(std::FILE* file, bool& complete) {
    std::string head(kHeadBytes, '\0');
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    head.resize(got);
    complete = got < kHeadBytes;
    std::rewind(file);
    return head;
}

// A selector made up of digits is a column number counted from 1, even if the header has such a
// name; anything else is looked up as a name. The result counts from 0.
std::size_t ResolveColumn(const std::string& selector, const TextLayout& layout,
                          const std::string& path, const std::string& option) {
    const bool number =
        !selector.empty() &&
        std::all_of(selector.begin(), selector.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (number) {
        // On overflow std::strtoul gives the largest unsigned long, so an absurdly long number
        // still fails the range check instead of wrapping to a valid column.
        const unsigned long column = std::strtoul(selector.c_str(), nullptr, 10);
        if (column < 1 || column > layout.fields) {
            throw CliError(path + ": " + option + " " + selector + ": the file has " +
                           std::to_string(layout.fields) + " columns (" +
                           SeparatorWords(layout.separator) + ", first data line " +
                           std::to_string(layout.firstDataLine) + ")");
        }
        return column - 1;
    }
    if (layout.names.empty()) {
        throw CliError(path + ": " + option + " " + selector +
                       ": the file has no header line to find that name in; give the column's "
                       "number (1 to " +
                       std::to_string(layout.fields) + ")");
    }
    // Case is ignored for ASCII letters, and the leftmost column wins when a name occurs twice.
    for (std::size_t k = 0; k < layout.names.size(); ++k) {
        if (sameName(layout.names[k], selector)) {
            return k;
        }
    }
    std::string names;
    for (const std::string& name : layout.names) {
        names += (names.empty() ? "" : ", ") + name;
    }
    throw CliError(path + ": " + option + " " + selector + ": no such column in the header (line " +
                   std::to_string(layout.headerLine) + ": " + names + ")");
}

// The wanted names form the outer loop, so a column x is chosen over a column lon even when lon
// stands further left. Returns -1 when no name matches, and so also for a file without a header.
long NamedColumn(const TextLayout& layout, Axis axis) {
    for (const std::string_view wanted : axisNames(axis)) {
        for (std::size_t k = 0; k < layout.names.size(); ++k) {
            if (sameName(layout.names[k], wanted)) {
                return static_cast<long>(k);
            }
        }
    }
    return -1;
}

std::string AxisNames(Axis axis) {
    std::string names;
    for (const std::string_view name : axisNames(axis)) {
        if (!names.empty()) {
            names += ',';
        }
        names.append(name);
    }
    return names;
}

// An unnamed column, or one beyond the header's names, is shown by its number counted from 1, as
// ResolveColumn expects it.
std::string ColumnLabel(const TextLayout& layout, std::size_t column) {
    if (column < layout.names.size() && !layout.names[column].empty()) {
        return layout.names[column];
    }
    return "column " + std::to_string(column + 1);
}

std::string ShownLine(std::string_view line) {
    line = withoutLineEnd(line);
    constexpr std::size_t kShown = 40;
    if (line.size() > kShown) {
        return std::string(line.substr(0, kShown)) + "...";
    }
    return std::string(line);
}

// Makes room and reads more, returning false once nothing further came, with failed_ telling a
// read error from the end of the file. It moves the bytes and may reallocate the buffer, so views
// handed out earlier are no longer valid.
bool LineReader::refill() {
    if (eof_) {
        return false;
    }
    // Keeps the unfinished line at the front and reads behind it.
    const std::size_t kept = end_ - begin_;
    if (buffer_.empty()) {
        buffer_.resize(kBlockBytes);
    }
    // memmove rather than memcpy, because the old and new places of the kept part can overlap.
    std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
    begin_ = 0;
    end_ = kept;
    // With 3 MiB kept in a 4 MiB buffer only 1 MiB is free, so the buffer doubles to 8 MiB. This
    // also means fread is never asked for zero bytes, so a count of 0 really is the end or an
    // error.
    if (buffer_.size() - end_ < kBlockBytes / 2) {
        buffer_.resize(buffer_.size() * 2);  // a line longer than a block
    }
    const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
    end_ += got;
    if (got == 0) {
        eof_ = true;
        failed_ = std::ferror(file_) != 0;
    }
    return got > 0;
}

// The view handed out points into the buffer and holds only until the next call. A call that finds
// no newline refills and searches again.
bool LineReader::Next(std::string_view& line) {
    for (;;) {
        // Fetched anew in each round, since refill may have moved the buffer.
        const char* base = buffer_.data();
        const void* newline =
            end_ > begin_ ? std::memchr(base + begin_, '\n', end_ - begin_) : nullptr;
        if (newline != nullptr) {
            const std::size_t stop =
                static_cast<std::size_t>(static_cast<const char*>(newline) - base);
            line = withoutLineEnd(std::string_view(base + begin_, stop - begin_));
            begin_ = stop + 1;
            ++lineNumber_;
            return true;
        }
        if (!refill()) {
            // Hands out a last line that lacks a newline, then marks it consumed so that the next
            // call returns false.
            if (end_ > begin_) {
                line = withoutLineEnd(std::string_view(buffer_.data() + begin_, end_ - begin_));
                begin_ = end_;
                ++lineNumber_;
                return true;
            }
            return false;
        }
    }
}

bool IsBlankLine(std::string_view line) {
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Gives '\0' for an empty line or one of spaces and tabs. A carriage return counts as a character
// here, unlike in IsBlankLine.
char FirstNonBlank(std::string_view line) {
    const auto k = line.find_first_not_of(" \t");
    return k == std::string_view::npos ? '\0' : line[k];
}

// Reads up to count numbers from the start of the line and returns how many it got; entries of
// numbers beyond that are not written. It stops at the first thing that is not a finite number, so
// "1 2 abc 4" gives 2.
int ScanNumbers(const std::string& line, double* numbers, int count) {
    const char* cursor = line.c_str();
    int found = 0;
    while (found < count) {
        // Commas are skipped only after the first number: ",5" gives nothing, while "1,,2" reads
        // as 1 and 2, the empty field going unnoticed.
        while (*cursor == ' ' || *cursor == '\t' || (found > 0 && *cursor == ',')) {
            ++cursor;
        }
        char* end = nullptr;
        const double value = std::strtod(cursor, &end);
        // std::strtod leaves end at cursor when it reads no number. It does accept inf and nan,
        // and gives an infinity on overflow such as 1e999, so the finite test is needed too.
        if (end == cursor || !std::isfinite(value)) {
            break;
        }
        // The number must end at a separator or the end of the line.
        if (*end != '\0' && *end != ' ' && *end != '\t' && *end != ',' && *end != '\r' &&
            *end != '\n') {
            break;
        }
        numbers[found++] = value;
        cursor = end;
    }
    return found;
}

}  // namespace varo_cli
