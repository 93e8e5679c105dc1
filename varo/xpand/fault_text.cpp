// The fault text readers (free, and CXPand's AddFaultage over them) and CXPand's fault text
// writer. The line rules are described in fault_text.h.
#include "varo/xpand/fault_text.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varo/base/detail/crlf_text_writer.h"
#include "varo/base/file.h"
#include "varo/xpand/xpand_base.h"

namespace {

bool isHeaderLine(std::string_view line) {
    const auto startsWith = [line](const char* word) {
        for (std::size_t k = 0; k < 5; ++k) {
            if (k >= line.size()) {
                return false;
            }
            char c = line[k];
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
            if (c != word[k]) {
                return false;
            }
        }
        return true;
    };
    return startsWith("PLINE") || startsWith("CURVE");
}

// A point line begins with a digit, or with '-', '.' or '+' and holds at least 2 characters, and
// "%lf,%lf" reads both numbers from it. Numbers that are not finite ("-nan", "+inf", or a value
// beyond the double range) are refused: the line is not a point line. line must be followed by a
// terminating zero (it is the content of a std::string or CString).
bool readPointLine(std::string_view line, const char* text, double& x, double& y) {
    if (line.empty()) {
        return false;
    }
    const char first = line[0];
    const bool digit = first >= '0' && first <= '9';
    const bool sign = (first == '-' || first == '.' || first == '+') && line.size() >= 2;
    if (!digit && !sign) {
        return false;
    }
    if (std::sscanf(text, "%lf,%lf", &x, &y) != 2) {
        return false;
    }
    return std::isfinite(x) && std::isfinite(y);
}

// The reading state shared by the file and the buffer reader.
class FaultTextReader {
  public:
    explicit FaultTextReader(std::vector<NVaro::CVFault>& faults) : faults_(faults) {}

    // One line, without its line end. rawEmpty: the line was empty before trailing carriage
    // returns were removed (the buffer reader's rule inside a fault).
    void line(const std::string& text, bool rawEmpty) {
        const std::string_view view(text);
        if (!inFault_) {
            if (isHeaderLine(view)) {
                open();
            }
            return;
        }
        if (rawEmpty) {
            return;
        }
        double x = 0.0;
        double y = 0.0;
        if (readPointLine(view, text.c_str(), x, y)) {
            points_.AddTail(NBase::dfPoint(x, y, 0.0));
            return;
        }
        if (!view.empty() && view[0] == 'W') {
            return;
        }
        close();
        if (isHeaderLine(view)) {
            open();
        }
    }

    // End of the input.
    void finish() {
        if (inFault_) {
            close();
        }
    }

  private:
    void open() {
        inFault_ = true;
        points_.RemoveAll();
    }
    void close() {
        inFault_ = false;
        if (points_.GetCount() >= 2) {
            NVaro::CVFault& fault = faults_.emplace_back();
            fault.SetPoints(points_, 2, 1);
            fault.GetRange();
        }
        points_.RemoveAll();
    }

    std::vector<NVaro::CVFault>& faults_;
    CList<NBase::dfPoint> points_;
    bool inFault_ = false;
};

// Gives the faults to the gridder, which owns them from then on; the number added.
int addFaults(CXPand& gridder, std::vector<NVaro::CVFault>& faults) {
    int added = 0;
    for (NVaro::CVFault& fault : faults) {
        auto owned = std::make_unique<NVaro::CVFault>(std::move(fault));
        if (gridder.AddFault(owned.get())) {
            owned.release();
            ++added;
        }
    }
    return added;
}

}  // namespace

namespace NVaro {

std::vector<CVFault> ReadFaultText(CStdioFile& file) {
    std::vector<CVFault> faults;
    FaultTextReader reader(faults);
    CString text;
    while (file.ReadString(text)) {
        reader.line(text.str(), text.IsEmpty());
    }
    reader.finish();
    return faults;
}

std::vector<CVFault> ReadFaultText(const char* path) {
    CStdioFile file;
    if (path == nullptr || !file.Open(path, CFile::modeRead | CFile::typeText)) {
        return {};
    }
    return ReadFaultText(file);
}

std::vector<CVFault> ReadFaultText(const unsigned char* buffer, std::size_t length) {
    std::vector<CVFault> faults;
    if (buffer == nullptr) {
        return faults;
    }
    FaultTextReader reader(faults);
    const char* bytes = reinterpret_cast<const char*>(buffer);
    std::string text;
    std::size_t begin = 0;
    for (std::size_t k = 0; k < length; ++k) {
        if (bytes[k] != '\n') {
            continue;
        }
        std::size_t end = k;
        const bool rawEmpty = end == begin;
        while (end > begin && bytes[end - 1] == '\r') {
            --end;
        }
        text.assign(bytes + begin, end - begin);
        reader.line(text, rawEmpty);
        begin = k + 1;
    }
    // Bytes after the last line feed are not examined.
    reader.finish();
    return faults;
}

}  // namespace NVaro

int CXPand::AddFaultage(const char* path) {
    if (path == nullptr) {
        return 0;
    }
    CStdioFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeText)) {
        return 0;
    }
    std::vector<NVaro::CVFault> faults = NVaro::ReadFaultText(file);
    file.Close();
    const int added = addFaults(*this, faults);
    GetFaultRange();
    return added;
}

int CXPand::AddFaultage(unsigned char* buffer, unsigned long length) {
    std::vector<NVaro::CVFault> faults = NVaro::ReadFaultText(buffer, length);
    const int added = addFaults(*this, faults);
    GetFaultRange();
    return added;
}

void CXPand::PrintFaultage(const char* path) {
    if (path == nullptr) {
        return;
    }
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (!stream) {
        return;
    }
    // Vertices in general notation with 6 significant digits, as printf's "%g" in the C locale.
    NBase::detail::CrlfTextWriter out(stream);
    for (const NVaro::CVFault* fault : faults_) {
        if (fault == nullptr || fault->Size() < 2) {
            continue;
        }
        out.Text("\nPline.\n");
        for (int k = 0; k < fault->Size(); ++k) {
            out.General(fault->x(k));
            out.Text(",");
            out.General(fault->y(k));
            out.EndLine();
        }
    }
}
