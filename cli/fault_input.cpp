/*
 * Reads faults, as named polylines, from a text file or a vector layer and keeps the result per
 * path for the rest of the run. A text file is read whole first, and one scan of its lines decides
 * between the PLINE/CURVE form and GMT segments. Both text readers feed a builder that gathers
 * vertices and turns a block into a fault when the next header or the end of the lines closes it.
 * Fault list and name list grow together, so one index means the same fault in both. Bad lines and
 * short faults cost a warning, while an unreadable file throws.
 */
#include "fault_input.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "atomic_output.h"
#include "cli_error.h"
#include "delimited_text.h"
#include "messages.h"
#include "vector_layers.h"

namespace varo_cli {
namespace {

// Lines of a fault block that are not vertices: each is named in a warning of its own up to
// this many; the rest are counted in one more.
constexpr long kNamedBadLines = 20;

// Closes the file on every way out of read(), its throws included; unique_ptr does not call it for
// a null pointer, so a failed fopen closes nothing.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Holds a copy of the line, since the lines are used after the LineReader loop has ended.
struct NumberedLine {
    long number = 0;
    std::string text;
};

// The result is a view into the caller's text and must not outlive it; a text of blanks alone
// gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A name as the outputs can carry it: control characters (a tab) become blanks.
std::string cleanName(std::string name) {
    for (char& c : name) {
        // Without the cast, bytes of UTF-8 letters would be negative where char is signed, and
        // would turn into blanks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    return name;
}

// The library's header rule: "PLINE" or "CURVE" in any case at the very first character.
bool isHeaderLine(std::string_view line) {
    // Also guards headerName, whose substr(5) throws on a shorter line.
    if (line.size() < 5) {
        return false;
    }
    std::string word(line.substr(0, 5));
    for (char& c : word) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return word == "PLINE" || word == "CURVE";
}

// The name a header line gives after its keyword: "PLINE Main fault", "Pline.F2" (the contour
// text's form), "CURVE: west".
std::string headerName(std::string_view line) {
    std::string_view rest = line.substr(5);
    // Drops the whole run of separators: "CURVE: west" leaves ": west", then "west". A bare
    // "PLINE" gives an empty name.
    while (!rest.empty() && (rest.front() == '.' || rest.front() == ':' || rest.front() == '=' ||
                             rest.front() == ' ' || rest.front() == '\t')) {
        rest.remove_prefix(1);
    }
    return std::string(trimmed(rest));
}

// A GMT segment header's name: -L"name", -L'name' or -Lname, else its text up to the first
// option ("> Fault A -Z5" names "Fault A").
std::string segmentName(std::string_view line) {
    // The caller passes a line whose first non-blank character is '>'; on an empty text the
    // remove_prefix below would be undefined.
    std::string_view text = trimmed(line);
    text.remove_prefix(1);  // the '>'
    text = trimmed(text);
    // "-L" counts only at the start or after a blank, so the hyphen in "Sub-Level" does not begin
    // a label.
    if (const auto label = text.find("-L");
        label != std::string_view::npos &&
        (label == 0 || text[label - 1] == ' ' || text[label - 1] == '\t')) {
        std::string_view value = text.substr(label + 2);
        if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
            const char quote = value.front();
            // For "F 1" in quotes the closing quote is at index 4, so 3 characters from index 1
            // are the name. Without a closing quote the rest of the line is taken.
            const auto close = value.find(quote, 1);
            return std::string(
                value.substr(1, close == std::string_view::npos ? value.size() - 1 : close - 1));
        }
        return std::string(value.substr(0, value.find_first_of(" \t")));
    }
    // A header of options alone, such as "> -Z5", names nothing; the search below wants a blank
    // before the hyphen and would miss this one.
    if (!text.empty() && text.front() == '-') {
        return {};
    }
    // The blank in the pattern keeps hyphens inside a name: "Fault A-1 -Z5" gives "Fault A-1".
    // With no option the whole text is the name.
    const auto option = text.find(" -");
    return std::string(trimmed(text.substr(0, option)));
}

// A vertex line: two finite numbers at its start, between blanks, tabs, a comma or a semicolon;
// further fields are ignored.
bool readVertex(const std::string& line, double& x, double& y) {
    const char* cursor = line.c_str();
    double numbers[2];
    for (int k = 0; k < 2; ++k) {
        bool separator = false;
        // At most one comma or semicolon may stand between the numbers, with blanks on either
        // side: "1 , 2" reads as 1 and 2, while in "1,,2" the second comma stays and strtod finds
        // no number there.
        while (*cursor == ' ' || *cursor == '\t' ||
               (k > 0 && !separator && (*cursor == ',' || *cursor == ';'))) {
            separator = separator || *cursor == ',' || *cursor == ';';
            ++cursor;
        }
        char* end = nullptr;
        numbers[k] = std::strtod(cursor, &end);
        // The finite check turns away "nan" and "inf", which strtod accepts, and numbers too large
        // for a double, which it returns as infinity.
        if (end == cursor || !std::isfinite(numbers[k])) {
            return false;
        }
        // A number must end at a separator or the line's end, so "12abc" is no vertex although
        // strtod reads 12 from it.
        if (*end != '\0' && *end != ' ' && *end != '\t' && *end != ',' && *end != ';' &&
            *end != '\r') {
            return false;
        }
        cursor = end;
    }
    // The outputs are written only once both numbers are good; on false they keep their old
    // values.
    x = numbers[0];
    y = numbers[1];
    return true;
}

std::string faultWords(const std::string& name, long headerLine) {
    if (!name.empty()) {
        return "fault '" + name + "'";
    }
    return headerLine > 0 ? "the fault of line " + std::to_string(headerLine) : "the first fault";
}

// Collects faults block by block, with the warnings of the text formats.
class FaultBuilder {
  public:
    // Both references are kept, so the path and the set must outlive the builder.
    FaultBuilder(const std::string& path, FaultSet& set) : path_(path), set_(set) {}

    void Open(std::string name, long headerLine) {
        Close();
        open_ = true;
        name_ = std::move(name);
        headerLine_ = headerLine;
    }
    bool IsOpen() const { return open_; }
    // Call this only while a fault is open: vertices added before Open would stay in the list and
    // become part of the next fault, as Close returns early when nothing is open.
    void Vertex(double x, double y) { points_.AddTail(NBase::dfPoint(x, y, 0.0)); }
    void NotVertex(const NumberedLine& line, const char* expected) {
        // The count runs over the whole file, not per fault: with 25 bad lines, 20 are named here
        // and Finish reports 5 more.
        if (++badLines_ <= kNamedBadLines) {
            PrintWarning(path_ + ":" + std::to_string(line.number) + ": not a vertex (" + expected +
                         ") of " + faultWords(name_, headerLine_) + ", skipped: '" +
                         ShownLine(line.text) + "'");
        }
    }
    // Does nothing when no fault is open, so Open can call it ahead of the first header and Finish
    // after the last block.
    void Close() {
        if (!open_) {
            return;
        }
        open_ = false;
        const int count = points_.GetCount();
        if (count >= 2) {
            // The fault and its name are added in the same branch; adding one without the other
            // would shift the names of later faults.
            NVaro::CVFault& fault = set_.faults.emplace_back();
            fault.SetPoints(points_, 2, 1);
            fault.GetRange();
            set_.names.push_back(name_);
        } else {
            PrintWarning(path_ + ":" + std::to_string(headerLine_) + ": " +
                         faultWords(name_, headerLine_) + " has " + std::to_string(count) +
                         (count == 1 ? " vertex" : " vertices") +
                         ", at least 2 are needed; left out");
        }
        // Runs for a rejected fault too, or its vertices would lead the next one.
        points_.RemoveAll();
    }
    // Must be called after the last line: no header follows to close the last fault, and the
    // destructor does not do it.
    void Finish() {
        Close();
        if (badLines_ > kNamedBadLines) {
            PrintWarning(path_ + ": " + std::to_string(badLines_ - kNamedBadLines) +
                         " more lines of faults are not vertices, skipped");
        }
    }

  private:
    const std::string& path_;
    FaultSet& set_;
    CList<NBase::dfPoint> points_;
    std::string name_;
    long headerLine_ = 0;
    long badLines_ = 0;
    bool open_ = false;
};

void readFaultText(const std::string& path, const std::vector<NumberedLine>& lines, FaultSet& set) {
    FaultBuilder builder(path, set);
    double x = 0.0;
    double y = 0.0;
    for (const NumberedLine& line : lines) {
        // The keyword must stand at the line's very start, so an indented "PLINE" inside a fault
        // is warned about as a bad vertex.
        if (isHeaderLine(line.text)) {
            builder.Open(cleanName(headerName(line.text)), line.number);
            continue;
        }
        // Text before the first fault is not read, as the library's reader does not read it.
        if (!builder.IsOpen() || trimmed(line.text).empty() || line.text[0] == 'W') {
            continue;
        }
        if (readVertex(line.text, x, y)) {
            builder.Vertex(x, y);
        } else {
            builder.NotVertex(line, "x,y or x y");
        }
    }
    builder.Finish();
}

void readGmtSegments(const std::string& path, const std::vector<NumberedLine>& lines,
                     FaultSet& set) {
    FaultBuilder builder(path, set);
    double x = 0.0;
    double y = 0.0;
    for (const NumberedLine& line : lines) {
        // '>' and '#' are looked for after leading blanks, unlike the keywords of the fault text;
        // read() tests for '>' the same way.
        const std::string_view text = trimmed(line.text);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        if (text.front() == '>') {
            builder.Open(cleanName(segmentName(text)), line.number);
            continue;
        }
        if (readVertex(line.text, x, y)) {
            if (!builder.IsOpen()) {
                builder.Open("", 0);  // a first segment without a header
            }
            builder.Vertex(x, y);
        } else {
            builder.NotVertex(line, "x y");
        }
    }
    builder.Finish();
}

void readLayer(const std::string& path, FaultSet& set) {
    RequireInputFile(VectorLayerFile(path), "fault file");
    std::vector<NamedLine> lines;
    const LayerFacts facts = ReadLineLayer(path, lines);
    long tooShort = 0;
    // Short lines are left out before either list grows, and counted for one warning.
    for (const NamedLine& line : lines) {
        if (line.points.size() < 2) {
            ++tooShort;
            continue;
        }
        NVaro::CVFault& fault = set.faults.emplace_back();
        for (const XY& p : line.points) {
            fault.AddPoint(p.x, p.y);
        }
        fault.GetRange();
        set.names.push_back(cleanName(line.name));
    }
    if (tooShort > 0) {
        PrintWarning(path + ": " + std::to_string(tooShort) +
                     (tooShort == 1 ? " line has" : " lines have") +
                     " fewer than 2 vertices, left out");
    }
    // Only layers set this; for the text formats it stays empty.
    set.crsWkt = facts.crsWkt;
}

FaultSet read(const std::string& path) {
    FaultSet set;
    if (IsVectorLayerName(path)) {
        readLayer(path, set);
    } else {
        RequireInputFile(path, "fault file");
        const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
        if (!file) {
            throw CliError(path + ": cannot open fault file");
        }
        LineReader reader(file.get());
        std::vector<NumberedLine> lines;
        bool ours = false;
        bool segments = false;
        std::string_view line;
        while (reader.Next(line)) {
            lines.push_back({reader.LineNumber(), std::string(line)});
            // The choice waits for the last line because a PLINE or CURVE line anywhere outweighs
            // '>' lines, even earlier ones.
            ours = ours || isHeaderLine(line);
            segments = segments || (!trimmed(line).empty() && trimmed(line).front() == '>');
        }
        // Next returns false for the end and for an error alike; without this check a partly read
        // file would pass as complete.
        if (reader.Failed()) {
            throw CliError(path + ": read error");
        }
        if (ours) {
            readFaultText(path, lines, set);
        } else if (segments) {
            readGmtSegments(path, lines, set);
        }
    }
    // Reached as well when faults were there but all too short, after their own warnings.
    if (set.faults.empty()) {
        PrintWarning(path +
                     ": no fault found (expected PLINE or CURVE lines, each followed by x,y "
                     "lines; GMT segments between '>' lines; or a line layer), gridding without "
                     "faults");
    }
    return set;
}

}  // namespace

// The lock is held while reading, so two threads asking for one path read it once, and other paths
// wait. Entries are not erased and sit behind pointers, so the reference holds until the program
// ends. If read() throws, the slot stays null and the next call tries again. Paths are compared as
// written: "a.txt" and "./a.txt" are read separately.
const FaultSet& ReadFaultInput(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<const FaultSet>> read_;
    const std::lock_guard lock(mutex);
    auto& slot = read_[path];
    if (!slot) {
        slot = std::make_unique<const FaultSet>(read(path));
    }
    return *slot;
}

}  // namespace varo_cli
