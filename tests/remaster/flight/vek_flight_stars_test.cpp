/*
 * Checks the flight starfield, first its generated tables and lattice sizes on the CPU, then what
 * it stages, uploads, records and draws on a GPU device. The table tests rebuild the expected
 * values with a shift register of their own. The device tests share one GPU session, while the
 * snapshot, the stars object and the camera are made anew for each test. The order of calls is
 * Prepare on a command buffer, outside any pass, then DrawInPass inside a render pass. Results are
 * read from the stars object's fields, from the recorder's list of GPU commands or from the pixels
 * read back.
 */
#include "remaster/flight/vek_flight_stars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "remaster/flight/support/flight_pass.h"
#include "remaster/flight/support/flight_snapshot.h"
#include "remaster/flight/vek_flight_gpu.h"
#include "remaster/flight/vek_render_math.h"
#include "scene/support/draw_target.h"
#include "services/vek_snapshot.h"
#include "support/test_hooks.h"
#include "scene/scene3d.h"

namespace {

// --- The tables, against a second register written out step by step ----------------------

struct Register {
    // bits[0] is the lowest bit of the 16-bit value; the constructor and value() convert to and
    // from that order.
    bool bits[16];
    explicit Register(uint16_t seed)
    {
        for (int i = 0; i < 16; ++i) bits[i] = (seed >> i) & 1;
    }
    // Moves the bits up one place and feeds bit 15 xor bit 6 in at the bottom. From the seed
    // 0x2357, bit 15 is 0 and bit 6 is 1, so the next value is 0x46AE with a 1 in bit 0: 0x46AF.
    void step()
    {
        // Taken before the shift, which overwrites both bits.
        const bool feedback = bits[15] != bits[6];
        // Runs from the top down so that a bit takes its lower neighbour's old value; upwards, bit
        // 0 would be copied through the whole register.
        for (int i = 15; i > 0; --i) bits[i] = bits[i - 1];
        bits[0] = feedback;
    }
    uint16_t value() const
    {
        uint16_t v = 0;
        for (int i = 0; i < 16; ++i) v = (uint16_t)(v | (bits[i] << i));
        return v;
    }
    // Returns the value held now and moves on afterwards, so the first draw is the seed itself.
    // The 16 steps shift out all 16 bits of the returned value.
    uint16_t draw()
    {
        const uint16_t v = value();
        for (int i = 0; i < 16; ++i) step();
        return v;
    }
};

// Expects a value from 0 to 1. It works in double and the callers narrow the result, which is why
// table entries are compared with a small tolerance and not bit for bit.
double srgb_to_linear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Tables {
    uint8_t jitter[VEK_FLIGHT_STARS_MAX];
    float brightness[VEK_FLIGHT_STARS_MAX];
};

// One register serves both tables, brightness first: the jitter starts where the brightness draws
// stopped, so swapping the loops would change both tables. Brightness takes the low four bits plus
// 8, giving 8 to 23 out of 31, so no star is black.
Tables reference_tables()
{
    Tables t;
    Register r(0x2357);
    for (uint32_t i = 0; i < VEK_FLIGHT_STARS_MAX; ++i)
        t.brightness[i] = (float)srgb_to_linear(((r.draw() & 15) + 8) / 31.0);
    // A draw of 125, 126 or 127 is thrown away and n stays, so this loop can take more draws than
    // it has entries. The 125 values left, 0 to 124, split evenly into three base-5 digits, one
    // jitter from 0 to 4 for each axis.
    for (uint32_t n = 0; n < VEK_FLIGHT_STARS_MAX;) {
        const uint16_t v = r.draw() & 127;
        if (v <= 124) t.jitter[n++] = (uint8_t)v;
    }
    return t;
}

TEST(FlightStarTables, RegisterAgainstAReference)
{
    auto mine = std::make_unique<Tables>();
    VekFlightStars_BuildTables(mine->jitter, mine->brightness);
    const Tables ref = reference_tables();
    // The first entry comes straight from the seed: 0x2357 ends in 7, and 7 + 8 = 15.
    EXPECT_FLOAT_EQ(mine->brightness[0], (float)srgb_to_linear(15.0 / 31.0));
    for (uint32_t i = 0; i < VEK_FLIGHT_STARS_MAX; ++i) {
        EXPECT_NEAR(mine->brightness[i], ref.brightness[i], 2e-7f) << i;
        EXPECT_EQ(mine->jitter[i], ref.jitter[i]) << i;
        EXPECT_LE(mine->jitter[i], 124) << i;
    }
    // The second value: the register 16 steps on from the seed.
    Register r(0x2357);
    r.draw();
    EXPECT_FLOAT_EQ(mine->brightness[1], (float)srgb_to_linear(((r.value() & 15) + 8) / 31.0));
    // Some of the first jitter draws are discarded, so the jitter is no plain copy of
    // the next 3072 values.
    Register s(0x2357);
    for (int i = 0; i < 3072; ++i) s.draw();
    bool skipped = false;
    // Stops at the first value that would be discarded. If there were none in this stretch, the
    // comparison above could not tell discarding from plain masking.
    for (uint32_t i = 0; i < 3072 && !skipped; ++i) skipped = (s.draw() & 127) > 124;
    EXPECT_TRUE(skipped);
}

TEST(FlightStarTables, LatticeForCounts)
{
    // A count is accepted when it is three times a square, up to 768 = 3 x 16². The result d is
    // the number of stars along a side of one plane and e the spacing between them; in these rows
    // e is 64 / d rounded down, such as 64 / 5 = 12 for 27 stars.
    const struct {
        uint32_t count;
        bool ok;
        uint32_t d, e;
    } cases[] = {
        {3, true, 2, 32},    {12, true, 4, 16},   {27, true, 5, 12},   {48, true, 8, 8},   {75, true, 8, 8},
        {108, true, 10, 6},  {147, true, 10, 6},  {192, true, 16, 4},  {675, true, 16, 4}, {768, true, 32, 2},
        {0, false, 0, 0},    {1, false, 0, 0},    {4, false, 0, 0},    {100, false, 0, 0}, {767, false, 0, 0},
        {769, false, 0, 0},  {867, false, 0, 0},  // 3 x 17²
    };
    for (const auto& c : cases) {
        uint32_t d = 0, e = 0;
        EXPECT_EQ(VekFlightStars_Lattice(c.count, &d, &e), c.ok) << c.count;
        // The outputs are compared for accepted counts only; nothing is asked of d and e after a
        // refusal.
        if (!c.ok) continue;
        EXPECT_EQ(d, c.d) << c.count;
        EXPECT_EQ(e, c.e) << c.count;
    }
}

// --- On the device --------------------------------------------------------------------------

struct SnapshotDeleter {
    void operator()(VekSnapshot* s) const { VekTestSnapshot_Destroy(s); }
};

constexpr int32_t kWidth = 320, kHeight = 240;

class FlightStars : public ::testing::Test {
protected:
    // The outcome is only stored here; SetUp asserts it, so without a device each test fails with
    // the GPU's error text before its body runs.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    // The scene's shared textures belong to this session's device.
    static void TearDownTestSuite()
    {
        // Has to come before VekGpu_End, while the device that owns the textures still exists.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        snap.reset(VekTestSnapshot_Create());
        stars = VekFlightStars_Create(NIMBRA_TEXTURE_FORMAT_RGBA8);
        ASSERT_NE(stars, nullptr);
        // Built once from the snapshot's camera. A test that changed snap->camera afterwards would
        // have to build it again.
        VekRenderMath_BuildCamera(&camera, &snap->camera, kWidth, kHeight);
    }
    void TearDown() override
    {
        VekFlightStars_Destroy(stars);
        for (auto& t : targets) Nimbra_DestroyRenderTarget(t);
        for (auto& d : depths) Nimbra_DestroyDepthTarget(d);
        VekTestTarget_Destroy(&target);
        // Read last, so that a validation message raised while the objects above are destroyed
        // fails the test as well.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Prepare on a command buffer of its own (cancelled afterwards).
    bool prepare(int32_t style)
    {
        // Cancelling drops the recorded upload, but the staging array, the drawn count and the
        // look are plain fields of the stars object, and the tests read them after this returns.
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        const bool ok = VekFlightStars_Prepare(stars, cmd, snap.get(), style);
        Nimbra_CancelCommandBuffer(cmd);
        return ok;
    }
    // A pass of `samples` samples over colour and D32F depth targets, cleared.
    NimbraRenderPass* begin(NimbraCommandBuffer* cmd, uint32_t samples, NimbraRenderTarget* color = nullptr)
    {
        // What the two vectors hold is destroyed in TearDown, not at the end of the pass, because
        // the command buffer may be submitted later.
        return VekTestPass_Begin(cmd, kWidth, kHeight, samples, color, "stars", &targets, &depths);
    }
    // Prepares and draws into a fresh single-sample RGBA8 target; the pixels.
    std::vector<uint8_t> render(int32_t style, const std::string& png)
    {
        // A target the test already made is used again; TearDown destroys it.
        if (!target.target) target = VekTestTarget_Create(kWidth, kHeight);
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // Prepare comes before begin() because its upload cannot be recorded inside a pass.
        EXPECT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), style));
        NimbraRenderPass* pass = begin(cmd, 1, target.target);
        VekFlightStars_DrawInPass(stars, cmd, pass, snap.get(), &camera, camera.view_proj);
        Nimbra_EndRenderPass(pass);
        EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd)) << Nimbra_CommandBufferFailureText(cmd);
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        std::vector<uint8_t> px = VekTestTarget_Read(target);
        VekTestTarget_WritePng(target, px, png);
        return px;
    }
    // Where the camera puts a direction on the target, a direction behind the camera
    // taken the other way round (false outside the target).
    bool project(const float d[3], int32_t* x, int32_t* y) const
    {
        const float* m = camera.view_proj;
        float c[4];
        // A direction has w = 0, so the matrix's fourth column, the translation, drops out: the
        // camera's position does not move the stars.
        for (int r = 0; r < 4; ++r) c[r] = m[4 * r] * d[0] + m[4 * r + 1] * d[1] + m[4 * r + 2] * d[2];
        if (c[3] < 0.0f)
            for (float& v : c) v = -v;
        if (c[3] == 0.0f) return false;
        // Maps -1..1 to pixels, with y turned over because rows count downwards. For example 0.5
        // in both axes gives x = 1.5 * 0.5 * 320 = 240 and y = 0.5 * 0.5 * 240 = 60.
        const float fx = (c[0] / c[3] + 1.0f) * 0.5f * kWidth;
        const float fy = (1.0f - c[1] / c[3]) * 0.5f * kHeight;
        // The margin leaves room for callers to read the neighbours of the returned pixel without
        // leaving the picture.
        if (fx < 2 || fy < 2 || fx > kWidth - 3 || fy > kHeight - 3) return false;
        *x = (int32_t)fx;
        *y = (int32_t)fy;
        return true;
    }
    static bool s_gpu;
    std::unique_ptr<VekSnapshot, SnapshotDeleter> snap;
    // Owned by the fixture through a plain pointer. A test that wants other creation settings
    // destroys this one and stores the new one here, and TearDown destroys whatever it finds.
    VekFlightStars* stars = nullptr;
    VekFlightRenderCamera camera;
    VekTestTarget target;
    std::vector<NimbraRenderTarget*> targets;
    std::vector<NimbraDepthTarget*> depths;
};
bool FlightStars::s_gpu = false;

TEST_F(FlightStars, LooksAndCounts)
{
    // Style 0 follows the snapshot's convention: 0 gives the VEK95 look, 1 and 2 give VEK98.
    // Styles 1 and 2 fix the look whatever the convention, and other styles are refused. VEK95
    // draws the snapshot's own 1 to 768 stars; VEK98 uses the count only to choose a lattice and
    // draws 3 x d² stars, so 27 gives d 5 and 75 stars.
    const struct {
        int32_t style, convention;
        uint32_t snapshot_stars;
        bool ok;
        uint32_t drawn;
        int32_t look;
    } cases[] = {
        {0, 0, 200, true, 200, VEK_FLIGHT_STARS_VEK95},
        {1, 2, 200, true, 200, VEK_FLIGHT_STARS_VEK95},
        {1, 0, 768, true, 768, VEK_FLIGHT_STARS_VEK95},
        {1, 0, 1, true, 1, VEK_FLIGHT_STARS_VEK95},
        {0, 1, 768, true, 3072, VEK_FLIGHT_STARS_VEK98},
        {0, 2, 12, true, 48, VEK_FLIGHT_STARS_VEK98},
        {2, 0, 48, true, 192, VEK_FLIGHT_STARS_VEK98},
        {2, 0, 3, true, 12, VEK_FLIGHT_STARS_VEK98},
        {2, 0, 27, true, 75, VEK_FLIGHT_STARS_VEK98},
        {2, 0, 100, false, 0, 0},
        {1, 0, 769, false, 0, 0},
        {2, 0, 769, false, 0, 0},
        {1, 0, 0, false, 0, 0},
        {3, 0, 200, false, 0, 0},
        {-1, 0, 200, false, 0, 0},
    };
    for (const auto& c : cases) {
        snap->legacy_render_convention = c.convention;
        VekTestSnapshot_SetStarCount(snap.get(), c.snapshot_stars);
        // A value no case expects, so a refused Prepare has to set the count to 0 itself and
        // cannot pass by leaving it alone.
        stars->drawn_count = 77;
        EXPECT_EQ(prepare(c.style), c.ok) << c.style << " " << c.snapshot_stars;
        EXPECT_EQ(stars->drawn_count, c.drawn) << c.style << " " << c.snapshot_stars;
        if (c.ok) { EXPECT_EQ(stars->drawn_look, c.look); }
    }
    // The last case left 200 stars, which style 1 accepts, so it is the null arguments that make
    // these two calls fail.
    EXPECT_FALSE(VekFlightStars_Prepare(stars, nullptr, snap.get(), 1));
    EXPECT_FALSE(VekFlightStars_Prepare(nullptr, nullptr, snap.get(), 1));
}

TEST_F(FlightStars, TheLatticeFollowsTheTables)
{
    const Tables ref = reference_tables();
    VekTestSnapshot_SetStarCount(snap.get(), 48);  // d 8, spacing 8
    ASSERT_TRUE(prepare(VEK_FLIGHT_STARS_VEK98));
    ASSERT_EQ(stars->drawn_count, 192u);
    // The two axes each plane spreads over. The third axis gets the jitter alone, so a plane is a
    // thin layer near -34.
    const int axes[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < 8; ++i) {
                // Three planes of 8 x 8 stars follow one another, i running fastest; the same
                // index picks a star's jitter and its brightness.
                const int g = 64 * j + 8 * k + i;
                const int t = ref.jitter[g];
                // The jitter's base-5 digits are the x, y and z offsets from -34. For t = 87 they
                // are 3, 2 and 2, giving (-31, -32, -32). With offsets of at most 4 and a spacing
                // of 8, neighbours in a row never change places.
                int p[3] = {t / 25 - 34, (t % 25) / 5 - 34, t % 5 - 34};
                p[axes[j][0]] += 8 * i;
                p[axes[j][1]] += 8 * k;
                // Exact comparison is right here: these are small whole numbers, which a float
                // holds without rounding.
                for (int a = 0; a < 3; ++a) ASSERT_EQ(stars->staging[g][a], (float)p[a]) << g << " axis " << a;
                // The fourth component must be the object's own table entry bit for bit; the next
                // check, against the separately computed reference, needs a tolerance.
                ASSERT_EQ(stars->staging[g][3], stars->brightness[g]) << g;
                ASSERT_NEAR(stars->staging[g][3], ref.brightness[g], 2e-7f) << g;
            }
    // The VEK95 look copies the snapshot's stars and colour bytes.
    snap->counts[VEK_SNAPSHOT_STARS] = 0;
    VekTestSnapshot_AddStar(snap.get(), 1.5f, -2.0f, 30.0f, 3);
    VekTestSnapshot_AddStar(snap.get(), -7.0f, 0.25f, -1.0f, 1);
    ASSERT_TRUE(prepare(VEK_FLIGHT_STARS_VEK95));
    // The fourth component is the colour byte as a float in this look, where the VEK98 look stores
    // a brightness.
    const float expected[2][4] = {{1.5f, -2.0f, 30.0f, 3.0f}, {-7.0f, 0.25f, -1.0f, 1.0f}};
    for (int s = 0; s < 2; ++s)
        for (int a = 0; a < 4; ++a) EXPECT_EQ(stars->staging[s][a], expected[s][a]);
}

TEST_F(FlightStars, EqualFramesUploadOnce)
{
    VekTestSnapshot_SetStarCount(snap.get(), 200);
    // One command buffer serves the whole test, so the upload count below is a running total.
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    auto uploads = [&]() {
        NimbraCommandBufferUploadUsage u = {};
        Nimbra_CommandBufferGetUploadUsage(cmd, &u);
        return u.buffer_uploads;
    };
    ASSERT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK95));
    ASSERT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK95));
    EXPECT_EQ(uploads(), 1u);
    // One star's colour changes: a second upload.
    snap->star_array[150].colour = 2;
    ASSERT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK95));
    EXPECT_EQ(uploads(), 2u);
    ASSERT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK95));
    EXPECT_EQ(uploads(), 2u);
    // The same count in the other look, and fewer stars of the same bytes.
    VekTestSnapshot_SetStarCount(snap.get(), 192);
    ASSERT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK98));
    ASSERT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK95));
    // Two more uploads: the lattice (192 = 3 x 8², d 16, so 768 stars), then the VEK95 list again,
    // because the lattice had replaced it. Only the latest upload is remembered, not one for each
    // look.
    EXPECT_EQ(uploads(), 4u);
    ASSERT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK95));
    EXPECT_EQ(uploads(), 4u);
    // Frames without stars change nothing that is kept.
    VekTestSnapshot_SetStarCount(snap.get(), 0);
    EXPECT_FALSE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK95));
    VekTestSnapshot_SetStarCount(snap.get(), 192);
    ASSERT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK95));
    // Still four: the refused frame neither uploaded nor forgot the earlier stars, so the same 192
    // match again.
    EXPECT_EQ(uploads(), 4u);
    Nimbra_CancelCommandBuffer(cmd);
}

TEST_F(FlightStars, OnePipelinePerNewSampleCount)
{
    VekTestSnapshot_SetStarCount(snap.get(), 3);
    // The recorder names the shaders it sees created.
    VekGpuRecorder rec;
    VekFlightStars_Destroy(stars);
    stars = VekFlightStars_Create(NIMBRA_TEXTURE_FORMAT_RGBA8);
    ASSERT_NE(stars, nullptr);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK98));
    std::vector<size_t> pipelines;
    for (uint32_t samples : {1u, 1u, 4u, 4u, 1u}) {
        NimbraRenderPass* pass = begin(cmd, samples);
        ASSERT_NE(pass, nullptr);
        VekFlightStars_DrawInPass(stars, cmd, pass, snap.get(), &camera, camera.view_proj);
        Nimbra_EndRenderPass(pass);
        size_t n = 0;
        // The recorder's list keeps growing, so n is the number of starfield pipelines created so
        // far, not in this pass.
        for (const std::string& o : rec.objects()) n += o.rfind("pipeline flight_stars.vert flight_stars.frag", 0) == 0;
        pipelines.push_back(n);
        EXPECT_EQ(stars->pipeline_samples, (int32_t)samples);
    }
    // One pipeline is kept at a time. The second pass of a sample count reuses it, 4 samples
    // replace it, and going back to 1 builds a third.
    EXPECT_EQ(pipelines, (std::vector<size_t>{1, 1, 2, 2, 3}));
    // Premultiplied over, depth tested greater-or-equal and not written.
    EXPECT_NE(rec.objects().back().find("blend=1,7,0/1,7,0 mask=f"), std::string::npos) << rec.objects().back();
    EXPECT_NE(rec.objects().back().find("depth=f7 test=1 write=0 cmp=5"), std::string::npos) << rec.objects().back();
    // Three snapshot stars give d 2 and 3 x 2² = 12 instances, each a quad of 6 vertices. The
    // uniforms and the storage buffer are set again for each of the five draws, since bindings
    // made in one pass are not counted on in the next.
    EXPECT_EQ(rec.commands_starting("draw 6 x12").size(), 5u);
    EXPECT_EQ(rec.commands_starting("push VEK98 stars").size(), 5u);
    EXPECT_EQ(rec.commands_starting("storage vert 0").size(), 5u);
    EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd));
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
}

TEST_F(FlightStars, NothingDrawnWithoutWhatTheDrawNeeds)
{
    VekTestSnapshot_SetStarCount(snap.get(), 3);
    VekGpuRecorder rec;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // Not prepared yet.
    NimbraRenderPass* pass = begin(cmd, 1);
    VekFlightStars_DrawInPass(stars, cmd, pass, snap.get(), &camera, camera.view_proj);
    Nimbra_EndRenderPass(pass);
    // Uploads are recorded outside passes.
    ASSERT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK98));
    pass = begin(cmd, 1);
    VekFlightRenderCamera empty;
    // A camera built for a width of 0 has no area to draw into.
    VekRenderMath_BuildCamera(&empty, &snap->camera, 0, kHeight);
    VekFlightStars_DrawInPass(stars, cmd, pass, snap.get(), &empty, camera.view_proj);
    // One input is spoiled at a time and put back before the next draw, so each draw is stopped by
    // a single cause. The classic size is a divisor in the star size, as the uniform checks in
    // Vek95LookDrawsTheSnapshotStars show, so 0 has to be caught first.
    snap->classic_width = 0;
    VekFlightStars_DrawInPass(stars, cmd, pass, snap.get(), &camera, camera.view_proj);
    snap->classic_width = 320;
    snap->classic_height = 0;
    VekFlightStars_DrawInPass(stars, cmd, pass, snap.get(), &camera, camera.view_proj);
    snap->classic_height = 200;
    VekFlightStars_DrawInPass(stars, cmd, pass, snap.get(), &camera, nullptr);
    VekFlightStars_DrawInPass(stars, cmd, nullptr, snap.get(), &camera, camera.view_proj);
    EXPECT_TRUE(rec.commands_starting("draw").empty());
    Nimbra_EndRenderPass(pass);
    // A frame without stars after a prepared one draws nothing either.
    VekTestSnapshot_SetStarCount(snap.get(), 100);
    // 100 is not three times a square, so Prepare refuses it and sets the drawn count to 0. The
    // draw must go by that count, even though stars were uploaded earlier on this command buffer.
    EXPECT_FALSE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK98));
    pass = begin(cmd, 1);
    VekFlightStars_DrawInPass(stars, cmd, pass, snap.get(), &camera, camera.view_proj);
    EXPECT_TRUE(rec.commands_starting("draw").empty());
    Nimbra_EndRenderPass(pass);
    // Skipped draws are no error: the command buffer must still submit.
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
}

TEST_F(FlightStars, APipelineThatCannotBeMadeFailsTheCommandBuffer)
{
    // A colour format no pipeline can draw into.
    VekFlightStars_Destroy(stars);
    stars = VekFlightStars_Create(NIMBRA_TEXTURE_FORMAT_BC1);
    // Creation succeeds with this format because the pipeline is made at the first draw, when the
    // sample count is known; the failure shows up there.
    ASSERT_NE(stars, nullptr);
    VekTestSnapshot_SetStarCount(snap.get(), 3);
    VekGpuRecorder rec;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK98));
    NimbraRenderPass* pass = begin(cmd, 1);
    VekFlightStars_DrawInPass(stars, cmd, pass, snap.get(), &camera, camera.view_proj);
    Nimbra_EndRenderPass(pass);
    EXPECT_TRUE(Nimbra_CommandBufferFailed(cmd));
    // DrawInPass returns no result to its caller here, so the command buffer carries the failure
    // and its text.
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "Starfield pipeline preparation failed");
    EXPECT_TRUE(rec.commands_starting("draw").empty());
    Nimbra_CancelCommandBuffer(cmd);
}

TEST_F(FlightStars, MissingProgramsFailTheCreation)
{
    // Copied into a string, because the folder is changed before the old path is needed again.
    const std::string folder = Nimbra_ShaderFolder();
    Nimbra_SetShaderFolder("/nonexistent/shaders");
    VekTestLogCapture log;
    // EXPECT rather than ASSERT: a fatal check would return here and leave the bad folder set for
    // later tests.
    EXPECT_EQ(VekFlightStars_Create(NIMBRA_TEXTURE_FORMAT_RGBA8), nullptr);
    Nimbra_SetShaderFolder(folder.c_str());
    EXPECT_EQ(log.count("vek.flight: shader load failed: flight_stars.vert"), 1u);
    // Both programs are reported, so the second load is tried even when the first has failed.
    EXPECT_EQ(log.count("vek.flight: shader load failed: flight_stars.frag"), 1u);
    EXPECT_EQ(log.count("vek.flight: starfield GPU resource creation failed"), 1u);
}

// Copies the bytes because a byte buffer may not be read through a float pointer. The caller keeps
// offset + 4 within the buffer.
float f32_at(const std::vector<uint8_t>& b, uint32_t offset)
{
    float v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

TEST_F(FlightStars, Vek95LookDrawsTheSnapshotStars)
{
    // Classic picture 80 x 60: a classic pixel is 4 output pixels wide here.
    snap->classic_width = 80;
    snap->classic_height = 60;
    // Colour bytes 0 to 3 select entries 252 to 255, whose bytes are alpha, red, green and blue
    // from the top down.
    snap->palette[252] = 0xFF0000FFu;  // colour byte 0: blue
    snap->palette[253] = 0xFF00FF00u;
    snap->palette[254] = 0x00FF0000u;  // the alpha byte is not read
    snap->palette[255] = 0xFFFFFFFFu;
    const struct {
        float d[3];
        uint8_t colour;
        int r, g, b;
    } list[] = {
        {{0.0f, 0.0f, 10.0f}, 0, 0, 0, 255},   {{3.0f, 2.0f, 10.0f}, 1, 0, 255, 0},
        {{-4.0f, -1.0f, 10.0f}, 2, 255, 0, 0}, {{2.0f, -1.5f, 8.0f}, 3, 255, 255, 255},
        {{1.0f, 1.0f, 9.0f}, 200, 255, 255, 255},  // past 3: the last colour
    };
    // Emptied first so that the list below is the whole sky; the count of lit pixels depends on
    // it.
    snap->counts[VEK_SNAPSHOT_STARS] = 0;
    for (const auto& s : list) VekTestSnapshot_AddStar(snap.get(), s.d[0], s.d[1], s.d[2], s.colour);
    // A star behind the camera shows in the opposite direction, as in the classic sky.
    VekTestSnapshot_AddStar(snap.get(), 2.0f, 1.5f, -10.0f, 3);
    VekGpuRecorder rec;
    const std::vector<uint8_t> px = render(VEK_FLIGHT_STARS_STYLE_AUTO, "remaster_flight_stars_vek95");
    ASSERT_FALSE(px.empty());
    int lit_total = 0;
    for (size_t i = 0; i < px.size(); i += 4) lit_total += px[i] || px[i + 1] || px[i + 2];
    for (const auto& s : list) {
        int32_t x, y;
        ASSERT_TRUE(project(s.d, &x, &y));
        const VekTestPixel p = VekTest_PixelAt(px, kWidth, x, y);
        EXPECT_EQ(p.r, s.r) << x << "," << y;
        EXPECT_EQ(p.g, s.g) << x << "," << y;
        EXPECT_EQ(p.b, s.b) << x << "," << y;
    }
    // The negated direction of the star added behind the camera, (2, 1.5, -10).
    const float mirrored[3] = {-2.0f, -1.5f, 10.0f};
    int32_t bx, by;
    ASSERT_TRUE(project(mirrored, &bx, &by));
    const VekTestPixel m = VekTest_PixelAt(px, kWidth, bx, by);
    EXPECT_TRUE(m.r == 255 && m.g == 255 && m.b == 255) << bx << "," << by;
    // Each star covers a 4 x 4 square, no more.
    EXPECT_EQ(lit_total, 6 * 16);

    // The uniform block.
    ASSERT_EQ(rec.uniforms().size(), 1u);
    const std::vector<uint8_t>& u = rec.uniforms()[0];
    // The layout is the matrix in bytes 0 to 63, two pairs of floats to 79, a 16-byte block for
    // the look to 95, and four palette colours of 16 bytes each to 159.
    ASSERT_EQ(u.size(), 160u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f32_at(u, 4 * i), camera.view_proj[i]);
    // The size of one output pixel in the -1..1 range, which is 2 wide.
    EXPECT_EQ(f32_at(u, 64), 2.0f / kWidth);
    EXPECT_EQ(f32_at(u, 68), 2.0f / kHeight);
    EXPECT_EQ(f32_at(u, 72), camera.area_width * 0.5f / 80.0f);
    // Half a classic pixel in output pixels: 240 * 0.5 / 60 = 2, half the side of the 4 x 4 square
    // counted above.
    EXPECT_EQ(f32_at(u, 76), 240.0f * 0.5f / 60.0f);
    for (int i = 80; i < 96; ++i) EXPECT_EQ(u[i], 0) << i;
    // Alpha is 1 in every entry, also in the third, whose palette value has a zero alpha byte.
    const float expected_palette[4][4] = {{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}};
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(f32_at(u, 96 + 16 * p + 4 * c), expected_palette[p][c]);
    EXPECT_EQ(rec.commands_starting("push VEK95 stars").size(), 1u);
}

TEST_F(FlightStars, Vek98LookDrawsTheLattice)
{
    // Read back from the uniforms at the end; the picture itself must not depend on it.
    snap->palette[253] = 0xFF808080u;
    // With the automatic style, this convention is what selects the VEK98 look.
    snap->legacy_render_convention = 2;
    VekTestSnapshot_SetStarCount(snap.get(), 768);
    VekGpuRecorder rec;
    const std::vector<uint8_t> px = render(VEK_FLIGHT_STARS_STYLE_AUTO, "remaster_flight_stars_vek98");
    ASSERT_FALSE(px.empty());
    ASSERT_EQ(stars->drawn_count, 3072u);
    // Every lattice star in front of the camera lights its place (the quad is one
    // output pixel: look at the pixel and its neighbours).
    int checked = 0;
    for (uint32_t g = 0; g < 3072; ++g) {
        int32_t x, y;
        // staging still holds what was uploaded; project reads the three position values and
        // leaves out the brightness in the fourth.
        if (!project(stars->staging[g], &x, &y)) continue;
        int brightest = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) brightest = std::max(brightest, VekTest_PixelAt(px, kWidth, x + dx, y + dy).g);
        // The dimmest star is linear(8 / 31) = 0.0545 (a later star may cover an
        // earlier one on the same pixel).
        EXPECT_GE(brightest, 13) << g;
        ++checked;
    }
    // Guards against a loop that skipped nearly all stars and so proved nothing.
    EXPECT_GT(checked, 50);
    // Grey levels, not the palette.
    int coloured = 0;
    for (size_t i = 0; i < px.size(); i += 4) coloured += px[i] != px[i + 1] || px[i + 1] != px[i + 2];
    EXPECT_EQ(coloured, 0);
    ASSERT_EQ(rec.uniforms().size(), 1u);
    const std::vector<uint8_t>& u = rec.uniforms()[0];
    EXPECT_EQ(f32_at(u, 72), camera.area_width * 0.5f / 640.0f);
    // The star size comes from a 640 x 480 picture in this look: half a pixel of it is 240 * 0.5 /
    // 480 = 0.25 output pixels high.
    EXPECT_EQ(f32_at(u, 76), 240.0f * 0.5f / 480.0f);
    // The first byte of the look's block is 1 here and 0 in the VEK95 look.
    EXPECT_EQ(u[80], 1);
    // Offset 112 is palette entry 253, 96 + 16. The palette goes through the sRGB curve, so 128 /
    // 255 becomes about 0.216 and not 0.5.
    EXPECT_FLOAT_EQ(f32_at(u, 112), (float)srgb_to_linear(128.0 / 255.0));
    EXPECT_EQ(rec.commands_starting("draw 6 x3072").size(), 1u);
}

TEST_F(FlightStars, ADepthInFrontHidesTheStars)
{
    // Stars lie at infinite depth: a surface's depth in front of them wins.
    VekTestSnapshot_SetStarCount(snap.get(), 0);
    VekTestSnapshot_AddStar(snap.get(), 0.0f, 0.0f, 10.0f, 3);
    snap->classic_width = 80;
    snap->classic_height = 60;
    target = VekTestTarget_Create(kWidth, kHeight);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_TRUE(VekFlightStars_Prepare(stars, cmd, snap.get(), VEK_FLIGHT_STARS_VEK95));
    // The pass is set up by hand because begin() has no parameter for the depth clear value this
    // test turns on.
    NimbraRenderTargetDesc cd = {};
    cd.width = kWidth;
    cd.height = kHeight;
    cd.format = NIMBRA_TEXTURE_FORMAT_D32F;
    NimbraDepthTarget* depth = Nimbra_CreateDepthTarget(&cd);
    // Handed to the fixture, which destroys it in TearDown, also when an ASSERT below ends the
    // test early.
    depths.push_back(depth);
    NimbraRenderPassDesc pd = {};
    pd.color_target = target.target;
    pd.depth_target = depth;
    pd.clear_color = 1;
    pd.clear_value[3] = 1.0f;
    pd.clear_depth = 1;
    // Depth runs backwards, with infinity at 0 and greater-or-equal passing. Even 0.001, a surface
    // very far away, is therefore in front of the stars and must hide them.
    pd.depth_clear_value = 0.001f;
    pd.command_buffer = cmd;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    VekFlightStars_DrawInPass(stars, cmd, pass, snap.get(), &camera, camera.view_proj);
    Nimbra_EndRenderPass(pass);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const std::vector<uint8_t> px = VekTestTarget_Read(target);
    ASSERT_FALSE(px.empty());
    for (size_t i = 0; i < px.size(); i += 4) ASSERT_EQ(px[i] | px[i + 1] | px[i + 2], 0) << i / 4;
}

} // namespace
