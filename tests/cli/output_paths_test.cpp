// Where outputs land: an output that is an input file (by name or through a link) is refused
// before anything is read; an output that is a symbolic link is written through to its target,
// which keeps its permissions, as a replaced file does; temporaries that a killed run left
// behind are removed by the next run of the same output, those of live processes are not.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace varo_test {
namespace {

class OutputPathsTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        samples_ = File("s.csv", PlaneSamples(10, 100.0));
    }
    std::vector<std::string> Grid(const std::string& output) const {
        return {"grid", "s.csv", "--step", "10", "-q", "-o", output};
    }
    static mode_t Mode(const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    std::string samples_;
};

TEST_F(OutputPathsTest, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
    // Sample and border files may carry any name; these carry the grid's.
    File("s.grd", PlaneSamples(10, 100.0));
    File("b.grd", "0,0\n100,0\n100,100\n0,100\n");
    std::filesystem::create_symlink(Path("s.grd"), Path("alias.grd"));
    const std::vector<std::vector<std::string>> runs = {
        {"grid", "s.grd", "--step", "10", "-o", "s.grd"},
        {"grid", "s.grd", "--step", "10", "-o", "alias.grd"},
        {"grid", "s.csv", "--step", "10", "--border", "b.grd", "-o", "b.grd"},
        {"sample", "missing.dfg", "s.csv", "-o", "s.csv"},
    };
    for (const auto& arguments : runs) {
        const RunResult result = Run(arguments);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find("is the input file"), std::string::npos) << result.err;
    }
    EXPECT_EQ(ReadBytes(Path("s.grd")), PlaneSamples(10, 100.0));
    EXPECT_EQ(ReadBytes(Path("b.grd")), "0,0\n100,0\n100,100\n0,100\n");
    EXPECT_TRUE(std::filesystem::is_symlink(Path("alias.grd")));
}

TEST_F(OutputPathsTest, LinksAreWrittenThroughAndPermissionsKept) {
    std::filesystem::create_directory(Path("store"));
    File("store/top.grd", "old\n");
    chmod(Path("store/top.grd").c_str(), 0640);
    std::filesystem::create_symlink("store/top.grd", Path("top.grd"));
    ASSERT_EQ(Run(Grid("top.grd")).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("top.grd")));
    EXPECT_EQ(ReadBytes(Path("store/top.grd")).rfind("DSAA", 0), 0u);
    EXPECT_EQ(Mode(Path("store/top.grd")), 0640u);
    // A plain file replaced keeps its mode too.
    File("plain.grd", "old\n");
    chmod(Path("plain.grd").c_str(), 0600);
    ASSERT_EQ(Run(Grid("plain.grd")).status, 0);
    EXPECT_EQ(Mode(Path("plain.grd")), 0600u);
    EXPECT_TRUE(HiddenFiles().empty());
}

TEST_F(OutputPathsTest, StaleTemporariesOfDeadProcessesAreRemoved) {
    // A process id that no process holds now: a child that has ended.
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(kill(child, 0), -1);
    const std::string dead = ".g.grd.varo-" + std::to_string(child) + "-a1b2c3";
    const std::string alive = ".g.grd.varo-" + std::to_string(getpid()) + "-d4e5f6";
    const std::string other = ".h.grd.varo-" + std::to_string(child) + "-g7h8i9";
    for (const std::string& name : {dead, alive, other}) {
        File(name, "partial");
    }
    ASSERT_EQ(Run(Grid("g.grd")).status, 0);
    EXPECT_FALSE(std::filesystem::exists(Path(dead)));
    EXPECT_TRUE(std::filesystem::exists(Path(alive)));
    EXPECT_TRUE(std::filesystem::exists(Path(other)));

    // A shapefile's parts, staged under the name of the .shp's temporary.
    const std::string staged = ".c.shp.varo-" + std::to_string(child) + "-j1k2l3";
    for (const std::string& name : {staged, staged + ".shp", staged + ".dbf", staged + ".prj"}) {
        File(name, "partial");
    }
    ASSERT_EQ(Run(Grid("g.dfg")).status, 0);
    ASSERT_EQ(Run({"contour", "g.dfg", "-q", "-o", "c.shp"}).status, 0);
    for (const std::string& name : {staged, staged + ".shp", staged + ".dbf", staged + ".prj"}) {
        EXPECT_FALSE(std::filesystem::exists(Path(name))) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(Path("c.dbf")));
}

}  // namespace
}  // namespace varo_test
