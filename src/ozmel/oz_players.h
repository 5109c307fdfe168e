// Players: each plays one MIDI sound through its sequencer and keeps, for the music's
// sixteen channels, their musical state. A player has no output of its own: its
// channels compete by priority for the engine's output slots. Also the choice of a
// player with pre-emption, stopping, the sound parameters and hooks, the channel event
// handlers the sequencer calls, the volume and pitch arithmetic, part sharing between
// two sounds, the emergency silence and the assignment of output slots.
#pragma once

#include "ozmel/oz_seq.h"
#include "ozmel/oz_slots.h"
#include "ozmel/oz_utils.h"
#include "ozmel/ozmel.h"

#include <cstdint>

enum { OZ_INSTRUMENT_BYTES = 246, OZ_CHANNEL_COUNT = 16 };

struct OzmelPlayerChannel {
    OzmelPart* part;  // output part, null without one
    uint8_t instrument[OZ_INSTRUMENT_BYTES];  // dialect instrument image
    uint16_t instrument_length;
    int16_t logical_part;  // dialect, -1 none
    uint8_t enabled;       // a disabled channel ignores notes
    int8_t transpose;      // semitones
    int8_t detune;
    int32_t active;         // set by the first program change
    int32_t program;        // 128 none
    int32_t part_volume;    // 0-127
    int32_t priority_offset;     // controller 18
    int32_t effective_priority;  // player priority + offset
    int32_t note_req;            // controller 17
    int32_t volume;              // controller 7
    int32_t effective_volume;
    int32_t pan;         // controller 10
    int32_t modulation;  // controller 1
    int32_t sustain;     // controller 64
    // The scaled wheel, or with a bend range of 0 (all kinds but "ADL ") a volume
    // modifier from -128 to 127.
    int32_t bend;
    int32_t bend_range;  // semitones 0-12
    int32_t pitch;       // transpose, detune and bend as sent to the part
};
static_assert(sizeof(OzmelPlayerChannel) == 320, "OzmelPlayerChannel layout");

struct OzmelPlayer {
    OzListLink link;  // active list, newest first
    OzmelSeq* seq;
    OzmelPlayer* partner;  // sharing output slots, null when not
    OzmelSoundId partner_sound;
    OzmelSoundId sound;    // 0 when free
    int32_t last_marker;
    int32_t group;
    int32_t priority;
    int32_t volume;
    int32_t effective_volume;  // (volume + 1) x the group's effective volume >> 7
    int32_t pan;
    int32_t detune;     // pitch units of the sound's kind
    int32_t transpose;  // semitones
    int32_t user;
    uint8_t dialect_hooks[6][16];
    int32_t hook;  // 0-128
    OzmelPlayerChannel channels[OZ_CHANNEL_COUNT];
};
static_assert(sizeof(OzmelPlayer) == 5304, "OzmelPlayer layout");

enum {
    OZ_PLAYERS_SAVE_SIZE = OZ_PLAYER_COUNT * 5304,
    OZ_MIDI_SAVE_SIZE = OZ_SEQ_SAVE_SIZE + OZ_PLAYERS_SAVE_SIZE,
};

struct OzPlayersState {
    OzmelPlayer players[OZ_PLAYER_COUNT];
    OzListLink* active;
};

// Logs "PLAYERS module...", clears the sequencers, links player i with sequencer i. 0.
int OzPlayers_Init(OzmelEngine* engine);
// Both stop every player, newest first. 0.
int OzPlayers_Deinit(OzmelEngine* engine);
int OzPlayers_StopAllSounds(OzmelEngine* engine);

// 0; -6 when no player can be had; -1 when the sequencer refuses the sound.
int OzPlayers_StartSound(OzmelEngine* engine, OzmelSoundId sound, int32_t priority);
// The record a start at this priority would use, pre-empting as the start does, or null.
OzmelPlayer* OzPlayers_GetFreePlayer(OzmelEngine* engine, int32_t priority);
// 0 when a player was stopped (every player of the sound is), -1 when none plays it.
int OzPlayers_StopSound(OzmelEngine* engine, OzmelSoundId sound);
void OzPlayers_StopPlayer(OzmelEngine* engine, OzmelPlayer* player);
// One sequencer step of every active player, newest first.
void OzPlayers_Update(OzmelEngine* engine);
OzmelSoundId OzPlayers_FindNextSound(OzmelEngine* engine, OzmelSoundId after);
// The newest player of the sound, or null.
OzmelPlayer* OzPlayers_GetSoundPlayer(OzmelEngine* engine, OzmelSoundId sound);
OzmelPlayer* OzPlayers_First(OzmelEngine* engine);
OzmelPlayer* OzPlayers_Next(OzmelPlayer* player);

int OzPlayers_SetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t value);
int OzPlayers_GetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param);
int OzPlayers_SetHook(OzmelEngine* engine, OzmelSoundId sound, int32_t hook);
int OzPlayers_GetHook(OzmelEngine* engine, OzmelSoundId sound);
int OzPlayers_Jump(OzmelEngine* engine, OzmelSoundId sound, int32_t track, int32_t measure, int32_t beat,
                   int32_t tick, int32_t sustain);
int OzPlayers_Scan(OzmelEngine* engine, OzmelSoundId sound, int32_t track, int32_t measure, int32_t beat,
                   int32_t tick);
int OzPlayers_SendMidiMsg(OzmelEngine* engine, OzmelSoundId sound, int32_t status, int32_t data1, int32_t data2);
int OzPlayers_ShareParts(OzmelEngine* engine, OzmelSoundId sound, OzmelSoundId other);
int OzPlayers_Panic(OzmelEngine* engine);  // 0
void OzPlayers_ApplyGroupVol(OzmelEngine* engine);

// Channel event handlers (channel 0-15, data bytes 0-127).
void OzPlayers_MidiNoteOff(OzmelEngine* engine, OzmelPlayer* player, int channel, int note, int unused);
void OzPlayers_MidiNoteOn(OzmelEngine* engine, OzmelPlayer* player, int channel, int note, int velocity);
void OzPlayers_MidiCommand(OzmelEngine* engine, OzmelPlayer* player, int channel, int controller, int value);
void OzPlayers_ProgramChange(OzmelEngine* engine, OzmelPlayer* player, int channel, int program, int unused);
void OzPlayers_HandleChannelPitchBend(OzmelEngine* engine, OzmelPlayer* player, int channel, int low, int high);

// Output slot assignment, run after every change that can alter demand or priority.
void OzPlayers_MidiSetupParts(OzmelEngine* engine);
void OzPlayers_AssignMidiChannel(OzmelEngine* engine, OzmelPlayer* player, int channel, OzmelPart* part);
void OzPlayers_ResetMidiOutChannel(OzmelEngine* engine, OzmelPlayer* player, int channel);
void OzPlayers_HandleChannelVolumeChange(OzmelEngine* engine, OzmelPlayer* player, int channel);
void OzPlayers_HandleChannelDetuneChange(OzmelEngine* engine, OzmelPlayer* player, int channel);
void OzPlayers_HandleChannelPriorityChange(OzmelEngine* engine, OzmelPlayer* player, int channel);
void OzPlayers_StopAllNotes(OzmelEngine* engine, OzmelPlayer* player);

// In-process state images: the sequencer records, then the player records (raw: never
// store them in a file). Save: OZ_MIDI_SAVE_SIZE bytes, or -5. Restore silences what
// plays, takes the records back, gives them output slots and scans each sound to its
// position so the output channels hear its controllers, programs and held notes; the
// buffer serves as work space. OZ_MIDI_SAVE_SIZE, or -5.
int OzPlayers_Save(OzmelEngine* engine, void* buffer, int32_t size);
int OzPlayers_Restore(OzmelEngine* engine, void* buffer, int32_t size);
