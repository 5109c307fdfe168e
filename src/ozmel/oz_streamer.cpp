// The streamer's two slots: a track whose sound comes from host reads holds one from
// its start to its stop. Loading the slots (refill, loop marks, switching) is not here
// yet: a slot stays empty, so its track waits for data and plays silence.
#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_files.h"
#include "ozmel/oz_tracks.h"

#include <cstring>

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

OzStreamSlot* OzStreamer_AllocSound(OzmelEngine* engine, OzmelSoundId sound, int32_t buffer_id, int32_t max_read)
{
    OzWaveState& w = engine->wave;
    const auto* info = static_cast<const OzmelStreamBufferInfo*>(OzFiles_GetBufInfo(engine, buffer_id));
    if (info == nullptr || info->base == nullptr || info->size < 1) {
        OzDebug_LogMsg(engine, "ERR: streamer couldn't get buffer info...");
        return nullptr;
    }
    if (max_read < 1 || (int64_t)max_read * 4 >= info->size) {
        OzDebug_LogMsg(engine, "ERR: maxRead too big...");
        return nullptr;
    }
    OzStreamSlot* slot = nullptr;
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
    int32_t n = (slot->load_index - slot->read_index) % slot->capacity;
    return n < 0 ? n + slot->capacity : n;
}

const uint8_t* OzStreamer_PeekAt(OzStreamSlot* slot, int32_t offset, int32_t n)
{
    if (slot == nullptr || offset < 0 || n < 1 || n > slot->max_read ||
        (int64_t)offset + n > OzStreamer_GetAvailableBytes(slot)) {
        return nullptr;
    }
    int32_t at = (slot->read_index + offset) % slot->capacity;
    int32_t first = slot->capacity - at;
    if (first < n) {
        // Wrapped bytes are copied past the capacity so the read is contiguous.
        std::memcpy(slot->base + slot->capacity, slot->base, (size_t)(n - first));
    }
    return slot->base + at;
}
