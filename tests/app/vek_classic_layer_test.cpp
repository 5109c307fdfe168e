/*
 * Checks the layer that submits the classic indexed picture for presentation. A submission widens
 * the palette to RGBA, takes the dirty flag of the video buffer, raises the content generation if
 * either changed, and tells the input bridge the picture size. The fixture brings up the flight
 * display, the input and a fake presentation before it initialises the layer, because a submission
 * needs a layout. The suppression tests cover a separate path, in which the layer remembers the
 * last value and forwards changes.
 */
#include "app/vek_classic_layer.h"

#include "app/support/fake_presentation.h"
#include "app/vek_classic_display.h"
#include "app/vek_classic_framebuffer.h"
#include "app/vek_input.h"
#include "game/frontend/vek_frontend_globals.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "ravik/xvesa.h"
#include "services/vek_profile.h"
#include "support/test_hooks.h"
#include "dx/nimbra_dx5.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

bool no_op(void*, bool) { return true; }
bool no_warp(void*, int32_t, int32_t) { return false; }
// Pointer operations that do nothing, so the input code cannot move or grab a real mouse during
// the tests.
const VekInputPointerOps kQuietPointer = {nullptr, no_op, no_warp, no_op};

class VekClassicLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekProfile_SetFrontend(0);
        VekFlightProfile p{};
        VekProfile_SetFlight(&p);
        // Together with the zeroed profile this selects mode 19, the 320 x 200 display the frame
        // below describes.
        f_res = 0;
        VekClassicDisplay_Reset();
        // The VEK95 flight display: the framebuffer is the classic library's
        // 320 x 200 video buffer, whose dirty flag the tests set by hand.
        ASSERT_TRUE(VekClassicDisplay_InitializeFrontend());
        ASSERT_TRUE(VekGameShell_ActivateFlightDisplay());
        // Starts undrawn, so the first rise of the generation can be put down to the palette
        // alone.
        vesa_dirty_gbl = 0;
        VekInput_Reset();
        VekInput_SetPointerOps(&kQuietPointer);
        ASSERT_TRUE(VekTestPresentation_Start(1920, 1080, 16, 9));
        VekClassicLayer_Init();
        Nimbra_ClearRenderSubmissions();
        NimbraDx5_SetClassicFlightRenderingSuppressed(false);

        pixels.assign(320 * 200, 0);
        palette.assign(768, 0);
        palette[3] = 63;   // entry 1: 63, 1, 32
        palette[4] = 1;
        palette[5] = 32;
        palette[765] = 16; // entry 255: 16, 62, 2
        palette[766] = 62;
        palette[767] = 2;
        // The frame points into the two vectors, so a test that edits palette or pixels changes
        // what the next submission sees. Resizing either vector would leave the frame dangling.
        frame = {pixels.data(), 320, 200, 320, 0, palette.data()};
    }

    void TearDown() override
    {
        // The layer goes down before the presentation it submits to, the reverse of SetUp.
        VekClassicLayer_Shutdown();
        VekTestPresentation_Stop();
        Nimbra_ClearRenderSubmissions();
        VekInput_SetPointerOps(nullptr);
        VekInput_Reset();
        xvesa_Destroy_VESA_Module();
        vesa_w_gbl = vesa_h_gbl = vesa_bpsl_gbl = 0;
        vesa_dirty_gbl = 0;
        VekClassicDisplay_Reset();
        // The refused submission test leaves a fatal error and a message box behind, which would
        // disturb later tests.
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
    }

    // Submits and clears the frame's layers again (a frame holds 8 pixel layers).
    bool submit()
    {
        bool ok = VekClassicLayer_Submit(&frame);
        Nimbra_ClearRenderSubmissions();
        return ok;
    }

    std::vector<uint8_t> pixels, palette;
    VekClassicFrame frame{};
};

TEST_F(VekClassicLayerTest, PaletteIsWidenedToRgba)
{
    // There is no palette to hand out until a first frame has been submitted.
    EXPECT_EQ(VekClassicLayer_Palette(), nullptr);
    ASSERT_TRUE(submit());
    const uint8_t* rgba = VekClassicLayer_Palette();
    ASSERT_NE(rgba, nullptr);
    // Components of 0 to 63 become 0 to 255 by repeating the top bits, (v << 2) | (v >> 4): 63
    // gives 252 + 3 = 255, 32 gives 128 + 2 = 130, 16 gives 64 + 1 = 65. Alpha is 255.
    const uint8_t entry0[] = {0, 0, 0, 255}, entry1[] = {255, 4, 130, 255}, entry255[] = {65, 251, 8, 255};
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), std::vector<uint8_t>(entry0, entry0 + 4));
    EXPECT_EQ(std::vector<uint8_t>(rgba + 4, rgba + 8), std::vector<uint8_t>(entry1, entry1 + 4));
    EXPECT_EQ(std::vector<uint8_t>(rgba + 1020, rgba + 1024), std::vector<uint8_t>(entry255, entry255 + 4));
}

TEST_F(VekClassicLayerTest, ContentGenerationRisesOnlyForChanges)
{
    ASSERT_TRUE(submit());
    EXPECT_EQ(VekClassicLayer_ContentGeneration(), 1u) << "the first palette";
    ASSERT_TRUE(submit());
    EXPECT_EQ(VekClassicLayer_ContentGeneration(), 1u) << "same palette, nothing drawn";

    vesa_dirty_gbl = 1;
    ASSERT_TRUE(submit());
    EXPECT_EQ(VekClassicLayer_ContentGeneration(), 2u) << "the picture changed";
    EXPECT_EQ(vesa_dirty_gbl, 0) << "the dirty flag is taken";
    ASSERT_TRUE(submit());
    EXPECT_EQ(VekClassicLayer_ContentGeneration(), 2u);

    // Changes the palette and the picture before the same submission, which must raise the
    // generation by one, not two.
    palette[7 * 3] = 5;
    vesa_dirty_gbl = 1;
    ASSERT_TRUE(submit());
    EXPECT_EQ(VekClassicLayer_ContentGeneration(), 3u) << "a palette change counts once, with the picture";
    // The flag must be taken even though the palette already caused the rise, or the next
    // submission would count the picture again.
    EXPECT_EQ(vesa_dirty_gbl, 0);
    ASSERT_TRUE(submit());
    EXPECT_EQ(VekClassicLayer_ContentGeneration(), 3u);
}

TEST_F(VekClassicLayerTest, SubmitsAnIndexedLayerOverTheClassicRectangle)
{
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 0u);
    // Calls the layer directly, because the fixture's submit() clears the count that is checked
    // next.
    ASSERT_TRUE(VekClassicLayer_Submit(&frame));
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 1u);
}

TEST_F(VekClassicLayerTest, NothingIsSubmittedWithoutAPicture)
{
    // Each attempt starts from a fresh copy of the good frame, so one bad field at a time causes
    // the refusal.
    VekClassicFrame f = frame;
    f.pixels = nullptr;
    EXPECT_FALSE(VekClassicLayer_Submit(&f));
    f = frame;
    f.width = 0;
    EXPECT_FALSE(VekClassicLayer_Submit(&f));
    f = frame;
    f.height = -1;
    EXPECT_FALSE(VekClassicLayer_Submit(&f));
    EXPECT_FALSE(VekClassicLayer_Submit(nullptr));
    VekTestPresentation_Stop();
    EXPECT_FALSE(VekClassicLayer_Submit(&frame)) << "no layout";
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 0u);
    // Refused frames must not count as new content.
    EXPECT_EQ(VekClassicLayer_ContentGeneration(), 0u);
}

TEST_F(VekClassicLayerTest, RefusedSubmissionIsAFatalRendererError)
{
    // Nothing is cleared between these calls, so they fill the layer list and the next one finds
    // no room.
    for (int i = 0; i < NIMBRA_PIXEL_LAYER_CAPACITY; ++i) ASSERT_TRUE(VekClassicLayer_Submit(&frame));
    EXPECT_FALSE(VekClassicLayer_Submit(&frame));
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_NE(VekTest_Boxes()[0].text.find("classic framebuffer layer submission"), std::string::npos)
        << VekTest_Boxes()[0].text;
    EXPECT_TRUE(Nimbra_FatalErrorRequested());
    // Makes room again, so the refusal below can only come from the pending fatal error.
    Nimbra_ClearRenderSubmissions();
    const uint32_t generation = VekClassicLayer_ContentGeneration();
    // Would raise the generation if the submission got as far as looking at the content.
    vesa_dirty_gbl = 1;
    EXPECT_FALSE(VekClassicLayer_Submit(&frame)) << "nothing while a fatal error is pending";
    EXPECT_EQ(VekClassicLayer_ContentGeneration(), generation);
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 0u);
}

TEST_F(VekClassicLayerTest, SuppressionIsPassedOnWhenItChanges)
{
    VekClassicLayer_SetSuppressed(true);
    EXPECT_TRUE(NimbraDx5_IsClassicFlightRenderingSuppressed());
    EXPECT_TRUE(VekClassicLayer_Suppressed());
    VekClassicLayer_SetSuppressed(false);
    EXPECT_FALSE(NimbraDx5_IsClassicFlightRenderingSuppressed());

    // An unchanged value is not passed on.
    NimbraDx5_SetClassicFlightRenderingSuppressed(true);
    // The layer last forwarded false, so this call does nothing and the true set directly
    // survives.
    VekClassicLayer_SetSuppressed(false);
    EXPECT_TRUE(NimbraDx5_IsClassicFlightRenderingSuppressed());
    NimbraDx5_SetClassicFlightRenderingSuppressed(false);

    // Shut-down lifts a suppression it set.
    VekClassicLayer_SetSuppressed(true);
    // Without this, classic flight rendering would stay suppressed after the layer is gone.
    VekClassicLayer_Shutdown();
    EXPECT_FALSE(NimbraDx5_IsClassicFlightRenderingSuppressed());
    EXPECT_FALSE(VekClassicLayer_Suppressed());
}

TEST_F(VekClassicLayerTest, InputExtentIsToldOnlyWhenItChanges)
{
    VekInput_SetMousePosition(160, 100);  // on the 320 x 200 framebuffer
    float x = 0, y = 0;
    // Sets the size behind the layer's back. The cursor keeps its relative place, so 160 of 320
    // reads as 320 of 640, and x shows which size the bridge holds.
    VekInput_SetFramebufferSize(640, 400);
    VekInput_CursorFramebufferPosition(&x, &y);
    ASSERT_FLOAT_EQ(x, 320.0f);

    VekClassicLayer_SyncInputExtent();  // first sync: the bridge is told 320 x 200
    VekInput_CursorFramebufferPosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 160.0f);
    EXPECT_FLOAT_EQ(y, 100.0f);

    VekInput_SetFramebufferSize(640, 400);
    // The layer compares with the size it last told, not with the bridge's present one, so the 640
    // x 400 stays and x is still 320.
    VekClassicLayer_SyncInputExtent();  // the same extent as told before: nothing
    VekInput_CursorFramebufferPosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 320.0f);

    VekClassicLayer_Init();  // forgets the told extent
    ASSERT_TRUE(submit());   // a submission syncs as well
    VekInput_CursorFramebufferPosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 160.0f);
}

} // namespace
