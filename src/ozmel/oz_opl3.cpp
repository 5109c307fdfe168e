#include "ozmel/oz_opl3.h"

#include <cmath>
#include <cstring>

namespace {

// ---- Tables, computed once from their formulas ----

constexpr int k_wave_size = 1024;
// Attenuation in 1/8 dB steps; 96 dB and more is silence.
constexpr int k_gain_steps = 96 * 8;
// One operator at full level is this many 16-bit units.
constexpr float k_operator_scale = 4096.0f;
// The chip's own sample clock, which sets its pitches.
constexpr double k_chip_clock = 49716.0;
// Attack and decay times of rate 4 (1 x 4 + 0), seconds; each rate step of four
// halves them. Decay times are for 96 dB.
constexpr double k_attack_time = 2.826;
constexpr double k_decay_time = 39.28;
constexpr float k_silent = 96.0f;
// The attack curve: attenuation a follows (a + 8) x m^n - 8 from 96 dB to 0.
constexpr float k_attack_bias = 8.0f;
constexpr float k_tremolo_rate = 3.7f;
constexpr float k_vibrato_rate = 6.1f;

struct Tables {
    float wave[8][k_wave_size];
    float gain[k_gain_steps];
};

Tables make_tables()
{
    Tables t = {};
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < k_wave_size; ++i) {
        const double x = (double)i / k_wave_size;  // position in the cycle
        const double s = std::sin(2.0 * pi * x);
        const double s2 = std::sin(4.0 * pi * x);  // twice as fast
        const bool first_half = i < k_wave_size / 2;
        t.wave[0][i] = (float)s;
        t.wave[1][i] = (float)(s > 0.0 ? s : 0.0);
        t.wave[2][i] = (float)std::fabs(s);
        t.wave[3][i] = (float)((i / (k_wave_size / 4)) % 2 == 0 ? std::fabs(s) : 0.0);
        t.wave[4][i] = (float)(first_half ? s2 : 0.0);
        t.wave[5][i] = (float)(first_half ? std::fabs(s2) : 0.0);
        t.wave[6][i] = first_half ? 1.0f : -1.0f;
        // A falling exponential over each half, the second half negative and mirrored.
        const double h = first_half ? x * 2.0 : (1.0 - x) * 2.0;
        const double e = std::exp2(-12.0 * h);
        t.wave[7][i] = (float)(first_half ? e : -e);
    }
    for (int i = 0; i < k_gain_steps; ++i) {
        t.gain[i] = (float)std::pow(10.0, -(double)i / 8.0 / 20.0);
    }
    return t;
}

// Built before main, so the sample path reads them without a guard.
const Tables s_tables_data = make_tables();
const Tables* const s_tables = &s_tables_data;

// Frequency multiples, doubled (the first is a half).
constexpr uint8_t k_multiple_x2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// ---- Register layout ----

// Operator slot (0-17 within an array) of an operator offset (0x00-0x15), or -1.
int slot_of_offset(int offset)
{
    if (offset < 0 || offset > 0x15 || (offset & 7) > 5) {
        return -1;
    }
    return (offset >> 3) * 6 + (offset & 7);
}

int offset_of_slot(int slot)
{
    return (slot / 6) * 8 + slot % 6;
}

// Channel (0-8 within an array) and role of a slot.
int channel_of_slot(int slot)
{
    return (slot / 6) * 3 + (slot % 6) % 3;
}

int modulator_slot(int channel)
{
    return (channel / 3) * 6 + channel % 3;
}

bool opl3_mode(const OzOpl3Chip* c)
{
    return (c->regs[0x105] & 1) != 0;
}

bool rhythm_mode(const OzOpl3Chip* c)
{
    return (c->regs[0xBD] & 0x20) != 0;
}

// Whether channel ch (0-17) is the first half of a four-operator pair, or the second.
bool four_op_primary(const OzOpl3Chip* c, int ch)
{
    const int a = ch / 9, k = ch % 9;
    return opl3_mode(c) && k < 3 && (c->regs[0x104] & (1 << (a * 3 + k))) != 0;
}

bool four_op_secondary(const OzOpl3Chip* c, int ch)
{
    const int k = ch % 9;
    return k >= 3 && k < 6 && four_op_primary(c, ch - 3);
}

// The channel whose frequency and key an operator's channel follows.
int frequency_channel(const OzOpl3Chip* c, int ch)
{
    return four_op_secondary(c, ch) ? ch - 3 : ch;
}

// ---- Derived operator state ----

// Per-sample change for a rate of 0-63; time_at_rate4 is the time of rate 4.
double rate_time(double time_at_rate4, int rate)
{
    const int r = rate >> 2, f = rate & 3;
    return time_at_rate4 * std::exp2(1.0 - r) * 4.0 / (4.0 + f);
}

void update_operator(OzOpl3Chip* c, int op_index)
{
    OzOpl3Operator* op = &c->ops[op_index];
    const int array = op_index / 18, slot = op_index % 18;
    const int base = array * 256 + offset_of_slot(slot);
    const int ch = array * 9 + channel_of_slot(slot);
    const OzOpl3Channel* fc = &c->channels[frequency_channel(c, ch)];
    const uint8_t r20 = c->regs[base + 0x20], r40 = c->regs[base + 0x40];
    const uint8_t r60 = c->regs[base + 0x60], r80 = c->regs[base + 0x80];
    const uint8_t re0 = c->regs[base + 0xE0];

    op->tremolo = (r20 >> 7) & 1;
    op->vibrato = (r20 >> 6) & 1;
    op->sustaining = (r20 >> 5) & 1;
    const bool ksr = (r20 & 0x10) != 0;

    const double hz = fc->fnumber * k_chip_clock * std::exp2((double)fc->block - 20.0) * k_multiple_x2[r20 & 15] / 2.0;
    const double step = hz / c->rate * 4294967296.0;
    op->step = step >= 4294967295.0 ? 0xFFFFFFFFu : (uint32_t)(step + 0.5);

    // Key-scale level: attenuation rising with pitch, 0, 3, 1.5 or 6 dB per octave.
    static const float per_octave[4] = {0.0f, 3.0f, 1.5f, 6.0f};
    const int top = fc->fnumber >> 6;
    float octave = (float)fc->block + (top > 0 ? std::log2((float)top / 16.0f) : -4.0f);
    float ksl = per_octave[r40 >> 6] * (octave > 0.0f ? octave : 0.0f);
    op->level = (float)(r40 & 0x3F) * 0.75f + ksl;

    const bool nts = (c->regs[0x08] & 0x40) != 0;
    const int keycode = fc->block * 2 + ((fc->fnumber >> (nts ? 8 : 9)) & 1);
    const int rof = ksr ? keycode : keycode >> 2;
    auto effective = [&](int r) { return r == 0 ? 0 : (r * 4 + rof > 63 ? 63 : r * 4 + rof); };
    const double rate = (double)c->rate;

    const int ar = effective(r60 >> 4);
    if (ar == 0) {
        op->attack_factor = 1.0f;
    } else if (ar >= 60) {
        op->attack_factor = 0.0f;
    } else {
        const double n = rate_time(k_attack_time, ar) * rate;
        op->attack_factor = (float)std::pow((double)k_attack_bias / (k_silent + k_attack_bias), 1.0 / (n < 1.0 ? 1.0 : n));
    }
    const int dr = effective(r60 & 15), rr = effective(r80 & 15);
    op->decay_step = dr == 0 ? 0.0f : (float)(k_silent / (rate_time(k_decay_time, dr) * rate));
    op->release_step = rr == 0 ? 0.0f : (float)(k_silent / (rate_time(k_decay_time, rr) * rate));
    const int sl = r80 >> 4;
    op->sustain = sl == 15 ? 93.0f : (float)sl * 3.0f;

    int wave = re0 & 7;
    if (!opl3_mode(c)) {
        wave = (c->regs[0x01] & 0x20) != 0 ? wave & 3 : 0;
    }
    op->waveform = (uint8_t)wave;
}

void update_channel(OzOpl3Chip* c, int ch)
{
    const int base = (ch / 9) * 256 + ch % 9;
    OzOpl3Channel* chn = &c->channels[ch];
    chn->fnumber = (uint16_t)(c->regs[base + 0xA0] | ((c->regs[base + 0xB0] & 3) << 8));
    chn->block = (uint8_t)((c->regs[base + 0xB0] >> 2) & 7);
    const uint8_t rc0 = c->regs[base + 0xC0];
    chn->feedback = (uint8_t)((rc0 >> 1) & 7);
    // Feedback 7 shifts by the average of the last two outputs times two cycles.
    chn->feedback_scale = chn->feedback == 0 ? 0.0f : 0.5f * std::ldexp(1.0f, chn->feedback - 6);
    chn->pairing = four_op_primary(c, ch)     ? OZ_OPL3_PAIR_FIRST
                   : four_op_secondary(c, ch) ? OZ_OPL3_PAIR_SECOND
                                              : OZ_OPL3_PAIR_NONE;
    chn->additive = rc0 & 1;
    if (opl3_mode(c)) {
        chn->left = (rc0 >> 4) & 1;
        chn->right = (rc0 >> 5) & 1;
    } else {
        chn->left = 1;
        chn->right = 1;
    }
}

void set_key(OzOpl3Operator* op, uint8_t key)
{
    if (key != 0 && op->key == 0) {
        op->phase = 0;
        op->stage = OZ_OPL3_STAGE_ATTACK;
        if (op->attack_factor == 0.0f) {
            op->envelope = 0.0f;
            op->stage = OZ_OPL3_STAGE_DECAY;
        }
    } else if (key == 0 && op->key != 0 && op->stage != OZ_OPL3_STAGE_OFF) {
        op->stage = OZ_OPL3_STAGE_RELEASE;
    }
    op->key = key;
}

// Rhythm key bits of 0xBD per slot of array 0 (bass drum on both operators of
// channel 6, hi-hat, tom, snare and cymbal on one operator each of channels 7 and 8).
uint8_t rhythm_key(const OzOpl3Chip* c, int slot)
{
    if (!rhythm_mode(c)) {
        return 0;
    }
    const uint8_t bd = c->regs[0xBD];
    switch (slot) {
    case 12:
    case 15:
        return (bd >> 4) & 1;  // bass drum
    case 13:
        return bd & 1;  // hi-hat
    case 16:
        return (bd >> 3) & 1;  // snare
    case 14:
        return (bd >> 2) & 1;  // tom
    case 17:
        return (bd >> 1) & 1;  // cymbal
    default:
        return 0;
    }
}

void update_keys(OzOpl3Chip* c)
{
    for (int i = 0; i < OZ_OPL3_OPERATORS; ++i) {
        const int array = i / 18, slot = i % 18;
        const int fch = frequency_channel(c, array * 9 + channel_of_slot(slot));
        const uint8_t channel_key = (c->regs[(fch / 9) * 256 + 0xB0 + fch % 9] >> 5) & 1;
        const uint8_t rk = array == 0 ? rhythm_key(c, slot) : 0;
        set_key(&c->ops[i], (uint8_t)(channel_key | (rk << 1)));
    }
}

void update_all(OzOpl3Chip* c)
{
    for (int ch = 0; ch < OZ_OPL3_CHANNELS; ++ch) {
        update_channel(c, ch);
    }
    for (int i = 0; i < OZ_OPL3_OPERATORS; ++i) {
        update_operator(c, i);
    }
    update_keys(c);
}

void update_channel_operators(OzOpl3Chip* c, int ch)
{
    const int array = ch / 9, k = ch % 9;
    const int m = array * 18 + modulator_slot(k);
    update_operator(c, m);
    update_operator(c, m + 3);
    if (four_op_primary(c, ch)) {
        const int s = array * 18 + modulator_slot(k + 3);
        update_operator(c, s);
        update_operator(c, s + 3);
    }
}

void apply(OzOpl3Chip* c, uint16_t reg, uint8_t value)
{
    reg &= 0x1FF;
    c->regs[reg] = value;
    const int array = reg >> 8, r = reg & 0xFF;
    if ((r >= 0x20 && r < 0xA0) || r >= 0xE0) {
        const int slot = slot_of_offset(r & 0x1F);
        if (slot >= 0) {
            update_operator(c, array * 18 + slot);
        }
        return;
    }
    if ((r >= 0xA0 && r <= 0xA8) || (r >= 0xB0 && r <= 0xB8) || (r >= 0xC0 && r <= 0xC8)) {
        const int ch = array * 9 + (r & 0x0F);
        update_channel(c, ch);
        update_channel_operators(c, ch);
        if (r >= 0xB0 && r <= 0xB8) {
            update_keys(c);
        }
        return;
    }
    if (reg == 0x01 || reg == 0x08 || reg == 0xBD || reg == 0x104 || reg == 0x105) {
        update_all(c);
    }
}

// ---- Sound ----

struct Frame {
    float tremolo;  // dB
    float vibrato;  // step factor
    uint32_t noise;  // 1 bit
};

inline void step_envelope(OzOpl3Operator* op)
{
    switch (op->stage) {
    case OZ_OPL3_STAGE_ATTACK:
        op->envelope = (op->envelope + k_attack_bias) * op->attack_factor - k_attack_bias;
        if (op->envelope <= 0.0f) {
            op->envelope = 0.0f;
            op->stage = OZ_OPL3_STAGE_DECAY;
        }
        break;
    case OZ_OPL3_STAGE_DECAY:
        op->envelope += op->decay_step;
        if (op->envelope >= op->sustain) {
            op->envelope = op->sustain;
            op->stage = OZ_OPL3_STAGE_SUSTAIN;
        }
        break;
    case OZ_OPL3_STAGE_SUSTAIN:
        if (!op->sustaining) {
            // Without the sustaining bit the level goes on falling at the release rate.
            op->envelope += op->release_step;
            if (op->envelope >= k_silent) {
                op->envelope = k_silent;
            }
        }
        break;
    case OZ_OPL3_STAGE_RELEASE:
        op->envelope += op->release_step;
        if (op->envelope >= k_silent) {
            op->envelope = k_silent;
            op->stage = OZ_OPL3_STAGE_OFF;
        }
        break;
    default:
        break;
    }
}

// Gain of the operator this sample (0 when silent); advances the envelope.
inline float operator_gain(OzOpl3Operator* op, const Frame& f)
{
    step_envelope(op);
    const float att = op->envelope + op->level + (op->tremolo ? f.tremolo : 0.0f);
    const int i = (int)(att * 8.0f);
    return i < k_gain_steps ? s_tables->gain[i < 0 ? 0 : i] : 0.0f;
}

inline uint32_t advance_phase(OzOpl3Operator* op, const Frame& f)
{
    const uint32_t p = op->phase;
    if (op->vibrato) {
        // Low output rates give steps near a whole cycle; keep the product in range.
        const float v = (float)op->step * f.vibrato;
        op->phase += v < 4294967040.0f ? (uint32_t)v : 0xFFFFFF00u;
    } else {
        op->phase += op->step;
    }
    return p;
}

// One operator sample, phase-modulated by mod cycles.
inline float operator_sample(OzOpl3Operator* op, float mod, const Frame& f)
{
    if (op->stage == OZ_OPL3_STAGE_OFF) {
        op->previous = op->out;
        op->out = 0.0f;
        return 0.0f;
    }
    const uint32_t p = advance_phase(op, f);
    const float g = operator_gain(op, f);
    const uint32_t index = ((p >> 22) + (uint32_t)(int32_t)(mod * 1024.0f)) & (k_wave_size - 1);
    op->previous = op->out;
    op->out = s_tables->wave[op->waveform][index] * g;
    return op->out;
}

// Full scale of a modulator shifts its carrier's phase by four cycles.
constexpr float k_mod_depth = 4.0f;

inline float feedback_of(const OzOpl3Operator* op, const OzOpl3Channel* chn)
{
    return (op->out + op->previous) * chn->feedback_scale;
}

inline bool silent(const OzOpl3Operator* a, const OzOpl3Operator* b)
{
    return a->stage == OZ_OPL3_STAGE_OFF && b->stage == OZ_OPL3_STAGE_OFF;
}

// One sample of a two-operator channel.
inline float two_op(OzOpl3Operator* m, OzOpl3Operator* car, const OzOpl3Channel* chn, const Frame& f)
{
    const float mo = operator_sample(m, feedback_of(m, chn), f);
    if (chn->additive) {
        return mo + operator_sample(car, 0.0f, f);
    }
    return operator_sample(car, mo * k_mod_depth, f);
}

float four_op(OzOpl3Chip* c, int ch, const Frame& f)
{
    const OzOpl3Channel* a = &c->channels[ch];
    const OzOpl3Channel* b = &c->channels[ch + 3];
    OzOpl3Operator* o1 = &c->ops[(ch / 9) * 18 + modulator_slot(ch % 9)];
    OzOpl3Operator* o2 = o1 + 3;
    OzOpl3Operator* o3 = &c->ops[(ch / 9) * 18 + modulator_slot(ch % 9 + 3)];
    OzOpl3Operator* o4 = o3 + 3;
    if (silent(o1, o2) && silent(o3, o4)) {
        return 0.0f;
    }
    const float s1 = operator_sample(o1, feedback_of(o1, a), f);
    switch (a->additive * 2 + b->additive) {
    case 0: {  // 1 -> 2 -> 3 -> 4
        const float s2 = operator_sample(o2, s1 * k_mod_depth, f);
        const float s3 = operator_sample(o3, s2 * k_mod_depth, f);
        return operator_sample(o4, s3 * k_mod_depth, f);
    }
    case 1: {  // (1 -> 2) + (3 -> 4)
        const float s2 = operator_sample(o2, s1 * k_mod_depth, f);
        const float s3 = operator_sample(o3, 0.0f, f);
        return s2 + operator_sample(o4, s3 * k_mod_depth, f);
    }
    case 2: {  // 1 + (2 -> 3 -> 4)
        const float s2 = operator_sample(o2, 0.0f, f);
        const float s3 = operator_sample(o3, s2 * k_mod_depth, f);
        return s1 + operator_sample(o4, s3 * k_mod_depth, f);
    }
    default: {  // 1 + (2 -> 3) + 4
        const float s2 = operator_sample(o2, 0.0f, f);
        const float s3 = operator_sample(o3, s2 * k_mod_depth, f);
        return s1 + s3 + operator_sample(o4, 0.0f, f);
    }
    }
}

inline float sign_of(bool b)
{
    return b ? 1.0f : -1.0f;
}

// A keyed percussion operator whose waveform comes from the rhythm section's own
// signal in place of its phase: value is -1..1.
inline float rhythm_sample(OzOpl3Operator* op, float value, const Frame& f)
{
    op->previous = op->out;
    if (op->stage == OZ_OPL3_STAGE_OFF) {
        op->out = 0.0f;
        return 0.0f;
    }
    op->out = value * operator_gain(op, f);
    return op->out;
}

// Channels 6-8 of array 0 in rhythm mode; adds to the left and right sums.
void rhythm(OzOpl3Chip* c, const Frame& f, float* left, float* right)
{
    // Bass drum: channel 6 as a two-operator tone, the modulator ignored when additive.
    const OzOpl3Channel* c6 = &c->channels[6];
    OzOpl3Operator* bm = &c->ops[12];
    OzOpl3Operator* bc = &c->ops[15];
    float bd = 0.0f;
    if (!silent(bm, bc)) {
        const float mo = operator_sample(bm, feedback_of(bm, c6), f);
        bd = operator_sample(bc, c6->additive ? 0.0f : mo * k_mod_depth, f) * 2.0f;
    }
    *left += c6->left ? bd : 0.0f;
    *right += c6->right ? bd : 0.0f;

    // Hi-hat (slot 13), snare (16), tom (14), cymbal (17). The metallic signal rings
    // the hi-hat's and cymbal's square waves against each other.
    OzOpl3Operator* hh = &c->ops[13];
    OzOpl3Operator* sd = &c->ops[16];
    OzOpl3Operator* tt = &c->ops[14];
    OzOpl3Operator* cy = &c->ops[17];
    const uint32_t ph = advance_phase(hh, f), pc = advance_phase(cy, f), ps = advance_phase(sd, f);
    const bool metal = ((ph >> 31) ^ (pc >> 31) ^ ((ph << 3) >> 31)) != 0;
    const float hv = sign_of(metal) * (f.noise ? 1.0f : 0.35f);
    const float sv = sign_of(((ps << 1) >> 31) != f.noise);
    const float ch7 = (rhythm_sample(hh, hv, f) + rhythm_sample(sd, sv, f)) * 2.0f;
    const float tom = operator_sample(tt, 0.0f, f);
    const float ch8 = (tom + rhythm_sample(cy, sign_of(metal), f)) * 2.0f;
    *left += (c->channels[7].left ? ch7 : 0.0f) + (c->channels[8].left ? ch8 : 0.0f);
    *right += (c->channels[7].right ? ch7 : 0.0f) + (c->channels[8].right ? ch8 : 0.0f);
}

inline int16_t to_s16(float v)
{
    v *= k_operator_scale;
    if (!(v > -32768.0f)) {
        return v < 0.0f ? -32768 : 0;  // also catches NaN
    }
    if (v > 32767.0f) {
        return 32767;
    }
    return (int16_t)(int32_t)(v < 0.0f ? v - 0.5f : v + 0.5f);
}

}  // namespace

void OzOpl3_Reset(OzOpl3Chip* chip, int32_t rate)
{
    if (chip == nullptr) {
        return;
    }
    std::memset(chip, 0, sizeof(*chip));
    chip->rate = rate < 1 ? 44100 : rate;
    chip->noise = 1;
    chip->last_time = (uint32_t)-OZ_OPL3_QUEUE_SPACING;  // the first write applies at once
    chip->tremolo_step = k_tremolo_rate / (float)chip->rate;
    chip->vibrato_step = k_vibrato_rate / (float)chip->rate;
    chip->vibrato = 1.0f;
    for (OzOpl3Operator& op : chip->ops) {
        op.envelope = k_silent;
    }
    update_all(chip);
}

void OzOpl3_Write(OzOpl3Chip* chip, uint16_t reg, uint8_t value)
{
    if (chip != nullptr) {
        apply(chip, reg, value);
    }
}

void OzOpl3_WriteBuffered(OzOpl3Chip* chip, uint16_t reg, uint8_t value)
{
    if (chip == nullptr) {
        return;
    }
    OzOpl3QueueEntry* e = &chip->queue[chip->free_index];
    if (e->pending) {
        // Full: the oldest write cannot wait any longer.
        apply(chip, e->reg, e->value);
        e->pending = 0;
        chip->apply_index = (chip->free_index + 1) & (OZ_OPL3_QUEUE_SIZE - 1);
    }
    uint32_t time = chip->last_time + OZ_OPL3_QUEUE_SPACING;
    if ((int32_t)(time - chip->samples) < 0) {
        time = chip->samples;
    }
    e->reg = (uint16_t)(reg & 0x1FF);
    e->value = value;
    e->pending = 1;
    e->time = time;
    chip->last_time = time;
    chip->free_index = (chip->free_index + 1) & (OZ_OPL3_QUEUE_SIZE - 1);
}

void OzOpl3_Generate(OzOpl3Chip* chip, int16_t* out, int frames)
{
    if (chip == nullptr || out == nullptr) {
        return;
    }
    // Samples go in stretches of at most 32 that end where the slow oscillators move
    // or the next queued write is due, channel after channel within a stretch.
    constexpr int k_stretch = 32;
    float left[k_stretch], right[k_stretch], voice[k_stretch];
    uint32_t noise[k_stretch];
    for (int n = 0; n < frames;) {
        for (;;) {
            OzOpl3QueueEntry* e = &chip->queue[chip->apply_index];
            if (!e->pending || (int32_t)(e->time - chip->samples) > 0) {
                break;
            }
            apply(chip, e->reg, e->value);
            e->pending = 0;
            chip->apply_index = (chip->apply_index + 1) & (OZ_OPL3_QUEUE_SIZE - 1);
        }
        if ((chip->samples & (k_stretch - 1)) == 0) {
            const float t = chip->tremolo_phase;
            chip->tremolo = (t < 0.5f ? t * 2.0f : 2.0f - t * 2.0f) * ((chip->regs[0xBD] & 0x80) ? 4.8f : 1.0f);
            const float cents = (chip->regs[0xBD] & 0x40) ? 14.0f : 7.0f;
            chip->vibrato = std::exp2(cents / 1200.0f * std::sin(6.2831853f * chip->vibrato_phase));
            chip->tremolo_phase += chip->tremolo_step * (float)k_stretch;
            chip->tremolo_phase -= std::floor(chip->tremolo_phase);  // low rates step past a cycle
            chip->vibrato_phase += chip->vibrato_step * (float)k_stretch;
            chip->vibrato_phase -= std::floor(chip->vibrato_phase);
        }
        int len = k_stretch - (int)(chip->samples & (k_stretch - 1));
        len = frames - n < len ? frames - n : len;
        const OzOpl3QueueEntry* next = &chip->queue[chip->apply_index];
        if (next->pending && (int32_t)(next->time - chip->samples) < len) {
            len = (int)(int32_t)(next->time - chip->samples);
        }

        Frame f;
        f.tremolo = chip->tremolo;
        f.vibrato = chip->vibrato;
        f.noise = 0;
        for (int i = 0; i < len; ++i) {
            const uint32_t bit = ((chip->noise >> 22) ^ (chip->noise >> 17)) & 1;
            chip->noise = ((chip->noise << 1) | bit) & 0x7FFFFF;
            noise[i] = bit;
            left[i] = right[i] = 0.0f;
        }
        const bool drums = rhythm_mode(chip);
        for (int ch = 0; ch < OZ_OPL3_CHANNELS; ++ch) {
            if (drums && ch >= 6 && ch <= 8) {
                if (ch == 6) {
                    for (int i = 0; i < len; ++i) {
                        f.noise = noise[i];
                        rhythm(chip, f, &left[i], &right[i]);
                    }
                }
                continue;
            }
            const OzOpl3Channel* chn = &chip->channels[ch];
            if (chn->pairing == OZ_OPL3_PAIR_SECOND) {
                continue;  // sounded by its first channel
            }
            OzOpl3Operator* m = &chip->ops[(ch / 9) * 18 + modulator_slot(ch % 9)];
            if (chn->pairing == OZ_OPL3_PAIR_FIRST) {
                OzOpl3Operator* m2 = &chip->ops[(ch / 9) * 18 + modulator_slot(ch % 9 + 3)];
                if (silent(m, m + 3) && silent(m2, m2 + 3)) {
                    continue;
                }
                for (int i = 0; i < len; ++i) {
                    voice[i] = four_op(chip, ch, f);
                }
            } else {
                if (silent(m, m + 3)) {
                    m->previous = m->out = m[3].previous = m[3].out = 0.0f;
                    continue;
                }
                // Worked on copies, which stay in registers through the stretch.
                OzOpl3Operator a = m[0], b = m[3];
                for (int i = 0; i < len; ++i) {
                    voice[i] = two_op(&a, &b, chn, f);
                }
                m[0] = a;
                m[3] = b;
            }
            if (chn->left) {
                for (int i = 0; i < len; ++i) {
                    left[i] += voice[i];
                }
            }
            if (chn->right) {
                for (int i = 0; i < len; ++i) {
                    right[i] += voice[i];
                }
            }
        }
        for (int i = 0; i < len; ++i) {
            out[2 * (n + i)] = to_s16(left[i]);
            out[2 * (n + i) + 1] = to_s16(right[i]);
        }
        chip->samples += (uint32_t)len;
        n += len;
    }
}

OzOpl3QueueView OzOpl3_Queue(const OzOpl3Chip* chip)
{
    OzOpl3QueueView v = {};
    if (chip != nullptr) {
        v.free_index = chip->free_index;
        v.apply_index = chip->apply_index;
        v.free_pending = chip->queue[chip->free_index].pending;
    }
    return v;
}

uint32_t OzOpl3_QueuePendingByIndex(OzOpl3QueueView view)
{
    return (view.free_index - view.apply_index) & (OZ_OPL3_QUEUE_SIZE - 1);
}
