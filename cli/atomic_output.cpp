/*
 * Keeps unfinished output away from its final name and refuses to overwrite inputs. The
 * constructor resolves links and checks the destination, TempPath makes the temporary, Commit or
 * CommitTogether checks that it holds bytes and renames it, and the destructor removes what was
 * not committed. RequireInputFile records the files it accepts in a list guarded by a mutex, which
 * the constructor consults, so inputs have to be checked before outputs are constructed.
 * RefuseOutputOverInputs compares the paths it is given and does not use that list.
 */
#include "atomic_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "cli_error.h"
#include "interrupt.h"

namespace varo_cli {
namespace {

// The permissions a plainly created file would get: 0666 less the process's umask.
mode_t defaultFileMode() {
    // umask can only be read by setting it, so it is set to 0 and restored at once; the static
    // does this once per process. A mask of 022 gives 0644.
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Device and inode identify a file whatever path leads to it, so hard links and other spellings
// are caught; path is kept for the message.
struct InputFile {
    dev_t device;
    ino_t inode;
    std::string path;
};

std::mutex inputsMutex;
std::vector<InputFile> inputs;

// The input that `path` is, if any (same device and inode).
const InputFile* findInput(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return nullptr;
    }
    const std::lock_guard lock(inputsMutex);
    for (const InputFile& input : inputs) {
        if (input.device == info.st_dev && input.inode == info.st_ino) {
            return &input;
        }
    }
    return nullptr;
}

// The file the output is written to: a symbolic link is followed to what it names (a chain of
// links to the end; a dangling link names the file to create).
std::filesystem::path followLinks(const std::filesystem::path& target) {
    std::filesystem::path path = target;
    std::error_code error;
    // The hop limit ends a loop of links, in which case the path returned is still a link.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(path, error); ++hops) {
        std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error) {
            break;
        }
        // A relative link counts from the folder of the link: /data/out.tif naming maps/a.tif
        // leads to /data/maps/a.tif.
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

std::string temporaryPrefix(const std::filesystem::path& destination) {
    std::string prefix(1, '.');
    prefix += destination.filename().string();
    prefix += ".varo-";
    return prefix;
}

// Removes temporaries of the destination left by runs whose process no longer exists.
void removeStaleTemporaries(const std::filesystem::path& folder,
                            const std::filesystem::path& destination) {
    const std::string prefix = temporaryPrefix(destination);
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        // For ".a.tif.varo-1234-Ab12Cd" pid becomes 1234 and stop points at the dash after it.
        const char* digits = name.c_str() + prefix.size();
        long pid = 0;
        const auto [stop, ec] = std::from_chars(digits, name.c_str() + name.size(), pid);
        // Zero and negative numbers must go no further, since kill would take them for groups of
        // processes.
        if (ec != std::errc() || stop == digits || *stop != '-' || pid <= 0 || pid == getpid()) {
            continue;  // not ours to judge: no process id, or this process
        }
        // Signal 0 sends nothing and only tests for the process. Just ESRCH proves it gone; EPERM
        // means it exists but may not be signalled, so its file stays.
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::filesystem::remove(entry->path(), error);
            // A failed removal must not end the loop, whose condition reads the same error.
            error.clear();
        }
    }
}

}  // namespace

// target_ is declared before destination_, so it is ready when followLinks reads it. Messages
// begin with the given name; the checks use the resolved one.
AtomicOutput::AtomicOutput(std::filesystem::path target)
    : target_(std::move(target)), destination_(followLinks(target_)) {
    std::filesystem::path folder = destination_.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw CliError(target_.string() + ": cannot write, folder '" + folder.string() +
                       "' does not exist");
    }
    if (std::filesystem::is_directory(destination_, error)) {
        throw CliError(target_.string() + ": cannot write, it is a folder");
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw CliError(target_.string() + ": cannot write in folder '" + folder.string() +
                       "': " + std::strerror(errno));
    }
    if (const InputFile* input = findInput(destination_)) {
        throw CliError(target_.string() + ": cannot write, it is the input file " + input->path +
                       "; give another name");
    }
    removeStaleTemporaries(folder, destination_);
}

AtomicOutput::AtomicOutput(AtomicOutput&& other) noexcept
    : target_(std::move(other.target_)),
      destination_(std::move(other.destination_)),
      tempPath_(std::move(other.tempPath_)),
      committed_(other.committed_) {
    // The moved-from object must forget the temporary, or its destructor would remove the file the
    // new object now owns.
    other.tempPath_.clear();
    other.committed_ = true;
}

AtomicOutput::~AtomicOutput() {
    if (!committed_ && !tempPath_.empty()) {
        std::remove(tempPath_.c_str());
    }
}

const std::string& AtomicOutput::TempPath() {
    if (!tempPath_.empty()) {
        return tempPath_;
    }
    std::filesystem::path folder = destination_.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::string leaf = temporaryPrefix(destination_);
    leaf += std::to_string(getpid());
    leaf += "-XXXXXX";
    const std::string pattern = (folder / leaf).string();
    // mkstemp overwrites the X's in place, so it needs a writable buffer ending in a null
    // character.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        throw CliError(target_.string() + ": cannot write: " + std::strerror(errno));
    }
    // A file that is replaced keeps its permissions; a new one gets the usual ones.
    struct stat existing {};
    const mode_t mode = stat(destination_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? static_cast<mode_t>(existing.st_mode & 07777)
                            : defaultFileMode();
    // mkstemp creates the file readable and writable by its owner alone, so the mode has to be
    // set.
    fchmod(fd, mode);
    close(fd);
    tempPath_ = name.data();
    return tempPath_;
}

void AtomicOutput::Commit() {
    ThrowIfInterrupted();
    checkWritten();
    rename();
}

void AtomicOutput::CommitTogether(std::span<AtomicOutput* const> outputs) {
    ThrowIfInterrupted();
    // A separate pass, because checking and renaming in one loop could put the first files in
    // place before a later one proves empty.
    for (AtomicOutput* output : outputs) {
        output->checkWritten();
    }
    for (AtomicOutput* output : outputs) {
        output->rename();
    }
}

void AtomicOutput::checkWritten() const {
    struct stat info {};
    // An empty tempPath_ means TempPath has made no file. After a commit the temporary name no
    // longer exists, so a second Commit throws here as well.
    if (tempPath_.empty() || stat(tempPath_.c_str(), &info) != 0 || info.st_size == 0) {
        throw CliError(target_.string() + ": writing failed, nothing was written");
    }
}

void AtomicOutput::rename() {
    if (std::rename(tempPath_.c_str(), destination_.c_str()) != 0) {
        throw CliError(target_.string() + ": cannot write: " + std::strerror(errno));
    }
    // Set only after success: when the rename fails, the destructor still removes the temporary.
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
    const std::lock_guard lock(inputsMutex);
    inputs.push_back({info.st_dev, info.st_ino, path});
}

void RefuseOutputOverInputs(const std::string& output,
                            std::initializer_list<std::string> inputPaths) {
    struct stat out {};
    if (output.empty() || stat(followLinks(output).c_str(), &out) != 0) {
        return;  // a new file replaces no input
    }
    for (const std::string& input : inputPaths) {
        struct stat in {};
        // An input that stat cannot find is passed over here, not reported.
        if (!input.empty() && stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino) {
            throw UsageError(output + " is the input file " + input +
                             "; the output would replace it, give another name");
        }
    }
}

}  // namespace varo_cli
