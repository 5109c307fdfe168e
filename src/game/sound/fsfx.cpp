// Flight sound slots: the layout, the bank loader, the slot names and the wave calls by
// id.
#include "game/sound/fsfx.h"

#include "game/flight/fediskio.h"
#include "game/flight/math2.h"
#include "game/flight/vek_flight_task.h"
#include "game/sound/frontend_sound.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_flight_sound.h"
#include "ozmel/oz_files.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Fills, names and empties the numbered flight sound slots, and passes wave requests by id to the
// sound engine. fsfx_loadsfx empties the slots, then VekFlightSound_LoadBank walks each bank file
// and stores an accepted entry's data in soundhandles and its name in soundnames under the same
// id. Lookups by name read soundnames alone, so the two arrays must change together, as they do in
// VekFlightSound_Release. The VekFlightAudio calls do not look at the slots and depend only on the
// engine pointer oz.
void* soundhandles[VEK_FLIGHT_SOUND_SLOTS];
char soundnames[131][VEK_FLIGHT_SOUND_NAME_BYTES];

namespace {

// Four values packed 16 bits apart, lowest first: 128, 109, 19 and 0. A value must stay below
// 65536 or it would spill into the next one.
constexpr uint64_t k_layout_vek95 = 128ull | (109ull << 16) | (19ull << 32) | (0ull << 48);
constexpr uint64_t k_layout_vek98 = 131ull | (111ull << 16) | (19ull << 32) | (1ull << 48);

void* heap_alloc(size_t size) { return std::malloc(size); }
void heap_release(void* block) { std::free(block); }
const VekFlightSoundMemory k_heap = {heap_alloc, heap_release};
const VekFlightSoundMemory* s_memory = &k_heap;

// Builds the value byte by byte, so p needs no alignment and the host's byte order does not
// matter.
uint32_t le32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

}  // namespace

// False only for data that starts with one of the five tags and then fails the check. Null, fewer
// than 4 bytes and unknown tags count as whole, so an empty bank entry still gets a slot.
bool VekFlightSound_DataIsWhole(const void* bytes, size_t length)
{
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    if (data == nullptr || length < 4) {
        return true;
    }
    static const char* const kinds[] = {"Crea", "MIDI", "GMD ", "ADL ", "ROL "};
    for (const char* kind : kinds) {
        if (std::memcmp(data, kind, 4) == 0) {
            return OzFiles_CheckSoundBytes(data, length) == 0;
        }
    }
    return true;
}

// Asks for at least one byte, since an allocator may answer size 0 with null, which would look
// like a failure.
void* VekFlightSound_Alloc(size_t size) { return s_memory->alloc(size > 0 ? size : 1); }
void VekFlightSound_Free(void* block)
{
    if (block != nullptr) {
        s_memory->release(block);
    }
}

// Swap only while no slot holds data: VekFlightSound_Release frees through the current pair, so a
// block from the earlier pair would go to the wrong one. Null brings back the heap.
void VekFlightSound_SetMemory(const VekFlightSoundMemory* memory)
{
    s_memory = memory != nullptr ? memory : &k_heap;
}

uint64_t VekFlightSound_Layout(void)
{
    const VekFlightProfile* profile = VekProfile_Flight();
    return profile != nullptr && profile->flight_edition == 1 ? k_layout_vek98 : k_layout_vek95;
}

// Joins the bank's stem and the entry name: "RESOURCE\SFXDOE.RXA" with an entry "ABC" padded by
// blanks gives "SFXDOE:ABC". The stem runs from the last slash to the first dot, at most 11
// characters. entry_name must have 8 readable bytes but need not end in a null.
void VekFlightSound_StoreName(int32_t id, const char* path, const char* entry_name)
{
    if (id < 0 || id > 130) {
        return;
    }
    char stem[12] = {};
    if (path != nullptr) {
        const char* start = path;
        for (const char* p = path; *p != '\0'; ++p) {
            if (*p == '\\' || *p == '/') {
                start = p + 1;
            }
        }
        size_t n = 0;
        while (n < 11 && start[n] != '\0' && start[n] != '.') {
            stem[n] = start[n];
            ++n;
        }
    }
    char entry[9] = {};
    if (entry_name != nullptr) {
        std::memcpy(entry, entry_name, 8);
    }
    int32_t len = 8;
    // Masking with 0xDF turns a blank (0x20) into 0, so one test trims both blanks and null bytes
    // from the end.
    while (len > 0 && ((uint8_t)entry[len - 1] & 0xDF) == 0) {
        --len;
    }
    entry[len] = '\0';
    std::snprintf(soundnames[id], VEK_FLIGHT_SOUND_NAME_BYTES, "%s:%s", stem, entry);
}

const char* VekFlightSound_Name(int32_t id)
{
    int32_t count = VekFlightSoundLayout_Count(VekFlightSound_Layout());
    if (id < 0 || id >= count || soundnames[id][0] == '\0') {
        return nullptr;
    }
    return soundnames[id];
}

// The match is exact, case included, and the lowest id wins when two slots carry the same name.
int32_t VekFlightSound_FindId(const char* name)
{
    if (name == nullptr) {
        return -1;
    }
    int32_t count = VekFlightSoundLayout_Count(VekFlightSound_Layout());
    for (int32_t id = VEK_FLIGHT_SOUND_FIRST_EFFECT; id < count; ++id) {
        if (soundnames[id][0] != '\0' && std::strcmp(soundnames[id], name) == 0) {
            return id;
        }
    }
    return -1;
}

int32_t VekFlightSound_MissionVoiceId(int32_t slot)
{
    uint64_t layout = VekFlightSound_Layout();
    if (slot < 0 || slot >= VekFlightSoundLayout_Voices(layout)) {
        return -1;
    }
    return VekFlightSoundLayout_FirstVoice(layout) + slot;
}

void VekFlightSound_Release(int32_t id)
{
    if (id < 0 || id >= VEK_FLIGHT_SOUND_SLOTS) {
        return;
    }
    if (soundhandles[id] != nullptr) {
        // The engine reads a playing sound's data at each tick: stop it first.
        if (lolevel_OzGetParam((OzmelSoundId)id, OZMEL_PARAM_PLAYING) > 0) {
            lolevel_OzStopSound((OzmelSoundId)id);
        }
        s_memory->release(soundhandles[id]);
        soundhandles[id] = nullptr;
    }
    soundnames[id][0] = '\0';
}

// Puts entry n in slot first + n; end is exclusive and a limit of 0 means no cap. The result
// counts the entries walked, rejected ones included, so a bad entry does not shift the ids after
// it. When the file ends inside entry 5, the result is 5.
int32_t VekFlightSound_LoadBank(const char* path, int32_t first, int32_t end, int32_t limit)
{
    const FediskioStorageOps* io = fediskio_StorageOps();
    NimbraVfsFile* file = path != nullptr ? io->open(1, path, "rb") : nullptr;
    if (file == nullptr) {
        VekDiagnostics_Log(1, "fsfx: fopen(\"%s\") failed (SFX bank not loaded)\n", path != nullptr ? path : "");
        return 0;
    }
    uint8_t header[16];
    if (io->read(header, 16, 1, file) != 1) {
        io->close(file);
        return 0;
    }
    // The low 16 bits give the directory's size in bytes, at 16 per record: 1600 bytes make 100
    // entries.
    uint32_t directory_bytes = le32(header + 12) & 0xFFFF;
    int32_t count = (int32_t)(directory_bytes / 16);
    if (limit > 0 && count > limit) {
        count = limit;
    }
    // The whole directory is read, so the entries start right after it.
    uint8_t* directory = directory_bytes > 0 ? (uint8_t*)std::malloc(directory_bytes) : nullptr;
    if (directory_bytes > 0 && (directory == nullptr || io->read(directory, directory_bytes, 1, file) != 1)) {
        std::free(directory);
        io->close(file);
        return 0;
    }
    if (count > end - first) {
        count = end - first;
    }
    if (count < 0) {
        count = 0;
    }
    // Bytes still to pass over from the current file position. Each entry's data has 16 bytes in
    // front, and a rejected entry adds its length: after a 70000-byte entry 0, entry 1 seeks 16 +
    // 70000 + 16 = 70032.
    int64_t skip = 0;
    int32_t taken = 0;
    for (; taken < count; ++taken) {
        const uint8_t* record = directory + 16 * taken;
        int32_t id = first + taken;
        uint32_t length = le32(record + 12);
        skip += 16;
        blastflag = 1;
        if (id < 0 || id >= VEK_FLIGHT_SOUND_SLOTS) {
            skip += length;
            continue;
        }
        // Empties the slot before the checks below, so a rejected entry leaves it empty instead of
        // keeping the earlier sound.
        VekFlightSound_Release(id);
        if (length > VEK_FLIGHT_SOUND_MAX_ENTRY) {
            VekDiagnostics_Log(1, "fsfx: \"%s\" entry %d is %u bytes (at most 65535); sound %d not loaded\n", path,
                               taken, length, id);
            skip += length;
            continue;
        }
        uint8_t* data = (uint8_t*)s_memory->alloc(length > 0 ? length : 1);
        if (data == nullptr) {
            skip += length;
            continue;
        }
        if ((skip != 0 && io->seek(file, skip, 1) != 0) || (length > 0 && io->read(data, length, 1, file) != 1)) {
            s_memory->release(data);
            VekDiagnostics_Log(1, "fsfx: \"%s\" ends inside entry %d; sound %d not loaded\n", path, taken, id);
            break;
        }
        // The read has already consumed this entry, so a damaged one must not add its length to
        // the next seek.
        skip = 0;
        if (!VekFlightSound_DataIsWhole(data, length)) {
            s_memory->release(data);
            VekDiagnostics_Log(1, "fsfx: \"%s\" entry %d is damaged; sound %d not loaded\n", path, taken, id);
            continue;
        }
        soundhandles[id] = data;
        VekFlightSound_StoreName(id, path, (const char*)record + 4);
    }
    std::free(directory);
    io->close(file);
    return taken;
}

int32_t fsfx_loadsfx(const char* path)
{
    fsfx_freesfx();
    fsfx_seedrandom(math2_randomseed);
    int32_t limit = voiceenabled ? 0 : VEK_FLIGHT_SOUND_EFFECTS_ONLY;
    int32_t total = VekFlightSound_LoadBank(path, VEK_FLIGHT_SOUND_FIRST_EFFECT, VEK_FLIGHT_SOUND_MAIN_END, limit);
    int32_t first_voice = VekFlightSoundLayout_FirstVoice(VekFlightSound_Layout());
    // Stops short of the first mission voice id, which leaves those slots free for
    // fsfx_loadvoicerxa. No limit applies, so this bank loads with voice off too.
    total += VekFlightSound_LoadBank("RESOURCE\\SFXDOE.RXA", VEK_FLIGHT_SOUND_MAIN_END, first_voice, 0);
    return total;
}

int32_t fsfx_freesfx(void)
{
    // Must come before the slots and names are cleared below: these two sounds are stopped by
    // name, and the name is read from soundnames.
    if (VekFlightSoundLayout_Vek98(VekFlightSound_Layout())) {
        for (int32_t id : {VEK_FLIGHT_ENGINE_SOUND_IDLE, VEK_FLIGHT_ENGINE_SOUND_HEAVY}) {
            const char* name = VekFlightSound_Name(id);
            // Each stop ends one instance or one queued request; the bound keeps a stop
            // that changes nothing from looping.
            for (int n = 0; name != nullptr && n < 64 && FrontendSound_CountPlaying(name) > 0; ++n) {
                FrontendSound_StopSoundByName(name);
            }
        }
    }
    for (int32_t id = VEK_FLIGHT_SOUND_FIRST_EFFECT; id < VEK_FLIGHT_SOUND_SLOTS; ++id) {
        VekFlightSound_Release(id);
    }
    std::memset(soundnames, 0, sizeof(soundnames));
    return 0;
}

void fsfx_allocsfxbuffer(void) {}

// ---- Wave calls by id ----

int32_t VekFlightAudio_StartWave(const VekFlightWaveStart* request)
{
    // A result of 0 means the wave started and took its group, volume and pan. If one setting
    // fails the wave is stopped again, so -1 never leaves it running half set up.
    if (request == nullptr || oz == nullptr) {
        return -1;
    }
    int32_t mode;
    // An engine loop is accepted only when loop is set as well.
    if (request->engine_loop) {
        if (!request->loop) {
            return -1;
        }
        mode = 3;
    } else {
        mode = request->loop ? 1 : 0;
    }
    OzmelSoundId id = request->sound;
    if (ozmel_start_wave(oz, id, request->priority, mode) != 0) {
        return -1;
    }
    if (ozmel_set_param(oz, id, OZMEL_PARAM_GROUP, request->voice ? 2 : 1) != 0 ||
        ozmel_set_param(oz, id, OZMEL_PARAM_VOLUME, request->volume) != 0 ||
        ozmel_set_param(oz, id, OZMEL_PARAM_PAN, request->pan) != 0) {
        ozmel_stop_sound(oz, id);
        return -1;
    }
    return 0;
}

int32_t VekFlightAudio_StopWave(int32_t id)
{
    return oz != nullptr ? ozmel_stop_sound(oz, (uint16_t)id) : 0;
}

int32_t VekFlightAudio_GetPlayCount(int32_t id)
{
    return oz != nullptr ? ozmel_get_param(oz, (uint16_t)id, OZMEL_PARAM_PLAYING) : 0;
}

int32_t VekFlightAudio_GetVolume(int32_t id)
{
    return oz != nullptr ? ozmel_get_param(oz, (uint16_t)id, OZMEL_PARAM_VOLUME) : -1;
}

int32_t VekFlightAudio_GetPriority(int32_t id)
{
    return oz != nullptr ? ozmel_get_param(oz, (uint16_t)id, OZMEL_PARAM_PRIORITY) : -1;
}

int32_t VekFlightAudio_SetVolume(int32_t id, int32_t volume)
{
    // Keeps the low byte and does not clamp: 300 becomes 44. Without an engine the result is 0,
    // the same as for success.
    return oz != nullptr ? ozmel_set_param(oz, (uint16_t)id, OZMEL_PARAM_VOLUME, volume & 0xFF) : 0;
}

int32_t VekFlightAudio_SetPan(int32_t id, int32_t pan)
{
    return oz != nullptr ? ozmel_set_param(oz, (uint16_t)id, OZMEL_PARAM_PAN, pan & 0xFF) : 0;
}

int32_t VekFlightAudio_SetPriority(int32_t id, int32_t priority)
{
    return oz != nullptr ? ozmel_set_param(oz, (uint16_t)id, OZMEL_PARAM_PRIORITY, priority & 0xFF) : 0;
}

int32_t VekFlightAudio_SetFrequency(int32_t id, int32_t hz)
{
    if (oz == nullptr || hz < 0) {
        return 0;
    }
    return ozmel_set_param(oz, (uint16_t)id, OZMEL_PARAM_RATE, hz);
}
