// The streamer's two slots: a track whose sound comes from host reads holds one from
// its start to its stop. Each slot is a ring refilled through the host's seek and read;
// the bytes of a read that wraps are copied past the ring's capacity, so every read up
// to the maximum read is contiguous.
#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_files.h"
#include "ozmel/oz_tracks.h"

#include <climits>
#include <cstdint>
#include <cstring>

// A slot whose sound is 0 is free, so zeroing the array frees both. last_fetched is reset with it
// because ProcessStreams compares it with the slots.
int OzStreamer_Init(OzmelEngine* engine)
{
    OzWaveState& w = engine->wave;
    std::memset(w.streams, 0, sizeof(w.streams));
    w.last_fetched = nullptr;
    return 0;
}

int OzStreamer_Deinit(OzmelEngine*)
{
    return 0;
}

// Claims a free slot for one sound, or logs and returns null. The ring starts empty; it gets a
// file position from SetSoundToStreamFromOffset and bytes from ProcessStreams.
OzStreamSlot* OzStreamer_AllocSound(OzmelEngine* engine, OzmelSoundId sound, int32_t buffer_id, int32_t max_read)
{
    OzWaveState& w = engine->wave;
    const auto* info = static_cast<const OzmelStreamBufferInfo*>(OzFiles_GetBufInfo(engine, buffer_id));
    if (info == nullptr || info->base == nullptr || info->size < 1) {
        OzDebug_LogMsg(engine, "ERR: streamer couldn't get buffer info...");
        return nullptr;
    }
    // The maximum read must stay under a quarter of the buffer: for a maximum read of 100 a size
    // of 400 is refused, while 401 passes and leaves a ring of 301 bytes. Widening to 64 bits
    // keeps the product from overflowing.
    if (max_read < 1 || (int64_t)max_read * 4 >= info->size) {
        OzDebug_LogMsg(engine, "ERR: maxRead too big...");
        return nullptr;
    }
    OzStreamSlot* slot = nullptr;
    // The search goes on after a free slot is found, since a later slot may already use this
    // buffer.
    for (int i = 0; i < OZ_STREAM_SLOTS; ++i) {
        OzStreamSlot& s = w.streams[i];
        if (s.sound == 0) {
            if (slot == nullptr) {
                slot = &s;
            }
        } else if (s.buffer_id == buffer_id) {
            OzDebug_LogMsg(engine, "ERR: stream bufID %lu already in use...", (unsigned long)(uint32_t)buffer_id);
            return nullptr;
        }
    }
    if (slot == nullptr) {
        OzDebug_LogMsg(engine, "ERR: no spare stream...");
        return nullptr;
    }
    std::memset(slot, 0, sizeof(*slot));
    slot->sound = sound;
    slot->buffer_id = buffer_id;
    slot->base = info->base;
    slot->capacity = info->size - max_read;
    slot->chunk_size = info->chunk_size;
    slot->threshold = info->threshold;
    slot->max_read = max_read;
    return slot;
}

void OzStreamer_ClearSoundInStream(OzmelEngine* engine, OzStreamSlot* slot)
{
    if (slot == nullptr) {
        return;
    }
    // A pointer left behind would make ProcessStreams favour this slot after another sound has
    // claimed it.
    if (engine->wave.last_fetched == slot) {
        engine->wave.last_fetched = nullptr;
    }
    std::memset(slot, 0, sizeof(*slot));
}

int32_t OzStreamer_GetAvailableBytes(const OzStreamSlot* slot)
{
    if (slot == nullptr || slot->capacity < 1) {
        return 0;
    }
    // The remainder takes the sign of the difference, so a wrapped ring needs the capacity added:
    // with capacity 300, load index 20 and read index 280, -260 becomes 40. Equal indices mean an
    // empty ring.
    int32_t n = (slot->load_index - slot->read_index) % slot->capacity;
    return n < 0 ? n + slot->capacity : n;
}

const uint8_t* OzStreamer_PeekAt(OzStreamSlot* slot, int32_t offset, int32_t n)
{
    if (slot == nullptr || offset < 0 || n < 1 || n > slot->max_read ||
        (int64_t)offset + n > OzStreamer_GetAvailableBytes(slot)) {
        return nullptr;
    }
    // With capacity 300 and the read index at 290, a peek of 48 bytes finds 10 before the end and
    // copies the other 38 to offsets 300 to 337. The copy fits because n is at most max_read, the
    // room kept behind the ring.
    int32_t at = (slot->read_index + offset) % slot->capacity;
    int32_t first = slot->capacity - at;
    if (first < n) {
        // Wrapped bytes are copied past the capacity so the read is contiguous.
        std::memcpy(slot->base + slot->capacity, slot->base, (size_t)(n - first));
    }
    return slot->base + at;
}

const uint8_t* OzStreamer_GetStreamBuffer(OzStreamSlot* slot, int32_t n)
{
    const uint8_t* p = OzStreamer_PeekAt(slot, 0, n);
    if (p != nullptr) {
        // Once the index moves, the bytes count as free space and a later fetch may overwrite
        // them, so the caller must use the pointer before then.
        slot->read_index = (slot->read_index + n) % slot->capacity;
    }
    return p;
}

void OzStreamer_SetSoundToStreamFromOffset(OzmelEngine* engine, OzStreamSlot* slot, OzmelSoundId sound,
                                           int32_t offset)
{
    if (slot == nullptr) {
        return;
    }
    slot->sound = sound;
    slot->file_position = offset;
    // The size comes from seeking to the end of the sound. A failed seek gives size 0, and the
    // next fetch then marks the stream as ended. The ring's indices are left alone: a caller that
    // wants old bytes dropped moves them itself.
    int64_t size = OzFiles_SeekSound(engine, sound, 0, 2);
    slot->file_size = size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : (int32_t)size;
    slot->end = 0;
}

namespace {

int set_index(OzStreamSlot* slot, int32_t n, int32_t* index)
{
    // For both setters n counts from the read index and may not pass the loaded bytes. Setting the
    // read index skips n bytes; setting the load index keeps the first n and drops the rest.
    if (slot == nullptr || n < 0 || n > OzStreamer_GetAvailableBytes(slot)) {
        return -1;
    }
    *index = (slot->read_index + n) % slot->capacity;
    return 0;
}

bool active(const OzStreamSlot& s)
{
    return s.sound != 0 && s.end == 0;
}

bool below_threshold(const OzStreamSlot& s)
{
    return OzStreamer_GetAvailableBytes(&s) < s.threshold;
}

// Loads what fits of the slot's next chunk of the file.
void fetch(OzmelEngine* engine, OzStreamSlot* slot)
{
    OzWaveState& w = engine->wave;
    int32_t budget = slot->chunk_size;
    while (budget > 0) {
        int32_t left = slot->file_size - slot->file_position;
        if (left <= 0) {
            slot->end = 1;
            return;
        }
        // One byte always stays unused, or a full ring would look like an empty one: with both
        // indices at 0 and capacity 300, -1 becomes 299 free bytes.
        int32_t free = (slot->read_index - slot->load_index - 1) % slot->capacity;
        if (free < 0) {
            free += slot->capacity;
        }
        int32_t n = free < budget ? free : budget;
        n = n < left ? n : left;
        // A read stops at the end of the ring; the next pass carries on from index 0 with the
        // budget that is left.
        n = n < slot->capacity - slot->load_index ? n : slot->capacity - slot->load_index;
        if (n <= 0) {
            return;
        }
        // Finding the size moves the host's file position to the end, so the position is set again
        // before each read.
        if (OzFiles_SeekSound(engine, slot->sound, slot->file_position, 0) != slot->file_position) {
            OzDebug_LogMsg(engine, "ERR: invalid seek...");
            slot->end = 1;
            return;
        }
        int64_t got = OzFiles_ReadSound(engine, slot->sound, slot->base + slot->load_index, n);
        if (got < 0) {
            got = 0;
        } else if (got > n) {
            got = n;
        }
        slot->file_position += (int32_t)got;
        slot->load_index = (slot->load_index + (int32_t)got) % slot->capacity;
        budget -= (int32_t)got;
        w.last_fetched = slot;
        // The callback looks at the byte that follows the block: it must be loaded.
        if (slot->loop_flag != 0 && slot->file_position > slot->loop_position) {
            // Cleared first, so the callback runs once for each time the flag is set. It may move
            // load_index and file_position back, and the loop then goes on loading from the repeat
            // start.
            slot->loop_flag = 0;
            OzDispatch_VOCLoopCallback(engine, slot);
        }
        if (got < n) {
            OzDebug_LogMsg(engine, "ERR: unable to load correct amount (req=%lu,act=%lu)...", (unsigned long)n,
                           (unsigned long)got);
            // After a short read the slot loses its preference in ProcessStreams but is not marked
            // as ended, so a later call tries again.
            w.last_fetched = nullptr;
            return;
        }
    }
}

} // namespace

int OzStreamer_SetReadIndex(OzStreamSlot* slot, int32_t n)
{
    return slot != nullptr ? set_index(slot, n, &slot->read_index) : -1;
}

int OzStreamer_SetLoadIndex(OzStreamSlot* slot, int32_t n)
{
    return slot != nullptr ? set_index(slot, n, &slot->load_index) : -1;
}

void OzStreamer_SetLoopFlag(OzStreamSlot* slot, int32_t position)
{
    if (slot != nullptr) {
        slot->loop_flag = 1;
        slot->loop_position = position;
    }
}

void OzStreamer_RemoveLoopFlag(OzStreamSlot* slot)
{
    if (slot != nullptr) {
        slot->loop_flag = 0;
        slot->loop_position = 0;
    }
}

void OzStreamer_ProcessStreams(OzmelEngine* engine)
{
    OzWaveState& w = engine->wave;
    OzStreamSlot* a = &w.streams[0];
    OzStreamSlot* b = &w.streams[1];
    if (!active(*a) || !active(*b)) {
        OzStreamSlot* one = active(*a) ? a : active(*b) ? b : nullptr;
        if (one != nullptr) {
            fetch(engine, one);
        }
        return;
    }
    if (below_threshold(*a)) {
        if (below_threshold(*b)) {
            // When both are low, both are filled in this call, beginning with the one served last.
            OzStreamSlot* first = w.last_fetched == b ? b : a;
            fetch(engine, first);
            fetch(engine, first == a ? b : a);
        } else {
            fetch(engine, a);
        }
    } else if (!below_threshold(*b) && w.last_fetched == a) {
        // With neither below its threshold, loading stays with slot a if that was served last;
        // otherwise slot b gets the fetch.
        fetch(engine, a);
    } else {
        fetch(engine, b);
    }
}

void OzStreamer_QueryStream(const OzStreamSlot* slot, int32_t* capacity, int32_t* threshold, int32_t* available)
{
    if (capacity != nullptr) {
        *capacity = slot != nullptr ? slot->capacity : 0;
    }
    // An ended stream reports threshold 0, so its shrinking byte count does not read as running
    // low.
    if (threshold != nullptr) {
        *threshold = slot != nullptr && slot->end == 0 ? slot->threshold : 0;
    }
    if (available != nullptr) {
        *available = OzStreamer_GetAvailableBytes(slot);
    }
}
