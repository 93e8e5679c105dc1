/*
 * Builds an output folder under a hidden name near its target and puts it in place in one step, so
 * readers of the target don't see half-written output. The constructor checks the target, finds
 * the nearest existing folder above it and clears leftovers of dead runs. The hidden folder is
 * made on first request, and the caller writes into it. Commit then brings over the old folder's
 * other entries, makes the parents and renames or swaps. Without a commit, the destructor removes
 * the hidden folder and the target stays as it was.
 */
#include "folder_output.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include "cli_error.h"

namespace varo_cli {
namespace {

// For a target "out" this is ".out.varo-". TempFolder puts the process id right after it and
// removeStale reads it back from there, so the two must agree on the form.
std::string hiddenPrefix(const std::filesystem::path& target) {
    std::string prefix(1, '.');
    prefix += target.filename().string();
    prefix += ".varo-";
    return prefix;
}

// "dir/out/" has an empty file name and "dir/out" as its parent; left so, the hidden folder would
// have no name part and would be made inside the target.
std::filesystem::path withoutTrailingSlash(std::filesystem::path path) {
    if (!path.has_filename() && path.has_parent_path()) {
        path = path.parent_path();
    }
    return path.lexically_normal();
}

// Hidden folders of the target left by runs whose process no longer exists.
void removeStale(const std::filesystem::path& folder, const std::filesystem::path& target) {
    const std::string prefix = hiddenPrefix(target);
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), last; !error && entry != last;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        long pid = 0;
        const char* digits = name.c_str() + prefix.size();
        const auto [stop, ec] = std::from_chars(digits, name.c_str() + name.size(), pid);
        // ".out.varo-1234-Ab12Cd" gives 1234 with stop at the second '-'. Zero and negative
        // numbers are refused because kill() takes them for process groups. This process's own id
        // is passed over, as another object here may still be using its folder.
        if (ec != std::errc() || stop == digits || *stop != '-' || pid <= 0 || pid == getpid()) {
            continue;
        }
        // Signal 0 sends nothing and only asks whether the process exists. EPERM means it runs
        // under another user, so just ESRCH lets the folder go.
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            std::filesystem::remove_all(entry->path(), ignored);
        }
    }
}

// Links (or, across devices and where links are refused, copies) every entry of `from` that
// `into` does not hold.
void carryOver(const std::filesystem::path& from, const std::filesystem::path& into) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(from, error), last; !error && entry != last;
         entry.increment(error)) {
        const std::filesystem::path to = into / entry->path().filename();
        std::error_code exists;
        // symlink_status does not follow links, so a dangling link in the new folder also counts
        // as present. Names are compared at the top level only: a subfolder found in both is taken
        // whole from the new one.
        if (std::filesystem::exists(std::filesystem::symlink_status(to, exists))) {
            continue;  // the new folder's own file replaces it
        }
        std::error_code linked;
        const std::filesystem::file_status status = entry->symlink_status();
        if (std::filesystem::is_regular_file(status)) {
            // The link shares the file's data with the old folder, which stays complete until
            // Commit removes it.
            std::filesystem::create_hard_link(entry->path(), to, linked);
        }
        // Folders and symbolic links come here directly, regular files only when linking failed.
        if (!std::filesystem::is_regular_file(status) || linked) {
            std::error_code copied;
            std::filesystem::copy(entry->path(), to,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::copy_symlinks,
                                  copied);
            if (copied) {
                throw CliError(into.string() + ": cannot carry over " + entry->path().string() +
                               ": " + copied.message() + "; the old folder is left as it was");
            }
        }
    }
    // The loop also ends on a read error; unnoticed, the entries not reached would be lost when
    // the old folder is removed.
    if (error) {
        throw CliError(from.string() + ": cannot read the folder: " + error.message());
    }
}

}  // namespace

FolderOutput::FolderOutput(std::filesystem::path target)
    : target_(withoutTrailingSlash(std::move(target))) {
    std::error_code error;
    if (std::filesystem::exists(target_, error) && !std::filesystem::is_directory(target_, error)) {
        throw CliError(target_.string() + ": cannot write into it, it is not a folder");
    }
    base_ = target_.parent_path();
    if (base_.empty()) {
        base_ = ".";
    }
    // Climbs to the nearest folder that exists: for "/data/a/out" with only "/data" there, base_
    // becomes "/data". At the root the parent is the path itself, which ends the loop.
    while (!std::filesystem::exists(base_, error) && base_.has_parent_path() &&
           base_.parent_path() != base_) {
        base_ = base_.parent_path();
    }
    if (!std::filesystem::is_directory(base_, error)) {
        throw CliError(target_.string() + ": cannot create the folder: '" + base_.string() +
                       "' is not a folder");
    }
    // Making an entry in a folder needs both write and search permission; asking now reports the
    // trouble before any output is produced.
    if (access(base_.c_str(), W_OK | X_OK) != 0) {
        throw CliError(target_.string() + ": cannot create the folder in '" + base_.string() +
                       "': " + std::strerror(errno));
    }
    removeStale(base_, target_);
}

FolderOutput::~FolderOutput() {
    if (!committed_ && !temp_.empty()) {
        std::error_code ignored;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(temp_, ignored);
    }
}

const std::filesystem::path& FolderOutput::TempFolder() {
    if (!temp_.empty()) {
        return temp_;
    }
    std::string leaf = hiddenPrefix(target_);
    leaf += std::to_string(getpid());
    leaf += "-XXXXXX";
    std::string pattern = (base_ / leaf).string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw CliError(target_.string() + ": cannot create the folder: " + std::strerror(errno));
    }
    // A new folder gets the usual permissions (mkdtemp makes it 0700); an existing one keeps its
    // own.
    struct stat existing {};
    mode_t mode = 0;
    if (stat(target_.c_str(), &existing) == 0) {
        // The mask keeps the set-id and sticky bits along with the permissions.
        mode = existing.st_mode & 07777;
    } else {
        // The umask can be read here only by setting it, so it is put back at once. With 022 the
        // new folder gets 0755.
        const mode_t mask = umask(0);
        umask(mask);
        mode = static_cast<mode_t>(0777 & ~mask);
    }
    chmod(pattern.c_str(), mode);
    // Set only after the folder was made, so the destructor has nothing to remove when mkdtemp
    // fails.
    temp_ = pattern;
    return temp_;
}

void FolderOutput::Commit(const std::function<void(const char*)>& afterStep) {
    const auto step = [&](const char* name) {
        if (afterStep) {
            afterStep(name);
        }
    };
    // Makes the folder if the caller never asked for it; the commit then yields an empty folder or
    // one with just the old entries.
    TempFolder();
    std::error_code error;
    const bool replacing = std::filesystem::is_directory(target_, error);
    if (replacing) {
        // Comes before anything touches the target, so a failed carry-over leaves the old folder
        // in place.
        carryOver(target_, temp_);
        step("carried");
    }
    // Parents made now are removed again should the commit fail.
    std::vector<std::filesystem::path> made;
    for (std::filesystem::path p = target_.parent_path(); !p.empty() && p != base_;
         p = p.parent_path()) {
        if (!std::filesystem::exists(p, error)) {
            // Inserting at the front puts the outermost folder first, the order mkdir needs:
            // "/data/a", then "/data/a/b".
            made.insert(made.begin(), p);
        }
    }
    for (const std::filesystem::path& p : made) {
        // EEXIST is fine: another process may have made the folder since the check above.
        if (mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) {
            const std::string reason = std::strerror(errno);
            for (auto it = made.rbegin(); it != made.rend(); ++it) {
                rmdir(it->c_str());
            }
            throw CliError(target_.string() + ": cannot create the folder " + p.string() + ": " +
                           reason);
        }
    }
    if (!made.empty()) {
        step("parents");
    }
    // Call it straight after the failing call, since it reads errno, and does so before rmdir can
    // change it. Parents go innermost first, and rmdir leaves one that has gained other content.
    // It always throws.
    const auto fail = [&](const std::string& what) {
        const std::string reason = std::strerror(errno);
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            rmdir(it->c_str());
        }
        throw CliError(target_.string() + ": " + what + ": " + reason);
    };
    if (!replacing) {
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
            fail("cannot put the folder in place");
        }
        committed_ = true;
        step("renamed");
        return;
    }
    // One atomic swap: the target holds the new folder, the hidden name the old one.
    if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        step("exchanged");
    } else {
        // These codes mean the swap is not available here; any other is a real failure that two
        // renames would not cure.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            fail("cannot put the folder in place");
        }
        // No exchange on this file system: the old folder aside, the new one in, two renames.
        std::filesystem::path aside = temp_;
        aside += "-old";
        if (std::rename(target_.c_str(), aside.c_str()) != 0) {
            fail("cannot move the old folder aside");
        }
        step("moved aside");
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
            // Putting the old folder back may change errno, and fail() must report the first
            // error.
            const int saved = errno;
            std::rename(aside.c_str(), target_.c_str());
            errno = saved;
            fail("cannot put the folder in place");
        }
        step("renamed");
        // From here temp_ names the old folder, as it does after a swap, so one removal below
        // serves both ways.
        temp_ = aside;
    }
    // Set before the removal, whose failure is ignored: the new folder is already in place, and a
    // later run can clear the remains by their hidden name.
    committed_ = true;
    std::error_code ignored;
    std::filesystem::remove_all(temp_, ignored);  // the old folder, under the hidden name
    step("removed old");
}

}  // namespace varo_cli
