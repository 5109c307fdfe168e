#include "game/frontend/support/frontend_harness.h"

#include "services/vek_profile.h"
#include "app/vek_ravik_adapter.h"
#include "app/vek_runtime.h"
#include "services/vek_snapshot.h"
#include "services/vek_storage.h"
#include "game/flight/vek_world.h"
#include "game/frontend/campaign.h"
#include "game/frontend/computer.h"
#include "game/frontend/foption.h"
#include "game/frontend/filmview.h"
#include "game/frontend/armship.h"
#include "game/frontend/brief.h"
#include "game/frontend/talk.h"
#include "game/frontend/map.h"
#include "game/frontend/player.h"
#include "ravik/xsound.h"
#include "game/frontend/pilot.h"
#include "game/frontend/support/briefing_data.h"
#include "game/frontend/input_words.h"
#include "game/frontend/mainmenu.h"
#include "game/frontend/play1.h"
#include "game/frontend/register.h"
#include "game/frontend/support/room_data.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/soundext.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/support/opening_data.h"
#include "game/frontend/tourdesk.h"
#include "game/frontend/train.h"
#include "game/frontend/blueprnt.h"
#include "game/frontend/bpflight.h"
#include "game/frontend/combat.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/vek_game_vek98.h"
#include "game/sound/gamesnd.h"
#include "platform/nimbra_vfs.h"
#include "ravik/ravik_host.h"
#include "ravik/ravik_task.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xdialog.h"
#include "ravik/xerror.h"
#include "ravik/xinpcall.h"
#include "ravik/xio.h"
#include "ravik/xpaint.h"
#include "ravik/xpal.h"
#include "ravik/xsurface.h"
#include "ravik/xvesa.h"
#include "ravik/xview.h"
#include "vek98/vek98_display.h"
#include "ravik/xviewadd.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

enum { kTickUs = 4000 };

// What a test room does: its colour, and at which view frame the harness hands it a key
// or a click (frame -1: the key waits before the room's first frame).
struct RoomScript {
    int16_t scene;
    uint8_t colour;
    int32_t input_frame;
    int32_t key;      // 0: a left click instead
    int16_t exit;     // the scene it leaves for
    bool save_prefs;  // change the music volume and save the preferences when leaving
};

// A key pressed in a scene once its view has shown `frame` frames; a picture taken then.
struct SceneFrame {
    int16_t scene;
    int32_t frame;
    int32_t key;  // pictures: unused
};

struct Scenario {
    const char* name;
    const RoomScript* rooms;
    int room_count;
    int16_t flight_outcome;
    int32_t flight_steps;
    int16_t start_scene;                     // the shell's first scene (0: scene 6)
    void (*script)(void);                    // scripted input after every tick, or null
    bool opening_data;  // the opening's films, title, logo and credits (opening_data.h)
    const SceneFrame* keys;
    int key_count;
    const SceneFrame* pictures;
    int picture_count;
    bool volumes;  // print the three volumes the sound system got
    void (*setup)(void) = nullptr;  // before the shell starts (the data is written), or null
    int16_t tour_exit = 0;          // a tour flight leads to this scene (0: the concourse)
    int8_t warhead = 0;             // the tour mission's warhead choice (a weapon choice when not 0)
    bool goals_met = false;         // the scripted flight achieves the officer's goal set
    int32_t score = 0;              // the scripted flight's score
    int32_t frames = 3000;          // ticks a run takes when none are given: the walk ends within them
};

void register_ace_script(void);
void concourse_walk_script(void);
void walk_script(void);
void brief_launch_setup(void);
void brief_launch_script(void);
void talk_debrief_script(void);
void combat_map_setup(void);
void combat_map_script(void);
void tour_desk_script(void);
void computer_script(void);
void training_room_script(void);
void blueprint_room_script(void);
void combat_room_script(void);

// The shell walk: a film scene that leaves on Enter, a concourse that leaves on Space
// for a training flight (after an Escape the options computer answers), the map room
// the flight leads to (an Escape at view time 0, then a click) and an unknown scene.
const RoomScript kWalkRooms[] = {
    {6, 40, 3, 13, 110, false},
    {110, 80, 4, 32, 2, true},
    {123, 120, 3, 0, 1, false},
};
// The concourse walk: over the tour desk's door, into the film room and out with its
// cancel button, back in through the registration door (scene 101), where "BOB" is
// typed and Enter leaves for the concourse again.
// Registration: with no pilot files, "ACE" is typed and Enter leaves through the door
// (every keystroke put the pointer over it); a picture of the pilot panel at its frame
// 30; then the pointer goes over the tour desk's door in the concourse.
//
// The opening from the logo film to pilot registration (a test room that ends the run),
// played through, and again left early with Space and Enter.
const RoomScript kOpeningRooms[] = {{100, 60, 3, 13, 1, false}};
const SceneFrame kOpeningPictures[] = {{8, 400, 0}, {80, 300, 0}, {90, 110, 0}};
const SceneFrame kOpeningKeys[] = {{6, 2, ' '}, {8, 10, ' '}, {10, 2, ' '}, {20, 2, 13}};
const SceneFrame kOpeningKeyPictures[] = {{8, 9, 0}, {10, 2, 0}};
// Tour desk: from the concourse's door 2, the next battle twice and back twice, pictures
// of the galaxy panel at its clocks 36 and 60, then the right door into the briefing
// (a test room here).
const RoomScript kBriefingRoom[] = {{180, 60, -1, 0, 0, false}};
// Computer: Escape in the concourse, preferences changed by clicks, a picture of the
// page, Escape again closes it ("done") and saves the preferences.
// Training room: through the concourse's training door (scene 120's film is absent), the
// next level twice, the monitor clicked on to the course flight, a picture of it, then
// the helmet: flight 2 and the map room (a test room that ends the run).
const RoomScript kTrainingRooms[] = {{123, 120, 3, 0, 1, false}};
const Scenario kScenarios[] = {
    {"shell-walk", kWalkRooms, 3, 1, 6, 6, walk_script, false, nullptr, 0, nullptr, 0, false},
    {"register-ace", nullptr, 0, 1, 6, 100, register_ace_script, false, nullptr, 0, nullptr, 0, false},
    {"concourse-walk", nullptr, 0, 1, 6, 110, concourse_walk_script, false, nullptr, 0, nullptr, 0, false},
    // Played through, the opening's films take about 22100 ticks.
    {"opening", kOpeningRooms, 1, 0, 0, 6, nullptr, true, nullptr, 0, kOpeningPictures, 3, false, nullptr, 0, 0, false, 0,
     25000},
    {"opening-keys", kOpeningRooms, 1, 0, 0, 6, nullptr, true, kOpeningKeys, 4, kOpeningKeyPictures, 2, false},
    {"tour-desk", kBriefingRoom, 1, 1, 6, 110, tour_desk_script, false, nullptr, 0, nullptr, 0, false},
    {"computer", nullptr, 0, 1, 6, 110, computer_script, false, nullptr, 0, nullptr, 0, true},
    // A pilot in the first tour battle: the concourse's tour door, the briefing's launch,
    // a flight that ends with outcome 3 and its goals not met, the debriefing.
    {"brief-launch", nullptr, 0, 3, 6, 110, brief_launch_script, false, nullptr, 0, nullptr, 0, false,
     brief_launch_setup, 190},
    // The same with a warhead choice: the launch leads to the arm-ship room, where the
    // next warhead is chosen before the launch.
    {"brief-arm", nullptr, 0, 3, 6, 110, brief_launch_script, false, nullptr, 0, nullptr, 0, false,
     brief_launch_setup, 190, 2},
    // A successful tour mission whose queue ends in the officer's debriefing talk: the
    // report at page 0, a question answered with its voice, leave to the debriefing.
    {"talk-debrief", nullptr, 0, 3, 6, 110, talk_debrief_script, false, nullptr, 0, nullptr, 0, false,
     brief_launch_setup, 191, 0, true},
    // The combat-chamber map before a flight of the first craft, the flight with its goals
    // met and a score, the map room after it with the report, leave to the chamber.
    {"combat-map", nullptr, 0, 3, 6, 133, combat_map_script, false, nullptr, 0, nullptr, 0, false,
     combat_map_setup, 0, 0, true, 4321},
    {"training-room", kTrainingRooms, 1, 1, 6, 110, training_room_script, false, nullptr, 0, nullptr, 0, false},
    // Blueprint room: through the concourse's blueprint door, the craft tilted up twice,
    // a picture of the room, then out through its door to the concourse.
    {"blueprint-room", nullptr, 0, 1, 6, 110, blueprint_room_script, false, nullptr, 0, nullptr, 0, false},
    // Combat chamber: through the concourse's combat door, the monitor clicked on to a
    // combat flight with its caption, a picture of it, then out through the room's door.
    {"combat-room", nullptr, 0, 1, 6, 110, combat_room_script, false, nullptr, 0, nullptr, 0, false},
};

struct Run {
    const Scenario* scenario = nullptr;
    FakeHost* host = nullptr;
    std::vector<uint8_t> platform_surface;
    FrontendScenarioResult* result = nullptr;
    const RoomScript* room = nullptr;  // the open test room
    int32_t escape_frame = -1;         // the concourse's extra Escape
    int32_t release_frame = -1;        // a click is released at this view frame
    bool vek98 = false;
    fs::path out;
    int32_t script_step = 0;           // where a scripted walk has got to
    int32_t script_wait = 0;           // ticks before the scripted walk goes on
    int32_t release_in = -1;           // ticks until a scripted click lets go
    int32_t tick = 0;                  // harness ticks run so far
    int32_t wait_until = 0;            // a scripted walk waits for this tick
    std::vector<uint8_t> noted;        // user files a walk noted on its way (hashed)
    int32_t walk_end = 0;              // the tick the walk had done all it does (0: not yet)
};
Run* s_run = nullptr;

// A scripted walk has done its last step (a walk that ends the shell ends with it).
void walk_ends(void)
{
    if (s_run->walk_end == 0) s_run->walk_end = s_run->tick;
}

// ---- The host ----

void platform_lock(void* ctx)
{
    (void)ctx;
    xvesa_Set_Video_Buffer(s_run->platform_surface.data());
}

bool install_host(Run* run, bool vek98)
{
    RavikHost table = run->host->table();
    VekTestHost_UseStorageFiles(&table);
    if (vek98) {
        // The VEK98 rooms draw into the host's picture: the VEK98 display is headless,
        // without surfaces by design.
        Vek98Display_SetHeadless(true);
        table.video_lock = platform_lock;
        run->platform_surface.assign(640 * 480, 0);
        xvesa_Set_Platform_Pitch(640);
        xvesa_Set_Video_Buffer(run->platform_surface.data());
    }
    return ravik_set_host(&table);
}

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return (bool)f;
}

// ---- Test rooms ----

void queue_input(const RoomScript* room)
{
    if (room->key != 0) {
        s_run->host->keys.push_back(room->key);
    } else {
        s_run->host->mouse_buttons = XIO_BUTTON_LEFT;
        s_run->release_frame = 0;
    }
}

void leave_room(const RoomScript* room)
{
    (void)xio_Get_Key();
    if (room->save_prefs) {
        options_gbl.word[VEK_OPT_MUSIC_VOL] = 9;
        (void)shellext_Save_Preferences();
    }
    xerror_Set_Ravik_Exit(room->exit);
}

void room_update(uint32_t frame)
{
    const RoomScript* room = s_run->room;
    if (!room) return;
    RavikRect all;
    xcanvas_Get_Drawing_Canvas_Bounds(&all);
    (void)xpaint_Paint_Clipped_Rect(&all, room->colour);
    RavikRect bar;
    int16_t x = int16_t((frame * 12) % 280);
    xrect_Set_Rect(&bar, x, 80, int16_t(x + 40), 120);
    (void)xpaint_Paint_Clipped_Rect(&bar, int16_t(room->colour + 30));

    if (s_run->release_frame >= 0 && (int32_t)frame > s_run->release_frame) {
        s_run->host->mouse_buttons = 0;
        s_run->release_frame = -1;
    }
    if ((int32_t)frame == s_run->escape_frame) s_run->host->keys.push_back(XIO_KEY_ESCAPE);
    if ((int32_t)frame == room->input_frame) {
        queue_input(room);
        if (room->key == 0) s_run->release_frame = (int32_t)frame;
    }
    if (shellext_Is_Scene_Exit(0) == 1) leave_room(room);
}

RavikTaskResult test_room_step(void* state)
{
    VekRoomTaskState* room = (VekRoomTaskState*)state;
    if (!room->started) {
        room->started = 1;
        // The room's picture comes with the shared palette (the shell blacks the
        // screen palette after a flight).
        if (room->head && room->head->palette) xpal_Set_Screen_Palette(room->head->palette);
        xview_Disable_All_View_Erase();
        xview_Set_View_Update_Function(room_update);
        // The map room gets its Escape before its first frame: view time 0.
        if (s_run->room && s_run->room->scene == 123) s_run->host->keys.push_back(XIO_KEY_ESCAPE);
        s_run->escape_frame = s_run->room && s_run->room->scene == 110 ? 2 : -1;
        if (!xviewadd_Push_Handle_View_Task()) xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE);
        return RAVIK_TASK_AGAIN;
    }
    xview_Enable_All_View_Erase();
    xview_Clear_View_Update_Function();
    if (xcursor_Is_Cursor_Visible()) xcursor_Hide_Cursor();
    s_run->room = nullptr;
    return RAVIK_TASK_DONE;
}
const RavikTaskOps kTestRoomOps = {test_room_step, nullptr, nullptr, nullptr};

void* test_room_begin(VekShellHead* head)
{
    const Scenario* sc = s_run->scenario;
    const RoomScript* script = nullptr;
    for (int i = 0; i < sc->room_count; i++) {
        if (sc->rooms[i].scene == head->scene_to_run) script = &sc->rooms[i];
    }
    if (!script) return nullptr;
    VekRoomTaskState* room = (VekRoomTaskState*)ravik_task_push(&kTestRoomOps);
    if (!room) return nullptr;
    room->head = head;
    s_run->room = script;
    return room;
}

// ---- The scripted flight ----

RavikTaskResult fake_flight_step(void* state)
{
    int32_t* steps = (int32_t*)state;
    if (++*steps < s_run->scenario->flight_steps) return RAVIK_TASK_WAITING;
    mission.outcome = (uint8_t)s_run->scenario->flight_outcome;
    mission.end_state = 1;
    if (s_run->scenario->goals_met) mission.goal_set_state[0] = 1;
    if (s_run->scenario->score) mission.score = s_run->scenario->score;
    return RAVIK_TASK_DONE;
}
const RavikTaskOps kFakeFlightOps = {fake_flight_step, nullptr, nullptr, nullptr};

void* fake_flight_begin(int32_t replay)
{
    (void)replay;
    return ravik_task_push(&kFakeFlightOps);
}

int16_t fake_mission_exit(int16_t scene, int16_t outcome)
{
    // A tour flight goes back through the campaign's own exit (the pilot is reloaded).
    if (scene == 4 && s_run->scenario->tour_exit) return shipext_Mission_Exit(scene, outcome);
    switch (scene) {
    case 2: return 123;
    case 3: return 134;
    default: return 110;
    }
}
int16_t fake_next_cutscene(void) { return s_run->scenario->tour_exit ? s_run->scenario->tour_exit : 110; }
int16_t fake_outcome(void) { return mission.outcome; }
const VekShellFlightOps kFakeFlight = {fake_flight_begin, fake_mission_exit, fake_next_cutscene, fake_outcome};

// ---- Recording the scenes ----

void record_scene(int16_t scene)
{
    char line[32];
    snprintf(line, sizeof(line), "scene %d", (int)scene);
    s_run->result->lines.push_back(line);
    shellext_Open_Ravik_Scene(scene);
}
const VekShellLibraryOps kRecordingLibrary = {shellext_Open_Ravik, shellext_Close_Ravik, record_scene,
                                              shellext_Close_Ravik_Scene};

// ---- The picture and the hash ----

struct Canvas {
    int16_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;  // 256 6-bit triples
};

// The bitmap the library draws into now: on VEK98 a room may run on the 320x200 set
// while the 640x480 screen still holds an older frame.
const RavikBitmap* drawn_bitmap(void)
{
    if (!shellext_Is_Open()) return nullptr;
    const RavikBitmap* bm = xsurface_Get_Active_Render_Bitmap();
    if (!bm) bm = &screen_bm_gbl;
    return bm->pixels && bm->width > 0 && bm->height > 0 ? bm : nullptr;
}

bool grab_canvas(Canvas* c)
{
    const RavikBitmap* bm = drawn_bitmap();
    if (!bm) return false;
    c->width = bm->width;
    c->height = bm->height;
    const uint8_t* px = bm->pixels + bm->offset;
    c->pixels.assign(px, px + (size_t)c->width * (size_t)c->height);
    const uint8_t* pal = xsurface_Get_Effective_Palette();
    c->palette.assign(pal, pal + 768);
    return true;
}

void fnv(uint64_t* h, const void* data, size_t size)
{
    const uint8_t* p = (const uint8_t*)data;
    for (size_t i = 0; i < size; i++) {
        *h ^= p[i];
        *h *= 1099511628211ull;
    }
}

bool write_png(const fs::path& path, const Canvas& c)
{
    if (c.pixels.empty()) return false;
    return ClassicWritePng(path.string(), c.pixels.data(), c.width, c.height, c.width, c.palette.data());
}

// ---- Scripted walks through the real rooms ----

void write_named_png(const char* what)
{
    Canvas c;
    if (!grab_canvas(&c)) return;
    char name[96];
    snprintf(name, sizeof(name), "%s_%s.png", s_run->scenario->name, what);
    if (write_png(s_run->out / name, c)) s_run->result->pngs.push_back((s_run->out / name).string());
}

// A scripted click: the pointer to (x, y) and the left button down for 40 ticks.
void script_click(int16_t x, int16_t y)
{
    xio_Set_Mouse_Position(x, y);
    s_run->host->mouse_buttons = XIO_BUTTON_LEFT;
    s_run->release_in = 40;
}

// Lets a scripted click go and counts down the walk's wait; true while it waits.
bool script_busy(void)
{
    Run* run = s_run;
    if (run->release_in >= 0 && run->release_in-- == 0) run->host->mouse_buttons = 0;
    if (run->script_wait > 0) {
        run->script_wait--;
        return true;
    }
    return run->release_in >= 0;
}

void concourse_walk_script(void)
{
    static const int32_t kKeys[] = {'b', 'o', 'b', XIO_KEY_ENTER};
    Run* run = s_run;
    if (script_busy()) return;
    const MainMenuLayout* layout = mainmenu_Layout();
    auto door_x = [&](int d) { return (int16_t)((layout->rect[d][0] + layout->rect[d][2]) / 2); };
    auto door_y = [&](int d) { return (int16_t)((layout->rect[d][1] + layout->rect[d][3]) / 2); };
    int16_t scene = shellext_Get_Cur_Scene();
    int32_t t = xview_Get_View_Time();
    int32_t& step = run->script_step;
    switch (step) {
    case 0:  // the concourse: over the tour desk's door, then into the film room
        if (scene == 110 && t >= 3 && layout) {
            xio_Set_Mouse_Position(door_x(2), door_y(2));
            run->script_wait = 200;
            step++;
        }
        break;
    case 1:
        if (!layout) break;
        write_named_png("concourse");
        script_click(door_x(layout->film_door), door_y(layout->film_door));
        step++;
        break;
    case 2:  // the film room's dialog: cancel
        if (scene == 140 && xdialog_Is_Active_Dialog() && filmview_Cancel_Input()) {
            RavikRect frame, clip;
            xinpcall_Get_Input_Parent_Frame(nullptr, nullptr, &frame, &clip);
            if (xinpcall_Find_Input_Frame(file_context.dialog, filmview_Cancel_Input(), &frame, &clip)) {
                run->script_wait = 100;
                write_named_png("filmroom");
                script_click((int16_t)((frame.left + frame.right) / 2), (int16_t)((frame.top + frame.bottom) / 2));
                step++;
            }
        }
        break;
    case 3:  // the concourse again: the registration door
        if (scene == 110 && t >= 3 && layout) {
            script_click(door_x(5), door_y(5));
            step++;
        }
        break;
    default:  // the desk: "BOB" and Enter, then the concourse again
        if (step == 8 && scene == 110) walk_ends();
        if (scene == 101 && t >= 4 && step - 4 < 4) {
            run->host->keys.push_back(kKeys[step - 4]);
            run->script_wait = 60;
            step++;
        }
        break;
    }
}

void register_ace_script(void)
{
    static const int32_t kKeys[] = {'a', 'C', 'e'};
    Run* run = s_run;
    int16_t scene = shellext_Get_Cur_Scene();
    int32_t t = xview_Get_View_Time();
    int32_t& step = run->script_step;
    if (scene == 100 && step < 3 && t >= 4 + 2 * step) {
        run->host->keys.push_back(kKeys[step]);
        step++;
    } else if (scene == 100 && step == 3 && register_room.pilot_info &&
               VekInput_Word2(register_room.pilot_info) == 30) {
        write_named_png("panel");
        run->host->keys.push_back(XIO_KEY_ENTER);
        step++;
    } else if (scene == 110 && step == 4 && t >= 3) {
        // Over the tour desk's door.
        xio_Set_Mouse_Position(run->vek98 ? 200 : 100, run->vek98 ? 180 : 75);
        step++;
    } else if (scene == 110 && step == 5 && t >= 12) {
        write_named_png("concourse");
        step++;
        walk_ends();
    }
}

bool due(void) { return s_run->tick >= s_run->wait_until; }

// The next step of a scripted walk after `ticks` harness ticks.
void next_after(int32_t ticks)
{
    s_run->wait_until = s_run->tick + ticks;
    s_run->script_step++;
}

// A press of the left button at (x, y), or its release: held for a whole view frame.
void press_at(int16_t x, int16_t y)
{
    xio_Set_Mouse_Position(x, y);
    s_run->host->mouse_buttons = XIO_BUTTON_LEFT;
    next_after(30);
}
void release(void)
{
    s_run->host->mouse_buttons = 0;
    next_after(30);
}

// The shell walk's Escape opens the options computer over the concourse; a second one
// closes it as its done button does.
void walk_script(void)
{
    if (!xdialog_Is_Active_Dialog() || s_run->script_step > 1) return;
    if (s_run->script_step == 0) {
        next_after(40);
    } else if (due()) {
        s_run->host->keys.push_back(XIO_KEY_ESCAPE);
        s_run->script_step++;
    }
}

void tour_desk_script(void)
{
    Run* run = s_run;
    bool v98 = run->vek98;
    int16_t scene = shellext_Get_Cur_Scene();
    int32_t step = run->script_step;
    if (!due()) return;
    const int16_t door2[2] = {int16_t(v98 ? 210 : 105), int16_t(v98 ? 186 : 77)};
    const int16_t next[2] = {int16_t(v98 ? 322 : 155), int16_t(v98 ? 417 : 148)};
    const int16_t last[2] = {int16_t(v98 ? 322 : 155), int16_t(v98 ? 451 : 180)};
    const int16_t right[2] = {int16_t(v98 ? 595 : 303), int16_t(v98 ? 224 : 92)};
    if (step == 0) {
        if (scene == 110 && xview_Get_View_Time() >= 3) press_at(door2[0], door2[1]);
    } else if (step == 1 || step == 3 || step == 5 || step == 7 || step == 9 || step == 13) {
        release();
    } else if (step == 2) {
        if (scene == 160 && xview_Get_View_Time() >= 3) press_at(next[0], next[1]);
    } else if (step == 4) {
        press_at(next[0], next[1]);
    } else if (step == 6 || step == 8) {
        press_at(last[0], last[1]);
    } else if (step == 10 && tour_time == 36) {
        write_named_png("panel36");
        run->script_step++;
    } else if (step == 11 && tour_time == 60) {
        write_named_png("panel60");
        run->script_step++;
    } else if (step == 12) {
        press_at(right[0], right[1]);
    } else if (step == 14 && scene == 180) {
        walk_ends();
    }
}

void computer_script(void)
{
    Run* run = s_run;
    bool v98 = run->vek98;
    int32_t step = run->script_step;
    if (!due()) return;
    // Music switched off (the switch's right half), the effects gauge to 9, the
    // difficulty's right third, transitions off.
    const int16_t clicks[4][2] = {
        {int16_t(v98 ? 360 : 180), int16_t(v98 ? 80 : 32)},
        {int16_t(v98 ? 467 : 233), int16_t(v98 ? 111 : 47)},
        {int16_t(v98 ? 500 : 250), int16_t(v98 ? 204 : 107)},
        {int16_t(v98 ? 510 : 240), int16_t(v98 ? 173 : 92)},
    };
    if (step == 0) {
        if (shellext_Get_Cur_Scene() == 110 && xview_Get_View_Time() >= 3) {
            run->host->keys.push_back(XIO_KEY_ESCAPE);
            next_after(40);
        }
    } else if (step >= 1 && step <= 8) {
        if (!xdialog_Is_Active_Dialog()) return;
        if (step % 2 == 1) {
            press_at(clicks[(step - 1) / 2][0], clicks[(step - 1) / 2][1]);
        } else {
            release();
        }
    } else if (step == 9) {
        write_named_png("prefs");
        run->host->keys.push_back(XIO_KEY_ESCAPE);
        next_after(40);
    } else if (step == 10 && !xdialog_Is_Active_Dialog()) {
        walk_ends();
    }
}

void training_room_script(void)
{
    Run* run = s_run;
    bool v98 = run->vek98;
    int16_t scene = shellext_Get_Cur_Scene();
    int32_t step = run->script_step;
    if (!due()) return;
    const MainMenuLayout* layout = v98 ? &mainmenu_layout_vek98 : &mainmenu_layout_vek95;
    int door = 0;
    for (int d = 0; d < MAINMENU_DOORS; d++)
        if (layout->exit[d] == 120) door = d;
    const int16_t* r = layout->rect[door];
    const int16_t level[2] = {int16_t(v98 ? 430 : 227), int16_t(v98 ? 460 : 162)};
    const int16_t monitor[2] = {int16_t(v98 ? 320 : 158), int16_t(v98 ? 170 : 60)};
    const int16_t helmet[2] = {int16_t(v98 ? 232 : 221), int16_t(v98 ? 464 : 192)};
    if (step == 0) {
        if (scene == 110 && xview_Get_View_Time() >= 3) press_at((int16_t)((r[0] + r[2]) / 2), (int16_t)((r[1] + r[3]) / 2));
    } else if (step % 2 == 1 && step < 13) {
        release();
    } else if (step == 2) {
        if (scene == 121 && xview_Get_View_Time() >= 3) press_at(level[0], level[1]);
    } else if (step == 4) {
        press_at(level[0], level[1]);
    } else if (step == 6 || step == 8) {
        press_at(monitor[0], monitor[1]);
    } else if (step == 10) {
        if (train_mode == 2 && train_time >= 400) {
            write_named_png("monitor");
            press_at(helmet[0], helmet[1]);
        }
    } else if (step == 12) {
        run->script_step++;
    }
}

void blueprint_room_script(void)
{
    Run* run = s_run;
    bool v98 = run->vek98;
    int16_t scene = shellext_Get_Cur_Scene();
    int32_t step = run->script_step;
    if (!due()) return;
    const MainMenuLayout* layout = v98 ? &mainmenu_layout_vek98 : &mainmenu_layout_vek95;
    int door = 0;
    for (int d = 0; d < MAINMENU_DOORS; d++)
        if (layout->exit[d] == 150) door = d;
    const int16_t* r = layout->rect[door];
    const int16_t tilt[2] = {int16_t(v98 ? 229 : 77), int16_t(v98 ? 400 : 171)};
    const int16_t exit[2] = {int16_t(v98 ? 80 : 40), int16_t(v98 ? 180 : 70)};
    if (step == 0) {
        if (scene == 110 && xview_Get_View_Time() >= 3) press_at((int16_t)((r[0] + r[2]) / 2), (int16_t)((r[1] + r[3]) / 2));
    } else if (step % 2 == 1 && step < 9) {
        release();
    } else if (step == 2) {
        if (scene == 150 && xview_Get_View_Time() >= 3) press_at(tilt[0], tilt[1]);
    } else if (step == 4) {
        press_at(tilt[0], tilt[1]);
    } else if (step == 6) {
        if (xview_Get_View_Time() >= 40) {
            write_named_png("room");
            press_at(exit[0], exit[1]);
        }
    } else if (step == 8) {
        run->script_step++;
    } else if (step == 9 && scene == 110) {
        walk_ends();
    }
}

void combat_room_script(void)
{
    Run* run = s_run;
    bool v98 = run->vek98;
    int16_t scene = shellext_Get_Cur_Scene();
    int32_t step = run->script_step;
    if (!due()) return;
    const MainMenuLayout* layout = v98 ? &mainmenu_layout_vek98 : &mainmenu_layout_vek95;
    int door = 0;
    for (int d = 0; d < MAINMENU_DOORS; d++)
        if (layout->exit[d] == 130) door = d;
    const int16_t* r = layout->rect[door];
    const int16_t monitor[2] = {int16_t(v98 ? 320 : 160), int16_t(v98 ? 140 : 58)};
    const int16_t exit[2] = {int16_t(v98 ? 36 : 24), int16_t(v98 ? 436 : 188)};
    if (step == 0) {
        if (scene == 110 && xview_Get_View_Time() >= 3) press_at((int16_t)((r[0] + r[2]) / 2), (int16_t)((r[1] + r[3]) / 2));
    } else if (step % 2 == 1 && step < 9) {
        release();
    } else if (step == 2) {
        if (scene == 131 && xview_Get_View_Time() >= 3) press_at(monitor[0], monitor[1]);
    } else if (step == 4) {
        press_at(monitor[0], monitor[1]);
    } else if (step == 6) {
        if (combat_mode == 2 && combat_time >= 440) {
            write_named_png("monitor");
            press_at(exit[0], exit[1]);
        }
    } else if (step == 8) {
        run->script_step++;
    } else if (step == 9 && scene == 110) {
        walk_ends();
    }
}

// The pilot, the campaign and the rooms' records start empty in every run.
void reset_game_state(void)
{
    VekPilot_Reset();
    VekCampaign_Reset();
    tourdesk_Reset();
    computer_Reset();
    // A walk that ends in a room with a craft preview leaves its flight engine open.
    bpflight_Close_Flight_Engine();
    train_Reset();
    blueprnt_Reset();
    combat_Reset();
    deepspacecolor = 0;  // the previews draw over the flight's empty-space colour
}

// The pilot of the brief-launch walk: a new pilot in battle 1's first mission.
void brief_launch_setup(void)
{
    shipext_Init_Pilot();
    pilot_record.battle_status[0] = VEK_BATTLE_IN_PROGRESS;
    (void)shipext_Save_Pilot_Data("ACE");
    (void)shipext_Load_Pilot("ACE");
}

// The combat pilot: a new pilot in the first combat craft, its mission "m1".
void combat_map_setup(void)
{
    shipext_Init_Pilot();
    pilot_record.combat_slot = 0;
    (void)shipext_Save_Pilot_Data("ACE");
    (void)shipext_Load_Pilot("ACE");
    shipext_Set_Mission_Name("m1");
}

// The map room before the flight (button 4 flies), after it (the report; button 5
// leaves for the chamber).
void combat_map_script(void)
{
    Run* run = s_run;
    if (script_busy()) return;
    int16_t scene = shellext_Get_Cur_Scene();
    int32_t t = xview_Get_View_Time();
    auto click = [](RavikInput* b) {
        script_click((int16_t)((b->frame.left + b->frame.right) / 2), (int16_t)((b->frame.top + b->frame.bottom) / 2));
    };
    char line[96];
    if (run->script_step == 0 && scene == 133 && t >= 8 && map_Button(4)) {
        write_named_png("map");
        click(map_Button(4));
        run->script_step++;
    } else if (run->script_step == 2 && scene == 132) {
        walk_ends();
    } else if (run->script_step == 1 && scene == 134 && t >= 8 && map_Button(5)) {
        write_named_png("report");
        snprintf(line, sizeof(line), "mode %d entry %d of %d page %d of %d", (int)map_Talk_Mode(),
                 (int)cur_talk_question, (int)num_talk_questions, (int)cur_talk_paragraph, (int)num_talk_paragraphs);
        run->result->lines.push_back(line);
        click(map_Button(5));
        run->script_step++;
    }
}

// The officer's debriefing talk after a successful tour mission: the report as it
// opens, a click on the first question (its answer and voice), then the leave entry.
void talk_debrief_script(void)
{
    Run* run = s_run;
    int16_t scene = shellext_Get_Cur_Scene();
    if (run->script_step < 2) {
        brief_launch_script();
        return;
    }
    if (script_busy()) return;
    int32_t t = xview_Get_View_Time();
    RavikInput* list = talk_List_Input();
    char line[96];
    if (run->script_step == 2 && scene == 191 && list && t >= 8) {
        write_named_png("report");
        snprintf(line, sizeof(line), "report entry %d of %d page %d of %d", (int)cur_talk_question,
                 (int)num_talk_questions, (int)cur_talk_paragraph, (int)num_talk_paragraphs);
        run->result->lines.push_back(line);
        script_click((int16_t)((list->frame.left + list->frame.right) / 2), (int16_t)(list->frame.top + 5));
        run->script_wait = 60;
        run->script_step++;
    } else if (run->script_step == 3 && scene == 191 && list) {
        write_named_png("answer");
        snprintf(line, sizeof(line), "answer %d page %d speech %d", (int)cur_talk_question, (int)cur_talk_paragraph,
                 talk_speech_sound ? (int)talk_speech_sound->data_size : -1);
        run->result->lines.push_back(line);
        script_click((int16_t)((list->frame.left + list->frame.right) / 2),
                     (int16_t)(list->frame.top + 10 * num_talk_questions + 5));
        run->script_step++;
    } else if (run->script_step == 4 && scene == 190 && t >= 8) {
        write_named_png("debriefing");
        run->script_step++;
        walk_ends();
    }
}

void brief_launch_script(void)
{
    Run* run = s_run;
    if (script_busy()) return;
    int16_t scene = shellext_Get_Cur_Scene();
    int32_t t = xview_Get_View_Time();
    int32_t& step = run->script_step;
    auto centre = [](const RavikRect& r, int16_t* x, int16_t* y) {
        *x = (int16_t)((r.left + r.right) / 2);
        *y = (int16_t)((r.top + r.bottom) / 2);
    };
    int16_t x = 0, y = 0;
    if (step == 0 && scene == 110 && t >= 3 && mainmenu_Door_Input(0)) {
        centre(mainmenu_Door_Input(0)->frame, &x, &y);
        script_click(x, y);
        step++;
    } else if (step == 1 && scene == 180 && t >= 12 && brief_Hotspot(1)) {
        write_named_png("briefing");
        centre(brief_Hotspot(1)->frame, &x, &y);
        script_click(x, y);
        step++;
    } else if (step == 2 && scene == 275 && t >= 6 && armship_Button(4)) {
        write_named_png("armship");
        centre(armship_Button(4)->frame, &x, &y);  // the next warhead
        script_click(x, y);
        run->script_wait = 80;  // the button is let go before the next click
        step = 10;
    } else if (step == 10 && scene == 275 && armship_Button(5)) {
        centre(armship_Button(5)->frame, &x, &y);  // launch
        script_click(x, y);
        step = 11;
    } else if ((step == 2 || step == 11) && scene == 190 && t >= 8) {
        write_named_png("debriefing");
        if (step == 11) {
            char choice[48];
            snprintf(choice, sizeof(choice), "warhead %d", (int)mission.warhead_choice);
            run->result->lines.push_back(choice);
            run->noted.push_back(mission.warhead_choice);
        }
        // The temporary pilot the launch wrote (the shell's end removes it).
        std::ifstream in(run->out / "store" / "user2" / "__temp__.qrd", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char line[96];
        snprintf(line, sizeof(line), "file user2/__temp__.qrd %d in scene 190", (int)bytes.size());
        run->result->lines.push_back(line);
        run->noted.insert(run->noted.end(), bytes.begin(), bytes.end());
        step++;
        walk_ends();
    }
}

void clean_up(NimbraVfs* vfs)
{
    ravik_task_clear_all();
    soundext_Set_Ops(nullptr);
    reset_game_state();
    // A room's craft preview left open by a walk that ended inside it (the task stack
    // is cleared without its scene closing), then the flight renderer's pictures and
    // tables of the previews: the screen they point into goes with the classic library
    // below.
    bpflight_Close_Flight_Engine();
    rtsvga2_reset();
    logbuf2_reset();
    g_inversePaletteTable = nullptr;
    VekShell_Reset();
    shellext_Default_Preferences();
    xerror_Clear_Ravik_Error();
    xerror_Clear_Ravik_Exit();
    xvesa_Destroy_VESA_Module();
    xpal_Destroy_Palette_Module();
    ravik_clear_host();
    Vek98Display_SetHeadless(false);
    VekStorage_Shutdown();
    if (vfs) NimbraVfs_Destroy(vfs);
    VekProfile_SetFrontend(0);
    VekSnapshot_Reset();
    VekPlay1_Reset();
    memset(&mission, 0, sizeof(mission));
}

// An empty task stack, no pilot, default preferences and the shell with the recording
// library calls and the scripted flight.
void fresh_shell(void)
{
    ravik_task_clear_all();
    reset_game_state();
    VekShell_Reset();
    shellext_Default_Preferences();
    xerror_Clear_Ravik_Error();
    xerror_Clear_Ravik_Exit();
    VekShell_SetLibraryOps(&kRecordingLibrary);
    VekShell_SetFlightOps(&kFakeFlight);
}

// The store's folders as game storage for the edition ("res" holds the shipped files);
// the world starts the same way on every run. Null when the store cannot be opened.
NimbraVfs* open_storage(const fs::path& store, bool vek98)
{
    std::string data = (store / "data").string(), user = (store / "user").string(), user2 = (store / "user2").string();
    std::string res = (store / "res").string();
    NimbraVfsDesc desc = {"Org", "App", data.c_str(), res.c_str(), user.c_str(), user2.c_str()};
    NimbraVfs* vfs = NimbraVfs_Create(&desc);
    if (!vfs) return nullptr;
    VekRuntimeConfig config{};
    config.app_vfs = vfs;
    config.frontend_edition = vek98 ? 1 : 0;
    config.flight_edition = config.frontend_edition;
    (vek98 ? config.vek98_vfs : config.vek95_vfs) = vfs;
    VekStorage_Init(&config);
    VekProfile_SetFrontend(config.frontend_edition);
    memset(&mission, 0, sizeof(mission));
    srand(1);
    return vfs;
}

// The scene whose view is running and the frames it has shown; false between views.
bool scene_view(int16_t* scene, int32_t* frame)
{
    if (!sHead_gbl || !view_gbl || ravik_task_depth() < 3) return false;
    *scene = sHead_gbl->current_scene;
    *frame = view_gbl->frame_counter;
    return true;
}

} // namespace

std::vector<std::string> FrontendScenario_Names(void)
{
    std::vector<std::string> names;
    for (const Scenario& s : kScenarios) names.push_back(s.name);
    return names;
}

int32_t FrontendScenario_Frames(const std::string& name)
{
    for (const Scenario& s : kScenarios) {
        if (name == s.name) return s.frames;
    }
    return 0;
}

FrontendScenarioResult FrontendScenario_Run(const FrontendScenarioOptions& options)
{
    FrontendScenarioResult result;
    const Scenario* scenario = nullptr;
    for (const Scenario& s : kScenarios) {
        if (options.scenario == s.name) scenario = &s;
    }
    if (!scenario) {
        result.error = "unknown scenario " + options.scenario;
        return result;
    }
    // No shared default: the walk removes the store and reads it back, so a test names
    // a folder of its own (the tool names its default).
    if (options.out.empty()) {
        result.error = "no output folder";
        return result;
    }
    fs::path out = options.out;
    fs::path store = out / "store";
    std::error_code ec;
    fs::remove_all(store, ec);
    for (const char* sub : {"data", "user", "user2", "res"}) fs::create_directories(store / sub, ec);
    fs::path res = store / "data" / "resource";
    bool rooms_ok = write_file(res / "computer.rxa", RoomData_Computer(options.vek98)) &&
                    write_file(res / (options.vek98 ? "awardshr.rxa" : "awards.rxa"), RoomData_Awards(options.vek98));
    if (scenario->script && scenario->script != walk_script) {
        rooms_ok = rooms_ok &&
                   write_file(res / (options.vek98 ? "reg640.rxa" : "register.rxa"), RoomData_Register(options.vek98)) &&
                   write_file(res / "filmview.rxa", RoomData_FilmView(10)) &&
                   write_file(res / (options.vek98 ? "mm640.rxa" : "mainmenu.rxa"), RoomData_MainMenu(options.vek98));
    }
    if (scenario->setup) {
        std::vector<std::string> questions;
        if (scenario->goals_met) {
            questions.resize(15);
            questions[10] = "Why?\nBecause\n\x03\x02it\x02 worked";
            questions[11] = "\x04\x03Only on failure\nNo";
        }
        rooms_ok = rooms_ok && BriefingData_WriteBriefLaunch((store / "data").string(), options.vek98,
                                                             scenario->warhead, questions);
        if (scenario->goals_met) rooms_ok = rooms_ok && BriefingData_WriteTalk((store / "data").string());
        if (scenario->script == combat_map_script) rooms_ok = rooms_ok && BriefingData_WriteMap((store / "data").string());
    }
    if (scenario->opening_data) rooms_ok = rooms_ok && OpeningData_Write((store / "data").string(), (store / "res").string());
    if (scenario->script == training_room_script) {
        rooms_ok = rooms_ok && write_file(res / (options.vek98 ? "train640.rxa" : "train.rxa"), RoomData_Train(options.vek98)) &&
                   write_file(res / "matrix.rxa", RoomData_Matrix()) && write_file(res / "species.rxa", RoomData_Species());
        // The VEK98 preview's inverse palette: colour to index, every entry index 1.
        if (options.vek98)
            rooms_ok = rooms_ok && write_file(store / "data" / "Mission" / "TrainingRoom.inv", std::vector<uint8_t>(65536, 1));
    }
    if (scenario->script == blueprint_room_script) {
        rooms_ok = rooms_ok && write_file(res / "blueprnt.rxa", RoomData_Blueprint(options.vek98)) &&
                   write_file(res / "ship1.rxa", RoomData_Craft());
        if (options.vek98)
            rooms_ok = rooms_ok && write_file(store / "data" / "Mission" / "TechRoom.inv", std::vector<uint8_t>(65536, 1));
    }
    // The combat chamber, also where the combat map walk ends: it opens with its data.
    if (scenario->script == combat_room_script || scenario->script == combat_map_script) {
        rooms_ok = rooms_ok && write_file(res / "combat.rxa", RoomData_Combat(options.vek98)) &&
                   write_file(res / "train.rxa", RoomData_Train(false)) &&
                   write_file(res / "matrix.rxa", RoomData_CombatMatrix()) &&
                   write_file(res / "ship1.rxa", RoomData_Craft());
        if (options.vek98)
            rooms_ok = rooms_ok && write_file(store / "data" / "Mission" / "CombatChamber.inv", std::vector<uint8_t>(65536, 1));
    }
    if (scenario->script == tour_desk_script) {
        // Three battles; galaxy rectangles that do not divide evenly, the last one
        // reaching past the panel so that clipping shows.
        static const char* kRects[3] = {"13 7 71 29", "5 3 90 37", "40 10 180 60"};
        rooms_ok = rooms_ok && write_file(res / "tourdesk.rxa", RoomData_TourDesk(options.vek98));
        for (int32_t b = 0; b < 3 && rooms_ok; b++) {
            int16_t w = int16_t(options.vek98 ? 170 - 30 * b : 85 - 15 * b), h = int16_t(options.vek98 ? 90 : 45);
            rooms_ok = write_file(res / ("battle" + std::to_string(b + 1) + ".rxa"),
                                  RoomData_Battle(b, 3, kRects[b], w, h));
        }
    }
    if (!rooms_ok || !write_file(store / "data" / "resource" / "empire.rxa", RoomData_Empire(options.vek98))) {
        result.error = "cannot write the frontend data under " + store.string();
        return result;
    }

    NimbraVfs* vfs = open_storage(store, options.vek98);
    if (!vfs) {
        result.error = "cannot open the file store " + store.string();
        return result;
    }

    FakeHost host;
    Run run;
    run.scenario = scenario;
    run.host = &host;
    run.result = &result;
    run.vek98 = options.vek98;
    run.out = out;
    s_run = &run;
    if (!install_host(&run, options.vek98)) {
        s_run = nullptr;
        clean_up(vfs);
        result.error = "the fake host was refused";
        return result;
    }
    fresh_shell();
    if (scenario->setup) scenario->setup();
    for (const RoomScript* r = scenario->rooms; r < scenario->rooms + scenario->room_count; r++)
        VekShell_SetSceneBegin(r->scene, test_room_begin);

    (void)VekShell_Begin(scenario->start_scene ? scenario->start_scene : 6, 1);
    Canvas canvas;
    std::vector<bool> keys_done((size_t)scenario->key_count), pictures_done((size_t)scenario->picture_count);
    uint64_t pictures_hash = 14695981039346656037ull;  // the scenario's pictures, in order
    const int32_t frames = options.frames < 0 ? scenario->frames : options.frames;
    for (int32_t t = 0; t < frames; t++) {
        host.advance_us(kTickUs);
        if (options.before_tick) options.before_tick(t + 1);
        ravik_task_run_frame();
        if (options.after_tick) options.after_tick(t + 1);
        result.ticks = t + 1;
        run.tick = t + 1;
        bool open = grab_canvas(&canvas);
        int16_t scene = 0;
        int32_t frame = 0;
        if (scene_view(&scene, &frame)) {
            for (int i = 0; i < scenario->key_count; i++) {
                const SceneFrame& k = scenario->keys[i];
                if (keys_done[(size_t)i] || k.scene != scene || frame < k.frame) continue;
                host.keys.push_back(k.key);
                keys_done[(size_t)i] = true;
            }
            for (int i = 0; open && i < scenario->picture_count; i++) {
                const SceneFrame& p = scenario->pictures[i];
                if (pictures_done[(size_t)i] || p.scene != scene || frame < p.frame) continue;
                char name[96];
                snprintf(name, sizeof(name), "%s_scene%d_frame%d.png", scenario->name, (int)p.scene, (int)p.frame);
                if (write_png(out / name, canvas)) result.pngs.push_back((out / name).string());
                fnv(&pictures_hash, canvas.pixels.data(), canvas.pixels.size());
                fnv(&pictures_hash, canvas.palette.data(), canvas.palette.size());
                pictures_done[(size_t)i] = true;
            }
        }
        if (open && scenario->script) scenario->script();
        if (open && options.png_every > 0 && (t + 1) % options.png_every == 0) {
            char name[64];
            snprintf(name, sizeof(name), "%s_%05d.png", scenario->name, (int)(t + 1));
            if (write_png(out / name, canvas)) result.pngs.push_back((out / name).string());
        }
        if (ravik_task_stack_empty()) {
            result.shell_ended = true;
            walk_ends();
            break;
        }
    }
    char volumes[64];
    snprintf(volumes, sizeof(volumes), "volumes %d %d %d", hilevel_OzGetMusicVol(), hilevel_OzGetSfxVol(),
             hilevel_OzGetVoiceVol());
    result.walk_ended = run.walk_end;
    clean_up(vfs);
    s_run = nullptr;

    // The user files, in name order, and the hash over the canvas and them.
    uint64_t hash = 14695981039346656037ull;
    fnv(&hash, &canvas.width, sizeof(canvas.width));
    fnv(&hash, &canvas.height, sizeof(canvas.height));
    fnv(&hash, canvas.pixels.data(), canvas.pixels.size());
    fnv(&hash, canvas.palette.data(), canvas.palette.size());
    if (scenario->picture_count > 0) fnv(&hash, &pictures_hash, sizeof(pictures_hash));
    fnv(&hash, run.noted.data(), run.noted.size());
    std::vector<std::string> files;
    for (const char* root : {"user", "user2"}) {
        for (auto it = fs::recursive_directory_iterator(store / root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file()) files.push_back(fs::relative(it->path(), store).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        std::ifstream in(store / f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char line[300];
        snprintf(line, sizeof(line), "file %s %d", f.c_str(), (int)bytes.size());
        result.lines.push_back(line);
        fnv(&hash, f.data(), f.size());
        fnv(&hash, bytes.data(), bytes.size());
    }
    if (scenario->volumes) result.lines.push_back(volumes);
    result.hash = hash;
    char line[40];
    snprintf(line, sizeof(line), "hash %016llx", (unsigned long long)hash);
    result.lines.push_back(line);

    char name[64];
    snprintf(name, sizeof(name), "%s_last.png", scenario->name);
    if (write_png(out / name, canvas)) result.pngs.push_back((out / name).string());
    result.ok = !canvas.pixels.empty();
    if (!result.ok) result.error = "the frontend never showed a picture";
    return result;
}

int FrontendScenario_Main(int argc, char** argv)
{
    const char* usage =
        "usage: frontend_scenario --scenario NAME [--frames N] [--edition vek95|vek98] [--png-every K] [--out DIR]\n"
        "       frontend_scenario --list\n";
    // The walks' own lengths: the common one, and the walks that need longer.
    std::string lengths = "default " + std::to_string(kScenarios[0].frames);
    for (const Scenario& s : kScenarios) {
        if (s.frames != kScenarios[0].frames) lengths += ", " + std::string(s.name) + " " + std::to_string(s.frames);
    }
    const std::string help =
        "Runs a scripted walk through the real frontend shell and rooms on a fake host and\n"
        "prints the scenes started, the user files and a hash. A run the frame limit ended\n"
        "before the walk had ended prints \"frame limit N ticks: the walk had not ended\"\n"
        "before the hash.\n"
        "  --scenario NAME        the walk to run (--list names them)\n"
        "  --frames N             harness ticks of 4 ms at most (" + lengths + ": each walk ends\n"
        "                         within its default)\n"
        "  --edition vek95|vek98  the frontend edition (default vek95)\n"
        "  --png-every K          also a picture every K ticks (default: only the last)\n"
        "  --out DIR              folder of the store and the pictures (made fresh)\n"
        "  --list                 prints the walks, one per line\n"
        "  --help                 prints this help\n";
    FrontendScenarioOptions options;
    bool list = false;
    bool frames_given = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            printf("%s%s", usage, help.c_str());
            return 0;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--scenario" && has_value) {
            options.scenario = argv[++i];
        } else if (a == "--frames" && has_value) {
            options.frames = atoi(argv[++i]);
            frames_given = true;
        } else if (a == "--png-every" && has_value) {
            options.png_every = atoi(argv[++i]);
        } else if (a == "--out" && has_value) {
            options.out = argv[++i];
        } else if (a == "--edition" && has_value) {
            std::string e = argv[++i];
            if (e != "vek95" && e != "vek98") {
                fprintf(stderr, "frontend_scenario: unknown edition %s\n%s", e.c_str(), usage);
                return 2;
            }
            options.vek98 = e == "vek98";
        } else {
            fprintf(stderr, "frontend_scenario: bad argument %s\n%s", a.c_str(), usage);
            return 2;
        }
    }
    if (list) {
        for (const std::string& n : FrontendScenario_Names()) printf("%s\n", n.c_str());
        return 0;
    }
    if (options.scenario.empty() || (frames_given && options.frames <= 0) || options.png_every < 0) {
        fprintf(stderr, "%s", usage);
        return 2;
    }
    bool known = false;
    for (const std::string& n : FrontendScenario_Names()) known = known || n == options.scenario;
    if (!known) {
        fprintf(stderr, "frontend_scenario: unknown scenario %s\n", options.scenario.c_str());
        return 2;
    }
    if (options.out.empty()) options.out = (fs::path("test-output/frontend_scenario") / options.scenario).string();
    FrontendScenarioResult r = FrontendScenario_Run(options);
    for (size_t i = 0; i < r.lines.size(); i++) {
        // A cut run says so before its hash: the hash is of where the walk had got to.
        if (r.ok && r.walk_ended == 0 && i + 1 == r.lines.size())
            printf("frame limit %d ticks: the walk had not ended\n", (int)r.ticks);
        printf("%s\n", r.lines[i].c_str());
    }

    if (!r.ok) {
        fprintf(stderr, "frontend_scenario: %s\n", r.error.c_str());
        return 1;
    }
    return 0;
}

// ---- Sessions ----


struct FrontendSession::State {
    FrontendScenarioResult result;
    Scenario scenario = {"session", nullptr, 0, 1, 6, 6, nullptr, false, nullptr, 0, nullptr, 0, false};
    FakeHost host;
    Run run;
    NimbraVfs* vfs = nullptr;
    fs::path out;
    bool vek98 = false;
    bool started = false;
};

FrontendSession::FrontendSession(bool vek98, const std::string& out) : state_(new State)
{
    state_->out = out;
    state_->vek98 = vek98;
    std::error_code ec;
    fs::path store = state_->out / "store";
    fs::remove_all(store, ec);
    for (const char* sub : {"data", "user", "user2", "res"}) fs::create_directories(store / sub, ec);
    fs::path res = store / "data" / "resource";
    (void)write_file(res / "empire.rxa", RoomData_Empire(vek98));
    (void)write_file(res / (vek98 ? "reg640.rxa" : "register.rxa"), RoomData_Register(vek98));
    (void)write_file(res / (vek98 ? "mm640.rxa" : "mainmenu.rxa"), RoomData_MainMenu(vek98));
    (void)write_file(res / "filmview.rxa", RoomData_FilmView(10));
    (void)write_file(res / "vektext0.rxa", RoomData_Texts());
    (void)write_file(res / "veksfx.rxa", RoomData_Sounds());
    (void)write_file(res / "vekspch.rxa", RoomData_Speech());
}

FrontendSession::~FrontendSession()
{
    if (state_->started) {
        clean_up(state_->vfs);
        s_run = nullptr;
    }
    delete state_;
}

bool FrontendSession::write(const std::string& relative, const std::vector<uint8_t>& bytes)
{
    return write_file(state_->out / "store" / relative, bytes);
}

bool FrontendSession::start(int16_t scene)
{
    if (state_->started || s_run) return false;
    state_->vfs = open_storage(state_->out / "store", state_->vek98);
    if (!state_->vfs) return false;
    state_->run.scenario = &state_->scenario;
    state_->run.host = &state_->host;
    state_->run.result = &state_->result;
    state_->run.vek98 = state_->vek98;
    state_->run.out = state_->out;
    s_run = &state_->run;
    state_->started = true;
    if (!install_host(&state_->run, state_->vek98)) return false;
    fresh_shell();
    return VekShell_Begin(scene, 1) != 0 || !ravik_task_stack_empty();
}

void FrontendSession::tick(int count)
{
    for (int i = 0; i < count && state_->started; i++) {
        state_->host.advance_us(kTickUs);
        ravik_task_run_frame();
    }
}

FakeHost& FrontendSession::host() { return state_->host; }
std::string FrontendSession::store() const { return (state_->out / "store").string(); }
const std::vector<std::string>& FrontendSession::lines() const { return state_->result.lines; }
bool FrontendSession::ended() const { return ravik_task_stack_empty(); }

bool FrontendSession::picture(const std::string& name)
{
    Canvas c;
    if (!grab_canvas(&c)) return false;
    return write_png(fs::path("test-output/frontend_rooms") / (name + ".png"), c);
}

int FrontendSession::pixel(int x, int y) const
{
    const RavikBitmap* bm = drawn_bitmap();
    if (!bm || x < 0 || y < 0 || x >= bm->width || y >= bm->height) return -1;
    return bm->pixels[bm->offset + (size_t)y * (size_t)bm->width + (size_t)x];
}
