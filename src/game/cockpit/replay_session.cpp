// The replay session task: from live play (or the film room) into the replay viewer and
// back, and from a film-room replay into live flight.
#include "game/cockpit/festring.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/replay_viewer.h"
#include "game/cockpit/user.h"
#include "game/cockpit/vek_replay_state_image.h"
#include "game/flight/fediskio.h"
#include "game/flight/gate.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/fediskio_species.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/rooms.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/sound/fsfx.h"
#include "game/sound/gamesnd.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "ravik/ravik_task.h"
#include "ravik/xerror.h"
#include "ravik/xmem.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct SessionState {
    uint16_t saved_mode;
    uint8_t done;
    uint32_t phase;
};
static_assert(sizeof(SessionState) <= RAVIK_TASK_STATE_SIZE);

const char kLiveImage[] = "savegame.rpy";
const char kStartImage[] = "start.rpy";

SessionState* s_session;
// The live flight as it was before the viewer opened, kept in memory too: a failed
// read-back of "savegame.rpy" must never leave the flight in the replay's state.
uint8_t* s_live_image;
size_t s_live_size;

bool large_mode(void) { return flightResolution == 257 || flightResolution == 273 || flightResolution == 511; }

void keep_live_image(void)
{
    free(s_live_image);
    s_live_size = (size_t)VekReplayStateImage_Size();
    s_live_image = static_cast<uint8_t*>(malloc(s_live_size));
    if (s_live_image && !VekReplayStateImage_Encode(s_live_image, s_live_size)) {
        free(s_live_image);
        s_live_image = nullptr;
    }
}

void restore_live_image(void)
{
    if (replayio_copyfromsave(kLiveImage)) return;
    char why[128] = "";
    if (s_live_image && VekReplayStateImage_Decode(s_live_image, s_live_size, why, sizeof why)) {
        VekGameShell_ResetThrottle();
        msg_clearmessagequeue();
    } else {
        VekDiagnostics_Log(0, "replay: the live flight could not be restored: %s\n", why);
    }
}

void drop_live_image(void)
{
    free(s_live_image);
    s_live_image = nullptr;
    s_live_size = 0;
}

// The viewer's screen: the cockpit camera parts, the panel picture ("FILM" in the film
// room, "CAMERA" in a live mission) with its colours, and the 3D viewport masked by the
// picture's mask. Both files are pictures only: without the parts the viewer shows no
// buttons, without the picture the viewport is unmasked on the screen as it stands.
void build_viewer_screen(void)
{
    const bool vek98 = VekProfile_UsesVek98Logic();
    char name[PANEL_NAME_BYTES];
    snprintf(name, sizeof name, "%s/camerap.PNL", cockpitdir);
    // The camera parts take the cockpit parts' memory while the viewer shows: the view
    // forced when the viewer ends loads the cockpit's own parts again.
    uint8_t* parts = panelpartshandle ? static_cast<uint8_t*>(xmemhdl_Lock_Handle(panelpartshandle)) : nullptr;
    if (parts && VekReplay_FileExists(1, name)) {
        farbufferptr = parts;
        farbufferend = parts + xmemhdl_Get_Handle_Size(panelpartshandle);
        (void)fediskio_loadbufferdata(name, 227, 38, 0);
    }
    const bool film = maingameflag == 0;
    const char* stem = film ? "FILM" : "CAMERA";
    snprintf(name, sizeof name, "%s/%s.RXA", cockpitdir, stem);
    const uint8_t* blocks[3] = {nullptr, nullptr, nullptr};
    if (newbuf && VekReplay_FileExists(1, name)) {
        temppanelptr = newbuf;
        temppanelbytes = fediskio_ScreenBytes();
        panel_loadcontrolpanel(stem, blocks, 3);
        buildpalette(blocks[2], 0, 64);
    }
    VekReplayViewer_BeginDrawing();
    // On the VEK98 logic the panel is drawn over a window cleared to empty space; without
    // a panel picture the whole screen is cleared (on the VEK95 logic to colour 0), so
    // that nothing of the cockpit stays around the viewport.
    if ((vek98 || !blocks[0]) && clearwindow) {
        festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)(blocks[0] ? maxPixelsDeep : screenYRes));
        if (vek98) festring_setdeepspaceback();
        else festring_setbackcolor(0);
        clearwindow();
    }
    if (blocks[0] && drawshape) drawshape(blocks[0], 0, 0, vek98 ? 0 : 253, 0);
    VekReplayViewer_EndDrawing();
    const bool large = large_mode();
    uint16_t x, y, w, h;
    if (film) {
        x = large ? 28 : 0, y = large ? 16 : 8, w = large ? 584 : 320, h = large ? 298 : 123;
    } else {
        x = 0, y = large ? 40 : 17, w = large ? 640 : 320, h = large ? 325 : 135;
    }
    const uint32_t corner = calcposition(x, y);
    if (vek98) logbuf2_setbufferdimensions_vek98(w, h, 0, corner);
    else logbuf2_setbufferdimensions(w, h, corner);
    if (blocks[1]) (void)panel_copymaskdata(blocks[1], pixelswide, pixelsdeep, 0);
    else (void)panel_clearmaskdata(pixelswide, pixelsdeep);
    transfm2_screenyoffset = 0;
}

void end_film_room_at_once(SessionState* s)
{
    replayviewmode = 0;
    mission.outcome = 16;
    replay_resumemusic();
    s->done = 1;
}

void reload_fonts(void)
{
    if (!fontptrtiny || !fontptrmicro) return;
    fediskio_LoadFlightFonts();
    festring_setfontsize(1);
}

// Clip, start image and the film room's screen; false when the clip was refused.
bool open_film_clip(void)
{
    if (!replay_loadreplay() || !replayio_copyfromsave(kStartImage)) return false;
    return true;
}

void phase_open(SessionState* s)
{
    if (maingameflag) {
        // A recording still running when the flight ended: its buffered frames reach the
        // spool first, or they would be counted and never read.
        if (recordingreplay) {
            const uint8_t quiet = endgamereplayflag;
            endgamereplayflag = 1;
            user_checkreplaycamera();
            endgamereplayflag = quiet;
        }
        keep_live_image();
        if (!replayio_copytosave(kLiveImage)) {
            replay_resumemusic();
            drop_live_image();
            s->done = 1;
            return;
        }
    }
    recordingreplay = 0;
    replayviewmode = 1;
    if (!maingameflag) {
        if (!open_film_clip()) {
            end_film_room_at_once(s);
            return;
        }
        fediskio_loadspecies();
        panel_loadpaneldata();
        (void)fsfx_loadvoicerxa();
        msg_messageinit();
    } else {
        snprintf(replayclipname, sizeof replayclipname, "UNTITLED");
    }
    build_viewer_screen();
    replay_rewindreplay();
    s->phase = 2;
}

void phase_show(SessionState* s)
{
    reentersimflag = 0;
    festring_showscreen();
    if (VekGameShell_DisplayUsesDx5()) {
        VekGameVek98_BlitOffscreen();
        VekGameVek98_PresentFrontSurface();
    }
    s->phase = 3;
    (void)VekReplayViewer_Begin();
}

void phase_viewer_done(SessionState* s)
{
    replay_pausemusic();
    replayviewmode = 0;
    if (!maingameflag && reentersimflag) {
        rtsvga2_blankVGA();
        recordingreplay = 0;
        mission.end_state = 0;
        numhistorymsgs = 0;
        lasthistorymsg = 0xFFFF;
        camera.external = 0;
        camera.follow = pstate.slot;
        camera.pitch_offset = camera.heading_offset = 0;
        camera.view_flags = 0;
        blastcount = 0;
        msg_clearmessagequeue();
        camera.view = 0;
        replayio_setreturnview();
        replay_resumemusic();
        s->phase = 4;
        (void)VekFlightTask_BeginMission();
        return;
    }
    if (!maingameflag) {
        const bool large = large_mode();
        VekReplayViewer_BeginDrawing();
        festring_setbound(large ? 28 : 14, large ? 16 : 8, large ? 611 : 306, large ? 315 : 131);
        festring_setbackcolor(64);
        if (clearwindow) clearwindow();
        VekReplayViewer_EndDrawing();
        replay_resumemusic();
        s->done = 1;
        return;
    }
    if (flightResolution != s->saved_mode) {
        if (!VekGameShell_ActivateFlightDisplayMode(s->saved_mode)) {
            xerror_Set_Ravik_Error(12);
            restore_live_image();
            drop_live_image();
            s->done = 1;
            return;
        }
        vek_InitFlightResolution();
        rtsvga2_initgraphVGA();
        feinput_setupgraphics((uint8_t)detaillevel);
        reload_fonts();
    }
    restore_live_image();
    drop_live_image();
    replayio_setreturnview();
    replay_resumemusic();
    s->done = 1;
}

void phase_after_reentry(SessionState* s)
{
    replay_pausemusic();
    rtsvga2_blankVGA();
    recordingreplay = 0;
    replayviewmode = 1;
    if (!open_film_clip()) {
        end_film_room_at_once(s);
        return;
    }
    msg_messageinit();
    build_viewer_screen();
    replay_rewindreplay();
    if (reentersimflag) s->phase = 2;
    else s->done = 1;
}

void replayscreen(SessionState* s)
{
    switch (s->phase) {
    case 0:
        if (VekProfile_UsesVek98Logic()) {
            const uint8_t map = mapflag;
            mapflag = 1;
            fsfx_UpdatePlayerEngineSound();
            mapflag = map;
        }
        replayvolume = (uint16_t)hilevel_OzGetMasterVol();
        hilevel_OzSetMasterVol(0);
        lolevel_OzPause();
        replaymusic = 0;
        s->saved_mode = flightResolution;
        s->phase = 1;
        return;
    case 1: phase_open(s); return;
    case 2: phase_show(s); return;
    case 3: phase_viewer_done(s); return;
    case 4: phase_after_reentry(s); return;
    default: s->done = 1; return;
    }
}

RavikTaskResult session_step(void* state)
{
    SessionState* s = static_cast<SessionState*>(state);
    s_session = s;
    const int32_t depth = ravik_task_depth();
    replayscreen(s);
    // A step that pushed a task does not end the session.
    if (s->done && ravik_task_depth() == depth) return RAVIK_TASK_DONE;
    return RAVIK_TASK_AGAIN;
}

void session_end(void* state)
{
    if (s_session == state) s_session = nullptr;
}

const RavikTaskOps kSessionOps = {session_step, session_end, nullptr, nullptr};

}  // namespace

namespace {

// The cockpit drawn in full in `view` as the flight showed it: the readings it showed,
// for the instruments whose systems have failed, and its colours.
void show_flight_again(uint16_t view)
{
    int16_t shown[VEK_PANEL_INSTRUMENTS];
    std::memcpy(shown, oldinstruments, sizeof shown);
    panel_showflightagain(view, shown);
}

uint16_t return_view(void) { return (camera.external || camera.follow != pstate.slot) ? 18 : camera.view; }

}  // namespace

void replayio_setreturnview(void)
{
    // On the VEK98 display the cockpit is drawn under the drawing lock, into the picture
    // each later frame starts from: else the viewer's screen stays under the flight's.
    const bool dx5 = VekGameShell_DisplayUsesDx5();
    if (dx5) VekGameVek98_LockFlightSurface();
    show_flight_again(return_view());
    if (dx5) VekGameVek98_UnlockFlightSurface();
}

void VekReplaySession_ShowRestoredFlight(void)
{
    // The drawing does not touch the flight: the next frame keeps the length the flight
    // gave it (a view drawn in full counts the next frame's time afresh), and the message
    // on the line keeps its time left and its count of showings.
    const uint8_t calc = calcframerate;
    const VekRadioMessage line = messagequeue[0];
    const int16_t left = timers[0];
    show_flight_again(camera.view < VEK_PANEL_VIEWS ? camera.view : return_view());
    messagequeue[0] = line;
    msg_messagedisplay();
    messagequeue[0].shown = line.shown;
    timers[0] = left;
    // During the training's bonus count its read-out stands on the line after the message.
    if (bonus_countdown_active) gate_updatebonuspoints();
    calcframerate = calc;
}

bool VekReplaySession_Begin(void)
{
    SessionState* s = static_cast<SessionState*>(ravik_task_push(&kSessionOps));
    if (!s) return false;
    memset(s, 0, sizeof *s);
    const RavikTaskResult r = session_step(s);
    if (r == RAVIK_TASK_DONE) ravik_task_pop();
    return true;
}

int32_t VekReplaySession_Phase(void) { return s_session ? (int32_t)s_session->phase : -1; }
