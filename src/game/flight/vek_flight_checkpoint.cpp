/*
 * Turns the timing state of several modules into one byte image and back: a header of sizes, the
 * timing record, then the blocks in index order. Encode builds the image in memory, while Write
 * sends the same sequence to a stream piece by piece. On the way back the image is held whole, its
 * header compared with a freshly built one and its record validated before any module is touched.
 * Pointer repair is a separate step over the world tables; Read runs it itself, a caller of Apply
 * has to do so.
 */
#include "game/flight/vek_flight_checkpoint.h"

#include "game/flight/fediskio.h"
#include "game/flight/vek_ai_lead.h"
#include "game/flight/vek_bytes.h"
#include "game/flight/vek_chase_camera.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_world.h"

#include <cstdlib>
#include <cstring>

namespace {

enum : int32_t {
    BLOCKS = VEK_TIMING_BLOCKS + 2,  // the remainder blocks, AI lead, chase camera
    // The two extra blocks are numbered after the timing blocks. The index is also the position in
    // the image, so the size list, saving and restoring must all walk the same order.
    AI_LEAD_BLOCK = VEK_TIMING_BLOCKS,
    CHASE_BLOCK = VEK_TIMING_BLOCKS + 1,
};

const uint8_t kMagic[4] = {'Q', 'F', 'S', 'T'};

uint32_t block_size(int32_t block)
{
    if (block == AI_LEAD_BLOCK) return VekAiLead_CheckpointSize();
    if (block == CHASE_BLOCK) return VekChaseCamera_CheckpointSize();
    return (uint32_t)VekFlightTimingState_BlockSize((uint32_t)block);
}

uint32_t payload_size(void)
{
    uint32_t total = VEK_FLIGHT_TIMING_RECORD_BYTES;
    for (int32_t b = 0; b < BLOCKS; ++b) total += block_size(b);
    return total;
}

// Sizes the single buffer that Write reuses for one block after another.
uint32_t largest_block(void)
{
    uint32_t largest = 0;
    for (int32_t b = 0; b < BLOCKS; ++b) {
        if (block_size(b) > largest) largest = block_size(b);
    }
    return largest;
}

void save_block(int32_t block, uint8_t* out)
{
    if (block == AI_LEAD_BLOCK) {
        VekAiLead_SaveCheckpoint(out);
    } else if (block == CHASE_BLOCK) {
        VekChaseCamera_SaveCheckpoint(out);
    } else {
        VekFlightTimingState_SaveBlock((uint32_t)block, out);
    }
}

bool restore_block(int32_t block, const uint8_t* in, uint32_t length)
{
    if (block == AI_LEAD_BLOCK) return VekAiLead_RestoreCheckpoint(in, length);
    if (block == CHASE_BLOCK) return VekChaseCamera_RestoreCheckpoint(in, length);
    return VekFlightTimingState_RestoreBlock((uint32_t)block, in, length);
}

bool write_all(const void* data, size_t length, NimbraVfsFile* stream)
{
    // With an element size of 1 the call counts in bytes, so a short write shows as a result below
    // `length`.
    return fediskio_StorageOps()->write(data, 1, length, stream) == length;
}

bool read_all(void* data, size_t length, NimbraVfsFile* stream)
{
    return fediskio_StorageOps()->read(data, 1, length, stream) == length;
}

// The header this build writes and accepts.
void build_header(uint8_t* out)
{
    // Must fill exactly the header size: 4 + 2 + 2 + 4 bytes and 4 for each of the seven blocks
    // make 40. Callers pass arrays of that size, so another block needs the constant raised by 4
    // and the version looked at too.
    VekByteWriter w{out};
    w.bytes(kMagic, sizeof(kMagic));
    w.u16(VEK_FLIGHT_CHECKPOINT_VERSION);
    w.u16(VEK_FLIGHT_TIMING_RECORD_BYTES);
    w.u32(payload_size());
    for (int32_t b = 0; b < BLOCKS; ++b) w.u32(block_size(b));
}

// Checks the payload before anything of it is applied.
bool payload_acceptable(const uint8_t* payload)
{
    // Decodes into a local record, so a refused payload leaves the running gates alone.
    VekFlightTimingRecord record;
    VekFlightTimingRecord_Decode(&record, payload);
    return VekFlightTimingRecord_Valid(&record);
}

// Applies a payload whose header matched; every block only checks its length, which
// the header check fixed, so nothing is refused part-way.
bool apply_payload(const uint8_t* payload)
{
    if (!payload_acceptable(payload)) return false;
    VekFlightTimingRecord record;
    VekFlightTimingRecord_Decode(&record, payload);
    bool ok = VekFlightTiming_Restore(&record);
    // `at` steps over the timing record and then by each block's own size, matching the order in
    // which the image was built.
    uint32_t at = VEK_FLIGHT_TIMING_RECORD_BYTES;
    for (int32_t b = 0; ok && b < BLOCKS; ++b) {
        ok = restore_block(b, payload + at, block_size(b));
        at += block_size(b);
    }
    return ok;
}

bool read_checkpoint(NimbraVfsFile* stream)
{
    if (!stream) return false;
    // The buffer holds the whole image, so a short read is noticed before anything is applied.
    const uint64_t size = VekFlightCheckpoint_Size();
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size));
    if (!bytes) return false;
    // The header first: a checkpoint of another build is not read further.
    bool ok = read_all(bytes, VEK_FLIGHT_CHECKPOINT_HEADER_BYTES, stream);
    if (ok) {
        uint8_t expected[VEK_FLIGHT_CHECKPOINT_HEADER_BYTES];
        build_header(expected);
        // The order of the tests matters: a header that differs in any byte stops the payload
        // read, and a short payload stops the apply.
        ok = memcmp(bytes, expected, sizeof(expected)) == 0 &&
             read_all(bytes + VEK_FLIGHT_CHECKPOINT_HEADER_BYTES, size - VEK_FLIGHT_CHECKPOINT_HEADER_BYTES, stream) &&
             VekFlightCheckpoint_Apply(bytes, size);
    }
    free(bytes);
    return ok;
}

} // namespace

uint64_t VekFlightCheckpoint_Size(void) { return VEK_FLIGHT_CHECKPOINT_HEADER_BYTES + (uint64_t)payload_size(); }

bool VekFlightCheckpoint_Encode(uint8_t* out, size_t size)
{
    // The size must match exactly, and a refusal comes before the first byte is written to `out`.
    if (!out || size != VekFlightCheckpoint_Size()) return false;
    build_header(out);
    VekFlightTimingRecord record;
    VekFlightTiming_Save(&record);
    uint8_t* at = out + VEK_FLIGHT_CHECKPOINT_HEADER_BYTES;
    VekFlightTimingRecord_Encode(&record, at);
    at += VEK_FLIGHT_TIMING_RECORD_BYTES;
    for (int32_t b = 0; b < BLOCKS; ++b) {
        save_block(b, at);
        at += block_size(b);
    }
    return true;
}

bool VekFlightCheckpoint_Check(const uint8_t* in, size_t size)
{
    if (!in || size != VekFlightCheckpoint_Size()) return false;
    uint8_t expected[VEK_FLIGHT_CHECKPOINT_HEADER_BYTES];
    build_header(expected);
    return memcmp(in, expected, sizeof(expected)) == 0 && payload_acceptable(in + VEK_FLIGHT_CHECKPOINT_HEADER_BYTES);
}

bool VekFlightCheckpoint_Apply(const uint8_t* in, size_t size)
{
    return VekFlightCheckpoint_Check(in, size) && apply_payload(in + VEK_FLIGHT_CHECKPOINT_HEADER_BYTES);
}

bool VekFlightCheckpoint_Write(NimbraVfsFile* stream)
{
    if (!stream) return false;
    uint8_t header[VEK_FLIGHT_CHECKPOINT_HEADER_BYTES];
    build_header(header);
    VekFlightTimingRecord record;
    VekFlightTiming_Save(&record);
    uint8_t timing[VEK_FLIGHT_TIMING_RECORD_BYTES];
    VekFlightTimingRecord_Encode(&record, timing);
    if (!write_all(header, sizeof(header), stream) || !write_all(timing, sizeof(timing), stream)) return false;

    // By now the header and timing record are in the stream, so false from here on means a partial
    // checkpoint has been written.
    uint8_t* buffer = static_cast<uint8_t*>(malloc(largest_block()));
    if (!buffer) return false;
    bool ok = true;
    for (int32_t b = 0; ok && b < BLOCKS; ++b) {
        save_block(b, buffer);
        ok = write_all(buffer, block_size(b), stream);
    }
    free(buffer);
    return ok;
}

bool VekFlightCheckpoint_Read(NimbraVfsFile* stream)
{
    bool ok = read_checkpoint(stream);
    VekFlightCheckpoint_RebindPointers();
    return ok;
}

void VekFlightCheckpoint_RebindPointers(void)
{
    // Companions are derived from the slot number alone, so whatever pointer values the tables
    // carried are overwritten without being read.
    for (int32_t slot = 0; slot < VEK_OBJECT_SLOTS; ++slot) {
        VekObject& o = objects[slot];
        if (o.species == 0 || slot >= VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS) {
            o.companion = nullptr;
        } else if (slot < VEK_CRAFT_SLOTS) {
            o.companion = &crafts[slot];
        } else {
            // Mover records count from the first mover slot: with that at 32, object slot 40 gets
            // `warheads[8]`.
            o.companion = &warheads[slot - VEK_MOVER_FIRST_SLOT];
        }
    }
    // Runs after the loop because the craft pointer is taken from the companion just rebuilt. A
    // player slot whose object is free keeps its object pointer but gets a null craft.
    if (pstate.slot < VEK_OBJECT_SLOTS) {
        pstate.object = &objects[pstate.slot];
        // Only a craft slot's companion is a craft record.
        pstate.craft = pstate.slot < VEK_CRAFT_SLOTS ? static_cast<VekCraft*>(pstate.object->companion) : nullptr;
    } else {
        pstate.object = nullptr;
        pstate.craft = nullptr;
    }
}
