// The flight's sounds: the effect and voice banks in the flight sound slots, effects
// placed by distance and direction from the camera, the radio voice with its queue of
// samples and the sentences built from them, and the VEK98 player engine sound.
// Every call is silent when its switch is off, its level is 0 or the sound is not
// loaded. Main thread only.
#pragma once

#include <cstdint>

enum { VEK_FLIGHT_SOUND_SLOTS = 131 };
// The flight sound slots by flight sound id (0-130): each a loaded sound's data or
// null.
extern void* soundhandles[VEK_FLIGHT_SOUND_SLOTS];

// ---- Banks ----
// Frees every slot, then loads the main bank (ids 4-106; 4-50 only with voice off) and
// the additional bank "RESOURCE\SFXDOE.RXA" (107 up to the first mission voice id) ->
// entries loaded. Also seeds the sound code's random numbers.
int32_t fsfx_loadsfx(const char* path);
// Stops the VEK98 engine sounds, frees every slot and clears every name. 0.
int32_t fsfx_freesfx(void);
void fsfx_allocsfxbuffer(void);

// ---- Effects ----
enum : uint16_t { FSFX_NO_OBJECT = 0xFFFF };
// The loudest volume of an effect and its reference distance (ids 0-50; above, 112 and
// 8192).
uint8_t fsfx_fullvolume(uint16_t sound);
uint16_t fsfx_sounddist(uint16_t sound);
// 1 when the effect started at the object's place (FSFX_NO_OBJECT: centred).
int32_t fsfx_triggersfx(uint16_t sound, uint16_t object);
// The distance volume 0-127.
int32_t fsfx_calcvolume(uint16_t object, uint16_t sound);
// The pan 0-127 (64 centre); lowers *volume for a source behind the camera.
int32_t fsfx_calcpan(uint16_t object, int32_t* volume);
void fsfx_triggerlasersfx(uint16_t object);
int32_t fsfx_triggergunsightsfx(int32_t mode);
void fsfx_triggerbeamsfx(uint16_t on);
void fsfx_checkvekflyby(void);
void fsfx_UpdatePlayerEngineSound(void);
// The player species whose engine sound was set last (-1 none).
extern int32_t g_engineSoundPreviousPlayerSpecies;

// ---- Radio voice ----
enum { FSFX_BLAST_QUEUE = 32 };
// The sample started last (0 none), the samples waiting behind it, and the mark that a
// bank entry was loaded (no sample plays and no craft speaks while it is 0).
extern uint8_t currentdigital;
extern uint8_t blastqueue[FSFX_BLAST_QUEUE];
extern uint8_t blastcount;
extern uint8_t blastflag;
// The five call-sign words, spoken by samples 53-57.
extern const char* const sfxgroupnameptrs[5];
// The voice the next queued flight message speaks (0 none).
extern uint16_t pending_voice_id;

// Loads the mission's voice bank into the mission voice slots -> slots filled.
int32_t fsfx_loadvoicerxa(void);
// The mission voice bank's stem into out (at least 4 bytes) -> 1, or 0 when the pilot
// bytes name no bank. The combat letter comes from the game data (below).
int32_t fsfx_voicestem(char* out);
// The combat voice letter of combat craft index 0-6: the first letter of that craft
// type's name in the game data; 0 when there is none.
char fsfx_combatvoiceletter(int32_t index);
// 1 when the sample started or was queued.
int32_t fsfx_triggervoicesfx(uint16_t voice);
void fsfx_checkblastqueue(void);
int32_t fsfx_speakeravailable(void);
void fsfx_speakobjectname(uint16_t slot, uint16_t prefix);
void fsfx_speakcongrats(void);
void fsfx_speakobjectives(uint16_t phrase);
int32_t fsfx_speakoperation(uint16_t subject, uint16_t operation);
void fsfx_speakorderack(uint16_t wingman, int32_t order_key, int32_t flag);
int32_t fsfx_checkcriticalcraft(uint16_t slot, uint16_t phrase);

// The sound code's own random numbers (16-bit), apart from the flight's recorded
// stream so a replay plays alike with or without sound. Seeded at flight start.
void fsfx_seedrandom(uint16_t seed);
uint16_t fsfx_random(void);
// Tests script the random numbers: each call takes the next value of the script;
// null (or the script's end) goes back to the generator.
void fsfx_scriptrandom(const uint16_t* values, int32_t count);

// The last objectives phrase and voice sample asked for and the number of voice
// requests, kept for diagnostics and tests.
extern uint16_t fsfx_lastobjectives;
extern uint16_t fsfx_lastvoicesfx;
extern int32_t fsfx_voicecalls;

// Clears the voice queue, the engine sound memory and the random script (start-up and
// tests).
void fsfx_reset(void);
