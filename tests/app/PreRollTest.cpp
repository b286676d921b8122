#include <gtest/gtest.h>

#include "TestScratch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/Player.h"
#include "deferred/LightManager.h"
#include "device/DeviceFixture.h"
#include "document/HistoryPreRoll.h"
#include "document/ProductionSource.h"
#include "document/ProjectFile.h"

namespace {

// A gradient for the first second, then a scene whose cloth falls over a ball, a particle system
// rises beside it and a column of SPH fluid collapses, all from rest at the clip's start (1 s).
// Small and coarse: it is played through on a software GPU.
const char* kScene = R"({
  "music": "",
  "graphs": [
    {"id": 1, "name": "scene", "operators": [
      {"id": 2, "type": "Sphere", "name": "ball", "values": {"Details": 12}},
      {"id": 3, "type": "Transform", "name": "ball place",
       "values": {"Position.Y": 1.0, "Scale.X": 2, "Scale.Y": 2, "Scale.Z": 2}},
      {"id": 4, "type": "Collider", "name": "ball collider", "values": {"Type": 0, "Position.y": 1.0, "Radius": 1.05}},
      {"id": 5, "type": "Cloth", "name": "cloth",
       "values": {"Plane.Y": 2.5, "Plane W": 3.0, "Plane H": 3.0, "Plane W Divisions": 12,
                  "Plane H Divisions": 12, "Gravity.Y": -9.8, "Collide With Ground": 1, "Ground.Y": 0.0,
                  "Steps Per Second": 240}},
      {"id": 6, "type": "Material", "name": "cloth colour",
       "values": {"Color.R": 0.9, "Color.G": 0.3, "Color.B": 0.3, "Roughness": 0.8, "Metalness": 0.0}},
      {"id": 7, "type": "BoxEmitter", "name": "source",
       "values": {"SizeX": 1.0, "SizeY": 0.2, "SizeZ": 1.0, "MaxLifetime": 4, "Speed": 0.5, "SpawnRate": 300}},
      {"id": 8, "type": "ParticleRender", "name": "points",
       "values": {"Color.R": 1.0, "Color.G": 1.0, "Color.B": 0.6, "Size": 0.12}},
      {"id": 9, "type": "ParticleSystem", "name": "rising",
       "values": {"Gravity.X": 0, "Gravity.Y": 0.4, "PlaneHeight": -1}},
      {"id": 10, "type": "Transform", "name": "rising place", "values": {"Position.X": -2.2}},
      {"id": 11, "type": "SPH", "name": "fluid",
       "values": {"ParticleSize": 0.04, "Emissive.R": 0.1, "Emissive.G": 0.5, "Emissive.B": 1.0}},
      {"id": 12, "type": "Transform", "name": "fluid place",
       "values": {"Position.X": 1.2, "Position.Z": -1.0, "Scale.X": 1.5, "Scale.Y": 1.5, "Scale.Z": 1.5}},
      {"id": 13, "type": "Group", "name": "world"},
      {"id": 14, "type": "DirLight", "name": "sun",
       "values": {"Direction.X": -0.4, "Direction.Y": -0.7, "Direction.Z": 0.5,
                  "Color.R": 1.0, "Color.G": 0.95, "Color.B": 0.9, "Brightness": 2.5, "Cast Shadows": 0}},
      {"id": 15, "type": "TargetCamera", "name": "view",
       "values": {"Position.Y": 1.0, "CamOffset.Z": -7.0, "Pitch": 20, "FOV": 45, "zNear": 0.1, "zFar": 100}},
      {"id": 16, "type": "LightPass", "name": "light"}
    ], "connections": [
      {"source": 2, "output": "OutScene", "target": 3, "input": "InScene"},
      {"source": 4, "output": "SceneOut", "target": 5, "input": "Colliders"},
      {"source": 5, "output": "SceneOut", "target": 6, "input": "sceneIn"},
      {"source": 7, "output": "SceneOut", "target": 9, "input": "Emitter"},
      {"source": 8, "output": "SceneOut", "target": 9, "input": "Renderer"},
      {"source": 9, "output": "SceneOut", "target": 10, "input": "InScene"},
      {"source": 11, "output": "SceneOut", "target": 12, "input": "InScene"},
      {"source": 3, "output": "OutScene", "target": 13, "input": "InScene", "order": 0},
      {"source": 6, "output": "SceneOut", "target": 13, "input": "InScene", "order": 1},
      {"source": 10, "output": "OutScene", "target": 13, "input": "InScene", "order": 2},
      {"source": 12, "output": "OutScene", "target": 13, "input": "InScene", "order": 3},
      {"source": 13, "output": "OutScene", "target": 14, "input": "InScene"},
      {"source": 14, "output": "OutScene", "target": 15, "input": "InScene"},
      {"source": 15, "output": "OutScene", "target": 16, "input": "SceneIn"},
      {"source": 16, "output": "ImageOut", "target": 0, "input": "In", "order": 0}
    ]},
    {"id": 2, "name": "opening", "operators": [
      {"id": 2, "type": "Gradient", "name": "sky"}
    ], "connections": [
      {"source": 2, "output": "ImageOut", "target": 0, "input": "In", "order": 0}
    ]}
  ],
  "tracks": [
    [{"name": "opening", "graph": 2, "start": 0, "end": 1, "timeType": 0, "upstreamLinkType": 2},
     {"name": "scene", "graph": 1, "start": 1, "end": 60, "timeType": 0, "upstreamLinkType": 2}]
  ]
})";

constexpr double kClipStart = 1.0;
// Two seconds into the clip: long enough for every simulation to have moved far from rest, short
// enough for a software GPU (each frame steps 65,536 fluid particles).
constexpr double kTarget = kClipStart + 2.0;
constexpr long long kReplayed = 120;

class PreRollTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The light pass draws nothing without it (the player's services create it).
        if (!CurrentLightManager()) CreateLightManager(adapter());
    }

    std::string WriteScene() {
        Project project;
        std::string error;
        EXPECT_TRUE(BuildProjectFromSource(kScene, "preroll.json", project, error)) << error;
        const std::string path = TestScratch() + "quolm_preroll.opr_b";
        EXPECT_TRUE(SaveProjectFile(path, project, error)) << error;
        return path;
    }

    static PlayerOptions Capture(const std::string& path, double start) {
        PlayerOptions options;
        options.projectPath = path;
        options.drawProgress = false;
        options.music = false;
        options.fixedStep = true;
        options.startSeconds = start;
        return options;
    }

    std::vector<uint8_t> Shown() { return screen().ReadBackBuffer(); }

    // Mean absolute difference per colour channel, in 8-bit steps.
    static double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        if (a.size() != b.size() || a.empty()) return 1e9;
        double sum = 0.0;
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            if (i % 4 == 3) continue;
            sum += std::abs(int(a[i]) - int(b[i]));
            ++n;
        }
        return sum / double(n);
    }
};

}  // namespace

// Where a seek replays from: the earliest start of the active clips with a simulation, at most
// the cap before the target; a clip without history (the opening) needs none.
TEST_F(PreRollTest, TheReplayStartsAtTheSimulatingClipsStartWithinTheCap) {
    Project project;
    std::string error;
    ASSERT_TRUE(BuildProjectFromSource(kScene, "preroll.json", project, error)) << error;

    const PreRollPlan inside = PlanPreRoll(project, kTarget, 30.0);
    EXPECT_EQ(inside.start, kClipStart);
    EXPECT_FALSE(inside.capped);
    EXPECT_EQ(inside.clipName, "scene");

    const PreRollPlan far = PlanPreRoll(project, 45.0, 30.0);
    EXPECT_EQ(far.start, 15.0);
    EXPECT_TRUE(far.capped);
    EXPECT_EQ(far.clipStart, kClipStart);

    for (double t : {0.5, kClipStart}) {
        const PreRollPlan none = PlanPreRoll(project, t, 30.0);
        EXPECT_EQ(none.start, t) << t;
        EXPECT_FALSE(none.capped) << t;
    }
    // Every operator with history goes back to rest: cloth, emitter, particle system, SPH.
    EXPECT_EQ(RewindHistory(project), 4);
}

// The frame two seconds into a clip is the same whether the production was played through from the
// clip's start at capture steps, started there (--start, --video --start), sought back to from
// later (the transport), or rendered there after another time (the render tool).
TEST_F(PreRollTest, AStartASeekAndARenderShowWhatAPlayThroughShows) {
    const std::string path = WriteScene();
    std::vector<uint8_t> atTarget, later;
    {
        Player player(screen(), Capture(path, kClipStart));
        player.Initialise();
        player.Load();
        EXPECT_EQ(player.PreRollFrames(), 0);
        while (player.NextFrameSeconds() < kTarget - 1e-9) ASSERT_TRUE(player.Frame());
        ASSERT_TRUE(player.Frame());
        atTarget = Shown();
        for (int n = 0; n < 29; ++n) ASSERT_TRUE(player.Frame());
        ASSERT_TRUE(player.Frame());
        later = Shown();  // kTarget + 0.5 s
        ASSERT_GT(MeanDifference(atTarget, later), 0.0) << "nothing moves: the test shows nothing";

        player.Seek(kTarget);
        EXPECT_EQ(player.PreRollFrames(), kReplayed);
        ASSERT_TRUE(player.Frame());
        const double sought = MeanDifference(Shown(), atTarget);
        std::printf("seek back to clip start + 2 s: mean difference %.4f / 255\n", sought);
        EXPECT_LT(sought, 0.5);
    }
    Player player(screen(), Capture(path, kTarget));
    player.Initialise();
    player.Load();
    EXPECT_EQ(player.PreRollFrames(), kReplayed);
    ASSERT_TRUE(player.Frame());
    const double started = MeanDifference(Shown(), atTarget);
    std::printf("start at clip start + 2 s: mean difference %.4f / 255\n", started);
    EXPECT_LT(started, 0.5);

    // Going on from the frame it just showed, not from the clip's start again.
    ASSERT_TRUE(player.RenderAt(float(kTarget + 0.5)));
    EXPECT_EQ(player.PreRollFrames(), 29);
    const double rendered = MeanDifference(Shown(), later);
    std::printf("render at clip start + 2.5 s: mean difference %.4f / 255\n", rendered);
    EXPECT_LT(rendered, 0.5);
}
