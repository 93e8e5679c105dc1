// Replays the gridding fuzz target on the inputs it once failed on (fuzz/corpus/gridding_fuzz/
// regression-*), so that the plain test suite catches them too: the octant search's parallel and
// literal node loops must agree bit for bit, and nothing may crash. A failed check aborts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/gridding_fuzz.cpp"

namespace {

TEST(GriddingFuzzRegression, KeptInputsPassTheTargetsChecks) {
    const std::filesystem::path corpus = std::filesystem::path(VARO_TEST_DATA_DIR) / ".." / ".." /
                                         "fuzz" / "corpus" / "gridding_fuzz";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().filename().string().rfind("regression-", 0) != 0) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++replayed;
    }
    EXPECT_GE(replayed, 1) << "no regression-* input in " << corpus;
}

}  // namespace
