// The VEK98 sound queue: flight sounds addressed by name ("stem:entry"), queued during
// a flight frame in priority order and started as wave sounds when the frame flushes
// the queue. Queries and setters look at the playing sound first and then at its first
// queued request, so a sound can be adjusted in the frame it was asked for. Main
// thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    FRONTEND_SOUND_QUEUE = 8,
    FRONTEND_SOUND_NAME_BYTES = 64,
};

struct FrontendSoundRequest {
    char name[FRONTEND_SOUND_NAME_BYTES];
    int32_t volume;
    int32_t pan;
    int32_t loop;
    int32_t flag;      // kept, not used when starting
    int32_t priority;
    int32_t voice;
};

// Highest priority first; equal priorities in order of arrival.
extern FrontendSoundRequest pending_sounds[FRONTEND_SOUND_QUEUE];
extern int32_t pending_sound_count;

// 1 queued; 0 for a name that is no flight sound name, a full queue, or a volume, pan
// or priority of 128 or more.
int32_t FrontendSound_QueueSound(const char* name, int32_t flag, int32_t loop, int32_t priority, int32_t volume,
                                 int32_t pan, int32_t voice);
// Starts every queued request (the loop of id 109 loops its first sound block). 0.
int32_t FrontendSound_FlushQueuedSounds(void);
// 1 when a playing sound was stopped or a queued request removed.
int32_t FrontendSound_StopSoundByName(const char* name);
// 1 when set on the playing sound or on the first queued request of the name.
int32_t FrontendSound_SetVolume(const char* name, int32_t volume);
int32_t FrontendSound_SetPan(const char* name, int32_t pan);
int32_t FrontendSound_SetPriority(const char* name, int32_t priority);
// Playing sounds only; 0 for a negative rate.
int32_t FrontendSound_SetFrequency(const char* name, int32_t hz);
// The playing sound's value when 0 or more, else the first queued request's; -1 when
// none.
int32_t FrontendSound_GetVolume(const char* name);
int32_t FrontendSound_GetPriority(const char* name);
// The engine's play count when above 0, else the queued requests of the name.
int32_t FrontendSound_CountPlaying(const char* name);

// Id-based forms for the VEK98 code (ids 4-130 by their names).
int32_t lolevel_OzGetParam_vek98(int32_t id, int32_t parameter);
int32_t lolevel_OzStopSound_vek98(int32_t id);
int32_t lolevel_OzSetParamByName_vek98(const char* name, int32_t parameter, int32_t value);

// Empties the queue (start-up and tests).
void FrontendSound_Reset(void);
