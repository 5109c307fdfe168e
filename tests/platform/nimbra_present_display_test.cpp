/*
 * Tests how layers are accepted, mapped, blended, uploaded and presented, and how failures are
 * reported. One fixture works without a GPU device and looks at handles, capacities and error
 * texts; the other brings up the platform through start(), submits layers after Nimbra_BeginFrame
 * and then presents or composes them. Results are judged from captured window pixels, render
 * targets read back as bytes, upload counts and the uniforms that record_draw copies into s_draws.
 * The small builders make frames that only point at their picture and palette, so both must
 * outlive the frame. Submissions, the draw observer and injected faults are global state, which
 * the fixtures reset between tests.
 */
#include "platform/nimbra_present.h"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/nimbra_window.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "support/test_hooks.h"

namespace {

// --- Builders --------------------------------------------------------------------------------

// A 256-entry palette: index i is (i, 255 - i, i / 2, 255), with a few named colours.
struct Palette {
    // Four bytes per entry, red first, with no padding. Frames take the address of this array, so
    // a palette must stay alive and in place while a frame that uses it is still in play.
    uint8_t rgba[256 * 4];
    // The ramp is written first and the named colours then replace entries 1 to 5. Entries outside
    // those keep the ramp: index 9 is (9, 246, 4, 255), since 9 / 2 is cut to 4, and the
    // colour-key test relies on exactly that value.
    Palette()
    {
        for (int i = 0; i < 256; ++i) {
            rgba[i * 4 + 0] = (uint8_t)i;
            rgba[i * 4 + 1] = (uint8_t)(255 - i);
            rgba[i * 4 + 2] = (uint8_t)(i / 2);
            rgba[i * 4 + 3] = 255;
        }
        set(1, 255, 0, 0);
        set(2, 0, 255, 0);
        set(3, 0, 0, 255);
        set(4, 255, 255, 255);
        set(5, 255, 255, 0);
    }
    // Replaces one entry and forces it opaque. The index is not checked and must lie in 0 to 255;
    // an entry with another alpha has to be written straight into rgba, as the blend test does.
    void set(int i, uint8_t r, uint8_t g, uint8_t b)
    {
        rgba[i * 4 + 0] = r;
        rgba[i * 4 + 1] = g;
        rgba[i * 4 + 2] = b;
        rgba[i * 4 + 3] = 255;
    }
};

// An 8-bit picture of one index everywhere, or of the test pattern.
struct IndexedPicture {
    // The pixels are stored row after row with no padding, so the pitch of a frame made from this
    // picture equals its width.
    int32_t width, height;
    std::vector<uint8_t> pixels;
    // The cast comes before the multiplication, so the product is formed in size_t and not in 32
    // bits.
    IndexedPicture(int32_t w, int32_t h, uint8_t fill) : width(w), height(h), pixels((size_t)w * h, fill) {}
    // Four quadrants (red, green, blue, white) with a yellow frame 4 pixels wide.
    static IndexedPicture pattern(int32_t w, int32_t h)
    {
        // The fill value 0 is only a placeholder; the loops below overwrite each pixel with an
        // index from 1 to 5.
        IndexedPicture p(w, h, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // The index is 1 plus 1 for the right half plus 2 for the lower half. In a 320 x
                // 200 picture the pixel (160, 100) gives 1 + 1 + 2 = 4, white, while (0, 199)
                // would give 3, blue, before the frame replaces it.
                uint8_t v = (uint8_t)(1 + (x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0));
                // The frame is applied after the quadrant and wins over it. A picture 8 pixels
                // wide or high, or less, would be yellow throughout, since the two edges of the
                // frame then meet.
                if (x < 4 || y < 4 || x >= w - 4 || y >= h - 4) v = 5;
                p.pixels[(size_t)y * w + x] = v;
            }
        return p;
    }
};

// Makes a frame that is valid as it stands, so a test changes just the field it is about. The
// frame holds raw pointers into the picture and the palette and owns neither.
NimbraPixelFrame indexed_frame(const IndexedPicture& p, const Palette& pal, NimbraRectI dst)
{
    // Zeroing matters: blending, tint, colour key, coverage and clip stay off until a test turns
    // them on, and raw_color and color_space start at 0, which means sRGB-encoded colours here.
    NimbraPixelFrame f = {};
    f.pixels = p.pixels.data();
    f.width = p.width;
    f.height = p.height;
    // The pitch counts bytes; with one byte per pixel it is the width itself.
    f.pitch = p.width;
    f.bits_per_pixel = 8;
    f.format = NIMBRA_PIXEL_INDEX8;
    f.palette = pal.rgba;
    // The generation tells the renderer whether the pixels changed. Tests that alter the picture
    // behind the same frame raise it to ask for a new upload.
    f.generation = 1;
    f.destination = dst;
    // Filter 1 samples the nearest texel, so a magnified flat picture keeps its exact colours.
    f.filter = 1;
    return f;
}

// A render target (colour target, sampleable) that tests fill and read back raw.
struct GpuImage {
    // Owned by this object, and null when creation failed.
    NimbraRenderTarget* target = nullptr;
    // A failure is recorded with EXPECT because the fatal gtest assertions return from the
    // enclosing function and cannot be used in a constructor. The target then stays null, which
    // image() checks once more.
    GpuImage(int32_t w, int32_t h, uint32_t format)
    {
        NimbraRenderTargetDesc desc = {};
        desc.width = w;
        desc.height = h;
        desc.format = format;
        // One sample is required here: composition refuses a multisampled target.
        desc.sample_count = 1;
        desc.name = "present test";
        target = Nimbra_CreateRenderTarget(&desc);
        EXPECT_NE(target, nullptr) << Nimbra_RenderLastError();
    }
    // Needs the renderer to be up still, so a test has to drop its images before it calls
    // Nimbra_Shutdown; TearDown does so in that order.
    ~GpuImage() { Nimbra_DestroyRenderTarget(target); }
    // The texture belongs to the target and goes away with it, so it must never be passed to
    // Nimbra_DestroyTexture.
    NimbraTexture* texture() { return Nimbra_RenderTargetGetTexture(target); }
    int32_t width() { return texture()->width; }
    int32_t height() { return texture()->height; }

    // Reads the stored bytes with no colour conversion, so an sRGB target gives its encoded
    // values. The buffer is sized for four bytes per pixel, which rules out wider formats: the
    // RGBA16F target of the pipeline cache test is drawn to but not read.
    std::vector<uint8_t> read()
    {
        std::vector<uint8_t> out((size_t)width() * height() * 4);
        EXPECT_EQ(Nimbra_ReadRenderTargetRawPixels(target, out.data(), (uint32_t)out.size(), (uint32_t)width() * 4), 1)
            << Nimbra_RenderLastError();
        return out;
    }
};

// The channels are int and not uint8_t, so that near() can subtract them and get a negative
// difference without wrapping.
struct Rgba {
    int r, g, b, a;
};
// Expects tightly packed rows and checks no bounds, so tests assert the size of a captured picture
// before they look into it. For width 4 the pixel (1, 1) starts at byte (1 x 4 + 1) x 4 = 20.
Rgba pixel_at(const std::vector<uint8_t>& rgba, int32_t width, int32_t x, int32_t y)
{
    const uint8_t* p = rgba.data() + ((size_t)y * width + x) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
}
::testing::AssertionResult near(Rgba got, Rgba want, int tolerance = 1)
{
    // The tolerance is inclusive and applies to each channel on its own. The default of 1 absorbs
    // the rounding of 0.5 to 127 or 128 and of colours encoded on the GPU; a tolerance of 0 asks
    // for exact bytes.
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance)
        return ::testing::AssertionSuccess();
    // Returning an AssertionResult lets EXPECT_TRUE print both colours instead of a bare false.
    return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b << "," << got.a
                                         << "), want (" << want.r << "," << want.g << "," << want.b << ","
                                         << want.a << ")";
}

// Every composition draw, as the shader receives it.
struct Draw {
    NimbraCompositionUniforms u;
    NimbraRectI viewport;
    NimbraRectI scissor;
};
// Draws pile up over all the frames of one test and are cleared in SetUp only. A test that
// presents several frames therefore looks at the end of the list, or presents once before it
// counts.
std::vector<Draw> s_draws;
// Installed as the composition observer by NimbraPresentTest. It is handed pointers, so it copies
// the values at once and the tests can read them after the present has returned.
void record_draw(void*, const NimbraCompositionUniforms* u, const NimbraRectI* viewport, const NimbraRectI* scissor)
{
    s_draws.push_back(Draw{*u, *viewport, *scissor});
}

// --- Without a device --------------------------------------------------------------------------

class NimbraPresentNoDevice : public ::testing::Test {
protected:
    // The submission list is global and outlives a test, so it is emptied before and after each
    // one. Clearing also moves the generation on, which is why the tests read the generation
    // instead of assuming a number.
    void SetUp() override { Nimbra_ClearRenderSubmissions(); }
    void TearDown() override { Nimbra_ClearRenderSubmissions(); }
    Palette palette;
    // At 4 pixels wide its pitch is 4 bytes. That is enough for an indexed row but too short once
    // a case switches the format to 16 or 32 bits per pixel.
    IndexedPicture picture{4, 4, 1};
};

// Each case starts from a valid frame and spoils or alters one property, so a refusal can be
// traced to that property alone. Two texts are told apart: one for missing or out-of-range fields,
// one for an unknown format or a pitch too short for the row.
TEST_F(NimbraPresentNoDevice, PixelSubmissionsAreChecked)
{
    struct Case {
        const char* name;
        // A lambda without captures converts to a plain function pointer, so the table needs no
        // std::function.
        void (*change)(NimbraPixelFrame*);
        const char* error; // null: accepted
    } cases[] = {
        {"valid", [](NimbraPixelFrame*) {}, nullptr},
        {"no pixels", [](NimbraPixelFrame* f) { f->pixels = nullptr; }, "Invalid pixel-layer submission"},
        {"no width", [](NimbraPixelFrame* f) { f->width = 0; }, "Invalid pixel-layer submission"},
        {"negative height", [](NimbraPixelFrame* f) { f->height = -1; }, "Invalid pixel-layer submission"},
        {"no pitch", [](NimbraPixelFrame* f) { f->pitch = 0; }, "Invalid pixel-layer submission"},
        {"no format", [](NimbraPixelFrame* f) { f->format = 0; }, "Invalid pixel-layer submission"},
        {"empty destination", [](NimbraPixelFrame* f) { f->destination.w = 0; }, "Invalid pixel-layer submission"},
        {"filter 3", [](NimbraPixelFrame* f) { f->filter = 3; }, "Invalid pixel-layer submission"},
        {"filter -1", [](NimbraPixelFrame* f) { f->filter = -1; }, "Invalid pixel-layer submission"},
        {"format 8", [](NimbraPixelFrame* f) { f->format = 8; }, "Invalid pixel-layer pitch or pixel format"},
        {"short pitch", [](NimbraPixelFrame* f) { f->format = NIMBRA_PIXEL_RGB565; },
         "Invalid pixel-layer pitch or pixel format"},
        {"exact 32-bit pitch",
         [](NimbraPixelFrame* f) {
             // A row of 4 pixels at 4 bytes each needs 16 bytes, so a pitch of 16 is the smallest
             // that is accepted. The short-pitch case above fails because the same 4 pixels need 8
             // bytes in RGB565 and only 4 are given.
             f->format = NIMBRA_PIXEL_ARGB8888;
             f->pitch = 16;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        // Without this, the text left by the previous case could satisfy the comparison for this
        // one.
        Nimbra_ClearRenderError();
        // Emptying the list makes an accepted frame the first layer again, so its handle must
        // carry the number 1 in its low half.
        Nimbra_ClearRenderSubmissions();
        NimbraPixelFrame f = indexed_frame(picture, palette, {0, 0, 10, 10});
        c.change(&f);
        uint32_t handle = Nimbra_SubmitPixelLayer(&f);
        if (c.error) {
            EXPECT_EQ(handle, 0u) << c.name;
            EXPECT_STREQ(Nimbra_RenderLastError(), c.error) << c.name;
            // A refused frame must not use up a place in the list.
            EXPECT_EQ(Nimbra_RenderSubmissionCount(), 0u) << c.name;
        } else {
            // A handle is the one-based place of the layer in its low 16 bits and the generation
            // in its high 16 bits. In generation 7 the first layer is 0x00070001. Because the
            // place starts at 1, a handle of 0 is free to mean failure.
            EXPECT_EQ(handle, 1u | ((uint32_t)Nimbra_RenderSubmissionGeneration() << 16)) << c.name;
        }
    }
    EXPECT_EQ(Nimbra_SubmitPixelLayer(nullptr), 0u);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid pixel-layer submission");
}

// Pixel layers have a limit of their own below the limit on layers as a whole. The test first
// fills the pixel share, then the remaining places, and checks the text for each kind of overflow.
TEST_F(NimbraPresentNoDevice, CapacitiesAndTheirTexts)
{
    NimbraPixelFrame f = indexed_frame(picture, palette, {0, 0, 10, 10});
    for (int i = 0; i < NIMBRA_PIXEL_LAYER_CAPACITY; ++i) EXPECT_NE(Nimbra_SubmitPixelLayer(&f), 0u);
    EXPECT_EQ(Nimbra_SubmitPixelLayer(&f), 0u);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Pixel-layer submission capacity exceeded");

    // Texture layers take the rest of the 64; the texture is never touched here.
    NimbraTexture texture = {};
    // Submission only needs to see that the texture has a GPU object, so any non-null address will
    // do. This works because the fixture has no device and the test never presents; the address is
    // not a real GPU texture.
    texture.gpu = (NimbraVkTexture*)&texture;
    texture.usage = NIMBRA_TEXTURE_USAGE_SAMPLED;
    // One layer and one sample describe a plain picture. These fields are part of what submission
    // requires of a texture layer.
    texture.layer_count = 1;
    texture.sample_count = 1;
    NimbraTextureLayer t = {};
    t.texture = &texture;
    t.destination = {0, 0, 5, 5};
    // The count carries on from the pixel layers because both kinds share one list. The first
    // texture layer therefore gets the number NIMBRA_PIXEL_LAYER_CAPACITY + 1 in its handle.
    for (int i = NIMBRA_PIXEL_LAYER_CAPACITY; i < NIMBRA_LAYER_CAPACITY; ++i) {
        uint32_t h = Nimbra_SubmitTextureLayer(&t);
        EXPECT_EQ(h & 0xFFFFu, (uint32_t)i + 1);
    }
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 64u);
    EXPECT_EQ(Nimbra_SubmitTextureLayer(&t), 0u);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Texture-layer submission capacity exceeded");
    // A direct swapchain layer takes a place in the same list, so it is refused too once the list
    // is full. Its submission returns 1 or 0 and not a handle.
    NimbraSwapchainLayer s = {};
    s.callback = [](NimbraCommandBuffer*, NimbraRenderPass*, NimbraTexture*, uint32_t, uint32_t, void*) {};
    s.width = s.height = 16;
    EXPECT_EQ(Nimbra_SubmitSwapchainRenderLayer(&s), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid or overflowing direct swapchain-layer submission");

    // The very same description is accepted once there is room, which shows that the refusal above
    // came from the full list. Taking the callback away then makes it invalid.
    Nimbra_ClearRenderSubmissions();
    EXPECT_EQ(Nimbra_SubmitSwapchainRenderLayer(&s), 1);
    s.callback = nullptr;
    EXPECT_EQ(Nimbra_SubmitSwapchainRenderLayer(&s), 0);
    t.texture = nullptr;
    EXPECT_EQ(Nimbra_SubmitTextureLayer(&t), 0u);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid texture-layer submission");
    // A texture object without a GPU object behind it is refused just like a null texture.
    texture.gpu = nullptr;
    t.texture = &texture;
    EXPECT_EQ(Nimbra_SubmitTextureLayer(&t), 0u);
}

// The generation is what makes an old handle harmless: places are numbered from 1 again in each
// frame, so the place alone would match a newer layer.
TEST_F(NimbraPresentNoDevice, HandlesCarryTheGenerationWhichNeverBecomesZero)
{
    NimbraPixelFrame f = indexed_frame(picture, palette, {0, 0, 10, 10});
    const uint16_t g = Nimbra_RenderSubmissionGeneration();
    uint32_t first = Nimbra_SubmitPixelLayer(&f);
    uint32_t second = Nimbra_SubmitPixelLayer(&f);
    EXPECT_EQ(first, 1u | ((uint32_t)g << 16));
    EXPECT_EQ(second, 2u | ((uint32_t)g << 16));
    Nimbra_ClearRenderSubmissions();
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 0u);
    // The cast brings the int result back to 16 bits for the comparison. After 65535 comes 1, not
    // 0.
    EXPECT_EQ(Nimbra_RenderSubmissionGeneration(), (uint16_t)(g == 65535 ? 1 : g + 1));
    // A stale handle cancels nothing in the new frame.
    uint32_t fresh = Nimbra_SubmitPixelLayer(&f);
    // The stale handle names place 1, which the fresh layer holds now, but carries the previous
    // generation. Handle 0 names no layer, and fresh + 5 has the right generation with place 6,
    // beyond the single layer in the list.
    Nimbra_CancelRenderSubmission(first);
    Nimbra_CancelRenderSubmission(0);
    Nimbra_CancelRenderSubmission(fresh + 5);
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 1u);
    bool wrapped = false;
    // 70000 clears exceed the 65535 values the generation can take, so it must pass its end at
    // least once, wherever it started.
    for (int i = 0; i < 70000; ++i) {
        Nimbra_ClearRenderSubmissions();
        ASSERT_NE(Nimbra_RenderSubmissionGeneration(), 0);
        // Seeing 1 shows that the counter came round. The assertion above checks on each step that
        // it did not stop at 0 on the way.
        wrapped |= Nimbra_RenderSubmissionGeneration() == 1;
    }
    EXPECT_TRUE(wrapped);
}

// Each entry point must fail with its own text, or return 0, when no device exists, instead of
// reaching for one.
TEST_F(NimbraPresentNoDevice, NothingToPresentOrWaitForWithoutADevice)
{
    EXPECT_EQ(Nimbra_Present(), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Nimbra_Present called without an initialized GPU device");
    EXPECT_EQ(Nimbra_WaitForPresentationSlot(), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Cannot wait for presentation without a GPU device and window");
    // The rectangle is filled with non-zero values first, so a width of 0 afterwards proves that
    // the failing call cleared it.
    NimbraRectI r = {1, 2, 3, 4};
    EXPECT_EQ(Nimbra_GetContentPixelRect(&r), 0);
    EXPECT_EQ(r.w, 0);
    EXPECT_EQ(Nimbra_CanRenderDirectToSwapchain(320, 240), 0);
    NimbraPixelFrame f = indexed_frame(picture, palette, {0, 0, 4, 4});
    EXPECT_EQ(Nimbra_ComposePixelLayerToRenderTarget(nullptr, &f, 1, nullptr), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid pixel-layer render-target composition description");
}

// --- With the whole platform ----------------------------------------------------------------------

class NimbraPresentTest : public ::testing::Test {
protected:
    // Only prepares the recording; a test picks its own window size and brings the platform up
    // with start().
    void SetUp() override
    {
        // Emptied here because TearDown expects the list to be empty after the test.
        VekTest_ClearBoxes();
        s_draws.clear();
        Nimbra_SetCompositionObserver(record_draw, nullptr);
    }
    // The order matters. What points into the finished test body is detached first, then GPU
    // objects are destroyed, then the platform is shut down, and only then are the reports read.
    void TearDown() override
    {
        Nimbra_SetCompositionObserver(nullptr, nullptr);
        // The capture can be a local variable of the test, as in NoLayersTouchNothing, and that
        // variable no longer exists here. The pointer must be gone before anything else runs.
        Nimbra_SetPresentCapture(nullptr);
        // A failed ASSERT leaves a test at once, perhaps with a fault still armed. Disarming each
        // kind keeps it from hitting the cleanup or the next test.
        for (int f = 0; f < NIMBRA_VK_FAULT_COUNT; ++f) NimbraVk_InjectFault(f, 0);
        // The render targets need a live device to be destroyed, so they go before
        // Nimbra_Shutdown, as do the textures below.
        images.clear();
        for (NimbraTexture* t : textures) Nimbra_DestroyTexture(t);
        textures.clear();
        Nimbra_Shutdown();
        // Read after the shutdown, so that validation messages raised while objects are being
        // released count as well.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
        EXPECT_TRUE(VekTest_Boxes().empty());
    }
    // A window of width x height points showing a 1440 x 1080 picture, cleared black.
    void start(int32_t width, int32_t height)
    {
        // The fatal assertions below return from this function, so it has to return void.
        NimbraInitDesc desc = VekPlatform_BlackDesc(width, height);
        ASSERT_EQ(VekPlatform_Init(&desc), 1) << Nimbra_RenderLastError();
        // The expected uniforms rest on this mode: an output scale of 1 and no sRGB encoding in
        // the shader.
        ASSERT_EQ(Nimbra_SwapchainComposition(), NIMBRA_COMPOSITION_SDR_LINEAR);
    }
    // A sampled texture holding RGBA bytes, destroyed at the end of the test.
    NimbraTexture* texture(int32_t w, int32_t h, uint32_t format, const std::vector<uint8_t>& bytes)
    {
        NimbraTextureDesc desc = {};
        desc.width = w;
        desc.height = h;
        desc.format = format;
        // Sampling lets the texture serve as a layer, and the upload flag allows the bytes to be
        // written below.
        desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
        NimbraTexture* t = Nimbra_CreateTexture(&desc);
        // A function that returns a value cannot use the fatal assertions, so failure is passed on
        // as null and the callers assert on it.
        if (!t) return nullptr;
        // Registered before the upload, so TearDown destroys the texture even when the upload
        // fails.
        textures.push_back(t);
        NimbraTextureUpload u = {};
        u.texture = t;
        u.width = w;
        u.height = h;
        u.raw_data = bytes.data();
        u.raw_size = (uint32_t)bytes.size();
        EXPECT_EQ(Nimbra_UploadTextureData(&u), 1) << Nimbra_RenderLastError();
        return t;
    }
    // Makes a render target that the fixture owns and returns a borrowed pointer, valid until
    // images is cleared.
    GpuImage* image(int32_t w, int32_t h, uint32_t format)
    {
        // Held through unique_ptr so that the returned address stays good while the vector grows,
        // and so that no copy of a GpuImage destroys the same target twice.
        images.emplace_back(new GpuImage(w, h, format));
        EXPECT_NE(images.back()->target, nullptr);
        return images.back().get();
    }
    // Presents the frame and returns the window's picture.
    std::vector<uint8_t> present_and_capture(uint32_t* width, uint32_t* height)
    {
        // Failures are recorded without leaving the test, since this function returns a value.
        // Callers that go on to read pixels assert the size first.
        VekPresentShot shot = VekPlatform_PresentAndCapture();
        EXPECT_EQ(shot.presented, 1) << Nimbra_RenderLastError();
        EXPECT_EQ(shot.captured, 1);
        *width = shot.width;
        *height = shot.height;
        return shot.rgba;
    }
    // Counts the uploads of the current frame, not a running total: a test that presents the same
    // frame twice expects 1 and then 0.
    uint32_t uploads(void)
    {
        NimbraRenderDataStats stats;
        Nimbra_GetRenderDataStats(&stats);
        return stats.texture_uploads;
    }
    std::vector<std::unique_ptr<GpuImage>> images;
    std::vector<NimbraTexture*> textures;
    // A member, so it outlives the frames that point into it.
    Palette palette;
};

// The picture a player sees: a 320 x 200 classic screen stretched to 4:3 with a
// texture layer over its corner, centred in a 16:9 window with black bars.
TEST_F(NimbraPresentTest, ClassicPictureIsCentredAtFourThirdsWithBars)
{
    // The picture is 4:3, so at a height of 360 it is 360 x 4 / 3 = 480 pixels wide, which leaves
    // (640 - 480) / 2 = 80 pixels on each side. One logical unit is 480 / 1440 = 1/3 of a window
    // pixel.
    start(640, 360);
    IndexedPicture classic = IndexedPicture::pattern(320, 200);
    std::vector<uint8_t> cyan(16 * 16 * 4);
    for (size_t i = 0; i < cyan.size(); i += 4) {
        cyan[i + 0] = 0;
        cyan[i + 1] = 255;
        cyan[i + 2] = 255;
        cyan[i + 3] = 255;
    }
    NimbraTexture* badge = texture(16, 16, NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB, cyan);
    ASSERT_NE(badge, nullptr);

    std::vector<uint8_t> shot;
    uint32_t w = 0, h = 0;
    // Three frames check the upload count and the uniform sizes; the fourth is captured. The
    // picture that is examined has therefore been drawn from a slot filled three frames earlier.
    for (int frame = 0; frame < 4; ++frame) {
        Nimbra_BeginFrame();
        NimbraPixelFrame f = indexed_frame(classic, palette, {0, 0, 1440, 1080});
        f.filter = 2; // the classic framebuffer: linear with the shader's filter
        ASSERT_NE(Nimbra_SubmitPixelLayer(&f), 0u) << Nimbra_RenderLastError();
        NimbraTextureLayer t = {};
        t.texture = badge;
        // In window pixels the left edge is 80 + 1170 / 3 = 470, the top is 810 / 3 = 270 and the
        // side is 180 / 3 = 60.
        t.destination = {1440 - 270, 1080 - 270, 180, 180};
        ASSERT_NE(Nimbra_SubmitTextureLayer(&t), 0u);
        if (frame < 3) {
            ASSERT_EQ(Nimbra_Present(), 1) << Nimbra_RenderLastError();
            // Only the first frame has to upload the classic picture; its generation does not
            // change afterwards. The badge was filled by texture() before the frame began and is
            // not part of the count.
            EXPECT_EQ(uploads(), frame == 0 ? 1u : 0u) << "frame " << frame;
            NimbraRenderDataStats stats;
            Nimbra_GetRenderDataStats(&stats);
            EXPECT_EQ(stats.uniform_bytes, 96u) << "48 bytes per layer";
            EXPECT_EQ(stats.largest_uniform_push, 48u);
        } else {
            shot = present_and_capture(&w, &h);
        }
    }
    // The offsets below are computed for a width of 640, so another size has to stop the test
    // here.
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 360u);
    VekGpu_WritePng("present_classic_16x9", (int32_t)w, (int32_t)h, shot.data(), (int32_t)w * 4);

    // Bars of 80 pixels each side, black; the picture from x 80 to 559.
    for (int32_t y : {0, 180, 359}) {
        EXPECT_TRUE(near(pixel_at(shot, 640, 0, y), {0, 0, 0, 255}));
        EXPECT_TRUE(near(pixel_at(shot, 640, 79, y), {0, 0, 0, 255}));
        EXPECT_TRUE(near(pixel_at(shot, 640, 560, y), {0, 0, 0, 255}));
        EXPECT_TRUE(near(pixel_at(shot, 640, 639, y), {0, 0, 0, 255}));
    }
    // The yellow frame at the picture's edges, then the four quadrants.
    EXPECT_TRUE(near(pixel_at(shot, 640, 80, 180), {255, 255, 0, 255}));
    // The picture is stretched by 480 / 320 = 1.5 across, so the 4-pixel frame is 6 window pixels
    // wide and its outermost column is pure yellow even with a smoothing filter.
    EXPECT_TRUE(near(pixel_at(shot, 640, 559, 100), {255, 255, 0, 255}));
    // The four points lie well inside their quadrants, away from filtered edges. Window (200, 90)
    // is source ((200 - 80) / 1.5, 90 / 1.8) = (80, 50), red. The white point (380, 220) also
    // keeps clear of the badge, which starts at (470, 270).
    EXPECT_TRUE(near(pixel_at(shot, 640, 200, 90), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel_at(shot, 640, 440, 90), {0, 255, 0, 255}));
    EXPECT_TRUE(near(pixel_at(shot, 640, 200, 270), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel_at(shot, 640, 380, 220), {255, 255, 255, 255}));
    // The badge: logical (1170, 810, 180, 180) is window (470, 270, 60, 60).
    EXPECT_TRUE(near(pixel_at(shot, 640, 500, 300), {0, 255, 255, 255}));
    // One pixel inside the corner of the badge is already cyan, and two pixels left of its edge is
    // still the white quadrant, so the rectangle is in place to within about a pixel.
    EXPECT_TRUE(near(pixel_at(shot, 640, 471, 271), {0, 255, 255, 255}));
    EXPECT_TRUE(near(pixel_at(shot, 640, 468, 300), {255, 255, 255, 255}));

    // What the shader was told for the classic layer and the badge.
    ASSERT_GE(s_draws.size(), 2u);
    // Four frames of two layers have been recorded by now. The last frame is at the end of the
    // list, classic layer first, as submitted.
    const Draw& classic_draw = s_draws[s_draws.size() - 2];
    EXPECT_EQ(classic_draw.u.mode, 2.0f);
    // The frame asks for filter 2, which reaches the shader as a flag of 1.
    EXPECT_EQ(classic_draw.u.filter, 1.0f);
    EXPECT_EQ(classic_draw.u.output_scale, 1.0f);
    EXPECT_EQ(classic_draw.u.sdr_gamma, 0.0f);
    EXPECT_EQ(classic_draw.viewport.x, 80);
    EXPECT_EQ(classic_draw.viewport.w, 480);
    EXPECT_EQ(classic_draw.viewport.h, 360);
    const Draw& badge_draw = s_draws.back();
    EXPECT_EQ(badge_draw.u.mode, 2.0f) << "an sRGB texture holds linear colour once sampled";
    EXPECT_EQ(badge_draw.u.filter, 1.0f) << "texture layers always have the filter flag";
    // Without colour adjustment the multiplier is 1, although the multiply field of the submitted
    // layer was left at 0.
    EXPECT_EQ(badge_draw.u.multiply[0], 1.0f);
    EXPECT_EQ(badge_draw.viewport.x, 470);
    EXPECT_EQ(badge_draw.viewport.y, 270);
    EXPECT_EQ(badge_draw.viewport.w, 60);
}

// A frame without layers counts as presented but leaves the window alone.
TEST_F(NimbraPresentTest, NoLayersTouchNothing)
{
    start(320, 240);
    Nimbra_BeginFrame();
    std::vector<uint8_t> rgba(320 * 240 * 4);
    // The done field starts at 0 and would be set by a capture, so finding it still 0 shows that
    // no picture was taken.
    NimbraPresentCapture capture = {rgba.data(), (uint32_t)rgba.size(), 0, 0, 0};
    Nimbra_SetPresentCapture(&capture);
    EXPECT_EQ(Nimbra_Present(), 1);
    EXPECT_EQ(capture.done, 0) << "no swapchain image was acquired";
    EXPECT_TRUE(s_draws.empty());
}

// The slot remembers what it was filled from. An upload is due when the generation, the key or the
// texture itself changes, and in each frame that carries coverage; otherwise the old contents are
// used again.
TEST_F(NimbraPresentTest, UnchangedFramesUploadOnceAndChangesUploadAgain)
{
    start(320, 240);
    IndexedPicture p(8, 8, 1);
    // Each change is applied to the same frame and stays in force for the following steps. The
    // rows form a sequence, and moving one changes the counts expected after it.
    struct Step {
        const char* name;
        void (*change)(NimbraPixelFrame*);
        uint32_t uploads;
    } steps[] = {
        {"first", [](NimbraPixelFrame*) {}, 1},
        {"same", [](NimbraPixelFrame*) {}, 0},
        {"same again", [](NimbraPixelFrame*) {}, 0},
        {"new generation", [](NimbraPixelFrame* f) { f->generation = 2; }, 1},
        {"key on", [](NimbraPixelFrame* f) { f->color_key_enabled = 1; }, 1},
        {"other key", [](NimbraPixelFrame* f) { f->color_key = 7; }, 1},
        {"raw colour (texture rebuilt)", [](NimbraPixelFrame* f) { f->raw_color = 1; }, 1},
        {"nothing", [](NimbraPixelFrame*) {}, 0},
        // The colour space picks the texture format but is not compared: the
        // rebuilt texture must still be filled.
        {"linear colour space", [](NimbraPixelFrame* f) {
             f->raw_color = 0;
             f->color_space = 1;
         }, 1},
        {"sRGB again, same generation", [](NimbraPixelFrame* f) { f->color_space = 0; }, 1},
        {"nothing", [](NimbraPixelFrame*) {}, 0},
        {"coverage", [](NimbraPixelFrame* f) { f->coverage = f->pixels; }, 1},
        {"coverage again", [](NimbraPixelFrame*) {}, 1},
        {"coverage gone", [](NimbraPixelFrame* f) { f->coverage = nullptr; }, 1},
        {"nothing", [](NimbraPixelFrame*) {}, 0},
    };
    // Declared outside the loop so that the changes add up from step to step.
    NimbraPixelFrame f = indexed_frame(p, palette, {0, 0, 1440, 1080});
    for (const Step& s : steps) {
        Nimbra_BeginFrame();
        s.change(&f);
        ASSERT_NE(Nimbra_SubmitPixelLayer(&f), 0u);
        ASSERT_EQ(Nimbra_Present(), 1) << s.name << ": " << Nimbra_RenderLastError();
        EXPECT_EQ(uploads(), s.uploads) << s.name;
    }
    // The rebuilt slot shows the picture, not an empty texture.
    Nimbra_BeginFrame();
    // Colour space 1 forces a texture of another format. Going back to 0 below rebuilds it once
    // more with generation 9 unchanged, so the generation alone would suggest that no upload is
    // needed.
    f.color_space = 1;
    f.generation = 9;
    ASSERT_NE(Nimbra_SubmitPixelLayer(&f), 0u);
    ASSERT_EQ(Nimbra_Present(), 1);
    Nimbra_BeginFrame();
    f.color_space = 0;
    ASSERT_NE(Nimbra_SubmitPixelLayer(&f), 0u);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> shot = present_and_capture(&w, &h);
    ASSERT_EQ(w, 320u);
    // Index 1 is red. A texture that was rebuilt but not refilled would not show it.
    EXPECT_TRUE(near(pixel_at(shot, 320, 160, 120), {255, 0, 0, 255}));
}

TEST_F(NimbraPresentTest, CancelledLayerIsNotDrawnAndKeepsItsSlot)
{
    start(320, 240);
    // Red and green go side by side: each destination is 720 of the 1440 logical units, or 160 of
    // the 320 window pixels. The sample points 80 and 240 are the middles of the two halves.
    IndexedPicture red(4, 4, 1), green(4, 4, 2);
    Nimbra_BeginFrame();
    NimbraPixelFrame a = indexed_frame(red, palette, {0, 0, 720, 1080});
    NimbraPixelFrame b = indexed_frame(green, palette, {720, 0, 720, 1080});
    // Only the first handle is kept, since it is the one to be cancelled.
    uint32_t ha = Nimbra_SubmitPixelLayer(&a);
    ASSERT_NE(Nimbra_SubmitPixelLayer(&b), 0u);
    // The cancelled layer still holds the first place. The green layer therefore uses the second
    // slot, and the next frame finds its pixels there.
    Nimbra_CancelRenderSubmission(ha);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> shot = present_and_capture(&w, &h);
    EXPECT_EQ(uploads(), 1u) << "the cancelled layer is not uploaded";
    EXPECT_TRUE(near(pixel_at(shot, 320, 80, 120), {0, 0, 0, 255}));
    EXPECT_TRUE(near(pixel_at(shot, 320, 240, 120), {0, 255, 0, 255}));
    EXPECT_EQ(s_draws.size(), 1u);
    // Next frame both are drawn; the green one still sits in the second slot, so
    // only the red one needs an upload.
    Nimbra_BeginFrame();
    ASSERT_NE(Nimbra_SubmitPixelLayer(&a), 0u);
    ASSERT_NE(Nimbra_SubmitPixelLayer(&b), 0u);
    shot = present_and_capture(&w, &h);
    EXPECT_EQ(uploads(), 1u);
    EXPECT_TRUE(near(pixel_at(shot, 320, 80, 120), {255, 0, 0, 255}));
}

TEST_F(NimbraPresentTest, LayersMapIntoThePresentationRectangle)
{
    start(1280, 720); // presentation rectangle 160, 0, 960, 720
    IndexedPicture p(4, 4, 3);
    Nimbra_BeginFrame();
    NimbraPixelFrame whole = indexed_frame(p, palette, {0, 0, 1440, 1080});
    // The destination starts in the middle of the picture: 160 + 720 x 2/3 = 640 across and 540 x
    // 2/3 = 360 down. The clip ends at 160 + 1080 x 2/3 = 880 and 810 x 2/3 = 540, so 880 - 640 =
    // 240 by 540 - 360 = 180 pixels remain visible.
    NimbraPixelFrame clipped = indexed_frame(p, palette, {720, 540, 720, 540});
    clipped.clip = {0, 0, 1080, 810};
    // Logical units that do not map to whole pixels are cut, not rounded.
    NimbraPixelFrame uneven = indexed_frame(p, palette, {100, 50, 301, 199});
    ASSERT_NE(Nimbra_SubmitPixelLayer(&whole), 0u);
    ASSERT_NE(Nimbra_SubmitPixelLayer(&clipped), 0u);
    ASSERT_NE(Nimbra_SubmitPixelLayer(&uneven), 0u);
    // Static because a lambda that captures anything does not convert to the plain function
    // pointer the layer takes. It is reset by hand, since a static keeps its value if the test is
    // run again in the same process.
    static int s_calls;
    s_calls = 0;
    NimbraSwapchainLayer direct = {};
    direct.callback = [](NimbraCommandBuffer*, NimbraRenderPass*, NimbraTexture*, uint32_t, uint32_t, void*) {
        s_calls++;
    };
    // The size equals the window, yet the layer cannot be used: the picture covers only 960 of the
    // 1280 columns, and a direct layer needs the picture to fill the window.
    direct.width = 1280;
    direct.height = 720;
    ASSERT_EQ(Nimbra_SubmitSwapchainRenderLayer(&direct), 1);
    EXPECT_EQ(Nimbra_CanRenderDirectToSwapchain(1280, 720), 0);
    NimbraRectI content = {};
    EXPECT_EQ(Nimbra_GetContentPixelRect(&content), 1);
    EXPECT_EQ(content.x, 160);
    EXPECT_EQ(content.w, 960);
    // Created before the present so that it catches the message about the skipped layer.
    VekTestLogCapture log;
    ASSERT_EQ(Nimbra_Present(), 1) << Nimbra_RenderLastError();
    ASSERT_EQ(s_draws.size(), 3u);
    EXPECT_EQ(s_draws[0].viewport.x, 160);
    EXPECT_EQ(s_draws[0].viewport.y, 0);
    EXPECT_EQ(s_draws[0].viewport.w, 960);
    EXPECT_EQ(s_draws[0].viewport.h, 720);
    EXPECT_EQ(s_draws[1].viewport.x, 640);
    EXPECT_EQ(s_draws[1].viewport.y, 360);
    EXPECT_EQ(s_draws[1].scissor.x, 640);
    // The clip narrows the scissor and leaves the viewport where it was, so the picture is cut off
    // and not squeezed.
    EXPECT_EQ(s_draws[1].scissor.w, 240) << "clipped at logical 1080, window 880";
    EXPECT_EQ(s_draws[1].scissor.h, 180);
    // 160 + 100 x 2/3 = 226.7, 50 x 2/3 = 33.3, 301 x 2/3 = 200.7, 199 x 2/3 = 132.7.
    EXPECT_EQ(s_draws[2].viewport.x, 226);
    EXPECT_EQ(s_draws[2].viewport.y, 33);
    // The width is cut on its own and not taken from the two cut edges. The right edge would be
    // 160 + 401 x 2/3 = 427.3, and 427 - 226 would give 201 instead of 200.
    EXPECT_EQ(s_draws[2].viewport.w, 200);
    EXPECT_EQ(s_draws[2].viewport.h, 132);
    EXPECT_EQ(s_calls, 0);
    EXPECT_TRUE(log.contains("nimbra: skipping direct swapchain layer: required 1280x720, acquired 1280x720"));
}

TEST_F(NimbraPresentTest, LayerSmallerThanAPixelIsSkipped)
{
    start(320, 240); // 1440 logical units over 320 pixels: 4.5 units a pixel
    IndexedPicture p(4, 4, 2);
    Nimbra_BeginFrame();
    // At 4.5 units a pixel, 4 units come to 0.89 and are cut to 0, while 5 units come to 1.1 and
    // are cut to 1. Either side reaching 0 is enough to drop the layer.
    NimbraPixelFrame thin = indexed_frame(p, palette, {100, 100, 4, 500});  // 0.89 pixels
    NimbraPixelFrame flat = indexed_frame(p, palette, {100, 100, 500, 4});  // 0.89 pixels
    NimbraPixelFrame narrow = indexed_frame(p, palette, {100, 100, 5, 5}); // 1.1 pixels
    NimbraPixelFrame wide = indexed_frame(p, palette, {0, 0, 1440, 1080});
    ASSERT_NE(Nimbra_SubmitPixelLayer(&thin), 0u);
    ASSERT_NE(Nimbra_SubmitPixelLayer(&flat), 0u);
    ASSERT_NE(Nimbra_SubmitPixelLayer(&narrow), 0u);
    ASSERT_NE(Nimbra_SubmitPixelLayer(&wide), 0u);
    // Clearing the error lets the check below show that a skipped layer is no failure: the present
    // succeeds and leaves no text.
    Nimbra_ClearRenderError();
    EXPECT_EQ(Nimbra_Present(), 1) << Nimbra_RenderLastError();
    EXPECT_STREQ(Nimbra_RenderLastError(), "No renderer diagnostic was recorded.");
    // The narrow and the wide layer remain, so the first recorded draw is the 1 x 1 one.
    ASSERT_EQ(s_draws.size(), 2u);
    EXPECT_EQ(s_draws[0].viewport.w, 1);
    EXPECT_EQ(s_draws[0].viewport.h, 1);
}

TEST_F(NimbraPresentTest, ColourKeyAndCoverageAreExact)
{
    start(320, 240);
    // 4 x 4, raw colour so the values are composed as stored: index 9 is the key,
    // the second row has coverage 128, the third 0, the last 255.
    IndexedPicture p(4, 4, 4);
    // In a picture 4 pixels wide, offset 0 is (0, 0) and offset 5 is (1, 1). One key pixel has
    // full coverage and the other lies in the half-covered row.
    p.pixels[0] = 9;
    p.pixels[5] = 9;
    // The coverage rows are 8 bytes apart although the picture is 4 wide, which tests that
    // coverage_pitch is respected. Row 1 begins at byte 8 and row 2 at byte 16; the unused second
    // half of each row stays 255.
    std::vector<uint8_t> coverage(8 * 4, 255);
    for (int x = 0; x < 4; ++x) {
        coverage[8 + x] = 128;
        coverage[16 + x] = 0;
    }
    // The destination has the size of the picture and of the target, so each source pixel lands on
    // exactly one target pixel.
    NimbraPixelFrame f = indexed_frame(p, palette, {0, 0, 4, 4});
    f.raw_color = 1;
    f.color_key_enabled = 1;
    f.color_key = 0x109; // only the low byte counts for indexed frames
    f.coverage = coverage.data();
    f.coverage_pitch = 8;
    GpuImage* target = image(4, 4, NIMBRA_TEXTURE_FORMAT_RGBA8);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // Blending is off, so the picture replaces the grey everywhere. The results checked with
    // tolerance 0 are the converted pixels themselves.
    ASSERT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, grey), 1) << Nimbra_RenderLastError();
    std::vector<uint8_t> out = target->read();
    EXPECT_TRUE(near(pixel_at(out, 4, 0, 0), {9, 246, 4, 0}, 0)) << "keyed: palette colour, alpha 0";
    EXPECT_TRUE(near(pixel_at(out, 4, 1, 0), {255, 255, 255, 255}, 0));
    EXPECT_TRUE(near(pixel_at(out, 4, 1, 1), {9, 246, 4, 0}, 0)) << "key and coverage";
    EXPECT_TRUE(near(pixel_at(out, 4, 2, 1), {255, 255, 255, 128}, 0));
    EXPECT_TRUE(near(pixel_at(out, 4, 0, 2), {255, 255, 255, 0}, 0));
    EXPECT_TRUE(near(pixel_at(out, 4, 3, 3), {255, 255, 255, 255}, 0));

    // Blended over a grey clear: key pixels leave the grey.
    f.blend = NIMBRA_PRESENT_BLEND_ALPHA;
    // The frame loses its coverage and gets a new generation, so the composed picture has only the
    // key left to make pixels transparent.
    f.coverage = nullptr;
    f.generation = 2;
    ASSERT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, grey), 1);
    out = target->read();
    // A source alpha of 0 keeps the target as it was, alpha included: 0.5 x 255 = 127.5, which may
    // be stored as 127 or 128.
    EXPECT_TRUE(near(pixel_at(out, 4, 0, 0), {128, 128, 128, 128}));
    EXPECT_TRUE(near(pixel_at(out, 4, 2, 2), {255, 255, 255, 255}));

    // The tint multiplies, alpha included.
    f.blend = NIMBRA_PRESENT_BLEND_OPAQUE;
    // Applied to the white pixel (255, 255, 255, 255), the tint gives 127.5, 255, 0 and an alpha
    // of 127.5. No clear colour is passed, as the opaque picture covers the whole target.
    f.tint_enabled = 1;
    f.tint[0] = 0.5f;
    f.tint[1] = 1.0f;
    f.tint[2] = 0.0f;
    f.tint[3] = 0.5f;
    ASSERT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, nullptr), 1);
    out = target->read();
    EXPECT_TRUE(near(pixel_at(out, 4, 2, 2), {128, 255, 0, 128}));
}

// Coverage scales alpha rounded to the nearest value: products just below and just
// above a half step, and one that is exact.
TEST_F(NimbraPresentTest, CoverageRoundsAlphaToTheNearestValue)
{
    start(320, 240);
    // The wanted value is alpha x coverage / 255, rounded to nearest. Cutting instead would turn
    // the second case into 0, the third into 1 and the fourth into 78.
    struct Case {
        uint8_t alpha, coverage, want;
    } cases[] = {
        {1, 127, 0},    // 127 / 255 = 0.498
        {1, 128, 1},    // 128 / 255 = 0.502
        {3, 128, 2},    // 384 / 255 = 1.51
        {201, 100, 79}, // 20100 / 255 = 78.8
        {255, 128, 128},
        {200, 0, 0},
    };
    // One pixel per case in a single row, so adding a case widens both the picture and the target
    // by itself.
    const int32_t n = (int32_t)(sizeof(cases) / sizeof(cases[0]));
    std::vector<uint8_t> rgba((size_t)n * 4), coverage((size_t)n);
    for (int32_t i = 0; i < n; ++i) {
        rgba[(size_t)i * 4 + 0] = 10;
        // The colour is the same in each case and must come through unchanged, even where alpha
        // becomes 0: coverage scales the alpha and not the colour.
        rgba[(size_t)i * 4 + 1] = 20;
        rgba[(size_t)i * 4 + 2] = 30;
        rgba[(size_t)i * 4 + 3] = cases[i].alpha;
        coverage[(size_t)i] = cases[i].coverage;
    }
    NimbraPixelFrame f = {};
    f.pixels = rgba.data();
    f.width = n;
    f.height = 1;
    f.pitch = n * 4;
    f.bits_per_pixel = 32;
    // This format has red, green, blue and alpha in that order in memory, which is how the bytes
    // were written above.
    f.format = NIMBRA_PIXEL_ABGR8888;
    f.raw_color = 1;
    f.generation = 1;
    f.destination = {0, 0, n, 1};
    f.filter = 1;
    f.coverage = coverage.data();
    GpuImage* target = image(n, 1, NIMBRA_TEXTURE_FORMAT_RGBA8);
    ASSERT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, nullptr), 1) << Nimbra_RenderLastError();
    std::vector<uint8_t> out = target->read();
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_TRUE(near(pixel_at(out, n, i, 0), {10, 20, 30, cases[i].want}, 0))
            << "alpha " << (int)cases[i].alpha << " coverage " << (int)cases[i].coverage;
    }
}

// The format names give the channels from the highest bits to the lowest, so on a little-endian
// machine the bytes lie in memory the other way round: ARGB8888 is stored as blue, green, red,
// alpha.
TEST_F(NimbraPresentTest, EveryPixelFormatConverts)
{
    start(320, 240);
    // One 2 x 1 frame per format: a colour pixel and a keyed pixel.
    struct Case {
        const char* name;
        uint32_t format;
        // For XRGB1555 the bytes 0x1F, 0x7C form 0x7C1F: red 31, green 0, blue 31, so magenta. For
        // RGB565 the bytes 0xE0, 0x07 form 0x07E0, green 63 alone.
        std::vector<uint8_t> bytes; // two pixels, memory order
        // The key is the pixel read as one number: the bytes 1, 2, 3, 4 make 0x04030201.
        uint32_t key;
        // BGRX8888 has no alpha, so its spare first byte must be ignored and the pixel must come
        // out opaque. BGRA8888 takes the byte in the same place as its alpha, 0x80.
        Rgba first;
    } cases[] = {
        {"XRGB1555", NIMBRA_PIXEL_XRGB1555, {0x1F, 0x7C, 0x00, 0x00}, 0x0000, {255, 0, 255, 255}},
        {"RGB565", NIMBRA_PIXEL_RGB565, {0xE0, 0x07, 0x01, 0x00}, 0x0001, {0, 255, 0, 255}},
        {"BGRX8888", NIMBRA_PIXEL_BGRX8888, {0x00, 0x10, 0x20, 0x30, 1, 2, 3, 4}, 0x04030201, {0x10, 0x20, 0x30, 255}},
        {"BGRA8888", NIMBRA_PIXEL_BGRA8888, {0x80, 0x10, 0x20, 0x30, 1, 2, 3, 4}, 0x04030201, {0x10, 0x20, 0x30, 0x80}},
        {"ABGR8888", NIMBRA_PIXEL_ABGR8888, {0x10, 0x20, 0x30, 0x80, 1, 2, 3, 4}, 0x04030201, {0x10, 0x20, 0x30, 0x80}},
        {"ARGB8888", NIMBRA_PIXEL_ARGB8888, {0x30, 0x20, 0x10, 0x80, 1, 2, 3, 4}, 0x04030201, {0x10, 0x20, 0x30, 0x80}},
    };
    GpuImage* target = image(2, 1, NIMBRA_TEXTURE_FORMAT_RGBA8);
    for (const Case& c : cases) {
        NimbraPixelFrame f = {};
        f.pixels = c.bytes.data();
        f.width = 2;
        f.height = 1;
        // There is only one row, so the pitch is the length of the data: 4 bytes for the 16-bit
        // formats and 8 for the 32-bit ones.
        f.pitch = (int32_t)c.bytes.size();
        f.format = c.format;
        // The generation is the same for each case, so the new bytes have to reach the texture
        // without a higher number to announce them.
        f.generation = 1;
        f.destination = {0, 0, 2, 1};
        f.filter = 1;
        f.raw_color = 1;
        f.color_key_enabled = 1;
        f.color_key = c.key;
        ASSERT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, nullptr), 1)
            << c.name << ": " << Nimbra_RenderLastError();
        std::vector<uint8_t> out = target->read();
        // 5- and 6-bit channels widen as SDL widens them (63 may become 254).
        EXPECT_TRUE(near(pixel_at(out, 2, 0, 0), c.first, 1)) << c.name;
        EXPECT_EQ(pixel_at(out, 2, 1, 0).a, 0) << c.name << ": keyed";
    }
}

TEST_F(NimbraPresentTest, SrgbPicturesSurviveUnormTargets)
{
    start(320, 240);
    // An sRGB-encoded picture (colour space 0) composed into a plain RGBA8 target
    // keeps its values: the target stores encoded colour.
    Palette pal;
    // Middle values show a wrong conversion clearly, which 0 and 255 would not. A value of 200
    // that is decoded and then stored without being encoded again would come out near 147.
    pal.set(7, 200, 100, 30);
    IndexedPicture p(2, 2, 7);
    NimbraPixelFrame f = indexed_frame(p, pal, {0, 0, 2, 2});
    // The plain target relies on the shader to encode, and the sRGB target encodes when it is
    // written. Both must end up with the same bytes.
    GpuImage* unorm = image(2, 2, NIMBRA_TEXTURE_FORMAT_RGBA8);
    GpuImage* srgb = image(2, 2, NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB);
    ASSERT_EQ(Nimbra_ComposePixelLayerToRenderTarget(unorm->target, &f, 1, nullptr), 1);
    ASSERT_EQ(Nimbra_ComposePixelLayerToRenderTarget(srgb->target, &f, 1, nullptr), 1);
    EXPECT_TRUE(near(pixel_at(unorm->read(), 2, 1, 1), {200, 100, 30, 255}));
    EXPECT_TRUE(near(pixel_at(srgb->read(), 2, 1, 1), {200, 100, 30, 255}));
}

// The pipelines made for one kind of draw (mode, filter flag and encoding fixed in
// the shader) give the same bytes as their key's own pipeline: pixel frames of every
// colour handling and filter composed into a target the shader encodes for (RGBA8)
// and one that encodes by itself (sRGB), and texture layers of all three modes
// presented to the window. The picture is magnified by an uneven factor, so the
// filter blends texels at its edges, and tinted.
TEST_F(NimbraPresentTest, FixedPipelinesDrawWhatTheirKeysOwnPipelineDraws)
{
    start(320, 240);
    Palette pal;
    IndexedPicture pic(7, 5, 0);
    // The cast wraps at 256, which scatters the indices over the palette. Neighbouring texels
    // differ strongly, so a difference in filtering would show up in the bytes.
    for (size_t i = 0; i < pic.pixels.size(); ++i) pic.pixels[i] = (uint8_t)(i * 37 + 11);
    const float tint[4] = {0.9f, 0.6f, 1.0f, 0.8f};
    struct FrameCase {
        const char* what;
        int32_t raw, color_space, filter, tinted;
    } frames[] = {
        {"raw, nearest", 1, 0, 1, 0},        {"raw, area filter, tinted", 1, 0, 2, 1},
        {"linear values, linear", 1, 1, 0, 0}, {"linear values, area filter", 0, 1, 2, 1},
        {"sRGB values, nearest", 0, 0, 1, 1}, {"sRGB values, area filter", 0, 0, 2, 0},
        {"linear colour, linear sampler", 0, 2, 0, 1},
    };
    const uint32_t formats[] = {NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB};
    // From 7 x 5 to 23 x 17 the factors are about 3.29 and 3.4, so texel edges fall between target
    // pixels.
    GpuImage* targets[2] = {image(23, 17, formats[0]), image(23, 17, formats[1])};
    const uint32_t before = Nimbra_CompositionFixedPipelineCount();
    for (int t = 0; t < 2; ++t) {
        for (const FrameCase& c : frames) {
            NimbraPixelFrame f = indexed_frame(pic, pal, {0, 0, 23, 17});
            f.raw_color = c.raw;
            f.color_space = c.color_space;
            f.filter = c.filter;
            f.tint_enabled = c.tinted;
            for (int k = 0; k < 4; ++k) f.tint[k] = tint[k];
            std::vector<uint8_t> pictures[2];
            // The flag doubles as the index of the result: pictures[1] comes from the fixed
            // pipelines and pictures[0] from the pipeline of the key. Everything else about the
            // frame is the same in both rounds.
            for (int fixed = 1; fixed >= 0; --fixed) {
                Nimbra_SetCompositionFixedPipelines(fixed);
                // Taken anew in each round, so that the check below covers just the one
                // composition made with the fixed pipelines switched off.
                const uint32_t made = Nimbra_CompositionFixedPipelineCount();
                ASSERT_EQ(Nimbra_ComposePixelLayerToRenderTarget(targets[t]->target, &f, 1, nullptr), 1)
                    << Nimbra_RenderLastError();
                pictures[fixed] = targets[t]->read();
                if (!fixed) {
                    EXPECT_EQ(Nimbra_CompositionFixedPipelineCount(), made) << "the seam draws without them";
                }
            }
            // The switch is global and the loop ends with it at 0, so it is turned on again for
            // what follows.
            Nimbra_SetCompositionFixedPipelines(1);
            // Compared byte for byte with no tolerance, over the whole target.
            EXPECT_EQ(pictures[1], pictures[0]) << c.what << ", target format " << formats[t];
        }
    }
    // Shows that fixed pipelines were really made. Otherwise both rounds could have used the same
    // pipeline and the comparisons would mean nothing.
    EXPECT_GT(Nimbra_CompositionFixedPipelineCount(), before);

    // Texture layers: a UNORM texture in mode 0 (sRGB-encoded colour, decoded by the
    // shader), in mode 1 (values as stored) and an sRGB texture (linear once sampled),
    // with the colour adjusted.
    std::vector<uint8_t> bytes(7 * 5 * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 53 + 7);
    NimbraTexture* unorm = texture(7, 5, NIMBRA_TEXTURE_FORMAT_RGBA8, bytes);
    NimbraTexture* srgb = texture(7, 5, NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB, bytes);
    ASSERT_NE(unorm, nullptr);
    ASSERT_NE(srgb, nullptr);
    std::vector<uint8_t> shots[2];
    for (int fixed = 1; fixed >= 0; --fixed) {
        Nimbra_SetCompositionFixedPipelines(fixed);
        Nimbra_BeginFrame();
        NimbraTextureLayer l = {};
        l.color_adjust_enabled = 1;
        l.multiply[0] = 0.75f;
        l.multiply[1] = 1.0f;
        l.multiply[2] = 0.5f;
        l.multiply[3] = 1.0f;
        l.add[2] = 0.0625f;
        // The three layers stand side by side, 480 logical units each, so one capture per round
        // covers the three modes.
        const struct {
            NimbraTexture* texture;
            int32_t mode;
            NimbraRectI at;
        } layers[] = {{unorm, 0, {0, 0, 480, 1080}}, {unorm, 1, {480, 0, 480, 1080}}, {srgb, 0, {960, 0, 480, 1080}}};
        for (const auto& layer : layers) {
            l.texture = layer.texture;
            l.color_mode = layer.mode;
            l.destination = layer.at;
            ASSERT_NE(Nimbra_SubmitTextureLayer(&l), 0u) << Nimbra_RenderLastError();
        }
        uint32_t w = 0, h = 0;
        shots[fixed] = present_and_capture(&w, &h);
        // Two failed captures would both be empty and compare equal, so an empty picture has to
        // stop the test.
        ASSERT_GT(w * h, 0u);
    }
    Nimbra_SetCompositionFixedPipelines(1);
    EXPECT_EQ(shots[1], shots[0]) << "texture layers presented to the window";
}

// Eight keys fit; a ninth is never made (a pipeline still used by recorded work is
// never released): the composition or the present that needs it fails, and the
// keys already made keep working.
TEST_F(NimbraPresentTest, FullPipelineCacheFailsANewKeyAndKeepsTheOthers)
{
    start(320, 240);
    IndexedPicture p(2, 2, 4);
    Nimbra_BeginFrame();
    NimbraPixelFrame shown = indexed_frame(p, palette, {0, 0, 1440, 1080});
    ASSERT_NE(Nimbra_SubmitPixelLayer(&shown), 0u);
    ASSERT_EQ(Nimbra_Present(), 1) << Nimbra_RenderLastError();
    const uint32_t shown_keys = Nimbra_CompositionPipelineCount();
    ASSERT_GE(shown_keys, 1u);
    // Leaves at least three free places, so the loop below makes keys for blends 0, 1 and 2 at the
    // least, and the alpha blend tried afterwards is among them.
    ASSERT_LT(shown_keys, (uint32_t)NIMBRA_COMPOSITION_PIPELINE_CAPACITY - 2u);

    // The rest on a target of another format: every blend value is a key of its own.
    GpuImage* target = image(2, 2, NIMBRA_TEXTURE_FORMAT_RGBA16F);
    NimbraPixelFrame f = indexed_frame(p, palette, {0, 0, 2, 2});
    int32_t blend = 0;
    // Blend values past the named ones are accepted and still count as separate keys, which is
    // what makes it possible to fill the cache this way.
    for (; Nimbra_CompositionPipelineCount() < (uint32_t)NIMBRA_COMPOSITION_PIPELINE_CAPACITY; ++blend) {
        f.blend = blend;
        EXPECT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, nullptr), 1)
            << "blend " << blend << ": " << Nimbra_RenderLastError();
        // Exactly one key is added per round. Being fatal, this check also ends the loop if the
        // count ever stops growing.
        ASSERT_EQ(Nimbra_CompositionPipelineCount(), shown_keys + (uint32_t)blend + 1u);
    }
    f.blend = NIMBRA_PRESENT_BLEND_ALPHA;
    EXPECT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, nullptr), 1) << "a known key";
    EXPECT_EQ(Nimbra_CompositionPipelineCount(), (uint32_t)NIMBRA_COMPOSITION_PIPELINE_CAPACITY);

    // After the loop, blend is the first value not used yet. With one key made for the window, the
    // loop uses blends 0 to 6 and the ninth key has blend 7.
    f.blend = blend; // the ninth key
    Nimbra_ClearRenderError();
    EXPECT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, nullptr), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Could not create the pixel-layer composition pipeline");
    EXPECT_EQ(Nimbra_CompositionPipelineCount(), (uint32_t)NIMBRA_COMPOSITION_PIPELINE_CAPACITY);

    Nimbra_BeginFrame();
    // Submission does not look at pipelines, so the layer is accepted here. The missing key shows
    // only when the present records it.
    shown.blend = NIMBRA_PRESENT_BLEND_PREMULTIPLIED; // not made for the window's format
    ASSERT_NE(Nimbra_SubmitPixelLayer(&shown), 0u);
    EXPECT_EQ(Nimbra_Present(), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Failed to record pixel layer 0 for presentation");

    Nimbra_BeginFrame();
    // Back to the key made at the start, which a full cache and a failed present must leave
    // usable.
    shown.blend = NIMBRA_PRESENT_BLEND_OPAQUE;
    ASSERT_NE(Nimbra_SubmitPixelLayer(&shown), 0u);
    EXPECT_EQ(Nimbra_Present(), 1) << Nimbra_RenderLastError();
    EXPECT_EQ(Nimbra_CompositionPipelineCount(), (uint32_t)NIMBRA_COMPOSITION_PIPELINE_CAPACITY);
}

// Checks in two stages: faults in the description are refused outright, while a frame whose pixels
// cannot be converted fails in the upload and reports the cause after a common prefix.
TEST_F(NimbraPresentTest, ComposeChecksItsDescription)
{
    start(320, 240);
    IndexedPicture p(2, 2, 4);
    GpuImage* target = image(2, 2, NIMBRA_TEXTURE_FORMAT_RGBA8);
    NimbraPixelFrame f = indexed_frame(p, palette, {0, 0, 2, 2});
    f.filter = 5;
    EXPECT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, nullptr), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid pixel-layer render-target composition description");
    f.filter = 0;
    f.destination.h = 0;
    EXPECT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, nullptr), 0);
    f.destination.h = 2;
    // The earlier fields are valid again by now, so only the missing palette is left to fail. An
    // indexed frame cannot be converted without one.
    f.palette = nullptr;
    EXPECT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, nullptr), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(),
                 "Pixel upload failed during render-target composition: Unsupported or invalid Nimbra pixel frame "
                 "format");
    // A multisampled target cannot take the one-sample composition pipelines.
    if (Nimbra_TextureFormatSupportsSampleCount(NIMBRA_TEXTURE_FORMAT_RGBA8, 4)) {
        NimbraRenderTargetDesc ms = {};
        ms.width = 2;
        ms.height = 2;
        ms.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
        ms.sample_count = 4;
        NimbraRenderTarget* multisampled = Nimbra_CreateRenderTarget(&ms);
        ASSERT_NE(multisampled, nullptr) << Nimbra_RenderLastError();
        // The palette is put back first, so that the sample count is the only thing left to
        // refuse.
        f.palette = palette.rgba;
        EXPECT_EQ(Nimbra_ComposePixelLayerToRenderTarget(multisampled, &f, 1, nullptr), 0);
        EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid pixel-layer render-target composition description");
        Nimbra_DestroyRenderTarget(multisampled);
    }
    f.palette = palette.rgba;
    // One byte is too short for a row of two indexed pixels.
    f.pitch = 1;
    EXPECT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, nullptr), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(),
                 "Pixel upload failed during render-target composition: Invalid pixel-layer pitch or pixel format");
}

// The cases follow the steps of a present, each made to fail once, and each is followed by a
// normal frame. Uploads report a general sentence with the layer index as the last error and log
// the precise reason before it.
TEST_F(NimbraPresentTest, GpuFailuresFailThePresentCleanly)
{
    start(320, 240);
    struct Case {
        int32_t fault;
        const char* error;
        const char* logged; // the reason logged before it, or null
    } cases[] = {
        {NIMBRA_VK_FAULT_ACQUIRE_COMMAND_BUFFER, "SDL_AcquireGPUCommandBuffer failed for presentation: injected failure",
         nullptr},
        {NIMBRA_VK_FAULT_CREATE_OBJECT, "Failed to upload pixel layer 0 for presentation",
         "nimbra: SDL_CreateGPUTexture failed for pixel frame: injected failure"},
        {NIMBRA_VK_FAULT_TRANSFER_BUFFER, "Failed to upload pixel layer 0 for presentation",
         "nimbra: SDL_CreateGPUTransferBuffer failed for pixel frame: injected failure"},
        {NIMBRA_VK_FAULT_MAP, "Failed to upload pixel layer 0 for presentation",
         "nimbra: SDL_MapGPUTransferBuffer failed for pixel frame: injected failure"},
        {NIMBRA_VK_FAULT_COPY_PASS, "Failed to upload pixel layer 0 for presentation",
         "nimbra: SDL_BeginGPUCopyPass failed for pixel frame: injected failure"},
        {NIMBRA_VK_FAULT_RENDER_PASS, "SDL_BeginGPURenderPass failed for presentation: injected failure", nullptr},
        {NIMBRA_VK_FAULT_SUBMIT, "SDL_SubmitGPUCommandBuffer failed for presentation: injected failure", nullptr},
    };
    uint32_t generation = 10;
    // Both the size and the generation change with each case. A slot that could be used again
    // would skip texture creation and upload, and the injected fault would meet no call to fail.
    int32_t width = 4;
    for (const Case& c : cases) {
        // A new size each time, so the pixel slot is built anew.
        IndexedPicture p(width++, 4, 1);
        VekTestLogCapture log;
        Nimbra_BeginFrame();
        NimbraPixelFrame f = indexed_frame(p, palette, {0, 0, 1440, 1080});
        f.generation = generation++;
        ASSERT_NE(Nimbra_SubmitPixelLayer(&f), 0u);
        // Armed after the submission, so the fault strikes inside the present.
        NimbraVk_InjectFault(c.fault, 1);
        EXPECT_EQ(Nimbra_Present(), 0) << c.error;
        EXPECT_STREQ(Nimbra_RenderLastError(), c.error);
        // The braces keep the EXPECT macro, which contains an if and else of its own, from pairing
        // up with this if.
        if (c.logged) { EXPECT_TRUE(log.contains(c.logged)) << c.logged; }
        // Disarmed whether or not it was used up, so the recovery frame runs without it.
        NimbraVk_InjectFault(c.fault, 0);
        // The next frame presents again, and shows the picture: an upload that went
        // with a cancelled command buffer is made again.
        Nimbra_BeginFrame();
        // The same frame with the same generation is sent again. The slot must not count as filled
        // by the failed attempt, or the window would not show red.
        ASSERT_NE(Nimbra_SubmitPixelLayer(&f), 0u);
        VekPresentShot shot = VekPlatform_PresentAndCapture();
        EXPECT_EQ(shot.presented, 1) << c.error << " then: " << Nimbra_RenderLastError();
        ASSERT_EQ(shot.width, 320u) << c.error;
        EXPECT_TRUE(near(pixel_at(shot.rgba, 320, 160, 120), {255, 0, 0, 255})) << c.error;
    }
}


// The submission list refers to textures by pointer, so destroying one between submission and
// present must also take its layer out of play. Both ways are tried: a texture of its own and one
// that belongs to a render target.
TEST_F(NimbraPresentTest, DestroyingASubmittedTextureRemovesItsLayer)
{
    start(320, 240);
    GpuImage* shown = image(8, 8, NIMBRA_TEXTURE_FORMAT_RGBA8);
    NimbraTextureDesc desc = {};
    desc.width = 8;
    desc.height = 8;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED;
    // Not created through the fixture, because the test destroys it itself and TearDown would do
    // so a second time. The same holds for the raw GpuImage below.
    NimbraTexture* doomed = Nimbra_CreateTexture(&desc);
    ASSERT_NE(doomed, nullptr) << Nimbra_RenderLastError();
    GpuImage* doomed_target = new GpuImage(8, 8, NIMBRA_TEXTURE_FORMAT_RGBA8);

    Nimbra_BeginFrame();
    NimbraTextureLayer t = {};
    t.destination = {0, 0, 720, 540};
    t.texture = doomed;
    ASSERT_NE(Nimbra_SubmitTextureLayer(&t), 0u);
    t.texture = doomed_target->texture();
    ASSERT_NE(Nimbra_SubmitTextureLayer(&t), 0u);
    t.texture = shown->texture();
    ASSERT_NE(Nimbra_SubmitTextureLayer(&t), 0u);
    Nimbra_DestroyTexture(doomed);
    delete doomed_target;
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 3u) << "the layers keep their places";
    EXPECT_EQ(Nimbra_Present(), 1) << Nimbra_RenderLastError();
    EXPECT_EQ(s_draws.size(), 1u) << "only the live texture is drawn";
}

// Looks only at the uniforms, so the contents of the texture do not matter and it is never filled.
TEST_F(NimbraPresentTest, TextureLayerColourAdjustAndModes)
{
    start(320, 240);
    GpuImage* plain = image(4, 4, NIMBRA_TEXTURE_FORMAT_RGBA8);
    Nimbra_BeginFrame();
    NimbraTextureLayer t = {};
    t.texture = plain->texture();
    t.destination = {0, 0, 1440, 1080};
    t.blend = NIMBRA_PRESENT_BLEND_ALPHA;
    t.color_adjust_enabled = 1;
    t.multiply[0] = 0.5f;
    t.multiply[1] = 0.25f;
    t.multiply[2] = 1.0f;
    t.multiply[3] = 0.75f;
    t.add[0] = 0.125f;
    // Four layers go into one frame, one per mode. The value 9 is unknown and is expected to act
    // like mode 1, values as stored.
    for (int32_t mode : {0, 1, 2, 9}) {
        t.color_mode = mode;
        ASSERT_NE(Nimbra_SubmitTextureLayer(&t), 0u);
    }
    // The multiply and add fields keep their numbers and only the switch is off, so the last draw
    // must show the neutral values 1 and 0.
    t.color_adjust_enabled = 0;
    ASSERT_NE(Nimbra_SubmitTextureLayer(&t), 0u);
    ASSERT_EQ(Nimbra_Present(), 1) << Nimbra_RenderLastError();
    ASSERT_EQ(s_draws.size(), 5u);
    const float modes[] = {1.0f, 0.0f, 2.0f, 0.0f}; // a UNORM texture in mode 0 holds sRGB-encoded colour
    // The draws come in the order of submission, so index i matches the modes listed above.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s_draws[i].u.mode, modes[i]) << i;
        EXPECT_EQ(s_draws[i].u.multiply[1], 0.25f);
        EXPECT_EQ(s_draws[i].u.multiply[3], 0.75f);
        EXPECT_EQ(s_draws[i].u.add[0], 0.125f);
        EXPECT_EQ(s_draws[i].u.encode_srgb, 0.0f) << "the window's sRGB format encodes by itself";
    }
    EXPECT_EQ(s_draws[4].u.multiply[1], 1.0f);
    EXPECT_EQ(s_draws[4].u.add[0], 0.0f);
}

// What a direct swapchain layer is lent, as the layer sees it.
struct DirectLayerProbe {
    int calls = 0;
    uint32_t width = 0, height = 0;
    uint32_t format = 0;
    bool try_upload = false;
    int upload_refused = 0;
    float scale = 0.0f;
    const char* fail = nullptr;
};
void direct_probe(NimbraCommandBuffer* cmd, NimbraRenderPass* pass, NimbraTexture* swapchain, uint32_t w,
                  uint32_t h, void* user)
{
    // The user pointer comes back as it was given in the layer, so the test can change the probe
    // between frames without building a new layer.
    auto* p = (DirectLayerProbe*)user;
    p->calls++;
    p->width = w;
    p->height = h;
    p->format = swapchain ? swapchain->format : 0;
    p->scale = Nimbra_RenderPassOutputRgbScale(pass);
    if (p->try_upload) {
        uint8_t data[16] = {};
        NimbraBufferDesc bd = {16, NIMBRA_BUFFER_USAGE_VERTEX, 0};
        NimbraBuffer* buffer = Nimbra_CreateBuffer(&bd);
        // The lent command buffer is not the layer's: uploads are refused (and the
        // refusal fails the command buffer like any recording error).
        p->upload_refused = Nimbra_UploadBufferDataCmd(cmd, buffer, 0, data, sizeof(data)) == 0;
        Nimbra_DestroyBuffer(buffer);
    }
    // Marks the command buffer as failed with the text given by the test. The callback has no
    // return value, so this is how it reports an error.
    if (p->fail) Nimbra_CommandBufferSetFailure(cmd, p->fail);
}

TEST_F(NimbraPresentTest, DirectSwapchainLayerWhenThePictureFillsTheWindow)
{
    start(640, 480); // exactly 4:3: the picture is the whole window
    EXPECT_EQ(Nimbra_CanRenderDirectToSwapchain(640, 480), 1);
    // The shape is right but the size is not: a direct layer has to match the window pixel for
    // pixel.
    EXPECT_EQ(Nimbra_CanRenderDirectToSwapchain(320, 240), 0);
    DirectLayerProbe probe;
    Nimbra_BeginFrame();
    // The layer keeps the address of the probe, which is why both live until the end of the test.
    NimbraSwapchainLayer layer = {direct_probe, &probe, 640, 480, "probe"};
    ASSERT_EQ(Nimbra_SubmitSwapchainRenderLayer(&layer), 1);
    ASSERT_EQ(Nimbra_Present(), 1) << Nimbra_RenderLastError();
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.width, 640u);
    EXPECT_EQ(probe.height, 480u);
    EXPECT_EQ(probe.format, Nimbra_SwapchainFormat());
    EXPECT_EQ(probe.scale, 1.0f);

    Nimbra_BeginFrame();
    probe.try_upload = true;
    ASSERT_EQ(Nimbra_SubmitSwapchainRenderLayer(&layer), 1);
    EXPECT_EQ(Nimbra_Present(), 0);
    EXPECT_TRUE(probe.upload_refused);
    EXPECT_STREQ(Nimbra_RenderLastError(),
                 "Buffer uploads require an owned command buffer with no active render or compute pass");

    // A layer that reports failure fails the present with its sentence.
    Nimbra_BeginFrame();
    probe.try_upload = false;
    probe.fail = "the probe gave up";
    ASSERT_EQ(Nimbra_SubmitSwapchainRenderLayer(&layer), 1);
    EXPECT_EQ(Nimbra_Present(), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "the probe gave up");
    EXPECT_EQ(probe.calls, 3);

    // A size that is not the window's is skipped with a warning, every frame.
    probe.fail = nullptr;
    // The height still fits and only the width is wrong. This is no error: the present succeeds
    // and the callback is not called, so the count stays at 3.
    layer.width = 320;
    for (int frame = 0; frame < 2; ++frame) {
        VekTestLogCapture log;
        Nimbra_BeginFrame();
        ASSERT_EQ(Nimbra_SubmitSwapchainRenderLayer(&layer), 1);
        EXPECT_EQ(Nimbra_Present(), 1);
        EXPECT_TRUE(log.contains("skipping direct swapchain layer: required 320x480, acquired 640x480"));
    }
    EXPECT_EQ(probe.calls, 3);
}

} // namespace

namespace {

// A texture layer is sampled as one plain 2D picture: a texture the shader cannot
// sample that way is refused at submission instead of reaching the GPU.
TEST_F(NimbraPresentTest, TextureLayersMustBeSampleablePictures)
{
    start(320, 240);
    // Each row breaks one requirement: no sampling usage, a cube instead of a flat picture, or
    // more than one sample. A multisampled texture is obtained through a render target, so its
    // usage field is unused.
    struct Case {
        const char* name;
        uint32_t usage;
        int32_t cube;
        uint32_t samples; // through a render target when above 1
    } cases[] = {
        {"colour target only", NIMBRA_TEXTURE_USAGE_COLOR_TARGET, 0, 0},
        {"cube", NIMBRA_TEXTURE_USAGE_SAMPLED, 1, 0},
        {"multisampled target", 0, 0, 4},
    };
    for (const Case& c : cases) {
        NimbraTexture* texture = nullptr;
        NimbraRenderTarget* target = nullptr;
        if (c.samples > 1) {
            // A device without this sample count cannot make the target, so the case is passed
            // over.
            if (!Nimbra_TextureFormatSupportsSampleCount(NIMBRA_TEXTURE_FORMAT_RGBA8, c.samples)) continue;
            NimbraRenderTargetDesc rd = {};
            rd.width = 8;
            rd.height = 8;
            rd.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
            rd.sample_count = c.samples;
            target = Nimbra_CreateRenderTarget(&rd);
            ASSERT_NE(target, nullptr) << c.name << ": " << Nimbra_RenderLastError();
            texture = Nimbra_RenderTargetGetTexture(target);
        } else {
            NimbraTextureDesc desc = {};
            desc.width = 8;
            desc.height = 8;
            desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
            desc.usage = c.usage;
            desc.cube = c.cube;
            texture = Nimbra_CreateTexture(&desc);
            ASSERT_NE(texture, nullptr) << c.name << ": " << Nimbra_RenderLastError();
        }
        Nimbra_BeginFrame();
        NimbraTextureLayer t = {};
        t.texture = texture;
        t.destination = {0, 0, 1440, 1080};
        EXPECT_EQ(Nimbra_SubmitTextureLayer(&t), 0u) << c.name;
        EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid texture-layer submission") << c.name;
        // The refused layer took no place, so this is a frame without layers and presents
        // successfully.
        EXPECT_EQ(Nimbra_Present(), 1) << c.name << ": " << Nimbra_RenderLastError();
        // A texture taken from a target is owned by it, so exactly one of the two is destroyed.
        if (target)
            Nimbra_DestroyRenderTarget(target);
        else
            Nimbra_DestroyTexture(texture);
    }
}

} // namespace

namespace {

// Every way the composition into a render target can fail names the step, cancels
// its command buffer and leaves the next composition working.
TEST_F(NimbraPresentTest, ComposeFailuresNameTheStep)
{
    start(320, 240);
    GpuImage* target = image(4, 4, NIMBRA_TEXTURE_FORMAT_RGBA8);
    // The order of the rows matters. Object creation covers pipelines and textures alike; the
    // first row hits the pipeline, as blend 2 has none yet. The second row leaves a pipeline for
    // blend 0 behind, so in the third row the same fault reaches the texture of the frame.
    struct Case {
        int32_t fault;
        int32_t blend; // 2 is a pipeline not built yet
        const char* error;
        const char* logged; // the reason logged before it, or null
    } cases[] = {
        {NIMBRA_VK_FAULT_CREATE_OBJECT, 2, "Could not create the pixel-layer composition pipeline",
         "nimbra: SDL_CreateGPUGraphicsPipeline failed for fullscreen target format "},
        {NIMBRA_VK_FAULT_ACQUIRE_COMMAND_BUFFER, 0,
         "SDL_AcquireGPUCommandBuffer failed for render-target composition: injected failure", nullptr},
        {NIMBRA_VK_FAULT_CREATE_OBJECT, 0,
         "Pixel upload failed during render-target composition: SDL_CreateGPUTexture failed for pixel frame: "
         "injected failure",
         nullptr},
        {NIMBRA_VK_FAULT_TRANSFER_BUFFER, 0,
         "Pixel upload failed during render-target composition: SDL_CreateGPUTransferBuffer failed for pixel frame: "
         "injected failure",
         nullptr},
        {NIMBRA_VK_FAULT_MAP, 0,
         "Pixel upload failed during render-target composition: SDL_MapGPUTransferBuffer failed for pixel frame: "
         "injected failure",
         nullptr},
        {NIMBRA_VK_FAULT_COPY_PASS, 0,
         "Pixel upload failed during render-target composition: SDL_BeginGPUCopyPass failed for pixel frame: "
         "injected failure",
         nullptr},
        {NIMBRA_VK_FAULT_RENDER_PASS, 0, "SDL_BeginGPURenderPass failed for render-target composition: injected failure",
         nullptr},
        {NIMBRA_VK_FAULT_SUBMIT, 0, "SDL_SubmitGPUCommandBuffer failed for render-target composition: injected failure",
         nullptr},
    };
    int32_t width = 2;
    uint32_t generation = 20;
    for (const Case& c : cases) {
        // A new size each time, so the composition slot is built anew.
        IndexedPicture p(width++, 2, 4);
        NimbraPixelFrame f = indexed_frame(p, palette, {0, 0, 4, 4});
        // A new generation goes with the new size, so the pixels have to be uploaded and the
        // upload faults have a call to strike.
        f.generation = generation++;
        f.blend = c.blend;
        VekTestLogCapture log;
        NimbraVk_InjectFault(c.fault, 1);
        EXPECT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, nullptr), 0) << c.error;
        EXPECT_STREQ(Nimbra_RenderLastError(), c.error);
        if (c.logged) { EXPECT_TRUE(log.contains(c.logged)) << c.logged; }
        NimbraVk_InjectFault(c.fault, 0);
        // The identical description must work at once after the failure, which also finishes
        // whatever the failed attempt left unmade.
        EXPECT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, nullptr), 1)
            << c.error << " then: " << Nimbra_RenderLastError();
        // Index 4 is opaque white and the destination is the whole target, so the far corner is
        // white under both blends used here.
        EXPECT_TRUE(near(pixel_at(target->read(), 4, 3, 3), {255, 255, 255, 255})) << c.error;
    }
}

// A layer that cannot be recorded fails the present with its index; a swapchain
// that cannot be acquired fails it with SDL's reason.
TEST_F(NimbraPresentTest, RecordAndAcquireFailuresFailThePresent)
{
    // Premultiplied blending has no pipeline for the window until first used; each
    // case starts afresh so that it has none.
    IndexedPicture p(4, 4, 2);
    NimbraPixelFrame f = indexed_frame(p, palette, {0, 0, 1440, 1080});
    struct Case {
        bool texture_layer;
        const char* error;
    } cases[] = {
        {false, "Failed to record pixel layer 1 for presentation"},
        {true, "Failed to record texture layer 1 for presentation"},
    };
    for (const Case& c : cases) {
        // The platform is started and shut down within each round, which gives each case an empty
        // pipeline cache.
        start(320, 240);
        GpuImage* shown = image(4, 4, NIMBRA_TEXTURE_FORMAT_RGBA8);
        // Both slots are filled first, so that only the pipeline is still to be made.
        Nimbra_BeginFrame();
        // The same frame is submitted twice to fill the first and the second pixel slot. Otherwise
        // the creation fault would hit a texture before it reached the pipeline.
        ASSERT_NE(Nimbra_SubmitPixelLayer(&f), 0u);
        ASSERT_NE(Nimbra_SubmitPixelLayer(&f), 0u);
        ASSERT_EQ(Nimbra_Present(), 1) << Nimbra_RenderLastError();

        VekTestLogCapture log;
        Nimbra_BeginFrame();
        // An ordinary layer goes first, so the layer that fails has index 1, and the error text
        // shows that the index is reported correctly.
        ASSERT_NE(Nimbra_SubmitPixelLayer(&f), 0u);
        if (c.texture_layer) {
            NimbraTextureLayer t = {};
            t.texture = shown->texture();
            t.destination = {0, 0, 720, 540};
            t.blend = NIMBRA_PRESENT_BLEND_PREMULTIPLIED;
            ASSERT_NE(Nimbra_SubmitTextureLayer(&t), 0u);
        } else {
            NimbraPixelFrame premultiplied = f;
            premultiplied.blend = NIMBRA_PRESENT_BLEND_PREMULTIPLIED;
            ASSERT_NE(Nimbra_SubmitPixelLayer(&premultiplied), 0u);
        }
        NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
        EXPECT_EQ(Nimbra_Present(), 0) << c.error;
        NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
        EXPECT_STREQ(Nimbra_RenderLastError(), c.error);
        EXPECT_TRUE(log.contains("nimbra: SDL_CreateGPUGraphicsPipeline failed for fullscreen target format "));
        // No new frame is begun and no layer is submitted again: the very next present must
        // already succeed.
        EXPECT_EQ(Nimbra_Present(), 1) << c.error << " then: " << Nimbra_RenderLastError();
        // The targets are destroyed before the device they belong to, as in TearDown.
        images.clear();
        Nimbra_Shutdown();
    }

    start(320, 240);
    Nimbra_BeginFrame();
    ASSERT_NE(Nimbra_SubmitPixelLayer(&f), 0u);
    ASSERT_EQ(Nimbra_Present(), 1) << Nimbra_RenderLastError();
    // A resized window needs a new swapchain, and making it fails.
    SDL_SetWindowSize(Nimbra_MainWindow(), 400, 300);
    Nimbra_BeginFrame();
    int w = 0, h = 0;
    // Asks for the real size in pixels, because a request to resize may be ignored or changed by
    // the window system. Without a new size no new swapchain is needed and the fault would not be
    // reached.
    SDL_Vulkan_GetDrawableSize(Nimbra_MainWindow(), &w, &h);
    if (w != 400 || h != 300) GTEST_SKIP() << "the X server kept the window size";
    ASSERT_NE(Nimbra_SubmitPixelLayer(&f), 0u);
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_SWAPCHAIN, 1);
    EXPECT_EQ(Nimbra_Present(), 0);
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_SWAPCHAIN, 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "SDL_WaitAndAcquireGPUSwapchainTexture failed: injected failure");
    Nimbra_BeginFrame();
    ASSERT_NE(Nimbra_SubmitPixelLayer(&f), 0u);
    uint32_t sw = 0, sh = 0;
    // The picture itself is not examined. Its size shows that the new swapchain was made for the
    // resized window after the failed attempt.
    present_and_capture(&sw, &sh);
    EXPECT_EQ(sw, 400u);
    EXPECT_EQ(sh, 300u);
}

} // namespace

namespace {

// The three blend modes over an opaque grey, and a composition that keeps what the
// target held (clear 0) beside what it draws.
TEST_F(NimbraPresentTest, BlendModesAndKeptTargetContent)
{
    start(320, 240);
    // Entry 9 is written byte by byte below because set() would make it opaque.
    Palette pal;
    // Half-covered red, premultiplied: (128, 0, 0) with alpha 128.
    pal.rgba[9 * 4 + 0] = 128;
    pal.rgba[9 * 4 + 1] = 0;
    pal.rgba[9 * 4 + 2] = 0;
    pal.rgba[9 * 4 + 3] = 128;
    IndexedPicture half(2, 2, 9);
    IndexedPicture green(2, 2, 2);
    GpuImage* target = image(4, 2, NIMBRA_TEXTURE_FORMAT_RGBA8);
    // The grey is opaque, so the alpha in the results tells replacing from blending: 128 when
    // replaced, 255 when blended.
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    struct Case {
        int32_t blend;
        // For blend 1, red is 128 x 128/255 + 127.5 x 127/255 = 64.3 + 63.5, about 128, and green
        // is 63.5. For blend 2 the source is not scaled again, so red is 128 + 63.5, about 192.
        // Alpha is 128 + 127 = 255 in both.
        Rgba left;
    } cases[] = {
        {0, {128, 0, 0, 128}},   // replaced
        {1, {128, 64, 64, 255}}, // source times its alpha plus what shows through
        {2, {192, 64, 64, 255}}, // source as it is plus what shows through
        {3, {128, 0, 0, 128}},   // any other value: replaced, as blend 0
        {-1, {128, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        // Grey everywhere, the blended picture on the left half...
        NimbraPixelFrame f = indexed_frame(half, pal, {0, 0, 2, 2});
        // Raw colour keeps the stored values out of any sRGB conversion, so the sums in the table
        // can be done on the bytes directly.
        f.raw_color = 1;
        f.blend = c.blend;
        ASSERT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &f, 1, grey), 1) << Nimbra_RenderLastError();
        // ...then green on the right half without clearing.
        NimbraPixelFrame g = indexed_frame(green, pal, {2, 0, 2, 2});
        g.raw_color = 1;
        // The third argument is 0, so the left half must survive this second composition. The two
        // left samples below are taken after it for that reason.
        ASSERT_EQ(Nimbra_ComposePixelLayerToRenderTarget(target->target, &g, 0, nullptr), 1)
            << Nimbra_RenderLastError();
        std::vector<uint8_t> out = target->read();
        EXPECT_TRUE(near(pixel_at(out, 4, 0, 0), c.left)) << "blend " << c.blend;
        EXPECT_TRUE(near(pixel_at(out, 4, 1, 1), c.left)) << "blend " << c.blend;
        EXPECT_TRUE(near(pixel_at(out, 4, 3, 1), {0, 255, 0, 255})) << "blend " << c.blend;
    }
}

} // namespace
