/*
 * Runs GDAL's command-line tools through the shell and turns their printed output into strings and
 * numbers. The calls for raster data build a command line, run it with the error output dropped so
 * that warnings cannot mix with the data, and parse what is left. They do not look at the exit
 * status, so a failed tool shows up as empty or short results.
 */
#include "support/gdal_readback.h"

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/bytes.h"

namespace varo_test {

bool HaveProgram(std::string_view name) {
    const std::string command = "command -v " + std::string(name) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string MissingPrograms(std::initializer_list<std::string_view> names) {
    std::string missing;
    for (const std::string_view name : names) {
        if (!HaveProgram(name)) {
            if (!missing.empty()) {
                missing += '/';
            }
            missing += name;
        }
    }
    return missing;
}

CommandOutput RunCommand(const std::string& command, bool withErrors) {
    CommandOutput result;
    // The redirection lands at the end of the text, so in a pipeline or list it applies to the
    // last command alone.
    const std::string full = command + (withErrors ? " 2>&1" : " 2>/dev/null");
    std::FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.out.append(buffer, n);
    }
    const int raw = ::pclose(pipe);
    // WEXITSTATUS has a meaning only after a normal exit, hence the WIFEXITED test first.
    result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

std::string Quoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

std::string GdalInfoJson(const std::filesystem::path& file, bool statistics,
                         const std::string& options) {
    const std::string text =
        RunCommand(std::string("gdalinfo -json ") + (statistics ? "-stats " : "") +
                       (options.empty() ? "" : options + " ") + Quoted(file),
                   false)
            .out;
    std::string out;
    for (const char c : text) {
        // Blanks inside strings go too, so "WGS 84" becomes "WGS84" and callers must search for
        // that form. The cast is needed because isspace is undefined for negative char values.
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<double> JsonNumbers(const std::string& json, const std::string& key, int count) {
    std::vector<double> out;
    // Takes the first place the key occurs, at whatever depth.
    std::size_t pos = json.find("\"" + key + "\":");
    if (pos == std::string::npos) {
        return out;
    }
    // Steps over the key, its two quotes and the colon. In {"size":[20,30]} the key is found at 1,
    // so pos becomes 8, the bracket; past it, strtod reads 20 and then 30.
    pos += key.size() + 3;
    if (pos < json.size() && (json[pos] == '[' || json[pos] == '"')) {
        ++pos;
    }
    const char* p = json.c_str() + pos;
    for (int k = 0; k < count; ++k) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) {
            break;
        }
        out.push_back(v);
        p = end;
        if (*p == ',') {
            ++p;
        }
    }
    return out;
}

std::vector<double> GdalLocationValues(const std::filesystem::path& file, int pixels, int lines,
                                       const ScratchFolder& scratch, const std::string& options) {
    std::string queries;
    for (int line = 0; line < lines; ++line) {
        for (int pixel = 0; pixel < pixels; ++pixel) {
            queries += std::to_string(pixel) + " " + std::to_string(line) + "\n";
        }
    }
    const std::filesystem::path queryFile = scratch.path("gdallocationinfo_queries.txt");
    WriteBytes(queryFile, queries);
    std::istringstream answers(RunCommand("gdallocationinfo -valonly " +
                                              (options.empty() ? "" : options + " ") +
                                              Quoted(file) + " < " + Quoted(queryFile),
                                          false)
                                   .out);
    std::vector<double> values;
    double v = 0.0;
    while (static_cast<int>(values.size()) < pixels * lines && answers >> v) {
        values.push_back(v);
    }
    return values;
}

}  // namespace varo_test
