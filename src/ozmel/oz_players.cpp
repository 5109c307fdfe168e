#include "ozmel/oz_players.h"

#include "ozmel/oz_debug.h"
#include "ozmel/oz_dorvik.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_sustain.h"
#include "ozmel/ozmel_backend.h"

#include <cstring>

namespace {

OzmelPlayer* player_of(OzListLink* link)
{
    return reinterpret_cast<OzmelPlayer*>(link);
}

int kind_of(const OzmelPlayer* p)
{
    return p->seq != nullptr ? p->seq->kind : OZ_KIND_MIDI;
}

bool is_adl(const OzmelPlayer* p)
{
    return kind_of(p) == OZ_KIND_ADL;
}

bool is_rol(const OzmelPlayer* p)
{
    return kind_of(p) == OZ_KIND_ROL;
}

// With a bend range of 0 the wheel is a volume modifier on every kind but "ADL ".
bool wheel_is_volume(const OzmelPlayer* p, const OzmelPlayerChannel& c)
{
    return c.bend_range == 0 && !is_adl(p);
}

int32_t limit_priority(const OzmelPlayer* p, int32_t value)
{
    return is_adl(p) ? OzUtils_Clamp(value, 0, 255) : value;
}

int32_t player_effective_volume(OzmelEngine* engine, const OzmelPlayer* p)
{
    int group = OzUtils_Clamp(p->group, 0, OZMEL_GROUP_COUNT - 1);
    return (p->volume + 1) * engine->groups.effective[group] >> 7;
}

bool valid_channel(const OzmelPlayer* p, int channel)
{
    return p != nullptr && channel >= 0 && channel < OZ_CHANNEL_COUNT;
}

int channel_index(const OzmelPlayer* p, const OzmelPlayerChannel* c)
{
    return (int)(c - &p->channels[0]);
}

void init_channel(OzmelPlayerChannel& c, int32_t priority, int32_t volume)
{
    std::memset(&c, 0, sizeof(c));
    c.logical_part = -1;
    c.enabled = 1;
    c.program = 128;
    c.part_volume = 127;
    c.effective_priority = priority;
    c.note_req = 1;
    c.volume = 127;
    c.effective_volume = volume;
    c.pan = 64;
    c.bend_range = 2;
}

bool needs_part(const OzmelPlayer* p, const OzmelPlayerChannel& c)
{
    if (!c.active) {
        return false;
    }
    switch (kind_of(p)) {
    case OZ_KIND_ADL:
        return true;
    case OZ_KIND_ROL:
        return c.enabled && c.logical_part != -1;
    default:
        return p->effective_volume != 0 && c.part_volume != 0 && c.volume != 0;
    }
}

// A sharing player's channel and its partner's channel of the same number use the two
// halves of one slot: whichever has a part lends the other half to the other.
void pair_with_partner(OzmelEngine* engine, OzmelPlayer* p, int ch)
{
    OzmelPlayer* q = p->partner;
    OzmelPlayerChannel& c = p->channels[ch];
    OzmelPlayerChannel& qc = q->channels[ch];
    if (c.part != nullptr && qc.part == nullptr && needs_part(q, qc) && c.part->other_half->owner == nullptr) {
        OzPlayers_AssignMidiChannel(engine, q, ch, c.part->other_half);
    } else if (qc.part != nullptr && c.part == nullptr && needs_part(p, c) &&
               qc.part->other_half->owner == nullptr) {
        OzPlayers_AssignMidiChannel(engine, p, ch, qc.part->other_half);
    }
}

void volume_change_all(OzmelEngine* engine, OzmelPlayer* p)
{
    for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
        OzPlayers_HandleChannelVolumeChange(engine, p, ch);
    }
}

void detune_change_all(OzmelEngine* engine, OzmelPlayer* p)
{
    for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
        OzPlayers_HandleChannelDetuneChange(engine, p, ch);
    }
}

int count_players(OzmelEngine* engine, OzmelSoundId sound)
{
    int n = 0;
    for (OzmelPlayer* p = OzPlayers_First(engine); p != nullptr; p = OzPlayers_Next(p)) {
        n += p->sound == sound ? 1 : 0;
    }
    return n;
}

}  // namespace

// ---- Start and stop ----

int OzPlayers_Init(OzmelEngine* engine)
{
    OzDebug_LogMsg(engine, "PLAYERS module...");
    OzSeq_Init(engine);
    OzPlayersState& s = engine->players;
    s.active = nullptr;
    for (int i = 0; i < OZ_PLAYER_COUNT; ++i) {
        OzmelPlayer& p = s.players[i];
        std::memset(&p, 0, sizeof(p));
        p.seq = OzSeq_GetSeqDataForPlayerId(engine, i);
        p.seq->owner = &p;
    }
    return 0;
}

int OzPlayers_StopAllSounds(OzmelEngine* engine)
{
    while (engine->players.active != nullptr) {
        OzPlayers_StopPlayer(engine, player_of(engine->players.active));
    }
    return 0;
}

int OzPlayers_Deinit(OzmelEngine* engine)
{
    return OzPlayers_StopAllSounds(engine);
}

OzmelPlayer* OzPlayers_First(OzmelEngine* engine)
{
    return player_of(engine->players.active);
}

OzmelPlayer* OzPlayers_Next(OzmelPlayer* player)
{
    return player != nullptr ? player_of(player->link.next) : nullptr;
}

OzmelPlayer* OzPlayers_GetFreePlayer(OzmelEngine* engine, int32_t priority)
{
    int usable = engine->config.altTiming ? OZ_PLAYER_COUNT : 2;
    for (int i = 0; i < usable; ++i) {
        if (engine->players.players[i].sound == 0) {
            return &engine->players.players[i];
        }
    }
    OzDebug_LogMsg(engine, "ERR: no spare player slot, will try to preempt...");
    // Newest to oldest; on equal priorities the older sound goes.
    OzmelPlayer* victim = nullptr;
    for (OzmelPlayer* p = OzPlayers_First(engine); p != nullptr; p = OzPlayers_Next(p)) {
        if (victim == nullptr || p->priority <= victim->priority) {
            victim = p;
        }
    }
    if (victim == nullptr || priority < victim->priority) {
        return nullptr;
    }
    OzPlayers_StopPlayer(engine, victim);
    return victim;
}

int OzPlayers_StartSound(OzmelEngine* engine, OzmelSoundId sound, int32_t priority)
{
    priority = OzUtils_Clamp(priority, 0, 127);
    OzmelPlayer* p = OzPlayers_GetFreePlayer(engine, priority);
    if (p == nullptr) {
        return OZMEL_ERR_FULL;
    }
    OzmelSeq* seq = p->seq;
    std::memset(static_cast<void*>(p), 0, sizeof(*p));
    p->seq = seq;
    p->priority = priority;
    p->last_marker = -1;
    p->group = OZMEL_GROUP_MUSIC;
    p->volume = 127;
    p->effective_volume = player_effective_volume(engine, p);
    p->pan = 64;
    for (OzmelPlayerChannel& c : p->channels) {
        init_channel(c, priority, engine->groups.effective[OZMEL_GROUP_MUSIC]);
    }
    if (OzSeq_StartSound(engine, seq, sound) != 0) {
        return OZMEL_ERR_FAIL;
    }
    p->sound = sound;
    OzUtils_ListAddItem(engine, &engine->players.active, &p->link);
    return 0;
}

void OzPlayers_StopPlayer(OzmelEngine* engine, OzmelPlayer* p)
{
    if (p == nullptr || p->sound == 0) {
        return;
    }
    OzmelSoundId sound = p->sound;
    OzUtils_ListRemoveItem(engine, &engine->players.active, &p->link);
    OzFades_DisableForSound(engine, sound, -1);
    OzTriggers_Clear(engine, sound, -1, -1);
    OzSustain_ClearForPlayer(engine, p);
    OzSeq_SetEndOfTrack(engine);
    OzSeq_Invalidate(engine, p->seq);
    for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
        OzPlayers_ResetMidiOutChannel(engine, p, ch);
    }
    p->sound = 0;
    if (p->partner != nullptr) {
        p->partner->partner = nullptr;
        p->partner->partner_sound = 0;
        p->partner = nullptr;
        p->partner_sound = 0;
    }
    OzPlayers_MidiSetupParts(engine);
}

int OzPlayers_StopSound(OzmelEngine* engine, OzmelSoundId sound)
{
    int stopped = 0;
    for (OzmelPlayer* p = OzPlayers_GetSoundPlayer(engine, sound); p != nullptr;
         p = OzPlayers_GetSoundPlayer(engine, sound)) {
        OzPlayers_StopPlayer(engine, p);
        stopped += 1;
    }
    return stopped != 0 ? 0 : OZMEL_ERR_FAIL;
}

void OzPlayers_Update(OzmelEngine* engine)
{
    // A step may stop or start any player (a marker's command): each one listed now is
    // stepped only while it still plays the sound it played when the tick began.
    OzmelPlayer* players[OZ_PLAYER_COUNT];
    OzmelSoundId sounds[OZ_PLAYER_COUNT];
    int n = 0;
    for (OzmelPlayer* p = OzPlayers_First(engine); p != nullptr && n < OZ_PLAYER_COUNT; p = OzPlayers_Next(p)) {
        players[n] = p;
        sounds[n] = p->sound;
        ++n;
    }
    for (int i = 0; i < n; ++i) {
        if (players[i]->sound == sounds[i] && sounds[i] != 0) {
            OzSeq_Update(engine, players[i]->seq);
        }
    }
}

OzmelSoundId OzPlayers_FindNextSound(OzmelEngine* engine, OzmelSoundId after)
{
    OzmelSoundId best = 0;
    for (OzmelPlayer* p = OzPlayers_First(engine); p != nullptr; p = OzPlayers_Next(p)) {
        if (p->sound > after && (best == 0 || p->sound < best)) {
            best = p->sound;
        }
    }
    return best;
}

OzmelPlayer* OzPlayers_GetSoundPlayer(OzmelEngine* engine, OzmelSoundId sound)
{
    if (sound == 0) {
        return nullptr;
    }
    for (OzmelPlayer* p = OzPlayers_First(engine); p != nullptr; p = OzPlayers_Next(p)) {
        if (p->sound == sound) {
            return p;
        }
    }
    return nullptr;
}

// ---- Output slots ----

void OzPlayers_AssignMidiChannel(OzmelEngine* engine, OzmelPlayer* p, int ch, OzmelPart* part)
{
    OzmelPlayerChannel& c = p->channels[ch];
    part->owner = p;
    part->owner_channel = &c;
    c.part = part;
    if (c.program >= 0 && c.program <= 127) {
        OzSlots_PartSetPgm(engine, part, c.program);
    }
    if (is_rol(p)) {
        OzDorvik_SelectRolandPart(engine, p, ch);
    } else if (kind_of(p) != OZ_KIND_MIDI) {
        OzDorvik_ApplyInstrument(engine, p, ch);
    }
    OzSlots_PartSetPriority(engine, part, c.effective_priority);
    OzSlots_PartSetNoteReq(engine, part, c.note_req);
    OzSlots_PartSetVolume(engine, part, c.effective_volume);
    OzSlots_PartSetPan(engine, part, c.pan);
    OzSlots_PartSetModulation(engine, part, c.modulation);
    OzSlots_PartSetPitchBend(engine, part, c.pitch);
    OzSlots_SetChannelSustain(engine, part, c.sustain);
}

void OzPlayers_ResetMidiOutChannel(OzmelEngine* engine, OzmelPlayer* p, int ch)
{
    OzmelPlayerChannel& c = p->channels[ch];
    OzmelPart* part = c.part;
    if (part == nullptr) {
        return;
    }
    if (is_adl(p) && part->other_half->owner != nullptr) {
        OzSlots_ForgetPartNotes(engine, part);  // the other half keeps the channel sounding
    } else {
        OzSlots_FreeMidiChannel(engine, part);
    }
    part->owner = nullptr;
    part->owner_channel = nullptr;
    c.part = nullptr;
}

void OzPlayers_MidiSetupParts(OzmelEngine* engine)
{
    OzmelMidiBackend* b = engine->midi.backend;
    const bool equal_flag = b != nullptr && b->assign_part != nullptr;
    enum { NONE, GIVER, TAKER };
    // Each round hands out one slot; a free slot serves the best waiting channel, else
    // the weakest holder gives way. The bound stops any exchange that would not settle.
    const int rounds = engine->slots.slot_count + 1;
    for (int round = 0; round < rounds; ++round) {
        OzmelPlayer* giver = nullptr;
        int giver_ch = 0;
        OzmelPlayer* taker = nullptr;
        int taker_ch = 0;
        int last = NONE;
        for (OzmelPlayer* p = OzPlayers_First(engine); p != nullptr; p = OzPlayers_Next(p)) {
            for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
                if (p->partner != nullptr) {
                    pair_with_partner(engine, p, ch);
                }
                const OzmelPlayerChannel& c = p->channels[ch];
                if (c.part != nullptr) {
                    bool candidate = true;
                    if (p->partner != nullptr) {
                        const OzmelPlayerChannel& pc = p->partner->channels[ch];
                        candidate = pc.part == nullptr || pc.effective_priority <= c.effective_priority;
                    }
                    if (candidate &&
                        (giver == nullptr || c.effective_priority <= giver->channels[giver_ch].effective_priority)) {
                        giver = p;
                        giver_ch = ch;
                        last = GIVER;
                    }
                } else if (needs_part(p, c)) {
                    if (taker == nullptr || c.effective_priority > taker->channels[taker_ch].effective_priority ||
                        (equal_flag && c.effective_priority == taker->channels[taker_ch].effective_priority)) {
                        taker = p;
                        taker_ch = ch;
                        last = TAKER;
                    }
                }
            }
        }
        if (taker == nullptr) {
            return;
        }
        OzmelPart* free = OzSlots_GetFreePlayerParts(engine);
        if (free != nullptr) {
            OzPlayers_AssignMidiChannel(engine, taker, taker_ch, free);
            continue;
        }
        if (giver == nullptr) {
            return;
        }
        int32_t gp = giver->channels[giver_ch].effective_priority;
        int32_t tp = taker->channels[taker_ch].effective_priority;
        bool take = equal_flag ? gp < tp : (gp < tp || (gp == tp && giver != taker && last == GIVER));
        if (!take) {
            return;
        }
        OzmelPart* part = giver->channels[giver_ch].part;
        OzPlayers_ResetMidiOutChannel(engine, giver, giver_ch);
        OzmelPart* other = part->other_half;
        if (other->owner != nullptr && other->owner_channel != nullptr) {
            OzPlayers_ResetMidiOutChannel(engine, other->owner, channel_index(other->owner, other->owner_channel));
        }
        OzPlayers_AssignMidiChannel(engine, taker, taker_ch, part);
    }
}

// ---- Volume, pitch and priority ----

void OzPlayers_HandleChannelVolumeChange(OzmelEngine* engine, OzmelPlayer* p, int ch)
{
    OzmelPlayerChannel& c = p->channels[ch];
    int32_t v = c.volume;
    if (wheel_is_volume(p, c)) {
        int32_t b = c.bend;
        v = v + (b * ((b < 0 ? v : 127 - v) + 1) >> 7);
    }
    c.effective_volume = (c.part_volume + 1) * p->effective_volume * (v + 1) >> 14;
    int kind = kind_of(p);
    if (kind == OZ_KIND_ADL || kind == OZ_KIND_ROL) {
        if (c.part != nullptr) {
            OzSlots_PartSetVolume(engine, c.part, c.effective_volume);
        } else if (c.active && (kind == OZ_KIND_ADL || c.logical_part != -1)) {
            OzPlayers_MidiSetupParts(engine);
        }
        return;
    }
    if (p->effective_volume != 0 && c.part_volume != 0 && c.volume != 0) {
        if (c.part != nullptr) {
            OzSlots_PartSetVolume(engine, c.part, c.effective_volume);
        } else if (c.active) {
            OzPlayers_MidiSetupParts(engine);
        }
    } else if (c.part != nullptr) {
        // A silent channel gives its slot away.
        OzPlayers_ResetMidiOutChannel(engine, p, ch);
        OzPlayers_MidiSetupParts(engine);
    }
}

void OzPlayers_HandleChannelDetuneChange(OzmelEngine* engine, OzmelPlayer* p, int ch)
{
    OzmelPlayerChannel& c = p->channels[ch];
    // While the wheel is a volume modifier it is no pitch.
    int32_t bend = wheel_is_volume(p, c) ? 0 : c.bend;
    int32_t semitones = c.transpose + p->transpose;
    int32_t pitch;
    switch (kind_of(p)) {
    case OZ_KIND_ROL:
        pitch = semitones * 128 + bend + OzUtils_Clamp(p->detune, -128, 127);
        break;
    case OZ_KIND_ADL:
        pitch = OzUtils_WrapSemitones(semitones, -12, 12) * 128 + bend +
                OzUtils_Clamp(c.detune + p->detune, -128, 127);
        break;
    default:
        pitch = semitones * 256 + bend + p->detune;
        break;
    }
    c.pitch = pitch;
    if (c.part != nullptr) {
        OzSlots_PartSetPitchBend(engine, c.part, pitch);
    }
}

void OzPlayers_HandleChannelPriorityChange(OzmelEngine* engine, OzmelPlayer* p, int ch)
{
    OzmelPlayerChannel& c = p->channels[ch];
    c.effective_priority = limit_priority(p, c.priority_offset + p->priority);
    OzSlots_PartSetPriority(engine, c.part, c.effective_priority);
}

void OzPlayers_StopAllNotes(OzmelEngine* engine, OzmelPlayer* p)
{
    if (p == nullptr) {
        return;
    }
    for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
        OzmelPlayerChannel& c = p->channels[ch];
        c.sustain = 0;
        if (c.part != nullptr) {
            OzSlots_FreeMidiChannel(engine, c.part);
            c.modulation = 0;
            OzSlots_PartSetModulation(engine, c.part, 0);
        }
        c.bend = 0;
        if (wheel_is_volume(p, c)) {
            OzPlayers_HandleChannelVolumeChange(engine, p, ch);
        } else {
            OzPlayers_HandleChannelDetuneChange(engine, p, ch);
        }
    }
}

void OzPlayers_ApplyGroupVol(OzmelEngine* engine)
{
    for (OzmelPlayer* p = OzPlayers_First(engine); p != nullptr; p = OzPlayers_Next(p)) {
        p->effective_volume = player_effective_volume(engine, p);
        volume_change_all(engine, p);
    }
}

// ---- Channel events ----

void OzPlayers_MidiNoteOff(OzmelEngine* engine, OzmelPlayer* p, int ch, int note, int)
{
    if (!valid_channel(p, ch)) {
        return;
    }
    OzmelPlayerChannel& c = p->channels[ch];
    if (c.active) {
        OzSlots_HandleNoteOff(engine, c.part, note);
    } else if (!is_adl(p)) {
        OzSlots_NoteOffDrumChannel(engine, note);
    }
}

void OzPlayers_MidiNoteOn(OzmelEngine* engine, OzmelPlayer* p, int ch, int note, int velocity)
{
    if (!valid_channel(p, ch)) {
        return;
    }
    OzmelPlayerChannel& c = p->channels[ch];
    if (!c.enabled || (is_adl(p) && c.instrument_length == 0)) {
        return;
    }
    if (velocity == 0) {
        OzPlayers_MidiNoteOff(engine, p, ch, note, 0);
        return;
    }
    if (c.active) {
        OzSlots_HandleNoteOn(engine, c.part, note, velocity);
    } else {
        OzSlots_HandleDrumNoteOn(engine, c.effective_priority, c.note_req, c.effective_volume, note, velocity);
    }
}

void OzPlayers_MidiCommand(OzmelEngine* engine, OzmelPlayer* p, int ch, int controller, int value)
{
    if (!valid_channel(p, ch)) {
        return;
    }
    OzmelPlayerChannel& c = p->channels[ch];
    switch (controller) {
    case 1:
        c.modulation = value;
        OzSlots_PartSetModulation(engine, c.part, value);
        break;
    case 7:
        c.volume = value;
        OzPlayers_HandleChannelVolumeChange(engine, p, ch);
        break;
    case 10:
        c.pan = value;
        OzSlots_PartSetPan(engine, c.part, OzUtils_Clamp(value + p->pan - 64, 0, 127));
        break;
    case 16:
        if (value > 12) {
            break;
        }
        c.bend_range = value;
        c.bend = 0;
        if (wheel_is_volume(p, c)) {
            OzPlayers_HandleChannelVolumeChange(engine, p, ch);
        } else {
            OzPlayers_HandleChannelDetuneChange(engine, p, ch);
        }
        break;
    case 17:
        if (is_adl(p)) {
            c.detune = (int8_t)(value - 64);
            OzPlayers_HandleChannelDetuneChange(engine, p, ch);
        } else {
            c.note_req = value;
            OzSlots_PartSetNoteReq(engine, c.part, value);
        }
        break;
    case 18:
        c.priority_offset = is_adl(p) ? value - 64 : value;
        OzPlayers_HandleChannelPriorityChange(engine, p, ch);
        OzPlayers_MidiSetupParts(engine);
        break;
    case 64:
        c.sustain = value;
        OzSlots_SetChannelSustain(engine, c.part, value);
        break;
    case 123:
        c.sustain = 0;
        OzSlots_FreeMidiChannel(engine, c.part);
        break;
    default:
        break;
    }
}

void OzPlayers_ProgramChange(OzmelEngine* engine, OzmelPlayer* p, int ch, int program, int)
{
    if (!valid_channel(p, ch) || is_adl(p)) {
        return;
    }
    OzmelPlayerChannel& c = p->channels[ch];
    bool rol = is_rol(p);
    if (rol && c.active && c.program == program && c.instrument_length == 0) {
        return;
    }
    c.program = program;
    c.instrument_length = 0;
    if (rol) {
        OzDorvik_SetRolandProgram(engine, p, ch, program);
    }
    if (!c.active) {
        c.active = 1;
        OzPlayers_MidiSetupParts(engine);
    } else if (c.part != nullptr) {
        OzSlots_PartSetPgm(engine, c.part, program);
        if (rol) {
            OzDorvik_SelectRolandPart(engine, p, ch);
        }
    }
}

void OzPlayers_HandleChannelPitchBend(OzmelEngine* engine, OzmelPlayer* p, int ch, int low, int high)
{
    if (!valid_channel(p, ch)) {
        return;
    }
    OzmelPlayerChannel& c = p->channels[ch];
    int32_t wheel = high * 128 + low - 8192;
    if (c.bend_range != 0) {
        int kind = kind_of(p);
        int shift = kind == OZ_KIND_MIDI || kind == OZ_KIND_GMD ? 5 : 6;
        c.bend = wheel * c.bend_range >> shift;
        OzPlayers_HandleChannelDetuneChange(engine, p, ch);
    } else if (!is_adl(p)) {
        c.bend = wheel >> 6;
        OzPlayers_HandleChannelVolumeChange(engine, p, ch);
    } else {
        c.bend = 0;
        OzPlayers_HandleChannelDetuneChange(engine, p, ch);
    }
}

// ---- Parameters ----

int OzPlayers_SetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t value)
{
    OzmelPlayer* p = OzPlayers_GetSoundPlayer(engine, sound);
    if (p == nullptr) {
        return OZMEL_ERR_NO_SOUND;
    }
    auto in = [&](int32_t low, int32_t high) { return value >= low && value <= high; };
    switch ((uint32_t)param >> 8) {
    case 0x4:
        if (!in(0, 15)) {
            return OZMEL_ERR_BAD_ARG;
        }
        p->group = value;
        p->effective_volume = player_effective_volume(engine, p);
        volume_change_all(engine, p);
        return 0;
    case 0x5:
        if (!in(0, 127)) {
            return OZMEL_ERR_BAD_ARG;
        }
        p->priority = value;
        for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
            OzPlayers_HandleChannelPriorityChange(engine, p, ch);
        }
        OzPlayers_MidiSetupParts(engine);
        return 0;
    case 0x6:
        if (!in(0, 127)) {
            return OZMEL_ERR_BAD_ARG;
        }
        p->volume = value;
        p->effective_volume = player_effective_volume(engine, p);
        volume_change_all(engine, p);
        return 0;
    case 0x7:
        if (!in(0, 127)) {
            return OZMEL_ERR_BAD_ARG;
        }
        p->pan = value;
        for (OzmelPlayerChannel& c : p->channels) {
            OzSlots_PartSetPan(engine, c.part, OzUtils_Clamp(value + c.pan - 64, 0, 127));
        }
        return 0;
    case 0x8:
        if (!in(-9216, 9216)) {
            return OZMEL_ERR_BAD_ARG;
        }
        p->detune = value;
        detune_change_all(engine, p);
        return 0;
    case 0x9:
        if (!in(-12, 12)) {
            return OZMEL_ERR_BAD_ARG;
        }
        p->transpose = value == 0 ? 0 : OzUtils_WrapSemitones(p->transpose + value, -12, 12);
        detune_change_all(engine, p);
        return 0;
    case 0xA:
        p->user = value;
        return 0;
    case 0xF:
        return OzSeq_SetSpeed(engine, p->seq, value);
    case 0x11:
        if ((param & 0xF0) == 0) {
            if (!in(0, 127)) {
                return OZMEL_ERR_BAD_ARG;
            }
            int ch = param & 0x0F;
            p->channels[ch].part_volume = value;
            OzPlayers_HandleChannelVolumeChange(engine, p, ch);
            return 0;
        }
        break;
    default:
        break;
    }
    OzDebug_LogMsg(engine, "ERR: PlSetParam() couldn't set param %lu...", (unsigned long)(uint32_t)param);
    return OZMEL_ERR_BAD_ARG;
}

int OzPlayers_GetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param)
{
    uint32_t high = (uint32_t)param >> 8;
    if (high == 0x1) {
        return count_players(engine, sound);
    }
    OzmelPlayer* p = OzPlayers_GetSoundPlayer(engine, sound);
    if (p == nullptr) {
        return OZMEL_ERR_NO_SOUND;
    }
    if (high >= 0x11 && high <= 0x17) {
        if ((param & 0xF0) != 0) {
            return OZMEL_ERR_BAD_ARG;
        }
        const OzmelPlayerChannel& c = p->channels[param & 0x0F];
        switch (high) {
        case 0x11:
            return c.part_volume;
        case 0x12:
            return c.active;
        case 0x13:
            return c.priority_offset;
        case 0x14:
            return c.note_req;
        case 0x15:
            return c.volume;
        case 0x16:
            return c.pan;
        default:
            return c.program;
        }
    }
    switch (high) {
    case 0x3:
        return p->last_marker;
    case 0x4:
        return p->group;
    case 0x5:
        return p->priority;
    case 0x6:
        return p->volume;
    case 0x7:
        return p->pan;
    case 0x8:
        return p->detune;
    case 0x9:
        return p->transpose;
    case 0xA:
        return p->user;
    case 0xB:
    case 0xC:
    case 0xD:
    case 0xE:
    case 0xF:
        return OzSeq_GetTimeParam(engine, p->seq, param);
    default:
        return OZMEL_ERR_BAD_ARG;
    }
}

int OzPlayers_SetHook(OzmelEngine* engine, OzmelSoundId sound, int32_t hook)
{
    OzmelPlayer* p = OzPlayers_GetSoundPlayer(engine, sound);
    if (p == nullptr) {
        return OZMEL_ERR_NO_SOUND;
    }
    if (kind_of(p) != OZ_KIND_MIDI) {
        return OzDorvik_SetPackedHook(p, hook);
    }
    if (hook < 0 || hook > 128) {
        return OZMEL_ERR_BAD_ARG;
    }
    p->hook = hook;
    return 0;
}

int OzPlayers_GetHook(OzmelEngine* engine, OzmelSoundId sound)
{
    OzmelPlayer* p = OzPlayers_GetSoundPlayer(engine, sound);
    if (p == nullptr) {
        return OZMEL_ERR_NO_SOUND;
    }
    return kind_of(p) != OZ_KIND_MIDI ? p->dialect_hooks[0][0] : p->hook;
}

int OzPlayers_Jump(OzmelEngine* engine, OzmelSoundId sound, int32_t track, int32_t measure, int32_t beat,
                   int32_t tick, int32_t sustain)
{
    OzmelPlayer* p = OzPlayers_GetSoundPlayer(engine, sound);
    return p != nullptr ? OzSeq_Jump(engine, p->seq, track, measure, beat, tick, sustain) : OZMEL_ERR_NO_SOUND;
}

int OzPlayers_Scan(OzmelEngine* engine, OzmelSoundId sound, int32_t track, int32_t measure, int32_t beat,
                   int32_t tick)
{
    OzmelPlayer* p = OzPlayers_GetSoundPlayer(engine, sound);
    return p != nullptr ? OzSeq_Scan(engine, p->seq, track, measure, beat, tick) : OZMEL_ERR_NO_SOUND;
}

int OzPlayers_SendMidiMsg(OzmelEngine* engine, OzmelSoundId sound, int32_t status, int32_t data1, int32_t data2)
{
    OzmelPlayer* p = OzPlayers_GetSoundPlayer(engine, sound);
    return p != nullptr ? OzSeq_HandleMidiMsg(engine, p->seq, status, data1, data2) : OZMEL_ERR_NO_SOUND;
}

int OzPlayers_ShareParts(OzmelEngine* engine, OzmelSoundId sound, OzmelSoundId other)
{
    OzmelPlayer* p = OzPlayers_GetSoundPlayer(engine, sound);
    OzmelPlayer* q = OzPlayers_GetSoundPlayer(engine, other);
    if (p == nullptr || q == nullptr || p == q || p->partner != nullptr || q->partner != nullptr) {
        return OZMEL_ERR_FAIL;
    }
    p->partner = q;
    p->partner_sound = q->sound;
    q->partner = p;
    q->partner_sound = p->sound;
    OzPlayers_MidiSetupParts(engine);
    return 0;
}

int OzPlayers_Panic(OzmelEngine* engine)
{
    // The first player record, whether or not it plays.
    OzmelPlayer* p = &engine->players.players[0];
    bool adl = is_adl(p);
    for (int pass = 0; pass < 3; ++pass) {
        for (int note = 0; note < OZ_NOTE_COUNT; ++note) {
            for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
                OzmelPlayerChannel& c = p->channels[ch];
                if (c.active) {
                    OzSlots_HandleNoteOff(engine, c.part, note);
                } else if (!adl) {
                    OzSlots_NoteOffDrumChannel(engine, note);
                }
            }
        }
    }
    return 0;
}

// ---- State images ----

int OzPlayers_Save(OzmelEngine* engine, void* buffer, int32_t size)
{
    if (engine == nullptr || buffer == nullptr || size < OZ_MIDI_SAVE_SIZE) {
        return OZMEL_ERR_BAD_ARG;
    }
    OzMidi_Lock(engine);
    OzSeq_Save(engine, buffer, size);
    std::memcpy(static_cast<uint8_t*>(buffer) + OZ_SEQ_SAVE_SIZE, engine->players.players, OZ_PLAYERS_SAVE_SIZE);
    OzMidi_Unlock(engine);
    return OZ_MIDI_SAVE_SIZE;
}

namespace {

// Links of every record as this engine holds them now: no part, no partner, no list.
void clear_links(OzmelEngine* engine)
{
    engine->players.active = nullptr;
    for (int i = 0; i < OZ_PLAYER_COUNT; ++i) {
        OzmelPlayer& p = engine->players.players[i];
        p.link = OzListLink{};
        p.seq = OzSeq_GetSeqDataForPlayerId(engine, i);
        p.seq->owner = &p;
        p.partner = nullptr;
        for (OzmelPlayerChannel& c : p.channels) {
            c.part = nullptr;
        }
    }
}

void relink_partners(OzmelEngine* engine)
{
    for (OzmelPlayer* p = OzPlayers_First(engine); p != nullptr; p = OzPlayers_Next(p)) {
        if (p->partner != nullptr || p->partner_sound == 0) {
            continue;
        }
        OzmelPlayer* q = OzPlayers_GetSoundPlayer(engine, p->partner_sound);
        if (q == nullptr || q == p || q->partner != nullptr) {
            p->partner_sound = 0;
            continue;
        }
        p->partner = q;
        q->partner = p;
        q->partner_sound = p->sound;
    }
}

// Takes a record's saved values back but keeps the links the engine holds now.
void take_values(OzmelPlayer* p, const OzmelPlayer* saved)
{
    OzListLink link = p->link;
    OzmelSeq* seq = p->seq;
    OzmelPlayer* partner = p->partner;
    OzmelSoundId partner_sound = p->partner_sound;
    OzmelPart* parts[OZ_CHANNEL_COUNT];
    for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
        parts[ch] = p->channels[ch].part;
    }
    std::memcpy(static_cast<void*>(p), saved, sizeof(*p));
    p->link = link;
    p->seq = seq;
    p->partner = partner;
    p->partner_sound = partner_sound;
    for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
        p->channels[ch].part = parts[ch];
    }
}

}  // namespace

int OzPlayers_Restore(OzmelEngine* engine, void* buffer, int32_t size)
{
    if (engine == nullptr || buffer == nullptr || size < OZ_MIDI_SAVE_SIZE) {
        return OZMEL_ERR_BAD_ARG;
    }
    OzMidi_Lock(engine);
    // What plays now is silenced first, so that no slot stays held by a record the
    // image replaces and no note is left sounding.
    for (OzmelPlayer* p = OzPlayers_First(engine); p != nullptr; p = OzPlayers_Next(p)) {
        OzSustain_ClearForPlayer(engine, p);
        for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
            OzPlayers_ResetMidiOutChannel(engine, p, ch);
        }
    }
    uint8_t* image = static_cast<uint8_t*>(buffer);
    OzSeq_Restore(engine, image, size);
    std::memcpy(static_cast<void*>(engine->players.players), image + OZ_SEQ_SAVE_SIZE, OZ_PLAYERS_SAVE_SIZE);
    clear_links(engine);
    for (OzmelPlayer& p : engine->players.players) {
        if (p.sound != 0) {
            OzUtils_ListAddItem(engine, &engine->players.active, &p.link);
        }
    }
    OzPlayers_MidiSetupParts(engine);
    relink_partners(engine);
    OzPlayers_MidiSetupParts(engine);

    // The records as they are now serve as the image the scans return to.
    OzSeq_Save(engine, image, size);
    std::memcpy(image + OZ_SEQ_SAVE_SIZE, engine->players.players, OZ_PLAYERS_SAVE_SIZE);

    // Each sound is replayed silently up to its position, so that the output channels
    // hear its controllers and programs, and its held notes sound again.
    OzmelPlayer* playing[OZ_PLAYER_COUNT];
    int n = 0;
    for (OzmelPlayer* p = OzPlayers_First(engine); p != nullptr && n < OZ_PLAYER_COUNT; p = OzPlayers_Next(p)) {
        playing[n++] = p;
    }
    for (int i = 0; i < n; ++i) {
        OzmelPlayer* p = playing[i];
        if (p->sound == 0) {
            continue;
        }
        OzmelSongPos at = p->seq->position;
        int32_t track = p->seq->track + 1;
        OzSeq_Scan(engine, p->seq, track, 1, 1, 0);
        OzSeq_Scan(engine, p->seq, track, (int32_t)(at >> 20) + 1, (int32_t)((at >> 16) & 0xF) + 1,
                   (int32_t)(at & 0xFFFF));
    }

    // Back to the image, keeping the slots the scans settled on.
    const OzmelSeq* seqs = reinterpret_cast<const OzmelSeq*>(image);
    const OzmelPlayer* players = reinterpret_cast<const OzmelPlayer*>(image + OZ_SEQ_SAVE_SIZE);
    for (int i = 0; i < OZ_PLAYER_COUNT; ++i) {
        OzmelPlayer& p = engine->players.players[i];
        if (p.sound == 0 || p.sound != players[i].sound) {
            continue;
        }
        OzmelSeq* seq = p.seq;
        std::memcpy(static_cast<void*>(seq), &seqs[i], sizeof(*seq));
        seq->owner = &p;
        OzSeq_Invalidate(engine, seq);
        take_values(&p, &players[i]);
        for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
            if (p.channels[ch].part != nullptr) {
                OzPlayers_AssignMidiChannel(engine, &p, ch, p.channels[ch].part);
            }
            OzPlayers_HandleChannelVolumeChange(engine, &p, ch);
        }
    }
    OzPlayers_MidiSetupParts(engine);
    OzMidi_Unlock(engine);
    return OZ_MIDI_SAVE_SIZE;
}
