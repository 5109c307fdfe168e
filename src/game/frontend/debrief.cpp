/*
 * Sets up and runs the debriefing room, where up to four hotspots laid over a film's picture lead
 * to other scenes. The film callback gives the doors, officer figures and title label their user
 * functions, and build_room adds the hotspot inputs. While the pointer is on a hotspot, its update
 * marks the matching door, the label and s_hovered, which the officer figures read; the view
 * update function clears s_hovered again. A click only records an exit code, which the hotspot's
 * user function passes through debrief_Apply_Choice to the Ravik exit. The statics are shared by
 * all these callbacks, so they are reset before the film is opened.
 */
#include "game/frontend/debrief.h"

#include "game/frontend/brief.h"
#include "game/frontend/campaign.h"
#include "game/frontend/input_words.h"
#include "game/frontend/pilot.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/vek_room_setup.h"
#include "ravik/xcursor.h"
#include "ravik/xerror.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xres.h"
#include "ravik/xsurface.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

namespace {

// Left, top, right, bottom on the 320x200 screen, indexed by hotspot id. The same index picks the
// exit code and the label text.
const int16_t kRect95[DEBRIEF_HOTSPOTS][4] = {{133, 56, 193, 107}, {85, 35, 133, 150}, {248, 51, 290, 128},
                                               {0, 0, 70, 200}};
// The 640x480 set. It is not a scaled copy of the one above, so a change to one has to be worked
// out separately for the other.
const int16_t kRect98[DEBRIEF_HOTSPOTS][4] = {{298, 129, 420, 288}, {226, 102, 296, 322}, {500, 134, 572, 316},
                                               {56, 26, 145, 345}};

bool s_vek98 = false;
RavikFilm* debrief_film = nullptr;
RavikInput* parent = nullptr;
RavikInput* s_hotspot[DEBRIEF_HOTSPOTS];
RavikActor* title_actor = nullptr;
RavikActorDrawFunction s_title_picture = nullptr;
RavikActor* door_actors[BRIEF_DOORS];
// The hotspot under the pointer this frame (-1 none): the figures turn towards it.
int16_t s_hovered = -1;

// The statics outlive a visit to the room. Hotspots and actors left out for the current officer
// are never assigned, so without this they would still point into the previous film and its
// inputs.
void reset_room(void)
{
    debrief_film = nullptr;
    parent = nullptr;
    title_actor = nullptr;
    s_title_picture = nullptr;
    s_hovered = -1;
    for (RavikInput*& h : s_hotspot) h = nullptr;
    for (RavikActor*& d : door_actors) d = nullptr;
}

// After a success reached from scene 191 the pointer starts on hotspot 2, unless officer 1 has
// removed it: (280, 120) lies in 248..290 by 51..128. Other successes start on hotspot 0, and a
// failure starts at (74, 100), just right of hotspot 3.
void place_pointer(void)
{
    int16_t x, y;
    if (!shipext_Is_Mission_Success()) {
        x = 74, y = 100;
    } else if (shellext_Get_Last_Scene() != 191 || shipext_Get_Mission_Officer() == 1) {
        x = 180, y = 100;
    } else {
        x = 280, y = 120;
    }
    if (s_vek98) {
        static const int16_t k98[3][2] = {{108, 200}, {360, 200}, {540, 240}};
        // The x chosen above doubles as the row key, so changing 74 or 180 there means changing
        // this test too.
        int i = x == 74 ? 0 : (x == 180 ? 1 : 2);
        x = k98[i][0], y = k98[i][1];
    }
    xio_Set_Mouse_Position(x, y);
}

// Returns null on success, otherwise the name of what could not be made, for the log. The resource
// may already be open on failure, and the caller closes it.
const char* build_room(VekShellHead* head, RavikResFile** resource)
{
    place_pointer();
    VekRoomScene scene;
    const char* missing = VekRoom_OpenScene(head, "debrief.rxa", "debrief", s_vek98 ? 640 : 320, s_vek98 ? 480 : 200,
                                            debrief_film_Callback, false, resource, &scene);
    debrief_film = scene.film;
    if (missing) return missing;
    VekSnapshotBuilder_SetActiveFilm("DEBRIEF", "debrief");
    parent = xinput_Alloc_Input(nullptr, &scene.screen, 0, 0);
    if (!parent) return "debriefing input root";
    int16_t officer = shipext_Get_Mission_Officer();
    for (int16_t n = 0; n < DEBRIEF_HOTSPOTS; n++) {
        // Officer 1 drops hotspot 2 and officer 2 drops hotspot 1; any other value keeps both. The
        // ids still match the tables because n, not a running count, is passed on.
        if ((n == 1 && officer == 2) || (n == 2 && officer == 1)) continue;
        RavikInput* input =
            VekRoom_Door(parent, s_vek98 ? kRect98[n] : kRect95[n], n, debrief_iupdate_Debrief, debrief_iuser_Debrief);
        if (!input) return "debriefing hotspot";
        s_hotspot[n] = input;
    }
    return nullptr;
}

} // namespace

void debrief_Debrief(VekShellHead* head)
{
    reset_room();
    s_vek98 = VekProfile_UsesVek98Frontend();
    RavikResFile* resource = nullptr;
    const char* missing = build_room(head, &resource);
    if (missing) {
        VekDiagnostics_Log(0, "[BRIEF] the debriefing room is missing %s\n", missing);
        if (resource) xres_Close_Resource(resource);
        xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE);
        return;
    }
    xview_Set_View_Update_Function(debrief_end_View);
    xviewadd_Clear_View();
    xview_Disable_All_View_Erase();
    VekDebrief_RunView(resource, s_vek98 && xsurface_Get_Surface_Set() != 0 ? 1 : 0);
}

// Takes an actor's role from user_word1 and its number within that role from user_word2. The
// result is 1 for pictures that do not fit the officer or front end, else 0.
int16_t debrief_film_Callback(RavikFilm* film, RavikFilmObject* object)
{
    if (!film || !object || object->kind != RAVIK_FILM_KIND_ACTOR || !object->object) return 0;
    (void)xfilm_Rewind_Actor_Film(film, object, xfilm_Object_Stream(object));
    RavikActor* actor = (RavikActor*)object->object;
    int16_t officer = shipext_Get_Mission_Officer();
    bool vek98 = VekProfile_UsesVek98Frontend();
    int16_t n = actor->user_word2;
    switch (actor->user_word1) {
    case 1:
        xactor_Non_Refreshable_Actor(actor);
        return 0;
    case 2:
        xactor_Set_Actor_User_Function(actor, debrief_user_Door);
        if (n >= 0 && n < BRIEF_DOORS) door_actors[n] = actor;
        return 0;
    case 3:
        switch (n) {
        case 0:
        case 1:
        case 2:
        case 4:
            // Must agree with build_room: figure 4 belongs to hotspot 2, figures 0 to 2 to hotspot
            // 1.
            if ((n == 4 && officer == 1) || (n != 4 && officer == 2)) return 1;
            xactor_Set_Actor_User_Function(actor, debrief_user_Officer);
            // Figure 4 becomes id 3, closing the gap for debrief_Figure_Frame and
            // debrief_user_Officer.
            actor->id = n == 4 ? 3 : n;
            return 0;
        case 3:
        case 7:
            return officer == 2 ? 1 : 0;
        case 5:
            // The two front ends use pictures 5 and 6 in opposite senses: for officer 2, picture 5
            // gives 0 at 320x200 but 1 in the 98 front end.
            return (vek98 ? officer == 2 : officer != 2) ? 1 : 0;
        case 6:
            return (vek98 ? officer == 1 : officer != 1) ? 1 : 0;
        case 8:
            return officer == 1 ? 1 : 0;
        default:
            return 0;
        }
    case 4:
        if (!vek98 && ((n == 0 && officer == 2) || (n != 0 && officer != 2))) return 1;
        title_actor = actor;
        // Read before the draw function is replaced below, or it would hold debrief_draw_Title
        // itself.
        s_title_picture = actor->draw;
        xactor_Set_Actor_User_Function(actor, debrief_user_Title);
        xactor_Set_Actor_Draw_Function(actor, debrief_draw_Title);
        return 0;
    default:
        return 0;
    }
}

int16_t debrief_Label_Text(int16_t n)
{
    switch (n) {
    case 0: return shipext_Is_Tour_Battle_End() ? 92 : 99;
    case 1: return 100;
    case 2: return 101;
    case 3: return 102;
    default: return -1;
    }
}

int16_t debrief_iupdate_Debrief(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                int16_t right, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)x;
    (void)y;
    if (key != 0) return 0;
    int16_t n = input->id;
    if (n == 0 && door_actors[0]) door_actors[0]->user_word1 = 1;
    if (n == 3 && door_actors[1]) door_actors[1]->user_word1 = 1;
    if (title_actor) {
        title_actor->user_word1 = 1;
        title_actor->user_word2 = n;
    }
    s_hovered = n;
    if (left == 3 || right == 3) {
        static const int16_t kExit[DEBRIEF_HOTSPOTS] = {180, 191, 192, 0};
        // Hotspot 3 has no fixed exit, so its 0 in the table is never used; brief_Launch_Exit
        // decides. An id outside the table gives 110.
        int16_t code = n == 3 ? brief_Launch_Exit() : (n >= 0 && n < DEBRIEF_HOTSPOTS ? kExit[n] : 110);
        VekInput_SetWords(input, 1, code);
    }
    return 1;
}

// The pilot-file calls for 4, 270 and 275 happen only after a successful mission. Code 275 differs
// in never calling shipext_Update_Pilot, and 180 turns into 110 when no tour battle could be set.
int16_t debrief_Apply_Choice(int16_t code)
{
    switch (code) {
    case 4:
    case 270:
        if (shipext_Is_Mission_Success()) {
            if (shipext_Read_Temp_Pilot()) {
                shipext_Update_Pilot();
            } else {
                (void)shipext_Refly_Tour_Mission();
            }
        }
        return code;
    case 180:
        return shipext_Set_Tour_Battle() ? 180 : 110;
    case 275:
        if (shipext_Is_Mission_Success() && !shipext_Read_Temp_Pilot()) (void)shipext_Refly_Tour_Mission();
        return code;
    default:
        return code;
    }
}

void debrief_iuser_Debrief(RavikInput* input, int32_t frame)
{
    (void)frame;
    int16_t code = 0;
    if (!VekRoom_DoorExit(input, &code)) return;
    xerror_Set_Ravik_Exit(debrief_Apply_Choice(code));
}

void debrief_user_Door(RavikActor* door, int32_t frame) { brief_user_Door(door, frame); }
void debrief_user_Title(RavikActor* label, int32_t frame) { brief_user_Title(label, frame); }

int16_t debrief_draw_Title(RavikActor* label, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                           int16_t draw)
{
    return brief_draw_Label(label, s_title_picture, debrief_Label_Text(label->user_word2), frame, clip, x, y, draw);
}

// For ids 0 and 1 the turn starts late: counters 0 to 5 show frame 0, 6 and 7 frame 1, 8 and 9
// frame 2, 10 frame 3. Id 2 instead reaches frame 3 at counter 3 and holds it.
int16_t debrief_Figure_Frame(int16_t id, int16_t counter, int16_t* z_plane)
{
    if (z_plane) *z_plane = 0;
    switch (id) {
    case 0:
        if (z_plane) *z_plane = counter < 6 ? 30 : 15;
        return counter < 6 ? 0 : (int16_t)(counter / 2 - 2);
    case 1: {
        if (counter < 6) return 0;
        int16_t f = (int16_t)(counter / 2 - 2);
        return (!VekProfile_UsesVek98Frontend() && f == 3) ? 2 : f;
    }
    case 2:
        return counter < 3 ? counter : 3;
    default:
        return counter;
    }
}

void debrief_user_Officer(RavikActor* figure, int32_t frame)
{
    // Until now user_word1 still holds the film's role number 3, which would be taken for a
    // counter already part of the way up.
    if (frame == 0) figure->user_word1 = figure->user_word2 = 0;
    int16_t id = figure->id;
    int16_t hotspot = id == 3 ? 2 : 1;
    int16_t top = id == 3 ? 1 : 10;
    int16_t& counter = figure->user_word1;
    // One step up per call under the pointer and one step down otherwise, so a figure turns back
    // through the same frames.
    if (s_hovered == hotspot) {
        if (counter < top) counter++;
    } else if (counter > 0) {
        counter--;
    }
    int16_t z = 0;
    int16_t shown = debrief_Figure_Frame(id, counter, &z);
    if (shown >= 0 && shown < figure->frame_count) xactor_Set_Actor_State(figure, shown, 0);
    if (id == 0) xactor_Set_Actor_ZPlane(figure, z);
}

void debrief_end_View(uint32_t frame)
{
    if (frame == 0 && !xcursor_Is_Cursor_Visible()) xcursor_Show_Cursor();
    s_hovered = -1;  // the hotspots' updates mark it again next frame
}

RavikInput* debrief_Hotspot(int16_t n) { return n >= 0 && n < DEBRIEF_HOTSPOTS ? s_hotspot[n] : nullptr; }
RavikActor* debrief_Door(int16_t n) { return n >= 0 && n < BRIEF_DOORS ? door_actors[n] : nullptr; }
RavikActor* debrief_Title_Actor(void) { return title_actor; }
