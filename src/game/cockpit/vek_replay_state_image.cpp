/*
 * Saves and restores the state of a running flight as two byte records. The image holds the world
 * tables, the flight groups, radio messages, goals and camera, then a flight checkpoint. The
 * extras hold the frame counters, hyperspace jump, pilot AI context, cockpit readings and
 * recorder. Encoding walks the live globals in a fixed order, and decoding must read in exactly
 * that order because the fields carry no tags. Both decoders first read into temporary storage,
 * check it, and only then write the globals, so a rejected record leaves the flight as it was.
 * Pointers are never stored as addresses: they are zeroed, or written as an index or offset.
 */
#include "game/cockpit/vek_replay_state_image.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/collide.h"
#include "game/flight/create_debris.h"
#include "game/flight/fediskio.h"
#include "game/flight/gate.h"
#include "game/flight/pai.h"
#include "game/flight/vek_bytes.h"
#include "game/flight/vek_flight_checkpoint.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_music.h"
#include "game/flight/vek_flight_pause.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/flight/vek_replay_recording.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/draw_projectile.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_render_detail.h"
#include "game/sound/fsfx.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// The world tables are copied as the packed little-endian records they are.
static_assert(std::endian::native == std::endian::little, "the flight's records are stored as they lie in memory");

namespace {

enum : int32_t {
    // The image stores only this many leading bytes of the mission state and, below, of the player
    // state. What lies beyond them in the structures is not restored: decode_blocks fills it from
    // the live globals.
    kMissionBytes = 1030,
    kPlayerBytes = 302,
    kPlayerPointerBytes = 16,    // the object and craft pointers at the front of `pstate`
    kSpeciesFlagsOffset = 1,     // the load flags byte of a species record
    // Bound for the last history message's index: check() takes 0 to 299, or 0xFFFF.
    kHistoryRecords = 300,
    kPilotViews = 28,
    // The one camera view accepted outside the range 0 to 27; 28 to 254 are refused.
    kViewRedraw = 255,
};

// The 67 blocks, in image order.
enum Block : int32_t {
    B_OBJECTS, B_STATICS, B_CRAFTS, B_WARHEADS, B_DATE, B_TIMELEFT, B_HEADER, B_MISSION, B_PSTATE, B_MUSIC_STATE,
    B_MUSIC_INTENSITY, B_MUSICFLAG, B_CURRENTTARGET, B_CURRENTTARGETCOMP, B_BLUETARGET, B_TARGETBLINKSTATE,
    B_TARGETBLINKFLAG, B_BLINKTICKS, B_TIMERS, B_DEBRISSLOT, B_BACKDROPPOSITION, B_BACKDROPSPECIES, B_FRONTCNT,
    B_BACKCNT, B_TOPCNT, B_BOTTOMCNT, B_LEFTCNT, B_RIGHTCNT, B_STARDETAIL, B_DRAWBACKDROP, B_DRAWDEBRIS,
    B_STARSHIPEXPLODETAIL, B_STARSHIPDETAIL, B_HYPERSPACEDETAIL, B_SHIPDETAILVALUE, B_SHIPDETAILPOLYCNT,
    B_DRAWMARKINGS, B_DETAILLEVEL, B_CHEATING, B_MUSIC_VOL, B_SOUND_VOL, B_SPEECH_VOL, B_SOUNDVOLFLAG, B_MUSICVOLFLAG,
    B_UNLIMITED, B_INVULNERABLE, B_COLLISION, B_ACCELCTR, B_ACCELSETTING, B_MUSICENABLED, B_SFXENABLED,
    B_VOICEENABLED, B_PALETTE_CYCLE_USER, B_GOURAUD, B_BLASTCOUNT, B_BLASTQUEUE, B_IDNUMBER, B_LASTHISTORY,
    B_NUMHISTORY, B_GATEX, B_GATEY, B_GATEZ, B_GATEROLL, B_GATEPITCH, B_GATEHEADING, B_CURRENTGATE, B_GATETIMER,
};

// Indexed by block number, so its order must match the Block enum, savearraysizes and the write
// order in encode_blocks. A block inserted in one of them has to be inserted at the same position
// in the others, or names and offsets describe the wrong data.
const char* const kBlockNames[VEK_REPLAY_STATE_BLOCKS] = {
    "objects", "staticobjects", "crafts", "warheads", "date", "timeleft", "mission header", "mission", "pstate",
    "music_state", "music_intensity", "musicflag", "currenttarget", "currenttargetcomp", "bluetarget",
    "targetblinkstate", "targetblinkflag", "blinkticks", "timers", "currentdebrisslot", "backdropposition",
    "backdropspecies", "backdropfrontcnt", "backdropbackcnt", "backdroptopcnt", "backdropbottomcnt",
    "backdropleftcnt", "backdroprightcnt", "stardetaillevel", "drawbackdropflag", "drawdebrisflag",
    "starshipexplodetail", "starshipdetail", "hyperspacedetail", "shipdetailvalue", "shipdetailpolycnt",
    "drawmarkingsflag", "detaillevel", "cheatingflag", "inflight_music_vol", "inflight_sound_vol",
    "inflight_speech_vol", "soundvolflag", "musicvolflag", "inflight_unlimited", "inflight_invulnerable",
    "inflight_collision", "acceleratedtimectr", "acceleratedtimesetting", "musicenabled", "sfxenabled",
    "voiceenabled", "palette_cycle_user", "gouraudflag", "blastcount", "blastqueue", "idnumber", "lasthistorymsg",
    "numhistorymsgs", "gatepreviousx", "gatepreviousy", "gatepreviousz", "gatepreviousroll", "gatepreviouspitch",
    "gatepreviousheading", "currentgate", "gatetimer",
};

// Everything the image holds, decoded and checked before any of it becomes the flight's.
struct Scratch {
    // These arrays need the same dimensions as the live ones, because commit() copies with the
    // size of the destination. The structure comes from calloc, so no constructor runs and its
    // members have to remain plain data.
    VekObject objects[VEK_OBJECT_SLOTS];
    VekStaticObject statics[VEK_STATIC_SLOTS];
    VekCraft crafts[VEK_CRAFT_SLOTS];
    VekMover warheads[VEK_MOVER_RECORDS];
    VekMissionClock date;
    VekTimeLeft timeleft;
    MissionFile header;
    VekMissionState mission;
    // Holds null object and craft pointers after decoding; the addresses are not part of the
    // image.
    VekPlayerState pstate;
    int16_t music_state, music_intensity;
    uint8_t musicflag;
    uint16_t currenttarget, currenttargetcomp, bluetarget, targetblinkstate, targetblinkflag;
    int16_t blinkticks;
    int16_t timers[VEK_TIMERS];
    uint16_t debrisslot;
    uint8_t backdropposition[VEK_BACKDROP_SLOTS], backdropspecies[VEK_BACKDROP_SLOTS];
    int16_t front, back, top, bottom, left, right;
    int16_t stardetaillevel;
    uint8_t drawbackdropflag, drawdebrisflag;
    int16_t starshipexplodetail, starshipdetail, hyperspacedetail, shipdetailvalue, shipdetailpolycnt,
        drawmarkingsflag;
    uint16_t detaillevel;
    // Entry i belongs to the global that kFlags[i] points to: entry 0 is cheatingflag and entry 15
    // is gouraudflag. A change of the count affects this array, kFlags and the loop in commit()
    // together.
    uint8_t flags[16];  // cheatingflag .. gouraudflag, in image order
    uint8_t blastcount;
    uint8_t blastqueue[FSFX_BLAST_QUEUE];
    uint16_t idnumber, lasthistorymsg, numhistorymsgs;
    int32_t gatex[GATE_HISTORY], gatey[GATE_HISTORY], gatez[GATE_HISTORY];
    uint16_t gateroll[GATE_HISTORY], gatepitch[GATE_HISTORY], gateheading[GATE_HISTORY];
    int16_t currentgate;
    int16_t gatetimer[3];
    EFGStruct groups[VEK_FLIGHT_GROUPS];
    VekMissionRadioMessage radio[VEK_RADIO_MESSAGES];
    VekMissionGoal goals[VEK_MISSION_GOALS];
    VekGroupStatus status[VEK_FLIGHT_GROUPS];
    uint8_t species_flags[VEK_SPECIES_COUNT];
    // Stored after the numbered blocks, like the groups, radio messages, goals, group status and
    // species flags above, so block names and offsets do not cover it.
    VekCamera camera;
};

// The one-byte globals from `cheatingflag` to `gouraudflag`, in image order.
uint8_t* const kFlags[16] = {
    &cheatingflag,        &inflight_music_vol, &inflight_sound_vol,   &inflight_speech_vol,
    &soundvolflag,        &musicvolflag,       &inflight_unlimited,   &inflight_invulnerable,
    &inflight_collision,  &acceleratedtimectr, &acceleratedtimesetting, &musicenabled,
    &sfxenabled,          &voiceenabled,       &palette_cycle_user,   &gouraudflag,
};

// ---- Writing ----

void put_raw(VekByteWriter& w, const void* p, size_t n) { w.bytes(p, n); }

// Works on a copy of each object so that the live companion pointer stays intact while the image
// gets a null one. An address would mean nothing in another run, and it would make two images of
// the same state differ.
void encode_objects(VekByteWriter& w)
{
    for (const VekObject& o : objects) {
        VekObject copy = o;
        copy.companion = nullptr;
        put_raw(w, &copy, sizeof copy);
    }
}

// Writes the 67 numbered blocks. The writer is given no end pointer, so the caller must have
// checked the buffer size first. The order here is the format itself: decode_blocks repeats it
// field by field, and moving a line in one without the other shifts everything behind it.
void encode_blocks(VekByteWriter& w)
{
    encode_objects(w);
    put_raw(w, staticobjects, sizeof staticobjects);
    put_raw(w, crafts, sizeof crafts);
    put_raw(w, warheads, sizeof warheads);
    put_raw(w, &date, sizeof date);
    put_raw(w, &timeleft, sizeof timeleft);
    // The mission encoder gets the bare position and does not move the writer, so the step past
    // the header is made by hand. The encoders in encode_tables are used the same way.
    MissionFile_encode(w.p, &mission_file_header);
    w.p += VEK_MISSION_HEADER_BYTES;
    put_raw(w, &mission, kMissionBytes);
    // Zeros take the place of the two pointers at the front of pstate, so 16 zero bytes and 286
    // copied ones make up the 302-byte block.
    w.zeros(kPlayerPointerBytes);
    put_raw(w, reinterpret_cast<const uint8_t*>(&pstate) + kPlayerPointerBytes, kPlayerBytes - kPlayerPointerBytes);
    w.i16((int16_t)lastmusicstate);
    w.i16((int16_t)lastmusicattribute);
    w.u8(entercombatflag);
    w.u16(currenttarget);
    w.u16(currenttargetcomp);
    w.u16(bluetarget);
    w.u16(targetblinkstate);
    w.u16(targetblinkflag);
    w.i16(blinkticks);
    for (int16_t t : timers) w.i16(t);
    w.u16(currentdebrisslot);
    put_raw(w, backdropposition, sizeof backdropposition);
    put_raw(w, backdropspecies, sizeof backdropspecies);
    // The order front, back, top, bottom, left, right is repeated in decode_blocks. All six values
    // share one type, so a swap would compile and merely put the counts on the wrong sides.
    for (int16_t c : {backdropfrontcnt, backdropbackcnt, backdroptopcnt, backdropbottomcnt, backdropleftcnt,
                      backdroprightcnt})
        w.i16(c);
    w.i16(stardetaillevel);
    w.u8(drawbackdropflag);
    w.u8(drawdebrisflag);
    for (int16_t v : {starshipexplodetail, starshipdetail, hyperspacedetail, shipdetailvalue, shipdetailpolycnt,
                      drawmarkingsflag})
        w.i16(v);
    w.u16(detaillevel);
    for (uint8_t* f : kFlags) w.u8(*f);
    w.u8(blastcount);
    // The length is the constant rather than the size of the live array; Scratch and commit() use
    // the same constant, so all three agree on how many bytes count.
    put_raw(w, blastqueue, FSFX_BLAST_QUEUE);
    w.u16(idnumber);
    w.u16(lasthistorymsg);
    w.u16(numhistorymsgs);
    for (int32_t v : gatepreviousx) w.i32(v);
    for (int32_t v : gatepreviousy) w.i32(v);
    for (int32_t v : gatepreviousz) w.i32(v);
    for (uint16_t v : gatepreviousroll) w.u16(v);
    for (uint16_t v : gatepreviouspitch) w.u16(v);
    for (uint16_t v : gatepreviousheading) w.u16(v);
    w.i16(currentgate);
    for (int16_t v : gatetimer) w.i16(v);
}

// Writes the tables that follow the numbered blocks. Groups, messages and goals go through their
// own encoders at a fixed record length each, while the group status and camera are copied as they
// lie in memory.
void encode_tables(VekByteWriter& w)
{
    for (const EFGStruct& g : fg_array) {
        EFGStruct_encode(w.p, &g);
        w.p += VEK_FLIGHT_GROUP_BYTES;
    }
    for (const VekMissionRadioMessage& m : radiomsg) {
        VekMissionRadioMessage_encode(w.p, &m);
        w.p += VEK_RADIO_MESSAGE_BYTES;
    }
    for (const VekMissionGoal& g : cut) {
        VekMissionGoal_encode(w.p, &g);
        w.p += VEK_MISSION_GOAL_BYTES;
    }
    put_raw(w, fgstatus, sizeof fgstatus);
    // Only the load flags of each species are stored, one byte per species. The rest of the
    // species table is left alone on restore.
    for (const VekSpecies& s : species_table) w.u8(s.load_flags);
    put_raw(w, &camera, sizeof camera);
}

// ---- Reading ----

void get_raw(VekByteReader& r, void* p, size_t n)
{
    memcpy(p, r.p, n);
    r.p += n;
}

// Mirrors encode_blocks into the scratch structure and touches no global. The reader does no
// bounds checks here, which is why the caller compares the total size with the expected one before
// the first read.
void decode_blocks(VekByteReader& r, Scratch* s)
{
    get_raw(r, s->objects, sizeof s->objects);
    // Whatever the image holds in these bytes is dropped, so a stored address can never reach the
    // flight as a pointer.
    for (VekObject& o : s->objects) o.companion = nullptr;
    get_raw(r, s->statics, sizeof s->statics);
    get_raw(r, s->crafts, sizeof s->crafts);
    get_raw(r, s->warheads, sizeof s->warheads);
    get_raw(r, &s->date, sizeof s->date);
    get_raw(r, &s->timeleft, sizeof s->timeleft);
    MissionFile_decode(&s->header, r.p);
    r.p += VEK_MISSION_HEADER_BYTES;
    // The bytes the image does not hold stay as they are.
    s->mission = mission;
    get_raw(r, &s->mission, kMissionBytes);
    // Starts from the live player state, then overwrites bytes 16 to 301. The two pointers copied
    // along with it are cleared below, since they would refer to the state before the restore.
    s->pstate = pstate;
    r.p += kPlayerPointerBytes;
    get_raw(r, reinterpret_cast<uint8_t*>(&s->pstate) + kPlayerPointerBytes, kPlayerBytes - kPlayerPointerBytes);
    s->pstate.object = nullptr;
    s->pstate.craft = nullptr;
    s->music_state = r.i16();
    s->music_intensity = r.i16();
    s->musicflag = r.u8();
    s->currenttarget = r.u16();
    s->currenttargetcomp = r.u16();
    s->bluetarget = r.u16();
    s->targetblinkstate = r.u16();
    s->targetblinkflag = r.u16();
    s->blinkticks = r.i16();
    for (int16_t& t : s->timers) t = r.i16();
    s->debrisslot = r.u16();
    get_raw(r, s->backdropposition, sizeof s->backdropposition);
    get_raw(r, s->backdropspecies, sizeof s->backdropspecies);
    for (int16_t* c : {&s->front, &s->back, &s->top, &s->bottom, &s->left, &s->right}) *c = r.i16();
    s->stardetaillevel = r.i16();
    s->drawbackdropflag = r.u8();
    s->drawdebrisflag = r.u8();
    for (int16_t* v : {&s->starshipexplodetail, &s->starshipdetail, &s->hyperspacedetail, &s->shipdetailvalue,
                       &s->shipdetailpolycnt, &s->drawmarkingsflag})
        *v = r.i16();
    s->detaillevel = r.u16();
    for (uint8_t& f : s->flags) f = r.u8();
    s->blastcount = r.u8();
    get_raw(r, s->blastqueue, sizeof s->blastqueue);
    s->idnumber = r.u16();
    s->lasthistorymsg = r.u16();
    s->numhistorymsgs = r.u16();
    for (int32_t& v : s->gatex) v = r.i32();
    for (int32_t& v : s->gatey) v = r.i32();
    for (int32_t& v : s->gatez) v = r.i32();
    for (uint16_t& v : s->gateroll) v = r.u16();
    for (uint16_t& v : s->gatepitch) v = r.u16();
    for (uint16_t& v : s->gateheading) v = r.u16();
    s->currentgate = r.i16();
    for (int16_t& v : s->gatetimer) v = r.i16();
}

// Mirrors encode_tables and must start where decode_blocks stopped. The record decoders do not
// move the reader either, so each step adds the fixed record length, not the size of the structure
// in memory.
void decode_tables(VekByteReader& r, Scratch* s)
{
    for (EFGStruct& g : s->groups) {
        EFGStruct_decode(&g, r.p);
        r.p += VEK_FLIGHT_GROUP_BYTES;
    }
    for (VekMissionRadioMessage& m : s->radio) {
        VekMissionRadioMessage_decode(&m, r.p);
        r.p += VEK_RADIO_MESSAGE_BYTES;
    }
    for (VekMissionGoal& g : s->goals) {
        VekMissionGoal_decode(&g, r.p);
        r.p += VEK_MISSION_GOAL_BYTES;
    }
    get_raw(r, s->status, sizeof s->status);
    get_raw(r, s->species_flags, sizeof s->species_flags);
    get_raw(r, &s->camera, sizeof s->camera);
}

bool handle_ok(uint16_t handle) { return VekHandle_Kind(handle, nullptr) != VEK_HANDLE_KIND_INVALID; }
bool species_ok(uint8_t species) { return species < VEK_SPECIES_COUNT; }
// Accepts an index below the slot count or the marker for no slot. With a count of 10, for
// example, 9 passes and 10 fails unless it is the marker. Users of such a field must still test
// for the marker before indexing.
bool slot_or_none(uint16_t slot, int32_t slots) { return slot < slots || slot == VEK_HANDLE_NONE_SHORT; }

// Every value the flight later uses as a count or an index, checked; the first that is
// out of its range is named.
bool check(const Scratch* s, char* why, size_t size)
{
    // The species byte is an index into the species table, so it is checked for all slots,
    // including those not in use. An unused slot with a bad species therefore rejects the whole
    // image.
    for (int32_t i = 0; i < VEK_OBJECT_SLOTS; ++i) {
        if (!species_ok(s->objects[i].species)) {
            VekReplayStateImage_Fail(why, size, "objects: slot %d has species %u", (int)i, (unsigned)s->objects[i].species);
            return false;
        }
    }
    for (int32_t i = 0; i < VEK_STATIC_SLOTS; ++i) {
        if (!species_ok(s->statics[i].species)) {
            VekReplayStateImage_Fail(why, size, "staticobjects: static %d has species %u", (int)i, (unsigned)s->statics[i].species);
            return false;
        }
    }
    for (int32_t i = 0; i < VEK_CRAFT_SLOTS; ++i) {
        const VekCraft& c = s->crafts[i];
        // The craft data row is an index, with its own marker for no row; the leader below uses
        // the general marker for no slot.
        if (c.spec >= VEK_SPEC_COUNT && c.spec != VEK_SPEC_NONE) {
            VekReplayStateImage_Fail(why, size, "crafts: craft %d has craft data row %u", (int)i, (unsigned)c.spec);
            return false;
        }
        if (!slot_or_none(c.leader, VEK_CRAFT_SLOTS)) {
            VekReplayStateImage_Fail(why, size, "crafts: craft %d has leader %u", (int)i, (unsigned)c.leader);
            return false;
        }
        if (!handle_ok(c.target)) {
            VekReplayStateImage_Fail(why, size, "crafts: craft %d has target 0x%04x", (int)i, (unsigned)c.target);
            return false;
        }
    }
    const VekPlayerState& p = s->pstate;
    if (!slot_or_none(p.slot, VEK_OBJECT_SLOTS)) {
        VekReplayStateImage_Fail(why, size, "pstate: player slot %u", (unsigned)p.slot);
        return false;
    }
    if (!handle_ok(p.target)) {
        VekReplayStateImage_Fail(why, size, "pstate: target 0x%04x", (unsigned)p.target);
        return false;
    }
    // The repair order: each of the ten systems once (all 0 before the mission's craft
    // exist).
    uint32_t seen = 0;
    // Counting zeros separately lets the all-zero order through. Ten zeros give only seen == 1,
    // which would otherwise look like an order with nine systems missing.
    int32_t zeros = 0;
    for (uint8_t v : p.repair_priority) {
        // Each value from 0 to 9 sets its own bit, so a full order in whatever sequence gives
        // 0x3FF. If 3 appears twice and 7 is missing, the result is 0x37F and the order is
        // refused. A value of 10 or more sets bit 31, which cannot be part of 0x3FF, and so is
        // refused without shifting by an arbitrary amount.
        seen |= v < 10 ? 1u << v : 1u << 31;
        zeros += v == 0;
    }
    if (seen != 0x3FF && zeros != 10) {
        VekReplayStateImage_Fail(why, size, "pstate: the repair order is not the ten systems once each");
        return false;
    }
    // currenttarget is the drawer's id of the highlighted object, flag bits included; it
    // is only ever compared, so any value is safe. bluetarget is used as a handle.
    if (!handle_ok(s->bluetarget)) {
        VekReplayStateImage_Fail(why, size, "bluetarget: handle 0x%04x", (unsigned)s->bluetarget);
        return false;
    }
    if (s->debrisslot < VEK_DEBRIS_FIRST_SLOT || s->debrisslot > VEK_DEBRIS_LAST_SLOT) {
        VekReplayStateImage_Fail(why, size, "currentdebrisslot: %u", (unsigned)s->debrisslot);
        return false;
    }
    // The six counts share one set of places, so their sum is limited and not just each one.
    // Negative counts are refused before they are added, otherwise 70 and -10 would pass as 60.
    // Six 16-bit values cannot overflow the 32-bit sum.
    int32_t faces = 0;
    for (int16_t c : {s->front, s->back, s->top, s->bottom, s->left, s->right}) {
        if (c < 0) {
            VekReplayStateImage_Fail(why, size, "backdrop counts: %d", (int)c);
            return false;
        }
        faces += c;
    }
    if (faces > VEK_BACKDROP_SLOTS) {
        VekReplayStateImage_Fail(why, size, "backdrop counts: %d backdrops for %d places", (int)faces, (int)VEK_BACKDROP_SLOTS);
        return false;
    }
    for (int32_t i = 0; i < VEK_BACKDROP_SLOTS; ++i) {
        if (!species_ok(s->backdropspecies[i])) {
            VekReplayStateImage_Fail(why, size, "backdropspecies: entry %d is %u", (int)i, (unsigned)s->backdropspecies[i]);
            return false;
        }
    }
    if (s->stardetaillevel < 1 || s->stardetaillevel > 2) {
        VekReplayStateImage_Fail(why, size, "stardetaillevel: %d", (int)s->stardetaillevel);
        return false;
    }
    if (s->detaillevel > 255) {
        VekReplayStateImage_Fail(why, size, "detaillevel: %u", (unsigned)s->detaillevel);
        return false;
    }
    // A count equal to the queue's length is valid and means a full queue.
    if (s->blastcount > FSFX_BLAST_QUEUE) {
        VekReplayStateImage_Fail(why, size, "blastcount: %u", (unsigned)s->blastcount);
        return false;
    }
    // 0xFFFF is the one value outside the record range that is let through.
    if (s->lasthistorymsg >= kHistoryRecords && s->lasthistorymsg != 0xFFFF) {
        VekReplayStateImage_Fail(why, size, "lasthistorymsg: %u", (unsigned)s->lasthistorymsg);
        return false;
    }
    // The upper bound is inclusive: GATE_COUNT itself is accepted, so code that indexes by gate
    // has to allow for that value.
    if (s->currentgate < 0 || s->currentgate > GATE_COUNT) {
        VekReplayStateImage_Fail(why, size, "currentgate: %d", (int)s->currentgate);
        return false;
    }
    if (s->camera.view >= kPilotViews && s->camera.view != kViewRedraw) {
        VekReplayStateImage_Fail(why, size, "camera: view %u", (unsigned)s->camera.view);
        return false;
    }
    // The ring index has no marker for none and must always name an entry, unlike the followed
    // handle, whose kind alone is tested.
    if (!handle_ok(s->camera.follow) || s->camera.ring_index >= VEK_CAMERA_RING) {
        VekReplayStateImage_Fail(why, size, "camera: followed handle 0x%04x, ring index %u", (unsigned)s->camera.follow,
             (unsigned)s->camera.ring_index);
        return false;
    }
    return true;
}

// Copies the checked scratch into the live globals. It has no way to report failure, so it may run
// only after check() has returned true. Between its first and last line the flight is a mix of old
// and new state.
void commit(const Scratch* s)
{
    memcpy(objects, s->objects, sizeof objects);
    memcpy(staticobjects, s->statics, sizeof staticobjects);
    memcpy(crafts, s->crafts, sizeof crafts);
    memcpy(warheads, s->warheads, sizeof warheads);
    date = s->date;
    timeleft = s->timeleft;
    mission_file_header = s->header;
    mission = s->mission;
    // Stores null object and craft pointers in the live player state. They stay null until the
    // pointers are rebound at the end of the decode.
    pstate = s->pstate;
    lastmusicstate = s->music_state;
    lastmusicattribute = s->music_intensity;
    entercombatflag = s->musicflag;
    currenttarget = s->currenttarget;
    currenttargetcomp = s->currenttargetcomp;
    bluetarget = s->bluetarget;
    targetblinkstate = s->targetblinkstate;
    targetblinkflag = s->targetblinkflag;
    blinkticks = s->blinkticks;
    memcpy(timers, s->timers, sizeof timers);
    currentdebrisslot = s->debrisslot;
    memcpy(backdropposition, s->backdropposition, sizeof backdropposition);
    memcpy(backdropspecies, s->backdropspecies, sizeof backdropspecies);
    backdropfrontcnt = s->front;
    backdropbackcnt = s->back;
    backdroptopcnt = s->top;
    backdropbottomcnt = s->bottom;
    backdropleftcnt = s->left;
    backdroprightcnt = s->right;
    stardetaillevel = s->stardetaillevel;
    drawbackdropflag = s->drawbackdropflag;
    drawdebrisflag = s->drawdebrisflag;
    starshipexplodetail = s->starshipexplodetail;
    starshipdetail = s->starshipdetail;
    hyperspacedetail = s->hyperspacedetail;
    shipdetailvalue = s->shipdetailvalue;
    shipdetailpolycnt = s->shipdetailpolycnt;
    drawmarkingsflag = s->drawmarkingsflag;
    detaillevel = s->detaillevel;
    for (int32_t i = 0; i < 16; ++i) *kFlags[i] = s->flags[i];
    blastcount = s->blastcount;
    memcpy(blastqueue, s->blastqueue, sizeof s->blastqueue);
    idnumber = s->idnumber;
    lasthistorymsg = s->lasthistorymsg;
    numhistorymsgs = s->numhistorymsgs;
    memcpy(gatepreviousx, s->gatex, sizeof gatepreviousx);
    memcpy(gatepreviousy, s->gatey, sizeof gatepreviousy);
    memcpy(gatepreviousz, s->gatez, sizeof gatepreviousz);
    memcpy(gatepreviousroll, s->gateroll, sizeof gatepreviousroll);
    memcpy(gatepreviouspitch, s->gatepitch, sizeof gatepreviouspitch);
    memcpy(gatepreviousheading, s->gateheading, sizeof gatepreviousheading);
    currentgate = s->currentgate;
    memcpy(gatetimer, s->gatetimer, sizeof gatetimer);
    memcpy(fg_array, s->groups, sizeof fg_array);
    memcpy(radiomsg, s->radio, sizeof radiomsg);
    memcpy(cut, s->goals, sizeof cut);
    memcpy(fgstatus, s->status, sizeof fgstatus);
    // Writes one field per species and leaves the rest of each record as loaded.
    for (int32_t i = 0; i < VEK_SPECIES_COUNT; ++i) species_table[i].load_flags = s->species_flags[i];
    camera = s->camera;
}

// With an element size of 1 the returned count is a byte count, so a partial write compares
// unequal and counts as failure. A null stream fails before the storage operations are asked for.
bool write_all(const void* data, size_t length, NimbraVfsFile* stream)
{
    return stream && fediskio_StorageOps()->write(data, 1, length, stream) == length;
}

bool read_all(void* data, size_t length, NimbraVfsFile* stream)
{
    return stream && fediskio_StorageOps()->read(data, 1, length, stream) == length;
}

}  // namespace

// Formats the reason for a failure into the caller's buffer. A null or zero-sized buffer is
// allowed and means the caller wants only the result. Text that is too long is cut, and vsnprintf
// still ends it with a zero byte.
void VekReplayStateImage_Fail(char* why, size_t size, const char* fmt, ...)
{
    if (!why || size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(why, size, fmt, ap);
    va_end(ap);
}

// Byte sizes of the numbered blocks. The encoder does not consult this table, so when a stored
// type or a write changes, the entry has to be changed by hand or the offsets derived from it no
// longer match the image.
const uint16_t savearraysizes[VEK_REPLAY_STATE_BLOCKS] = {
    11040, 1152, 17216, 392, 8, 8, 456, 1030, 302, 2, 2, 1, 2, 2, 2, 2, 2, 2, 40, 2, 64, 64, 2, 2, 2, 2, 2, 2,
    2,     1,    1,     2,   2, 2, 2,   2,    2,   2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1, 1,  1,  1, 1, 1, 32,
    2,     2,    2,     16,  16, 16, 8, 8,    8,   2, 6,
};

// A number outside the table gives an empty string, not null, so the result can be printed without
// a test.
const char* VekReplayStateImage_BlockName(int32_t block)
{
    return block >= 0 && block < VEK_REPLAY_STATE_BLOCKS ? kBlockNames[block] : "";
}

// Adds up the sizes of the blocks in front. Block 2, the crafts, starts at 11040 + 1152 = 12192. A
// negative number gives 0, and a number past the last block gives the end of the numbered blocks,
// where the flight group records begin.
uint32_t VekReplayStateImage_BlockOffset(int32_t block)
{
    uint32_t at = 0;
    for (int32_t b = 0; b < block && b < VEK_REPLAY_STATE_BLOCKS; ++b) at += savearraysizes[b];
    return at;
}

uint64_t VekReplayStateImage_Size(void) { return VEK_REPLAY_STATE_TABLE_BYTES + VekFlightCheckpoint_Size(); }

// Demands the exact size, since the writers below do no checks of their own. The tables must fill
// exactly VEK_REPLAY_STATE_TABLE_BYTES: the checkpoint is written wherever they end, but the
// decoder looks for it at that fixed offset.
bool VekReplayStateImage_Encode(uint8_t* out, size_t size)
{
    if (!out || size != VekReplayStateImage_Size()) return false;
    VekByteWriter w{out};
    encode_blocks(w);
    encode_tables(w);
    return VekFlightCheckpoint_Encode(w.p, VekFlightCheckpoint_Size());
}

// Restores the flight from an image, or returns false with a reason and the flight unchanged. The
// message buffer is emptied at the start, so after a success it holds an empty string and not an
// older message.
bool VekReplayStateImage_Decode(const uint8_t* in, size_t size, char* why, size_t why_size)
{
    if (why && why_size) why[0] = '\0';
    if (!in || size != VekReplayStateImage_Size()) {
        VekReplayStateImage_Fail(why, why_size, "%zu bytes, expected %llu", in ? size : (size_t)0,
             (unsigned long long)VekReplayStateImage_Size());
        return false;
    }
    const uint8_t* checkpoint = in + VEK_REPLAY_STATE_TABLE_BYTES;
    // Checked before the tables are even decoded. Once the tables are committed there is no way
    // back, so a bad checkpoint has to be found here.
    if (!VekFlightCheckpoint_Check(checkpoint, VekFlightCheckpoint_Size())) {
        VekReplayStateImage_Fail(why, why_size, "the flight checkpoint is not one this build takes");
        return false;
    }
    // The objects and crafts alone take 28256 bytes in the image, so the scratch is allocated on
    // the heap. It is released on the single path below, whether or not the check passes.
    Scratch* s = static_cast<Scratch*>(calloc(1, sizeof(Scratch)));
    if (!s) {
        VekReplayStateImage_Fail(why, why_size, "out of memory");
        return false;
    }
    VekByteReader r{in};
    decode_blocks(r, s);
    decode_tables(r, s);
    const bool ok = check(s, why, why_size);
    if (ok) {
        // Both halves have been checked by now, which is why the result of applying the checkpoint
        // is ignored. The order matters: the tables go in first, then the checkpoint, and the
        // pointers are rebound last, because the commit has just stored null for the companions
        // and for the player's object and craft.
        commit(s);
        (void)VekFlightCheckpoint_Apply(checkpoint, VekFlightCheckpoint_Size());
        VekFlightCheckpoint_RebindPointers();
    }
    free(s);
    return ok;
}

// Builds the whole image in memory before writing, so a failed encode puts nothing into the
// stream. A failed write can leave part of an image there.
bool VekReplayStateImage_Write(NimbraVfsFile* stream)
{
    if (!stream) return false;
    const size_t size = (size_t)VekReplayStateImage_Size();
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size));
    if (!bytes) return false;
    const bool ok = VekReplayStateImage_Encode(bytes, size) && write_all(bytes, size, stream);
    free(bytes);
    return ok;
}

// Takes exactly one image's worth of bytes from the stream's current position and leaves what
// follows unread. If the image is rejected, the stream has still moved on.
bool VekReplayStateImage_Read(NimbraVfsFile* stream, char* why, size_t why_size)
{
    if (why && why_size) why[0] = '\0';
    if (!stream) {
        VekReplayStateImage_Fail(why, why_size, "no file");
        return false;
    }
    const size_t size = (size_t)VekReplayStateImage_Size();
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size));
    if (!bytes) {
        VekReplayStateImage_Fail(why, why_size, "out of memory");
        return false;
    }
    bool ok = read_all(bytes, size, stream);
    if (!ok) VekReplayStateImage_Fail(why, why_size, "short read");
    // The decoder is skipped after a short read. It would otherwise work on incomplete bytes, and
    // it clears the message buffer first, which would lose the reason just stored.
    ok = ok && VekReplayStateImage_Decode(bytes, size, why, why_size);
    free(bytes);
    return ok;
}

// ---- The flight extras ----

namespace {

// Compared byte by byte before the version and body size are given any meaning.
const uint8_t kExtrasMagic[4] = {'Q', 'F', 'S', 'X'};
enum : int32_t {
    kExtrasVersion = 5,
    kExtrasHeader = 8,  // magic, version, body size
    kExtrasBodyV1 = 72,
    // Each later body is the one before it plus the fields added at its end. New fields may
    // therefore only be appended, or older records could no longer be read with the same sequence
    // of reads.
    kExtrasBodyV2 = kExtrasBodyV1 + 6 + 2 * VEK_PANEL_INSTRUMENTS,
    kExtrasBodyColours = kExtrasBodyV2 + 1 + PANEL_COCKPIT_COLOUR_BYTES,
    kExtrasBodyRequests = kExtrasBodyColours + 9,
    kExtrasBodyPause = kExtrasBodyRequests + 3,
    // The recorder's state, before its buffered records.
    kExtrasBodyRecorder = kExtrasBodyPause + 24,
    kRecordBytes = VEK_REPLAY_INPUT_FRAME_SIZE,
    // Marks a cursor that is in no script. It shares a byte with the plan number, so plan numbers
    // have to stay below 255.
    kNoScript = 255,
};
// Stands for no position in the record buffer. It is kept apart from offset 0, which is the valid
// place of the first record.
constexpr uint32_t kNoRecordPlace = 0xFFFFFFFFu;

// The layouts a header may name: a version and its body's size (with the recorder, the
// size before its buffered records), and what the body carries after version 1's
// fields. Version 3 was written with two bodies.
struct ExtrasLayout {
    // Versions may repeat in the table; the pair of version and body size must identify a row. The
    // flags tell the decoder which groups of fields to read and which to fill with defaults.
    uint16_t version;
    int32_t body;
    bool readings, colours, requests, pause, recorder;
};
constexpr ExtrasLayout kExtrasLayouts[] = {
    {1, kExtrasBodyV1, false, false, false, false, false},
    {2, kExtrasBodyV2, true, false, false, false, false},
    {3, kExtrasBodyColours, true, true, false, false, false},
    {3, kExtrasBodyRequests, true, true, true, false, false},
    {4, kExtrasBodyPause, true, true, true, true, false},
    {kExtrasVersion, kExtrasBodyRecorder, true, true, true, true, true},
};
// These sizes depend on the number of instruments and colour bytes. If either constant changes,
// the build stops here instead of silently refusing or misreading records that are already stored.
static_assert(kExtrasBodyColours == 461 && kExtrasBodyRequests == 470 && kExtrasBodyPause == 473,
              "the bodies stored files hold");
// The body size is written as 16 bits. Without this limit a full buffer could wrap the number
// around and the record would describe a shorter body than it has.
static_assert(kExtrasBodyRecorder + (int32_t)kRecordBytes * VEK_REPLAY_BUFFER_RECORDS <= 0xFFFF,
              "a full record buffer fits the body's size field");

// The records a body of a layout with the recorder holds (-1: none fits its size).
int32_t buffered_records(const ExtrasLayout& l, uint16_t body)
{
    if (!l.recorder) return body == l.body ? 0 : -1;
    if (body < l.body || (body - l.body) % kRecordBytes != 0) return -1;
    const int32_t n = (body - l.body) / kRecordBytes;
    return n <= VEK_REPLAY_BUFFER_RECORDS ? n : -1;
}

// The version alone is not enough: version 3 with a body of 461 bytes has no request fields, and
// with 470 it has them. Null means that no known layout fits the pair.
const ExtrasLayout* extras_layout(uint16_t version, uint16_t body)
{
    for (const ExtrasLayout& l : kExtrasLayouts) {
        if (l.version == version && buffered_records(l, body) >= 0) return &l;
    }
    return nullptr;
}

// The records the recorder's buffer holds now, as they are written.
int32_t records_now(void)
{
    if (!replaybufferstart) return 0;
    return replaybuffercnt < VEK_REPLAY_BUFFER_RECORDS ? (int32_t)replaybuffercnt : (int32_t)VEK_REPLAY_BUFFER_RECORDS;
}

// Where the recorder's next record goes, as a byte offset into its buffer (none when
// the pointer is not inside it).
uint32_t next_record_place(void)
{
    if (!replaybufferstart || !replayptr || replayptr < replaybufferstart ||
        replayptr > replaybufferstart + VEK_REPLAY_BUFFER_BYTES)
        return kNoRecordPlace;
    return (uint32_t)(replayptr - replaybufferstart);
}

// Puts the value together from single bytes, low byte first, so the address needs no alignment.
// The bytes 0xFE 0xFF give 0xFFFE, which is -2. put_i16 is its inverse.
int16_t i16_at(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }
void put_i16(uint8_t* p, int16_t v)
{
    p[0] = (uint8_t)((uint16_t)v & 0xFF);
    p[1] = (uint8_t)((uint16_t)v >> 8);
}

// The index of a script's closing order 0: the script is its selector, its maneuver and
// (order, next plan) pairs up to that order.
int32_t script_end(const uint8_t* script)
{
    int32_t end = 2;
    while (end < 250 && script[end] != 0) end += 2;
    return end;
}

// A cursor lies from the first order (byte 2) to just past the closing order 0, where a
// run that went through the whole script leaves it. Past the end it may share its
// address with the next script in memory, whose own cursors start at that script's byte
// 2: matching only those places (by equality, never by address order) names the same
// script and offset in every build, whatever the scripts' layout.
bool cursor_place(const uint8_t* cursor, uint8_t* plan, uint8_t* offset)
{
    for (int32_t p = 0; p < PAI_PLANS && cursor; ++p) {
        const uint8_t* script = planptrs[p];
        if (!script) continue;
        const int32_t last = script_end(script) + 1;
        for (int32_t at = 2; at <= last; ++at) {
            if (cursor != script + at) continue;
            *plan = (uint8_t)p;
            *offset = (uint8_t)at;
            return true;
        }
    }
    return false;
}

// The decoder's counterpart to cursor_place: it accepts the same range of offsets, measured on the
// scripts of the running program. With the marker for no script the offset is not looked at,
// because no pointer will be built from it.
bool cursor_ok(uint8_t plan, uint8_t offset)
{
    if (plan == kNoScript) return true;
    if (plan >= PAI_PLANS || !planptrs[plan]) return false;
    return offset >= 2 && offset <= script_end(planptrs[plan]) + 1;
}

}  // namespace

// The size changes with the number of buffered records. A caller has to take it and encode without
// the recorder advancing in between, or the encoder refuses the size. With an empty buffer it is 8
// + 497 = 505 bytes.
uint64_t VekReplayStateExtras_Size(void)
{
    return kExtrasHeader + kExtrasBodyRecorder + (uint64_t)kRecordBytes * records_now();
}

// Always writes the newest layout. Fields are grouped by the version that introduced them, and
// their order has to match both the decoder and the body size constants.
bool VekReplayStateExtras_Encode(uint8_t* out, size_t size)
{
    if (!out || size != VekReplayStateExtras_Size()) return false;
    VekByteWriter w{out};
    // Counted once, so the body size in the header and the records copied at the end agree.
    const int32_t records = records_now();
    w.bytes(kExtrasMagic, sizeof kExtrasMagic);
    w.u16(kExtrasVersion);
    w.u16((uint16_t)(kExtrasBodyRecorder + kRecordBytes * records));
    // The frame's tick counters.
    w.u16(tickcounter);
    w.u16(frameticks);
    w.u16(framerate);
    w.u16(lastcounter);
    w.u8(calcframerate);
    w.u16(baseframerate);
    // The hyperspace jump.
    w.u8(hyperspaceflag);
    w.u8(hyperabortflag);
    w.u16(hyperticks);
    w.u16(hyperfgnumber);
    w.u16(hypertemp1);
    w.u16(hypertemp2);
    w.i16(hyperstarlength);
    w.u32(g_hyperspaceStreakLength);
    // The next-plan bytes the arrival maneuvers rewrite.
    w.u8(pai_defaultplans[50][3]);
    w.u8(pai_defaultplans[52][3]);
    // The pilot AI's context and current craft.
    uint8_t plan = kNoScript, offset = 0;
    if (!cursor_place(ai.cursor, &plan, &offset)) plan = kNoScript;
    // The context's craft pointer is reduced to whether it was set. The slot written next tells
    // the decoder which craft to point it at.
    w.u8(ai.craft ? 1 : 0);
    w.u16(ai.slot);
    w.u16(ai.leader_slot);
    w.u16(ai.flight_group);
    w.u16(ai.order_index);
    w.i32(ai.x);
    w.i32(ai.y);
    w.i32(ai.z);
    w.u16(ai.proficiency_class);
    w.u16(ai.plan_maneuver);
    w.u8(plan);
    w.u8(offset);
    w.u8(ai.working_only);
    w.u8(ai.resume_plan);
    w.u8(ai.search_flags);
    w.i32(ai.ref_x);
    w.i32(ai.ref_y);
    w.i32(ai.ref_z);
    // The current craft becomes its index in the craft table, and a null pointer or one outside
    // the table becomes the marker for none. It has a single byte here, so the marker must fit in
    // eight bits for the decoder's comparison to recognise it.
    const uint8_t current = craftptr >= crafts && craftptr < crafts + VEK_CRAFT_SLOTS ? (uint8_t)(craftptr - crafts)
                                                                                      : (uint8_t)VEK_HANDLE_NONE_SHORT;
    w.u8(current);
    // Version 2: the side the next radio message speaks for, the hyperspace streak's two
    // lengths and the cockpit's instruments as they show.
    w.u16(messageside);
    w.i16(i16_at(hyperstardata + HYPERSTAR_FIRST_Y));
    w.i16(i16_at(hyperstardata + HYPERSTAR_SECOND_Y));
    for (int32_t i = 0; i < VEK_PANEL_INSTRUMENTS; ++i) w.i16(oldinstruments[i]);
    // Version 3: the cockpit's colours, when it has set any.
    uint8_t colours[PANEL_COCKPIT_COLOUR_BYTES] = {};
    w.u8(panel_cockpitcolours(colours) ? 1 : 0);
    w.bytes(colours, sizeof colours);
    // The later version 3: the requests to the flight task pending between two frames.
    VekFlightRequestState requests;
    VekFlightRequest_Save(&requests);
    w.i8((int8_t)requests.info_room);
    w.i32(requests.submodal_result);
    w.u8(requests.room_key_pending);
    w.i16(requests.room_key);
    w.u8(requests.replay_viewer);
    // Version 4: the pause.
    VekFlightPauseState pause;
    VekFlightPause_Save(&pause);
    w.u8(pause.active);
    w.u16(pause.saved_master_volume);
    // Version 5: the flight recorder, its buffered records last.
    w.u8((uint8_t)recordingreplay);
    w.u8((uint8_t)replayavailable);
    w.u32(replaytotalcnt);
    w.u32(replaytotalcntdown);
    w.u16(replayrandomseed);
    w.u64(VekReplayRecording_RecordedDurationUs());
    w.u32(next_record_place());
    if (records > 0) w.bytes(replaybufferstart, (size_t)records * kRecordBytes);
    // A final check of the field list against the size constants: a field added without adjusting
    // them makes the encode report failure.
    return w.p == out + size;
}

// Reads older and current layouts alike. All fields go into locals, every check comes before the
// first assignment to a global, and groups that the layout lacks get defaults. A false result
// therefore means that nothing was changed.
bool VekReplayStateExtras_Decode(const uint8_t* in, size_t size, char* why, size_t why_size)
{
    if (why && why_size) why[0] = '\0';
    if (!in || size < (size_t)kExtrasHeader) {
        VekReplayStateImage_Fail(why, why_size, "%zu bytes, expected %llu", in ? size : (size_t)0,
             (unsigned long long)VekReplayStateExtras_Size());
        return false;
    }
    VekByteReader r{in};
    uint8_t magic[4];
    memcpy(magic, r.p, 4);
    r.p += 4;
    const uint16_t version = r.u16();
    const uint16_t body = r.u16();
    // The header names a layout, and the record is that header and that body: nothing
    // past `size` is read.
    const bool named = memcmp(magic, kExtrasMagic, 4) == 0;
    const ExtrasLayout* layout = named ? extras_layout(version, body) : nullptr;
    // Tested before the general refusal, which would catch it too, as no layout has a higher
    // version. The separate message tells the user that the record is newer, not damaged.
    if (named && version > kExtrasVersion) {
        VekReplayStateImage_Fail(why, why_size, "%zu bytes: flight extras of version %u, newer than this build reads (1 to %d)",
             size, (unsigned)version, (int)kExtrasVersion);
        return false;
    }
    if (!layout) {
        VekReplayStateImage_Fail(why, why_size, "%zu bytes: not flight extras of versions 1 to %d (version %u, body %u)",
             size, (int)kExtrasVersion, (unsigned)version, (unsigned)body);
        return false;
    }
    // The size must match exactly, so a cut record and one with extra bytes at the end are both
    // refused. From here on the layout's flags are enough to keep the reads inside the buffer.
    if (size != (size_t)kExtrasHeader + body) {
        VekReplayStateImage_Fail(why, why_size, "%zu bytes: version %u's body of %u bytes needs %d", size,
             (unsigned)version, (unsigned)body, (int)(kExtrasHeader + body));
        return false;
    }
    const bool readings = layout->readings, colours = layout->colours;
    // Several reads in one declaration are carried out from left to right, as the format needs. As
    // arguments of a single call they would have no fixed order.
    const uint16_t tc = r.u16(), ft = r.u16(), fr = r.u16(), lc = r.u16();
    const uint8_t cfr = r.u8();
    const uint16_t bfr = r.u16();
    const uint8_t hflag = r.u8(), habort = r.u8();
    const uint16_t hticks = r.u16(), hfg = r.u16(), ht1 = r.u16(), ht2 = r.u16();
    const int16_t hlen = r.i16();
    const uint32_t hstreak = r.u32();
    const uint8_t next50 = r.u8(), next52 = r.u8();
    // Cleared first and filled only from stored values. Its pointers stay null until the indexes
    // they come from have been checked.
    PaiContext c = {};
    const uint8_t has_craft = r.u8();
    c.slot = r.u16();
    c.leader_slot = r.u16();
    c.flight_group = r.u16();
    c.order_index = r.u16();
    c.x = r.i32();
    c.y = r.i32();
    c.z = r.i32();
    c.proficiency_class = r.u16();
    c.plan_maneuver = r.u16();
    const uint8_t plan = r.u8(), offset = r.u8();
    c.working_only = r.u8();
    c.resume_plan = r.u8();
    c.search_flags = r.u8();
    c.ref_x = r.i32();
    c.ref_y = r.i32();
    c.ref_z = r.i32();
    const uint8_t current = r.u8();
    // Without them (version 1) the flight keeps what its start set.
    const uint16_t side = readings ? r.u16() : messageside;
    const int16_t streak_first = readings ? r.i16() : i16_at(hyperstardata + HYPERSTAR_FIRST_Y);
    const int16_t streak_second = readings ? r.i16() : i16_at(hyperstardata + HYPERSTAR_SECOND_Y);
    int16_t shown[VEK_PANEL_INSTRUMENTS];
    // Without stored readings each entry gets PANEL_NEVER_DRAWN and not the live value, unlike the
    // two streak lengths above.
    for (int16_t& v : shown) v = readings ? r.i16() : (int16_t)PANEL_NEVER_DRAWN;
    // Without them (before version 3) the cockpit has set no colours.
    const uint8_t have_colours = colours ? r.u8() : 0;
    uint8_t palette[PANEL_COCKPIT_COLOUR_BYTES] = {};
    if (colours) get_raw(r, palette, sizeof palette);
    // Without them (before the later version 3) no request is pending; the last room's
    // result stays the flight's.
    VekFlightRequestState requests;
    // Saving the live requests first gives every field a value. The pending ones are then cleared,
    // so an older record cannot leave a request from before the restore standing.
    VekFlightRequest_Save(&requests);
    requests.info_room = VEK_FLIGHT_REQUEST_NONE;
    requests.room_key_pending = requests.replay_viewer = 0;
    if (layout->requests) {
        requests.info_room = r.i8();
        requests.submodal_result = r.i32();
        requests.room_key_pending = r.u8();
        requests.room_key = r.i16();
        requests.replay_viewer = r.u8();
    }
    // Without it (before version 4) the flight is not paused.
    VekFlightPauseState pause{};
    if (layout->pause) {
        pause.active = r.u8();
        pause.saved_master_volume = r.u16();
    }
    // Without it (before version 5) the recorder stays as the flight's start set it: off,
    // with no recording to view.
    const int32_t records = buffered_records(*layout, body);
    // The live recorder values serve as defaults. For older layouts they are never written back,
    // because the final assignments and the checks on them depend on the layout's recorder flag.
    uint8_t recording = (uint8_t)recordingreplay, available = (uint8_t)replayavailable;
    uint32_t total = replaytotalcnt, consumed = replaytotalcntdown, place = next_record_place();
    uint16_t seed = replayrandomseed;
    uint64_t recorded_us = VekReplayRecording_RecordedDurationUs();
    const uint8_t* buffered = nullptr;
    if (layout->recorder) {
        recording = r.u8();
        available = r.u8();
        total = r.u32();
        consumed = r.u32();
        seed = r.u16();
        recorded_us = r.u64();
        place = r.u32();
        // Points into the caller's input, which must stay valid until the copy at the end. The
        // records are the last part of the body, so nothing is read after them.
        buffered = r.p;
    }
    if (layout->recorder && (recording > 1 || available > 1 || total > replaymaxcnt)) {
        VekReplayStateImage_Fail(why, why_size, "recorder: recording %u, available %u, %u records of at most %u",
                                 (unsigned)recording, (unsigned)available, (unsigned)total, (unsigned)replaymaxcnt);
        return false;
    }
    // The place has to fall on a record boundary. The end of the buffer is allowed, matching what
    // next_record_place can return for a full one.
    if (layout->recorder && place != kNoRecordPlace &&
        (place > (uint32_t)VEK_REPLAY_BUFFER_BYTES || place % kRecordBytes != 0)) {
        VekReplayStateImage_Fail(why, why_size, "recorder: the next record at byte %u of the buffer", (unsigned)place);
        return false;
    }
    // Without a record buffer there is nowhere to copy records to and nothing to add an offset to,
    // so such a record is accepted only if it holds neither records nor a place.
    if (layout->recorder && !replaybufferstart && (records > 0 || place != kNoRecordPlace)) {
        VekReplayStateImage_Fail(why, why_size, "recorder: %d buffered records and no record buffer", (int)records);
        return false;
    }
    if (pause.active > 1) {
        VekReplayStateImage_Fail(why, why_size, "pause flag %u", (unsigned)pause.active);
        return false;
    }
    if (requests.info_room < VEK_FLIGHT_REQUEST_NONE || requests.info_room > 6 || requests.room_key_pending > 1 ||
        requests.replay_viewer > 1) {
        VekReplayStateImage_Fail(why, why_size, "flight requests: room %d, key pending %u, viewer %u",
                                 (int)requests.info_room, (unsigned)requests.room_key_pending,
                                 (unsigned)requests.replay_viewer);
        return false;
    }
    if (have_colours > 1) {
        VekReplayStateImage_Fail(why, why_size, "cockpit colours flag %u", (unsigned)have_colours);
        return false;
    }
    // Six-bit values, all 0 when the cockpit has set none (one flight, one record).
    for (int32_t i = 0; i < PANEL_COCKPIT_COLOUR_BYTES; ++i) {
        // The limit is 63 with colours and 0 without. The message names the colour, with three
        // bytes to each: a bad byte 7 is reported as colour 2.
        if (palette[i] > (have_colours ? 63 : 0)) {
            VekReplayStateImage_Fail(why, why_size, "cockpit colour %d: %u %s", (int)(i / 3), (unsigned)palette[i],
                                     have_colours ? "is not a six-bit value" : "where the cockpit has set none");
            return false;
        }
    }
    if (hflag > 6) {
        VekReplayStateImage_Fail(why, why_size, "hyperspace phase %u", (unsigned)hflag);
        return false;
    }
    // Both bytes are plan numbers that go into the scripts, so they are held to the range of known
    // plans.
    if (next50 >= PAI_PLANS || next52 >= PAI_PLANS) {
        VekReplayStateImage_Fail(why, why_size, "arrival next plans %u and %u", (unsigned)next50, (unsigned)next52);
        return false;
    }
    // The slot matters only when the context had a craft, since only then is it used as an index;
    // otherwise it is carried over as it is. The leader and current craft may be the marker for
    // none.
    if ((has_craft && c.slot >= VEK_CRAFT_SLOTS) || !slot_or_none(c.leader_slot, VEK_CRAFT_SLOTS) ||
        !cursor_ok(plan, offset) || !slot_or_none(current, VEK_CRAFT_SLOTS)) {
        VekReplayStateImage_Fail(why, why_size, "pilot AI context: slot %u, leader %u, script %u at %u, current craft %u",
             (unsigned)c.slot, (unsigned)c.leader_slot, (unsigned)plan, (unsigned)offset, (unsigned)current);
        return false;
    }
    // All checks are done, and nothing below can refuse the record any more. New checks belong
    // above this line.
    tickcounter = tc;
    frameticks = ft;
    framerate = fr;
    lastcounter = lc;
    calcframerate = cfr;
    baseframerate = bfr;
    hyperspaceflag = hflag;
    hyperabortflag = habort;
    hyperticks = hticks;
    hyperfgnumber = hfg;
    hypertemp1 = ht1;
    hypertemp2 = ht2;
    hyperstarlength = hlen;
    g_hyperspaceStreakLength = hstreak;
    pai_defaultplans[50][3] = next50;
    pai_defaultplans[52][3] = next52;
    c.craft = has_craft ? &crafts[c.slot] : nullptr;
    // Without a valid leader slot the craft becomes its own leader; if there is no craft either,
    // the leader is null.
    c.leader = c.leader_slot < VEK_CRAFT_SLOTS ? &crafts[c.leader_slot] : c.craft;
    c.cursor = plan == kNoScript ? nullptr : planptrs[plan] + offset;
    // Assigned as a whole, once the three pointers have been rebuilt from index and offset. The
    // addresses belong to this run's craft table and scripts.
    ai = c;
    craftptr = current < VEK_CRAFT_SLOTS ? &crafts[current] : nullptr;
    messageside = side;
    put_i16(hyperstardata + HYPERSTAR_FIRST_Y, streak_first);
    put_i16(hyperstardata + HYPERSTAR_SECOND_Y, streak_second);
    std::memcpy(oldinstruments, shown, sizeof shown);
    // Null tells the panel that no colours were set, which the block of zeros alone would not.
    panel_setcockpitcolours(have_colours ? palette : nullptr);
    VekFlightRequest_Restore(&requests);
    VekFlightPause_Restore(&pause);
    if (layout->recorder) {
        recordingreplay = recording;
        replayavailable = available;
        replaytotalcnt = total;
        replaytotalcntdown = consumed;
        replayrandomseed = seed;
        VekReplayRecording_SetRecordedDurationUs(recorded_us);
        // Taken from the body size, so the cast is exact: buffered_records has already limited it
        // to the buffer's capacity.
        replaybuffercnt = (uint16_t)records;
        if (records > 0) memcpy(replaybufferstart, buffered, (size_t)records * kRecordBytes);
        // The offset becomes an address in this run's buffer, which may lie elsewhere than the one
        // the record was made from. The earlier check ensures that the buffer exists whenever
        // there is a place.
        replayptr = place == kNoRecordPlace ? nullptr : replaybufferstart + place;
    }
    return true;
}
