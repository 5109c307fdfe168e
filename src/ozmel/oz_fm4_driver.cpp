/*
 * Plays MIDI notes on nine two-bank voices by writing FM chip registers through a shadow copy. A
 * voice is on either the free list or the active list, and a note on moves it to the active one,
 * stealing a sounding voice when none is free. Channel settings are stored and, for volume and
 * bend, also applied to the channel's active voices from the levels and notes kept with them. Init
 * must run before the other calls, since it builds the lists and matches the shadow to the chip.
 */
#include "ozmel/oz_fm4_driver.h"

#include <cstring>

namespace {

constexpr int k_programs_sounding = OZ_FM4_TONES;  // programs from here on are silent
// Bit 5 of the 0xB0 registers; the bits below it hold the octave and the top of the frequency
// number.
constexpr uint8_t k_key_on = 0x20;
// Output bits of 0xC0: bank 0's array sounds right, bank 1's left.
constexpr uint8_t k_route[OZ_FM4_BANKS] = {0x20, 0x10};

int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

bool valid(const OzFm4Driver* d, int channel)
{
    return d != nullptr && channel >= 0 && channel < OZ_FM4_CHANNELS;
}

void reg(OzFm4Driver* d, int array, int r, uint8_t value)
{
    // The shadow is also what later calls read to change some bits of a register and keep the
    // rest, so it is updated even when there is no write callback.
    uint8_t* s = &d->shadow[array][r & 0xFF];
    if (*s == value) {
        return;
    }
    *s = value;
    if (d->write != nullptr) {
        d->write(d->user, (uint16_t)(array * 0x100 + (r & 0xFF)), value);
    }
}

uint8_t shadow(const OzFm4Driver* d, int array, int r)
{
    return d->shadow[array][r & 0xFF];
}

// Keeps over in step with active: with a limit of 1, a second voice sets it. It is recomputed here
// alone, so a limit set by controller 17 shows in over at the next voice taken or released.
void count(OzFm4Channel* ch, int delta)
{
    ch->active += delta;
    ch->over = ch->active > ch->limit ? 1 : 0;
}

// ---- Voice lists ----

void unlink(OzFm4Driver* d, uint8_t* head, uint8_t v)
{
    // head must belong to the list that holds v, as it is rewritten when v is first. The links are
    // cleared afterwards, so a walk must not continue from v.
    OzFm4Link* l = &d->links[v];
    if (l->prev != OZ_FM4_NONE) {
        d->links[l->prev].next = l->next;
    } else {
        *head = l->next;
    }
    if (l->next != OZ_FM4_NONE) {
        d->links[l->next].prev = l->prev;
    }
    l->prev = l->next = OZ_FM4_NONE;
}

void push(OzFm4Driver* d, uint8_t* head, uint8_t v)
{
    // v must be on no list, since its old links are overwritten.
    OzFm4Link* l = &d->links[v];
    l->prev = OZ_FM4_NONE;
    l->next = *head;
    if (*head != OZ_FM4_NONE) {
        d->links[*head].prev = v;
    }
    *head = v;
}

// ---- Registers of a voice ----

void key_off(OzFm4Driver* d, int v)
{
    for (int a = 0; a < OZ_FM4_BANKS; ++a) {
        // Just the key bit is dropped; octave and frequency stay, so the release fades at the
        // note's own pitch.
        reg(d, a, 0xB0 + v, (uint8_t)(shadow(d, a, 0xB0 + v) & ~k_key_on));
    }
}

// offset counts 256 to a note: its high part moves whole notes and bits 4 to 7 pick one of 16
// steps between them. The shift rounds down, so note 60 with offset -16 becomes n = 60 - 7 - 1 =
// 52 and fine = 15, one step below the unbent pitch.
void set_pitch(OzFm4Driver* d, int v, int note, int offset)
{
    const int n = clamp(note - 7 + (offset >> 8), 0, 127);
    const int fine = (offset >> 4) & 15;
    int index = oz_fm4_note_fnumber_rows[n] + fine;
    // Near the top, the row plus the fine step could pass the end of the table, so the last entry
    // is used.
    index = index > OZ_FM4_F_NUMBERS - 1 ? OZ_FM4_F_NUMBERS - 1 : index;
    const uint32_t f = oz_fm4_f_numbers[index];
    for (int a = 0; a < OZ_FM4_BANKS; ++a) {
        reg(d, a, 0xA0 + v, (uint8_t)(f & 0xFF));
        // The key bit is carried over, so bending a sounding note neither cuts nor restarts it.
        // Octave 4 with f = 0x2AE puts 0xAE in 0xA0 and 0x12 here, or 0x32 when keyed.
        reg(d, a, 0xB0 + v, (uint8_t)((shadow(d, a, 0xB0 + v) & k_key_on) + oz_fm4_note_octaves[n] * 4 + (f >> 8)));
    }
}

// Loads a 12-byte tone: bytes 0 to 4 for the modulator, 5 to 9 for the carrier and 10 for the
// channel. Byte 11, the duration, is handled by note on.
void program_tone(OzFm4Driver* d, int v, int array, const uint8_t* t)
{
    const int m = oz_fm4_modulator_offsets[v], c = oz_fm4_carrier_offsets[v];
    // 0x3F is the greatest attenuation; both operators are silenced before their other registers
    // change, so the change is not heard.
    reg(d, array, 0x40 + m, 0x3F);
    reg(d, array, 0x40 + c, 0x3F);
    const int ops[2] = {m, c};
    for (int i = 0; i < 2; ++i) {
        const uint8_t* b = t + i * 5;
        const int o = ops[i];
        reg(d, array, 0x20 + o, b[0]);
        // Keeps the two key-scale bits of the tone but leaves the operator silent until set_level.
        reg(d, array, 0x40 + o, (uint8_t)(b[1] | 0x3F));
        // Tones store these two envelope bytes inverted: 0x9D is written as 0x62.
        reg(d, array, 0x60 + o, (uint8_t)~b[2]);
        reg(d, array, 0x80 + o, (uint8_t)~b[3]);
        reg(d, array, 0xE0 + o, b[4]);
    }
    reg(d, array, 0xC0 + v, (uint8_t)(t[10] | k_route[array]));
}

// 0x40 of an operator: the key-scale bits kept, the level from an output 0-63.
void set_level(OzFm4Driver* d, int array, int op, int output)
{
    // The chip's level is an attenuation, so output is subtracted from 63: with 0x7F in the
    // shadow, output 48 gives 0x4F, an attenuation of 15. An output above 63 would borrow from the
    // key-scale bits.
    reg(d, array, 0x40 + op, (uint8_t)((shadow(d, array, 0x40 + op) | 0x3F) - output));
}

int attenuate(int level, int volume)
{
    // Level 63 at volume 127 gives 64 * 127 >> 7 = 63, the highest index; volume 0 gives index 0.
    return oz_fm4_attenuation[((level + 1) * volume) >> 7];
}

int field(const uint8_t* tone, int row)
{
    return (int)OzFm4_ToneField(tone, row);
}

// Releases voice v: keyed off, its channel's count lowered, off the active list.
void release_voice(OzFm4Driver* d, uint8_t v)
{
    // The voice ends up on no list; the caller must push it on the free or the active one.
    key_off(d, v);
    count(&d->channels[d->voices[v].channel], -1);
    unlink(d, &d->active_head, v);
}

// The voice for a new note on channel ch: the one freed longest ago, else a stolen one.
int take_voice(OzFm4Driver* d, int ch)
{
    if (d->free_head != OZ_FM4_NONE) {
        uint8_t v = d->free_head;
        // Released voices are pushed at the head, so the tail has had the longest time to fade.
        // After init the tail is voice 0.
        while (d->links[v].next != OZ_FM4_NONE) {
            v = d->links[v].next;
        }
        unlink(d, &d->free_head, v);
        return v;
    }
    // The walk goes from the newest voice to the oldest; each candidate becomes the
    // reference the later ones must match, so the last candidate is the one to lose.
    const OzFm4Channel* ref = &d->channels[ch];
    uint8_t candidate = OZ_FM4_NONE;
    for (uint8_t v = d->active_head; v != OZ_FM4_NONE; v = d->links[v].next) {
        const OzFm4Channel* vc = &d->channels[d->voices[v].channel];
        // A voice over its channel's limit loses to a reference within its own; otherwise both
        // must be alike in that and the voice's priority no higher. Say channel 0 is over its
        // limit with two voices, channel 1 is within it, and a note comes on idle channel 2, all
        // at priority 0. Channel 0's newer voice matches first, channel 1's no longer can, and
        // channel 0's older voice is taken.
        if ((vc->over == ref->over && vc->priority <= ref->priority) || (vc->over && !ref->over)) {
            candidate = v;
            ref = vc;
        }
    }
    // No voice may be taken, for example when all belong to channels of higher priority within
    // their limits; nothing has changed yet.
    if (candidate == OZ_FM4_NONE) {
        return -1;
    }
    release_voice(d, candidate);
    return candidate;
}

}  // namespace

void oz_fm4_driver_init(OzFm4Driver* d, OzFm4WriteFn write, void* user)
{
    if (d == nullptr) {
        return;
    }
    // Clears the callback and tones as well, so those are set afterwards. Priority and program
    // keep the 0 from here.
    std::memset(d, 0, sizeof(*d));
    std::memcpy(d->tones, oz_fm4_default_tones, sizeof(d->tones));
    d->write = write;
    d->user = user;
    for (int r = 0; r < 256; ++r) {
        reg(d, 0, r, 0);
        reg(d, 1, r, 0);
    }
    reg(d, 0, 0x08, 0x40);
    // Bit 0 of register 0x105 turns on OPL3 mode, in which the output bits of k_route take effect.
    reg(d, 1, 0x05, 0x01);
    for (OzFm4Channel& ch : d->channels) {
        ch.limit = 1;
        ch.volume = 127;
        ch.pan = 64;
        ch.bend = 8192;
    }
    // 0 is a real voice number, so an empty list needs this marker in place of the zero from the
    // memset.
    d->active_head = OZ_FM4_NONE;
    d->free_head = OZ_FM4_NONE;
    for (int v = 0; v < OZ_FM4_VOICES; ++v) {
        d->links[v].voice = (uint8_t)v;
        d->links[v].prev = d->links[v].next = OZ_FM4_NONE;
        push(d, &d->free_head, (uint8_t)v);  // voice 8 ends at the head, voice 0 last
    }
}

void oz_fm4_driver_deinit(OzFm4Driver* d)
{
    if (d == nullptr) {
        return;
    }
    // Goes through the shadow, so only registers not already 0 reach the chip. This also clears
    // the key bits and ends sounding notes.
    for (int r = 0; r < 256; ++r) {
        reg(d, 0, r, 0);
        reg(d, 1, r, 0);
    }
}

void oz_fm4_driver_program_change(OzFm4Driver* d, int channel, int program)
{
    if (valid(d, channel)) {
        // Takes effect at the next note on; sounding voices keep their tone.
        d->channels[channel].program = clamp(program, 0, 127);
    }
}

int oz_fm4_driver_note_on(OzFm4Driver* d, int channel, int note, int velocity)
{
    if (!valid(d, channel)) {
        return -1;
    }
    note = clamp(note, 0, 127);
    velocity = clamp(velocity, 0, 127);
    OzFm4Channel* ch = &d->channels[channel];
    // On this channel the note picks the instrument, so program and bend are replaced at each note
    // from the percussion tables.
    if (channel == OZ_FM4_PERCUSSION_CHANNEL) {
        ch->program = 128 + oz_fm4_percussion_tones[note];
        ch->bend = 8192 + oz_fm4_percussion_pitch[note];
    }

    // Taken before the channel's count rises, so the limit is judged without the new note. On
    // failure neither lists nor counts have changed.
    const int v = take_voice(d, channel);
    if (v < 0) {
        return -1;
    }
    push(d, &d->active_head, (uint8_t)v);
    d->links[v].channel = (uint8_t)channel;
    d->links[v].note = (uint8_t)note;
    OzFm4Voice* voice = &d->voices[v];
    voice->channel = (uint32_t)channel;
    voice->note = (uint32_t)note;
    count(ch, 1);

    const int p = ch->program;
    const bool sounding = p < k_programs_sounding;
    const int velocity_level = oz_fm4_attenuation[velocity / 2] * 2;
    int car_out[OZ_FM4_BANKS], mod_out[OZ_FM4_BANKS];
    for (int b = 0; b < OZ_FM4_BANKS; ++b) {
        OzFm4VoiceTone* vt = &voice->tones[b];
        if (sounding) {
            const uint8_t* t = d->tones[b][p];
            // The velocity share is added to the tone's own level: a velocity field of 15 with
            // velocity_level 96 gives 16 * 96 >> 6 = 24, and a level field of 50 makes 74, held at
            // 63.
            vt->carrier = clamp((((field(t, OZ_FM4_CAR_VELOCITY) + 1) * velocity_level) >> 6) +
                                    field(t, OZ_FM4_CAR_LEVEL),
                                0, 63);
            vt->modulator = clamp((((field(t, OZ_FM4_MOD_VELOCITY) + 1) * velocity_level) >> 6) +
                                      field(t, OZ_FM4_MOD_LEVEL),
                                  0, 63);
            vt->additive = field(t, OZ_FM4_CONNECTION);
            // A byte of 5 gives 19 ticks. A byte of 0 gives -1, which the tick counts away from
            // zero, so such a note waits for its note off.
            vt->duration = t[11] * 4 - 1;
        } else {
            vt->carrier = vt->modulator = clamp(velocity_level >> 6, 0, 63);
            vt->additive = 0;
            vt->duration = -1;
        }
        car_out[b] = attenuate(vt->carrier, ch->volume);
        // When not additive, the modulator shapes the timbre and is not heard itself, so channel
        // volume must leave it alone.
        mod_out[b] = vt->additive ? attenuate(vt->modulator, ch->volume) : vt->modulator;
    }

    for (int b = 0; b < OZ_FM4_BANKS; ++b) {
        // The voice is keyed off by now, whether it was free or stolen. Tone, pitch and levels are
        // written first and the key bit last, so the attack starts with all settings in place.
        program_tone(d, v, b, sounding ? d->tones[b][p] : silentTone);
    }
    set_pitch(d, v, note, (ch->bend - 8192) >> 1);
    if (!sounding) {
        return v;  // the voice is taken but stays unsounded
    }
    for (int b = 0; b < OZ_FM4_BANKS; ++b) {
        set_level(d, b, oz_fm4_modulator_offsets[v], mod_out[b]);
        set_level(d, b, oz_fm4_carrier_offsets[v], car_out[b]);
    }
    for (int a = 0; a < OZ_FM4_BANKS; ++a) {
        reg(d, a, 0xB0 + v, (uint8_t)(shadow(d, a, 0xB0 + v) | k_key_on));
    }
    return v;
}

int oz_fm4_driver_note_off(OzFm4Driver* d, int channel, int note)
{
    if (!valid(d, channel)) {
        return 0;
    }
    // Ends one voice per call, the newest match, so a note struck twice needs two note offs. The
    // walk must stop there because release_voice clears v's links.
    for (uint8_t v = d->active_head; v != OZ_FM4_NONE; v = d->links[v].next) {
        if (d->voices[v].channel == (uint32_t)channel && d->voices[v].note == (uint32_t)note) {
            release_voice(d, v);
            push(d, &d->free_head, v);
            return 1;
        }
    }
    return 0;
}

void oz_fm4_driver_control_change(OzFm4Driver* d, int channel, int controller, int value)
{
    if (!valid(d, channel)) {
        return;
    }
    value = clamp(value, 0, 127);
    OzFm4Channel* ch = &d->channels[channel];
    switch (controller) {
    case 7:
        ch->volume = value;
        for (uint8_t v = d->active_head; v != OZ_FM4_NONE; v = d->links[v].next) {
            const OzFm4Voice* voice = &d->voices[v];
            if (voice->channel != (uint32_t)channel) {
                continue;
            }
            for (int b = 0; b < OZ_FM4_BANKS; ++b) {
                // Starts from the level kept at note on, not from the register, so repeated volume
                // changes do not add up.
                set_level(d, b, oz_fm4_carrier_offsets[v], attenuate(voice->tones[b].carrier, value));
                if (voice->tones[b].additive) {
                    set_level(d, b, oz_fm4_modulator_offsets[v], attenuate(voice->tones[b].modulator, value));
                }
            }
        }
        break;
    case 10:
        ch->pan = value;
        break;
    case 17:
        ch->limit = value;
        break;
    case 18:
        ch->priority = value;
        break;
    default:
        break;  // sustain and the channel mode messages are the engine's business
    }
}

void oz_fm4_driver_pitch_bend(OzFm4Driver* d, int channel, int value)
{
    // The percussion channel's bend holds the pitch set by each note, so a wheel message must not
    // replace it.
    if (!valid(d, channel) || channel == OZ_FM4_PERCUSSION_CHANNEL) {
        return;
    }
    value = clamp(value, 0, 16383);
    d->channels[channel].bend = value;
    for (uint8_t v = d->active_head; v != OZ_FM4_NONE; v = d->links[v].next) {
        if (d->voices[v].channel == (uint32_t)channel) {
            // The bend is halved to suit set_pitch: 8704 is 512 above centre and gives 256, one
            // whole note up.
            set_pitch(d, v, (int)d->voices[v].note, (value - 8192) >> 1);
        }
    }
}

int oz_fm4_driver_apply_patch_sysex(OzFm4Driver* d, const uint8_t* m, int length)
{
    // Six bytes frame the nibble pairs, so 66 carries 30 data bytes, just enough for data[29]
    // below, and 262 carries 128, which fills data.
    if (d == nullptr || m == nullptr || length < 66 || length > 262 || (length & 1) != 0) {
        return 0;
    }
    if (m[0] != 0xF0 || m[1] != 0x7D || m[2] != 0x02 || m[length - 1] != 0xF7) {
        return 0;
    }
    const uint8_t flags = m[3];
    int program = m[4];
    if (flags & 1) {
        // Checked before the byte is used as an index into the percussion table.
        if (program >= 128) {
            return 0;
        }
        program = 128 + oz_fm4_percussion_tones[program];
    }
    if (program >= OZ_FM4_TONES) {
        return 0;
    }
    uint8_t data[128];
    const int count = (length - 6) / 2;
    for (int i = 0; i < count; ++i) {
        const uint8_t hi = m[5 + 2 * i], lo = m[6 + 2 * i];
        // The pair 0x0A 0x04 makes 0xA4. All pairs are checked before the tone is touched, so a
        // rejected message leaves it as it was.
        if (hi > 15 || lo > 15) {
            return 0;
        }
        data[i] = (uint8_t)(hi << 4 | lo);
    }
    uint8_t* t = d->tones[(flags >> 1) & 1][program];
    std::memcpy(t, data, 11);
    // The duration comes from data byte 29; bytes 11 to 28 are not stored.
    t[11] = data[29];
    return 1;
}

void oz_fm4_driver_tick_voice(OzFm4Driver* d, int voice)
{
    if (d == nullptr || voice < 0 || voice >= OZ_FM4_VOICES) {
        return;
    }
    OzFm4Voice* v = &d->voices[voice];
    bool counted = false;
    for (OzFm4VoiceTone& t : v->tones) {
        // A bank already at 0 stays there and waits for the other: durations of 3 and 7 release
        // the note on the seventh tick.
        if (t.duration != 0) {
            --t.duration;
            counted = true;
        }
    }
    // Only a countdown that ran out now releases; an idle voice has nothing to end.
    if (counted && v->tones[0].duration == 0 && v->tones[1].duration == 0) {
        oz_fm4_driver_note_off(d, (int)v->channel, (int)v->note);
    }
}
