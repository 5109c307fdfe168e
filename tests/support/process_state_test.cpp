#include "support/process_state.h"

#include "app/vek_frame_loop.h"
#include "app/vek_settings_host.h"
#include "app/vek_settings_input_host.h"
#include "assets/support/catalog_builder.h"
#include "assets/vek_asset_host.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/flight/fediskio.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_species.h"
#include "game/flight/vek_world.h"
#include "game/frontend/shell.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_text.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "game/sound/directsound.h"
#include "game/sound/fmusic.h"
#include "game/sound/vek_ozmel_session.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "platform/nimbra_clipboard.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "ravik/xactor.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xdialog.h"
#include "ravik/xerror.h"
#include "ravik/xio.h"
#include "ravik/xpal.h"
#include "ravik/xsound.h"
#include "ravik/xstyle.h"
#include "ravik/xvesa.h"
#include "remaster/flight/vek_flight_frame.h"
#include "remaster/vek_remaster.h"
#include "remaster/vek_remaster_2d.h"
#include "remaster/vek_remaster_host.h"
#include "services/vek_profile.h"
#include "support/command_run.h"
#include "support/test_hooks.h"
#include "vek98/std3d.h"
#include "vek98/vek98_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

int s_bail_calls = 0;
void counting_bail(void) { ++s_bail_calls; }
int16_t escape_five(void) { return 5; }

// Everything the reset puts back, as a case that asserted in the middle of a scene
// without a host clock leaves it.
void leave_everything_behind(void)
{
    xerror_Set_Ravik_Bail_Function(counting_bail);
    xerror_Set_Assertion_Level(2);
    xerror_Assert_Error("left.c", 1, RAVIK_ERR_FILE, 0, 0);
    xerror_Set_Ravik_Escape(3);
    xerror_Set_Ravik_Escape_Function(escape_five);
    uint8_t red[3] = {63, 0, 0};
    xpal_Set_VGA_Palette(red, 1, 1);
    Nimbra_RequestFatalError("Left", "behind"); // recorded as a box by the test hook
    VekTest_SetBoxAnswer(2);
    Nimbra_SetMessageBoxHook(nullptr, nullptr);
    // A VEK98 run profile with a renderer change and a flight request pending.
    VekProfile_SetFrontend(1);
    const VekFlightProfile vek98 = {1, 1, 0, 2, 1, 60};
    VekProfile_SetFlight(&vek98);
    VekProfile_SetVek98Renderer(1);
    const VekFlightProfile other = {1, 0, 1, 1, 0, 40};
    VekProfile_RequestFlight(&other);
    // The flight text state of a room drawn in the 640x480 mode (the fonts themselves
    // are module pointers: a case puts them back itself, see below).
    festring_state.cursor_x = 40;
    festring_state.text_color = 9;
    fontflag = 1;
    fontheight = 21;
    fontcharsize = 170;
    fontlowercase = 1;
    fontbytes = FEDISKIO_FONT1_BYTES;
}

void expect_fresh(void)
{
    EXPECT_FALSE(xerror_Is_Bail_Pending());
    EXPECT_EQ(assertion_fired_gbl, 0);
    EXPECT_EQ(xerror_Get_Assertion_Level(), 0);
    EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_NONE);
    EXPECT_EQ(xerror_Get_Ravik_Exit(), -1);
    EXPECT_EQ(xerror_Get_Ravik_Escape(), 0);
    EXPECT_EQ(xerror_Get_Ravik_Escape_Function(nullptr), nullptr);
    EXPECT_EQ(ravik_bailfunc_gbl, nullptr);
    EXPECT_EQ(xpal_Next_VGA_Delay_Us(), UINT64_MAX);
    EXPECT_EQ(Nimbra_QuitRequested(), 0);
    EXPECT_EQ(Nimbra_FatalErrorRequested(), 0);
    EXPECT_EQ(VekProfile_FrontendId(), 0);
    const VekFlightProfile* f = VekProfile_Flight();
    EXPECT_EQ((std::vector<int64_t>{f->flight_edition, f->model_source, f->vek98_renderer, f->update_rate,
                                    f->player_engine_sound, f->engine_sound_volume}),
              (std::vector<int64_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(VekProfile_UsesVek98Logic());
    EXPECT_FALSE(VekProfile_RendererChangePending());
    EXPECT_TRUE(VekProfile_ApplyPendingFlight()) << "no flight request left pending";
    EXPECT_EQ(VekSpecies_FlightEdition(), 0) << "the species table follows the VEK95 profile";
    EXPECT_EQ(fontptrtiny, nullptr);
    EXPECT_EQ(fontptrmicro, nullptr);
    EXPECT_EQ(curfontptr, nullptr);
    EXPECT_EQ((std::vector<int64_t>{fontflag, fontheight, fontcharsize, fontlowercase, fontbytes}),
              (std::vector<int64_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ((std::vector<int64_t>{festring_state.cursor_x, festring_state.text_color, festring_state.right}),
              (std::vector<int64_t>{0, 0, 0}));
}

TEST(ProcessState, TheResetGivesAFreshProcessesStateWithoutRunningTheBail)
{
    s_bail_calls = 0;
    leave_everything_behind();
    ASSERT_TRUE(xerror_Is_Bail_Pending());
    ASSERT_EQ(xerror_Get_Ravik_Exit(), 0);
    ASSERT_NE(xpal_Next_VGA_Delay_Us(), UINT64_MAX) << "no clock: the slot never passes";
    ASSERT_EQ(Nimbra_FatalErrorRequested(), 1);
    ASSERT_TRUE(VekProfile_UsesVek98Logic());
    ASSERT_EQ(VekSpecies_FlightEdition(), 1);
    static uint8_t tiny[170 * 96], micro[74 * 96];
    fontptrtiny = tiny;
    fontptrmicro = micro;
    flightResolution = 257;
    festring_setfontsize(2);
    ASSERT_EQ(curfontptr, micro);
    flightResolution = 0;
    VekTest_ResetProcessState();
    expect_fresh();
    EXPECT_EQ(s_bail_calls, 0) << "the bail of a finished case never runs";
    // The next assertion is a first one again: it marks a bail pending.
    xerror_Assert_Error("next.c", 2, RAVIK_ERR_FILE, 0, 0);
    EXPECT_TRUE(xerror_Is_Bail_Pending());
    VekTest_ResetProcessState();
}

// The test main resets before every case: the second case finds nothing of the first,
// neither its state nor its boxes nor its box answer, in whichever order they run.
TEST(ProcessState, ACaseLeavesStateBehind)
{
    leave_everything_behind();
    EXPECT_TRUE(xerror_Is_Bail_Pending());
    EXPECT_EQ(VekTest_Boxes().size(), 1u);
    int pressed = 0;
    EXPECT_FALSE(Nimbra_RunMessageBoxHook(0, "t", "x", &pressed)) << "the hook was taken away";
}

TEST(ProcessState, TheNextCaseStartsFresh)
{
    expect_fresh();
    EXPECT_TRUE(VekTest_Boxes().empty());
    Nimbra_RequestFatalError("Asked", "again"); // a first fatal error again: one box, answered -1
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Asked");
    int pressed = 0;
    EXPECT_TRUE(Nimbra_RunMessageBoxHook(0, "t", "x", &pressed)) << "the hook is back";
    EXPECT_EQ(pressed, -1);
}

// The values a case may point at its own memory or code are named when they differ
// from their values when the case started (the test main records them), and put back;
// a name longer than the room is cut.
TEST(ProcessState, ModulePointersLeftChangedAreNamedAndPutBack)
{
    ASSERT_GT(VekTest_ModulePointerCount(), 40);
    char names[256] = "x";
    ASSERT_EQ(VekTest_ModulePointersLeft(VEK_TEST_RECORD_CASE, names, sizeof(names)), 0) << names;
    EXPECT_STREQ(names, "");
    uint8_t font[8] = {};
    void (*const glyphs)(uint8_t) = outchar;
    const VekGameShell shell = *VekGameShell_Installed();
    curfontptr = font;
    outchar = [](uint8_t) {};
    const VekGameShell empty{};
    VekGameShell_Install(&empty);
    EXPECT_EQ(VekTest_ModulePointersLeft(VEK_TEST_RECORD_CASE, names, sizeof(names)), 3);
    EXPECT_STREQ(names, "curfontptr, outchar, the game's shell table");
    EXPECT_EQ(curfontptr, nullptr);
    EXPECT_EQ(outchar, glyphs);
    EXPECT_EQ(std::memcmp(VekGameShell_Installed(), &shell, sizeof(shell)), 0);
    EXPECT_EQ(VekTest_ModulePointersLeft(VEK_TEST_RECORD_CASE, names, sizeof(names)), 0) << "all back: " << names;

    fontptrmicro = font;
    char small[6] = "xxxxx";
    EXPECT_EQ(VekTest_ModulePointersLeft(VEK_TEST_RECORD_CASE, small, sizeof(small)), 1);
    EXPECT_STREQ(small, "fontp");
    EXPECT_EQ(fontptrmicro, nullptr);
}

// ---- Every value the check watches ----
//
// The test's own list of what the test main's check watches, with a change of each made
// through the module's own global or its setter: each value is its own case, so a value
// the check stopped watching fails by its name, and a value it watches without a line
// here fails the count.

// The bytes of a value.
template <typename T> std::vector<unsigned char> bytes_of(const T& v)
{
    std::vector<unsigned char> out(sizeof(T));
    std::memcpy(out.data(), &v, sizeof(T));
    return out;
}

// The value with one bit of its last byte turned over: another pointer, hook or table,
// never called, which the check puts back at once. In a table that is a byte past the
// eighth, which a check of each value's first 8 bytes would not see.
template <typename T> T flipped(T v)
{
    unsigned char* b = reinterpret_cast<unsigned char*>(&v);
    b[sizeof(T) - 1] ^= 0x10;
    return v;
}

// `prepare`, when given, sets the value where its change can be made past its eighth
// byte (hooks installed, so that only what they hold changes); `undo` puts it back.
struct WatchedValue {
    const char* name;
    std::vector<unsigned char> (*read)(void);
    void (*change)(void);
    void (*prepare)(void) = nullptr;
    void (*undo)(void) = nullptr;
};

#define WATCHED_GLOBAL(g)                                                                                     \
    WatchedValue                                                                                              \
    {                                                                                                         \
        #g, [] { return bytes_of(g); }, [] { g = flipped(g); }                                                \
    }
#define WATCHED_CALL(label, get, put)                                                                         \
    WatchedValue                                                                                              \
    {                                                                                                         \
        label, [] { return bytes_of(get); }, [] { put; }                                                      \
    }

struct FrameHookValue {
    VekFrameLoopHook hook;
    void* context;
};
FrameHookValue frame_hook_value(void)
{
    FrameHookValue v{};
    v.hook = VekFrameLoop_FrameHook(&v.context);
    return v;
}
// Hooks a module copies in and names as installed (null: none), read as the watch
// records them: whether any are installed, then what they hold. Prepared installed (as
// they were, or empty), so the change is only in what they hold; the undo puts back
// what the case began with.
template <typename H, const H* (*Installed)(void), void (*Install)(const H*)> struct InstalledHooks {
    static inline const H* before = nullptr;
    static inline H kept{};
    static std::vector<unsigned char> read(void)
    {
        std::vector<unsigned char> v = bytes_of(Installed());
        const std::vector<unsigned char> held = bytes_of(Installed() ? *Installed() : H{});
        v.insert(v.end(), held.begin(), held.end());
        return v;
    }
    static void change(void)
    {
        const H v = flipped(*Installed());
        Install(&v);
    }
    static void prepare(void)
    {
        before = Installed();
        if (before) kept = *before;
        const H none{};
        Install(before ? &kept : &none);
    }
    static void undo(void) { Install(before ? &kept : nullptr); }
    static WatchedValue value(const char* name) { return WatchedValue{name, read, change, prepare, undo}; }
};

const WatchedValue k_watched_values[] = {
    WATCHED_GLOBAL(curfontptr),
    WATCHED_GLOBAL(fontptrtiny),
    WATCHED_GLOBAL(fontptrmicro),
    WATCHED_GLOBAL(outchar),
    WATCHED_GLOBAL(clearwindow),
    WATCHED_GLOBAL(initgraph),
    WATCHED_GLOBAL(blank),
    WATCHED_GLOBAL(unblank),
    WATCHED_GLOBAL(buildpalette),
    WATCHED_GLOBAL(savepalette),
    WATCHED_GLOBAL(restorepalette),
    WATCHED_GLOBAL(calcposition),
    WATCHED_GLOBAL(drawshape),
    WATCHED_GLOBAL(fillbox),
    WATCHED_GLOBAL(savebox),
    WATCHED_GLOBAL(restorebox),
    WATCHED_GLOBAL(vgapointer),
    WATCHED_GLOBAL(xtrans2_videobaseptr),
    WATCHED_GLOBAL(bracketdef_ptr),
    WATCHED_GLOBAL(buffer_ptr),
    WATCHED_GLOBAL(xtransdataptr),
    WATCHED_GLOBAL(newbuf),
    WATCHED_GLOBAL(loadbuffer),
    WATCHED_GLOBAL(fileptr),
    WATCHED_GLOBAL(firstvertptr),
    WATCHED_GLOBAL(firstvertnorm),
    WATCHED_GLOBAL(firstscreenxy),
    WATCHED_GLOBAL(lastscreenxy),
    WATCHED_GLOBAL(replayptr),
    WATCHED_GLOBAL(replaybufferstart),
    WATCHED_GLOBAL(farbufferptr),
    WATCHED_GLOBAL(farbufferend),
    WATCHED_GLOBAL(temppanelptr),
    WATCHED_GLOBAL(music_buffer),
    WATCHED_GLOBAL(direct_sound),
    WATCHED_GLOBAL(oz),
    WATCHED_GLOBAL(sHead_gbl),
    WATCHED_GLOBAL(g_flightModelOverride),
    WATCHED_GLOBAL(g_pStd3DCurDevice),
    WATCHED_GLOBAL(g_pFmtRGBA1555),
    WATCHED_GLOBAL(vesa_buff_gbl),
    WATCHED_GLOBAL(vga_compat_buffer_gbl),
    WATCHED_GLOBAL(draw_buff_gbl),
    WATCHED_GLOBAL(draw_bm_gbl),
    WATCHED_GLOBAL(canvas_bm_gbl),
    WATCHED_GLOBAL(buff_gbl),
    WATCHED_GLOBAL(screen_pal_gbl),
    WATCHED_GLOBAL(src_pal_gbl),
    WATCHED_GLOBAL(dst_pal_gbl),
    WATCHED_GLOBAL(work_pal_gbl),
    WATCHED_GLOBAL(video_pal_gbl),
    WATCHED_GLOBAL(first_palette_gbl),
    WATCHED_GLOBAL(actor_list_gbl),
    WATCHED_GLOBAL(style_actor_gbl),
    WATCHED_GLOBAL(cursor_bm_gbl.pixels),
    WATCHED_GLOBAL(cursor_back_gbl.pixels),
    WATCHED_GLOBAL(dlg_update_gbl),
    WATCHED_CALL("the screenshot hook (xio)", xio_Get_Screenshot_Hook(),
                 xio_Set_Screenshot_Hook(flipped(xio_Get_Screenshot_Hook()))),
    WATCHED_CALL("the sound action function (xsound)", xsound_Get_Sound_Action_Function(),
                 xsound_Set_Sound_Action_Function(flipped(xsound_Get_Sound_Action_Function()))),
    WATCHED_CALL("the program exit hook (shell)", shell_GetProgramExitHook(),
                 shell_SetProgramExitHook(flipped(shell_GetProgramExitHook()))),
    WATCHED_CALL("the projectile shape source (remaster flight)", VekFlightRenderer_ProjectileShapeSource(),
                 VekFlightRenderer_SetProjectileShapeSource(flipped(VekFlightRenderer_ProjectileShapeSource()))),
    WATCHED_CALL("the classic frame serial source (remaster)", VekRemaster_ClassicFrameSerialSource(),
                 VekRemaster_SetClassicFrameSerialSource(flipped(VekRemaster_ClassicFrameSerialSource()))),
    WATCHED_CALL("the frame hook (frame loop)", frame_hook_value(), {
        const FrameHookValue v = flipped(frame_hook_value());
        VekFrameLoop_SetFrameHook(v.hook, v.context);
    }),
    WATCHED_CALL("the display HDR source (render)", Nimbra_DisplayHdrSourceInstalled(),
                 Nimbra_SetDisplayHdrSource(flipped(Nimbra_DisplayHdrSourceInstalled()))),
    // Installed in both records, so that the change is in what they hold, not in whether
    // any are installed.
    InstalledHooks<NimbraPresentationHooks, Nimbra_PresentationHooksInstalled,
                   Nimbra_SetPresentationHooks>::value("the presentation hooks (render)"),
    InstalledHooks<NimbraClipboardHooks, Nimbra_ClipboardHooksInstalled, Nimbra_SetClipboardHooks>::value(
        "the clipboard hooks"),
    WATCHED_CALL("the texture destroy hook (gpu)", Nimbra_TextureDestroyHookInstalled(),
                 Nimbra_SetTextureDestroyHook(flipped(Nimbra_TextureDestroyHookInstalled()))),
    WATCHED_CALL("the run profile's hooks", *VekProfile_Hooks(), {
        const VekProfileHooks v = flipped(*VekProfile_Hooks());
        VekProfile_InstallHooks(&v);
    }),
    WATCHED_CALL("the game's shell table", *VekGameShell_Installed(), {
        const VekGameShell v = flipped(*VekGameShell_Installed());
        VekGameShell_Install(&v);
    }),
    WATCHED_CALL("the game's VEK98 table", *VekGameVek98_Installed(), {
        const VekGameVek98 v = flipped(*VekGameVek98_Installed());
        VekGameVek98_Install(&v);
    }),
    WATCHED_CALL("the VEK98 display's host table", *Vek98Display_Host(), {
        const Vek98DisplayHost v = flipped(*Vek98Display_Host());
        Vek98Display_InstallHost(&v);
    }),
    WATCHED_CALL("the remaster's host table", *VekRemasterHost_Installed(), {
        const VekRemasterHost v = flipped(*VekRemasterHost_Installed());
        VekRemasterHost_Install(&v);
    }),
    WATCHED_CALL("the remaster 2D host table", *VekRemaster2d_Host(), {
        const VekRemaster2dHost v = flipped(*VekRemaster2d_Host());
        VekRemaster2d_InstallHost(&v);
    }),
    WATCHED_CALL("the asset host table", *VekAssetHost_Installed(), {
        const VekAssetHost v = flipped(*VekAssetHost_Installed());
        VekAssetHost_Install(&v);
    }),
    WATCHED_CALL("the settings window's host table", *VekSettingsHost_Get(), {
        const VekSettingsHost v = flipped(*VekSettingsHost_Get());
        VekSettingsHost_Install(&v);
    }),
    WATCHED_CALL("the settings input host table", *VekSettingsInputHost_Get(), {
        const VekSettingsInputHost v = flipped(*VekSettingsInputHost_Get());
        VekSettingsInputHost_Install(&v);
    }),
};

class ProcessStateWatches : public ::testing::TestWithParam<size_t> {};

// A changed value is named, alone and by its own name, and put back as it was. The
// change of a value larger than 8 bytes lies past its eighth byte: every byte of a value
// is compared.
TEST_P(ProcessStateWatches, AChangedValueIsNamedAndPutBack)
{
    const WatchedValue& w = k_watched_values[GetParam()];
    char names[256] = "x";
    ASSERT_EQ(VekTest_ModulePointersLeft(VEK_TEST_RECORD_CASE, names, sizeof(names)), 0) << names;
    // The value prepared is the one the case starts from.
    struct Undo {
        const WatchedValue& w;
        ~Undo()
        {
            if (!w.prepare) return;
            w.undo();
            VekTest_RecordModulePointers(VEK_TEST_RECORD_CASE);
        }
    } undo{w};
    if (w.prepare) {
        w.prepare();
        VekTest_RecordModulePointers(VEK_TEST_RECORD_CASE);
    }
    const std::vector<unsigned char> before = w.read();
    w.change();
    const std::vector<unsigned char> after = w.read();
    ASSERT_NE(after, before) << w.name << ": the change changed nothing";
    if (before.size() > 8) {
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 8, after.begin()))
            << w.name << ": the change is past the eighth byte";
    }
    EXPECT_EQ(VekTest_ModulePointersLeft(VEK_TEST_RECORD_CASE, names, sizeof(names)), 1) << w.name << ": " << names;
    EXPECT_STREQ(names, w.name);
    EXPECT_EQ(w.read(), before) << w.name << " is put back";
    EXPECT_EQ(VekTest_ModulePointersLeft(VEK_TEST_RECORD_CASE, names, sizeof(names)), 0) << names;
}

std::string watched_value_name(const ::testing::TestParamInfo<size_t>& info)
{
    std::string name;
    for (const char* p = k_watched_values[info.param].name; *p; ++p)
        name += std::isalnum((unsigned char)*p) ? *p : '_';
    return std::to_string(info.param) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(EveryValue, ProcessStateWatches,
                         ::testing::Range((size_t)0, sizeof(k_watched_values) / sizeof(k_watched_values[0])),
                         watched_value_name);

// Every value the check watches has its line above.
TEST(ProcessState, EveryWatchedValueIsTestedByItsOwnCase)
{
    EXPECT_EQ(VekTest_ModulePointerCount(), (int)(sizeof(k_watched_values) / sizeof(k_watched_values[0])));
}

// This test executable once more for the cases of `filter`, with VEK_TEST_LEAVE_BEHIND
// set: the cases below then leave what they check for.
VekCommandRun run_leaving_behind(const std::string& filter)
{
    char self[PATH_MAX] = "";
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = 0;
    return VekCommand_Run("VEK_TEST_LEAVE_BEHIND=1 " + VekCommand_Quote(self) + " --gtest_filter=" + filter + " 2>&1");
}

// The test main checks after each case: a case that leaves the flight font on its own
// memory fails by its own name and says which pointer it left.
TEST(ProcessState, ACaseThatLeavesAModulePointerFailsByItsName)
{
    if (getenv("VEK_TEST_LEAVE_BEHIND")) {
        static uint8_t font[8] = {};
        curfontptr = font;
        return;
    }
    const std::string name = "ProcessState.ACaseThatLeavesAModulePointerFailsByItsName";
    const VekCommandRun run = run_leaving_behind(name);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("the case left module pointers changed (put back now): curfontptr."), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[  FAILED  ] " + name + " ("), std::string::npos) << run.out;
}

// A case that sets the flight's species table through VekTestSpecies_* and does not put
// it back fails by its own name and says so; the table is put back, so the next case in
// the process finds it as a fresh process has it.
TEST(ProcessState, ACaseThatLeavesTheSpeciesTableSetFailsByItsName)
{
    if (getenv("VEK_TEST_LEAVE_BEHIND")) {
        VekTestSpecies_Reset();
        VekTestSpecies_SetType(8, 2);
        return;
    }
    const std::string name = "ProcessState.ACaseThatLeavesTheSpeciesTableSetFailsByItsName";
    const std::string next = "ProcessState.ACaseThatPutsTheSpeciesTableBackPasses";
    const VekCommandRun run = run_leaving_behind(name + ":" + next);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("the case left module pointers changed (put back now): the species table "
                           "(VekTestSpecies_*)."),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[  FAILED  ] " + name + " ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[       OK ] " + next + " ("), std::string::npos) << run.out;
}

// Run after the case above in its process: the table is a fresh process's again, and a
// case that ends with VekTestSpecies_Reset passes.
TEST(ProcessState, ACaseThatPutsTheSpeciesTableBackPasses)
{
    EXPECT_EQ(species_table[8].spec, VEK_SPEC_NONE);
    VekTestSpecies_SetType(8, 2);
    EXPECT_EQ(species_table[8].spec, 2);
    VekTestSpecies_Reset();
    EXPECT_EQ(species_table[8].spec, VEK_SPEC_NONE);
}

void suite_glyph(uint8_t) {}

// What a suite's set-up changes stays for its cases; a tear-down that does not put it
// back fails the suite (the test runner fails each of its cases with it).
class ProcessStateSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (getenv("VEK_TEST_LEAVE_BEHIND")) outchar = suite_glyph;
    }
};

TEST_F(ProcessStateSuite, ASuiteThatLeavesAModulePointerFailsAsASuite)
{
    if (getenv("VEK_TEST_LEAVE_BEHIND")) {
        EXPECT_EQ(outchar, suite_glyph) << "the suite's set-up stays for its cases";
        return;
    }
    const std::string name = "ProcessStateSuite.ASuiteThatLeavesAModulePointerFailsAsASuite";
    const VekCommandRun run = run_leaving_behind(name);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("[       OK ] " + name + " ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the test suite left module pointers changed (put back now): outchar."), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[  FAILED  ] ProcessStateSuite: SetUpTestSuite or TearDownTestSuite"), std::string::npos)
        << run.out;
}

} // namespace
