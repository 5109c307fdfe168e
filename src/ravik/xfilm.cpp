/*
 * Loads films, which are sets of actors, sounds, palettes and view commands, and plays each
 * object's timed command stream in step with the film's frame counter. Loaded films stand in one
 * global list ordered by depth, which the update, user and draw passes walk. A rewind resets the
 * objects and runs frame 0; each later update runs one frame, with every object holding its own
 * position in its stream. Commands change the destination palette or request a fade through two
 * globals, and the palettes are settled once after all objects have run. A shared fault counter
 * tells the passes that a stream was corrupt.
 */
#include "ravik/xfilm.h"

#include "ravik/ravik_host.h"
#include "ravik/ravik_render.h"
#include "ravik/xactanim.h"
#include "ravik/xactcust.h"
#include "ravik/xactdelt.h"
#include "ravik/xactor.h"
#include "ravik/xactraw.h"
#include "ravik/xcanvas.h"
#include "ravik/xfade.h"
#include "ravik/xpal.h"
#include "ravik/xres.h"
#include "ravik/xsound.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The FILM resource, little-endian: int16 version (4), int16 length in frames, int16
// object count, then per object: 4 type letters in reading order, 8 name bytes, int32
// reserved, int16 kind, int16 reserved, int16 n, n bytes of command stream.
//
// A command stream is a run of commands, each an int16 size (of the whole command,
// header included), an int16 opcode and int16 parameters (bytes for the view's colour
// and fade commands). It is a series of frame blocks, each a time stamp followed by
// that frame's commands, and it ends with an end command. A block runs only in the
// frame its stamp names: a stamp for a frame already passed holds its object for good.
//
// A command whose size is below its header, runs past the stream or is too short for
// its parameters makes the stream corrupt: the film ends there with an error line,
// rather than spinning on a command that never advances or reading past the block.

RavikFilm* first_film_gbl = nullptr;
// Nonzero while the list order may no longer match the films' depths: xfilm_Set_Film_ZPlane sets
// it and xfilm_Sort_Film_ZPlanes clears it.
int16_t film_zplane_gbl = 0;
// The requested fade, shared by all films, with film_color_fade_gbl as its second half. A view
// command or xfilm_Set_Film_Fade stores it, and it stays pending until settle_palette or
// xfilm_Start_Film_Fade uses it, or xfilm_Clear_Film_Fade drops it. A later request replaces an
// earlier one.
uint8_t film_fade_gbl = 0;
uint8_t film_color_fade_gbl = 0;

namespace {

// The tags hold their first letter in the highest byte, the same order in which read_object puts
// together the type letters of a record, so the two can be compared directly.
constexpr uint32_t kTagFilm = 0x46494C4D;  // "FILM"
constexpr uint32_t kTypeView = 0x56494557;  // "VIEW"
constexpr uint32_t kTypeAnim = 0x414E494D;  // "ANIM"
constexpr uint32_t kTypeDelt = 0x44454C54;  // "DELT"
constexpr uint32_t kTypeCust = 0x43555354;  // "CUST"
constexpr uint32_t kTypeRaw = 0x52415720;   // "RAW "
constexpr uint32_t kTypePltt = 0x504C5454;  // "PLTT"
constexpr uint32_t kTypeGmid = 0x474D4944;  // "GMID"
constexpr uint32_t kTypeVoic = 0x564F4943;  // "VOIC"
constexpr int16_t kFilmVersion = 4;
constexpr uint32_t kRecordBytes = sizeof(RavikFilm);

// These values are the opcodes stored in the streams, so they must not be renumbered. A number
// without an entry, such as 26, needs only its header and is stepped over without effect.
enum Opcode : int16_t {
    OP_END = 2,
    OP_TIME = 3,
    OP_ACTOR_POS = 4,
    OP_ACTOR_SPEED = 5,
    OP_ACTOR_ZPLANE = 6,
    OP_ACTOR_STATE = 7,
    OP_ACTOR_STATE_SPEED = 8,
    OP_ACTOR_USER1 = 9,
    OP_ACTOR_USER2 = 10,
    OP_ACTOR_FRAME = 11,
    OP_ACTOR_FRAME_SPEED = 12,
    OP_ACTOR_VISIBLE = 13,
    OP_ACTOR_FLIP = 14,
    OP_PALETTE_SET = 15,
    OP_VIEW_COLOR = 16,
    OP_VIEW_CLEAR = 17,
    OP_VIEW_FADE = 18,
    OP_SOUND_START = 19,
    OP_SOUND_STOP = 20,
    OP_SOUND_VOLUME = 21,
    OP_SOUND_FADE = 22,
    OP_SOUND_KEEP = 23,
    OP_SOUND_SPEECH = 24,
    OP_SOUND_PLAY = 25,
    OP_SOUND_PLAY_PAN = 28,
};

// A decoded command at the object's position.
struct Command {
    int16_t size;
    int16_t opcode;
    // Points into the object's stream rather than at a copy, so it must not be used after the
    // object's block is freed.
    const uint8_t* bytes;  // the whole command
};

// The detour through uint16_t gives the signed value: bytes FF FF become -1.
int16_t le16(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | (p[1] << 8)); }

// Parameter i starts at byte 4 + 2 * i, so parameter 2 is at byte 8. No bounds are checked here;
// command_at has already compared the command's size with needed_size.
int16_t param(const Command& c, int i) { return le16(c.bytes + 4 + 2 * i); }
// The offset counts from the start of the command, header included, so the first byte after the
// header is byte 4.
uint8_t byte_at(const Command& c, int offset) { return c.bytes[offset]; }

// Bytes a command of the opcode needs; 4 for an opcode without parameters or unknown.
int16_t needed_size(int16_t opcode)
{
    // Each size reaches the last byte that the command's handler reads. The view colour reads
    // bytes 4 to 8 and needs 9, the film fade reads bytes 4 and 6 and needs 7, and the play
    // command with pan reads seven words and needs 4 + 14 = 18. A handler that starts to read more
    // must have its size raised here, or it could read past the stream.
    switch (opcode) {
    case OP_TIME:
    case OP_ACTOR_ZPLANE:
    case OP_ACTOR_USER1:
    case OP_ACTOR_USER2:
    case OP_ACTOR_VISIBLE:
    case OP_SOUND_VOLUME:
    case OP_SOUND_KEEP:
    case OP_SOUND_SPEECH:
        return 6;
    case OP_ACTOR_STATE:
    case OP_ACTOR_STATE_SPEED:
    case OP_ACTOR_FLIP:
    case OP_SOUND_FADE:
        return 8;
    case OP_VIEW_FADE:
        return 7;
    case OP_VIEW_COLOR:
        return 9;
    case OP_ACTOR_POS:
    case OP_ACTOR_SPEED:
    case OP_ACTOR_FRAME:
    case OP_ACTOR_FRAME_SPEED:
    case OP_SOUND_PLAY:
        return 12;
    case OP_SOUND_PLAY_PAN:
        return 18;
    default:
        return 4;
    }
}

// Counts corrupt commands met; a step or rewind that saw the count change ends its
// film. The first fault since the last report is the one reported.
uint32_t s_fault_count = 0;
// The fault count up to which faults count as reported. While both counters are equal, the next
// fault is the first of its pass and its object and position are noted; later ones are only
// counted.
uint32_t s_reported_count = 0;
char s_fault_object[9] = "";
uint16_t s_fault_position = 0;

void mark_corrupt(RavikFilmObject* object)
{
    // Must be tested before the counter is raised below, as the equality is what marks the first
    // fault.
    if (s_fault_count == s_reported_count) {
        std::memcpy(s_fault_object, object->name, 8);
        s_fault_object[8] = '\0';
        s_fault_position = object->position;
    }
    ++s_fault_count;
    // Rest on the stream's end: nothing more runs until the film is rewound.
    object->position = (uint16_t)object->stream_length;
}

// The command at the object's position; false (and the stream marked corrupt) when
// it does not fit.
bool command_at(RavikFilmObject* object, const uint8_t* stream, Command* out)
{
    // Held in 32 bits so that position plus size cannot overflow before it is compared. In a
    // stream of 10 bytes, a command at position 6 may have size 4, while size 6 would reach 12 and
    // is corrupt.
    int32_t pos = object->position;
    int32_t n = object->stream_length;
    // A position at the stream's end fails here as well and counts as a fault. Callers that may
    // meet an object at rest therefore compare the position with the length first.
    if (stream == nullptr || pos + 4 > n) {
        mark_corrupt(object);
        return false;
    }
    const uint8_t* p = stream + pos;
    out->size = le16(p);
    out->opcode = le16(p + 2);
    out->bytes = p;
    if (out->size < 4 || pos + out->size > n || out->size < needed_size(out->opcode)) {
        mark_corrupt(object);
        return false;
    }
    return true;
}

void copy_name(char out[9], const char name[8])
{
    // The eight name bytes may fill their field without a terminator, so names are copied out
    // before they are used as text.
    std::memcpy(out, name, 8);
    out[8] = '\0';
}

RavikFilmObject* object_at(RavikFilm* film, int16_t index)
{
    if (film == nullptr || index < 0 || index >= film->object_count) {
        return nullptr;
    }
    auto* handles = (RavikHandle*)xmemhdl_Lock_Handle(film->objects);
    // Each handle takes two bytes, so index 3 needs a table of at least 8 bytes. This guards
    // against an object count larger than the table.
    if (handles == nullptr || (uint32_t)(index + 1) * 2 > xmemhdl_Get_Handle_Size(film->objects)) {
        return nullptr;
    }
    return (RavikFilmObject*)xmemhdl_Lock_Handle(handles[index]);
}

// --- actors -------------------------------------------------------------------------

void run_actor_update(RavikActor* actor)
{
    if (actor != nullptr && actor->update != nullptr) {
        actor->update(actor);
    }
}

void run_actor_command(RavikActor* actor, const Command& c)
{
    // An actor object has no actor after a load callback or release has dropped it, and the
    // command is then skipped while the stream still advances.
    if (actor == nullptr) {
        return;
    }
    switch (c.opcode) {
    case OP_ACTOR_POS:
        xactor_Set_Actor_Pos(actor, param(c, 0), param(c, 1), param(c, 2), param(c, 3));
        break;
    case OP_ACTOR_SPEED:
        xactor_Set_Actor_Speed(actor, param(c, 0), param(c, 1), param(c, 2), param(c, 3));
        break;
    case OP_ACTOR_ZPLANE:
        xactor_Set_Actor_ZPlane(actor, param(c, 0));
        break;
    case OP_ACTOR_STATE:
        xactor_Set_Actor_State(actor, param(c, 0), param(c, 1));
        break;
    case OP_ACTOR_STATE_SPEED:
        xactor_Set_Actor_State_Speed(actor, param(c, 0), param(c, 1));
        break;
    case OP_ACTOR_USER1:
        actor->user_word1 = param(c, 0);
        break;
    case OP_ACTOR_USER2:
        actor->user_word2 = param(c, 0);
        break;
    case OP_ACTOR_FRAME: {
        RavikRect r;
        xrect_Set_Rect(&r, param(c, 0), param(c, 1), param(c, 2), param(c, 3));
        xactor_Set_Actor_Frame(actor, &r);
        break;
    }
    case OP_ACTOR_FRAME_SPEED:
        xactor_Set_Actor_Frame_Speed(actor, param(c, 0), param(c, 1), param(c, 2), param(c, 3));
        break;
    case OP_ACTOR_VISIBLE:
        if (param(c, 0) != 0) {
            xactor_Show_Actor(actor);
        } else {
            xactor_Hide_Actor(actor);
        }
        break;
    case OP_ACTOR_FLIP:
        xactor_Set_Actor_Flip(actor, param(c, 0), param(c, 1));
        break;
    default:
        break;
    }
}

// --- sounds -------------------------------------------------------------------------

void start_sound(RavikSound* sound)
{
    // The choice follows the word as it stands at this moment, so a speech command has to come
    // before the start command in the stream.
    if (sound->speech_word == 1) {
        xsound_Start_Speech(sound);
    } else {
        xsound_Start_SFX(sound);
    }
}

void run_sound_command(RavikSound* sound, const Command& c)
{
    if (sound == nullptr) {
        return;
    }
    switch (c.opcode) {
    case OP_SOUND_START:
        start_sound(sound);
        break;
    case OP_SOUND_STOP:
        xsound_Stop_Sound(sound);
        break;
    case OP_SOUND_VOLUME:
        xsound_Set_Sound_Volume(sound, param(c, 0));
        break;
    case OP_SOUND_FADE:
        xsound_Set_Sound_Fade(sound, param(c, 0), param(c, 1));
        break;
    case OP_SOUND_KEEP:
        // Only the value 1 also calls the sound system; other values are just stored.
        sound->keep_word = param(c, 0);
        if (sound->keep_word == 1) {
            xsound_Set_Sound_Keep(sound);
        }
        break;
    case OP_SOUND_SPEECH:
        sound->speech_word = param(c, 0);
        break;
    case OP_SOUND_PLAY:
    case OP_SOUND_PLAY_PAN:
        // A zero parameter, or a pair of zeros for a fade, leaves that setting alone. Parameters
        // 1, 64, 0, 0 start the sound and set its volume to 64 with no fade. A volume of 0
        // therefore has to come from OP_SOUND_VOLUME, which passes its parameter on
        // unconditionally.
        if (param(c, 0) != 0) start_sound(sound);
        if (param(c, 1) != 0) xsound_Set_Sound_Volume(sound, param(c, 1));
        if (param(c, 2) != 0 || param(c, 3) != 0) xsound_Set_Sound_Fade(sound, param(c, 2), param(c, 3));
        // The shorter play command is only known to have 12 bytes, which end after parameter 3, so
        // the pan parameters must not be read for it.
        if (c.opcode == OP_SOUND_PLAY_PAN) {
            if (param(c, 4) != 0) xsound_Set_Sound_Pan(sound, param(c, 4));
            if (param(c, 5) != 0 || param(c, 6) != 0) xsound_Set_Sound_Pan_Fade(sound, param(c, 5), param(c, 6));
        }
        break;
    default:
        break;
    }
}

// --- palettes and the view ------------------------------------------------------------

void run_palette_command(RavikPalette* palette, const Command& c)
{
    if (c.opcode == OP_PALETTE_SET && palette != nullptr) {
        xpal_Set_Dest_Palette(palette);
    }
}

void clear_to_default(RavikFilm* film)
{
    // The whole range is set to zero first, then the default palette, if the film has one, is laid
    // over it. In the other order the zeros would wipe out the default palette.
    xpal_Set_Dest_Pal_Color(0, 255, 0, 0, 0);
    if (film != nullptr && film->default_palette != nullptr) {
        xpal_Set_Dest_Palette(film->default_palette);
    }
}

void run_view_command(RavikFilm* film, const Command& c)
{
    switch (c.opcode) {
    case OP_VIEW_COLOR:
        xpal_Set_Dest_Pal_Color(byte_at(c, 4), byte_at(c, 5), byte_at(c, 6), byte_at(c, 7), byte_at(c, 8));
        break;
    case OP_VIEW_CLEAR:
        clear_to_default(film);
        break;
    case OP_VIEW_FADE:
        // Takes the low bytes of two words; the high byte of the first word, byte 5, is not looked
        // at.
        xfilm_Set_Film_Fade(byte_at(c, 4), byte_at(c, 6));
        break;
    default:
        break;
    }
}

// --- streams --------------------------------------------------------------------------

// Runs the one command at the position on the object, by the object's kind.
bool run_command(RavikFilm* film, RavikFilmObject* object, uint8_t* stream)
{
    // Leaves the position where it is, so the caller does the stepping. An object of an unknown
    // kind accepts the command without effect. The film is used by view commands only, and of
    // those only the clear needs it, which also copes with a null film.
    Command c;
    if (!command_at(object, stream, &c)) {
        return false;
    }
    switch (object->kind) {
    case RAVIK_FILM_KIND_VIEW:
        run_view_command(film, c);
        break;
    case RAVIK_FILM_KIND_ACTOR:
        run_actor_command((RavikActor*)object->object, c);
        break;
    case RAVIK_FILM_KIND_PALETTE:
        run_palette_command((RavikPalette*)object->object, c);
        break;
    case RAVIK_FILM_KIND_SOUND:
        run_sound_command((RavikSound*)object->object, c);
        break;
    default:
        break;
    }
    return true;
}

bool is_stamp_of(RavikFilmObject* object, uint8_t* stream, int32_t frame)
{
    if (object->position >= object->stream_length) {
        return false;  // at rest after the stream or after a fault
    }
    // Only looks at the command and does not move past it. With a stamp of 10, frames before 10
    // return false and the object waits; frame 10 returns true; from frame 11 on the stamp cannot
    // match until the film is rewound.
    Command c;
    return command_at(object, stream, &c) && c.opcode == OP_TIME && param(c, 0) == frame;
}

void step_past(RavikFilmObject* object, uint8_t* stream)
{
    Command c;
    // The size is at least 4 here, so the position moves forward. When the command is corrupt,
    // command_at has already moved the position to the stream's end.
    if (command_at(object, stream, &c)) {
        object->position = (uint16_t)(object->position + c.size);
    }
}

// When the position rests on the stamp of `frame`: past it, then every command up to
// the next stamp or the end. False for a corrupt stream.
bool run_block(RavikFilm* film, RavikFilmObject* object, uint8_t* stream, int32_t frame)
{
    // The result comes from comparing the counter, because is_stamp_of also returns false for a
    // stamp that is merely not due yet.
    uint32_t faults = s_fault_count;
    if (is_stamp_of(object, stream, frame)) {
        step_past(object, stream);
        // Given a stamp for frame 0 (6 bytes), a state command (8 bytes) and a stamp for frame 5,
        // the position goes from 0 to 6 to 14 and rests on the second stamp until frame 5. An end
        // command is not stepped over either, so the object stays on it. A stream that runs out
        // without an end command or stamp counts as corrupt.
        for (;;) {
            Command c;
            if (!command_at(object, stream, &c) || c.opcode == OP_END || c.opcode == OP_TIME) {
                break;
            }
            run_command(film, object, stream);
            // Uses the size decoded before the command ran, since run_command does not move the
            // position itself.
            object->position = (uint16_t)(object->position + c.size);
        }
    }
    return s_fault_count == faults;
}

void reset_actor(RavikActor* actor)
{
    // The frame becomes whatever clip the drawing canvas has at this moment, so a rewind depends
    // on the canvas that is set when it is called.
    RavikRect clip;
    xcanvas_Get_Drawing_Canvas_Clip(&clip);
    xactor_Set_Actor_Frame(actor, &clip);
    xactor_Set_Actor_Pos(actor, 0, 0, 0, 0);
    xactor_Set_Actor_Speed(actor, 0, 0, 0, 0);
    xactor_Set_Actor_State(actor, 0, 0);
    xactor_Set_Actor_State_Speed(actor, 0, 0);
    xactor_Set_Actor_ZPlane(actor, 0);
    xactor_Set_Actor_Flip(actor, 0, 0);
    // The actor stays hidden until a visible command in its stream shows it.
    xactor_Hide_Actor(actor);
    actor->user_word1 = 0;
    actor->user_word2 = 0;
}

// The film ends with an error when one of its streams turned out corrupt since
// `faults` was read. True when it ended.
bool end_on_fault(RavikFilm* film, uint32_t faults)
{
    if (s_fault_count == faults) {
        return false;
    }
    // Marks the faults as reported, so that the next fault is noted with its own object and
    // position.
    s_reported_count = s_fault_count;
    char name[9];
    copy_name(name, film->name);
    ravik_host_log(3, "film '%s': corrupt command stream of object '%s' at byte %u; the film ends\n", name,
                   s_fault_object, (unsigned)s_fault_position);
    // REPEAT has to go as well: xfilm_Update_Films rewinds a repeating film that has reached its
    // length without looking at ACTIVE, which would start the broken stream over again.
    film->flags &= (uint16_t) ~(RAVIK_FILM_VISIBLE | RAVIK_FILM_ACTIVE | RAVIK_FILM_REPEAT);
    return true;
}

// Declared ahead because the update loop and xfilm_Start_Film use it before its definition.
bool rewind_objects(RavikFilm* film);

// Palette settling at the end of a frame: a requested film fade starts (keeping the
// changed destination as its target when the frame changed colours); otherwise
// changed colours reach the screen at once while a fade runs, else by a one-step
// colour fade.
void settle_palette(void)
{
    int16_t wipe = film_fade_gbl;
    int16_t color = film_color_fade_gbl;
    // The lock argument is 0 only for colour type 5 with a wipe type of 3 or less. Wipe 2 with
    // colour 5 gives 0, wipe 4 with colour 5 gives 1, and any other colour type gives 1.
    // xfilm_Start_Film_Fade applies the same rule, so the two must change together.
    int16_t lock = (color != 5) ? 1 : (wipe > 3 ? 1 : 0);
    bool unchanged = xpal_Compare_Src_Dest_Palette() != 0;
    if (wipe != 0 || color != 0) {
        xfade_Start_Full_Fade(wipe, color, unchanged ? 0 : 1, 0, lock);
        // The request is used up here; left in place, it would start the same fade again at the
        // next settling.
        xfilm_Clear_Film_Fade();
        return;
    }
    if (unchanged) {
        return;
    }
    // Reached from a rewind, which settles the palettes whether or not a fade runs; a frame step
    // calls this function only when none does.
    if (xfade_Fade_Active()) {
        xpal_Dest_To_Screen_Palette(0, 0, 255);
        xpal_Put_Screen_Palette();
    } else {
        xfade_Start_Color_Fade(1, 1, 1, 0, 1);
    }
}

void screen_to_working_palettes(void)
{
    // Source and destination both start from what is on screen, so a difference found by
    // settle_palette afterwards comes from colours changed during the pass.
    xpal_Screen_To_Dest_Palette(0, 0, 255);
    xpal_Screen_To_Src_Palette(0, 0, 255);
}

uint32_t family_kind(uint32_t type)
{
    // Four types share the actor kind and two the sound kind. An unknown type gives 0, which makes
    // free_loaded leave its object alone and read_object refuse it for a kind that has an object.
    switch (type) {
    case kTypeView:
        return RAVIK_FILM_KIND_VIEW;
    case kTypeAnim:
    case kTypeDelt:
    case kTypeCust:
    case kTypeRaw:
        return RAVIK_FILM_KIND_ACTOR;
    case kTypePltt:
        return RAVIK_FILM_KIND_PALETTE;
    case kTypeGmid:
    case kTypeVoic:
        return RAVIK_FILM_KIND_SOUND;
    default:
        return 0;
    }
}

void free_loaded(uint32_t type, void* loaded)
{
    if (loaded == nullptr) {
        return;
    }
    // Actors and palettes are taken out of their system lists before they are freed, so that the
    // lists do not keep a pointer to freed memory. Nothing is released for a view, which has no
    // loaded object.
    switch (family_kind(type)) {
    case RAVIK_FILM_KIND_ACTOR:
        xactor_Free_Actor_From_System((RavikActor*)loaded);
        xactor_Free_Actor((RavikActor*)loaded);
        break;
    case RAVIK_FILM_KIND_PALETTE:
        xpal_Free_Palette_From_System((RavikPalette*)loaded);
        xpal_Free_Palette((RavikPalette*)loaded);
        break;
    case RAVIK_FILM_KIND_SOUND:
        xsound_Free_Sound((RavikSound*)loaded);
        break;
    default:
        break;
    }
}

bool read_bytes(RavikResFile* res, void* out, int32_t n) { return xres_Read_Resource_Buffer_Data(res, out, n); }

bool read_i16(RavikResFile* res, int16_t* out)
{
    uint8_t b[2];
    if (!read_bytes(res, b, 2)) {
        return false;
    }
    *out = le16(b);
    return true;
}

// Reads one object record into a new handle; 0 on failure.
// Reads one object record and its command stream; on failure *why says what was
// wrong with it.
RavikHandle read_object(RavikResFile* res, const char** why)
{
    // The fixed part of a record is 4 type + 8 name + 4 reserved + 2 kind + 2 reserved + 2 length
    // = 22 bytes, which puts the kind at byte 16 and the length at byte 20.
    uint8_t head[22];
    if (!read_bytes(res, head, sizeof(head))) {
        *why = "its record is cut short";
        return 0;
    }
    uint32_t type = ((uint32_t)head[0] << 24) | ((uint32_t)head[1] << 16) | ((uint32_t)head[2] << 8) | head[3];
    int16_t kind = le16(head + 16);
    int16_t n = le16(head + 20);
    if (n < 0) {
        *why = "its command stream has a negative length";
        return 0;
    }
    // An object must be of the kind of its type: the commands of a kind treat the
    // object as that kind's record. The view kind leaves the object alone.
    if (kind >= RAVIK_FILM_KIND_ACTOR && kind <= RAVIK_FILM_KIND_SOUND && family_kind(type) != (uint32_t)kind) {
        ravik_host_log(2, "film object of kind %d does not match its type\n", kind);
        *why = "its kind does not match its type";
        return 0;
    }
    // Record and command stream share one block, the stream directly behind the record, where
    // xfilm_Object_Stream finds it. Freeing the one handle therefore releases both.
    RavikHandle h = xmemhdl_Alloc_Clear_Handle((uint32_t)sizeof(RavikFilmObject) + (uint32_t)n, 0);
    auto* object = (RavikFilmObject*)xmemhdl_Lock_Handle(h);
    if (object == nullptr) {
        *why = "no memory for it";
        return 0;
    }
    object->type = type;
    std::memcpy(object->name, head + 4, 8);
    object->kind = kind;
    object->position = 0;
    object->object = nullptr;
    object->stream_length = n;
    if (n > 0 && !read_bytes(res, xfilm_Object_Stream(object), n)) {
        xmemhdl_Free_Handle(h);
        *why = "its command stream is cut short";
        return 0;
    }
    return h;
}

// Why a FILM resource is refused, logged once per refusal.
void refuse_film(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
void refuse_film(const char* name, const char* format, ...)
{
    // A longer reason is cut to 159 characters by vsnprintf.
    char reason[160];
    va_list args;
    va_start(args, format);
    vsnprintf(reason, sizeof(reason), format, args);
    va_end(args);
    ravik_host_log(2, "film '%.8s' refused: %s\n", name, reason);
}

bool load_object(uint32_t type, const char* name, void** out)
{
    *out = nullptr;
    RavikRect bounds;
    xcanvas_Get_Drawing_Canvas_Bounds(&bounds);
    RavikActor* actor = nullptr;
    // A view succeeds with a null object, so callers must go by the returned flag and not by the
    // pointer. For the three picture actor types, an actor of the same type and name already in
    // the system list is copied first, and the resource is loaded only when that gives nothing.
    switch (type) {
    case kTypeView:
        return true;
    case kTypeAnim:
        actor = xfilm_Clone_Film_Actor(type, name);
        if (actor == nullptr) actor = xactanim_Res_Anim_Actor(name, &bounds, 0, 0, 0);
        break;
    case kTypeDelt:
        actor = xfilm_Clone_Film_Actor(type, name);
        if (actor == nullptr) actor = xactdelt_Res_Delta_Actor(name, &bounds, 0, 0, 0);
        break;
    case kTypeRaw:
        actor = xfilm_Clone_Film_Actor(type, name);
        if (actor == nullptr) actor = xactraw_Res_Raw_Actor(name, &bounds, 0, 0, 0);
        break;
    case kTypeCust:
        actor = xactcust_Alloc_Custom_Actor(0, &bounds, 0, 0, 0);
        // A custom actor has no resource and starts without a draw function. The film's load
        // callback, which receives the object afterwards, is one place where it can be given one.
        if (actor != nullptr) xactor_Set_Actor_Draw_Function(actor, nullptr);
        break;
    case kTypeGmid:
        *out = xsound_Res_Music(name);
        return *out != nullptr;
    case kTypeVoic:
        *out = xsound_Res_Digital_Sound(name);
        return *out != nullptr;
    case kTypePltt:
        *out = xpal_Res_Palette(name);
        return *out != nullptr;
    default:
        return false;
    }
    if (actor == nullptr) {
        return false;
    }
    // The film, not the view's frame counter, drives its actors.
    xactor_Set_Actor_Time(actor, -1, -1);
    *out = actor;
    return true;
}

void release_objects(RavikHandle objects, int16_t count)
{
    // Count is the number of table slots already filled. Objects whose piece has not been loaded
    // yet have a null pointer, which free_loaded accepts, so this serves both a failed read and a
    // failed load. The caller must then clear the film's own copy of the handle.
    auto* handles = (RavikHandle*)xmemhdl_Lock_Handle(objects);
    for (int16_t i = 0; handles != nullptr && i < count; ++i) {
        auto* object = (RavikFilmObject*)xmemhdl_Lock_Handle(handles[i]);
        if (object != nullptr) {
            free_loaded(object->type, object->object);
            xmemhdl_Free_Handle(handles[i]);
            handles[i] = 0;
        }
    }
    xmemhdl_Free_Handle(objects);
}

void insert_sorted(RavikFilm* film)
{
    // Keeps the list in falling depth, so films with a larger z_plane are drawn earlier. A new
    // film goes in front of films of equal depth: adding 20 to 30, 20, 10 places it before the old
    // 20. The film must not be in the list already, or the links could form a loop.
    RavikFilm** p = &first_film_gbl;
    while (*p != nullptr && (*p)->z_plane > film->z_plane) {
        p = &(*p)->next;
    }
    film->next = *p;
    *p = film;
}

void set_flag(RavikFilm* film, uint16_t bit)
{
    if (film != nullptr) film->flags |= bit;
}
void clear_flag(RavikFilm* film, uint16_t bit)
{
    if (film != nullptr) film->flags &= (uint16_t)~bit;
}
// Returns the flag's own bit value, not 1, so callers should compare the result with zero.
// test_bit is the variant that gives exactly 0 or 1, and the accessors at the end use one or the
// other.
int16_t test_flag(RavikFilm* film, uint16_t bit) { return film != nullptr ? (int16_t)(film->flags & bit) : 0; }
int16_t test_bit(RavikFilm* film, uint16_t bit) { return test_flag(film, bit) != 0 ? 1 : 0; }

} // namespace

uint8_t* xfilm_Object_Stream(RavikFilmObject* object)
{
    // Adding 1 to the typed pointer skips one whole record, which is where read_object stored the
    // stream bytes.
    return object != nullptr ? (uint8_t*)(object + 1) : nullptr;
}

RavikFilmObject* xfilm_Get_Film_Object(RavikFilm* film, int16_t index) { return object_at(film, index); }

// --- loading and release ----------------------------------------------------------------

RavikFilm* xfilm_Res_Callback_Film(const char* name, const RavikRect* frame, int16_t x, int16_t y, int16_t z,
                                   RavikFilmCallback callback)
{
    if (name == nullptr) {
        return nullptr;
    }
    RavikFilm* film = xfilm_Alloc_Film(0);
    if (film == nullptr) {
        refuse_film(name, "no memory for the film record");
        return nullptr;
    }
    RavikResFile* res = xres_Open_Resource_Data(kTagFilm, name);
    if (res == nullptr) {
        xfilm_Free_Film(film);
        return nullptr;
    }
    int16_t version = 0, length = 0, count = 0;
    // The reads stop at the first one that fails, and the values are then not used.
    bool header = read_i16(res, &version) && read_i16(res, &length) && read_i16(res, &count);
    if (!header || version != kFilmVersion || count < 0) {
        if (!header)
            refuse_film(name, "its header is cut short");
        else if (version != kFilmVersion)
            refuse_film(name, "version %d, only version %d is read", (int)version, (int)kFilmVersion);
        else
            refuse_film(name, "it announces %d objects", (int)count);
        xres_Close_Resource_Data(res);
        xfilm_Free_Film(film);
        return nullptr;
    }
    // Two bytes per handle, so 5 objects take 10. A film without objects still gets one slot,
    // which lets a zero handle mean that the allocation failed.
    RavikHandle objects = xmemhdl_Alloc_Clear_Handle((uint32_t)count * 2 + (count == 0 ? 2 : 0), 0);
    if (objects == 0) {
        refuse_film(name, "no memory for %d objects", (int)count);
        xres_Close_Resource_Data(res);
        xfilm_Free_Film(film);
        return nullptr;
    }
    film->current_frame = 0;
    film->length = length;
    film->object_count = count;
    film->objects = objects;
    // All records are read and the FILM resource is closed before any object is loaded, as the
    // loaders below fetch resources of their own.
    for (int16_t i = 0; i < count; ++i) {
        const char* why = "";
        RavikHandle h = read_object(res, &why);
        if (h == 0) {
            refuse_film(name, "object %d of %d: %s", (int)i, (int)count, why);
            xres_Close_Resource_Data(res);
            // Only the first i slots are filled. Clearing the film's handle afterwards keeps a
            // released table from being reachable through the film.
            release_objects(objects, i);
            film->objects = 0;
            xfilm_Free_Film(film);
            return nullptr;
        }
        ((RavikHandle*)xmemhdl_Lock_Handle(objects))[i] = h;
    }
    xres_Close_Resource_Data(res);

    for (int16_t i = 0; i < count; ++i) {
        RavikFilmObject* object = object_at(film, i);
        char object_name[9];
        copy_name(object_name, object->name);
        void* loaded = nullptr;
        if (!load_object(object->type, object_name, &loaded)) {
            char type[5];
            for (int k = 0; k < 4; ++k) {
                // Takes the letters from the highest byte down, with shifts of 24, 16, 8 and 0,
                // and replaces unprintable ones so that the log line stays readable.
                char c = (char)(object->type >> (24 - 8 * k));
                type[k] = c >= 32 && c < 127 ? c : '?';
            }
            type[4] = '\0';
            refuse_film(name, "object %d of %d, %s '%s', could not be loaded", (int)i, (int)count, type, object_name);
            release_objects(objects, count);
            film->objects = 0;
            xfilm_Free_Film(film);
            return nullptr;
        }
        object->object = loaded;
        // The actor remembers its index in the film's table. The index stays valid because slots
        // are cleared on release but not closed up.
        if (object->kind == RAVIK_FILM_KIND_ACTOR && loaded != nullptr) {
            ((RavikActor*)loaded)->film_object = i;
        }
        // A nonzero answer from the callback drops the object. Its slot becomes 0 and object_count
        // stays the same, so later passes skip the slot and the other indexes do not shift.
        if (callback != nullptr && callback(film, object) != 0) {
            xfilm_Free_Film_Data_Object(film, i);
        }
    }

    if (frame != nullptr) {
        film->frame = *frame;
    }
    // From here the film owns its objects, and xfilm_Free_Film releases them with it.
    film->flags |= RAVIK_FILM_DISCARD;
    film->update = xfilm_fupdate_Film;
    film->x = x;
    film->y = y;
    film->z_plane = z;
    film->draw = nullptr;
    // The depth must be set before this, because the film's place in the list follows from it. The
    // film is neither visible nor active yet; it begins through xfilm_Start_Film or when the
    // update loop meets its start frame.
    insert_sorted(film);
    xfilm_Set_Film_Name(film, kTagFilm, name);
    return film;
}

RavikFilm* xfilm_Res_Film(const char* name, const RavikRect* frame, int16_t x, int16_t y, int16_t z)
{
    return xfilm_Res_Callback_Film(name, frame, x, y, z, nullptr);
}

int16_t xfilm_Res_Film_Object(uint32_t type, const char* name, void** out)
{
    // On failure the caller's pointer is set to null. A view type returns 1 with a null pointer,
    // so the result and not the pointer tells whether it worked. What is loaded here belongs to no
    // film, and the caller has to release it.
    void* loaded = nullptr;
    bool ok = name != nullptr && load_object(type, name, &loaded);
    if (out != nullptr) {
        *out = loaded;
    }
    return ok ? 1 : 0;
}

RavikActor* xfilm_Clone_Film_Actor(uint32_t type, const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    // The name is padded with zeros to eight bytes, because the comparison covers all eight. A
    // longer name is compared by its first eight letters, and the first match in the list is
    // taken.
    char wanted[8] = {};
    for (size_t i = 0; i < sizeof(wanted) && name[i]; ++i) wanted[i] = name[i];
    RavikActor* source = nullptr;
    for (RavikActor* a = xactor_Ask_Actor_List(); a != nullptr; a = a->next) {
        if (a->type == type && std::memcmp(a->name, wanted, 8) == 0) {
            source = a;
            break;
        }
    }
    if (source == nullptr) {
        return nullptr;
    }
    RavikRect clip;
    xcanvas_Get_Drawing_Canvas_Clip(&clip);
    RavikActor* actor = nullptr;
    switch (type) {
    case kTypeDelt:
        actor = xactdelt_Alloc_Delta_Actor(0, &clip, 0, 0, 0);
        break;
    case kTypeRaw:
        // The RAW set-up expands a picture it is given; with none it leaves the actor
        // placed and empty, and the copy below gives it the source's picture.
        actor = xactor_Alloc_Actor(0);
        if (actor != nullptr) {
            xactraw_Init_Raw_Actor(actor, 0, &clip, 0, 0, 0);
        }
        break;
    case kTypeAnim:
        actor = xactanim_Alloc_Anim_Actor(0, &clip, 0, 0, 0);
        break;
    default:
        return nullptr;
    }
    if (actor != nullptr) {
        // The new actor is created empty and then takes over the data of the source; when its
        // creation failed there is nothing to copy to and null is returned.
        xactor_Copy_Actor_Data(actor, source);
    }
    return actor;
}

RavikSound* xfilm_Clone_Film_Sound(uint32_t type, const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    char wanted[8] = {};
    for (size_t i = 0; i < sizeof(wanted) && name[i]; ++i) wanted[i] = name[i];
    RavikSound* source = nullptr;
    for (RavikSound* s = xsound_Ask_Sound_List(); s != nullptr; s = s->next) {
        if (s->type == type && std::memcmp(s->name, wanted, 8) == 0) {
            source = s;
            break;
        }
    }
    // Only VOIC sounds are cloned; a GMID sound gives null even when one of that name is in the
    // list.
    if (source == nullptr || type != kTypeVoic) {
        return nullptr;
    }
    RavikSound* sound = xsound_Alloc_Sound(0, 0, 0);
    if (sound == nullptr) {
        return nullptr;
    }
    xsound_Copy_Sound_Data(sound, source);
    char copy[9];
    copy_name(copy, wanted);
    // Set after the copy, so that the clone ends up with the searched name whatever the copy did
    // to it.
    xsound_Set_Sound_Name(sound, kTypeVoic, copy);
    return sound;
}

RavikFilm* xfilm_Alloc_Film(uint32_t extra)
{
    // A system pointer holds at most 64 KiB; a larger request would come back short.
    if (extra > 0xFFFFu - kRecordBytes) {
        ravik_host_log(2, "film record with %u extra bytes refused\n", extra);
        return nullptr;
    }
    // The extra bytes lie directly behind the record in the same block and start as zeros.
    auto* film = (RavikFilm*)xmemptr_Alloc_Clear_System_Pointer(kRecordBytes + extra);
    if (film == nullptr) {
        return nullptr;
    }
    film->flags = RAVIK_FILM_REFRESH;
    // The start frame 0 lets the update loop start the film when it is called with frame 0, unless
    // xfilm_Set_Film_Time changes it. The end frame -1 is not met by a frame count that stays at
    // zero or above.
    film->start_frame = 0;
    film->end_frame = -1;
    return film;
}

void xfilm_Init_Film(RavikFilm* film, RavikHandle objects, const RavikRect* frame, int16_t x, int16_t y, int16_t z)
{
    if (film == nullptr) {
        return;
    }
    if (frame != nullptr) {
        film->frame = *frame;
    }
    film->x = x;
    film->y = y;
    film->z_plane = z;
    // The film takes over the table, since DISCARD is set below and freeing the film then frees
    // it. The object count is not set here, and xfilm_Alloc_Film leaves it at zero, so no object
    // runs until the caller fills it in.
    film->objects = objects;
    film->update = xfilm_fupdate_Film;
    film->flags |= RAVIK_FILM_DISCARD;
    film->draw = nullptr;
    xfilm_Add_Film_To_System(film);
}

void xfilm_Add_Film_To_System(RavikFilm* film)
{
    if (film != nullptr) insert_sorted(film);
}

void xfilm_Free_Film_From_System(RavikFilm* film)
{
    // Walks the links rather than the films, so the first film needs no special case. The film is
    // only taken out of the list and keeps its memory; a film that is not in the list changes
    // nothing.
    for (RavikFilm** p = &first_film_gbl; *p != nullptr; p = &(*p)->next) {
        if (*p == film) {
            *p = film->next;
            film->next = nullptr;
            return;
        }
    }
}

void xfilm_Free_Film(RavikFilm* film)
{
    if (film == nullptr) {
        return;
    }
    // The film is not taken out of the list here, so a listed film must go through
    // xfilm_Free_Film_From_System first, as xfilm_Free_Films does. Without DISCARD the objects
    // stay allocated and belong to whoever holds their handle.
    xmemptr_Free_System_Pointer(film->extra_pointer);
    xmemhdl_Free_Handle(film->extra_handle);
    if ((film->flags & RAVIK_FILM_DISCARD) != 0) {
        xfilm_Free_Film_Data(film);
    }
    xmemptr_Free_System_Pointer(film);
}

void xfilm_Free_Film_Data(RavikFilm* film)
{
    if (film == nullptr) {
        return;
    }
    for (int16_t i = 0; i < film->object_count; ++i) {
        xfilm_Free_Film_Data_Object(film, i);
    }
    xmemhdl_Free_Handle(film->objects);
    film->objects = 0;
}

void xfilm_Free_Film_Data_Object(RavikFilm* film, int16_t index)
{
    RavikFilmObject* object = object_at(film, index);
    if (object == nullptr) {
        return;
    }
    // Released by what the object is (its type), which the loader checked agrees with
    // its kind.
    free_loaded(object->type, object->object);
    // The pointer and the slot are cleared so that the released piece cannot be reached again
    // through the film. The table keeps its size, and later walks pass over the empty slot.
    object->object = nullptr;
    auto* handles = (RavikHandle*)xmemhdl_Lock_Handle(film->objects);
    xmemhdl_Free_Handle(handles[index]);
    handles[index] = 0;
}

void xfilm_Free_Films(RavikFilm* film)
{
    while (film != nullptr) {
        // Fetched before unlinking, which clears the film's link. The walk begins at the given
        // film, so only passing the head of the list frees them all.
        RavikFilm* next = film->next;
        xfilm_Free_Film_From_System(film);
        xfilm_Free_Film(film);
        film = next;
    }
}

RavikFilm* xfilm_Ask_Film_List(void) { return first_film_gbl; }

// --- playing ------------------------------------------------------------------------

void xfilm_Update_Films(int32_t frame)
{
    RavikFilm* film = first_film_gbl;
    while (film != nullptr) {
        // Remembered before the film's function runs, which may unlink its own film and so clear
        // the link. The function must not free the following film, though, because that pointer is
        // used next.
        RavikFilm* next = film->next;
        // The frames are compared for equality, so a start or end frame that was skipped has no
        // effect. When both are the same frame, the film is rewound and then switched off at once.
        if (frame == film->start_frame) {
            bool ok = rewind_objects(film);
            if (frame == film->end_frame) {
                film->flags &= (uint16_t) ~(RAVIK_FILM_VISIBLE | RAVIK_FILM_ACTIVE);
            } else if (ok) {
                film->flags |= RAVIK_FILM_VISIBLE | RAVIK_FILM_ACTIVE;
            }
        } else if (frame == film->end_frame) {
            film->flags &= (uint16_t) ~(RAVIK_FILM_VISIBLE | RAVIK_FILM_ACTIVE);
        } else if (film->length == 0) {
            if (film->flags & RAVIK_FILM_ACTIVE) {
                film->flags &= (uint16_t) ~(RAVIK_FILM_VISIBLE | RAVIK_FILM_ACTIVE);
            }
        } else if (film->current_frame < film->length) {
            if (film->update != nullptr && (film->flags & RAVIK_FILM_ACTIVE)) {
                film->update(film);
            }
        } else if (film->flags & RAVIK_FILM_REPEAT) {
            xfilm_Rewind_Film(film);
        } else {
            film->flags &= (uint16_t) ~(RAVIK_FILM_VISIBLE | RAVIK_FILM_ACTIVE);
        }
        film = next;
    }
}

void xfilm_User_Films(int32_t frame)
{
    RavikFilm* film = first_film_gbl;
    while (film != nullptr) {
        RavikFilm* next = film->next;
        // Called for each film that has such a function, whether it is visible and active or not.
        if (film->user != nullptr) {
            film->user(film, frame);
        }
        film = next;
    }
}

void xfilm_Draw_Films(int16_t full)
{
    if (xview_Get_Current_View() != nullptr) {
        for (int16_t view = 0; view < XVIEW_MAX_VIEWS; ++view) {
            RavikRect view_frame;
            xview_Get_View_Frame(view, &view_frame);
            if (xrect_Empty_Rect(&view_frame)) {
                continue;
            }
            for (RavikFilm* film = first_film_gbl; film != nullptr; film = film->next) {
                if ((film->flags & RAVIK_FILM_VISIBLE) == 0 || film->draw == nullptr) {
                    continue;
                }
                // The film is clipped separately for each view, and a film that has no part in the
                // view is skipped before the canvas clip is changed.
                RavikRect on_screen, clip;
                if (!xviewadd_Clip_Object_To_View(view, film->z_plane, &film->frame, &on_screen, &clip)) {
                    continue;
                }
                xcanvas_Set_Drawing_Canvas_Clip(&clip);
                int16_t flag = full;
                // Bit 0 tells the draw function to redraw. REFRESHABLE sets it in every pass,
                // REFRESH for a single pass.
                if (film->flags & (RAVIK_FILM_REFRESHABLE | RAVIK_FILM_REFRESH)) {
                    flag |= 1;
                }
                // The film's position is moved along with its frame: with x 5, a frame left of 10
                // and an on-screen left of 30, the draw function receives 5 + 30 - 10 = 25.
                film->draw(film, &on_screen, &clip, (int16_t)(film->x + on_screen.left - film->frame.left),
                           (int16_t)(film->y + on_screen.top - film->frame.top), flag);
            }
        }
    }
    // Cleared only after all views are done, so that each view sees the request. Hidden films lose
    // the flag too, and so do all films when there is no current view.
    for (RavikFilm* film = first_film_gbl; film != nullptr; film = film->next) {
        film->flags &= (uint16_t)~RAVIK_FILM_REFRESH;
    }
}

void xfilm_Start_Film(RavikFilm* film)
{
    if (film == nullptr) {
        return;
    }
    // Plays frame 0 at once, whatever the film's start frame is. With a corrupt stream the flags
    // are not set and the film does not begin.
    if (rewind_objects(film)) {
        film->flags |= RAVIK_FILM_VISIBLE | RAVIK_FILM_ACTIVE;
    }
}

void xfilm_Rewind_Film(RavikFilm* film) { xfilm_Rewind_Film_Objects(film); }

// Keeps the frame counter and the stream positions, so setting both flags again continues the film
// where it stopped. Sounds already started are not touched here.
void xfilm_Stop_Film(RavikFilm* film) { clear_flag(film, RAVIK_FILM_VISIBLE | RAVIK_FILM_ACTIVE); }

namespace {

// One pass over the film's objects, each handled by its kind's operation.
struct FilmPass {
    // Each receives the film, one object of its kind and the object's stream; the
    // result is ignored. None is null.
    // An actor object.
    int16_t (*actor)(RavikFilm*, RavikFilmObject*, uint8_t*);
    // A palette object.
    int16_t (*palette)(RavikFilm*, RavikFilmObject*, uint8_t*);
    // A sound object.
    int16_t (*sound)(RavikFilm*, RavikFilmObject*, uint8_t*);
    // A view object, and an object of any other kind.
    int16_t (*view)(RavikFilm*, RavikFilmObject*, uint8_t*);
};

// The operations for one frame step; the table below holds those for a rewind. The order of the
// entries must follow the fields of FilmPass, since all four have the same signature and a swap
// would still compile.
const FilmPass kStepPass = {xfilm_Step_Actor_Film, xfilm_Step_Palette_Film, xfilm_Step_Sound_Film,
                            xfilm_Step_View_Film};
const FilmPass kRewindPass = {xfilm_Rewind_Actor_Film, xfilm_Rewind_Palette_Film, xfilm_Rewind_Sound_Film,
                              xfilm_Rewind_View_Film};

void for_each_object(RavikFilm* film, const FilmPass& pass)
{
    // Objects run in table order, so when two of them change the same colours or request a fade in
    // one frame, the later one wins. Slots whose object was dropped are skipped.
    for (int16_t i = 0; i < film->object_count; ++i) {
        RavikFilmObject* object = object_at(film, i);
        if (object == nullptr) {
            continue;
        }
        uint8_t* stream = xfilm_Object_Stream(object);
        switch (object->kind) {
        case RAVIK_FILM_KIND_ACTOR:
            pass.actor(film, object, stream);
            break;
        case RAVIK_FILM_KIND_PALETTE:
            pass.palette(film, object, stream);
            break;
        case RAVIK_FILM_KIND_SOUND:
            pass.sound(film, object, stream);
            break;
        default:
            pass.view(film, object, stream);
            break;
        }
    }
}

} // namespace

void xfilm_fupdate_Film(RavikFilm* film) { xfilm_Step_Film_Objects(film); }

void xfilm_Step_Film_Objects(RavikFilm* film)
{
    if (film == nullptr) {
        return;
    }
    // While a fade runs, the working palettes are left alone, as copying the screen over them
    // would replace the colours the fade is heading for.
    if (!xfade_Fade_Active()) {
        screen_to_working_palettes();
    }
    s_reported_count = s_fault_count;  // the first fault of this pass is the one reported
    uint32_t faults = s_fault_count;
    for_each_object(film, kStepPass);
    // When a fade is running, a film fade requested in this frame stays in the globals until a
    // step finds no fade active.
    if (!xfade_Fade_Active()) {
        settle_palette();
    }
    // Raised only after the pass, because the objects compare their stamps with the frame being
    // played.
    film->current_frame = (int16_t)(film->current_frame + 1);
    end_on_fault(film, faults);
}

void xfilm_Rewind_Film_Objects(RavikFilm* film)
{
    if (film != nullptr) {
        rewind_objects(film);
    }
}

namespace {

bool rewind_objects(RavikFilm* film)
{
    // The actor, sound, view and palette rewinds pass frame 0 on their own; the field is set so
    // that code looking at the film during the pass sees frame 0.
    film->current_frame = 0;
    screen_to_working_palettes();
    // Must come after the screen was copied and before the objects run. The reset then counts as a
    // colour change, and palette commands of frame 0 are laid over it.
    clear_to_default(film);
    s_reported_count = s_fault_count;  // the first fault of this pass is the one reported
    uint32_t faults = s_fault_count;
    for_each_object(film, kRewindPass);
    settle_palette();
    // Frame 0 has just been played, so the next update has to continue with frame 1.
    film->current_frame = 1;
    return !end_on_fault(film, faults);
}

} // namespace

int16_t xfilm_Set_Actor_To_Film(RavikFilmObject* object, uint8_t* stream)
{
    // Runs the command at the object's position without stepping past it; xfilm_Step_Film_Frame
    // does that. The object's kind decides how the command is read, not which of these functions
    // is called.
    return (object != nullptr && run_command(nullptr, object, stream)) ? 1 : 0;
}

int16_t xfilm_Set_Sound_To_Film(RavikFilmObject* object, uint8_t* stream)
{
    return (object != nullptr && run_command(nullptr, object, stream)) ? 1 : 0;
}

int16_t xfilm_Set_Palette_To_Film(RavikFilmObject* object, uint8_t* stream)
{
    return (object != nullptr && run_command(nullptr, object, stream)) ? 1 : 0;
}

int16_t xfilm_Set_View_To_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream)
{
    // The one of these four that passes a film on, so that a clear command can reach the film's
    // default palette.
    return (object != nullptr && run_command(film, object, stream)) ? 1 : 0;
}

int16_t xfilm_Step_Actor_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream)
{
    if (film == nullptr || object == nullptr) {
        return 0;
    }
    // The film drives its actors: their update runs whatever their active flag.
    run_actor_update((RavikActor*)object->object);
    return run_block(film, object, stream, film->current_frame) ? 1 : 0;
}

int16_t xfilm_Step_Sound_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream)
{
    if (film == nullptr || object == nullptr) {
        return 0;
    }
    // The view and palette steps use this too, because run_command already tells the kinds apart.
    return run_block(film, object, stream, film->current_frame) ? 1 : 0;
}

int16_t xfilm_Step_View_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream)
{
    return xfilm_Step_Sound_Film(film, object, stream);
}

int16_t xfilm_Step_Palette_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream)
{
    return xfilm_Step_Sound_Film(film, object, stream);
}

int16_t xfilm_Rewind_Actor_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream)
{
    if (film == nullptr || object == nullptr) {
        return 0;
    }
    auto* actor = (RavikActor*)object->object;
    if (actor != nullptr) {
        reset_actor(actor);
    }
    object->position = 0;
    uint32_t faults = s_fault_count;
    // Looks ahead without moving, as the actor's update may run only when its first block belongs
    // to frame 0.
    bool stamped = is_stamp_of(object, stream, 0);
    // The counter is needed because a false result also means a stamp that is not due. Without
    // this return, run_block would find the corrupt stream already at rest, see no new fault and
    // report success.
    if (s_fault_count != faults) {
        return 0;
    }
    if (stamped) {
        // Runs after the reset and before the commands of frame 0, the same order as in a frame
        // step.
        run_actor_update(actor);
    }
    return run_block(film, object, stream, 0) ? 1 : 0;
}

int16_t xfilm_Rewind_Sound_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream)
{
    if (film == nullptr || object == nullptr) {
        return 0;
    }
    xsound_Stop_Ravik_Sound();
    object->position = 0;
    auto* sound = (RavikSound*)object->object;
    if (sound != nullptr) {
        // Clears what an earlier run of the stream left behind; otherwise the sound could start as
        // speech before its stream asks for that.
        sound->keep_word = 0;
        sound->speech_word = 0;
    }
    return run_block(film, object, stream, 0) ? 1 : 0;
}

int16_t xfilm_Rewind_View_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream)
{
    if (film == nullptr || object == nullptr) {
        return 0;
    }
    // A view has no object of its own to reset, so going back to the first command is enough.
    // Palettes share this, their colours having been reset by rewind_objects.
    object->position = 0;
    return run_block(film, object, stream, 0) ? 1 : 0;
}

int16_t xfilm_Rewind_Palette_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream)
{
    return xfilm_Rewind_View_Film(film, object, stream);
}

void xfilm_Step_Film_Frame(RavikFilmObject* object, uint8_t* stream)
{
    // Moves over one command, not over a whole frame. The test keeps an object at rest from being
    // counted as corrupt.
    if (object != nullptr && object->position < object->stream_length) {
        step_past(object, stream);
    }
}

int16_t xfilm_Is_Film_Time_Stamp(RavikFilm* film, RavikFilmObject* object, uint8_t* stream)
{
    if (film == nullptr || object == nullptr) {
        return 0;
    }
    return is_stamp_of(object, stream, film->current_frame) ? 1 : 0;
}

int16_t xfilm_Is_Film_Next_Frame(RavikFilmObject* object, uint8_t* stream)
{
    // An object at rest or with a corrupt stream also answers 1, so a loop that runs commands
    // until the next frame comes to an end in these cases too.
    if (object == nullptr || object->position >= object->stream_length) {
        return 1;
    }
    Command c;
    if (!command_at(object, stream, &c)) {
        return 1;
    }
    return (c.opcode == OP_END || c.opcode == OP_TIME) ? 1 : 0;
}

// --- film fade ------------------------------------------------------------------------

void xfilm_Set_Film_Fade(int16_t wipe_type, int16_t color_type)
{
    // Only the low byte of each value is kept, so -1 would be stored as 255.
    film_fade_gbl = (uint8_t)wipe_type;
    film_color_fade_gbl = (uint8_t)color_type;
}

void xfilm_Clear_Film_Fade(void)
{
    film_fade_gbl = 0;
    film_color_fade_gbl = 0;
}

int16_t xfilm_Is_Film_Fade(void) { return (film_fade_gbl != 0 || film_color_fade_gbl != 0) ? 1 : 0; }

void xfilm_Start_Film_Fade(int16_t keep_destination)
{
    int16_t wipe = film_fade_gbl;
    int16_t color = film_color_fade_gbl;
    int16_t lock = (color != 5) ? 1 : (wipe > 3 ? 1 : 0);
    // Starts the fade at once instead of waiting for the end of a frame, and the caller decides
    // about the destination, which settle_palette derives from the colours. The request is cleared
    // below so that the next frame does not start it again.
    xfade_Start_Full_Fade(wipe, color, keep_destination, 0, lock);
    xfilm_Clear_Film_Fade();
}

// --- ordering and geometry --------------------------------------------------------------

void xfilm_Check_Film_ZPlanes(void)
{
    if (film_zplane_gbl != 0) {
        xfilm_Sort_Film_ZPlanes();
    }
}

void xfilm_Sort_Film_ZPlanes(void)
{
    // Takes the films off the old list one by one and inserts them into a new one. Depths A 10, B
    // 10, C 20 become C, A, B. The comparison uses >= where insert_sorted uses >, which would turn
    // A and B around at each sort.
    RavikFilm* rest = first_film_gbl;
    first_film_gbl = nullptr;
    while (rest != nullptr) {
        RavikFilm* film = rest;
        rest = rest->next;
        // Before the first placed film that is nearer: equal depths keep their order.
        RavikFilm** p = &first_film_gbl;
        while (*p != nullptr && (*p)->z_plane >= film->z_plane) {
            p = &(*p)->next;
        }
        film->next = *p;
        *p = film;
    }
    film_zplane_gbl = 0;
}

void xfilm_Get_Film_Relative_XY(RavikFilm* film, const RavikRect* rect, int16_t* x, int16_t* y)
{
    if (film == nullptr || rect == nullptr) {
        return;
    }
    // The same shift as in the draw pass: the film's position plus the distance between the
    // rectangle and the film's frame. Either output may be null.
    if (x != nullptr) *x = (int16_t)(rect->left + film->x - film->frame.left);
    if (y != nullptr) *y = (int16_t)(rect->top + film->y - film->frame.top);
}

void xfilm_Set_Film_Name(RavikFilm* film, uint32_t type, const char* name)
{
    if (film == nullptr) {
        return;
    }
    film->tag = type;
    // Zeros fill the rest of the name field, which allows it to be copied and compared at full
    // length. After eight letters a reader must not count on a terminator.
    std::memset(film->name, 0, sizeof(film->name));
    for (int i = 0; name != nullptr && i < 8 && name[i] != '\0'; ++i) {
        film->name[i] = name[i];
    }
}

// --- accessors ------------------------------------------------------------------------

void xfilm_Set_Film_Frame(RavikFilm* film, const RavikRect* rect)
{
    if (film != nullptr && rect != nullptr) film->frame = *rect;
}
void xfilm_Get_Film_Frame(RavikFilm* film, RavikRect* rect)
{
    if (film != nullptr && rect != nullptr) *rect = film->frame;
}
void xfilm_Set_Film_Pos(RavikFilm* film, int16_t x, int16_t y)
{
    if (film == nullptr) return;
    film->x = x;
    film->y = y;
}
void xfilm_Get_Film_Pos(RavikFilm* film, int16_t* x, int16_t* y)
{
    if (film == nullptr) return;
    if (x != nullptr) *x = film->x;
    if (y != nullptr) *y = film->y;
}
int16_t xfilm_Set_Film_ZPlane(RavikFilm* film, int16_t z)
{
    if (film == nullptr) return 0;
    film->z_plane = z;
    // The list is not reordered here. The new depth takes effect in the drawing order when
    // xfilm_Check_Film_ZPlanes is next called, so several changes cost one sort.
    film_zplane_gbl = 1;
    return 1;
}
int16_t xfilm_Get_Film_ZPlane(RavikFilm* film) { return film != nullptr ? film->z_plane : 0; }
void xfilm_Set_Film_Time(RavikFilm* film, int32_t start, int32_t end)
{
    if (film == nullptr) return;
    // The update loop waits for exactly these frames, so a start frame that has already passed
    // will not start the film.
    film->start_frame = start;
    film->end_frame = end;
}
void xfilm_Get_Film_Time(RavikFilm* film, int32_t* start, int32_t* end)
{
    if (film == nullptr) return;
    if (start != nullptr) *start = film->start_frame;
    if (end != nullptr) *end = film->end_frame;
}
void xfilm_Set_Film_Array(RavikFilm* film, RavikHandle objects)
{
    // The former table is not freed and the object count is not adjusted; both are up to the
    // caller.
    if (film != nullptr) film->objects = objects;
}
RavikHandle xfilm_Get_Film_Array(RavikFilm* film) { return film != nullptr ? film->objects : 0; }
void xfilm_Set_Film_Def_Palette(RavikFilm* film, RavikPalette* palette)
{
    // The film only borrows the palette: it is not released with the film and must stay allocated
    // while the film can still be rewound or cleared.
    if (film != nullptr) film->default_palette = palette;
}
RavikPalette* xfilm_Get_Film_Def_Palette(RavikFilm* film) { return film != nullptr ? film->default_palette : nullptr; }
void xfilm_Set_Film_Draw_Function(RavikFilm* film, RavikFilmDrawFn fn)
{
    if (film != nullptr) film->draw = fn;
}
RavikFilmDrawFn xfilm_Get_Film_Draw_Function(RavikFilm* film) { return film != nullptr ? film->draw : nullptr; }
void xfilm_Set_Film_Update_Function(RavikFilm* film, RavikFilmUpdateFn fn)
{
    // A replacement has to call xfilm_Step_Film_Objects, or advance the film in some other way,
    // because the update loop does not move the frame counter itself.
    if (film != nullptr) film->update = fn;
}
RavikFilmUpdateFn xfilm_Get_Film_Update_Function(RavikFilm* film) { return film != nullptr ? film->update : nullptr; }
void xfilm_Set_Film_User_Function(RavikFilm* film, RavikFilmUserFn fn)
{
    if (film != nullptr) film->user = fn;
}
RavikFilmUserFn xfilm_Get_Film_User_Function(RavikFilm* film) { return film != nullptr ? film->user : nullptr; }

void xfilm_Show_Film(RavikFilm* film) { set_flag(film, RAVIK_FILM_VISIBLE); }
void xfilm_Hide_Film(RavikFilm* film) { clear_flag(film, RAVIK_FILM_VISIBLE); }
int16_t xfilm_Is_Film_Visible(RavikFilm* film) { return test_flag(film, RAVIK_FILM_VISIBLE); }
// Continues from the current frame without a rewind, unlike xfilm_Start_Film.
void xfilm_Activate_Film(RavikFilm* film) { set_flag(film, RAVIK_FILM_ACTIVE); }
void xfilm_Deactivate_Film(RavikFilm* film) { clear_flag(film, RAVIK_FILM_ACTIVE); }
int16_t xfilm_Is_Film_Active(RavikFilm* film) { return test_flag(film, RAVIK_FILM_ACTIVE); }
void xfilm_Discard_Film_Data(RavikFilm* film) { set_flag(film, RAVIK_FILM_DISCARD); }
// After this the objects survive the film, and the caller has to keep their handle in order to
// free them.
void xfilm_Non_Discard_Film_Data(RavikFilm* film) { clear_flag(film, RAVIK_FILM_DISCARD); }
int16_t xfilm_Is_Discard_Film_Data(RavikFilm* film) { return test_flag(film, RAVIK_FILM_DISCARD); }
void xfilm_Refreshable_Film(RavikFilm* film) { set_flag(film, RAVIK_FILM_REFRESHABLE); }
void xfilm_Non_Refreshable_Film(RavikFilm* film) { clear_flag(film, RAVIK_FILM_REFRESHABLE); }
int16_t xfilm_Is_Film_Refreshable(RavikFilm* film) { return test_bit(film, RAVIK_FILM_REFRESHABLE); }
void xfilm_Refresh_Film(RavikFilm* film) { set_flag(film, RAVIK_FILM_REFRESH); }
void xfilm_Non_Refresh_Film(RavikFilm* film) { clear_flag(film, RAVIK_FILM_REFRESH); }
int16_t xfilm_Is_Film_Refresh(RavikFilm* film) { return test_bit(film, RAVIK_FILM_REFRESH); }
// Takes effect when the frame counter reaches the length, so it can be set or cleared while the
// film plays.
void xfilm_Repeat_Film(RavikFilm* film) { set_flag(film, RAVIK_FILM_REPEAT); }
void xfilm_Non_Repeat_Film(RavikFilm* film) { clear_flag(film, RAVIK_FILM_REPEAT); }
int16_t xfilm_Is_Repeat_Film(RavikFilm* film) { return test_flag(film, RAVIK_FILM_REPEAT); }
void xfilm_Set_Film_Flag1(RavikFilm* film) { set_flag(film, RAVIK_FILM_FLAG1); }
void xfilm_Clear_Film_Flag1(RavikFilm* film) { clear_flag(film, RAVIK_FILM_FLAG1); }
int16_t xfilm_Is_Film_Flag1(RavikFilm* film) { return test_bit(film, RAVIK_FILM_FLAG1); }
void xfilm_Set_Film_Flag2(RavikFilm* film) { set_flag(film, RAVIK_FILM_FLAG2); }
void xfilm_Clear_Film_Flag2(RavikFilm* film) { clear_flag(film, RAVIK_FILM_FLAG2); }
int16_t xfilm_Is_Film_Flag2(RavikFilm* film) { return test_bit(film, RAVIK_FILM_FLAG2); }

// --- render capture -----------------------------------------------------------------------

void xfilm_emit_render_state(void)
{
    // Without films nothing is emitted at all, the scene clock included.
    if (first_film_gbl == nullptr) {
        return;
    }
    for (RavikFilm* film = first_film_gbl; film != nullptr; film = film->next) {
        // Zeroed first so that no field is handed on uninitialised. The records go out in list
        // order, which is also the order of drawing, and hidden films are included with their
        // flags.
        RavikRenderFilm record{};
        record.tag = film->tag;
        std::memcpy(record.name, film->name, 8);
        record.x = film->x;
        record.y = film->y;
        record.z_plane = film->z_plane;
        record.current_frame = film->current_frame;
        record.length = film->length;
        record.flags = film->flags;
        ravik_render_film(&record);
    }
    // Sent once, after the records of all films.
    ravik_render_scene_clock((uint32_t)xview_Get_View_Time(), xtimer_Frame_Progress(),
                             (uint32_t)xtimer_Frame_Period_Us());
}
