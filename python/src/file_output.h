// Files the module writes appear whole or not at all: the bytes go to a temporary file beside
// the target (".NAME.varo-PID-XXXXXX"), which is renamed into place once the writer has closed
// it without a failure. A failed or interrupted write removes the temporary and leaves an
// existing file as it was.
#pragma once

#include <functional>
#include <string>

namespace varo_python {

// Runs write(temporaryPath) (with the GIL held; it releases the GIL itself for long work),
// which returns 0, or the errno of its failure. Raises the OSError that Python's open() would
// raise for the path before anything is written (a missing folder, a folder, no permission to
// write the file or in its folder), and OSError with the system's reason and the path when the
// write or the rename fails. An exception of write propagates after the temporary is removed.
// A path that is a symbolic link writes through to the file it names.
void WriteReplacing(const std::string& path, const std::function<int(const char*)>& write);

}  // namespace varo_python
