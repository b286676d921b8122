// The committed assets are exactly what the generator makes: regenerating changes no byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "AssetFilesTest.h"
#include "AssetGenerator.h"
#include "TestScratch.h"

namespace {

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(AssetRegeneration, GivesTheCommittedBytes) {
    const std::string root = TestScratch() + "regenerated";
    std::string error;
    std::vector<std::string> written;
    ASSERT_TRUE(GenerateAssets(root, error, &written)) << error;
    EXPECT_EQ(written, GeneratedAssetPaths());

    size_t total = 0;
    for (const std::string& path : GeneratedAssetPaths()) {
        const std::vector<char> fresh = ReadAll(root + "/" + path);
        const std::vector<char> committed = ReadAll(CommittedAsset(path));
        ASSERT_FALSE(committed.empty()) << path << " is not committed (run ./build/quolm-assets .)";
        ASSERT_EQ(fresh.size(), committed.size()) << "first differing file: " << path;
        const auto mismatch = std::mismatch(fresh.begin(), fresh.end(), committed.begin());
        ASSERT_TRUE(mismatch.first == fresh.end())
            << "first differing file: " << path << " at byte " << (mismatch.first - fresh.begin());
        total += committed.size();
    }
    // The repository carries these files; keep them modest.
    EXPECT_LT(total, size_t(12) << 20);
}

TEST(AssetRegeneration, ReportsAnUnwritableRoot) {
    const std::string blocker = TestScratch() + "not-a-folder";
    std::ofstream(blocker) << "x";
    std::string error;
    EXPECT_FALSE(GenerateAssets(blocker, error));
    EXPECT_NE(error.find("not-a-folder"), std::string::npos) << error;
}

}  // namespace
