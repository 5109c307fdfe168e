/*
 * Turns the pilot record and the ship and battle string tables into the next flight, and the
 * flight's result into the next scenes. shipext_Set_Tour_Battle picks the battle's current mission
 * name, and shipext_Find_Mission_Ship reads that mission's file for officer, craft and launch.
 * shipext_Mission_Enter then fills the flight's records, and shipext_Mission_Exit reloads the
 * pilot and names the scene to go to. After a tour mission, shipext_Set_Mission_Cutscenes fills a
 * queue that shipext_Next_Battle_Cutscene reads entry by entry. The steps share plain globals and
 * pilot_record, so the mission name must be set before anything that builds a path from it.
 */
#include "game/frontend/campaign.h"

#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_mission_file.h"
#include "game/flight/vek_world.h"
#include "game/frontend/foption.h"
#include "game/frontend/pilot.h"
#include "game/frontend/shellext.h"
#include "game/frontend/ships.h"
#include "ravik/xactdelt.h"
#include "ravik/xactor.h"
#include "ravik/xcanvas.h"
#include "ravik/xres.h"
#include "services/vek_diagnostics.h"
#include "services/vek_storage.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

char mission_name[VEK_MISSION_NAME_SIZE];
// Zero-based craft slot. Values above 11 stand for battles when the launch resource is opened.
int16_t mission_ship;
int16_t mission_launch;
int16_t mission_outcome;
// The mission body's flags less one, so flags 3 gives officer 2. The value 2 makes the second goal
// set count; any other value uses the first.
int16_t mission_officer;
int16_t battle_medal;
int16_t battle_secret_medal;
int16_t battle_cutscene[VEK_CUTSCENE_QUEUE];
// Read position in battle_cutscene. It moves up to num_battle_cutscenes, the write position, and
// both return to 0 together.
int16_t cur_battle_cutscene;
int16_t num_battle_cutscenes;

namespace {

// A mission path needs at most 8 + 15 + 4 = 27 characters, so kPathSize leaves ample room.
// kNoCutscene is the scene returned when the queue has run out.
enum { kPathSize = 64, kNoCutscene = 110 };

struct MidBattleMedal {
    int8_t battle;
    int8_t mission;  // index of the mission just completed
    int8_t value;
};
// The values start above 20 so that they cannot be confused with the battle numbers 1 to 13 that
// shipext_Get_Tour_Cutscene also returns.
const MidBattleMedal kMidBattleMedals[] = {{4, 1, 21}, {5, 1, 22}, {6, 0, 23}, {9, 2, 24}, {12, 2, 25}};

// Training craft type of slots 0-6; higher slots fly their own number.
const uint8_t kTrainCraftType[7] = {5, 6, 7, 8, 16, 9, 12};

// Mission craft types that give a craft slot; other types give slot 0.
struct TypeSlot {
    int8_t type;
    int8_t slot;
};
const TypeSlot kMissionShip[] = {{5, 0}, {6, 1}, {7, 2}, {8, 3}, {16, 4}, {9, 5}, {12, 6}, {10, 7}, {11, 8}, {13, 10}};

bool battle_ok(int32_t b) { return b >= 0 && b < VEK_TOUR_BATTLES; }
// Battles share the ship table: battle b, counted from 0, is entry VEK_SHIP_SLOTS + b, after the
// craft slots.
bool battle_exists(int32_t b) { return battle_ok(b) && shipext_Is_Ship((int16_t)(VEK_SHIP_SLOTS + b)); }
// A number outside the tour reads as failed, so the tests on status turn it down without indexing
// the array.
uint8_t status_of(int32_t b) { return battle_ok(b) ? pilot_record.battle_status[b] : (uint8_t)VEK_BATTLE_FAILED; }
// Paragraph 3 of a battle's entry holds its mission names, so their count is the battle's length.
// Outside the tour it is 0.
int32_t missions_of(int32_t b) { return battle_ok(b) ? VekShips_CountStrings(VEK_SHIP_SLOTS + b, 3) : 0; }
int32_t tour_battle(void) { return pilot_record.tour_battle; }
bool pilot_current(void) { return pilot_name[0] != '\0'; }

// Writes nothing while no pilot is chosen. The save's result is dropped, so callers carry on with
// the record in memory either way.
void save_current_pilot(void)
{
    if (pilot_current()) (void)shipext_Save_Pilot_Data(pilot_name);
}

// The counting goal set: the secondary one when only the second officer briefs.
uint8_t counted_goal_state(void) { return mission.goal_set_state[mission_officer == 2 ? 1 : 0]; }

// Opens a file of an installation class as named, then upper-cased, then lower-cased.
NimbraVfsFile* open_any_case(int32_t storage_class, const char* path)
{
    char name[kPathSize];
    snprintf(name, sizeof name, "%s", path);
    NimbraVfsFile* f = VekStorage_Open(storage_class, name, "rb");
    // The first pass folds the whole path, directory included, to upper case, and the second
    // lowers that result: "mission/Train.vek", then "MISSION/TRAIN.VEK", then "mission/train.vek".
    // Only the letters a to z are changed.
    for (int pass = 0; !f && pass < 2; ++pass) {
        for (char* p = name; *p; ++p) {
            if (pass == 0 && *p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
            if (pass == 1 && *p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
        }
        f = VekStorage_Open(storage_class, name, "rb");
    }
    return f;
}

// Builds the value from two bytes, low byte first, whatever the host's byte order: FE FF gives -2.
// On a short read v is left untouched.
bool read_i16(NimbraVfsFile* f, int16_t* v)
{
    uint8_t b[2];
    if (VekStorage_Read(b, 1, 2, f) != 2) return false;
    *v = (int16_t)(b[0] | (b[1] << 8));
    return true;
}

bool read_group(NimbraVfsFile* f, EFGStruct* group)
{
    uint8_t bytes[VEK_FLIGHT_GROUP_BYTES];
    if (VekStorage_Read(bytes, 1, sizeof bytes, f) != sizeof bytes) return false;
    EFGStruct_decode(group, bytes);
    return true;
}

// The mission craft search once the mission file is open: the record counts, the
// mission body's officer, then the flight groups up to the player's, whose craft and
// mothership give the mission craft and the launch.
void find_mission_ship(NimbraVfsFile* f)
{
    int16_t first = 0, count = 0, messages = 0, goals = 0;
    if (!read_i16(f, &first)) return;
    count = first;
    // A negative first word is an extra leading word, and the group count follows it. Otherwise
    // the first word is itself the count. The records' end is worked out with 2 more bytes in the
    // first case.
    if (first < 0 && !read_i16(f, &count)) return;
    if (!read_i16(f, &messages) || !read_i16(f, &goals)) return;
    // A file cut short, or one announcing records it does not hold, is passed over as
    // a missing one is: nothing of it is used.
    const int64_t records_end = VekMissionFile_RecordsEnd(first < 0 ? 2 : 0, count, messages, goals);
    if (records_end < 0 || VekStorage_FileLength(f) < records_end) {
        VekDiagnostics_Log(1, "[CAMPAIGN] mission file of %s is shorter than its records\n", mission_name);
        return;
    }
    uint8_t body_bytes[VEK_MISSION_BODY_BYTES];
    if (VekStorage_Read(body_bytes, 1, sizeof body_bytes, f) != sizeof body_bytes) return;
    EMissionStruct body;
    EMissionStruct_decode(&body, body_bytes);
    // From here the globals change. The returns above leave the previous mission's officer, craft
    // and launch in place; those below keep the defaults of slot 0 and launch 1 unless something
    // better was found.
    mission_officer = (int16_t)(body.flags - 1);
    mission_ship = 0;
    mission_launch = 1;
    if (count <= 0 || count > VEK_FLIGHT_GROUPS) return;
    EFGStruct group;
    int32_t player = -1;
    // Groups are read in file order into one buffer, so when the loop stops at the player's group
    // the buffer still holds it.
    for (int32_t i = 0; i < count; ++i) {
        if (!read_group(f, &group)) return;
        if (group.player_flag != 0) {
            player = i;
            break;
        }
    }
    if (player < 0) return;
    // The craft must be looked up before the mothership search, which overwrites the same buffer.
    for (const TypeSlot& t : kMissionShip) {
        if (t.type == group.craft_type) mission_ship = t.slot;
    }
    int32_t m = -1;
    if (group.arrive_from_hangar) {
        m = group.mothership;
    } else if (group.depart_by_hyperspace) {
        m = group.departure_mothership;
    }
    // The file is only read forwards, so a mothership listed at or before the player's group is
    // not looked up and mission_launch stays 1. With the player at 2 and the mothership at 5,
    // groups 3, 4 and 5 are read and the buffer ends on group 5.
    if (m <= player || m >= count) return;
    for (int32_t i = player + 1; i <= m; ++i) {
        if (!read_group(f, &group)) return;
    }
    if (group.craft_type >= 60 && group.craft_type <= 69) mission_launch = 0;
}

// Queues one opening scene by case (285 both, 283 medal only, 284 secret only), then the scenes of
// the awards. Medal 3 with secret 2 gives 285, 250, 253, 390, 401; medal 3 alone gives 283, 250,
// 253. With neither, nothing is queued.
void queue_medals(int16_t medal, int16_t secret)
{
    if (medal && secret) {
        for (int s : {285, 250, 250 + medal, 390, 399 + secret}) shipext_Add_Battle_Cutscene((int16_t)s);
    } else if (medal) {
        for (int s : {283, 250, 250 + medal}) shipext_Add_Battle_Cutscene((int16_t)s);
    } else if (secret) {
        for (int s : {284, 390, 399 + secret}) shipext_Add_Battle_Cutscene((int16_t)s);
    }
}

} // namespace

void VekCampaign_Reset(void)
{
    memset(mission_name, 0, sizeof mission_name);
    mission_ship = 0;
    mission_launch = 0;
    mission_outcome = 0;
    mission_officer = 0;
    battle_medal = 0;
    battle_secret_medal = 0;
    memset(battle_cutscene, 0, sizeof battle_cutscene);
    cur_battle_cutscene = 0;
    num_battle_cutscenes = 0;
}

// ---- Mission state ----
void shipext_Set_Mission_Name(const char* name)
{
    memset(mission_name, 0, sizeof mission_name);
    if (name) memcpy(mission_name, name, strnlen(name, sizeof mission_name - 1));
}

const char* shipext_Get_Mission_Name(void) { return mission_name; }

int32_t shipext_Get_Mission_Path(char* out, size_t size)
{
    if (!out || size == 0) return 0;
    int n = snprintf(out, size, "mission/%s.vek", mission_name);
    if (n < 0) return 0;
    // snprintf reports the length it wanted, so a cut path returns what out really holds: "train"
    // needs 17 characters, and with size 10 the result is 9.
    return (size_t)n < size ? n : (int32_t)size - 1;
}

void shipext_Set_Mission_Ship(int16_t slot) { mission_ship = slot; }
int16_t shipext_Get_Mission_Ship(void) { return mission_ship; }
void shipext_Set_Mission_Launch(int16_t v) { mission_launch = v; }
int16_t shipext_Is_Mission_Launch(void) { return mission_launch; }
void shipext_Set_Mission_Outcome(int16_t v) { mission_outcome = v; }
int16_t shipext_Get_Mission_Outcome(void) { return mission_outcome; }
void shipext_Set_Mission_Officer(int16_t v) { mission_officer = v; }
int16_t shipext_Get_Mission_Officer(void) { return mission_officer; }
void shipext_Set_TOD_Medal(int16_t v) { battle_medal = v; }
int16_t shipext_Get_TOD_Medal(void) { return battle_medal; }
void shipext_Set_Secret_Medal(int16_t v) { battle_secret_medal = v; }
int16_t shipext_Get_Secret_Medal(void) { return battle_secret_medal; }

void shipext_Get_Launch_Name(char* out, size_t size) { VekShips_GetString(mission_ship, 4, 0, out, size); }
void shipext_Get_Weapon_Select_Name(char* out, size_t size) { VekShips_GetString(mission_ship, 4, 1, out, size); }

RavikResFile* shipext_Open_Launch_Resource(void)
{
    char file[32];
    // Slots up to 11 are numbered from 1 in the file names: slot 0 opens ship1.rxa and slot 11
    // ship12.rxa. Slot 12 starts the battles with battle1.rxa.
    if (mission_ship > 11) {
        snprintf(file, sizeof file, "battle%d.rxa", (int)(mission_ship - 11));
    } else {
        snprintf(file, sizeof file, "ship%d.rxa", (int)(mission_ship + 1));
    }
    return shellext_Open_Empire_Resource(file);
}

void shipext_Reset_Battle_Results(void)
{
    blueprint_component = 0;
    blueprint_ship = 0;
    battle_medal = 0;
    battle_secret_medal = 0;
}

int16_t shipext_Mission_Outcome(void) { return mission.outcome; }
// Outcomes 0 and 1 are the ones that cost the pilot the flight's credit; they also take the short
// path in shipext_Set_Mission_Cutscenes.
bool shipext_Is_Player_OK(void) { return mission.outcome > 1; }
bool shipext_Is_Combat_Mission_Success(void) { return counted_goal_state() == 1; }
bool shipext_Is_Mission_Success(void) { return shipext_Is_Player_OK() && shipext_Is_Combat_Mission_Success(); }

NimbraVfsFile* shipext_Open_Mission_File(const char* name)
{
    if (!name) return nullptr;
    char path[kPathSize];
    int n = snprintf(path, sizeof path, "mission/%s", name);
    // A name that does not fit is refused here, because open_any_case would cut it and might open
    // a different file.
    if (n < 0 || (size_t)n >= sizeof path) return nullptr;
    return open_any_case(VEK_STORAGE_FLIGHT, path);
}

// ---- Tour ----
bool VekCampaign_BattleOpen(int32_t b)
{
    const uint8_t* s = pilot_record.battle_status;
    auto done = [s](int32_t i) { return s[i] == VEK_BATTLE_COMPLETE; };
    auto begun = [s](int32_t i) { return s[i] == VEK_BATTLE_IN_PROGRESS || s[i] == VEK_BATTLE_COMPLETE; };
    switch (b) {
    case 0: case 1: case 2: case 3: return true;
    case 4: return done(0) && done(1);
    case 5: return done(2) && done(3);
    case 6: return done(4) && done(5);
    // Battles 7 and 8 open as a pair: once either has been begun, both stay open even if battle 6
    // no longer reads as complete.
    case 7: case 8: return done(6) || begun(7) || begun(8);
    case 9: return done(7) && done(8);
    case 10: case 11: case 13: case 14: case 16: case 17: case 18: case 19: return done(9);
    case 12: return done(10) && done(11) && done(9);
    case 15: return done(13) && done(14) && done(9);
    default: return false;
    }
}

bool shipext_Valid_Battle(int16_t b)
{
    return battle_exists(b) && status_of(tour_battle()) != VEK_BATTLE_FAILED && VekCampaign_BattleOpen(b);
}

bool shipext_Valid_Incomplete_Battle(int16_t b)
{
    return battle_exists(b) && status_of(tour_battle()) < VEK_BATTLE_FAILED && VekCampaign_BattleOpen(b);
}

bool shipext_Is_Mission_Disk1(void) { return battle_exists(7) && battle_exists(8) && battle_exists(9); }
bool shipext_Is_Mission_Disk2(void) { return battle_exists(10) && battle_exists(11) && battle_exists(12); }

int16_t shipext_Get_Tour_Battle(void) { return pilot_record.tour_battle; }
int16_t shipext_Get_Tour_Battle_Size(int16_t b) { return (int16_t)missions_of(b); }

namespace {
// Playable means not yet finished, while offered also takes completed battles. So the search for
// something to fly skips finished battles, and browsing with next and last still shows them.
bool playable(int32_t b) { return battle_exists(b) && status_of(b) <= VEK_BATTLE_IN_PROGRESS && VekCampaign_BattleOpen(b); }
bool offered(int32_t b) { return battle_exists(b) && status_of(b) != VEK_BATTLE_FAILED && VekCampaign_BattleOpen(b); }

// Steps tour_battle by `step` to the first battle `accept` takes within one full turn
// (the start last); false with tour_battle back at its start when none does.
template <typename Accept>
bool step_battle(int32_t step, Accept accept)
{
    // The remainder brings an out-of-range stored battle back into the tour: 23 becomes 3.
    int32_t start = pilot_record.tour_battle % VEK_TOUR_BATTLES;
    for (int32_t i = 1; i <= VEK_TOUR_BATTLES; ++i) {
        // Adding the tour size after the first remainder keeps backward steps positive: from
        // battle 0 with step -1, -1 becomes 19. At i = 20 the start itself is tried.
        int32_t b = ((start + step * i) % VEK_TOUR_BATTLES + VEK_TOUR_BATTLES) % VEK_TOUR_BATTLES;
        if (accept(b)) {
            pilot_record.tour_battle = (uint8_t)b;
            return true;
        }
    }
    pilot_record.tour_battle = (uint8_t)start;
    return false;
}
} // namespace

bool shipext_Find_Battle(void)
{
    // A battle that can still be flown is kept, so calling this again does not move the pilot on.
    if (playable(tour_battle())) return true;
    return step_battle(1, playable);
}

bool shipext_Next_Battle(void) { return step_battle(1, offered); }
bool shipext_Last_Battle(void) { return step_battle(-1, offered); }

// Prepares the current battle's next mission, starting the battle if need be. True means
// mission_name and the craft search are done. False means the number is outside the tour or no
// mission is left, and the mission name is then unchanged.
bool shipext_Set_Tour_Battle(void)
{
    int32_t b = tour_battle();
    if (!battle_ok(b)) return false;
    // A fresh battle begins at mission 0. This change stays in memory, since the path that returns
    // true does not save.
    if (pilot_record.battle_status[b] == VEK_BATTLE_NOT_STARTED) {
        pilot_record.battle_status[b] = VEK_BATTLE_IN_PROGRESS;
        pilot_record.battle_mission[b] = 0;
    }
    // battle_mission counts missions flown and is also the index of the next one: with 4 missions,
    // 3 is the last to fly and 4 ends the battle. A battle without missions completes at once.
    if (pilot_record.battle_mission[b] >= missions_of(b)) {
        pilot_record.battle_status[b] = VEK_BATTLE_COMPLETE;
        save_current_pilot();
        return false;
    }
    char name[VEK_SHIP_TEXT];
    VekShips_GetString(VEK_SHIP_SLOTS + b, 3, pilot_record.battle_mission[b], name, sizeof name);
    shipext_Set_Mission_Name(name);
    // Must follow the name, because the search builds its path from mission_name.
    shipext_Find_Mission_Ship();
    return true;
}

// Closes a battle whose last mission is behind the pilot but which still reads as in progress.
// Other states are left alone, and the pilot is saved only when something changed.
void shipext_Validate_Tour_Battle(void)
{
    int32_t b = tour_battle();
    if (!pilot_current() || !battle_ok(b)) return;
    if (pilot_record.battle_status[b] == VEK_BATTLE_IN_PROGRESS && pilot_record.battle_mission[b] == missions_of(b)) {
        pilot_record.battle_status[b] = VEK_BATTLE_COMPLETE;
        save_current_pilot();
    }
}

int16_t shipext_Refly_Tour_Mission(void)
{
    int32_t b = tour_battle();
    // The count stops at 0, so reflying before the first mission keeps that mission.
    if (battle_ok(b) && pilot_record.battle_mission[b] > 0) --pilot_record.battle_mission[b];
    save_current_pilot();
    return 1;
}

bool shipext_Is_Tour_Battle_End(void)
{
    int32_t b = tour_battle();
    return battle_ok(b) && pilot_record.battle_mission[b] == missions_of(b);
}

void shipext_Get_Battle_Mission_Name(char* out, size_t size)
{
    int32_t b = tour_battle();
    int32_t m = battle_ok(b) ? pilot_record.battle_mission[b] : 0;
    VekShips_GetString(VEK_SHIP_SLOTS + b, 3, m, out, size);
}

// Completed battles have their own texts. Title 0 is string 0 or 1 of paragraph 0; the others come
// from paragraph 1, two strings further on when complete, so n = 2 reads string 1 before and
// string 3 after.
void shipext_Get_Battle_Title(char* out, size_t size, int16_t n)
{
    int32_t b = tour_battle();
    bool complete = status_of(b) == VEK_BATTLE_COMPLETE;
    if (n == 0) {
        VekShips_GetString(VEK_SHIP_SLOTS + b, 0, complete ? 1 : 0, out, size);
    } else {
        VekShips_GetString(VEK_SHIP_SLOTS + b, 1, n - 1 + (complete ? 2 : 0), out, size);
    }
}

void shipext_Get_Battle_Ship_Name(char* out, size_t size) { VekShips_GetString(mission_ship, 0, 0, out, size); }

RavikActor* shipext_Get_Battle_Galaxy_Image(void)
{
    int32_t b = tour_battle();
    if (!battle_ok(b)) return nullptr;
    char file[32];
    snprintf(file, sizeof file, "battle%d.rxa", (int)(b + 1));
    RavikResFile* container = shellext_Open_Empire_Resource(file);
    if (!container) return nullptr;
    char name[VEK_SHIP_TEXT];
    VekShips_GetString(VEK_SHIP_SLOTS + b, 2, 0, name, sizeof name);
    RavikRect bounds;
    xcanvas_Get_Drawing_Canvas_Bounds(&bounds);
    // The picture is looked up by name while its container is open, and the container is closed
    // afterwards whether or not an actor was made. The caller may therefore get null from here as
    // well.
    RavikActor* actor = xactdelt_Res_Delta_Actor(name, &bounds, 0, 0, 0);
    if (actor) xactor_Set_Actor_Time(actor, -1, -1);
    xres_Close_Resource(container);
    return actor;
}

void shipext_Get_Battle_Galaxy_Name(char* out, size_t size)
{
    VekShips_GetString(VEK_SHIP_SLOTS + tour_battle(), 2, 1, out, size);
}

bool VekCampaign_ParseGalaxyRect(const char* text, RavikRect* rect)
{
    int32_t v[4];
    // The int16 limits given to the parser make the narrowing below lossless. A malformed text
    // zeroes all four sides, so no half-read rectangle gets out, and rect may be null to test the
    // text alone.
    bool ok = VekShips_ParseInts(text, v, 4, INT16_MIN, INT16_MAX);
    if (rect) {
        rect->left = ok ? (int16_t)v[0] : 0;
        rect->top = ok ? (int16_t)v[1] : 0;
        rect->right = ok ? (int16_t)v[2] : 0;
        rect->bottom = ok ? (int16_t)v[3] : 0;
    }
    return ok;
}

void shipext_Get_Battle_Galaxy_Rect(RavikRect* rect)
{
    char text[VEK_SHIP_TEXT];
    VekShips_GetString(VEK_SHIP_SLOTS + tour_battle(), 2, 2, text, sizeof text);
    if (!VekCampaign_ParseGalaxyRect(text, rect)) {
        VekDiagnostics_Log(0, "[CAMPAIGN] galaxy rectangle of battle %d is not four numbers: \"%s\"\n",
                           (int)(tour_battle() + 1), text);
    }
}

// ---- Flight entry and exit ----
void shipext_Find_Mission_Ship(void)
{
    char path[kPathSize];
    (void)shipext_Get_Mission_Path(path, sizeof path);
    NimbraVfsFile* f = open_any_case(VEK_STORAGE_FLIGHT, path);
    if (!f) return;
    find_mission_ship(f);
    VekStorage_Close(f);
}

// Training, scene 2, sets its own mission name and clears the weapon choices. The other scenes fly
// whatever mission_name already holds and leave the choices as they are, so the name must be set
// beforehand.
void shipext_Mission_Enter(int16_t scene)
{
    if (scene == 2) {
        int32_t slot = pilot_record.train_craft;
        uint8_t type;
        // A craft that is out of range or unavailable falls back to slot 0, type 5. An in-range
        // slot also loses its training level, and the fallback is stored in the pilot record.
        if (slot >= VEK_SHIP_SLOTS || !shipext_Is_Ship_Available((int16_t)slot)) {
            if (slot < VEK_SHIP_SLOTS) pilot_record.train_level[slot] = 0;
            pilot_record.train_craft = 0;
            slot = 0;
            type = 5;
        } else {
            type = slot < 7 ? kTrainCraftType[slot] : (uint8_t)slot;
        }
        shipext_Set_Mission_Name("train");
        mission.training_craft = type;
        // The stored level counts from 0 and the flight's from 1. Level 0 in the flight's record
        // marks a flight that is not training.
        mission.training_level = (uint8_t)(pilot_record.train_level[slot] + 1);
        mission.kind = 0;
        mission.beam_choice = 0;
        mission.warhead_choice = 0;
    } else {
        mission.training_craft = 0;
        mission.training_level = 0;
        if (scene == 3) mission.kind = pilot_record.combat_slot < VEK_SHIP_SLOTS ? 1 : 5;
        if (scene == 4) mission.kind = 4;
    }
    (void)shipext_Get_Mission_Path(missionfilename, sizeof missionfilename);
    // At most 16 characters of the name plus the 4 of ".qrd" and the terminator make 21, the size
    // of VEK_FLIGHT_PILOT_NAME_SIZE.
    snprintf(pilotname, sizeof pilotname, "%.16s.qrd", pilot_name);
}

int16_t shipext_Mission_Exit(int16_t scene, int16_t outcome)
{
    char name[VEK_PILOT_NAME_MAX + 1];
    // The load gets a local copy, so its argument does not share storage with the global
    // pilot_name.
    memcpy(name, pilot_name, sizeof name);
    (void)shipext_Load_Pilot(name);
    // These four outcomes lead to scenes of their own whatever scene the flight began from, and
    // they return before mission_outcome is updated.
    switch (outcome) {
    case 10: return 292;
    case 11: return 294;
    case 12: return 293;
    case 13: return 295;
    default: break;
    }
    mission_outcome = (int16_t)(outcome + 1);
    switch (scene) {
    case 4: return 300;
    case 2: return 123;
    case 3: return 134;
    case 290: return outcome == 14 ? 140 : 110;
    case 291: return 110;
    default: return 131;
    }
}

// Without both a surviving pilot and a met goal set, the carryover of the last successful mission
// stays in the record.
void shipext_Link_Pilot(void)
{
    if (shipext_Is_Mission_Success()) memcpy(pilot_record.carryover, mission.carryover, sizeof pilot_record.carryover);
}

// ---- Cutscenes ----
void shipext_Clear_Battle_Cutscenes(void)
{
    cur_battle_cutscene = 0;
    num_battle_cutscenes = 0;
}

void shipext_Add_Battle_Cutscene(int16_t scene)
{
    // The queue is not circular: reading an entry does not free its place, and only clearing makes
    // room. An entry beyond the twelfth is logged and dropped, and the earlier ones are kept.
    if (num_battle_cutscenes < 0 || num_battle_cutscenes >= VEK_CUTSCENE_QUEUE) {
        VekDiagnostics_Log(1, "[CAMPAIGN] cutscene queue full: %d dropped\n", (int)scene);
        return;
    }
    battle_cutscene[num_battle_cutscenes++] = scene;
}

int16_t shipext_Next_Battle_Cutscene(void)
{
    if (cur_battle_cutscene < 0 || cur_battle_cutscene >= num_battle_cutscenes) {
        VekDiagnostics_Log(1, "[CAMPAIGN] no cutscene queued: scene %d instead\n", (int)kNoCutscene);
        return kNoCutscene;
    }
    return battle_cutscene[cur_battle_cutscene++];
}

// Returns a cutscene number for the current battle, or 0 for none: 1 to 13 when battle 0 to 12 has
// just run out of missions, 21 to 25 for a medal within a battle. The first case also sets
// battle_medal, so this is more than a query.
int16_t shipext_Get_Tour_Cutscene(void)
{
    int32_t b = tour_battle();
    if (status_of(b) != VEK_BATTLE_IN_PROGRESS) return 0;
    int32_t m = pilot_record.battle_mission[b];
    // Tested before the flight's result, so the end of a battle depends on the mission count
    // alone.
    if (m == missions_of(b)) {
        if (b > 12) return 0;
        battle_medal = (int16_t)(b + 1);
        return (int16_t)(b + 1);
    }
    if (mission.outcome <= 1 || counted_goal_state() != 1) return 0;
    for (const MidBattleMedal& row : kMidBattleMedals) {
        // battle_mission already points past the mission just flown, hence m - 1. In battle 4 with
        // the count at 2, mission 1 was the last flown and the result is 21.
        if (row.battle == b && row.mission == m - 1) return row.value;
    }
    return 0;
}

// Rebuilds the queue from the flight's outcome. The longest case holds 8 entries, such as film
// 620, five medal scenes, 91 and the closing scene, which fits the queue of 12.
void shipext_Set_Mission_Cutscenes(void)
{
    shipext_Clear_Battle_Cutscenes();
    battle_secret_medal = mission.new_secret_level;
    int32_t o = mission.outcome;
    if (o == 0 || o == 1) {
        int16_t film = o == 0 ? 240 : 210;
        const int16_t* w = options_gbl.word;
        // With both options on, the pilot is restored before the queue leads back to the briefing
        // at 179. Otherwise the queue ends at 101.
        if (w[VEK_OPT_BACKUP_PILOT] && w[VEK_OPT_RESTORE_PILOT]) {
            (void)shipext_Restore_Pilot();
            shipext_Add_Battle_Cutscene(film);
            shipext_Add_Battle_Cutscene(179);
        } else {
            shipext_Add_Battle_Cutscene(film);
            shipext_Add_Battle_Cutscene(101);
        }
        return;
    }
    if (o != 2 && o != 3) return;
    int16_t t = shipext_Get_Tour_Cutscene();
    if (o == 2 && t == 0) {
        shipext_Add_Battle_Cutscene(280);
        t = shipext_Get_Tour_Cutscene();
    }
    int16_t s = battle_secret_medal;
    // Battle 7 has a fixed order of its own: 560 is the usual 490 + 10 * 7 and 257 is its medal
    // scene 250 + 7. It therefore bypasses queue_medals, which would add the medal again, and
    // queues the secret award directly.
    if (t == 7) {
        for (int scene : {281, 560, 257}) shipext_Add_Battle_Cutscene((int16_t)scene);
        if (s > 0) {
            shipext_Add_Battle_Cutscene(390);
            shipext_Add_Battle_Cutscene((int16_t)(399 + s));
        }
    } else {
        if (t >= 1 && t <= 20) {
            // Battle 1 gives film 500 and battle 13 gives 620. The same formula serves the medals
            // within a battle: 21 gives 700, preceded by scene 25, and 25 gives 740 without it.
            shipext_Add_Battle_Cutscene((int16_t)(490 + 10 * t));
        } else if (t > 20) {
            if (t != 25) shipext_Add_Battle_Cutscene(25);
            shipext_Add_Battle_Cutscene((int16_t)(490 + 10 * t));
        }
        // battle_medal was set by shipext_Get_Tour_Cutscene above, so this must come after that
        // call.
        queue_medals(battle_medal, s);
        if (t == 13) shipext_Add_Battle_Cutscene(91);
    }
    // The last entry depends on the goal set of the officer who briefed: 192 for the second
    // officer's goals met, 191 for the first's, 190 for goals not met.
    if (mission_officer == 2 && mission.goal_set_state[1] == 1) {
        shipext_Add_Battle_Cutscene(192);
    } else if (mission_officer != 2 && mission.goal_set_state[0] == 1) {
        shipext_Add_Battle_Cutscene(191);
    } else {
        shipext_Add_Battle_Cutscene(190);
    }
}

// Returns the scene to go to first and queues those that follow. A battle not yet complete goes to
// 180 and leaves the queue alone.
int16_t shipext_Set_Tourdesk_Cutscene(void)
{
    int32_t b = tour_battle();
    if (status_of(b) != VEK_BATTLE_COMPLETE) return 180;
    shipext_Clear_Battle_Cutscenes();
    if (b == 6) {
        for (int scene : {560, 257, 160}) shipext_Add_Battle_Cutscene((int16_t)scene);
        return 281;
    }
    shipext_Add_Battle_Cutscene(160);
    // Here b counts from 0, so battle 0 gives 500, the same film as 490 + 10 * t for t = 1. Battle
    // 6 would give 560, which its own case queues behind 281.
    return (int16_t)(500 + 10 * b);
}
