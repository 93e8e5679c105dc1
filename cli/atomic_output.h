// Output files that appear under their final name only when complete. Each output is written to
// a temporary file in the target's own folder (so the final rename stays on one file system and
// is atomic) and renamed into place by Commit. The temporary is made only when writing begins,
// and carries the process id in its name (".NAME.varo-PID-XXXXXX"), so that a later run can
// remove the temporaries a killed run left behind. A run that fails or is interrupted removes
// its temporary and leaves any existing file of the same name untouched.
//
// An output that is a symbolic link is written through to the link's target (the link stays);
// replacing an existing file keeps its permissions. An output that is one of the run's input
// files (same device and inode) is refused.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>

namespace varo_cli {

class AtomicOutput {
  public:
    // Checks the target: its folder exists and is writable, it is not a folder and not one of
    // the inputs RequireInputFile has checked. Removes stale temporaries of the target whose
    // process no longer runs. Throws CliError.
    explicit AtomicOutput(std::filesystem::path target);
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;
    AtomicOutput(AtomicOutput&& other) noexcept;
    AtomicOutput& operator=(AtomicOutput&&) = delete;
    // Removes the temporary file unless it was committed.
    ~AtomicOutput();

    // Where the writer puts the bytes; the temporary is made at the first call. Throws CliError
    // when it cannot be made.
    const std::string& TempPath();
    // The name the output was given (a symbolic link stays that name).
    const std::filesystem::path& Target() const { return target_; }

    // Renames the finished file into place. Throws Interrupted after a signal (nothing
    // renamed) and CliError when nothing was written or the rename fails.
    void Commit();
    // Commits the outputs one after the other without looking at Ctrl-C between them, for the
    // files of one set (a shapefile's parts): after a signal, or when one of them has nothing
    // written, none is renamed.
    static void CommitTogether(std::span<AtomicOutput* const> outputs);

  private:
    void checkWritten() const;  // CliError when the temporary holds nothing
    void rename();              // into place; CliError when the rename fails

    std::filesystem::path target_;
    std::filesystem::path destination_;  // the target, or the file a symbolic link names
    std::string tempPath_;
    bool committed_ = false;
};

// Throws CliError naming the path when it is not an existing, readable regular file. `what`
// says what the file is for ("sample file"). The file is remembered as an input of the run,
// which no output may replace.
void RequireInputFile(const std::string& path, const std::string& what);

// Throws UsageError when `output` is the same file as one of `inputs` (empty names are
// skipped): call it before reading anything, so that such a run stops at once.
void RefuseOutputOverInputs(const std::string& output, std::initializer_list<std::string> inputs);

}  // namespace varo_cli
