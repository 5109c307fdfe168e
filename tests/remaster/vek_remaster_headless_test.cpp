// The remaster front's start-up on a render backend without a window: the output
// cannot be configured, which ends start-up at its options step.
#include "remaster/vek_remaster.h"
#include "remaster/vek_remaster_2d.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "remaster/vek_remaster_host.h"
#include "support/test_hooks.h"

namespace {

int32_t g_layout_calls = 0;
bool counting_layout(VekRemasterLayout* out)
{
    ++g_layout_calls;
    *out = VekRemasterLayout{};
    out->render_width = 64;
    out->render_height = 48;
    out->generation = 1;
    return true;
}

TEST(RemasterFrontHeadless, AnOutputThatCannotBeConfiguredEndsStartUp)
{
    ASSERT_TRUE(VekGpu_Begin(false)) << VekGpu_LastError();
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    const VekRemasterHost kept = *VekRemasterHost_Installed();
    const VekRemasterHost host = {counting_layout, nullptr, nullptr};
    VekRemasterHost_Install(&host);
    VekFlightAssetSource* source = nullptr;
    VekRemasterDesc desc = {};
    desc.flight_source = source;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_NE(cmd, nullptr);
    EXPECT_FALSE(VekRemaster_Init(cmd, &desc));
    Nimbra_CancelCommandBuffer(cmd);
    ASSERT_FALSE(VekTest_Boxes().empty());
    EXPECT_NE(VekTest_Boxes()[0].text.find("occurred during HDR output configuration."), std::string::npos)
        << VekTest_Boxes()[0].text;
    // Nothing after the options step ran: no source check, no layout, no resources.
    EXPECT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(g_layout_calls, 0);
    EXPECT_EQ(VekRemaster_State()->initialised, 1);
    EXPECT_EQ(VekRemaster_State()->options_dirty, 0);
    EXPECT_EQ(VekRemaster_State()->flight, nullptr);
    EXPECT_EQ(VekRemaster2d_CursorTarget(), nullptr);
    // A pending fatal error: every frame reports failure.
    EXPECT_FALSE(VekRemaster_Frame(nullptr, 16667, false));
    VekRemaster_Shutdown();
    VekRemasterHost_Install(&kept);
    Nimbra_ResetQuitFlags();
    VekGpu_End();
    EXPECT_EQ(VekGpu_ValidationReport(), "");
}

} // namespace
