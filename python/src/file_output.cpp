/*
 * Replaces a file in one step and offers that to Python. WriteReplacing resolves symbolic links,
 * checks the target, has createTemporary make an empty file in the same folder, hands its name to
 * the writer callback and renames the result over the target. Whatever fails before the rename
 * leaves the target untouched, and a guard object deletes the temporary. System failures travel as
 * errno values until raiseOsError turns them into a Python exception, which needs the GIL.
 */
#include "file_output.h"

#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "array_input.h"
#include "bindings.h"

namespace py = pybind11;

namespace varo_python {
namespace {

[[noreturn]] void raiseOsError(int error, const std::string& path) {
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
}

// The file the bytes go to: a symbolic link is followed to what it names (a chain of links to
// its end; a dangling link names the file to create).
std::filesystem::path followLinks(const std::filesystem::path& target) {
    std::filesystem::path path = target;
    std::error_code error;
    // The hop limit ends a cycle of links, which would otherwise loop forever. A relative link is
    // resolved against the folder of the link itself, so /a/link naming b/c gives /a/b/c.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(path, error); ++hops) {
        std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error) {
            break;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

// Creates the temporary beside the destination with the permissions a new file gets (the
// umask applies) or, replacing a file, with that file's; its name into `name`. Returns 0 or the
// errno of the failure.
int createTemporary(const std::filesystem::path& destination, std::string& name) {
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    static thread_local std::mt19937_64 draws{std::random_device{}()};
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string leaf =
            "." + destination.filename().string() + ".varo-" + std::to_string(getpid()) + "-";
        for (int k = 0; k < 6; ++k) {
            leaf += kLetters[draws() % (sizeof kLetters - 1)];
        }
        name = (folder / leaf).string();
        // O_EXCL makes the open fail when the name is already taken, so an existing file is never
        // reused; EEXIST alone leads to a new draw of letters.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return errno;
        }
        struct stat existing {};
        // fchmod is not subject to the umask: a file of mode 0600 is replaced by one of mode 0600,
        // where the open alone would give 0644 under umask 022.
        if (stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
            fchmod(fd, existing.st_mode & 07777);
        }
        close(fd);
        return 0;
    }
    return EEXIST;
}

}  // namespace

void WriteReplacing(const std::string& path, const std::function<int(const char*)>& write) {
    const std::filesystem::path destination = followLinks(path);
    struct stat existing {};
    if (stat(destination.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            raiseOsError(EISDIR, path);
        }
        // The rename needs write permission only in the folder, so without this check a read-only
        // file would be replaced.
        if (access(destination.c_str(), W_OK) != 0) {
            raiseOsError(errno, path);
        }
    }
    std::string temporary;
    if (const int error = createTemporary(destination, temporary); error != 0) {
        raiseOsError(error, path);
    }
    struct RemoveUnlessRenamed {
        const std::string& name;
        bool renamed = false;
        ~RemoveUnlessRenamed() {
            if (!renamed) {
                std::remove(name.c_str());
            }
        }
    } guard{temporary};
    if (const int error = write(temporary.c_str()); error != 0) {
        raiseOsError(error, path);
    }
    if (std::rename(temporary.c_str(), destination.c_str()) != 0) {
        raiseOsError(errno, path);
    }
    guard.renamed = true;
}

void RegisterFileOutput(py::module_& module) {
    module.def(
        "write_replacing",
        [](const py::object& path, const py::function& write) {
            WriteReplacing(ToPath(path), [&write](const char* temporary) {
                // os.fsdecode maps bytes that are not valid UTF-8 to surrogates, so such a path
                // still reaches the callback as a str.
                write(py::module_::import("os").attr("fsdecode")(py::bytes(temporary)));
                return 0;
            });
        },
        py::arg("path"), py::arg("write"),
        "Calls write(temporary) for a file beside path, and renames it into place once write "
        "has returned; an exception of write removes the file and leaves path as it was.");
}

}  // namespace varo_python
