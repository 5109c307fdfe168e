// The emulated WinMM interfaces of the VEK98 game: the media control interface (MCI)
// with its "cdaudio" device, whose music tracks are "Track%02d.ogg" files in a folder
// of an installation, and the auxiliary-audio calls. Main thread only.
#pragma once

#include <cstdint>

struct NimbraVfs;

enum { NIMBRA_WINMM_FOLDER_MAX = 512 };

struct NimbraWinmmCdAudio {
    NimbraVfs* vfs;
    int32_t root;
    const char* folder;  // under NIMBRA_WINMM_FOLDER_MAX characters
};

// Sets where the tracks are read; false for no file system or a folder that is too
// long.
bool NimbraWinmm_ConfigureCdAudio(const NimbraWinmmCdAudio* config);
void NimbraWinmm_Shutdown(void);

// ---- WinMM values and records, as WinMM defines them ----

typedef uint32_t MCIERROR;
typedef uint32_t MCIDEVICEID;

enum : uint32_t {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_BADDEVICEID = 2,
    MMSYSERR_INVALPARAM = 11,
    MCIERR_BASE = 256,
    MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1,
    MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5,
    MCIERR_HARDWARE = MCIERR_BASE + 6,
    MCIERR_DEVICE_NOT_READY = MCIERR_BASE + 20,

    MCI_OPEN = 0x0803,
    MCI_CLOSE = 0x0804,
    MCI_PLAY = 0x0806,
    MCI_STOP = 0x0808,
    MCI_SET = 0x080D,
    MCI_STATUS = 0x0814,

    MCI_NOTIFY = 0x1,
    MCI_WAIT = 0x2,
    MCI_FROM = 0x4,
    MCI_TO = 0x8,
    MCI_TRACK = 0x10,
    MCI_STATUS_ITEM = 0x100,
    MCI_SET_TIME_FORMAT = 0x400,
    MCI_OPEN_TYPE = 0x2000,

    MCI_STATUS_LENGTH = 1,
    MCI_STATUS_NUMBER_OF_TRACKS = 3,
    MCI_FORMAT_TMSF = 10,

    AUXCAPS_CDAUDIO = 1,
    AUXCAPS_VOLUME = 0x1,
};

// TMSF positions: track, minutes, seconds, frames (1/75 s) in bytes 0-3.
constexpr uint32_t MCI_MAKE_TMSF(uint32_t t, uint32_t m, uint32_t s, uint32_t f)
{
    return (t & 0xFF) | (m & 0xFF) << 8 | (s & 0xFF) << 16 | (f & 0xFF) << 24;
}

struct MCI_GENERIC_PARMS {
    uintptr_t dwCallback;
};
struct MCI_OPEN_PARMSA {
    uintptr_t dwCallback;
    MCIDEVICEID wDeviceID;
    const char* lpstrDeviceType;
    const char* lpstrElementName;
    const char* lpstrAlias;
};
struct MCI_SET_PARMS {
    uintptr_t dwCallback;
    uint32_t dwTimeFormat;
    uint32_t dwAudio;
};
// dwReturn of MCI_STATUS_LENGTH for a track in TMSF format: minutes, seconds and
// frames in bytes 0-2.
struct MCI_STATUS_PARMS {
    uintptr_t dwCallback;
    uintptr_t dwReturn;
    uint32_t dwItem;
    uint32_t dwTrack;
};
struct MCI_PLAY_PARMS {
    uintptr_t dwCallback;
    uint32_t dwFrom;
    uint32_t dwTo;
};
struct AUXCAPSA {
    uint16_t wMid;
    uint16_t wPid;
    uint32_t vDriverVersion;
    char szPname[32];
    uint16_t wTechnology;
    uint16_t wReserved1;
    uint32_t dwSupport;
};

// The WinMM calls. Volumes: left channel in the low 16 bits, right in the high 16.
MCIERROR mciSendCommandA(MCIDEVICEID device, uint32_t message, uintptr_t flags, uintptr_t param);
uint32_t auxGetNumDevs(void);
uint32_t auxGetDevCapsA(uintptr_t device, AUXCAPSA* caps, uint32_t size);
uint32_t auxGetVolume(uint32_t device, uint32_t* volume);
uint32_t auxSetVolume(uint32_t device, uint32_t volume);

// The implementation behind the calls; tests put a recording table in its place.
struct NimbraWinmmOps {
    MCIERROR (*send_command)(MCIDEVICEID device, uint32_t message, uintptr_t flags, uintptr_t param);
    uint32_t (*aux_count)(void);
    uint32_t (*aux_caps)(uintptr_t device, AUXCAPSA* caps, uint32_t size);
    uint32_t (*aux_get_volume)(uint32_t device, uint32_t* volume);
    uint32_t (*aux_set_volume)(uint32_t device, uint32_t volume);
};
// Null restores the emulation's own table.
void NimbraWinmm_SetOps(const NimbraWinmmOps* ops);
