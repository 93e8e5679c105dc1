// Helpers shared by the mesh suites: a scratch folder per test, whole-file reads and writes, and
// the splitting of CR LF text into lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mesh_test {

// A folder of its own for each test (ctest runs tests in parallel processes).
class ScratchDir {
  public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("varo_mesh_") + info->test_suite_name() + "_" +
                           info->name() + "_" + std::to_string(::getpid());
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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
