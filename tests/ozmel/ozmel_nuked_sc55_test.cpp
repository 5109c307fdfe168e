/*
 * Checks how a folder of SC-55 ROM files is turned into a romset, and how the MIDI back end built
 * on that romset renders, logs and fails. The romset tests fill a temporary folder with builder
 * files, load it, and compare the set's name or the error text. The back-end tests share a fixture
 * that installs wrapped emulator and resampler function tables, so a test can count steps and
 * frames or make one call fail. The wrappers find the running test through one global pointer, so
 * the tables go in before a back end is opened and come out after it is released.
 */
#include "ozmel/ozmel_nuked_sc55.h"

#include "ozmel/oz_scrom.h"
#include "ozmel/oz_scsynth.h"
#include "ozmel/ozmel_backend.h"
#include "ozmel/vek_audio_output.h"
#include "ozmel/support/sc_rom_builder.h"
#include "ozmel/support/synth_fixtures.h"
#include "support/temp_dir.h"
#include "support/time_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- Romset loading over builder folders ----

struct LoadCase {
    const char* label;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they know
    // is the folder they are given.
    void (*build)(const std::string& dir);
    const char* name;   // expected romset name, or null
    const char* error;  // expected error with %s for the folder, or null
};

// What a folder without a complete set of the stand-in's own files is told: also one of
// the module's ROM dumps, which the stand-in does not read.
const char* const k_no_set = "No complete ROM set of the SC-55 stand-in (files starting OZSCROM1) was found in '%s'; "
                             "SC-55 ROM dumps are not used.";

// The answer numbers in the labels are the kit's result codes, whose texts KitAnswersAndTexts
// lists: 3 is no complete set, 4 incomplete, 6 ambiguous. The rows pin the fallback rule: after 3
// or 6 for mk2 the loader goes on to mk1, but after 4 or a damaged file it stops with an error.
const LoadCase k_load_cases[] = {
    {"complete mk2", [](const std::string& d) { OzScBuild_Set(d, "mk2-v1.01"); }, "mk2-v1.01", nullptr},
    {"mk2 and mk1 (mk2 preferred)",
     [](const std::string& d) {
         // mk1 is written first, so the expected mk2 cannot come from the order in which the files
         // were made.
         OzScBuild_Set(d, "mk1-v1.21");
         OzScBuild_Set(d, "mk2-v1.01");
     },
     "mk2-v1.01", nullptr},
    {"only mk1-v1.21 (mk2 answers 3)", [](const std::string& d) { OzScBuild_Set(d, "mk1-v1.21"); }, "mk1-v1.21",
     nullptr},
    {"ambiguous mk2 falls back (mk2 answers 6)",
     [](const std::string& d) {
         OzScBuild_Set(d, "mk2-v1.01");
         // A second, different file for the same ROM of the set leaves two candidates, and the
         // loader does not pick one of them. Here mk1 is complete and is used instead; in the row
         // with mk2 alone the same clash ends in the no-set message.
         OzScBuild_Variant(d, "mk2-v1.01", 2, "other-wave.bin");
         OzScBuild_Set(d, "mk1-v1.21");
     },
     "mk1-v1.21", nullptr},
    {"preferred order among mk1 sets",
     [](const std::string& d) {
         OzScBuild_Set(d, "mk1-v1.00");
         OzScBuild_Set(d, "mk1-v1.21");
     },
     "mk1-v1.21", nullptr},
    {"later mk1 name", [](const std::string& d) { OzScBuild_Set(d, "mk1-v2.00"); }, "mk1-v2.00", nullptr},
    {"ambiguous mk2 alone", [](const std::string& d) {
         OzScBuild_Set(d, "mk2-v1.01");
         OzScBuild_Variant(d, "mk2-v1.01", 0, "zz.rom");
     },
     nullptr, k_no_set},
    {"incomplete mk2 (answer 4, nothing else tried)",
     [](const std::string& d) {
         // One ROM of mk2 is left out while mk1 is complete. The load still fails, so a partial
         // mk2 set is reported and not hidden by the fallback.
         OzScBuild_SetWithout(d, "mk2-v1.01", 3);
         OzScBuild_Set(d, "mk1-v1.21");
     },
     nullptr, "Requested romset is incomplete while detecting an SC-55 ROM set in '%s'."},
    {"incomplete mk1 found by the fallback", [](const std::string& d) { OzScBuild_SetWithout(d, "mk1-v1.21", 4); },
     nullptr, "Failed to load roms while detecting an SC-55 ROM set in '%s'."},
    {"damaged file",
     [](const std::string& d) {
         OzScBuild_Set(d, "mk2-v1.01");
         // The damage is in an mk1 file although a complete mk2 set lies beside it: one bad ROM
         // file fails detection for the whole folder.
         OzScBuild_Damaged(d, "mk1-v1.21", 1, "bad.rom");
     },
     nullptr, "Failed to detect romsets while detecting an SC-55 ROM set in '%s'."},
    {"damaged file naming a location past the table",
     [](const std::string& d) {
         OzScBuild_Set(d, "mk2-v1.01");
         OzScBuild_Damaged(d, "mk2-v1.01", 45, "far.rom");
     },
     nullptr, "Failed to detect romsets while detecting an SC-55 ROM set in '%s'."},
    {"empty folder", [](const std::string&) {}, nullptr, k_no_set},
    {"ROM dumps of the module",
     [](const std::string& d) {
         for (const char* name : {"rom1.bin", "rom2.bin", "waverom1.bin"}) {
             FILE* f = fopen((d + "/" + name).c_str(), "wb");
             if (!f) return;
             // "OZSCROM2": a near miss of the magic is no ROM file either.
             const unsigned char bytes[64] = {0x4F, 0x5A, 0x53, 0x43, 0x52, 0x4F, 0x4D, 0x32};
             // The eight bytes are followed by zeros up to 64, so the file has a body and is not
             // turned down merely for being short.
             fwrite(bytes, 1, sizeof(bytes), f);
             fclose(f);
         }
     },
     nullptr, k_no_set},
};

TEST(Sc55Romset, LoadsThePreferredSetOrExplainsWhy)
{
    // Each row gets its own temporary folder, so files of one row cannot complete or confuse the
    // set of another.
    for (const LoadCase& c : k_load_cases) {
        VekTempDir dir;
        // Present in each row, the one labelled empty included, so a file that is no ROM must not
        // disturb the result.
        dir.write("notes.txt", "not a rom\n");
        c.build(dir.path());
        // Filled beforehand so that success has to clear it: the checks below want an empty
        // string, not the old text.
        char error[512] = "untouched";
        OzmelNukedSc55Romset* set = ozmel_nuked_sc55_romset_load(dir.path().c_str(), error, sizeof(error));
        if (c.name != nullptr) {
            ASSERT_NE(set, nullptr) << c.label << ": " << error;
            EXPECT_STREQ(ozmel_nuked_sc55_romset_name(set), c.name) << c.label;
            EXPECT_STREQ(error, "") << c.label;
            // The third character tells the families apart: "mk2-v1.01" has '2' there and must be
            // kind 0, "mk1-v1.21" has '1' and must be kind 1.
            EXPECT_EQ(ozmel_nuked_sc55_romset_kind(set), c.name[2] == '2' ? 0u : 1u) << c.label;
        } else {
            EXPECT_EQ(set, nullptr) << c.label;
            char want[512];
            // The row's error text is used as the format string, so it must hold exactly one %s,
            // which takes the folder, and no other percent sign.
            snprintf(want, sizeof(want), c.error, dir.path().c_str());
            EXPECT_STREQ(error, want) << c.label;
        }
        // Also reached with null after an expected failure; release has to accept that.
        ozmel_nuked_sc55_romset_release(set);
    }
}

TEST(Sc55Romset, FilesThatAreNoRomsArePassedOverWithoutWaiting)
{
    // A FIFO and a folder among the dumps, and a file past the largest ROM size: the
    // set loads, in bounded time, from the real files.
    VekTempDir dir;
    OzScBuild_Set(dir.path(), "mk2-v1.01");
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. A
    // loader that opened it like a regular file would hang.
    ASSERT_EQ(mkfifo(dir.at("pipe.bin").c_str(), 0600), 0);
    dir.mkdirs("folder.bin");
    const int fd = open(dir.at("huge.bin").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The file is stretched to one byte over the limit without writing any data, so it tests the
    // size check at its edge at little cost in disk space.
    ASSERT_EQ(ftruncate(fd, (off_t)OZ_SCROM_MAX_FILE + 1), 0);
    close(fd);
    // Turns a hang on the FIFO into a failure of this test; it is set up after the files are made,
    // so it covers the load.
    VekTestTimeLimit limit(20, "loading a ROM folder holding a FIFO");
    char error[512] = "untouched";
    OzmelNukedSc55Romset* set = ozmel_nuked_sc55_romset_load(dir.path().c_str(), error, sizeof(error));
    ASSERT_NE(set, nullptr) << error;
    EXPECT_STREQ(ozmel_nuked_sc55_romset_name(set), "mk2-v1.01");
    ozmel_nuked_sc55_romset_release(set);
}

TEST(Sc55Romset, FolderProblems)
{
    char error[512];
    EXPECT_EQ(ozmel_nuked_sc55_romset_load("", error, sizeof(error)), nullptr);
    EXPECT_STREQ(error, "SC-55 ROM directory is empty.");
    EXPECT_EQ(ozmel_nuked_sc55_romset_load(nullptr, error, sizeof(error)), nullptr);
    EXPECT_STREQ(error, "SC-55 ROM directory is empty.");
    // A caller that wants no text passes null and size 0; the refusal must then not write to the
    // buffer.
    EXPECT_EQ(ozmel_nuked_sc55_romset_load("", nullptr, 0), nullptr);

    VekTempDir dir;
    const std::string missing = dir.at("none");
    EXPECT_EQ(ozmel_nuked_sc55_romset_load(missing.c_str(), error, sizeof(error)), nullptr);
    // The tail is the system's own text for a missing file, so the whole message is fixed and the
    // folder is named twice: once by the loader, once by the failed open.
    EXPECT_EQ(std::string(error), "Could not load SC-55 ROMs from '" + missing + "': Can't open directory '" +
                                      missing + "': No such file or directory");

    EXPECT_EQ(ozmel_nuked_sc55_romset_name(nullptr), nullptr);
    ozmel_nuked_sc55_romset_release(nullptr);
    EXPECT_EQ(ozmel_nuked_sc55_backend_create(nullptr), nullptr);
    EXPECT_EQ(ozmel_nuked_sc55_backend_available(), 1);
}

TEST(Sc55Romset, KitAnswersAndTexts)
{
    const char* texts[] = {"No error", "Invalid romset name", "Failed to detect romsets", "No complete romsets",
                           "Requested romset is incomplete", "Failed to load roms", "Ambiguous romset"};
    for (int i = 0; i <= 6; ++i) {
        EXPECT_STREQ(OzScRom_ErrorText(i), texts[i]);
    }
    VekTempDir dir;
    OzScBuild_Set(dir.path(), "mk2-v1.01");
    OzScBuild_Variant(dir.path(), "mk2-v1.01", 1, "second.rom");
    OzScRomset r = {};
    char fs[128];
    // Four requests against one folder with an ambiguous mk2. An unknown name is refused as such,
    // the family name and the full set name both give ambiguous, and a known name with no files
    // here gives no complete set.
    EXPECT_EQ(OzScRom_LoadRomset(dir.path().c_str(), "mk9", &r, fs, sizeof(fs)), OZ_SCROM_INVALID_NAME);
    EXPECT_EQ(OzScRom_LoadRomset(dir.path().c_str(), "mk2", &r, fs, sizeof(fs)), OZ_SCROM_AMBIGUOUS);
    EXPECT_EQ(OzScRom_LoadRomset(dir.path().c_str(), "mk2-v1.01", &r, fs, sizeof(fs)), OZ_SCROM_AMBIGUOUS);
    EXPECT_EQ(OzScRom_LoadRomset(dir.path().c_str(), "mk1-v1.21", &r, fs, sizeof(fs)), OZ_SCROM_NO_COMPLETE);
    // 9 is neither family's kind, so the check for 1 shows that the call really wrote its result.
    uint32_t kind = 9;
    EXPECT_TRUE(OzScRom_Family("mk1-v1.10", &kind));
    EXPECT_EQ(kind, 1u);
    // This lookup wants a full set name; the bare "mk2" that the load calls above accept is
    // refused.
    EXPECT_FALSE(OzScRom_Family("mk2", &kind));
    // An identical second copy is not ambiguous.
    VekTempDir copy;
    OzScBuild_Set(copy.path(), "mk2-v1.01");
    copy.writeBytes("copy.rom", OzReadFile(copy.at("mk2-v1.01-0.rom")));
    // The one load in this test that succeeds, and so the one whose result is cleared at the end.
    ASSERT_EQ(OzScRom_LoadRomset(copy.path().c_str(), "mk2", &r, fs, sizeof(fs)), OZ_SCROM_OK);
    EXPECT_STREQ(r.name, "mk2-v1.01");
    EXPECT_EQ(r.size[0], 1024u);
    OzScRom_ResultClear(&r);
}

// ---- The back end, with counting wrappers around the stand-in ----

struct Probe {
    // Counts calls, also those swallowed while stalled is set, so a test can bound how long a
    // render keeps trying.
    uint64_t steps = 0;
    // Frames that reached the back end's own callback through w_frame; frames the emulator makes
    // before a callback is installed are not in it.
    uint64_t produced = 0;
    int system_resets = 0;
    bool stalled = false;
    bool fail_create = false;
    bool fail_init = false;
    bool zero_rate = false;
    bool fail_resampler_init = false;
    bool fail_process = false;
    // The back end's callback and its user pointer, kept by w_callback so that w_frame can pass
    // each frame on.
    void (*real_fn)(void*, const int32_t*) = nullptr;
    void* real_user = nullptr;
};
// The function tables have no place for test data, and create takes no argument at all, so the
// wrappers look here. They use it unchecked: it must point to a live Probe whenever a wrapped call
// can happen.
Probe* s_probe;

void* w_create(void)
{
    return s_probe->fail_create ? nullptr : ozmel_nuked_sc55_default_emulator_ops()->create();
}
bool w_init(void* e)
{
    return !s_probe->fail_init && ozmel_nuked_sc55_default_emulator_ops()->init(e);
}
void w_system_reset(void* e, int mode)
{
    ++s_probe->system_resets;
    ozmel_nuked_sc55_default_emulator_ops()->post_system_reset(e, mode);
}
// The step is counted before the stall check. A stalled emulator thus looks busy to the back end
// but delivers no frame.
void w_step(void* e)
{
    ++s_probe->steps;
    if (!s_probe->stalled) {
        ozmel_nuked_sc55_default_emulator_ops()->step(e);
    }
}
void w_frame(void*, const int32_t* frame)
{
    ++s_probe->produced;
    s_probe->real_fn(s_probe->real_user, frame);
}
// Puts w_frame between the emulator and the back end. The user pointer handed to the emulator is
// null because w_frame takes what it needs from s_probe.
void w_callback(void* e, void (*fn)(void*, const int32_t*), void* user)
{
    s_probe->real_fn = fn;
    s_probe->real_user = user;
    ozmel_nuked_sc55_default_emulator_ops()->set_sample_callback(e, w_frame, nullptr);
}
uint32_t w_rate(void* e)
{
    return s_probe->zero_rate ? 0 : ozmel_nuked_sc55_default_emulator_ops()->output_rate(e);
}
// On a forced failure both signs are given, a null state and a nonzero error, and the real
// resampler is not touched.
void* w_rs_init(uint32_t ch, uint32_t in, uint32_t out, int q, int* error)
{
    if (s_probe->fail_resampler_init) {
        *error = 3;
        return nullptr;
    }
    return ozmel_nuked_sc55_default_resampler_ops()->init(ch, in, out, q, error);
}
// A forced failure returns before the lengths are changed, so the caller gets a nonzero answer and
// no converted data.
int w_rs_process(void* st, const float* in, uint32_t* in_len, float* out, uint32_t* out_len)
{
    if (s_probe->fail_process) {
        return 2;
    }
    return ozmel_nuked_sc55_default_resampler_ops()->process_interleaved_float(st, in, in_len, out, out_len);
}

// Gives each back-end test its own folder, counters, log and wrapped tables. A test calls load()
// and then opens the back end itself, since the open is often the thing under test.
class Sc55BackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_probe = &probe;
        // The default table is copied whole before some entries are replaced, so the entries not
        // named here keep the real functions.
        emu = *ozmel_nuked_sc55_default_emulator_ops();
        emu.create = w_create;
        emu.init = w_init;
        emu.post_system_reset = w_system_reset;
        emu.step = w_step;
        emu.set_sample_callback = w_callback;
        emu.output_rate = w_rate;
        rs = *ozmel_nuked_sc55_default_resampler_ops();
        rs.init = w_rs_init;
        rs.process_interleaved_float = w_rs_process;
        ozmel_nuked_sc55_set_ops(&emu, &rs);
    }
    // The order matters: the back end goes before the romset it was made from, and both go while
    // the wrapped tables and s_probe are still in place.
    void TearDown() override
    {
        if (backend != nullptr) {
            backend->release(backend);
        }
        ozmel_nuked_sc55_romset_release(set);
        ozmel_nuked_sc55_set_ops(nullptr, nullptr);
        s_probe = nullptr;
    }
    // Builds a set, loads it and creates the back end, but leaves it closed; flags set on the
    // probe between load() and open() therefore act on the open.
    void load(const char* romset)
    {
        OzScBuild_Set(dir.path(), romset);
        char error[256];
        set = ozmel_nuked_sc55_romset_load(dir.path().c_str(), error, sizeof(error));
        ASSERT_NE(set, nullptr) << error;
        backend = ozmel_nuked_sc55_backend_create(set);
        ASSERT_NE(backend, nullptr);
    }
    VekTempDir dir;
    Probe probe;
    OzmelSc55EmulatorOps emu;
    OzmelSc55ResamplerOps rs;
    OzmelNukedSc55Romset* set = nullptr;
    OzmelMidiBackend* backend = nullptr;
    OzLogRecorder log;
};

TEST_F(Sc55BackendTest, WarmUpAndTheGsResetOnlyForAnMk2Set)
{
    const struct {
        const char* romset;
        int resets;
    } cases[] = {{"mk2-v1.01", 1}, {"mk1-v1.20", 0}};
    for (const auto& c : cases) {
        VekTempDir folder;
        ASSERT_TRUE(OzScBuild_Set(folder.path(), c.romset));
        char error[256];
        OzmelNukedSc55Romset* rom = ozmel_nuked_sc55_romset_load(folder.path().c_str(), error, sizeof(error));
        ASSERT_NE(rom, nullptr) << error;
        OzmelMidiBackend* b = ozmel_nuked_sc55_backend_create(rom);
        // Cleared after the create and for each row, so the numbers below belong to this one open.
        probe.system_resets = 0;
        probe.steps = 0;
        probe.produced = 0;
        ASSERT_EQ(b->open(b, 44100, OzLogRecorder::fn, &log), 0) << c.romset;
        EXPECT_EQ(probe.system_resets, c.resets) << c.romset;
        EXPECT_EQ(probe.steps, (uint64_t)OZMEL_SC55_WARMUP_STEPS);
        EXPECT_EQ(probe.produced, 0u);  // the warm-up output is not kept
        // Opening an open back end succeeds and does nothing: the step count below has not moved,
        // so the warm-up is not run twice.
        EXPECT_EQ(b->open(b, 44100, nullptr, nullptr), 0);
        EXPECT_EQ(probe.steps, (uint64_t)OZMEL_SC55_WARMUP_STEPS);
        b->release(b);
        ozmel_nuked_sc55_romset_release(rom);
    }
}

TEST_F(Sc55BackendTest, ANoteAtTheRightPitchAfterResampling)
{
    load("mk2-v1.01");
    ASSERT_EQ(backend->open(backend, 44100, OzLogRecorder::fn, &log), 0);
    const struct {
        int note;
        double hz;
    } cases[] = {{69, 440.0}, {62, 293.66}};
    for (const auto& c : cases) {
        backend->program_change(backend, 0, 73);  // a sine
        backend->control_change(backend, 0, 91, 0);
        backend->note_on(backend, 0, c.note, 120);
        // 32 renders of 256 frames make 8192 frames, about 0.19 s; render i starts at float i *
        // 512 because the samples are interleaved stereo. This first stretch holds the attack and
        // is not measured.
        std::vector<float> out(2 * 8192);
        for (int i = 0; i < 32; ++i) {
            backend->render_float(backend, out.data() + i * 512, 256);
        }
        std::vector<float> tail(2 * 8192);
        for (int i = 0; i < 32; ++i) {
            backend->render_float(backend, tail.data() + i * 512, 256);
        }
        backend->note_off(backend, 0, c.note);
        EXPECT_GT(OzRms(tail.data(), tail.size()), 0.01);
        // The search covers 20 Hz on either side of the expected pitch. A resampler running at the
        // wrong ratio would shift the tone and miss the 1 Hz tolerance.
        const double f = OzPeakFrequency(tail.data(), 8192, 0, 44100.0, c.hz - 20, c.hz + 20, 0.25);
        EXPECT_NEAR(f, c.hz, 1.0) << c.note;
        OzWriteTestWav("sc55_note_" + std::to_string(c.note), tail.data(), 8192, 44100);
        std::vector<float> rest(2 * 256);
        // 200 renders of 256 frames, about 1.2 s, let the released note die away before the next
        // pitch is measured.
        for (int i = 0; i < 200; ++i) {
            backend->render_float(backend, rest.data(), 256);
        }
    }
    EXPECT_TRUE(log.lines.empty());
}

// A dense piece: ten channels of loud chords and drums, every note struck at full
// velocity with volume, expression, reverb and chorus all the way up, struck again
// four times a second. The output stays below full scale and is still loud.
TEST_F(Sc55BackendTest, ADensePieceStaysBelowFullScale)
{
    load("mk2-v1.01");
    ASSERT_EQ(backend->open(backend, 44100, OzLogRecorder::fn, &log), 0);
    const int programs[9] = {0, 16, 19, 30, 48, 61, 62, 80, 81};
    for (int ch = 0; ch < 10; ++ch) {
        if (ch < 9) backend->program_change(backend, ch, programs[ch]);
        for (int controller : {7, 11, 91, 93}) backend->control_change(backend, ch, controller, 127);
        // Spreads the ten channels over the stereo field, from 0 for channel 0 to 126 for channel
        // 9.
        backend->control_change(backend, ch, 10, ch * 14);
    }
    const int chord[4] = {36, 43, 48, 55};
    std::vector<float> out(2 * 11025);
    size_t full_scale = 0, samples = 0;
    float peak = 0.0f;
    for (int strike = 0; strike < 16; ++strike) {
        for (int ch = 0; ch < 9; ++ch) {
            for (int k = 0; k < 4; ++k) {
                // The old note is released before it is struck again. Adding the channel number
                // shifts each chord by a semitone, so the channels do not all play the same keys.
                backend->note_off(backend, ch, chord[k] + ch);
                backend->note_on(backend, ch, chord[k] + ch, 127);
            }
        }
        for (int drum : {35, 38, 42, 49, 57}) backend->note_on(backend, 9, drum, 127);
        // 25 renders of 441 frames fill 11025 frames, a quarter of a second, which gives the four
        // strikes a second.
        for (int i = 0; i < 11025 / 441; ++i) backend->render_float(backend, out.data() + i * 2 * 441, 441);
        for (float v : out) {
            full_scale += std::fabs(v) >= 1.0f ? 1 : 0;
            peak = std::max(peak, std::fabs(v));
        }
        samples += out.size();
        if (strike == 15) OzWriteTestWav("sc55_dense", out.data(), 11025, 44100);
    }
    EXPECT_EQ(full_scale, 0u) << "of " << samples << " samples; peak " << peak;
    EXPECT_LT(peak, 0.95f);
    // The lower bounds keep the test from passing on output that is simply too quiet; the RMS is
    // that of the last strike, which is what the buffer still holds.
    EXPECT_GT(peak, 0.5f);
    EXPECT_GT(OzRms(out.data(), out.size()), 0.1);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Sc55BackendTest, FramesAreConsumedInTheRateRatioAndMadeOnlyWhenTheBufferIsEmpty)
{
    load("mk2-v1.01");
    ASSERT_EQ(backend->open(backend, 44100, OzLogRecorder::fn, &log), 0);
    std::vector<float> out(2 * 256);
    uint64_t output = 0;
    int refills = 0;
    for (int i = 0; i < 40; ++i) {
        // What is buffered and the two counters are read before the render, so each check below is
        // about this render alone.
        const uint64_t before = ozmel_nuked_sc55_buffered(backend);
        const uint64_t steps = probe.steps;
        const uint64_t made = probe.produced;
        backend->render_float(backend, out.data(), 256);
        output += 256;
        const uint64_t after = ozmel_nuked_sc55_buffered(backend);
        const uint64_t new_frames = probe.produced - made;
        if (probe.steps != steps) {
            // Only once the buffer ran dry: what is left came from the new frames.
            ++refills;
            EXPECT_LE(after, new_frames) << i;
            // Frames are made in whole refills. With 512 a refill, a render needing about 186
            // frames either finds enough left over or triggers one.
            EXPECT_GE(new_frames, (uint64_t)OZMEL_SC55_REFILL_FRAMES) << i;
            EXPECT_EQ(new_frames % OZMEL_SC55_REFILL_FRAMES, 0u) << i;
        } else {
            EXPECT_EQ(new_frames, 0u);
            EXPECT_LT(after, before) << i;
        }
    }
    // About 186 frames a render against 512 a refill.
    EXPECT_GE(refills, 14);
    EXPECT_LE(refills, 16);
    // Made less still buffered is what the resampler took in. The tolerance of 64 frames is under
    // one percent of the 7430 expected.
    const double consumed = (double)(probe.produced - ozmel_nuked_sc55_buffered(backend));
    const double expected = (double)output * (double)OZ_SCSYNTH_RATE / 44100.0;  // 7430.4
    EXPECT_NEAR(consumed, expected, 64.0);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Sc55BackendTest, OpenFailuresAreLogged)
{
    const struct {
        bool Probe::*flag;
        const char* text;
    } cases[] = {
        {&Probe::fail_create, "midi_nuked_sc55: emulator allocation failed"},
        {&Probe::fail_init, "midi_nuked_sc55: emulator initialization failed"},
        {&Probe::zero_rate, "midi_nuked_sc55: emulator reported an invalid sample rate"},
        {&Probe::fail_resampler_init, "midi_nuked_sc55: could not create sample-rate converter"},
    };
    load("mk1-v1.21");
    // A rate of 0 is refused without a log line, unlike the failures below.
    EXPECT_EQ(backend->open(backend, 0, OzLogRecorder::fn, &log), -1);
    EXPECT_TRUE(log.lines.empty());
    for (const auto& c : cases) {
        // Resets the flag of the previous row, so each open fails for one reason only.
        probe = Probe{};
        probe.*c.flag = true;
        log.lines.clear();
        EXPECT_EQ(backend->open(backend, 44100, OzLogRecorder::fn, &log), -1) << c.text;
        ASSERT_EQ(log.lines.size(), 1u) << c.text;
        EXPECT_EQ(log.lines[0].text, c.text);
        EXPECT_EQ(log.lines[0].level, 3);
    }
    probe = Probe{};
    // After four failed opens the same back end still opens: a failure part of the way through
    // leaves it closed and usable.
    EXPECT_EQ(backend->open(backend, 48000, OzLogRecorder::fn, &log), 0);
}

TEST_F(Sc55BackendTest, AFailingResamplerSilencesTheRest)
{
    load("mk2-v1.01");
    ASSERT_EQ(backend->open(backend, 44100, OzLogRecorder::fn, &log), 0);
    backend->note_on(backend, 0, 60, 120);
    // Filled with 0.5 so that the zero RMS proves the render wrote silence and did not just leave
    // the buffer alone.
    std::vector<float> out(2 * 256, 0.5f);
    probe.fail_process = true;
    backend->render_float(backend, out.data(), 256);
    EXPECT_EQ(OzRms(out.data(), out.size()), 0.0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "midi_nuked_sc55: sample-rate conversion failed");
    EXPECT_EQ(log.lines[0].level, 3);
}

// A stream that always has room, until it is paused.
std::atomic<bool> s_paused;
NimbraAudioHandle room_open(int32_t, int32_t, uint32_t, uint64_t, float) { return 5; }
uint64_t room_write(NimbraAudioHandle, const void*, uint64_t frames) { return frames; }
// The short sleep keeps the output thread from spinning. The false answer after a pause is what
// lets it leave its wait.
bool room_wait(NimbraAudioHandle, uint64_t)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !s_paused.load();
}
void room_play(NimbraAudioHandle) {}
void room_pause(NimbraAudioHandle) { s_paused = true; }
void room_close(NimbraAudioHandle) {}
const VekAudioStreamOps k_room = {room_open, room_write, room_wait, room_play, room_pause, room_close};

std::atomic<int> s_renders;
// Runs on the output thread. The float buffer holds one output block, so frames must not exceed
// VEK_AUDIO_OUTPUT_BLOCK_FRAMES; a sample of 0.5 becomes 16383.
void render_backend(void* user, int16_t* samples, uint64_t frames)
{
    OzmelMidiBackend* b = static_cast<OzmelMidiBackend*>(user);
    float f[2 * VEK_AUDIO_OUTPUT_BLOCK_FRAMES];
    b->render_float(b, f, (int)frames);
    for (uint64_t i = 0; i < frames * 2; ++i) {
        samples[i] = (int16_t)(f[i] * 32767.0f);
    }
    ++s_renders;
}

TEST_F(Sc55BackendTest, AStalledEmulatorMakesNoProgressAndStopStillJoins)
{
    load("mk2-v1.01");
    ASSERT_EQ(backend->open(backend, 44100, OzLogRecorder::fn, &log), 0);
    // Set after the open, whose warm-up therefore ran on a working emulator.
    probe.stalled = true;
    std::vector<float> out(2 * 256, 0.5f);
    const uint64_t steps = probe.steps;
    backend->render_float(backend, out.data(), 256);
    EXPECT_EQ(OzRms(out.data(), out.size()), 0.0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "midi_nuked_sc55: sample-rate converter made no progress");
    // The render has to give up after a bounded number of steps; without such a limit it would
    // wait forever for a frame that does not come.
    EXPECT_LE(probe.steps - steps, (uint64_t)(256 + OZMEL_SC55_REFILL_FRAMES) * OZMEL_SC55_STEPS_PER_OUTPUT_FRAME);

    log.lines.clear();
    // Both globals are reset before the output thread starts, because a value left from an earlier
    // run would end the wait or the stream too soon.
    s_paused = false;
    s_renders = 0;
    VekAudioOutput_SetStreamOps(&k_room);
    ASSERT_TRUE(VekAudioOutput_Start(44100, 2, render_backend, backend));
    while (s_renders < 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    VekAudioOutput_Stop();  // returns: the thread was not stuck in a render
    VekAudioOutput_SetStreamOps(nullptr);
    // Each stalled render logs its own line, so ten renders give at least ten. The log is read
    // after the stop, when the output thread no longer adds to it.
    EXPECT_GE(log.lines.size(), 10u);
}

TEST_F(Sc55BackendTest, OverflowResetsTheMidiState)
{
    load("mk2-v1.01");
    ASSERT_EQ(backend->open(backend, 44100, OzLogRecorder::fn, &log), 0);
    // No render comes between the bends, so they all wait in the queue together and overflow it.
    // The result is one line at level 2, where the failures above use level 3.
    for (int i = 0; i < 4097; ++i) {
        backend->pitch_bend(backend, 2, 100);
    }
    std::vector<float> out(2 * 64);
    backend->render_float(backend, out.data(), 64);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "midi_nuked_sc55: event queue overflow; resetting MIDI state");
    EXPECT_EQ(log.lines[0].level, 2);
    EXPECT_EQ(backend->close(backend), 0);
    // Closing twice is allowed, and a render on the closed back end gives silence.
    EXPECT_EQ(backend->close(backend), 0);
    backend->render_float(backend, out.data(), 64);
    EXPECT_EQ(OzRms(out.data(), out.size()), 0.0);
}

}  // namespace
