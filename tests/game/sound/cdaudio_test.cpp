// The CD-audio client against a recording MCI and auxiliary-audio table: opening and
// the track table, TMSF play ranges, lengths in milliseconds, the saved volume and a
// failure inside opening.
#include "game/sound/cdaudio.h"

#include "game/sound/gamesnd.h"
#include "dx/nimbra_winmm.h"
#include "support/temp_dir.h"
#include "dx/support/cd_tracks.h"
#include "dx/support/recording_mixer.h"
#include "vek98/vek98_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One recorded command. The fields a and b are filled only for the messages fake_send unpacks and
// stay 0 for others such as MCI_STOP and MCI_CLOSE, so their meaning depends on message.
struct Call {
    uint32_t message;
    uint32_t device;
    uint32_t flags;
    uint32_t a;  // time format, status item, play from
    uint32_t b;  // track, play to
    uintptr_t callback;
};

// volume_fails affects only reading. A device with it set still takes and records a new volume,
// which is why device 2 appears in the expected writes.
struct AuxDevice {
    uint16_t technology;
    uint32_t support;
    uint32_t volume;
    bool volume_fails;
};

// With fail_track 0 a failure hits each command carrying fail_message. A nonzero fail_track limits
// it to the length query of that track. MCI_OPEN returns before either check, so a failed opening
// has its own flag.
struct FakeWinmm {
    uint32_t tracks = 3;
    std::vector<uint32_t> lengths;  // MSF of track 1..n; missing ones 0
    uint32_t fail_message = 0;      // the first command with this message fails
    uint32_t fail_track = 0;        // ... and, for MCI_STATUS lengths, this track
    bool open_fails = false;
    std::vector<Call> calls;
    std::vector<AuxDevice> aux;
    std::vector<std::pair<uint32_t, uint32_t>> aux_sets;  // device, volume
};
// The operation table holds plain functions with no context argument, so they reach the fixture's
// data through this pointer. They use it unchecked, hence it must be set before the table is
// installed.
FakeWinmm* s_fake;

MCIERROR fake_send(MCIDEVICEID device, uint32_t message, uintptr_t flags, uintptr_t param)
{
    FakeWinmm& f = *s_fake;
    Call c{message, device, (uint32_t)flags, 0, 0, 0};
    switch (message) {
    case MCI_OPEN: {
        auto* p = (MCI_OPEN_PARMSA*)param;
        EXPECT_STREQ(p->lpstrDeviceType, "cdaudio");
        // Recorded before the outcome is decided, so a refused opening still shows up in the list.
        f.calls.push_back(c);
        if (f.open_fails) return MCIERR_DEVICE_NOT_READY;
        p->wDeviceID = 7;
        return 0;
    }
    case MCI_SET:
        c.a = ((MCI_SET_PARMS*)param)->dwTimeFormat;
        break;
    case MCI_STATUS: {
        auto* p = (MCI_STATUS_PARMS*)param;
        c.a = p->dwItem;
        c.b = p->dwTrack;
        if (p->dwItem == MCI_STATUS_NUMBER_OF_TRACKS) {
            p->dwReturn = f.tracks;
        } else {
            // Tracks count from 1 and the vector from 0, so track 3 reads lengths[2].
            p->dwReturn = p->dwTrack <= f.lengths.size() ? f.lengths[p->dwTrack - 1] : 0;
            if (message == f.fail_message && p->dwTrack == f.fail_track) {
                // This early return skips the common push at the end, so the failing query is
                // recorded here to keep the command counts complete.
                f.calls.push_back(c);
                return MCIERR_HARDWARE;
            }
        }
        break;
    }
    case MCI_PLAY: {
        auto* p = (MCI_PLAY_PARMS*)param;
        c.a = p->dwFrom;
        c.b = p->dwTo;
        c.callback = p->dwCallback;
        break;
    }
    default:
        break;
    }
    f.calls.push_back(c);
    // Requiring fail_track to be 0 keeps the track count query working when only one track's
    // length is meant to fail.
    if (message == f.fail_message && f.fail_track == 0) return MCIERR_HARDWARE;
    return 0;
}
uint32_t fake_aux_count(void)
{
    return (uint32_t)s_fake->aux.size();
}
uint32_t fake_aux_caps(uintptr_t device, AUXCAPSA* caps, uint32_t)
{
    // Only the capability query checks the device number. The volume functions index the vector
    // directly and rely on callers staying below the reported count.
    if (device >= s_fake->aux.size()) return MMSYSERR_BADDEVICEID;
    *caps = AUXCAPSA{};
    caps->wTechnology = s_fake->aux[device].technology;
    caps->dwSupport = s_fake->aux[device].support;
    return 0;
}
uint32_t fake_aux_get(uint32_t device, uint32_t* volume)
{
    if (s_fake->aux[device].volume_fails) return MMSYSERR_INVALPARAM;
    *volume = s_fake->aux[device].volume;
    return 0;
}
uint32_t fake_aux_set(uint32_t device, uint32_t volume)
{
    s_fake->aux_sets.push_back({device, volume});
    // The new value is kept as well as recorded, so a later read returns what was last written.
    s_fake->aux[device].volume = volume;
    return 0;
}
const NimbraWinmmOps kFakeOps = {fake_send, fake_aux_count, fake_aux_caps, fake_aux_get, fake_aux_set};

class CdAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_fake = &fake;
        NimbraWinmm_SetOps(&kFakeOps);
        // The client keeps its state in globals, so it is cleared here and again in TearDown to
        // keep one test's open device out of the next.
        cdaudio_Reset();
        // The client refuses to open while this handle is 0, and the same value comes back as the
        // notify callback of a play command.
        g_flightWindowHandle = 1;
        // A line-in device, a CD device without volume, a CD device whose volume cannot
        // be read and the CD device that answers.
        fake.aux = {{2, AUXCAPS_VOLUME, 0x11111111, false},
                    {AUXCAPS_CDAUDIO, 0, 0x22222222, false},
                    {AUXCAPS_CDAUDIO, AUXCAPS_VOLUME, 0x33333333, true},
                    {AUXCAPS_CDAUDIO, AUXCAPS_VOLUME, 0x4444ABCD, false}};
        // Lengths are packed with minutes in the low byte, then seconds, then frames: 0x000102 is
        // 2:01 and 0x4A2B03 is 3:43 and 74 frames.
        fake.lengths = {0x000102, 0x4A2B03, 0x000000};
    }
    void TearDown() override
    {
        cdaudio_Reset();
        // The table goes before s_fake is cleared, so the fake functions are no longer installed
        // once their pointer is null.
        NimbraWinmm_SetOps(nullptr);
        g_flightWindowHandle = 0;
        s_fake = nullptr;
    }
    std::vector<uint32_t> messages() const
    {
        std::vector<uint32_t> m;
        for (const Call& c : fake.calls) m.push_back(c.message);
        return m;
    }
    FakeWinmm fake;
};

TEST_F(CdAudio, OpeningReadsTheTracksInTmsf)
{
    ASSERT_EQ(cdaudio_Open_Device(), 1);
    EXPECT_EQ(cdaudio_device_id, 7u);
    EXPECT_EQ(cdaudio_track_count, 3u);
    // The low half of device 3's volume 0x4444ABCD. The three devices before it are passed over:
    // one is not a CD device, one lacks volume support and one fails the read.
    EXPECT_EQ(cdaudio_saved_aux_volume, 0xABCD);
    ASSERT_EQ(fake.calls.size(), 6u);
    EXPECT_EQ(fake.calls[0].flags, (uint32_t)MCI_OPEN_TYPE);
    EXPECT_EQ(fake.calls[1].message, (uint32_t)MCI_SET);
    EXPECT_EQ(fake.calls[1].flags, (uint32_t)MCI_SET_TIME_FORMAT);
    EXPECT_EQ(fake.calls[1].a, (uint32_t)MCI_FORMAT_TMSF);
    EXPECT_EQ(fake.calls[2].a, (uint32_t)MCI_STATUS_NUMBER_OF_TRACKS);
    for (uint32_t t = 1; t <= 3; ++t) {
        // Calls 0 to 2 are the opening, the time format and the track count, so the length query
        // of track t is at index 2 + t.
        const Call& c = fake.calls[2 + t];
        EXPECT_EQ(c.device, 7u);
        EXPECT_EQ(c.flags, (uint32_t)(MCI_STATUS_ITEM | MCI_TRACK));
        EXPECT_EQ(c.a, (uint32_t)MCI_STATUS_LENGTH);
        EXPECT_EQ(c.b, t);
        EXPECT_EQ(cdaudio_track_lengths[t - 1], fake.lengths[t - 1]);
    }
}

// A second has 75 frames and fractions of a millisecond are dropped: 74 frames give 74 * 1000 / 75
// = 986, and one frame gives 13. Track numbers outside 1 to 30 answer 0.
TEST_F(CdAudio, TrackLengthsInMilliseconds)
{
    fake.tracks = 31;  // limited to 30
    fake.lengths.assign(30, 0);
    fake.lengths[0] = 0x4A0000;    // 74 frames
    fake.lengths[1] = 0x4B0000;    // 75 frames
    fake.lengths[2] = 0x013B02;    // 2:59 and a frame
    fake.lengths[29] = 0x010000;   // one frame
    ASSERT_EQ(cdaudio_Open_Device(), 1);
    EXPECT_EQ(cdaudio_track_count, 30u);
    EXPECT_EQ(cdaudio_Track_Length_Ms(1), 986u);
    EXPECT_EQ(cdaudio_Track_Length_Ms(2), 1000u);
    EXPECT_EQ(cdaudio_Track_Length_Ms(3), 2u * 60000 + 59000 + 13);
    EXPECT_EQ(cdaudio_Track_Length_Ms(30), 13u);
    EXPECT_EQ(cdaudio_Track_Length_Ms(0), 0u);
    EXPECT_EQ(cdaudio_Track_Length_Ms(31), 0u);
    EXPECT_EQ(cdaudio_Track_Length_Ms(-1), 0u);
    EXPECT_EQ(cdaudio_Play_Track(31, 0, 0), 0);
    EXPECT_EQ(cdaudio_Play_Track(0, 0, 0), 0);
    // A refused play must leave no track marked as playing.
    EXPECT_EQ(cdaudio_playing_track, 0u);
    EXPECT_EQ(cdaudio_Play_Track(30, 0, 0), 1);
}

TEST_F(CdAudio, PlayRunsFromThePositionToTheTracksEnd)
{
    ASSERT_EQ(cdaudio_Open_Device(), 1);
    fake.calls.clear();
    ASSERT_EQ(cdaudio_Play_Track(2, 1, 30), 1);
    ASSERT_EQ(fake.calls.size(), 1u);
    const Call& c = fake.calls[0];
    EXPECT_EQ(c.message, (uint32_t)MCI_PLAY);
    EXPECT_EQ(c.flags, (uint32_t)(MCI_NOTIFY | MCI_FROM | MCI_TO));
    EXPECT_EQ(c.callback, 1u);
    // A TMSF position has the track in the low byte, followed by minutes, seconds and frames. 0x1E
    // is 30 seconds.
    EXPECT_EQ(c.a, 0x001E0102u);  // track 2, 1:30, frame 0
    // The end is the track's own length moved up one byte with the track number below it: 0x4A2B03
    // and track 2 become 0x4A2B0302.
    EXPECT_EQ(c.b, 0x4A2B0302u);  // track 2, 3:43, frame 74
    EXPECT_EQ(cdaudio_playing_track, 2u);
    cdaudio_Stop_Track();
    cdaudio_Stop_Track();  // nothing plays any more
    EXPECT_EQ(messages(), (std::vector<uint32_t>{MCI_PLAY, MCI_STOP}));
    EXPECT_EQ(cdaudio_playing_track, 0u);
    fake.fail_message = MCI_PLAY;
    // The track is marked as playing only when the command succeeds, so a failed play leaves 0.
    EXPECT_EQ(cdaudio_Play_Track(1, 0, 0), 0);
    EXPECT_EQ(cdaudio_playing_track, 0u);
}

// A disc without tracks is not an opening failure: the device stays open with an empty table, and
// each track number is then refused.
TEST_F(CdAudio, NoTracksOpensButNothingPlays)
{
    fake.tracks = 0;
    EXPECT_EQ(cdaudio_Open_Device(), 1);
    EXPECT_EQ(cdaudio_device_id, 7u);
    for (int t : {0, 1, 2, 30}) EXPECT_EQ(cdaudio_Play_Track(t, 0, 0), 0) << t;
    EXPECT_EQ(cdaudio_Track_Length_Ms(1), 0u);
}

TEST_F(CdAudio, CloseRestoresTheSavedVolumeOnce)
{
    ASSERT_EQ(cdaudio_Open_Device(), 1);
    ASSERT_EQ(cdaudio_Play_Track(1, 0, 0), 1);
    // The result is the number of auxiliary devices present, 4 here, although only two of them are
    // written.
    EXPECT_EQ(cdaudio_Set_Volume(0x1234), 4);
    fake.aux_sets.clear();
    fake.calls.clear();
    cdaudio_Close_Device();
    EXPECT_EQ(messages(), (std::vector<uint32_t>{MCI_STOP, MCI_CLOSE}));
    EXPECT_EQ(fake.calls[1].flags, (uint32_t)MCI_WAIT);
    // Only the CD devices with volume support (2 and 3), both channels.
    EXPECT_EQ(fake.aux_sets, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0xABCDABCD}, {3, 0xABCDABCD}}));
    EXPECT_EQ(cdaudio_device_id, 0u);
    EXPECT_EQ(cdaudio_track_count, 0u);
    EXPECT_EQ(cdaudio_playing_track, 0u);
    EXPECT_EQ(cdaudio_saved_aux_volume, -1);
    fake.aux_sets.clear();
    fake.calls.clear();
    // The first close cleared the device number and put the saved volume back to -1, so a second
    // one has nothing to send or restore.
    cdaudio_Close_Device();
    EXPECT_TRUE(fake.aux_sets.empty());
    EXPECT_TRUE(fake.calls.empty());
}

// The counts follow the opening order. A failed MCI_SET gives open, set, close. A failed track
// count adds one query, making 4. A failure at track 2 comes after the count and track 1, making 6
// with the close.
TEST_F(CdAudio, AFailureInsideOpenClosesTheDevice)
{
    struct Case {
        uint32_t message;
        uint32_t track;
        size_t calls;  // commands sent, the close included
    };
    for (Case c : {Case{MCI_SET, 0, 3}, Case{MCI_STATUS, 0, 4}, Case{MCI_STATUS, 2, 6}}) {
        cdaudio_Reset();
        fake.calls.clear();
        fake.fail_message = c.message;
        fake.fail_track = c.track;
        EXPECT_EQ(cdaudio_Open_Device(), 0) << c.message << " " << c.track;
        ASSERT_EQ(fake.calls.size(), c.calls) << c.message << " " << c.track;
        EXPECT_EQ(fake.calls.back().message, (uint32_t)MCI_CLOSE);
        EXPECT_EQ(fake.calls.back().device, 7u);
        EXPECT_EQ(fake.calls.back().flags, (uint32_t)MCI_WAIT);
        EXPECT_EQ(cdaudio_device_id, 0u);
        EXPECT_EQ(cdaudio_track_count, 0u);
        // In the last case track 1's length had already been read when track 2 failed, so this
        // shows that a partly filled table is wiped.
        EXPECT_EQ(cdaudio_track_lengths[0], 0u);
        EXPECT_EQ(cdaudio_Play_Track(1, 0, 0), 0);
    }
}

TEST_F(CdAudio, OpenNeedsTheWindowAndTheDevice)
{
    g_flightWindowHandle = 0;
    EXPECT_EQ(cdaudio_Open_Device(), 0);
    // The window handle is checked before any command goes out.
    EXPECT_TRUE(fake.calls.empty());
    g_flightWindowHandle = 1;
    fake.open_fails = true;
    EXPECT_EQ(cdaudio_Open_Device(), 0);
    // No close follows a refused opening, since no device number was obtained.
    EXPECT_EQ(messages(), (std::vector<uint32_t>{MCI_OPEN}));
    EXPECT_EQ(cdaudio_device_id, 0u);
    // Opening again while open closes first.
    fake.open_fails = false;
    ASSERT_EQ(cdaudio_Open_Device(), 1);
    // Track 3 has length 0 in the fixture and is still sent. The client leaves refusing an empty
    // track to the device.
    ASSERT_EQ(cdaudio_Play_Track(3, 0, 0), 1);
    fake.calls.clear();
    ASSERT_EQ(cdaudio_Open_Device(), 1);
    // The stop is there because track 3 was playing. The four status queries are the track count
    // and three lengths.
    EXPECT_EQ(messages(), (std::vector<uint32_t>{MCI_STOP, MCI_CLOSE, MCI_OPEN, MCI_SET, MCI_STATUS, MCI_STATUS,
                                                 MCI_STATUS, MCI_STATUS}));
}

TEST_F(CdAudio, VolumeGoesToEveryCdDeviceWithVolumeSupport)
{
    struct Case {
        uint32_t volume;
        uint32_t set;
    };
    // The value is limited to 0xFFFF and copied into both halves, one for each channel, so 0x10000
    // sets the same as 0xFFFF.
    for (Case c : {Case{0, 0}, Case{0x8000, 0x80008000}, Case{0xFFFF, 0xFFFFFFFF}, Case{0x10000, 0xFFFFFFFF}}) {
        fake.aux_sets.clear();
        EXPECT_EQ(cdaudio_Set_Volume(c.volume), 4);
        EXPECT_EQ(fake.aux_sets, (std::vector<std::pair<uint32_t, uint32_t>>{{2, c.set}, {3, c.set}})) << c.volume;
    }
    fake.aux.clear();
    EXPECT_EQ(cdaudio_Set_Volume(5), 0);
    // The game's level 0..16 reaches the devices scaled.
    fake.aux = {{AUXCAPS_CDAUDIO, AUXCAPS_VOLUME, 0, false}};
    fake.aux_sets.clear();
    EXPECT_EQ(gamesnd_Set_CD_Volume(8), 1);
    // Level 8 of 16 is 8 * 65535 / 16 = 32767.5, cut to 0x7FFF.
    EXPECT_EQ(fake.aux_sets, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x7FFF7FFF}}));
}

TEST(CdAudioEmulation, UnconfiguredThereIsNoDeviceAndNoAuxDevice)
{
    cdaudio_Reset();
    NimbraWinmm_SetOps(nullptr);
    NimbraWinmm_Shutdown();
    g_flightWindowHandle = 1;
    EXPECT_EQ(cdaudio_Open_Device(), 0);
    // With no device to read, the saved volume keeps its unset mark of -1, which differs from a
    // real volume of 0.
    EXPECT_EQ(cdaudio_saved_aux_volume, -1);
    EXPECT_EQ(cdaudio_Set_Volume(0x1234), 0);
    g_flightWindowHandle = 0;
    cdaudio_Reset();
}

TEST(CdAudioEmulation, TheClientPlaysTrackFilesThroughTheEmulation)
{
    VekTempDir dir;
    // Tracks 1 (2.5 s) and 3 (1 s); the game reads a gap as length 0.
    CdWriteTrack(dir, "MUSIC", 1, CdRampWav({22050, 2, 55125, 1}));
    CdWriteTrack(dir, "MUSIC", 3, CdRampWav({22050, 2, 22050, 3}));
    CdVfs fs(dir);
    RecordingMixer mixer;
    cdaudio_Reset();
    NimbraWinmm_SetOps(nullptr);
    NimbraCdAudioConfig config = {fs.vfs, 0, "music"};
    ASSERT_EQ(NimbraWinmm_ConfigureCdAudio(&config), 1);
    g_flightWindowHandle = 1;
    ASSERT_EQ(cdaudio_Open_Device(), 1);
    EXPECT_EQ(cdaudio_saved_aux_volume, 0xFFFF);
    EXPECT_EQ(cdaudio_track_count, 3u);
    // Track 1 has 55125 frames at 22050 a second, or 2.5 s. Half a second is 37.5 CD frames, cut
    // to 37, which is why the length reads 2493 ms and not 2500.
    EXPECT_EQ(cdaudio_track_lengths[0], MCI_MAKE_MSF(0, 2, 37));
    EXPECT_EQ(cdaudio_track_lengths[1], 0u);
    EXPECT_EQ(cdaudio_Track_Length_Ms(1), 2493u);
    EXPECT_EQ(cdaudio_Set_Volume(0x8000), 1);
    EXPECT_EQ(cdaudio_Play_Track(2, 0, 0), 0);  // the gap
    ASSERT_EQ(cdaudio_Play_Track(1, 0, 1), 1);
    // The worker opens a stream at the track's rate, one second long, at the volume's gain.
    ASSERT_TRUE(mixer.wait_until([&] { return !mixer.streams.empty() && mixer.streams.begin()->second.playing; }));
    {
        auto l = mixer.lock();
        const RecStream& s = mixer.streams.begin()->second;
        EXPECT_EQ(s.rate, 22050);
        EXPECT_EQ(s.capacity, 22050u);
        EXPECT_NEAR(s.gain, 0x8000 / 65535.0, 1e-6);
    }
    ASSERT_TRUE(mixer.wait_until([&] { return !mixer.streams.begin()->second.written.empty(); }));
    cdaudio_Close_Device();
    {
        auto l = mixer.lock();
        const RecStream& s = mixer.streams.begin()->second;
        EXPECT_TRUE(s.closed);
        // Frames from 1 s to the end of the track, first channel the ramp, second the marker.
        ASSERT_GE(s.written.size(), 2u);
        // Play began at 0:01, so the first sample written is the ramp's value at frame 22050.
        EXPECT_EQ(s.written[0], CdRampValue(22050));
        EXPECT_EQ(s.written[1], 1);
    }
    uint32_t v = 0;
    EXPECT_EQ(auxGetVolume(0, &v), 0u);
    EXPECT_EQ(v, 0xFFFFFFFFu);  // the volume found at opening is back
    g_flightWindowHandle = 0;
    NimbraWinmm_Shutdown();
    cdaudio_Reset();
}

} // namespace
