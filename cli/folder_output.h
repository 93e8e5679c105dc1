// An output folder that appears whole or not at all. Its files are written into a hidden sibling
// folder (".NAME.varo-PID-XXXXXX", made when writing begins) and Commit puts that folder in
// place: with one atomic exchange where the file system offers it (renameat2 RENAME_EXCHANGE),
// else by two renames; the old folder is then removed. Entries of an existing folder that the
// new one does not hold (the user's own files) are carried over, hard-linked where possible,
// before anything is renamed. A run that fails or is interrupted before the commit removes the
// hidden folder and leaves the old one as it was; missing parent folders are made only at the
// commit and removed again if it fails.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace varo_cli {

class FolderOutput {
  public:
    // Checks the target (not a file, its nearest existing parent writable); removes hidden
    // folders of the same target that a killed run left behind. Throws CliError.
    explicit FolderOutput(std::filesystem::path target);
    FolderOutput(const FolderOutput&) = delete;
    FolderOutput& operator=(const FolderOutput&) = delete;
    ~FolderOutput();

    // The hidden folder the files go into, made at the first call (CliError when it cannot be).
    const std::filesystem::path& TempFolder();
    const std::filesystem::path& Target() const { return target_; }

    // Puts the folder in place; nothing interrupts it once begun. `afterStep` (for tests) is
    // called after each step that changes the file system, with the step's name ("carried",
    // "parents", "exchanged", "moved aside", "renamed", "removed old"); an exception it throws
    // stands for a crash at that point. Throws CliError when a step fails, after undoing what
    // can be undone.
    void Commit(const std::function<void(const char*)>& afterStep = {});

  private:
    std::filesystem::path target_;
    std::filesystem::path base_;  // the nearest existing folder above the target
    std::filesystem::path temp_;
    bool committed_ = false;
};

}  // namespace varo_cli
