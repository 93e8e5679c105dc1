// The tool's inputs as users bring them: sample text with any separator and a header whose names
// pick the columns (or --columns, --x/--y/--z), point layers through GDAL, borders with a header
// or from a polygon layer, fault text with blanks, names and GMT segments, and the border and
// fault GeoJSON that varo map writes read back. Each reading is checked against the grid the
// plain x,y,z, x,y and PLINE files of the same numbers give, byte for byte.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace varo_test {
namespace {

constexpr int kSide = 8;  // samples per side of the lattice

struct Row {
    double x, y, cadmium, zinc;
};

// A jittered lattice over [0, 1000]^2; zinc steps up by 40 east of x = 300.
std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i) {
            const double x = (i + 0.5 + 0.2 * ((i * 7 + j * 3) % 5 - 2) / 2.0) * 1000.0 / kSide;
            const double y = (j + 0.5 + 0.2 * ((i * 2 + j * 5) % 5 - 2) / 2.0) * 1000.0 / kSide;
            rows.push_back(
                {x, y, 1.0 + x / 1000.0, 100.0 + 0.2 * x + 0.1 * y + (x > 300 ? 40 : 0)});
        }
    }
    return rows;
}

// A number as the tables write it: two decimals.
std::string F(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The rows as text, one line per row as `line` writes it; `decimalComma` writes the decimal
// points as commas.
template <typename Line>
std::string Table(const std::string& header, Line line, bool decimalComma = false) {
    std::string text = header.empty() ? "" : header + "\n";
    for (const Row& r : Rows()) {
        std::string s = line(r);
        if (decimalComma) {
            for (char& c : s) {
                c = c == '.' ? ',' : c;
            }
        }
        text += s + "\n";
    }
    return text;
}

// x, y and zinc between the separator.
std::string Zinc(const Row& r, const std::string& separator) {
    return F(r.x) + separator + F(r.y) + separator + F(r.zinc);
}

const std::string kFaults = "PLINE\n250,50\n300,500\n350,950\nPLINE\n600,100\n700,900\n";
const std::string kBorderA = "100,100\n600,100\n600,600\n100,600\n";
const std::string kBorderB = "0,0\n1000,0\n1000,1000\n0,1000\n";

class InputFormatsTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        File("zinc.csv", Table("", [](const Row& r) { return Zinc(r, ","); }));
        File("cadmium.csv",
             Table("", [](const Row& r) { return F(r.x) + "," + F(r.y) + "," + F(r.cadmium); }));
        File("meuse.csv", Table("\"x\",\"y\",\"cadmium\",\"zinc\",\"landuse\"", [](const Row& r) {
                 return F(r.x) + "," + F(r.y) + "," + F(r.cadmium) + "," + F(r.zinc) + ",\"Ah\"";
             }));
        File("faults.txt", kFaults);
        File("a.csv", kBorderA);
        File("b.csv", kBorderB);
    }
    // The DFG of varo grid over 0..1000 with step 50; empty when the run failed.
    std::string Grid(const std::vector<std::string>& options, RunResult* result = nullptr) {
        std::vector<std::string> arguments = {"grid"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        for (const char* tail : {"--step", "50", "-o", "out.dfg"}) {
            arguments.push_back(tail);
        }
        std::filesystem::remove(Path("out.dfg"));
        const RunResult r = Run(arguments);
        if (result != nullptr) {
            *result = r;
        }
        return r.status == 0 ? ReadBytes(Path("out.dfg")) : std::string();
    }
    static bool HavePlugin() { return std::string(VARO_GDAL_PLUGIN_PATH).size() > 0; }
};

TEST_F(InputFormatsTest, SampleTextWithAnySeparatorAndHeader) {
    const std::string zinc = Grid({"zinc.csv", "--extent", "0,1000,0,1000"});
    const std::string cadmium = Grid({"cadmium.csv", "--extent", "0,1000,0,1000"});
    ASSERT_FALSE(zinc.empty());
    ASSERT_NE(zinc, cadmium);
    const struct {
        std::string name;
        std::string file;
        std::string text;
        std::vector<std::string> options;
        std::string description;  // on stdout; empty: none
        std::vector<std::string> warnings;
        const std::string* expected;
    } cases[] = {
        {"semicolons, decimal commas, header",
         "semi.csv",
         Table(
             "x;y;zinc", [](const Row& r) { return Zinc(r, ";"); }, true),
         {},
         "semi.csv: 64 samples, semicolon-separated (decimal commas read), columns x, y, zinc",
         {},
         &zinc},
        {"semicolons with a note among the first lines",
         "note.csv",
         [] {
             std::string rows = Table("", [](const Row& r) { return Zinc(r, ";"); });
             return "x;y;zinc\n" + rows.insert(rows.find('\n') + 1, "provisional values\n");
         }(),
         {},
         "note.csv: 64 samples, semicolon-separated, columns x, y, zinc",
         {"warning: note.csv: 1 line is not a sample (first at line 3), skipped"},
         &zinc},
        {"tabs",
         "tabs.txt",
         Table("", [](const Row& r) { return Zinc(r, "\t"); }),
         {},
         "tab-separated, columns 1, 2, 3",
         {},
         &zinc},
        {"blanks, header in capitals",
         "blanks.dat",
         Table("X  Y  Z", [](const Row& r) { return "  " + Zinc(r, "   "); }),
         {},
         "whitespace-separated, columns X, Y, Z",
         {},
         &zinc},
        {"header names picked by --z",
         "meuse.csv",
         "",
         {"--z", "zinc"},
         "meuse.csv: 64 samples, comma-separated, columns x, y, zinc",
         {},
         &zinc},
        {"the first three columns, named in a warning",
         "meuse.csv",
         "",
         {},
         "",
         {"warning: meuse.csv: 5 columns, none named z: took x, y, cadmium as x, y, z; pick "
          "others with --z NAME or --columns X,Y,Z"},
         &cadmium},
        {"--columns by number",
         "numbers.csv",
         Table("", [](const Row& r) { return "7," + Zinc(r, ",") + ",0"; }),
         {"--columns", "2,3,4"},
         "columns 2, 3, 4",
         {},
         &zinc},
        {"--columns by name, easting before northing",
         "east.csv",
         Table("id;Northing;Easting;zinc",
               [](const Row& r) { return "1;" + F(r.y) + ";" + F(r.x) + ";" + F(r.zinc); }),
         {"--columns", "easting,NORTHING,zinc"},
         "columns Easting, Northing, zinc",
         {},
         &zinc},
        {"a header over plain x,y,z lines, read by the library's reader",
         "plain.csv",
         Table("x,y,z", [](const Row& r) { return Zinc(r, ","); }),
         {},
         "",
         {},
         &zinc},
        {"easting and northing found without options",
         "east3.csv",
         Table("Northing,Easting,zinc",
               [](const Row& r) { return F(r.y) + "," + F(r.x) + "," + F(r.zinc); }),
         {},
         "columns Easting, Northing, zinc",
         {},
         &zinc},
    };
    for (const auto& c : cases) {
        if (!c.text.empty()) {
            File(c.file, c.text);
        }
        std::vector<std::string> options = {c.file, "--extent", "0,1000,0,1000"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult r;
        EXPECT_EQ(Grid(options, &r), *c.expected) << c.name << ": " << r.err;
        if (c.description.empty()) {
            EXPECT_EQ(Lines(r.out).size(), 1u) << c.name << ": " << r.out;
        } else {
            ASSERT_EQ(Lines(r.out).size(), 2u) << c.name << ": " << r.out;
            EXPECT_NE(Lines(r.out)[0].find(c.description), std::string::npos)
                << c.name << ": " << r.out;
        }
        EXPECT_EQ(Lines(r.err).size(), c.warnings.size()) << c.name << ": " << r.err;
        for (const std::string& warning : c.warnings) {
            EXPECT_NE(r.err.find(warning), std::string::npos) << c.name << ": " << r.err;
        }
    }
}

TEST_F(InputFormatsTest, ColumnsThatAreNotThereAreRefused) {
    File("tabs.txt", Table("", [](const Row& r) { return Zinc(r, "\t"); }));
    const struct {
        std::string name;
        std::vector<std::string> options;
        std::string expected;
        int status;
    } cases[] = {
        {"no such name",
         {"meuse.csv", "--z", "lead"},
         "meuse.csv: --z lead: no such column in the header (line 1: x, y, cadmium, zinc, "
         "landuse)",
         1},
        {"number beyond the columns",
         {"meuse.csv", "--columns", "1,2,9"},
         "meuse.csv: --columns 9: the file has 5 columns",
         1},
        {"a name without a header",
         {"tabs.txt", "--z", "zinc"},
         "tabs.txt: --z zinc: the file has no header line to find that name in; give the "
         "column's number (1 to 3)",
         1},
        {"a column without numbers",
         {"meuse.csv", "--z", "landuse"},
         "meuse.csv: 0 samples found, at least 3 are needed (read as comma-separated, columns "
         "x, y, landuse)",
         1},
        {"--columns beside --z",
         {"meuse.csv", "--columns", "1,2,4", "--z", "zinc"},
         "give --columns X,Y,Z or --x, --y and --z, not both",
         2},
        {"two columns", {"meuse.csv", "--columns", "x,y"}, "--columns x,y: expected the three", 2},
        {"a filter for a text border",
         {"zinc.csv", "--border", "a.csv", "--border-where", "name = 'A'"},
         "--border-where applies to a polygon layer",
         2},
    };
    for (const auto& c : cases) {
        RunResult r;
        EXPECT_TRUE(Grid(c.options, &r).empty()) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.dfg"))) << c.name;
    }
}

TEST_F(InputFormatsTest, BorderTextWithHeaderAndSeparators) {
    const std::string plain = Grid({"zinc.csv", "--border", "a.csv"});
    ASSERT_FALSE(plain.empty());
    ASSERT_NE(plain, Grid({"zinc.csv", "--border", "b.csv"}));
    const struct {
        std::string name;
        std::string text;
    } cases[] = {
        {"header", "x,y\n" + kBorderA},
        {"semicolons and a header", "X;Y\n100;100\n600;100\n600,0;600\n100;600,0\n"},
        {"tabs", "100\t100\n600\t100\n600\t600\n100\t600\n"},
        {"header naming easting and northing, other columns",
         "id northing easting\n1 100 100\n2 100 600\n3 600 600\n4 600 100\n"},
    };
    for (const auto& c : cases) {
        File("border.txt", c.text);
        RunResult r;
        EXPECT_EQ(Grid({"zinc.csv", "--border", "border.txt"}, &r), plain)
            << c.name << ": " << r.err;
        EXPECT_TRUE(r.err.empty()) << c.name << ": " << r.err;
    }
}

TEST_F(InputFormatsTest, FaultTextWithBlanksNamesAndGmtSegments) {
    const std::vector<std::string> base = {"zinc.csv", "--extent", "0,1000,0,1000", "--faults"};
    const auto with = [&](const std::string& file) {
        std::vector<std::string> options = base;
        options.push_back(file);
        return options;
    };
    const std::string plain = Grid(with("faults.txt"));
    ASSERT_FALSE(plain.empty());
    ASSERT_NE(plain, Grid({"zinc.csv", "--extent", "0,1000,0,1000"}));
    const struct {
        std::string name;
        std::string text;
        std::vector<std::string> warnings;
    } cases[] = {
        {"blanks and names",
         "PLINE Main\n250 50\n300  500\n350\t950\nPline.East\n600 100\n700 900\n",
         {}},
        {"GMT segments with names and comments",
         "# two faults\n> -L\"Main\"\n250 50\n300 500\n350 950\n> East -Z3\n600\t100\n700 900\n",
         {}},
        {"GMT without a first header", "250 50\n300 500\n350 950\n>\n600 100\n700 900\n", {}},
        {"a '#' line inside a fault",
         "PLINE Main\n250,50\n# checked 2024\n300,500\n350,950\nPLINE\n600,100\n700,900\n",
         {"warning: f.txt:3: not a vertex (x,y or x y) of fault 'Main', skipped: '# checked "
          "2024'"}},
        {"a fault of one vertex",
         "PLINE\n250,50\n300,500\n350,950\nPLINE lone\n5,5\nPLINE\n600,100\n700,900\n",
         {"warning: f.txt:5: fault 'lone' has 1 vertex, at least 2 are needed; left out"}},
    };
    for (const auto& c : cases) {
        File("f.txt", c.text);
        RunResult r;
        EXPECT_EQ(Grid(with("f.txt"), &r), plain) << c.name << ": " << r.err;
        EXPECT_EQ(Lines(r.err).size(), c.warnings.size()) << c.name << ": " << r.err;
        for (const std::string& warning : c.warnings) {
            EXPECT_NE(r.err.find(warning), std::string::npos) << c.name << ": " << r.err;
        }
    }
}

TEST_F(InputFormatsTest, MapOutputsReadBackAsBorderAndFaults) {
    if (!HavePlugin()) {
        GTEST_SKIP() << "this build has no GDAL plug-in (Debian libgdal-dev)";
    }
    File("named.txt",
         "PLINE Main\n250,50\n300,500\n350,950\n> not GMT here\nPLINE\n600,100\n"
         "700,900\n");
    const RunResult map = Run({"map", "zinc.csv", "--border", "b.csv", "--faults", "named.txt",
                               "--step", "50", "-q", "-o", "m"});
    ASSERT_EQ(map.status, 0) << map.err;
    const std::string faults = ReadBytes(Path("m/faults.geojson"));
    EXPECT_NE(faults.find("\"name\":\"Main\""), std::string::npos) << faults;
    EXPECT_NE(faults.find("\"name\":\"fault 2\""), std::string::npos) << faults;

    const std::string text = Grid({"zinc.csv", "--border", "b.csv", "--faults", "faults.txt"});
    ASSERT_FALSE(text.empty());
    RunResult r;
    EXPECT_EQ(
        Grid({"zinc.csv", "--border", "m/border.geojson", "--faults", "m/faults.geojson"}, &r),
        text)
        << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;

    // The map of the map's own layers writes the same fault layer again, names and all.
    const RunResult again = Run({"map", "zinc.csv", "--border", "m/border.geojson", "--faults",
                                 "m/faults.geojson", "--step", "50", "-q", "-o", "m2"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadBytes(Path("m2/faults.geojson")), faults);
    EXPECT_EQ(ReadBytes(Path("m2/grid.dfg")), ReadBytes(Path("m/grid.dfg")));

    // A map's system comes back with its border; without one, GeoJSON's implied WGS 84 does not
    // stand against projected coordinates.
    ASSERT_EQ(Run({"map", "zinc.csv", "--border", "b.csv", "--step", "50", "--crs", "EPSG:32631",
                   "-q", "-o", "utm"})
                  .status,
              0);
    EXPECT_FALSE(
        Grid({"zinc.csv", "--border", "m/border.geojson", "--crs", "EPSG:32632"}, &r).empty())
        << r.err;
    EXPECT_TRUE(
        Grid({"zinc.csv", "--border", "utm/border.geojson", "--crs", "EPSG:32632"}, &r).empty());
    EXPECT_NE(r.err.find("utm/border.geojson is in WGS 84 / UTM zone 31N (EPSG:32631), --crs "
                         "gives WGS 84 / UTM zone 32N (EPSG:32632)"),
              std::string::npos)
        << r.err;
}

TEST_F(InputFormatsTest, PolygonLayersAsBorders) {
    if (!HavePlugin()) {
        GTEST_SKIP() << "this build has no GDAL plug-in (Debian libgdal-dev)";
    }
    const auto polygon = [](const std::string& name, const std::string& ring) {
        return "{\"type\":\"Feature\",\"properties\":{\"name\":\"" + name +
               "\"},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[" + ring + "]}}";
    };
    const std::string a = "[[100,100],[600,100],[600,600],[100,600],[100,100]]";
    const std::string b = "[[0,0],[1000,0],[1000,1000],[0,1000],[0,0]]";
    File("licences.geojson", "{\"type\":\"FeatureCollection\",\"features\":[" +
                                 polygon("licence A", a) + "," + polygon("licence B", b) + "]}");
    File("lines.geojson",
         "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
         "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0,0],[5,5]]}}]}");
    const std::string gridA = Grid({"zinc.csv", "--border", "a.csv"});
    const std::string gridB = Grid({"zinc.csv", "--border", "b.csv"});
    ASSERT_NE(gridA, gridB);
    EXPECT_EQ(Grid({"zinc.csv", "--border", "licences.geojson"}), gridB) << "the largest polygon";
    EXPECT_EQ(
        Grid({"zinc.csv", "--border", "licences.geojson", "--border-where", "name = 'licence A'"}),
        gridA);
    const struct {
        std::string name;
        std::vector<std::string> options;
        std::string expected;
    } refusals[] = {
        {"a filter no feature passes",
         {"zinc.csv", "--border", "licences.geojson", "--border-where", "name = 'C'"},
         "licences.geojson: layer 'licences': no feature matches \"name = 'C'\""},
        {"a layer of lines as border",
         {"zinc.csv", "--border", "lines.geojson"},
         "lines.geojson: layer 'lines' holds no polygon (its geometries: LineString); a border "
         "comes from a layer of polygons"},
        {"a layer of polygons as samples",
         {"licences.geojson"},
         "licences.geojson: layer 'licences' holds Polygon geometries, not points"},
        {"a layer of polygons as faults",
         {"zinc.csv", "--faults", "licences.geojson"},
         "licences.geojson: layer 'licences' holds no line (its geometries: Polygon)"},
    };
    for (const auto& c : refusals) {
        RunResult r;
        EXPECT_TRUE(Grid(c.options, &r).empty()) << c.name;
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.dfg"))) << c.name;
    }
}

TEST_F(InputFormatsTest, PointLayersFromGeoPackage) {
    VARO_SKIP_WITHOUT_PROGRAMS("ogr2ogr") << "(Debian gdal-bin) GeoPackage samples skipped";
    File("tracks.csv", "WKT,depth\n\"LINESTRING (0 0,5 5)\",7.5\n");
    const CommandOutput made = RunCommand(
        "cd " + Quoted(Folder()) +
        " && ogr2ogr -f GPKG wells.gpkg meuse.csv -nln wells -a_srs EPSG:32631 -oo "
        "X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y -oo AUTODETECT_TYPE=YES"
        " && ogr2ogr -f GPKG tracks.gpkg tracks.csv -nln tracks -oo GEOM_POSSIBLE_NAMES=WKT");
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string zinc = Grid({"zinc.csv", "--extent", "0,1000,0,1000"});
    RunResult r;
    EXPECT_EQ(Grid({"wells.gpkg", "--z", "zinc", "--extent", "0,1000,0,1000"}, &r), zinc) << r.err;
    EXPECT_NE(r.out.find("wells.gpkg: 64 samples from layer 'wells' of the GeoPackage file, z "
                         "from field zinc"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Grid({"CSV:meuse.csv", "--z", "zinc", "--extent", "0,1000,0,1000"}, &r), zinc)
        << r.err;
    const struct {
        std::string name;
        std::vector<std::string> options;
        std::string expected;
    } refusals[] = {
        {"several numeric fields without --z",
         {"wells.gpkg"},
         "wells.gpkg: layer 'wells' has 4 numeric fields (x, y, cadmium, zinc); pick the one to "
         "grid with --z FIELD"},
        {"a field that is not there",
         {"wells.gpkg", "--z", "lead"},
         "wells.gpkg: layer 'wells' has no field 'lead' for z (its fields: x, y, cadmium, zinc, "
         "landuse)"},
        {"lines as samples",
         {"tracks.gpkg"},
         "tracks.gpkg: layer 'tracks' holds LineString geometries, not points"},
        {"the layer's system against --crs",
         {"wells.gpkg", "--z", "zinc", "--crs", "EPSG:32632"},
         "wells.gpkg is in WGS 84 / UTM zone 31N (EPSG:32631), --crs gives WGS 84 / UTM zone "
         "32N (EPSG:32632)"},
    };
    for (const auto& c : refusals) {
        EXPECT_TRUE(Grid(c.options, &r).empty()) << c.name;
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.dfg"))) << c.name;
    }
    // The layer's system reaches the outputs that carry one.
    ASSERT_EQ(
        Run({"grid", "wells.gpkg", "--z", "zinc", "--step", "50", "-q", "-o", "g.asc"}).status, 0);
    EXPECT_NE(ReadBytes(Path("g.prj")).find("UTM_Zone_31N"), std::string::npos);
}

}  // namespace
}  // namespace varo_test
