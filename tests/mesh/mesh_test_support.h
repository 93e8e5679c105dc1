// Helpers shared by the mesh suites: the splitting of CR LF text into lines (scratch folders
// and whole-file bytes are in tests/support/).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mesh_test {

// Splits text at CR LF. Fails the test at a bare LF or CR. A text ending in CR LF gives no
// empty last entry; `endsWithLineEnd` says whether it did.
inline std::vector<std::string> SplitCrLf(const std::string& text,
                                          bool* endsWithLineEnd = nullptr) {
    std::vector<std::string> lines;
    std::string current;
    bool open = false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n') {
            lines.push_back(current);
            current.clear();
            open = false;
            ++k;
        } else {
            EXPECT_TRUE(c != '\r' && c != '\n') << "bare line end at byte " << k;
            current.push_back(c);
            open = true;
        }
    }
    if (open) {
        lines.push_back(current);
    }
    if (endsWithLineEnd != nullptr) {
        *endsWithLineEnd = !open;
    }
    return lines;
}

}  // namespace mesh_test
