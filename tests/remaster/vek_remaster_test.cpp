// The remaster presentation before start-up, and the video options it takes from the
// settings' video page.
#include "remaster/vek_remaster.h"

#include <gtest/gtest.h>

#include <cstring>

#include "assets/vek_flight_assets.h"
#include "services/vek_snapshot.h"

namespace {

// Runs before any VekRemaster_Init has succeeded: the setters and getters refuse with false,
// VekRemaster_Frame still answers true, and the calls that return nothing must come back without a
// started state.
TEST(VekRemasterTest, NothingIsTakenBeforeStartUp)
{
    VekRemasterVideoOptions options = {};
    options.msaa_samples = 4;
    EXPECT_FALSE(VekRemaster_ApplyVideoOptions(&options));
    EXPECT_FALSE(VekRemaster_GetVideoOptions(&options));
    EXPECT_FALSE(VekRemaster_SetAspectCorrectLegacyScenes(true));
    VekFlightAssetSource* none = nullptr;
    EXPECT_FALSE(VekRemaster_SetFlightSource(none));
    static VekSnapshot snapshot;
    snapshot.scene_kind = VEK_SCENE_FLIGHT;
    EXPECT_FALSE(VekRemaster_SuppressesClassicFlight(&snapshot));
    EXPECT_TRUE(VekRemaster_Frame(&snapshot, 16667, false));
    VekRemaster_BeginFrame(nullptr);
    VekRemaster_ReleaseFlightResources();
    VekRemaster_Shutdown();
    EXPECT_EQ(VekRemaster_State()->initialised, 0);
    // The 16667 handed to VekRemaster_Frame above must not reach the clock while nothing is
    // started.
    EXPECT_EQ(VekRemaster_State()->clock_us, 0);
    // A null descriptor is refused before anything else.
    EXPECT_FALSE(VekRemaster_Init(nullptr, nullptr));
    EXPECT_EQ(VekRemaster_State()->initialised, 0);
}

TEST(VekRemasterTest, VideoOptionsComeFromTheVideoPage)
{
    VekVideoOptions video = {};
    video.fullscreen = 1;
    // Flags carry values other than 1: hdr 7, paper_white_auto 3 and shadows_enabled 9 must each
    // come out as exactly 1.
    video.hdr = 7;
    video.sdr_content_gamma = VEK_GAMMA_2_4;
    video.paper_white_auto = 3;
    video.paper_white_nits = 187.5f;
    video.ssao_quality = 2;
    video.shadows_enabled = 9;
    video.shadow_atlas_size = 2048;
    video.temporal_mode = VEK_TEMPORAL_BALANCED;
    video.sharpness = 0.35f;
    video.motion_blur_quality = 1;
    video.shutter = 0.75f;
    video.msaa_samples = 4;
    video.starfield_style = VEK_STARFIELD_VEK98;
    VekRemasterVideoOptions o;
    // Fills the output with 0xAB bytes, so a field the conversion leaves unwritten fails its check
    // instead of passing on a lucky zero.
    std::memset(&o, 0xAB, sizeof o);
    VekRemaster_VideoOptionsFrom(&video, &o);
    EXPECT_EQ(o.hdr, 1u);
    EXPECT_EQ(o.sdr_content_gamma, VEK_GAMMA_2_4);
    EXPECT_EQ(o.paper_white_auto, 1u);
    EXPECT_EQ(o.paper_white_nits, 187.5f);
    EXPECT_EQ(o.ssao_quality, 2);
    EXPECT_EQ(o.shadows_mode, 1u);
    EXPECT_EQ(o.shadows_atlas_size, 2048);
    EXPECT_EQ(o.temporal_upscaling_mode, VEK_TEMPORAL_BALANCED);
    EXPECT_EQ(o.temporal_upscaling_sharpness, 0.35f);
    EXPECT_EQ(o.motion_blur_quality, 1);
    EXPECT_EQ(o.motion_blur_shutter, 0.75f);
    EXPECT_EQ(o.msaa_samples, 4);
    EXPECT_EQ(o.starfield_style, VEK_STARFIELD_VEK98);
    // The output still holds 1 in these three flags from the first conversion, so the second one
    // has to write the zeros itself.
    video.hdr = 0;
    video.paper_white_auto = 0;
    video.shadows_enabled = 0;
    VekRemaster_VideoOptionsFrom(&video, &o);
    EXPECT_EQ(o.hdr, 0u);
    EXPECT_EQ(o.paper_white_auto, 0u);
    EXPECT_EQ(o.shadows_mode, 0u);
    // The size covers the thirteen fields checked above, 52 bytes; a further option stops the
    // build here until the test takes it in.
    static_assert(sizeof(VekRemasterVideoOptions) == 13 * 4, "13 options of 4 bytes");
}

} // namespace
