/*
 * Runs the built quolm-tool executable as a child process and checks what it prints. One test
 * writes a small scene graph as JSON, builds it, then evaluates the camera operator at two times
 * with --context. The output is read as one JSON object per line, each holding that time's camera,
 * world transforms, attractors and colliders. The other test checks that the listed operator types
 * include the scene types. Tool captures standard output and error together and hands back the
 * exit code through its status argument.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

std::string Tool(const std::string& args, int& status) {
    // 2>&1 folds the tool's error output into the captured text, so assertion messages show it.
    const std::string command = std::string(QUOLM_BINARY_DIR) + "/quolm-tool " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    // If popen fails, the output is empty and status keeps whatever value the caller set.
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int raw = pclose(pipe);
    // Only a normal exit gives its exit code; a child ended by a signal reports -1.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

}  // namespace

// The graph chains Time into the Attractor's Position.x, groups the attractor with a sphere-type
// collider, lifts the group 5 along Y with a Transform and views it through a TargetCamera.
TEST(EvalContext, PrintsCameraTransformsAndFrameListsPerTime) {
    const std::string source = std::string(QUOLM_BINARY_DIR) + "/scene_context.json";
    const std::string built = std::string(QUOLM_BINARY_DIR) + "/scene_context.opr_b";
    std::ofstream(source) << R"({"graphs": [{"id": 1, "name": "scene",
        "operators": [{"id": 2, "type": "TargetCamera", "values": {"Yaw": 90, "FOV": 90}},
                      {"id": 3, "type": "Transform", "values": {"Position.Y": 5}},
                      {"id": 4, "type": "Group"},
                      {"id": 5, "type": "Attractor"},
                      {"id": 6, "type": "Collider", "values": {"Type": 1, "Radius": 0.1}},
                      {"id": 7, "type": "Time"}],
        "connections": [{"source": 3, "output": "OutScene", "target": 2, "input": "InScene"},
                        {"source": 4, "output": "OutScene", "target": 3, "input": "InScene"},
                        {"source": 5, "output": "SceneOut", "target": 4, "input": "InScene", "order": 0},
                        {"source": 6, "output": "SceneOut", "target": 4, "input": "InScene", "order": 1},
                        {"source": 7, "output": "FloatOut", "target": 5, "input": "Position.x"}]}],
        "tracks": []})";
    int status = -1;
    // The comma expression runs the build first and then compares the status it left, since Tool
    // returns the text.
    ASSERT_EQ((Tool("build " + source + " " + built, status), status), 0);
    // --time 1 2 asks for two evaluations, one output line each.
    const std::string out = Tool("eval " + built + " --graph 1 --operator 2 --time 1 2 --context", status);
    ASSERT_EQ(status, 0) << out;

    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const nlohmann::json j = nlohmann::json::parse(line);
        // Line n belongs to time n + 1, so the times read are 1 and 2.
        const float t = float(count + 1);
        EXPECT_EQ(j["time"], t);
        // The camera operator's own value is null; the data checked lives in the context sections.
        EXPECT_TRUE(j["value"].is_null());
        const auto& camera = j["camera"];
        // Yaw 90: eye (-1, 0, 0) looking along +X; 90 degrees: cotangent 1, 16:9.
        EXPECT_NEAR(float(camera["matrix"][12]), -1.0f, 1e-6f);
        EXPECT_NEAR(float(camera["matrix"][8]), 1.0f, 1e-6f);
        EXPECT_EQ(camera["matrix"], camera["previous"]);
        // A cotangent of 1 divided by the 16:9 aspect ratio gives 9 / 16 = 0.5625.
        EXPECT_NEAR(float(camera["projection"][0]), 0.5625f, 1e-6f);
        EXPECT_NEAR(float(camera["projection"][5]), 1.0f, 1e-6f);
        // Element 11 of 1 copies view z into w for the perspective divide.
        EXPECT_EQ(camera["projection"][11], 1);
        EXPECT_EQ(float(camera["near"]), 0.1f);
        EXPECT_EQ(camera["far"], 2048);
        EXPECT_EQ(camera["fov"], 90);
        // The transform is restored by the time the camera returns.
        EXPECT_EQ(j["world"], nlohmann::json({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
        EXPECT_EQ(j["previousWorld"], j["world"]);
        // Only this time's records: the context is reset before each time.
        ASSERT_EQ(j["attractors"].size(), 1u);
        const auto& a = j["attractors"][0];
        // x follows the Time input, so it equals t; y is 5 from the Transform.
        EXPECT_EQ(a["position"], nlohmann::json({t, 5, 0}));
        // The previous position's x is compared as the float t - 0.001, so the value printed for t
        // = 1 must read back as that float.
        EXPECT_EQ(float(a["previousPosition"][0]), t - 0.001f);
        // The Attractor sets no values, so radius 10 is what the operator gives when none is set.
        EXPECT_EQ(a["radius"], 10);
        ASSERT_EQ(j["colliders"].size(), 1u);
        EXPECT_EQ(j["colliders"][0]["shape"], 1);
        // The collider is not fed by Time, so only the Transform's Y of 5 shows in its position.
        EXPECT_EQ(j["colliders"][0]["position"], nlohmann::json({0, 5, 0}));
        ++count;
    }
    // Exactly two lines: one per requested time.
    EXPECT_EQ(count, 2);
    // Shortest text that reads back to the same float.
    EXPECT_NE(out.find("\"radius\":0.1}"), std::string::npos) << out;
    EXPECT_NE(out.find("\"previousPosition\":[0.999,5,0]"), std::string::npos) << out;
}

// The types command prints one line per registered operator type.
TEST(EvalContext, SceneTypesAreRegistered) {
    int status = -1;
    const std::string out = Tool("types", status);
    ASSERT_EQ(status, 0);
    // Each expected line includes its newline, so a match cannot end inside a longer line.
    for (const char* line : {"Camera CameraOp Render OutScene\n", "TargetCamera TargetCameraOp Render OutScene\n",
                             "ImageCamera ImageCameraOp Image OutImage\n",
                             "ImageTargetCam ImageTargetCameraOp Image OutScene\n",
                             "ImageOrthoTargetCam ImageOrthoTargetCameraOp Image OutScene\n",
                             "ImageCameraBlend ImageCameraBlendOp Image OutScene\n", "Group GroupOp Group OutScene\n",
                             "Transform TransformOp Render OutScene\n", "Repeat RepeatOp Render OutScene\n",
                             "Replicate ReplicateOp Render OutScene\n", "Attractor AttractorOp Render SceneOut\n",
                             "Collider ColliderOp Render SceneOut\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
}
