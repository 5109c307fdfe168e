/*
 * Carries the outcome of a visit to the in-flight rooms through a replay recording. When
 * recording, the live targets, closing key, repair order, detail levels, switches and volumes are
 * captured into one payload, which is packed into numbered records written at replayptr. When
 * replaying, the same records are decoded and checked in the same order, and the live variables
 * are set only after the last one has passed. Encoder and decoder share one byte layout, so a
 * change to one needs the matching change in the other. Both directions advance the shared
 * replayptr record by record.
 */
#include "game/cockpit/inflight_visit.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/user.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_replay_recording.h"
#include "game/flight/vek_world.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_render_detail.h"
#include "game/vek_game_shell.h"

#include <cstdio>
#include <cstring>

namespace {

// Low byte first, so the bytes 34 12 (hex) give 0x1234. Reading byte by byte works at any
// alignment of the replay buffer.
uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
// Keeps only the low 16 bits, so callers can build a word from shifted fields in 32 bits.
void put16(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Returns false so that a check can report and leave in one statement. A null text buffer is
// allowed, as the replay reader passes one. The message counts records from 1, so index 0 reads
// "visit record 1".
bool fail(char* why, size_t size, const char* text, int32_t record)
{
    if (why && size) snprintf(why, size, "visit record %d: %s", (int)record + 1, text);
    return false;
}

// A handle is "none", an object slot or a static slot. Numbers between the object slots and the
// static range are refused.
bool valid_handle(uint16_t h)
{
    return h == VEK_HANDLE_NONE || h < VEK_OBJECT_SLOTS ||
           (h >= VEK_HANDLE_STATIC && h < (uint32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS);
}

bool within(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// A four-bit field as a signed value (15 is -1).
int16_t signed_nibble(uint32_t v) { return (int16_t)((v & 0xF) >= 8 ? (int32_t)(v & 0xF) - 16 : (int32_t)(v & 0xF)); }

}  // namespace

// The key and the result come from the caller and everything else from the live variables. A new
// field also needs a place in the encoder, the decoder and VekVisitPayload_Apply.
void VekVisitPayload_Capture(VekVisitPayload* p, uint16_t closing_key, int16_t result)
{
    memset(p, 0, sizeof *p);
    p->previous_target = pstate.last_target;
    p->target = pstate.target;
    p->closing_key = closing_key;
    p->result = result;
    memcpy(p->repair_priority, pstate.repair_priority, sizeof p->repair_priority);
    p->starshipexplodetail = starshipexplodetail;
    p->drawdebrisflag = drawdebrisflag;
    p->drawbackdropflag = drawbackdropflag;
    p->stardetaillevel = stardetaillevel;
    p->starshipdetail = starshipdetail;
    p->gouraudflag = gouraudflag;
    p->drawmarkingsflag = drawmarkingsflag;
    p->shipdetailvalue = shipdetailvalue;
    p->hyperspacedetail = hyperspacedetail;
    p->shipdetailpolycnt = shipdetailpolycnt;
    p->cheatingflag = cheatingflag;
    p->inflight_unlimited = inflight_unlimited;
    p->inflight_invulnerable = inflight_invulnerable;
    p->inflight_collision = inflight_collision;
    p->soundvolflag = soundvolflag;
    p->inflight_sound_vol = inflight_sound_vol;
    p->musicvolflag = musicvolflag;
    p->inflight_music_vol = inflight_music_vol;
    p->inflight_speech_vol = inflight_speech_vol;
}

void VekVisitPayload_EncodeRecord(const VekVisitPayload* p, int32_t index, uint8_t* out)
{
    // Clearing first gives the bytes a record does not use a fixed value, and an index without a
    // layout becomes a record of zeros.
    memset(out, 0, VEK_VISIT_RECORD_BYTES);
    switch (index) {
    case 0:
        put16(out, p->previous_target);
        put16(out + 2, p->target);
        put16(out + 4, p->closing_key);
        // A result of -1 is stored as 0xFFFF and becomes -1 again through the decoder's signed
        // cast.
        put16(out + 6, (uint16_t)p->result);
        break;
    case 1:
        // The table's five 16-bit words, stored big-endian.
        for (int32_t k = 0; k < 10; k += 2) {
            out[k] = p->repair_priority[k + 1];
            out[k + 1] = p->repair_priority[k];
        }
        break;
    case 2:
        put16(out, (uint16_t)p->starshipexplodetail);
        // Four fields share one word, and the masks keep a value from spilling into its neighbour.
        // Debris 1, backdrop 1, star detail 2 and starship detail 4 give 0x4211.
        put16(out + 2, (uint32_t)(p->drawdebrisflag & 0xF) | (uint32_t)(p->drawbackdropflag & 0xF) << 4 |
                           (uint32_t)(p->stardetaillevel & 0xF) << 8 | (uint32_t)(p->starshipdetail & 0xF) << 12);
        // The gouraud flag gets a whole byte because its value 64 does not fit in four bits. Ship
        // detail -1 is stored as 15, so 64, markings 1 and -1 give 0xF140.
        put16(out + 4, (uint32_t)p->gouraudflag | (uint32_t)(p->drawmarkingsflag & 0xF) << 8 |
                           (uint32_t)(p->shipdetailvalue & 0xF) << 12);
        put16(out + 6, (uint32_t)(p->hyperspacedetail & 0xFF) | (uint32_t)(p->shipdetailpolycnt & 0xFF) << 8);
        break;
    case 3:
        put16(out, (uint32_t)(p->cheatingflag & 0xF) | (uint32_t)(p->inflight_unlimited & 0xF) << 4 |
                       (uint32_t)(p->inflight_invulnerable & 0xF) << 8 | (uint32_t)(p->inflight_collision & 0xF) << 12);
        // Each pair puts the flag in the low byte and the volume in the high byte, which is why
        // the decoder can read them back as single bytes.
        put16(out + 2, (uint32_t)p->soundvolflag | (uint32_t)p->inflight_sound_vol << 8);
        put16(out + 4, (uint32_t)p->musicvolflag | (uint32_t)p->inflight_music_vol << 8);
        out[6] = p->inflight_speech_vol;
        break;
    default:
        break;
    }
}

// Fields are written before they are checked, so after a false return the payload may be partly
// filled and must not be applied.
bool VekVisitPayload_DecodeRecord(VekVisitPayload* p, int32_t index, const uint8_t* in, char* why, size_t size)
{
    switch (index) {
    case 0: {
        p->previous_target = get16(in);
        p->target = get16(in + 2);
        p->closing_key = get16(in + 4);
        p->result = (int16_t)get16(in + 6);
        if (!valid_handle(p->previous_target) || !valid_handle(p->target))
            return fail(why, size, "a target names no object", index);
        if (p->closing_key > 255) return fail(why, size, "closing key out of range", index);
        // The range is -1, for a visit left without a room to report, and the rooms 0 to 6.
        if (!within(p->result, -1, 6)) return fail(why, size, "visit result out of range", index);
        return true;
    }
    case 1: {
        uint16_t seen = 0;
        for (int32_t k = 0; k < 10; k += 2) {
            // Swapping each pair again undoes the encoder's swap: stored 1, 0, 3, 2 comes back as
            // 0, 1, 2, 3.
            p->repair_priority[k] = in[k + 1];
            p->repair_priority[k + 1] = in[k];
        }
        for (int32_t k = 0; k < 10; ++k) {
            const uint8_t v = p->repair_priority[k];
            // The test against 9 comes first and keeps the shift within the ten bits used. Ten
            // values, none above 9 and none repeated, must contain every system once. For 0, 1, 1
            // the mask is already 3 at the third value, so the record is refused.
            if (v > 9 || (seen & (1u << v))) return fail(why, size, "repair order is not 0-9 each once", index);
            seen = (uint16_t)(seen | 1u << v);
        }
        return true;
    }
    case 2: {
        const uint16_t a = get16(in + 2), b = get16(in + 4), c = get16(in + 6);
        p->starshipexplodetail = (int16_t)get16(in);
        p->drawdebrisflag = (uint8_t)(a & 0xF);
        p->drawbackdropflag = (uint8_t)(a >> 4 & 0xF);
        p->stardetaillevel = (int16_t)(a >> 8 & 0xF);
        p->starshipdetail = (int16_t)(a >> 12);
        p->gouraudflag = (uint8_t)(b & 0xFF);
        p->drawmarkingsflag = (int16_t)(b >> 8 & 0xF);
        // Four bits hold -1 as 15, so this field needs the signed reading before its range check.
        // The other nibbles are read as unsigned.
        p->shipdetailvalue = signed_nibble(b >> 12);
        p->hyperspacedetail = (int16_t)(c & 0xFF);
        p->shipdetailpolycnt = (int16_t)(c >> 8);
        // A nibble or byte can hold more than its setting allows, so each limit here is narrower
        // than the storage. The word for starshipexplodetail is read as signed, and values from
        // 0x8000 up are refused as negative.
        if (p->starshipexplodetail < 0 || p->drawdebrisflag > 1 || p->drawbackdropflag > 1 ||
            !within(p->stardetaillevel, 1, 2) || !within(p->starshipdetail, 1, 4) ||
            (p->gouraudflag != 0 && p->gouraudflag != 64) || p->drawmarkingsflag > 1 ||
            !within(p->shipdetailvalue, -1, 1) || !within(p->shipdetailpolycnt, 8, 16))
            return fail(why, size, "detail level out of range", index);
        return true;
    }
    case 3: {
        const uint16_t a = get16(in);
        p->cheatingflag = (uint8_t)(a & 0xF);
        p->inflight_unlimited = (uint8_t)(a >> 4 & 0xF);
        p->inflight_invulnerable = (uint8_t)(a >> 8 & 0xF);
        p->inflight_collision = (uint8_t)(a >> 12);
        p->soundvolflag = in[2];
        p->inflight_sound_vol = in[3];
        p->musicvolflag = in[4];
        p->inflight_music_vol = in[5];
        p->inflight_speech_vol = in[6];
        if (p->inflight_unlimited > 1 || p->inflight_invulnerable > 1 || p->inflight_collision > 1)
            return fail(why, size, "option switch out of range", index);
        // The sound flag may go up to 32, while the other four values stop at 16.
        if (p->soundvolflag > 32 || p->inflight_sound_vol > 16 || p->musicvolflag > 16 ||
            p->inflight_music_vol > 16 || p->inflight_speech_vol > 16)
            return fail(why, size, "volume out of range", index);
        return true;
    }
    default:
        // The encoder accepts an unknown index but the decoder refuses it, so raising the number
        // of records needs a new case in both.
        return fail(why, size, "no such record", index);
    }
}

// Writes straight into the live variables with no checks of its own, so it needs a payload whose
// records have all been decoded successfully. The target is set directly, not through
// user_setnewtarget.
void VekVisitPayload_Apply(const VekVisitPayload* p)
{
    pstate.last_target = p->previous_target;
    pstate.target = p->target;
    // Stands in for the key press that closed the recorded visit; info_step passes it on when the
    // result is the wingman room.
    inputkey = p->closing_key;
    memcpy(pstate.repair_priority, p->repair_priority, sizeof pstate.repair_priority);
    starshipexplodetail = p->starshipexplodetail;
    drawdebrisflag = p->drawdebrisflag;
    drawbackdropflag = p->drawbackdropflag;
    stardetaillevel = p->stardetaillevel;
    starshipdetail = p->starshipdetail;
    gouraudflag = p->gouraudflag;
    drawmarkingsflag = p->drawmarkingsflag;
    shipdetailvalue = p->shipdetailvalue;
    hyperspacedetail = p->hyperspacedetail;
    shipdetailpolycnt = p->shipdetailpolycnt;
    cheatingflag = p->cheatingflag;
    inflight_unlimited = p->inflight_unlimited;
    inflight_invulnerable = p->inflight_invulnerable;
    inflight_collision = p->inflight_collision;
    soundvolflag = p->soundvolflag;
    inflight_sound_vol = p->inflight_sound_vol;
    musicvolflag = p->musicvolflag;
    inflight_music_vol = p->inflight_music_vol;
    inflight_speech_vol = p->inflight_speech_vol;
}

void VekInflightInfo_RecordRoom(int32_t result)
{
    if (recordingreplay == 0) return;
    VekVisitPayload payload;
    // Captured once before the loop, so that all records describe the same moment even though they
    // are stored one at a time.
    VekVisitPayload_Capture(&payload, inputkey, (int16_t)result);
    for (int32_t i = 0; i < VEK_VISIT_RECORDS; ++i) {
        // The opening frame reserved these slots; a visit opened without that
        // reservation must still never write past the buffer.
        if (recordingreplay == 0 || !VekReplayRecording_PrepareSlots(1, false)) return;
        // The pointer is looked at only after the slot has been prepared, and again for each
        // record. Any failure ends the loop and leaves the remaining records unwritten.
        if (!replayptr) return;
        VekVisitPayload_EncodeRecord(&payload, i, replayptr);
        replayptr += VEK_VISIT_RECORD_BYTES;
        // The pointer moves past the record before the record is counted, and the reader advances
        // in the same order.
        VekReplayRecording_StoreRecord(false);
    }
}

uint16_t VekInflightInfo_ReadReplay(void)
{
    VekVisitPayload payload{};
    for (int32_t i = 0; i < VEK_VISIT_RECORDS; ++i) {
        // The order matters: the decoder may read replayptr only when a record is available and
        // the pointer is set. The first failure stops the replay and drops the payload, so none of
        // its values reach the game.
        if (!VekGameShell_ReplayRecordAvailable() || !replayptr ||
            !VekVisitPayload_DecodeRecord(&payload, i, replayptr, nullptr, 0)) {
            replay_stopreplay();
            return VEK_VISIT_UNREADABLE;
        }
        replayptr += VEK_VISIT_RECORD_BYTES;
        user_nextreplaycount();
    }
    // Reached only when every record has decoded, so a visit is taken over as a whole or not at
    // all.
    VekVisitPayload_Apply(&payload);
    rtsvga2_InvalidatePageCache();
    VekGameShell_ReplayTimingReset();
    return (uint16_t)payload.result;
}
