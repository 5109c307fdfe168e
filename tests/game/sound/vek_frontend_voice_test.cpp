// Voice files: the edition they come from, and the Creative Voice 1.20 conversion (its
// checks in order, the time constant, the new length) down to a converted file playing
// through a wave track.
#include "game/sound/vek_frontend_voice.h"

#include "app/support/installation_tree.h"
#include "app/vek_runtime.h"
#include "game/sound/vek_music_policy.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_tracks.h"
#include "ozmel/oz_wave_renderer.h"
#include "ozmel/support/fake_host.h"
#include "ozmel/support/voc_builder.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "services/vek_profile.h"
#include "services/vek_storage.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The fields of a version 1.20 Creative Voice file. The defaults describe one that converts, so a
// test changes just the field it is about.
struct Voc120 {
    uint32_t rate = 22050;
    uint8_t bits = 8;
    uint8_t channels = 1;
    uint16_t codec = 0;
    uint8_t first_type = 9;
    uint16_t header_size = 26;
    // The format's check word is the inverted version plus 0x1234 in 16 bits: for 0x0114, 0xFEEB +
    // 0x1234 leaves 0x111F.
    uint16_t check = 0x111F;
    size_t samples = 1000;
    bool second_block = false;  // a second sound block instead of the terminator
    bool terminator = true;
};

// Writes the low n bytes of v, lowest first; the bytes must already exist in b.
void put(Bytes& b, size_t at, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

Bytes sample_bytes(size_t n)
{
    Bytes s(n);
    // The pattern changes with every sample, so samples moved to the wrong place show up in a
    // comparison.
    for (size_t i = 0; i < n; ++i) s[i] = (uint8_t)(i * 37 + 11);
    return s;
}

Bytes voc120(const Voc120& v)
{
    Bytes b = VocBuilder().build();  // the 26-byte header
    b.resize(v.header_size, 0);
    put(b, 20, v.header_size, 2);
    put(b, 22, 0x0114, 2);
    put(b, 24, v.check, 2);
    size_t h = b.size();
    // The block length counts the 12 bytes of rate, bits, channels, codec and reserved space plus
    // the samples, but not the type byte and the 3 length bytes. The samples therefore start at h
    // + 4 + 12 = h + 16.
    uint32_t n = (uint32_t)(12 + v.samples);
    b.resize(h + 4 + n);
    b[h] = v.first_type;
    put(b, h + 1, n, 3);
    put(b, h + 4, v.rate, 4);
    b[h + 8] = v.bits;
    b[h + 9] = v.channels;
    put(b, h + 10, v.codec, 2);
    Bytes s = sample_bytes(v.samples);
    std::copy(s.begin(), s.end(), b.begin() + (long)h + 16);
    // A complete type 1 block: a 3-byte body with time constant 211, codec 0 and one sample. A
    // terminator still follows it unless that is switched off too.
    if (v.second_block) {
        Bytes more = {1, 3, 0, 0, 211, 0, 128};
        b.insert(b.end(), more.begin(), more.end());
    }
    if (v.terminator) b.push_back(0);
    return b;
}

struct Result {
    int32_t rc;
    int64_t length;
    uint32_t rate;
    Bytes bytes;
};

// The conversion works in place on the copy taken by value, so a caller can compare the result
// with its own untouched bytes. The buffer is not shortened: after a conversion only the first
// length bytes are the new file.
Result prepare(Bytes b)
{
    Result r{};
    r.length = (int64_t)b.size();
    r.rc = VekVocCompat_PrepareOzmel(b.data(), &r.length, &r.rate);
    r.bytes = std::move(b);
    return r;
}

TEST(VekVocCompat, TimeConstantFromTheRate)
{
    struct Case {
        uint32_t rate;
        int rc;
        int time_constant;
    };
    // The expected constants are 256 minus 1000000 / rate rounded to the nearest whole number, and
    // must lie in 1 to 255. 11025 gives 90.7, so 91 and 165. 3914 gives 255.49, so 255 and 1,
    // while 3913 gives 255.56, so 256 and a refusal. At the top, 2000000 gives 0.5, which rounds
    // up to 1 and 255, and 2000001 rounds to 0 and is refused.
    const Case cases[] = {{22050, 1, 211}, {11025, 1, 165}, {8000, 1, 131}, {3913, -1, 0},
                          {3914, 1, 1},    {2000000, 1, 255}, {2000001, -1, 0}, {0, -1, 0},
                          {0x80000000u, -1, 0}};
    for (const Case& c : cases) {
        Voc120 v;
        v.rate = c.rate;
        Result r = prepare(voc120(v));
        EXPECT_EQ(r.rc, c.rc) << c.rate;
        if (c.rc == 1) {
            // Offset 30 follows the 26-byte header, the block type and its 3-byte length.
            EXPECT_EQ(r.bytes[30], c.time_constant) << c.rate;
            // The exact rate is handed back because the time constant only comes close: 211 means
            // 1000000 / 45, about 22222 Hz, not 22050.
            EXPECT_EQ(r.rate, c.rate);
        } else {
            EXPECT_EQ(r.rate, 0u);
        }
    }
}

TEST(VekVocCompat, ConvertedFileIsA110FileWithOnePlainBlock)
{
    Voc120 v;
    v.header_size = 30;  // a larger header moves the samples further
    Bytes in = voc120(v);
    Result r = prepare(in);
    ASSERT_EQ(r.rc, 1);
    // 26 header bytes, 4 for block type and length, 2 for time constant and codec, 1000 samples
    // and the terminator. The input had 30 + 4 + 12 + 1000 + 1 = 1047.
    EXPECT_EQ(r.length, 1033);
    Bytes expect = VocBuilder().sound(211, sample_bytes(1000)).terminator().build();
    ASSERT_EQ(expect.size(), 1033u);
    // Compares 1033 bytes only, since the 14 left over at the end of the buffer are no longer part
    // of the file.
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), r.bytes.begin()));
}

TEST(VekVocCompat, UnsupportedOrDamagedFilesAreRefused)
{
    // Each case spoils one property of a file that would otherwise convert, so the refusal can be
    // traced to that property.
    auto with = [](auto change) {
        Voc120 v;
        change(v);
        return voc120(v);
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes short_block = with([](Voc120&) {});
    put(short_block, 27, 11, 3);  // a body of 11 bytes cannot hold the 12-byte block head
    Bytes header_past_end = with([](Voc120&) {});
    // The claimed header size is one more than the whole file.
    put(header_past_end, 20, (uint32_t)header_past_end.size() + 1, 2);
    // A block head of 4 + 12 bytes with neither samples nor terminator.
    Bytes too_little_after = with([](Voc120& v) {  // 16 bytes after the header
        v.samples = 0;
        v.terminator = false;
    });
    const Case cases[] = {
        {"check word", with([](Voc120& v) { v.check = 0x1129; })},
        {"header below 26", with([](Voc120& v) { v.header_size = 25; })},
        {"first block type 1", with([](Voc120& v) { v.first_type = 1; })},
        {"16-bit", with([](Voc120& v) { v.bits = 16; })},
        {"stereo", with([](Voc120& v) { v.channels = 2; })},
        {"codec", with([](Voc120& v) { v.codec = 4; })},
        {"second block", with([](Voc120& v) { v.second_block = true; })},
        {"no terminator", with([](Voc120& v) { v.terminator = false; })},
        {"short block", short_block},
        {"header past the end", header_past_end},
        {"16 bytes after the header", too_little_after},
    };
    for (const Case& c : cases) {
        Result r = prepare(c.bytes);
        EXPECT_EQ(r.rc, -1) << c.what;
        // A refusal must leave the length alone and report no rate.
        EXPECT_EQ(r.length, (int64_t)c.bytes.size()) << c.what;
        EXPECT_EQ(r.rate, 0u) << c.what;
    }
    int64_t length = 40;
    uint32_t rate = 7;
    // Forty zero bytes are not a voice file, which by itself gives 0, so the -1 results come from
    // the null arguments.
    Bytes b(40);
    EXPECT_EQ(VekVocCompat_PrepareOzmel(nullptr, &length, &rate), -1);
    EXPECT_EQ(VekVocCompat_PrepareOzmel(b.data(), nullptr, &rate), -1);
    EXPECT_EQ(VekVocCompat_PrepareOzmel(b.data(), &length, nullptr), -1);
}

// Result 0 means there is nothing to convert and the data can be used as it stands; -1 is kept for
// files that are recognized but damaged or unsupported.
TEST(VekVocCompat, OtherDataAndIntact110FilesStayUnchanged)
{
    Bytes v110 = VocBuilder().sound(211, sample_bytes(300)).marker(3).sound(165, sample_bytes(7)).terminator().build();
    Bytes other_version = voc120(Voc120{});
    put(other_version, 22, 0x0113, 2);
    Bytes not_voc = voc120(Voc120{});
    // Changes the last byte of the 20-byte signature.
    not_voc[19] = 0x1B;
    // One byte short of a full header.
    Bytes short_file(v110.begin(), v110.begin() + 25);
    const Bytes cases[] = {v110, other_version, not_voc, short_file};
    for (const Bytes& b : cases) {
        Result r = prepare(b);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.length, (int64_t)b.size());
        EXPECT_EQ(r.bytes, b);
        EXPECT_EQ(r.rate, 0u);
    }
}

TEST(VekVocCompat, A110FileCutBeforeItsTerminatorIsRefused)
{
    // Each block takes 4 + 2 + 300 = 306 bytes, so the file has 26 + 612 + 1 = 639 and the cuts
    // fall at 638, 539, 332, 334 and 27. The cut at 332 ends exactly after the first block: whole
    // blocks are not enough without a terminator.
    Bytes v110 = VocBuilder().sound(211, sample_bytes(300)).sound(211, sample_bytes(300)).terminator().build();
    // Cut inside the second block, just before the terminator, and inside a block head.
    for (size_t cut : {v110.size() - 1, v110.size() - 100, (size_t)26 + 306, (size_t)26 + 306 + 2, (size_t)27}) {
        Bytes b(v110.begin(), v110.begin() + (long)cut);
        Result r = prepare(b);
        EXPECT_EQ(r.rc, -1) << cut;
        EXPECT_EQ(r.bytes, b) << cut;
    }
    EXPECT_EQ(prepare(v110).rc, 0);
}

TEST(VekVocCompat, ConvertedFilePlaysThroughAWaveTrack)
{
    Result r = prepare(voc120(Voc120{}));
    ASSERT_EQ(r.rc, 1);
    // Drops the stale tail, so that the engine gets just the converted file.
    r.bytes.resize((size_t)r.length);
    OzFakeHost host;
    OzmelConfig c = host.config();
    c.wave22k = 1;
    c.waveMixCount = 1;
    OzmelEngine* e = host.create(c);
    ASSERT_NE(e, nullptr);
    host.add_sound(0x10, r.bytes);
    ASSERT_EQ(ozmel_start_sound(e, 0x10, 50), 0);
    // Sets the true rate in place of the approximate one that the time constant gives.
    ASSERT_EQ(ozmel_set_param(e, 0x10, OZMEL_PARAM_RATE, (int32_t)r.rate), 0);
    EXPECT_EQ(ozmel_get_param(e, 0x10, OZMEL_PARAM_RATE), 22050);
    OzmelWaveRenderer& w = e->wave_renderer;
    // Taken before advancing, because the first advance fills the ring buffer at this index.
    int index = w.write_index;
    ozmel_advance(e, 8000);
    ASSERT_EQ(OzWaveRing_Filled(&w), 1);
    const int8_t* curve = OzMixer_VolumeCurves()[11];
    // The first sample is 0 * 37 + 11 = 11. The curve turns it into a signed level, and 128 moves
    // that back to the unsigned midpoint.
    EXPECT_EQ(w.ring[index][0], 128 + curve[sample_bytes(1)[0]]);
    EXPECT_EQ(ozmel_get_param(e, 0x10, OZMEL_PARAM_PLAYING), 1);
    std::vector<float> scratch(4096 * 2 * 8);
    // Each round empties the ring before advancing, so the renderer has room to mix on. The limit
    // of 8 rounds makes a sound that never ends fail the check below instead of hanging the test.
    for (int i = 0; i < 8 && ozmel_get_param(e, 0x10, OZMEL_PARAM_PLAYING) == 1; ++i) {
        while (OzWaveRing_Filled(&w) > 0) OzWaveRenderer_PullSamples(e, scratch.data(), 512 * w.ratio);
        ozmel_advance(e, 8000);
    }
    EXPECT_EQ(ozmel_get_param(e, 0x10, OZMEL_PARAM_PLAYING), 0);  // 1000 samples end within a few frames
    ozmel_destroy(e);
}

// Gives each test two installations on disk and an app file system. init starts storage with a
// chosen edition and voice preference, and open reads a voice file back as text.
class VekFrontendVoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = VekVfs_CreateRoots(tmp);
        vek95 = VekTestInstall_Vfs(tmp, "vek95");
        vek98 = VekTestInstall_Vfs(tmp, "vek98");
        ASSERT_TRUE(app && vek95 && vek98);
        // The content names the installation it lies in, so the text read shows which copy was
        // opened. only98.voc exists in one of them, to exercise the fallback.
        tmp.write("vek95/both.voc", "95");
        tmp.write("vek98/both.voc", "98");
        tmp.write("vek98/only98.voc", "98");
    }
    void TearDown() override
    {
        // Storage was given these file systems in init, so it is shut down before they are
        // destroyed. This also runs after a test that has already shut storage down itself.
        VekStorage_Shutdown();
        VekProfile_SetFrontend(0);
        VekAudio_Configure(nullptr);
        NimbraVfs_Destroy(app);
        NimbraVfs_Destroy(vek95);
        NimbraVfs_Destroy(vek98);
    }
    void init(int32_t frontend, bool prefer95)
    {
        VekRuntimeConfig config{};
        config.app_vfs = app;
        config.vek95_vfs = vek95;
        config.vek98_vfs = vek98;
        config.frontend_edition = frontend;
        config.flight_edition = frontend;
        VekStorage_Init(&config);
        VekProfile_SetFrontend(frontend);
        VekAudioConfig audio{};
        audio.prefer_vek95_frontend_voices = prefer95 ? 1 : 0;
        VekAudio_Configure(&audio);
    }
    // The file's text and the edition flag; "<none>" when nothing opened.
    std::string open(const char* path, int32_t* edition)
    {
        NimbraVfsFile* f = VekFrontendVoice_Open(path, edition);
        if (f == nullptr) return "<none>";
        std::string text;
        // A negative value marks the end of the file.
        for (int ch; (ch = VekStorage_Getc(f)) >= 0;) text.push_back((char)ch);
        VekStorage_Close(f);
        return text;
    }

    VekTempDir tmp;
    NimbraVfs* app = nullptr;
    NimbraVfs* vek95 = nullptr;
    NimbraVfs* vek98 = nullptr;
};

TEST_F(VekFrontendVoiceTest, EditionFollowsWhereTheFileCameFrom)
{
    struct Case {
        int32_t frontend;
        bool prefer95;
        const char* path;
        const char* text;
        int32_t edition;
    };
    // Edition 0 stands for vek95 and 1 for vek98. With frontend 1 and the preference on, both.voc
    // comes from vek95 and yields 0, while only98.voc falls back to vek98 and yields 1. When
    // nothing opens, for a missing file or a null path, the flag is the frontend's own edition.
    const Case cases[] = {
        {1, true, "both.voc", "95", 0},     {1, true, "only98.voc", "98", 1}, {1, false, "both.voc", "98", 1},
        {0, true, "both.voc", "95", 0},     {0, false, "both.voc", "95", 0},  {1, true, "missing.voc", "<none>", 1},
        {1, true, nullptr, "<none>", 1},    {0, true, nullptr, "<none>", 0},
    };
    for (const Case& c : cases) {
        init(c.frontend, c.prefer95);
        // A value no edition uses, so the check fails if the flag is not written, even when
        // nothing opens.
        int32_t edition = -7;
        EXPECT_EQ(open(c.path, &edition), c.text) << c.frontend << c.prefer95 << (c.path ? c.path : "null");
        EXPECT_EQ(edition, c.edition) << c.frontend << c.prefer95 << (c.path ? c.path : "null");
        // The edition pointer may be null; the same file must open.
        EXPECT_EQ(open(c.path, nullptr), c.text);
        // The next case calls init again with other settings, so storage is closed first.
        VekStorage_Shutdown();
    }
    EXPECT_STREQ(VekFrontendVoice_SourceName(1), "vek98");
    // A negative edition counts as non-zero and gets the same name as 1.
    EXPECT_STREQ(VekFrontendVoice_SourceName(-3), "vek98");
    EXPECT_STREQ(VekFrontendVoice_SourceName(0), "vek95");
}

} // namespace
