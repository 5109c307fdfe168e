// The VEK98 CD-audio music: a thin client of the WinMM "cdaudio" device and of the
// auxiliary-audio volume. Main thread only.
#pragma once

#include <cstdint>

enum { CDAUDIO_MAX_TRACKS = 30 };

extern uint32_t cdaudio_device_id;     // the open MCI device, 0 when closed
extern uint32_t cdaudio_track_count;   // at most 30
// Tracks 1-30 at index 0-29: minutes in byte 0, seconds in byte 1, frames (1/75 s) in
// byte 2.
extern uint32_t cdaudio_track_lengths[CDAUDIO_MAX_TRACKS];
extern uint32_t cdaudio_playing_track;    // 0 when none
extern int32_t cdaudio_saved_aux_volume;  // the volume found at opening, -1 when none
// The volume last set, 0-65535 (65535 at start).
extern uint16_t cdaudio_volume;

// Opens the device and reads the track lengths: 1 when open, 0 otherwise (also without
// the flight window). A failure after the device opened closes it again.
int32_t cdaudio_Open_Device(void);
// Stops, closes and restores the volume saved at opening (once).
void cdaudio_Close_Device(void);
// Plays the track from minute:second to its end: 1 when playing, 0 otherwise.
int32_t cdaudio_Play_Track(int32_t track, int32_t minute, int32_t second);
void cdaudio_Stop_Track(void);
// The track's length in milliseconds (frames rounded down over the whole count); 0 for
// a track outside 1..count.
uint32_t cdaudio_Track_Length_Ms(int32_t track);
// Sets the CD volume (above 0xFFFF: 0xFFFF) on both channels of every CD-audio
// auxiliary device with volume support -> the number of auxiliary devices.
int32_t cdaudio_Set_Volume(uint32_t volume);
// Back to the closed state with nothing saved, for start-up and tests.
void cdaudio_Reset(void);
