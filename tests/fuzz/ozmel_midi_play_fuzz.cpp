// Plays arbitrary bytes as a MIDI sound through the sequencer: a few control bytes pick
// the engine's settings and a short script of ticks, jumps, scans, parameters, messages,
// hooks, triggers, state images and restarts; the rest becomes the sound, either as
// tracks wrapped in a well-formed container or, raw, as a whole container that must
// pass the length check first. The host hands out an exact-size copy of the bytes (a
// fresh one on every fetch when asked), so any read outside them or through a stale
// pointer is caught. After every step the output slots and the channels holding them
// must agree.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_files.h"
#include "ozmel/ozmel.h"
#include "ozmel/ozmel_backend.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The one source of the sound data, shared by ids 0x10 and 0x20. The engine is never handed a
// pointer into it, only into s_copy.
std::vector<uint8_t> s_sound;
std::unique_ptr<std::vector<uint8_t>> s_copy;
// When set, each fetch replaces s_copy and frees the previous one, so an address kept from an
// earlier fetch dangles.
bool s_moving = false;
OzmelEngine* s_engine = nullptr;

const void* sound_address(OzmelSoundId id)
{
    if ((id != 0x10 && id != 0x20) || s_sound.empty()) {
        return nullptr;
    }
    // In the fixed mode the copy is made on the first fetch and then kept, so s_copy has to be
    // reset between inputs or the last input's bytes would be served.
    if (s_moving || s_copy == nullptr) {
        s_copy = std::make_unique<std::vector<uint8_t>>(s_sound);
    }
    return s_copy->data();
}

void no_log(void*, int, const char*) {}

void program_change(OzmelMidiBackend*, int, int) {}
void note_on(OzmelMidiBackend*, int, int, int) {}
void note_off(OzmelMidiBackend*, int, int) {}
void control_change(OzmelMidiBackend*, int, unsigned, int) {}
void pitch_bend(OzmelMidiBackend*, int, int) {}
void render_float(OzmelMidiBackend*, float*, int) {}
int open_backend(OzmelMidiBackend*, int, OzmelLogFn, void*)
{
    return 0;
}
// Pairs with the new in make_backend; self must not be touched after this call.
void release_backend(OzmelMidiBackend* self)
{
    delete self;
}
void tick(OzmelMidiBackend*) {}
void native_bend(OzmelMidiBackend*, int, int) {}
// Sets every asked bit in entry 60 alone and leaves the other entries as the caller had them.
void query_notes(OzmelMidiBackend*, uint32_t mask, uint32_t* notes, int)
{
    notes[60] = mask;
}

// The value-initialised struct leaves every callback not assigned here null, so the plain variant
// shows the engine a back end without tick, native bend or note query.
OzmelMidiBackend* make_backend(bool direct)
{
    auto* b = new OzmelMidiBackend{};
    b->open = open_backend;
    b->release = release_backend;
    b->program_change = program_change;
    b->note_on = note_on;
    b->note_off = note_off;
    b->control_change = control_change;
    b->pitch_bend = pitch_bend;
    b->render_float = render_float;
    if (direct) {
        b->tick = tick;
        b->native_pitch_bend = native_bend;
        b->query_notes = query_notes;
        b->part_channel_count = 32;
    }
    return b;
}

// Trigger commands run inside a parse: they jump, scan or stop the sound that plays.
int64_t nested(int64_t marker, uint64_t a1, uint64_t a2, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
               uint64_t, uint64_t)
{
    // A command receives no engine argument, hence the static.
    OzmelEngine* e = s_engine;
    switch (a1 & 3) {
    case 0:
        ozmel_midi_jump(e, 0x10, 1 + (int)(a2 & 1), 1 + (int)(marker & 3), 1, 0, (int)(a2 >> 1) & 1);
        break;
    case 1:
        ozmel_midi_scan(e, 0x10, 1, 1 + (int)(a2 & 3), 1, 0);
        break;
    case 2:
        ozmel_midi_jump(e, 0x20, 1, 1000, 1, 0, 1);
        break;
    default:
        ozmel_stop_sound(e, 0x10);
        break;
    }
    return 0;
}

// Checks the links from both ends, because neither loop is enough alone: a channel still pointing
// at a slot whose owner fields are both null passes the first loop and is caught only by the
// second.
void check_slots(OzmelEngine* e)
{
    const OzSlotsState& s = e->slots;
    for (int i = 0; i < OZ_SLOT_MAX; ++i) {
        for (int h = 0; h < 2; ++h) {
            const OzmelPart& p = s.parts[i][h];
            if ((p.owner == nullptr) != (p.owner_channel == nullptr)) {
                __builtin_trap();
            }
            if (p.owner_channel != nullptr && (p.owner_channel->part != &p || p.owner->sound == 0)) {
                __builtin_trap();
            }
        }
    }
    for (const OzmelPlayer& pl : e->players.players) {
        for (const OzmelPlayerChannel& c : pl.channels) {
            if (c.part != nullptr && (c.part->owner != &pl || c.part->owner_channel != &c)) {
                __builtin_trap();
            }
        }
    }
}

void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back((uint8_t)(v >> 24));
    out.push_back((uint8_t)(v >> 16));
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
}

// The size field counts the payload only, not the 8 bytes of tag and size. The tag needs four
// characters; n may be 0.
void add_chunk(std::vector<uint8_t>& out, const char* tag, const uint8_t* bytes, size_t n)
{
    out.insert(out.end(), tag, tag + 4);
    put_be32(out, (uint32_t)n);
    out.insert(out.end(), bytes, bytes + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 8192) {
        return 0;
    }
    // Bit 0 alternate timing, bit 1 moving copies, bit 2 direct back end, bit 3 second sound, bit
    // 6 MThd chunk, bit 7 raw container.
    const uint8_t flags = data[0];
    const size_t op_count = data[1] & 15;
    size_t at = 2;
    const uint8_t* ops = data + at;
    // The script takes six bytes per step, at most 90. The size check above keeps this subtraction
    // from wrapping.
    if (size - at < op_count * 6) {
        return 0;
    }
    at += op_count * 6;

    // The sound.
    s_sound.clear();
    s_copy.reset();
    s_moving = (flags & 2) != 0;
    if ((flags & 0x80) != 0) {
        s_sound.assign(data + at, data + size);
        if (OzFiles_CheckSoundBytes(s_sound.data(), s_sound.size()) != 0) {
            return 0;
        }
    } else {
        std::vector<uint8_t> body;
        // One to three tracks; a byte of 5 gives 3. With nothing left after the script, a single
        // empty track is built.
        int tracks = at < size ? 1 + data[at++] % 3 : 1;
        if ((flags & 0x40) != 0) {
            static const uint8_t header[] = {0, 1, 0, 2, 1, 0xE0};
            add_chunk(body, "MThd", header, sizeof(header));
        }
        for (int t = 0; t < tracks; ++t) {
            size_t n = size - at;
            // Each track but the last starts with a length byte, clamped to what remains. With
            // three tracks, ten bytes left and length bytes 4 and 9, the tracks get 4, 4 and 0
            // bytes.
            if (t + 1 < tracks && at < size) {
                n = data[at++];
                if (n > size - at) {
                    n = size - at;
                }
            }
            add_chunk(body, "MTrk", data + at, n);
            at += n;
        }
        s_sound.assign({'M', 'I', 'D', 'I'});
        put_be32(s_sound, (uint32_t)body.size());
        s_sound.insert(s_sound.end(), body.begin(), body.end());
    }

    OzmelHostCallbacks cb = {};
    cb.soundAddress = sound_address;
    cb.log = no_log;
    OzmelConfig config = {};
    config.outputSampleRate = 44100;
    config.waveMixCount = 4;
    config.altTiming = flags & 1;
    OzmelEngine* e = ozmel_create(&cb, &config, make_backend((flags & 4) != 0));
    if (e == nullptr) {
        return 0;
    }
    s_engine = e;
    ozmel_start_sound(e, 0x10, 50);
    // Both ids play the same bytes, and sharing makes them compete for the same parts.
    if ((flags & 8) != 0) {
        ozmel_start_sound(e, 0x20, 60);
        ozmel_share_parts(e, 0x10, 0x20);
    }
    check_slots(e);
    // Shared by the whole script: one step may ask for 256 ticks, so fifteen could otherwise run
    // 3840.
    int ticks_left = 600;
    std::vector<uint8_t> image(OzMidi_GetSaveSize());
    bool saved = false;
    for (size_t i = 0; i < op_count; ++i) {
        const uint8_t* o = ops + i * 6;
        // The top bit of the last byte picks the sound; bit 0 of the same byte is the jump's last
        // argument.
        OzmelSoundId s = (o[5] & 0x80) != 0 ? 0x20 : 0x10;
        switch (o[0] % 12) {
        case 0: {
            int n = 1 + o[1];
            for (int k = 0; k < n && ticks_left > 0; ++k, --ticks_left) {
                ozmel_advance(e, 8000);
            }
            break;
        }
        case 1:
            // The small ranges include 0 and often hit real positions. The fourth is a multiple of
            // 4 up to 496; 130 gives 520 % 500 = 20.
            ozmel_midi_jump(e, s, o[1] % 5, o[2] % 20, o[3] % 14, (o[4] * 4) % 500, o[5] & 1);
            break;
        case 2:
            ozmel_midi_scan(e, s, o[1] % 5, o[2] % 20, o[3] % 14, (o[4] * 4) % 500);
            break;
        case 3: {
            static const int32_t params[] = {0x400, 0x500, 0x600, 0x700, 0x800, 0x900, 0xF00, 0x1100, 0x1105};
            // Normally -128 to 127; with 0xFF in o[3] it is scaled to between -9216 and 9144.
            int32_t value = (int8_t)o[2] * (o[3] == 0xFF ? 72 : 1);
            ozmel_set_param(e, s, params[o[1] % 9], value);
            break;
        }
        case 4:
            // The status always has its top bit set, so system bytes from 0xF0 up are sent too.
            ozmel_send_midi(e, s, 0x80 | o[1], o[2] & 0x7F, o[3] & 0x7F);
            break;
        case 5:
            ozmel_set_hook(e, s, o[1]);
            break;
        case 6:
            // Also the way 0x20 gets started when flag bit 3 is clear.
            ozmel_stop_sound(e, s);
            ozmel_start_sound(e, s, o[1] & 0x7F);
            break;
        case 7:
            if ((o[1] & 1) != 0) {
                ozmel_pause(e);
            } else {
                ozmel_resume(e);
            }
            break;
        case 8:
            ozmel_set_group_volume(e, o[1] & 15, o[2] & 0x7F);
            break;
        case 9:
            // Restores only an image that a successful save filled. An odd o[1] saves again; steps
            // in between may have stopped or restarted the sounds.
            if (!saved || (o[1] & 1) != 0) {
                saved = OzMidi_Save(e, image.data(), (int32_t)image.size()) > 0;
            } else {
                OzMidi_Restore(e, image.data(), (int32_t)image.size());
            }
            break;
        case 10:
            ozmel_share_parts(e, 0x10, 0x20);
            if ((o[1] & 1) != 0) {
                OzMidi_Panic(e);
            }
            break;
        default: {
            OzmelCommand c = {};
            // The opcode carries the function's address as an integer, and the marker given below
            // is one of 0, 1, 0x80 and 0x81.
            c.opcode = (uint64_t)reinterpret_cast<uintptr_t>(nested);
            c.args[0] = o[1];
            c.args[1] = o[2];
            ozmel_set_trigger(e, s, o[3] & 0x81, &c);
            break;
        }
        }
        check_slots(e);
    }
    // Whatever is left of the tick budget, then the end.
    for (int k = 0; k < 64 && ticks_left > 0; ++k, --ticks_left) {
        ozmel_advance(e, 8000);
    }
    check_slots(e);
    // The engine goes first, while s_engine and the sound copy are still valid for anything it
    // does on the way out.
    ozmel_destroy(e);
    s_engine = nullptr;
    s_copy.reset();
    return 0;
}
