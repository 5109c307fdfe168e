/*
 * Tests the cockpit renderer from its pure rules up to pixels read back from the GPU. The first
 * group calls functions that need no device, for viewport fitting, widget rules, name checks, the
 * classic picture and anchors. The rest use a fixture that writes cockpit files into a temporary
 * folder, creates a renderer on one open command buffer and prepares snapshots. Preparing picks or
 * loads a view entry, bakes the chrome when its key changed and fills a draw list before and one
 * after the cockpit. Most checks read those lists, and two tests draw them into a small target.
 */
#include "remaster/cockpit/vek_cockpit_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/ktx2_writer.h"
#include "assets/support/catalog_builder.h"
#include "assets/vek_flight_assets.h"
#include "game/flight/vek_craft_systems.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/gpu_env.h"
#include "platform/support/vfs_roots.h"
#include "remaster/cockpit/vek_cockpit_text.h"
#include "remaster/flight/vek_render_math.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "remaster/support/cockpit_install.h"
#include "scene/draw_list2d.h"
#include "scene/runtime_atlas.h"
#include "services/vek_snapshot.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

// --- Pure rules ----------------------------------------------------------------------

TEST(CockpitFit, FramesFitTheirTargets)
{
    // Frame size, target size and the viewport expected for them, as left, top, width and height
    // in target pixels.
    struct Case {
        int fw, fh, tw, th;
        float x, y, w, h;
    };
    // The frame's aspect decides the shape and the rest is centred. 4:3 at height 600 is 800 wide,
    // so a 1000 wide target leaves 100 on the left and a 600 wide one starts at -100, cutting both
    // sides. A 16:9 frame in 1000 x 1000 keeps the width instead: 562.5 high, starting at (1000 -
    // 562.5) / 2 = 218.75.
    const Case cases[] = {
        {640, 480, 1000, 600, 100.0f, 0.0f, 800.0f, 600.0f},
        {640, 480, 600, 600, -100.0f, 0.0f, 800.0f, 600.0f},      // classic frames never letterbox
        {320, 200, 600, 600, -100.0f, 0.0f, 800.0f, 600.0f},      // 320 x 200 takes 4:3 as well
        {1920, 1080, 1000, 1000, 0.0f, 218.75f, 1000.0f, 562.5f},  // wide frame in a narrow target
        {1920, 1080, 2000, 1000, 111.11111f, 0.0f, 1777.7778f, 1000.0f},
        {1920, 1080, 1920, 1080, 0.0f, 0.0f, 1920.0f, 1080.0f},   // exactly the aspect: pillarbox form
        {0, 480, 1000, 600, 100.0f, 0.0f, 800.0f, 600.0f},        // no frame side: 4:3
        {0, 480, 600, 600, 0.0f, 75.0f, 600.0f, 450.0f},          // ... which letterboxes, not being classic
    };
    for (const Case& c : cases) {
        float v[4];
        VekCockpitRenderer_CockpitFitViewport(c.fw, c.fh, c.tw, c.th, v);
        SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh) + " in " + std::to_string(c.tw) + "x" +
                     std::to_string(c.th));
        EXPECT_NEAR(v[0], c.x, 1e-3f);
        EXPECT_NEAR(v[1], c.y, 1e-3f);
        EXPECT_NEAR(v[2], c.w, 1e-3f);
        EXPECT_NEAR(v[3], c.h, 1e-3f);
    }
}

// For bar 26 the rows agree with 8 - s0, plus 2 - s1 when system bit 0x0001 is set and 2 - s2 when
// 0x0100 is set, cut to at least 0. Bars 27 to 29 light three segments for a step of their own
// setting, up to 12.
TEST(CockpitWidgets, PowerBarsLightTheirSegments)
{
    struct Case {
        int id;
        uint8_t s0, s1, s2;
        uint16_t system;
        int lit;
    };
    const Case cases[] = {
        {26, 2, 0, 0, 0x0000, 6},    // balance: 8 - 2
        {26, 0, 0, 0, 0x0101, 12},   // both systems: 10 + 2
        {26, 0, 1, 1, 0x0101, 10},   // 9 + 1
        {26, 0, 0, 0, 0x0001, 10},   // shields only
        {26, 0, 0, 0, 0x0100, 10},   // beam only: 8 + 2
        {26, 9, 0, 0, 0x0000, 0},    // negative: none
        {26, 8, 0, 0, 0x0000, 0},
        {26, 7, 0, 0, 0x0000, 1},
        {26, 0, 0, 3, 0x0101, 9},    // 10 + (2 - 3)
        {27, 4, 0, 0, 0x0000, 12},   // lasers 4 x 3
        {27, 5, 0, 0, 0x0000, 12},   // clamped
        {27, 3, 0, 0, 0x0000, 9},
        {28, 0, 2, 0, 0x0000, 6},
        {29, 0, 0, 1, 0x0000, 3},
        {30, 4, 4, 4, 0x0101, 0},    // not a power bar
    };
    for (const Case& c : cases) {
        const uint8_t s[3] = {c.s0, c.s1, c.s2};
        EXPECT_EQ(VekCockpitRenderer_PowerBarLit(c.id, s, c.system), c.lit)
            << c.id << " " << (int)c.s0 << " " << (int)c.s1 << " " << (int)c.s2 << " sys " << c.system;
    }
}

// The per-kind totals guard the id table as a whole, so moving an id to another kind changes two
// of them at once. The view table then checks ids on both sides of the limits of each pilot view.
TEST(CockpitWidgets, KindsAndViewFilters)
{
    // How many ids of each kind there are.
    int counts[16] = {};
    // The kind indexes the array without a check, so it has to stay below 16.
    for (int id = 0; id < 95; ++id) ++counts[VekCockpitRenderer_WidgetKind(id)];
    // These add up to 95, the number of ids, so no id can have landed in the sixteenth counter
    // that the loop below does not read.
    const int expected[15] = {4, 23, 18, 4, 8, 13, 3, 4, 1, 2, 1, 8, 4, 1, 1};
    for (int k = 0; k < 15; ++k) EXPECT_EQ(counts[k], expected[k]) << "kind " << k;
    // Ids on either side of the range report kind 0, which four real ids share. Kind 0 alone
    // therefore does not tell that an id is invalid.
    EXPECT_EQ(VekCockpitRenderer_WidgetKind(-1), 0);
    EXPECT_EQ(VekCockpitRenderer_WidgetKind(95), 0);

    struct Case {
        int view, id;
        bool shown;
    };
    // View 0 stops showing ids after 72 and resumes at 77. View 19 lets through groups ending at
    // 10, 44 and 68, and view 20 shows 73 to 78 and 90. The other views listed show nothing.
    const Case cases[] = {
        {0, 0, true},   {0, 72, true},  {0, 73, false}, {0, 76, false}, {0, 77, true},  {0, 94, true},
        {19, 0, true},  {19, 1, true},  {19, 3, true},  {19, 10, true}, {19, 11, false}, {19, 35, false},
        {19, 36, true}, {19, 44, true}, {19, 45, false}, {19, 65, false}, {19, 66, true}, {19, 68, true},
        {19, 69, false}, {19, 91, false}, {20, 72, false}, {20, 73, true}, {20, 78, true}, {20, 79, false},
        {20, 90, true}, {20, 0, false}, {17, 0, false}, {18, 0, false}, {1, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VekCockpitRenderer_ViewShows(c.view, c.id), c.shown) << "view " << c.view << " id " << c.id;
}

// Names from game data are joined into file paths, so a separator of either kind or two dots in a
// row refuses them. Single dots are fine, also at the start.
TEST(CockpitNames, OnlyPlainNamesMakePaths)
{
    struct Case {
        const char* name;
        bool safe;
    };
    const Case cases[] = {{"FRONT", true}, {"A.B", true},  {"", false},    {nullptr, false}, {"..", false},
                          {"../X", false}, {"A/B", false}, {"A\\B", false}, {"X..", false},   {".X", true}};
    // The message must not stream a null pointer, hence the substitute text.
    for (const Case& c : cases) EXPECT_EQ(VekCockpitRenderer_SafeName(c.name), c.safe) << (c.name ? c.name : "null");
}

TEST(CockpitClassicArt, ThreatDigitsAreBlankedInTheThreatView)
{
    // A panel width with the place and number of the threat digits, then the rectangle that should
    // be painted over.
    struct Case {
        int width, x, y, digits, advance, view;
        int x0, x1, y0, y1;  // the painted rectangle, end exclusive; x0 == x1 for none
    };
    // The rectangle is digits times advance wide: 3 x 6 = 18 at width 640. In the first row 630 +
    // 18 passes the panel's 640 columns and 5 + 9 passes its 12 rows, so both ends are cut.
    const Case cases[] = {
        {640, 630, 5, 3, 6, 20, 630, 640, 5, 12},  // 18 x 9, cut at the right and bottom
        {640, 600, 1, 3, 6, 20, 600, 618, 1, 10},  // whole: 18 x 9
        {320, 300, 1, 2, 3, 20, 300, 306, 1, 6},   // 6 x 5 below width 600
        {640, 600, 1, 3, 6, 0, 0, 0, 0, 0},        // other views keep the panel
        {640, 600, 1, 0, 6, 20, 0, 0, 0, 0},       // no digits
        {640, 600, 1, 3, 0, 20, 0, 0, 0, 0},       // no micro advance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.x) + " view " + std::to_string(c.view));
        const VekBytes panel = VekTestCockpit_Panel(c.width, 12, 4, 2);
        auto s = VekTestCockpit_Snapshot("FRONT", "MAIN", 4, c.width, 480, c.view);
        // The digit count travels in the entry's third member, which other instruments use as
        // their first shape.
        s->hud.instruments[77] = {(int16_t)c.x, (int16_t)c.y, (uint8_t)c.digits, 0, 0, 0, 0};
        const uint8_t window[8] = {0, 0, 0, 0, 4, 0, 2, 0};  // the 4 x 2 window at the origin
        std::memcpy(s->cockpit.definition_a, window, sizeof(window));
        const VekBytes pal = VekTestCockpit_FlightPalette();
        VekCockpitClassicBase base{};
        char error[256] = "";
        ASSERT_TRUE(VekCockpitRenderer_BuildClassicBase(panel.data(), panel.size(), pal.data(), s.get(),
                                                        (uint8_t)c.advance, &base, error, sizeof(error)))
            << error;
        ASSERT_EQ(base.image.width, c.width);
        // Palette colour 44 comes from the PLTT: 176 -> (176 & 0xFC) | (176 >> 6).
        int painted = 0, expected = (c.x1 - c.x0) * (c.y1 - c.y0);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint8_t* p = &base.image.pixels[((size_t)y * c.width + x) * 4];
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                const bool is44 = p[0] == 178 && p[1] == 178 && p[2] == 178 && p[3] == 255;
                painted += is44;
                if (inside) { EXPECT_TRUE(is44) << x << "," << y; }
            }
        EXPECT_EQ(painted, expected);
        // The base owns its pixels, and the next case builds a new one.
        VekCockpitClassicBase_Free(&base);
    }
}

TEST(CockpitTexts, InstrumentsMoveToTheirRoundedAnchors)
{
    auto s = VekTestCockpit_Snapshot("FRONT", "MAIN", 4, 640, 480, 0);
    // No slot is set in this layout, so positions are scaled by the reference size and not
    // replaced.
    VekCockpitLayout layout{};
    // The factors are 65535 / 640 = 102.4 and 1000 / 480 = 2.083. With the first, x = 400 becomes
    // about 40959, which no longer fits the signed 16-bit field.
    layout.reference_w = 65535;
    layout.reference_h = 1000;
    struct Case {
        int id;
        int16_t x, y;
        int16_t want_x, want_y;
    };
    const Case cases[] = {
        {24, 1, 1, 102, 2},          // 102.4 and 2.08
        {25, 3, 3, 307, 6},          // 307.2 and 6.25
        {30, 400, 48, 32767, 100},   // past 16 bits signed: kept at 32767
        {31, -10, 5, 0, 10},         // below 0: 0
        {32, 0, 0, 0, 0},            // absent stays absent
    };
    for (const Case& c : cases) s->hud.instruments[c.id] = {c.x, c.y, 7, 0, 0, 0, 0};
    // One entry for each slot, since the result replaces the snapshot's whole instrument table.
    VekSnapshotInstrument out[VEK_COCKPIT_SLOTS];
    VekCockpitRenderer_AnchoredInstruments(s.get(), &layout, out);
    for (const Case& c : cases) {
        EXPECT_EQ(out[c.id].x, c.want_x) << c.id;
        EXPECT_EQ(out[c.id].y, c.want_y) << c.id;
        EXPECT_EQ(out[c.id].shape, 7);  // the rest of the entry is kept
    }
}

// --- On the GPU ------------------------------------------------------------------------

const NimbraDrawListRecord* records(const NimbraDrawList* list) { return list->records; }

// Owns what a renderer needs: a file system over a temporary folder, one command buffer for the
// uploads, a text renderer and the asset source. The tests choose between classic and remastered
// files, so SetUp leaves the renderer unset.
class CockpitRenderer : public ::testing::Test {
protected:
    // Runs once per suite. The derived fixture inherits it together with its counterpart, so the
    // GPU environment is started and ended for each suite and not for each test.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite() { VekGpu_End(); }
    void SetUp() override
    {
        // Stops here without a usable device, and the test body is then skipped. TearDown still
        // runs, so it has to cope with members that were not made.
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        // Quit flags and recorded message boxes belong to the process and not to the fixture.
        // Anything left by an earlier test would otherwise be read as this test's error.
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        text = VekScene2dTextRenderer_Init(cmd, NIMBRA_TEXTURE_FORMAT_RGBA16F, nullptr);
        ASSERT_NE(text, nullptr);
        source.vfs = vfs;
        source.label = "VEK95 original";
        source.model_source = 0;
    }
    // The order matters: the renderer goes before the text renderer it was given, the pending
    // commands are submitted and finished, and then the catalog and files are closed. The
    // validation report is read last so that it covers the release as well.
    void TearDown() override
    {
        VekCockpitRenderer_Shutdown(renderer);
        VekScene2dTextRenderer_Shutdown(text);
        // Null when a test submitted the buffer itself through draw_frame().
        if (cmd) { EXPECT_TRUE(Nimbra_SubmitCommandBuffer(cmd)); }
        Nimbra_WaitForGpuIdle();
        VekFlightAssets_Close(catalog);
        NimbraVfs_Destroy(vfs);
        Nimbra_ResetQuitFlags();
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }

    // Writes a full set of classic files and then creates the renderer. Art is read when a frame
    // is prepared, so a test may still replace a file after this call.
    void classic(const VekTestClassicCockpit& install = {})
    {
        VekTestCockpit_WriteClassic(tmp, install);
        renderer = VekCockpitRenderer_Init(cmd, &source, NIMBRA_TEXTURE_FORMAT_R11G11B10F, text);
        ASSERT_NE(renderer, nullptr);
    }
    // The remastered counterpart, with a catalog document the test can alter. It overwrites the
    // renderer and catalog members, so a test calling it again must shut down and close the old
    // ones first. With `open` false no catalog is opened and the source is given whatever the
    // member holds, null after such a reset.
    void remastered(const VekTestCatalog& document = VekTestCatalog(), bool open = true)
    {
        VekTestCockpit_WriteRemastered(tmp, document.text());
        if (open) {
            char error[512] = "";
            catalog = VekFlightAssets_Open(vfs, VEK_FLIGHT_CATALOG_REMASTERED, error, sizeof(error));
            ASSERT_NE(catalog, nullptr) << error;
        }
        source.catalog = catalog;
        source.label = "VEK98 remastered";
        source.model_source = 1;
        source.scene_models = true;
        renderer = VekCockpitRenderer_Init(cmd, &source, NIMBRA_TEXTURE_FORMAT_R11G11B10F, text);
        ASSERT_NE(renderer, nullptr);
    }
    // The default target equals the classic 640 x 480 frame, which makes frame units and target
    // pixels the same in most tests.
    bool prepare(const VekSnapshot* s, int w = 640, int h = 480)
    {
        return VekCockpitRenderer_PrepareForTarget(renderer, cmd, s, w, h);
    }
    // Text of the latest message box, or an empty string when none was shown.
    std::string fatal() const { return VekTest_Boxes().empty() ? "" : VekTest_Boxes().back().text; }
    std::string fatal_title() const { return VekTest_Boxes().empty() ? "" : VekTest_Boxes().back().title; }
    // Clears the flag and the boxes together, so that the next fatal() speaks of the next failure.
    void clear_fatal()
    {
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
    }
    // Sprites of the list drawn with the entry's parts texture.
    std::vector<NimbraDrawListSpriteInstance> parts_sprites(const NimbraDrawList* list) const
    {
        std::vector<NimbraDrawListSpriteInstance> out;
        // An external view has no current entry, so the first entry is used then.
        const VekCockpitViewEntry* e = renderer->current ? renderer->current : &renderer->entries[0];
        for (int i = 0; i < list->record_count; ++i)
            if (records(list)[i].texture == e->parts) out.push_back(records(list)[i].payload.sprite);
        return out;
    }
    // Fills (sprites of the shared white texture) of the list.
    std::vector<NimbraDrawListSpriteInstance> fills(const NimbraDrawList* list, const float* colour = nullptr) const
    {
        std::vector<NimbraDrawListSpriteInstance> out;
        NimbraTexture* white = white_texture();
        for (int i = 0; i < list->record_count; ++i) {
            const NimbraDrawListRecord& r = records(list)[i];
            if (r.kind != NIMBRA_DRAW_SPRITE || r.texture != white) continue;
            // Compares the bits of all four floats. That works because palette() gets its colours
            // from the renderer's own conversion, with no rounding step in between. A null colour
            // keeps all fills.
            if (colour && std::memcmp(r.payload.sprite.tint, colour, 4 * sizeof(float)) != 0) continue;
            out.push_back(r.payload.sprite);
        }
        return out;
    }
    // Learns the shared white texture by recording one fill in a throwaway list and reading the
    // texture off the record. The callers use the pointer for comparison, so it does not matter
    // that the list is gone.
    NimbraTexture* white_texture() const
    {
        NimbraDrawList* probe = NimbraDrawList_Create(4);
        NimbraDrawList_Begin(probe, nullptr, 4, 4, 1, nullptr);
        const float c[4] = {1, 1, 1, 1};
        NimbraDrawList_AddFill(probe, 0, 0, 1, 1, c, 1, nullptr);
        NimbraTexture* white = probe->record_count ? probe->records[0].texture : nullptr;
        NimbraDrawList_Destroy(probe);
        return white;
    }
    // Converts a palette entry with the function the renderer offers for it, so expected tints can
    // be matched exactly.
    std::array<float, 4> palette(uint8_t index, const VekSnapshot* s) const
    {
        std::array<float, 4> c{};
        VekCockpitRenderer_PaletteLinear(s->palette, index, c.data());
        return c;
    }
    // The uv rectangle of cel `cel` of the current entry.
    std::array<float, 4> cel_uv(int cel) const
    {
        // Relies on a prepared frame having set the current entry.
        const VekCockpitViewEntry* e = renderer->current;
        const VekCockpitCel* c = VekCockpitLayout_Cel(&e->layout, cel);
        // Four times -1 matches no real rectangle, so asking for an absent cel makes the
        // comparison fail instead of dividing by anything.
        if (!c) return {-1, -1, -1, -1};
        return {(float)c->atlas_x / e->parts_width, (float)c->atlas_y / e->parts_height,
                (float)(c->atlas_x + c->atlas_w) / e->parts_width, (float)(c->atlas_y + c->atlas_h) / e->parts_height};
    }
    // A point ahead of the snapshot's camera inside a 640 x 480 picture and where it
    // lands in target pixels.
    static bool ahead(const VekSnapshot* s, int32_t out[3], float* cx, float* cy)
    {
        // Tries the six axis directions and takes the first that projects near the middle, so
        // tests need not know which way the snapshot's camera looks.
        VekFlightRenderCamera camera{};
        VekRenderMath_BuildCamera(&camera, &s->camera, 640, 480);
        const int32_t axes[6][3] = {{0, 0, 1000}, {0, 0, -1000}, {0, 1000, 0},
                                    {0, -1000, 0}, {1000, 0, 0}, {-1000, 0, 0}};
        for (const auto& a : axes) {
            const float p[3] = {(float)a[0], (float)a[1], (float)a[2]};
            float clip[4];
            for (int row = 0; row < 4; ++row)
                clip[row] = camera.view_proj[row * 4] * p[0] + camera.view_proj[row * 4 + 1] * p[1] +
                            camera.view_proj[row * 4 + 2] * p[2] + camera.view_proj[row * 4 + 3];
            // Points with a clip w of 0 or less lie behind the camera. Written as a negation, the
            // test also drops a NaN.
            if (!(clip[3] > 0.0f)) continue;
            const float x = clip[0] / clip[3], y = clip[1] / clip[3];
            // Keeps to the middle half of the picture, leaving room for a box around the point.
            if (std::fabs(x) > 0.5f || std::fabs(y) > 0.5f) continue;
            // Copies all three coordinates: `a` is a reference to an array, so its size is that of
            // the array and not of a pointer.
            std::memcpy(out, a, sizeof(a));
            *cx = (x + 1.0f) * 0.5f * 640.0f;
            *cy = (1.0f - y) * 0.5f * 480.0f;
            return true;
        }
        return false;
    }
    // The sizes are checked first because the loop indexes both vectors. A mismatch leaves this
    // helper but does not stop the test that called it.
    static void expect_rects(const std::vector<NimbraDrawListSpriteInstance>& got,
                             const std::vector<std::array<float, 4>>& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[i].dest[k], want[i][k], 1e-3f) << i << "," << k;
    }
    // Allows a tiny difference because both sides come from separate divisions by the texture
    // size.
    static bool uv_is(const NimbraDrawListSpriteInstance& s, const std::array<float, 4>& uv)
    {
        return std::fabs(s.uv[0] - uv[0]) < 1e-6f && std::fabs(s.uv[1] - uv[1]) < 1e-6f &&
               std::fabs(s.uv[2] - uv[2]) < 1e-6f && std::fabs(s.uv[3] - uv[3]) < 1e-6f;
    }

    // Draws the prepared frame on a 64 x 48 RGBA8 target with a red 4 x 4 picture as the
    // target display, submits, and reads the pixels back (written as PNG `name`). The
    // fixture's command buffer is consumed.
    std::vector<uint8_t> draw_frame(const VekSnapshot* s, const char* name)
    {
        // Sets the red and alpha bytes of each pixel and leaves green and blue at 0, so a pixel of
        // the target display is easy to tell from the cockpit.
        std::vector<uint8_t> red(4 * 4 * 4);
        for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
        NimbraTexture* pip =
            NimbraRuntimeAtlas_UploadImageRgba8(cmd, red.data(), 4, 4, 16, NIMBRA_TEXTURE_FORMAT_RGBA8, 0, 1, 0, "pip");
        NimbraRenderTargetDesc cd{};
        cd.width = 64;
        cd.height = 48;
        cd.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
        cd.name = "test.cockpit";
        NimbraRenderTarget* color = Nimbra_CreateRenderTarget(&cd);
        // The same description serves the depth target with only the format changed, which keeps
        // the two equal in size as one pass requires.
        cd.format = NIMBRA_TEXTURE_FORMAT_D32F;
        NimbraDepthTarget* depth = Nimbra_CreateDepthTarget(&cd);
        std::vector<uint8_t> px;
        // If any of the three could not be made the pass is skipped, but the commands are still
        // submitted and what exists is still released.
        if (pip && color && depth) {
            NimbraRenderPassDesc pd{};
            pd.color_target = color;
            pd.depth_target = depth;
            pd.clear_color = 1;
            pd.clear_value[3] = 1.0f;
            pd.clear_depth = 1;
            pd.command_buffer = cmd;
            pd.label = "cockpit test";
            NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
            if (pass) {
                // Takes the picture for the target display as an argument, so no scene has to be
                // rendered for it.
                VekCockpitRenderer_RenderInPassWith(renderer, cmd, pass, color, s, pip);
                Nimbra_EndRenderPass(pass);
            }
        }
        EXPECT_TRUE(Nimbra_SubmitCommandBuffer(cmd));
        // Tells TearDown that nothing is left to submit. A test that prepares again afterwards has
        // to acquire a new buffer first.
        cmd = nullptr;
        // The pixels are read and the textures destroyed below, so the GPU must be done with them.
        Nimbra_WaitForGpuIdle();
        if (color) {
            px.resize(64 * 48 * 4);
            // A failed read empties the vector, which the callers notice because they check its
            // size before indexing.
            if (!Nimbra_ReadRenderTargetRawPixels(color, px.data(), (uint32_t)px.size(), 64 * 4)) px.clear();
            else VekGpu_WritePng(name, 64, 48, px.data(), 64 * 4);
        }
        if (pip) Nimbra_DestroyTexture(pip);
        if (color) Nimbra_DestroyRenderTarget(color);
        if (depth) Nimbra_DestroyDepthTarget(depth);
        return px;
    }

    // Static because the suite-wide setup fills it before any fixture object exists.
    static bool s_gpu;
    VekTempDir tmp;
    NimbraVfs* vfs = nullptr;
    NimbraCommandBuffer* cmd = nullptr;
    VekScene2dTextRenderer* text = nullptr;
    VekFlightAssetSource source{};
    VekFlightAssetCatalog* catalog = nullptr;
    // Null until a test calls classic() or remastered() or creates one itself.
    VekCockpitRenderer* renderer = nullptr;
};
bool CockpitRenderer::s_gpu = false;

TEST_F(CockpitRenderer, CreationFailuresNameTheirStepAndKeepNothing)
{
    // Without a command buffer the very first step fails, and the message names that step.
    EXPECT_EQ(VekCockpitRenderer_Init(nullptr, &source, NIMBRA_TEXTURE_FORMAT_R11G11B10F, text), nullptr);
    EXPECT_NE(fatal().find("during cockpit startup command buffer."), std::string::npos) << fatal();
    clear_fatal();
    // Programs missing from the folder in use: the log names that folder.
    const std::string folder = Nimbra_ShaderFolder();
    const std::string elsewhere = tmp.at("no-shaders");
    Nimbra_SetShaderFolder(elsewhere.c_str());
    // The baseline includes the text renderer made in SetUp, so the later comparisons see the
    // cockpit renderer's objects alone.
    const int64_t before = Nimbra_GpuLiveObjectCount();
    VekTestLogCapture log;
    VekCockpitRenderer* failed = VekCockpitRenderer_Init(cmd, &source, NIMBRA_TEXTURE_FORMAT_R11G11B10F, text);
    // Restored directly after the call under test, before any check, so that the second creation
    // and later tests find their programs again.
    Nimbra_SetShaderFolder(folder.c_str());
    EXPECT_EQ(failed, nullptr);
    EXPECT_NE(fatal().find("during cockpit PIP pipeline creation."), std::string::npos) << fatal();
    EXPECT_EQ(log.count("vek.cockpit: shader load failed: cockpit_pip_compose.vert"), 1u);
    EXPECT_EQ(log.count("vek.cockpit: shader load failed: cockpit_pip_compose.frag"), 1u);
    // Both missing programs are logged, yet the folder appears in one message only.
    EXPECT_EQ(log.count("shader_dir=" + elsewhere + ")"), 1u);
    EXPECT_EQ(Nimbra_GpuLiveObjectCount(), before);
    clear_fatal();
    // With the programs in place everything is made, and shutdown releases it all.
    renderer = VekCockpitRenderer_Init(cmd, &source, NIMBRA_TEXTURE_FORMAT_R11G11B10F, text);
    ASSERT_NE(renderer, nullptr);
    EXPECT_NE(renderer->pip_pipeline, nullptr);
    EXPECT_NE(renderer->linear_sampler, nullptr);
    EXPECT_NE(renderer->nearest_sampler, nullptr);
    EXPECT_EQ(renderer->chrome_list->capacity, 512);
    EXPECT_EQ(renderer->pre_list->capacity, 16384);
    EXPECT_EQ(renderer->post_list->capacity, 16384);
    VekCockpitRenderer_Shutdown(renderer);
    // Cleared so that TearDown does not shut the same renderer down twice.
    renderer = nullptr;
    EXPECT_EQ(Nimbra_GpuLiveObjectCount(), before);
}

// Follows one classic frame through loading: the view entry, its picture and parts, the layout
// derived from them, the fonts, the palette and the baked chrome.
TEST_F(CockpitRenderer, ClassicCockpitLoadsItsArtAndRecordsItsLists)
{
    classic();
    auto s = VekTestCockpit_Snapshot("FRONT", "MAIN", 20, 640, 480, 0);
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_TRUE(renderer->lists_ready);
    ASSERT_EQ(renderer->entry_count, 1);
    const VekCockpitViewEntry& e = renderer->entries[0];
    EXPECT_EQ(renderer->current, &renderer->entries[0]);
    EXPECT_STREQ(e.view_name, "FRONT");
    EXPECT_STREQ(e.parts_name, "MAIN");
    EXPECT_NE(e.base, nullptr);
    EXPECT_EQ(e.base_width, 640);
    EXPECT_EQ(e.base_height, 480);
    EXPECT_GT(e.coverage.count, 1u);  // the 3D window is cut out of the picture
    EXPECT_NE(e.parts, nullptr);
    EXPECT_TRUE(e.classic_parts);
    EXPECT_EQ(e.parts_atlas.frames.page_count, 1);
    EXPECT_EQ(e.layout.reference_w, 640);
    EXPECT_EQ(e.layout.reference_h, 480);
    // There is no layout file in the classic case. The cels come from the parts file, one per
    // shape, and the reference size is the classic frame.
    EXPECT_EQ(e.layout.cel_count, 20);
    EXPECT_EQ(e.layout.cels[4].size_w, 2);  // shape 4 is 2 x 2
    // The test parts are 1 + n % 3 pixels wide, so shape 4 is 2 wide and shape 5 is 3 wide.
    EXPECT_EQ(e.layout.cels[5].size_w, 3);
    EXPECT_EQ(e.layout.cels[5].size_h, 2);
    EXPECT_EQ(e.layout.atlas_w, e.parts_width);
    EXPECT_FLOAT_EQ(e.layout.font_atlas_scale, 4.0f);
    EXPECT_EQ(renderer->classic_font_width, 640);
    EXPECT_EQ(renderer->micro_digit_advance, 6);
    EXPECT_FLOAT_EQ(renderer->classic_text_scale, 4.0f);
    EXPECT_TRUE(renderer->flight_palette_loaded);
    EXPECT_EQ(renderer->chrome_bakes, 1u);
    EXPECT_TRUE(renderer->chrome_valid);
    EXPECT_EQ(renderer->chrome_width, 640);
    // The chrome is the coverage of the base picture, one sprite per rectangle.
    EXPECT_EQ(renderer->chrome_list->record_count, (int)e.coverage.count);
    EXPECT_TRUE(VekTest_Boxes().empty());
    // At 320 the other directory and the 1-byte fonts.
    auto narrow = VekTestCockpit_Snapshot("FRONT", "MAIN", 20, 320, 200, 0);
    ASSERT_TRUE(prepare(narrow.get())) << fatal();
    // The narrow frame gets an entry of its own and the wide one stays cached, while the font
    // fields switch over to the new width.
    EXPECT_EQ(renderer->entry_count, 2);
    EXPECT_EQ(renderer->classic_font_width, 320);
    EXPECT_EQ(renderer->micro_digit_advance, 3);
}

// Entries sit in an array of eight in the order they were added. The key is made of names, part
// count and classic size, and a full array drops its first element.
TEST_F(CockpitRenderer, ViewEntriesMatchTheirKeyAndTheOldestGoesFirst)
{
    classic();
    auto s = VekTestCockpit_Snapshot("V0", "MAIN", 20, 640, 480, 0);
    // Selecting does not load any art, so the made-up view names need no files. The temporary
    // snapshot may go right after the call, since the entry keeps its own copy of the key.
    auto select = [&](const std::string& stem, int parts, int width, int height) {
        auto snap = VekTestCockpit_Snapshot(stem, "MAIN", parts, width, height, 0);
        return VekCockpitRenderer_SelectEntry(renderer, snap.get());
    };
    VekCockpitViewEntry* first = select("V0", 20, 640, 480);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(select("V0", 20, 640, 480), first);
    // Each part of the key tells entries apart.
    EXPECT_NE(select("V0", 21, 640, 480), first);
    EXPECT_NE(select("V0", 20, 320, 480), first);
    EXPECT_NE(select("V0", 20, 640, 200), first);
    EXPECT_EQ(renderer->entry_count, 4);
    // Four entries exist at this point, so V1 to V4 fill the array to eight.
    for (int i = 1; i <= 4; ++i) select("V" + std::to_string(i), 20, 640, 480);
    EXPECT_EQ(renderer->entry_count, 8);
    // Using the first again does not protect it: the ninth view drops the oldest.
    renderer->chrome_valid = 1;
    EXPECT_EQ(select("V0", 20, 640, 480), first);
    VekCockpitViewEntry* ninth = select("V5", 20, 640, 480);
    EXPECT_EQ(renderer->entry_count, 8);
    // The remaining entries move down by one and the new view takes the last place. Entry pointers
    // taken before an eviction therefore no longer refer to the same view, and index 0 now holds
    // V0 with 21 parts.
    EXPECT_EQ(ninth, &renderer->entries[7]);
    EXPECT_FALSE(renderer->chrome_valid);
    EXPECT_STREQ(renderer->entries[0].view_name, "V0");
    EXPECT_EQ(renderer->entries[0].parts_count, 21);
    EXPECT_STREQ(renderer->entries[7].view_name, "V5");
    // The first (20 parts at 640 x 480) is gone: selecting it again adds it at the end.
    int found = 0;
    for (int i = 0; i < renderer->entry_count; ++i)
        found += std::strcmp(renderer->entries[i].view_name, "V0") == 0 && renderer->entries[i].parts_count == 20 &&
                 renderer->entries[i].classic_width == 640 && renderer->entries[i].classic_height == 480;
    EXPECT_EQ(found, 0);
}

TEST_F(CockpitRenderer, EvictionReleasesTheOldestEntrysTextures)
{
    classic();
    // Taken before any view is loaded. Fonts, masks and targets are created on demand as well, so
    // the exact comparison below uses a later count.
    const int64_t before = Nimbra_GpuLiveObjectCount();
    for (int i = 0; i < 8; ++i) {
        VekTestClassicCockpit install;
        install.stem = "V" + std::to_string(i);
        install.width = 64;
        install.height = 48;
        VekTestCockpit_WriteClassic(tmp, install);
        auto s = VekTestCockpit_Snapshot(install.stem, "MAIN", 20, 640, 480, 0);
        // The target size stays the same throughout, so a new chrome size cannot disturb the
        // object count.
        ASSERT_TRUE(prepare(s.get(), 64, 48)) << fatal();
    }
    // Counted with the array full. The ninth view has to leave this number unchanged, since it
    // adds as many objects as the eviction frees.
    const int64_t full = Nimbra_GpuLiveObjectCount();
    EXPECT_GT(full, before);
    VekTestClassicCockpit install;
    install.stem = "V8";
    install.width = 64;
    install.height = 48;
    VekTestCockpit_WriteClassic(tmp, install);
    auto s = VekTestCockpit_Snapshot("V8", "MAIN", 20, 640, 480, 0);
    ASSERT_TRUE(prepare(s.get(), 64, 48)) << fatal();
    EXPECT_EQ(renderer->entry_count, 8);
    EXPECT_STREQ(renderer->entries[0].view_name, "V1");
    EXPECT_STREQ(renderer->entries[7].view_name, "V8");
    // One entry's base and parts page went, one came.
    EXPECT_EQ(Nimbra_GpuLiveObjectCount(), full);
}

// Breaks one asset at a time and expects the whole message: the source label, the asset concerned
// and what went wrong with it.
TEST_F(CockpitRenderer, RemasteredAssetFaultsNameTheirAsset)
{
    struct Case {
        const char* what;
        const char* stem;
        const char* name;
        const char* broken_file;  // under data/, replaced by bytes that are no KTX2 or YAML
        bool no_catalog;
        const char* message;
    };
    const Case cases[] = {
        {"no catalog", "Front", "Main", nullptr, true,
         "vek_remaster/flight/assets.yaml: GLB cockpit catalog is unavailable"},
        {"no parts name", "Front", "", nullptr, false, "cockpit parts: snapshot has no parts basename"},
        {"no parts row", "Front", "Other", nullptr, false, "Other: catalog has no cockpit_parts row"},
        {"parts texture", "Front", "Main", "remaster/cockpit/parts.png", false, "Main: parts texture upload failed"},
        {"layout", "Front", "Main", "remaster/cockpit/parts.yaml", false,
         "remaster/cockpit/parts.yaml: layout decode failed"},
        {"no view row", "Rear", "Main", nullptr, false, "Rear: catalog has no cockpit_views row"},
        {"base", "Front", "Main", "remaster/cockpit/front.png", false,
         "remaster/cockpit/front.png: base texture upload failed"},
        {"damage", "Front", "Main", "remaster/cockpit/front_dmg.png", false,
         "remaster/cockpit/front_dmg.png: damage texture upload failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The renderer is shut down before the catalog it reads is closed. In the first round both
        // are still null.
        VekCockpitRenderer_Shutdown(renderer);
        renderer = nullptr;
        VekFlightAssets_Close(catalog);
        catalog = nullptr;
        clear_fatal();
        // Writes all files again, which repairs the one the previous case broke.
        remastered(VekTestCatalog(), !c.no_catalog);
        // Replaced after the renderer was created but before the first prepare, which is when the
        // file is read. The text is no KTX2 file and, with its open bracket, no valid YAML either.
        if (c.broken_file) tmp.write(std::string("data/") + c.broken_file, "not: [valid");
        auto s = VekTestCockpit_Snapshot(c.stem, c.name, 20, 640, 480, 0);
        EXPECT_FALSE(prepare(s.get()));
        EXPECT_EQ(fatal_title(), "Flight Asset Error");
        EXPECT_EQ(fatal(), std::string("flight model source VEK98 remastered: required cockpit asset ") + c.message);
        EXPECT_TRUE(Nimbra_FatalErrorRequested());
        EXPECT_FALSE(renderer->lists_ready);
        // A failed asset fails again on every later prepare of the view.
        clear_fatal();
        // A failure is remembered in a way that still reports it. Returning quietly the second
        // time would leave a frame without its cockpit and no reason given.
        EXPECT_FALSE(prepare(s.get()));
        EXPECT_EQ(fatal(), std::string("flight model source VEK98 remastered: required cockpit asset ") + c.message);
    }
}

TEST_F(CockpitRenderer, ACubeMapIsNoCockpitPicture)
{
    remastered();
    // Six faces of one RGBA8 pixel each, 24 bytes in all.
    std::vector<uint8_t> faces(6 * 4, 128);
    const ktx2_level_desc level{1, 1, faces.data(), faces.size()};
    size_t size = 0;
    // Builds a well-formed file, so the refusal is about the six faces and not about damaged data.
    uint8_t* cube = build_ktx2_buf(37, 6, &level, 1, 0, &size);
    ASSERT_NE(cube, nullptr);
    tmp.writeBytes("data/remaster/cockpit/front.png", VekBytes(cube, cube + size));
    // The writer hands its buffer over to the caller, and the bytes were copied into the file
    // above.
    std::free(cube);
    VekTestLogCapture log;
    auto s = VekTestCockpit_Snapshot("Front", "Main", 20, 640, 480, 0);
    EXPECT_FALSE(prepare(s.get()));
    // The log gives the reason and the fatal message names the asset, so the two have to be read
    // together.
    EXPECT_EQ(log.count("vek.assets: remaster/cockpit/front.png: expected a 2D texture (faces=6)"), 1u);
    EXPECT_EQ(fatal(), "flight model source VEK98 remastered: required cockpit asset remaster/cockpit/front.png: base "
                       "texture upload failed");
}

// The base comes in two sizes here, 4 x 3 and 8 x 6, and the layout's reference picks one. No
// reference, 640 x 480 and 320 x 200 take the smaller picture. 640 x 200 takes the larger, so the
// sides are judged as a pair.
TEST_F(CockpitRenderer, RemasteredBaseFollowsTheLayoutReference)
{
    struct Case {
        const char* layout;
        int base_w, base_h;
    };
    const Case cases[] = {
        {"cels: [{size: {w: 2, h: 2}, atlas: {x: 0, y: 0, w: 2, h: 2}}]\n", 4, 3},
        {"reference: {w: 1920, h: 1440}\ncels: [{size: {w: 2, h: 2}, atlas: {x: 0, y: 0, w: 2, h: 2}}]\n", 8, 6},
        {"reference: {w: 640, h: 480}\ncels: [{size: {w: 2, h: 2}, atlas: {x: 0, y: 0, w: 2, h: 2}}]\n", 4, 3},
        {"reference: {w: 320, h: 200}\ncels: [{size: {w: 2, h: 2}, atlas: {x: 0, y: 0, w: 2, h: 2}}]\n", 4, 3},
        {"reference: {w: 640, h: 200}\ncels: [{size: {w: 2, h: 2}, atlas: {x: 0, y: 0, w: 2, h: 2}}]\n", 8, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        VekCockpitRenderer_Shutdown(renderer);
        renderer = nullptr;
        VekFlightAssets_Close(catalog);
        catalog = nullptr;
        remastered();
        // Replaces the layout before the first prepare of this renderer, which is when it is
        // decoded.
        tmp.write("data/remaster/cockpit/parts.yaml", c.layout);
        auto s = VekTestCockpit_Snapshot("Front", "Main", 20, 640, 480, 0);
        ASSERT_TRUE(prepare(s.get())) << fatal();
        const VekCockpitViewEntry& e = renderer->entries[0];
        EXPECT_EQ(e.base_width, c.base_w);
        EXPECT_EQ(e.base_height, c.base_h);
        EXPECT_EQ(e.parts_width, 4);
        EXPECT_NE(e.damage, nullptr);  // kept, though nothing samples it
        // A remastered base has no coverage rectangles and is drawn as one sprite.
        EXPECT_EQ(e.coverage.count, 0u);
        EXPECT_FALSE(e.classic_parts);
    }
    // A view without damage art loads without one.
    auto left = VekTestCockpit_Snapshot("Left", "Main", 20, 640, 480, 0);
    ASSERT_TRUE(prepare(left.get())) << fatal();
    EXPECT_EQ(renderer->entries[1].damage, nullptr);
}

// Damages one classic file per case and expects its name and the decoder's own reason in the
// message. Whichever file is at fault, the entry must end up without textures.
TEST_F(CockpitRenderer, ClassicFaultsEndInTheAssetError)
{
    struct Case {
        const char* what;
        std::string file;
        VekBytes bytes;
        const char* message;
    };
    // The sections are counted, so a second MASK is refused just like a missing PLTT. The palette
    // of 575 bytes is one short of the 576 it needs.
    const Case cases[] = {
        {"two MASK entries", "data/CP640/FRONT.RXA",
         VekTestCockpit_Panel(64, 48, 4, 4, {{"MASK", "MASK2", VekTestCockpit_WindowMask(4, 4)}}),
         "CP640/FRONT.RXA: requires exactly one PANL, MASK, and PLTT section"},
        {"no PLTT", "data/CP640/FRONT.RXA",
         VekRxa_Flat({{"PANL", "P", VekTestPnl_Solid(8, 8, 70)}, {"MASK", "M", VekTestCockpit_WindowMask(4, 4)}}),
         "CP640/FRONT.RXA: requires exactly one PANL, MASK, and PLTT section"},
        {"bad panel", "data/CP640/FRONT.RXA", VekBytes{1, 2, 3}, "CP640/FRONT.RXA: invalid RXA size"},
        {"bad parts", "data/CP640/MAINP.PNL", VekBytes{253}, "CP640/MAINP.PNL: truncated PNL bitmap at byte 0"},
        {"short palette", "data/VGA.PAC", VekBytes(575, 1), "VGA.PAC: flight palette is shorter than 576 bytes"},
        {"bad font", "data/TINY64.FNT", VekBytes{4, 0}, "TINY64.FNT: invalid cockpit font height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VekCockpitRenderer_Shutdown(renderer);
        renderer = nullptr;
        clear_fatal();
        VekTestClassicCockpit install;
        install.width = 64;
        install.height = 48;
        // Writes a sound set of files first, so the damage below is the one fault in the folder.
        classic(install);
        tmp.writeBytes(c.file, c.bytes);
        auto s = VekTestCockpit_Snapshot("FRONT", "MAIN", 20, 640, 480, 0);
        EXPECT_FALSE(prepare(s.get(), 64, 48));
        EXPECT_EQ(fatal(), std::string("flight model source VEK95 original: required cockpit asset ") + c.message);
        // No half-built entry stays.
        for (int i = 0; i < renderer->entry_count; ++i) {
            // An entry may remain in the array, but it must not keep a picture that loaded before
            // the later step failed.
            EXPECT_EQ(renderer->entries[i].base, nullptr);
            EXPECT_EQ(renderer->entries[i].parts, nullptr);
            EXPECT_EQ(renderer->entries[i].coverage.count, 0u);
        }
    }
}

TEST_F(CockpitRenderer, NamesFromGameDataNeverBecomePaths)
{
    VekTestClassicCockpit install;
    install.width = 64;
    install.height = 48;
    classic(install);
    // Files a climbing name would reach.
    tmp.writeBytes("data/X.RXA", VekTestCockpit_Panel(64, 48, 4, 4));
    tmp.writeBytes("data/XP.PNL", VekTestCockpit_Parts(20));
    struct Case {
        const char* stem;
        const char* name;
        const char* message;
    };
    // The messages show where the name goes. The view name gets ".RXA" behind it, which makes ".."
    // read as "...RXA", and the cockpit name gets "P.PNL", which turns "../X" into "../XP.PNL".
    const Case cases[] = {
        {"../X", "MAIN", "CP640/../X.RXA: panel name is not a plain file name"},
        {"A/B", "MAIN", "CP640/A/B.RXA: panel name is not a plain file name"},
        {"A\\B", "MAIN", "CP640/A\\B.RXA: panel name is not a plain file name"},
        {"..", "MAIN", "CP640/...RXA: panel name is not a plain file name"},
        {"FRONT", "../X", "CP640/../XP.PNL: cockpit name is not a plain file name"},
        {"FRONT", "A\\B", "CP640/A\\BP.PNL: cockpit name is not a plain file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem + std::string(" ") + c.name);
        // The renderer is kept for all cases, so the boxes of the previous one have to go first.
        clear_fatal();
        auto s = VekTestCockpit_Snapshot(c.stem, c.name, 20, 640, 480, 0);
        EXPECT_FALSE(prepare(s.get(), 64, 48));
        EXPECT_EQ(fatal(), std::string("flight model source VEK95 original: required cockpit asset ") + c.message);
    }
}

// A pair is a mask variant and a classic width. The cache holds eleven, which is as many as this
// test can load: seven variants at width 640 and four at 320.
TEST_F(CockpitRenderer, CrtMasksAreCachedPerPair)
{
    classic();
    EXPECT_FALSE(VekCockpitRenderer_EnsureCrtMask(renderer, cmd, 3, 320));
    EXPECT_EQ(fatal(), "flight model source VEK95 original: required cockpit asset compiled CRT mask: selected variant "
                       "is unavailable");
    // A refused pair must not use up one of the eleven places.
    EXPECT_EQ(renderer->mask_count, 0);
    clear_fatal();
    const std::pair<int, int> pairs[11] = {{0, 640}, {1, 640}, {2, 640}, {3, 640}, {4, 640}, {5, 640},
                                           {6, 640}, {0, 320}, {1, 320}, {2, 320}, {6, 320}};
    for (const auto& p : pairs) {
        ASSERT_TRUE(VekCockpitRenderer_EnsureCrtMask(renderer, cmd, (uint8_t)p.first, (uint16_t)p.second)) << fatal();
        NimbraTexture* mask = VekCockpitRenderer_CrtMask(renderer, (uint8_t)p.first, (uint16_t)p.second);
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(Nimbra_TextureGetFormat(mask), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8);
        EXPECT_EQ(Nimbra_TextureGetMipCount(mask), 1u);
    }
    EXPECT_EQ(renderer->mask_count, 11);
    // A cached pair stays served; a twelfth is refused.
    EXPECT_TRUE(VekCockpitRenderer_EnsureCrtMask(renderer, cmd, 6, 320));
    EXPECT_TRUE(VekTest_Boxes().empty());
    // The same pair that was reported as unavailable at the top now meets a full cache. The
    // capacity message shows that room is checked before the variant is looked up.
    EXPECT_FALSE(VekCockpitRenderer_EnsureCrtMask(renderer, cmd, 3, 320));
    EXPECT_EQ(fatal(),
              "flight model source VEK95 original: required cockpit asset compiled CRT mask: cache capacity exceeded");
    EXPECT_EQ(renderer->mask_count, 11);
}

// The document lists twelve variants at width 640 that share one file, and one at 320 whose file
// is spoiled below. That is more than the cache can hold.
TEST_F(CockpitRenderer, RemasteredCrtMasksComeFromTheCatalog)
{
    std::string masks = "[";
    for (int i = 0; i < 12; ++i)
        masks += (i ? ", " : "") + std::string("{variant: ") + std::to_string(i) +
                 ", classic_w: 640, path: cockpit/mask3_640.png}";
    masks += ", {variant: 20, classic_w: 320, path: cockpit/mask3_320.png}]";
    VekTestCatalog document;
    document.set("cockpit_masks", masks);
    remastered(document);
    EXPECT_FALSE(VekCockpitRenderer_EnsureCrtMask(renderer, cmd, 30, 640));
    EXPECT_EQ(fatal(), "flight model source VEK98 remastered: required cockpit asset CRT mask variant 30 at width 640: "
                       "catalog has no cockpit_masks row");
    clear_fatal();
    tmp.write("data/remaster/cockpit/mask3_320.png", "not a KTX2");
    // Unlike a missing row, a failed upload is cached. The second request gets a different message
    // and does not try the file again.
    EXPECT_FALSE(VekCockpitRenderer_EnsureCrtMask(renderer, cmd, 20, 320));
    EXPECT_EQ(fatal(), "flight model source VEK98 remastered: required cockpit asset remaster/cockpit/mask3_320.png: "
                       "texture upload failed");
    clear_fatal();
    EXPECT_FALSE(VekCockpitRenderer_EnsureCrtMask(renderer, cmd, 20, 320));
    EXPECT_EQ(fatal(), "flight model source VEK98 remastered: required cockpit asset CRT mask: previous upload failed");
    clear_fatal();
    // Ten good masks and the failed one fill the eleven places. The failed one came first, so the
    // first good mask is at index 1.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(VekCockpitRenderer_EnsureCrtMask(renderer, cmd, (uint8_t)i, 640)) << fatal();
    EXPECT_EQ(renderer->mask_count, 11);
    EXPECT_EQ(renderer->masks[1].width, 4);
    // Variant 11 has a valid row and file, so the full cache is the one reason left to refuse it.
    EXPECT_FALSE(VekCockpitRenderer_EnsureCrtMask(renderer, cmd, 11, 640));
    EXPECT_EQ(fatal(), "flight model source VEK98 remastered: required cockpit asset CRT mask: cache capacity exceeded");
}

TEST_F(CockpitRenderer, ClassicFontsNeedAClassicWidth)
{
    classic();
    // 480 is neither 640 nor 320, and the remembered width stays 0 so that a later request loads
    // the fonts normally.
    EXPECT_FALSE(VekCockpitRenderer_EnsureOriginalFonts(renderer, cmd, 480));
    EXPECT_EQ(fatal(),
              "flight model source VEK95 original: required cockpit asset cockpit fonts: unsupported classic width");
    EXPECT_EQ(renderer->classic_font_width, 0);
    clear_fatal();
    ASSERT_TRUE(VekCockpitRenderer_EnsureOriginalFonts(renderer, cmd, 640)) << fatal();
    ASSERT_TRUE(renderer->text->slots[VEK_COCKPIT_MICRO_SLOT].loaded);
    ASSERT_TRUE(renderer->text->slots[VEK_COCKPIT_TINY_SLOT].loaded);
    // The fonts are enlarged four times: a 9-row font with "0" 6 wide.
    VekCockpitExpandedFont font{};
    const VekBytes micro = VekTestCockpit_Font(4, 9, 6);
    char error[256] = "";
    ASSERT_TRUE(VekCockpitRenderer_ExpandFont(micro.data(), micro.size(), 4, &font, error, sizeof(error))) << error;
    // The advance of "0" is reported in classic units, 6, while the glyph table holds enlarged
    // ones: 6 x 4 = 24 for the advance and 9 x 4 = 36 for the height.
    EXPECT_EQ(font.zero_advance, 6);
    EXPECT_EQ(font.glyph_count, 96);
    EXPECT_EQ(font.glyphs[16].advance, 24);
    EXPECT_EQ(font.glyph_height, 36);
    // Glyph positions and the atlas width stay multiples of the enlargement, so glyph edges fall
    // on whole source pixels.
    EXPECT_EQ(font.glyphs[1].x % 4, 0);
    EXPECT_GT(font.atlas_width, 0);
    EXPECT_EQ(font.atlas_width % 4, 0);
    VekCockpitExpandedFont_Free(&font);
    // A font without "0" has no digit advance.
    std::vector<VekFontGlyph> glyphs(3);
    for (auto& g : glyphs) {
        g.width = 2;
        g.ink = {0x80};
    }
    const VekBytes small = VekBitmapFont_Build(1, 1, glyphs);
    ASSERT_TRUE(VekCockpitRenderer_ExpandFont(small.data(), small.size(), 1, &font, error, sizeof(error))) << error;
    EXPECT_EQ(font.zero_advance, 0);
    // The same variable was filled twice, and each fill needs a release of its own.
    VekCockpitExpandedFont_Free(&font);
}

// A reload drops view entries, masks and the chrome so that changed art is read again. The palette
// and fonts stay, which the test proves by deleting their files.
TEST_F(CockpitRenderer, AReloadEmptiesTheCachesButKeepsPaletteAndFonts)
{
    classic();
    auto s = VekTestCockpit_Snapshot("FRONT", "MAIN", 20, 640, 480, 0);
    // A valid target display makes prepare load the CRT mask for this cockpit kind, so there is a
    // cached mask to clear.
    s->cockpit.pip_valid = 1;
    s->cockpit.cockpit_kind = 2;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    ASSERT_EQ(renderer->mask_count, 1);
    NimbraTexture* old_base = renderer->entries[0].base;
    ASSERT_NE(old_base, nullptr);
    // Without the palette and font files a reload still works: they are kept.
    std::remove(tmp.at("data/VGA.PAC").c_str());
    std::remove(tmp.at("data/MICRO64.FNT").c_str());
    std::remove(tmp.at("data/TINY64.FNT").c_str());
    VekTestLogCapture log;
    // Takes no renderer: the request is noted and carried out by the next prepare.
    VekCockpitRenderer_RequestReload();
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(log.count("vek.cockpit: entry and CRT-mask caches cleared"), 1u);
    EXPECT_EQ(renderer->entry_count, 1);
    EXPECT_EQ(renderer->mask_count, 1);
    EXPECT_EQ(renderer->classic_font_width, 640);
    EXPECT_TRUE(renderer->flight_palette_loaded);
    // The base picture was loaded anew, so the chrome made from the old one had to be baked a
    // second time.
    EXPECT_EQ(renderer->chrome_bakes, 2u);
    // The request was served once.
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(log.count("caches cleared"), 1u);
}

// A frontend scene and replay mode 2 are no errors: prepare succeeds and leaves the lists unready.
// A target without width and null arguments do fail.
TEST_F(CockpitRenderer, PrepareOutsideAFlightRecordsNothing)
{
    classic();
    auto s = VekTestCockpit_Snapshot("FRONT", "MAIN", 20, 640, 480, 0);
    s->scene_kind = VEK_SCENE_FRONTEND;
    EXPECT_TRUE(prepare(s.get()));
    EXPECT_FALSE(renderer->lists_ready);
    s->scene_kind = VEK_SCENE_FLIGHT;
    s->replay_mode = 2;
    EXPECT_TRUE(prepare(s.get()));
    EXPECT_FALSE(renderer->lists_ready);
    EXPECT_EQ(renderer->entry_count, 0);
    s->replay_mode = 0;
    EXPECT_FALSE(prepare(s.get(), 0, 480));
    EXPECT_NE(fatal().find("during flight HUD render-target dimensions."), std::string::npos) << fatal();
    EXPECT_FALSE(VekCockpitRenderer_PrepareForTarget(renderer, cmd, nullptr, 640, 480));
    EXPECT_FALSE(VekCockpitRenderer_PrepareForTarget(renderer, nullptr, s.get(), 640, 480));
}

// In view 18 no cockpit art may be loaded or baked, so the entry and bake counts stay 0. The
// REC_PCT place and the crack bits are filled in to show that they are ignored there.
TEST_F(CockpitRenderer, ExternalViewDrawsOnlyTheTargetBoxAndTheMessageBar)
{
    classic();
    auto s = VekTestCockpit_Snapshot("FRONT", "MAIN", 20, 640, 480, 18);
    s->hud.instruments[32] = {100, 100, 0, 0, 0, 0, 0};
    s->hud.crack_bits = 0x00FF;
    s->hud.message_line_top = 186;
    s->hud.message_line_bottom = 200;
    // The message rows are given in classic lines. One of 200 lines is 1080 / 200 = 5.4 pixels
    // high, so row 186 is at 1004.4 and row 200 at the lower edge.
    s->cockpit.classic_height = 200;
    ASSERT_TRUE(prepare(s.get(), 1440, 1080)) << fatal();
    EXPECT_TRUE(renderer->lists_ready);
    EXPECT_EQ(renderer->entry_count, 0);
    EXPECT_EQ(renderer->chrome_bakes, 0u);
    EXPECT_EQ(renderer->pre_list->record_count, 0);  // no target
    // The message bar: rows 1004.4 to 1080, its line from 999.
    const auto bar = fills(renderer->post_list);
    // The bar itself comes first and its line second. The line is one classic row high and sits
    // directly above: 1004.4 - 5.4 = 999.
    ASSERT_GE(bar.size(), 2u);
    EXPECT_FLOAT_EQ(bar[0].dest[0], 0.0f);
    EXPECT_NEAR(bar[0].dest[1], 1004.4f, 1e-3f);
    EXPECT_FLOAT_EQ(bar[0].dest[2], 1440.0f);
    EXPECT_NEAR(bar[0].dest[1] + bar[0].dest[3], 1080.0f, 1e-3f);
    EXPECT_NEAR(bar[1].dest[1], 999.0f, 1e-3f);
    EXPECT_NEAR(bar[1].dest[3], 5.4f, 1e-3f);
    const auto c44 = palette(VekCockpitText_RemapColor(44), s.get());
    const auto c45 = palette(VekCockpitText_RemapColor(45), s.get());
    EXPECT_EQ(std::memcmp(bar[0].tint, c44.data(), sizeof(float) * 4), 0);
    EXPECT_EQ(std::memcmp(bar[1].tint, c45.data(), sizeof(float) * 4), 0);
    // Top 0, top at the bottom, or a bottom below the screen: no bar.
    for (auto tb : {std::pair<int, int>{0, 200}, {200, 200}, {150, 201}}) {
        s->hud.message_line_top = (int16_t)tb.first;
        s->hud.message_line_bottom = (int16_t)tb.second;
        ASSERT_TRUE(prepare(s.get(), 1440, 1080));
        EXPECT_EQ(fills(renderer->post_list).size(), 0u) << tb.first << "-" << tb.second;
    }
}

// A classic cockpit at 640 x 480 on a 640 x 480 target (frame units are pixels).
class ClassicCockpitDrawing : public CockpitRenderer {
protected:
    // The base fixture has to run first, because classic() needs its command buffer and text
    // renderer.
    void SetUp() override
    {
        CockpitRenderer::SetUp();
        classic();
        s = VekTestCockpit_Snapshot("FRONT", "MAIN", 20, 640, 480, 0);
        // Covers and cracks are drawn only with this byte set. Tests that want them gone clear it.
        s->cockpit.cockpit_view = 1;
    }
    std::unique_ptr<VekSnapshot> s;
};

// Places one widget of each sort and then changes the view. Covers and cracks go into the baked
// chrome, the REC_PCT box into the list before the cockpit and the bracket into the one after it.
TEST_F(ClassicCockpitDrawing, CoversCracksAndTheRecordingBoxFollowThePilotView)
{
    VekSnapshotHud& hud = s->hud;
    hud.instruments[83] = {10, 10, 4, 0, 0, 0, 0};   // COVER_SHIELDS
    hud.instruments[84] = {20, 10, 5, 0, 0, 0, 0};   // COVER_BEAM_UP, hidden by the beam system
    hud.instruments[45] = {30, 10, 1, 0, 0, 0, 0};   // crack 0
    hud.instruments[46] = {40, 10, 2, 0, 0, 0, 0};   // crack 1
    hud.instruments[32] = {50, 60, 0, 0, 0, 0, 0};   // REC_PCT
    hud.crack_bits = 0x0003;                         // cracks 0 and 1
    hud.status_bits = 0x0181;                        // crack 0 whole; both radars (0x0180)
    hud.system_bits = VEK_SYSTEM_BEAM;
    hud.bracket_on = 1;
    hud.instruments[0] = {200, 300, 0, 0, 0, 0, 0};
    hud.bracket_x = 5;
    hud.bracket_y = -3;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    const VekCockpitViewEntry* e = renderer->current;
    const auto chrome = parts_sprites(renderer->chrome_list);
    // Four parts are placed but three are drawn, since the beam system being present hides its
    // cover.
    ASSERT_EQ(chrome.size(), 3u);
    EXPECT_TRUE(uv_is(chrome[0], cel_uv(4)));   // the shields cover
    EXPECT_FLOAT_EQ(chrome[0].dest[0], 10.0f);
    EXPECT_TRUE(uv_is(chrome[1], cel_uv(1)));   // crack 0 with its status bit: first image
    // Crack 1 has first shape 2 and its status bit is clear: 2 + 13 = 15.
    EXPECT_TRUE(uv_is(chrome[2], cel_uv(15)));  // crack 1 without: first shape + 13
    EXPECT_FLOAT_EQ(chrome[2].dest[0], 40.0f);
    EXPECT_NE(e, nullptr);
    // REC_PCT: an 18 x 9 box at its place.
    const auto rec = palette(VekCockpitText_RemapColor(64), s.get());
    const auto boxes = fills(renderer->pre_list, rec.data());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FLOAT_EQ(boxes[0].dest[0], 50.0f);
    EXPECT_FLOAT_EQ(boxes[0].dest[1], 60.0f);
    EXPECT_FLOAT_EQ(boxes[0].dest[2], 18.0f);
    EXPECT_FLOAT_EQ(boxes[0].dest[3], 9.0f);
    // The bracket: 12 points around (205, 297) of the left radar.
    const auto c206 = palette(206, s.get());
    auto bracket = fills(renderer->post_list, c206.data());
    ASSERT_EQ(bracket.size(), 12u);
    // The bracket centre is the left radar's place plus the bracket offset: 200 + 5 and 300 - 3.
    // The first point lies one left of it and two below.
    EXPECT_FLOAT_EQ(bracket[0].dest[0], 200.0f + 5 - 1);
    EXPECT_FLOAT_EQ(bracket[0].dest[1], 300.0f - 3 + 2);
    EXPECT_FLOAT_EQ(bracket[0].dest[2], 1.0f);

    // Pilot view 19 (the capture sets the cockpit view byte in view 0 only): no covers,
    // cracks or REC_PCT box; the bracket stays.
    s->cockpit.view = 19;
    s->cockpit.cockpit_view = 0;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(parts_sprites(renderer->chrome_list).size(), 0u);
    EXPECT_EQ(fills(renderer->pre_list, rec.data()).size(), 0u);
    EXPECT_EQ(fills(renderer->post_list, c206.data()).size(), 12u);
    // Pilot view 20 has no bracket.
    s->cockpit.view = 20;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(fills(renderer->post_list, c206.data()).size(), 0u);
}

// Each rectangle of the base picture that is not see-through becomes one sprite. Mirrored, the
// place is reflected and the texture range runs backwards, so the picture flips as a whole.
TEST_F(ClassicCockpitDrawing, TheBasePictureIsDrawnByItsCoverageAndMirrors)
{
    ASSERT_TRUE(prepare(s.get())) << fatal();
    const VekCockpitViewEntry* e = renderer->current;
    ASSERT_GT(e->coverage.count, 1u);
    // The list object is kept and refilled by later prepares, so this pointer also shows the
    // mirrored frame.
    const NimbraDrawList* chrome = renderer->chrome_list;
    ASSERT_EQ(chrome->record_count, (int)e->coverage.count);
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
        s->cockpit.double_redirect = (uint8_t)mirrored;
        ASSERT_TRUE(prepare(s.get())) << fatal();
        for (uint32_t i = 0; i < e->coverage.count; ++i) {
            const VekCoverageRect& c = e->coverage.rects[i];
            const NimbraDrawListSpriteInstance& sp = chrome->records[i].payload.sprite;
            // With u from 0 to 0.25 the plain sprite starts at 0. The mirrored one starts at (1 -
            // 0.25) x 640 = 480, with its u values exchanged.
            const float ua = (float)c.x / 640.0f, ub = (float)(c.x + c.w) / 640.0f;
            EXPECT_NEAR(sp.dest[0], mirrored ? (1.0f - ub) * 640.0f : ua * 640.0f, 1e-3f) << i;
            EXPECT_NEAR(sp.dest[1], (float)c.y, 1e-3f) << i;  // classic parts: the base's own height
            EXPECT_NEAR(sp.dest[2], (float)c.w, 1e-3f) << i;
            EXPECT_NEAR(sp.dest[3], (float)c.h, 1e-3f) << i;
            EXPECT_FLOAT_EQ(sp.uv[0], mirrored ? ub : ua) << i;
            EXPECT_FLOAT_EQ(sp.uv[2], mirrored ? ua : ub) << i;
            EXPECT_EQ(chrome->records[i].blend, NIMBRA_DRAW_BLEND_PREMULTIPLIED);
            EXPECT_EQ(chrome->records[i].filter, NIMBRA_DRAW_FILTER_LINEAR);
        }
    }
}

// The message bar lays out a message wider than its room before the time tag (the
// pause's own text) as the classic line does: two rows of the micro font, the second from
// the line's middle, no glyph of either reaching the time tag; a message that fits keeps
// one row. (640 x 480 on a 640 x 480 target: frame units are classic units.) The room is
// pinned on both sides by two first rows, one that fills it to the unit and one a unit or
// two wider.
TEST_F(ClassicCockpitDrawing, AMessageWiderThanTheBarTakesTwoRowsBeforeTheTimeTag)
{
    // The line is 30 units high, so a second row belongs 15 below the first.
    VekSnapshotHud& hud = s->hud;
    hud.message_line_top = 440;
    hud.message_line_bottom = 470;
    hud.message_line_right = 200;
    hud.time_acceleration = 1;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    NimbraTexture* white = white_texture();
    // Picks text by exclusion: sprites that use neither the white texture nor the parts are
    // glyphs.
    const auto glyphs = [&]() {
        std::vector<NimbraDrawListSpriteInstance> out;
        for (int i = 0; i < renderer->post_list->record_count; ++i) {
            const NimbraDrawListRecord& r = renderer->post_list->records[i];
            if (r.kind == NIMBRA_DRAW_SPRITE && r.texture && r.texture != white && r.texture != renderer->current->parts)
                out.push_back(r.payload.sprite);
        }
        return out;
    };
    // The time tag alone first: where its glyphs are.
    const std::vector<NimbraDrawListSpriteInstance> tag = glyphs();
    ASSERT_FALSE(tag.empty());
    float tag_left = 1e9f;
    for (const auto& g : tag) tag_left = std::fmin(tag_left, g.dest[0]);
    EXPECT_GE(tag_left, 199.0f);
    // The micro font's glyphs advance 5 units, its "0" 2 more: 39 glyphs with two "0"
    // fill the 198 units from the message's start to the tag, with three they do not.
    const struct {
        const char* text;
        size_t rows;
        size_t first;  // the glyphs of the first row (a space's too)
    } cases[] = {
        {"\x06" "A SHORT ONE", 1, 12},
        {"\x06" "Mission paused. Press your pause key or button to continue.", 2, 39},
        {"\x06" "00AAAAAAA AAAAAAAAA AAAAAAAAA AAAAAAAAA BBBB", 2, 39},
        {"\x06" "000AAAAAA AAAAAAAAA AAAAAAAAA AAAAAAAAA BBBB", 2, 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + 1);
        hud.message_present = 1;
        hud.message_kind = 6;
        // The text is copied without its terminator, so the field is cleared first. That also
        // removes the rest of a longer message from the case before.
        std::memset(hud.message_text, 0, sizeof(hud.message_text));
        std::memcpy(hud.message_text, c.text, std::strlen(c.text));
        ASSERT_TRUE(prepare(s.get())) << fatal();
        // The message's glyphs: those the tag alone did not have.
        std::vector<NimbraDrawListSpriteInstance> message;
        for (const auto& g : glyphs()) {
            bool in_tag = false;
            // Two glyphs are the same when all four destination values agree bit for bit. An
            // unchanged tag is laid out identically each time.
            for (const auto& t : tag) in_tag = in_tag || std::memcmp(t.dest, g.dest, sizeof(g.dest)) == 0;
            if (!in_tag) message.push_back(g);
        }
        ASSERT_GT(message.size(), 5u);
        // Collects the different upper edges. Glyphs of a row share theirs, so the count of edges
        // is the count of rows.
        std::vector<float> tops;
        for (const auto& g : message) {
            // (A glyph's quad reaches past its ink: the row's measured width, which the
            // first row's glyph count pins, says where the ink ends.)
            EXPECT_LT(g.dest[0], tag_left) << "a glyph at " << g.dest[0] << " under the time tag";
            EXPECT_GE(g.dest[1], 440.0f);
            EXPECT_LE(g.dest[1] + g.dest[3], 470.0f + 0.01f);
            if (std::find(tops.begin(), tops.end(), g.dest[1]) == tops.end()) tops.push_back(g.dest[1]);
        }
        std::sort(tops.begin(), tops.end());
        ASSERT_EQ(tops.size(), c.rows);
        size_t first = 0;
        for (const auto& g : message) first += g.dest[1] == tops[0] ? 1 : 0;
        EXPECT_EQ(first, c.first) << "the first row ends at the last space that fits";
        if (c.rows == 2) {
            EXPECT_FLOAT_EQ(tops[1] - tops[0], 15.0f) << "the second row starts at the line's middle";
            for (const auto& g : message)
                if (g.dest[1] == tops[0]) EXPECT_LE(g.dest[1] + g.dest[3], tops[1] + 0.01f) << "the rows overlap";
        }
    }
}

// Compares the list with and without a clock, and then checks that the added records are text by
// the texture they use.
TEST_F(ClassicCockpitDrawing, ClockAndReadoutsAreRecordedAsTexts)
{
    ASSERT_TRUE(prepare(s.get())) << fatal();
    // What the frame records without the clock.
    const int plain = renderer->post_list->record_count;
    s->hud.instruments[30] = {500, 20, 0, 0, 0, 70, 0};
    std::memcpy(s->hud.clock, "12:34", 5);
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_GT(renderer->post_list->record_count, plain);
    // Glyphs come from the micro font's atlas, not the parts or the white texture.
    NimbraTexture* white = white_texture();
    int glyphs = 0;
    for (int i = 0; i < renderer->post_list->record_count; ++i) {
        const NimbraDrawListRecord& r = renderer->post_list->records[i];
        glyphs += r.texture && r.texture != white && r.texture != renderer->current->parts;
    }
    // At least one glyph for each of the five characters of "12:34".
    EXPECT_GE(glyphs, 5);
}

// The remastered picture ends above the frame's lower edge: 480 x 0.95 = 456 units, at 1.25 pixels
// each 570 pixels. A classic base uses its own height instead.
TEST_F(CockpitRenderer, RemasteredBaseIsOneSpriteOverNineteenTwentiethsOfTheFrame)
{
    remastered();
    auto s = VekTestCockpit_Snapshot("Front", "Main", 20, 640, 480, 0);
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
        s->cockpit.double_redirect = (uint8_t)mirrored;
        ASSERT_TRUE(prepare(s.get(), 1000, 600)) << fatal();
        ASSERT_EQ(renderer->chrome_list->record_count, 1);
        const NimbraDrawListSpriteInstance& sp = renderer->chrome_list->records[0].payload.sprite;
        // 640 x 480 in 1000 x 600: the viewport starts at 100 and scales by 1.25.
        EXPECT_FLOAT_EQ(sp.dest[0], 100.0f);
        EXPECT_FLOAT_EQ(sp.dest[1], 0.0f);
        EXPECT_FLOAT_EQ(sp.dest[2], 800.0f);
        EXPECT_FLOAT_EQ(sp.dest[3], 456.0f * 1.25f);
        EXPECT_FLOAT_EQ(sp.uv[0], mirrored ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(sp.uv[2], mirrored ? 0.0f : 1.0f);
        EXPECT_EQ(renderer->chrome_list->records[0].texture, renderer->entries[0].base);
    }
    // The composite: the chrome texture over the whole target.
    const NimbraDrawListRecord* composite = nullptr;
    for (int i = 0; i < renderer->pre_list->record_count; ++i)
        if (renderer->pre_list->records[i].texture == Nimbra_RenderTargetGetTexture(renderer->chrome))
            composite = &renderer->pre_list->records[i];
    ASSERT_NE(composite, nullptr);
    EXPECT_FLOAT_EQ(composite->payload.sprite.dest[2], 1000.0f);
    EXPECT_FLOAT_EQ(composite->payload.sprite.dest[3], 600.0f);
}

// The cover of the shields needs both the view byte and the absence of the shield system. Each
// condition is tested alone before the cover may appear.
TEST_F(ClassicCockpitDrawing, CoversNeedTheCockpitViewByte)
{
    s->hud.instruments[83] = {10, 10, 4, 0, 0, 0, 0};
    s->cockpit.cockpit_view = 0;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(parts_sprites(renderer->chrome_list).size(), 0u);
    s->hud.system_bits = VEK_SYSTEM_SHIELDS;  // the shield system hides its cover
    s->cockpit.cockpit_view = 1;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(parts_sprites(renderer->chrome_list).size(), 0u);
    s->hud.system_bits = 0;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(parts_sprites(renderer->chrome_list).size(), 1u);
}

// The bake is cached under a key made of what the chrome shows. Values that change from frame to
// frame are outside it, since they would force a bake each time.
TEST_F(ClassicCockpitDrawing, TheChromeIsBakedAgainOnlyWhenItsKeyChanges)
{
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(renderer->chrome_bakes, 1u);
    s->hud.instruments[24].value = 77;  // a displayed value
    s->hud.message_line_top = 190;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(renderer->chrome_bakes, 1u);
    // From here on one input changes at a time, and each change has to add exactly one bake.
    s->hud.crack_bits = 0x1000;  // a crack bit
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(renderer->chrome_bakes, 2u);
    ASSERT_TRUE(prepare(s.get(), 800, 600)) << fatal();  // the target size
    EXPECT_EQ(renderer->chrome_bakes, 3u);
    EXPECT_EQ(renderer->chrome_width, 800);
    s->hud.system_bits = VEK_SYSTEM_SHIELDS;  // a system bit
    ASSERT_TRUE(prepare(s.get(), 800, 600)) << fatal();
    EXPECT_EQ(renderer->chrome_bakes, 4u);
    s->cockpit.double_redirect = 1;  // mirrored
    ASSERT_TRUE(prepare(s.get(), 800, 600)) << fatal();
    EXPECT_EQ(renderer->chrome_bakes, 5u);
    // The key is unchanged since the frame before, so the count stays at 5.
    ASSERT_TRUE(prepare(s.get(), 800, 600)) << fatal();
    EXPECT_EQ(renderer->chrome_bakes, 5u);
}

// A laser row has ten LEDs, and its value says how many are lit. The display byte picks the pair
// of cels, and a byte of 0 leaves all of them dark.
TEST_F(ClassicCockpitDrawing, LaserRowsLightTheirLeds)
{
    struct Case {
        const char* what;
        uint8_t c;
        int16_t v;
        uint8_t mirrored;
        int lit, lit_cel, dark_cel;
    };
    // The row's first shape is 3. Byte 2 gives lit cel 3 + 2 = 5 and dark cel 4, and byte 1 gives
    // 4 and 3.
    const Case cases[] = {
        {"display byte 0", 0, 5, 0, 0, 0, 3},
        {"c 2, v 3", 2, 3, 0, 3, 5, 4},
        {"c 1, v 10", 1, 10, 0, 10, 4, 3},
        {"c 2, v 0", 2, 0, 0, 0, 5, 4},
        {"mirrored", 2, 3, 1, 3, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s->hud.laser_count = 1;
        s->hud.status_bits = 0x0006;
        // Id 3 is the first laser row, so a laser count of 1 is enough for it.
        s->hud.instruments[3] = {300, 200, 3, c.mirrored, c.v, c.c, 0};
        ASSERT_TRUE(prepare(s.get())) << fatal();
        const auto leds = parts_sprites(renderer->post_list);
        ASSERT_EQ(leds.size(), 10u);
        for (int j = 0; j < 10; ++j) {
            const int cel = j < c.lit ? c.lit_cel : c.dark_cel;
            const auto uv = cel_uv(cel);
            // Width of a test part by its number: cel 5 is 3 wide and cel 4 is 2 wide.
            const float w = (float)(1 + cel % 3);
            if (c.mirrored) {
                // A mirrored row runs to the left, and its LEDs keep their right edge on the grid.
                // The first lit one, 3 wide, starts at 300 - 2 = 298.
                EXPECT_FLOAT_EQ(leds[j].dest[0], 300.0f - 6.0f * j - (w - 1.0f)) << j;
                EXPECT_FLOAT_EQ(leds[j].uv[0], uv[2]) << j;
                EXPECT_FLOAT_EQ(leds[j].uv[2], uv[0]) << j;
            } else {
                EXPECT_FLOAT_EQ(leds[j].dest[0], 300.0f + 6.0f * j) << j;
                EXPECT_TRUE(uv_is(leds[j], uv)) << j;
            }
            EXPECT_FLOAT_EQ(leds[j].dest[1], 200.0f);
            EXPECT_FLOAT_EQ(leds[j].dest[2], w);
        }
    }
    // Without both status bits, or past the laser count, nothing.
    s->hud.status_bits = 0x0002;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(parts_sprites(renderer->post_list).size(), 0u);
    s->hud.status_bits = 0x0006;
    s->hud.laser_count = 0;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(parts_sprites(renderer->post_list).size(), 0u);
    // Pilot view 19 shows the rows too (its filter hands them over).
    s->hud.laser_count = 1;
    s->cockpit.view = 19;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(parts_sprites(renderer->post_list).size(), 10u);
}

// WEAPON_FIRE 1 belongs to laser row id 4, which is 3 + 1. It needs that row to be placed and its
// index to be below the laser count.
TEST_F(ClassicCockpitDrawing, WeaponFireNeedsItsLaser)
{
    s->hud.laser_count = 2;
    s->hud.instruments[38] = {100, 100, 7, 0, 2, 0, 0};  // WEAPON_FIRE 1
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(parts_sprites(renderer->post_list).size(), 0u);  // laser 4 is absent
    // Any position makes the row count as present. The row draws no LEDs itself, so the one sprite
    // found is the fire light.
    s->hud.instruments[4] = {1, 1, 0, 0, 0, 0, 0};
    ASSERT_TRUE(prepare(s.get())) << fatal();
    auto fire = parts_sprites(renderer->post_list);
    ASSERT_EQ(fire.size(), 1u);  // the laser row itself needs status bits
    // First shape 7 plus value 2 gives cel 9.
    EXPECT_TRUE(uv_is(fire[0], cel_uv(9)));  // first shape + displayed value
    s->hud.laser_count = 1;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(parts_sprites(renderer->post_list).size(), 0u);
}

// With a setting of 2 the balance bar lights 8 - 2 = 6 of its twelve segments. Lit ones use the
// shape after the first, and the bar grows upward by 6 units a segment.
TEST_F(ClassicCockpitDrawing, PowerBarsStepUpFromTheirPlace)
{
    s->hud.status_bits = 0x0400;  // POWER_BALANCE
    s->hud.power_settings[0] = 2;
    s->hud.instruments[26] = {400, 300, 6, 0, 0, 0, 0};
    ASSERT_TRUE(prepare(s.get())) << fatal();
    const auto segments = parts_sprites(renderer->post_list);
    ASSERT_EQ(segments.size(), 12u);
    for (int j = 0; j < 12; ++j) {
        EXPECT_FLOAT_EQ(segments[j].dest[1], 300.0f - 6.0f * j) << j;
        EXPECT_TRUE(uv_is(segments[j], cel_uv(j < 6 ? 7 : 6))) << j;
    }
}

TEST_F(ClassicCockpitDrawing, ClassicTargetBoxSitsAroundTheTarget)
{
    // A craft ahead of the camera, inside the picture.
    int32_t at[3];
    float cx = 0.0f, cy = 0.0f;
    ASSERT_TRUE(ahead(s.get(), at, &cx, &cy));
    // Slot numbers differ from the array positions here, so a lookup by index would miss the
    // craft.
    s->counts[VEK_SNAPSHOT_FLIGHTS] = 2;
    s->flights[0].slot = 3;
    s->flights[1].slot = 7;
    s->flights[1].x = at[0];
    s->flights[1].y = at[1];
    s->flights[1].z = at[2];
    s->hud.target = 7;
    s->hud.cockpit_view = 1;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    const auto c206 = palette(206, s.get());
    auto box = fills(renderer->pre_list, c206.data());
    ASSERT_EQ(box.size(), 4u);
    // 13 x 10 placed 6 and 5 up and left of the target, bars one classic pixel thick.
    const float expected[4][4] = {
        {cx - 6, cy - 5, 14, 1}, {cx - 6, cy + 4, 14, 1}, {cx - 6, cy - 4, 1, 8}, {cx + 7, cy - 4, 1, 8}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(box[i].dest[k], expected[i][k], 1e-3f) << i << "," << k;
    // A static by its handle: 0x3800 + 5 is static index 5.
    s->counts[VEK_SNAPSHOT_STATICS] = 2;
    s->statics[0].index = 4;
    s->statics[1].index = 5;
    s->statics[1].x = at[0];
    s->statics[1].y = at[1];
    s->statics[1].z = at[2];
    s->hud.target = 0x3805;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(fills(renderer->pre_list, c206.data()).size(), 4u);
    // Static index 6 is not in the snapshot, and a handle without an object draws no box.
    s->hud.target = 0x3806;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(fills(renderer->pre_list, c206.data()).size(), 0u);
    // Without the HUD's cockpit view byte, nothing.
    s->hud.target = 0x3805;
    s->hud.cockpit_view = 0;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(fills(renderer->pre_list, c206.data()).size(), 0u);
}

TEST_F(CockpitRenderer, NoClassicTargetBoxOnFramesBelow48Units)
{
    remastered();
    // Selects the classic form of the target box for a remastered cockpit. The reference size can
    // then be set through the layout file, as here to a width of 47.
    source.scene_models = false;
    tmp.write("data/remaster/cockpit/parts.yaml",
              "reference: {w: 47, h: 480}\ncels: [{size: {w: 2, h: 2}, atlas: {x: 0, y: 0, w: 2, h: 2}}]\n");
    auto s = VekTestCockpit_Snapshot("Front", "Main", 20, 640, 480, 0);
    s->counts[VEK_SNAPSHOT_STATICS] = 1;
    s->statics[0].index = 0;
    // Handle 0x3800 is static index 0, the one object in this snapshot.
    s->hud.target = 0x3800;
    s->hud.cockpit_view = 1;
    VekFlightRenderCamera camera{};
    VekRenderMath_BuildCamera(&camera, &s->camera, 640, 480);
    // Any point projecting inside the picture serves; try the axes.
    const int32_t axes[6][3] = {{0, 0, 1000}, {0, 0, -1000}, {0, 1000, 0}, {0, -1000, 0}, {1000, 0, 0}, {-1000, 0, 0}};
    size_t boxes = 0;
    for (const auto& a : axes) {
        s->statics[0].x = a[0];
        s->statics[0].y = a[1];
        s->statics[0].z = a[2];
        ASSERT_TRUE(prepare(s.get())) << fatal();
        EXPECT_EQ(fills(renderer->pre_list, palette(206, s.get()).data()).size(), 0u);
    }
    // At 48 units the same targets get their box.
    tmp.write("data/remaster/cockpit/parts.yaml",
              "reference: {w: 48, h: 480}\ncels: [{size: {w: 2, h: 2}, atlas: {x: 0, y: 0, w: 2, h: 2}}]\n");
    // The entry still holds the layout with width 47. Without this request the new file would not
    // be read.
    VekCockpitRenderer_RequestReload();
    for (const auto& a : axes) {
        s->statics[0].x = a[0];
        s->statics[0].y = a[1];
        s->statics[0].z = a[2];
        ASSERT_TRUE(prepare(s.get())) << fatal();
        boxes += fills(renderer->pre_list, palette(206, s.get()).data()).size();
    }
    // Four bars make one box, so exactly one of the six points was in view.
    EXPECT_EQ(boxes, 4u);
}

// Blip offsets are given for the radius the HUD reports. The layout's own radius rescales both the
// offsets and the blip itself.
TEST_F(CockpitRenderer, RadarBlipsScaleByTheLayoutRadius)
{
    remastered();
    tmp.write("data/remaster/cockpit/parts.yaml",
              "reference: {w: 640, h: 480}\ninstruments: [{id: RADAR_LEFT, x: 100, y: 200, radius: 60}]\n"
              "cels: [{size: {w: 2, h: 2}, atlas: {x: 0, y: 0, w: 2, h: 2}}]\n");
    auto s = VekTestCockpit_Snapshot("Front", "Main", 20, 640, 480, 0);
    // The layout places the same radar at (100, 200), and that position must win over this one.
    s->hud.instruments[0] = {10, 10, 0, 0, 0, 0, 0};
    s->hud.status_bits = 0x0180;
    s->hud.radar_radius = 44;
    s->hud.left_count = 1;
    // Colour 150 at offset (3, -2).
    s->hud.left_radar[0] = {150, 0, 3, -2};
    s->hud.left_radar[1] = {151, 0, 9, 9};  // past the count
    ASSERT_TRUE(prepare(s.get())) << fatal();
    const auto blips = fills(renderer->pre_list, palette(150, s.get()).data());
    ASSERT_EQ(blips.size(), 1u);
    // 60 / 44 is about 1.364, so the blip lands near (104.09, 197.27).
    const float k = 60.0f / 44.0f;
    EXPECT_NEAR(blips[0].dest[0], 100.0f + 3.0f * k, 1e-4f);
    EXPECT_NEAR(blips[0].dest[1], 200.0f - 2.0f * k, 1e-4f);
    EXPECT_NEAR(blips[0].dest[2], k, 1e-5f);
    EXPECT_NEAR(blips[0].dest[3], 2.0f * k, 1e-5f);  // twice as high at width 640
    EXPECT_EQ(fills(renderer->pre_list, palette(151, s.get()).data()).size(), 0u);
    // Without the HUD's radius the classic pixel size applies.
    s->hud.radar_radius = 0;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    const auto plain = fills(renderer->pre_list, palette(150, s.get()).data());
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FLOAT_EQ(plain[0].dest[0], 103.0f);
    EXPECT_FLOAT_EQ(plain[0].dest[1], 198.0f);
}

// With scene models the target box is drawn as four corners of two arms each, in another palette
// colour than the classic box.
TEST_F(CockpitRenderer, SceneModelTargetBoxHasCornerArms)
{
    remastered();
    auto s = VekTestCockpit_Snapshot("Front", "Main", 20, 640, 480, 0);
    int32_t at[3];
    float cx = 0, cy = 0;
    ASSERT_TRUE(ahead(s.get(), at, &cx, &cy));
    s->counts[VEK_SNAPSHOT_FLIGHTS] = 1;
    s->flights[0].slot = 4;
    // The aim offset moves the craft's position onto the point.
    s->flights[0].x = at[0] - 5;
    s->flights[0].y = at[1] + 7;
    s->flights[0].z = at[2] - 9;
    s->hud.aim_offset[0] = 5;
    s->hud.aim_offset[1] = -7;
    s->hud.aim_offset[2] = 9;
    s->hud.target = 4;
    s->hud.target_valid = 1;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    // D = 4 + max(8, 0) = 12 around the point; arms 3 long, the vertical ones 3 - 1.
    const float L = cx - 6, T = cy - 6, R = L + 12, B = T + 12;
    // Horizontal arms come first, then the vertical ones. These are 2 long because the horizontal
    // arm already covers the corner pixel.
    expect_rects(fills(renderer->pre_list, palette(59, s.get()).data()),
                 {{L, T, 3, 1}, {R - 3, T, 3, 1}, {L, B - 1, 3, 1}, {R - 3, B - 1, 3, 1},
                  {L, T + 1, 1, 2}, {R - 1, T + 1, 1, 2}, {L, B - 3, 1, 2}, {R - 1, B - 3, 1, 2}});
    // A larger aim size widens the box: m = 240 x size.
    s->hud.aim_size = 1000;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    const auto wide = fills(renderer->pre_list, palette(59, s.get()).data());
    ASSERT_EQ(wide.size(), 8u);
    EXPECT_LT(wide[0].dest[0], L);
    s->hud.target_valid = 0;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(fills(renderer->pre_list, palette(59, s.get()).data()).size(), 0u);
}

TEST_F(ClassicCockpitDrawing, TargetDisplayMarkerSitsOnTheSubsystem)
{
    // For the target display the third and fourth members are its size. Its centre is (320 + 160 /
    // 2, 120 + 120 / 2) = (400, 180).
    s->hud.instruments[2] = {320, 120, 160, 120, 0, 0, 0};
    s->cockpit.pip_valid = 1;
    s->cockpit.cockpit_kind = 0;
    s->cockpit.pip_orientation[0] = 1.0f;
    s->cockpit.pip_eye_offset[2] = 1000;
    s->hud.pip_subsystem_valid = 1;
    s->hud.status_bits = 0x0001;
    s->counts[VEK_SNAPSHOT_FLIGHTS] = 1;
    s->flights[0].slot = 9;
    s->hud.target = 9;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    // The origin is the display's centre (400, 180): a 4 x 4 box from (398, 178).
    expect_rects(fills(renderer->post_list, palette(206, s.get()).data()),
                 {{398, 178, 5, 1}, {398, 181, 5, 1}, {398, 179, 1, 2}, {402, 179, 1, 2}});
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*change)(VekSnapshot*);
    };
    const Case cases[] = {
        {"no subsystem", [](VekSnapshot* x) { x->hud.pip_subsystem_valid = 0; }},
        {"display off", [](VekSnapshot* x) { x->hud.status_bits = 0; }},
        {"not a craft slot", [](VekSnapshot* x) { x->hud.target = 32; }},
        {"target absent", [](VekSnapshot* x) { x->hud.target = 8; }},
        {"other view", [](VekSnapshot* x) { x->cockpit.view = 19; }},
    };
    for (const Case& c : cases) {
        auto copy = VekTestCockpit_Snapshot("FRONT", "MAIN", 20, 640, 480, 0);
        // Copies the working snapshot byte by byte, including its pointers into its own arrays.
        std::memcpy(copy.get(), s.get(), sizeof(VekSnapshot));
        // Without these two lines the copy would still read the craft and statics of the original
        // snapshot.
        copy->flights = copy->flight_array;
        copy->statics = copy->static_array;
        c.change(copy.get());
        ASSERT_TRUE(prepare(copy.get())) << fatal();
        EXPECT_EQ(fills(renderer->post_list, palette(206, copy.get()).data()).size(), 0u) << c.what;
    }
}

// The tint is black and the palette colour goes into the sprite's additive part, so the colour
// shown is the palette's and not the cel's.
TEST_F(ClassicCockpitDrawing, ShieldAndBeamArcAddTheirPaletteColours)
{
    // The value 0x1234 is wider than a palette index. Its low byte, 0x34, is the colour expected
    // below.
    s->hud.instruments[19] = {100, 50, 2, 0, 0x1234, 0, 0};
    s->hud.instruments[35] = {200, 60, 8, 0, 0, 0, 0};
    for (int j = 0; j < 9; ++j) s->hud.beam_segments[j] = (uint8_t)(100 + j);
    s->hud.status_bits = 0x0030;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    const auto sprites = parts_sprites(renderer->post_list);
    ASSERT_EQ(sprites.size(), 10u);
    const float black[4] = {0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(sprites[0].tint, black, sizeof(black)), 0);
    EXPECT_EQ(std::memcmp(sprites[0].add, palette(0x34, s.get()).data(), sizeof(black)), 0);
    EXPECT_TRUE(uv_is(sprites[0], cel_uv(2)));
    for (int j = 0; j < 9; ++j) {
        const auto& arc = sprites[1 + j];
        // The segments run back toward the anchor by 3 units on both axes. Segment 0 is at (224,
        // 84) and segment 8 at the anchor (200, 60).
        EXPECT_FLOAT_EQ(arc.dest[0], 200.0f + (8 - j) * 3.0f) << j;
        EXPECT_FLOAT_EQ(arc.dest[1], 60.0f + (8 - j) * 3.0f) << j;
        EXPECT_TRUE(uv_is(arc, cel_uv(8 + j))) << j;
        EXPECT_EQ(std::memcmp(arc.add, palette((uint8_t)(100 + j), s.get()).data(), sizeof(black)), 0) << j;
    }
    s->hud.status_bits = 0x0000;
    ASSERT_TRUE(prepare(s.get())) << fatal();
    EXPECT_EQ(parts_sprites(renderer->post_list).size(), 0u);
}

// Covers the conditions of single indicators. Id 91 needs bit 0x0010 and id 23 bit 0x0020. The
// launcher lights need 0x0008 and a launcher count that reaches them, so id 12 needs two. Id 73
// belongs to view 20 and stays away here whatever the status.
TEST_F(ClassicCockpitDrawing, IndicatorsNeedTheirStatus)
{
    struct Case {
        int id;
        uint16_t status;
        uint8_t launchers;
        bool drawn;
    };
    const Case cases[] = {
        {91, 0x0010, 0, true},  {91, 0x0000, 0, false}, {23, 0x0020, 0, true},  {23, 0x0010, 0, false},
        {11, 0x0008, 1, true},  {11, 0x0000, 1, false}, {12, 0x0008, 1, false}, {12, 0x0008, 2, true},
        {14, 0x0008, 4, true},  {36, 0x0000, 0, true},  {66, 0x0000, 0, true},  {73, 0xFFFF, 0, false},
    };
    for (const Case& c : cases) {
        auto x = VekTestCockpit_Snapshot("FRONT", "MAIN", 20, 640, 480, 0);
        // The value -4 added to first shape 3 would ask for cel -1, so it has to be raised to 0.
        x->hud.instruments[c.id] = {100, 100, 3, 0, -4, 0, 0};
        x->hud.status_bits = (uint16_t)c.status;
        x->hud.launcher_count = c.launchers;
        ASSERT_TRUE(prepare(x.get())) << fatal();
        const auto sprites = parts_sprites(renderer->post_list);
        ASSERT_EQ(sprites.size(), c.drawn ? 1u : 0u) << c.id << " status " << c.status;
        if (c.drawn) { EXPECT_TRUE(uv_is(sprites[0], cel_uv(3))) << c.id; }  // a negative value counts as 0
    }
}

// The whole frame drawn on the CPU driver: the target display through its CRT mask,
// a radar blip and the message bar.
TEST_F(CockpitRenderer, DrawsTheFrameIntoThePass)
{
    remastered();
    tmp.write("data/remaster/cockpit/parts.yaml",
              "reference: {w: 640, h: 480}\ninstruments: [{id: RADAR_LEFT, x: 100, y: 100, radius: 20}]\n"
              "cels: [{size: {w: 2, h: 2}, atlas: {x: 0, y: 0, w: 2, h: 2}}]\n");
    // A mask whose left half is off the screen.
    {
        // Starts fully transparent, and the loop makes columns 2 and 3 opaque.
        std::vector<uint8_t> px(4 * 4 * 4, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 2; x < 4; ++x) px[(y * 4 + x) * 4 + 3] = 255;
        uint8_t* bytes = nullptr;
        size_t size = 0;
        ASSERT_TRUE(write_ktx2_rgba_with_generated_mips_to_buffer(4, 4, px.data(), 0, 0, &bytes, &size));
        tmp.writeBytes("data/remaster/cockpit/mask3_640.png", VekBytes(bytes, bytes + size));
        // The writer allocated the buffer, and its content was copied into the file above.
        std::free(bytes);
    }
    // The renderer made by remastered() is meant for another colour format. draw_frame() renders
    // to RGBA8, and a pipeline has to match its target's format.
    VekCockpitRenderer_Shutdown(renderer);
    renderer = VekCockpitRenderer_Init(cmd, &source, NIMBRA_TEXTURE_FORMAT_RGBA8, text);
    ASSERT_NE(renderer, nullptr);
    auto s = VekTestCockpit_Snapshot("Front", "Main", 20, 640, 480, 0);
    s->cockpit.pip_valid = 1;
    // Kind 3 at classic width 640 leads to the mask file written above.
    s->cockpit.cockpit_kind = 3;
    s->hud.instruments[2] = {320, 120, 160, 120, 0, 0, 0};  // the display: 160 x 120 at (320, 120)
    s->hud.instruments[0] = {100, 100, 0, 0, 0, 0, 0};
    s->hud.status_bits = 0x0181;
    s->hud.left_count = 1;
    // The layout's radius of 20 over this 1 scales the blip by 20, making it large enough to cover
    // whole pixels in a target a tenth of the frame's size.
    s->hud.radar_radius = 1;
    s->hud.left_radar[0] = {250, 0, 0, 0};
    s->hud.message_line_top = 440;
    s->hud.message_line_bottom = 470;
    s->palette[250] = 0xFF00FF00;
    // The lists hold target pixels, so the size must be that of the target in draw_frame().
    ASSERT_TRUE(prepare(s.get(), 64, 48)) << fatal();
    std::vector<uint8_t> px = draw_frame(s.get(), "remaster_cockpit_frame");
    ASSERT_EQ(px.size(), 64u * 48u * 4u);
    auto at = [&](int x, int y) { return &px[((size_t)y * 64 + x) * 4]; };
    // The display covers (32, 12)-(48, 24); the mask shows its right half only.
    EXPECT_EQ(at(44, 18)[0], 255);
    EXPECT_EQ(at(44, 18)[1], 0);
    EXPECT_NE(at(36, 18)[0], 255);  // masked: the cockpit picture shows
    EXPECT_NE(at(50, 18)[0], 255);  // outside
    // The blip: 20 x 40 units at (100, 100), pixels (10, 10)-(12, 14), green.
    EXPECT_EQ(at(10, 10)[1], 255);
    EXPECT_EQ(at(10, 10)[0], 0);
    // The message bar from row 44 down, in colour 44 remapped.
    const auto bar = palette(VekCockpitText_RemapColor(44), s.get());
    // The clear and the 8-bit target both round, so a difference of 2 is allowed.
    EXPECT_NEAR(at(5, 45)[0], (int)std::lround(255.0f * bar[0]), 2);
    EXPECT_NE(std::memcmp(at(5, 45), at(5, 30), 3), 0);
}

TEST_F(CockpitRenderer, DrawsTheClassicFrameWithItsCompiledMask)
{
    VekTestClassicCockpit install;
    install.width = 640;
    install.height = 480;
    VekTestCockpit_WriteClassic(tmp, install);
    // Created by hand instead of through classic(), because the frame is read back as RGBA8.
    renderer = VekCockpitRenderer_Init(cmd, &source, NIMBRA_TEXTURE_FORMAT_RGBA8, text);
    ASSERT_NE(renderer, nullptr);
    // The same cockpit is drawn in two views. The second shows that the missing display comes from
    // the view and not from the picture or its mask.
    for (int view : {0, 20}) {
        auto s = VekTestCockpit_Snapshot("FRONT", "MAIN", 20, 640, 480, view);
        s->cockpit.pip_valid = 1;
        s->cockpit.cockpit_kind = 0;
        s->hud.instruments[2] = {320, 120, 160, 120, 0, 0, 0};
        s->hud.status_bits = 0x0001;
        s->hud.message_line_top = 440;
        s->hud.message_line_bottom = 470;
        ASSERT_TRUE(prepare(s.get(), 64, 48)) << fatal();
        std::vector<uint8_t> px = draw_frame(s.get(), view ? "remaster_cockpit_classic_view20" : "remaster_cockpit_classic");
        ASSERT_EQ(px.size(), 64u * 48u * 4u);
        // draw_frame() used up the command buffer. The next round records into this one, and after
        // the last round TearDown submits it.
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        // Pixel (40, 18) is the middle of the display, which covers (32, 12) to (48, 24).
        const uint8_t* centre = &px[((size_t)18 * 64 + 40) * 4];
        // The display's centre shows the picture in pilot view 0 only.
        if (view == 0) {
            EXPECT_EQ(centre[0], 255);
            EXPECT_EQ(centre[1], 0);
        } else {
            EXPECT_NE(centre[0], 255);
        }
        // The message bar (rows 44 to 46) over the panel.
        EXPECT_NE(std::memcmp(&px[((size_t)45 * 64 + 5) * 4], &px[((size_t)30 * 64 + 5) * 4], 3), 0);
        // Row 47 is the first below the bar, since 470 / 10 = 47, and it has to look like the
        // plain panel again.
        EXPECT_EQ(std::memcmp(&px[((size_t)47 * 64 + 5) * 4], &px[((size_t)30 * 64 + 5) * 4], 3), 0);
    }
}

}  // namespace
