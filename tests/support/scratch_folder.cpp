/*
 * The constructor turns the running test's name into a folder pattern and has mkdtemp create the
 * folder under a unique name; the destructor removes that tree unless keep() was called.
 */
#include "support/scratch_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace varo_test {

namespace {

// "varo_<suite>_<test>" with every character that is not a letter, a digit or '_' replaced,
// short enough for any file system.
std::string folderStem() {
    std::string stem = "varo";
    // Outside a running test there is no info, and the stem stays "varo".
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        stem = stem + "_" + info->test_suite_name() + "_" + info->name();
    }
    for (char& c : stem) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            c = '_';
        }
    }
    constexpr std::size_t kLongest = 96;
    // Cut before the suffix is added, so the six X that mkdtemp needs stay whole.
    if (stem.size() > kLongest) {
        stem.resize(kLongest);
    }
    return stem;
}

}  // namespace

ScratchFolder::ScratchFolder() {
    const std::string pattern =
        (std::filesystem::temp_directory_path() / (folderStem() + "_XXXXXX")).string();
    // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
    // copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    root_ = name.data();
}

ScratchFolder::~ScratchFolder() {
    if (keep_) {
        std::fprintf(stderr, "files of the test kept in %s\n", root_.c_str());
        return;
    }
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace varo_test
