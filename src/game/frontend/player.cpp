/*
 * Plays a mission briefing's animated map page: a list of timed commands that show titles and
 * captions, move and zoom the map, and switch highlights and tags on. The set-up clears the state
 * and allocates the text slots, the loader then fills the flight groups, page and texts from the
 * mission file, and a rewind plays tick 0. From there the page step runs the commands due at the
 * clock and sets targets, while the map move brings centre and zoom towards them. Seeking has no
 * shortcut: it replays the page from its start or from the present clock with a seek flag that
 * silences sounds and skips the gliding. All of it works on the shared brief, map_state and
 * fgroup, so set-up must come before loading and freeing comes last.
 */
#include "game/frontend/player.h"

#include "game/flight/vek_world.h"
#include "game/frontend/campaign.h"
#include "game/frontend/frontimage.h"
#include "game/frontend/shellext.h"
#include "game/frontend/soundext.h"
#include "ravik/xactanim.h"
#include "ravik/xactdelt.h"
#include "ravik/xactor.h"
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xfile.h"
#include "ravik/xinpattr.h"
#include "ravik/xinput.h"
#include "ravik/xpaint.h"
#include "ravik/xres.h"
#include "services/vek_diagnostics.h"
#include "game/frontend/vek_frontend_snapshot_hooks.h"

#include <cstdlib>
#include <cstring>
#include <vector>

PlayerBrief brief;
// Holds centre and zoom twice, as the present value and as a target. Commands write the targets,
// and player_Move_Display_Map closes the gap a little per call.
PlayerMapState map_state;
PlayerFGroup fgroup;
// The highest choices that the Next and Last functions wrap at. player_Set_Weapon_Choice sets them
// from the player's flight group and leaves them alone when there is none.
int16_t weapon_level = 0;
int16_t beam_level = 0;
int16_t brief_poly_used = 0;
RavikPoly brief_poly;
// The argument of the last caption command run. Rewinding does not reset it.
int16_t talk_voice_question = 0;

// Argument words per opcode. A command is a tick, an opcode and these arguments, so the walk moves
// on by 2 plus this number: opcode 18 has 4 arguments and takes six words. A wrong entry would
// make every later command of the page be read from the wrong place.
const int16_t map_cmd_size[PLAYER_OPCODES] = {
    0, 0, 1, 0, 1, 1, 2, 2, 0, 1,  // 0-9
    1, 1, 1, 1, 1, 1, 1, 0, 4, 4,  // 10-19
    4, 4, 4, 4, 4, 4, 0, 0, 0, 0,  // 20-29
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 30-39
};

// Shared with the map drawing in playmap.cpp.
RavikActor* player_icon_actors[4];
RavikActor* player_stars_actor = nullptr;
// Holds the 320x150 star or range map picture at one byte per pixel; allocated by
// player_Init_Brief_Display and freed by player_Free_Brief_Display.
RavikHandle player_star_buffer = 0;
RavikBitmap player_brief_buffer;

namespace {

// Set while a display map is set up.
bool s_map_shown;

enum : int32_t {
    kEmptyPageTick = 9999,
    kMaxFileBytes = 8 * 1024 * 1024,
    kMaxSteps = 65536,  // bounds every seek loop: a clock runs through int16 once
};

void sfx_play(uint8_t number, int16_t volume) { (void)soundext_Play_SFX(number, volume); }
const PlayerSoundOps kSoundext = {sfx_play, soundext_Fade_SFX};
// Only the pointer is kept, so a table passed to player_Set_Sound_Ops must outlive its use here.
const PlayerSoundOps* s_sound = &kSoundext;

// ---- Text slots ----

void free_slots(RavikHandle* slots, int n)
{
    for (int i = 0; i < n; i++) {
        if (slots[i]) xmemhdl_Free_Handle(slots[i]);
        slots[i] = 0;
    }
}

// Frees what a slot held before, so setting up twice without a free in between does not leak. The
// extra byte is for the terminator.
void alloc_slots(RavikHandle* slots, int n, uint32_t size)
{
    for (int i = 0; i < n; i++) {
        if (slots[i]) xmemhdl_Free_Handle(slots[i]);
        slots[i] = xmemhdl_Alloc_Clear_Handle(size + 1, 0);
    }
}

void clear_slots(RavikHandle* slots, int n)
{
    for (int i = 0; i < n; i++) {
        if (slots[i]) xmemhdl_Handle_Set(slots[i], 0);
    }
}

// Stores at most `size` bytes of text into a slot of size + 1 bytes, terminated.
void put_text(RavikHandle slot, const uint8_t* text, size_t length, uint32_t size)
{
    if (!slot) return;
    char* p = (char*)xmemhdl_Lock_Handle(slot);
    if (!p) return;
    // Clearing all size + 1 bytes first both removes the old text and leaves a zero after the
    // longest text that fits.
    memset(p, 0, size + 1);
    if (length > size) length = size;
    if (length > 0) memcpy(p, text, length);
    xmemhdl_Unlock_Handle(slot);
}

// Gives an empty string, not null, for an index outside the table or a slot without memory, so tag
// and string numbers from a mission file can be passed unchecked. The slot keeps ownership of the
// text; it is gone after player_Free_Display_Map.
const char* slot_text(const RavikHandle* slots, int n, int16_t i)
{
    if (i < 0 || i >= n || !slots[i]) return "";
    const char* p = (const char*)xmemhdl_Lock_Handle(slots[i]);
    xmemhdl_Unlock_Handle(slots[i]);
    return p ? p : "";
}

// ---- Page state ----

void clear_slots_state(void)
{
    for (int i = 0; i < PLAYER_SLOTS; i++) {
        brief.hl_active[i] = brief.hl_group[i] = brief.hl_age[i] = 0;
        brief.tag_active[i] = brief.tag_number[i] = brief.tag_x[i] = brief.tag_y[i] = 0;
        brief.tag_age[i] = brief.tag_colour[i] = 0;
    }
    brief.title_shown = brief.caption_shown = 0;
    brief.title_string = brief.caption_string = 0;
}

// Leaves a page that runs for 200 ticks and does nothing: its only command is the end of page, at
// which the walk stops whatever its tick says.
void empty_page(void)
{
    memset(&brief.page, 0, sizeof(brief.page));
    brief.page.length_ticks = 200;
    brief.page.commands_used = 2;
    brief.page.commands[0] = kEmptyPageTick;
    brief.page.commands[1] = PLAYER_END_OF_PAGE;
}

// Puts the clock and command position back to 0 without running anything. Callers must step
// afterwards, or the commands of tick 0 have not yet taken effect. Ages, tag texts and positions
// may stay stale, since a slot that is not active is set anew by its command.
void rewind_state(void)
{
    brief.title_shown = brief.caption_shown = 0;
    brief.page.clock = 0;
    brief.page.command_position = 0;
    map_state.centre_x = map_state.centre_y = map_state.target_x = map_state.target_y = 0;
    map_state.zoom_x = map_state.zoom_y = map_state.target_zoom_x = map_state.target_zoom_y = 16;
    for (int i = 0; i < PLAYER_SLOTS; i++) {
        brief.hl_active[i] = 0;
        brief.tag_active[i] = 0;
    }
}

// The command at word p: its opcode, or the end of page for anything that cannot be a
// command (outside the words, an unknown opcode, arguments past the words).
int16_t opcode_at(int32_t p)
{
    if (p < 0 || p + 1 >= VEK_BRIEFING_COMMANDS) return PLAYER_END_OF_PAGE;
    int16_t op = brief.page.commands[p + 1];
    if (op < 0 || op >= PLAYER_OPCODES) return PLAYER_END_OF_PAGE;
    // The arguments must fit as well, because run_command reads them without a check of its own.
    if (p + 2 + map_cmd_size[op] > VEK_BRIEFING_COMMANDS) return PLAYER_END_OF_PAGE;
    return op;
}

// Outside the words the answer is the latest possible tick, so such a command is not due before
// the clock reaches its top.
int16_t tick_at(int32_t p)
{
    if (p < 0 || p >= VEK_BRIEFING_COMMANDS) return INT16_MAX;
    return brief.page.commands[p];
}

// The group number comes straight from a command's argument, so it is checked against both the
// loaded count and the array size. An unknown group counts as side 0.
int16_t group_iff(int16_t group)
{
    if (group < 0 || group >= fgroup.count || group >= PLAYER_GROUPS) return 0;
    return fgroup.group[group].side;
}

// Applies one command to the page state. The flags it raises, such as map_moved or page_break,
// last only until the next step, which clears them. With seek set, map and zoom jump to their
// targets and highlights and tags appear silently at PLAYER_SEEK_AGE, as the steps in between are
// not being watched.
void run_command(int16_t op, const int16_t* arg, int16_t t, int16_t seek)
{
    switch (op) {
    case 1:
        brief.section_mark = 1;
        break;
    case 3:
        brief.title_shown = brief.caption_shown = 0;
        brief.page_break = 1;
        break;
    case 4:
        brief.title_shown = 1;
        brief.title_string = arg[0];
        break;
    case 5:
        brief.caption_shown = 1;
        brief.caption_string = arg[0];
        talk_voice_question = arg[0];
        break;
    case 6:
        map_state.target_x = arg[0];
        map_state.target_y = arg[1];
        brief.map_moved = 1;
        // At tick 0 there is no earlier view to glide from, so the map starts at its target even
        // in normal play.
        if (t == 0 || seek) {
            map_state.centre_x = arg[0];
            map_state.centre_y = arg[1];
        }
        break;
    case 7:
        map_state.target_zoom_x = arg[0];
        map_state.target_zoom_y = arg[1];
        brief.zoom_changed = 1;
        if (t == 0 || seek) {
            map_state.zoom_x = arg[0];
            map_state.zoom_y = arg[1];
        }
        break;
    case 8:
        for (int i = 0; i < PLAYER_SLOTS; i++) brief.hl_active[i] = 0;
        brief.highlights_cleared = 1;
        break;
    case 17:
        for (int i = 0; i < PLAYER_SLOTS; i++) brief.tag_active[i] = 0;
        brief.tags_cleared = 1;
        break;
    default:
        if (op >= 9 && op <= 16) {
            // Opcodes 9 to 16 address highlight slots 0 to 7 directly, so opcode 11 sets slot 2
            // and replaces what it showed.
            int s = op - 9;
            brief.hl_active[s] = 1;
            brief.hl_group[s] = arg[0];
            if (seek) {
                brief.hl_age[s] = PLAYER_SEEK_AGE;
            } else {
                brief.hl_age[s] = 0;
                // A group of side 1 gets sound 14, other groups 13; both are quieter when the map
                // is drawn into a polygon.
                s_sound->play(group_iff(arg[0]) == 1 ? 14 : 13, brief_poly_used ? 48 : 70);
            }
        } else if (op >= 18 && op <= 25) {
            int s = op - 18;
            brief.tag_active[s] = 1;
            brief.tag_number[s] = arg[0];
            brief.tag_x[s] = arg[1];
            brief.tag_y[s] = arg[2];
            brief.tag_colour[s] = arg[3];
            if (seek) {
                brief.tag_age[s] = PLAYER_SEEK_AGE;
            } else {
                brief.tag_age[s] = 0;
                size_t length = strlen(player_Tag_Text(arg[0]));
                if (length > 0) {
                    s_sound->play(17, 0);
                    // The fade argument grows with the tag's text: ten characters give 40. An
                    // empty tag makes no sound.
                    s_sound->fade(17, 0, (int16_t)(4 * length));
                }
            }
        }
        break;
    }
}

// ---- Loading ----

struct Reader {
    const uint8_t* p;
    size_t size, at;
    bool ok = true;
    bool take(size_t n)
    {
        // at never passes size, so the subtraction cannot wrap; comparing at + n with size could
        // overflow for a large n.
        if (!ok || n > size - at) return ok = false;
        at += n;
        return true;
    }
    int16_t i16()
    {
        if (!take(2)) return 0;
        // Low byte first: the bytes 34 12 (hex) give 0x1234, and FF FF gives -1.
        return (int16_t)(uint16_t)(p[at - 2] | (p[at - 1] << 8));
    }
    const uint8_t* bytes(size_t n) { return take(n) ? p + at - n : nullptr; }
};

// Turns a flight group's craft type into the number given to shipext_Set_Mission_Ship. The results
// do not follow the order of the types (9 gives 5, 12 gives 6, 16 gives 4), and a type outside the
// list keeps the caller's value.
int16_t mission_craft_of(int8_t type, int16_t current)
{
    switch (type) {
    case 5: return 0;
    case 6: return 1;
    case 7: return 2;
    case 8: return 3;
    case 9: return 5;
    case 10: return 7;
    case 11: return 8;
    case 12: return 6;
    case 13: return 10;
    case 16: return 4;
    default: return current;
    }
}

// A length-prefixed text into a slot: the prefix, that many bytes (the slot keeps what
// fits), the terminator.
bool read_prefixed(Reader& r, RavikHandle slot, uint32_t size)
{
    int16_t n = r.i16();
    if (!r.ok || n < 0) return false;
    const uint8_t* text = r.bytes((size_t)n);
    if (!r.ok) return false;
    put_text(slot, text, (size_t)n, size);
    return true;
}

// The empty page, no flight groups and empty texts: what a file that cannot be read
// leaves.
void load_failed(const char* why)
{
    VekDiagnostics_Log(1, "[BRIEF] mission file %s: %s; the briefing is empty\n", shipext_Get_Mission_Name(), why);
    memset(&fgroup, 0, sizeof(fgroup));
    empty_page();
    clear_slots(brief.tag, PLAYER_TAGS);
    clear_slots(brief.string, PLAYER_STRINGS);
    clear_slots(brief.question, PLAYER_QUESTIONS);
}

} // namespace

void player_Set_Sound_Ops(const PlayerSoundOps* ops) { s_sound = ops ? ops : &kSoundext; }

const char* player_Tag_Text(int16_t n) { return slot_text(brief.tag, PLAYER_TAGS, n); }
const char* player_String_Text(int16_t n) { return slot_text(brief.string, PLAYER_STRINGS, n); }
const char* player_Question_Text(int16_t n) { return slot_text(brief.question, PLAYER_QUESTIONS, n); }

bool player_Display_Map_Shown(void) { return s_map_shown; }

// Brings the map to a known state before a load. The slots must be allocated here first, because
// put_text silently drops text for a slot without a handle. The steps on the empty page run no
// command; they only bring the flags and clock to where a played tick 0 leaves them.
void player_Init_Display_Map(void)
{
    s_map_shown = true;
    map_state.playing = 1;
    map_state.centre_x = map_state.centre_y = map_state.target_x = map_state.target_y = 0;
    map_state.zoom_x = map_state.zoom_y = map_state.target_zoom_x = map_state.target_zoom_y = 16;
    memset(&fgroup, 0, sizeof(fgroup));
    fgroup.count = 1;
    fgroup.header.flags = 1;
    empty_page();
    player_Step_Page(1);
    rewind_state();
    player_Step_Page(1);
    alloc_slots(brief.tag, PLAYER_TAGS, PLAYER_TAG_SIZE);
    alloc_slots(brief.string, PLAYER_STRINGS, PLAYER_STRING_SIZE);
    alloc_slots(brief.question, PLAYER_QUESTIONS, PLAYER_QUESTION_SIZE);
    clear_slots_state();
    xrect_Set_Rect(&map_state.rect, 0, 0, PLAYER_MAP_WIDTH, PLAYER_MAP_HEIGHT);
}

// Reads the mission from memory in file order: counts, header, flight groups, messages, goals,
// page, texts. Returns 1 on success; on failure it returns 0 with the briefing emptied by
// load_failed. It does not rewind, so the caller does that before playing the new page.
int16_t player_Load_Display_Map_Bytes(const uint8_t* bytes, size_t size)
{
    Reader r{bytes, bytes ? size : 0, 0};
    memset(&fgroup, 0, sizeof(fgroup));
    int16_t first = r.i16();
    // A negative first word marks the layout with length-prefixed texts, and the group count is
    // then the next word. Otherwise the first word is itself the count: a file starting 12, 3, 2
    // has 12 groups, 3 messages and 2 goals.
    bool prefixed = first < 0;
    int16_t count = prefixed ? r.i16() : first;
    int16_t messages = r.i16();
    int16_t goals = r.i16();
    if (!r.ok) {
        load_failed("short header");
        return 0;
    }
    if (count < 0 || messages < 0 || goals < 0) {
        load_failed("negative counts");
        return 0;
    }
    const uint8_t* header = r.bytes(VEK_MISSION_BODY_BYTES);
    if (!header) {
        load_failed("short header");
        return 0;
    }
    EMissionStruct_decode(&fgroup.header, header);
    // Set before the groups are read, so a file that ends among them leaves the mission ship at 0.
    shipext_Set_Mission_Ship(0);
    int16_t craft = 0;
    for (int16_t i = 0; i < count; i++) {
        const uint8_t* g = r.bytes(VEK_FLIGHT_GROUP_BYTES);
        if (!g) {
            load_failed("short flight groups");
            return 0;
        }
        // The group's bytes have been taken by now, which keeps the reader in step for the
        // messages, goals and page that follow.
        if (i >= PLAYER_GROUPS) continue;  // more than the briefing shows: skipped
        EFGStruct_decode(&fgroup.group[i], g);
        // With more than one player group, the last one whose type is in the list decides.
        if (fgroup.group[i].player_flag) craft = mission_craft_of(fgroup.group[i].craft_type, craft);
    }
    fgroup.count = count < PLAYER_GROUPS ? count : (int16_t)PLAYER_GROUPS;
    shipext_Set_Mission_Ship(craft);
    // Messages and goals are not shown in the briefing; they are passed over to reach the page.
    if (!r.take((size_t)messages * VEK_RADIO_MESSAGE_BYTES) || !r.take((size_t)goals * VEK_MISSION_GOAL_BYTES)) {
        load_failed("short messages or goals");
        return 0;
    }
    const uint8_t* page = r.bytes(VEK_BRIEFING_PAGE_BYTES);
    if (!page) {
        load_failed("no briefing page");
        return 0;
    }
    (void)VekBriefing_DecodePage(&brief.page, page);
    if (prefixed) {
        for (int i = 0; i < PLAYER_TAGS && r.ok; i++) (void)read_prefixed(r, brief.tag[i], PLAYER_TAG_SIZE);
        for (int i = 0; i < PLAYER_STRINGS && r.ok; i++)
            (void)read_prefixed(r, brief.string[i], PLAYER_STRING_SIZE);
        for (int i = 0; i < PLAYER_QUESTIONS && r.ok; i++)
            (void)read_prefixed(r, brief.question[i], PLAYER_QUESTION_SIZE);
        if (!r.ok) {
            load_failed("short or malformed texts");
            return 0;
        }
    } else {
        // This layout stores each text at its full fixed size. When the bytes run out, the
        // remaining reads give null and the single test after the loops catches it.
        for (int i = 0; i < PLAYER_TAGS; i++) {
            const uint8_t* t = r.bytes(PLAYER_TAG_SIZE);
            if (t) put_text(brief.tag[i], t, PLAYER_TAG_SIZE, PLAYER_TAG_SIZE);
        }
        for (int i = 0; i < PLAYER_STRINGS; i++) {
            const uint8_t* t = r.bytes(PLAYER_STRING_SIZE);
            if (t) put_text(brief.string[i], t, PLAYER_STRING_SIZE, PLAYER_STRING_SIZE);
        }
        if (!r.ok) {
            load_failed("short texts");
            return 0;
        }
        // The fixed layout is read without questions, so those of an earlier mission must not
        // stay.
        clear_slots(brief.question, PLAYER_QUESTIONS);
    }
    return 1;
}

// Loads the current mission's file. When it cannot be opened, only the flight groups are cleared
// and the page and texts stay as they were, which after player_Init_Display_Map means empty.
int16_t player_Load_Display_Map(void)
{
    char path[64];
    (void)shipext_Get_Mission_Path(path, sizeof(path));
    memset(&fgroup, 0, sizeof(fgroup));
    void* file = xfile_Open_File(1, path, "rb");
    if (!file) return 0;
    std::vector<uint8_t> bytes;
    // The size is found by seeking to the end, so the file must be set back to its start before
    // the read. A size of -1 stands for a failed seek.
    int32_t size = xfile_Seek_File(file, 0, 2) == 0 ? xfile_Tell_File(file) : -1;
    bool read = size >= 0 && size <= kMaxFileBytes && xfile_Seek_File(file, 0, 0) == 0;
    if (read) {
        bytes.resize((size_t)size);
        // An empty file counts as read here and is then refused by the byte loader as a short
        // header.
        read = size == 0 || xfile_Read_Data_From_File(file, bytes.data(), size);
    }
    (void)xfile_Close_File(file);
    if (!read) {
        load_failed("unreadable");
        return 0;
    }
    return player_Load_Display_Map_Bytes(bytes.data(), bytes.size());
}

// A failed load is not reported to the caller: the pointer is valid either way and then leads to
// an empty page.
int16_t* player_Init_Brief_For_Talk(void)
{
    player_Init_Display_Map();
    (void)player_Load_Display_Map();
    return &brief.page.length_ticks;
}

// Points into the static page, not to a copy, so the address stays the same and its contents
// change with the next load, step or rewind.
int16_t* player_Fetch_Brief(void) { return &brief.page.length_ticks; }
EFGStruct* player_Fetch_FGroup(void) { return &fgroup.group[0]; }

void player_Free_Display_Map(void)
{
    s_map_shown = false;
    free_slots(brief.tag, PLAYER_TAGS);
    free_slots(brief.string, PLAYER_STRINGS);
    free_slots(brief.question, PLAYER_QUESTIONS);
}

// Undoes player_Init_Brief_Display. The actor pointers are only forgotten here, not freed, while
// the star buffer, the picture and the text slots are released.
int16_t player_Free_Brief_Display(void)
{
    VekMapSnapshot_SetInput(nullptr);
    if (player_star_buffer) xmemhdl_Free_Handle(player_star_buffer);
    player_star_buffer = 0;
    // The picture was set up only when a polygon was given, so brief_poly_used must still hold the
    // value from the set-up.
    if (brief_poly_used) xbm_Free_Bitmap(&player_brief_buffer);
    for (RavikActor*& a : player_icon_actors) a = nullptr;
    player_stars_actor = nullptr;
    player_Free_Display_Map();
    return 1;
}

// Sets up the whole briefing display. With a polygon the map gets its own 320x200 picture and the
// input only a draw function; without one the input also takes the update and user functions and
// drag mode. The polygon is copied, so the caller may let go of it.
void player_Init_Brief_Display(RavikInput* map_input, const RavikPoly* poly)
{
    player_Init_Display_Map();
    VekMapSnapshot_SetInput(map_input);
    brief_poly_used = poly ? 1 : 0;
    if (poly) brief_poly = *poly;

    RavikRect canvas;
    xcanvas_Get_Drawing_Canvas_Bounds(&canvas);
    RavikResFile* res = shellext_Open_Empire_Resource("player.rxa");
    static const char* const kIcons[4] = {"iconsgrn", "iconsred", "iconsblu", "iconspur"};
    for (int i = 0; i < 4; i++) {
        player_icon_actors[i] = xactanim_Res_Anim_Actor(kIcons[i], &canvas, 0, 0, 0);
        // An icon that cannot be made stays null and the set-up goes on, so code that draws the
        // icons must expect null.
        if (!player_icon_actors[i]) continue;
        xactor_Set_Actor_Time(player_icon_actors[i], 0, 0);
        xactor_Non_Dirty_Actor(player_icon_actors[i]);
    }
    bool range_map = shellext_Check_Cur_Scene(133) || shellext_Check_Cur_Scene(134);
    RavikResFile* map_res = range_map ? shellext_Open_Empire_Resource("map.rxa") : nullptr;
    RavikRect back;
    xrect_Set_Rect(&back, 0, 0, 320, 150);
    player_stars_actor = xactdelt_Res_Delta_Actor(range_map ? "cmbtmap2" : "stars", &back, 0, 0, 0);
    if (player_stars_actor) xactor_Set_Actor_Time(player_stars_actor, 0, 0);
    if (map_res) xres_Close_Resource(map_res);

    if (poly) {
        xbm_Init_Bitmap(&player_brief_buffer);
        if (!xbm_Alloc_Bitmap(&player_brief_buffer, 320, 200))
            VekDiagnostics_Log(1, "[BRIEF] no memory for the briefing map picture\n");
    }
    // 48000 is 320 x 150, the size of the star actor's rectangle at one byte per pixel. The actor
    // is drawn into it once, here.
    player_star_buffer = xmemhdl_Alloc_Clear_Handle(48000, 0);
    if (player_stars_actor) {
        player_stars_actor->user_word1 = shellext_Check_Cur_Scene(133) ? 17 : 16;
        if (player_star_buffer) player_Actor_To_Buffer(player_stars_actor, player_star_buffer);
    }
    if (res) xres_Close_Resource(res);

    if (map_input) {
        if (!poly) {
            xinpattr_Set_Input_Update_Function(map_input, player_iupdate_Map);
            xinpattr_Set_Input_User_Function(map_input, player_iuser_Map);
            map_input->mode = RAVIK_INPUT_MODE_DRAG;
        }
        xinpattr_Set_Input_Draw_Function(map_input, player_idraw_Map);
    }
    (void)player_Load_Display_Map();
    // The rewind must follow the load, as it runs the new page's tick 0, and the weapon choice
    // reads the flight groups just loaded.
    player_Rewind_Page();
    player_Set_Weapon_Choice();
}

// ---- Playing ----

void player_Step_Page(int16_t seek)
{
    brief.map_moved = brief.zoom_changed = brief.page_break = 0;
    brief.highlights_cleared = brief.tags_cleared = brief.section_mark = 0;
    int16_t t = brief.page.clock;
    int32_t p = brief.page.command_position;
    // A position outside the words becomes the end, where opcode_at answers end of page.
    if (p < 0 || p > VEK_BRIEFING_COMMANDS) p = VEK_BRIEFING_COMMANDS;
    for (;;) {
        int16_t op = opcode_at(p);
        if (op == PLAYER_END_OF_PAGE) break;  // never passed: the page ends here
        int16_t when = tick_at(p);
        if (when > t) break;
        // A command whose tick is already past is stepped over without being run, so a page has to
        // be in tick order for all its commands to show.
        if (when == t) run_command(op, &brief.page.commands[p + 2], t, seek);
        p += 2 + map_cmd_size[op];
    }
    brief.page.command_position = (int16_t)p;
    // The clock stops at its top instead of wrapping to negative; play_past and the section seek
    // take a clock that does not move as their sign to stop.
    if (brief.page.clock < INT16_MAX) brief.page.clock = (int16_t)(t + 1);
}

void player_Rewind_Page(void)
{
    rewind_state();
    player_Step_Page(1);
}

// Makes the page loop: once the clock reaches the length, the next call starts it over. It does
// not look at map_state.playing, so holding a paused map still is up to the caller.
void player_Step_Display_Map(void)
{
    if (brief.page.clock >= brief.page.length_ticks) {
        player_Rewind_Page();
    } else {
        player_Step_Page(0);
    }
}

void player_Clear_Page_Commands(void)
{
    empty_page();
    player_Rewind_Page();
}

// Plays steps until the clock passes tick (bounded: a clock at its top stops there).
static void play_past(int16_t tick, int16_t seek)
{
    for (int32_t n = 0; n < kMaxSteps && brief.page.clock <= tick; n++) {
        int16_t before = brief.page.clock;
        player_Step_Page(seek);
        if (brief.page.clock == before) break;
    }
}

// Shows the page as it is after the given tick and returns 0 when it already is there. Going back
// means replaying from 0, since commands cannot be undone: at clock 11, tick 10 does nothing,
// while tick 5 rewinds, plays 0 to 5 and ends at clock 6.
int16_t player_Seek_Page(int16_t tick, int16_t seek)
{
    if ((int32_t)brief.page.clock == (int32_t)tick + 1) return 0;
    if (tick < brief.page.clock) rewind_state();
    play_past(tick, seek);
    return 1;
}

// Rebuilds the present tick from the page's start, for instance after its commands were changed.
// At clock 8 the tick shown is 7, so ticks 0 to 7 are replayed and the clock is 8 again. Returns 0
// when the rewind alone was enough.
int16_t player_Reseek_Page(void)
{
    int16_t t = brief.page.clock > 0 ? (int16_t)(brief.page.clock - 1) : 0;
    player_Rewind_Page();
    if (t == 0) return 0;
    play_past(t, 1);
    return 1;
}

// Moves on to the next section of the page. It replays from the start and looks at the flags each
// step leaves, until a point at or beyond the old clock starts a text, carries a section mark or
// moves or zooms the map.
void player_Seek_Page_Section(void)
{
    int16_t c = brief.page.clock;
    player_Rewind_Page();
    int16_t n = 0, v = 0;
    bool found_end = false;
    bool last_started = false;
    for (int32_t guard = 0; guard < kMaxSteps; guard++) {
        bool starts;
        // n counts the ticks since text first appeared after a page break and v says that it has
        // appeared. Only the first such tick is a start, so a title that stays up for 50 ticks
        // counts once. A break with text in the same tick is a start at once; a break alone waits
        // for the next text.
        if (brief.page_break) {
            if (brief.title_shown || brief.caption_shown) {
                starts = true;
                n = 1;
                v = 1;
            } else {
                starts = false;
                n = 0;
                v = 0;
            }
        } else if (brief.title_shown || v || brief.caption_shown) {
            n++;
            v = 1;
            starts = n == 1;
        } else {
            starts = false;
        }
        if ((starts || brief.section_mark || brief.map_moved || brief.zoom_changed) && brief.page.clock >= c) {
            if (starts || brief.section_mark) {
                // Goes one tick beyond the start, so the next call begins with a later clock and
                // does not find this same section again.
                player_Step_Page(0);
                return;
            }
            // A plain map move or zoom is not a section of its own; the code after the loop plays
            // on to the next command instead.
            break;
        }
        last_started = starts;
        // Read before the step, because the step moves the command position.
        int16_t op = opcode_at(brief.page.command_position);
        int16_t before = brief.page.clock;
        player_Step_Page(1);
        if (op == PLAYER_END_OF_PAGE || brief.page.clock == before) {
            found_end = true;
            break;
        }
    }
    if (found_end && (brief.section_mark || last_started)) {
        player_Step_Page(0);
        return;
    }
    // Step 5: on to the next command's tick, or the page starts over.
    int32_t p = brief.page.command_position;
    if (opcode_at(p) == PLAYER_END_OF_PAGE) {
        player_Rewind_Page();
        return;
    }
    int16_t t = tick_at(p);
    if ((int32_t)brief.page.clock == (int32_t)t + 1) return;
    if (t < brief.page.clock) player_Rewind_Page();
    // Played without the seek flag, so the map glides and the sounds of the commands on the way
    // are heard.
    play_past(t, 0);
}

int16_t player_Is_Map_Playing(void) { return map_state.playing; }
int16_t player_Toggle_Map_Play(void)
{
    map_state.playing = map_state.playing ? 0 : 1;
    return 1;
}

// Moves by at most the size of step and stops on the target instead of swinging past it: 10
// towards 16 by 8 gives 16. The sign of step is ignored, and the sums are done in 32 bits so
// values near the int16 limits do not wrap.
int16_t player_Move_To_Value(int16_t current, int16_t target, int16_t step)
{
    int32_t s = step < 0 ? -(int32_t)step : step;
    if (current < target) return (int16_t)((int32_t)current + s > target ? target : current + s);
    if (current > target) return (int16_t)((int32_t)current - s < target ? target : current - s);
    return current;
}

// Moves the view one step towards its targets and ages the active highlights and tags. Both axes
// share one step size, so the axis with the shorter way arrives first.
void player_Move_Display_Map(void)
{
    PlayerMapState& m = map_state;
    int32_t dzx = abs(m.zoom_x - m.target_zoom_x), dzy = abs(m.zoom_y - m.target_zoom_y);
    // Zoom moves by 1 up to a zoom of 9, where one unit changes the scale most; above that by 2
    // when the larger gap is at most 11, else by 8.
    int16_t zstep = m.zoom_x <= 9 ? 1 : ((dzx > dzy ? dzx : dzy) <= 11 ? 2 : 8);
    m.zoom_x = player_Move_To_Value(m.zoom_x, m.target_zoom_x, zstep);
    m.zoom_y = player_Move_To_Value(m.zoom_y, m.target_zoom_y, zstep);
    int32_t z = m.zoom_x;
    // The further the map is zoomed out, the larger the centre's step. At zoom 16, k is 17, so a
    // gap of 272 or more closes by 68 a call and a smaller one by 34.
    int32_t k = z == 0 ? 1 : 256 / z + 1;
    if (k < 0) k = -k;  // a file's negative zoom: the step keeps its size
    // A zoom of -256 gives -1 + 1 = 0, and k is a divisor below.
    if (k == 0) k = 1;
    // Keeps 4 * k within int16: 4 * 8191 is 32764.
    if (k > 8191) k = 8191;
    int32_t dx = abs(m.centre_x - m.target_x), dy = abs(m.centre_y - m.target_y);
    int16_t cstep = (int16_t)(((dx > dy ? dx : dy) / k > 15) ? 4 * k : 2 * k);
    m.centre_x = player_Move_To_Value(m.centre_x, m.target_x, cstep);
    m.centre_y = player_Move_To_Value(m.centre_y, m.target_y, cstep);
    for (int i = 0; i < PLAYER_SLOTS; i++) {
        // The ages stop at their top, as a wrap to negative would make an old highlight or tag
        // look younger than new.
        if (brief.hl_active[i] && brief.hl_age[i] < INT16_MAX) brief.hl_age[i]++;
        if (brief.tag_active[i] && brief.tag_age[i] < INT16_MAX) brief.tag_age[i]++;
    }
}

// ---- Weapons ----

int16_t player_Get_Beam_Used(void) { return mission.beam_choice; }
int16_t player_Get_Torp_Used(void) { return mission.warhead_choice; }

namespace {

// One step of a choice: up past the level wraps to 1, down below 1 wraps to the level (0
// when the level is 0), so the byte never leaves 0 to the level.
int16_t step_choice(uint8_t* choice, int16_t level, int dir)
{
    int16_t v = (int16_t)(*choice + dir);
    if (dir > 0 && v > level) v = 1;
    if (dir < 0 && v < 1) v = level > 0 ? level : 0;
    *choice = (uint8_t)v;
    return v;
}

} // namespace

int16_t player_Next_Beam(void) { return step_choice(&mission.beam_choice, beam_level, 1); }
int16_t player_Last_Beam(void) { return step_choice(&mission.beam_choice, beam_level, -1); }
int16_t player_Next_Torp(void) { return step_choice(&mission.warhead_choice, weapon_level, 1); }
int16_t player_Last_Torp(void) { return step_choice(&mission.warhead_choice, weapon_level, -1); }

// Takes the starting choices from the first group with the player flag, so the flight groups must
// be loaded. Without such a group both choices are 0.
void player_Set_Weapon_Choice(void)
{
    mission.beam_choice = 0;
    mission.warhead_choice = 0;
    int16_t count = fgroup.count < PLAYER_GROUPS ? fgroup.count : (int16_t)PLAYER_GROUPS;
    for (int16_t i = 0; i < count; i++) {
        const EFGStruct& g = fgroup.group[i];
        if (!g.player_flag) continue;
        mission.beam_choice = g.beam;
        mission.warhead_choice = (uint8_t)g.warhead;
        beam_level = g.beam;
        weapon_level = shipext_Get_Tour_Battle() < 4 ? 4 : 6;
        // Raises the limit when the group already carries a higher warhead, so that the starting
        // choice lies within it. A 5 raises it to 6: with a limit of 4, warhead 5 gives 6, while 7
        // gives 7.
        if (g.warhead > weapon_level) weapon_level = g.warhead == 5 ? 6 : g.warhead;
        return;
    }
}

int16_t player_Is_Side_Enemy(int16_t iff)
{
    switch (iff) {
    case 0:
    case 4:
        return 1;
    case 2:
    case 3:
    case 5:
        // Sides 2, 3 and 5 are decided by the mission: a side name starting with '1' marks an
        // enemy. They use names 0, 1 and 3; name 2 is not consulted, as side 4 is an enemy in any
        // mission.
        return fgroup.header.side_names[iff == 5 ? 3 : iff - 2][0] == '1' ? 1 : 0;
    default:
        return 0;
    }
}
