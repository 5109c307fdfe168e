/*
 * Mixes playing voices and streams into 16-bit stereo chunks and keeps the clip, voice and stream
 * slots that handles resolve to. NimbraAudioMix_Render cuts a request into chunks; in a chunk
 * voices and then streams add into one float buffer, which is scaled, clamped and converted before
 * frames_mixed moves on. That counter, less the device buffer, tells which frames have been heard,
 * and so when a finished voice may be reclaimed. Nothing here locks or reads a clock: callers
 * serialise access to the mix and pass the time in. NimbraAudioMix_Start must come first and
 * NimbraAudioMix_Stop last.
 */
#include "platform/nimbra_audio_mix.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A voice generation has to fit the 48 bits above the slot index, since the handle is built with a
// shift by 16.
constexpr uint64_t kGeneration48Max = (uint64_t(1) << 48) - 1;
constexpr double kSpeedOfSound = 343.0;
// cos(45 degrees), the gain per side that equal-power panning gives a centred source, so a 3D
// voice without a listener matches one heard dead ahead.
constexpr float kCentreGain = 0.70710677f;
// Vectors shorter than this are not normalised, which avoids dividing by a length of zero or
// nearly zero.
constexpr double kTiny = 0.000001;

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A caller that has no use for the reason passes a null why; the text is a literal, so nobody has
// to free it.
void say(const char** why, const char* text)
{
    if (why) *why = text;
}

// Frees the buffers of clips released while mixing. Every entry point outside the
// mixing path calls it, so the garbage never outgrows its array.
void collect_garbage(NimbraAudioMix* mix)
{
    for (int32_t i = 0; i < mix->garbage_count; ++i) free(mix->garbage[i]);
    mix->garbage_count = 0;
}

// Skips 0 when wrapping (65535 is followed by 1): slot 0 with generation 0 would give the handle
// 0, which means "none".
uint16_t next_generation16(uint16_t g) { return g == 65535 ? 1 : (uint16_t)(g + 1); }
uint64_t next_generation48(uint64_t g) { return g >= kGeneration48Max ? 1 : g + 1; }

// Resolves a handle to its slot: 0x00030005 is slot 5 and matches only while that slot is in use
// with generation 3. A clip waiting for destruction is still found, because its voices go on
// reading it; callers that must refuse such a clip test destroy_pending themselves. Returns null
// on an uninitialised mix.
NimbraAudioMixClip* find_clip(NimbraAudioMix* mix, NimbraAudioHandle h)
{
    if (!mix->initialised || h == 0) return nullptr;
    uint32_t slot = h & 0xFFFFu;
    if (slot >= NIMBRA_AUDIO_MAX_CLIPS) return nullptr;
    NimbraAudioMixClip* c = &mix->clips[slot];
    if (!c->in_use || c->generation != (uint16_t)(h >> 16)) return nullptr;
    return c;
}

NimbraAudioMixVoice* find_voice(NimbraAudioMix* mix, NimbraAudioVoiceHandle h)
{
    if (!mix->initialised || h == 0) return nullptr;
    uint64_t slot = h & 0xFFFFu;
    if (slot >= NIMBRA_AUDIO_MAX_VOICES) return nullptr;
    NimbraAudioMixVoice* v = &mix->voices[slot];
    // The voice generation takes the full upper 48 bits of the handle, so it is compared without
    // the 16-bit cut used for clips and streams.
    if (!v->active || v->generation != (h >> 16)) return nullptr;
    return v;
}

NimbraAudioMixStream* find_stream(NimbraAudioMix* mix, NimbraAudioHandle h)
{
    if (!mix->initialised || h == 0) return nullptr;
    uint32_t slot = h & 0xFFFFu;
    if (slot >= NIMBRA_AUDIO_MAX_STREAMS) return nullptr;
    NimbraAudioMixStream* s = &mix->streams[slot];
    if (!s->active || s->generation != (uint16_t)(h >> 16)) return nullptr;
    return s;
}

// Empties a clip slot and moves its generation on, so handles still held by callers stop matching.
// With defer_free the sample buffer goes to the garbage list instead of to free(), which keeps the
// heap out of the mixing path; if the list is full the buffer is freed on the spot rather than
// leaked.
void free_clip_slot(NimbraAudioMix* mix, NimbraAudioMixClip* c, bool defer_free)
{
    if (defer_free && mix->garbage_count < NIMBRA_AUDIO_MAX_CLIPS) {
        mix->garbage[mix->garbage_count++] = c->samples;
    } else {
        free(c->samples);
    }
    // Taken before the memset, which wipes the generation along with everything else.
    uint16_t g = next_generation16(c->generation);
    memset(c, 0, sizeof(*c));
    c->generation = g;
}

// Lets go of a voice: the clip loses a reference (and is freed when it was waiting
// for its last voice), the slot is cleared and its generation moves on.
void release_voice(NimbraAudioMix* mix, NimbraAudioMixVoice* v, bool in_mixer)
{
    // The clip is looked up by handle, not by a stored pointer, so a voice whose clip has gone
    // simply has no reference to give back.
    NimbraAudioMixClip* c = find_clip(mix, v->clip);
    if (c) {
        if (c->voice_refs > 0) --c->voice_refs;
        // With two voices on a clip pending destruction, the first release leaves voice_refs at 1
        // and the samples in place; the second brings it to 0 and frees them.
        if (c->destroy_pending && c->voice_refs == 0) free_clip_slot(mix, c, in_mixer);
    }
    uint64_t g = next_generation48(v->generation);
    memset(v, 0, sizeof(*v));
    v->generation = g;
}

// finished alone is not enough: the last frames may still sit in the device buffer. device_frame
// is the output frame just past the voice's last contribution, so the slot may go once the audible
// position has reached it.
bool reclaimable(const NimbraAudioMixVoice* v, uint64_t audible)
{
    return v->active && v->finished && v->device_frame <= audible;
}

// Every call that looks at a voice first lets it go when its last frame was heard.
NimbraAudioMixVoice* look_at_voice(NimbraAudioMix* mix, NimbraAudioVoiceHandle h)
{
    NimbraAudioMixVoice* v = find_voice(mix, h);
    if (v && reclaimable(v, NimbraAudioMix_AudibleFrame(mix))) {
        release_voice(mix, v, false);
        return nullptr;
    }
    return v;
}

// Works out the left and right gain and the number of clip frames to advance per output frame.
// Nothing is cached: the mixer asks once per voice and chunk, so changes to gain, pan, position or
// listener are heard from the next chunk on.
void voice_params(const NimbraAudioMix* mix, const NimbraAudioMixVoice* v, const NimbraAudioMixClip* c, float* lg,
                  float* rg, double* step)
{
    // Rate conversion and pitch share one factor: a 24000 Hz clip at pitch 1 advances 0.5 frames
    // per output frame, at pitch 2 a whole one.
    double st = (double)c->sample_rate / NIMBRA_AUDIO_RATE * v->pitch;
    if (!v->is_3d) {
        // The side panned toward stays at full gain while the other fades: pan 0.5 gives 0.5 left
        // and 1 right, pan 0 gives 1 on both. The setter takes any finite pan, so the range is
        // enforced here.
        float p = clampf(v->pan, -1.0f, 1.0f);
        *lg = v->gain * std::fmin(1.0f, 1.0f - p);
        *rg = v->gain * std::fmin(1.0f, 1.0f + p);
        *step = st;
        return;
    }
    // Until a listener is set there is no direction or distance to work from, so the voice is
    // heard centred, with no attenuation and no Doppler shift.
    if (!mix->listener_set) {
        *lg = *rg = v->gain * kCentreGain;
        *step = st;
        return;
    }
    // Worked in double: any finite placement, however far, gives finite gains.
    const NimbraAudioListener& l = mix->listener;
    double d[3] = {(double)v->position_3d[0] - l.position[0], (double)v->position_3d[1] - l.position[1],
                   (double)v->position_3d[2] - l.position[2]};
    double distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    double dir[3] = {d[0], d[1], d[2]};
    // A source practically on top of the listener keeps its near-zero direction, which puts it in
    // the centre and leaves the Doppler terms near zero.
    if (distance > kTiny)
        for (double& x : dir) x /= distance;

    // m must be positive, as it is both the numerator and the floor of the denominator below.
    double m = v->min_distance > 0.0f ? v->min_distance : 1.0;
    double s = distance * mix->distance_factor;
    // The cap applies to the scaled distance, so a source beyond max_distance stops getting
    // quieter but does not fall silent.
    if (v->max_distance > 0.0f && s > v->max_distance) s = v->max_distance;
    // Inverse distance law: with m = 1 and a rolloff of 1, a scaled distance of 10 gives 1 / (1 +
    // 9) = 0.1; with a rolloff of 2 it gives 1 / 19. A rolloff of 0 gives 1 at any distance. The
    // rolloff is not negative, so the denominator is at least m.
    double a = s <= m ? 1.0 : m / (m + mix->rolloff_factor * (s - m));

    // Leaves a vector of almost no length as it is. If front and up are parallel, their cross
    // product stays near zero and the pan below comes out at the centre.
    auto normalise = [](double* x) {
        double len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        if (len > kTiny)
            for (int i = 0; i < 3; ++i) x[i] /= len;
    };
    double f[3] = {l.front[0], l.front[1], l.front[2]};
    double u[3] = {l.up[0], l.up[1], l.up[2]};
    normalise(f);
    normalise(u);
    // Right is front x up. It is normalised again because front and up need not be perpendicular,
    // and a shorter vector would narrow the panning.
    double r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    normalise(r);
    // Projection of the direction on the right vector: -1 is fully left, 1 fully right. A source
    // ahead and one behind both give 0 and pan alike.
    double p = r[0] * dir[0] + r[1] * dir[1] + r[2] * dir[2];
    // Rounding can push the product of two unit vectors slightly past 1, which would turn the
    // angle beyond the quarter circle and make one gain negative.
    p = p < -1.0 ? -1.0 : (p > 1.0 ? 1.0 : p);

    // Equal-power panning: the sum of the squared gains is the same at every angle.
    double angle = (p + 1.0) * M_PI / 4.0;
    *lg = (float)(v->gain * a * std::cos(angle));
    *rg = (float)(v->gain * a * std::sin(angle));

    if (mix->doppler_factor > 0.0f) {
        // Unit vector from the source to the listener.
        double to_listener[3] = {-dir[0], -dir[1], -dir[2]};
        // Brings velocities to the same scale as distances and applies the Doppler strength, so
        // the results can be compared with kSpeedOfSound.
        double scale = (double)mix->distance_factor * mix->doppler_factor;
        // Positive when the source moves toward the listener, which shrinks the divisor below and
        // raises the pitch.
        double vs = (v->velocity_3d[0] * to_listener[0] + v->velocity_3d[1] * to_listener[1] +
                     v->velocity_3d[2] * to_listener[2]) *
                    scale;
        // Measured along the same source-to-listener direction, so a positive value means the
        // listener is moving away and lowers the pitch.
        double vl = (l.velocity[0] * to_listener[0] + l.velocity[1] * to_listener[1] +
                     l.velocity[2] * to_listener[2]) *
                    scale;
        // At or past the speed of sound there is no meaningful shift.
        if (!(kSpeedOfSound - vs <= 1.0 || kSpeedOfSound - vl <= 1.0)) {
            // A source approaching a still listener at a scaled speed of 34.3 gives 343 / 308.7,
            // about 1.11. The limits below keep the shift within one octave either way.
            double ratio = (kSpeedOfSound - vl) / (kSpeedOfSound - vs);
            if (ratio < 0.5) ratio = 0.5;
            if (ratio > 2.0) ratio = 2.0;
            st *= ratio;
        }
    }
    *step = st;
}

// Adds up to `frames` frames of one voice to the mix buffer, interpolating linearly between
// neighbouring clip frames. Gains and step are fixed for the whole chunk. The caller guarantees a
// clip with at least one frame; otherwise `last` would wrap around.
void mix_voice(NimbraAudioMix* mix, NimbraAudioMixVoice* v, NimbraAudioMixClip* c, int32_t frames)
{
    float lg, rg;
    double step;
    voice_params(mix, v, c, &lg, &rg, &step);
    const double length = (double)c->frames;
    const uint64_t last = c->frames - 1;
    const int16_t* s = c->samples;
    float* out = mix->mix_buffer;
    int32_t produced = 0;
    for (int32_t f = 0; f < frames; ++f) {
        // Checked before reading, so i0 stays inside the clip. fmod copes with a step longer than
        // the clip, and with a finished voice that was switched to looping and still stands at or
        // past the end.
        if (v->position >= length) {
            if (!v->looping) break;
            v->position = std::fmod(v->position, length);
        }
        uint64_t i0 = (uint64_t)v->position;
        uint64_t i1 = i0 + 1;
        float t = (float)(v->position - (double)i0);
        // The last frame has no successor: a looping voice blends into frame 0 so the seam is
        // smooth, a one-shot voice holds the last frame.
        if (i1 > last) i1 = v->looping ? 0 : last;
        if (c->channels == 1) {
            float a = s[i0], b = s[i1];
            float x = a + (b - a) * t;
            out[f * 2] += lg * x;
            out[f * 2 + 1] += rg * x;
        } else {
            float al = s[i0 * 2], bl = s[i1 * 2];
            float ar = s[i0 * 2 + 1], br = s[i1 * 2 + 1];
            out[f * 2] += lg * (al + (bl - al) * t);
            out[f * 2 + 1] += rg * (ar + (br - ar) * t);
        }
        v->position += step;
        // position is wrapped by looping, progress is not. NimbraAudioMix_VoiceGetCursors needs
        // the unwrapped distance to subtract the frames not heard yet.
        v->progress += step;
        ++produced;
    }
    // frames_mixed still holds the count at the start of this chunk. A voice that runs out after
    // 100 frames of a chunk starting at 4800 gets 4900, the point the audible position must reach
    // before the voice is reclaimed.
    v->device_frame = mix->frames_mixed + (uint64_t)produced;
    // Evaluated after the loop, so a voice whose last step lands exactly on the end of the chunk
    // is finished now and not one chunk later.
    v->finished = !v->looping && v->position >= length;
}

// Brings a stream's audible position up to `now`: real time at the stream's rate, but
// never past what the mixer has consumed.
void update_audible(const NimbraAudioMix* mix, NimbraAudioMixStream* s, uint64_t now_ns)
{
    // A clock value of 0 means no clock was started. A clock at or ahead of now means the first
    // frames are still on their way through the device buffer; returning also keeps the unsigned
    // subtraction below from wrapping.
    if (mix->paused || !s->playing || s->audible_clock_ns == 0 || s->audible_clock_ns >= now_ns) return;
    // 10 ms at 24000 Hz is 10000000 * 24000 / 1e9 = 240 stream frames.
    double elapsed = (double)(now_ns - s->audible_clock_ns) * s->sample_rate / 1e9;
    double room = s->consumed - s->audible;
    if (room < 0.0) room = 0.0;
    s->audible += elapsed < room ? elapsed : room;
    // The clock moves to now even when the advance was cut short by room. Time spent starved is
    // therefore dropped, and the position does not leap ahead once data arrives again.
    s->audible_clock_ns = now_ns;
}

// Nothing counts as heard before the device could have played it: the clock starts
// one device buffer after now (after the pause began, while the device is paused,
// since a resume moves every clock on by the pause).
uint64_t clock_start(const NimbraAudioMix* mix, uint64_t now_ns)
{
    uint64_t base = mix->paused ? mix->pause_start_ns : now_ns;
    // A device buffer of 480 frames at 48000 Hz puts the start 10 ms after base.
    uint64_t t = base + (uint64_t)mix->device_buffer_frames * 1000000000ull / NIMBRA_AUDIO_RATE;
    // 0 is the mark for "no clock", so a computed start of 0 is nudged to 1.
    return t == 0 ? 1 : t;
}

float stream_sample(const NimbraAudioMixStream* s, uint64_t frame, int32_t channel)
{
    // Stream positions count frames since open or flush and are not wrapped; the modulo here maps
    // them into the ring. The result is a sample index, which equals the byte offset for 8-bit
    // data and is doubled for 16-bit data.
    uint64_t index = (frame % s->capacity) * (uint64_t)s->channels + (uint64_t)channel;
    // Brings U8 to the 16-bit scale used by clips: 128 becomes 0 and 192 becomes 16384.
    if (s->bits == 8) return ((float)s->buffer[index] - 128.0f) * 256.0f;
    int16_t v;
    // The ring is a byte array, so the sample is copied out instead of being read through an
    // int16_t pointer.
    memcpy(&v, s->buffer + index * 2, 2);
    return (float)v;
}

// Drains one stream into the mix buffer at the stream's own rate, with the same gain on both
// sides. When the ring runs dry the rest of the chunk gets nothing from it, and the stream stays
// in the playing state to pick up again once data is written.
void mix_stream(NimbraAudioMix* mix, NimbraAudioMixStream* s, int32_t frames, uint64_t now_ns)
{
    // Must run before consumed grows below: elapsed time up to now may be credited only against
    // frames that earlier chunks had taken.
    update_audible(mix, s, now_ns);
    const double step = (double)s->sample_rate / NIMBRA_AUDIO_RATE;
    const double start = s->read_position;
    const double end = (double)s->write_position;
    float* out = mix->mix_buffer;
    for (int32_t f = 0; f < frames; ++f) {
        // Reached only when another output frame is wanted and no data is left, so a chunk that
        // uses up the last frame exactly is not an underrun. The break limits the count to one per
        // chunk.
        if (s->read_position >= end) {
            ++s->underruns;
            break;
        }
        uint64_t i0 = (uint64_t)s->read_position;
        uint64_t i1 = i0 + 1;
        // The frame after the newest one has not been written and the ring holds old data there,
        // so the newest frame is held instead.
        if (i1 >= s->write_position) i1 = i0;
        float t = (float)(s->read_position - (double)i0);
        if (s->channels == 1) {
            float a = stream_sample(s, i0, 0), b = stream_sample(s, i1, 0);
            float x = (a + (b - a) * t) * s->gain;
            out[f * 2] += x;
            out[f * 2 + 1] += x;
        } else {
            for (int32_t ch = 0; ch < 2; ++ch) {
                float a = stream_sample(s, i0, ch), b = stream_sample(s, i1, ch);
                out[f * 2 + ch] += (a + (b - a) * t) * s->gain;
            }
        }
        s->read_position += step;
        // A step above 1 could jump past the written data. Stopping at the end keeps consumed from
        // counting frames that never existed and lets playback resume exactly on the next frame
        // written.
        if (s->read_position > end) s->read_position = end;
    }
    s->consumed += s->read_position - start;
    // Room is counted in whole frames, so writers have something to gain only when the read
    // position crosses a frame boundary. Moving from 10.2 to 10.9 frees nothing.
    if (std::floor(s->read_position) > std::floor(start)) mix->wake_writers = 1;
}

uint64_t queued_frames(const NimbraAudioMixStream* s)
{
    // The fraction is cut off, so a frame the mixer is still interpolating from counts as queued
    // and cannot be overwritten. Read position 10.4 with write position 15 gives 5 queued frames.
    uint64_t read = (uint64_t)s->read_position;
    return s->write_position > read ? s->write_position - read : 0;
}

bool valid_format(int32_t sample_rate, int32_t channels, uint32_t format)
{
    return sample_rate > 0 && (channels == 1 || channels == 2) &&
           (format == NIMBRA_AUDIO_FORMAT_U8 || format == NIMBRA_AUDIO_FORMAT_S16);
}

} // namespace

// Puts the mix into its empty running state. The memset forgets pointers without freeing them, so
// a mix that is already running has to go through NimbraAudioMix_Stop first.
void NimbraAudioMix_Start(NimbraAudioMix* mix, int32_t device_buffer_frames)
{
    memset(mix, 0, sizeof(*mix));
    mix->device_buffer_frames = device_buffer_frames > 0 ? device_buffer_frames : 0;
    mix->master_gain = 1.0f;
    mix->distance_factor = 1.0f;
    mix->rolloff_factor = 1.0f;
    mix->doppler_factor = 1.0f;
    // Generations start at 1 because slot 0 with generation 0 would produce the invalid handle 0.
    for (auto& c : mix->clips) c.generation = 1;
    for (auto& v : mix->voices) v.generation = 1;
    for (auto& s : mix->streams) s.generation = 1;
    mix->initialised = 1;
}

// Frees what the mix owns and clears it; with initialised at 0 the handle lookups then find
// nothing. The caller must make sure nobody is still mixing or using pointers into the mix.
void NimbraAudioMix_Stop(NimbraAudioMix* mix)
{
    // The deferred buffers are no longer in any clip slot, so they must be freed before the memset
    // loses the list.
    collect_garbage(mix);
    // Unused slots hold a null pointer, which free() accepts; clips waiting for their last voice
    // are freed here as well.
    for (auto& c : mix->clips) free(c.samples);
    for (auto& s : mix->streams) free(s.buffer);
    memset(mix, 0, sizeof(*mix));
}

// Estimates which output frame is being heard: with 2000 frames mixed and a 480-frame buffer it is
// 1520. Before one whole buffer has been mixed it stays 0 instead of wrapping below zero.
uint64_t NimbraAudioMix_AudibleFrame(const NimbraAudioMix* mix)
{
    uint64_t latency = (uint64_t)mix->device_buffer_frames;
    return mix->frames_mixed > latency ? mix->frames_mixed - latency : 0;
}

// Mixes one chunk into mix->output and advances the output frame count. It does not look at
// mix->paused; holding mixing back during a pause is up to the caller.
void NimbraAudioMix_MixChunk(NimbraAudioMix* mix, int32_t frames, uint64_t now_ns)
{
    if (frames <= 0) return;
    // mix_buffer and output hold one chunk, so a larger request is cut here; NimbraAudioMix_Render
    // does the splitting and loses nothing.
    if (frames > NIMBRA_AUDIO_CHUNK_FRAMES) frames = NIMBRA_AUDIO_CHUNK_FRAMES;
    // Voices and streams add to the buffer, so the sum of the previous chunk has to be cleared
    // first.
    memset(mix->mix_buffer, 0, sizeof(float) * (size_t)frames * 2);
    const uint64_t audible = NimbraAudioMix_AudibleFrame(mix);
    for (auto& v : mix->voices) {
        if (!v.active) continue;
        if (v.finished) {
            // A finished voice keeps its slot, silent, until its tail has been heard; meanwhile it
            // can still be repositioned or set looping. The release passes true so that a clip
            // freed with it goes to the garbage list.
            if (v.device_frame <= audible) release_voice(mix, &v, true);
            continue;
        }
        NimbraAudioMixClip* c = find_clip(mix, v.clip);
        if (!c || c->frames == 0) {
            release_voice(mix, &v, true);
            continue;
        }
        mix_voice(mix, &v, c, frames);
    }
    for (auto& s : mix->streams)
        if (s.active && s.playing) mix_stream(mix, &s, frames, now_ns);

    const float gain = mix->master_gain;
    for (int32_t i = 0; i < frames * 2; ++i) {
        float x = mix->mix_buffer[i] * gain;
        // NaN cannot arise from checked inputs, but a float overflow summed with its
        // opposite could make one: it is written as silence.
        if (!(x == x)) x = 0.0f;
        // The clamp comes before the cast because converting a float outside the int16_t range is
        // undefined in C++. Loud sums flatten at the limits instead of wrapping.
        if (x > 32767.0f) x = 32767.0f;
        if (x < -32768.0f) x = -32768.0f;
        mix->output[i] = (int16_t)x; // cut toward zero
    }
    // Moved last: mix_voice relies on frames_mixed being the first frame of the chunk being mixed.
    mix->frames_mixed += (uint64_t)frames;
}

// Fills any number of frames chunk by chunk, all with the same now_ns. With a null out the mixer
// state advances just the same and the sound is discarded.
void NimbraAudioMix_Render(NimbraAudioMix* mix, int16_t* out, int64_t frames, uint64_t now_ns)
{
    while (frames > 0) {
        int32_t n = frames > NIMBRA_AUDIO_CHUNK_FRAMES ? NIMBRA_AUDIO_CHUNK_FRAMES : (int32_t)frames;
        NimbraAudioMix_MixChunk(mix, n, now_ns);
        if (out) {
            memcpy(out, mix->output, sizeof(int16_t) * (size_t)n * 2);
            out += n * 2;
        }
        frames -= n;
    }
}

void NimbraAudioMix_SetPaused(NimbraAudioMix* mix, bool paused, uint64_t now_ns)
{
    if (!mix->initialised) return;
    collect_garbage(mix);
    // A second pause or resume in a row changes nothing, so pause_start_ns keeps the moment the
    // pause really began.
    if (paused && !mix->paused) {
        // Brings the audible positions up to the moment of the pause. This has to precede setting
        // paused, because update_audible does nothing once it is set.
        for (auto& s : mix->streams)
            if (s.active && s.playing) update_audible(mix, &s, now_ns);
        mix->paused = 1;
        mix->pause_start_ns = now_ns;
    } else if (!paused && mix->paused) {
        // Clocks are shifted by the length of the pause so that it does not count as playing time.
        // A stream started during the pause works too: pause at 1000 ms, play at 1500 ms and
        // resume at 3000 ms with a 10 ms buffer give a clock of 1010 ms, shifted by 2000 to 3010
        // ms.
        uint64_t length = now_ns > mix->pause_start_ns ? now_ns - mix->pause_start_ns : 0;
        for (auto& s : mix->streams)
            if (s.active && s.audible_clock_ns != 0) s.audible_clock_ns += length;
        mix->paused = 0;
        mix->pause_start_ns = 0;
    }
}

bool NimbraAudioMix_SetMasterGain(NimbraAudioMix* mix, float gain)
{
    if (!mix->initialised || !std::isfinite(gain)) return false;
    mix->master_gain = gain < 0.0f ? 0.0f : gain;
    return true;
}

// ---- Clips ----

bool NimbraAudioMix_ClipPrepare(const void* data, uint64_t frames, int32_t sample_rate, int32_t channels,
                                uint32_t source_format, int16_t** out_samples, const char** why)
{
    *out_samples = nullptr;
    // Builds the 16-bit sample buffer without touching a mix, so the allocation and conversion
    // need no lock on one. On success the caller owns the malloc'd buffer until
    // NimbraAudioMix_ClipAdopt accepts it; on failure the output stays null.
    if (frames == 0 || !valid_format(sample_rate, channels, source_format)) {
        say(why, "invalid audio clip format");
        return false;
    }
    uint64_t samples = 0, bytes = 0;
    // Sized by the stored format, two bytes per sample, whatever the source format is. Both
    // products are checked, so a huge frame count cannot wrap into a small allocation.
    if (__builtin_mul_overflow(frames, (uint64_t)channels, &samples) ||
        __builtin_mul_overflow(samples, (uint64_t)2, &bytes) || bytes > SIZE_MAX) {
        say(why, "audio clip is too large");
        return false;
    }
    int16_t* out = (int16_t*)malloc((size_t)bytes);
    if (!out) {
        say(why, "out of memory for an audio clip");
        return false;
    }
    if (!data) {
        memset(out, 0, (size_t)bytes);
    } else if (source_format == NIMBRA_AUDIO_FORMAT_S16) {
        memcpy(out, data, (size_t)bytes);
    } else {
        const uint8_t* in = (const uint8_t*)data;
        // Maps 0 to -32768, 128 to 0 and 255 to 32512.
        for (uint64_t i = 0; i < samples; ++i) out[i] = (int16_t)(((int32_t)in[i] - 128) * 256);
    }
    *out_samples = out;
    return true;
}

// Puts a prepared buffer into the first unused slot. Ownership passes to the mix only when a
// handle is returned; on 0 the caller still has to free the buffer. The mix releases it with
// free(), so it must come from malloc.
NimbraAudioHandle NimbraAudioMix_ClipAdopt(NimbraAudioMix* mix, int16_t* samples, uint64_t frames,
                                           int32_t sample_rate, int32_t channels, uint32_t source_format,
                                           bool is_mutable, const char** why)
{
    if (!mix->initialised) {
        say(why, "audio mixer is not running");
        return 0;
    }
    collect_garbage(mix);
    if (!samples || frames == 0 || !valid_format(sample_rate, channels, source_format)) {
        say(why, "invalid audio clip format");
        return 0;
    }
    for (uint32_t i = 0; i < NIMBRA_AUDIO_MAX_CLIPS; ++i) {
        NimbraAudioMixClip* c = &mix->clips[i];
        if (c->in_use) continue;
        c->samples = samples;
        c->frames = frames;
        c->sample_rate = sample_rate;
        c->channels = channels;
        c->voice_refs = 0;
        c->destroy_pending = 0;
        c->is_mutable = is_mutable ? 1 : 0;
        c->source_format = source_format;
        c->in_use = 1;
        // The generation was set when the slot was last released, or at start, and is left alone
        // here; changing it would defeat the stale-handle check.
        return (NimbraAudioHandle)(i | ((uint32_t)c->generation << 16));
    }
    say(why, "all 2048 audio clip slots are in use");
    return 0;
}

NimbraAudioHandle NimbraAudioMix_ClipCreate(NimbraAudioMix* mix, const void* data, uint64_t frames,
                                            int32_t sample_rate, int32_t channels, uint32_t source_format,
                                            bool is_mutable, const char** why)
{
    // Tested before preparing, so a mixer that is not running costs no allocation.
    if (!mix->initialised) {
        say(why, "audio mixer is not running");
        return 0;
    }
    if (!data && !is_mutable) {
        say(why, "audio clip has no data");
        return 0;
    }
    int16_t* samples = nullptr;
    // A mutable clip starts silent even if data was passed; passing null makes the preparation
    // zero the buffer.
    if (!NimbraAudioMix_ClipPrepare(is_mutable ? nullptr : data, frames, sample_rate, channels, source_format,
                                    &samples, why))
        return 0;
    NimbraAudioHandle h =
        NimbraAudioMix_ClipAdopt(mix, samples, frames, sample_rate, channels, source_format, is_mutable, why);
    if (!h) free(samples);
    return h;
}

// Copies regions straight into the samples that voices read, so a clip being played changes from
// the next chunk on. The call is all or nothing, and zero regions on a valid clip count as
// success.
bool NimbraAudioMix_ClipWrite(NimbraAudioMix* mix, NimbraAudioHandle clip, const NimbraAudioClipRegion* regions,
                              int32_t region_count)
{
    collect_garbage(mix);
    NimbraAudioMixClip* c = find_clip(mix, clip);
    if (!c || !c->is_mutable || c->destroy_pending || region_count < 0 || (region_count > 0 && !regions))
        return false;
    const uint64_t bytes_per_sample = c->source_format == NIMBRA_AUDIO_FORMAT_U8 ? 1 : 2;
    // Size in bytes of the source format, which is half the stored size for U8, because region
    // offsets and lengths are given in that unit.
    const uint64_t total = c->frames * (uint64_t)c->channels * bytes_per_sample;
    for (int32_t i = 0; i < region_count; ++i) {
        const NimbraAudioClipRegion& r = regions[i];
        if (!r.data && r.length != 0) return false;
        // Written as a subtraction so that offset + length cannot overflow. With a total of 400,
        // offset 390 and length 20 fail because only 10 bytes remain.
        if (r.offset > total || r.length > total - r.offset) return false;
    }
    for (int32_t i = 0; i < region_count; ++i) {
        const NimbraAudioClipRegion& r = regions[i];
        if (r.length == 0) continue;
        if (c->source_format == NIMBRA_AUDIO_FORMAT_S16) {
            memcpy((uint8_t*)c->samples + r.offset, r.data, (size_t)r.length);
        } else {
            const uint8_t* in = (const uint8_t*)r.data;
            // One source byte is one sample, so the byte offset serves directly as the sample
            // index.
            for (uint64_t k = 0; k < r.length; ++k)
                c->samples[r.offset + k] = (int16_t)(((int32_t)in[k] - 128) * 256);
        }
    }
    return true;
}

void NimbraAudioMix_ClipDestroy(NimbraAudioMix* mix, NimbraAudioHandle clip)
{
    collect_garbage(mix);
    NimbraAudioMixClip* c = find_clip(mix, clip);
    if (!c || c->destroy_pending) return;
    // Voices are still reading the samples. The clip keeps its slot and its handle still resolves
    // for them, while new plays and writes see destroy_pending and refuse; release_voice frees it
    // with the last reference.
    if (c->voice_refs > 0) {
        c->destroy_pending = 1;
        return;
    }
    free_clip_slot(mix, c, false);
}

// The cast is harmless since find_clip modifies nothing. The pointer refers to the slot itself,
// whose contents change when the clip is released.
const NimbraAudioMixClip* NimbraAudioMix_FindClip(const NimbraAudioMix* mix, NimbraAudioHandle clip)
{
    return find_clip(const_cast<NimbraAudioMix*>(mix), clip);
}

// ---- Voices ----

NimbraAudioVoiceHandle NimbraAudioMix_VoicePlay(NimbraAudioMix* mix, const NimbraAudioMixPlayDesc* desc,
                                                const char** why)
{
    // Checks the request, takes the first slot that is free or can be reclaimed, and adds a
    // reference to the clip. The voice is first heard in the next chunk that is mixed.
    if (!mix->initialised) {
        say(why, "audio mixer is not running");
        return 0;
    }
    collect_garbage(mix);
    if (!std::isfinite(desc->gain) || (!desc->is_3d && !std::isfinite(desc->pan)) ||
        (desc->is_3d && desc->position && !finite3(desc->position))) {
        say(why, "audio voice gain, pan or position is not a finite number");
        return 0;
    }
    NimbraAudioMixClip* c = find_clip(mix, desc->clip);
    if (!c || c->destroy_pending || c->frames == 0) {
        say(why, "audio clip is stale or being destroyed");
        return 0;
    }
    // Keeps the starting position inside the clip, so a new voice has at least one frame to play.
    if (desc->start_frame >= c->frames) {
        say(why, "audio voice start frame is past the end of the clip");
        return 0;
    }
    const uint64_t audible = NimbraAudioMix_AudibleFrame(mix);
    NimbraAudioMixVoice* v = nullptr;
    uint32_t index = 0;
    for (uint32_t i = 0; i < NIMBRA_AUDIO_MAX_VOICES; ++i) {
        NimbraAudioMixVoice* cand = &mix->voices[i];
        // Finished voices that have been heard are let go during the search, so a voice no one
        // asked about again does not hold its slot against a new one.
        if (reclaimable(cand, audible)) release_voice(mix, cand, false);
        if (!cand->active) {
            v = cand;
            index = i;
            break;
        }
    }
    if (!v) {
        say(why, "all 96 audio voices are busy");
        return 0;
    }
    // The release above may have freed the very clip (a pending destroy): look again.
    c = find_clip(mix, desc->clip);
    if (!c || c->destroy_pending) {
        say(why, "audio clip is stale or being destroyed");
        return 0;
    }
    uint64_t g = v->generation;
    memset(v, 0, sizeof(*v));
    v->generation = g;
    v->active = 1;
    v->clip = desc->clip;
    v->position = (double)desc->start_frame;
    v->progress = 0.0;
    v->start_frame = desc->start_frame;
    // Nothing has been mixed yet, so the voice's output ends where the next chunk begins; the play
    // cursor stays at start_frame until its frames have been heard.
    v->device_frame = mix->frames_mixed;
    v->finished = 0;
    v->gain = desc->gain;
    v->pan = desc->is_3d ? 0.0f : desc->pan;
    // A pitch of 0 would give a step of 0, and the voice would never reach its end.
    v->pitch = (std::isfinite(desc->pitch) && desc->pitch > 0.0f) ? desc->pitch : 1.0f;
    v->looping = desc->looping ? 1 : 0;
    v->is_3d = desc->is_3d ? 1 : 0;
    if (desc->is_3d && desc->position)
        for (int k = 0; k < 3; ++k) v->position_3d[k] = desc->position[k];
    v->min_distance = desc->is_3d ? desc->min_distance : 0.0f;
    v->max_distance = desc->is_3d ? desc->max_distance : 0.0f;
    // Paired with the decrement in release_voice; it is what makes NimbraAudioMix_ClipDestroy wait
    // for this voice.
    ++c->voice_refs;
    return (NimbraAudioVoiceHandle)index | (g << 16);
}

// Uses the plain lookup, as the other parameter setters do: a finished voice that has not been
// reclaimed still accepts the value, and nothing is released here.
bool NimbraAudioMix_VoiceSetGain(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, float gain)
{
    NimbraAudioMixVoice* v = find_voice(mix, voice);
    if (!v || !std::isfinite(gain)) return false;
    v->gain = gain;
    return true;
}

bool NimbraAudioMix_VoiceSetPan(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, float pan)
{
    NimbraAudioMixVoice* v = find_voice(mix, voice);
    if (!v || !std::isfinite(pan)) return false;
    v->pan = pan;
    return true;
}

bool NimbraAudioMix_VoiceSetPitch(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, float pitch)
{
    NimbraAudioMixVoice* v = find_voice(mix, voice);
    // Refuses NaN, infinity, zero and negative values and keeps the old pitch, so the step stays
    // positive.
    if (!v || !std::isfinite(pitch) || !(pitch > 0.0f)) return false;
    v->pitch = pitch;
    return true;
}

bool NimbraAudioMix_VoiceSet3DPosition(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, float x, float y, float z)
{
    NimbraAudioMixVoice* v = find_voice(mix, voice);
    float p[3] = {x, y, z};
    if (!v || !finite3(p)) return false;
    memcpy(v->position_3d, p, sizeof(p));
    return true;
}

bool NimbraAudioMix_VoiceSet3DVelocity(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, float x, float y, float z)
{
    NimbraAudioMixVoice* v = find_voice(mix, voice);
    float p[3] = {x, y, z};
    if (!v || !finite3(p)) return false;
    memcpy(v->velocity_3d, p, sizeof(p));
    return true;
}

bool NimbraAudioMix_VoiceSetLooping(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, bool looping)
{
    collect_garbage(mix);
    NimbraAudioMixVoice* v = look_at_voice(mix, voice);
    if (!v) return false;
    v->looping = looping ? 1 : 0;
    // The position may stand at or past the end; mix_voice wraps it at the next chunk. Switching
    // looping off does not stop the voice, which plays to the end of its current pass.
    if (looping) v->finished = 0;
    return true;
}

bool NimbraAudioMix_VoiceSetPosition(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, uint64_t frame)
{
    collect_garbage(mix);
    NimbraAudioMixVoice* v = look_at_voice(mix, voice);
    if (!v) return false;
    NimbraAudioMixClip* c = find_clip(mix, v->clip);
    if (!c || frame >= c->frames) return false;
    v->position = (double)frame;
    // start_frame and progress are reset together because the play cursor is their sum, less what
    // is not heard yet.
    v->start_frame = frame;
    v->progress = 0.0;
    // Treats the voice as if nothing had been mixed for it since the move, which holds the play
    // cursor at the new frame until sound from there comes out.
    v->device_frame = mix->frames_mixed;
    v->finished = 0;
    return true;
}

bool NimbraAudioMix_VoiceGetCursors(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, uint64_t* play_cursor,
                                    uint64_t* write_cursor)
{
    if (play_cursor) *play_cursor = 0;
    if (write_cursor) *write_cursor = 0;
    collect_garbage(mix);
    NimbraAudioMixVoice* v = look_at_voice(mix, voice);
    if (!v) return false;
    NimbraAudioMixClip* c = find_clip(mix, v->clip);
    if (!c || c->frames == 0) return false;
    float lg, rg;
    double step;
    // Only the step is needed, to turn output frames into clip frames.
    voice_params(mix, v, c, &lg, &rg, &step);
    const uint64_t audible = NimbraAudioMix_AudibleFrame(mix);
    // Frames mixed but not heard yet are taken back off the progress.
    double pending = v->device_frame > audible ? (double)(v->device_frame - audible) : 0.0;
    // With a step of 0.5, 2000 output frames mixed, a progress of 1000 and a 480-frame buffer, 480
    // frames are pending, so 1000 - 240 = 760 clip frames have been heard.
    double heard = v->progress - pending * step;
    // Right after a play or a move more may be pending than the voice has progressed; the cursor
    // then rests at start_frame.
    if (heard < 0.0) heard = 0.0;
    const double length = (double)c->frames;
    double play = (double)v->start_frame + heard;
    if (v->looping) {
        // Progress is not wrapped, so the sum can span several passes and is folded back into the
        // clip.
        play = std::fmod(play, length);
    } else if (play > length - 1.0) {
        play = length - 1.0;
    }
    if (play_cursor) *play_cursor = (uint64_t)play;
    // A finished voice stands at or past the end, so the modulo brings this back to the start of
    // the clip; exactly at the end it gives 0.
    if (write_cursor) *write_cursor = (uint64_t)std::fmod(v->position, length);
    return true;
}

bool NimbraAudioMix_VoiceIsPlaying(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice)
{
    collect_garbage(mix);
    // Asking can itself release a voice whose last frame has been heard, which is why the mix is
    // not const here.
    return look_at_voice(mix, voice) != nullptr;
}

void NimbraAudioMix_VoiceStop(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice)
{
    collect_garbage(mix);
    NimbraAudioMixVoice* v = find_voice(mix, voice);
    if (v) release_voice(mix, v, false);
}

uint64_t NimbraAudioMix_VoiceStopAndGetPosition(NimbraAudioMix* mix, NimbraAudioVoiceHandle voice)
{
    collect_garbage(mix);
    NimbraAudioMixVoice* v = find_voice(mix, voice);
    if (!v) return 0;
    uint64_t position = 0;
    NimbraAudioMixClip* c = find_clip(mix, v->clip);
    // Read before the release below clears the voice. A position of 250.7 is returned as 250.
    if (c && c->frames > 0 && !v->finished) position = (uint64_t)std::fmod(v->position, (double)c->frames);
    release_voice(mix, v, false);
    return position;
}

// Reports the values the mixer would use for the next chunk, without reclaiming anything. Each
// output may be null, and none is written when the result is false.
bool NimbraAudioMix_VoiceParams(const NimbraAudioMix* mix, NimbraAudioVoiceHandle voice, float* left_gain,
                                float* right_gain, double* step)
{
    NimbraAudioMix* m = const_cast<NimbraAudioMix*>(mix);
    const NimbraAudioMixVoice* v = find_voice(m, voice);
    if (!v) return false;
    const NimbraAudioMixClip* c = find_clip(m, v->clip);
    if (!c) return false;
    float lg, rg;
    double st;
    voice_params(mix, v, c, &lg, &rg, &st);
    if (left_gain) *left_gain = lg;
    if (right_gain) *right_gain = rg;
    if (step) *step = st;
    return true;
}

bool NimbraAudioMix_SetListener(NimbraAudioMix* mix, const NimbraAudioListener* listener)
{
    if (!mix->initialised || !listener) return false;
    // Checked as a whole before copying, so a refused listener leaves the previous one intact.
    // Front and up need no particular length, since voice_params normalises them.
    if (!finite3(listener->position) || !finite3(listener->front) || !finite3(listener->up) ||
        !finite3(listener->velocity))
        return false;
    mix->listener = *listener;
    mix->listener_set = 1;
    return true;
}

bool NimbraAudioMix_SetDistanceModel(NimbraAudioMix* mix, float distance_factor, float rolloff_factor,
                                     float doppler_factor)
{
    if (!mix->initialised || !std::isfinite(distance_factor) || !std::isfinite(rolloff_factor) ||
        !std::isfinite(doppler_factor))
        return false;
    // These substitutions keep the attenuation in voice_params well defined: the scaled distance
    // cannot be negative and the divisor cannot reach 0. A rolloff of exactly 0 is kept and turns
    // attenuation off.
    mix->distance_factor = distance_factor <= 0.0f ? 1.0f : distance_factor;
    mix->rolloff_factor = rolloff_factor < 0.0f ? 1.0f : rolloff_factor;
    mix->doppler_factor = doppler_factor < 0.0f ? 0.0f : doppler_factor;
    return true;
}

// ---- Streams ----

bool NimbraAudioMix_StreamPrepare(int32_t sample_rate, int32_t channels, uint32_t format, uint64_t capacity_frames,
                                  uint8_t** out_buffer, const char** why)
{
    *out_buffer = nullptr;
    // Allocates a silent ring without touching a mix. The caller owns it until
    // NimbraAudioMix_StreamAdopt or NimbraAudioMix_StreamGrow accepts it.
    if (capacity_frames == 0 || !valid_format(sample_rate, channels, format)) {
        say(why, "invalid audio stream format");
        return false;
    }
    const uint64_t bytes_per_frame = (uint64_t)channels * (format == NIMBRA_AUDIO_FORMAT_U8 ? 1 : 2);
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(capacity_frames, bytes_per_frame, &bytes) || bytes > SIZE_MAX) {
        say(why, "audio stream is too large");
        return false;
    }
    uint8_t* buffer = (uint8_t*)malloc((size_t)bytes);
    if (!buffer) {
        say(why, "out of memory for an audio stream");
        return false;
    }
    // Silence is 128 in unsigned 8-bit data and 0 in signed 16-bit data.
    memset(buffer, format == NIMBRA_AUDIO_FORMAT_U8 ? 128 : 0, (size_t)bytes);
    *out_buffer = buffer;
    return true;
}

// Takes over a prepared ring in the first unused slot. The stream starts empty and not playing, so
// a producer can fill it before the play call. On a result of 0 the buffer still belongs to the
// caller.
NimbraAudioHandle NimbraAudioMix_StreamAdopt(NimbraAudioMix* mix, uint8_t* buffer, int32_t sample_rate,
                                             int32_t channels, uint32_t format, uint64_t capacity_frames, float gain,
                                             const char** why)
{
    if (!mix->initialised) {
        say(why, "audio mixer is not running");
        return 0;
    }
    collect_garbage(mix);
    if (!buffer || capacity_frames == 0 || !valid_format(sample_rate, channels, format)) {
        say(why, "invalid audio stream format");
        return 0;
    }
    if (!std::isfinite(gain)) {
        say(why, "audio stream gain is not a finite number");
        return 0;
    }
    for (uint32_t i = 0; i < NIMBRA_AUDIO_MAX_STREAMS; ++i) {
        NimbraAudioMixStream* s = &mix->streams[i];
        if (s->active) continue;
        // Saved around the memset so that handles from the slot's earlier use stay invalid.
        uint16_t g = s->generation;
        memset(s, 0, sizeof(*s));
        s->generation = g;
        s->active = 1;
        s->buffer = buffer;
        s->capacity = capacity_frames;
        s->sample_rate = sample_rate;
        s->channels = channels;
        s->bits = format == NIMBRA_AUDIO_FORMAT_U8 ? 8 : 16;
        s->bytes_per_frame = channels * (s->bits / 8);
        s->gain = gain < 0.0f ? 0.0f : gain;
        return (NimbraAudioHandle)(i | ((uint32_t)g << 16));
    }
    say(why, "all 8 audio stream slots are in use");
    return 0;
}

NimbraAudioHandle NimbraAudioMix_StreamOpen(NimbraAudioMix* mix, int32_t sample_rate, int32_t channels,
                                            uint32_t format, uint64_t capacity_frames, float gain, const char** why)
{
    if (!mix->initialised) {
        say(why, "audio mixer is not running");
        return 0;
    }
    uint8_t* buffer = nullptr;
    if (!NimbraAudioMix_StreamPrepare(sample_rate, channels, format, capacity_frames, &buffer, why)) return 0;
    NimbraAudioHandle h = NimbraAudioMix_StreamAdopt(mix, buffer, sample_rate, channels, format, capacity_frames,
                                                     gain, why);
    if (!h) free(buffer);
    return h;
}

// Copies what fits and returns at once, whether or not the stream is playing; a caller with more
// data tries again with the remainder. Unread frames are never overwritten.
uint64_t NimbraAudioMix_StreamWrite(NimbraAudioMix* mix, NimbraAudioHandle stream, const void* data,
                                    uint64_t frames)
{
    collect_garbage(mix);
    NimbraAudioMixStream* s = find_stream(mix, stream);
    if (!s || !data || frames == 0) return 0;
    uint64_t room = s->capacity - queued_frames(s);
    uint64_t n = frames < room ? frames : room;
    const uint8_t* in = (const uint8_t*)data;
    const uint64_t bpf = (uint64_t)s->bytes_per_frame;
    uint64_t at = s->write_position % s->capacity;
    // The free space may run past the end of the ring. With a capacity of 1000, write position
    // 1900 and 300 frames to copy, 100 go to index 900 and the other 200 to the start.
    uint64_t first = s->capacity - at < n ? s->capacity - at : n;
    memcpy(s->buffer + at * bpf, in, (size_t)(first * bpf));
    if (n > first) memcpy(s->buffer, in + first * bpf, (size_t)((n - first) * bpf));
    s->write_position += n;
    return n;
}

// Decides whether a writer may go on, must give up or should wait. It changes nothing, so a
// waiting caller can repeat it after each wake-up to see whether its reason for waiting still
// holds.
NimbraAudioWaitCheck NimbraAudioMix_StreamWaitCheck(const NimbraAudioMix* mix, NimbraAudioHandle stream,
                                                    uint64_t frames, bool may_wait_paused)
{
    if (frames == 0) return NIMBRA_AUDIO_WAIT_READY;
    const NimbraAudioMixStream* s = find_stream(const_cast<NimbraAudioMix*>(mix), stream);
    // Even an empty ring could not hold the request, so waiting would never end.
    if (!s || s->capacity < frames) return NIMBRA_AUDIO_WAIT_FAIL;
    if (s->capacity - queued_frames(s) >= frames) return NIMBRA_AUDIO_WAIT_READY;
    // Room is short and a stopped stream is not drained, so blocking could not make progress on
    // its own.
    if (!s->playing) return NIMBRA_AUDIO_WAIT_FAIL;
    if (mix->paused && !may_wait_paused) return NIMBRA_AUDIO_WAIT_FAIL;
    return NIMBRA_AUDIO_WAIT_BLOCK;
}

uint64_t NimbraAudioMix_StreamWritableFrames(const NimbraAudioMix* mix, NimbraAudioHandle stream)
{
    const NimbraAudioMixStream* s = find_stream(const_cast<NimbraAudioMix*>(mix), stream);
    return s ? s->capacity - queued_frames(s) : 0;
}

uint64_t NimbraAudioMix_StreamQueuedFrames(const NimbraAudioMix* mix, NimbraAudioHandle stream)
{
    const NimbraAudioMixStream* s = find_stream(const_cast<NimbraAudioMix*>(mix), stream);
    return s ? queued_frames(s) : 0;
}

uint64_t NimbraAudioMix_StreamCapacityFrames(const NimbraAudioMix* mix, NimbraAudioHandle stream)
{
    const NimbraAudioMixStream* s = find_stream(const_cast<NimbraAudioMix*>(mix), stream);
    return s ? s->capacity : 0;
}

// First step of growing: says whether a larger ring is needed and allowed, and if so reports the
// layout to allocate. Capacity is tested first, so a playing stream that is already large enough
// is accepted.
NimbraAudioGrowCheck NimbraAudioMix_StreamGrowCheck(const NimbraAudioMix* mix, NimbraAudioHandle stream,
                                                    uint64_t frames, int32_t* channels, int32_t* bits)
{
    const NimbraAudioMixStream* s = find_stream(const_cast<NimbraAudioMix*>(mix), stream);
    if (!s) return NIMBRA_AUDIO_GROW_REFUSED;
    if (s->capacity >= frames) return NIMBRA_AUDIO_GROW_ENOUGH;
    if (s->playing || s->read_position != 0.0 || s->consumed != 0.0) return NIMBRA_AUDIO_GROW_REFUSED;
    *channels = s->channels;
    *bits = s->bits;
    return NIMBRA_AUDIO_GROW_NEEDED;
}

bool NimbraAudioMix_StreamGrow(NimbraAudioMix* mix, NimbraAudioHandle stream, uint8_t* buffer, uint64_t frames,
                               int32_t channels, int32_t bits)
{
    collect_garbage(mix);
    NimbraAudioMixStream* s = find_stream(mix, stream);
    // The conditions of NimbraAudioMix_StreamGrowCheck are tested again, because the stream may
    // have been closed, played or replaced while the new buffer was being prepared. On false the
    // caller keeps the buffer.
    if (!s || !buffer || s->playing || s->read_position != 0.0 || s->consumed != 0.0 || s->channels != channels ||
        s->bits != bits || frames <= s->capacity)
        return false;
    const uint64_t bpf = (uint64_t)s->bytes_per_frame;
    const uint64_t queued = queued_frames(s);
    const uint64_t read = (uint64_t)s->read_position;
    // Copies in queue order, using the old capacity for the modulo, so the oldest frame lands at
    // index 0 to match the positions set below.
    for (uint64_t i = 0; i < queued; ++i)
        memcpy(buffer + i * bpf, s->buffer + ((read + i) % s->capacity) * bpf, (size_t)bpf);
    // The old ring can go only after the copy; from here on the stream owns the new one.
    free(s->buffer);
    s->buffer = buffer;
    s->capacity = frames;
    s->read_position = 0.0;
    s->write_position = queued;
    mix->wake_writers = 1;
    return true;
}

bool NimbraAudioMix_StreamEnsureCapacity(NimbraAudioMix* mix, NimbraAudioHandle stream, uint64_t frames)
{
    int32_t channels = 0, bits = 0;
    NimbraAudioGrowCheck check = NimbraAudioMix_StreamGrowCheck(mix, stream, frames, &channels, &bits);
    // Nothing is left to do unless growth is needed: a sufficient capacity is success, a refusal
    // is failure.
    if (check != NIMBRA_AUDIO_GROW_NEEDED) return check == NIMBRA_AUDIO_GROW_ENOUGH;
    uint8_t* buffer = nullptr;
    const int32_t sample_rate = 1; // only the layout matters for the new ring
    if (!NimbraAudioMix_StreamPrepare(sample_rate, channels, bits == 8 ? NIMBRA_AUDIO_FORMAT_U8 : NIMBRA_AUDIO_FORMAT_S16,
                                      frames, &buffer, nullptr))
        return false;
    if (NimbraAudioMix_StreamGrow(mix, stream, buffer, frames, channels, bits)) return true;
    free(buffer);
    return false;
}

void NimbraAudioMix_StreamPlay(NimbraAudioMix* mix, NimbraAudioHandle stream, uint64_t now_ns)
{
    collect_garbage(mix);
    NimbraAudioMixStream* s = find_stream(mix, stream);
    // A repeated play is ignored; restarting the clock would hold back the audible position of a
    // stream already running.
    if (!s || s->playing) return;
    s->playing = 1;
    // Frames consumed before a stop are kept, and the audible position goes on from where it stood
    // once one device buffer of time has passed.
    s->audible_clock_ns = clock_start(mix, now_ns);
}

void NimbraAudioMix_StreamPause(NimbraAudioMix* mix, NimbraAudioHandle stream, uint64_t now_ns)
{
    collect_garbage(mix);
    NimbraAudioMixStream* s = find_stream(mix, stream);
    if (!s) return;
    // Must come before playing is cleared, as update_audible ignores a stream that is not playing
    // and the time since its last update would be lost.
    update_audible(mix, s, now_ns);
    s->playing = 0;
    // A writer waiting for room would now wait on a ring nobody drains; once woken, its check
    // returns failure.
    mix->wake_writers = 1;
}

void NimbraAudioMix_StreamFlush(NimbraAudioMix* mix, NimbraAudioHandle stream, uint64_t now_ns)
{
    collect_garbage(mix);
    NimbraAudioMixStream* s = find_stream(mix, stream);
    if (!s) return;
    // Both positions and both counters go back to 0 together: the audible position is limited by
    // consumed, so resetting one alone would break that relation. Handle, gain, capacity and
    // playing state are kept.
    s->write_position = 0;
    s->read_position = 0.0;
    s->consumed = 0.0;
    s->audible = 0.0;
    s->underruns = 0;
    // A stream that keeps playing restarts its audible clock as a play does; left at
    // 0 its audible position would stay 0 and stall producers pacing on it.
    s->audible_clock_ns = s->playing ? clock_start(mix, now_ns) : 0;
    mix->wake_writers = 1;
}

bool NimbraAudioMix_StreamSetGain(NimbraAudioMix* mix, NimbraAudioHandle stream, float gain)
{
    NimbraAudioMixStream* s = find_stream(mix, stream);
    if (!s || !std::isfinite(gain)) return false;
    s->gain = gain < 0.0f ? 0.0f : gain;
    return true;
}

bool NimbraAudioMix_StreamIsPlaying(const NimbraAudioMix* mix, NimbraAudioHandle stream)
{
    const NimbraAudioMixStream* s = find_stream(const_cast<NimbraAudioMix*>(mix), stream);
    return s && s->playing;
}

uint64_t NimbraAudioMix_StreamConsumedFrames(const NimbraAudioMix* mix, NimbraAudioHandle stream)
{
    const NimbraAudioMixStream* s = find_stream(const_cast<NimbraAudioMix*>(mix), stream);
    // Consumption is tracked with a fraction because of the resampling step; callers get whole
    // frames, rounded down.
    return (s && s->consumed > 0.0) ? (uint64_t)s->consumed : 0;
}

uint64_t NimbraAudioMix_StreamAudibleFrames(NimbraAudioMix* mix, NimbraAudioHandle stream, uint64_t now_ns)
{
    NimbraAudioMixStream* s = find_stream(mix, stream);
    if (!s) return 0;
    // Advances the stored position first, so the answer moves smoothly between chunks; this is why
    // the mix is not const here.
    update_audible(mix, s, now_ns);
    return s->audible > 0.0 ? (uint64_t)s->audible : 0;
}

uint64_t NimbraAudioMix_StreamUnderrunCount(const NimbraAudioMix* mix, NimbraAudioHandle stream)
{
    const NimbraAudioMixStream* s = find_stream(const_cast<NimbraAudioMix*>(mix), stream);
    return s ? s->underruns : 0;
}

// Frees the ring at once, without the deferral clips use, since streams are not closed from the
// mixing path. Frames still queued are lost.
void NimbraAudioMix_StreamClose(NimbraAudioMix* mix, NimbraAudioHandle stream)
{
    collect_garbage(mix);
    NimbraAudioMixStream* s = find_stream(mix, stream);
    if (!s) return;
    free(s->buffer);
    uint16_t g = next_generation16(s->generation);
    memset(s, 0, sizeof(*s));
    s->generation = g;
    // Writers waiting on this stream hold a handle that no longer matches, so their next check
    // fails instead of blocking.
    mix->wake_writers = 1;
}

const NimbraAudioMixStream* NimbraAudioMix_FindStream(const NimbraAudioMix* mix, NimbraAudioHandle stream)
{
    return find_stream(const_cast<NimbraAudioMix*>(mix), stream);
}
