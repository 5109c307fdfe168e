/*
 * Checks the layout arithmetic and the change reporting of the presentation against a fake window,
 * without opening a real one. The presentation reads sizes and sends its requests through a table
 * of five functions that share the global s_win: a test sets sizes or refusals there and reads
 * back what was asked for. The presentation keeps its state between tests, so the fixture shuts it
 * down and installs the table afresh around each one. After Init, the tests drive it with
 * BeginFrame or SetModernAspect and look at the returned change bits, the layout and its
 * generation.
 */
#include "app/vek_presentation.h"

#include "platform/nimbra_input.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The window the layout sees.
struct FakeWindow {
    // Points and pixels are set apart because the logical width comes from the window size and the
    // render size from the pixel height. The defaults give a logical width of 1920.
    int32_t width = 1920, height = 1080;              // points; 0: unavailable
    int32_t pixel_width = 1920, pixel_height = 1080;
    bool logical_ok = true, aspect_ok = true, resize_ok = true;
    int32_t logical_width = 0, logical_height = 0;    // last accepted logical size
    int32_t aspect_width = 0, aspect_height = 0;      // last constraint asked for
    int32_t resized_width = 0, resized_height = 0;    // last resize asked for
};
FakeWindow s_win;

bool get_window_size(int32_t* w, int32_t* h)
{
    *w = s_win.width;
    *h = s_win.height;
    // The sizes are written even when the call reports failure, so a zero in either one stands for
    // an unavailable window.
    return s_win.width > 0 && s_win.height > 0;
}
bool get_pixel_size(int32_t* w, int32_t* h)
{
    *w = s_win.pixel_width;
    *h = s_win.pixel_height;
    return s_win.pixel_width > 0 && s_win.pixel_height > 0;
}
bool set_logical_size(int32_t w, int32_t h)
{
    // A refused size is not recorded, so logical_width keeps the last accepted one. The two aspect
    // functions below differ: they record the request first and then report the refusal.
    if (!s_win.logical_ok) return false;
    s_win.logical_width = w;
    s_win.logical_height = h;
    return true;
}
bool set_aspect(int32_t w, int32_t h)
{
    s_win.aspect_width = w;
    s_win.aspect_height = h;
    return s_win.aspect_ok;
}
bool resize_to_aspect(int32_t w, int32_t h)
{
    s_win.resized_width = w;
    s_win.resized_height = h;
    return s_win.resize_ok;
}
// The entries are positional and several share a signature, so swapping two of them would still
// compile.
const VekPresentationWindow kFakeWindow = {get_window_size, get_pixel_size, set_logical_size, set_aspect,
                                           resize_to_aspect};

class VekPresentationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_win = FakeWindow{};
        // An earlier state must be gone before the new table goes in, since Init refuses to run
        // twice.
        VekPresentation_Shutdown();
        VekPresentation_SetWindow(&kFakeWindow);
    }
    void TearDown() override
    {
        // The shutdown runs while the fake is still installed; after that no later test can reach
        // s_win through the presentation.
        VekPresentation_Shutdown();
        VekPresentation_SetWindow(nullptr);
    }
};

// The areas span the full logical height from 0 to 1080, so only x and the width differ between
// cases.
void ExpectRect(const VekPresentationRect& r, int32_t x, int32_t w, const char* what)
{
    EXPECT_EQ(r.x, x) << what;
    EXPECT_EQ(r.y, 0) << what;
    EXPECT_EQ(r.width, w) << what;
    EXPECT_EQ(r.height, 1080) << what;
}

TEST_F(VekPresentationTest, LayoutTable)
{
    struct Case {
        int32_t w, h, pw, ph, num, den;
        int32_t reduced_num, reduced_den;
        int32_t logical, modern_x, modern_w, classic_x, half_x, half_w, render_w;
    };
    // Third row, traced: the logical width is 1366 x 1080 / 768 = 1920.94, so 1921. The modern
    // width is 1080 x 7 / 3 = 2520 and its x is (1921 - 2520) / 2 = -299.5, cut to -299. The right
    // half starts at 1921 / 2 = 960 and takes the remaining 961. The render width is 1536 x 7 / 3
    // = 3584.
    const Case cases[] = {
        // A 16:9 window: the modern area fills it, the classic area is centred.
        {1920, 1080, 1920, 1080, 16, 9, 16, 9, 1920, 0, 1920, 240, 960, 960, 1920},
        // A square window: logical 1080, both areas stick out on the left.
        {1000, 1000, 1000, 1000, 16, 9, 16, 9, 1080, -420, 1920, -180, 540, 540, 1778},
        // 1920.94 rounds up to 1921; odd halves; a high-density pixel size.
        {1366, 768, 2732, 1536, 21, 9, 7, 3, 1921, -299, 2520, 240, 960, 961, 3584},
        // 1086.4995 rounds down; a narrow modern aspect rounds its width up.
        {1003, 997, 1003, 997, 3, 7, 3, 7, 1086, 311, 463, -177, 543, 543, 427},
        // Negative odd differences are halved toward zero; 2335.67 rounds up.
        {1001, 1000, 1000, 1001, 14, 6, 7, 3, 1081, -719, 2520, -179, 540, 541, 2336},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh start: Init fails while a layout exists, and the generation is
        // expected to begin at 1 again.
        VekPresentation_Shutdown();
        s_win.width = c.w;
        s_win.height = c.h;
        s_win.pixel_width = c.pw;
        s_win.pixel_height = c.ph;
        ASSERT_TRUE(VekPresentation_Init(c.num, c.den)) << c.w << "x" << c.h;
        const VekPresentationLayout* l = VekPresentation_Layout();
        ASSERT_NE(l, nullptr);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.num << ":" << c.den);
        ExpectRect(l->logical, 0, c.logical, "logical");
        ExpectRect(l->modern, c.modern_x, c.modern_w, "modern");
        ExpectRect(l->classic, c.classic_x, 1440, "classic");
        ExpectRect(l->right_half, c.half_x, c.half_w, "right half");
        // The render width follows from the pixel height and the aspect, not from the pixel width:
        // the square 1000 pixel window renders 1000 x 16 / 9 = 1778 wide.
        EXPECT_EQ(l->render_width, c.render_w);
        EXPECT_EQ(l->render_height, c.ph);
        EXPECT_EQ(l->generation, 1u);
        int32_t num = 0, den = 0;
        ASSERT_TRUE(VekPresentation_ModernAspect(&num, &den));
        EXPECT_EQ(num, c.reduced_num);
        EXPECT_EQ(den, c.reduced_den);
        EXPECT_EQ(s_win.logical_width, c.logical) << "the window's logical size follows";
        EXPECT_EQ(s_win.logical_height, 1080);
        EXPECT_EQ(s_win.aspect_width, c.reduced_num);
        EXPECT_EQ(s_win.aspect_height, c.reduced_den);
        // The resize request carries the reduced aspect terms, not a size in points or pixels.
        EXPECT_EQ(s_win.resized_width, c.reduced_num);
        EXPECT_EQ(s_win.resized_height, c.reduced_den);
    }
}

TEST_F(VekPresentationTest, InitFailuresLeaveNoLayout)
{
    EXPECT_FALSE(VekPresentation_Init(0, 9));
    EXPECT_FALSE(VekPresentation_Init(16, -9));
    EXPECT_EQ(VekPresentation_Layout(), nullptr);
    EXPECT_FALSE(VekPresentation_ModernAspect(nullptr, nullptr));

    struct Case {
        const char* what;
        void (*spoil)(FakeWindow&);
        int32_t num, den;
    };
    // In the last case 2 x 2147483647 = 4294967294 does not fit into int32_t, so Init has to fail
    // instead of wrapping.
    const Case cases[] = {
        {"no window size", [](FakeWindow& w) { w.width = 0; }, 16, 9},
        {"logical size refused", [](FakeWindow& w) { w.logical_ok = false; }, 16, 9},
        {"no pixel height", [](FakeWindow& w) { w.pixel_height = 0; }, 16, 9},
        {"render width beyond 32 bits", [](FakeWindow& w) { w.pixel_height = 2; }, 2147483647, 1},
    };
    // A failed Init must leave the presentation uninitialised; the next row and the successful
    // Init at the end depend on that. BeginFrame then reports nothing, however much time passes.
    for (const Case& c : cases) {
        s_win = FakeWindow{};
        c.spoil(s_win);
        EXPECT_FALSE(VekPresentation_Init(c.num, c.den)) << c.what;
        EXPECT_EQ(VekPresentation_Layout(), nullptr) << c.what;
        EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 1000000), 0u) << c.what;
    }

    s_win = FakeWindow{};
    ASSERT_TRUE(VekPresentation_Init(16, 9));
    EXPECT_FALSE(VekPresentation_Init(16, 9)) << "already initialised";
    EXPECT_NE(VekPresentation_Layout(), nullptr);
}

TEST_F(VekPresentationTest, WindowConstraintFailuresAreWarnings)
{
    VekTestLogCapture log;
    s_win.aspect_ok = false;
    s_win.resize_ok = false;
    // 32:18 is reduced before use, so the messages speak of 16:9. A refused constraint or resize
    // does not stop Init.
    ASSERT_TRUE(VekPresentation_Init(32, 18));
    EXPECT_TRUE(log.contains("vek.presentation: window aspect constraint 16:9 was not applied"));
    EXPECT_TRUE(log.contains("vek.presentation: initial window resize to 16:9 was not applied"));
    EXPECT_TRUE(log.contains("vek.presentation: aspect 16:9, logical 1920x1080, render 1920x1080"));
    // Without this clear, the "initial" message from Init would still be there and the last check
    // would fail.
    log.clear();
    ASSERT_TRUE(VekPresentation_SetModernAspect(4, 3));
    EXPECT_TRUE(log.contains("vek.presentation: window aspect constraint 4:3 was not applied"));
    EXPECT_TRUE(log.contains("vek.presentation: window resize to 4:3 was not applied"));
    EXPECT_FALSE(log.contains("initial"));
}

TEST_F(VekPresentationTest, RenderSizeFollowsOnlyAStablePixelSize)
{
    ASSERT_TRUE(VekPresentation_Init(16, 9));
    const VekPresentationLayout* l = VekPresentation_Layout();
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 16000), 0u);

    s_win.pixel_width = 1280;
    s_win.pixel_height = 720;
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 16000), 0u) << "the change itself only restarts the wait";
    // Nine frames of 16000 microseconds make 144000, just short of the 150000 that the size must
    // hold.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 16000), 0u);
    // A change back and forth before 150 ms restarts the wait again.
    s_win.pixel_height = 721;
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 16000), 0u);
    s_win.pixel_height = 720;
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 16000), 0u);
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 0), 0u) << "no time, no progress";
    // The frame that notices a change does not add its own time: the wait stands at 149999 here,
    // although the frame that saw 720 return brought another 16000.
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 149999), 0u);
    EXPECT_EQ(l->render_width, 1920) << "the old render size holds meanwhile";
    EXPECT_EQ(l->generation, 1u);

    // The missing microsecond completes 150000. The layout is updated in place, so the pointer
    // taken after Init shows the new size.
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 1), VEK_PRESENTATION_RENDER_SIZE_CHANGED);
    EXPECT_EQ(l->render_width, 1280);
    EXPECT_EQ(l->render_height, 720);
    EXPECT_EQ(l->generation, 2u);
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 16000), 0u) << "reported once";
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, UINT64_MAX), 0u) << "the stable time saturates";

    // A pixel size that rounds: 16 x 721 / 9 = 1281.8.
    s_win.pixel_height = 721;
    // The changed size restarts the wait even from a saturated time, and then a single long frame
    // is enough to complete it.
    VekPresentation_BeginFrame(nullptr, 1);
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 200000), VEK_PRESENTATION_RENDER_SIZE_CHANGED);
    EXPECT_EQ(l->render_width, 1282);
    EXPECT_EQ(l->generation, 3u);
}

TEST_F(VekPresentationTest, WindowSizeChangesTheLogicalLayout)
{
    ASSERT_TRUE(VekPresentation_Init(16, 9));
    NimbraInputSnapshot input;
    memset(&input, 0, sizeof(input));
    input.window_width = 1920;
    input.window_height = 1080;
    EXPECT_EQ(VekPresentation_BeginFrame(&input, 16000), 0u) << "same logical width";
    input.window_width = 1919;  // 1919 x 1080 still rounds to 1919 logical units
    // Unlike the render size, the logical layout follows at once. The window size comes from the
    // input snapshot here, as s_win still says 1920 x 1080. The classic x is (1919 - 1440) / 2 =
    // 239.5, cut to 239.
    EXPECT_EQ(VekPresentation_BeginFrame(&input, 16000), VEK_PRESENTATION_LAYOUT_CHANGED);
    EXPECT_EQ(VekPresentation_Layout()->classic.x, 239);
    input.window_width = 1000;
    input.window_height = 1000;
    EXPECT_EQ(VekPresentation_BeginFrame(&input, 16000), VEK_PRESENTATION_LAYOUT_CHANGED);
    EXPECT_EQ(VekPresentation_Layout()->logical.width, 1080);
    EXPECT_EQ(VekPresentation_Layout()->classic.x, -180);
    EXPECT_EQ(s_win.logical_width, 1080);
    // The logical width divides by the window height, so a zero height must be ignored.
    input.window_height = 0;
    EXPECT_EQ(VekPresentation_BeginFrame(&input, 16000), 0u) << "a minimised window changes nothing";
    EXPECT_EQ(VekPresentation_Layout()->generation, 1u) << "the layout alone does not raise the generation";

    // 1000 x 500 would give a logical width of 2160. As the window refuses it, the old 1080 stays
    // and no change is reported.
    s_win.logical_ok = false;
    input.window_height = 500;
    EXPECT_EQ(VekPresentation_BeginFrame(&input, 16000), 0u) << "a refused logical size keeps the layout";
    EXPECT_EQ(VekPresentation_Layout()->logical.width, 1080);
}

TEST_F(VekPresentationTest, ModernAspectChangesAreReportedNextFrame)
{
    EXPECT_FALSE(VekPresentation_SetModernAspect(4, 3)) << "not initialised";
    ASSERT_TRUE(VekPresentation_Init(16, 9));
    EXPECT_TRUE(VekPresentation_SetModernAspect(32, 18));
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 16000), 0u) << "the same reduced aspect changes nothing";
    EXPECT_FALSE(VekPresentation_SetModernAspect(4, 0));

    // Changing the aspect recomputes the render size immediately, without the 150 ms wait: 1080 x
    // 4 / 3 = 1440. The generation rises in the same call, while the change bits are held for the
    // next BeginFrame and cleared once returned.
    s_win.pixel_width = 1440;
    ASSERT_TRUE(VekPresentation_SetModernAspect(8, 6));
    const VekPresentationLayout* l = VekPresentation_Layout();
    EXPECT_EQ(l->generation, 2u);
    ExpectRect(l->modern, 240, 1440, "modern");
    EXPECT_EQ(l->render_width, 1440);
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 16000),
              VEK_PRESENTATION_LAYOUT_CHANGED | VEK_PRESENTATION_RENDER_SIZE_CHANGED);
    EXPECT_EQ(VekPresentation_BeginFrame(nullptr, 16000), 0u);
    EXPECT_EQ(s_win.aspect_width, 4);
    EXPECT_EQ(s_win.aspect_height, 3);

    // A failure after the aspect was stored.
    s_win.pixel_height = 0;
    // A false result does not mean that nothing changed: with no pixel height the call fails, yet
    // 21:9 is already stored as 7:3.
    EXPECT_FALSE(VekPresentation_SetModernAspect(21, 9));
    int32_t num = 0, den = 0;
    VekPresentation_ModernAspect(&num, &den);
    EXPECT_EQ(num, 7);
    EXPECT_EQ(den, 3);
}

TEST_F(VekPresentationTest, FromClassicMapsIntoTheClassicRectangle)
{
    float x = -1.0f, y = -1.0f;
    // Before Init the outputs are left untouched, so a caller has to give them a value of its own.
    VekPresentation_FromClassic(10.0f, 10.0f, 320, 200, &x, &y);
    EXPECT_EQ(x, -1.0f) << "nothing before initialisation";

    s_win.width = 1000;
    s_win.height = 1000;  // classic x -180
    ASSERT_TRUE(VekPresentation_Init(16, 9));
    struct Case {
        float x, y;
        int32_t w, h;
        float lx, ly;
    };
    // The mapping is classic x + x * 1440 / w and y * 1080 / h. For (1, 1) of 320 x 200 that is
    // -180 + 4.5 = -175.5 and 5.4. The far corner (320, 200) lands on the outer edge, -180 + 1440
    // = 1260.
    const Case cases[] = {
        {160.0f, 100.0f, 320, 200, 540.0f, 540.0f},
        {1.0f, 1.0f, 320, 200, -175.5f, 5.4f},
        {1.0f, 1.0f, 640, 480, -177.75f, 2.25f},
        {0.0f, 0.0f, 320, 200, -180.0f, 0.0f},
        {320.0f, 200.0f, 320, 200, 1260.0f, 1080.0f},
    };
    for (const Case& c : cases) {
        VekPresentation_FromClassic(c.x, c.y, c.w, c.h, &x, &y);
        EXPECT_FLOAT_EQ(x, c.lx) << c.x << "," << c.y << " of " << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(y, c.ly) << c.x << "," << c.y << " of " << c.w << "x" << c.h;
    }
    x = y = 7.0f;
    // A source size of zero or less writes neither output, which also avoids dividing by zero.
    VekPresentation_FromClassic(1.0f, 1.0f, 0, 200, &x, &y);
    VekPresentation_FromClassic(1.0f, 1.0f, 320, -1, &x, &y);
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(y, 7.0f);
    // Either output is optional: with a null x, y is still written as 100 x 5.4 = 540.
    VekPresentation_FromClassic(160.0f, 100.0f, 320, 200, nullptr, &y);
    EXPECT_FLOAT_EQ(y, 540.0f);
}

} // namespace
