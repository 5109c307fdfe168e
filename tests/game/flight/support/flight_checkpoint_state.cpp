/*
 * Flattens the flight's global timing state into one byte string, and fills that same state with
 * values worked out from a seed. Both go through the modules' own calls, so an image taken after a
 * fill holds what the fill left there. The fill also writes to the object table, pstate and camera
 * and leaves them changed.
 */
#include "game/flight/support/flight_checkpoint_state.h"

#include "game/flight/support/flight_time.h"
#include "game/flight/vek_ai_lead.h"
#include "game/flight/vek_chase_camera.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_camera.h"

// The sections follow each other without lengths or markers, so a difference is located by adding
// up the section sizes in this order.
std::vector<uint8_t> FlightCheckpointState_Image(void)
{
    std::vector<uint8_t> bytes;
    VekFlightTimingRecord record;
    VekFlightTiming_Save(&record);
    // Encoded rather than copied as a struct, so no padding bytes enter the comparison.
    uint8_t timing[VEK_FLIGHT_TIMING_RECORD_BYTES];
    VekFlightTimingRecord_Encode(&record, timing);
    bytes.insert(bytes.end(), timing, timing + sizeof(timing));
    bytes.push_back(VekFlightTiming_IsHighRate() ? 1 : 0);
    for (uint32_t block = 0; block < VEK_TIMING_BLOCKS; ++block) {
        std::vector<uint8_t> b(VekFlightTimingState_BlockSize(block));
        VekFlightTimingState_SaveBlock(block, b.data());
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    std::vector<uint8_t> lead(VekAiLead_CheckpointSize());
    VekAiLead_SaveCheckpoint(lead.data());
    bytes.insert(bytes.end(), lead.begin(), lead.end());
    std::vector<uint8_t> chase(VekChaseCamera_CheckpointSize());
    VekChaseCamera_SaveCheckpoint(chase.data());
    bytes.insert(bytes.end(), chase.begin(), chase.end());
    return bytes;
}

void FlightCheckpointState_Fill(uint32_t seed)
{
    // Edition 1 is VEK98 and rate 2 the unlocked one.
    VekFlightProfile profile = FlightTime_Profile(1, 2);
    VekFlightTiming_BeginSession(&profile);
    VekFlightTiming_BeginAdvance((uint16_t)(3 + seed % 3));
    VekFlightTiming_AdvanceAi((uint16_t)(16 + seed % 5));
    VekFlightTiming_AdvanceAnimation((uint16_t)(2 + seed % 4));

    VekFlightTimingState_Reset();
    for (int32_t slot = 0; slot < VEK_OBJECT_SLOTS; slot += 7) {
        objects[slot].species = 3;
        objects[slot].identity = (uint16_t)(seed * 131 + slot + 1);
        objects[slot].pos[0] = (int32_t)(seed * 1000 + (uint32_t)slot);
        VekMoveRemainder* m = VekFlightTimingState_Move((uint16_t)slot, nullptr);
        // Steps of 7 move the remainder round the axes: slots 0, 7 and 14 use 0, 1 and 2. Seed 1
        // at slot 7 gives -2000013.
        m->position[slot % 3] = -(int64_t)(seed + 1) * 1000003 - slot;
        m->push[2] = (int32_t)seed - slot;
        m->push_sign[1] = -1;
        m->turn_sign = (uint16_t)(seed + 2);
    }
    for (int32_t slot = 0; slot < VEK_CRAFT_SLOTS; slot += 7) {
        VekDynamicsRemainder* d = VekFlightTimingState_Dynamics((uint16_t)slot);
        // The low 33 bits are zero, so a save that kept only 32 bits would lose the value.
        d->autopilot[1] = (int64_t)(seed + 5) << 33;
        d->velocity = (int32_t)(seed % 236);
        VekFlightTimingState_Turret((uint16_t)slot, 15, (int16_t)(seed + 3), 9)->state = (uint8_t)(seed + 1);
    }
    VekFlightTimingState_StaticWeapon(60, (int16_t)-seed)->state[0] = 0xA5;
    pstate.slot = 7;
    VekFlightTimingState_User()->camera_distance = -(int32_t)seed - 11;
    VekFlightTimingState_User()->throttle_sign = -1;

    VekAiLead_Reset();
    VekAiLead_Advance((uint16_t)(seed + 9));
    VekChaseCamera_Reset();
    camera.follow = 7;
    // The updates run on 1 to 3 ticks each, then the caller's frameticks is put back.
    uint16_t saved_ticks = frameticks;
    frameticks = (uint16_t)(1 + seed % 3);
    for (int32_t i = 0; i < 5; ++i) VekChaseCamera_Update();
    frameticks = saved_ticks;
}
