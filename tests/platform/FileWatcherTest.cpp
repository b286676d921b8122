#include <gtest/gtest.h>

#include "TestScratch.h"

#include <filesystem>
#include <fstream>

#include "platform/FileWatcher.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

}  // namespace

// Editors save through a temporary file and a rename; a burst is reported once it has settled,
// each file once, by the name it ends with; folders made later are watched too, hidden ones not.
TEST(FileWatcher, ReportsSettledBurstsOncePerFileIncludingNewFoldersButNotHiddenOnes) {
    const fs::path root = fs::path(TestScratch()) / "watcher";
    fs::create_directories(root / "shaders" / "common");
    fs::create_directories(root / ".git");
    FileWatcher watcher(1.0);
    std::string error;
    ASSERT_TRUE(watcher.Watch(root.string(), true, error)) << error;
    const std::string r = root.string();

    std::ofstream(root / "shaders" / "a.hlsl.tmp") << "one";
    fs::rename(root / "shaders" / "a.hlsl.tmp", root / "shaders" / "a.hlsl");
    std::ofstream(root / "shaders" / "common" / "b.hlsli") << "two";
    std::ofstream(root / "shaders" / "common" / "b.hlsli", std::ios::app) << "three";
    std::ofstream(root / ".git" / "index") << "ignored";
    // Still within the burst: nothing yet, however often asked.
    EXPECT_EQ(watcher.Changed(10.0), Names{});
    EXPECT_EQ(watcher.Changed(10.5), Names{});
    EXPECT_TRUE(watcher.Pending());
    EXPECT_EQ(watcher.Changed(11.5), (Names{r + "/shaders/a.hlsl", r + "/shaders/a.hlsl.tmp", r + "/shaders/common/b.hlsli"}));
    EXPECT_EQ(watcher.Changed(20.0), Names{});

    // A folder moved in with its files, and a file written in it once it is watched.
    fs::create_directories(root.parent_path() / "outside" / "textures");
    std::ofstream(root.parent_path() / "outside" / "textures" / "c.png") << "x";
    fs::rename(root.parent_path() / "outside" / "textures", root / "textures");
    EXPECT_EQ(watcher.Changed(30.0), Names{});
    std::ofstream(root / "textures" / "d.png") << "x";
    fs::remove(root / "shaders" / "a.hlsl");
    EXPECT_EQ(watcher.Changed(31.0), Names{});
    EXPECT_EQ(watcher.Changed(32.0), (Names{r + "/shaders/a.hlsl", r + "/textures/c.png", r + "/textures/d.png"}));

    // Not recursive: the folder's own files only.
    FileWatcher top(0.0);
    ASSERT_TRUE(top.Watch(r, false, error)) << error;
    std::ofstream(root / "demo.json") << "{}";
    std::ofstream(root / "shaders" / "d.hlsl") << "x";
    EXPECT_EQ(top.Changed(0.0), Names{r + "/demo.json"});

    FileWatcher missing;
    EXPECT_FALSE(missing.Watch(r + "/none", true, error));
    EXPECT_NE(error.find("none"), std::string::npos) << error;
}
