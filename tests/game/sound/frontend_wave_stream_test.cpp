// The VEK98 wave music over a fake DirectSound device: the WAVE chunk walk, static
// and streamed starts around the size limit, the streamed header from 90 bytes, the
// ring kept ahead of the play position, looping, the end of the data, nested pause,
// the path queue and the volume table.
#include "game/sound/frontend_wave_stream.h"

#include "app/support/installation_tree.h"
#include "app/vek_runtime.h"
#include "game/frontend/foption.h"
#include "game/sound/directsound.h"
#include "game/sound/support/fake_direct_sound.h"
#include "ozmel/support/wave_builder.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "services/vek_storage.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Tests wave music playback on a fake DirectSound device that records calls and keeps the buffer
// bytes for inspection. Small files are copied whole into one buffer, while larger ones pass
// through a path queue into a 500000-byte ring that FrontendWaveStream_Update refills behind the
// play position. The tests set that position by hand, call the update and compare the ring with
// the source samples. Playback state is global, so the fixture resets it before and after each
// test. The function here drops lock entries from a buffer's call log, leaving the playback calls
// in order.
std::vector<std::string> calls_without_locks(const FakeDsBuffer* b)
{
    std::vector<std::string> out;
    for (const std::string& c : b->calls) {
        if (c.rfind("Lock", 0) != 0 && c != "Unlock") out.push_back(c);
    }
    return out;
}

TEST(WaveHeader, ChunkWalk)
{
    Bytes samples = wave_samples(10);
    struct Case {
        const char* what;
        Bytes file;
        int rc;
        int64_t format_at;  // -1: none
        int64_t data_at;
        uint32_t data_size;
    };
    // The LIST body of 3 bytes takes a pad byte, so the chunk ends at 12 + 8 + 3 + 1 = 24. The
    // format body then starts at 32 and the data at 32 + 16 + 8 = 56.
    Bytes odd = WaveBuilder().chunk("LIST", Bytes(3, 7)).format().data(samples).build();
    // The RIFF size covers the WAVE tag (4), the format chunk (24) and the JUNK chunk (16). The
    // data chunk is present in the file but begins after that extent, so the walk must not find
    // it.
    Bytes outside = WaveBuilder().format().chunk("JUNK", Bytes(8, 1)).data(samples).riff_size(4 + 24 + 16).build();
    Bytes second_data = WaveBuilder().format().data(samples).data(wave_samples(4)).build();
    // The 10 samples start at 20 and end at 30, so the format body follows at 38. The walk cannot
    // rely on the format coming first.
    Bytes data_first = WaveBuilder().data(samples).format(18).build();
    Bytes not_wave = WaveBuilder().format().data(samples).build();
    // Byte 8 is the first letter of the WAVE tag, after the RIFF id and its size.
    not_wave[8] = 'X';
    const Case cases[] = {
        {"plain", WaveBuilder().format().data(samples).build(), 1, 20, 44, 10},
        {"odd chunk padded", odd, 1, 32, 56, 10},
        {"data outside the RIFF extent", outside, 0, 20, -1, 0},
        {"first data chunk", second_data, 1, 20, 44, 10},
        {"data before format", data_first, 1, 38, 8 + 12, 10},
        {"12-byte format", WaveBuilder().format(12).data(samples).build(), 0, -1, -1, 0},
        {"13-byte format", WaveBuilder().format(13).data(samples).build(), 0, -1, -1, 0},
        {"14-byte format", WaveBuilder().format(14).data(samples).build(), 1, 20, 42, 10},
        {"no data", WaveBuilder().format().build(), 0, 20, -1, 0},
        {"not WAVE", not_wave, 0, -1, -1, 0},
    };
    for (const Case& c : cases) {
        const uint8_t* format = nullptr;
        const uint8_t* data = nullptr;
        // A size of 99 matches no case, so a successful parse has to write the real one.
        uint32_t size = 99;
        EXPECT_EQ(DirectSound_ParseWaveHeader(c.file.data(), (uint32_t)c.file.size(), &format, &data, &size), c.rc)
            << c.what;
        // The pointers are compared only after success; on failure they may still be null and have
        // no offset in the file.
        if (c.rc == 1) {
            EXPECT_EQ(format - c.file.data(), c.format_at) << c.what;
            EXPECT_EQ(data - c.file.data(), c.data_at) << c.what;
            EXPECT_EQ(size, c.data_size) << c.what;
        }
    }
    // Only what is asked for has to be found; nothing asked finds nothing to miss.
    Bytes no_data = WaveBuilder().format().build();
    const uint8_t* format = nullptr;
    EXPECT_EQ(DirectSound_ParseWaveHeader(no_data.data(), (uint32_t)no_data.size(), &format, nullptr, nullptr), 1);
    Bytes short_format = WaveBuilder().format(12).data(samples).build();
    const uint8_t* data = nullptr;
    // The same 12-byte format that fails when asked for is no obstacle when only the data is
    // wanted.
    EXPECT_EQ(DirectSound_ParseWaveHeader(short_format.data(), (uint32_t)short_format.size(), nullptr, &data, nullptr),
              1);
    // 11 bytes is one short of the 12-byte RIFF and WAVE header, so the walk cannot even begin.
    EXPECT_EQ(DirectSound_ParseWaveHeader(short_format.data(), 11, nullptr, &data, nullptr), 0);
}

TEST(WaveHeader, AShortFormatIsReadOverZeros)
{
    // A 16-byte body followed by the data chunk's id: the two bytes after it are not
    // the format's extra size.
    Bytes file = WaveBuilder().format(16, 2, 44100, 16).data(wave_samples(8)).build();
    const uint8_t* format = nullptr;
    ASSERT_EQ(DirectSound_ParseWaveHeader(file.data(), (uint32_t)file.size(), &format, nullptr, nullptr), 1);
    WAVEFORMATEX f = DirectSound_WaveFormat(format);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.wBitsPerSample, 16);
    // The structure has 18 bytes and the chunk body 16. Reading straight on would take the first
    // letters of the data chunk's id as the extra size.
    EXPECT_EQ(f.cbSize, 0);
    Bytes f14 = WaveBuilder().format(14).data(wave_samples(8)).build();
    ASSERT_EQ(DirectSound_ParseWaveHeader(f14.data(), (uint32_t)f14.size(), &format, nullptr, nullptr), 1);
    // The bit depth sits at bytes 14 and 15 of the format, just beyond a 14-byte body, so it stays
    // zero.
    EXPECT_EQ(DirectSound_WaveFormat(format).wBitsPerSample, 0);
}

TEST(WaveHeader, VolumeTableAnchors)
{
    // Index 0 stands outside the formula, which would give 1000 x log2(1/128) = -7000; that is why
    // the loop below starts at 1.
    EXPECT_EQ(g_directSoundVolumeTable[0], -10000);
    EXPECT_EQ(g_directSoundVolumeTable[1], -6000);
    EXPECT_EQ(g_directSoundVolumeTable[2], -5415);
    EXPECT_EQ(g_directSoundVolumeTable[63], -1000);
    EXPECT_EQ(g_directSoundVolumeTable[126], -11);
    EXPECT_EQ(g_directSoundVolumeTable[127], 0);
    for (int i = 1; i < 128; ++i) {
        // The cast cuts towards zero: index 2 gives 1000 x log2(3/128), about -5415.04, and so
        // -5415.
        EXPECT_EQ(g_directSoundVolumeTable[i], (int32_t)(1000.0 * std::log2((i + 1) / 128.0))) << i;
    }
}

TEST(WaveHeader, CopyFillsBothRegionsOfTheLock)
{
    FakeDirectSound ds;
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(DirectSound_CreateWaveBuffer(&buffer, 100, nullptr, 1), DS_OK);
    FakeDsBuffer* b = FakeDirectSound::of(buffer);
    EXPECT_EQ(b->desc.dwFlags, 0xC2u);
    EXPECT_EQ(b->format.nSamplesPerSec, 22050u);
    EXPECT_EQ(b->format.wBitsPerSample, 8);
    EXPECT_EQ(b->format.nBlockAlign, 1);
    // The fake now returns the lock in two parts, so a copy of 90 bytes has to go out as 37 and
    // then 53.
    b->split_at = 37;
    Bytes src = wave_samples(90);
    EXPECT_EQ(DirectSound_CopyWaveDataToBuffer(buffer, src.data(), 90), 1);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), b->bytes.begin()));
    // The byte just after the copied range must be untouched, so the copy wrote no more than it
    // was given.
    EXPECT_EQ(b->bytes[90], 0xEE);
    EXPECT_EQ(DirectSound_CopyWaveDataToBuffer(buffer, src.data(), 0), 0);
    EXPECT_EQ(DirectSound_CopyWaveDataToBuffer(nullptr, src.data(), 5), 0);
    b->fail_lock = true;
    EXPECT_EQ(DirectSound_CopyWaveDataToBuffer(buffer, src.data(), 5), 0);
    DirectSound_ReleaseBuffer(&buffer);
    EXPECT_EQ(buffer, nullptr);
    // The fake object can still be read after its release, which lets tests look at a buffer the
    // player has given up.
    EXPECT_TRUE(b->released);
    DirectSound_ReleaseBuffer(&buffer);  // empty slot: nothing
    DirectSound_ReleaseBuffer(nullptr);
    EXPECT_EQ(DirectSound_CreateWaveBuffer(nullptr, 100, nullptr, 1), -1);
    ds.fail_create = true;
    // The slot starts with a non-null value that is not a buffer, so finding null afterwards
    // proves that a failed creation clears it.
    buffer = reinterpret_cast<IDirectSoundBuffer*>(&ds);
    EXPECT_NE(DirectSound_CreateWaveBuffer(&buffer, 100, nullptr, 0), DS_OK);
    EXPECT_EQ(buffer, nullptr);
}

class WaveMusic : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = VekVfs_CreateRoots(tmp);
        vek98 = VekTestInstall_Vfs(tmp, "vek98");
        ASSERT_TRUE(app && vek98);
        VekRuntimeConfig config{};
        config.app_vfs = app;
        config.vek98_vfs = vek98;
        config.frontend_edition = 1;
        config.flight_edition = 1;
        VekStorage_Init(&config);
        saved_options = options_gbl;
        options_gbl.word[VEK_OPT_MUSIC_ON] = 1;
        options_gbl.word[VEK_OPT_MUSIC_VOL] = 16;
        FrontendWaveStream_Reset();
    }
    // The stream is reset while storage and both roots still exist, and the roots are destroyed
    // last. The options are a global that other tests read, so the saved copy is put back.
    void TearDown() override
    {
        FrontendWaveStream_Reset();
        options_gbl = saved_options;
        VekStorage_Shutdown();
        NimbraVfs_Destroy(app);
        NimbraVfs_Destroy(vek98);
    }
    // Files go below the vek98 root, so the relative path used here is the one later given to the
    // player.
    void put(const std::string& path, const Bytes& bytes) { tmp.writeBytes("vek98/" + path, bytes); }
    // Gives null when no buffer exists, so callers check it before reading fields.
    FakeDsBuffer* buffer() const { return g_waveStreamBuffer ? FakeDirectSound::of(g_waveStreamBuffer) : nullptr; }

    // Lets the play position catch up with the write cursor and refills; the bytes
    // written by the update, in ring order.
    Bytes update_caught_up()
    {
        // The cursor is saved before the update because it marks where the new bytes begin.
        // Placing the play position on it tells the player that all it had written has been
        // played.
        FakeDsBuffer* b = buffer();
        uint32_t from = g_waveStreamWriteCursor;
        b->play = from;
        FrontendWaveStream_Update();
        return ring_between(from, g_waveStreamWriteCursor);
    }
    // Walks from one ring offset up to, but not including, the other, wrapping at the end of the
    // ring. Equal offsets give an empty result, so a completely refilled ring would look like no
    // data.
    Bytes ring_between(uint32_t from, uint32_t to) const
    {
        const Bytes& r = buffer()->bytes;
        Bytes out;
        for (uint32_t i = from; i != to; i = (i + 1) % VEK_WAVE_RING_BYTES) out.push_back(r[i]);
        return out;
    }

    // Members are destroyed in reverse order after TearDown, so the directory, declared first,
    // outlives the device and the log.
    VekTempDir tmp;
    NimbraVfs* app = nullptr;
    NimbraVfs* vek98 = nullptr;
    VekFrontendOptions saved_options{};
    FakeDirectSound ds;
    VekTestLogCapture log;
};

TEST_F(WaveMusic, SizeLimitChoosesStaticOrStreamed)
{
    Bytes small = wave_file_of_size(251000);
    put("music/small.wav", small);
    // A static start answers 0 even though it plays; 1 means that a stream was started. Since a
    // failure also answers 0, tests look at g_waveStreamBuffer to tell the two apart.
    EXPECT_EQ(FrontendWaveStream_PlayWaveFile("music/small.wav", 1), 0);
    FakeDsBuffer* b = buffer();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_waveStreamIsStreaming, 0);
    EXPECT_EQ(g_waveStreamPlaying, 1);
    EXPECT_EQ(b->desc.dwFlags, 0xEAu);
    // The buffer holds just the samples: 251000 bytes less the 44 bytes of headers.
    EXPECT_EQ(b->desc.dwBufferBytes, 251000u - 44);
    EXPECT_TRUE(std::equal(b->bytes.begin(), b->bytes.end(), small.begin() + 44));
    EXPECT_EQ(calls_without_locks(b),
              (std::vector<std::string>{"SetCurrentPosition 0", "SetVolume 0", "SetPan 0", "Play 1"}));

    // One byte more than the small file is enough to switch to streaming.
    put("music/large.wav", wave_file_of_size(251001));
    EXPECT_EQ(FrontendWaveStream_PlayWaveFile("music/large.wav", 0), 1);
    EXPECT_TRUE(b->released);
    FakeDsBuffer* ring = buffer();
    EXPECT_EQ(g_waveStreamIsStreaming, 1);
    EXPECT_EQ(ring->desc.dwFlags, 0xEAu);
    EXPECT_EQ(ring->desc.dwBufferBytes, 500000u);
    EXPECT_EQ(g_waveStreamDataOffset, 44u);
    // Half of the 500000-byte ring is filled before playback starts. The other half keeps 128,
    // which is silence for unsigned 8-bit samples.
    EXPECT_EQ(g_waveStreamWriteCursor, 250000u);
    EXPECT_EQ(ring->play_flags, (uint32_t)DSBPLAY_LOOPING);  // the ring always loops
    Bytes expect = wave_samples(250000);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), ring->bytes.begin()));
    EXPECT_EQ(ring->bytes[250000], 128);
    EXPECT_EQ(ring->bytes[499999], 128);
}

TEST_F(WaveMusic, StreamedHeaderMustEndWithinNinetyBytes)
{
    // Data at byte 90: 90 = 12 + 24 (format) + 46 (a LIST chunk) + 8.
    Bytes at90 = WaveBuilder().format().chunk("LIST", Bytes(38, 1)).data(wave_samples(300000)).build();
    put("music/at90.wav", at90);
    EXPECT_EQ(FrontendWaveStream_PlayWaveFile("music/at90.wav", 0), 1);
    EXPECT_EQ(g_waveStreamDataOffset, 90u);
    // The ring started empty: its first bytes are the first samples.
    Bytes expect = wave_samples(250000);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), buffer()->bytes.begin()));
    // The first lock after the silence fill starts at 0: nothing came with the header.
    const std::vector<std::string>& calls = buffer()->calls;
    // The whole ring is first filled with silence, and the first file read then goes to offset 0
    // in a block of 64000 bytes.
    EXPECT_EQ(calls[0], "Lock 0 500000");
    EXPECT_EQ(calls[2], "Lock 0 64000");

    // Two more bytes in the LIST chunk move the data to 12 + 24 + 48 + 8 = 92, beyond the 90 bytes
    // read for the header. The start fails, and both the buffer and the queue entry have to be
    // gone again.
    Bytes at92 = WaveBuilder().format().chunk("LIST", Bytes(40, 1)).data(wave_samples(300000)).build();
    put("music/at92.wav", at92);
    log.clear();
    EXPECT_EQ(FrontendWaveStream_PlayWaveFile("music/at92.wav", 0), 0);
    EXPECT_EQ(g_waveStreamBuffer, nullptr);
    EXPECT_TRUE(log.contains("VEK98 wave music could not start: music/at92.wav"));
    EXPECT_EQ(VekMediaStream_Count(), 0);
}

TEST_F(WaveMusic, ATwelveByteFormatIsRefused)
{
    put("music/small.wav", WaveBuilder().format(12).data(wave_samples(1000)).build());
    // With 300000 samples this file takes the streaming path, so the same bad format is refused by
    // different code and logged with a different line.
    put("music/large.wav", WaveBuilder().format(12).data(wave_samples(300000)).build());
    EXPECT_EQ(FrontendWaveStream_PlayWaveFile("music/small.wav", 0), 0);
    EXPECT_TRUE(log.contains("VEK98 wave music has an unsupported RIFF format: music/small.wav"));
    EXPECT_EQ(g_waveStreamBuffer, nullptr);
    EXPECT_EQ(FrontendWaveStream_PlayWaveFile("music/large.wav", 0), 0);
    EXPECT_TRUE(log.contains("VEK98 wave music could not start: music/large.wav"));
    EXPECT_EQ(g_waveStreamBuffer, nullptr);
    // Both files fail before a buffer is created, so there is none to release.
    EXPECT_TRUE(ds.buffers.empty());
}

TEST_F(WaveMusic, MissingFilesAreReported)
{
    put("music/empty.wav", Bytes{});
    put("music/tiny.wav", Bytes{'R', 'I', 'F', 'F'});
    struct Case {
        const char* path;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, "VEK98 wave music is missing or unreadable: (null)"},
        {"music/none.wav", "VEK98 wave music is missing or unreadable: music/none.wav"},
        {"music/empty.wav", "VEK98 wave music is missing or unreadable: music/empty.wav"},
        {"music/tiny.wav", "VEK98 wave music has an unsupported RIFF format: music/tiny.wav"},
    };
    for (const Case& c : cases) {
        // Clearing the log makes sure that the expected line comes from this case and not from an
        // earlier one.
        log.clear();
        EXPECT_EQ(FrontendWaveStream_PlayWaveFile(c.path, 1), 0);
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        EXPECT_EQ(g_waveStreamBuffer, nullptr);
    }
}

TEST_F(WaveMusic, ALoopingStreamStartsOverPastItsHeader)
{
    // 300001 samples (odd: a pad byte) and a trailing chunk that must not play.
    Bytes samples = wave_samples(300001);
    put("music/loop.wav", WaveBuilder().format().data(samples).chunk("LIST", Bytes(5000, 0x55)).build());
    ASSERT_EQ(FrontendWaveStream_PlayWaveFile("music/loop.wav", 1), 1);
    // A looping stream takes both places in the path queue.
    EXPECT_EQ(VekMediaStream_Count(), 2);
    Bytes played = ring_between(0, g_waveStreamWriteCursor);
    // Collects two full passes and 1000 bytes of a third, 601002 bytes in all, starting from the
    // 250000 written at the start. A header, pad byte or trailing chunk in the ring would shift
    // the rest and break the comparison.
    while (played.size() < samples.size() * 2 + 1000) {
        Bytes more = update_caught_up();
        played.insert(played.end(), more.begin(), more.end());
    }
    Bytes expect = samples;
    expect.insert(expect.end(), samples.begin(), samples.end());
    expect.insert(expect.end(), samples.begin(), samples.begin() + 1000);
    // The last refill may run past the target, so the surplus is cut before comparing.
    played.resize(expect.size());
    EXPECT_TRUE(played == expect);
    EXPECT_EQ(g_waveStreamPlaying, 1);
    EXPECT_EQ(g_waveStreamFilling, 1);
}

TEST_F(WaveMusic, AOneShotStreamEndsWithSilenceAfterItsData)
{
    Bytes samples = wave_samples(260000);
    put("music/once.wav", WaveBuilder().format().data(samples).chunk("LIST", Bytes(30000, 0x55)).build());
    ASSERT_EQ(FrontendWaveStream_PlayWaveFile("music/once.wav", 0), 1);
    FakeDsBuffer* b = buffer();
    // Play 1000 bytes in: the free distance (251000) leaves room for one 1000-byte read.
    b->play = 1000;
    FrontendWaveStream_Update();
    EXPECT_EQ(g_waveStreamWriteCursor, 251000u);
    // The stored distance is the one measured before the read; the read itself brought the free
    // space back down to 250000.
    EXPECT_EQ(g_waveStreamPrevFreeBytes, 251000u);
    // Caught up: the rest of the data (9000 bytes), then the end.
    Bytes rest = update_caught_up();
    EXPECT_EQ(rest.size(), 9000u);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), samples.begin() + 251000));
    EXPECT_EQ(g_waveStreamWriteCursor, 260000u);
    b->play = 100000;
    FrontendWaveStream_Update();
    EXPECT_EQ(g_waveStreamEnd, 1);
    EXPECT_EQ(g_waveStreamFilling, 0);
    // The trailing chunk never reached the ring.
    for (uint32_t i = 260000; i < VEK_WAVE_RING_BYTES; ++i) ASSERT_EQ(b->bytes[i], 128) << i;
    // Still before the end of the data: playing on.
    b->play = 259999;
    FrontendWaveStream_Update();
    EXPECT_EQ(g_waveStreamPlaying, 1);
    EXPECT_TRUE(b->playing);
    // Past it: the free distance shrank, the buffer stops.
    b->play = 260004;
    FrontendWaveStream_Update();
    EXPECT_EQ(g_waveStreamPlaying, 0);
    EXPECT_EQ(g_waveStreamEnd, 0);
    EXPECT_FALSE(b->playing);
}

TEST_F(WaveMusic, DataSizePastTheFileEndsAtTheFileEnd)
{
    Bytes samples = wave_samples(255000);
    // The chunk claims 400000 bytes but the file holds 255000. After the 250000 read at the start,
    // 5000 real bytes are left.
    put("music/long.wav", WaveBuilder().format().data(samples, 400000).build());
    ASSERT_EQ(FrontendWaveStream_PlayWaveFile("music/long.wav", 0), 1);
    Bytes rest = update_caught_up();
    EXPECT_EQ(rest.size(), 5000u);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), samples.begin() + 250000));
    buffer()->play = 1;
    FrontendWaveStream_Update();
    EXPECT_EQ(g_waveStreamEnd, 1);
    // A static file whose data chunk claims more than the file holds is refused.
    put("music/short.wav", WaveBuilder().format().data(wave_samples(1000), 1001).build());
    EXPECT_EQ(FrontendWaveStream_PlayWaveFile("music/short.wav", 0), 0);
    EXPECT_TRUE(log.contains("VEK98 wave music has an unsupported RIFF format: music/short.wav"));
}

TEST_F(WaveMusic, PausesNest)
{
    put("music/large.wav", wave_file_of_size(300000));
    ASSERT_EQ(FrontendWaveStream_PlayWaveFile("music/large.wav", 0), 1);
    FakeDsBuffer* b = buffer();
    b->calls.clear();
    FrontendWaveStream_Resume();  // no pause: nothing
    EXPECT_TRUE(b->calls.empty());
    EXPECT_EQ(g_waveStreamPauseDepth, 0);
    b->play = 1234;
    FrontendWaveStream_Pause();
    EXPECT_EQ(g_waveStreamFilling, 0);
    // The play position left more than half the ring free, so an update that was not paused would
    // have room to read.
    FrontendWaveStream_Update();  // paused: nothing is read
    EXPECT_EQ(g_waveStreamWriteCursor, 250000u);
    b->play = 5000;  // the inner pause does not read the position
    FrontendWaveStream_Pause();
    FrontendWaveStream_Resume();
    // Two pauses and one resume produce a single Stop: the buffer is touched when the depth leaves
    // 0 and again when it returns to 0.
    EXPECT_EQ(calls_without_locks(b), (std::vector<std::string>{"Stop"}));
    EXPECT_EQ(g_waveStreamFilling, 0);
    FrontendWaveStream_Resume();
    // Playback restarts at 1234, the position of the outer pause, and not at the 5000 set before
    // the inner one.
    EXPECT_EQ(calls_without_locks(b), (std::vector<std::string>{"Stop", "SetCurrentPosition 1234", "SetVolume 0",
                                                                "SetPan 0", "Play 1"}));
    EXPECT_EQ(g_waveStreamFilling, 1);
    FrontendWaveStream_Resume();
    // One Stop and four restart calls make five. The extra resume at depth 0 adds none.
    EXPECT_EQ(b->calls.size(), 5u);
}

TEST_F(WaveMusic, VolumeFollowsTheMusicOption)
{
    put("music/small.wav", wave_file_of_size(2000));
    struct Case {
        int16_t on;
        int16_t level;
        int32_t index;
        int32_t volume;
    };
    // The index is the level times 8 less 1: 16 gives 127, 8 gives 63 and 1 gives 7. Level 0 or
    // music switched off gives index 0, the quietest entry of the table.
    for (Case c : {Case{1, 16, 127, 0}, Case{1, 8, 63, -1000}, Case{1, 1, 7, -4000}, Case{0, 16, 0, -10000},
                   Case{1, 0, 0, -10000}}) {
        options_gbl.word[VEK_OPT_MUSIC_ON] = c.on;
        options_gbl.word[VEK_OPT_MUSIC_VOL] = c.level;
        EXPECT_EQ(FrontendWaveStream_VolumeIndex(), c.index);
        FrontendWaveStream_PlayWaveFile("music/small.wav", 0);
        ASSERT_NE(buffer(), nullptr);
        EXPECT_EQ(buffer()->volume, c.volume) << c.on << " " << c.level;
        EXPECT_EQ(buffer()->play_flags, 0u);
    }
    // An index outside the table is held to its ends: 500 plays as 127, with volume 0, and -3 as
    // 0, with volume -10000.
    DirectSound_PlayBuffer(g_waveStreamBuffer, 0, 0, 500);
    EXPECT_EQ(buffer()->volume, 0);
    DirectSound_PlayBuffer(g_waveStreamBuffer, 0, 0, -3);
    EXPECT_EQ(buffer()->volume, -10000);
    DirectSound_PlayBuffer(nullptr, 0, 0, 3);
}

TEST_F(WaveMusic, ALongPathIsRefusedByTheQueue)
{
    // Parts of 100 characters are added until the path has 600, and the file name makes it 609.
    std::string path;
    while (path.size() < 590) path += std::string(99, 'd') + "/";
    path += "music.wav";
    ASSERT_GE(path.size(), 600u);
    // The file exists and is large enough to stream, so it is the path's length that stops it.
    put(path, wave_file_of_size(300000));
    EXPECT_EQ(FrontendWaveStream_PlayWaveFile(path.c_str(), 0), 0);
    EXPECT_TRUE(log.contains("VEK98 wave music could not start: " + path));
    EXPECT_EQ(VekMediaStream_Count(), 0);
    EXPECT_EQ(g_waveStreamBuffer, nullptr);
}

TEST_F(WaveMusic, MediaQueueHoldsTwoShortPaths)
{
    EXPECT_EQ(VekMediaStream_Queue(std::string(511, 'a').c_str()), 1);
    // 511 characters is the longest path accepted. The refused one takes no place, since the next
    // path still fits in the second.
    EXPECT_EQ(VekMediaStream_Queue(std::string(512, 'b').c_str()), 0);
    EXPECT_EQ(VekMediaStream_Queue("second"), 1);
    EXPECT_EQ(VekMediaStream_Queue("third"), 0);
    EXPECT_EQ(VekMediaStream_Count(), 2);
    VekMediaStream_PopHead();
    EXPECT_STREQ(VekMediaStream_Path(0), "second");
    // The second path moves up to the head and the place it left reads as an empty string, not
    // null.
    EXPECT_STREQ(VekMediaStream_Path(1), "");
    EXPECT_EQ(VekMediaStream_OpenHead(), 0);  // no such file
    VekMediaStream_PopHead();
    EXPECT_EQ(VekMediaStream_Count(), 0);
    VekMediaStream_PopHead();
    EXPECT_EQ(VekMediaStream_Count(), 0);
    EXPECT_EQ(VekMediaStream_OpenHead(), 0);

    put("music/a.wav", Bytes{1, 2, 3});
    put("music/b.wav", Bytes{4, 5});
    // Stream number 2 is refused even for a file that exists, and number 1 is refused for an empty
    // path; later the pop on number 3 fails too.
    EXPECT_EQ(FrontendFileStream_QueueFile(2, "music/a.wav"), 0);
    EXPECT_EQ(FrontendFileStream_QueueFile(1, ""), 0);
    EXPECT_EQ(FrontendFileStream_QueueFile(1, "music/a.wav"), 1);
    EXPECT_EQ(FrontendFileStream_QueueFile(1, "music/b.wav"), 1);
    // The name is given without its extension. Finding b behind a drops a from the queue, which
    // leaves one entry.
    EXPECT_EQ(FrontendFileStream_StartNamedFile(1, "music/b"), 1);
    EXPECT_EQ(VekMediaStream_Count(), 1);
    uint8_t buf[8] = {};
    // The third argument is an offset into the buffer, so the file's two bytes, 4 and 5, land in
    // buf[2] and buf[3]. Asking for 8 returns the 2 that exist.
    EXPECT_EQ(FrontendFileStream_ReadBytes(1, buf, 2, 8), 2);
    EXPECT_EQ(buf[2], 4);
    // The file is at its end, so the read gives 0 and does not move on to another entry by itself.
    EXPECT_EQ(FrontendFileStream_ReadBytes(1, buf, 0, 8), 0);
    EXPECT_EQ(FrontendFileStream_ReadBytes(1, buf, 0, 0), 0);
    EXPECT_EQ(FrontendFileStream_ReadBytes(1, nullptr, 0, 8), 0);
    EXPECT_EQ(FrontendFileStream_QueueFile(1, "music/a.wav"), 1);
    // The finished b goes to the back; a opens.
    EXPECT_EQ(FrontendFileStream_RotateToNext(1), 1);
    EXPECT_STREQ(VekMediaStream_Path(0), "music/a.wav");
    EXPECT_STREQ(VekMediaStream_Path(1), "music/b.wav");
    // All 3 bytes of a come back, so the rotation opened it from its beginning.
    EXPECT_EQ(FrontendFileStream_ReadBytes(1, buf, 0, 8), 3);
    EXPECT_EQ(FrontendFileStream_StartNamedFile(1, "music/c"), 0);
    EXPECT_EQ(FrontendFileStream_StartNamedFile(1, nullptr), 0);
    EXPECT_EQ(FrontendFileStream_PopHead(3), 0);
}

} // namespace
