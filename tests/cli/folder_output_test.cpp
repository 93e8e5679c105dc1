// The map folder's commit: a new folder appears whole with its missing parents, an existing one
// is swapped whole with the user's own files carried over, and a crash at any step of the
// commit leaves the folder all old or all new; a run that never commits leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "folder_output.h"
#include "support/bytes.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct Crash : std::runtime_error {
    Crash() : std::runtime_error("crash") {}
};

void WriteMap(varo_cli::FolderOutput& folder, const std::string& version) {
    for (const char* name : {"map.svg", "grid.grd", "contours.geojson"}) {
        varo_test::WriteBytes(folder.TempFolder() / name, version + " " + name);
    }
}

// "old", "new" or what else the folder holds, for the map's three files.
std::string VersionOf(const fs::path& folder) {
    std::string seen;
    for (const char* name : {"map.svg", "grid.grd", "contours.geojson"}) {
        const fs::path file = folder / name;
        const std::string text = fs::exists(file) ? varo_test::ReadBytes(file) : "missing";
        const std::string version = text.substr(0, text.find(' '));
        if (!seen.empty() && seen != version) {
            return "mixed";
        }
        seen = version;
    }
    return seen;
}

std::vector<std::string> Hidden(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string()[0] == '.') {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

TEST(FolderOutput, ANewFolderAppearsWholeWithItsParents) {
    varo_test::ScratchFolder scratch;
    const fs::path target = scratch.path("a/b/map");
    {
        varo_cli::FolderOutput folder(target);
        WriteMap(folder, "new");
        EXPECT_FALSE(fs::exists(scratch.path("a")));
        folder.Commit();
    }
    EXPECT_EQ(VersionOf(target), "new");
    EXPECT_TRUE(Hidden(scratch.root()).empty());
    // Never committed: nothing stays, not even the parents.
    {
        varo_cli::FolderOutput folder(scratch.path("c/d/map"));
        WriteMap(folder, "new");
    }
    EXPECT_FALSE(fs::exists(scratch.path("c")));
    EXPECT_TRUE(Hidden(scratch.root()).empty());
}

TEST(FolderOutput, ACrashAtAnyStepLeavesTheFolderAllOldOrAllNew) {
    for (const char* crashAt : {"carried", "exchanged", "removed old", ""}) {
        SCOPED_TRACE(crashAt);
        varo_test::ScratchFolder scratch;
        const fs::path target = scratch.path("map");
        fs::create_directory(target);
        for (const char* name : {"map.svg", "grid.grd", "contours.geojson"}) {
            varo_test::WriteBytes(target / name, std::string("old ") + name);
        }
        varo_test::WriteBytes(target / "notes.txt", "the user's own");
        std::vector<std::string> steps;
        try {
            varo_cli::FolderOutput folder(target);
            WriteMap(folder, "new");
            folder.Commit([&](const char* step) {
                steps.push_back(step);
                if (std::string(step) == crashAt) {
                    throw Crash();
                }
            });
        } catch (const Crash&) {
        }
        const std::string version = VersionOf(target);
        EXPECT_TRUE(version == "old" || version == "new") << version;
        EXPECT_EQ(version, steps.size() <= 1 ? "old" : "new");
        EXPECT_EQ(varo_test::ReadBytes(target / "notes.txt"), "the user's own");
        if (*crashAt == '\0') {
            EXPECT_EQ(steps, (std::vector<std::string>{"carried", "exchanged", "removed old"}));
            EXPECT_TRUE(Hidden(scratch.root()).empty());
        }
    }
}

TEST(FolderOutput, RefusesAFileAndAFileAsParent) {
    varo_test::ScratchFolder scratch;
    varo_test::WriteBytes(scratch.path("file"), "x");
    EXPECT_THROW(varo_cli::FolderOutput(scratch.path("file")), std::runtime_error);
    EXPECT_THROW(varo_cli::FolderOutput(scratch.path("file/map")), std::runtime_error);
}

}  // namespace
