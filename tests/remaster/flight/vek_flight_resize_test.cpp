// The flight renderer resized again and again, as a window whose corner is dragged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "remaster/flight/support/flight_install.h"
#include "remaster/flight/support/remaster_probe.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "scene/scene3d.h"
#include "services/vek_snapshot.h"
#include "support/heap_meter.h"

namespace {

constexpr int32_t kTickUs = 14286;

// Sets an environment variable for its life and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        const char* was = std::getenv(name);
        had_ = was != nullptr;
        if (had_) was_ = was;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, was_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string was_;
};

} // namespace

// A resize remakes the flight renderer's sized scene (its targets, bloom chain and
// pipelines) at the new size; what the old size had goes. Over the battle at harness
// frame 150, the renderer switches between two sizes and draws a frame at each: from
// the second time at the first size on, the live heap (the CPU driver's image memory is
// heap memory) comes back to what it was at that size, but for what the validation
// layer keeps of the objects made and destroyed, some 10.5 KB a resize (without the
// layer it comes back to the byte). A target of the old size kept would be 75 KB and
// more (the smallest of the sized scene's at 160 x 120, some 400 KB in all). The device
// is made with the CPU driver's rasterizer in the thread that records: with threads of
// its own, its scenes still in flight hold blocks of 64 KB when the heap is read, as
// many as the machine's load makes them (other drivers do not read the variable).
TEST(FlightRendererResize, EachResizeGivesBackWhatTheOldSizeHad)
{
    const ScopedEnv one_thread("LP_NUM_THREADS", "0");
    ASSERT_TRUE(VekGpu_Begin(false)) << VekGpu_LastError();
    std::string error;
    long long grown = -1;
    const int kResizes = 6;
    const bool ok = VekRemasterProbe_AtFrame(
        "battle-120", 160, 150,
        [&](const VekSnapshot* s, std::string* why) {
            std::unique_ptr<VekSnapshot> snapshot = VekRemasterProbe_CopySnapshot(s);
            VekRemasterProbeRenderer probe;
            if (!VekRemasterProbe_CreateRenderer(&probe, snapshot.get(), VEK_TEST_SOURCE_VEK95, 160, 120,
                                                 NIMBRA_TEXTURE_FORMAT_RGBA8, why))
                return false;
            NimbraRenderTargetDesc td = {};
            td.width = 176;
            td.height = 132;
            td.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
            td.sample_count = 1;
            td.name = "test.picture";
            NimbraRenderTarget* target = Nimbra_CreateRenderTarget(&td);
            uint64_t now = 0;
            VekRemasterProbeFrame frame;  // its storage is used again by every frame
            VekHeapMeter meter;
            long long at_first_size = 0;
            for (int i = 0; i <= kResizes && why->empty(); ++i) {
                const bool first_size = i % 2 == 0;
                if (!VekFlightRenderer_EnsureOutputSize(probe.renderer, first_size ? 160 : 176, first_size ? 120 : 132))
                    *why = "resize " + std::to_string(i) + " failed";
                else if (!target || !VekRemasterProbe_DrawFrame(probe.renderer, nullptr, snapshot.get(), snapshot.get(),
                                                                now += kTickUs, target, 176, 132, &frame, why))
                    *why = "the frame after resize " + std::to_string(i) + " failed: " + *why;
                if (i == 2) at_first_size = meter.live();
                if (i == kResizes) grown = meter.live() - at_first_size;
            }
            Nimbra_DestroyRenderTarget(target);
            return why->empty();
        },
        &error);
    EXPECT_TRUE(ok) << error;
    NimbraSceneInternal_ReleaseWhiteTextures();
    EXPECT_EQ(VekGpu_ValidationReport(), "");
    VekGpu_End();
    if (VekHeapMeter_Available()) {
        EXPECT_LT(grown, (kResizes - 2) * 32 * 1024) << "live heap bytes kept over " << kResizes - 2 << " resizes";
    }
}
