/*
 * Keeps two independent rings of named files and hands out their bytes in consecutive pieces.
 * Chaining only records a name in the tail slot; using that name loads the whole file into a
 * handle, after which reads copy onward from the slot's position. Unchaining moves the current
 * slot forward and, when it was the head, releases its data. An engine must be initialised before
 * it accepts names, and its slots own their data handles.
 */
#include "ravik/xstream.h"

#include "ravik/ravik_host.h"
#include "ravik/xfile.h"
#include "ravik/xres.h"

#include <cstring>

namespace {

RavikStreamEngine s_engines[RAVIK_STREAM_ENGINES];

RavikStreamEngine* engine_of(int16_t engine)
{
    return (engine == 0 || engine == 1) ? &s_engines[engine] : nullptr;
}

// The handles are freed before the memset, which would otherwise erase the last record of them.
// Zeroing also leaves the engine inactive with count 0.
void clear_engine(RavikStreamEngine* e)
{
    for (RavikStreamSlot& slot : e->slots) {
        xmemhdl_Free_Handle(slot.data);
    }
    std::memset(e, 0, sizeof(*e));
}

int32_t next_slot(int32_t slot) { return slot == RAVIK_STREAM_SLOTS - 1 ? 0 : slot + 1; }

} // namespace

int16_t xstream_Init_Stream_Engine(int16_t engine, int32_t buffer_size)
{
    (void)buffer_size;
    RavikStreamEngine* e = engine_of(engine);
    if (e == nullptr) {
        return 0;
    }
    // Initialising an engine again drops everything still chained in it.
    clear_engine(e);
    e->active = 1;
    return 1;
}

int16_t xstream_Exit_Stream_Engine(int16_t engine)
{
    RavikStreamEngine* e = engine_of(engine);
    if (e == nullptr) {
        return 0;
    }
    clear_engine(e);
    return 1;
}

int16_t xstream_Chain_Stream_File(int16_t engine, const char* name)
{
    RavikStreamEngine* e = engine_of(engine);
    if (e == nullptr || !e->active || e->count >= RAVIK_STREAM_SLOTS || name == nullptr) {
        return 0;
    }
    RavikStreamSlot& slot = e->slots[e->tail];
    xmemhdl_Free_Handle(slot.data);  // a slot still holding data from a skipped file
    std::memset(&slot, 0, sizeof(slot));
    // The memset above keeps the last byte zero, so a name cut to 63 characters is still
    // terminated.
    std::strncpy(slot.name, name, sizeof(slot.name) - 1);
    e->tail = next_slot(e->tail);
    e->count++;
    return 1;
}

int16_t xstream_Use_Stream_File(int16_t engine, const char* name)
{
    RavikStreamEngine* e = engine_of(engine);
    if (e == nullptr || name == nullptr) {
        return 0;
    }
    // Searches in chain order, so the oldest of two equal names wins. With head 8, i = 3 gives
    // slot 11 % 10 = 1. An inactive engine has count 0 and finds nothing.
    int32_t found = -1;
    for (int32_t i = 0; i < e->count; ++i) {
        int32_t slot = (e->head + i) % RAVIK_STREAM_SLOTS;
        if (std::strncmp(e->slots[slot].name, name, sizeof(e->slots[slot].name)) == 0) {
            found = slot;
            break;
        }
    }
    if (found < 0) {
        return 0;
    }
    // Set before loading: if the load fails, reads meet an unloaded slot and return 0.
    e->current = found;
    RavikStreamSlot& slot = e->slots[found];
    if (slot.loaded) {
        slot.position = 0;
        return 1;
    }
    void* file = xfile_Open_File(RAVIK_FILE_AREA_RESOURCES, slot.name, "rb");
    if (file == nullptr) {
        return 0;
    }
    int32_t size = -1;
    if (xfile_Seek_File(file, 0, 2) == 0) {
        size = xfile_Tell_File(file);
    }
    // An empty file is refused like a failed seek.
    if (size <= 0 || xfile_Seek_File(file, 0, 0) != 0) {
        xfile_Close_File(file);
        return 0;
    }
    RavikHandle data = xres_Resource_Data_To_Handle(file, size, 0);
    xfile_Close_File(file);
    if (data == 0) {
        return 0;
    }
    slot.data = data;
    slot.size = size;
    slot.position = 0;
    slot.loaded = 1;
    return 1;
}

int16_t xstream_Unchain_Current_Stream_File(int16_t engine)
{
    RavikStreamEngine* e = engine_of(engine);
    if (e == nullptr || !e->active || e->count <= 0) {
        return 0;
    }
    if (e->current == e->head) {
        RavikStreamSlot& slot = e->slots[e->head];
        xmemhdl_Free_Handle(slot.data);
        slot.data = 0;
        slot.loaded = 0;
        e->count--;
        e->head = next_slot(e->head);
    }
    e->current = next_slot(e->current);
    return 1;
}

int32_t xstream_Read_From_Stream_Buffer(int16_t engine, RavikHandle destination, int32_t offset, int32_t n)
{
    RavikStreamEngine* e = engine_of(engine);
    if (e == nullptr) {
        return 0;
    }
    RavikStreamSlot& slot = e->slots[e->current];
    if (!slot.loaded || slot.data == 0) {
        return 0;
    }
    auto* src = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(slot.data));
    auto* dst = static_cast<uint8_t*>(xmemhdl_Lock_Handle(destination));
    uint32_t dst_size = xmemhdl_Get_Handle_Size(destination);
    if (src == nullptr || dst == nullptr || offset < 0 || (uint32_t)offset > dst_size) {
        return 0;
    }
    int32_t remaining = slot.size - slot.position;
    // The unsigned comparison makes a negative n ask for all that remains. With size 1000,
    // position 900 and n 300, k is 100 and the next read gives 0.
    int32_t k = (uint32_t)n < (uint32_t)remaining ? n : remaining;
    // A piece too big for the destination is refused whole, leaving position unchanged, so it can
    // be read again.
    if (k < 0 || (uint32_t)k > dst_size - (uint32_t)offset) {
        return 0;
    }
    if (k > 0) {
        std::memcpy(dst + offset, src + slot.position, (size_t)k);
    }
    slot.position += k;
    return k;
}

int16_t xstream_Get_Stream_Flag(void) { return 0; }
void xstream_Adjust_For_Penalty(void) {}
void xstream_Set_Stream_Tick_Counts(void) {}
