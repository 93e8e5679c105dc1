// Output files that appear under their final name only when complete. Each output is written to
// a temporary file in the target's own folder (so the final rename stays on one file system and
// is atomic) and renamed into place by Commit. A run that fails or is cancelled removes its
// temporary files and leaves any existing file of the same name untouched.
#pragma once

#include <filesystem>
#include <string>

namespace varo_cli {

class AtomicOutput {
  public:
    // Creates the temporary file next to target. Throws CliError when the folder is missing or
    // not writable.
    explicit AtomicOutput(std::filesystem::path target);
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;
    AtomicOutput(AtomicOutput&& other) noexcept;
    AtomicOutput& operator=(AtomicOutput&&) = delete;
    // Removes the temporary file unless it was committed.
    ~AtomicOutput();

    // Where the writer puts the bytes.
    const std::string& TempPath() const { return tempPath_; }
    const std::filesystem::path& Target() const { return target_; }

    // Renames the finished file into place. Throws Interrupted after Ctrl-C (nothing renamed)
    // and CliError when the writer left an empty file or the rename fails.
    void Commit();

  private:
    std::filesystem::path target_;
    std::string tempPath_;
    bool committed_ = false;
};

// Throws CliError naming the path when it is not an existing, readable regular file. `what`
// says what the file is for ("sample file").
void RequireInputFile(const std::string& path, const std::string& what);

}  // namespace varo_cli
