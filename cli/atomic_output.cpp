/*
 * Reserves a hidden temporary file beside the target, leaves the caller to fill it by path, and
 * renames it over the target at the end. The order is construct, write and close, then Commit;
 * until Commit succeeds the destructor deletes the temporary file, so an exception on the way
 * cleans up by itself. RequireInputFile is a separate check for files to be read.
 */
#include "atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "cli_error.h"
#include "interrupt.h"

namespace varo_cli {
namespace {

// The permissions a plainly created file would get: 0666 less the process's umask.
mode_t defaultFileMode() {
    // The umask can only be read by setting it, so it is zeroed for a moment and put back, once
    // per process. A mask of 022 gives 0644.
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

AtomicOutput::AtomicOutput(std::filesystem::path target) : target_(std::move(target)) {
    std::filesystem::path folder = target_.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw CliError(target_.string() + ": cannot write, folder '" + folder.string() +
                       "' does not exist");
    }
    if (std::filesystem::is_directory(target_, error)) {
        throw CliError(target_.string() + ": cannot write, it is a folder");
    }
    std::string hidden(1, '.');
    hidden += target_.filename().string();
    hidden += ".varo-XXXXXX";
    const std::string pattern = (folder / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp replaces the six X in place, hence the writable, zero-terminated copy. It creates
    // the file for its owner alone, so the mode is widened before the rename carries it to the
    // target.
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        throw CliError(target_.string() + ": cannot write: " + std::strerror(errno));
    }
    fchmod(fd, defaultFileMode());
    close(fd);
    tempPath_ = name.data();
}

AtomicOutput::AtomicOutput(AtomicOutput&& other) noexcept
    : target_(std::move(other.target_)),
      tempPath_(std::move(other.tempPath_)),
      committed_(other.committed_) {
    // Without this the moved-from object's destructor would delete the file the new owner is still
    // using.
    other.tempPath_.clear();
    other.committed_ = true;
}

AtomicOutput::~AtomicOutput() {
    if (!committed_ && !tempPath_.empty()) {
        std::remove(tempPath_.c_str());
    }
}

void AtomicOutput::Commit() {
    ThrowIfInterrupted();
    struct stat info {};
    // The file was created empty, so size 0 means that the writer put nothing in it.
    if (stat(tempPath_.c_str(), &info) != 0 || info.st_size == 0) {
        throw CliError(target_.string() + ": writing failed, nothing was written");
    }
    if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        throw CliError(target_.string() + ": cannot write: " + std::strerror(errno));
    }
    committed_ = true;
}

void RequireInputFile(const std::string& path, const std::string& what) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        throw CliError(path + ": cannot open " + what + ": " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        throw CliError(path + ": cannot open " + what + ": it is a folder");
    }
    if (access(path.c_str(), R_OK) != 0) {
        throw CliError(path + ": cannot open " + what + ": " + std::strerror(errno));
    }
}

}  // namespace varo_cli
