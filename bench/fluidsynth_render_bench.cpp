// Cost of the FluidSynth back end against FluidSynth alone. One piece (eight channels
// of chords and a bass line, with program, volume and bend changes) is played for four
// seconds at 44100 Hz in blocks of 256 frames: once through the back end (event queue,
// General MIDI driver, FluidSynth) and once straight into a FluidSynth synthesiser made
// with the same settings, given the same messages at the same block boundaries. The
// direct run is the baseline; the target is at most 1.5 times its cost.
#include "ozmel/ozmel_backend.h"
#include "ozmel/ozmel_fluidsynth.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <cmath>
#include <vector>

namespace {

// Plays one fixed list of events in two ways and times each. The list is built once and shared, so
// both runs walk identical data with the same loop: send what is due, then render one block. Each
// iteration replays the whole list on a synthesiser that stays open between iterations. Neither
// run computes the ratio: it is the second reported time over the first.
constexpr const char* k_soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int k_rate = 44100;
constexpr int k_block = 256;
// Integer division: 176400 / 256 gives 689 whole blocks, 16 frames short of four seconds.
constexpr int k_blocks = 4 * k_rate / k_block;

// The meaning of a and b follows kind: program number; note and velocity; note; controller and
// value; bend from 0 to 16383. Where b has no use it is 0.
struct Event {
    int block;
    int kind;  // 0 program, 1 note on, 2 note off, 3 control, 4 bend
    int channel, a, b;
};

std::vector<Event> piece()
{
    std::vector<Event> e;
    const int programs[8] = {0, 33, 48, 61, 73, 24, 11, 89};
    for (int ch = 0; ch < 8; ++ch) {
        // Programs and volumes lead the list at block 0, so each replay sets them again before its
        // first note.
        e.push_back({0, 0, ch, programs[ch], 0});
        e.push_back({0, 3, ch, 7, 90 + ch});
    }
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {62, 65, 69}, {55, 59, 62}};
    for (int step = 0; step < 32; ++step) {
        // 689 does not divide by 32, so steps last 21 or 22 blocks: step 1 starts at 21, step 2 at
        // 43.
        const int block = step * k_blocks / 32;
        const int next = (step + 1) * k_blocks / 32;
        const int* chord = chords[(step / 4) % 4];
        for (int ch = 0; ch < 8; ++ch) {
            // Channel 1 is the bass, two octaves under the chord's first note: 60 - 24 = 36. The
            // others pick a chord note by channel, odd ones an octave up: channel 5 gets 67 + 12 =
            // 79.
            const int note = ch == 1 ? chord[0] - 24 : chord[ch % 3] + 12 * (ch % 2);
            e.push_back({block, 1, ch, note, 70 + 5 * ch});
            // In the last step next is 689, so the release is stamped 688, the last block played;
            // stamped 689 it would not be sent.
            e.push_back({next - 1, 2, ch, note, 0});
        }
        // Stays within the 14-bit bend range: the last step gives 31 * 517 = 16027.
        e.push_back({block, 4, 3, (step * 517) % 16384, 0});
        e.push_back({block, 3, 2, 7, 60 + step});
    }
    return e;
}

const std::vector<Event>& events()
{
    static const std::vector<Event> e = piece();
    return e;
}

void through_backend(benchmark::State& state)
{
    ozmel_fluidsynth_silence_library_log();
    OzmelFluidsynthDesc desc = {k_soundfont, nullptr, 0, 0};
    OzmelMidiBackend* b = ozmel_fluidsynth_backend_create(&desc);
    if (b == nullptr || b->open(b, k_rate, nullptr, nullptr) != 0) {
        state.SkipWithError("no SoundFont");
        return;
    }
    std::vector<float> out(2 * k_block);
    for (auto _ : state) {
        size_t at = 0;
        const std::vector<Event>& ev = events();
        for (int block = 0; block < k_blocks; ++block) {
            // The cursor only moves forward, in list order, and stops at the first event stamped
            // for a later block.
            for (; at < ev.size() && ev[at].block <= block; ++at) {
                const Event& e = ev[at];
                switch (e.kind) {
                case 0: b->program_change(b, e.channel, e.a); break;
                case 1: b->note_on(b, e.channel, e.a, e.b); break;
                case 2: b->note_off(b, e.channel, e.a); break;
                case 3: b->control_change(b, e.channel, (unsigned)e.a, e.b); break;
                default: b->pitch_bend(b, e.channel, e.a); break;
                }
            }
            b->render_float(b, out.data(), k_block);
        }
        benchmark::DoNotOptimize(out.data());
    }
    b->release(b);
}

void direct(benchmark::State& state)
{
    ozmel_fluidsynth_silence_library_log();
    fluid_settings_t* settings = new_fluid_settings();
    // These values have to agree with what the back end sets, or the two runs would do different
    // work.
    fluid_settings_setnum(settings, "synth.sample-rate", k_rate);
    fluid_settings_setint(settings, "synth.polyphony", 256);
    fluid_settings_setint(settings, "synth.reverb.active", 1);
    fluid_settings_setint(settings, "synth.chorus.active", 1);
    fluid_settings_setnum(settings, "synth.gain", 0.6);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, k_soundfont, 1) == FLUID_FAILED) {
        // No return is needed: a skipped state makes the loop below run zero times, and control
        // goes on to the deletes.
        state.SkipWithError("no SoundFont");
    }
    std::vector<float> out(2 * k_block);
    for (auto _ : state) {
        size_t at = 0;
        const std::vector<Event>& ev = events();
        for (int block = 0; block < k_blocks; ++block) {
            for (; at < ev.size() && ev[at].block <= block; ++at) {
                const Event& e = ev[at];
                switch (e.kind) {
                case 0: fluid_synth_program_change(synth, e.channel, e.a); break;
                // The other run passes the velocity unscaled, so this scaling must match the back
                // end's: 70 becomes (3850 >> 6) + 17 = 77.
                case 1: fluid_synth_noteon(synth, e.channel, e.a, ((e.b * 55) >> 6) + 17); break;
                case 2: fluid_synth_noteoff(synth, e.channel, e.a); break;
                case 3:
                    // Volume alone is reshaped, by a square root rounded to nearest: 90 becomes
                    // 107, while 127 stays 127.
                    fluid_synth_cc(synth, e.channel, e.a,
                                   e.a == 7 ? (int)std::floor(std::sqrt(127.0 * e.b) + 0.5) : e.b);
                    break;
                default: fluid_synth_pitch_bend(synth, e.channel, e.a); break;
                }
            }
            // Both channels go to one buffer, left from index 0 and right from 1 in steps of 2,
            // giving interleaved stereo.
            fluid_synth_write_float(synth, k_block, out.data(), 0, 2, out.data(), 1, 2);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // The synthesiser uses the settings, so it must be deleted before them.
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

}  // namespace

BENCHMARK(direct)->Name("fluidsynth_direct_baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(through_backend)->Name("fluidsynth_through_backend")->Unit(benchmark::kMillisecond);
