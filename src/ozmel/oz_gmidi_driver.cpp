/*
 * Turns channel calls into MIDI bytes for one output callback and keeps a record of each sounding
 * note. The twelve records sit in one array and are threaded by index into two lists: the active
 * one, newest first and linked both ways, and the free one, linked by next alone. A note-on takes
 * a free record or cuts an active one picked by channel limit and priority; a note-off gives the
 * record back, or marks it as owed when the output refuses. oz_gmidi_driver_init has to run first,
 * because the other calls rely on its list heads.
 */
#include "ozmel/oz_gmidi_driver.h"

#include <cstring>

// The checksum covers address and data: 0x40 + 0x01 + 0x10 + 8 x 1 + 8 x 2 = 105, and 128 - 105 =
// 23 = 0x17. Changing any of those bytes means working it out again.
const uint8_t g_roland_init[OZ_GMIDI_INIT_BYTES] = {
    0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x10,  // data set to 40 01 10
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,  //
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,  //
    0x17, 0xF7,                                      // checksum, end
};

namespace {

bool bad(const OzGmidiDriver* d, int channel)
{
    return d == nullptr || channel < 0 || channel >= OZ_GMIDI_CHANNELS;
}

int send(OzGmidiDriver* d, const uint8_t* bytes, int length)
{
    // A missing output answers like a refusal, so a note-off without one leaves its voice owed.
    return d->output != nullptr ? d->output(d->user, bytes, length) : -1;
}

int send3(OzGmidiDriver* d, int status, int a, int b)
{
    // Masking keeps a data byte from being taken for a status byte. It wraps instead of clamping:
    // 130 becomes 2.
    const uint8_t m[3] = {(uint8_t)status, (uint8_t)(a & 0x7F), (uint8_t)(b & 0x7F)};
    return send(d, m, 3);
}

// A note-off tried up to tries times while the output refuses it.
int send_note_off(OzGmidiDriver* d, const OzGmidiVoice& v, int tries)
{
    int r = -1;
    for (int i = 0; i < tries && r == -1; ++i) {
        // The mask drops OZ_GMIDI_OWED, so a retry sends the same status byte as the first
        // attempt.
        r = send3(d, 0x80 | (v.channel & 0x0F), v.note, 64);
    }
    return r;
}

void count(OzGmidiDriver* d, int channel, int delta)
{
    OzGmidiChannel& c = d->channels[channel];
    c.voices += delta;
    // The limit itself is still allowed: with a limit of 1, the second voice sets the flag.
    c.over_limit = c.voices > c.voice_limit ? 1 : 0;
}

// Only for a voice on the active list. A free voice also has no prev, so it would be taken for the
// active head and overwrite it.
void unlink(OzGmidiDriver* d, uint8_t i)
{
    OzGmidiVoice& v = d->voices[i];
    if (v.prev != OZ_GMIDI_NONE) {
        d->voices[v.prev].next = v.next;
    } else {
        d->active_head = v.next;
    }
    if (v.next != OZ_GMIDI_NONE) {
        d->voices[v.next].prev = v.prev;
    }
    v.prev = v.next = OZ_GMIDI_NONE;
}

void push_active(OzGmidiDriver* d, uint8_t i)
{
    OzGmidiVoice& v = d->voices[i];
    v.prev = OZ_GMIDI_NONE;
    v.next = d->active_head;
    if (d->active_head != OZ_GMIDI_NONE) {
        d->voices[d->active_head].prev = i;
    }
    d->active_head = i;
}

// The links are overwritten, so the voice must already be off the active list. The voice freed
// last is reused first.
void push_free(OzGmidiDriver* d, uint8_t i)
{
    OzGmidiVoice& v = d->voices[i];
    v.prev = OZ_GMIDI_NONE;
    v.next = d->free_head;
    d->free_head = i;
}

// A released voice goes back to the free list.
void release_voice(OzGmidiDriver* d, uint8_t i)
{
    OzGmidiVoice& v = d->voices[i];
    // The owed bit has to go before the channel is used as an index into the channel table.
    v.channel &= 0x0F;
    count(d, v.channel, -1);
    unlink(d, i);
    push_free(d, i);
}

// The voice to cut for a note on channel: the last candidate of a walk from the
// newest voice, where a voice whose channel is as far over its limit as the reference
// and of no higher priority, or over its limit when the reference is not, becomes the
// candidate and the new reference.
uint8_t pick_victim(const OzGmidiDriver* d, int channel)
{
    const OzGmidiChannel* ref = &d->channels[channel];
    uint8_t victim = OZ_GMIDI_NONE;
    for (uint8_t i = d->active_head; i != OZ_GMIDI_NONE; i = d->voices[i].next) {
        const OzGmidiChannel* c = &d->channels[d->voices[i].channel & 0x0F];
        // Example: the new note's channel has priority 5 and is within its limit. A voice of
        // priority 3 becomes the candidate, an older one of priority 4 is then passed over, and a
        // still older one on an over-limit channel wins whatever its priority. Equal priorities
        // also match, so the oldest of equals is cut.
        if ((c->over_limit == ref->over_limit && c->priority <= ref->priority) ||
            (c->over_limit != 0 && ref->over_limit == 0)) {
            victim = i;
            ref = c;
        }
    }
    return victim;
}

}  // namespace

int oz_gmidi_driver_init(OzGmidiDriver* driver, OzGmidiOutput output, void* user)
{
    if (driver == nullptr) {
        return -1;
    }
    std::memset(driver, 0, sizeof(*driver));
    driver->output = output;
    driver->user = user;
    // Zero is a valid voice index, so after the memset both heads need the empty mark; otherwise
    // the first push_free would link voice 0 to itself.
    driver->active_head = OZ_GMIDI_NONE;
    driver->free_head = OZ_GMIDI_NONE;
    for (int i = 0; i < OZ_GMIDI_VOICES; ++i) {
        driver->voices[i] = OzGmidiVoice{OZ_GMIDI_NONE, OZ_GMIDI_NONE, 0, 0};
        push_free(driver, (uint8_t)i);  // voice 11 ends at the head
    }
    if (output != nullptr) {
        send(driver, g_roland_init, OZ_GMIDI_INIT_BYTES);
    }
    for (int ch = 0; ch < OZ_GMIDI_CHANNELS; ++ch) {
        driver->channels[ch] = OzGmidiChannel{0, 1, 0, 0};
        if (output == nullptr) {
            continue;
        }
        const uint8_t program[2] = {(uint8_t)(0xC0 | ch), 0};
        send3(driver, 0xB0 | ch, 0, 0);
        send(driver, program, 2);
        // Controllers 100 and 101 at 0 select the pitch-bend range, which data entry (controller
        // 6) then sets to 16 semitones, so the selection must come first.
        send3(driver, 0xB0 | ch, 100, 0);
        send3(driver, 0xB0 | ch, 101, 0);
        send3(driver, 0xB0 | ch, 6, 16);
        send3(driver, 0xB0 | ch, 64, 0);
        send3(driver, 0xB0 | ch, 123, 0);
        send3(driver, 0xB0 | ch, 91, 64);
        send3(driver, 0xB0 | ch, 93, 0);
    }
    return 0;
}

int oz_gmidi_driver_deinit(OzGmidiDriver* driver)
{
    if (driver == nullptr) {
        return -1;
    }
    for (int ch = 0; ch < OZ_GMIDI_CHANNELS; ++ch) {
        send3(driver, 0xB0 | ch, 64, 0);
        send3(driver, 0xB0 | ch, 123, 0);
    }
    return 0;
}

int oz_gmidi_driver_program_change(OzGmidiDriver* driver, int channel, int program)
{
    if (bad(driver, channel)) {
        return -1;
    }
    const uint8_t m[2] = {(uint8_t)(0xC0 | channel), (uint8_t)(program & 0x7F)};
    return send(driver, m, 2);
}

int oz_gmidi_driver_note_on(OzGmidiDriver* driver, int channel, int note, int velocity)
{
    if (bad(driver, channel)) {
        return -1;
    }
    uint8_t v = driver->free_head;
    if (v != OZ_GMIDI_NONE) {
        driver->free_head = driver->voices[v].next;
    } else {
        v = pick_victim(driver, channel);
        if (v == OZ_GMIDI_NONE) {
            return -1;
        }
        // If the victim's note-off is refused every time, the book stays unchanged and the new
        // note is dropped.
        if (send_note_off(driver, driver->voices[v], OZ_GMIDI_STEAL_TRIES) == -1) {
            return -1;
        }
        // The old channel gives up its count before the record is overwritten below. The record is
        // reused at once, so it skips the free list.
        count(driver, driver->voices[v].channel & 0x0F, -1);
        unlink(driver, v);
    }
    driver->voices[v].channel = (uint8_t)channel;
    driver->voices[v].note = (uint8_t)(note & 0x7F);
    push_active(driver, v);
    count(driver, channel, +1);
    if (velocity < 0) velocity = 0;
    if (velocity > 127) velocity = 127;
    // Maps 0-127 onto 17-126: 0 gives 17, 64 gives 55 + 17 = 72, 127 gives 109 + 17 = 126. The
    // result is never 0, which MIDI would read as a note-off.
    return send3(driver, 0x90 | channel, note, ((velocity * 55) >> 6) + 17);
}

int oz_gmidi_driver_note_off(OzGmidiDriver* driver, int channel, int note)
{
    if (bad(driver, channel)) {
        return -1;
    }
    // Voices whose note-off the synthesiser refused before go first.
    uint8_t i = driver->active_head;
    while (i != OZ_GMIDI_NONE) {
        // Read before the release, which relinks the voice into the free list and would lead the
        // walk there.
        const uint8_t next = driver->voices[i].next;
        if ((driver->voices[i].channel & OZ_GMIDI_OWED) != 0 &&
            send_note_off(driver, driver->voices[i], OZ_GMIDI_NOTE_OFF_TRIES) != -1) {
            release_voice(driver, i);
        }
        i = next;
    }
    for (i = driver->active_head; i != OZ_GMIDI_NONE; i = driver->voices[i].next) {
        const OzGmidiVoice& v = driver->voices[i];
        // An owed voice has bit 7 set in its channel and cannot match, so a repeated note finds
        // the newest voice not yet released.
        if (v.channel == channel && v.note == note) {
            break;
        }
    }
    if (i == OZ_GMIDI_NONE) {
        return 0;
    }
    const int r = send_note_off(driver, driver->voices[i], OZ_GMIDI_NOTE_OFF_TRIES);
    if (r == -1) {
        driver->voices[i].channel |= OZ_GMIDI_OWED;
        return -1;
    }
    release_voice(driver, i);
    return r;
}

int oz_gmidi_driver_control_change(OzGmidiDriver* driver, int channel, int controller, int value)
{
    if (bad(driver, channel)) {
        return -1;
    }
    OzGmidiChannel& c = driver->channels[channel];
    switch (controller) {
    case 17:
        c.voice_limit = value;
        // Recomputed here because count only runs when a voice starts or ends.
        c.over_limit = c.voices > c.voice_limit ? 1 : 0;
        return value;
    case 18:
        c.priority = value;
        return value;
    case 1:
    case 7:
    case 10:
    case 91:
    case 93:
        return send3(driver, 0xB0 | channel, controller, value);
    default:
        return controller;
    }
}

int oz_gmidi_driver_pitch_bend(OzGmidiDriver* driver, int channel, int value)
{
    if (bad(driver, channel)) {
        return -1;
    }
    // The low seven bits go first: the centre, 8192, is sent as 0 and 64.
    return send3(driver, 0xE0 | channel, value & 0x7F, (value >> 7) & 0x7F);
}
