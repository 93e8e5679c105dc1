// varo: grids scattered samples, traces contours and draws maps, from the command line.
//   varo COMMAND [options] INPUT      (varo --help, varo COMMAND --help)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "gdal_plugin.h"
#include "interrupt.h"
#include "messages.h"
#include "varo/grid/grid_geometry.h"

namespace {

constexpr const char* kUsage =
    "Usage: varo COMMAND [options] INPUT\n"
    "\n"
    "Gridding and contouring of scattered samples for geoscience maps.\n"
    "\n"
    "Commands:\n"
    "  grid      grid x,y,z samples (octant-search inverse distance, kriging or minimum\n"
    "            curvature), with a border and faults, into a Surfer, DFG, ESRI ASCII,\n"
    "            GeoTIFF or netCDF grid\n"
    "  contour   trace contour lines of a grid (DFG, or any raster GDAL reads) into\n"
    "            drawing text or GeoJSON\n"
    "  map       grid, contour and draw in one go: grids, contours, GeoJSON layers and\n"
    "            map.svg in one folder\n"
    "  variogram the experimental variogram of x,y,z samples and the model fitted to it\n"
    "            (table, JSON, SVG picture)\n"
    "  sample    the values of a grid (DFG, or any raster GDAL reads) at x,y points, with\n"
    "            residuals at x,y,z points, as CSV\n"
    "  cv        cross-validation of a gridder at the samples (residual CSV and scores),\n"
    "            or the ranking of the standard gridders (--compare)\n"
    "  demo      run 'map' on the bundled demo data set\n"
    "\n"
    "Options:\n"
    "  -h, --help      this help; 'varo COMMAND --help' for a command's options\n"
    "  --version       the version of varo\n"
    "\n"
    "Exit status: 0 success, 1 bad input or failed run, 2 usage error, 130 interrupted.\n";

struct CommandEntry {
    const char* name;
    int (*run)(std::span<const std::string>);
};

// run compares the first argument with these names in full, so abbreviations do not match. A new
// command needs a row here and its own lines in kUsage, which is separate text.
constexpr CommandEntry kCommands[] = {
    {"grid", varo_cli::RunGridCommand},     {"contour", varo_cli::RunContourCommand},
    {"map", varo_cli::RunMapCommand},       {"variogram", varo_cli::RunVariogramCommand},
    {"sample", varo_cli::RunSampleCommand}, {"cv", varo_cli::RunCvCommand},
    {"demo", varo_cli::RunDemoCommand},
};

// Answers help and version itself, otherwise passes control to the command's function and returns
// its status. Anything it does not recognise leaves as a UsageError, which main turns into a
// message and an exit status.
int run(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        // A bare call is a usage error, so the text goes to stderr and stdout stays empty for a
        // pipe; help that was asked for goes to stdout with success.
        std::fputs(kUsage, stderr);
        return varo_cli::kExitUsage;
    }
    const std::string& first = arguments.front();
    if (first == "-h" || first == "--help" || first == "help") {
        std::fputs(kUsage, stdout);
        return varo_cli::kExitSuccess;
    }
    if (first == "--version" || first == "-V") {
        std::printf("varo %s\n", VARO_VERSION);
        return varo_cli::kExitSuccess;
    }
    for (const CommandEntry& command : kCommands) {
        if (first == command.name) {
            // Set before the command runs, so that a UsageError thrown inside it can point to the
            // help of that command, as in 'varo grid --help'.
            varo_cli::SetCommandName(command.name);
            // Drops the command name: for 'varo grid --step 5 a.xyz' the command sees '--step',
            // '5' and 'a.xyz'. The span only views the vector held by main, which outlives the
            // call.
            return command.run(std::span<const std::string>(arguments).subspan(1));
        }
    }
    // A lone '-' has size 1 and is therefore reported as an unknown command, not as an option.
    if (first.size() > 1 && first[0] == '-') {
        throw varo_cli::UsageError("unknown option '" + first + "'");
    }
    throw varo_cli::UsageError("unknown command '" + first + "'");
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before any command runs, so a signal during reading or set-up is already recorded.
    varo_cli::InstallInterruptHandler();
    varo_cli::CaptureLibraryMessages();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        const int status = run(arguments);
        // What went to standard output must have arrived there (a full disk, a closed pipe).
        errno = 0;
        // The flush forces out buffered text, so a late write error shows up here; ferror also
        // catches a write that failed earlier, when errno may have stayed 0 and the message falls
        // back to 'write error'. Either case turns a command's success into a failure status.
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            varo_cli::PrintError(std::string("cannot write to standard output: ") +
                                 (errno != 0 ? std::strerror(errno) : "write error"));
            return varo_cli::kExitFailure;
        }
        return status;
    } catch (const varo_cli::UsageError& error) {
        // The name is empty when the error arose before a command was matched; the hint then reads
        // 'varo --help'.
        const std::string& command = varo_cli::CommandName();
        varo_cli::PrintError(std::string(error.what()) + " (see 'varo " +
                             (command.empty() ? "" : command + " ") + "--help')");
        return error.status();
    } catch (const varo_cli::CliError& error) {
        varo_cli::PrintError(error.what());
        if (varo_cli::GdalWriteFailed()) {
            // HDF5's exit handler would crash on the file GDAL could not close; every output
            // has been removed by now, and stdout and stderr are flushed here.
            std::fflush(nullptr);
            // _Exit runs no exit handlers or static destructors and need not flush streams, hence
            // the flush just before it.
            std::_Exit(error.status());
        }
        return error.status();
    } catch (const std::bad_alloc&) {
        // Handlers are tried in order, and bad_alloc is itself a std::exception, so this one must
        // stay above the general handler to give its own text.
        varo_cli::PrintError(NVaro::kOutOfMemoryText);
        return varo_cli::kExitFailure;
    } catch (const std::exception& error) {
        varo_cli::PrintError(error.what());
        return varo_cli::kExitFailure;
    }
}
