/*
 * Carries out the system-exclusive messages inside GMD, ADL and ROL sounds and keeps the
 * instruments they bring. OzDorvik_SysEx sorts messages by manufacturer byte; the handlers then
 * change the player, its sequence or the engine-wide instrument bank. For ROL sounds a channel
 * also holds one of 32 logical parts, which gets its timbre or program first and is then assigned
 * to the back end's channel. Hook values armed from outside decide whether jumps, transpositions
 * and channel changes in the music take effect.
 */
#include "ozmel/oz_dorvik.h"

#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_files.h"
#include "ozmel/oz_players.h"
#include "ozmel/oz_triggers.h"
#include "ozmel/oz_utils.h"
#include "ozmel/ozmel_backend.h"

#include <cstring>

namespace {

// Chunk lengths in the sound data are stored highest byte first.
uint32_t be32(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

OzmelMidiBackend* backend_of(OzmelEngine* engine)
{
    return engine->midi.backend;
}

// Decodes nibble pairs (high, low) from data[0..count): the bytes decoded; *bad when
// a nibble above 15 ended the decoding.
int32_t decode_nibbles(const uint8_t* data, int32_t count, uint8_t* out, int32_t capacity, bool* bad)
{
    *bad = false;
    int32_t n = 0;
    // A single nibble left at the end is ignored. The pair 0x04, 0x0F gives 0x4F; bytes decoded
    // before a bad nibble stay in out and are counted.
    for (int32_t i = 0; i + 1 < count && n < capacity; i += 2) {
        if (data[i] > 15 || data[i + 1] > 15) {
            *bad = true;
            break;
        }
        out[n++] = (uint8_t)(data[i] << 4 | data[i + 1]);
    }
    return n;
}

// A hook byte fires when it is 0 or equals the player's byte; 1-127 fire once.
bool hook_fires(uint8_t* armed, int32_t hook)
{
    if (hook == 0) {
        return true;
    }
    if (*armed != hook) {
        return false;
    }
    // Values from 128 up stay armed and fire each time. With 5 armed, the first message with hook
    // 5 fires and clears it, and the next one does nothing.
    if (hook < 128) {
        *armed = 0;
    }
    return true;
}

bool part_held(OzmelEngine* engine, int32_t part)
{
    for (const OzmelPlayer& p : engine->players.players) {
        // A player without a sound holds nothing, so its parts are free again as soon as its sound
        // id is 0, even if the channels still name them.
        if (p.sound == 0) {
            continue;
        }
        for (const OzmelPlayerChannel& c : p.channels) {
            if (c.logical_part == part) {
                return true;
            }
        }
    }
    return false;
}

// The channel's logical part: the one it holds, else the lowest free one; -1 (warned)
// when all 32 are held.
int32_t logical_part_for(OzmelEngine* engine, OzmelPlayer* player, OzmelPlayerChannel& c)
{
    if (c.logical_part >= 0) {
        return c.logical_part;
    }
    for (int32_t part = 0; part < OZ_DORVIK_LOGICAL_PARTS; ++part) {
        if (!part_held(engine, part)) {
            // Recording the part on the channel is what reserves it, since part_held looks there.
            c.logical_part = (int16_t)part;
            return part;
        }
    }
    OzDebug_LogWarn(engine, "MT-32 logical part pool exhausted for sound %lld", (long long)player->sound);
    return -1;
}

// The code a 0x10 message must carry to be meant for this kind of sound.
int32_t kind_code_10(int32_t kind)
{
    return kind == OZ_KIND_ADL ? 1 : kind == OZ_KIND_ROL ? 2 : 3;
}

void write_bank_slot(OzmelEngine* engine, int32_t slot)
{
    // Slots lie 256 apart. OzDorvik_WriteMt32 sends the address as 7-bit bytes, so slot 0 goes to
    // 08 40 00 and slot 1 to 08 42 00.
    OzDorvik_WriteMt32(engine, (uint32_t)(slot + 0x220) << 8, engine->dorvik_bank.images[slot], OZ_DORVIK_IMAGE_BYTES);
}

void store_in_bank(OzmelEngine* engine, int32_t slot, const uint8_t* image, int32_t length)
{
    std::memcpy(engine->dorvik_bank.images[slot], image, (size_t)length);
    engine->dorvik_bank.lengths[slot] = (uint16_t)length;
    // Only a full-size image is written to the device; the shorter FM image is just kept for a
    // later 0x60 message.
    if (length == OZ_DORVIK_IMAGE_BYTES) {
        write_bank_slot(engine, slot);
    }
}

// Manufacturer 0x7D: the dialect's own messages.
void dialect_message(OzmelEngine* engine, OzmelSeq* seq, OzmelPlayer* player, const uint8_t* d, int32_t length)
{
    // Three bytes are the manufacturer, the command and the closing 0xF7, with no channel byte to
    // read.
    if (length == 3) {
        return;
    }
    const int32_t channel = d[2] & 0x0F;
    const int32_t body = length - 1;  // bytes before the closing 0xF7
    uint8_t decoded[OZ_DORVIK_IMAGE_BYTES];
    bool bad = false;
    switch (d[1]) {
    // Each body byte is a marker. A scan passes over them without firing anything.
    case 0x40: {
        if (seq->scan) {
            return;
        }
        const OzmelSoundId sound = player->sound;
        for (int32_t i = 3; i < body; ++i) {
            player->last_marker = d[i];
            OzTriggers_ProcessMarker(engine, sound, d[i]);
            // A marker can run commands that stop the sequence or give the player another sound;
            // the remaining markers would then belong to the wrong one.
            if (engine->seq.stop != 0 || player->sound != sound) {
                return;
            }
        }
        return;
    }
    case 0x10: {
        // Four leading bytes, whole nibble pairs and 0xF7 make the length odd; 497 leaves room for
        // 492 nibbles, that is 246 bytes.
        if ((length & 1) == 0 || length < 7 || length > 497 || d[3] != kind_code_10(seq->kind)) {
            return;
        }
        int32_t n = decode_nibbles(d + 4, body - 4, decoded, OZ_DORVIK_IMAGE_BYTES, &bad);
        if (!bad && (n == OZ_DORVIK_FM_BYTES || n == OZ_DORVIK_IMAGE_BYTES)) {
            OzDorvik_SetInstrument(engine, player, channel, decoded, n);
        }
        return;
    }
    // Fills a bank slot without changing the channel. The slot number adds a byte, so valid
    // lengths are even here.
    case 0x11: {
        const int32_t code = seq->kind == OZ_KIND_ADL ? 1 : 2;
        if ((length & 1) != 0 || length < 8 || length > 498 || d[3] != code || d[4] >= OZ_DORVIK_BANK_SLOTS) {
            return;
        }
        int32_t n = decode_nibbles(d + 5, body - 5, decoded, OZ_DORVIK_IMAGE_BYTES, &bad);
        if (!bad && (n == OZ_DORVIK_FM_BYTES || n == OZ_DORVIK_IMAGE_BYTES)) {
            store_in_bank(engine, d[4], decoded, n);
        }
        return;
    }
    case 0x60: {
        if (length != 8) {
            return;
        }
        uint8_t word[2];
        if (decode_nibbles(d + 3, 4, word, 2, &bad) != 2 || bad) {
            return;
        }
        // The four nibbles form one 16-bit slot number: 0, 0, 1, 2 is slot 18. A slot that was
        // never filled has length 0 and is passed over.
        int32_t slot = word[0] << 8 | word[1];
        if (slot < OZ_DORVIK_BANK_SLOTS) {
            int32_t n = engine->dorvik_bank.lengths[slot];
            if (n == OZ_DORVIK_FM_BYTES || n == OZ_DORVIK_IMAGE_BYTES) {
                uint8_t image[OZ_DORVIK_IMAGE_BYTES];
                std::memcpy(image, engine->dorvik_bank.images[slot], (size_t)n);
                OzDorvik_SetInstrument(engine, player, channel, image, n);
            }
        }
        return;
    }
    case 0x50: {
        if (seq->scan || (length & 1) != 0) {
            return;
        }
        if (decode_nibbles(d + 3, body - 3, decoded, 10, &bad) < 10) {
            return;
        }
        int32_t w[5];
        for (int i = 0; i < 5; ++i) {
            w[i] = decoded[2 * i] << 8 | decoded[2 * i + 1];
        }
        // The words are count, start beat, start tick, end beat and end tick. The end must lie at
        // least two beats after the start: from beat 4, an end at 5 is ignored and 6 is taken.
        if (w[1] + 1 < w[3]) {
            seq->loop_count = w[0];
            seq->loop_track = seq->track;
            seq->loop_start_beat = w[1];
            seq->loop_start_tick = w[2];
            seq->loop_end_beat = w[3];
            seq->loop_end_tick = w[4];
        }
        return;
    }
    case 0x51:
        seq->loop_count = 0;
        return;
    default:
        break;
    }
    if (d[1] < 0x30 || d[1] > 0x35 || (length & 1) != 0 || length > 497) {
        return;
    }
    // The first decoded byte is the hook value. Commands 0x30 to 0x34 need only enough bytes
    // before a bad nibble, while 0x35 refuses the whole message.
    const int32_t n = decode_nibbles(d + 3, body - 3, decoded, OZ_DORVIK_IMAGE_BYTES, &bad);
    uint8_t(&hooks)[6][16] = player->dialect_hooks;
    OzmelPlayerChannel& c = player->channels[channel];
    switch (d[1]) {
    case 0x30: {
        // hook_fires comes last because it can disarm the hook; a scan or a short message must
        // leave it armed.
        if (seq->scan || n < 7 || !hook_fires(&hooks[OZ_DORVIK_HOOK_JUMP][0], decoded[0])) {
            return;
        }
        int32_t track = decoded[1] << 8 | decoded[2];
        int32_t beat_index = decoded[3] << 8 | decoded[4];
        int32_t tick = decoded[5] << 8 | decoded[6];
        // Beats are counted from 1 with four to a measure, and 0 is treated like 1. Beat 6 becomes
        // measure 2, beat 2.
        int32_t measure = beat_index == 0 ? 1 : (beat_index - 1) / 4 + 1;
        int32_t beat = beat_index == 0 ? 1 : (beat_index - 1) % 4 + 1;
        OzSeq_Jump(engine, seq, track + 1, measure, beat, tick, 1);
        return;
    }
    case 0x31: {
        if (n < 3 || !hook_fires(&hooks[OZ_DORVIK_HOOK_TRANSPOSE][0], decoded[0])) {
            return;
        }
        // A non-zero second byte adds to the present value, otherwise it is replaced. The third
        // byte is signed: with 3 set, adding 0xFE (-2) gives 1.
        int32_t base = decoded[1] != 0 ? player->transpose : 0;
        player->transpose = OzUtils_WrapSemitones(base + (int8_t)decoded[2], -12, 12);
        for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
            OzPlayers_HandleChannelDetuneChange(engine, player, ch);
        }
        return;
    }
    case 0x32:
        if (n >= 2 && hook_fires(&hooks[OZ_DORVIK_HOOK_ENABLE][channel], decoded[0])) {
            c.enabled = decoded[1] != 0 ? 1 : 0;
            if (decoded[1] == 0) {
                // Controller 123 is All Notes Off, so notes already sounding do not hang on the
                // disabled channel.
                OzPlayers_MidiCommand(engine, player, channel, 123, 0);
            }
        }
        return;
    case 0x33:
        if (n >= 2 && hook_fires(&hooks[OZ_DORVIK_HOOK_VOLUME][channel], decoded[0])) {
            OzPlayers_MidiCommand(engine, player, channel, 7, decoded[1] & 0x7F);
        }
        return;
    case 0x34:
        if (n >= 2 && hook_fires(&hooks[OZ_DORVIK_HOOK_PROGRAM][channel], decoded[0]) &&
            seq->kind != OZ_KIND_ADL) {
            OzPlayers_ProgramChange(engine, player, channel, decoded[1] & 0x7F, 0);
        }
        return;
    case 0x35:
        if (!bad && n >= 3 && hook_fires(&hooks[OZ_DORVIK_HOOK_CHANNEL_TRANSPOSE][channel], decoded[0])) {
            int32_t base = decoded[1] != 0 ? c.transpose : 0;
            c.transpose = (int8_t)OzUtils_WrapSemitones(base + (int8_t)decoded[2], -12, 12);
            OzPlayers_HandleChannelDetuneChange(engine, player, channel);
        }
        return;
    default:
        return;
    }
}

// Manufacturer 0x41: Roland data-set messages of "ROL " sounds.
void roland_message(OzmelEngine* engine, OzmelPlayer* player, const uint8_t* d, int32_t length)
{
    // Channel or bank slot, depending on the address below.
    const int32_t n = d[1];
    const uint32_t address = ((uint32_t)d[4] << 14 | (uint32_t)d[5] << 7 | d[6]) & 0xFFFF;
    const uint8_t* data = d + 7;
    // Seven leading bytes, 246 of data, a checksum and 0xF7: a whole image. Address 0 sets channel
    // n, the address just past one image fills bank slot n.
    if (length == 255) {
        if (address == 0 && n <= 15) {
            OzDorvik_SetInstrument(engine, player, n, data, OZ_DORVIK_IMAGE_BYTES);
        } else if (address == OZ_DORVIK_IMAGE_BYTES && n < OZ_DORVIK_BANK_SLOTS) {
            store_in_bank(engine, n, data, OZ_DORVIK_IMAGE_BYTES);
        }
        return;
    }
    if ((length != 10 && length != 11) || n > 15 || address > 245) {
        return;
    }
    OzmelPlayerChannel& c = player->channels[n];
    // Single parameters can only be changed in a full image the channel already has.
    if (c.instrument_length != OZ_DORVIK_IMAGE_BYTES) {
        return;
    }
    // Length 11 brings two data bytes, but at the last address, 245, only one still fits inside
    // the image.
    const int32_t count = length == 11 && address <= 244 ? 2 : 1;
    // The stored copy is changed as well as the device, so a later reload of the timbre keeps the
    // edit.
    std::memcpy(c.instrument + address, data, (size_t)count);
    OzmelMidiBackend* b = backend_of(engine);
    if (b != nullptr && b->set_timbre_param != nullptr && c.logical_part >= 0) {
        b->set_timbre_param(b, c.logical_part, c.part != nullptr ? c.part->channel : -1, (int)address, data, count);
    }
}

} // namespace

int ozmel_dorvik_validate_sound(const void* bytes, int64_t size)
{
    if (bytes == nullptr || size <= 7) {
        return 0;
    }
    const auto* b = static_cast<const uint8_t*>(bytes);
    uint32_t tag;
    std::memcpy(&tag, b, 4);
    if (tag != OZ_TAG_GMD && tag != OZ_TAG_ROL && tag != OZ_TAG_ADL) {
        return 0;
    }
    const int64_t c = be32(b + 4);
    // The cap keeps c + 8 within a signed 32-bit number.
    const int64_t limit = size - 8 < 2147483639 ? size - 8 : 2147483639;
    if (c <= 7 || c > limit) {
        return 0;
    }
    const int64_t end = c + 8;
    bool track = false, header = false;
    int64_t at = 8;
    // Chunks must fill the stated length exactly, with no padding after odd ones. A length of 20
    // fits an MDhd of 8 bytes and an MTrk of 4: 16 + 12 = 28 = end. Data after end is not looked
    // at.
    while (at < end) {
        if (end - at < 8) {
            return 0;
        }
        const int64_t length = be32(b + at + 4);
        if (length > end - at - 8) {
            return 0;
        }
        if (std::memcmp(b + at, "MTrk", 4) == 0) {
            if (length == 0) {
                return 0;
            }
            track = true;
        } else if (std::memcmp(b + at, "MDhd", 4) == 0) {
            header = true;
        }
        at += 8 + length;
    }
    return at == end && track && header ? 1 : 0;
}

int ozmel_dorvik_set_hook(OzmelEngine* engine, OzmelSoundId sound, int32_t hook_class, int32_t value, int32_t index)
{
    if (engine == nullptr) {
        return OZMEL_ERR_NO_SOUND;
    }
    OzmelPlayer* p = OzPlayers_GetSoundPlayer(engine, sound);
    if (p == nullptr || hook_class < 0 || hook_class > 5 || value < 0 || value > 255 || index < 0 || index > 16) {
        return OZMEL_ERR_BAD_ARG;
    }
    // The jump and transpose hooks are one per player and ignore the index. For the others, 0 to
    // 15 is a channel and 16 means all of them.
    if (hook_class <= OZ_DORVIK_HOOK_TRANSPOSE) {
        p->dialect_hooks[hook_class][0] = (uint8_t)value;
    } else if (index == 16) {
        std::memset(p->dialect_hooks[hook_class], value, 16);
    } else {
        p->dialect_hooks[hook_class][index] = (uint8_t)value;
    }
    return OZMEL_OK;
}

int ozmel_dorvik_set_part_volume(OzmelEngine* engine, OzmelSoundId sound, int32_t channel, int32_t volume)
{
    if (engine == nullptr || channel < 0 || channel > 15 || volume < 0 || volume > 127) {
        return OZMEL_ERR_BAD_ARG;
    }
    if (OzPlayers_GetSoundPlayer(engine, sound) == nullptr) {
        return OZMEL_ERR_NO_SOUND;
    }
    return OzPlayers_SetParam(engine, sound, OZMEL_PARAM_PART_VOLUME + channel, volume);
}

int OzDorvik_SetPackedHook(OzmelPlayer* player, int32_t value)
{
    if (player == nullptr || value < 0) {
        return OZMEL_ERR_BAD_ARG;
    }
    if (value < 256) {
        player->dialect_hooks[OZ_DORVIK_HOOK_JUMP][0] = (uint8_t)value;
        return OZMEL_OK;
    }
    // The high part is the channel plus one: 0x0305 arms channel 2 with 5, and 0x1105 arms all
    // sixteen. Values below 256 arm the jump hook above.
    const int32_t p = (value >> 8) - 1;
    if (p > 16) {
        return OZMEL_ERR_BAD_ARG;
    }
    if (p == 16) {
        std::memset(player->dialect_hooks[OZ_DORVIK_HOOK_ENABLE], value & 0xFF, 16);
    } else {
        player->dialect_hooks[OZ_DORVIK_HOOK_ENABLE][p] = (uint8_t)value;
    }
    return OZMEL_OK;
}

void OzDorvik_SysEx(OzmelEngine* engine, OzmelSeq* seq, const uint8_t* data, uint32_t length)
{
    OzmelPlayer* player = seq != nullptr ? seq->owner : nullptr;
    // data starts with the manufacturer byte, after the 0xF0, and must include the closing 0xF7.
    // The handlers count on these limits.
    if (player == nullptr || data == nullptr || length <= 2 || length > 0x10000 || data[length - 1] != 0xF7) {
        return;
    }
    if (data[0] == 0x7D) {
        dialect_message(engine, seq, player, data, (int32_t)length);
    } else if (data[0] == 0x41 && seq->kind == OZ_KIND_ROL && length > 9) {
        roland_message(engine, player, data, (int32_t)length);
    }
}

void OzDorvik_SetInstrument(OzmelEngine* engine, OzmelPlayer* player, int channel, const uint8_t* image,
                            int32_t length)
{
    OzmelPlayerChannel& c = player->channels[channel];
    const int32_t kind = player->seq != nullptr ? player->seq->kind : OZ_KIND_MIDI;
    // memmove allows the image to overlap the channel's own copy.
    std::memmove(c.instrument, image, (size_t)length);
    c.instrument_length = (uint16_t)length;
    c.active = 1;
    OzmelMidiBackend* b = backend_of(engine);
    if (kind == OZ_KIND_ROL && length == OZ_DORVIK_IMAGE_BYTES && b != nullptr && b->load_timbre != nullptr) {
        int32_t part = logical_part_for(engine, player, c);
        if (part >= 0) {
            b->load_timbre(b, part, c.instrument, OZ_DORVIK_IMAGE_BYTES);
        }
    }
    OzmelPart* before = c.part;
    // The channel is marked active before this call, which may give it a part, take it away or
    // swap it.
    OzPlayers_MidiSetupParts(engine);
    if (kind != OZ_KIND_ROL) {
        if (c.part != nullptr && b != nullptr && b->load_instrument != nullptr) {
            b->load_instrument(b, c.part->channel, c.instrument, c.instrument_length);
        }
    } else if (c.part != nullptr && c.part == before) {
        OzDorvik_SelectRolandPart(engine, player, channel);
    }
}

void OzDorvik_ApplyInstrument(OzmelEngine* engine, OzmelPlayer* player, int channel)
{
    OzmelPlayerChannel& c = player->channels[channel];
    OzmelMidiBackend* b = backend_of(engine);
    // Sends the kept image again to whichever part the channel has now.
    if (c.part != nullptr && c.instrument_length != 0 && b != nullptr && b->load_instrument != nullptr) {
        b->load_instrument(b, c.part->channel, c.instrument, c.instrument_length);
    }
}

void OzDorvik_SelectRolandPart(OzmelEngine* engine, OzmelPlayer* player, int channel)
{
    OzmelPlayerChannel& c = player->channels[channel];
    OzmelMidiBackend* b = backend_of(engine);
    if (b == nullptr || b->assign_part == nullptr || c.part == nullptr) {
        return;
    }
    // A part already held has its sound, so it is only connected. A new one is loaded first and
    // assigned last.
    if (c.logical_part >= 0) {
        b->assign_part(b, c.part->channel, c.logical_part);
        return;
    }
    int32_t part = logical_part_for(engine, player, c);
    if (part < 0) {
        return;
    }
    if (c.instrument_length == OZ_DORVIK_IMAGE_BYTES && b->load_timbre != nullptr) {
        b->load_timbre(b, part, c.instrument, OZ_DORVIK_IMAGE_BYTES);
    } else if (b->set_part_program != nullptr && c.program <= 127) {
        b->set_part_program(b, part, c.program);
    }
    b->assign_part(b, c.part->channel, part);
}

void OzDorvik_SetRolandProgram(OzmelEngine* engine, OzmelPlayer* player, int channel, int program)
{
    OzmelMidiBackend* b = backend_of(engine);
    if (b == nullptr || b->set_part_program == nullptr) {
        return;
    }
    // Reserves a logical part even while the channel has no back-end channel;
    // OzDorvik_SelectRolandPart later finds it ready.
    int32_t part = logical_part_for(engine, player, player->channels[channel]);
    if (part >= 0) {
        b->set_part_program(b, part, program);
    }
}

void OzDorvik_WriteMt32(OzmelEngine* engine, uint32_t address, const uint8_t* data, int32_t length)
{
    if (length < 0 || length > OZ_DORVIK_IMAGE_BYTES) {
        return;
    }
    // The ten extra bytes are five of head, three of address, the checksum and 0xF7.
    uint8_t message[OZ_DORVIK_IMAGE_BYTES + 10];
    const uint8_t head[5] = {0xF0, 0x41, 0x10, 0x16, 0x12};
    std::memcpy(message, head, 5);
    message[5] = (uint8_t)(address >> 14 & 0x7F);
    message[6] = (uint8_t)(address >> 7 & 0x7F);
    message[7] = (uint8_t)(address & 0x7F);
    uint32_t sum = message[5] + message[6] + message[7];
    for (int32_t i = 0; i < length; ++i) {
        message[8 + i] = data[i];
        sum += data[i];
    }
    // Makes address, data and checksum add up to a multiple of 128. For address 08 40 00 without
    // data the sum is 72, so the checksum is 56.
    message[8 + length] = (uint8_t)(-(int32_t)sum & 0x7F);
    message[9 + length] = 0xF7;
    OzmelMidiBackend* b = backend_of(engine);
    if (b != nullptr && b->send_sysex != nullptr) {
        b->send_sysex(b, message, length + 10);
    }
}
