/*
 * Turns MIDI bytes into stereo frames by playing wave samples from a loaded ROM set. A synth is
 * created, initialised and given a set, in that order, because loading refuses an uninitialised
 * synth and nothing is rendered before a set is loaded. MIDI messages only change channel and
 * voice state; OzScSynth_Step counts clock steps and, once enough have passed, mixes the active
 * voices, adds reverb and chorus, limits the result and hands it to the callback. Everything lives
 * in one OzScSynth without locking, so calls on the same synth must not overlap.
 */
#include "ozmel/oz_scsynth.h"

#include "ozmel/oz_limiter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int k_channels = 16;
constexpr int k_drum_channel = 9;
constexpr int k_max_waves = 64;
constexpr int k_combs = 4;
constexpr int k_comb_base[k_combs] = {1031, 1151, 1277, 1399};  // at the base rate
// Room for the longest comb at the doubled rate: 2 * 1399 = 2798 entries. A longer base length
// needs this raised too.
constexpr int k_comb_capacity = 2 * 1400;
constexpr int k_chorus_capacity = 4096;
// Envelope level, about -80 dB, below which a voice counts as finished and a decay as having
// arrived.
constexpr float k_silent = 1e-4f;
// A sample of 1.0 maps to this, a quarter of the int32_t range, so the conversion to integer has
// headroom.
constexpr double k_full_scale = 536870912.0;  // 2^29

enum Stage : uint8_t { ATTACK, DECAY, SUSTAIN, RELEASE };

// One directory entry of the wave ROM. A looped wave holds exactly one cycle, so its length sets
// the pitch; a one-shot wave is pitched relative to root.
struct Wave {
    const int16_t* samples;  // into the synth's wave copy
    uint32_t length;
    uint8_t loop;
    uint8_t root;
};

// Controller state of one MIDI channel. gain_l and gain_r are derived from volume, expression and
// pan, so update_pan must follow a change to any of those three.
struct Channel {
    uint8_t program;
    uint8_t volume, expression, pan, modulation, reverb, chorus;
    uint8_t sustain;
    uint8_t rpn_msb, rpn_lsb;
    // Number of voices the channel may hold before take_voice prefers to steal from it.
    uint8_t reserve;
    int bend;
    float bend_range;  // semitones
    float gain_l, gain_r;
};

// One sounding note. Its increments and envelope factors are worked out for the output rate at
// note_on, so a voice cannot outlive a change of rate.
struct Voice {
    uint8_t active;
    uint8_t channel;
    uint8_t note;
    uint8_t key_down;
    uint8_t held;  // released while the sustain pedal was down
    uint8_t drum;
    Stage stage;
    const Wave* wave;
    // Read position in samples, with a fraction; stays below the wave's length while the voice is
    // active.
    double pos;
    double inc;  // at no bend
    float level;
    float attack_inc;
    float decay_k;
    float sustain;
    float release_k;
    float gain;
    float pan_l, pan_r;  // drums carry their own pan; 1 for melodic voices
    // Value of the synth's note counter at the start, so a smaller number means an older voice.
    uint32_t age;
};

struct Comb {
    float buffer[k_comb_capacity];
    int length;
    int at;
    float store;
};

}  // namespace

// The wave entries point into wave_data and voices point at the wave entries, so replacing the ROM
// data must also clear the voices.
struct OzScSynth {
    bool initialised;
    bool loaded;
    bool oversampling;
    uint32_t kind;
    uint32_t rate;
    uint32_t steps_per_frame;
    uint32_t clock;
    // Receives each rendered stereo frame (left, right) with callback_user. Null: none.
    OzScSampleFn callback;
    void* callback_user;

    uint8_t instruments[128 * 8];
    uint8_t drums[128 * 8];
    int16_t* wave_data;
    Wave waves[k_max_waves];
    int wave_count;

    Channel channels[k_channels];
    Voice voices[OZ_SCSYNTH_VOICES];
    uint32_t age;
    double vibrato_phase;
    double chorus_phase;
    Comb combs[k_combs];
    float chorus_line[k_chorus_capacity];
    int chorus_at;
    // Output limiter (64 frames of look-ahead: 1 ms while oversampling).
    OzLimiter limiter;
};

namespace {

uint32_t get32(const uint8_t* p)
{
    // Each byte is widened before the shift, as a top byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void update_pan(Channel* c)
{
    // Constant-power pan: cosine and sine keep the summed power equal across the range. Volume
    // counts squared, expression linearly. With volume 100, expression 127 and pan 64, v is 0.620
    // and the gains are about 0.436 left and 0.441 right.
    const double a = (c->pan / 127.0) * (M_PI / 2.0);
    const double v = (c->volume / 127.0) * (c->volume / 127.0) * (c->expression / 127.0);
    c->gain_l = (float)(v * std::cos(a));
    c->gain_r = (float)(v * std::sin(a));
}

void channel_defaults(Channel* c)
{
    std::memset(c, 0, sizeof(*c));
    c->volume = 100;
    c->expression = 127;
    c->pan = 64;
    c->reverb = 40;
    // 127/127 selects no parameter, so data entry is ignored until controllers 101 and 100 both
    // select 0.
    c->rpn_msb = c->rpn_lsb = 127;
    c->reserve = 2;
    c->bend = 8192;
    c->bend_range = 2.0f;
    update_pan(c);
}

// Needs s->rate to be set already, since the comb lengths and the limiter depend on it.
void effects_clear(OzScSynth* s)
{
    for (int i = 0; i < k_combs; ++i) {
        Comb& c = s->combs[i];
        std::memset(c.buffer, 0, sizeof(c.buffer));
        // Scaling by the rate ratio, 1 or 2, keeps each comb's delay time the same with and
        // without oversampling.
        c.length = k_comb_base[i] * (int)(s->rate / OZ_SCSYNTH_RATE);
        c.at = 0;
        c.store = 0.0f;
    }
    std::memset(s->chorus_line, 0, sizeof(s->chorus_line));
    s->chorus_at = 0;
    s->vibrato_phase = 0.0;
    s->chorus_phase = 0.0;
    OzLimiter_Reset(&s->limiter, s->rate);
}


// Resets channels and cuts all voices but leaves the effect buffers, so a reverb tail can ring on
// past a system reset.
void all_defaults(OzScSynth* s)
{
    for (Channel& c : s->channels) {
        channel_defaults(&c);
    }
    std::memset(s->voices, 0, sizeof(s->voices));
}

// Exponential approach over t (in 10 ms units): the factor per frame that brings a
// distance down to a thousandth.
float approach(const OzScSynth* s, int t)
{
    // A time of 0 counts as half a unit, 5 ms, which avoids a division by zero and a hard click. A
    // time of 10 spreads the fall over 100 ms.
    const double frames = (t < 1 ? 0.5 : t) * 0.01 * s->rate;
    return (float)std::exp(std::log(0.001) / frames);
}

// Returns a free voice if there is one, otherwise picks a sounding one to be overwritten; it does
// not clear the voice itself.
Voice* take_voice(OzScSynth* s, int channel)
{
    Voice* best = nullptr;
    for (Voice& v : s->voices) {
        if (!v.active) {
            return &v;
        }
    }
    // Released voices first, then a channel over its reserve, then the oldest.
    int count[k_channels] = {};
    // All voices are active at this point, so the counts need no check of the active flag.
    for (const Voice& v : s->voices) {
        ++count[v.channel];
    }
    int best_rank = -1;
    for (Voice& v : s->voices) {
        int rank = v.stage == RELEASE ? 2 : (count[v.channel] > s->channels[v.channel].reserve ? 1 : 0);
        // Lets a channel still short of its reserve take a voice from any other channel. With a
        // reserve of 2 and one voice sounding, its second note can displace another channel's
        // voice even if that channel is within its own reserve.
        if (rank == 0 && v.channel != channel && count[channel] < s->channels[channel].reserve) {
            rank = 1;  // the new note's channel is within its reserve
        }
        // The starting rank of -1 makes the first voice win outright, so best is set before its
        // age is read.
        if (rank > best_rank || (rank == best_rank && v.age < best->age)) {
            best = &v;
            best_rank = rank;
        }
    }
    return best;
}

// Picks the 8-byte record by drum note or by channel program, then fills a voice from it. Program
// changes therefore affect only later notes.
void note_on(OzScSynth* s, int ch, int note, int velocity)
{
    const bool drum = ch == k_drum_channel;
    const uint8_t* r = drum ? &s->drums[note * 8] : &s->instruments[s->channels[ch].program * 8];
    // A record naming a wave the set does not have plays nothing.
    if (r[0] >= s->wave_count) {
        return;
    }
    const Wave* w = &s->waves[r[0]];
    Voice* v = nullptr;
    if (drum) {  // a drum note struck again restarts its voice
        for (Voice& x : s->voices) {
            if (x.active && x.channel == ch && x.note == note) {
                v = &x;
            }
        }
    }
    if (v == nullptr) {
        v = take_voice(s, ch);
    }
    if (v == nullptr) {
        return;
    }
    // Also wipes a stolen or restarted voice, which puts the position back to 0 and drops any held
    // or release state.
    std::memset(v, 0, sizeof(*v));
    v->active = 1;
    v->channel = (uint8_t)ch;
    v->note = (uint8_t)note;
    v->key_down = 1;
    v->drum = drum ? 1 : 0;
    v->wave = w;
    v->age = ++s->age;
    // Drum records carry a pitch in byte 1, which moves the envelope and volume bytes up by one.
    const int attack = r[drum ? 2 : 1];
    const int decay = r[drum ? 3 : 2];
    const int sustain = r[drum ? 4 : 3];
    const int release = r[drum ? 5 : 4];
    const int volume = r[drum ? 6 : 5];
    if (w->loop) {
        // Byte 7 is a signed semitone offset here. Note 69 with offset 0 gives 440 Hz; as the wave
        // is one cycle, a length of 64 is read at 440 * 64 = 28160 samples per second.
        const double freq = 440.0 * std::pow(2.0, (note + (int8_t)r[7] - 69) / 12.0);
        v->inc = freq * w->length / s->rate;
    } else {
        // A drum's note only selects the record, so its pitch comes from there. At the root pitch
        // the increment is 1 at the base rate and 0.5 when oversampling.
        const int pitch = drum ? r[1] : note;
        v->inc = std::pow(2.0, (pitch - w->root) / 12.0) * (double)OZ_SCSYNTH_RATE / s->rate;
    }
    // An attack of 0 starts at full level directly in DECAY; otherwise the level climbs linearly,
    // over 50 ms for an attack of 5.
    v->attack_inc = attack == 0 ? 1.0f : (float)(1.0 / (attack * 0.01 * s->rate));
    v->level = attack == 0 ? 1.0f : 0.0f;
    v->stage = attack == 0 ? DECAY : ATTACK;
    v->decay_k = approach(s, decay);
    v->sustain = sustain / 127.0f;
    v->release_k = approach(s, release);
    v->gain = (float)((velocity / 127.0) * (volume / 127.0));
    if (drum) {
        const double a = (r[7] / 127.0) * (M_PI / 2.0);
        // The square root of 2 makes a centred drum pass at about 1 on both sides, because the
        // channel's own pan is applied on top in produce_frame.
        v->pan_l = (float)(std::cos(a) * M_SQRT2);
        v->pan_r = (float)(std::sin(a) * M_SQRT2);
    } else {
        v->pan_l = v->pan_r = 1.0f;
    }
}

// Releases every voice of the note whose key is still down. With the pedal down a voice is only
// marked held, and control() releases it when the pedal comes up.
void note_off(OzScSynth* s, int ch, int note)
{
    for (Voice& v : s->voices) {
        if (!v.active || v.channel != ch || v.note != note || !v.key_down) {
            continue;
        }
        v.key_down = 0;
        if (v.drum) {
            continue;  // drums play out
        }
        if (s->channels[ch].sustain) {
            v.held = 1;
        } else if (v.stage != RELEASE) {
            v.stage = RELEASE;
        }
    }
}

void control(OzScSynth* s, int ch, int controller, int value)
{
    Channel& c = s->channels[ch];
    switch (controller) {
    case 1: c.modulation = (uint8_t)value; break;
    case 6:
        if (c.rpn_msb == 0 && c.rpn_lsb == 0) {
            // Coarse range in semitones, capped at 24; the cents part is kept, so 12 sent while
            // the range is 2.5 gives 12.5.
            c.bend_range = (float)(value > 24 ? 24 : value) + (c.bend_range - std::floor(c.bend_range));
        }
        break;
    case 38:
        if (c.rpn_msb == 0 && c.rpn_lsb == 0) {
            // Fine range in cents: 50 turns a range of 2 into 2.5.
            c.bend_range = std::floor(c.bend_range) + (float)value / 100.0f;
        }
        break;
    case 7: c.volume = (uint8_t)value; update_pan(&c); break;
    case 10: c.pan = (uint8_t)value; update_pan(&c); break;
    case 11: c.expression = (uint8_t)value; update_pan(&c); break;
    case 64:
        c.sustain = value >= 64;
        if (!c.sustain) {
            for (Voice& v : s->voices) {
                if (v.active && v.channel == ch && v.held) {
                    v.held = 0;
                    v.stage = RELEASE;
                }
            }
        }
        break;
    case 91: c.reverb = (uint8_t)value; break;
    case 93: c.chorus = (uint8_t)value; break;
    case 100: c.rpn_lsb = (uint8_t)value; break;
    case 101: c.rpn_msb = (uint8_t)value; break;
    // All sound off cuts the voices at once, drums included, with no release phase.
    case 120:
        for (Voice& v : s->voices) {
            if (v.channel == ch) v.active = 0;
        }
        break;
    // Reset of controllers leaves program, volume, pan, effect sends and bend range alone. Going
    // through controller 64 also releases the notes the pedal was holding.
    case 121:
        c.modulation = 0;
        c.expression = 127;
        c.bend = 8192;
        c.rpn_msb = c.rpn_lsb = 127;
        update_pan(&c);
        control(s, ch, 64, 0);
        break;
    // All notes off overrides the sustain pedal, while drums play out as they do in note_off.
    case 123:
        for (Voice& v : s->voices) {
            if (v.active && v.channel == ch && !v.drum) {
                v.key_down = 0;
                v.held = 0;
                v.stage = RELEASE;
            }
        }
        break;
    default: break;
    }
}

// A Roland data set: F0 41 dev 42 12 addr(3) data... sum F7.
void sysex(OzScSynth* s, const uint8_t* m, size_t n)
{
    // 11 bytes is the shortest message with one data byte. The device byte m[2] is not compared,
    // so any device number is accepted.
    if (n < 11 || m[1] != 0x41 || m[3] != 0x42 || m[4] != 0x12) {
        return;
    }
    unsigned sum = 0;
    // Address, data and checksum must add up to a multiple of 128: 40 00 7F 00 41 sums to 0x100
    // and passes.
    for (size_t i = 5; i < n - 1; ++i) {
        sum += m[i];
    }
    if ((sum & 0x7F) != 0) {
        return;  // checksum mismatch
    }
    const uint32_t address = (uint32_t)m[5] << 16 | (uint32_t)m[6] << 8 | m[7];
    // Ten bytes are not data: five of header, three of address, the checksum and the F7.
    const size_t count = n - 10;
    if (address == 0x40007F && count == 1 && m[8] == 0) {
        OzScSynth_PostSystemReset(s, 1);
        return;
    }
    // Data bytes go to consecutive addresses, so one message can set the reserves of all 16 parts.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t a = address + (uint32_t)i;
        if (a >= 0x400110 && a <= 0x40011F) {
            // Part order: 10, 1-9, 11-16.
            const int part = (int)(a - 0x400110);
            // Part 0 becomes channel index 9, parts 1-9 become 0-8, and parts 10-15 keep their
            // number.
            const int ch = part == 0 ? 9 : (part <= 9 ? part - 1 : part);
            s->channels[ch].reserve = m[8 + i];
        }
    }
}

// Feedback delay with a low-pass in the loop, so high frequencies die away faster. The smoothing
// weights add up to 1 and the feedback is 0.8, so the tail decays.
float comb(Comb* c, float in)
{
    const float out = c->buffer[c->at];
    c->store = out * 0.7f + c->store * 0.3f;
    c->buffer[c->at] = in + c->store * 0.8f;
    if (++c->at >= c->length) {
        c->at = 0;
    }
    return out;
}

// Renders one frame: pitch factors per channel, then the voices into a dry pair and two mono
// sends, then effects, limiter and callback.
void produce_frame(OzScSynth* s)
{
    const double vib = std::sin(s->vibrato_phase);
    s->vibrato_phase += 2.0 * M_PI * 5.5 / s->rate;
    if (s->vibrato_phase > 2.0 * M_PI) s->vibrato_phase -= 2.0 * M_PI;

    float factor[k_channels];
    for (int ch = 0; ch < k_channels; ++ch) {
        const Channel& c = s->channels[ch];
        // A bend of 12288 with a range of 2 is +1 semitone, a factor of about 1.059. Full
        // modulation adds a vibrato of half a semitone each way.
        double semis = (c.bend - 8192) / 8192.0 * c.bend_range;
        semis += vib * 0.5 * (c.modulation / 127.0);
        factor[ch] = semis == 0.0 ? 1.0f : (float)std::exp2(semis / 12.0);
    }
    float dry_l = 0.0f, dry_r = 0.0f, rev = 0.0f, cho = 0.0f;
    for (Voice& v : s->voices) {
        if (!v.active) {
            continue;
        }
        const Wave* w = v.wave;
        const uint32_t i = (uint32_t)v.pos;
        const float frac = (float)(v.pos - i);
        uint32_t j = i + 1;
        if (j >= w->length) {
            // Interpolation past the end wraps to the start of a loop, while a one-shot repeats
            // its last sample.
            j = w->loop ? 0 : i;
        }
        const float x = (w->samples[i] + (w->samples[j] - w->samples[i]) * frac) * (1.0f / 32768.0f);
        v.pos += v.inc * factor[v.channel];
        if (v.pos >= w->length) {
            if (w->loop) {
                // fmod rather than one subtraction, because a high note on a short wave can
                // advance by more than a whole cycle per frame.
                v.pos = std::fmod(v.pos, (double)w->length);
            } else {
                // The sample read above is still mixed below; the voice is skipped from the next
                // frame on.
                v.active = 0;
            }
        }
        switch (v.stage) {
        case ATTACK:
            v.level += v.attack_inc;
            if (v.level >= 1.0f) {
                v.level = 1.0f;
                v.stage = DECAY;
            }
            break;
        case DECAY:
            v.level = v.sustain + (v.level - v.sustain) * v.decay_k;
            if (v.level - v.sustain < k_silent) {
                v.level = v.sustain;
                v.stage = SUSTAIN;
            }
            break;
        case SUSTAIN: break;
        case RELEASE: v.level *= v.release_k; break;
        }
        // ATTACK is left out because it starts at zero. A decay towards a sustain of 0 moves to
        // SUSTAIN and is freed in the same frame.
        if ((v.stage == SUSTAIN || v.stage == RELEASE) && v.level < k_silent) {
            v.active = 0;
        }
        const Channel& c = s->channels[v.channel];
        const float y = x * v.level * v.gain;
        dry_l += y * c.gain_l * v.pan_l;
        dry_r += y * c.gain_r * v.pan_r;
        // The sends follow channel volume, expression and pan but not a drum's own pan, so turning
        // a channel down also turns down its effects.
        const float mono = y * (c.gain_l + c.gain_r) * 0.5f;
        rev += mono * (c.reverb / 127.0f);
        cho += mono * (c.chorus / 127.0f);
    }
    // Reverb: four damped combs, two to each side.
    const float r0 = comb(&s->combs[0], rev * 0.2f) + comb(&s->combs[2], rev * 0.2f);
    const float r1 = comb(&s->combs[1], rev * 0.2f) + comb(&s->combs[3], rev * 0.2f);
    // Chorus: a delay swept around 15 ms, in opposite directions on the two sides.
    s->chorus_line[s->chorus_at] = cho;
    const double sweep = std::sin(s->chorus_phase);
    s->chorus_phase += 2.0 * M_PI * 0.6 / s->rate;
    if (s->chorus_phase > 2.0 * M_PI) s->chorus_phase -= 2.0 * M_PI;
    float tap[2];
    for (int side = 0; side < 2; ++side) {
        // The delay runs between 11 and 19 ms, one side being longest when the other is shortest.
        const double delay = (0.015 + (side ? -0.004 : 0.004) * sweep) * s->rate;
        double at = s->chorus_at - delay;
        while (at < 0) at += k_chorus_capacity;
        const int a = (int)at;
        const float f = (float)(at - a);
        const float p = s->chorus_line[a % k_chorus_capacity];
        const float q = s->chorus_line[(a + 1) % k_chorus_capacity];
        tap[side] = p + (q - p) * f;
    }
    s->chorus_at = (s->chorus_at + 1) % k_chorus_capacity;

    double l = (dry_l + r0 + tap[0]) * 0.5;
    double r = (dry_r + r1 + tap[1]) * 0.5;
    // A dense piece would go past full scale: the limiter keeps it below.
    OzLimiter_Frame(&s->limiter, &l, &r);
    l *= k_full_scale;
    r *= k_full_scale;
    const int32_t frame[2] = {(int32_t)l, (int32_t)r};
    if (s->callback != nullptr) {
        // The frame array exists only during the call, so the callback must copy what it wants to
        // keep.
        s->callback(s->callback_user, frame);
    }
}

// Doubling the rate halves the steps per frame, so the same clocking yields twice the frames.
// Voices and effects are cleared since their increments and lengths belong to the old rate;
// channel settings stay.
void set_rate(OzScSynth* s)
{
    s->rate = s->oversampling ? 2 * OZ_SCSYNTH_RATE : OZ_SCSYNTH_RATE;
    s->steps_per_frame = s->oversampling ? OZ_SCSYNTH_STEPS_PER_FRAME / 2 : OZ_SCSYNTH_STEPS_PER_FRAME;
    effects_clear(s);
    std::memset(s->voices, 0, sizeof(s->voices));
}

}  // namespace

OzScSynth* OzScSynth_Create(void)
{
    // The parentheses zero the whole structure, so wave_data and callback start out null.
    OzScSynth* s = new (std::nothrow) OzScSynth();
    if (s == nullptr) {
        return nullptr;
    }
    s->oversampling = true;
    set_rate(s);
    all_defaults(s);
    return s;
}

void OzScSynth_Destroy(OzScSynth* synth)
{
    if (synth != nullptr) {
        std::free(synth->wave_data);
        delete synth;
    }
}

// Accepts only zero flags and no data path; ROM data comes in through OzScSynth_LoadRoms.
bool OzScSynth_Init(OzScSynth* synth, uint32_t flags, const char* data_path)
{
    if (synth == nullptr || flags != 0 || (data_path != nullptr && data_path[0] != '\0')) {
        return false;
    }
    synth->initialised = true;
    return true;
}

// Checks and decodes everything into temporary storage first, so a refused set leaves the previous
// one loaded and playing. The data is copied, and the caller's set is not needed afterwards.
bool OzScSynth_LoadRoms(OzScSynth* synth, uint32_t kind, const OzScRomset* set)
{
    if (synth == nullptr || !synth->initialised || set == nullptr || set->kind != kind) {
        return false;
    }
    const uint8_t need = OzScRom_NeededLocations(set->name);
    if (need == 0 || set->size[0] != sizeof(synth->instruments) || set->size[1] != sizeof(synth->drums)) {
        return false;
    }
    // The wave banks, one after the other.
    size_t total = 0;
    for (int l = 2; l < OZ_SCROM_LOCATIONS; ++l) {
        if (need & (1u << l)) {
            if (set->data[l] == nullptr) return false;
            total += set->size[l];
        }
    }
    // The wave count takes the first two bytes.
    if (total < 2) {
        return false;
    }
    uint8_t* bank = static_cast<uint8_t*>(std::malloc(total));
    if (bank == nullptr) {
        return false;
    }
    size_t at = 0;
    for (int l = 2; l < OZ_SCROM_LOCATIONS; ++l) {
        if (need & (1u << l)) {
            std::memcpy(bank + at, set->data[l], set->size[l]);
            at += set->size[l];
        }
    }
    // The joined banks hold a 16-bit count, 12 bytes per wave (offset, length, loop, root,
    // padding), then 16-bit samples. With 10 waves the samples start at byte 122.
    const int count = bank[0] | bank[1] << 8;
    const size_t dir = 2 + (size_t)count * 12;
    bool ok = count > 0 && count <= k_max_waves && dir <= total && (total - dir) % 2 == 0;
    const size_t samples = ok ? (total - dir) / 2 : 0;
    // The extra byte keeps the request above zero, as malloc(0) may return null and would look
    // like a failure.
    int16_t* data = ok ? static_cast<int16_t*>(std::malloc(samples * sizeof(int16_t) + 1)) : nullptr;
    ok = ok && data != nullptr;
    Wave waves[k_max_waves] = {};
    for (int i = 0; ok && i < count; ++i) {
        const uint8_t* d = bank + 2 + i * 12;
        const uint32_t offset = get32(d);
        const uint32_t length = get32(d + 4);
        // Offset is tested first so that the subtraction cannot wrap. With 1000 samples, an offset
        // of 990 leaves room for 10, and a length of 20 is refused.
        ok = length >= 2 && offset <= samples && length <= samples - offset && d[8] <= 1 && d[9] < 128;
        waves[i] = Wave{data + offset, length, d[8], d[9]};
    }
    for (size_t i = 0; ok && i < samples; ++i) {
        data[i] = (int16_t)(uint16_t)(bank[dir + 2 * i] | bank[dir + 2 * i + 1] << 8);
    }
    std::free(bank);
    if (!ok) {
        std::free(data);
        return false;
    }
    // Sounding voices still refer to the freed samples until OzScSynth_Reset below clears them, so
    // no frame may be rendered in between.
    std::free(synth->wave_data);
    synth->wave_data = data;
    std::memcpy(synth->waves, waves, sizeof(waves));
    synth->wave_count = count;
    std::memcpy(synth->instruments, set->data[0], sizeof(synth->instruments));
    std::memcpy(synth->drums, set->data[1], sizeof(synth->drums));
    synth->kind = kind;
    synth->loaded = true;
    OzScSynth_Reset(synth);
    return true;
}

// Silences everything including effect tails, but keeps the loaded set, the rate and the callback.
void OzScSynth_Reset(OzScSynth* synth)
{
    if (synth == nullptr) {
        return;
    }
    synth->clock = 0;
    synth->age = 0;
    effects_clear(synth);
    all_defaults(synth);
}

void OzScSynth_PostSystemReset(OzScSynth* synth, int mode)
{
    if (synth != nullptr && mode == 1) {
        all_defaults(synth);
    }
}

void OzScSynth_Step(OzScSynth* synth)
{
    // The clock is compared with "less than" so that it still triggers if oversampling is switched
    // on when the count already exceeds the new, smaller limit.
    if (++synth->clock < synth->steps_per_frame || !synth->loaded) {
        return;
    }
    synth->clock = 0;
    produce_frame(synth);
}

// A null fn stops delivery only; frames are still rendered and the state moves on.
void OzScSynth_SetSampleCallback(OzScSynth* synth, OzScSampleFn fn, void* user)
{
    if (synth != nullptr) {
        synth->callback = fn;
        synth->callback_user = user;
    }
}

// Each call must hold whole messages: nothing is carried over, a cut-off message at the end is
// dropped, and every channel message needs its own status byte.
void OzScSynth_PostMidi(OzScSynth* synth, const uint8_t* bytes, size_t length)
{
    if (synth == nullptr || bytes == nullptr) {
        return;
    }
    size_t i = 0;
    while (i < length) {
        const uint8_t status = bytes[i];
        if (status == 0xF0) {
            size_t end = i + 1;
            while (end < length && bytes[end] != 0xF7) ++end;
            if (end == length) {
                return;  // unterminated
            }
            sysex(synth, bytes + i, end - i + 1);
            i = end + 1;
            continue;
        }
        if (status < 0x80 || status > 0xEF) {
            ++i;  // stray data or a system message this synthesiser has no use for
            continue;
        }
        const int kind = status & 0xF0;
        const size_t need = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
        if (i + need > length) {
            return;
        }
        const uint8_t a = bytes[i + 1] & 0x7F;
        const uint8_t b = need == 3 ? bytes[i + 2] & 0x7F : 0;
        const int ch = status & 0x0F;
        switch (kind) {
        case 0x80: note_off(synth, ch, a); break;
        case 0x90:
            // Note-on with velocity 0 is a note-off by MIDI convention.
            if (b == 0) {
                note_off(synth, ch, a);
            } else if (synth->loaded) {
                note_on(synth, ch, a, b);
            }
            break;
        case 0xB0: control(synth, ch, a, b); break;
        case 0xC0: synth->channels[ch].program = a; break;
        // Low seven bits come first: data bytes 00 40 give 64 << 7 = 8192, the centre.
        case 0xE0: synth->channels[ch].bend = b << 7 | a; break;
        // Aftertouch messages are passed over at their full length without effect.
        default: break;
        }
        i += need;
    }
}

uint32_t OzScSynth_OutputRate(const OzScSynth* synth)
{
    return synth != nullptr ? synth->rate : 0;
}

void OzScSynth_SetOversampling(OzScSynth* synth, bool on)
{
    // Setting the current value again does nothing, which matters because a real change cuts all
    // sounding notes.
    if (synth != nullptr && synth->oversampling != on) {
        synth->oversampling = on;
        set_rate(synth);
    }
}

int OzScSynth_ActiveVoices(const OzScSynth* synth)
{
    int n = 0;
    for (const Voice& v : synth->voices) {
        // active is 0 or 1, so the sum is the count; voices in their release phase are included.
        n += v.active;
    }
    return n;
}
