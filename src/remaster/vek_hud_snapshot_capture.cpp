// The HUD capture: the HUD and cockpit sections of the snapshot being built, from what
// the cockpit panel recorded during the flight frame and the game's globals, and the
// target-lock event. The HUD section is carried from tick to tick by the builder, so a
// field not written here keeps its last value; the cockpit section starts empty.
#include "remaster/vek_snapshot_capture.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/cockpit/msg.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/vek_hud_snapshot.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_text.h"
#include "game/flight/vek_world.h"
#include "game/frontend/rooms.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_game_shell.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

namespace {

// View numbers, instrument indices and limits the capture tests against. kViewCount bounds the
// indices into panelviewdefs and panelviewptrs.
enum : int32_t {
    kSpeciesComponentless = 5,  // the player's species without a cockpit
    kGenusExplosion = 13,
    kViewCount = 28,
    kViewOutside = 18,
    kViewTitle = 17,
    kViewThreat = 20,
    kDefinitionBytes = 36,
    kInstrumentClock = 30,
    kInstrumentTargetDisplay = 2,
    kMaxTargetComponent = 40,
};

// The 36 bytes of panel view definition `view` (0..27).
void panel_view_definition(int32_t view, uint8_t out[kDefinitionBytes])
{
    // cockpit_definition reads this copy by byte offset, so a change of the struct's size has to
    // stop the build. The view is not checked here; the caller has to keep it below kViewCount.
    static_assert(sizeof(panelviewdefs[0]) == kDefinitionBytes, "a panel view definition is 36 bytes");
    std::memcpy(out, &panelviewdefs[view], kDefinitionBytes);
}

// The object's name as the panel builds it (type and flight-group parts).
const char* object_name(uint16_t handle)
{
    // The name is built in the shared tempstring, so the pointer is good only until another text
    // is built there; the callers copy it at once. The last byte is forced to NUL so that a name
    // filling the buffer still ends.
    panel_buildobjectname(handle, 3);
    tempstring[sizeof(tempstring) - 1] = '\0';
    return tempstring;
}

// The radio message line: its limits every capture; the message shown on it (the
// queue's first record: its kind, the side after the kind and its text) while that
// record is in use, and an empty message while none is shown.
void message_block(VekSnapshotHud* hud)
{
    static_assert(sizeof(hud->message_text) == sizeof(messagequeue[0].text), "the message text is copied whole");
    hud->message_line_top = msgLineTop;
    hud->message_line_bottom = msgLineBottom;
    hud->message_line_right = msgLineRight;
    const VekRadioMessage& shown = messagequeue[0];
    hud->message_present = shown.number != MSG_NONE ? 1 : 0;
    hud->message_end = 0;
    if (!hud->message_present) {
        // The section is carried over, so a message that has gone has to be wiped here, or its
        // kind and text would stay beside message_present 0.
        hud->message_kind = 0;
        hud->message_word = 0;
        std::memset(hud->message_text, 0, sizeof(hud->message_text));
        return;
    }
    hud->message_kind = shown.kind;
    hud->message_word = shown.side;
    std::memcpy(hud->message_text, shown.text, sizeof(hud->message_text));
}

// The panel's own texts are in the record while their display is on screen: the
// targeting computer's in the forward view, the threat display's in view 20. Leaving
// the view takes them off (the panel draws them again in full when the view comes
// back), so the record is the same whichever views the flight passed through before.
void panel_texts(VekSnapshotHud* hud)
{
    if (camera.view != 0) VekHudSnapshot_ClearCommandTexts(hud);
    if (camera.view != kViewThreat) VekHudSnapshot_ClearThreatTexts(hud);
}

bool hires_mode(void) { return flightResolution == 257 || flightResolution == 273 || flightResolution == 511; }

uint16_t species_size(uint16_t species) { return species < VEK_SPECIES_COUNT ? species_table[species].size : 0; }

// Copies the player's shields, systems and settings from the craft record. Without a craft only
// the launcher count is reset; the other fields keep what the last capture with a craft left.
void player_craft_block(VekSnapshotHud* hud)
{
    const VekCraft* craft = pstate.craft;
    if (!craft) {
        hud->launcher_count = 0;
        return;
    }
    hud->front_shield = (uint16_t)craft->shield[0];
    hud->back_shield = (uint16_t)craft->shield[1];
    hud->crack_bits = craft->fittedsystems2;
    hud->status_bits = craft->systems2;
    hud->system_bits = craft->fittedsystems;
    hud->working_system_bits = craft->systems;
    hud->laser_count = craft->laser_hardpoints;
    // Zero first, since the count is raised only for a spec inside the table that carries
    // warheads. Warhead counts of 0 and 3 give 2 launchers, 0 and 0 give none, and the spec that
    // spec_getspecnum(12) returns gets 4 instead of 2.
    hud->launcher_count = 0;
    if (craft->spec < VEK_SPEC_COUNT) {
        const VekSpec& spec = spec_data[craft->spec];
        if (spec.warhead_count[0] + spec.warhead_count[1] != 0) hud->launcher_count = craft->spec == spec_getspecnum(12) ? 4 : 2;
    }
    hud->threat_weapon = craft->warhead_banks;
    hud->power_settings[0] = craft->laser_recharge;
    hud->power_settings[1] = craft->shield_recharge;
    hud->power_settings[2] = craft->beam_recharge;
    hud->power_settings[3] = craft->boost != 0 ? 1 : 0;
    hud->throttle = craft->throttle;
}

// The target's sizes and aim point; false when the target gives none.
bool target_block(VekSnapshotHud* hud, uint16_t target, bool vek98)
{
    // Cleared before any return, so that every path but the component one leaves a zero offset.
    hud->aim_offset[0] = hud->aim_offset[1] = hud->aim_offset[2] = 0;
    int32_t index = 0;
    const VekHandleKind kind = VekHandle_Kind(target, &index);
    if (kind == VEK_HANDLE_KIND_OBJECT && target >= VEK_CRAFT_SLOTS) {
        hud->target_size = hud->aim_size = species_size(objects[index].species);
        return true;
    }
    if (kind == VEK_HANDLE_KIND_STATIC) {
        hud->target_size = hud->aim_size = species_size(staticobjects[index].species);
        return true;
    }
    // Any other kind of handle has no size but still returns true, so the caller marks the target
    // valid with sizes of 0.
    if (kind != VEK_HANDLE_KIND_OBJECT) {
        hud->target_size = hud->aim_size = 0;
        return true;
    }
    VekObject* o = &objects[index];
    const VekCraft* craft = (const VekCraft*)o->companion;
    // On false the caller leaves target_valid at 0 and clears the sizes and the offset.
    if (!craft || craft->spec >= VEK_SPEC_COUNT) return false;
    const VekSpec& spec = spec_data[craft->spec];
    // The mean of the three extents, summed in 32 bits so that it does not wrap at 16, then scaled
    // up: extents 100, 200 and 300 with a shift of 2 give 200, then 800. The & 31 keeps the shift
    // count in the range the language defines, and the stored size keeps the low 16 bits.
    const uint32_t mean = ((uint32_t)spec.extents[0] + spec.extents[1] + spec.extents[2]) / 3;
    hud->target_size = (uint16_t)(mean << (spec.scale_shift & 31));
    hud->aim_size = hud->target_size;
    if (!vek98) return true;
    // These craft are aimed at as one body: genus 0, genus 3 with no top speed, and genus 1 apart
    // from species 19 and 20. They take the species size and skip the component.
    const bool whole = o->genus == 0 || (o->genus == 3 && spec.top_speed == 0) ||
                       (o->genus == 1 && o->species != 19 && o->species != 20);
    if (whole) {
        hud->aim_size = species_size(o->species);
        return true;
    }
    const uint16_t c = pstate.target_component;
    if (c == 0xFFFF) return true;
    const int32_t cx = modelmesh_getcenterx(o->species, c);
    const int32_t cy = modelmesh_getcentery(o->species, c);
    const int32_t cz = modelmesh_getcenterz(o->species, c);
    // The component's centre goes in with its second and third axes swapped and the second
    // negated: (10, 20, 30) is passed as (10, 30, -20). The result comes back in the globals
    // rotatedx, rotatedy and rotatedz, which have to be read before another rotation overwrites
    // them.
    pai_RotateLocalVectorToWorldScratch(o, cx, cz, -cy);
    hud->aim_offset[0] = rotatedx;
    hud->aim_offset[1] = rotatedy;
    hud->aim_offset[2] = rotatedz;
    hud->aim_size = (uint16_t)modelmesh_getcomponentmaxextent(o->species, c);
    return true;
}

void radar(VekSnapshotHud* hud, const VekHudRecorders* r)
{
    const uint16_t most = (uint16_t)VEK_SNAPSHOT_RADAR_BLIPS;
    // Blips beyond the snapshot's arrays are dropped, which keeps the copy below inside them.
    hud->left_count = newleftlistsize < most ? newleftlistsize : most;
    hud->right_count = newrightlistsize < most ? newrightlistsize : most;
    // Only the blips the counts name; the places behind them are cleared, not left
    // holding what an earlier tick (or an earlier flight) recorded there.
    const uint16_t counts[2] = {hud->left_count, hud->right_count};
    VekSnapshotRadarBlip* sides[2] = {hud->left_radar, hud->right_radar};
    for (int32_t side = 0; side < 2; ++side) {
        // sides[side] is a pointer, so the size is taken from the array member; it serves both
        // sides and relies on the two arrays being equally long.
        std::memset(sides[side], 0, sizeof(hud->left_radar));
        for (int32_t i = 0; i < counts[side]; ++i) {
            const VekHudRecordedBlip& recorded = r->blips[side][i];
            VekSnapshotRadarBlip& blip = sides[side][i];
            blip.colour = recorded.colour;
            blip.side = (uint8_t)side;
            blip.x = recorded.x;
            blip.y = recorded.y;
        }
    }
    hud->bracket_on = bracketflag ? 1 : 0;
    hud->bracket_side = bracketflag ? r->bracket_side : 0;
    hud->bracket_x = bracketflag ? r->bracket_x : 0;
    hud->bracket_y = bracketflag ? r->bracket_y : 0;
    hud->blip_box = blipboxflag ? 1 : 0;
    hud->lock = lockflag ? 1 : 0;
    hud->radar_radius = hires_mode() ? 44 : 18;
}

void instruments_and_clock(VekSnapshotHud* hud)
{
    for (int32_t i = 0; i < VEK_SNAPSHOT_INSTRUMENTS; ++i) {
        VekSnapshotInstrument& e = hud->instruments[i];
        e.x = instruments[i].x;
        e.y = instruments[i].y;
        e.shape = instruments[i].part;
        e.key = instruments[i].colour;
        // An instrument the panel has not drawn since the view was last drawn in full
        // shows nothing: its value reads -2 and it has no display bytes, whatever it
        // showed before.
        e.value = oldinstruments[i];
        if (e.value == PANEL_NEVER_DRAWN) e.display_a = e.display_b = 0;
    }
    // This has to follow the loop, which clears the display bytes of a clock the panel has not
    // drawn.
    hud->instruments[kInstrumentClock].display_a = flightResolution == 19 ? 'M' : 'N';
    const bool training = mission.training != 0;
    const unsigned minutes = training ? timeleft.minutes : date.minutes;
    const unsigned seconds = training ? timeleft.seconds : date.seconds;
    // Five characters and the NUL; a clock past 99 minutes keeps its first five.
    char clock[16];
    // 5 minutes and 7 seconds print as " 5:07", the minutes padded with a blank; 123 minutes and
    // 45 seconds print as 123:45 and are stored as 123:4.
    std::snprintf(clock, sizeof(clock), "%2u:%02u", minutes, seconds);
    VekHudSnapshot_CopyText(hud->clock, sizeof(hud->clock), clock);
}

// Outside training the whole block is reset, because the carried section would otherwise keep the
// last training flight's score and counters. A player_slot of 0xFFFF means no slot.
void training_block(VekSnapshotHud* hud)
{
    if (!mission.training) {
        hud->training = 0;
        hud->training_level = 0;
        hud->training_craft = 0;
        hud->time_left = 0;
        hud->bonus_countdown = 0;
        hud->player_slot = 0xFFFF;
        std::memset(hud->training_counters, 0, sizeof(hud->training_counters));
        hud->score = 0;
        hud->bonus = 0;
        return;
    }
    hud->training = 1;
    hud->training_level = mission.training_level;
    hud->training_craft = mission.training_craft;
    // Minutes in the low byte, seconds in the high one: 2 minutes 30 seconds give 2 + 30 x 256 =
    // 7682.
    hud->time_left = (uint16_t)(timeleft.minutes | (timeleft.seconds << 8));
    hud->bonus_countdown = bonus_countdown_active;
    hud->player_slot = pstate.slot < VEK_OBJECT_SLOTS ? pstate.slot : 0xFFFF;
    hud->training_counters[0] = (uint16_t)mission.gates_passed;
    hud->training_counters[1] = (uint16_t)mission.gates_remaining;
    hud->training_counters[2] = (uint16_t)mission.targets_hit;
    hud->score = (uint32_t)mission.score;
    hud->bonus = mission.bonus_points;
}

// Maps the player craft's spec to a cockpit kind. Flight resolution 19 folds specs 4 and 5 into
// kind 0 and spec 8 into the kind of 7. With no craft the type is 255, which falls to the default
// 0.
uint8_t cockpit_kind(void)
{
    const bool low = flightResolution == 19;
    const uint8_t type = pstate.craft ? pstate.craft->spec : 255;
    switch (type) {
    case 4: return low ? 0 : 4;
    case 5: return low ? 0 : 5;
    case 7: return 2;
    case 8: return low ? 2 : 3;
    case 11: return 6;
    case 15: return 1;
    default: return 0;
    }
}

// Finds the definition a view really uses and copies its bytes by offset. Both early returns leave
// these fields as the empty cockpit section started.
void cockpit_definition(VekSnapshotCockpit* c, uint8_t view, bool own_cockpit)
{
    int32_t own = own_cockpit ? 0 : view;
    if (own >= kViewCount) return;
    uint8_t def[kDefinitionBytes];
    panel_view_definition(own, def);
    const uint8_t first = def[0];
    int32_t chosen = own;
    // The first byte may send the view to another definition: 197 gives (197 + 64) modulo 256 = 5,
    // 133 gives 133 & 127 = 5, and a value below 128 keeps the view itself. Only one step is
    // followed, and view 18 is never redirected.
    if (own != kViewOutside) {
        if (first >= 192)
            chosen = (uint8_t)(first + 64);
        else if (first & 0x80)
            chosen = first & 0x7F;
    }
    // A redirect past the definitions names no view: nothing is taken from it.
    if (chosen >= kViewCount) return;
    uint8_t d[kDefinitionBytes];
    panel_view_definition(chosen, d);
    c->has_picture = panelviewptrs[chosen].picture != nullptr ? 1 : 0;
    c->view_17 = own != kViewOutside && chosen == kViewTitle ? 1 : 0;
    // Put together from two bytes, low one first: 0x34 then 0x12 give 0x1234. Byte 10 is used
    // twice, as the start of definition_a and as the high byte of definition_c.
    c->view_word = (uint16_t)(d[18] | (d[19] << 8));
    std::memcpy(c->definition_a, d + 10, 8);
    std::memcpy(c->definition_b, d + 1, 8);
    c->definition_c = (uint16_t)(d[9] | (d[10] << 8));
    std::memcpy(c->definition_d, d + 20, 16);
    c->redirect = (first & 0x80) ? 1 : 0;
    c->double_redirect = (first & 0xC0) == 0xC0 ? 1 : 0;
}

// Fills the target picture's camera from what the panel recorded. cockpit_section has to set
// pip_width and pip_height before this call, as the half angles are worked out from them.
void cockpit_pip(VekSnapshotCockpit* c, const VekHudRecorders* r, bool vek98)
{
    const uint16_t target = pstate.target;
    // A recording made for another target is not used, so after a change of target the picture
    // stays invalid until one is recorded for the new target.
    if (!r->pip_valid || target == 0xFFFF || target != r->pip_target) {
        c->pip_valid = 0;
        c->pip_target = 0xFFFF;
        c->pip_half_angle_x = c->pip_half_angle_y = 0.0f;
        c->pip_eye_offset[0] = c->pip_eye_offset[1] = c->pip_eye_offset[2] = 0;
        c->pip_component = 255;
        return;
    }
    c->pip_valid = 1;
    c->pip_target = target;
    const int32_t* b = r->pip_basis;
    // The recorded basis is fixed point with 32768 as 1.0, so 16384 becomes 0.5. Taking the
    // indices 0, 3, 6 first transposes it.
    const float rows[9] = {(float)b[0] / 32768.0f, (float)b[3] / 32768.0f, (float)b[6] / 32768.0f,
                           (float)b[1] / 32768.0f, (float)b[4] / 32768.0f, (float)b[7] / 32768.0f,
                           (float)b[2] / 32768.0f, (float)b[5] / 32768.0f, (float)b[8] / 32768.0f};
    VekSnapshotBuilder_Mat3ToQuat(rows, c->pip_orientation);
    std::memcpy(c->pip_eye_offset, r->pip_eye_offset, sizeof(c->pip_eye_offset));
    bool component = pstate.target_component < kMaxTargetComponent && pstate.target_display != 0;
    if (component) {
        int32_t index = 0;
        const VekHandleKind kind = VekHandle_Kind(target, &index);
        // A component is kept for a target in the craft slots or, without the vek98 logic, for a
        // static object of type 8 to 11 whose species is set and has no frames. Other targets get
        // 255.
        const bool craft = kind == VEK_HANDLE_KIND_OBJECT && target < VEK_CRAFT_SLOTS;
        bool classic_static = false;
        if (!vek98 && kind == VEK_HANDLE_KIND_STATIC) {
            const VekStaticObject& s = staticobjects[index];
            classic_static = s.type >= 8 && s.type <= 11 && s.species != 0 && !species_table[s.species].frames;
        }
        component = craft || classic_static;
    }
    c->pip_component = component ? (uint8_t)pstate.target_component : 255;
    if (perspFactor >= 1 && c->pip_width != 0 && c->pip_height != 0) {
        const double p = (double)perspFactor;
        // yAspect is 16.16 fixed point, 65536 being 1.0, and 0 is read as 1.0 so that the division
        // below stays defined. A width of 200 with perspFactor 100 gives atan(100 / 100), about
        // 0.785 radians.
        const double aspect = yAspect ? (double)yAspect / 65536.0 : 1.0;
        c->pip_half_angle_x = (float)std::atan(((double)c->pip_width / 2.0) / p);
        c->pip_half_angle_y = (float)std::atan(((double)c->pip_height / 2.0) / (p * aspect));
    } else {
        c->pip_half_angle_x = c->pip_half_angle_y = 0.0f;
    }
}

void cockpit_section(const VekHudRecorders* r, bool vek98)
{
    VekSnapshotCockpit* c = VekSnapshotBuilder_CockpitMut();
    const uint8_t view = camera.view;
    c->view = view;
    const bool own = pstate.object && pstate.object->species != kSpeciesComponentless && view == 0;
    c->cockpit_view = own ? 1 : 0;
    cockpit_definition(c, view, own);
    const VekPanelInstrument& pip = instruments[kInstrumentTargetDisplay];
    c->pip_x = (uint16_t)pip.x;
    c->pip_y = (uint16_t)pip.y;
    c->pip_width = pip.part;
    c->pip_height = pip.colour;
    c->cockpit_kind = cockpit_kind();
    cockpit_pip(c, r, vek98);
    int32_t width = 0, height = 0;
    VekGameShell_ClassicDimensions(&width, &height);
    c->classic_width = (uint16_t)width;
    c->classic_height = (uint16_t)height;
    size_t n = 0;
    // The stem is copied in lower case without a NUL; a shorter one ends on the zeros the section
    // started with. A final p is then dropped, so ABCP becomes abc.
    for (; n < sizeof(c->cockpit_name) && n < sizeof(parts.stem) && parts.stem[n]; ++n)
        c->cockpit_name[n] = (char)std::tolower((unsigned char)parts.stem[n]);
    if (n > 0 && c->cockpit_name[n - 1] == 'p') c->cockpit_name[--n] = '\0';
    c->parts_count = (int16_t)(parts.first_count + parts.second_count);
    VekSnapshotBuilder_HudMut()->moving = pstate.object && pstate.object->speed != 0 ? 1 : 0;
}

void lock_event(uint16_t target)
{
    const bool on = lockflag != 0;
    // The exchange stores the new state and returns the last one, so the event goes out only in
    // the capture where the lock comes on. It runs without a target too: a lock that came on then
    // sends no event until it has been lost and gained again.
    const bool was_on = VekHudSnapshot_ExchangeLock(on ? 1 : 0) != 0;
    if (on && !was_on && target != 0xFFFF) {
        VekSnapshotEvent e;
        std::memset(&e, 0, sizeof(e));
        e.kind = 2;
        // A target that is not an object with an identity still gets its event, with identity and
        // position left at zero.
        if (target < VEK_OBJECT_SLOTS && objects[target].identity != 0) {
            const VekObject& o = objects[target];
            e.data[0] = o.identity;
            e.data[1] = o.pos[0];
            e.data[2] = o.pos[1];
            e.data[3] = o.pos[2];
        }
        e.data[4] = target;
        e.data[5] = pstate.lock_state;
        VekSnapshotBuilder_PushEvent(&e);
    }
}

// The target's name into the HUD field: the panel text with its escapes, colours above
// 63 remapped.
void copy_target_name(char* field, size_t size, const char* text)
{
    VekHudSnapshot_CopyFestringText(field, size, text);
    // Stopping one short of the size keeps the colour byte after an escape inside the field. In
    // the bytes 254, 70 the 70 is replaced from the table; 254, 20 stay as they are.
    for (size_t i = 0; i + 1 < size && field[i]; ++i) {
        if ((uint8_t)field[i] != 254) continue;
        uint8_t& colour = (uint8_t&)field[i + 1];
        if (colour > 63) colour = VekSnapshotCapture_TextColorRemapTable()[colour];
        // Steps over the colour, so that a colour of 254 is not taken for another escape.
        ++i;
    }
}

} // namespace

// Captures one tick. The flags and the target's name are reset first and set again only when this
// tick's state supports them, since the HUD section still holds the last tick's values.
void VekSnapshotCapture_Hud(void)
{
    const bool vek98 = VekProfile_UsesVek98Logic();
    const VekHudRecorders* r = VekHudSnapshot_Recorders();
    VekSnapshotHud* hud = VekSnapshotBuilder_HudMut();
    player_craft_block(hud);
    const uint16_t target = pstate.target;
    hud->target = target;
    hud->target_valid = 0;
    hud->cockpit_view = 0;
    hud->pip_subsystem_valid = 0;
    hud->reserved = 0;
    hud->target_status = 0;
    std::memset(hud->target_name, 0, sizeof(hud->target_name));
    if (target != 0xFFFF) {
        int32_t index = 0;
        const VekHandleKind kind = VekHandle_Kind(target, &index);
        if (kind == VEK_HANDLE_KIND_OBJECT) {
            const VekObject& o = objects[index];
            const bool named = o.species != 0 && o.genus != kGenusExplosion && target < VEK_CRAFT_SLOTS && o.companion;
            if (named) copy_target_name(hud->target_name, sizeof(hud->target_name), object_name(target));
            hud->target_status = panel_getcraftstatus(target);
        } else if (target >= VEK_HANDLE_STATIC) {
            copy_target_name(hud->target_name, sizeof(hud->target_name), object_name(target));
        }
        // The target counts as valid only outside the replay view, with the target display on and
        // target_block giving sizes.
        if (!replayviewmode && pstate.target_display && target_block(hud, target, vek98)) {
            hud->target_valid = 1;
            if (camera.view == 0 || camera.view == 19) hud->cockpit_view = 1;
            // The recorded offset is used only when it was taken for this same target.
            if (r->subsystem_valid && target < VEK_CRAFT_SLOTS && target == r->subsystem_target) {
                std::memcpy(hud->pip_subsystem_offset, r->subsystem_offset, sizeof(hud->pip_subsystem_offset));
                hud->pip_subsystem_valid = 1;
            }
        }
    }
    // What the flags say is not there is cleared: the same world gives the same section
    // whatever the ticks before it left in these places.
    if (!hud->target_valid) {
        hud->target_size = hud->aim_size = 0;
        std::memset(hud->aim_offset, 0, sizeof(hud->aim_offset));
    }
    if (!hud->pip_subsystem_valid) std::memset(hud->pip_subsystem_offset, 0, sizeof(hud->pip_subsystem_offset));
    radar(hud, r);
    panel_texts(hud);
    instruments_and_clock(hud);
    cockpit_section(r, vek98);
    lock_event(target);
    training_block(hud);
    message_block(hud);
    hud->time_acceleration = acceleratedtimesetting;
}
