/*
 * Reads coordinate reference systems through the GDAL plug-in, checks that those of the options
 * and the inputs agree, and produces the texts that carry a system into output files. The option
 * and the WKT of an input both pass through resolve, which fills a Crs; the merge functions
 * compare such records by their WKT and throw when two differ. The plug-in is asked for at each
 * use, so a run that has no system to read or compare gets by without it.
 */
#include "crs.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "cli_error.h"
#include "gdal/plugin_interface.h"
#include "gdal_plugin.h"
#include "messages.h"

namespace varo_cli {
namespace {

const VaroGdalPlugin& plugin(const std::string& what) {
    return GdalPlugin({"--crs", what, "leave out --crs"});
}

// A failed call becomes a UsageError that joins what, the text and the plug-in's reason. The
// results are copied into the strings of Crs, so the record does not depend on the plug-in's
// structs after the return.
Crs resolve(const std::string& text, const std::string& what) {
    const VaroGdalPlugin& gdal = plugin(what);
    VaroGdalCrs out{};
    VaroGdalMessage message{};
    if (gdal.resolveCrs(text.c_str(), &out, &message) != VARO_GDAL_OK) {
        throw UsageError(what + " " + text + ": " + message.text);
    }
    Crs crs;
    crs.given = text;
    crs.wkt = out.wkt;
    crs.esriWkt = out.esriWkt;
    crs.authority = out.authority;
    crs.name = out.name;
    crs.geographic = out.geographic != 0;
    return crs;
}

// Unlike a short name, WKT can span lines, so a newline is written as \n and other control
// characters as a space, since JSON allows none of them raw.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            // The cast in the next test matters where char is signed: the bytes of a UTF-8 letter
            // would be negative there, count as below 0x20 and turn into spaces.
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

const OptionSpec& CrsOption() {
    static const OptionSpec option{"crs", 0, "CRS",
                                   "the coordinate reference system of the coordinates, written\n"
                                   "into every output that carries one: EPSG:32631, WKT, a PROJ\n"
                                   "string or a .prj file (read through GDAL)"};
    return option;
}

std::optional<Crs> ParseCrsOption(const ParsedArguments& args) {
    const auto text = args.Value("crs");
    if (!text) {
        return std::nullopt;
    }
    if (text->empty()) {
        throw UsageError(
            "--crs needs a coordinate reference system (EPSG:32631, WKT, a PROJ "
            "string or a .prj file)");
    }
    return resolve(*text, "--crs");
}

std::optional<Crs> CrsFromWkt(const std::string& wkt, const std::string& source) {
    if (wkt.empty()) {
        return std::nullopt;
    }
    // The added colon shapes the message: for top.tif it starts "top.tif: ", then gives the WKT
    // and the reason.
    Crs crs = resolve(wkt, source + ":");
    // Replaces the full WKT by the code or the name, so that later messages quote something short.
    crs.given = crs.authority.empty() ? crs.name : crs.authority;
    return crs;
}

std::optional<Crs> MergeCrs(const std::optional<Crs>& given, const std::optional<Crs>& input,
                            const std::string& inputName) {
    // With at most one system there is nothing to compare: the one present is returned, or
    // nullopt, without asking for the plug-in.
    if (!given || !input) {
        return given ? given : input;
    }
    if (plugin("--crs").sameCrs(given->wkt.c_str(), input->wkt.c_str()) == 0) {
        throw CliError(inputName + " is in " + input->name +
                       (input->authority.empty() ? "" : " (" + input->authority + ")") +
                       ", --crs gives " + given->name +
                       (given->authority.empty() ? "" : " (" + given->authority + ")") +
                       "; reproject one of them (gdalwarp) or leave out --crs");
    }
    return given;
}

std::optional<Crs> MergeInputCrs(const std::optional<Crs>& given,
                                 std::initializer_list<CrsSource> inputs) {
    std::optional<Crs> known = given;
    // Empty as long as the known system comes from --crs or there is none; otherwise it names the
    // first input that had one. Inputs therefore need non-empty names.
    std::string knownName;
    for (const CrsSource& input : inputs) {
        if (input.wkt.empty()) {
            continue;
        }
        const std::optional<Crs> crs = CrsFromWkt(input.wkt, input.name);
        if (!known) {
            known = crs;
            knownName = input.name;
        } else if (knownName.empty()) {
            // Called only for its refusal; the result is dropped because the system from --crs
            // stands. Without --crs, each later input is compared with the first that carried a
            // system, and the message names both files.
            MergeCrs(known, crs, input.name);
        } else if (plugin("--crs").sameCrs(known->wkt.c_str(), crs->wkt.c_str()) == 0) {
            throw CliError(input.name + " is in " + crs->given + ", " + knownName + " is in " +
                           known->given +
                           "; reproject one of them (ogr2ogr -t_srs) or give both in one system");
        }
    }
    return known;
}

std::string GeoJsonCrsMember(const std::optional<Crs>& crs) {
    if (!crs) {
        return {};
    }
    std::string name;
    // "EPSG:32631" splits at the colon into urn:ogc:def:crs:EPSG::32631; the doubled colon leaves
    // the version field of the URN empty.
    if (const auto colon = crs->authority.find(':'); colon != std::string::npos) {
        name = "urn:ogc:def:crs:" + crs->authority.substr(0, colon) +
               "::" + crs->authority.substr(colon + 1);
    } else {
        name = crs->wkt;  // GDAL reads a WKT name as well
    }
    return ",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":" + jsonString(name) + "}}";
}

std::string PrjPathFor(const std::string& gridPath) {
    std::filesystem::path path(gridPath);
    // Only the last extension is replaced: "a.b.grd" gives "a.b.prj", and "top" gives "top.prj".
    path.replace_extension(".prj");
    return path.string();
}

std::string PrjText(const Crs& crs) {
    return (crs.esriWkt.empty() ? crs.wkt : crs.esriWkt) + "\n";
}

void WarnIfDegrees(std::span<const double> x, std::span<const double> y,
                   const std::optional<Crs>& crs, const std::string& what) {
    // The empty test also guards the dereferences below, so y must hold values whenever x does. A
    // known projected system settles the question without looking at the coordinates.
    if (x.empty() || (crs && !crs->geographic)) {
        return;
    }
    const auto [xlo, xhi] = std::minmax_element(x.begin(), x.end());
    const auto [ylo, yhi] = std::minmax_element(y.begin(), y.end());
    // Without a system, whole-number coordinates are taken for a local grid (test sets, pixel
    // positions), not for degrees.
    const auto whole = [](double v) { return v == std::floor(v); };
    const bool allWhole =
        std::all_of(x.begin(), x.end(), whole) && std::all_of(y.begin(), y.end(), whole);
    // x may reach 360 to cover longitudes counted from 0 to 360. Without a system, x 2.5 to 3.1
    // with y 48 to 49 warns if any value has a fraction, while a grid of whole numbers 0 to 50
    // does not; with a geographic system both do.
    if (*xlo >= -180.0 && *xhi <= 360.0 && *ylo >= -90.0 && *yhi <= 90.0 && (crs || !allWhole)) {
        PrintWarning(what + ": the coordinates look like degrees of longitude and latitude" +
                     (crs ? " (" + crs->name + ")" : std::string()) +
                     ": the step, the extent and the scale bar are in degrees, not metres "
                     "(project the samples, e.g. with ogr2ogr -t_srs, for distances in metres)");
    }
}

}  // namespace varo_cli
