/*
 * Moves a record's packed song position forward by a 16.16 increment per engine tick and parses
 * the track events that the position has passed. OzSeq_StartSound fills a record and enters track
 * 0, OzSeq_Update moves it, and OzSeq_AdvanceMidi does all event reading, with a handler set
 * deciding whether events are played, dropped or replayed. Jumps and scans run that same parser on
 * scratch copies and overwrite the live record only on success. Handlers can re-enter this code,
 * so a per-record epoch and a shared stop flag tell an outer parse that its record has changed
 * under it.
 */
#include "ozmel/oz_seq.h"

#include "ozmel/oz_commands.h"
#include "ozmel/oz_debug.h"
#include "ozmel/oz_dorvik.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_files.h"
#include "ozmel/oz_players.h"
#include "ozmel/oz_sustain.h"
#include "ozmel/oz_triggers.h"
#include "ozmel/oz_utils.h"

#include <cstring>

namespace {

constexpr uint32_t k_track_tag = oz_tag("MTrk");
// Indexed by (status >> 4) - 8. Program change (0xC0) and channel pressure (0xD0) carry one data
// byte, the other classes two.
constexpr int k_data_bytes[7] = {2, 2, 2, 2, 1, 1, 2};
// Bounds one call on a track full of zero deltas. The parse saves its place when it hits the
// limit, so the remaining events stay due and the next call continues with them.
constexpr uint32_t k_events_per_call = 65536;

// Yields -1 for the scratch records of jumps and scans, which lie outside seqs and have no epoch.
// AdvanceMidi uses that answer to choose between the epoch and the stop flag.
int record_index(OzmelEngine* engine, const OzmelSeq* seq)
{
    const OzmelSeq* first = &engine->seq.seqs[0];
    if (seq >= first && seq < first + OZ_PLAYER_COUNT) {
        return (int)(seq - first);
    }
    return -1;
}

// Speed is a fraction of 128, so the product is shifted down by 7: increment 0x10000 at speed 192
// gives 0x18000. The product needs 64 bits, and a result too large for the field is held at the
// maximum instead of wrapping to a slow tempo.
uint32_t effective(uint32_t increment, int32_t speed)
{
    uint64_t v = (uint64_t)(uint32_t)speed * increment >> 7;
    return v > UINT32_MAX ? UINT32_MAX : (uint32_t)v;
}

// Builds the tag from single bytes, so the result does not depend on the host's byte order. An
// unknown tag counts as MIDI; it is refused later, when no track chunk is found.
int32_t kind_of(const uint8_t* bytes)
{
    uint32_t tag = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
                   ((uint32_t)bytes[3] << 24);
    if (tag == OZ_TAG_GMD) {
        return OZ_KIND_GMD;
    }
    if (tag == OZ_TAG_ADL) {
        return OZ_KIND_ADL;
    }
    if (tag == OZ_TAG_ROL) {
        return OZ_KIND_ROL;
    }
    return OZ_KIND_MIDI;
}

// A player whose sound is 0 is already idle, so it is not stopped a second time.
void stop_owner(OzmelEngine* engine, OzmelSeq* seq)
{
    if (seq->owner != nullptr && seq->owner->sound != 0) {
        OzPlayers_StopPlayer(engine, seq->owner);
    }
}

// ---- Handlers ----

void pressure(OzmelEngine* engine, OzmelPlayer*, int, int, int)
{
    OzDebug_LogMsg(engine, "ERROR: hey, quit the aftertouch...");
}

// Applies the two meta events that change timing, for playback, jumps and scans alike. A jump
// therefore arrives with the tempo and meter that the events it passed have set.
void meta_common(OzmelEngine* engine, OzmelSeq* seq, int type, const uint8_t* data, uint32_t length)
{
    if (type == 0x51 && length == 3) {
        // Big-endian microseconds per quarter note: 07 A1 20 is 500000, or 120 quarters a minute.
        // A tempo that OzSeq_SetTempo refuses leaves the previous one running.
        int32_t tempo = (int32_t)(((uint32_t)data[0] << 16) | ((uint32_t)data[1] << 8) | data[2]);
        if (tempo != 0) {
            OzSeq_SetTempo(engine, seq, tempo);
        }
        return;
    }
    if (type == 0x58 && length >= 2 && seq->kind == OZ_KIND_MIDI) {
        int nn = data[0];
        int dd = data[1];
        // A whole note is 1920 ticks and dd is the power of two of the beat's note value: 6/8 has
        // nn 6 and dd 3, giving 6 beats of 240 ticks. The limit of 16 keeps beat numbers inside
        // the position's four-bit field, and dd up to 8 keeps the ticks per beat above zero (1920
        // >> 8 is 7).
        if (nn >= 1 && nn <= 16 && dd <= 8) {
            OzSeq_SetTicksPerBeat(engine, seq, 1920 >> dd, nn);
        }
    }
}

// At the end of the track the owner is stopped and 1 ends the parse at once, because no delta time
// follows that event.
int meta_playback(OzmelEngine* engine, OzmelSeq* seq, int type, const uint8_t* data, uint32_t length)
{
    if (type == 0x2F) {
        stop_owner(engine, seq);
        return 1;
    }
    meta_common(engine, seq, type, data, length);
    return 0;
}

// Reaching the end of the track here means the target lies beyond it. The player is left alone and
// the stop flag is raised, which jump_locked and scan_locked read as failure.
int meta_jump_scan(OzmelEngine* engine, OzmelSeq* seq, int type, const uint8_t* data, uint32_t length)
{
    if (type == 0x2F) {
        OzSeq_SetEndOfTrack(engine);
        return 1;
    }
    meta_common(engine, seq, type, data, length);
    return 0;
}

// Markers and hook-guarded jumps carried by the music. Every byte it needs is read
// before anything that can run host code.
void sysex_playback(OzmelEngine* engine, OzmelSeq* seq, const uint8_t* data, uint32_t length)
{
    if (seq->kind != OZ_KIND_MIDI) {
        OzDorvik_SysEx(engine, seq, data, length);
        return;
    }
    OzmelPlayer* player = seq->owner;
    // 0x7D is the manufacturer id MIDI reserves for non-commercial use. The byte after it selects
    // the command, and other messages are ignored.
    if (length < 3 || data[0] != 0x7D || player == nullptr) {
        return;
    }
    switch (data[1]) {
    case 0: {
        int32_t marker = data[2];
        player->last_marker = marker;
        OzTriggers_ProcessMarker(engine, player->sound, marker);
        break;
    }
    case 1: {
        if (length < 10) {
            return;
        }
        // Measure and tick are split into a high and a low seven-bit byte: 1 and 2 make measure
        // 130, 3 and 0 make tick 384. Track, measure and beat count from 1, as OzSeq_Jump expects.
        int32_t hook = data[2];
        int32_t track = data[3];
        int32_t measure = data[4] * 128 + data[5];
        int32_t beat = data[6];
        int32_t tick = data[7] * 128 + data[8];
        int32_t sustain = data[9];
        // The jump is taken only when the hook check answers 0. It replaces this record while its
        // own parse is still running, and the epoch change makes that parse return without saving
        // its old place.
        if (OzUtils_CheckHookValue(&player->hook, hook) == 0) {
            OzSeq_Jump(engine, seq, track, measure, beat, tick, sustain);
        }
        break;
    }
    case 3:
        // 128 is one more than a seven-bit marker byte can hold, so this marker stays distinct
        // from those of command 0.
        player->last_marker = 128;
        OzTriggers_ProcessMarker(engine, player->sound, 128);
        break;
    default:
        break;
    }
}

// Shared by jump and scan: the checks, the copies and the restart of the scratch copy
// at the target's track. 0, or the call's answer.
int prepare_move(OzmelEngine* engine, OzmelSeq* seq, OzmelSeq* from, OzmelSeq* to, int32_t track, int32_t measure,
                 int32_t beat, int32_t tick, const char* invalid_line, const uint8_t** bytes_out,
                 OzmelSongPos* target_out)
{
    const uint8_t* bytes = OzFiles_GetSoundPtr(engine, seq->sound);
    if (bytes == nullptr) {
        return OZMEL_ERR_NO_SOUND;
    }
    if (measure < 1 || measure > 1000 || beat < 1 || beat > 12 || tick < 0 || tick >= 480) {
        return OZMEL_ERR_BAD_ARG;
    }
    *from = *seq;
    *to = *seq;
    // Packs the 1-based arguments into a 0-based position: measure 3, beat 2, tick 10 becomes
    // 0x21000A. The fixup then wraps by the current meter, so beat 5 in 4/4 becomes beat 1 of the
    // next measure.
    OzmelSongPos target = ((uint32_t)(measure - 1) << 20) + ((uint32_t)(beat - 1) << 16) + (uint32_t)tick;
    target = OzSeq_FixupSoundTick(seq, target);
    // track counts from 1, the record's from 0.
    if (track - 1 != to->track || target < to->position) {
        if (OzSeq_GoToChunk(engine, to, bytes, track - 1) != 0) {
            OzDebug_LogMsg(engine, "%s", invalid_line);
            return OZMEL_ERR_FAIL;
        }
    }
    *bytes_out = bytes;
    *target_out = target;
    return 0;
}

}  // namespace

const OzHandlerSet g_ozPlaybackSet = {
    {OzPlayers_MidiNoteOff, OzPlayers_MidiNoteOn, pressure, OzPlayers_MidiCommand, OzPlayers_ProgramChange, pressure,
     OzPlayers_HandleChannelPitchBend},
    sysex_playback,
    meta_playback,
};

// Drops notes, controllers and system-exclusive data but still follows tempo and meter changes, so
// a jump passes over events without touching the player.
const OzHandlerSet g_ozJumpSet = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    nullptr,
    meta_jump_scan,
};

// Sends notes, controllers, programs and bends to the player so its state at the target is
// rebuilt. The null sysex entry keeps markers and embedded jumps from firing during the replay.
const OzHandlerSet g_ozScanSet = {
    {OzPlayers_MidiNoteOff, OzPlayers_MidiNoteOn, nullptr, OzPlayers_MidiCommand, OzPlayers_ProgramChange, nullptr,
     OzPlayers_HandleChannelPitchBend},
    nullptr,
    meta_jump_scan,
};

// ---- Records ----

int OzSeq_Init(OzmelEngine* engine)
{
    OzSeqState& s = engine->seq;
    std::memset(s.seqs, 0, sizeof(s.seqs));
    s.stop = 0;
    // The epochs are advanced, not cleared, so a parse that was running before the records were
    // wiped still notices the change.
    for (uint32_t& e : s.epoch) {
        e += 1;
    }
    return 0;
}

int OzSeq_Deinit(OzmelEngine*)
{
    return 0;
}

OzmelSeq* OzSeq_GetSeqDataForPlayerId(OzmelEngine* engine, int index)
{
    return index >= 0 && index < OZ_PLAYER_COUNT ? &engine->seq.seqs[index] : nullptr;
}

void OzSeq_SetEndOfTrack(OzmelEngine* engine)
{
    engine->seq.stop = 1;
}

void OzSeq_Invalidate(OzmelEngine* engine, OzmelSeq* seq)
{
    int index = record_index(engine, seq);
    if (index >= 0) {
        engine->seq.epoch[index] += 1;
    }
}

// ---- Numbers ----

int OzSeq_ReadVarLen(const uint8_t* bytes, uint32_t* at, uint32_t end, uint32_t* value)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (*at >= end) {
            return -1;
        }
        uint8_t b = bytes[(*at)++];
        v = (v << 7) | (b & 0x7Fu);
        if ((b & 0x80) == 0) {
            *value = v;
            return 0;
        }
    }
    return -1;
}

int OzSeq_DataBytes(int status)
{
    return status >= 0x80 && status <= 0xEF ? k_data_bytes[(status >> 4) - 8] : 0;
}

// Carries surplus ticks into beats and surplus beats into measures. In 4/4 with 480 ticks, beat 3
// tick 490 becomes beat 0 tick 10 of the next measure. Positions must be in this form before they
// are compared, since the comparison is a plain unsigned one.
OzmelSongPos OzSeq_FixupSoundTick(const OzmelSeq* seq, OzmelSongPos position)
{
    // The beat field has four bits: with 16 beats per measure (or a damaged record
    // saying more) beats wrap into the measure by the field's own carry.
    uint32_t per_beat = seq->ticks_per_beat > 0 ? (uint32_t)seq->ticks_per_beat : 480;
    uint32_t per_measure = (uint32_t)seq->beats_per_measure >> 16;
    if (per_measure < 1) {
        per_measure = 1;
    }
    if (per_measure > 16) {
        per_measure = 16;
    }
    uint32_t tick = position & 0xFFFF;
    uint32_t beat = (position >> 16) & 0xF;
    uint32_t measure = position >> 20;
    uint32_t beats = beat + tick / per_beat;
    tick %= per_beat;
    measure += beats / per_measure;
    beat = beats % per_measure;
    return (measure << 20) | (beat << 16) | tick;
}

// Field differences may wrap below zero; the unsigned sum still comes out right and the final cast
// restores the sign. In 4/4, from measure 0 beat 3 tick 470 to measure 1 beat 0 tick 10 is -460 -
// 1440 + 1920 = 20 ticks. Both positions are measured with the record's current meter.
int32_t OzSeq_MidiGetTickDelta(const OzmelSeq* seq, OzmelSongPos later, OzmelSongPos earlier)
{
    uint32_t per_beat = (uint32_t)seq->ticks_per_beat;
    uint32_t per_measure = (uint32_t)seq->beats_per_measure >> 16;
    uint32_t ticks = (later & 0xFFFF) - (earlier & 0xFFFF);
    uint32_t beats = ((later >> 16) & 0xF) - ((earlier >> 16) & 0xF);
    uint32_t measures = (later >> 20) - (earlier >> 20);
    return (int32_t)(ticks + per_beat * beats + per_beat * per_measure * measures);
}

uint32_t OzSeq_TempoIncrement(OzmelEngine* engine, int32_t tempo)
{
    if (tempo <= 0) {
        return 0;
    }
    uint32_t credit = engine->config.altTiming ? OZ_ALT_TICK_CREDIT_US : OZ_TICK_CREDIT_US;
    uint32_t b = 480 * credit;
    uint32_t t = (uint32_t)tempo;
    // Halving both sides keeps their ratio while shrinking them until the last shift leaves 16-bit
    // operands, at the price of low bits. A tempo of 500000 needs at least two halvings.
    while (((b | t) >> 1) > 0xFFFF) {
        b >>= 1;
        t >>= 1;
    }
    if ((t >> 1) == 0) {
        return 0;  // a tempo this fast cannot be counted
    }
    return (uint32_t)(((uint64_t)(b >> 1) << 16) / (t >> 1));
}

// The increment is worked out before anything is stored, so a refused tempo leaves the record as
// it was. The lock must nest: a jump or scan already holds it when a tempo event brings the parser
// here.
int OzSeq_SetTempo(OzmelEngine* engine, OzmelSeq* seq, int32_t tempo)
{
    uint32_t increment = OzSeq_TempoIncrement(engine, tempo);
    if (increment == 0) {
        return OZMEL_ERR_BAD_ARG;
    }
    OzMidi_Lock(engine);
    seq->tempo = tempo;
    seq->tempo_increment = increment;
    if (seq->speed < 256) {
        seq->effective_increment = effective(increment, seq->speed);
    }
    OzMidi_Unlock(engine);
    return 0;
}

// Only the effective increment is rescaled; the tempo's own increment is kept so later speed
// changes start from the exact value. Speed 0 gives an increment of 0 and holds the position
// still.
int OzSeq_SetSpeed(OzmelEngine* engine, OzmelSeq* seq, int32_t speed)
{
    if (speed < 0 || speed > 255) {
        return OZMEL_ERR_BAD_ARG;
    }
    OzMidi_Lock(engine);
    seq->speed = speed;
    seq->effective_increment = effective(seq->tempo_increment, speed);
    OzMidi_Unlock(engine);
    return 0;
}

// The arguments are stored unchecked. Position and next event are not converted; they are read by
// the new meter from here on.
void OzSeq_SetTicksPerBeat(OzmelEngine* engine, OzmelSeq* seq, int32_t ticks_per_beat, int32_t beats_per_measure)
{
    OzMidi_Lock(engine);
    seq->ticks_per_beat = ticks_per_beat;
    seq->beats_per_measure = (int32_t)((uint32_t)beats_per_measure << 16);
    OzMidi_Unlock(engine);
}

int OzSeq_GetTimeParam(OzmelEngine*, OzmelSeq* seq, int32_t param)
{
    // Only the bits above the low byte select the value, so 0xC00 to 0xCFF all ask for the
    // measure.
    switch ((uint32_t)param >> 8) {
    case 0xB:
        return seq->track + 1;
    case 0xC:
        return (int)(seq->position >> 20) + 1;
    case 0xD:
        return (int)((seq->position >> 16) & 0xF) + 1;
    case 0xE:
        return (int)(seq->position & 0xFFFF);
    case 0xF:
        return seq->speed;
    default:
        return OZMEL_ERR_BAD_ARG;
    }
}

// ---- Tracks ----

int OzSeq_GoToChunk(OzmelEngine* engine, OzmelSeq* seq, const uint8_t* bytes, int32_t track)
{
    const uint8_t* chunk = OzFiles_GotoChunk(engine, bytes, k_track_tag, track);
    if (chunk == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    // Skips the chunk's four tag bytes and four size bytes. The sums are 64-bit so that a huge
    // declared size is caught by the limit and does not wrap.
    uint64_t start = (uint64_t)(chunk - bytes) + 8;
    uint64_t size = OzUtils_Swap32(chunk + 4);
    if (size == 0 || start + size > 0x7FFFFFFFull) {
        return OZMEL_ERR_FAIL;
    }
    uint32_t at = (uint32_t)start;
    uint32_t end = (uint32_t)(start + size);
    uint32_t delta = 0;
    if (OzSeq_ReadVarLen(bytes, &at, end, &delta) != 0) {
        return OZMEL_ERR_FAIL;
    }
    // The record is written only after every check has passed, so a failed entry leaves it
    // unchanged. Tempo, speed and meter carry over to the new track.
    seq->track = track;
    seq->track_start = (uint32_t)start;
    seq->track_end = end;
    seq->running_status = 0;
    seq->position = 0;
    seq->next_event = OzSeq_FixupSoundTick(seq, delta);
    // The first delta has been consumed, so the offset points at the event itself, which is where
    // AdvanceMidi starts reading. With a first delta of 00 the event is due at position 0 and the
    // offset is 1.
    seq->read_offset = at - (uint32_t)start;
    return 0;
}

int OzSeq_StartSound(OzmelEngine* engine, OzmelSeq* seq, OzmelSoundId sound)
{
    const uint8_t* bytes = OzFiles_GetSoundPtr(engine, sound);
    if (bytes == nullptr) {
        return OZMEL_ERR_NO_SOUND;
    }
    int32_t kind = kind_of(bytes);
    if (kind != OZ_KIND_MIDI) {
        // A bank-dialect sound is accepted only if the host can report its size and the whole
        // sound validates against it. This happens before the record is touched.
        if (engine->callbacks.soundSize == nullptr ||
            !ozmel_dorvik_validate_sound(bytes, engine->callbacks.soundSize(sound))) {
            return OZMEL_ERR_NO_SOUND;
        }
    }
    // Ends any parse of this record in progress, so it cannot store its old offsets over the new
    // sound.
    OzSeq_Invalidate(engine, seq);
    seq->kind = kind;
    seq->loop_count = 0;
    seq->scan = 0;
    seq->sound = sound;
    seq->fraction = 0;
    // Defaults until the track says otherwise: 120 quarters a minute in 4/4 at normal speed. The
    // meter must be set before the track is entered, because the first delta is normalised with
    // it.
    seq->tempo = 500000;
    seq->tempo_increment = OzSeq_TempoIncrement(engine, seq->tempo);
    seq->speed = 128;
    seq->effective_increment = seq->tempo_increment;
    seq->ticks_per_beat = 480;
    seq->beats_per_measure = 4 << 16;
    return OzSeq_GoToChunk(engine, seq, bytes, 0);
}

// ---- Playing ----

void OzSeq_AdvanceMidi(OzmelEngine* engine, OzmelSeq* seq, const uint8_t* bytes, const OzHandlerSet* set)
{
    OzSeqState& s = engine->seq;
    s.stop = 0;
    // The comparison is strict: an event at exactly the current position stays unread. After a
    // jump, events on the target tick are therefore still to be played.
    if (!(seq->position > seq->next_event)) {
        return;
    }
    // A player's own record keeps playing when some other record's jump or stop raised
    // the shared flag inside a handler; it ends only when it was moved or stopped.
    int index = record_index(engine, seq);
    uint32_t epoch = index >= 0 ? s.epoch[index] : 0;
    // Scratch records have no epoch and obey the stop flag. A live record looks only at its own
    // epoch and clears a flag that was raised for another.
    auto interrupted = [&]() {
        if (index < 0) {
            return s.stop != 0;
        }
        if (s.epoch[index] != epoch) {
            return true;
        }
        s.stop = 0;
        return false;
    };
    // The reading place lives in locals and is written back only at an event boundary further
    // down. Leaving through an interruption saves nothing, since the record may already describe
    // another place.
    const OzmelSoundId sound = seq->sound;
    const uint32_t start = seq->track_start;
    const uint32_t end = seq->track_end;
    uint32_t at = start + seq->read_offset;
    OzmelSongPos next = seq->next_event;
    int32_t running = seq->running_status;
    uint32_t events = 0;
    for (;;) {
        if (at >= end) {
            break;
        }
        int status = bytes[at];
        // A byte below 0x80 is already data, so it is not consumed and the last channel status is
        // reused. With no running status this yields 0, which ends as a malformed track.
        if ((status & 0x80) != 0) {
            at += 1;
        } else {
            status = running;
        }
        if (status >= 0x80 && status <= 0xEF) {
            int cls = (status >> 4) - 8;
            uint32_t need = (uint32_t)k_data_bytes[cls];
            if (end - at < need) {
                break;
            }
            int d1 = bytes[at];
            int d2 = need == 2 ? bytes[at + 1] : 0;
            if (((d1 | d2) & 0x80) != 0) {
                break;
            }
            at += need;
            running = status;
            if (set->channel[cls] != nullptr) {
                set->channel[cls](engine, seq->owner, status & 0x0F, d1, d2);
            }
            if (interrupted()) {
                return;
            }
        } else if (status == 0xF0 || status == 0xF7) {
            // System-exclusive and meta events cancel running status, so the next channel message
            // must bring its own status byte.
            running = 0;
            uint32_t length = 0;
            if (OzSeq_ReadVarLen(bytes, &at, end, &length) != 0 || length > end - at) {
                break;
            }
            const uint8_t* data = bytes + at;
            at += length;
            // The bytes of an F7 event are skipped. Without a sysex handler, the bank dialect's
            // data is still read during a scan, because the replay depends on it.
            if (status == 0xF0) {
                if (set->sysex != nullptr) {
                    set->sysex(engine, seq, data, length);
                } else if (seq->scan && seq->kind != OZ_KIND_MIDI) {
                    OzDorvik_SysEx(engine, seq, data, length);
                }
            }
            if (interrupted()) {
                return;
            }
            bytes = OzFiles_GetSoundPtr(engine, sound);
            if (bytes == nullptr) {
                return;
            }
        } else if (status == 0xFF) {
            running = 0;
            if (at >= end) {
                break;
            }
            int type = bytes[at++];
            uint32_t length = 0;
            if (OzSeq_ReadVarLen(bytes, &at, end, &length) != 0 || length > end - at) {
                break;
            }
            const uint8_t* data = bytes + at;
            at += length;
            if (set->meta != nullptr && set->meta(engine, seq, type, data, length) != 0) {
                return;
            }
            if (interrupted()) {
                return;
            }
            bytes = OzFiles_GetSoundPtr(engine, sound);
            if (bytes == nullptr) {
                return;
            }
        } else {
            break;
        }
        uint32_t delta = 0;
        if (OzSeq_ReadVarLen(bytes, &at, end, &delta) != 0) {
            break;
        }
        // Normalised after the event was handled, so a meter change in that event already applies
        // to the delta that follows it.
        next = OzSeq_FixupSoundTick(seq, next + delta);
        events += 1;
        if (!(seq->position > next) || events >= k_events_per_call) {
            seq->next_event = next;
            seq->read_offset = at - start;
            seq->running_status = running;
            return;
        }
    }
    // Each break above ends here: data running past the track's end, a status or data byte that
    // does not fit, or an unreadable length or delta.
    OzDebug_LogError(engine, "Malformed MIDI track");
    stop_owner(engine, seq);
}

void OzSeq_Update(OzmelEngine* engine, OzmelSeq* seq)
{
    OzmelPlayer* player = seq->owner;
    // The whole ticks move the position and the low 16 bits carry over, so no time is lost: an
    // increment of 0x28000 (2.5) moves 2 ticks, then 3.
    uint64_t sum = (uint64_t)seq->fraction + seq->effective_increment;
    seq->position = OzSeq_FixupSoundTick(seq, seq->position + (uint32_t)(sum >> 16));
    seq->fraction = (uint32_t)(sum & 0xFFFF);
    if (seq->kind != OZ_KIND_MIDI && seq->loop_count != 0) {
        // Dialect loop points number beats from 1 across the whole track in measures of four:
        // measure 2, beat 1 (both from 0) is beat 10. The lines below turn such a number back into
        // a jump target, 10 giving measure 3, beat 2.
        uint32_t beat_index = ((seq->position >> 16) & 0xF) + 4 * (seq->position >> 20) + 1;
        if (beat_index >= (uint32_t)seq->loop_end_beat && (seq->position & 0xFFFF) >= (uint32_t)seq->loop_end_tick) {
            // Counted down before the jump, which copies this record; the copy then carries the
            // lower count back.
            seq->loop_count -= 1;
            int32_t start = seq->loop_start_beat;
            int32_t measure = start == 0 ? 1 : (start - 1) / 4 + 1;
            int32_t beat = start == 0 ? 1 : (start - 1) % 4 + 1;
            OzSeq_Jump(engine, seq, seq->loop_track + 1, measure, beat, seq->loop_start_tick, 1);
            if (player == nullptr || player->sound == 0) {
                return;
            }
        }
    }
    if (!(seq->position > seq->next_event)) {
        return;
    }
    const uint8_t* bytes = OzFiles_GetSoundPtr(engine, seq->sound);
    if (bytes == nullptr) {
        OzDebug_LogMsg(engine, "ERR: sq int handler got null addr...");
        stop_owner(engine, seq);
        return;
    }
    OzSeq_AdvanceMidi(engine, seq, bytes, &g_ozPlaybackSet);
}

int OzSeq_HandleMidiMsg(OzmelEngine* engine, OzmelSeq* seq, int32_t status, int32_t data1, int32_t data2)
{
    if (status < 0x80 || status > 0xEF || data1 < 0 || data1 > 127 || data2 < 0 || data2 > 127) {
        return OZMEL_ERR_BAD_ARG;
    }
    OzChannelHandler handler = g_ozPlaybackSet.channel[(status >> 4) - 8];
    if (handler != nullptr) {
        // Messages with one data byte reach the handler with a second value of 0, just as the
        // parser delivers them.
        handler(engine, seq->owner, status & 0x0F, data1, OzSeq_DataBytes(status) == 2 ? data2 : 0);
    }
    return 0;
}

// ---- Jumps and scans ----

namespace {

// Reads ahead on a scratch copy, so an unreachable target leaves the live record and its notes as
// they were. The caller must hold the MIDI lock.
int jump_locked(OzmelEngine* engine, OzmelSeq* seq, int32_t track, int32_t measure, int32_t beat, int32_t tick,
                int32_t sustain)
{
    OzSeqState& s = engine->seq;
    const uint8_t* bytes = nullptr;
    OzmelSongPos target = 0;
    int r = prepare_move(engine, seq, &s.jump_from, &s.jump_to, track, measure, beat, tick,
                         "ERR: Sq jump to invalid pos...", &bytes, &target);
    if (r != 0) {
        return r;
    }
    s.jump_to.position = target;
    OzSeq_AdvanceMidi(engine, &s.jump_to, bytes, &g_ozJumpSet);
    if (s.stop) {
        OzDebug_LogMsg(engine, "ERR: Sq jump to invalid pos...");
        return OZMEL_ERR_FAIL;
    }
    // The parse fetched the bytes again; the earlier pointer may be gone.
    bytes = OzFiles_GetSoundPtr(engine, seq->sound);
    if (bytes == nullptr) {
        return OZMEL_ERR_NO_SOUND;
    }
    OzmelPlayer* player = seq->owner;
    if (sustain) {
        // Releases the sustain pedal, zeroes modulation and centres the bend (low byte 0, high
        // byte 64) on each channel, since the jump set dropped any events that would have done so.
        // OzSustain_Jump then gets the records from both ends of the jump.
        for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
            OzPlayers_MidiCommand(engine, player, ch, 64, 0);
            OzPlayers_MidiCommand(engine, player, ch, 1, 0);
            OzPlayers_HandleChannelPitchBend(engine, player, ch, 0, 64);
        }
        OzSustain_Jump(engine, player, bytes, &s.jump_from, &s.jump_to);
    } else {
        OzPlayers_StopAllNotes(engine, player);
    }
    *seq = s.jump_to;
    // Must follow the copy's success: the new epoch makes an outer parse of this record return
    // without overwriting the new place, and the flag does the same for a scratch parse.
    OzSeq_Invalidate(engine, seq);
    s.stop = 1;
    return 0;
}

// Replays the track through the player's own handlers up to the target, with the driver told to
// ignore notes meanwhile. A failed scan leaves the record in place, but program and controller
// changes already replayed stay in effect.
int scan_locked(OzmelEngine* engine, OzmelSeq* seq, int32_t track, int32_t measure, int32_t beat, int32_t tick)
{
    OzSeqState& s = engine->seq;
    const uint8_t* bytes = nullptr;
    OzmelSongPos target = 0;
    int r = prepare_move(engine, seq, &s.scan_from, &s.scan_to, track, measure, beat, tick,
                         "ERR: Sq scan to invalid pos...", &bytes, &target);
    if (r != 0) {
        return r;
    }
    OzmelPlayer* player = seq->owner;
    OzPlayers_StopAllNotes(engine, player);
    OzSlots_SetDrvIgnoreNotes(engine);
    // Marks the copy so that the parser reads dialect system-exclusive data. The mark is cleared
    // after the parse and so never reaches the live record.
    s.scan_to.scan = 1;
    s.scan_to.position = target;
    OzSeq_AdvanceMidi(engine, &s.scan_to, bytes, &g_ozScanSet);
    s.scan_to.scan = 0;
    if (s.stop) {
        OzDebug_LogMsg(engine, "ERR: Sq scan to invalid pos...");
        OzPlayers_StopAllNotes(engine, player);
        OzSlots_ClearDrvIgnoreNotes(engine);
        return OZMEL_ERR_FAIL;
    }
    // The ignore state is lifted before the player's notes are restarted, so that the restart is
    // not ignored too.
    OzSlots_ClearDrvIgnoreNotes(engine);
    OzSlots_RestartPlayerNotes(engine, player);
    *seq = s.scan_to;
    OzSeq_Invalidate(engine, seq);
    s.stop = 1;
    return 0;
}

}  // namespace

int OzSeq_Jump(OzmelEngine* engine, OzmelSeq* seq, int32_t track, int32_t measure, int32_t beat, int32_t tick,
               int32_t sustain)
{
    // Held across the whole move, because the scratch records and the stop flag are shared by all
    // players.
    OzMidi_Lock(engine);
    int r = jump_locked(engine, seq, track, measure, beat, tick, sustain);
    OzMidi_Unlock(engine);
    return r;
}

int OzSeq_Scan(OzmelEngine* engine, OzmelSeq* seq, int32_t track, int32_t measure, int32_t beat, int32_t tick)
{
    OzMidi_Lock(engine);
    int r = scan_locked(engine, seq, track, measure, beat, tick);
    OzMidi_Unlock(engine);
    return r;
}

// ---- State images ----

int OzSeq_Save(OzmelEngine* engine, void* buffer, int32_t size)
{
    // A larger buffer is accepted, and only the first OZ_SEQ_SAVE_SIZE bytes are used. The image
    // holds the records alone, without stop flag, epochs or scratch copies.
    if (engine == nullptr || buffer == nullptr || size < OZ_SEQ_SAVE_SIZE) {
        return OZMEL_ERR_BAD_ARG;
    }
    std::memcpy(buffer, engine->seq.seqs, OZ_SEQ_SAVE_SIZE);
    return OZ_SEQ_SAVE_SIZE;
}

int OzSeq_Restore(OzmelEngine* engine, const void* buffer, int32_t size)
{
    if (engine == nullptr || buffer == nullptr || size < OZ_SEQ_SAVE_SIZE) {
        return OZMEL_ERR_BAD_ARG;
    }
    // The image brings back owner pointers as they were saved, so those players must still exist
    // at the same addresses. The epochs then advance so that a running parse does not write over
    // the restored records.
    std::memcpy(engine->seq.seqs, buffer, OZ_SEQ_SAVE_SIZE);
    for (uint32_t& e : engine->seq.epoch) {
        e += 1;
    }
    return OZ_SEQ_SAVE_SIZE;
}
