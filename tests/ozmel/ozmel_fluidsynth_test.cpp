#include "ozmel/ozmel_fluidsynth.h"

#include "ozmel/ozmel_backend.h"
#include "ozmel/support/synth_fixtures.h"
#include "support/temp_dir.h"
#include "support/time_limit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

class FluidsynthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OzSilenceFluidsynthLog();
        ozmel_fluidsynth_reset_counters();
    }
    void TearDown() override
    {
        if (backend != nullptr) {
            backend->release(backend);
        }
        ozmel_fluidsynth_reset_counters();
    }
    OzmelMidiBackend* by_path(const char* path)
    {
        OzmelFluidsynthDesc d = {path, nullptr, 0, 0};
        backend = ozmel_fluidsynth_backend_create(&d);
        return backend;
    }
    OzmelMidiBackend* by_memory(const std::vector<uint8_t>& bytes)
    {
        OzmelFluidsynthDesc d = {nullptr, bytes.data(), bytes.size(), 32};
        backend = ozmel_fluidsynth_backend_create(&d);
        return backend;
    }
    OzmelMidiBackend* backend = nullptr;
    OzLogRecorder log;
};

TEST_F(FluidsynthTest, SoundFontCheck)
{
    VekTempDir dir;
    dir.writeBytes("tone.wav", OzTinyWav());
    EXPECT_TRUE(ozmel_fluidsynth_soundfont_is_valid(OzSoundFontPath()));
    EXPECT_FALSE(ozmel_fluidsynth_soundfont_is_valid(dir.at("tone.wav").c_str()));
    EXPECT_FALSE(ozmel_fluidsynth_soundfont_is_valid(dir.at("missing.sf2").c_str()));
    EXPECT_FALSE(ozmel_fluidsynth_soundfont_is_valid(""));
    EXPECT_FALSE(ozmel_fluidsynth_soundfont_is_valid(nullptr));
    // A FIFO is refused without waiting for a writer, when checked and when loaded.
    VekTestTimeLimit limit(10, "a SoundFont path that is a FIFO");
    ASSERT_EQ(mkfifo(dir.at("pipe.sf2").c_str(), 0600), 0);
    EXPECT_FALSE(ozmel_fluidsynth_soundfont_is_valid(dir.at("pipe.sf2").c_str()));
    OzmelFluidsynthDesc desc{};
    const std::string pipe = dir.at("pipe.sf2");
    desc.soundfont_path = pipe.c_str();
    OzmelMidiBackend* fifo = ozmel_fluidsynth_backend_create(&desc);
    ASSERT_NE(fifo, nullptr);
    EXPECT_NE(fifo->open(fifo, 44100, nullptr, nullptr), 0);
    fifo->release(fifo);
}

TEST_F(FluidsynthTest, DescriptorsThatCreateNothing)
{
    static const uint8_t data[4] = {1, 2, 3, 4};
    const OzmelFluidsynthDesc cases[] = {
        {"a.sf2", data, 4, 0},    // both
        {nullptr, nullptr, 0, 0}, // neither
        {"", nullptr, 0, 0},      // an empty path is no path
        {nullptr, data, 0, 0},    // data without a size
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ozmel_fluidsynth_backend_create(&c), nullptr);
    }
    EXPECT_EQ(ozmel_fluidsynth_backend_create(nullptr), nullptr);
    EXPECT_EQ(ozmel_fluidsynth_backend_available(), 1);
}

void expect_note_then_silence(OzmelMidiBackend* b)
{
    std::vector<float> out(2 * 512);
    b->program_change(b, 0, 0);
    b->note_on(b, 0, 60, 110);
    double loud = 0.0;
    for (int i = 0; i < 40; ++i) {  // about half a second
        b->render_float(b, out.data(), 512);
        loud = std::max(loud, OzRms(out.data(), 1024));
    }
    EXPECT_GT(loud, 0.01);
    b->note_off(b, 0, 60);
    double tail = 1.0;
    for (int i = 0; i < 430; ++i) {  // five seconds for release and reverb
        b->render_float(b, out.data(), 512);
        tail = OzRms(out.data(), 1024);
    }
    EXPECT_LT(tail, 1e-4);
}

TEST_F(FluidsynthTest, ANoteSoundsThenStopsFromAPath)
{
    ASSERT_NE(by_path(OzSoundFontPath()), nullptr);
    ASSERT_EQ(backend->open(backend, 44100, OzLogRecorder::fn, &log), 0);
    expect_note_then_silence(backend);
    EXPECT_EQ(backend->close(backend), 0);
    EXPECT_EQ(backend->close(backend), 0);
    std::vector<float> out(64, 1.0f);
    backend->render_float(backend, out.data(), 32);
    EXPECT_EQ(OzRms(out.data(), 64), 0.0);
}

TEST_F(FluidsynthTest, ANoteSoundsThenStopsFromMemory)
{
    const std::vector<uint8_t> sf = OzReadFile(OzSoundFontPath());
    ASSERT_GT(sf.size(), 1000000u);
    ASSERT_NE(by_memory(sf), nullptr);
    ASSERT_EQ(backend->open(backend, 22050, OzLogRecorder::fn, &log), 0);
    expect_note_then_silence(backend);
}

TEST_F(FluidsynthTest, VolumeGoesThroughTheCurveOtherControllersUnchanged)
{
    ASSERT_NE(by_path(OzSoundFontPath()), nullptr);
    ASSERT_EQ(backend->open(backend, 0, nullptr, nullptr), 0);
    const struct {
        unsigned controller;
        int value;
        int arrives;
    } cases[] = {{7, 1, 11}, {7, 64, 90}, {7, 0, 0}, {7, 127, 127}, {7, 2, 16}, {10, 33, 33}, {91, 1, 1}};
    std::vector<float> out(2 * 64);
    for (const auto& c : cases) {
        backend->control_change(backend, 3, c.controller, c.value);
        backend->render_float(backend, out.data(), 64);
        EXPECT_EQ(ozmel_fluidsynth_channel_cc(backend, 3, (int)c.controller), c.arrives)
            << c.controller << " " << c.value;
    }
    // Sustain never reaches the synthesiser.
    backend->control_change(backend, 3, 64, 127);
    backend->render_float(backend, out.data(), 64);
    EXPECT_EQ(ozmel_fluidsynth_channel_cc(backend, 3, 64), 0);
}

TEST_F(FluidsynthTest, LoaderRefusesBadNamesBeforeAnyRead)
{
    // Readable memory that looks like a descriptor but was never registered.
    static const char fake[32] = {'E', 'M', 'F', 'S'};
    char fake_name[40];
    snprintf(fake_name, sizeof(fake_name), "mem:%llx", (unsigned long long)(uintptr_t)fake);
    const char* names[] = {"mem:", "mem:12g4", "mem:0", "mem:10", "mem:-1", "mem: 12", "file.sf2", "MEM:10",
                           "mem:1ffffffffffffffffff", fake_name};
    for (const char* n : names) {
        EXPECT_EQ(ozmel_fluidsynth_sfmem_open(n), nullptr) << n;
    }
    EXPECT_EQ(ozmel_fluidsynth_sfmem_open(nullptr), nullptr);

    // A live back end's name opens; after its release the same name is refused.
    const std::vector<uint8_t> bytes = {10, 20, 30, 40, 50};
    ASSERT_NE(by_memory(bytes), nullptr);
    char name[40];
    ASSERT_TRUE(ozmel_fluidsynth_memory_name(backend, name, sizeof(name)));
    void* r = ozmel_fluidsynth_sfmem_open(name);
    ASSERT_NE(r, nullptr);
    ozmel_fluidsynth_sfmem_close(r);
    backend->release(backend);
    backend = nullptr;
    EXPECT_EQ(ozmel_fluidsynth_sfmem_open(name), nullptr);

    ASSERT_NE(by_path("x.sf2"), nullptr);
    EXPECT_FALSE(ozmel_fluidsynth_memory_name(backend, name, sizeof(name)));
}

TEST_F(FluidsynthTest, MemoryReaderSeeksReadsAndTells)
{
    const std::vector<uint8_t> bytes = {10, 20, 30, 40, 50};
    ASSERT_NE(by_memory(bytes), nullptr);
    char name[40];
    ASSERT_TRUE(ozmel_fluidsynth_memory_name(backend, name, sizeof(name)));
    void* r = ozmel_fluidsynth_sfmem_open(name);
    ASSERT_NE(r, nullptr);
    uint8_t got[8] = {};
    EXPECT_EQ(ozmel_fluidsynth_sfmem_tell(r), 0);
    EXPECT_EQ(ozmel_fluidsynth_sfmem_read(got, 2, r), 0);
    EXPECT_EQ(got[1], 20);
    EXPECT_EQ(ozmel_fluidsynth_sfmem_read(got, 4, r), -1);  // runs past the end
    EXPECT_EQ(ozmel_fluidsynth_sfmem_tell(r), 2);
    EXPECT_EQ(ozmel_fluidsynth_sfmem_read(got, -1, r), -1);
    EXPECT_EQ(ozmel_fluidsynth_sfmem_read(got, 3, r), 0);
    EXPECT_EQ(got[2], 50);
    EXPECT_EQ(ozmel_fluidsynth_sfmem_read(got, 0, r), 0);

    const struct {
        long long offset;
        int whence;
        int result;
        long long pos;
    } seeks[] = {
        {5, 0, 0, 5},  {6, 0, -1, 5}, {-1, 0, -1, 5}, {0, 0, 0, 0},  {2, 1, 0, 2},   {4, 1, -1, 2},
        {-3, 1, -1, 2}, {-2, 1, 0, 0}, {0, 2, 0, 5},  {1, 2, -1, 5}, {-5, 2, 0, 0},  {-6, 2, -1, 0},
        {1, 3, -1, 0},  {1, -1, -1, 0},
    };
    for (const auto& s : seeks) {
        EXPECT_EQ(ozmel_fluidsynth_sfmem_seek(r, s.offset, s.whence), s.result) << s.offset << " " << s.whence;
        EXPECT_EQ(ozmel_fluidsynth_sfmem_tell(r), s.pos) << s.offset << " " << s.whence;
    }
    EXPECT_EQ(ozmel_fluidsynth_sfmem_seek(r, 4, 0), 0);
    EXPECT_EQ(ozmel_fluidsynth_sfmem_read(got, 1, r), 0);
    EXPECT_EQ(got[0], 50);
    EXPECT_EQ(ozmel_fluidsynth_sfmem_close(r), 0);
    EXPECT_EQ(ozmel_fluidsynth_sfmem_tell(nullptr), -1);
}

TEST_F(FluidsynthTest, TraceLinesForTheFirstTwentyEventsAndEveryTwoHundredth)
{
    ASSERT_NE(by_path(OzSoundFontPath()), nullptr);
    ASSERT_EQ(backend->open(backend, 44100, OzLogRecorder::fn, &log), 0);
    log.lines.clear();
    backend->note_on(backend, 0, 60, 100);
    backend->control_change(backend, 20, 7, 100);  // ignored, still counted
    for (int i = 2; i < 198; ++i) {
        backend->pitch_bend(backend, 0, 8192);
    }
    backend->note_on(backend, 0, 62, 100);  // the 199th
    backend->program_change(backend, 0, 5);  // the 200th
    ASSERT_EQ(log.lines.size(), 21u);
    EXPECT_EQ(log.lines[0].text, "midi_fluidsynth op=5 total=1 noteons=1");
    EXPECT_EQ(log.lines[0].level, 0);
    EXPECT_EQ(log.lines[1].text, "midi_fluidsynth op=7 total=2 noteons=1");
    EXPECT_EQ(log.lines[19].text, "midi_fluidsynth op=8 total=20 noteons=1");
    EXPECT_EQ(log.lines[20].text, "midi_fluidsynth op=4 total=200 noteons=2");
}

TEST_F(FluidsynthTest, OpenFailuresAreLogged)
{
    VekTempDir dir;
    dir.writeBytes("tone.wav", OzTinyWav());
    const std::string wav = dir.at("tone.wav");
    ASSERT_NE(by_path(wav.c_str()), nullptr);
    EXPECT_EQ(backend->open(backend, 44100, OzLogRecorder::fn, &log), -1);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().text, "midi_fluidsynth: FluidSynth open failed (sf='" + wav + "')");
    EXPECT_EQ(log.lines.back().level, 3);
    backend->release(backend);
    backend = nullptr;

    const std::vector<uint8_t> junk = OzTinyWav();
    ASSERT_NE(by_memory(junk), nullptr);
    log.lines.clear();
    EXPECT_EQ(backend->open(backend, 44100, OzLogRecorder::fn, &log), -1);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().text,
              "midi_fluidsynth: FluidSynth open failed (sf=mem " + std::to_string(junk.size()) + " bytes)");
}

TEST_F(FluidsynthTest, OverflowResetsOnTheRenderThreadWithAWarning)
{
    ASSERT_NE(by_path(OzSoundFontPath()), nullptr);
    ASSERT_EQ(backend->open(backend, 44100, OzLogRecorder::fn, &log), 0);
    for (int i = 0; i < 4097; ++i) {
        backend->pitch_bend(backend, 1, 8192);
    }
    log.lines.clear();
    std::vector<float> out(2 * 64);
    backend->render_float(backend, out.data(), 64);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "midi_fluidsynth: event queue overflow; resetting synth");
    EXPECT_EQ(log.lines[0].level, 2);
}

TEST_F(FluidsynthTest, SynthesiserFailuresArePassedOnExceptForNoteOff)
{
    ASSERT_NE(by_path(OzSoundFontPath()), nullptr);
    ASSERT_EQ(backend->open(backend, 44100, nullptr, nullptr), 0);
    // A note-on of velocity 0 is a note-off to FluidSynth, which fails it for a key that
    // holds no voice: that failure is passed on; the same for a note-off is not.
    const uint8_t on[3] = {0x92, 61, 0};
    const uint8_t off[3] = {0x82, 61, 64};
    const uint8_t odd[3] = {0xA2, 60, 1};
    EXPECT_EQ(ozmel_fluidsynth_write_message(backend, on, 3), -1);
    EXPECT_EQ(ozmel_fluidsynth_write_message(backend, off, 3), 0);
    EXPECT_EQ(ozmel_fluidsynth_write_message(backend, odd, 3), -1);
    EXPECT_EQ(ozmel_fluidsynth_write_message(backend, on, 0), -1);
    const uint8_t on0[3] = {0x90, 60, 100};
    EXPECT_EQ(ozmel_fluidsynth_write_message(backend, on0, 3), 0);
}

}  // namespace
