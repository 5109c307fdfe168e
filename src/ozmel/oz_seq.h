// The MIDI sequencer: one record per player plays one track of a chunk container. It
// turns engine ticks into musical time (480 ticks per quarter note whatever the file
// says, scaled by tempo and speed), reads each event when it falls due and hands it to
// the player through a set of handlers, acts on the markers and hook-guarded jumps the
// music carries, and jumps or scans to any position of any track.
//
// The sound's bytes are never kept across a handler call: a handler may run host code
// that moves them, so they are fetched again by id after every system-exclusive and
// meta event. Every read stays inside the track, whose end was checked against the
// container's declared size when the track was entered.
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>

struct OzmelPlayer;

// Sound kinds by their first four bytes; 1 to 3 are the instrument-bank dialect.
enum { OZ_KIND_MIDI = 0, OZ_KIND_GMD = 1, OZ_KIND_ADL = 2, OZ_KIND_ROL = 3 };

// A song position: bits 0-15 the tick within the beat, 16-19 the beat within the
// measure, 20-31 the measure, all from 0. Compared as unsigned numbers.
typedef uint32_t OzmelSongPos;

struct OzmelSeq {
    OzmelPlayer* owner;
    OzmelSoundId sound;
    int32_t track;         // from 0
    uint32_t track_end;    // offset from the sound's first byte
    int32_t kind;
    int32_t running_status;  // 0 when none
    int32_t loop_count, loop_track, loop_start_beat, loop_start_tick, loop_end_beat, loop_end_tick;
    int32_t scan;            // set on the scratch record while a scan replays the track
    uint32_t track_start;    // offset of the track's first data byte
    OzmelSongPos position;
    OzmelSongPos next_event;  // when the next unread event falls due
    uint32_t read_offset;     // of the next event, from the track start
    int32_t ticks_per_beat;
    int32_t beats_per_measure;  // shifted left by 16
    uint32_t fraction;          // low 16 bits
    int32_t tempo;              // microseconds per quarter note
    uint32_t tempo_increment;   // ticks per engine tick, 16.16, at speed 128
    int32_t speed;              // 0-255, 128 normal
    uint32_t effective_increment;
};
static_assert(sizeof(OzmelSeq) == 104, "OzmelSeq layout");

enum { OZ_PLAYER_COUNT = 8, OZ_SEQ_SAVE_SIZE = OZ_PLAYER_COUNT * 104 };

struct OzSeqState {
    OzmelSeq seqs[OZ_PLAYER_COUNT];
    int32_t stop;  // tells a parse in progress to return after the current event
    OzmelSeq jump_from, jump_to, scan_from, scan_to;
    // Bumped whenever a record is restarted, moved by a jump or scan, or its player
    // stops: a parse of that record in progress returns after the current event and
    // keeps nothing of what it read.
    uint32_t epoch[OZ_PLAYER_COUNT];
};

// What the parser does with each class of event. A null channel entry drops the class.
typedef void (*OzChannelHandler)(OzmelEngine* engine, OzmelPlayer* player, int channel, int data1, int data2);
struct OzHandlerSet {
    // Note off, note on, polyphonic pressure, controller, program, channel pressure,
    // pitch bend (status 0x8n to 0xEn).
    OzChannelHandler channel[7];
    // A system-exclusive event's bytes after F0; null leaves the bank dialect's scan to read it.
    void (*sysex)(OzmelEngine* engine, OzmelSeq* seq, const uint8_t* data, uint32_t length);
    // 1 when the parse must end here (end of track).
    int (*meta)(OzmelEngine* engine, OzmelSeq* seq, int type, const uint8_t* data, uint32_t length);
};

// Clears the eight records and the stop flag. 0.
int OzSeq_Init(OzmelEngine* engine);
int OzSeq_Deinit(OzmelEngine* engine);  // 0
OzmelSeq* OzSeq_GetSeqDataForPlayerId(OzmelEngine* engine, int index);

// 0; -4 when the sound has no bytes or is a dialect sound that cannot be checked; -1
// when it has no first track.
int OzSeq_StartSound(OzmelEngine* engine, OzmelSeq* seq, OzmelSoundId sound);
// One engine tick of one record.
void OzSeq_Update(OzmelEngine* engine, OzmelSeq* seq);
// Parses the events due before the record's position.
void OzSeq_AdvanceMidi(OzmelEngine* engine, OzmelSeq* seq, const uint8_t* bytes, const OzHandlerSet* set);
// Enters track n (from 0): 0, or -1 when it is missing, empty or damaged.
int OzSeq_GoToChunk(OzmelEngine* engine, OzmelSeq* seq, const uint8_t* bytes, int32_t track);
// track, measure and beat from 1, tick from 0. 0; -4 no bytes; -5 a position outside
// measure 1-1000, beat 1-12, tick 0-479; -1 a position the track does not reach.
int OzSeq_Jump(OzmelEngine* engine, OzmelSeq* seq, int32_t track, int32_t measure, int32_t beat, int32_t tick,
               int32_t sustain);
int OzSeq_Scan(OzmelEngine* engine, OzmelSeq* seq, int32_t track, int32_t measure, int32_t beat, int32_t tick);
// One channel message as if it came from the track. 0; -5 unless 0x80 <= status <=
// 0xEF and both data bytes are 0-127.
int OzSeq_HandleMidiMsg(OzmelEngine* engine, OzmelSeq* seq, int32_t status, int32_t data1, int32_t data2);
int OzSeq_SetSpeed(OzmelEngine* engine, OzmelSeq* seq, int32_t speed);  // 0, -5 outside 0-255
// 0; -5 for a tempo the increment arithmetic cannot take (below 64 us per quarter
// note, 32 with the alternative timing).
int OzSeq_SetTempo(OzmelEngine* engine, OzmelSeq* seq, int32_t tempo);
void OzSeq_SetTicksPerBeat(OzmelEngine* engine, OzmelSeq* seq, int32_t ticks_per_beat, int32_t beats_per_measure);
// 0xB00 track, 0xC00 measure, 0xD00 beat (all from 1), 0xE00 tick, 0xF00 speed; else -5.
int OzSeq_GetTimeParam(OzmelEngine* engine, OzmelSeq* seq, int32_t param);
OzmelSongPos OzSeq_FixupSoundTick(const OzmelSeq* seq, OzmelSongPos position);
// Ticks from earlier to later.
int32_t OzSeq_MidiGetTickDelta(const OzmelSeq* seq, OzmelSongPos later, OzmelSongPos earlier);
// The tempo increment for a tempo, 0 when the tempo is unusable.
uint32_t OzSeq_TempoIncrement(OzmelEngine* engine, int32_t tempo);
void OzSeq_SetEndOfTrack(OzmelEngine* engine);
// A record's parse in progress ends after the current event.
void OzSeq_Invalidate(OzmelEngine* engine, OzmelSeq* seq);

// Reads a variable-length number of at most four bytes at *at (below end): 0 and the
// value with *at moved past it, or -1.
int OzSeq_ReadVarLen(const uint8_t* bytes, uint32_t* at, uint32_t end, uint32_t* value);
// Data bytes of a channel message class (status >> 4 minus 8).
int OzSeq_DataBytes(int status);

// The sets the parser is given.
extern const OzHandlerSet g_ozPlaybackSet;
extern const OzHandlerSet g_ozJumpSet;
extern const OzHandlerSet g_ozScanSet;

// In-process state images of the eight records (raw: never store them in a file).
int OzSeq_Save(OzmelEngine* engine, void* buffer, int32_t size);  // 832, or -5
int OzSeq_Restore(OzmelEngine* engine, const void* buffer, int32_t size);  // 832, or -5
