// The remaster front on the CPU driver with validation on, in a small window: start-up
// and its failures, the Tab switch and the DirectX 5 wait, mission preparation, source
// changes, the re-record rule, the hidden history and the flight layer's two paths.
#include "remaster/vek_remaster.h"
#include "remaster/vek_remaster_2d.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/vek_layers.h"
#include "assets/vek_flight_assets.h"
#include "assets/vek_flight_catalog.h"
#include "game/vek_game_shell.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "remaster/cockpit/vek_cockpit_renderer.h"
#include "remaster/flight/support/flight_pass.h"
#include "remaster/flight/support/flight_snapshot.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "remaster/vek_remaster_host.h"
#include "services/vek_snapshot.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "dx/nimbra_dx5.h"

namespace {

// One display frame at 60 Hz in microseconds, rounded up from 16666.7. The fade test works out its
// expected alpha from this same constant, so changing it does not break that test.
constexpr int32_t kFrameUs = 16667;

// --- The shell's side, faked --------------------------------------------------------------

VekRemasterLayout g_layout;
// When false, fake_layout leaves the caller's struct untouched and returns false, which is how a
// test plays a shell that has no layout to give.
bool g_have_layout = true;
// Scancodes in call order with repeats kept, so comparing against a one-element vector proves a
// key was suppressed exactly once, not merely at least once.
std::vector<int32_t> g_suppressed;
int32_t g_cursor_calls = 0;
bool g_cursor_shown = false;
bool g_uses_dx5 = false;
// Stands for the count of classic frames. The front notes it when a wait begins and ends the wait
// once it reads another value, so tests move it by hand, for example from 41 to 42.
uint64_t g_serial = 0;

bool fake_layout(VekRemasterLayout* out)
{
    if (g_have_layout) *out = g_layout;
    return g_have_layout;
}
void fake_suppress(int32_t scancode) { g_suppressed.push_back(scancode); }
void fake_cursor(bool shown, int32_t, int32_t)
{
    g_cursor_calls++;
    g_cursor_shown = shown;
}
bool fake_uses_dx5(void) { return g_uses_dx5; }
uint64_t fake_serial(void) { return g_serial; }

// Only the render size and the generation vary. The three rectangles stay at 1440 x 1080, which
// has the same 4:3 shape as the 64 x 48 and 80 x 60 render sizes used here. The caller picks the
// generation, so a test can change it without changing the size, or both together.
void set_layout(int32_t width, int32_t height, uint32_t generation)
{
    g_layout = VekRemasterLayout{};
    g_layout.logical = {0, 0, 1440, 1080};
    g_layout.modern = {0, 0, 1440, 1080};
    g_layout.classic = {0, 0, 1440, 1080};
    g_layout.render_width = width;
    g_layout.render_height = height;
    g_layout.generation = generation;
}

// Snapshots come from VekTestSnapshot_Create and must go back through its matching destroy call,
// not through delete. unique_ptr does not call the deleter on a null pointer.
struct SnapshotDeleter {
    void operator()(VekSnapshot* s) const { VekTestSnapshot_Destroy(s); }
};

// Looks at the first box alone and gives "" when none was shown, so a table row can expect "no
// box" with the same comparison it uses for a title.
std::string box_title()
{
    return VekTest_Boxes().empty() ? "" : VekTest_Boxes()[0].title;
}
std::string box_text() { return VekTest_Boxes().empty() ? "" : VekTest_Boxes()[0].text; }

// A reference to the front's live state, not a copy. A value needed from before a step has to be
// copied out first, as the tests do with the recording count and the mode.
const VekRemaster& state() { return *VekRemaster_State(); }

// The platform is started once for the suite, but the front is not started in SetUp. Each test
// calls start() itself, because many first change the description or the source, or check what the
// calls do before start-up.
class RemasterFront : public ::testing::Test {
protected:
    // The whole platform (the presentation included) in a 64 x 48 window showing a
    // 64 x 48 picture, so a 64 x 48 flight can go straight into the swapchain.
    static void SetUpTestSuite()
    {
        const NimbraInitDesc platform = VekPlatform_Desc(64, 48, 64, 48);
        // The result is kept instead of asserted here, so that SetUp can fail each test with the
        // renderer's own error text.
        s_gpu = VekPlatform_Init(&platform) == 1;
    }
    static void TearDownTestSuite() { Nimbra_Shutdown(); }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << Nimbra_RenderLastError();
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        // The first layout has generation 1, which the tests expect to find again as the
        // generation of the flight target and of the 2D presentation.
        set_layout(64, 48, 1);
        g_have_layout = true;
        g_suppressed.clear();
        g_cursor_calls = 0;
        g_uses_dx5 = false;
        g_serial = 0;
        const VekRemasterHost host = {fake_layout, fake_suppress, fake_cursor};
        VekRemasterHost_Install(&host);
        VekGameShell shell{};
        // The fill comes first and the fake second. In the other order the fill could overwrite
        // the one hook that the tests need to control.
        VekLayers_FillGameShell(&shell);
        shell.display_uses_dx5 = fake_uses_dx5;
        VekGameShell_Install(&shell);
        VekRemaster_SetClassicFrameSerialSource(fake_serial);
        // This switch lives in the DirectX 5 layer, not in the front, so it would carry over from
        // one test to the next. It is cleared both here and in TearDown.
        NimbraDx5_SetClassicFlightRenderingSuppressed(0);
        source.label = "test source";
        source.model_source = 1;  // no catalog: no cockpit art to load
        other.label = "other source";
        other.model_source = 1;
        // The description points at the fixture's own source, so a test can still give that source
        // a catalog or a file system before it calls start().
        desc.flight_source = &source;
        desc.frontend_asset_group = "vek95";
        desc.render = VekTestFlight_RenderSettings();
        desc.pbr = VekTestFlight_Pbr();
        desc.point_lights = VekTestFlight_PointLights();
        desc.video.msaa_samples = 1;
        desc.video.shadows_atlas_size = 1024;
        // A new snapshot for each test, because the tests edit its fields in place and later
        // frames build on those edits.
        snap.reset(VekTestSnapshot_Create());
        input = std::make_unique<NimbraInputSnapshot>();
        *input = NimbraInputSnapshot{};
        // Focus is part of a bare Tab. Without it the press would be swallowed but would not
        // switch the picture.
        input->window_focus = 1;
    }
    void TearDown() override
    {
        // The front is shut down first, while the hooks and the serial source it was given are
        // still in place. Some tests have already shut it down by this point, and others never
        // started it, so the call has to cope with both.
        VekRemaster_Shutdown();
        Nimbra_ClearRenderSubmissions();
        VekRemaster_SetClassicFrameSerialSource(nullptr);
        NimbraDx5_SetClassicFlightRenderingSuppressed(0);
        VekLayers_Install();
        snap.reset();
        Nimbra_ResetQuitFlags();
        // Asked for after the shut-down, so that complaints raised while the front releases its
        // GPU resources are counted against the test that caused them.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Starts the front on a start-up command buffer of its own, submitted when it worked.
    bool start(const VekRemasterDesc* d)
    {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // Without a command buffer there is nothing to start on, and the caller sees the same
        // false as for a failed start-up.
        if (!cmd) return false;
        const bool ok = VekRemaster_Init(cmd, d);
        // Once acquired, the buffer ends either in a submit or in a cancel. Success needs both the
        // front's own result and a submit that worked.
        if (ok && !Nimbra_FatalErrorRequested()) return Nimbra_SubmitCommandBuffer(cmd) != 0 && ok;
        Nimbra_CancelCommandBuffer(cmd);
        return ok;
    }
    // One display frame after the tick: a fresh layer list, then the front.
    bool frame(int32_t dt = kFrameUs, bool settings_open = false)
    {
        // Clearing before the frame, not after it, makes the submission count afterwards equal to
        // the layers this frame added. It also leaves the list in place for a test that goes on to
        // present it.
        Nimbra_ClearRenderSubmissions();
        const bool ok = VekRemaster_Frame(snap.get(), dt, settings_open);
        // Waits until the GPU has finished, so that no work from this frame is still running when
        // the test changes the snapshot or the layout for the next one.
        Nimbra_WaitForGpuIdle();
        return ok;
    }
    // A bare Tab press (plus whatever the case adds), through the begin step.
    void press_tab()
    {
        // The press lasts for this one begin step and is then taken back, so a later begin with
        // the same input does not toggle again. No display frame runs here: the mode and the
        // ramp's target may change at once, but the ramp's value waits for the next frame().
        input->key_pressed[VEK_REMASTER_TAB_SCANCODE] = 1;
        VekRemaster_BeginFrame(input.get());
        input->key_pressed[VEK_REMASTER_TAB_SCANCODE] = 0;
    }

    static bool s_gpu;
    // The description and the running front hold pointers to these sources. As fixture members
    // they outlive TearDown, where the front is shut down.
    VekFlightAssetSource source = {};
    VekFlightAssetSource other = {};
    VekRemasterDesc desc = {};
    std::unique_ptr<VekSnapshot, SnapshotDeleter> snap;
    std::unique_ptr<NimbraInputSnapshot> input;
};
bool RemasterFront::s_gpu = false;

// A file of the shipped resources copied into `tmp` at the same relative path.
void copy_resource(const VekTempDir& tmp, const std::string& rel)
{
    FILE* f = std::fopen(VekTest_SourcePath("resources/" + rel).c_str(), "rb");
    // A fatal assertion leaves only this helper. The calling test is marked as failed but carries
    // on without the file.
    ASSERT_NE(f, nullptr) << rel;
    std::vector<uint8_t> bytes;
    int ch;
    while ((ch = std::fgetc(f)) != EOF) bytes.push_back((uint8_t)ch);
    std::fclose(f);
    tmp.writeBytes(rel, bytes);
}

// The phase of a fatal renderer error box, or "".
std::string phase_of(const std::string& text)
{
    // From a text holding "occurred during remaster startup command buffer." this returns
    // "remaster startup command buffer", which lets a test name the step without repeating the
    // wording around it.
    const std::string lead = "occurred during ";
    const size_t at = text.find(lead);
    if (at == std::string::npos) return "";
    // The phase ends at the first full stop after the lead. If there is none, the length passed to
    // substr is larger than what is left, and substr then takes the rest of the text.
    const size_t end = text.find('.', at);
    return text.substr(at + lead.size(), end - at - lead.size());
}

} // namespace

// --- Start-up ----------------------------------------------------------------------------------

TEST_F(RemasterFront, StartsRemasteredWithTheFlightReady)
{
    desc.aspect_correct_legacy_scenes = 1;
    desc.render.starfield_style = VEK_STARFIELD_VEK95;  // the flight starts from the render settings
    ASSERT_TRUE(start(&desc)) << box_text();
    const VekRemaster& s = state();
    EXPECT_EQ(s.initialised, 1);
    EXPECT_EQ(s.mode, VEK_PRESENTATION_REMASTERED);
    // Value and target both start at 1, so the remastered picture is whole from the first frame
    // and does not fade in.
    EXPECT_EQ(s.ramp.value, 1.0f);
    EXPECT_EQ(s.ramp.target, 1.0f);
    EXPECT_EQ(s.options_dirty, 0);
    EXPECT_EQ(s.aspect_correct_legacy_scenes, 1);
    ASSERT_NE(s.flight, nullptr);
    ASSERT_NE(s.cockpit, nullptr);
    // The flight and the cockpit point at each other. Whatever replaces one of them has to renew
    // both links, which is checked again after a change of source.
    EXPECT_EQ(s.flight->cockpit, s.cockpit);
    EXPECT_EQ(s.cockpit->flight, s.flight);
    EXPECT_EQ(s.flight->starfield_style, VEK_STARFIELD_VEK95);
    EXPECT_EQ(s.flight->source, &source);
    ASSERT_NE(s.flight_target, nullptr);
    EXPECT_EQ(s.flight_width, 64);
    EXPECT_EQ(s.flight_height, 48);
    // The target remembers the layout generation it was made for. A later frame with another
    // generation has to record again, even at the same size.
    EXPECT_EQ(s.flight_layout_generation, 1u);
    NimbraRenderTarget* const cursor_target = VekRemaster2d_CursorTarget();
    ASSERT_NE(cursor_target, nullptr);
    // The cursor target is 512 wide although the layout renders at 64, so its size does not follow
    // the render size.
    EXPECT_EQ(Nimbra_TextureGetWidth(Nimbra_RenderTargetGetTexture(cursor_target)), 512);
    EXPECT_EQ(Nimbra_TextureGetFormat(Nimbra_RenderTargetGetTexture(cursor_target)), 2u);
    EXPECT_EQ(Nimbra_TextureGetFormat(Nimbra_RenderTargetGetTexture(s.flight_target)), 18u);
    // Without resources there is no 2D presentation; the flight still has its text.
    EXPECT_EQ(VekRemaster2d_Target(), nullptr);
    EXPECT_EQ(VekRemaster2d_Map(), nullptr);
    EXPECT_NE(s.text, nullptr);
    // Shut down by hand so that the cleared state can be looked at. TearDown then shuts down a
    // second time.
    VekRemaster_Shutdown();
    EXPECT_EQ(state().initialised, 0);
    EXPECT_EQ(state().flight, nullptr);
    EXPECT_TRUE(VekRemaster_Frame(snap.get(), kFrameUs, false));  // a no-op before start-up
}

// Each row breaks one precondition, except that the row without a command buffer also lacks a
// source: the error it reports shows which of the two checks comes first. Only a missing
// description fails before the state is marked initialised.
TEST_F(RemasterFront, StartUpFailuresNameTheirStep)
{
    struct Case {
        const char* name;
        bool null_desc, duplicate, null_cmd, null_source, no_layout;
        // Whether the state is expected to read as initialised after the failure. For the "twice"
        // row this comes from the first, successful start, which the refused second one must not
        // undo.
        bool result_initialised;
        const char* title;
        const char* text;  // the phase of a renderer error, else the box text
    } cases[] = {
        {"no description", true, false, false, false, false, false, "", ""},
        {"twice", false, true, false, false, false, true, "Renderer Error", "duplicate remaster initialization"},
        // The command buffer is checked before the source.
        {"no command buffer", false, false, true, true, false, true, "Renderer Error", "remaster startup command buffer"},
        {"no source", false, false, false, true, false, true, "Flight Asset Error",
         "selected flight model source is unavailable"},
        {"no layout", false, false, false, false, true, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VekRemasterDesc d = desc;
        if (c.null_source) d.flight_source = nullptr;
        g_have_layout = !c.no_layout;
        // The first start uses the good description and must work, so the call under test below is
        // the second one.
        if (c.duplicate) { ASSERT_TRUE(start(&desc)); }
        bool ok;
        // Calls the front directly, because start() acquires a buffer of its own and so has no way
        // to pass null.
        if (c.null_cmd) {
            ok = VekRemaster_Init(nullptr, &d);
        } else {
            ok = start(c.null_desc ? nullptr : &d);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(state().initialised, c.result_initialised ? 1 : 0);
        EXPECT_EQ(box_title(), c.title);
        // A renderer error wraps the phase in more text, so the phase alone is compared. An asset
        // error is compared whole, and a row with no box compares "" with "".
        if (std::string(c.title) == "Renderer Error") {
            EXPECT_EQ(phase_of(box_text()), c.text);
        } else {
            EXPECT_EQ(box_text(), c.text);
        }
        // A front that failed after zeroing keeps what it made; shut-down clears it.
        VekRemaster_Shutdown();
        // start() cancels its command buffer while a fatal error stands requested, so a request
        // left over from one row would spoil the next.
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
    }
}

// The catalog's cockpit fonts belong to model source 1 (the remastered catalog); the
// VEK98 original source also has a catalog (the models list, kind 1) but no fonts.
TEST_F(RemasterFront, CockpitFontsComeFromTheRemasteredSourceOnly)
{
    VekTempDir tmp;
    for (const char* ext : {".fnt", ".png"}) {
        const std::string from = VekTest_SourcePath(std::string("resources/assets/fonts/cockpit/micro64") + ext);
        FILE* f = std::fopen(from.c_str(), "rb");
        ASSERT_NE(f, nullptr) << from;
        std::vector<uint8_t> bytes;
        int ch;
        while ((ch = std::fgetc(f)) != EOF) bytes.push_back((uint8_t)ch);
        std::fclose(f);
        // The file is renamed from micro64 to micro and placed so that the catalog prefix
        // "remaster" plus the font name "cockpit/micro" leads to it below the file system's root.
        tmp.writeBytes(std::string("remaster/cockpit/micro") + ext, bytes);
    }
    NimbraVfsDesc vfs_desc = {};
    NimbraVfs* vfs = NimbraVfs_Create(&vfs_desc);
    ASSERT_NE(vfs, nullptr);
    ASSERT_TRUE(NimbraVfs_SetRoot(vfs, 0, tmp.path().c_str()));
    std::unique_ptr<VekFlightAssetCatalog> catalog(new VekFlightAssetCatalog{});

    // An empty font name is harmless for the VEK98 row, where no fonts are wanted, but fails the
    // remastered row just as a missing file does. The last two rows break one font at a time, so
    // the message shows which one was at fault.
    struct Case {
        const char* name;
        int32_t kind, model_source;
        const char* micro;
        const char* tiny;
        const char* failure;  // "" when start-up succeeds
    } cases[] = {
        {"VEK98 original with its models list", 1, 0, "", "", ""},
        {"remastered, fonts present", 0, 1, "cockpit/micro", "cockpit/micro", ""},
        {"remastered, no micro font named", 0, 1, "", "cockpit/micro", "required GLB cockpit micro font failed to load"},
        {"remastered, micro font missing", 0, 1, "cockpit/none", "cockpit/micro",
         "required GLB cockpit micro font failed to load"},
        {"remastered, tiny font missing", 0, 1, "cockpit/micro", "cockpit/none",
         "required GLB cockpit tiny font failed to load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *catalog = VekFlightAssetCatalog{};
        catalog->kind = c.kind;
        // The kind 0 rows get the content prefix. There "cockpit/micro" becomes
        // "remaster/cockpit/micro", while "cockpit/none" leads to no file.
        std::snprintf(catalog->content_prefix, sizeof catalog->content_prefix, "%s", c.kind == 0 ? "remaster" : "");
        std::snprintf(catalog->micro_font, sizeof catalog->micro_font, "%s", c.micro);
        std::snprintf(catalog->tiny_font, sizeof catalog->tiny_font, "%s", c.tiny);
        // The description already points at this source, so filling it in here is enough for the
        // next start() to see the row's catalog.
        source.catalog = catalog.get();
        source.vfs = vfs;
        source.model_source = c.model_source;
        const bool ok = start(&desc);
        EXPECT_EQ(ok, c.failure[0] == '\0');
        if (c.failure[0]) {
            EXPECT_EQ(box_title(), "Flight Asset Error");
            EXPECT_EQ(box_text(), c.failure);
            // A required font that fails leaves no flight renderer behind, and the box names the
            // font.
            EXPECT_EQ(state().flight, nullptr);
        } else {
            EXPECT_TRUE(VekTest_Boxes().empty()) << box_text();
            EXPECT_NE(state().flight, nullptr);
        }
        VekRemaster_Shutdown();
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
    }
    // The catalog and the file system end with this test, while the source belongs to the fixture.
    // The front has already been shut down in each round of the loop, so nothing is still using
    // them when the file system is destroyed.
    source.catalog = nullptr;
    source.vfs = nullptr;
    NimbraVfs_Destroy(vfs);
}

// The shared text: every optional font that is missing says what it costs.
TEST_F(RemasterFront, MissingFontsSayWhatTheyCost)
{
    VekTempDir tmp;
    for (const char* ext : {".fnt", ".png"}) {
        // The subtitle and micro fonts are the two supplied. The five others stay missing, and
        // each must be reported once.
        copy_resource(tmp, std::string("assets/fonts/subtitle/font8") + ext);
        copy_resource(tmp, std::string("assets/fonts/cockpit/micro64") + ext);
    }
    desc.resource_root = tmp.path().c_str();
    {
        VekTestLogCapture log;
        ASSERT_TRUE(start(&desc)) << box_text();
        const std::string root = tmp.path() + "/assets/fonts/";
        // Each pair is a font path below the font folder and the fallback its log line must
        // announce.
        const char* const missing[][2] = {
            {"subtitle/font6", "small UI text will render at font8 size"},
            {"subtitle/font18", "Ravik font18 will render at font8 size"},
            {"subtitle/font12", "Ravik font12 will render at font8 size"},
            {"title/helv20", "title crawl will render at font8 size"},
            {"cockpit/tiny64", "HUD text will render in subtitle font"},
        };
        for (const auto& m : missing)
            EXPECT_EQ(log.count("vek.assets: font atlas unavailable at " + root + m[0] + "; " + m[1]), 1u) << m[0];
        // The total matches the table, so no sixth font is reported and neither supplied font is
        // listed as missing.
        EXPECT_EQ(log.count("font atlas unavailable at"), 5u);
        // The micro font was supplied, so the line about HUD digits must not appear.
        EXPECT_EQ(log.count("HUD digits will render in subtitle font"), 0u);
        // A resource folder without cutscene manifests is no fault: one line at
        // information level, no warning.
        EXPECT_EQ(log.count("vek.cutscene: [cutscene] no cutscene manifests under " + tmp.path() +
                            ": the rooms are drawn without authored 2D scenes"),
                  1u);
        EXPECT_EQ(log.count("vek.cutscene: authored cutscene content unavailable"), 0u);
        const VekRemaster& s = state();
        VekRemaster2dInfo info{};
        VekRemaster2d_GetInfo(&info);
        ASSERT_NE(VekRemaster2d_Target(), nullptr);
        // The 2D target takes its size and its generation from the layout set in SetUp.
        EXPECT_EQ(info.target_width, 64);
        EXPECT_EQ(info.target_height, 48);
        EXPECT_EQ(info.generation, 1u);
        EXPECT_NE(VekRemaster2d_Map(), nullptr);
        EXPECT_NE(s.text, nullptr);
        VekRemaster_Shutdown();
        EXPECT_EQ(VekRemaster2d_Target(), nullptr);
        EXPECT_EQ(VekRemaster2d_CursorTarget(), nullptr);
    }
    // Without the subtitle font nothing more is tried, and start-up goes on.
    VekTempDir empty;
    desc.resource_root = empty.path().c_str();
    // The first capture ended with the block above, so these counts cover the second start alone.
    VekTestLogCapture log;
    ASSERT_TRUE(start(&desc)) << box_text();
    EXPECT_EQ(log.count("vek.assets: subtitle atlas unavailable at " + empty.path() + "/assets/fonts/subtitle/font8"),
              1u);
    // The subtitle message says "subtitle atlas", not "font atlas", so a count of zero here shows
    // that the other fonts were not even tried.
    EXPECT_EQ(log.count("font atlas unavailable at"), 0u);
    EXPECT_NE(state().text, nullptr);  // the flight's own, without a subtitle font
}

// The shared text's fonts are read and checked at start-up, but their pages wait: none is
// decoded while the first picture (a room) is made, then each is decoded on a thread of
// its own and uploaded in a later frame, one a frame; a flight frame, whose cockpit
// draws text, takes every one still waiting at once.
TEST_F(RemasterFront, FontPagesComeAfterTheFirstPicture)
{
    VekTempDir tmp;
    for (const char* ext : {".fnt", ".png"}) {
        for (const char* font : {"subtitle/font8", "subtitle/font6", "cockpit/micro64"})
            copy_resource(tmp, std::string("assets/fonts/") + font + ext);
    }
    desc.resource_root = tmp.path().c_str();
    // Kept so the test can switch the snapshot to a room and back to a flight. The assertion makes
    // sure the test snapshot really starts as a flight.
    const int32_t flight_kind = snap->scene_kind;
    ASSERT_EQ(flight_kind, VEK_SCENE_FLIGHT);
    // Needed by the second frame, a flight's.
    ASSERT_TRUE(start(&desc)) << box_text();
    snap->scene_kind = VEK_SCENE_FRONTEND;
    ASSERT_TRUE(frame());
    // One bit stands for one font slot. The three supplied fonts sit in slots 0, 1 and 5, so the
    // mask is 1 + 2 + 32 = 35, and after a room's first frame all three are still waiting.
    EXPECT_EQ(VekScene2dTextRenderer_PendingFonts(state().text), (1u << 0) | (1u << 1) | (1u << 5));
    snap->scene_kind = flight_kind;
    ASSERT_TRUE(frame());
    // One flight frame empties the whole mask, where a room would need at least three frames for
    // the same fonts.
    EXPECT_EQ(VekScene2dTextRenderer_PendingFonts(state().text), 0u);
    for (int32_t slot : {0, 1, 5}) EXPECT_EQ(state().text->slots[slot].loaded, 1) << slot;
    VekRemaster_Shutdown();

    // Rooms only: one a frame once decoded.
    snap->scene_kind = VEK_SCENE_FRONTEND;
    ASSERT_TRUE(start(&desc)) << box_text();
    const VekRemaster& s = state();
    ASSERT_NE(s.text, nullptr);
    const uint32_t all = (1u << 0) | (1u << 1) | (1u << 5);
    EXPECT_EQ(VekScene2dTextRenderer_PendingFonts(s.text), all);
    for (int32_t slot : {0, 1, 5}) EXPECT_EQ(s.text->slots[slot].loaded, 0) << slot;

    ASSERT_TRUE(frame());  // the first picture
    EXPECT_EQ(VekScene2dTextRenderer_PendingFonts(s.text), all);
    // A null thread shows that decoding has not even begun during the first picture, which is a
    // stronger check than the page not being loaded yet.
    for (int32_t slot : {0, 1, 5}) EXPECT_EQ(s.text->pending[slot].thread, nullptr) << slot;

    uint32_t before = all;
    int32_t frames = 0;
    // The decoding threads finish at their own pace, so the number of frames is not fixed. The
    // time limit turns a page that never arrives into a failed check below instead of an endless
    // loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (VekScene2dTextRenderer_PendingFonts(s.text) != 0 && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(frame());
        ++frames;
        const uint32_t pending = VekScene2dTextRenderer_PendingFonts(s.text);
        // The drop in set bits is the number of pages uploaded in this frame. Going from 35 (three
        // bits) to 34 (two bits) gives 1, and a frame that finds nothing decoded gives 0.
        EXPECT_LE(__builtin_popcount(before) - __builtin_popcount(pending), 1) << "one upload a frame";
        // A bit set now but not before would mean that a finished font had gone back to waiting.
        EXPECT_EQ(pending & ~before, 0u);
        before = pending;
    }
    EXPECT_EQ(VekScene2dTextRenderer_PendingFonts(s.text), 0u);
    // Three pages at no more than one a frame need at least three frames. There can be more, since
    // a frame may come before the next page is ready.
    EXPECT_GE(frames, 3);
    const struct {
        int32_t slot, width, height;
    } loaded[] = {{0, 2048, 512}, {1, 2048, 512}, {5, 1024, 256}};
    for (const auto& l : loaded) {
        EXPECT_EQ(s.text->slots[l.slot].loaded, 1) << l.slot;
        EXPECT_EQ(s.text->slots[l.slot].page_width, l.width) << l.slot;
        EXPECT_EQ(s.text->slots[l.slot].page_height, l.height) << l.slot;
    }
    EXPECT_EQ(s.text->slots[2].loaded, 0) << "a missing font stays missing";
}

// --- Options ------------------------------------------------------------------------------------

TEST_F(RemasterFront, VideoOptionsTakeEffectAtTheNextBegin)
{
    // Before start-up the front refuses to apply or read options or to set the aspect flag, and
    // says so by returning false.
    VekRemasterVideoOptions o = {};
    EXPECT_FALSE(VekRemaster_ApplyVideoOptions(&o));
    EXPECT_FALSE(VekRemaster_GetVideoOptions(&o));
    EXPECT_FALSE(VekRemaster_SetAspectCorrectLegacyScenes(true));
    ASSERT_TRUE(start(&desc));
    ASSERT_TRUE(frame());
    // Copied before the loop below. The options are applied six times with no display frame in
    // between, so all those forced requests must end in a single extra recording.
    const uint32_t recorded = state().flight_recordings;
    EXPECT_FALSE(VekRemaster_ApplyVideoOptions(nullptr));
    EXPECT_FALSE(VekRemaster_GetVideoOptions(nullptr));

    struct Gamma {
        // The selectors 7 and -1 match none of the named choices and must give the same 0.0 as the
        // sRGB one.
        int32_t selector;
        float gamma;
    } gammas[] = {{VEK_GAMMA_2_2, 2.2f}, {VEK_GAMMA_2_4, 2.4f}, {VEK_GAMMA_SRGB, 0.0f}, {7, 0.0f}, {-1, 0.0f}};
    for (const Gamma& g : gammas) {
        // Starting from the description's own options leaves the fields that the test does not set
        // at valid values.
        o = desc.video;
        o.sdr_content_gamma = g.selector;
        o.paper_white_auto = 0;
        o.paper_white_nits = 203.0f;
        o.starfield_style = VEK_STARFIELD_VEK98;
        o.ssao_quality = 2;
        o.shadows_mode = 1;
        o.shadows_atlas_size = 2048;
        o.msaa_samples = 1;
        ASSERT_TRUE(VekRemaster_ApplyVideoOptions(&o));
        // Applying stores the options in the description and raises two flags. The output and the
        // flight renderer take them over at the next begin step.
        EXPECT_EQ(state().options_dirty, 1);
        EXPECT_EQ(state().force_record, 1);
        EXPECT_EQ(state().desc.video.sdr_content_gamma, g.selector);
        EXPECT_EQ(state().desc.render.ssao.quality, 2);
        EXPECT_EQ(state().desc.render.shadows.mode, 1);
        EXPECT_EQ(state().desc.render.shadows.atlas_size, 2048);
        EXPECT_EQ(state().desc.render.starfield_style, VEK_STARFIELD_VEK98);
        // No row expects 1.0, so whatever is read after the begin step must have been written by
        // it and cannot be left over from the row before.
        Nimbra_SetOutputSdrContentGamma(1.0f);
        VekRemaster_BeginFrame(nullptr);
        EXPECT_EQ(state().options_dirty, 0);
        EXPECT_FLOAT_EQ(Nimbra_OutputSdrContentGamma(), g.gamma) << g.selector;
        EXPECT_FLOAT_EQ(Nimbra_OutputPaperWhiteNits(), 203.0f);
        EXPECT_EQ(state().flight->starfield_style, VEK_STARFIELD_VEK98);
    }
    o.paper_white_auto = 1;
    ASSERT_TRUE(VekRemaster_ApplyVideoOptions(&o));
    VekRemaster_BeginFrame(nullptr);
    // With the automatic setting on, the output gets 0 although the options still carry 203 nits.
    EXPECT_FLOAT_EQ(Nimbra_OutputPaperWhiteNits(), 0.0f);
    VekRemasterVideoOptions back = {};
    ASSERT_TRUE(VekRemaster_GetVideoOptions(&back));
    // Compares the options as stored: the 203 nits must come back even while the automatic setting
    // overrides them at the output.
    EXPECT_EQ(std::memcmp(&back, &o, sizeof o), 0);
    // Forced: the next frame records although nothing in the snapshot changed.
    ASSERT_TRUE(frame());
    // Six applies but one frame, so one recording more.
    EXPECT_EQ(state().flight_recordings, recorded + 1);
    EXPECT_TRUE(VekRemaster_SetAspectCorrectLegacyScenes(true));
    EXPECT_EQ(state().aspect_correct_legacy_scenes, 1);
    EXPECT_TRUE(VekRemaster_SetAspectCorrectLegacyScenes(false));
    EXPECT_EQ(state().aspect_correct_legacy_scenes, 0);
}

// --- Tab --------------------------------------------------------------------------------------------

TEST_F(RemasterFront, TabTogglesOnlyWhenBare)
{
    ASSERT_TRUE(start(&desc));
    // The modifiers are scancodes 224 to 231, and 223 and 232 test the edges just outside that
    // range. Held, pressed and released are separate columns because any of the three spoils a
    // bare Tab, including a modifier let go in the same frame.
    struct Case {
        const char* name;
        int32_t held, pressed, released;  // a scancode, or -1
        int32_t focus;
        bool toggles;
    } cases[] = {
        {"bare", -1, -1, -1, 1, true},
        {"left Ctrl held", 224, -1, -1, 1, false},
        {"left Shift held", 225, -1, -1, 1, false},
        {"left Alt held", 226, -1, -1, 1, false},
        {"left GUI held", 227, -1, -1, 1, false},
        {"right Ctrl held", 228, -1, -1, 1, false},
        {"right Shift held", 229, -1, -1, 1, false},
        {"right Alt held", 230, -1, -1, 1, false},
        {"right GUI held", 231, -1, -1, 1, false},
        {"left Ctrl pressed", -1, 224, -1, 1, false},
        {"right GUI released", -1, -1, 231, 1, false},
        {"no focus", -1, -1, -1, 0, false},
        {"223 held is no modifier", 223, -1, -1, 1, true},
        {"232 pressed is no modifier", -1, 232, -1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *input = NimbraInputSnapshot{};
        input->window_focus = c.focus;
        if (c.held >= 0) input->key_held[c.held] = 1;
        if (c.pressed >= 0) input->key_pressed[c.pressed] = 1;
        if (c.released >= 0) input->key_released[c.released] = 1;
        g_suppressed.clear();
        const VekPresentationMode before = state().mode;
        press_tab();
        // Compared with the mode before the press, not with a fixed one, because each row that
        // toggles leaves the next row starting from the other mode.
        EXPECT_EQ(state().mode != before, c.toggles);
        // Suppression does not depend on the toggle: the rows with a modifier or without focus
        // keep their mode but still swallow the key.
        EXPECT_EQ(g_suppressed, std::vector<int32_t>{VEK_REMASTER_TAB_SCANCODE});  // the game never sees it
    }
    // Tab held but not pressed this frame, or no input at all: nothing.
    *input = NimbraInputSnapshot{};
    input->window_focus = 1;
    // Held without pressed is a Tab that went down in an earlier frame. Acting on it would switch
    // again on each frame for as long as the key stays down.
    input->key_held[VEK_REMASTER_TAB_SCANCODE] = 1;
    g_suppressed.clear();
    const VekPresentationMode before = state().mode;
    VekRemaster_BeginFrame(input.get());
    VekRemaster_BeginFrame(nullptr);
    EXPECT_EQ(state().mode, before);
    EXPECT_TRUE(g_suppressed.empty());
}

TEST_F(RemasterFront, TabReachesTheGameWithoutARemasteredPicture)
{
    ASSERT_TRUE(start(&desc));
    for (int32_t kind : {VEK_SCENE_FRONTEND, VEK_SCENE_FILM, VEK_SCENE_FLIGHT_LOADING}) {
        // No display frame runs in this test and the begin step is given the input alone, so it
        // has to find the scene kind in the current snapshot itself.
        snap->scene_kind = kind;
        g_suppressed.clear();
        press_tab();
        EXPECT_EQ(state().mode, VEK_PRESENTATION_REMASTERED) << kind;
        // Where there is no flight picture to switch, Tab neither changes the mode nor is taken
        // away from the game.
        EXPECT_TRUE(g_suppressed.empty()) << kind;
    }
    snap->scene_kind = VEK_SCENE_FLIGHT;
    press_tab();
    EXPECT_EQ(state().mode, VEK_PRESENTATION_CLASSIC);
    EXPECT_EQ(g_suppressed.size(), 1u);
}

TEST_F(RemasterFront, TabFadesBetweenThePictures)
{
    ASSERT_TRUE(start(&desc));
    ASSERT_TRUE(frame());
    // With the remastered picture whole, the classic flight behind it need not be drawn.
    EXPECT_TRUE(VekRemaster_SuppressesClassicFlight(snap.get()));
    press_tab();
    EXPECT_EQ(state().mode, VEK_PRESENTATION_CLASSIC);
    // The mode and the target jump at the key press. The value still stands at 1 and starts to
    // fall with the next display frame.
    EXPECT_EQ(state().ramp.target, 0.0f);
    EXPECT_EQ(state().force_record, 1);
    EXPECT_FALSE(VekRemaster_SuppressesClassicFlight(snap.get()));
    // Fading out: the texture layer carries the ramp's alpha, recorded once (forced).
    const uint32_t recorded = state().flight_recordings;
    ASSERT_TRUE(frame(160000));
    // The ramp closes in on its target with a time constant of 320000 microseconds, so 160000
    // leaves exp(-160000/320000) = exp(-0.5), about 0.607.
    const float half = (float)std::exp(-0.5);
    EXPECT_NEAR(state().ramp.value, half, 1e-5);
    EXPECT_EQ(state().last_flight_layer, VEK_REMASTER_LAYER_TEXTURE);
    EXPECT_NEAR(state().last_flight_alpha, half, 1e-5);
    EXPECT_EQ(state().flight_recordings, recorded + 1);
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 1u);
    // Fully classic: no layer, the history invalidated once.
    ASSERT_TRUE(frame(3000000));
    EXPECT_EQ(state().ramp.value, 0.0f);
    EXPECT_EQ(state().last_flight_layer, VEK_REMASTER_LAYER_NONE);
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 0u);
    // The flag notes that the history has already been dropped, so further hidden frames need not
    // do it again.
    EXPECT_EQ(state().hidden_history, 1);
    EXPECT_EQ(state().flight->history_valid, 0);
    EXPECT_FALSE(g_cursor_shown);
    ASSERT_TRUE(frame());
    EXPECT_EQ(state().hidden_history, 1);
    // Nothing is recorded while the flight is fully hidden, so the count still stands where the
    // fading frame left it.
    EXPECT_EQ(state().flight_recordings, recorded + 1);
    // Back: the first visible frame records afresh even with the same snapshot.
    press_tab();
    EXPECT_EQ(state().mode, VEK_PRESENTATION_REMASTERED);
    EXPECT_EQ(state().ramp.target, 1.0f);
    ASSERT_TRUE(frame(kFrameUs));
    EXPECT_EQ(state().flight_recordings, recorded + 2);
    EXPECT_EQ(state().hidden_history, 0);
    // One frame of fading in gives 1 - exp(-16667/320000), about 0.051.
    EXPECT_NEAR(state().last_flight_alpha, 1.0 - std::exp(-(double)kFrameUs / 320000.0), 1e-5);
    EXPECT_TRUE(g_cursor_shown);
    EXPECT_FALSE(VekRemaster_SuppressesClassicFlight(snap.get()));  // not solid yet
    ASSERT_TRUE(frame(3000000));
    EXPECT_EQ(state().ramp.value, 1.0f);
    // The snapshot has not changed, so the rest of the fade shows the picture already recorded and
    // the count stays.
    EXPECT_EQ(state().flight_recordings, recorded + 2);
    EXPECT_TRUE(VekRemaster_SuppressesClassicFlight(snap.get()));
}

TEST_F(RemasterFront, HiddenHistoryIsForgottenWhenTheFlightIsNotVisible)
{
    // Hides the flight completely first, since the flag is raised only once the ramp has reached
    // 0.
    ASSERT_TRUE(start(&desc));
    ASSERT_TRUE(frame());
    press_tab();
    ASSERT_TRUE(frame(3000000));
    ASSERT_EQ(state().hidden_history, 1);
    snap->flight_screen = 1;  // a classic room in flight
    ASSERT_TRUE(frame());
    EXPECT_EQ(state().hidden_history, 0);
    EXPECT_FALSE(VekRemaster_SuppressesClassicFlight(snap.get()));
    snap->flight_screen = 0;
    ASSERT_TRUE(frame());
    // The flag has to be raised anew, which shows that the hidden flight is handled again after
    // each spell in a room and not just once per switch.
    EXPECT_EQ(state().hidden_history, 1);
}

TEST_F(RemasterFront, TheDirectXFiveWaitKeepsTheRemasteredPictureUntilAClassicFrame)
{
    ASSERT_TRUE(start(&desc));
    ASSERT_TRUE(frame());
    // The wait needs two things at once: a display that uses DirectX 5 and a classic flight that
    // is switched off. With both, there is no current classic picture to fade to.
    g_uses_dx5 = true;
    g_serial = 41;
    NimbraDx5_SetClassicFlightRenderingSuppressed(1);
    const uint32_t recorded = state().flight_recordings;
    press_tab();
    EXPECT_EQ(state().waiting_for_classic_frame, 1);
    // The press does not switch the mode. It stores the wanted mode and the current serial, 41,
    // and leaves the remastered picture up.
    EXPECT_EQ(state().pending_mode, VEK_PRESENTATION_CLASSIC);
    EXPECT_EQ(state().wait_serial, 41u);
    EXPECT_EQ(state().mode, VEK_PRESENTATION_REMASTERED);
    // The classic flight has to be let through again, or the frame that the wait depends on would
    // never be drawn.
    EXPECT_EQ(NimbraDx5_IsClassicFlightRenderingSuppressed(), 0);
    EXPECT_FALSE(VekRemaster_SuppressesClassicFlight(snap.get()));  // the classic path draws again
    // No classic frame yet: the remastered picture stays, whole.
    ASSERT_TRUE(frame(1000000));
    EXPECT_EQ(state().waiting_for_classic_frame, 1);
    EXPECT_EQ(state().mode, VEK_PRESENTATION_REMASTERED);
    EXPECT_EQ(state().ramp.value, 1.0f);
    EXPECT_EQ(state().flight_recordings, recorded);
    // A second Tab flips only the pending mode; a third flips it back.
    press_tab();
    EXPECT_EQ(state().pending_mode, VEK_PRESENTATION_REMASTERED);
    press_tab();
    EXPECT_EQ(state().pending_mode, VEK_PRESENTATION_CLASSIC);
    // The later presses keep the serial noted by the first one, so a classic frame drawn between
    // two presses still counts.
    EXPECT_EQ(state().wait_serial, 41u);
    EXPECT_EQ(state().mode, VEK_PRESENTATION_REMASTERED);
    // The classic frame arrives: the cross-fade begins.
    g_serial = 42;
    // The wait is settled before the ramp is advanced: the frame that first sees serial 42 already
    // fades by the full 160000 microseconds.
    ASSERT_TRUE(frame(160000));
    EXPECT_EQ(state().waiting_for_classic_frame, 0);
    EXPECT_EQ(state().mode, VEK_PRESENTATION_CLASSIC);
    EXPECT_EQ(state().ramp.target, 0.0f);
    EXPECT_NEAR(state().ramp.value, std::exp(-0.5), 1e-5);
    EXPECT_EQ(state().flight_recordings, recorded + 1);  // forced
}

TEST_F(RemasterFront, ASecondTabEndsTheWaitRemastered)
{
    ASSERT_TRUE(start(&desc));
    ASSERT_TRUE(frame());
    g_uses_dx5 = true;
    g_serial = 7;
    NimbraDx5_SetClassicFlightRenderingSuppressed(1);
    press_tab();
    press_tab();
    EXPECT_EQ(state().pending_mode, VEK_PRESENTATION_REMASTERED);
    const uint32_t recorded = state().flight_recordings;
    // A classic frame ends the wait whichever mode is pending. With the remastered one pending
    // there is nothing to fade, so the ramp stays at 1.
    g_serial = 8;
    ASSERT_TRUE(frame(160000));
    EXPECT_EQ(state().waiting_for_classic_frame, 0);
    EXPECT_EQ(state().mode, VEK_PRESENTATION_REMASTERED);
    EXPECT_EQ(state().ramp.target, 1.0f);
    EXPECT_EQ(state().ramp.value, 1.0f);
    // The end of the wait forces one recording even though the picture shown does not change mode.
    EXPECT_EQ(state().flight_recordings, recorded + 1);
}

TEST_F(RemasterFront, NoWaitUnlessTheDirectXFivePathIsSwitchedOff)
{
    // The three combinations in which at least one condition for the wait is missing. In each of
    // them Tab must switch straight away.
    struct Case {
        bool dx5, suppressed;
    } cases[] = {{true, false}, {false, true}, {false, false}};
    ASSERT_TRUE(start(&desc));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx5 << c.suppressed);
        g_uses_dx5 = c.dx5;
        NimbraDx5_SetClassicFlightRenderingSuppressed(c.suppressed);
        press_tab();
        EXPECT_EQ(state().waiting_for_classic_frame, 0);
        EXPECT_EQ(state().mode, VEK_PRESENTATION_CLASSIC);
        // Without a wait the switch in the DirectX 5 layer is left as it was found.
        EXPECT_EQ(NimbraDx5_IsClassicFlightRenderingSuppressed(), c.suppressed ? 1 : 0);
        // A second press returns to the remastered mode, so each row starts from the same place.
        press_tab();
        EXPECT_EQ(state().mode, VEK_PRESENTATION_REMASTERED);
    }
}

// --- Flight resources --------------------------------------------------------------------------------

TEST_F(RemasterFront, MissionAssetsArePreparedOnTheSecondLoadingFrame)
{
    ASSERT_TRUE(start(&desc));
    snap->scene_kind = VEK_SCENE_FLIGHT_LOADING;
    snap->mission_load_generation = 0;  // no generation: nothing
    ASSERT_TRUE(frame());
    EXPECT_EQ(state().generation_seen, 0);
    // The rows build on each other, one display frame per row. The first frame with a generation
    // only records it as seen, and the next frame with the same one prepares it. Generation 4 is
    // replaced after a single frame, so it is never prepared and the prepared value stays at 3
    // until 5 has been seen twice.
    struct Step {
        int32_t generation;
        int32_t seen, prepared;
    } steps[] = {
        {3, 3, 0},  // first sight
        {3, 3, 3},  // the second frame prepares
        {3, 3, 3},  // and only once
        {4, 4, 3},
        {5, 5, 3},  // a new one before the last was prepared
        {5, 5, 5},
        {3, 3, 5},  // an older value counts as new
        {3, 3, 3},
    };
    for (const Step& st : steps) {
        snap->mission_load_generation = st.generation;
        ASSERT_TRUE(frame());
        EXPECT_EQ(state().generation_seen, st.seen) << st.generation;
        EXPECT_EQ(state().generation_prepared, st.prepared) << st.generation;
    }
    // The flight renderer has followed the last row, where 3 was prepared for the second time
    // after 5.
    EXPECT_EQ(state().flight->warmed_generation, 3);
    // No flight layer while loading.
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 0u);
}

TEST_F(RemasterFront, ANewSourceRebuildsTheFlight)
{
    // Before start-up there is no flight to change, so the request is refused.
    EXPECT_FALSE(VekRemaster_SetFlightSource(&other));
    ASSERT_TRUE(start(&desc));
    snap->scene_kind = VEK_SCENE_FLIGHT_LOADING;
    snap->mission_load_generation = 2;
    // Two loading frames, one to see generation 2 and one to prepare it, so that there is prepared
    // work for the new source to make void.
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    ASSERT_EQ(state().generation_prepared, 2);
    {
        VekTestLogCapture log;
        EXPECT_FALSE(VekRemaster_SetFlightSource(nullptr));
        EXPECT_EQ(log.count("vek.assets: flight model source for the requested engine is unavailable"), 1u);
        // The source is compared by its address: asking for the current one succeeds but must not
        // throw away what has been prepared.
        EXPECT_TRUE(VekRemaster_SetFlightSource(&source));  // the same: no change
        EXPECT_EQ(state().rebuild_pending, 0);
        EXPECT_EQ(state().generation_prepared, 2);
        EXPECT_TRUE(VekRemaster_SetFlightSource(&other));
        EXPECT_EQ(log.count("vek.assets: selected other source for the next flight"), 1u);
    }
    EXPECT_EQ(state().rebuild_pending, 1);
    // Forgetting both generations makes the current loading count as new, so its assets are
    // prepared again for the new source.
    EXPECT_EQ(state().generation_seen, 0);
    EXPECT_EQ(state().generation_prepared, 0);
    EXPECT_EQ(state().desc.flight_source, &other);
    EXPECT_EQ(state().flight->source, &source);  // not yet
    // The same loading goes on: its first frame only sees the generation again, the
    // second rebuilds and prepares.
    ASSERT_TRUE(frame());
    EXPECT_EQ(state().rebuild_pending, 1);
    EXPECT_EQ(state().flight->source, &source);
    ASSERT_TRUE(frame());
    EXPECT_EQ(state().rebuild_pending, 0);
    EXPECT_EQ(state().flight->source, &other);
    // The rebuild makes a new flight, so the cockpit's link has to be the new one. A link to the
    // old flight would point at something already gone.
    EXPECT_EQ(state().cockpit->flight, state().flight);
    EXPECT_EQ(state().generation_prepared, 2);
    // Outside a flight loading the rebuild happens on the next frame.
    ASSERT_TRUE(VekRemaster_SetFlightSource(&source));
    snap->scene_kind = VEK_SCENE_FLIGHT;
    ASSERT_TRUE(frame());
    EXPECT_EQ(state().rebuild_pending, 0);
    EXPECT_EQ(state().flight->source, &source);
    EXPECT_EQ(state().recorded, 1);  // recorded afresh right after
    // This is the first frame of the test whose scene is a flight, so one recording is all there
    // can be.
    EXPECT_EQ(state().flight_recordings, 1u);
}

// --- Recording ------------------------------------------------------------------------------------------

TEST_F(RemasterFront, TheFlightIsRecordedOnlyWhenSomethingShownChanged)
{
    ASSERT_TRUE(start(&desc));
    snap->flight_frame = 1;
    ASSERT_TRUE(frame());
    ASSERT_EQ(state().flight_recordings, 1u);
    NimbraRenderTarget* const first_target = state().flight_target;
    // The changes pile up: each row edits the snapshot that the rows above left behind, so moving
    // or removing a row can change what the later ones should expect.
    struct Row {
        const char* name;
        void (*change)(VekSnapshot* s);
        // How many recordings the row's one frame adds. The countdown rows show the rule: time,
        // score and bonus count only while bonus_countdown is not zero, so a new score gives 0
        // before it starts and 1 while it runs.
        uint32_t recordings;
    } rows[] = {
        {"the same snapshot", [](VekSnapshot*) {}, 0},
        {"a new flight frame", [](VekSnapshot* s) { s->flight_frame++; }, 1},
        {"a new mission generation", [](VekSnapshot* s) { s->mission_load_generation++; }, 1},
        {"the projection becomes positive",
         [](VekSnapshot* s) {
             // What counts is whether both half angles are above zero, not their size. Going from
             // 0.5 to 0.6 records nothing, and setting one to 0 records once. Moving the bad value
             // to the other angle records nothing, because the projection was already not
             // positive.
             s->camera.half_angle_x = 0.5f;
             s->camera.half_angle_y = 0.4f;
         },
         1},
        {"still positive", [](VekSnapshot* s) { s->camera.half_angle_x = 0.6f; }, 0},
        {"one term zero", [](VekSnapshot* s) { s->camera.half_angle_y = 0.0f; }, 1},
        {"the other term zero instead",
         [](VekSnapshot* s) {
             s->camera.half_angle_y = 0.4f;
             s->camera.half_angle_x = -0.1f;
         },
         0},
        {"the training clock outside a countdown", [](VekSnapshot* s) { s->hud.time_left = 0x0130; }, 0},
        {"the score outside a countdown", [](VekSnapshot* s) { s->hud.score = 500; }, 0},
        {"a countdown starts", [](VekSnapshot* s) { s->hud.bonus_countdown = 1; }, 1},
        {"the countdown goes on unchanged", [](VekSnapshot*) {}, 0},
        {"its clock", [](VekSnapshot* s) { s->hud.time_left = 0x012F; }, 1},
        {"its score", [](VekSnapshot* s) { s->hud.score = 510; }, 1},
        {"its bonus", [](VekSnapshot* s) { s->hud.bonus = -20; }, 1},
        {"its flag value", [](VekSnapshot* s) { s->hud.bonus_countdown = 2; }, 1},
        {"it ends", [](VekSnapshot* s) { s->hud.bonus_countdown = 0; }, 1},
        {"the clock after it", [](VekSnapshot* s) { s->hud.time_left = 0x0100; }, 0},
        {"the bonus after it", [](VekSnapshot* s) { s->hud.bonus = 3; }, 0},
        // The message bar, which a paused flight changes without a frame.
        {"a message shows", [](VekSnapshot* s) {
             s->hud.message_present = 1;
             // Copies the 15 characters and the closing zero. A later row changes the character at
             // index 69, far behind that zero, and still expects a recording, so the whole text
             // buffer is compared and not just the part up to its end.
             std::memcpy(s->hud.message_text, "Mission paused.", 16);
         }, 1},
        {"the same message", [](VekSnapshot*) {}, 0},
        {"its last character", [](VekSnapshot* s) { s->hud.message_text[69] = 'x'; }, 1},
        {"its kind", [](VekSnapshot* s) { s->hud.message_kind = 6; }, 1},
        {"its side", [](VekSnapshot* s) { s->hud.message_word = 2; }, 1},
        {"the time read-out", [](VekSnapshot* s) { s->hud.time_acceleration = 2; }, 1},
        {"the line empties", [](VekSnapshot* s) { s->hud.message_present = 0; }, 1},
        {"the text of an empty line", [](VekSnapshot* s) { s->hud.message_text[0] = 'y'; }, 0},
        {"the kind of an empty line", [](VekSnapshot* s) { s->hud.message_kind = 1; }, 0},
        {"the tick and sim time", [](VekSnapshot* s) {
             // The tick and the sim time move on without a new flight frame, so there is nothing
             // new to show.
             s->tick++;
             s->sim_time_us += 14286;
         }, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const uint32_t before = state().flight_recordings;
        r.change(snap.get());
        ASSERT_TRUE(frame());
        EXPECT_EQ(state().flight_recordings - before, r.recordings);
        // Recorded or shown again, the flight layer is there.
        EXPECT_EQ(Nimbra_RenderSubmissionCount(), 1u);
    }
    // A layout change of the same render size keeps the target; a new size makes one.
    uint32_t before = state().flight_recordings;
    // The same size with a new generation: the flight is recorded once more into the target it
    // already has, and the next frame finds the generation up to date.
    set_layout(64, 48, 2);
    ASSERT_TRUE(frame());
    EXPECT_EQ(state().flight_recordings, before + 1);
    EXPECT_EQ(state().flight_target, first_target);
    EXPECT_EQ(state().flight_layout_generation, 2u);
    ASSERT_TRUE(frame());
    EXPECT_EQ(state().flight_recordings, before + 1);
    set_layout(80, 60, 3);
    ASSERT_TRUE(frame());
    EXPECT_EQ(state().flight_recordings, before + 2);
    EXPECT_EQ(state().flight_width, 80);
    EXPECT_EQ(state().flight_height, 60);
    // The texture behind the target is checked as well as the stored numbers, since the two could
    // drift apart.
    EXPECT_EQ(Nimbra_TextureGetWidth(Nimbra_RenderTargetGetTexture(state().flight_target)), 80);
    int32_t w = 0, h = 0;
    // The flight renderer keeps dimensions of its own, which have to follow the new target.
    VekFlightRenderer_GetRtDims(state().flight, &w, &h);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);
    // Without a layout every frame is a forced one and no layer can be placed.
    g_have_layout = false;
    before = state().flight_recordings;
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    // Two frames, two recordings, though neither the snapshot nor the size has changed.
    EXPECT_EQ(state().flight_recordings, before + 2);
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 0u);
    // Frozen while the settings window is open: the same snapshot is not recorded.
    g_have_layout = true;
    // The return of the layout may itself cause a recording, so one frame is spent on it before
    // the count is taken.
    ASSERT_TRUE(frame());
    before = state().flight_recordings;
    ASSERT_TRUE(frame(kFrameUs, true));
    EXPECT_EQ(state().flight_recordings, before);
}

TEST_F(RemasterFront, TheDirectPathNeedsTheRampWhole)
{
    set_layout(64, 48, 1);
    ASSERT_TRUE(start(&desc));
    // The direct path needs a render size equal to the swapchain's. Checking that first means a
    // failure below cannot be blamed on the window.
    ASSERT_TRUE(Nimbra_CanRenderDirectToSwapchain(64, 48));
    ASSERT_TRUE(frame());
    EXPECT_EQ(state().last_flight_layer, VEK_REMASTER_LAYER_DIRECT);
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 1u);
    ASSERT_TRUE(Nimbra_Present()) << Nimbra_RenderLastError();
    // A ramp of 0.999 is not whole: the texture layer, tinted 0.999 on all four channels.
    const_cast<VekRemaster*>(VekRemaster_State())->ramp.value = 0.999f;
    // A layer that is even slightly see-through lets the classic picture show behind it, so that
    // picture must go on being drawn.
    EXPECT_FALSE(VekRemaster_SuppressesClassicFlight(snap.get()));
    struct Seen {
        std::vector<NimbraCompositionUniforms> draws;
    } seen;
    // The lambda captures nothing, so that it can be passed as a plain function pointer, and it
    // reaches the list through the user pointer instead.
    Nimbra_SetCompositionObserver(
        [](void* user, const NimbraCompositionUniforms* u, const NimbraRectI*, const NimbraRectI*) {
            static_cast<Seen*>(user)->draws.push_back(*u);
        },
        &seen);
    ASSERT_TRUE(frame(0));
    EXPECT_EQ(state().last_flight_layer, VEK_REMASTER_LAYER_TEXTURE);
    EXPECT_FLOAT_EQ(state().last_flight_alpha, 0.999f);
    // The layers are composed at the present, so the observer has to be in place before this call.
    // It is removed right after, because the list it writes to is local to the test.
    ASSERT_TRUE(Nimbra_Present());
    Nimbra_SetCompositionObserver(nullptr, nullptr);
    // One draw: the flight's texture layer and nothing else.
    ASSERT_EQ(seen.draws.size(), 1u);
    for (float m : seen.draws[0].multiply) EXPECT_FLOAT_EQ(m, 0.999f);
    // The fade is done by multiplying alone. Anything added would brighten the picture.
    EXPECT_EQ(seen.draws[0].add[0], 0.0f);
    // Another render size than the swapchain's, or a layout the target was not made for.
    const_cast<VekRemaster*>(VekRemaster_State())->ramp.value = 1.0f;
    // 80 x 60 no longer matches the 64 x 48 swapchain, so even a whole ramp has to go through the
    // texture layer, now with an alpha of 1.
    set_layout(80, 60, 2);
    ASSERT_TRUE(frame(0));
    EXPECT_EQ(state().last_flight_layer, VEK_REMASTER_LAYER_TEXTURE);
    EXPECT_FLOAT_EQ(state().last_flight_alpha, 1.0f);
    // Back at the matching size the direct path returns at once, although the target has to be
    // made anew for it.
    set_layout(64, 48, 3);
    ASSERT_TRUE(frame(0));
    EXPECT_EQ(state().last_flight_layer, VEK_REMASTER_LAYER_DIRECT);
    ASSERT_TRUE(Nimbra_Present());
}
