// The game's sound interface: thin wrappers over the one music engine `oz` (declared
// with the session; each wrapper answers a fixed result when no engine is open), and
// the glue that opens and closes the engine, resolves sound ids in the frontend and
// flight sound worlds and switches the engine's file list between them.
#pragma once

#include "game/sound/vek_ozmel_session.h"
#include "ozmel/ozmel.h"

#include <cstdint>

// Sound mode: 1 frontend, 2 flight without sound data, 0 flight.
extern int16_t frontendflag;
// 1 once the engine opened.
extern int16_t digital_exists;

// Opcodes with an argument format for trigger and deferred commands.
enum { VEK_COMMAND_FORMATS = 30 };
// Argument formats by opcode ("s": a 64-bit sound id; any other letter: a 32-bit
// integer widened with its sign); empty for the opcodes a command may not carry.
extern const char* const command_arguments[VEK_COMMAND_FORMATS];

// A game function a trigger calls with the marker reached.
typedef int32_t (*VekGameTriggerFn)(int32_t marker);
// The engine's host function for game triggers: calls the game function (first
// argument slot) with the marker and answers its result.
int64_t call_game_callback(int64_t marker, uint64_t function, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                           uint64_t, uint64_t, uint64_t, uint64_t);

// ---- Low level: the engine's result, or -1 without an engine ----
int lolevel_OzPause(void);
int lolevel_OzResume(void);
int lolevel_OzSetGroupVol(int32_t group, int32_t volume);
int lolevel_OzStartSound(OzmelSoundId sound, int32_t priority);
int lolevel_OzStopSound(OzmelSoundId sound);
int lolevel_OzStopAllSounds(void);
// All ones without an engine.
OzmelSoundId lolevel_OzGetNextSound(OzmelSoundId sound);
int lolevel_OzSetParam(OzmelSoundId sound, int32_t param, int32_t value);
int lolevel_OzGetParam(OzmelSoundId sound, int32_t param);
int lolevel_OzFadeParam(OzmelSoundId sound, int32_t param, int32_t target, int32_t ticks);
int lolevel_OzSetHook(OzmelSoundId sound, int32_t hook);
int lolevel_OzJumpMidi(OzmelSoundId sound, int32_t chunk, int32_t measure, int32_t beat, int32_t tick,
                       int32_t sustain);
int lolevel_OzScanMidi(OzmelSoundId sound, int32_t chunk, int32_t measure, int32_t beat, int32_t tick);
int lolevel_OzShareParts(OzmelSoundId sound, OzmelSoundId other);
// -1 for an opcode above 29 (a negative one passes).
int lolevel_OzCheckTrigger(OzmelSoundId sound, int32_t marker, int64_t opcode);
int lolevel_OzClearTrigger(OzmelSoundId sound, int32_t marker, int64_t opcode);
// The command's arguments, taken in order by the opcode's format (at most ten). An
// opcode of 30 or more is a game function (VekGameTriggerFn) called at the marker.
// -1 for an opcode without a format.
int lolevel_OzSetTrigger(OzmelSoundId sound, int32_t marker, int64_t opcode, const int64_t* args, int32_t count);
// -1 for an opcode without a format or above 29.
int lolevel_OzDeferCommand(int32_t ticks, int64_t opcode, const int64_t* args, int32_t count);
// The music scripts' debug texts: dropped. 0.
int lolevel_OzPrintf(const char* format, ...);

// ---- File list: null (or nothing) without an engine ----
int filelist_OzInitFilelist(OzmelFileLoadFn load, OzmelFileUnloadFn unload, OzmelFileLoadFn open,
                            OzmelFileUnloadFn close);
void* filelist_OzLoadSound(const char* name);
void filelist_OzUnloadSound(void* sound);
void filelist_OzUnloadAll(void);
void* filelist_OzFindSound(const char* name);
void filelist_OzFlushSounds(void);

// ---- High level: groups 0 master, 1 effects, 2 voice, 3 music, 4 dipped music ----
int hilevel_OzSetMasterVol(int32_t volume);  // 0
int hilevel_OzSetSfxVol(int32_t volume);
int hilevel_OzSetVoiceVol(int32_t volume);
int hilevel_OzSetMusicVol(int32_t volume);
// The group's set volume; -1 without an engine.
int hilevel_OzGetMasterVol(void);
int hilevel_OzGetSfxVol(void);
int hilevel_OzGetVoiceVol(void);
int hilevel_OzGetMusicVol(void);
// Starts the sound and puts it in the group: 0, or -1 when either fails.
int hilevel_OzStartSfx(OzmelSoundId sound, int32_t priority);
int hilevel_OzStartVoice(OzmelSoundId sound, int32_t priority);
int hilevel_OzStartMusic(OzmelSoundId sound, int32_t priority);
int hilevel_OzStartDippedMusic(OzmelSoundId sound, int32_t priority);

// ---- Glue ----
// Opens the engine session with gamesnd_GetSoundAddr: 1 (digital_exists set) or 0.
int gamesnd_Open_Pre_Ozmel(void);
void gamesnd_Close_Pre_Ozmel(void);
// The engine's sound-address callback, by frontendflag.
const void* gamesnd_GetSoundAddr(OzmelSoundId sound);
// Level 0..16 -> CD volume (level x 65535) >> 4; the CD audio's result.
int32_t gamesnd_Set_CD_Volume(int32_t level);
// The CD volume last set (0..65535), both channels alike.
uint16_t gamesnd_CD_Volume(void);
// Frontend mode with the frontend's music loader.
void gamesnd_game_Set_Front_Sound(void);
// Silence and no sound data (mode 2); 2.
int gamesnd_game_Set_Flight_Sound(void);
void gamesnd_Transition_Sound(void);
// Flight mode with the flight music bank's loader.
void gamesnd_game_Open_Ozmel(void);
// Forgets which frontend sounds were checked (start-up and tests).
void gamesnd_Reset(void);
