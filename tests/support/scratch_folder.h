// A folder of its own for a test's files: made fresh under the system's temporary folder (its
// name carries the test's name), removed with everything in it when the object goes. Tests run
// in parallel processes, so no two folders ever share a name.
#pragma once

#include <filesystem>
#include <string_view>

namespace varo_test {

class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The path of an entry in the folder (nothing is created).
    std::filesystem::path path(std::string_view name) const { return root_ / name; }
    // Leaves the folder and its files in place when the object goes (to look at after a
    // failure); the destructor then prints where they are.
    void keep() { keep_ = true; }

  private:
    std::filesystem::path root_;
    bool keep_ = false;
};

}  // namespace varo_test
