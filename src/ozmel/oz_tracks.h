// The wave tracks: up to sixteen tracks (the first wave-mix-count are used), each
// paired for good with a dispatcher that walks its sound's Creative Voice blocks and
// mixes one frame of 8-bit samples per engine tick; the mixer sums the tracks into the
// wave renderer's 16-bit mix buffer and turns the sums into one ring frame through a
// soft-clip table. The streamer's two slots live here too.
#pragma once

#include "ozmel/oz_utils.h"
#include "ozmel/oz_wave_ring.h"
#include "ozmel/ozmel.h"

#include <cstdint>

struct OzmelTrack;
struct OzStreamSlot;

enum {
    OZ_TRACK_COUNT = 16,
    OZ_TRACK_DEFAULT_MIX = 4,
    OZ_TRACK_FRAME_PAIRS = 512,
    OZ_STREAM_SLOTS = 2,
    OZ_STREAM_MAX_READ = 2048,
    OZ_VOLUME_STEPS = 17,
    OZ_PAN_POSITIONS = 17,
    OZ_REPEAT_ENDLESS = 0xFFFF,
};

// One track's walk through its sound.
struct OzmelDispatch {
    OzmelTrack* track;
    int32_t full_rate;     // the current block's time constant is above 196
    int32_t offset;        // read offset in the sound
    int32_t bytes_left;    // in the current sound-data block
    int32_t repeat_start;  // offset just past the repeat-start block; 0 none
    // Repeats still to play of the section (OZ_REPEAT_ENDLESS: for ever).
    int32_t repeat_left;
    OzStreamSlot* stream;  // null when the sound plays from memory
    int32_t buffer_id;
    // Cross-fade of a switched stream (not used while streams are not switched).
    const uint8_t* fade_buffer;
    int32_t fade_held;
    int32_t fade_skip;
    int32_t fade_volume;
    int32_t fade_slope;
    int32_t fade_full_rate;  // the faded-out bytes' rate
    int32_t loop_point;  // offset of the first sound-data block when looping
    int32_t block_rate;  // Hz: 1000000 / (256 - time constant)
    uint32_t rate_phase; // 16.16
    uint32_t rate_step;  // 16.16, 0: the sound's own rate
    // The stream was reloaded at a repeat end: the next block in it is the repeat-end
    // type byte alone, followed by the repeated section.
    int32_t stream_looped;
};

struct OzmelTrack {
    OzListLink link;  // playing list
    OzmelDispatch* dispatch;
    OzmelSoundId sound;  // 0 when free
    int32_t last_marker;
    int32_t group;
    int32_t priority;
    int32_t volume;
    int32_t effective_volume;  // (volume + 1) x group volume >> 7
    int32_t pan;
    int32_t detune;
    int32_t transpose;
    int32_t pitch;
    int32_t user_value;
    int32_t starts;  // counts the starts on this track: a restart is told from the old sound
    int32_t loop_mode;      // 0 once, 1 loop from the first data block, 3 loop that block
    int32_t playback_rate;  // Hz, 0 the sound's own rate
};

// Host buffer information for a stream buffer id (what OzmelHostCallbacks::bufferInfo
// answers): the ring's memory and how it is refilled.
struct OzmelStreamBufferInfo {
    uint8_t* base;
    int32_t size;
    int32_t chunk_size;
    int32_t threshold;
};

struct OzStreamSlot {
    OzmelSoundId sound;  // 0 when free
    int32_t file_position;
    int32_t file_size;
    int32_t buffer_id;
    uint8_t* base;
    int32_t capacity;  // buffer size minus the maximum read
    int32_t chunk_size;
    int32_t threshold;
    int32_t max_read;
    int32_t load_index;
    int32_t read_index;
    int32_t end;
    int32_t loop_flag;
    int32_t loop_position;
};

struct OzWaveState {
    int32_t mix_count;    // tracks used, 1..16
    int32_t pause_state;  // 0 running; 1 paused, no update yet; 2 paused
    int32_t lock_count;   // held by every public wave call
    OzListLink* playing;  // head of the playing list
    OzmelTrack tracks[OZ_TRACK_COUNT];
    OzmelDispatch dispatch[OZ_TRACK_COUNT];
    // Soft-clip: the output byte of every sum from -128 x mix count to 128 x mix count - 1.
    uint8_t soft_clip[2 * 128 * OZ_TRACK_COUNT];
    OzStreamSlot streams[OZ_STREAM_SLOTS];
    OzStreamSlot* last_fetched;
};

// The tables every engine shares (filled once, read only after).
// volume curve [step][byte] -> signed 8-bit sample; pan base [step][position] -> step.
const int8_t (*OzMixer_VolumeCurves(void))[256];
const uint8_t (*OzMixer_PanTable(void))[OZ_PAN_POSITIONS];

// ---- Mixer ----
int OzMixer_Init(OzmelEngine* engine);
int OzMixer_Deinit(OzmelEngine* engine);
// Zeroes the mix buffer of the frame being produced.
void OzMixer_prepareDigitalOutput(int16_t* mix);
// Adds length sample bytes at a pair position of the frame (a half-rate byte to two
// pairs), at a volume 0..127 and a pan 0..127; pairs past the frame are dropped.
void OzMixer_audioProcessFrame(const OzmelWaveFrame* frame, int16_t* mix, const uint8_t* bytes, int32_t length,
                               int32_t position, int32_t full_rate, int32_t volume, int32_t pan);
// Writes the sums through the soft-clip table into the frame's bytes and commits it.
void OzMixer_audioWriteToDriver(OzmelEngine* engine, OzmelWaveFrame* frame, const int16_t* mix);

// ---- Streamer (two slots) ----
int OzStreamer_Init(OzmelEngine* engine);
int OzStreamer_Deinit(OzmelEngine* engine);
// A free slot for the sound on the host buffer, or null (logged).
OzStreamSlot* OzStreamer_AllocSound(OzmelEngine* engine, OzmelSoundId sound, int32_t buffer_id, int32_t max_read);
void OzStreamer_ClearSoundInStream(OzmelEngine* engine, OzStreamSlot* slot);
int32_t OzStreamer_GetAvailableBytes(const OzStreamSlot* slot);
// n contiguous bytes at read index + offset, or null when fewer are loaded.
const uint8_t* OzStreamer_PeekAt(OzStreamSlot* slot, int32_t offset, int32_t n);
// n contiguous bytes at the read index, which moves past them; null (nothing moved)
// for more than are loaded or than the maximum read.
const uint8_t* OzStreamer_GetStreamBuffer(OzStreamSlot* slot, int32_t n);
// Loading restarts at the offset of the sound (its size from seeking its end); the
// loaded bytes stay.
void OzStreamer_SetSoundToStreamFromOffset(OzmelEngine* engine, OzStreamSlot* slot, OzmelSoundId sound,
                                           int32_t offset);
// The index becomes read index + n; -1 when n exceeds the loaded bytes.
int OzStreamer_SetReadIndex(OzStreamSlot* slot, int32_t n);
int OzStreamer_SetLoadIndex(OzStreamSlot* slot, int32_t n);
// The loop callback runs when loading reaches the file position.
void OzStreamer_SetLoopFlag(OzStreamSlot* slot, int32_t position);
void OzStreamer_RemoveLoopFlag(OzStreamSlot* slot);
// Refills the slots from the host's seek and read.
void OzStreamer_ProcessStreams(OzmelEngine* engine);
// Capacity, refill threshold (0 once the file is loaded to its end) and loaded bytes.
void OzStreamer_QueryStream(const OzStreamSlot* slot, int32_t* capacity, int32_t* threshold, int32_t* available);

// ---- Dispatcher ----
OzmelDispatch* OzDispatch_GetById(OzmelEngine* engine, int index);
// 0, or -1 when the sound cannot be set up.
int OzDispatch_SetupSound(OzmelEngine* engine, OzmelDispatch* d, int32_t buffer_id);
// Walks to the next sound-data block: 0 found, -1 end, -3 stream not loaded yet.
int OzDispatch_SeekToNextChunk(OzmelEngine* engine, OzmelDispatch* d);
// Mixes one frame of the track; false when the track ended (and was stopped).
bool OzDispatch_PlaySoundFrame(OzmelEngine* engine, OzmelDispatch* d, const OzmelWaveFrame* frame, int16_t* mix);
void OzDispatch_Release(OzmelEngine* engine, OzmelDispatch* d);
// The streamed track playing the old sound goes on with the new one; what was left of
// the old stream (up to fade length bytes) fades out of the caller's buffer. -1 when
// no streamed track plays the old sound.
int OzDispatch_SwitchStream(OzmelEngine* engine, OzmelSoundId old_sound, OzmelSoundId new_sound, void* fade_buffer,
                            int32_t fade_length, int32_t same_position);
// Run by a fetch that reached the slot's loop position.
void OzDispatch_VOCLoopCallback(OzmelEngine* engine, OzStreamSlot* slot);
// The fade-out volume of a cross-fade, and the fade-in volume (sets the slope on first use).
int32_t OzDispatch_UpdateFadeMixVolume(OzmelDispatch* d);
int32_t OzDispatch_UpdateFadeSlope(OzmelDispatch* d);
// After a restore: fades dropped, streams allocated again and reloaded at the read offset.
void OzDispatch_RestoreStreamers(OzmelEngine* engine);

// ---- Tracks ----
int OzTracks_Init(OzmelEngine* engine);
int OzTracks_Deinit(OzmelEngine* engine);
int OzTracks_Pause(OzmelEngine* engine);
int OzTracks_Resume(OzmelEngine* engine);
void OzTracks_Update(OzmelEngine* engine);
// 0; -6 no track for the priority; -1 setup failed.
int OzTracks_StartSound(OzmelEngine* engine, OzmelSoundId sound, int32_t priority, int32_t buffer_id,
                        int32_t loop_mode);
int OzTracks_StopSoundById(OzmelEngine* engine, OzmelSoundId sound);
int OzTracks_StopAllSounds(OzmelEngine* engine);
OzmelSoundId OzTracks_GetNextSound(OzmelEngine* engine, OzmelSoundId after);
// The next streamed sound above the given id, with its slot's figures; 0 when none.
OzmelSoundId OzTracks_QueryNextStream(OzmelEngine* engine, OzmelSoundId after, int32_t* capacity, int32_t* threshold,
                                      int32_t* available);
void OzTracks_Clear(OzmelEngine* engine, OzmelTrack* track);
int OzTracks_SetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t value);
int OzTracks_GetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param);
int OzTracks_GetWaveMixCount(OzmelEngine* engine);
// A free track, else the preempted one for the priority (stopped), else null.
OzmelTrack* OzTracks_GetFreeTrack(OzmelEngine* engine, int32_t priority);
void OzTracks_ApplyGroupVol(OzmelEngine* engine);
// In-process state image (raw records: never store it in a file). Bytes written or
// read, or -5 when the buffer is shorter than OzTracks_GetSaveSize().
int OzTracks_GetSaveSize(void);
int OzTracks_Save(OzmelEngine* engine, void* buffer, int32_t size);
int OzTracks_Restore(OzmelEngine* engine, const void* buffer, int32_t size);
