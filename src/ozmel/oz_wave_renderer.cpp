/*
 * Connects the engine to the wave ring and produces the final stereo output. The mix functions let
 * the MIDI side render a block, then add the wave samples pulled from the ring, and deliver it as
 * floats or as 16-bit samples.
 */
#include "ozmel/oz_wave_renderer.h"

#include "ozmel/oz_engine.h"
#include "ozmel/oz_midi.h"

namespace {

// One mix pass works on at most this many frames, on a float block on the stack.
constexpr int k_chunk_frames = 512;

int16_t to_s16(float x)
{
    // Clipping comes first because converting a float beyond the 16-bit range is undefined. Both
    // ends stop at 32767 in size, so full scale is symmetric; 0.5 becomes 16383.
    if (x > 1.0f) {
        return 32767;
    }
    if (x < -1.0f) {
        return -32767;
    }
    return (int16_t)(x * 32767.0f);  // truncated toward zero
}

}  // namespace

int OzWaveRenderer_Init(OzmelEngine* engine)
{
    const OzmelConfig& c = engine->config;
    OzWaveRing_Setup(&engine->wave_renderer, c.outputSampleRate, c.wave22k, c.sb16Filter, engine->log,
                     engine->log_user);
    return 0;
}

int OzWaveRenderer_Deinit(OzmelEngine* engine)
{
    OzWaveRing_Shutdown(&engine->wave_renderer);
    return 0;
}

OzmelWaveFrame* OzWaveRenderer_AcquireProduceFrame(OzmelEngine* engine, int16_t** mix)
{
    return OzWaveRing_AcquireProduceFrame(&engine->wave_renderer, mix);
}

void OzWaveRenderer_CommitProduceFrame(OzmelEngine* engine)
{
    OzWaveRing_CommitProduceFrame(&engine->wave_renderer);
}

void OzWaveRenderer_PullSamples(OzmelEngine* engine, float* frames, int count)
{
    if (engine != nullptr) {
        OzWaveRing_PullSamples(&engine->wave_renderer, frames, count);
    }
}

int ozmel_set_wave_output_filter(OzmelEngine* engine, int32_t filter)
{
    if (engine == nullptr || filter < 0 || filter > 1) {
        return OZMEL_ERR_FAIL;
    }
    // This records a request; the ring takes it up at its next pull.
    OzWaveRing_SetFilterWanted(&engine->wave_renderer, filter == 1);
    return 0;
}

void ozmel_mix_s16(OzmelEngine* engine, int16_t* samples, int32_t frames)
{
    if (samples == nullptr || frames < 1) {
        return;
    }
    if (engine == nullptr) {
        // Counted in 64 bits because frames * 2 can exceed a 32-bit int.
        for (int64_t i = 0; i < (int64_t)frames * 2; ++i) {
            samples[i] = 0;
        }
        return;
    }
    float block[k_chunk_frames * 2];
    // A request for 1200 frames is served as 512, 512 and 176, so stack use stays fixed whatever
    // the caller asks for.
    while (frames > 0) {
        int n = frames < k_chunk_frames ? frames : k_chunk_frames;
        // The block starts uninitialised and the wave pull adds to it, so the MIDI render has to
        // come first.
        OzMidi_RenderFloat(engine, block, n);
        OzWaveRenderer_PullSamples(engine, block, n);
        for (int i = 0; i < n * 2; ++i) {
            samples[i] = to_s16(block[i]);
        }
        samples += n * 2;
        frames -= n;
    }
}

void ozmel_mix_f32(OzmelEngine* engine, float* out, int32_t frames)
{
    if (out == nullptr || frames < 1) {
        return;
    }
    if (engine == nullptr) {
        for (int64_t i = 0; i < (int64_t)frames * 2; ++i) {
            out[i] = 0.0f;
        }
        return;
    }
    // Rendered straight into the caller's buffer, with no clipping: the sum may go beyond 1.0
    // here.
    OzMidi_RenderFloat(engine, out, frames);
    OzWaveRenderer_PullSamples(engine, out, frames);
}
