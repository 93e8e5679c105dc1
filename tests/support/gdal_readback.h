// Reading written files back through GDAL's command-line tools (gdal-bin): run gdalinfo,
// gdallocationinfo or gdal_translate on a file and take apart what they print. A test whose
// tools are not installed skips itself with VARO_SKIP_WITHOUT_PROGRAMS.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_folder.h"

namespace varo_test {

// True when the program is on the PATH.
bool HaveProgram(std::string_view name);

// The programs of the list that are not on the PATH, joined by '/'; empty when all are there.
std::string MissingPrograms(std::initializer_list<std::string_view> names);

// Skips the test when a program is missing; more of the message may follow with <<:
//   VARO_SKIP_WITHOUT_PROGRAMS("gdalinfo") << "(Debian gdal-bin) GDAL read-back skipped";
#define VARO_SKIP_WITHOUT_PROGRAMS(...)                                                        \
    if (const std::string varo_missing_programs = ::varo_test::MissingPrograms({__VA_ARGS__}); \
        !varo_missing_programs.empty())                                                        \
    GTEST_SKIP() << varo_missing_programs << " not found on the PATH: "

struct CommandOutput {
    int status = -1;  // exit status; -1 when the command could not run or was killed
    std::string out;
};

// Runs a shell command and returns its standard output (with its error output too when
// `withErrors`, else that is dropped) and exit status.
CommandOutput RunCommand(const std::string& command, bool withErrors = true);

// The path in single quotes, for a shell command.
std::string Quoted(const std::filesystem::path& path);

// `gdalinfo -json` (with -stats when asked) of the file, all white space taken out. `options`
// go on the command line before the file, as given: "--config ZMAP_PIXEL_IS_POINT TRUE".
std::string GdalInfoJson(const std::filesystem::path& file, bool statistics = false,
                         const std::string& options = {});

// Up to `count` numbers of the JSON value (a number, a number in quotes as GDAL writes its
// metadata, or an array of numbers) under `key`, in a text without white space; empty when the
// key is not there.
std::vector<double> JsonNumbers(const std::string& json, const std::string& key, int count);

// The values of band 1 that `gdallocationinfo -valonly` reads at every pixel of a raster of
// `pixels` x `lines`, line 0 (the top) first, pixel by pixel within a line. The query list is
// written into `scratch`. Fewer values come back when GDAL answers fewer queries. `options` as
// for GdalInfoJson.
std::vector<double> GdalLocationValues(const std::filesystem::path& file, int pixels, int lines,
                                       const ScratchFolder& scratch,
                                       const std::string& options = {});

}  // namespace varo_test
