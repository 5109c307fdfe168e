// The DirectSound 5 and WinMM audio interfaces as the VEK98 sound code calls them:
// records, operations tables in the published slot order, constants and interface
// identifiers. Records are laid out for 64-bit builds (pointers and pointer-sized
// fields at their natural alignment); the sizes callers depend on are pinned below.
// The emulation behind them is nimbra_dsound (DirectSound) and nimbra_winmm (MCI
// "cdaudio" and the auxiliary volume).
#pragma once

#include "dx/nimbra_com.h"

#include <cstddef>
#include <cstdint>

// ---- DirectSound ----

// Every DirectSound operation of the emulation answers DS_OK or DS_FAILED.
enum : int32_t {
    DS_OK = 0,
    DS_FAILED = -1,
    // Codes of the published set that callers (and their test doubles) may name;
    // the emulation itself never returns them.
    DSERR_GENERIC = (int32_t)0x80004005,
    DSERR_INVALIDPARAM = (int32_t)0x80070057,
    DSERR_OUTOFMEMORY = (int32_t)0x8007000E,
};

enum : uint32_t {
    DSBCAPS_PRIMARYBUFFER = 0x01,
    DSBCAPS_STATIC = 0x02,
    DSBCAPS_LOCSOFTWARE = 0x08,
    DSBCAPS_CTRL3D = 0x10,
    DSBCAPS_CTRLFREQUENCY = 0x20,
    DSBCAPS_CTRLPAN = 0x40,
    DSBCAPS_CTRLVOLUME = 0x80,

    DSBLOCK_FROMWRITECURSOR = 0x1,
    DSBLOCK_ENTIREBUFFER = 0x2,

    DSBPLAY_LOOPING = 0x1,

    DSBSTATUS_PLAYING = 0x1,
    DSBSTATUS_LOOPING = 0x4,

    DSSCL_PRIORITY = 2,

    DS3DMODE_NORMAL = 0,
    DS3DMODE_HEADRELATIVE = 1,
    DS3DMODE_DISABLE = 2,

    WAVE_FORMAT_PCM = 1,
    // The description's dwSize as the game fills it: the first (DirectX 5) form of
    // the record. The emulation never tests it.
    DSBUFFERDESC_SIZE = 20,
};

enum : int32_t {
    DSBVOLUME_MIN = -10000,
    DSBVOLUME_MAX = 0,
    DSBPAN_LEFT = -10000,
    DSBPAN_RIGHT = 10000,
};

#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "the wave format is 18 bytes");
static_assert(offsetof(WAVEFORMATEX, nBlockAlign) == 12 && offsetof(WAVEFORMATEX, cbSize) == 16,
              "wave format fields at their published offsets");

struct DSBUFFERDESC {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwBufferBytes;
    uint32_t dwReserved;
    const WAVEFORMATEX* lpwfxFormat;
};
static_assert(offsetof(DSBUFFERDESC, lpwfxFormat) == 16 && sizeof(DSBUFFERDESC) == 24,
              "the buffer description's format pointer sits at its natural alignment");

struct D3DVECTOR {
    float x, y, z;
};
static_assert(sizeof(D3DVECTOR) == 12, "a vector is three floats");

// Capability records: the emulation fills none of them.
struct DSCAPS;
struct DSBCAPS;

// {279AFA86-4981-11CE-A521-0020AF0BE560} and {279AFA84-4981-11CE-A521-0020AF0BE560}.
inline constexpr GUID IID_IDirectSound3DBuffer = {0x279AFA86, 0x4981, 0x11CE,
                                                  {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectSound3DListener = {0x279AFA84, 0x4981, 0x11CE,
                                                    {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

struct IDirectSound;
struct IDirectSoundBuffer;
struct IDirectSound3DBuffer;
struct IDirectSound3DListener;

// A slot the emulation never provides: always null, never to be called.
typedef const void* NimbraAbsentSlot;

struct IDirectSoundVtbl {
    // Stands for no other interface: out null, DS_FAILED.
    HRESULT (*QueryInterface)(IDirectSound* self, const IID* iid, void** out);
    // One reference more; returns the new count.
    uint32_t (*AddRef)(IDirectSound* self);
    // One reference less; at the last its buffers are detached (they then fail every call but Release).
    uint32_t (*Release)(IDirectSound* self);
    // A primary buffer, or a PCM 8/16-bit mono/stereo buffer of whole frames in silence; any other format fails.
    HRESULT (*CreateSoundBuffer)(IDirectSound* self, const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                                 void* outer);
    // Fills nothing: DS_OK.
    HRESULT (*GetCaps)(IDirectSound* self, DSCAPS* caps);
    // A buffer sharing the source's samples and settings, stopped at 0; a source of another device fails.
    HRESULT (*DuplicateSoundBuffer)(IDirectSound* self, IDirectSoundBuffer* source, IDirectSoundBuffer** out);
    // Window and level ignored: DS_OK.
    HRESULT (*SetCooperativeLevel)(IDirectSound* self, uintptr_t window, uint32_t level);
    // Nothing to do: DS_OK.
    HRESULT (*Compact)(IDirectSound* self);
    // Always 0.
    HRESULT (*GetSpeakerConfig)(IDirectSound* self, uint32_t* config);
    // Ignored: DS_OK.
    HRESULT (*SetSpeakerConfig)(IDirectSound* self, uint32_t config);
    // Nothing to do (the device is ready when created): DS_OK.
    HRESULT (*Initialize)(IDirectSound* self, const GUID* driver);
};
static_assert(sizeof(IDirectSoundVtbl) == 11 * sizeof(void*), "IDirectSound has 11 slots");

struct IDirectSoundBufferVtbl {
    // IID_IDirectSound3DBuffer: a new 3D interface; IID_IDirectSound3DListener: the listener, reset; else DS_FAILED.
    HRESULT (*QueryInterface)(IDirectSoundBuffer* self, const IID* iid, void** out);
    // One reference more (any thread); returns the new count.
    uint32_t (*AddRef)(IDirectSoundBuffer* self);
    // One reference less (any thread); at the last the voice stops and the shared samples lose a holder.
    uint32_t (*Release)(IDirectSoundBuffer* self);
    // Fills nothing; DS_FAILED only when detached.
    HRESULT (*GetCaps)(IDirectSoundBuffer* self, DSBCAPS* caps);
    // Play and write cursors in bytes (the same when stopped); a voice that ended rewinds to 0.
    HRESULT (*GetCurrentPosition)(IDirectSoundBuffer* self, uint32_t* play, uint32_t* write);
    // The PCM format; a record smaller than WAVEFORMATEX fails with nothing written.
    HRESULT (*GetFormat)(IDirectSoundBuffer* self, WAVEFORMATEX* format, uint32_t size, uint32_t* written);
    // The volume last set, in hundredths of a dB.
    HRESULT (*GetVolume)(IDirectSoundBuffer* self, int32_t* volume);
    // The pan last set, in hundredths of a dB.
    HRESULT (*GetPan)(IDirectSoundBuffer* self, int32_t* pan);
    // The frequency last set in Hz, or the buffer's own rate when none was.
    HRESULT (*GetFrequency)(IDirectSoundBuffer* self, uint32_t* frequency);
    // DSBSTATUS_PLAYING (and LOOPING) while the voice sounds, else 0.
    HRESULT (*GetStatus)(IDirectSoundBuffer* self, uint32_t* status);
    // Nothing to do (created ready); DS_FAILED only when detached.
    HRESULT (*Initialize)(IDirectSoundBuffer* self, IDirectSound* device, const DSBUFFERDESC* desc);
    // One lock at a time per sample block: up to two regions wrapping at the end; a range past the buffer fails.
    HRESULT (*Lock)(IDirectSoundBuffer* self, uint32_t offset, uint32_t bytes, void** region1, uint32_t* length1,
                    void** region2, uint32_t* length2, uint32_t flags);
    // Starts (or changes the looping of) the voice from the current position; the primary only answers DS_OK.
    HRESULT (*Play)(IDirectSoundBuffer* self, uint32_t reserved, uint32_t priority, uint32_t flags);
    // Moves to the frame holding `position`; a position past the buffer fails.
    HRESULT (*SetCurrentPosition)(IDirectSoundBuffer* self, uint32_t position);
    // Ignored (the format is fixed at creation); DS_FAILED only when detached.
    HRESULT (*SetFormat)(IDirectSoundBuffer* self, const WAVEFORMATEX* format);
    // Keeps the volume and applies it to a sounding voice; below -10000 is silence, above 0 full.
    HRESULT (*SetVolume)(IDirectSoundBuffer* self, int32_t volume);  // hundredths of a dB
    // Keeps the pan and applies it to a sounding voice; from +-10000 on, one side only.
    HRESULT (*SetPan)(IDirectSoundBuffer* self, int32_t pan);        // hundredths of a dB
    // Keeps the frequency and applies it as pitch to a sounding voice.
    HRESULT (*SetFrequency)(IDirectSoundBuffer* self, uint32_t frequency);  // Hz, 0: the buffer's rate
    // Stops the voice, keeping its position for the next Play.
    HRESULT (*Stop)(IDirectSoundBuffer* self);
    // Writes back exactly the regions Lock gave (lengths may be shorter); anything else fails, the lock held.
    HRESULT (*Unlock)(IDirectSoundBuffer* self, void* region1, uint32_t length1, void* region2, uint32_t length2);
    // Buffers are never lost; DS_FAILED only when detached.
    HRESULT (*Restore)(IDirectSoundBuffer* self);
};
static_assert(sizeof(IDirectSoundBufferVtbl) == 21 * sizeof(void*), "IDirectSoundBuffer has 21 slots");

struct IDirectSound3DBufferVtbl {
    NimbraAbsentSlot QueryInterface;
    // One reference more; returns the new count.
    uint32_t (*AddRef)(IDirectSound3DBuffer* self);
    // One reference less; the interface goes at the last, its buffer stays.
    uint32_t (*Release)(IDirectSound3DBuffer* self);
    NimbraAbsentSlot GetAllParameters;
    NimbraAbsentSlot GetConeAngles;
    NimbraAbsentSlot GetConeOrientation;
    NimbraAbsentSlot GetConeOutsideVolume;
    NimbraAbsentSlot GetMaxDistance;
    NimbraAbsentSlot GetMinDistance;
    NimbraAbsentSlot GetMode;
    NimbraAbsentSlot GetPosition;
    NimbraAbsentSlot GetVelocity;
    NimbraAbsentSlot SetAllParameters;
    NimbraAbsentSlot SetConeAngles;
    NimbraAbsentSlot SetConeOrientation;
    NimbraAbsentSlot SetConeOutsideVolume;
    // Kept for the next Play; the apply flag is ignored (settings act at once).
    HRESULT (*SetMaxDistance)(IDirectSound3DBuffer* self, float distance, uint32_t apply);
    // Kept for the next Play; the apply flag is ignored.
    HRESULT (*SetMinDistance)(IDirectSound3DBuffer* self, float distance, uint32_t apply);
    // DS3DMODE_DISABLE plays the buffer as a plain one from the next Play; any other mode positions it.
    HRESULT (*SetMode)(IDirectSound3DBuffer* self, uint32_t mode, uint32_t apply);
    // Positions the buffer (switching 3D on) and moves a sounding voice at once.
    HRESULT (*SetPosition)(IDirectSound3DBuffer* self, float x, float y, float z, uint32_t apply);
    // Kept for the next Play and applied to a sounding voice.
    HRESULT (*SetVelocity)(IDirectSound3DBuffer* self, float x, float y, float z, uint32_t apply);
};
static_assert(sizeof(IDirectSound3DBufferVtbl) == 21 * sizeof(void*), "IDirectSound3DBuffer has 21 slots");
static_assert(offsetof(IDirectSound3DBufferVtbl, SetMaxDistance) == 16 * sizeof(void*),
              "SetMaxDistance is slot 16");

struct IDirectSound3DListenerVtbl {
    NimbraAbsentSlot QueryInterface;
    // One reference more on the one listener.
    uint32_t (*AddRef)(IDirectSound3DListener* self);
    // One reference less; the listener itself never goes.
    uint32_t (*Release)(IDirectSound3DListener* self);
    NimbraAbsentSlot GetAllParameters;
    NimbraAbsentSlot GetDistanceFactor;
    NimbraAbsentSlot GetDopplerFactor;
    NimbraAbsentSlot GetOrientation;
    NimbraAbsentSlot GetPosition;
    NimbraAbsentSlot GetRolloffFactor;
    NimbraAbsentSlot GetVelocity;
    NimbraAbsentSlot SetAllParameters;
    // Sent to the mixer at once; the apply flag is ignored.
    HRESULT (*SetDistanceFactor)(IDirectSound3DListener* self, float factor, uint32_t apply);
    // Sent to the mixer at once; the apply flag is ignored.
    HRESULT (*SetDopplerFactor)(IDirectSound3DListener* self, float factor, uint32_t apply);
    // Kept until CommitDeferredSettings, whatever the apply flag.
    HRESULT (*SetOrientation)(IDirectSound3DListener* self, float front_x, float front_y, float front_z,
                              float top_x, float top_y, float top_z, uint32_t apply);
    // Kept until CommitDeferredSettings, whatever the apply flag.
    HRESULT (*SetPosition)(IDirectSound3DListener* self, float x, float y, float z, uint32_t apply);
    NimbraAbsentSlot SetRolloffFactor;
    // Kept until CommitDeferredSettings, whatever the apply flag.
    HRESULT (*SetVelocity)(IDirectSound3DListener* self, float x, float y, float z, uint32_t apply);
    // Sends the position, orientation and velocity kept to the mixer.
    HRESULT (*CommitDeferredSettings)(IDirectSound3DListener* self);
};
static_assert(sizeof(IDirectSound3DListenerVtbl) == 18 * sizeof(void*), "IDirectSound3DListener has 18 slots");
static_assert(offsetof(IDirectSound3DListenerVtbl, SetDistanceFactor) == 11 * sizeof(void*),
              "SetDistanceFactor is slot 11");

// What callers see of each object: the table pointer (the emulation's records carry
// more behind it).
struct IDirectSound {
    const IDirectSoundVtbl* lpVtbl;
};
struct IDirectSoundBuffer {
    const IDirectSoundBufferVtbl* lpVtbl;
};
struct IDirectSound3DBuffer {
    const IDirectSound3DBufferVtbl* lpVtbl;
};
struct IDirectSound3DListener {
    const IDirectSound3DListenerVtbl* lpVtbl;
};

// ---- WinMM: MCI and the auxiliary audio devices ----

typedef uint32_t MCIERROR;
typedef uint32_t MCIDEVICEID;

enum : uint32_t {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_BADDEVICEID = 2,
    MMSYSERR_INVALPARAM = 11,

    MCIERR_BASE = 256,
    MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1,     // 257
    MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5,  // 261
    MCIERR_HARDWARE = MCIERR_BASE + 6,
    MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 18,  // 274
    MCIERR_DEVICE_NOT_READY = MCIERR_BASE + 20,
    MCIERR_OUTOFRANGE = MCIERR_BASE + 26,  // 282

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
    AUXCAPS_LRVOLUME = 0x2,
};

// TMSF positions: track, minutes, seconds, frames (1/75 s) in bytes 0-3.
constexpr uint32_t MCI_MAKE_TMSF(uint32_t t, uint32_t m, uint32_t s, uint32_t f)
{
    return (t & 0xFF) | (m & 0xFF) << 8 | (s & 0xFF) << 16 | (f & 0xFF) << 24;
}
// MSF values: minutes, seconds, frames in bytes 0-2.
constexpr uint32_t MCI_MAKE_MSF(uint32_t m, uint32_t s, uint32_t f)
{
    return (m & 0xFF) | (s & 0xFF) << 8 | (f & 0xFF) << 16;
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
// dwReturn of MCI_STATUS_LENGTH for a track is an MSF value.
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
static_assert(sizeof(MCI_GENERIC_PARMS) == 8, "MCI records start with a pointer-sized callback");
static_assert(offsetof(MCI_OPEN_PARMSA, lpstrDeviceType) == 16 && sizeof(MCI_OPEN_PARMSA) == 40,
              "open parameters in their 64-bit layout");
static_assert(sizeof(MCI_SET_PARMS) == 16, "set parameters in their 64-bit layout");
static_assert(offsetof(MCI_STATUS_PARMS, dwReturn) == 8 && offsetof(MCI_STATUS_PARMS, dwItem) == 16 &&
                  sizeof(MCI_STATUS_PARMS) == 24,
              "status parameters: a pointer-sized return value");
static_assert(offsetof(MCI_PLAY_PARMS, dwFrom) == 8 && sizeof(MCI_PLAY_PARMS) == 16,
              "play parameters in their 64-bit layout");
static_assert(offsetof(AUXCAPSA, wTechnology) == 40 && sizeof(AUXCAPSA) == 48, "AUXCAPSA is 48 bytes");

// The WinMM calls. Volumes: left channel in the low 16 bits, right in the high 16.
MCIERROR mciSendCommandA(MCIDEVICEID device, uint32_t message, uintptr_t flags, uintptr_t param);
uint32_t auxGetNumDevs(void);
uint32_t auxGetDevCapsA(uintptr_t device, AUXCAPSA* caps, uint32_t size);
uint32_t auxGetVolume(uint32_t device, uint32_t* volume);
uint32_t auxSetVolume(uint32_t device, uint32_t volume);

// The DirectSound entry point: a new device in *out (null first); DS_OK or
// DS_FAILED. The driver and outer object are ignored.
HRESULT DirectSoundCreate(const GUID* driver, IDirectSound** out, void* outer);
