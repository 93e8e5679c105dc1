// Fault text readers: the faults a fault text file or buffer holds, without a gridder. The
// gridder base's AddFaultage adds exactly these faults.
//
// Fault text: a line beginning with "PLINE" or "CURVE" (any case, at the very first character)
// opens a fault; inside a fault, empty lines and lines beginning with 'W' are skipped, point lines
// "x,y" add a vertex, and any other line ends the fault (a header line then opens the next one).
// Faults of fewer than 2 vertices are dropped; a point with a coordinate that is not finite ends
// the fault like any other line.
#pragma once

#include <cstddef>
#include <vector>

#include "varo/base/file.h"
#include "varo/xpand/fault.h"

namespace NVaro {

// Reads the open text file from its position to its end. Each fault has its range rectangle.
std::vector<CVFault> ReadFaultText(CStdioFile& file);
// Reads the file at path; no fault when it cannot be opened (or path is null).
std::vector<CVFault> ReadFaultText(const char* path);
// Reads length bytes; lines end with LF, carriage returns before it are dropped, and bytes after
// the last LF are not read. A null buffer holds no fault.
std::vector<CVFault> ReadFaultText(const unsigned char* buffer, std::size_t length);

}  // namespace NVaro
