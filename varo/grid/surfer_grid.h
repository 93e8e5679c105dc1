// The Surfer ASCII grid ("DSAA") writer behind CVaroSurface::WriteGrd, with the value written for
// undefined nodes left to the caller: Surfer and GDAL take 1.70141e+38 as a blanked node, while
// WriteGrd keeps the library's own undefined value -999999.
#pragma once

#include "varo/base/progress.h"
#include "varo/grid/grid_geometry.h"
#include "varo/grid/surface.h"

namespace NVaro {

// The value Surfer writes for, and reads as, a blanked node.
inline constexpr double kSurferBlankValue = 1.70141e38;

struct SurferGridOptions {
    // Written in place of every undefined node.
    double blankValue = kUndefinedValue;
    // Threads formatting the values: 0 or less every core, 1 the calling thread alone. The bytes
    // are the same whatever the count.
    int threads = 0;
    // Hears a large grid's write ("Write Grid...") and may cancel it; null: the default
    // observer.
    NProgress::ProgressObserver* observer = nullptr;
};

// The layout of WriteGrd: values in "%E " when |zmin| > 1e10, otherwise "%lf ", a row starting
// on a new line and broken after every 10 values, zmin and zmax those of the defined nodes
// (-999999 for both when there is none). The blank value is written in the values' format when
// it is the undefined value -999999 (so the default options give WriteGrd's bytes), otherwise as
// its shortest decimal that reads back to the same double ("1.70141e+38"). False when the file
// cannot be opened, a write or the close fails, or the observer cancels the write; errno then
// holds the reason (ECANCELED for a cancel) and the file is left as far as it was written.
bool WriteSurferGrid(CVaroSurface& surface, const char* path,
                     const SurferGridOptions& options = {});

}  // namespace NVaro
