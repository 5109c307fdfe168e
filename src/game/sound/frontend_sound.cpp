/*
 * Keeps a priority-ordered queue of sound requests by name and hands it to the flight audio when
 * flushed. Names are turned into ids through VekFlightSound_FindId. The calls that change, read,
 * stop or count a sound look at playing instances first and turn to the queue when there are none.
 * The functions ending in _vek98 map engine-style ids and parameters onto these calls. The queue
 * is a plain array in which entries 0 to pending_sound_count - 1 are in use.
 */
#include "game/sound/frontend_sound.h"

#include "game/sound/vek_flight_sound.h"
#include "ozmel/ozmel.h"

#include <cstdio>
#include <cstring>

FrontendSoundRequest pending_sounds[FRONTEND_SOUND_QUEUE];
int32_t pending_sound_count;

namespace {

// The cast turns a negative value into a large one, so a single comparison checks both ends of 0
// to 127.
bool in_range(int32_t value) { return (uint32_t)value < 128; }

bool playing(int32_t id) { return VekFlightAudio_GetPlayCount(id) > 0; }

// The first queued request of the name, or null.
FrontendSoundRequest* first_queued(const char* name)
{
    for (int32_t i = 0; i < pending_sound_count; ++i) {
        if (std::strcmp(pending_sounds[i].name, name) == 0) {
            return &pending_sounds[i];
        }
    }
    return nullptr;
}

// Closes the gap by shifting, which keeps the order of the rest, and zeroes the freed last entry.
// The index must be below pending_sound_count.
void remove_at(int32_t index)
{
    for (int32_t i = index; i + 1 < pending_sound_count; ++i) {
        pending_sounds[i] = pending_sounds[i + 1];
    }
    --pending_sound_count;
    std::memset(&pending_sounds[pending_sound_count], 0, sizeof(pending_sounds[0]));
}

enum Field { VOLUME, PAN, PRIORITY };

// Changes the playing sound if there is one, else the first queued request of that name. Returns 1
// when a change was made and 0 for an unknown name, a value outside 0 to 127, or a sound neither
// playing nor queued.
int32_t set_field(const char* name, int32_t value, Field field)
{
    int32_t id = VekFlightSound_FindId(name);
    if (id < 0 || !in_range(value)) {
        return 0;
    }
    if (playing(id)) {
        int32_t result = field == VOLUME ? VekFlightAudio_SetVolume(id, value)
                         : field == PAN  ? VekFlightAudio_SetPan(id, value)
                                         : VekFlightAudio_SetPriority(id, value);
        // The audio calls report success as 0, while the functions here report it as 1.
        return result == 0 ? 1 : 0;
    }
    FrontendSoundRequest* request = first_queued(name);
    if (request == nullptr) {
        return 0;
    }
    (field == VOLUME ? request->volume : field == PAN ? request->pan : request->priority) = value;
    return 1;
}

int32_t get_field(const char* name, Field field)
{
    int32_t id = VekFlightSound_FindId(name);
    if (id < 0) {
        return -1;
    }
    if (playing(id)) {
        int32_t value = field == VOLUME ? VekFlightAudio_GetVolume(id) : VekFlightAudio_GetPriority(id);
        // A negative answer is not passed on; the lookup goes on to the queue, and -1 comes back
        // only if nothing is queued either.
        if (value >= 0) {
            return value;
        }
    }
    const FrontendSoundRequest* request = first_queued(name);
    if (request == nullptr) {
        return -1;
    }
    return field == VOLUME ? request->volume : request->priority;
}

}  // namespace

int32_t FrontendSound_QueueSound(const char* name, int32_t flag, int32_t loop, int32_t priority, int32_t volume,
                                 int32_t pan, int32_t voice)
{
    if (VekFlightSound_FindId(name) < 0 || pending_sound_count >= FRONTEND_SOUND_QUEUE || !in_range(volume) ||
        !in_range(pan) || !in_range(priority)) {
        return 0;
    }
    int32_t at = pending_sound_count;
    // Lower priorities move up one place to make room. The comparison is strict, so equal
    // priorities keep their order of arrival: with 90, 50, 50 queued, a new 50 goes last and a new
    // 60 goes to index 1.
    while (at > 0 && pending_sounds[at - 1].priority < priority) {
        pending_sounds[at] = pending_sounds[at - 1];
        --at;
    }
    FrontendSoundRequest& r = pending_sounds[at];
    std::memset(&r, 0, sizeof(r));
    // A name too long for the field is cut, and the result is still terminated.
    std::snprintf(r.name, sizeof(r.name), "%s", name);
    r.volume = volume;
    r.pan = pan;
    r.loop = loop;
    r.flag = flag;
    r.priority = priority;
    r.voice = voice;
    ++pending_sound_count;
    return 1;
}

int32_t FrontendSound_FlushQueuedSounds(void)
{
    while (pending_sound_count > 0) {
        // The request is copied and removed before it is looked up, so the queue shrinks on each
        // pass and an unknown name cannot hold up the loop.
        FrontendSoundRequest r = pending_sounds[0];
        remove_at(0);
        int32_t id = VekFlightSound_FindId(r.name);
        if (id < 0) {
            continue;
        }
        VekFlightWaveStart start = {};
        start.sound = (uint16_t)id;
        // Queueing and set_field both hold priority, volume and pan to 0 to 127, so they fit in a
        // byte.
        start.priority = (uint8_t)r.priority;
        start.volume = (uint8_t)r.volume;
        start.pan = (uint8_t)r.pan;
        start.loop = r.loop ? 1 : 0;
        // Only the idle engine sound gets the engine loop, and only when a loop was asked for.
        start.engine_loop = r.loop && id == VEK_FLIGHT_ENGINE_SOUND_IDLE ? 1 : 0;
        start.voice = r.voice ? 1 : 0;
        VekFlightAudio_StartWave(&start);
    }
    return 0;
}

int32_t FrontendSound_StopSoundByName(const char* name)
{
    int32_t id = VekFlightSound_FindId(name);
    if (id < 0) {
        return 0;
    }
    // A playing sound is stopped and its queued requests stay; with none playing, just the first
    // queued request of the name is removed.
    if (playing(id)) {
        return VekFlightAudio_StopWave(id) == 0 ? 1 : 0;
    }
    for (int32_t i = 0; i < pending_sound_count; ++i) {
        if (std::strcmp(pending_sounds[i].name, name) == 0) {
            remove_at(i);
            return 1;
        }
    }
    return 0;
}

int32_t FrontendSound_SetVolume(const char* name, int32_t volume) { return set_field(name, volume, VOLUME); }
int32_t FrontendSound_SetPan(const char* name, int32_t pan) { return set_field(name, pan, PAN); }
int32_t FrontendSound_SetPriority(const char* name, int32_t priority) { return set_field(name, priority, PRIORITY); }

int32_t FrontendSound_SetFrequency(const char* name, int32_t hz)
{
    int32_t id = VekFlightSound_FindId(name);
    // Requests carry no frequency, so this works on a playing sound only and returns 0 for one
    // still queued.
    if (id < 0 || hz < 0 || !playing(id)) {
        return 0;
    }
    return VekFlightAudio_SetFrequency(id, hz) == 0 ? 1 : 0;
}

int32_t FrontendSound_GetVolume(const char* name) { return get_field(name, VOLUME); }
int32_t FrontendSound_GetPriority(const char* name) { return get_field(name, PRIORITY); }

int32_t FrontendSound_CountPlaying(const char* name)
{
    int32_t id = VekFlightSound_FindId(name);
    if (id < 0) {
        return 0;
    }
    // Playing and queued numbers are not added together: two playing and one queued give 2, and
    // the queue is counted only when none play.
    int32_t count = VekFlightAudio_GetPlayCount(id);
    if (count > 0) {
        return count;
    }
    int32_t queued = 0;
    for (int32_t i = 0; i < pending_sound_count; ++i) {
        if (std::strcmp(pending_sounds[i].name, name) == 0) {
            ++queued;
        }
    }
    return queued;
}

int32_t lolevel_OzGetParam_vek98(int32_t id, int32_t parameter)
{
    // An id outside 4 to 130 is treated like one without a name: it counts as 0 playing, and any
    // other parameter gives -1.
    const char* name = id >= 4 && id <= 130 ? VekFlightSound_Name(id) : nullptr;
    if (name == nullptr) {
        return parameter == OZMEL_PARAM_PLAYING ? 0 : -1;
    }
    if (parameter == OZMEL_PARAM_PLAYING) {
        return FrontendSound_CountPlaying(name);
    }
    if (parameter == OZMEL_PARAM_PRIORITY) {
        return FrontendSound_GetPriority(name);
    }
    return -1;
}

int32_t lolevel_OzStopSound_vek98(int32_t id)
{
    const char* name = VekFlightSound_Name(id);
    return name != nullptr ? FrontendSound_StopSoundByName(name) : 0;
}

int32_t lolevel_OzSetParamByName_vek98(const char* name, int32_t parameter, int32_t value)
{
    // The result is that of the setter called, 1 or 0; a parameter not listed here changes nothing
    // and gives 0.
    switch (parameter) {
    case OZMEL_PARAM_PRIORITY:
        return FrontendSound_SetPriority(name, value);
    case OZMEL_PARAM_VOLUME:
        return FrontendSound_SetVolume(name, value);
    case OZMEL_PARAM_PAN:
        return FrontendSound_SetPan(name, value);
    case OZMEL_PARAM_RATE:
        return FrontendSound_SetFrequency(name, value);
    default:
        return 0;
    }
}

// Empties the queue without starting its requests; sounds already playing are not touched.
void FrontendSound_Reset(void)
{
    std::memset(pending_sounds, 0, sizeof(pending_sounds));
    pending_sound_count = 0;
}
