/*
 * Builds and steps the pieces that frontend rooms share. A room opens its scene, then makes
 * inputs, doors and actors; the name of a missing piece goes to VekRoom_Built, which closes the
 * files and leaves. While the room runs, door and title actors answer to their first user word,
 * which must be set again before each step to keep them open or shown. The code holds no state of
 * its own.
 */
#include "game/frontend/vek_room_setup.h"

#include "game/frontend/input_words.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/soundext.h"
#include "ravik/xactcust.h"
#include "ravik/xerror.h"
#include "ravik/xfont.h"
#include "ravik/xinput.h"
#include "ravik/xres.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"
#include "services/vek_diagnostics.h"

const char* VekRoom_OpenScene(VekShellHead* head, const char* resource_name, const char* film_name, int16_t width,
                              int16_t height, RavikFilmCallback callback, bool clear_view, RavikResFile** resource,
                              VekRoomScene* scene)
{
    *scene = VekRoomScene{};
    *resource = shellext_Open_Empire_Resource(resource_name);
    if (!*resource) return resource_name;
    // Reached after the resource file has opened, so a failed open leaves the current view as it
    // was.
    if (clear_view) {
        xviewadd_Clear_View();
        xview_Disable_All_View_Erase();
    }
    xrect_Set_Rect(&scene->screen, 0, 0, width, height);
    scene->film = xfilm_Res_Callback_Film(film_name, &scene->screen, 0, 0, 0, callback);
    if (!scene->film) return film_name;
    xfilm_Set_Film_Def_Palette(scene->film, head ? head->palette : nullptr);
    return nullptr;
}

RavikRect VekRoom_Rect(const int16_t r[4])
{
    RavikRect out;
    xrect_Set_Rect(&out, r[0], r[1], r[2], r[3]);
    return out;
}

RavikInput* VekRoom_Input(RavikInput* parent, const int16_t r[4])
{
    RavikRect frame = VekRoom_Rect(r);
    return xinput_Alloc_Input(parent, &frame, 0, 0);
}

RavikActor* VekRoom_CustomActor(int16_t width, int16_t height, const int16_t r[4], int16_t z)
{
    RavikRect screen;
    xrect_Set_Rect(&screen, 0, 0, width, height);
    RavikActor* a = xactcust_Alloc_Custom_Actor(0, &screen, r[0], r[1], z);
    // For r = {10, 20, 60, 50} the actor sits at (10, 20) and is 50 wide and 30 high.
    if (a) xactor_Set_Actor_Size(a, (int16_t)(r[2] - r[0]), (int16_t)(r[3] - r[1]));
    return a;
}

RavikInput* VekRoom_Door(RavikInput* parent, const int16_t r[4], int16_t id, RavikInputUpdateFn update,
                         RavikInputUserFn user)
{
    RavikInput* input = VekRoom_Input(parent, r);
    if (!input) return nullptr;
    input->id = id;
    input->mode = RAVIK_INPUT_MODE_HOVER;
    input->data = 0;
    xinpattr_Set_Input_Update_Function(input, update);
    xinpattr_Set_Input_User_Function(input, user);
    return input;
}

RavikActor* VekRoom_DoorActor(const char* name, int16_t id, RavikActorUserFunction user)
{
    RavikActor* door = xactor_Find_Actor(XACTOR_TYPE_ANIM, name);
    if (!door) return nullptr;
    xactor_Set_Actor_User_Function(door, user);
    door->id = id;
    return door;
}

bool VekRoom_DoorExit(const RavikInput* input, int16_t* code)
{
    if (VekInput_Word1(input) == 0) return false;
    *code = VekInput_Word2(input);
    return true;
}

void VekRoom_StepDoor(RavikActor* actor, void (*play)(uint8_t number, int16_t volume), uint8_t open, uint8_t close,
                      int16_t volume)
{
    // With 5 frames the states run from 0 to 4: a door pointed at climbs to 4 and stays there. As
    // the word is cleared here, the door begins to close on the next step unless the word has been
    // set again.
    if (actor->user_word1) {
        // Tested before the state moves, while the door is still on frame 0; the close sound is
        // tested after the move, on arrival at 0.
        if (actor->state == 0) play(open, volume);
        if (actor->state < actor->frame_count - 1) xactor_Set_Actor_State(actor, (int16_t)(actor->state + 1), 0);
        actor->user_word1 = 0;
    } else if (actor->state > 0) {
        xactor_Set_Actor_State(actor, (int16_t)(actor->state - 1), 0);
        if (actor->state == 0) play(close, volume);
    }
}

void VekRoom_StepDoorTitle(RavikActor* actor)
{
    // Just the value 1 shows the title. Visibility is checked first so that show and hide are
    // called on a change alone.
    if (actor->user_word1 == 1) {
        if (!xactor_Is_Actor_Visible(actor)) xactor_Show_Actor(actor);
        actor->user_word1 = 0;
    } else if (xactor_Is_Actor_Visible(actor)) {
        xactor_Hide_Actor(actor);
    }
}

void VekRoom_PlayDoorSound(uint8_t number, int16_t volume) { (void)soundext_Play_SFX(number, volume); }

void VekRoom_PrintDoorTitle(RavikActor* actor, int16_t x, int16_t y, const char* text, int16_t font,
                            void (*print)(const char* text, const RavikRect* rect, int16_t font, int16_t colour))
{
    int16_t ox = 0, oy = 0;
    xactor_Get_Actor_Offset(actor, &ox, &oy);
    RavikRect r;
    xrect_Set_Rect(&r, (int16_t)(x + ox), (int16_t)(y + oy), (int16_t)(x + ox + actor->width),
                   (int16_t)(y + oy + actor->height));
    // Printed before the face so that the face covers it. With x 100, offset 5 and width 60, the
    // face spans 105 to 165 and the shadow 106 to 166.
    RavikRect shadow = r;
    xrect_Offset_Rect(&shadow, 1, 1);
    print(text, &shadow, font, 16);
    print(text, &r, font, 15);
}

void VekRoom_PrintCentered(const char* text, const RavikRect* rect, int16_t font, int16_t colour)
{
    (void)xfont_Print_Centered_Text(text, rect, (uint16_t)font, colour);
}

bool VekRoom_Built(const char* missing, RavikResFile* resource, RavikResFile* second, void (*leave)(const char*))
{
    if (!missing) return true;
    // The files are closed before leave runs, so leave must not use or close them again.
    if (resource) xres_Close_Resource(resource);
    if (second) xres_Close_Resource(second);
    leave(missing);
    return false;
}

RavikActor* VekRoom_FilmActor(RavikFilm* film, RavikFilmObject* object, bool vek98)
{
    if (!film || !object || !object->object) return nullptr;
    if (object->kind == RAVIK_FILM_KIND_PALETTE) {
        if (vek98) (void)xfilm_Rewind_Palette_Film(film, object, xfilm_Object_Stream(object));
        return nullptr;
    }
    if (object->kind != RAVIK_FILM_KIND_ACTOR) return nullptr;
    (void)xfilm_Rewind_Actor_Film(film, object, xfilm_Object_Stream(object));
    return (RavikActor*)object->object;
}

void VekRoom_LeaveMissing(const char* tag, const char* missing, void (*close)(void), void (*reset)(void))
{
    VekDiagnostics_Log(0, "[%s] missing frontend resource: %s\n", tag, missing);
    // The room's own close runs while the view still holds its contents. The view is then emptied,
    // and the error is set last so that neither close nor reset can overwrite it.
    if (close) close();
    xview_Free_All_From_View(xview_Get_Current_View());
    xview_Init_View(xview_Get_Current_View());
    if (reset) reset();
    xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE);
}
