#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TestScratch.h"
#include "app/Player.h"
#include "device/DeviceFixture.h"
#include "document/ProductionSource.h"
#include "document/ProjectFile.h"

namespace {
class ImageProduction : public DeviceTest {
protected:
};
}  // namespace

// The sample image chain of docs/image_chain.json (gradient, plasma in a radial spot, sprite)
// played as the player does.
TEST_F(ImageProduction, TheSampleImageChainPlays) {
    std::ifstream in(std::string(QUOLM_SOURCE_DIR) + "/docs/image_chain.json");
    std::stringstream text;
    text << in.rdbuf();
    Project project;
    std::string error;
    ASSERT_TRUE(BuildProjectFromSource(text.str(), "image_chain.json", project, error)) << error;
    const std::string path = TestScratch() + "image_chain.opr_b";
    ASSERT_TRUE(SaveProjectFile(path, project, error)) << error;

    PlayerOptions options;
    options.projectPath = path;
    options.drawProgress = false;
    options.music = false;
    Player player(screen(), options);
    player.Initialise();
    player.Load();
    ASSERT_TRUE(player.RenderAt(0.0f));
    const std::vector<uint8_t> frame = ReadBack(*screen().BackBuffer());
    const uint32_t w = screen().Width();
    // Top-left corner: outside the spot, the gradient's deep blue.
    const auto corner = Pixel(frame, w, 0, 0);
    EXPECT_GT(corner[2], corner[0]);
    EXPECT_GT(corner[2], 40);
    // The sprite: a warm yellow block centred at x = 32, hanging below y = 25.6.
    const auto sprite = Pixel(frame, w, 32, 26);
    EXPECT_GT(sprite[0], 200);
    EXPECT_GT(sprite[0], sprite[2] + 100);
    // The spot's middle shows the plasma: not the gradient's colour at that height.
    const auto middle = Pixel(frame, w, 20, 16);
    const auto edge = Pixel(frame, w, 0, 16);
    EXPECT_GT(std::abs(int(middle[0]) - int(edge[0])) + std::abs(int(middle[1]) - int(edge[1])) +
                  std::abs(int(middle[2]) - int(edge[2])),
              30);
    player.ReleaseRenderContext();
}
