/*
 * Loads the paragraph groups of craft, battles and blueprint sets and keeps the current choice in
 * the training, combat and blueprint rooms. shipext_Open_Ships and shipext_Open_Blueprint_Ships
 * must run first; until then the handles are zero and lookups give empty text. Stepping to another
 * craft walks to the next available entry, stores it in pilot_record or blueprint_ship, and asks
 * the preview engine for its model. Training and combat also swap a name plate, taken from a cache
 * that both rooms share. The text and position getters then read whatever is selected.
 */
#include "game/frontend/ships.h"

#include "game/frontend/bpflight.h"
#include "game/frontend/campaign.h"
#include "game/frontend/pilot.h"
#include "game/frontend/shellext.h"
#include "game/frontend/textext.h"
#include "ravik/xactdelt.h"
#include "ravik/xactor.h"
#include "ravik/xcanvas.h"
#include "ravik/xparagrp.h"
#include "ravik/xres.h"
#include "services/vek_storage.h"

#include <cstdio>
#include <cstring>

// Craft slots come first, then battles, with battle b at entry 11 + b. A value of zero means the
// entry has no text loaded. shipext_Close_Ships frees these handles.
RavikHandle ship_info[VEK_SHIP_ENTRIES];
RavikHandle blueprint_info[VEK_BLUEPRINT_SETS];
int16_t blueprint_count[VEK_BLUEPRINT_SETS];
// Kept equal to the sum of blueprint_count, so that blueprint_size can add it to the craft slots.
int16_t num_blueprint_ships;
// Below VEK_SHIP_SLOTS this is a craft slot and reads ship_info; from there on it counts through
// the blueprint sets laid end to end.
int16_t blueprint_ship;
int16_t blueprint_component;
int16_t num_blueprint_components;

namespace {

// One actor per craft slot, built on first use. The key is the slot alone, not the room, so a
// training plate left here would also be shown in the combat chamber unless that room's Init call
// clears the cache.
RavikActor* s_plates[VEK_SHIP_SLOTS];
// The position used when an entry's text is missing or is not three whole numbers.
const int32_t kDefaultPos[3] = {0, 0, 30};
enum { kMaxLevels = 16, kNameSize = 32 };

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool valid_entry(int32_t entry) { return entry >= 0 && entry < VEK_SHIP_ENTRIES; }

// The container file of an entry: "ship%d.rxa" (slot + 1) or "battle%d.rxa" (entry - 11).
void container_name(char (&out)[kNameSize], int32_t entry)
{
    // Slot 0 gives "ship1.rxa" and entry 12 gives "battle1.rxa", matching the names
    // shipext_Open_Ships loads from.
    if (entry < VEK_SHIP_SLOTS) {
        snprintf(out, sizeof out, "ship%d.rxa", (int)(entry + 1));
    } else {
        snprintf(out, sizeof out, "battle%d.rxa", (int)(entry - 11));
    }
}

// Loads the paragraph group `group` of the frontend file `file` when the file exists.
RavikHandle load_group(const char* file, const char* group)
{
    // The plain open only tests that the file is there; it is closed again before the container is
    // opened. A missing file yields 0, which the rest of the code reads as an absent entry.
    NimbraVfsFile* probe = shellext_Open_Empire_File(file, "r");
    if (!probe) return 0;
    VekStorage_Close(probe);
    RavikResFile* container = shellext_Open_Empire_Resource(file);
    if (!container) return 0;
    RavikHandle h = xparagrp_Res_Paragraph(container, group);
    // The container can go at once, since only the group's handle is used from here on.
    xres_Close_Resource(container);
    return h;
}

void get_string(RavikHandle h, int32_t paragraph, int32_t string, char* out, size_t size)
{
    if (!out || size == 0) return;
    // The buffer is emptied before the checks, so a caller with a real buffer gets a terminated
    // string even when the handle or index is bad.
    out[0] = '\0';
    // The library takes 16-bit indexes, so a larger value has to be refused here; 65536 would
    // otherwise be cast to 0 and fetch the wrong string.
    if (h <= 0 || paragraph < 0 || string < 0 || paragraph > 0xFFFF || string > 0xFFFF) return;
    xparagrp_Get_Paragraph_String(h, out, (uint16_t)paragraph, (uint16_t)string, size);
}

int32_t count_strings(RavikHandle h, int32_t paragraph)
{
    if (h <= 0 || paragraph < 0 || paragraph > 0xFFFF) return 0;
    int32_t n = xparagrp_Count_Paragraph_Strings(h, (uint16_t)paragraph);
    return n > 0 ? n : 0;
}

void parse_pos(const char* text, int32_t* x, int32_t* y, int32_t* z)
{
    // VekShips_ParseInts writes nothing on failure, so the defaults survive as a whole: "10 20"
    // gives 0, 0, 30 and not 10, 20, 30.
    int32_t v[3] = {kDefaultPos[0], kDefaultPos[1], kDefaultPos[2]};
    (void)VekShips_ParseInts(text, v, 3, INT32_MIN, INT32_MAX);
    if (x) *x = v[0];
    if (y) *y = v[1];
    if (z) *z = v[2];
}

// Loads a model into the preview engine.
void load_model(RavikHandle h, int32_t paragraph)
{
    char container[VEK_SHIP_TEXT];
    char model[VEK_SHIP_TEXT];
    // A craft's model paragraph holds the container name in string 0 and the model name in string
    // 1. Callers pick the paragraph by room: 1 for training, 2 for combat, 3 for blueprints.
    get_string(h, paragraph, 0, container, sizeof container);
    get_string(h, paragraph, 1, model, sizeof model);
    (void)bpflight_Load_Flight_Craft(container, model, 0);
}

// Walks from `current` by `step` (+1 or -1) modulo `size` to the next entry `accept`
// takes; the walk stops after one full turn, where the start itself counts.
template <typename Accept>
int32_t walk(int32_t current, int32_t size, int32_t step, Accept accept)
{
    if (size <= 0) return current;
    // Brings any stored value into range first, negatives included, because % keeps the sign in
    // C++: with size 12, -1 becomes 11.
    int32_t start = ((current % size) + size) % size;
    int32_t n = start;
    for (int32_t i = 0; i < size; ++i) {
        // Adding size before the second % makes a backward step wrap: from 0 with size 12, -1
        // turns into 11.
        n = ((n + step) % size + size) % size;
        // Coming back to the start ends the walk without asking accept, so with nothing else
        // available the selection stays put, even if the start is itself unavailable.
        if (n == start || accept(n)) return n;
    }
    return start;
}

// ---- Training ----
uint8_t& train_level_entry(void) { return pilot_record.train_level[pilot_record.train_craft % VEK_SHIP_SLOTS]; }

void show_plate(int32_t slot, const char* format, int16_t x, int16_t z)
{
    // Hiding comes before the range check, so a slot without a plate leaves none on show instead
    // of the previous one.
    for (RavikActor*& a : s_plates) {
        if (a) xactor_Hide_Actor(a);
    }
    if (slot < 0 || slot >= VEK_SHIP_SLOTS) return;
    // Builds the plate only on the first request for this slot. Format takes slot + 1, so slot 0
    // with "train%d" looks up "train1". If the container or actor is missing the cache stays null
    // and the next call tries again.
    if (!s_plates[slot]) {
        if (ship_info[slot] <= 0) return;
        char file[kNameSize];
        container_name(file, slot);
        RavikResFile* container = shellext_Open_Empire_Resource(file);
        if (!container) return;
        char name[kNameSize];
        snprintf(name, sizeof name, format, (int)(slot + 1));
        RavikRect bounds;
        xcanvas_Get_Drawing_Canvas_Bounds(&bounds);
        s_plates[slot] = xactdelt_Res_Delta_Actor(name, &bounds, x, 0, z);
        if (s_plates[slot]) xactor_Set_Actor_Time(s_plates[slot], -1, -1);
        xres_Close_Resource(container);
    }
    if (s_plates[slot]) xactor_Show_Actor(s_plates[slot]);
}

void train_craft_changed(void)
{
    shipext_Show_Train_Ship_Name();
    int32_t slot = pilot_record.train_craft;
    if (slot < VEK_SHIP_SLOTS && ship_info[slot] > 0) load_model(ship_info[slot], 1);
}

// ---- Combat chamber ----
int32_t combat_slot(void) { return pilot_record.combat_slot < VEK_SHIP_ENTRIES ? pilot_record.combat_slot : 0; }

// The mission names paragraph of an entry: 5 for craft slots, 3 for battles.
int32_t missions_paragraph(int32_t entry) { return entry < VEK_SHIP_SLOTS ? 5 : 3; }

// Run after each change of combat entry or mission. The mission's name and ship are settled first,
// because the plate and the model at the end are chosen by mission_ship and not by the selected
// entry. A craft slot is its own mission ship; a battle has to have one found.
void combat_selection_changed(void)
{
    int32_t slot = combat_slot();
    char name[VEK_SHIP_TEXT];
    get_string(ship_info[slot], missions_paragraph(slot), pilot_record.combat_mission[slot], name, sizeof name);
    shipext_Set_Mission_Name(name);
    if (slot >= VEK_SHIP_SLOTS) {
        shipext_Find_Mission_Ship();
    } else {
        shipext_Set_Mission_Ship((int16_t)slot);
    }
    shipext_Show_Combat_Ship_Name();
    shipext_Get_Combat_Ship_SHP();
}

// ---- Blueprint room ----
int32_t blueprint_size(void) { return VEK_SHIP_SLOTS + num_blueprint_ships; }

// The set and index of a blueprint entry above the craft slots; false for a craft slot
// or an entry past the lists.
bool blueprint_place(int32_t entry, int32_t* set, int32_t* index)
{
    // Takes each set's count off in turn until the remainder fits. With 5 entries in set 0 and 4
    // in set 1, the entry 7 past the craft slots leaves 7 - 5 = 2, so set 1, index 2.
    int32_t k = entry - VEK_SHIP_SLOTS;
    if (k < 0) return false;
    for (int32_t s = 0; s < VEK_BLUEPRINT_SETS; ++s) {
        if (k < blueprint_count[s]) {
            *set = s;
            *index = k;
            return true;
        }
        k -= blueprint_count[s];
    }
    return false;
}

// The group and paragraph of a set entry's text: its own set, else set 0's paragraph 0.
RavikHandle blueprint_text(int32_t entry, int32_t* paragraph)
{
    int32_t set = 0, index = 0;
    if (blueprint_place(entry, &set, &index) && blueprint_info[set] > 0) {
        *paragraph = index;
        return blueprint_info[set];
    }
    *paragraph = 0;
    // Also reached for craft slots and out-of-range entries, so callers must deal with craft slots
    // before asking. The handle may still be 0 when set 0 is not loaded, which the string helpers
    // accept.
    return blueprint_info[0];
}

} // namespace

// Clears handles and plate pointers without freeing anything, so loaded groups must be released
// beforehand, as shipext_Open_Ships does for the craft and battle groups.
void VekShips_Reset(void)
{
    memset(ship_info, 0, sizeof ship_info);
    memset(blueprint_info, 0, sizeof blueprint_info);
    memset(blueprint_count, 0, sizeof blueprint_count);
    num_blueprint_ships = 0;
    blueprint_ship = 0;
    blueprint_component = 0;
    num_blueprint_components = 0;
    memset(s_plates, 0, sizeof s_plates);
}

RavikActor* VekShips_Plate(int32_t slot) { return slot >= 0 && slot < VEK_SHIP_SLOTS ? s_plates[slot] : nullptr; }

// Overwrites the handle without freeing the old one. Negative results are stored as 0, the single
// value for "absent".
void VekShips_SetGroup(int32_t entry, RavikHandle group)
{
    if (valid_entry(entry)) ship_info[entry] = group > 0 ? group : 0;
}

// Swaps a set's group and keeps the total in step by taking off the old count and adding the new
// one: with counts 5 and 3, giving set 1 a group of 4 makes 8 - 3 + 4 = 9. The old group is not
// freed here; shipext_Close_Blueprint_Ships does that before calling with 0.
void VekShips_SetBlueprintGroup(int32_t set, RavikHandle group)
{
    if (set < 0 || set >= VEK_BLUEPRINT_SETS) return;
    num_blueprint_ships = (int16_t)(num_blueprint_ships - blueprint_count[set]);
    blueprint_info[set] = group > 0 ? group : 0;
    blueprint_count[set] = group > 0 ? (int16_t)xparagrp_Count_Paragraphs(group) : 0;
    num_blueprint_ships = (int16_t)(num_blueprint_ships + blueprint_count[set]);
}

void VekShips_GetString(int32_t entry, int32_t paragraph, int32_t string, char* out, size_t size)
{
    get_string(valid_entry(entry) ? ship_info[entry] : 0, paragraph, string, out, size);
}

int32_t VekShips_CountStrings(int32_t entry, int32_t paragraph)
{
    return count_strings(valid_entry(entry) ? ship_info[entry] : 0, paragraph);
}

// Reads exactly count whole numbers (at most 8) split by white space, each within lo and hi.
// Results gather in a local array and are copied only once the whole text has passed, so out is
// untouched on failure. "1 2 3" passes for a count of 3; "1 2", "1 2 3 4" and "1 2 x" fail.
bool VekShips_ParseInts(const char* text, int32_t* out, int32_t count, int32_t lo, int32_t hi)
{
    if (!text || !out || count <= 0) return false;
    int32_t v[8];
    if (count > 8) return false;
    const char* p = text;
    for (int32_t i = 0; i < count; ++i) {
        const char* before = p;
        while (is_space(*p)) ++p;
        // Without this, "1-2" would read as the two numbers 1 and -2.
        if (i > 0 && p == before) return false;  // numbers need white space between
        bool negative = false;
        if (*p == '-' || *p == '+') negative = *p++ == '-';
        if (*p < '0' || *p > '9') return false;
        int64_t n = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            n = n * 10 + (*p - '0');
            // Stops a long run of digits before the 64-bit sum can overflow; the exact limits are
            // tested after the sign is applied.
            if (n > (int64_t)1 << 32) return false;
        }
        if (negative) n = -n;
        if (n < lo || n > hi) return false;
        v[i] = (int32_t)n;
    }
    while (is_space(*p)) ++p;
    // Anything left after the last number, other than white space, rejects the whole text.
    if (*p != '\0') return false;
    memcpy(out, v, sizeof(int32_t) * (size_t)count);
    return true;
}

void shipext_Open_Ships(void)
{
    // Closing must come before the reset, which would otherwise zero the handles while their
    // groups were still loaded.
    shipext_Close_Ships();
    VekShips_Reset();
    shipext_Reset_Battle_Results();
    char file[kNameSize];
    char group[kNameSize];
    for (int32_t slot = 0; slot < VEK_SHIP_SLOTS; ++slot) {
        snprintf(file, sizeof file, "ship%d.rxa", (int)(slot + 1));
        snprintf(group, sizeof group, "ship%d", (int)(slot + 1));
        ship_info[slot] = load_group(file, group);
    }
    for (int32_t b = 1; b <= VEK_TOUR_BATTLES; ++b) {
        snprintf(file, sizeof file, "battle%d.rxa", (int)b);
        snprintf(group, sizeof group, "battle%d", (int)b);
        // Battles are numbered from 1, so battle 1 goes to entry 12, the inverse of the entry - 11
        // in container_name.
        ship_info[11 + b] = load_group(file, group);
    }
}

void shipext_Close_Ships(void)
{
    for (RavikHandle& h : ship_info) {
        if (h > 0) xparagrp_Free_Paragraph(h);
        // Zeroing each handle makes a second close harmless.
        h = 0;
    }
}

bool shipext_Is_Ship(int16_t slot) { return valid_entry(slot) && ship_info[slot] > 0; }

// Tells whether the pilot may pick an entry; the Next and Last walks use it as their filter. An
// entry with no loaded text is never available.
bool shipext_Is_Ship_Available(int16_t slot)
{
    if (!shipext_Is_Ship(slot)) return false;
    const uint8_t* s = pilot_record.battle_status;
    // Slots 5 and 6 are earned. battle_status is indexed from zero, so s[5] belongs to entry
    // VEK_SHIP_SLOTS + 5. Slot 5 opens with that battle complete or either mission disk; slot 6
    // needs s[8] complete or the second disk.
    if (slot == 5) {
        return s[5] == VEK_BATTLE_COMPLETE || shipext_Is_Mission_Disk1() || shipext_Is_Mission_Disk2();
    }
    if (slot == 6) return s[8] == VEK_BATTLE_COMPLETE || shipext_Is_Mission_Disk2();
    if (slot < VEK_SHIP_SLOTS) return true;
    int32_t b = slot - VEK_SHIP_SLOTS;
    // A battle must be started and have a nonzero mission count, because the combat chamber only
    // steps through missions below that count.
    return s[b] != VEK_BATTLE_NOT_STARTED && pilot_record.battle_mission[b] != 0;
}

// The container is returned open, and the caller has to close it. Null means a bad entry or a file
// that could not be opened.
RavikResFile* shipext_Open_Ship_Resource(int16_t slot)
{
    if (!valid_entry(slot)) return nullptr;
    char file[kNameSize];
    container_name(file, slot);
    return shellext_Open_Empire_Resource(file);
}

void shipext_Get_Ship_Name(char* out, size_t size, int16_t slot, int16_t paragraph, int16_t string)
{
    VekShips_GetString(slot, paragraph, string, out, size);
}

// For a craft slot the given paragraph and string are read. For any higher entry the arguments
// only choose the branch: the position comes from string 2 of the current blueprint_ship's text. A
// negative entry leaves the text empty and gives the default position.
void shipext_Get_Ship_Pos(int16_t entry, int16_t paragraph, int16_t string, int32_t* x, int32_t* y, int32_t* z)
{
    char text[VEK_SHIP_TEXT] = "";
    if (entry >= 0 && entry < VEK_SHIP_SLOTS) {
        get_string(ship_info[entry], paragraph, string, text, sizeof text);
    } else if (entry >= VEK_SHIP_SLOTS) {
        int32_t p = 0;
        RavikHandle h = blueprint_text(blueprint_ship, &p);
        get_string(h, p, 2, text, sizeof text);
    }
    parse_pos(text, x, y, z);
}

// ---- Training ----
int16_t shipext_Get_Train_Ship(void)
{
    uint8_t slot = pilot_record.train_craft;
    if (slot >= VEK_SHIP_SLOTS || !shipext_Is_Ship_Available(slot)) {
        if (slot < VEK_SHIP_SLOTS) pilot_record.train_level[slot] = 0;
        pilot_record.train_craft = 0;
        return 0;
    }
    return pilot_record.train_craft;
}

void shipext_Next_Train_Ship(void)
{
    pilot_record.train_craft = (uint8_t)walk(pilot_record.train_craft, VEK_SHIP_SLOTS, 1,
                                             [](int32_t n) { return shipext_Is_Ship_Available((int16_t)n); });
    train_craft_changed();
}

void shipext_Last_Train_Ship(void)
{
    pilot_record.train_craft = (uint8_t)walk(pilot_record.train_craft, VEK_SHIP_SLOTS, -1,
                                             [](int32_t n) { return shipext_Is_Ship_Available((int16_t)n); });
    train_craft_changed();
}

void shipext_Next_Train_Level(void)
{
    int32_t max = pilot_record.train_max_level[pilot_record.train_craft % VEK_SHIP_SLOTS];
    int32_t level = (train_level_entry() + 1) % kMaxLevels;
    // Past the highest level reached, the choice wraps to 0: with max 3, level 3 goes to 4 and
    // then to 0.
    train_level_entry() = (uint8_t)(level > max ? 0 : level);
}

void shipext_Last_Train_Level(void)
{
    int32_t max = pilot_record.train_max_level[pilot_record.train_craft % VEK_SHIP_SLOTS];
    // Adding 15 modulo 16 steps back by one, and 0 becomes 15, which the next line cuts down to
    // max. With max 3, level 0 therefore goes to 3 and level 2 to 1.
    int32_t level = (train_level_entry() + kMaxLevels - 1) % kMaxLevels;
    train_level_entry() = (uint8_t)(level < max ? level : max);
}

int16_t shipext_Get_Train_Level(void) { return train_level_entry(); }

void shipext_Get_Train_Ship_Name(char* out, size_t size)
{
    VekShips_GetString(pilot_record.train_craft % VEK_SHIP_SLOTS, 0, 0, out, size);
}

void shipext_Init_Train_Ship_Name(void)
{
    // Drops the cached pointers without touching the actors, so the room builds its own "train%d"
    // plates instead of reusing what another room left.
    memset(s_plates, 0, sizeof s_plates);
    shipext_Show_Train_Ship_Name();
}

void shipext_Show_Train_Ship_Name(void) { show_plate(pilot_record.train_craft, "train%d", 1, 14); }

void shipext_Get_Train_Ship_SHP(void)
{
    int32_t slot = pilot_record.train_craft % VEK_SHIP_SLOTS;
    if (ship_info[slot] > 0) load_model(ship_info[slot], 1);
}

void shipext_Get_Train_Course_SHP(void) { (void)bpflight_Load_Flight_Craft("species.rxa", "obstrt", 1); }

int16_t shipext_Num_Train_Mission_Text_Lines(void) { return textext_Count_Train_Text_Lines(); }

void shipext_Get_Train_Mission_Text(char* out, size_t size, int16_t line) { textext_Get_Train_Text(out, size, line); }

void shipext_Get_Train_Ship_Pos(int32_t* x, int32_t* y, int32_t* z)
{
    shipext_Get_Ship_Pos((int16_t)(pilot_record.train_craft % VEK_SHIP_SLOTS), 1, 2, x, y, z);
}

// ---- Combat chamber ----
int16_t shipext_Get_Combat_Ship(void)
{
    uint8_t slot = pilot_record.combat_slot;
    if (slot >= VEK_SHIP_ENTRIES || !shipext_Is_Ship_Available(slot)) {
        if (slot < VEK_SHIP_ENTRIES) pilot_record.combat_mission[slot] = 0;
        pilot_record.combat_slot = 0;
        return 0;
    }
    return pilot_record.combat_slot;
}

bool shipext_Is_Combat_Ship_Tour(void) { return pilot_record.combat_slot >= VEK_SHIP_SLOTS; }

int16_t shipext_Get_Combat_Mission(void) { return pilot_record.combat_mission[combat_slot()]; }

int16_t shipext_Num_Combat_Missions(void)
{
    int32_t slot = combat_slot();
    return (int16_t)VekShips_CountStrings(slot, missions_paragraph(slot));
}

void shipext_Next_Combat_Ship(void)
{
    pilot_record.combat_slot = (uint8_t)walk(combat_slot(), VEK_SHIP_ENTRIES, 1,
                                             [](int32_t n) { return shipext_Is_Ship_Available((int16_t)n); });
    combat_selection_changed();
}

void shipext_Last_Combat_Ship(void)
{
    pilot_record.combat_slot = (uint8_t)walk(combat_slot(), VEK_SHIP_ENTRIES, -1,
                                             [](int32_t n) { return shipext_Is_Ship_Available((int16_t)n); });
    combat_selection_changed();
}

void shipext_Next_Combat_Mission(void)
{
    int32_t slot = combat_slot();
    int32_t n = shipext_Num_Combat_Missions();
    uint8_t& m = pilot_record.combat_mission[slot];
    if (n <= 0) {
        m = 0;
    } else if (slot >= VEK_SHIP_SLOTS) {
        // In a battle only missions below battle_mission can be chosen, limited to the names that
        // exist. With a count of 3, missions 0 and 1 step on, and 2 wraps to 0. Craft slots cycle
        // through their full list instead.
        int32_t flown = pilot_record.battle_mission[slot - VEK_SHIP_SLOTS];
        if (flown > n) flown = n;
        m = (uint8_t)(m + 1 >= flown ? 0 : m + 1);
    } else {
        m = (uint8_t)((m + 1) % n);
    }
    combat_selection_changed();
}

void shipext_Last_Combat_Mission(void)
{
    int32_t slot = combat_slot();
    int32_t n = shipext_Num_Combat_Missions();
    uint8_t& m = pilot_record.combat_mission[slot];
    if (n <= 0) {
        m = 0;
    } else {
        // The step back wraps over the full list first and is then cut to the battle's limit: with
        // 6 names and a count of 3, mission 0 gives 5, which becomes 2.
        int32_t back = (m % n + n - 1) % n;
        if (slot >= VEK_SHIP_SLOTS) {
            int32_t flown = pilot_record.battle_mission[slot - VEK_SHIP_SLOTS];
            if (flown > n) flown = n;
            if (back >= flown) back = flown > 0 ? flown - 1 : 0;
        }
        m = (uint8_t)back;
    }
    combat_selection_changed();
}

void shipext_Get_Combat_Mission_Name(char* out, size_t size)
{
    int32_t slot = combat_slot();
    VekShips_GetString(slot, missions_paragraph(slot), pilot_record.combat_mission[slot], out, size);
}

void shipext_Get_Combat_Mission_Text(char* out, size_t size, int16_t n)
{
    int32_t slot = combat_slot();
    // Mission texts follow directly after the names paragraph, one paragraph per mission. Mission
    // 2 of a battle is thus paragraph 4 + 2 = 6, and of a craft 6 + 2 = 8.
    int32_t base = slot < VEK_SHIP_SLOTS ? 6 : 4;
    VekShips_GetString(slot, base + pilot_record.combat_mission[slot], n, out, size);
}

int16_t shipext_Num_Combat_Mission_Text_Lines(void)
{
    int32_t slot = combat_slot();
    int32_t base = slot < VEK_SHIP_SLOTS ? 6 : 4;
    return (int16_t)VekShips_CountStrings(slot, base + pilot_record.combat_mission[slot]);
}

void shipext_Get_Combat_Ship_Name(char* out, size_t size) { VekShips_GetString(combat_slot(), 0, 0, out, size); }

void shipext_Init_Combat_Ship_Name(void)
{
    memset(s_plates, 0, sizeof s_plates);
    shipext_Show_Combat_Ship_Name();
}

// Uses mission_ship, so a battle shows the plate of the craft flown in its mission.
void shipext_Show_Combat_Ship_Name(void) { show_plate(mission_ship, "ship%d", 0, 19); }

void shipext_Get_Combat_Ship_SHP(void)
{
    // Both the selected entry and the mission's craft must have text loaded; otherwise no model is
    // requested.
    if (!shipext_Is_Ship((int16_t)combat_slot())) return;
    if (mission_ship >= 0 && mission_ship < VEK_SHIP_SLOTS && ship_info[mission_ship] > 0) {
        load_model(ship_info[mission_ship], 2);
    }
}

void shipext_Get_Combat_Ship_Pos(int32_t* x, int32_t* y, int32_t* z)
{
    // VEK_SHIP_ENTRIES marks "no craft" here. It must not reach shipext_Get_Ship_Pos, which would
    // take it for a blueprint entry, so the empty text is parsed instead to give the default
    // position.
    int16_t slot = mission_ship >= 0 && mission_ship < VEK_SHIP_SLOTS ? mission_ship : (int16_t)VEK_SHIP_ENTRIES;
    if (slot == VEK_SHIP_ENTRIES) {
        parse_pos("", x, y, z);
        return;
    }
    shipext_Get_Ship_Pos(slot, 2, 2, x, y, z);
}

// ---- Blueprint room ----
void shipext_Open_Blueprint_Ships(void)
{
    shipext_Close_Blueprint_Ships();
    char file[kNameSize];
    char group[kNameSize];
    for (int32_t set = 0; set < VEK_BLUEPRINT_SETS; ++set) {
        snprintf(file, sizeof file, "shipset%d.rxa", (int)(set + 1));
        snprintf(group, sizeof group, "shipset%d", (int)(set + 1));
        VekShips_SetBlueprintGroup(set, load_group(file, group));
    }
}

void shipext_Close_Blueprint_Ships(void)
{
    for (int32_t set = 0; set < VEK_BLUEPRINT_SETS; ++set) {
        // The group has to be freed before the next call, which forgets the handle.
        if (blueprint_info[set] > 0) xparagrp_Free_Paragraph(blueprint_info[set]);
        VekShips_SetBlueprintGroup(set, 0);
    }
    num_blueprint_ships = 0;
}

int16_t shipext_Get_Blueprint_Ship(void) { return blueprint_ship; }
// Stored unchecked. The walks bring it back into range by modulo, and the text getters fall back
// to set 0's first paragraph for an entry they cannot place.
void shipext_Set_Blueprint_Ship(int16_t entry) { blueprint_ship = entry; }

namespace {
bool blueprint_acceptable(int32_t entry)
{
    if (entry < VEK_SHIP_SLOTS) return shipext_Is_Ship_Available((int16_t)entry);
    int32_t set = 0, index = 0;
    if (!blueprint_place(entry, &set, &index)) return false;
    // An entry whose own set has no group still counts while set 0 is loaded, since the text and
    // model lookups fall back to it.
    return blueprint_info[set] > 0 || blueprint_info[0] > 0;
}
} // namespace

void shipext_Next_Blueprint_Ship(void)
{
    blueprint_ship = (int16_t)walk(blueprint_ship, blueprint_size(), 1, blueprint_acceptable);
    shipext_Get_Blueprint_Ship_SHP();
}

void shipext_Last_Blueprint_Ship(void)
{
    blueprint_ship = (int16_t)walk(blueprint_ship, blueprint_size(), -1, blueprint_acceptable);
    shipext_Get_Blueprint_Ship_SHP();
}

void shipext_Get_Blueprint_Ship_SHP(void)
{
    if (blueprint_ship >= 0 && blueprint_ship < VEK_SHIP_SLOTS) {
        if (ship_info[blueprint_ship] > 0) load_model(ship_info[blueprint_ship], 3);
        return;
    }
    int32_t set = 0, index = 0;
    if (!blueprint_place(blueprint_ship, &set, &index)) return;
    char container[kNameSize];
    char model[VEK_SHIP_TEXT];
    // The fallback must come before the container is named, so that the container and the model
    // name are taken from the same set.
    if (blueprint_info[set] <= 0) {
        set = 0;
        index = 0;
    }
    if (set == 0) {
        snprintf(container, sizeof container, "species.rxa");
    } else {
        // String 0 of a set entry is its display name, unlike in a craft's paragraph, so the
        // container is derived from the set: set 0 uses "species.rxa" and set 1 "species2.rxa".
        snprintf(container, sizeof container, "species%d.rxa", (int)(set + 1));
    }
    get_string(blueprint_info[set], index, 1, model, sizeof model);
    (void)bpflight_Load_Flight_Craft(container, model, 0);
}

void shipext_Get_Blueprint_Ship_Name(char* out, size_t size)
{
    if (blueprint_ship >= 0 && blueprint_ship < VEK_SHIP_SLOTS) {
        VekShips_GetString(blueprint_ship, 0, 0, out, size);
        return;
    }
    int32_t p = 0;
    RavikHandle h = blueprint_text(blueprint_ship, &p);
    get_string(h, p, 0, out, size);
}

void shipext_Get_Blueprint_Ship_Line(char* out, size_t size, int16_t n)
{
    if (blueprint_ship >= 0 && blueprint_ship < VEK_SHIP_SLOTS) {
        // The first two strings are not lines, so line n is string n + 2. The count below takes
        // off the same two: 7 strings make 5 lines, and 2 or fewer make none.
        VekShips_GetString(blueprint_ship, 3, n + 2, out, size);
        return;
    }
    int32_t p = 0;
    RavikHandle h = blueprint_text(blueprint_ship, &p);
    get_string(h, p, n + 2, out, size);
}

int16_t shipext_Get_Num_Blueprint_Ship_Lines(void)
{
    int32_t n = 0;
    if (blueprint_ship >= 0 && blueprint_ship < VEK_SHIP_SLOTS) {
        n = VekShips_CountStrings(blueprint_ship, 3);
    } else {
        int32_t p = 0;
        RavikHandle h = blueprint_text(blueprint_ship, &p);
        n = count_strings(h, p);
    }
    return (int16_t)(n > 2 ? n - 2 : 0);
}

// Gives 0, 0 for a craft slot or an unloaded set as well as for the real first entry, so the
// result alone does not tell them apart. Either pointer may be null.
void shipext_Get_Blueprint_Index(int16_t* set, int16_t* index)
{
    int32_t s = 0, i = 0;
    if (!blueprint_place(blueprint_ship, &s, &i) || blueprint_info[s] <= 0) {
        s = 0;
        i = 0;
    }
    if (set) *set = (int16_t)s;
    if (index) *index = (int16_t)i;
}

void shipext_Set_Num_Blueprint_Components(int16_t n)
{
    num_blueprint_components = n;
    // A new count restarts the cursor, which could otherwise lie beyond the new list.
    blueprint_component = 0;
}

int16_t shipext_Next_Blueprint_Component(void)
{
    int32_t n = num_blueprint_components;
    if (n <= 0) {
        blueprint_component = 0;
        return 0;
    }
    int32_t c = blueprint_component + 1;
    blueprint_component = (int16_t)(c % n);
    // Returns 1 when the step wraps and 0 otherwise: with 4 components, 3 goes to 0 and returns 4
    // / 4 = 1, while 1 goes to 2 and returns 0.
    return (int16_t)(c / n);
}

int16_t shipext_Last_Blueprint_Component(void)
{
    int32_t n = num_blueprint_components;
    if (n <= 0) {
        blueprint_component = 0;
        return 0;
    }
    // Adding n keeps the value from going negative at component 0. The return value runs opposite
    // to the forward step: with 4 components, 2 goes to 1 and returns 5 / 4 = 1, while 0 wraps to
    // 3 and returns 3 / 4 = 0.
    int32_t c = n + blueprint_component - 1;
    blueprint_component = (int16_t)(c % n);
    return (int16_t)(c / n);
}

int16_t shipext_Get_Blueprint_Component(void) { return blueprint_component; }
