// Delimited text as the tool's input files come: the separator (comma, tab, semicolon or
// blanks) and a header line found from the first lines, lines split into fields, fields read as
// numbers, and columns picked by header name or 1-based number. Shared by the sample and the
// border readers.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace varo_cli {

enum class Separator { kComma, kTab, kSemicolon, kWhitespace };

// "comma-separated", "tab-separated", "semicolon-separated", "whitespace-separated".
const char* SeparatorWords(Separator separator);
// The separator as a user writes it between two numbers: ",", "\t", ";", " ".
const char* SeparatorText(Separator separator);

// Splits a line (without its line end) into fields. Comma, tab and semicolon: every separator
// ends a field (empty fields count), a field starting with '"' runs to its closing quote, in
// which "" stands for one quote. Blanks: runs of spaces and tabs separate, leading and trailing
// ones are not fields. Fields keep their surrounding blanks and quotes; `fields` is reused.
void SplitFields(std::string_view line, Separator separator, std::vector<std::string_view>& fields,
                 std::size_t mostFields = static_cast<std::size_t>(-1));

// A field as a finite number: blanks around it and a pair of double quotes around it are
// dropped, a leading '+' is allowed, and with decimalComma one ',' is the decimal point. The
// whole field must be the number.
bool FieldNumber(std::string_view field, bool decimalComma, double& value);

// Whether a line holds only blanks and line-end characters.
bool IsBlankLine(std::string_view line);
// The line's first character that is not a blank or a tab; '\0' for none.
char FirstNonBlank(std::string_view line);
// Reads up to `count` finite numbers separated by blanks, tabs or commas at the start of the
// line, each ending at a separator or the line's end; returns how many it read (further fields
// are ignored, a field that is no number ends the scan).
int ScanNumbers(const std::string& line, double* numbers, int count);

// A field as a name: blanks and a pair of double quotes around it dropped.
std::string FieldName(std::string_view field);

// What the first lines of a text show.
struct TextLayout {
    bool found = false;  // a separator gives every sampled data line enough numeric fields
    Separator separator = Separator::kComma;
    bool decimalComma = false;       // ',' read as the decimal point (semicolon-separated)
    bool decimalCommaSeen = false;   // and a number of the lines looked at has one
    long headerLine = 0;             // 1-based number of the header line; 0: none
    std::vector<std::string> names;  // the header's names, one per field
    std::size_t fields = 0;          // the most fields of a data line looked at
    long firstDataLine = 0;          // its 1-based number; 0: none seen
    std::string firstData;           // its text, for messages
};

// Finds the layout from the lines of `head` (the file's first bytes; a last line without its
// end is left out unless `complete`): blank lines and lines starting with '#' (and '>' when
// `gmtComments`) are passed over, up to 50 lines are looked at. The first separator of tab,
// semicolon, comma and blanks that gives at least four in five data lines `needed` numeric
// fields wins. The first line is a header when it has at least `needed` fields and one of them
// is not a number where the next line holds one.
TextLayout FindTextLayout(std::string_view head, std::size_t needed, bool complete,
                          bool gmtComments);

// The first bytes of a file, for FindTextLayout; `complete` tells whether that was all of it.
std::string ReadHead(std::FILE* file, bool& complete);

// A column as an option names it: a header name (any case) or a 1-based number. Returns the
// 0-based index, or throws CliError naming the file, the option and the columns there are.
std::size_t ResolveColumn(const std::string& selector, const TextLayout& layout,
                          const std::string& path, const std::string& option);

// The column a header names for a coordinate: x (x, easting, lon, longitude), y (y, northing,
// lat, latitude) or z (z), any case; -1 when it names none.
enum class Axis { kX, kY, kZ };
long NamedColumn(const TextLayout& layout, Axis axis);
// Those names, comma-separated, for the GDAL plug-in: "x,easting,lon,longitude".
std::string AxisNames(Axis axis);

// "x" (the header's name) or "column 3".
std::string ColumnLabel(const TextLayout& layout, std::size_t column);

// A line for messages: its end dropped, cut to 40 characters.
std::string ShownLine(std::string_view line);

// Reads a file line by line in large blocks: each line without its LF and trailing CRs; a last
// line without its LF counts too.
class LineReader {
  public:
    explicit LineReader(std::FILE* file) : file_(file) {}
    // False at the end of the file (or on a read error: see Failed).
    bool Next(std::string_view& line);
    long LineNumber() const { return lineNumber_; }
    bool Failed() const { return failed_; }

  private:
    bool refill();

    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    long lineNumber_ = 0;
};

}  // namespace varo_cli
