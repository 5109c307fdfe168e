/*
 * Plays audio CD tracks through MCI commands and sets their loudness through the auxiliary audio
 * devices. Opening notes the current volume, opens the device and caches the track lengths, which
 * playing later uses as end positions. A device id of 0 means closed, and playing and stopping
 * then send nothing. Closing stops the track before it gives up the device, then puts the noted
 * volume back.
 */
#include "game/sound/cdaudio.h"

#include "game/vek_game_vek98.h"
#include "dx/nimbra_winmm.h"

#include <cstring>

uint32_t cdaudio_device_id;
uint32_t cdaudio_track_count;
uint32_t cdaudio_track_lengths[CDAUDIO_MAX_TRACKS];
uint32_t cdaudio_playing_track;
int32_t cdaudio_saved_aux_volume = -1;
uint16_t cdaudio_volume = 0xFFFF;

namespace {

bool is_cd_aux_with_volume(uint32_t device)
{
    AUXCAPSA caps{};
    return auxGetDevCapsA(device, &caps, sizeof(caps)) == MMSYSERR_NOERROR && caps.wTechnology == AUXCAPS_CDAUDIO &&
           (caps.dwSupport & AUXCAPS_VOLUME) != 0;
}

// Sets the volume on both channels of every CD-audio device with volume support.
uint32_t set_cd_aux_volume(uint32_t volume)
{
    uint32_t count = auxGetNumDevs();
    for (uint32_t d = 0; d < count; ++d) {
        if (is_cd_aux_with_volume(d)) {
            // The low word is the left channel and the high word the right, so 0x8000 becomes
            // 0x80008000. The volume must fit 16 bits or it would spill into the right channel.
            auxSetVolume(d, volume | volume << 16);
        }
    }
    return count;
}

void clear_lengths(void)
{
    std::memset(cdaudio_track_lengths, 0, sizeof(cdaudio_track_lengths));
}

// Reads the track count and the lengths; false on any MCI failure.
bool read_tracks(void)
{
    MCI_SET_PARMS set{};
    // TMSF must be set before the lengths are read, because it decides how MCI packs them and the
    // play positions.
    set.dwTimeFormat = MCI_FORMAT_TMSF;
    if (mciSendCommandA(cdaudio_device_id, MCI_SET, MCI_SET_TIME_FORMAT, (uintptr_t)&set) != 0) {
        return false;
    }
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_NUMBER_OF_TRACKS;
    if (mciSendCommandA(cdaudio_device_id, MCI_STATUS, MCI_STATUS_ITEM, (uintptr_t)&status) != 0) {
        return false;
    }
    // The cap keeps index t - 1 inside the table: a disc with 40 tracks counts as 30.
    cdaudio_track_count = status.dwReturn > CDAUDIO_MAX_TRACKS ? (uint32_t)CDAUDIO_MAX_TRACKS : (uint32_t)status.dwReturn;
    for (uint32_t t = 1; t <= cdaudio_track_count; ++t) {
        MCI_STATUS_PARMS length{};
        length.dwItem = MCI_STATUS_LENGTH;
        length.dwTrack = t;
        if (mciSendCommandA(cdaudio_device_id, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK, (uintptr_t)&length) != 0) {
            return false;
        }
        // A track of 3:25 and 40 frames is stored as 0x281903.
        cdaudio_track_lengths[t - 1] = (uint32_t)length.dwReturn & 0xFFFFFF;
    }
    return true;
}

} // namespace

int32_t cdaudio_Open_Device(void)
{
    if (g_flightWindowHandle == 0) {
        return 0;
    }
    // Closing first also restores the old volume, so the loop below notes that one and not a
    // volume set by the game.
    if (cdaudio_device_id != 0) {
        cdaudio_Close_Device();
    }
    clear_lengths();
    cdaudio_track_count = 0;
    uint32_t count = auxGetNumDevs();
    for (uint32_t d = 0; d < count; ++d) {
        uint32_t volume = 0;
        if (is_cd_aux_with_volume(d) && auxGetVolume(d, &volume) == MMSYSERR_NOERROR) {
            // Only the low word of the first matching device is kept. It lies in 0 to 65535, so it
            // can't be mistaken for the -1 that means nothing is saved.
            cdaudio_saved_aux_volume = (int32_t)(volume & 0xFFFF);
            break;
        }
    }
    MCI_OPEN_PARMSA open{};
    open.lpstrDeviceType = "cdaudio";
    if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE, (uintptr_t)&open) != 0) {
        return 0;
    }
    cdaudio_device_id = open.wDeviceID;
    if (!read_tracks()) {
        MCI_GENERIC_PARMS close{};
        mciSendCommandA(cdaudio_device_id, MCI_CLOSE, MCI_WAIT, (uintptr_t)&close);
        cdaudio_device_id = 0;
        cdaudio_track_count = 0;
        clear_lengths();
        return 0;
    }
    return 1;
}

void cdaudio_Close_Device(void)
{
    if (cdaudio_device_id != 0) {
        // This has to come before the id is cleared, since stopping does nothing without a device
        // id.
        cdaudio_Stop_Track();
        MCI_GENERIC_PARMS close{};
        mciSendCommandA(cdaudio_device_id, MCI_CLOSE, MCI_WAIT, (uintptr_t)&close);
        cdaudio_device_id = 0;
    }
    clear_lengths();
    cdaudio_track_count = 0;
    cdaudio_playing_track = 0;
    // This stands outside the device test, so a volume noted by an opening that then failed is
    // restored too.
    if (cdaudio_saved_aux_volume != -1) {
        set_cd_aux_volume((uint32_t)cdaudio_saved_aux_volume);
        cdaudio_saved_aux_volume = -1;
    }
}

int32_t cdaudio_Play_Track(int32_t track, int32_t minute, int32_t second)
{
    if (cdaudio_device_id == 0 || track < 1 || (uint32_t)track > cdaudio_track_count) {
        return 0;
    }
    uint32_t length = cdaudio_track_lengths[track - 1];
    MCI_PLAY_PARMS play{};
    play.dwCallback = g_flightWindowHandle;
    play.dwFrom = MCI_MAKE_TMSF((uint32_t)track, (uint32_t)minute, (uint32_t)second, 0);
    // TMSF positions count from the start of their track, so the track's length is also its end
    // position.
    play.dwTo = MCI_MAKE_TMSF((uint32_t)track, length & 0xFF, length >> 8 & 0xFF, length >> 16 & 0xFF);
    // With MCI_NOTIFY the command returns at once and the flight window gets a message when
    // playback ends.
    if (mciSendCommandA(cdaudio_device_id, MCI_PLAY, MCI_NOTIFY | MCI_FROM | MCI_TO, (uintptr_t)&play) != 0) {
        return 0;
    }
    cdaudio_playing_track = (uint32_t)track;
    return 1;
}

void cdaudio_Stop_Track(void)
{
    if (cdaudio_device_id != 0 && cdaudio_playing_track != 0) {
        MCI_GENERIC_PARMS stop{};
        mciSendCommandA(cdaudio_device_id, MCI_STOP, 0, (uintptr_t)&stop);
        cdaudio_playing_track = 0;
    }
}

uint32_t cdaudio_Track_Length_Ms(int32_t track)
{
    if (track < 1 || (uint32_t)track > cdaudio_track_count) {
        return 0;
    }
    uint32_t length = cdaudio_track_lengths[track - 1];
    uint32_t minutes = length & 0xFF, seconds = length >> 8 & 0xFF, frames = length >> 16 & 0xFF;
    // Multiplying before dividing keeps the fraction: 40 frames give 533 ms, so 3:25 and 40 frames
    // is 205533 ms.
    return minutes * 60000 + seconds * 1000 + frames * 1000 / 75;
}

int32_t cdaudio_Set_Volume(uint32_t volume)
{
    if (volume > 0xFFFF) {
        volume = 0xFFFF;
    }
    cdaudio_volume = (uint16_t)volume;
    return (int32_t)set_cd_aux_volume(volume);
}

// Changes only the variables and sends no command, so a device that is open must be closed
// beforehand or its id is lost.
void cdaudio_Reset(void)
{
    cdaudio_device_id = 0;
    cdaudio_track_count = 0;
    clear_lengths();
    cdaudio_playing_track = 0;
    cdaudio_saved_aux_volume = -1;
    cdaudio_volume = 0xFFFF;
}
