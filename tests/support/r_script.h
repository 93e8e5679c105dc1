// R for the tests that compare with R packages (gstat, sp): which of the packages are missing,
// and the standard output of a script run by Rscript. A test whose packages are not installed
// skips itself:
//   VARO_SKIP_WITHOUT_R_PACKAGES("sp", "gstat") << "gstat comparison skipped";
// Numbers pass from R to the tests exactly as C99 hexadecimal floats: R's sprintf("%a"), read
// back with std::strtod.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "support/gdal_readback.h"
#include "support/scratch_folder.h"

namespace varo_test {

// "Rscript" when R itself is not on the PATH, else the packages that R cannot load, joined by
// '/'; empty when all are there.
std::string MissingRPackages(std::initializer_list<std::string_view> packages);

#define VARO_SKIP_WITHOUT_R_PACKAGES(...)                                                \
    if (const std::string varo_missing_r = ::varo_test::MissingRPackages({__VA_ARGS__}); \
        !varo_missing_r.empty())                                                         \
    GTEST_SKIP() << varo_missing_r << " not available: "

// Writes the script into the folder and runs it with Rscript --vanilla there; standard output
// only (R's messages on standard error are dropped).
CommandOutput RunRScript(const std::string& script, const ScratchFolder& folder);

}  // namespace varo_test
