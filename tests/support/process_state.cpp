/*
 * Puts the libraries' process-wide state back to its starting values, and separately watches a
 * table of globals, hooks and host tables for what a test leaves changed. Each table entry can
 * copy its value out and back in as raw bytes. Recording walks the table and lays the values end
 * to end; the check walks it in the same order, compares, puts back what differs and collects the
 * names. The case record and the suite record share the table and one scratch buffer. A check
 * finds nothing until its record has been taken.
 */
#include "support/process_state.h"

#include "app/vek_frame_loop.h"
#include "app/vek_settings_host.h"
#include "app/vek_settings_input_host.h"
#include "assets/vek_asset_host.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/flight/fediskio.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_world.h"
#include "game/frontend/shell.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_text.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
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
#include "support/case_watch.h"
#include "vek98/std3d.h"
#include "vek98/vek98_display.h"

#include <cstring>
#include <vector>

// Touches neither record, so a case is recorded after this call: a record taken before it would
// hold what the previous case left, and the check would put that back.
void VekTest_ResetProcessState(void)
{
    // A pending bail is dropped, not run: its function belongs to the case that left it.
    xerror_Set_Ravik_Bail_Function(nullptr);
    // Has to follow the call above: with the function already null, this clears the pending mark
    // and has nothing to call.
    xerror_Run_Pending_Bail();
    assertion_fired_gbl = 0;
    xerror_Set_Assertion_Level(0);
    xerror_Clear_Ravik_Error();
    xerror_Clear_Ravik_Exit();
    xerror_Clear_Ravik_Escape();
    xpal_Reset_Retrace_Grid();
    Nimbra_ResetQuitFlags();
    Nimbra_SetHeadless(nullptr);
    Vek98Display_SetHeadless(false);
    VekProfile_Reset();
    rtsvga2_resettext();
    fediskio_ResetFonts();
}

namespace {

// One watched value: how to copy it out and how to put a copy back.
struct Watched {
    // The text reported when the value was left changed. It points at a string literal, so nothing
    // frees it.
    const char* name;
    // The number of bytes that read fills and write takes, and so also the room the value has in a
    // record.
    size_t size;
    // `out` needs room for `size` bytes but no alignment, since the value is copied there with
    // memcpy.
    void (*read)(void* out);
    // Takes bytes that read produced. Where the value goes through a setter they are first copied
    // into a T, because their place in a record may not be aligned for one.
    void (*write)(const void* in);
};

// A module global, read and written in place.
#define VEK_WATCH_GLOBAL(g)                                                                                   \
    Watched                                                                                                   \
    {                                                                                                         \
        #g, sizeof(g), [](void* out) { std::memcpy(out, &(g), sizeof(g)); },                                  \
            [](const void* in) { std::memcpy(&(g), in, sizeof(g)); }                                          \
    }

// A value behind its module's getter and setter: `get` is an expression of type T,
// `put` a statement that installs the T named `v`.
#define VEK_WATCH_CALL(label, T, get, put)                                                                    \
    Watched                                                                                                   \
    {                                                                                                         \
        label, sizeof(T),                                                                                     \
            [](void* out) {                                                                                   \
                const T v = get;                                                                              \
                std::memcpy(out, &v, sizeof(T));                                                              \
            },                                                                                                \
            [](const void* in) {                                                                              \
                T v;                                                                                          \
                std::memcpy(&v, in, sizeof(T));                                                               \
                put;                                                                                          \
            }                                                                                                 \
    }

// Hooks that are installed or not, with what they hold (all pointers: no padding).
struct PresentationHooks {
    // Compared as an address, but used only as a yes or no when putting back: the hooks are then
    // installed from the copy beside it, or removed when this is null.
    const void* installed;
    NimbraPresentationHooks hooks;
};
PresentationHooks presentation_hooks(void)
{
    // Zeroed so that the copy has the same bytes whenever no hooks are installed; leftover stack
    // bytes would make two such readings differ.
    PresentationHooks h{};
    h.installed = Nimbra_PresentationHooksInstalled();
    if (h.installed) h.hooks = *Nimbra_PresentationHooksInstalled();
    return h;
}
struct ClipboardHooks {
    const void* installed;
    NimbraClipboardHooks hooks;
};
ClipboardHooks clipboard_hooks(void)
{
    // Zeroed for the same reason as in presentation_hooks: the comparison covers the copy even
    // when nothing is installed.
    ClipboardHooks h{};
    h.installed = Nimbra_ClipboardHooksInstalled();
    if (h.installed) h.hooks = *Nimbra_ClipboardHooksInstalled();
    return h;
}
struct FrameHook {
    VekFrameLoopHook hook;
    // Compared together with the hook, so the same hook installed with another context counts as a
    // change.
    void* context;
};
FrameHook frame_hook(void)
{
    FrameHook h{};
    // The getter returns the hook and hands out the context through its argument; joining them
    // lets one entry compare both and put both back in one call.
    h.hook = VekFrameLoop_FrameHook(&h.context);
    return h;
}

// The order here sets each value's offset in a record and the order of the names in a report. A
// pointer entry watches the address it holds, not the memory behind it, so a write through an
// unchanged pointer goes unnoticed. A table entry copies the whole struct behind its getter, so
// one replaced callback counts as a change of that table. Values are moved as raw bytes, which
// suits trivially copyable types only; an object that owns memory must not be listed.
const Watched k_watched[] = {
    // The flight's fonts and text routines.
    VEK_WATCH_GLOBAL(curfontptr),
    VEK_WATCH_GLOBAL(fontptrtiny),
    VEK_WATCH_GLOBAL(fontptrmicro),
    VEK_WATCH_GLOBAL(outchar),
    VEK_WATCH_GLOBAL(clearwindow),
    // The flight's graph routines and picture.
    VEK_WATCH_GLOBAL(initgraph),
    VEK_WATCH_GLOBAL(blank),
    VEK_WATCH_GLOBAL(unblank),
    VEK_WATCH_GLOBAL(buildpalette),
    VEK_WATCH_GLOBAL(savepalette),
    VEK_WATCH_GLOBAL(restorepalette),
    VEK_WATCH_GLOBAL(calcposition),
    VEK_WATCH_GLOBAL(drawshape),
    VEK_WATCH_GLOBAL(fillbox),
    VEK_WATCH_GLOBAL(savebox),
    VEK_WATCH_GLOBAL(restorebox),
    VEK_WATCH_GLOBAL(vgapointer),
    VEK_WATCH_GLOBAL(xtrans2_videobaseptr),
    VEK_WATCH_GLOBAL(bracketdef_ptr),
    VEK_WATCH_GLOBAL(buffer_ptr),
    VEK_WATCH_GLOBAL(xtransdataptr),
    // The flight's memory.
    VEK_WATCH_GLOBAL(newbuf),
    VEK_WATCH_GLOBAL(loadbuffer),
    VEK_WATCH_GLOBAL(fileptr),
    // The shape the renderer is drawing.
    VEK_WATCH_GLOBAL(firstvertptr),
    VEK_WATCH_GLOBAL(firstvertnorm),
    VEK_WATCH_GLOBAL(firstscreenxy),
    VEK_WATCH_GLOBAL(lastscreenxy),
    // The cockpit and its recording.
    VEK_WATCH_GLOBAL(replayptr),
    VEK_WATCH_GLOBAL(replaybufferstart),
    VEK_WATCH_GLOBAL(farbufferptr),
    VEK_WATCH_GLOBAL(farbufferend),
    VEK_WATCH_GLOBAL(temppanelptr),
    // Sound.
    VEK_WATCH_GLOBAL(music_buffer),
    VEK_WATCH_GLOBAL(direct_sound),
    VEK_WATCH_GLOBAL(oz),
    // The frontend shell and the VEK98 flight.
    VEK_WATCH_GLOBAL(sHead_gbl),
    VEK_WATCH_GLOBAL(g_flightModelOverride),
    VEK_WATCH_GLOBAL(g_pStd3DCurDevice),
    VEK_WATCH_GLOBAL(g_pFmtRGBA1555),
    // The classic library's screen and canvas.
    VEK_WATCH_GLOBAL(vesa_buff_gbl),
    VEK_WATCH_GLOBAL(vga_compat_buffer_gbl),
    VEK_WATCH_GLOBAL(draw_buff_gbl),
    VEK_WATCH_GLOBAL(draw_bm_gbl),
    VEK_WATCH_GLOBAL(canvas_bm_gbl),
    VEK_WATCH_GLOBAL(buff_gbl),
    // The classic library's palettes and the shapes it draws: its actors, the style's
    // icons and the cursor's image and save-under.
    VEK_WATCH_GLOBAL(screen_pal_gbl),
    VEK_WATCH_GLOBAL(src_pal_gbl),
    VEK_WATCH_GLOBAL(dst_pal_gbl),
    VEK_WATCH_GLOBAL(work_pal_gbl),
    VEK_WATCH_GLOBAL(video_pal_gbl),
    VEK_WATCH_GLOBAL(first_palette_gbl),
    VEK_WATCH_GLOBAL(actor_list_gbl),
    VEK_WATCH_GLOBAL(style_actor_gbl),
    VEK_WATCH_GLOBAL(cursor_bm_gbl.pixels),
    VEK_WATCH_GLOBAL(cursor_back_gbl.pixels),
    // Callbacks and hooks.
    VEK_WATCH_GLOBAL(dlg_update_gbl),
    VEK_WATCH_CALL("the screenshot hook (xio)", RavikScreenshotHook, xio_Get_Screenshot_Hook(),
                   xio_Set_Screenshot_Hook(v)),
    VEK_WATCH_CALL("the sound action function (xsound)", RavikSoundActionFn, xsound_Get_Sound_Action_Function(),
                   xsound_Set_Sound_Action_Function(v)),
    VEK_WATCH_CALL("the program exit hook (shell)", ShellProgramExitHook, shell_GetProgramExitHook(),
                   shell_SetProgramExitHook(v)),
    VEK_WATCH_CALL("the projectile shape source (remaster flight)", VekFlightProjectileShapeFn,
                   VekFlightRenderer_ProjectileShapeSource(), VekFlightRenderer_SetProjectileShapeSource(v)),
    VEK_WATCH_CALL("the classic frame serial source (remaster)", VekRemasterSerialFn,
                   VekRemaster_ClassicFrameSerialSource(), VekRemaster_SetClassicFrameSerialSource(v)),
    VEK_WATCH_CALL("the frame hook (frame loop)", FrameHook, frame_hook(), VekFrameLoop_SetFrameHook(v.hook, v.context)),
    VEK_WATCH_CALL("the display HDR source (render)", NimbraDisplayHdrSource, Nimbra_DisplayHdrSourceInstalled(),
                   Nimbra_SetDisplayHdrSource(v)),
    VEK_WATCH_CALL("the presentation hooks (render)", PresentationHooks, presentation_hooks(),
                   Nimbra_SetPresentationHooks(v.installed ? &v.hooks : nullptr)),
    VEK_WATCH_CALL("the clipboard hooks", ClipboardHooks, clipboard_hooks(),
                   Nimbra_SetClipboardHooks(v.installed ? &v.hooks : nullptr)),
    VEK_WATCH_CALL("the texture destroy hook (gpu)", NimbraTextureDestroyHook, Nimbra_TextureDestroyHookInstalled(),
                   Nimbra_SetTextureDestroyHook(v)),
    VEK_WATCH_CALL("the run profile's hooks", VekProfileHooks, *VekProfile_Hooks(), VekProfile_InstallHooks(&v)),
    // The layers' tables.
    VEK_WATCH_CALL("the game's shell table", VekGameShell, *VekGameShell_Installed(), VekGameShell_Install(&v)),
    VEK_WATCH_CALL("the game's VEK98 table", VekGameVek98, *VekGameVek98_Installed(), VekGameVek98_Install(&v)),
    VEK_WATCH_CALL("the VEK98 display's host table", Vek98DisplayHost, *Vek98Display_Host(),
                   Vek98Display_InstallHost(&v)),
    VEK_WATCH_CALL("the remaster's host table", VekRemasterHost, *VekRemasterHost_Installed(),
                   VekRemasterHost_Install(&v)),
    VEK_WATCH_CALL("the remaster 2D host table", VekRemaster2dHost, *VekRemaster2d_Host(),
                   VekRemaster2d_InstallHost(&v)),
    VEK_WATCH_CALL("the asset host table", VekAssetHost, *VekAssetHost_Installed(), VekAssetHost_Install(&v)),
    VEK_WATCH_CALL("the settings window's host table", VekSettingsHost, *VekSettingsHost_Get(),
                   VekSettingsHost_Install(&v)),
    VEK_WATCH_CALL("the settings input host table", VekSettingsInputHost, *VekSettingsInputHost_Get(),
                   VekSettingsInputHost_Install(&v)),
};

// The tests compare this with the length of their own list, so an entry added above needs a line
// in process_state_test.cpp too.
constexpr int k_count = (int)(sizeof k_watched / sizeof k_watched[0]);

// The records: the values back to back, in table order, empty until recorded; and room
// for the largest value, to read the current one into.
std::vector<unsigned char> s_recorded[VEK_TEST_RECORD_COUNT];
// Shared by both kinds of check and overwritten for each value, so nothing may keep a pointer into
// it.
std::vector<unsigned char> s_scratch;

// The names of the values left changed, ", " between them, cut to the room.
struct Names {
    // The caller's buffer. It is not touched when size is 0.
    char* text;
    // The whole room, with the terminator included.
    size_t size;
    // Characters written so far without the terminator; at most size - 1 when there is any room.
    size_t used;
    // Counts names that were cut or did not fit at all, so the result does not depend on the
    // buffer.
    int count;
    void add(const char* name)
    {
        // The increment counts the name and also leaves the separator out before the first one.
        // The bound keeps a byte for the terminator: with size 6, "fontptrmicro" is cut to
        // "fontp". It is written as used + 1 < size because size - 1 would wrap round to a huge
        // number for a size of 0.
        for (const char* p = count++ ? ", " : ""; *p && used + 1 < size; ++p) text[used++] = *p;
        for (const char* p = name; *p && used + 1 < size; ++p) text[used++] = *p;
        // Terminates after each name, so the text is a whole string wherever the adding stops.
        if (size > 0) text[used] = 0;
    }
};

// A plain sum with no alignment gaps, which has to match the steps taken by the loops that fill
// and compare a record.
size_t total_size(void)
{
    size_t n = 0;
    for (const Watched& w : k_watched) n += w.size;
    return n;
}

// Guards the index into s_recorded: 0 and 1 pass, -1 and 2 do not.
bool valid(int which) { return which >= 0 && which < VEK_TEST_RECORD_COUNT; }

} // namespace

void VekTest_RecordModulePointers(int which)
{
    if (!valid(which)) return;
    std::vector<unsigned char>& record = s_recorded[which];
    // Takes its full size before the loop, since the entries write straight into it. An earlier
    // record of this kind is replaced.
    record.assign(total_size(), 0);
    // The largest size depends only on the constant table, so the first recording of either kind
    // sizes the buffer for good.
    if (s_scratch.empty()) {
        size_t largest = 0;
        for (const Watched& w : k_watched) largest = w.size > largest ? w.size : largest;
        s_scratch.assign(largest, 0);
    }
    // Moves on by each value's own size: values of 8, 8 and 16 bytes would start at 0, 8 and 16.
    size_t at = 0;
    for (const Watched& w : k_watched) {
        w.read(&record[at]);
        at += w.size;
    }
    // A suite recording leaves the helpers' watches alone, since they are checked with the case
    // record only.
    if (which == VEK_TEST_RECORD_CASE) VekTest_ForgetCaseWatches();
}

// Putting back is part of the check, so a second call straight after it returns 0. The record is
// only read and can be compared again later.
int VekTest_ModulePointersLeft(int which, char* names, size_t size)
{
    // Comes before the early return, so a caller with nothing to compare gets an empty string
    // rather than its buffer's old content.
    if (size > 0) names[0] = 0;
    // The range test has to come first, because the second test already uses `which` as an index.
    if (!valid(which) || s_recorded[which].empty()) return 0;
    const std::vector<unsigned char>& record = s_recorded[which];
    Names left{names, size, 0, 0};
    size_t at = 0;
    for (const Watched& w : k_watched) {
        // A record that is not empty shows that s_scratch was sized as well, as recording does
        // both; without that this would index an empty vector.
        unsigned char* now = &s_scratch[0];
        w.read(now);
        // Covers every byte of the value, so a change in the last callback of a large table is
        // found like one in the first.
        if (std::memcmp(now, &record[at], w.size) != 0) {
            // Happens whether or not the name still fits in the buffer, so a small buffer costs
            // text but leaves no value changed.
            w.write(&record[at]);
            left.add(w.name);
        }
        // Needed for unchanged values too; otherwise every later value would be compared with
        // another one's bytes, and overwritten with them.
        at += w.size;
    }
    // The helpers' watches report into the same Names, passed as the user pointer because the
    // callback captures nothing. Their names follow the table's in the text and add to the count
    // returned.
    if (which == VEK_TEST_RECORD_CASE)
        VekTest_PutBackCaseWatches([](const char* name, void* user) { static_cast<Names*>(user)->add(name); }, &left);
    return left.count;
}

// Counts the table's entries only; what helpers watch for a running case is not included.
int VekTest_ModulePointerCount(void) { return k_count; }
