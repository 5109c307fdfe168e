/*
 * Keeps a snapshot of object positions and a tick count, and scales the movement since the
 * snapshot to one compatibility period. Ticks are added with VekAiLead_Advance, displacements are
 * read, and VekAiLead_CommitBoundary then starts a new interval; a read straight after it returns
 * 0 because no ticks have passed. The checkpoint functions carry the same block through a byte
 * image.
 */
#include "game/flight/vek_ai_lead.h"

#include "game/flight/vek_bytes.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_world.h"
#include "game/flight/vek_wrap.h"

#include <cstring>

namespace {

struct AiLeadSlot {
    uint16_t identity;  // 0 when the slot was empty
    // Keeps pos on a 4-byte boundary; written as 0 and ignored on restore.
    uint16_t reserved;
    int32_t pos[3];
};
struct AiLeadTiming {
    AiLeadSlot slots[VEK_OBJECT_SLOTS];
    uint32_t ticks;     // since the boundary
};
// 16 bytes a slot plus 4 for the ticks, so 1924 bytes means 120 slots.
static_assert(sizeof(AiLeadTiming) == VEK_AI_LEAD_BLOCK_BYTES);

AiLeadTiming s_ai_lead_timing;

void record_slot(int32_t slot)
{
    AiLeadSlot& s = s_ai_lead_timing.slots[slot];
    // Clearing first leaves no old identity or position behind when the slot is now empty.
    memset(&s, 0, sizeof(s));
    const VekObject& o = objects[slot];
    if (o.species == 0) return;
    s.identity = o.identity;
    for (int32_t axis = 0; axis < 3; ++axis) s.pos[axis] = o.pos[axis];
}

} // namespace

// Not gated by the rate, unlike advancing and committing.
void VekAiLead_Reset(void)
{
    memset(&s_ai_lead_timing, 0, sizeof(s_ai_lead_timing));
    for (int32_t slot = 0; slot < VEK_OBJECT_SLOTS; ++slot) record_slot(slot);
}

void VekAiLead_Advance(uint16_t ticks)
{
    if (!VekFlightTiming_IsHighRate()) return;
    s_ai_lead_timing.ticks = vek_sat_add32(s_ai_lead_timing.ticks, ticks);
}

void VekAiLead_CommitBoundary(void)
{
    if (!VekFlightTiming_IsHighRate()) return;
    for (int32_t slot = 0; slot < VEK_OBJECT_SLOTS; ++slot) record_slot(slot);
    s_ai_lead_timing.ticks = 0;
}

uint32_t VekAiLead_GetDisplacement(uint16_t slot, int32_t* dx, int32_t* dy, int32_t* dz)
{
    if (!VekFlightTiming_IsHighRate()) return 0;
    if (slot >= VEK_OBJECT_SLOTS || !dx || !dy || !dz) return 0;
    const AiLeadSlot& s = s_ai_lead_timing.slots[slot];
    const VekObject& o = objects[slot];
    uint32_t ticks = s_ai_lead_timing.ticks;
    // A different identity means the slot was reused, so the two positions belong to different
    // objects. The tick test also guards the division below.
    if (o.identity != s.identity || ticks == 0) return 0;
    int64_t compatibility = VekFlightTiming_CompatibilityTicks();
    int32_t* out[3] = {dx, dy, dz};
    for (int32_t axis = 0; axis < 3; ++axis) {
        // Widened to 64 bits before subtracting and scaling. A move of 30 in 4 ticks with a period
        // of 8 gives 60.
        int64_t moved = (int64_t)o.pos[axis] - s.pos[axis];
        *out[axis] = vek_s32(moved * compatibility / (int64_t)ticks);
    }
    return 1;
}

uint32_t VekAiLead_CheckpointSize(void) { return VEK_AI_LEAD_BLOCK_BYTES; }

void VekAiLead_SaveCheckpoint(uint8_t* out)
{
    if (!out) return;
    VekByteWriter w{out};
    for (const AiLeadSlot& s : s_ai_lead_timing.slots) {
        w.u16(s.identity);
        w.u16(0);
        for (int32_t v : s.pos) w.i32(v);
    }
    w.u32(s_ai_lead_timing.ticks);
}

bool VekAiLead_RestoreCheckpoint(const uint8_t* in, size_t size)
{
    // Checked before anything is written, so a refused image changes nothing.
    if (!in || size != VEK_AI_LEAD_BLOCK_BYTES) return false;
    VekByteReader r{in};
    for (AiLeadSlot& s : s_ai_lead_timing.slots) {
        s.identity = r.u16();
        s.reserved = 0;
        r.skip(2);
        for (int32_t& v : s.pos) v = r.i32();
    }
    s_ai_lead_timing.ticks = r.u32();
    return true;
}
