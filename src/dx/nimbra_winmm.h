// The emulated WinMM CD audio of the VEK98 game: the media control interface's
// "cdaudio" device and the one auxiliary CD-audio device with its volume. The disc's
// audio tracks are Ogg files "<folder>/TrackNN.ogg" (tracks 1 to 30, gaps allowed)
// on a root of a VFS; a worker thread "nimbra-cdaudio" decodes the requested stretch
// of a track and writes 16-bit stereo PCM into a platform audio stream.
//
// Threads: the MCI and auxiliary calls, the set-up and the shut-down run on the main
// thread. The worker takes requests under one mutex with one condition variable;
// each request moves a generation counter on, which is how a later call cancels the
// work in flight (PLAY without waiting, STOP waiting until the worker has let go).
// PLAY opens the track file on the caller's thread and returns at once; no
// notification is ever sent.
#pragma once

#include "dx/nimbra_win32_audio.h"

#include <cstdint>

struct NimbraVfs;

enum {
    NIMBRA_WINMM_FOLDER_MAX = 512,  // the folder holds fewer characters
    NIMBRA_WINMM_PATH_MAX = 1024,   // a track's path holds fewer characters
    NIMBRA_WINMM_MAX_TRACKS = 30,
    NIMBRA_WINMM_WRITE_FRAMES = 4096,  // the most frames the worker decodes and writes at once
};

struct NimbraCdAudioConfig {
    NimbraVfs* vfs;
    int32_t root;
    const char* folder;  // non-empty, under NIMBRA_WINMM_FOLDER_MAX characters
};

// Sets where the tracks are read and resets the volume to 0xFFFFFFFF; the tracks are
// scanned at MCI_OPEN. A later call changes the place. 1, or 0 without a record, a
// VFS or a folder, for a folder that is too long, or when the lock cannot be made.
int32_t NimbraWinmm_ConfigureCdAudio(const NimbraCdAudioConfig* config);
// Stops playback, ends and joins the worker, closes the stream and forgets
// everything: unconfigured again. Harmless when not configured.
void NimbraWinmm_Shutdown(void);

// What tests look at.
struct NimbraWinmmState {
    int32_t configured;
    uint32_t open_device;  // 0 when closed
    int32_t track_count;
    int32_t worker_running;
    uint32_t stream;  // the current playback stream, 0 when none
    uint64_t generation;
    uint64_t completed_generation;
};
void NimbraWinmm_GetState(NimbraWinmmState* out);

// A seam for tests: the implementation behind the WinMM calls, so tests of the game's
// CD-audio client can put a recording table in its place.
struct NimbraWinmmOps {
    // MCI OPEN "cdaudio", CLOSE, PLAY from (and to) a TMSF position, STOP (waits), SET TMSF, STATUS; else refused.
    MCIERROR (*send_command)(MCIDEVICEID device, uint32_t message, uintptr_t flags, uintptr_t param);
    // 1 once the CD audio is configured, else 0.
    uint32_t (*aux_count)(void);
    // The one CD-audio device (0) with left and right volume; another device is MMSYSERR_BADDEVICEID.
    uint32_t (*aux_caps)(uintptr_t device, AUXCAPSA* caps, uint32_t size);
    // The volume last set (left in the low word), 0xFFFFFFFF after configuring.
    uint32_t (*aux_get_volume)(uint32_t device, uint32_t* volume);
    // Keeps the volume; its left word sets the playing stream's gain at once.
    uint32_t (*aux_set_volume)(uint32_t device, uint32_t volume);
};
// Null restores the emulation's own table.
void NimbraWinmm_SetOps(const NimbraWinmmOps* ops);
