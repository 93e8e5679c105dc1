// The fault files of the tool, with the faults' names: the library's fault text (a PLINE or
// CURVE line opens a fault, the rest of that line names it, then one vertex per line, "x,y" or
// "x y"), GMT multi-segment files ('>' lines between the segments, a name as -L"name" or the
// header's text), and line layers through GDAL (vector_layers.h).
#pragma once

#include <string>
#include <vector>

#include "varo/xpand/fault.h"

namespace varo_cli {

struct FaultSet {
    std::vector<NVaro::CVFault> faults;  // at least 2 vertices each, range rectangles set
    std::vector<std::string> names;      // one per fault; empty where the file names none
    std::string crsWkt;                  // a layer's coordinate reference system; empty: none
};

// The faults of the file at path. Fault text: inside a fault, blank lines and lines starting
// with 'W' are passed over, and every other line that is not a vertex is skipped with a warning
// naming its line number; a fault of fewer than 2 vertices is left out with a warning. GMT
// files are told by their '>' lines (and the absence of PLINE/CURVE lines); '#' lines are their
// comments. A file without a fault is a warning, and the run goes on without faults.
// Throws CliError for a file that cannot be read and a layer that holds no lines. The file is
// read once per run: later calls for the same path give the same set without a second warning.
const FaultSet& ReadFaultInput(const std::string& path);

}  // namespace varo_cli
