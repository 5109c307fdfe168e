// What the frontend rooms set up alike: the room's scene (its resource file and its
// film over the screen with the shell head's palette), inputs and custom actors over
// layout rectangles, the doors (hover inputs with the room's functions, the animated
// door actors that answer them, and the words by which a door leads out), the common
// part of the film callbacks, and the way a room leaves when a piece is missing. Each
// room keeps its own entry points and calls these in its own order. Main thread only.
#pragma once

#include "ravik/xactor.h"
#include "ravik/xfilm.h"
#include "ravik/xinpattr.h"
#include "ravik/xrect.h"

#include <cstdint>

struct RavikInput;
struct RavikResFile;
struct VekShellHead;

// The room's scene as VekRoom_OpenScene leaves it (a null film until the film runs).
struct VekRoomScene {
    RavikRect screen;  // 0, 0, width, height
    RavikFilm* film;
};

// Opens the room's resource file (kept in *resource, also when a later step fails, so
// that the caller closes it); with `clear_view` clears the view and turns its erase off;
// runs the film `film_name` over a width x height screen with the film callback (null
// for none) and makes the shell head's palette its default (none without a head).
// Null when all is there, else the name of what is missing: the resource file's or the
// film's.
const char* VekRoom_OpenScene(VekShellHead* head, const char* resource_name, const char* film_name, int16_t width,
                              int16_t height, RavikFilmCallback callback, bool clear_view, RavikResFile** resource,
                              VekRoomScene* scene);

// The layout rectangle r (left, top, right, bottom).
RavikRect VekRoom_Rect(const int16_t r[4]);
// An input over r under `parent` (the system's list for no parent); null when it cannot
// be allocated.
RavikInput* VekRoom_Input(RavikInput* parent, const int16_t r[4]);
// A custom actor at r's top-left corner, of r's size, at depth z on a width x height
// screen; null when it cannot be allocated.
RavikActor* VekRoom_CustomActor(int16_t width, int16_t height, const int16_t r[4], int16_t z);

// A door: a hover input over r under `parent` with the id and the room's update and
// user functions; null when it cannot be allocated.
RavikInput* VekRoom_Door(RavikInput* parent, const int16_t r[4], int16_t id, RavikInputUpdateFn update,
                         RavikInputUserFn user);
// The room's animated door actor `name` with the id and the room's user function; null
// when the film has no such actor.
RavikActor* VekRoom_DoorActor(const char* name, int16_t id, RavikActorUserFunction user);
// A door the player chose leads out when its first word is set; the exit code is its
// second word. False (code untouched) while it does not.
bool VekRoom_DoorExit(const RavikInput* input, int16_t* code);
// One step of an animated door: while the player points at its door (the actor's first
// user word set) it opens by one frame, the `open` sound starting as it leaves the
// closed frame, and the word is cleared; otherwise it closes by one frame, the `close`
// sound as it reaches the closed frame. Sounds go through `play` at `volume`.
void VekRoom_StepDoor(RavikActor* actor, void (*play)(uint8_t number, int16_t volume), uint8_t open, uint8_t close,
                      int16_t volume);
// One step of the title that names the door pointed at: shown while its first user word
// is 1 (the word is then cleared), hidden otherwise.
void VekRoom_StepDoorTitle(RavikActor* actor);
// The rooms' own door sounds (the frontend's sound effects).
void VekRoom_PlayDoorSound(uint8_t number, int16_t volume);
// Prints a door's title centred in the actor's frame drawn at (x, y): a shadow one
// pixel down and right in colour 16, then the face in colour 15, through `print`.
void VekRoom_PrintDoorTitle(RavikActor* actor, int16_t x, int16_t y, const char* text, int16_t font,
                            void (*print)(const char* text, const RavikRect* rect, int16_t font, int16_t colour));
// The classic library's centred print, for VekRoom_PrintDoorTitle.
void VekRoom_PrintCentered(const char* text, const RavikRect* rect, int16_t font, int16_t colour);

// The end of a room's build: with a piece missing, closes the resource files that were
// opened (null ones are skipped), then leaves through `leave` with the piece's name.
// True when nothing is missing.
bool VekRoom_Built(const char* missing, RavikResFile* resource, RavikResFile* second, void (*leave)(const char*));

// The common part of the rooms' film callbacks: a palette object is rewound on VEK98;
// an actor object is rewound and returned for the room's own set-up. Null for anything
// else, an incomplete call or a palette.
RavikActor* VekRoom_FilmActor(RavikFilm* film, RavikFilmObject* object, bool vek98);

// A room leaves when a piece of it is missing: logs "[<tag>] missing frontend
// resource: <missing>", runs `close` (when given), frees and starts the current view
// afresh, runs the room's reset and sets the library's resource error.
void VekRoom_LeaveMissing(const char* tag, const char* missing, void (*close)(void), void (*reset)(void));
