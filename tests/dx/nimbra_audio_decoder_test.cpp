// The audio decoder over FFmpeg and the VFS, on ramps made at test time: the decoded
// value of each frame says which source frame it is, so channel layout, seeking
// and trimming are checked frame-exactly.
#include "dx/nimbra_audio_decoder.h"
#include "dx/nimbra_ffmpeg_vfs.h"

#include "platform/nimbra_vfs.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "dx/support/cd_tracks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// FFmpeg's codes as the I/O callbacks return them.
constexpr int kEio = -5;
constexpr int kEinval = -22;
constexpr int kEof = -541478725;  // AVERROR_EOF
// FFmpeg's AVSEEK_SIZE: passed as the whence value, it asks for the file size instead of a move.
constexpr int kSeekSize = 0x10000;
// FFmpeg's AVSEEK_FORCE: a flag or'ed onto an ordinary whence, so the callback has to mask it off
// before it picks the origin.
constexpr int kSeekForce = 0x20000;

class AudioDecoder : public ::testing::Test {
protected:
    // Writes the bytes under `name` and opens them by the same name through the VFS. A failure
    // comes back as null, and a decoder that is returned must be closed by the test.
    NimbraAudioDecoder* open(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        dir.writeBytes(name, bytes);
        return NimbraAudioDecoder_Open(fs.vfs, 0, name.c_str());
    }
    // Reads everything in blocks of `block` frames.
    std::vector<int16_t> read_all(NimbraAudioDecoder* d, uint64_t block)
    {
        // Output is interleaved stereo, so a block of frames needs twice as many samples.
        std::vector<int16_t> all, buffer(block * 2);
        for (;;) {
            uint64_t got = NimbraAudioDecoder_Read(d, buffer.data(), block);
            // Only 0 ends the loop. A short read is appended as it is and reading goes on, so the
            // result doesn't depend on how the decoder splits its output.
            if (got == 0) break;
            all.insert(all.end(), buffer.begin(), buffer.begin() + (ptrdiff_t)(got * 2));
        }
        return all;
    }
    // Consumes one frame, so the position moves on by one. If the read fails, the failure is
    // recorded and the zeroed frame gives 0.
    int16_t first_left(NimbraAudioDecoder* d)
    {
        int16_t frame[2] = {0, 0};
        EXPECT_EQ(NimbraAudioDecoder_Read(d, frame, 1), 1u);
        return frame[0];
    }

    // Must stay ahead of `fs`, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    VekTempDir dir;
    CdVfs fs{dir};
};

TEST_F(AudioDecoder, MonoBecomesTwoEqualChannelsAtItsOwnRate)
{
    // The ramp is given as rate, channels, frames and the constant for the right channel of a
    // stereo file. 22050 frames at 22050 Hz last exactly one second, hence the 1000000 us below.
    NimbraAudioDecoder* d = open("mono.ogg", CdRampWav({22050, 1, 22050, 0}));
    ASSERT_NE(d, nullptr);
    NimbraAudioDecoderInfo info{};
    NimbraAudioDecoder_GetInfo(d, &info);
    EXPECT_EQ(info.sample_rate, 22050);
    // This is the count of the decoded output, not of the mono source.
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.duration_us, 1000000);
    // An odd block size: frames left over from one read come first in the next.
    std::vector<int16_t> all = read_all(d, 777);
    // 22050 is 28 blocks of 777 and 294 frames more, so the end falls inside a block and the tail
    // must not be lost or padded.
    ASSERT_EQ(all.size(), 22050u * 2);
    // The resampler spreads the centre channel over both sides at -3 dB.
    for (uint32_t i = 0; i < 22050; ++i) {
        ASSERT_EQ(all[i * 2], all[i * 2 + 1]) << i;
        ASSERT_NEAR(all[i * 2], CdRampValue(i) * 0.70710678, 1.0) << i;
    }
    NimbraAudioDecoder_Close(d);
}

TEST_F(AudioDecoder, SixChannelsAreMixedDownToStereo)
{
    NimbraAudioDecoder* d = open("surround.ogg", CdRampWav({48000, 6, 4800, 0}));
    ASSERT_NE(d, nullptr);
    std::vector<int16_t> all = read_all(d, 4096);
    ASSERT_EQ(all.size(), 4800u * 2);
    // Every channel holds the same ramp: the mix-down is symmetric and keeps the ramp
    // rising until it clips.
    EXPECT_EQ(all[0], 0);
    for (uint32_t i = 1; i < 4800; ++i) {
        ASSERT_EQ(all[i * 2], all[i * 2 + 1]) << i;
        // Equal neighbours are allowed because samples that clip all stay at the same limit.
        ASSERT_GE(all[i * 2], all[(i - 1) * 2]) << i;
    }
    // Output that is all zeros would pass the symmetry and order checks above, so one frame well
    // inside the ramp must be positive.
    EXPECT_GT(all[1000 * 2], 0);
    NimbraAudioDecoder_Close(d);
}

TEST_F(AudioDecoder, SeekingStartsAtTheFrameOfTheTimeRoundedUp)
{
    // 44100 Hz stereo, 3 s; the same ramp in FLAC, whose container lands on the start
    // of a block before the target, so the decoder must trim.
    dir.writeBytes("ramp.wav", CdRampWav({44100, 2, 44100 * 3, 7}));
    ASSERT_TRUE(CdSox(dir.at("ramp.wav"), dir.at("ramp.flac")));
    struct Case {
        int64_t us;
        uint64_t frame;
    };
    // The frame is us * 44100 / 1000000 rounded up: 22675 gives 999.97, so frame 1000, and 22676
    // gives 1000.01, so frame 1001. 2999977 gives 132298.99, so 132299, the last of the 132300
    // frames. The middle of the file comes first so that the next case has to seek backwards.
    const Case cases[] = {{1500000, 66150}, {0, 0}, {1, 1}, {22675, 1000}, {22676, 1001}, {2999977, 132299}};
    for (const char* name : {"ramp.wav", "ramp.flac"}) {
        NimbraAudioDecoder* d = NimbraAudioDecoder_Open(fs.vfs, 0, name);
        ASSERT_NE(d, nullptr) << name;
        // One decoder serves all the cases, so a seek must also drop the frames still buffered
        // from the position before it.
        for (const Case& c : cases) {
            ASSERT_EQ(NimbraAudioDecoder_SeekUs(d, c.us), 1) << name << " " << c.us;
            int16_t frame[2] = {0, 0};
            ASSERT_EQ(NimbraAudioDecoder_Read(d, frame, 1), 1u) << name << " " << c.us;
            EXPECT_EQ(frame[0], CdRampValue(c.frame)) << name << " " << c.us;
            // The constant right channel shows that left and right are neither swapped nor mixed.
            EXPECT_EQ(frame[1], 7) << name;
        }
        NimbraAudioDecoder_Close(d);
    }
}

TEST_F(AudioDecoder, SeekingPastTheEndFailsAndKeepsThePosition)
{
    NimbraAudioDecoder* d = open("short.ogg", CdRampWav({22050, 2, 22050, 0}));
    ASSERT_NE(d, nullptr);
    std::vector<int16_t> buffer(100 * 2);
    ASSERT_EQ(NimbraAudioDecoder_Read(d, buffer.data(), 100), 100u);
    // One microsecond past the one-second length, and then a negative time. Both are refused
    // without touching the position, so the next frame is number 100, right after the 100 already
    // read.
    EXPECT_EQ(NimbraAudioDecoder_SeekUs(d, 1000001), 0);
    EXPECT_EQ(NimbraAudioDecoder_SeekUs(d, -1), 0);
    EXPECT_EQ(first_left(d), CdRampValue(100));
    // Exactly at the end is allowed and leaves nothing to read.
    EXPECT_EQ(NimbraAudioDecoder_SeekUs(d, 1000000), 1);
    EXPECT_EQ(NimbraAudioDecoder_Read(d, buffer.data(), 100), 0u);
    // After the end every read gives 0; a seek back restarts.
    EXPECT_EQ(NimbraAudioDecoder_SeekUs(d, 999954), 1);
    EXPECT_EQ(NimbraAudioDecoder_Read(d, buffer.data(), 100), 1u);
    EXPECT_EQ(buffer[0], CdRampValue(22049));
    EXPECT_EQ(NimbraAudioDecoder_Read(d, buffer.data(), 100), 0u);
    EXPECT_EQ(NimbraAudioDecoder_Read(d, buffer.data(), 100), 0u);
    // The end has been reported twice by now; the seek must clear that state, or the full read
    // below would come back empty.
    ASSERT_EQ(NimbraAudioDecoder_SeekUs(d, 0), 1);
    EXPECT_EQ(read_all(d, 4096).size(), 22050u * 2);
    NimbraAudioDecoder_Close(d);
}

TEST_F(AudioDecoder, NullArgumentsAreRefusedQuietly)
{
    NimbraAudioDecoder* d = open("ok.ogg", CdRampWav({22050, 1, 100, 0}));
    ASSERT_NE(d, nullptr);
    int16_t frame[2];
    EXPECT_EQ(NimbraAudioDecoder_Read(d, nullptr, 1), 0u);
    EXPECT_EQ(NimbraAudioDecoder_Read(d, frame, 0), 0u);
    EXPECT_EQ(NimbraAudioDecoder_Read(nullptr, frame, 1), 0u);
    EXPECT_EQ(NimbraAudioDecoder_SeekUs(nullptr, 0), 0);
    // Filled with fives so that the values written for a null decoder can be told from fields left
    // alone. An unknown duration is -1, not 0.
    NimbraAudioDecoderInfo info{5, 5, 5};
    NimbraAudioDecoder_GetInfo(nullptr, &info);
    EXPECT_EQ(info.sample_rate, 0);
    EXPECT_EQ(info.channels, 0);
    EXPECT_EQ(info.duration_us, -1);
    NimbraAudioDecoder_GetInfo(d, nullptr);
    NimbraAudioDecoder_Close(d);
    NimbraAudioDecoder_Close(nullptr);
    EXPECT_EQ(NimbraAudioDecoder_Open(nullptr, 0, "ok.ogg"), nullptr);
    EXPECT_EQ(NimbraAudioDecoder_Open(fs.vfs, 0, nullptr), nullptr);
    EXPECT_EQ(NimbraAudioDecoder_Open(fs.vfs, 0, "missing.ogg"), nullptr);
    EXPECT_EQ(NimbraAudioDecoder_OpenFile(nullptr, "x"), nullptr);
}

TEST_F(AudioDecoder, FilesWithoutAudioFailToOpenWithTheOpenLine)
{
    struct Case {
        const char* file;
        std::string content;
        const char* name;  // given to OpenFile; null: "<audio>"
        const char* line;
    };
    // The temporary vector lives until the end of this statement, so the string copies the bytes
    // in time. The length is 2000 mono frames of 2 bytes plus a 44-byte header.
    const std::string wav(reinterpret_cast<const char*>(CdRampWav({22050, 1, 2000, 0}).data()), 2000 * 2 + 44);
    // A null name and an empty one both appear as "<audio>" in the log. The cut file stops at byte
    // 30, inside the 44-byte header.
    const Case cases[] = {
        {"meta.ogg", ";FFMETADATA1\ntitle=no sound here\n", "MUSIC/Track04.ogg",
         "nimbra.audio_decode: MUSIC/Track04.ogg: open failed: "},
        {"meta.ogg", ";FFMETADATA1\ntitle=no sound here\n", nullptr, "nimbra.audio_decode: <audio>: open failed: "},
        {"garbage.ogg", std::string(3000, '\x5a'), "", "nimbra.audio_decode: <audio>: open failed: "},
        {"cut.ogg", wav.substr(0, 30), "cut", "nimbra.audio_decode: cut: open failed: "},
        {"empty.ogg", "", "empty", "nimbra.audio_decode: empty: open failed: "},
    };
    for (const Case& c : cases) {
        dir.write(c.file, c.content);
        NimbraVfsFile* file = nullptr;
        ASSERT_TRUE(NimbraVfs_Open(fs.vfs, 0, c.file, NIMBRA_VFS_READ, &file));
        // Created after the VFS open, so that the capture surrounds just the decoder's own
        // attempt.
        VekTestLogCapture cap;
        EXPECT_EQ(NimbraAudioDecoder_OpenFile(file, c.name), nullptr) << c.file;
        EXPECT_EQ(cap.count(c.line), 1u) << c.line;
        // Together with the count above, this rules out a second decoder line beside the expected
        // one.
        EXPECT_EQ(cap.count("nimbra.audio_decode"), 1u) << c.file;
    }
}

TEST_F(AudioDecoder, OggVorbisFromSoxDecodes)
{
    dir.writeBytes("tone.wav", CdRampWav({22050, 2, 22050, 1000}));
    ASSERT_TRUE(CdSox(dir.at("tone.wav"), dir.at("Track02.ogg")));
    NimbraAudioDecoder* d = NimbraAudioDecoder_Open(fs.vfs, 0, "track02.OGG");  // case-insensitive root
    ASSERT_NE(d, nullptr);
    NimbraAudioDecoderInfo info{};
    NimbraAudioDecoder_GetInfo(d, &info);
    EXPECT_EQ(info.sample_rate, 22050);
    EXPECT_NEAR((double)info.duration_us, 1000000.0, 1000.0);
    // A lossy codec: the frame count is the codec's, within a block of the source's.
    EXPECT_NEAR((double)read_all(d, 4096).size() / 2, 22050.0, 1024.0);
    ASSERT_EQ(NimbraAudioDecoder_SeekUs(d, 500000), 1);
    // Half a second in, 11025 of the 22050 frames remain, give or take the codec's block.
    EXPECT_NEAR((double)read_all(d, 1000).size() / 2, 11025.0, 1024.0);
    NimbraAudioDecoder_Close(d);
}

TEST_F(AudioDecoder, TheIoCallbacksAnswerAsFfmpegExpects)
{
    dir.write("ten.bin", "0123456789");
    NimbraVfsFile* file = nullptr;
    ASSERT_TRUE(NimbraVfs_Open(fs.vfs, 0, "ten.bin", NIMBRA_VFS_READ, &file));
    uint8_t buffer[16] = {};
    struct SeekCase {
        int64_t offset;
        int whence;
        int64_t result;
    };
    // The cases run in order on one file position: 4 from the start, then 2 further gives 6, then
    // 1 before the end of ten bytes gives 9. The last two fail and must leave the position at 3,
    // where the reads below begin.
    for (SeekCase c : {SeekCase{0, kSeekSize, 10}, SeekCase{4, 0, 4}, SeekCase{2, 1, 6}, SeekCase{-1, 2, 9},
                       SeekCase{3, 0 | kSeekForce, 3}, SeekCase{0, 3, kEinval}, SeekCase{-20, 0, kEio}}) {
        EXPECT_EQ(NimbraFfmpegVfs_Seek(file, c.offset, c.whence), c.result) << c.offset << " " << c.whence;
    }
    // A request for no bytes gives 0, which must stay distinct from the end-of-file code.
    EXPECT_EQ(NimbraFfmpegVfs_Read(file, buffer, 0), 0);
    EXPECT_EQ(NimbraFfmpegVfs_Read(file, buffer, 4), 4);
    EXPECT_EQ(buffer[0], '3');
    // The read before took bytes 3 to 6, so three of the ten are left. The short count comes
    // first, and the end is reported by the next read.
    EXPECT_EQ(NimbraFfmpegVfs_Read(file, buffer, 16), 3);
    EXPECT_EQ(NimbraFfmpegVfs_Read(file, buffer, 16), kEof);
    EXPECT_EQ(NimbraFfmpegVfs_CreateIo(nullptr), nullptr);
    AVIOContext* io = NimbraFfmpegVfs_CreateIo(file);
    EXPECT_NE(io, nullptr);
    // Takes the address of the pointer and clears it, so a second call finds null and does
    // nothing.
    NimbraFfmpegVfs_DestroyIo(&io);
    EXPECT_EQ(io, nullptr);
    NimbraFfmpegVfs_DestroyIo(&io);
    NimbraFfmpegVfs_DestroyIo(nullptr);
    // Destroying the I/O context leaves the file open; the test still owns it and closes it here.
    NimbraVfs_Close(file);
}

} // namespace
