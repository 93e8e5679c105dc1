// Coordinate reference systems: --crs is written into every output that carries one (GeoTIFF,
// netCDF, a .prj beside .asc and .grd, the GeoJSON crs member), GDAL reads each back as given
// and reprojects the contours to finite longitudes and latitudes; a raster input's own system
// passes to the contours, and one that differs from --crs is refused naming both; an unknown
// system quotes GDAL's reason; coordinates that look like degrees are warned about.
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "support/gdal_readback.h"

namespace varo_test {
namespace {

// Every test starts from the same 25 samples in utm.csv. The outputs are judged by GDAL's own
// tools rather than by varo reading back what it wrote, so the fixture asks for those programs
// before a test body runs.
class CrsTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        VARO_SKIP_WITHOUT_PROGRAMS("gdalsrsinfo", "ogr2ogr") << "(Debian gdal-bin)";
        // UTM zone 31N near 3 degrees east, 52 degrees north.
        std::string text;
        // k % 5 picks the column and k / 5 the row, 1000 apart. For k = 7 that is x = 502000, y =
        // 5761000 and z = 100 + 20 + 20 = 140. The samples lie on a tilted plane with z from 100
        // to 220, so there is height range enough for contours.
        for (int k = 0; k < 25; ++k) {
            const double x = 500000.0 + 1000.0 * (k % 5), y = 5760000.0 + 1000.0 * (k / 5);
            text += std::to_string(x) + "," + std::to_string(y) + "," +
                    std::to_string(100.0 + 0.01 * (x - 500000.0) + 0.02 * (y - 5760000.0)) + "\n";
        }
        File("utm.csv", text);
    }
    std::string Epsg(const std::string& file) const {
        const CommandOutput r = RunCommand("gdalsrsinfo -o epsg " + Quoted(Path(file)), false);
        // Trims trailing spaces and newlines. If the output holds nothing else, find_last_not_of
        // gives npos, npos + 1 wraps to 0 and the result is an empty string.
        return r.out.substr(0, r.out.find_last_not_of(" \n") + 1);
    }
};

TEST_F(CrsTest, EveryOutputCarriesTheGivenSystem) {
    // g.tif has to come before g.asc and g.grd: they share the stem g, and a g.prj left by an
    // earlier turn would fail the check that a GeoTIFF has none beside it.
    for (const char* out : {"g.tif", "g.nc", "g.asc", "g.grd"}) {
        SCOPED_TRACE(out);
        const RunResult r =
            Run({"grid", "utm.csv", "--step", "250", "--crs", "EPSG:32631", "-q", "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string name(out);
        // GeoTIFF and netCDF hold the system inside the file, so GDAL is pointed at the grid
        // itself for them and at the .prj for the two other formats.
        const bool prj = name.ends_with(".asc") || name.ends_with(".grd");
        EXPECT_EQ(std::filesystem::exists(Path(name.substr(0, name.size() - 4) + ".prj")), prj);
        EXPECT_EQ(Epsg(prj ? name.substr(0, name.size() - 4) + ".prj" : name).find("EPSG:32631") !=
                      std::string::npos,
                  true)
            << Epsg(name);
    }
    // No --crs is given here, so the system in c.geojson can only have come from g.tif, which the
    // loop above left behind.
    ASSERT_EQ(Run({"contour", "g.tif", "-q", "-o", "c.geojson"}).status, 0);
    EXPECT_NE(ReadBytes(Path("c.geojson")).find("\"urn:ogc:def:crs:EPSG::32631\""),
              std::string::npos);
    // GDAL takes the contours as UTM and reprojects them to finite degrees near 3 E, 52 N.
    const CommandOutput wgs =
        RunCommand("ogr2ogr -t_srs EPSG:4326 -f CSV -lco GEOMETRY=AS_WKT /vsistdout/ " +
                   Quoted(Path("c.geojson")));
    ASSERT_EQ(wgs.status, 0) << wgs.out;
    // Easting 500000 is the zone's central meridian, 3 E, and the samples reach 4000 m east of it,
    // about 0.06 degrees at this latitude. Longitudes therefore begin with 3.0, and the match also
    // shows that longitude comes first.
    EXPECT_NE(wgs.out.find("LINESTRING (3.0"), std::string::npos) << wgs.out.substr(0, 300);
    EXPECT_EQ(wgs.out.find("inf"), std::string::npos);
}

TEST_F(CrsTest, InputSystemsPassOnAndTwoDifferentOnesAreRefused) {
    ASSERT_EQ(Run({"grid", "utm.csv", "--step", "250", "--crs", "EPSG:32631", "-q", "-o", "g.tif"})
                  .status,
              0);
    // Repeating the input's own system is no conflict and must succeed.
    ASSERT_EQ(Run({"contour", "g.tif", "--crs", "EPSG:32631", "-q", "-o", "same.geojson"}).status,
              0);
    const RunResult other = Run({"contour", "g.tif", "--crs", "EPSG:32632", "-o", "c.geojson"});
    // Status 1 goes with a conflict found in the input's content, status 2 below with an option
    // value that is unusable in itself.
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("g.tif is in WGS 84 / UTM zone 31N (EPSG:32631), --crs gives WGS 84 "
                             "/ UTM zone 32N (EPSG:32632)"),
              std::string::npos)
        << other.err;
    // A refusal must come before the output is created.
    EXPECT_FALSE(std::filesystem::exists(Path("c.geojson")));
    const RunResult unknown =
        Run({"grid", "utm.csv", "--step", "250", "--crs", "EPSG:99999", "-o", "g.grd"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("--crs EPSG:99999: GDAL does not read it"), std::string::npos)
        << unknown.err;
}

TEST_F(CrsTest, DegreesAreWarnedAbout) {
    File("lonlat.csv", "2.1,51.2,10\n2.9,51.3,12\n2.5,51.9,11\n2.2,51.7,14\n");
    // Runs once with no system and once with a geographic one: naming EPSG:4326 does not silence
    // the warning, and neither does -q.
    for (const std::vector<std::string>& crs :
         {std::vector<std::string>{}, std::vector<std::string>{"--crs", "EPSG:4326"}}) {
        std::vector<std::string> arguments = {"grid", "lonlat.csv", "--step", "0.05",
                                              "-q",   "-o",         "g.grd"};
        arguments.insert(arguments.end(), crs.begin(), crs.end());
        const RunResult r = Run(arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("look like degrees of longitude and latitude"), std::string::npos)
            << r.err;
    }
    // The counterpart: projected coordinates in metres must not set off the warning.
    const RunResult projected =
        Run({"grid", "utm.csv", "--step", "250", "--crs", "EPSG:32631", "-q", "-o", "g.grd"});
    EXPECT_EQ(projected.err.find("degrees"), std::string::npos) << projected.err;
}

TEST_F(CrsTest, ContoursGoToGeoPackageAndShapefileWithTheirSystem) {
    ASSERT_EQ(Run({"grid", "utm.csv", "--step", "250", "--crs", "EPSG:32631", "-q", "-o", "g.tif"})
                  .status,
              0);
    // The same interval is used for all three formats, so the GeoJSON features give the count
    // expected of the other two.
    ASSERT_EQ(Run({"contour", "g.tif", "--interval", "5", "-q", "-o", "c.geojson"}).status, 0);
    const std::string geojson = ReadBytes(Path("c.geojson"));
    std::size_t features = 0;
    // The closing quote in the pattern keeps "FeatureCollection" from being counted, and ++at
    // moves past the match just found so that the search goes forward.
    for (std::size_t at = 0; (at = geojson.find("\"type\":\"Feature\"", at)) != std::string::npos;
         ++at) {
        ++features;
    }
    // Guards against a comparison of empty or nearly empty outputs.
    ASSERT_GT(features, 3u);
    for (const char* out : {"c.gpkg", "c.shp"}) {
        SCOPED_TRACE(out);
        const RunResult r = Run({"contour", "g.tif", "--interval", "5", "-q", "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        const CommandOutput info = RunCommand("ogrinfo -so -al " + Quoted(Path(out)), false);
        EXPECT_NE(info.out.find("Feature Count: " + std::to_string(features)), std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find("level: Real"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("32631"), std::string::npos);
    }
    // A shapefile keeps its attributes, here the level, in a separate .dbf table.
    EXPECT_TRUE(std::filesystem::exists(Path("c.dbf")));
    EXPECT_TRUE(HiddenFiles().empty());
}

}  // namespace
}  // namespace varo_test
