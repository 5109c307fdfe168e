/*
 * Mixes unsigned 8-bit voices into a 16-bit accumulator and squeezes the sum back to 8 bits for
 * the wave renderer. OzMixer_Init fills the soft-clip table from the engine's mix_count, so it
 * must run before output is written. For each frame the accumulator is cleared, voices are added
 * call by call through volume curves, and the result is converted and committed.
 */
#include "ozmel/oz_engine.h"
#include "ozmel/oz_tracks.h"
#include "ozmel/oz_wave_renderer.h"

#include <cmath>
#include <cstring>

namespace {

// A pan entry is itself a volume step, so panning only picks a different curve and costs nothing
// per sample.
struct Tables {
    int8_t curves[OZ_VOLUME_STEPS][256];
    uint8_t pan[OZ_VOLUME_STEPS][OZ_PAN_POSITIONS];
};

// Step s scales a byte b to round((b - 128)(8s - 1) / 127), halves away from zero;
// step 0 is silence. Pan position p of step s gives round(s sin(pi p / 32)).
Tables build_tables()
{
    Tables t = {};
    for (int s = 1; s < OZ_VOLUME_STEPS; ++s) {
        for (int b = 0; b < 256; ++b) {
            int n = (b - 128) * (8 * s - 1);
            int magnitude = ((n < 0 ? -n : n) * 2 + 127) / 254;
            t.curves[s][b] = (int8_t)(n < 0 ? -magnitude : magnitude);
        }
    }
    for (int s = 0; s < OZ_VOLUME_STEPS; ++s) {
        for (int p = 0; p < OZ_PAN_POSITIONS; ++p) {
            t.pan[s][p] = (uint8_t)std::lround(s * std::sin(M_PI * p / 32.0));
        }
    }
    return t;
}

const Tables& tables()
{
    static const Tables t = build_tables();
    return t;
}

// Volumes 1-7 give step 1, 64 gives 9, and 120 and up give 16, whose curve is plain b - 128.
int volume_step(int32_t volume)
{
    if (volume <= 0) {
        return 0;
    }
    return volume < 128 ? (volume >> 3) + 1 : 16;
}

}  // namespace

const int8_t (*OzMixer_VolumeCurves(void))[256]
{
    return tables().curves;
}

const uint8_t (*OzMixer_PanTable(void))[OZ_PAN_POSITIONS]
{
    return tables().pan;
}

int OzMixer_Init(OzmelEngine* engine)
{
    OzWaveState& w = engine->wave;
    const int a = w.mix_count;
    const int half = 128 * a;
    // f(i) for i = 0 .. 128a - 1; a sum s >= 0 gives 128 + f(s), below 0 127 - f(-s - 1).
    for (int i = 0; i < half; ++i) {
        int f = 0;
        if (i > 0) {
            // With a = 1 the quotient is 256i, so f(i) = i; with a = 8 the last index, 1023, gives
            // 32539 and f = 127.
            int64_t num = (int64_t)i * a * 32512;
            int64_t den = (int64_t)(half - 1) + (int64_t)(i - 1) * (a - 1);
            f = (int)((num / den + 128) >> 8);
        }
        w.soft_clip[half + i] = (uint8_t)(128 + f);
        w.soft_clip[half - 1 - i] = (uint8_t)(127 - f);
    }
    // Builds the shared tables now rather than inside the first mixing call.
    tables();
    return 0;
}

int OzMixer_Deinit(OzmelEngine*)
{
    return 0;
}

void OzMixer_prepareDigitalOutput(int16_t* mix)
{
    std::memset(mix, 0, sizeof(int16_t) * OZ_WAVE_FRAME_BYTES);
}

// position counts stereo pairs when the frame has an orientation, single entries otherwise. Each
// byte fills two slots unless full_rate is set, and whatever runs past the frame's end is dropped.
void OzMixer_audioProcessFrame(const OzmelWaveFrame* frame, int16_t* mix, const uint8_t* bytes, int32_t length,
                               int32_t position, int32_t full_rate, int32_t volume, int32_t pan)
{
    const Tables& t = tables();
    const int step = volume_step(volume);
    const int pairs = frame->frames;
    const int per_byte = full_rate ? 1 : 2;
    if (frame->stereo_orientation != 0) {
        // The two positions add up to 16: pan 0 gives left 16 and right 0, 64 gives 8 and 8, 127
        // gives 0 and 16.
        int low = pan < 65 ? 1 : 0;
        const int8_t* left = t.curves[t.pan[step][low - (pan >> 3) + 15]];
        const int8_t* right = t.curves[t.pan[step][(pan >> 3) - low + 1]];
        if (frame->stereo_orientation != 1) {
            const int8_t* swap = left;
            left = right;
            right = swap;
        }
        for (int32_t i = 0; i < length; ++i) {
            for (int k = 0; k < per_byte; ++k) {
                int32_t pair = position + i * per_byte + k;
                if (pair >= pairs) {
                    return;
                }
                mix[2 * pair] = (int16_t)(mix[2 * pair] + left[bytes[i]]);
                mix[2 * pair + 1] = (int16_t)(mix[2 * pair + 1] + right[bytes[i]]);
            }
        }
        return;
    }
    const int8_t* curve = t.curves[step];
    for (int32_t i = 0; i < length; ++i) {
        for (int k = 0; k < per_byte; ++k) {
            int32_t at = position + i * per_byte + k;
            if (at >= pairs * 2) {
                return;
            }
            mix[at] = (int16_t)(mix[at] + curve[bytes[i]]);
        }
    }
}

void OzMixer_audioWriteToDriver(OzmelEngine* engine, OzmelWaveFrame* frame, const int16_t* mix)
{
    const OzWaveState& w = engine->wave;
    const int half = 128 * w.mix_count;
    for (int i = 0; i < frame->size; ++i) {
        int s = mix[i];
        // More voices than mix_count can push a sum outside the range the table was filled for.
        if (s < -half) {
            s = -half;
        } else if (s > half - 1) {
            s = half - 1;
        }
        frame->data[i] = w.soft_clip[half + s];
    }
    OzWaveRenderer_CommitProduceFrame(engine);
}
