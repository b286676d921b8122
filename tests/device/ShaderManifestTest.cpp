#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "device/ShaderManifest.h"

namespace {

size_t CountNamed(const std::string& name) {
    const auto& entries = RegisteredShaderPrograms();
    return std::count_if(entries.begin(), entries.end(), [&](const ShaderManifestEntry& e) { return e.name == name; });
}

}  // namespace

// Two passes building the same shared program must not make the offline compiler write it twice,
// while other entry points of the same file stay separate programs.
TEST(ShaderManifest, ListsEachProgramOnceAndKeepsOtherEntryPointsOfTheSameFile) {
    ShaderEntryPoints ps;
    ps.vertex = "VS";
    ps.pixel = "PS";
    RegisterShaderProgram({"manifestTestProgram", ps});
    RegisterShaderProgram({"manifestTestProgram", ps});
    EXPECT_EQ(CountNamed("manifestTestProgram"), 1u);

    ShaderEntryPoints depth = ps;
    depth.pixel = "PSDepth";
    RegisterShaderProgram({"manifestTestProgram", depth});
    EXPECT_EQ(CountNamed("manifestTestProgram"), 2u);

    ShaderEntryPoints withGeometry = ps;
    withGeometry.geometry = "GS";
    RegisterShaderProgram({"manifestTestProgram", withGeometry});
    EXPECT_EQ(CountNamed("manifestTestProgram"), 3u);
}
