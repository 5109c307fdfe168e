// The WinMM CD-audio emulation over track files made at test time and a recording
// mixer: the MCI command table, the auxiliary volume, a PLAY superseding another and
// a storm of requests ended by the shut-down.
#include "dx/nimbra_winmm.h"

#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "dx/support/cd_tracks.h"
#include "dx/support/recording_mixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the CD-audio emulation through the same MCI and auxiliary calls a game makes, with WAV
// ramps written to a temporary folder as tracks. The usual order is configure, open, set_tmsf,
// play: opening finds the tracks and issues a device ID, and playing is refused until the time
// format is set. A worker thread then decodes and feeds a stream, while the recording mixer notes
// calls and samples under its lock. Tests therefore wait for a mixer condition before they check
// what the worker did.
MCIERROR send(MCIDEVICEID device, uint32_t message, uint32_t flags, void* params)
{
    return mciSendCommandA(device, message, flags, (uintptr_t)params);
}

// The members are built in order, since fs needs dir, and destroyed in reverse after TearDown has
// ended the worker that uses them. NimbraWinmm_Shutdown has to bear repeated calls: SetUp makes
// one with nothing configured, and some tests shut down themselves before TearDown does.
class Winmm : public ::testing::Test {
protected:
    void SetUp() override { NimbraWinmm_Shutdown(); }
    void TearDown() override
    {
        NimbraWinmm_Shutdown();
        NimbraWinmmState s{};
        NimbraWinmm_GetState(&s);
        EXPECT_EQ(s.worker_running, 0);
        EXPECT_EQ(s.configured, 0);
    }
    bool configure(const char* folder = "MUSIC")
    {
        NimbraCdAudioConfig c = {fs.vfs, 0, folder};
        return NimbraWinmm_ConfigureCdAudio(&c) == 1;
    }
    // The parameters start zeroed, so a refused open gives back 0 unless the call wrote an ID.
    MCIDEVICEID open(MCIERROR expect = 0)
    {
        MCI_OPEN_PARMSA p{};
        p.lpstrDeviceType = "CDAudio";
        EXPECT_EQ(send(0, MCI_OPEN, MCI_OPEN_TYPE, &p), expect);
        return p.wDeviceID;
    }
    MCIERROR set_tmsf(MCIDEVICEID id)
    {
        MCI_SET_PARMS p{};
        p.dwTimeFormat = MCI_FORMAT_TMSF;
        return send(id, MCI_SET, MCI_SET_TIME_FORMAT, &p);
    }
    // Flags 0: MCI_NOTIFY | MCI_FROM, and MCI_TO with a non-zero end.
    MCIERROR play(MCIDEVICEID id, uint32_t from, uint32_t to = 0, uint32_t flags = 0)
    {
        if (flags == 0) flags = MCI_NOTIFY | MCI_FROM | (to != 0 ? MCI_TO : 0u);
        MCI_PLAY_PARMS p{};
        p.dwCallback = 1;
        p.dwFrom = from;
        p.dwTo = to;
        return send(id, MCI_PLAY, flags, &p);
    }
    // Writes the output on failure too; it is then whatever the call left in the zeroed dwReturn.
    MCIERROR status(MCIDEVICEID id, uint32_t item, uint32_t track, uint32_t flags, uintptr_t* out)
    {
        MCI_STATUS_PARMS p{};
        p.dwItem = item;
        p.dwTrack = track;
        MCIERROR r = send(id, MCI_STATUS, flags, &p);
        *out = p.dwReturn;
        return r;
    }
    NimbraWinmmState state()
    {
        NimbraWinmmState s{};
        NimbraWinmm_GetState(&s);
        return s;
    }

    VekTempDir dir;
    CdVfs fs{dir};
    RecordingMixer mixer;
};

TEST_F(Winmm, UnconfiguredThereIsNoDevice)
{
    EXPECT_EQ(auxGetNumDevs(), 0u);
    open(MCIERR_INVALID_DEVICE_ID);
    AUXCAPSA caps{};
    uint32_t v = 0;
    EXPECT_EQ(auxGetDevCapsA(0, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(auxGetVolume(0, &v), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(auxSetVolume(0, 5), MMSYSERR_BADDEVICEID);
    NimbraCdAudioConfig bad[] = {{nullptr, 0, "MUSIC"}, {fs.vfs, 0, nullptr}, {fs.vfs, 0, ""}};
    for (const NimbraCdAudioConfig& c : bad) EXPECT_EQ(NimbraWinmm_ConfigureCdAudio(&c), 0);
    EXPECT_EQ(NimbraWinmm_ConfigureCdAudio(nullptr), 0);
    // A name of NIMBRA_WINMM_FOLDER_MAX characters is refused and one a character shorter is
    // accepted, so the limit leaves room for the terminator.
    const std::string long_folder(NIMBRA_WINMM_FOLDER_MAX, 'a');
    EXPECT_FALSE(configure(long_folder.c_str()));
    EXPECT_TRUE(configure(long_folder.substr(1).c_str()));
    // The auxiliary device depends on the set-up alone, while MCI_OPEN also needs tracks in the
    // folder.
    EXPECT_EQ(auxGetNumDevs(), 1u);
    open(MCIERR_INVALID_DEVICE_ID);  // no tracks there
}

TEST_F(Winmm, TracksWithGapsAndTheirLengths)
{
    CdWriteTrack(dir, "MUSIC", 2, CdRampWav({22050, 2, 22050 * 2, 2}));
    // 1,604,000 frames at 8000 Hz are 200.5 s. The half second is 37.5 CD frames of 1/75 s, and
    // the length expected below rounds down to 3:20:37.
    CdWriteTrack(dir, "MUSIC", 5, CdRampWav({8000, 1, 8000 * 200 + 4000, 5}));  // 3:20.5
    // Written as MUSIC and configured as music: the folder has to be found whatever its case.
    ASSERT_TRUE(configure("music"));
    MCIDEVICEID id = open();
    EXPECT_NE(id, 0u);
    uintptr_t value = 0;
    EXPECT_EQ(status(id, MCI_STATUS_NUMBER_OF_TRACKS, 0, MCI_STATUS_ITEM, &value), 0u);
    // The count is the highest track number, not the number of files, which is two.
    EXPECT_EQ(value, 5u);
    struct Case {
        uint32_t track;
        MCIERROR result;
        uintptr_t msf;
    };
    // The gaps 1, 3 and 4 lie within the count and succeed with length 0; 0 and 6 lie outside it
    // and are refused.
    for (Case c : {Case{1, 0, 0}, Case{2, 0, MCI_MAKE_MSF(0, 2, 0)}, Case{3, 0, 0}, Case{4, 0, 0},
                   Case{5, 0, MCI_MAKE_MSF(3, 20, 37)}, Case{0, MCIERR_OUTOFRANGE, 0},
                   Case{6, MCIERR_OUTOFRANGE, 0}}) {
        value = 77;
        EXPECT_EQ(status(id, MCI_STATUS_LENGTH, c.track, MCI_STATUS_ITEM | MCI_TRACK, &value), c.result) << c.track;
        if (c.result == 0) { EXPECT_EQ(value, c.msf) << c.track; }
    }
    // A track number in the parameters is not enough: without MCI_TRACK the length is refused.
    EXPECT_EQ(status(id, MCI_STATUS_LENGTH, 2, MCI_STATUS_ITEM, &value), MCIERR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(status(id, 7, 2, MCI_STATUS_ITEM, &value), MCIERR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(status(id, MCI_STATUS_NUMBER_OF_TRACKS, 0, 0, &value), MCIERR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(status(id + 1, MCI_STATUS_NUMBER_OF_TRACKS, 0, MCI_STATUS_ITEM, &value), MCIERR_INVALID_DEVICE_ID);
    // Missing parameters give the same error as a wrong device ID, although this ID is valid.
    EXPECT_EQ(send(id, MCI_STATUS, MCI_STATUS_ITEM, nullptr), MCIERR_INVALID_DEVICE_ID);
}

TEST_F(Winmm, TheCommandTable)
{
    CdWriteTrack(dir, "MUSIC", 2, CdRampWav({22050, 2, 22050 * 100, 2}));  // 1:40
    CdWriteTrack(dir, "MUSIC", 5, CdRampWav({22050, 2, 22050, 5}));
    ASSERT_TRUE(configure());
    MCIDEVICEID id = open();
    EXPECT_EQ(play(id, MCI_MAKE_TMSF(2, 0, 0, 0)), MCIERR_INVALID_DEVICE_ID);  // before MCI_SET
    MCI_SET_PARMS msf{};
    msf.dwTimeFormat = 2;
    EXPECT_EQ(send(id, MCI_SET, MCI_SET_TIME_FORMAT, &msf), MCIERR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(send(id, MCI_SET, 0, &msf), MCIERR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(set_tmsf(id + 1), MCIERR_INVALID_DEVICE_ID);
    ASSERT_EQ(set_tmsf(id), 0u);
    struct Case {
        const char* what;
        uint32_t from, to, flags;
        MCIERROR result;
    };
    // Track 2 lasts 1:40, so a start at 1:40:00 is refused and 1:39:74, the last of 75 frames in
    // that second, is accepted. The final row ends in track 9, which does not exist, and still
    // succeeds: the end's track number is not checked as the start's is.
    const Case cases[] = {
        {"without MCI_FROM", MCI_MAKE_TMSF(2, 0, 0, 0), 0, MCI_TO, MCIERR_UNSUPPORTED_FUNCTION},
        {"track 0", MCI_MAKE_TMSF(0, 0, 0, 0), 0, MCI_FROM, MCIERR_OUTOFRANGE},
        {"a gap", MCI_MAKE_TMSF(3, 0, 0, 0), 0, MCI_FROM, MCIERR_OUTOFRANGE},
        {"past the count", MCI_MAKE_TMSF(6, 0, 0, 0), 0, MCI_FROM, MCIERR_OUTOFRANGE},
        {"end equal to start", MCI_MAKE_TMSF(2, 1, 30, 0), MCI_MAKE_TMSF(2, 1, 30, 0), MCI_FROM | MCI_TO,
         MCIERR_OUTOFRANGE},
        {"start at the end", MCI_MAKE_TMSF(2, 1, 40, 0), 0, MCI_FROM, MCIERR_OUTOFRANGE},
        {"one frame before the end", MCI_MAKE_TMSF(2, 1, 39, 74), 0, MCI_FROM, 0},
        {"1:30 to 1:31", MCI_MAKE_TMSF(2, 1, 30, 0), MCI_MAKE_TMSF(9, 1, 31, 0), MCI_FROM | MCI_TO, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(play(id, c.from, c.to, c.flags), c.result) << c.what;
    EXPECT_EQ(send(id, MCI_PLAY, MCI_FROM, nullptr), MCIERR_INVALID_DEVICE_ID);
    EXPECT_EQ(send(id, MCI_STOP, 0, nullptr), 0u);
    EXPECT_EQ(send(id + 1, MCI_STOP, 0, nullptr), MCIERR_INVALID_DEVICE_ID);
    {
        VekTestLogCapture cap;
        // The capture lives in this block alone, so it counts the message for this one command.
        EXPECT_EQ(send(id, 0x0807, 0, nullptr), MCIERR_UNRECOGNIZED_COMMAND);  // MCI_SEEK
        EXPECT_EQ(cap.count("nimbra.winmm: unsupported MCI message 0x807"), 1u);
    }
    // A new OPEN issues a new ID; the old one stops working.
    MCIDEVICEID again = open();
    EXPECT_NE(again, id);
    EXPECT_EQ(set_tmsf(id), MCIERR_INVALID_DEVICE_ID);
    EXPECT_EQ(play(again, MCI_MAKE_TMSF(2, 0, 0, 0)), MCIERR_INVALID_DEVICE_ID);  // time format cleared
    EXPECT_EQ(send(again, MCI_CLOSE, MCI_WAIT, nullptr), 0u);
    EXPECT_EQ(send(again, MCI_CLOSE, MCI_WAIT, nullptr), MCIERR_INVALID_DEVICE_ID);
    // Closing drops the tracks and the stream, but not the set-up or the worker.
    EXPECT_EQ(state().track_count, 0);
    EXPECT_EQ(state().worker_running, 1);  // the worker stays until shut-down
    EXPECT_EQ(state().stream, 0u);
    // Open refusals.
    MCI_OPEN_PARMSA p{};
    p.lpstrDeviceType = "waveaudio";
    EXPECT_EQ(send(0, MCI_OPEN, MCI_OPEN_TYPE, &p), MCIERR_INVALID_DEVICE_ID);
    p.lpstrDeviceType = "cdaudio";
    // The device type is right this time; the missing MCI_OPEN_TYPE flag is what gets it refused.
    EXPECT_EQ(send(0, MCI_OPEN, 0, &p), MCIERR_INVALID_DEVICE_ID);
    EXPECT_EQ(send(0, MCI_OPEN, MCI_OPEN_TYPE, nullptr), MCIERR_INVALID_DEVICE_ID);
}

TEST_F(Winmm, AnUndecodableTrackFailsTheOpen)
{
    // Track 1 is good, so the refusals below come from track 3 alone, and the count of 0 shows
    // that track 1 is not kept by a failed open.
    CdWriteTrack(dir, "MUSIC", 1, CdRampWav({22050, 2, 22050, 1}));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> cut = CdRampWav({22050, 2, 22050, 3});
    // 30 bytes end inside the header of a WAV file, which takes 44 bytes in its plainest form.
    cut.resize(30);
    const Case cases[] = {{"garbage", std::vector<uint8_t>(4000, 0x5A)}, {"truncated", cut}, {"empty", {}}};
    for (const Case& c : cases) {
        // Each case overwrites track 3 and configures again. The zero-length file counts as a
        // broken track, not as a gap.
        CdWriteTrack(dir, "MUSIC", 3, c.bytes);
        ASSERT_TRUE(configure());
        VekTestLogCapture cap;
        open(MCIERR_INVALID_DEVICE_ID);
        EXPECT_EQ(cap.count("nimbra.audio_decode: MUSIC/Track03.ogg: open failed: "), 1u) << c.what;
        EXPECT_EQ(state().track_count, 0) << c.what;
    }
}

TEST_F(Winmm, AVolumeSetWhileTheTrackOpensReachesItsStream)
{
    CdWriteTrack(dir, "MUSIC", 1, CdRampWav({22050, 2, 22050 * 4, 1}));
    ASSERT_TRUE(configure());
    MCIDEVICEID id = open();
    ASSERT_EQ(set_tmsf(id), 0u);
    {
        // The lock covers just the change of the flag and is let go before PLAY, as the worker
        // needs the mixer to open its stream.
        auto l = mixer.lock();
        mixer.hold_stream_open = true;
    }
    ASSERT_EQ(play(id, MCI_MAKE_TMSF(1, 0, 0, 0)), 0u);
    // The worker has opened the stream (at the old gain) but not yet taken it in.
    ASSERT_TRUE(mixer.wait_until([&] { return !mixer.streams.empty(); }));
    // Falls between the opening of the stream and its take-over by the worker. The new gain has to
    // be applied by the time the stream plays: 0x7FFF / 0xFFFF = 32767 / 65535 = 0.49999237.
    EXPECT_EQ(auxSetVolume(0, 0x00007FFF), 0u);
    mixer.release_stream_open();
    ASSERT_TRUE(mixer.wait_until([&] { return mixer.streams.begin()->second.playing; }));
    // The worker is still running, so the stream is read under the lock. The lock ends with the
    // test body, before TearDown shuts the worker down.
    auto l = mixer.lock();
    EXPECT_FLOAT_EQ(mixer.streams.begin()->second.gain, 0.49999237f);
}

TEST_F(Winmm, TheAuxiliaryDevice)
{
    CdWriteTrack(dir, "MUSIC", 1, CdRampWav({22050, 2, 22050 * 4, 1}));
    ASSERT_TRUE(configure());
    AUXCAPSA caps{};
    // Filled with a pattern so that the zero expected in wMid has to be written by the call.
    std::memset(&caps, 0x55, sizeof(caps));
    EXPECT_EQ(auxGetDevCapsA(0, &caps, sizeof(caps)), 0u);
    EXPECT_STREQ(caps.szPname, "Nimbra CD Audio");
    EXPECT_EQ(caps.wTechnology, AUXCAPS_CDAUDIO);
    EXPECT_EQ(caps.dwSupport, AUXCAPS_VOLUME | AUXCAPS_LRVOLUME);
    EXPECT_EQ(caps.wMid, 0);
    EXPECT_EQ(auxGetDevCapsA(1, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);
    // The structure takes 48 bytes, so 47 is one byte short; the next line gives the full size
    // with no buffer.
    EXPECT_EQ(auxGetDevCapsA(0, &caps, 47), MCIERR_OUTOFRANGE);
    EXPECT_EQ(auxGetDevCapsA(0, nullptr, 48), MCIERR_OUTOFRANGE);
    uint32_t v = 0;
    EXPECT_EQ(auxGetVolume(0, &v), 0u);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_EQ(auxGetVolume(0, nullptr), MCIERR_OUTOFRANGE);
    EXPECT_EQ(auxGetVolume(1, &v), MMSYSERR_BADDEVICEID);
    // The low word sets the gain of the playing stream, also later ones.
    MCIDEVICEID id = open();
    ASSERT_EQ(set_tmsf(id), 0u);
    ASSERT_EQ(play(id, MCI_MAKE_TMSF(1, 0, 0, 0)), 0u);
    // Installed (playing) before the first set, so every set below finds it.
    ASSERT_TRUE(mixer.wait_until([&] { return !mixer.streams.empty() && mixer.streams.begin()->second.playing; }));
    struct Case {
        uint32_t volume;
        float gain;
    };
    // The whole value is read back, but the gain comes from the low word: 0x8000FFFF plays at full
    // gain and 0xFFFF0000 is silent in spite of its high word.
    for (Case c : {Case{0x8000FFFF, 1.0f}, Case{0x00007FFF, 0.49999237f}, Case{0xFFFF0000, 0.0f}}) {
        EXPECT_EQ(auxSetVolume(0, c.volume), 0u);
        EXPECT_EQ(auxGetVolume(0, &v), 0u);
        EXPECT_EQ(v, c.volume);
        auto l = mixer.lock();
        EXPECT_FLOAT_EQ(mixer.streams.begin()->second.gain, c.gain) << std::hex << c.volume;
    }
    EXPECT_EQ(auxSetVolume(1, 0), MMSYSERR_BADDEVICEID);
    // A second set-up resets the volume.
    ASSERT_TRUE(configure());
    EXPECT_EQ(auxGetVolume(0, &v), 0u);
    EXPECT_EQ(v, 0xFFFFFFFFu);
}

TEST_F(Winmm, PlayStartsAtTheRequestedTimeAndStopsAtTheEnd)
{
    CdWriteTrack(dir, "MUSIC", 1, CdRampWav({22050, 2, 22050 * 4, 1}));
    ASSERT_TRUE(configure());
    MCIDEVICEID id = open();
    ASSERT_EQ(set_tmsf(id), 0u);
    // From 1 s 15 frames (1.2 s) to 2 s: 0.8 s of frames.
    ASSERT_EQ(play(id, MCI_MAKE_TMSF(1, 0, 1, 15), MCI_MAKE_TMSF(1, 0, 2, 0)), 0u);
    // Start: 1 s and 15/75 s at 22050 Hz is frame 26460. End: 2 s is frame 44100. That leaves
    // 17640 stereo frames, or 35280 samples. Waiting for all of them keeps MCI_STOP from cutting
    // the track short.
    ASSERT_TRUE(mixer.wait_until([&] {
        return !mixer.streams.empty() && mixer.streams.begin()->second.written.size() >= 17640u * 2;
    }));
    ASSERT_EQ(send(id, MCI_STOP, 0, nullptr), 0u);
    auto l = mixer.lock();
    const RecStream& s = mixer.streams.begin()->second;
    ASSERT_EQ(s.written.size(), 17640u * 2);
    // Samples alternate between left, which carries the ramp and so tells the position in the
    // track, and right, which carries the track number.
    EXPECT_EQ(s.written[0], CdRampValue(26460));
    EXPECT_EQ(s.written[1], 1);
    // The second sample from the end is the left one of the last frame, 44099, so the end position
    // itself is not played.
    EXPECT_EQ(s.written[s.written.size() - 2], CdRampValue(26460 + 17639));
    // 4 x 4096 = 16384 frames, and the fifth write holds the remaining 1256.
    EXPECT_EQ(s.writes, 5u);  // four full blocks of 4096 and the rest
    EXPECT_FALSE(s.playing);  // stopped; open and empty until the next play or close
    EXPECT_FALSE(s.closed);
}

TEST_F(Winmm, APlayOverAnotherSilencesTheOldTrackFirst)
{
    CdWriteTrack(dir, "MUSIC", 2, CdRampWav({22050, 2, 22050 * 30, 2}));
    CdWriteTrack(dir, "MUSIC", 3, CdRampWav({22050, 2, 22050 * 30, 3}));
    ASSERT_TRUE(configure());
    MCIDEVICEID id = open();
    ASSERT_EQ(set_tmsf(id), 0u);
    {
        auto l = mixer.lock();
        mixer.hold_writers = true;  // the worker waits for room after its first writes
    }
    ASSERT_EQ(play(id, MCI_MAKE_TMSF(2, 0, 0, 0)), 0u);
    // Once the worker is waiting for room, its stream is in place and the state below can give its
    // handle.
    ASSERT_TRUE(mixer.wait_until([&] { return mixer.waiting_ > 0 && !mixer.streams.empty(); }));
    const NimbraAudioHandle old = state().stream;
    ASSERT_NE(old, 0u);
    // Used as an index into the call list: the first call made by the second PLAY lands there.
    const size_t calls_before = mixer.count("");
    ASSERT_EQ(play(id, MCI_MAKE_TMSF(3, 0, 10, 0)), 0u);
    {
        // Before PLAY returned, the old stream was paused and flushed.
        auto l = mixer.lock();
        ASSERT_GE(mixer.calls.size(), calls_before + 2);
        EXPECT_EQ(mixer.calls[calls_before], "StreamPause " + std::to_string(old));
        EXPECT_EQ(mixer.calls[calls_before + 1], "StreamFlush " + std::to_string(old));
    }
    // The old stream has to be closed and the new one opened while writers are still held, so
    // taking over does not depend on the old track's pending write finishing.
    ASSERT_TRUE(mixer.wait_until([&] { return mixer.streams.size() == 2 && mixer.streams[old].closed; }));
    mixer.release_writers();
    ASSERT_TRUE(mixer.wait_until([&] {
        // The last entry by handle is taken as the newer stream; one second of its samples is
        // awaited.
        auto it = mixer.streams.rbegin();
        return it->second.written.size() >= 22050u * 2;
    }));
    // Ends the worker before the record is read, so the lists are final, and closes the new
    // stream, which the last loop checks.
    NimbraWinmm_Shutdown();
    auto l = mixer.lock();
    // The old stream never played again; every frame of the new one is track 3's, from 10 s.
    size_t old_plays = 0;
    // Compares whole strings, so a handle that merely starts with the same digits is not counted.
    // The one call expected is from the first PLAY.
    for (const std::string& c : mixer.calls) old_plays += c == "StreamPlay " + std::to_string(old);
    EXPECT_EQ(old_plays, 1u);
    const RecStream& now = mixer.streams.rbegin()->second;
    ASSERT_GE(now.written.size(), 2u);
    // 10 s at 22050 Hz is frame 220500.
    EXPECT_EQ(now.written[0], CdRampValue(220500));
    for (size_t i = 1; i < now.written.size(); i += 2) ASSERT_EQ(now.written[i], 3) << i;
    for (const auto& [h, s] : mixer.streams) EXPECT_TRUE(s.closed) << h;
}

TEST_F(Winmm, AStormOfRequestsEndsCleanlyAtShutDown)
{
    CdWriteTrack(dir, "MUSIC", 1, CdRampWav({22050, 2, 22050 * 3, 1}));
    CdWriteTrack(dir, "MUSIC", 2, CdRampWav({11025, 2, 11025 * 2, 2}));
    ASSERT_TRUE(configure());
    MCIDEVICEID id = open();
    ASSERT_EQ(set_tmsf(id), 0u);
    for (int i = 0; i < 60; ++i) {
        const uint32_t track = 1 + (uint32_t)(i % 2);
        // Each start stays inside its track, so each PLAY has to succeed. Even turns play track 1
        // from under a second in; odd turns play track 2 from 1 s and at most 59/75 s, about 1.79
        // s of its 2 s.
        EXPECT_EQ(play(id, MCI_MAKE_TMSF(track, 0, (uint32_t)(i % 2), (uint32_t)i)), 0u);
        if (i % 3 == 0) { EXPECT_EQ(send(id, MCI_STOP, 0, nullptr), 0u); }
        // The largest value is 56 x 1000 = 56000, which still fits in the low word that sets the
        // gain.
        if (i % 7 == 0) { EXPECT_EQ(auxSetVolume(0, (uint32_t)i * 1000), 0u); }
        // Opening over a playing track replaces the ID and clears the time format, so set_tmsf
        // must follow before the next PLAY.
        if (i % 11 == 0) id = open();
        if (i % 11 == 0) { ASSERT_EQ(set_tmsf(id), 0u); }
    }
    // Called without waiting for the worker, which may be opening, writing or changing tracks at
    // this point. Whatever it was doing, it has to end and leave each stream it opened closed.
    NimbraWinmm_Shutdown();
    const NimbraWinmmState s = state();
    EXPECT_EQ(s.worker_running, 0);
    EXPECT_EQ(s.stream, 0u);
    auto l = mixer.lock();
    for (const auto& [h, stream] : mixer.streams) EXPECT_TRUE(stream.closed) << h;
}

} // namespace
