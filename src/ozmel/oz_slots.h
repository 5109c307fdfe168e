// Output slots: the real MIDI channels of the back end that player channels compete for.
// A slot is a pair of parts on one MIDI channel: the first is handed out by the slot
// assignment, the second serves a sharing partner's same-numbered channel. The module
// keeps which notes sound on which channel (and which are only held by the sustain
// pedal, which is carried out here and never reaches the back end), the shared
// percussion channel 9, and the last value sent for every controller so that only
// changes go out.
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>

struct OzmelPlayer;
struct OzmelPlayerChannel;

enum {
    OZ_SLOT_MAX = 32,
    OZ_SLOT_DEFAULT = 15,
    OZ_DRUM_CHANNEL = 9,
    OZ_NOTE_COUNT = 128,
};

struct OzmelPart {
    OzmelPlayer* owner;                 // null when free
    OzmelPlayerChannel* owner_channel;
    OzmelPart* other_half;
    int32_t channel;                    // MIDI output channel
    // Last values sent on the channel; both halves of a slot hold the same.
    int32_t program;
    int32_t priority;     // controller 18
    int32_t note_req;     // controller 17
    int32_t volume;       // controller 7
    int32_t pan;          // controller 10
    int32_t modulation;   // controller 1
    int32_t pitch;        // engine pitch units
    int32_t sustain;      // controller 64, held here
    uint32_t* notes_on;   // indexed by note, bit c = MIDI channel c
    uint32_t* sustained;  // note-off arrived while the pedal was down, not sent yet
};

// Bitmap rows of OzSlotsState::notes.
enum { OZ_NOTES_ON_FIRST = 0, OZ_NOTES_ON_SECOND = 1, OZ_SUSTAINED_FIRST = 2, OZ_SUSTAINED_SECOND = 3 };

struct OzSlotsState {
    OzmelPart parts[OZ_SLOT_MAX][2];
    uint32_t notes[4][OZ_NOTE_COUNT];
    int32_t slot_count;  // slots in use
    // Direct mode: the back end has a per-tick hook and does its own note keeping.
    int32_t direct;
    int32_t ignore_notes;  // scans: notes are tracked but not sent
    int32_t drum_priority, drum_note_req, drum_volume;  // last sent on channel 9
};

// Logs "SLOTS module..." and resets every slot and output channel. 0.
int OzSlots_Init(OzmelEngine* engine);
int OzSlots_Deinit(OzmelEngine* engine);  // 0

// The first part of the first slot in use whose halves are both free, or null.
OzmelPart* OzSlots_GetFreePlayerParts(OzmelEngine* engine);
// The slot a MIDI output channel belongs to, or -1 (the percussion channel in plain mode).
int OzSlots_SlotOfChannel(OzmelEngine* engine, int channel);

// Note traffic of a part; nothing for a null part. note 0-127.
void OzSlots_HandleNoteOn(OzmelEngine* engine, OzmelPart* part, int note, int velocity);
void OzSlots_HandleNoteOff(OzmelEngine* engine, OzmelPart* part, int note);
// Percussion channel: the three controllers go out only when they changed. 0.
int OzSlots_HandleDrumNoteOn(OzmelEngine* engine, int priority, int note_req, int volume, int note, int velocity);
int OzSlots_NoteOffDrumChannel(OzmelEngine* engine, int note);
// Every note of the part off and its pedal up.
void OzSlots_FreeMidiChannel(OzmelEngine* engine, OzmelPart* part);
// Only clears the part's notes from the bitmaps (nothing is sent).
void OzSlots_ForgetPartNotes(OzmelEngine* engine, OzmelPart* part);
// Pedal: nonzero holds note-offs, zero sends the held ones.
void OzSlots_SetChannelSustain(OzmelEngine* engine, OzmelPart* part, int value);

// Part setters: nothing for a null part or an unchanged value.
void OzSlots_PartSetPgm(OzmelEngine* engine, OzmelPart* part, int value);
void OzSlots_PartSetPriority(OzmelEngine* engine, OzmelPart* part, int value);
void OzSlots_PartSetNoteReq(OzmelEngine* engine, OzmelPart* part, int value);
void OzSlots_PartSetVolume(OzmelEngine* engine, OzmelPart* part, int value);
void OzSlots_PartSetPan(OzmelEngine* engine, OzmelPart* part, int value);
void OzSlots_PartSetModulation(OzmelEngine* engine, OzmelPart* part, int value);
void OzSlots_PartSetPitchBend(OzmelEngine* engine, OzmelPart* part, int value);

// For each note, the bits of the MIDI channels on which the player's parts have it on
// (not only held); count receives the number of note and channel pairs.
void OzSlots_GetPlayerNotes(OzmelEngine* engine, const OzmelPlayer* player, uint32_t notes[OZ_NOTE_COUNT],
                            int32_t* count);
// Sends a note-on again for every note on or held on a part of the player.
void OzSlots_RestartPlayerNotes(OzmelEngine* engine, const OzmelPlayer* player);

void OzSlots_SetDrvIgnoreNotes(OzmelEngine* engine);
void OzSlots_ClearDrvIgnoreNotes(OzmelEngine* engine);

// Single messages to the back end; the two note calls send nothing while notes are
// ignored. The pitch value is in engine units (1/256 semitone on "MIDI" sounds).
void OzSlots_DrvProgramChange(OzmelEngine* engine, int channel, int program);
void OzSlots_DrvNoteOn(OzmelEngine* engine, int channel, int note, int velocity);
void OzSlots_DrvNoteOff(OzmelEngine* engine, int channel, int note);
void OzSlots_DrvControlChange(OzmelEngine* engine, int channel, int controller, int value);
void OzSlots_DrvSetPitchBend(OzmelEngine* engine, int channel, int pitch);
