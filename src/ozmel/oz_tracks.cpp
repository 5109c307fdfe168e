#include "ozmel/oz_tracks.h"

#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_wave_renderer.h"

#include <cstddef>
#include <cstring>

namespace {

// Walk results besides 0, -1 (end) and -3 (stream not loaded): the track was stopped
// or restarted by a command a marker ran, so the walk must not touch it again.
constexpr int k_walk_gone = -2;
// Blocks one walk may step over before it gives up: a repeated section without sound
// data would otherwise never reach one.
constexpr int k_walk_block_limit = 4096;

unsigned long id_text(OzmelSoundId sound)
{
    return (unsigned long)sound;
}

OzmelTrack* track_of(OzListLink* link)
{
    return reinterpret_cast<OzmelTrack*>(reinterpret_cast<char*>(link) - offsetof(OzmelTrack, link));
}

uint32_t le(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

bool voc_header(const uint8_t* p)
{
    return le(p, 4) == OZ_TAG_CREA && le(p + 20, 2) == 26 && le(p + 22, 2) == 0x010A;
}

int32_t group_volume(OzmelEngine* engine, int32_t group)
{
    return engine->groups.effective[group & (OZMEL_GROUP_COUNT - 1)];
}

void update_effective(OzmelEngine* engine, OzmelTrack* t)
{
    t->effective_volume = (t->volume + 1) * group_volume(engine, t->group) >> 7;
}

// Frees a track that never got going (its setup failed): no fades or triggers touched.
void free_quietly(OzmelEngine* engine, OzmelTrack* t)
{
    if (t->link.prev != nullptr || t->link.next != nullptr || engine->wave.playing == &t->link) {
        OzUtils_ListRemoveItem(engine, &engine->wave.playing, &t->link);
    }
    OzDispatch_Release(engine, t->dispatch);
    t->sound = 0;
}

bool gone(OzmelEngine* engine, const OzmelTrack* t, OzmelSoundId sound, int32_t starts)
{
    return !engine->initialised || t->sound != sound || t->starts != starts;
}

}  // namespace

// ---- Dispatcher ----

OzmelDispatch* OzDispatch_GetById(OzmelEngine* engine, int index)
{
    return index >= 0 && index < OZ_TRACK_COUNT ? &engine->wave.dispatch[index] : nullptr;
}

int OzDispatch_SetupSound(OzmelEngine* engine, OzmelDispatch* d, int32_t buffer_id)
{
    OzmelTrack* t = d->track;
    d->full_rate = 0;
    d->offset = 0;
    d->bytes_left = 0;
    d->repeat_start = 0;
    d->repeat_left = 0;
    d->stream = nullptr;
    d->buffer_id = 0;
    d->fade_buffer = nullptr;
    d->fade_held = 0;
    d->fade_skip = 0;
    d->fade_volume = 0;
    d->fade_slope = 0;
    d->loop_point = 0;
    d->block_rate = 0;
    d->rate_phase = 0;
    d->rate_step = 0;
    if (buffer_id != 0) {
        d->stream = OzStreamer_AllocSound(engine, t->sound, buffer_id, OZ_STREAM_MAX_READ);
        if (d->stream == nullptr) {
            return OZMEL_ERR_FAIL;
        }
        d->buffer_id = buffer_id;
        return OZMEL_OK;
    }
    int r = OzDispatch_SeekToNextChunk(engine, d);
    return r == 0 ? OZMEL_OK : r == k_walk_gone ? k_walk_gone : OZMEL_ERR_FAIL;
}

int OzDispatch_SeekToNextChunk(OzmelEngine* engine, OzmelDispatch* d)
{
    OzmelTrack* t = d->track;
    const OzmelSoundId sound = t->sound;
    const int32_t starts = t->starts;
    if (d->stream != nullptr) {
        // Streams are not loaded yet: the track waits for data that does not come.
        return -3;
    }
    bool looped_at_end = false;
    for (int blocks = 0; blocks < k_walk_block_limit; ++blocks) {
        const uint8_t* base = OzFiles_GetSoundPtr(engine, sound);
        if (base == nullptr) {
            OzDebug_LogMsg(engine, "ERR: null sound addr in SeekToNextChunk...");
            return OZMEL_ERR_FAIL;
        }
        const uint8_t* b = base + d->offset;
        const uint8_t type = b[0];
        if (type == 0) {
            if ((t->loop_mode & 1) != 0 && d->loop_point > 0 && !looped_at_end) {
                looped_at_end = true;
                d->offset = d->loop_point;
                continue;
            }
            return OZMEL_ERR_FAIL;
        }
        if (type >= 8) {
            if (!voc_header(b)) {
                OzDebug_LogMsg(engine, "ERR: Illegal chunk in sound %lu...", id_text(sound));
                return OZMEL_ERR_FAIL;
            }
            d->offset += 26;
            continue;
        }
        const int32_t length = (int32_t)le(b + 1, 3);
        switch (type) {
        case 1: {
            if ((t->loop_mode & 2) != 0 && d->loop_point > 0 && d->loop_point != d->offset) {
                d->offset = d->loop_point;
                continue;
            }
            int32_t bytes = length - 2;
            if (bytes < 1) {
                return OZMEL_ERR_FAIL;
            }
            if ((t->loop_mode & 1) != 0 && d->loop_point == 0) {
                d->loop_point = d->offset;
            }
            const int32_t time_constant = b[4];
            d->block_rate = 1000000 / (256 - time_constant);
            d->full_rate = time_constant > 196 ? 1 : 0;
            d->bytes_left = bytes;
            d->offset += 6;
            return 0;
        }
        case 4: {
            const int32_t marker = (int32_t)le(b + 4, 2);
            d->offset += 6;
            OzTriggers_ProcessMarker(engine, sound, marker);
            if (gone(engine, t, sound, starts)) {
                return k_walk_gone;
            }
            continue;
        }
        case 6:
            d->repeat_left = (int32_t)le(b + 4, 2);
            d->offset += 6;
            d->repeat_start = d->offset;
            continue;
        case 7:
            // The section after the repeat start plays its count more times (endless for
            // 0xFFFF); then the walk goes on past this block.
            if (d->repeat_start > 0 && d->repeat_left > 0) {
                if (d->repeat_left != OZ_REPEAT_ENDLESS) {
                    d->repeat_left -= 1;
                }
                d->offset = d->repeat_start;
            } else {
                d->repeat_start = 0;
                d->repeat_left = 0;
                d->offset += 4 + length;
            }
            continue;
        default:
            OzDebug_LogMsg(engine, "ERR: Illegal chunk in sound %lu...", id_text(sound));
            return OZMEL_ERR_FAIL;
        }
    }
    OzDebug_LogMsg(engine, "ERR: no sound data in sound %lu...", id_text(sound));
    return OZMEL_ERR_FAIL;
}

namespace {

// Playback at a set rate: one byte per output pair, the read offset moving by the rate
// step; mixed as full-rate data. 0, -1 end (after mixing what was taken) or gone.
int play_at_rate(OzmelEngine* engine, OzmelDispatch* d, const OzmelWaveFrame* frame, int16_t* mix)
{
    OzmelTrack* t = d->track;
    const OzmelSoundId sound = t->sound;
    uint8_t scratch[OZ_TRACK_FRAME_PAIRS * 2];
    int32_t taken = 0;
    int result = 0;
    while (taken < OZ_TRACK_FRAME_PAIRS) {
        if (d->bytes_left <= 0) {
            result = OzDispatch_SeekToNextChunk(engine, d);
            if (result != 0) {
                break;
            }
        }
        const uint8_t* base = OzFiles_GetSoundPtr(engine, sound);
        if (base == nullptr) {
            OzDebug_LogMsg(engine, "ERR: dispatch got NULL file addr...");
            result = OZMEL_ERR_FAIL;
            break;
        }
        scratch[taken++] = base[d->offset];
        uint64_t phase = (uint64_t)d->rate_phase + d->rate_step;
        uint64_t advance = phase >> 16;
        d->rate_phase = (uint32_t)(phase & 0xFFFF);
        while (advance > 0) {
            if (d->bytes_left <= 0) {
                result = OzDispatch_SeekToNextChunk(engine, d);
                if (result != 0) {
                    break;
                }
            }
            int32_t n = advance < (uint64_t)d->bytes_left ? (int32_t)advance : d->bytes_left;
            d->offset += n;
            d->bytes_left -= n;
            advance -= (uint64_t)n;
        }
        if (result != 0) {
            break;
        }
    }
    if (result == k_walk_gone) {
        return result;
    }
    if (result == -3) {
        result = 0;
    }
    OzMixer_audioProcessFrame(frame, mix, scratch, taken, 0, 1, t->effective_volume, t->pan);
    return result;
}

}  // namespace

bool OzDispatch_PlaySoundFrame(OzmelEngine* engine, OzmelDispatch* d, const OzmelWaveFrame* frame, int16_t* mix)
{
    OzmelTrack* t = d->track;
    const OzmelSoundId sound = t->sound;
    int result = 0;
    if (d->rate_step != 0 && d->stream == nullptr) {
        result = play_at_rate(engine, d, frame, mix);
    } else {
        int32_t position = 0;
        while (position < OZ_TRACK_FRAME_PAIRS) {
            if (d->bytes_left <= 0) {
                result = OzDispatch_SeekToNextChunk(engine, d);
                if (result != 0) {
                    break;
                }
            }
            const int32_t left = OZ_TRACK_FRAME_PAIRS - position;
            const int32_t need = d->full_rate ? left : (left + 1) / 2;
            const int32_t n = need < d->bytes_left ? need : d->bytes_left;
            const uint8_t* base = OzFiles_GetSoundPtr(engine, sound);
            if (base == nullptr) {
                OzDebug_LogMsg(engine, "ERR: dispatch got NULL file addr...");
                result = OZMEL_ERR_FAIL;
                break;
            }
            OzMixer_audioProcessFrame(frame, mix, base + d->offset, n, position, d->full_rate, t->effective_volume,
                                      t->pan);
            d->offset += n;
            d->bytes_left -= n;
            position += d->full_rate ? n : 2 * n;
        }
    }
    if (result == OZMEL_ERR_FAIL) {
        OzTracks_Clear(engine, t);
        return false;
    }
    return result != k_walk_gone;
}

void OzDispatch_Release(OzmelEngine* engine, OzmelDispatch* d)
{
    if (d->stream != nullptr) {
        OzStreamer_ClearSoundInStream(engine, d->stream);
        d->stream = nullptr;
    }
    d->fade_buffer = nullptr;
}

// ---- Tracks ----

int OzTracks_Init(OzmelEngine* engine)
{
    OzWaveState& w = engine->wave;
    OzDebug_LogMsg(engine, "TRACKS module...");
    int32_t count = engine->config.waveMixCount;
    if (count < 1 || count > OZ_TRACK_COUNT) {
        OzDebug_LogMsg(engine, "TR: waveMixCount out of range, defaulting to 4...");
        count = OZ_TRACK_DEFAULT_MIX;
    }
    w.mix_count = count;
    w.pause_state = 0;
    w.lock_count = 0;
    w.playing = nullptr;
    std::memset(w.tracks, 0, sizeof(w.tracks));
    std::memset(w.dispatch, 0, sizeof(w.dispatch));
    for (int i = 0; i < OZ_TRACK_COUNT; ++i) {
        w.tracks[i].dispatch = &w.dispatch[i];
        w.dispatch[i].track = &w.tracks[i];
    }
    if (OzWaveRenderer_Init(engine) != 0 || OzMixer_Init(engine) != 0 || OzStreamer_Init(engine) != 0) {
        return OZMEL_ERR_FAIL;
    }
    return OZMEL_OK;
}

int OzTracks_Deinit(OzmelEngine* engine)
{
    OzTracks_StopAllSounds(engine);
    OzStreamer_Deinit(engine);
    OzMixer_Deinit(engine);
    return OzWaveRenderer_Deinit(engine);
}

int OzTracks_Pause(OzmelEngine* engine)
{
    engine->wave.pause_state = 1;
    return 0;
}

int OzTracks_Resume(OzmelEngine* engine)
{
    engine->wave.pause_state = 0;
    return 0;
}

void OzTracks_Update(OzmelEngine* engine)
{
    OzWaveState& w = engine->wave;
    if (w.pause_state == 1) {
        w.pause_state = 2;
        return;
    }
    int16_t* mix = nullptr;
    OzmelWaveFrame* frame = OzWaveRenderer_AcquireProduceFrame(engine, &mix);
    if (frame == nullptr) {
        return;
    }
    OzMixer_prepareDigitalOutput(mix);
    if (w.pause_state == 0) {
        // The tracks that play now; a command run at a marker may stop or start tracks,
        // so each plays only while it still holds the sound it had.
        OzmelTrack* tracks[OZ_TRACK_COUNT];
        OzmelSoundId sounds[OZ_TRACK_COUNT];
        int n = 0;
        for (OzListLink* l = w.playing; l != nullptr && n < OZ_TRACK_COUNT; l = l->next) {
            tracks[n] = track_of(l);
            sounds[n] = tracks[n]->sound;
            ++n;
        }
        for (int i = 0; i < n; ++i) {
            if (!engine->initialised) {
                return;
            }
            if (tracks[i]->sound == sounds[i] && sounds[i] != 0) {
                OzDispatch_PlaySoundFrame(engine, tracks[i]->dispatch, frame, mix);
            }
        }
        if (!engine->initialised) {
            return;
        }
    }
    OzMixer_audioWriteToDriver(engine, frame, mix);
}

OzmelTrack* OzTracks_GetFreeTrack(OzmelEngine* engine, int32_t priority)
{
    OzWaveState& w = engine->wave;
    for (int i = 0; i < w.mix_count; ++i) {
        if (w.tracks[i].sound == 0) {
            return &w.tracks[i];
        }
    }
    OzDebug_LogMsg(engine, "ERR: no spare tracks, will try to preempt...");
    OzmelTrack* lowest = nullptr;
    for (OzListLink* l = w.playing; l != nullptr; l = l->next) {
        OzmelTrack* t = track_of(l);
        if (lowest == nullptr || t->priority <= lowest->priority) {
            lowest = t;
        }
    }
    if (lowest == nullptr || priority < lowest->priority) {
        return nullptr;
    }
    OzTracks_Clear(engine, lowest);
    return lowest->sound == 0 ? lowest : nullptr;
}

int OzTracks_StartSound(OzmelEngine* engine, OzmelSoundId sound, int32_t priority, int32_t buffer_id,
                        int32_t loop_mode)
{
    OzWaveState& w = engine->wave;
    priority = OzUtils_Clamp(priority, 0, 127);
    OzmelTrack* t = OzTracks_GetFreeTrack(engine, priority);
    if (t == nullptr) {
        return OZMEL_ERR_FULL;
    }
    t->sound = sound;
    t->last_marker = 0;
    t->group = 0;
    t->priority = priority;
    t->volume = 127;
    t->effective_volume = group_volume(engine, 0);
    t->pan = 64;
    t->detune = 0;
    t->transpose = 0;
    t->pitch = 0;
    t->user_value = 0;
    t->starts += 1;
    t->loop_mode = loop_mode;
    t->playback_rate = 0;
    // On the list before the walk: a marker before the first data block may run a
    // command that stops the sound again.
    OzUtils_ListAddItem(engine, &w.playing, &t->link);
    int r = OzDispatch_SetupSound(engine, t->dispatch, buffer_id);
    if (r != OZMEL_OK) {
        if (r != k_walk_gone) {
            free_quietly(engine, t);
        }
        return OZMEL_ERR_FAIL;
    }
    return OZMEL_OK;
}

void OzTracks_Clear(OzmelEngine* engine, OzmelTrack* t)
{
    if (t == nullptr || t->sound == 0) {
        return;
    }
    const OzmelSoundId sound = t->sound;
    OzUtils_ListRemoveItem(engine, &engine->wave.playing, &t->link);
    OzDispatch_Release(engine, t->dispatch);
    t->sound = 0;
    OzFades_DisableForSound(engine, sound, -1);
    OzTriggers_Clear(engine, sound, -1, -1);
}

int OzTracks_StopSoundById(OzmelEngine* engine, OzmelSoundId sound)
{
    OzWaveState& w = engine->wave;
    int stopped = 0;
    for (int i = 0; i < OZ_TRACK_COUNT; ++i) {
        if (sound != 0 && w.tracks[i].sound == sound) {
            OzTracks_Clear(engine, &w.tracks[i]);
            ++stopped;
        }
    }
    return stopped > 0 ? OZMEL_OK : OZMEL_ERR_FAIL;
}

int OzTracks_StopAllSounds(OzmelEngine* engine)
{
    OzWaveState& w = engine->wave;
    for (int i = 0; i < OZ_TRACK_COUNT; ++i) {
        OzTracks_Clear(engine, &w.tracks[i]);
    }
    return OZMEL_OK;
}

OzmelSoundId OzTracks_GetNextSound(OzmelEngine* engine, OzmelSoundId after)
{
    OzmelSoundId best = 0;
    for (const OzmelTrack& t : engine->wave.tracks) {
        if (t.sound != 0 && t.sound > after && (best == 0 || t.sound < best)) {
            best = t.sound;
        }
    }
    return best;
}

int OzTracks_SetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t value)
{
    OzWaveState& w = engine->wave;
    bool found = false;
    for (const OzmelTrack& t : w.tracks) {
        found = found || (sound != 0 && t.sound == sound);
    }
    if (!found) {
        return OZMEL_ERR_NO_SOUND;
    }
    auto in = [&](int32_t low, int32_t high) { return value >= low && value <= high; };
    switch (param) {
    case OZMEL_PARAM_GROUP:
        if (!in(0, OZMEL_GROUP_COUNT - 1)) return OZMEL_ERR_BAD_ARG;
        break;
    case OZMEL_PARAM_PRIORITY:
    case OZMEL_PARAM_VOLUME:
    case OZMEL_PARAM_PAN:
        if (!in(0, 127)) return OZMEL_ERR_BAD_ARG;
        break;
    case OZMEL_PARAM_DETUNE:
        if (!in(-9216, 9216)) return OZMEL_ERR_BAD_ARG;
        break;
    case OZMEL_PARAM_TRANSPOSE:
        if (!in(-12, 12)) return OZMEL_ERR_BAD_ARG;
        break;
    case OZMEL_PARAM_RATE:
    case OZMEL_PARAM_USER:
        break;
    default:
        OzDebug_LogMsg(engine, "ERR: TrSetParam() couldn't set param %lu...", (unsigned long)(uint32_t)param);
        return OZMEL_ERR_BAD_ARG;
    }
    uint64_t step = 0;
    if (param == OZMEL_PARAM_RATE && value != 0) {
        if (value < 0) {
            return OZMEL_ERR_BAD_ARG;
        }
        step = ((uint64_t)value << 16) / (uint64_t)engine->wave_renderer.wave_rate;
        if (step < 1 || step > 0xFFFFFFFFull) {
            return OZMEL_ERR_BAD_ARG;
        }
    }
    int result = OZMEL_OK;
    for (OzmelTrack& t : w.tracks) {
        if (sound == 0 || t.sound != sound) {
            continue;
        }
        switch (param) {
        case OZMEL_PARAM_GROUP:
            t.group = value;
            update_effective(engine, &t);
            break;
        case OZMEL_PARAM_PRIORITY:
            t.priority = value;
            break;
        case OZMEL_PARAM_VOLUME:
            t.volume = value;
            update_effective(engine, &t);
            break;
        case OZMEL_PARAM_PAN:
            t.pan = value;
            break;
        case OZMEL_PARAM_RATE:
            if (t.dispatch->stream != nullptr) {
                result = OZMEL_ERR_BAD_ARG;
                break;
            }
            t.playback_rate = value;
            t.dispatch->rate_step = (uint32_t)step;
            t.dispatch->rate_phase = 0;
            break;
        case OZMEL_PARAM_DETUNE:
            t.detune = value;
            t.pitch = t.detune + t.transpose * 256;
            break;
        case OZMEL_PARAM_TRANSPOSE:
            t.transpose = value == 0 ? 0 : OzUtils_WrapSemitones(t.transpose + value, -12, 12);
            t.pitch = t.detune + t.transpose * 256;
            break;
        default:
            t.user_value = value;
            break;
        }
    }
    return result;
}

int OzTracks_GetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param)
{
    const OzmelTrack* first = nullptr;
    int count = 0;
    for (const OzmelTrack& t : engine->wave.tracks) {
        if (sound != 0 && t.sound == sound) {
            first = first == nullptr ? &t : first;
            ++count;
        }
    }
    if (param == OZMEL_PARAM_PLAYING) {
        return count;
    }
    if (first == nullptr) {
        return OZMEL_ERR_NO_SOUND;
    }
    switch (param) {
    case OZMEL_PARAM_KIND:
    case OZMEL_PARAM_PENDING:
        return OZMEL_ERR_FAIL;
    case OZMEL_PARAM_MARKER:
        return first->last_marker;
    case OZMEL_PARAM_GROUP:
        return first->group;
    case OZMEL_PARAM_PRIORITY:
        return first->priority;
    case OZMEL_PARAM_VOLUME:
        return first->volume;
    case OZMEL_PARAM_PAN:
        return first->pan;
    case OZMEL_PARAM_RATE:
        return first->playback_rate != 0 ? first->playback_rate : first->dispatch->block_rate;
    case OZMEL_PARAM_DETUNE:
        return first->detune;
    case OZMEL_PARAM_TRANSPOSE:
        return first->transpose;
    case OZMEL_PARAM_USER:
        return first->user_value;
    case OZMEL_PARAM_STREAMED:
        return first->dispatch->stream != nullptr ? 1 : 0;
    default:
        return OZMEL_ERR_BAD_ARG;
    }
}

int OzTracks_GetWaveMixCount(OzmelEngine* engine)
{
    return engine->wave.mix_count;
}

void OzTracks_ApplyGroupVol(OzmelEngine* engine)
{
    for (OzmelTrack& t : engine->wave.tracks) {
        if (t.sound != 0) {
            update_effective(engine, &t);
        }
    }
}

int OzTracks_GetSaveSize(void)
{
    return (int)(sizeof(OzmelDispatch) * OZ_TRACK_COUNT + sizeof(OzmelTrack) * OZ_TRACK_COUNT);
}

int OzTracks_Save(OzmelEngine* engine, void* buffer, int32_t size)
{
    if (buffer == nullptr || size < OzTracks_GetSaveSize()) {
        return OZMEL_ERR_BAD_ARG;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    std::memcpy(out, engine->wave.dispatch, sizeof(engine->wave.dispatch));
    std::memcpy(out + sizeof(engine->wave.dispatch), engine->wave.tracks, sizeof(engine->wave.tracks));
    return OzTracks_GetSaveSize();
}

int OzTracks_Restore(OzmelEngine* engine, const void* buffer, int32_t size)
{
    if (buffer == nullptr || size < OzTracks_GetSaveSize()) {
        return OZMEL_ERR_BAD_ARG;
    }
    OzWaveState& w = engine->wave;
    for (OzmelDispatch& d : w.dispatch) {
        OzDispatch_Release(engine, &d);
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    std::memcpy(w.dispatch, in, sizeof(w.dispatch));
    std::memcpy(w.tracks, in + sizeof(w.dispatch), sizeof(w.tracks));
    w.playing = nullptr;
    for (int i = OZ_TRACK_COUNT - 1; i >= 0; --i) {
        OzmelTrack& t = w.tracks[i];
        OzmelDispatch& d = w.dispatch[i];
        t.dispatch = &d;
        d.track = &t;
        t.link.prev = nullptr;
        t.link.next = nullptr;
        d.fade_buffer = nullptr;
        d.fade_held = 0;
        d.fade_skip = 0;
        const bool streamed = d.stream != nullptr;
        d.stream = nullptr;
        if (t.sound == 0 || i >= w.mix_count) {
            t.sound = 0;
            continue;
        }
        if (streamed) {
            d.stream = OzStreamer_AllocSound(engine, t.sound, d.buffer_id, OZ_STREAM_MAX_READ);
            if (d.stream == nullptr) {
                OzDebug_LogMsg(engine, "ERR: unable to start stream during restore...");
                t.sound = 0;
                continue;
            }
        }
        OzUtils_ListAddItem(engine, &w.playing, &t.link);
    }
    return OzTracks_GetSaveSize();
}
