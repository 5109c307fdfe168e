// The model viewer's renderer: sample models in both picture modes, pinned by hash;
// unknown modes and broken shapes refused with a reason.
#include <gtest/gtest.h>

#include <vector>

#include "game/flight/vek_flight_frame.h"
#include "game/render/support/raster_rig.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_model_samples.h"
#include "game/render/vek_model_view.h"
#include "game/render/xtrans2.h"

namespace {

// Rendering depends on globals that outlive a test, so the fixture resets them both before and
// after each one; no test inherits or leaves behind projection settings.
class DrawpolModelView : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        RenderRigReset();
        xtrans2_reset();
        perspShift = 8, perspFactor = 256, halfPerspFactor = 128, yAspect = 59578;
        thicknessMultiple = 1;
    }
};

// Folds each byte in by xor, then multiplies modulo 2^64, so pixel order matters as well as
// content. The pinned hashes depend on both constants.
uint64_t fnv(const std::vector<uint8_t>& p)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : p) h = (h ^ b) * 1099511628211ull;
    return h;
}

TEST_F(DrawpolModelView, SampleModelsInBothModes)
{
    struct Case {
        uint16_t mode;
        int w, h;
        uint64_t hash;
    } cases[] = {{19, 320, 200, 0xdc522e0b88e79385ull}, {257, 640, 480, 0x94547b21eed2ccd4ull}};
    // No reset runs between the cases, so mode 257 is drawn with whatever state mode 19 left.
    for (const Case& c : cases) {
        std::vector<uint8_t> shape = vekmodel_sample("wedge");
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        char why[96] = "";
        ASSERT_TRUE(vekmodelview_render(shape, {0x2000, 0x3000, 0, 400, c.mode}, pixels, w, h, why, sizeof why)) << why;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // One byte per pixel, e.g. 320 * 200 = 64000. This must hold before the PNG writer reads w
        // * h bytes.
        ASSERT_EQ(pixels.size(), (size_t)(c.w * c.h));
        // A mismatch prints the new hash in hex and does not stop the test, so the picture is
        // still written for inspection.
        EXPECT_EQ(fnv(pixels), c.hash) << std::hex << fnv(pixels);
        std::vector<uint8_t> palette = vekmodelview_palette();
        RasterWritePng(std::string("drawpol_view_wedge_") + std::to_string(c.mode), pixels.data(), w, h, w,
                       palette.data());
    }
}

TEST_F(DrawpolModelView, RefusesUnknownModesAndBrokenShapes)
{
    std::vector<uint8_t> shape = vekmodel_sample("cube");
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    char why[96] = "";
    EXPECT_FALSE(vekmodelview_render(shape, {0, 0x4000, 0, 400, 273}, pixels, w, h, why, sizeof why));
    EXPECT_STREQ(why, "mode must be 19 or 257");
    // The mode below is valid, leaving this first byte as the only reason to refuse.
    shape[0] = 0x90;
    EXPECT_FALSE(vekmodelview_render(shape, {0, 0x4000, 0, 400, 19}, pixels, w, h, why, sizeof why));
    EXPECT_STREQ(why, "unknown shape kind");
}

}  // namespace
