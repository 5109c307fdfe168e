// The remaster presentation's calls from the settings window: taken only while the
// presentation runs.
#include "remaster/vek_remaster.h"

#include <gtest/gtest.h>

namespace {

TEST(VekRemasterTest, VideoOptionsAndAspectCorrectionOnlyWhileRunning)
{
    VekRemasterVideoOptions options = {};
    options.msaa_samples = 4;
    EXPECT_FALSE(VekRemaster_ApplyVideoOptions(&options));
    EXPECT_FALSE(VekRemaster_SetAspectCorrectLegacyScenes(true));

    VekRemasterDesc desc = {};
    ASSERT_TRUE(VekRemaster_Init(nullptr, &desc));
    EXPECT_TRUE(VekRemaster_ApplyVideoOptions(&options));
    EXPECT_FALSE(VekRemaster_ApplyVideoOptions(nullptr));
    EXPECT_TRUE(VekRemaster_SetAspectCorrectLegacyScenes(true));
    EXPECT_TRUE(VekRemaster_SetAspectCorrectLegacyScenes(false));

    VekRemaster_Shutdown();
    EXPECT_FALSE(VekRemaster_ApplyVideoOptions(&options));
    EXPECT_FALSE(VekRemaster_SetAspectCorrectLegacyScenes(true));
}

} // namespace
