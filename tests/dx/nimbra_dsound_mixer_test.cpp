// Emulated DirectSound buffers on the real platform mixer. On SDL's "dummy" driver
// the mixer plays at the real rate, so voices start, advance and finish; on the
// "disk" driver it also writes what it mixed to a file, which the test reads back
// (and keeps as test-output/dsound_disk_mix.wav): gains, pans, pitch and a stop
// that resumes in place are checked on the mixed sound itself.
#include "dx/nimbra_dsound.h"

#include "ozmel/support/wave_builder.h"
#include "platform/nimbra_audio.h"
#include "support/temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Polls every millisecond, for ten seconds at most.
template <typename F>
bool eventually(F done)
{
    for (int i = 0; i < 10000; ++i) {
        if (done()) return true;
        SDL_Delay(1);
    }
    return done();
}

class DsoundOnTheMixer : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (device != nullptr) device->lpVtbl->Release(device);
        Nimbra_AudioShutdown();
        unsetenv("SDL_DISKAUDIOFILE");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void start(const char* driver, const std::string& file = "")
    {
        setenv("SDL_AUDIODRIVER", driver, 1);
        if (!file.empty()) setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        ASSERT_TRUE(Nimbra_AudioInit()) << SDL_GetError();
        ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    }
    // A 16-bit mono buffer holding `samples`.
    IDirectSoundBuffer* buffer(uint32_t rate, const std::vector<int16_t>& samples)
    {
        WAVEFORMATEX f = {WAVE_FORMAT_PCM, 1, rate, rate * 2, 2, 16, 0};
        DSBUFFERDESC desc = {DSBUFFERDESC_SIZE, 0xE2, (uint32_t)samples.size() * 2, 0, &f};
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(device->lpVtbl->CreateSoundBuffer(device, &desc, &b, nullptr), DS_OK);
        if (b == nullptr) return nullptr;
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        EXPECT_EQ(b->lpVtbl->Lock(b, 0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
        std::memcpy(p1, samples.data(), n1);
        EXPECT_EQ(b->lpVtbl->Unlock(b, p1, n1, p2, n2), DS_OK);
        return b;
    }
    static bool playing(IDirectSoundBuffer* b)
    {
        uint32_t status = 0;
        b->lpVtbl->GetStatus(b, &status);
        return (status & DSBSTATUS_PLAYING) != 0;
    }
    // Plays to the end, then leaves a stretch of silence behind it.
    static void play_through(IDirectSoundBuffer* b)
    {
        ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_OK);
        ASSERT_TRUE(eventually([&] { return !playing(b); }));
        SDL_Delay(60);
    }
    IDirectSound* device = nullptr;
};

std::vector<int16_t> sine(uint32_t rate, double hz, uint32_t frames, double amplitude)
{
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i) s[i] = (int16_t)std::lround(amplitude * std::sin(2 * kPi * hz * i / rate));
    return s;
}

TEST_F(DsoundOnTheMixer, RealBuffersPlayAdvanceAndFinish)
{
    start("dummy");
    IDirectSoundBuffer* b = buffer(48000, sine(48000, 440, 9600, 8000));
    ASSERT_NE(b, nullptr);
    // Looping first, so a slow test thread cannot miss the cursors while they move: the
    // cursors move on in whole frames and stay inside the buffer.
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, DSBPLAY_LOOPING), DS_OK);
    uint32_t status = 0;
    b->lpVtbl->GetStatus(b, &status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    uint32_t play = 0, write = 0;
    ASSERT_TRUE(eventually([&] {
        b->lpVtbl->GetCurrentPosition(b, &play, &write);
        return play > 0;
    }));
    EXPECT_EQ(play % 2, 0u);
    EXPECT_LT(play, 19200u);
    EXPECT_LT(write, 19200u);
    SDL_Delay(250);  // longer than the buffer: a looping voice plays on
    EXPECT_TRUE(playing(b));
    EXPECT_EQ(b->lpVtbl->Stop(b), DS_OK);
    EXPECT_FALSE(playing(b));
    // Played once, it finishes by itself.
    ASSERT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_OK);
    b->lpVtbl->GetStatus(b, &status);
    EXPECT_EQ(status & DSBSTATUS_LOOPING, 0u);
    ASSERT_TRUE(eventually([&] { return !playing(b); }));
    // Releasing the device with the buffer alive frees its clip; the buffer fails until released.
    EXPECT_EQ(device->lpVtbl->Release(device), 0u);
    device = nullptr;
    EXPECT_EQ(b->lpVtbl->Play(b, 0, 0, 0), DS_FAILED);
    EXPECT_EQ(b->lpVtbl->Release(b), 0u);
}

struct Segment {
    size_t start, frames;  // in stereo frames of the output
};

// Stretches of sound separated by at least `gap` silent frames.
std::vector<Segment> segments(const std::vector<int16_t>& out, size_t gap)
{
    std::vector<Segment> found;
    const size_t frames = out.size() / 2;
    size_t i = 0;
    while (i < frames) {
        while (i < frames && out[i * 2] == 0 && out[i * 2 + 1] == 0) ++i;
        if (i >= frames) break;
        const size_t begin = i;
        size_t last = i, quiet = 0;
        for (; i < frames && quiet < gap; ++i) {
            if (out[i * 2] != 0 || out[i * 2 + 1] != 0) {
                last = i;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        found.push_back({begin, last + 1 - begin});
    }
    return found;
}

double rms(const std::vector<int16_t>& out, const Segment& s, int channel)
{
    double sum = 0;
    for (size_t i = s.start; i < s.start + s.frames; ++i) sum += (double)out[i * 2 + channel] * out[i * 2 + channel];
    return std::sqrt(sum / (double)s.frames);
}

// Cycles per second from the rising zero crossings of the left channel.
double frequency(const std::vector<int16_t>& out, const Segment& s)
{
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = s.start + 1; i < s.start + s.frames; ++i) {
        if (out[(i - 1) * 2] < 0 && out[i * 2] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (double)(crossings - 1) * 48000.0 / (double)(last - first);
}

TEST_F(DsoundOnTheMixer, WhatIsMixedMatchesTheBufferSettings)
{
    mkdir("test-output", 0755);
    VekTempDir dir;
    const std::string raw = dir.at("mix.raw");
    start("disk", raw);
    IDirectSoundBuffer* tone = buffer(48000, sine(48000, 1000, 4800, 12000));
    IDirectSoundBuffer* slow = buffer(22050, sine(22050, 1000, 4410, 12000));
    std::vector<int16_t> ramp(24000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = (int16_t)(i + 1);
    IDirectSoundBuffer* counter = buffer(48000, ramp);
    ASSERT_TRUE(tone && slow && counter);

    play_through(tone);  // volume 0
    tone->lpVtbl->SetVolume(tone, -2000);
    play_through(tone);
    tone->lpVtbl->SetVolume(tone, 0);
    tone->lpVtbl->SetPan(tone, -10000);
    play_through(tone);
    play_through(slow);  // its own rate
    slow->lpVtbl->SetFrequency(slow, 11025);
    play_through(slow);
    // Stopped part-way, then played again: it goes on from where it stopped.
    ASSERT_EQ(counter->lpVtbl->Play(counter, 0, 0, 0), DS_OK);
    uint32_t at = 0;
    ASSERT_TRUE(eventually([&] {
        counter->lpVtbl->GetCurrentPosition(counter, &at, nullptr);
        return at > 9600;
    }));
    ASSERT_EQ(counter->lpVtbl->Stop(counter), DS_OK);
    SDL_Delay(60);
    play_through(counter);
    Nimbra_AudioShutdown();

    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    std::vector<uint8_t> pcm(bytes.begin(), bytes.begin() + (ptrdiff_t)(out.size() * 2));
    const std::vector<uint8_t> wav = WaveBuilder().format(16, 2, 48000, 16).data(pcm).build();
    std::ofstream("test-output/dsound_disk_mix.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), (std::streamsize)wav.size());

    const std::vector<Segment> s = segments(out, 480);
    ASSERT_EQ(s.size(), 7u);
    // Volume 0 and -2000: a tenth of the amplitude.
    EXPECT_NEAR(rms(out, s[1], 0) / rms(out, s[0], 0), 0.1, 0.002);
    EXPECT_NEAR(rms(out, s[0], 0), 12000 / std::sqrt(2.0), 100.0);
    // Pan full left: nothing on the right.
    EXPECT_GT(rms(out, s[2], 0), 8000.0);
    EXPECT_EQ(rms(out, s[2], 1), 0.0);
    // Half the frequency: half the pitch, twice as long.
    const double normal = frequency(out, s[3]), halved = frequency(out, s[4]);
    EXPECT_NEAR(normal, 1000.0, 10.0);
    EXPECT_NEAR(halved / normal, 0.5, 0.01);
    EXPECT_NEAR((double)s[4].frames / (double)s[3].frames, 2.0, 0.05);
    // Both parts of the counter join into one unbroken count from 1 to 24000.
    std::vector<int16_t> count;
    for (const Segment& part : {s[5], s[6]}) {
        for (size_t i = part.start; i < part.start + part.frames; ++i) count.push_back(out[i * 2]);
    }
    ASSERT_EQ(count.size(), 24000u);
    for (size_t i = 0; i < count.size(); ++i) ASSERT_EQ(count[i], (int16_t)(i + 1)) << i;
    EXPECT_GT(s[5].frames, 4800u);  // stopped after 9600 bytes of 2-byte frames
    for (IDirectSoundBuffer* b : {tone, slow, counter}) b->lpVtbl->Release(b);
}

} // namespace
