// The drawing text of the tracer's stream forms (PrintContours to a path or a stream), shared
// with the mesh generator's export, which writes it after its own records into the same file.
#pragma once

#include <list>

#include "varo/base/detail/crlf_text_writer.h"
#include "varo/contour/contour_line.h"

namespace NVaro::detail {

// Every line of at least 7 vertices under its mark's layer, its level without trailing zeros,
// the vertices in fixed notation with 4 decimals; after the grid name's background layer when
// the name is not empty. A large text reports "Write Contour..." to the default progress
// observer. Returns 0, or the errno that stopped it: the writer's failure (nothing more is
// written after it) or ECANCELED.
int WriteMarkedLines(const std::list<CVContour>& lines, const char* gridName,
                     NBase::detail::CrlfTextWriter& out);

}  // namespace NVaro::detail
