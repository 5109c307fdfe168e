// The instrument-bank dialect on arbitrary bytes: the container validation, then the
// bytes as one system-exclusive message of a playing "GMD ", "ADL " or "ROL " sound
// (handed to the handler directly and played from a track) on a back end with the
// dialect's slots.
#include "ozmel/oz_dorvik.h"

#include "ozmel/oz_engine.h"
#include "ozmel/support/fake_host.h"
#include "ozmel/support/midi_builder.h"
#include "ozmel/support/recording_backend.h"

#include <cstdint>
#include <vector>

namespace {
int64_t sound_size(OzmelSoundId sound)
{
    auto& sounds = OzFakeHost::current()->sounds;
    auto it = sounds.find(sound);
    return it == sounds.end() ? 0 : (int64_t)it->second.size();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    (void)ozmel_dorvik_validate_sound(bytes.data(), (int64_t)size);
    if (size < 2 || size > 4096) {
        return 0;
    }
    static const char* const kinds[] = {"GMD ", "ADL ", "ROL "};
    const char* kind = kinds[data[0] % 3];
    std::vector<uint8_t> message(data + 1, data + size);
    TrackBuilder track;
    track.delta(0).note_on(data[0] & 15, 60, 100).delta(1).sysex(message).delta(480).sysex(message).delta(100000).end();
    OzFakeHost host;
    host.add_sound(0x20, ChunkContainerBuilder().chunk("MDhd", {0, 0, 0, 0}).track(track).build(kind));
    host.add_sound(0x21, ChunkContainerBuilder().chunk("MDhd", {0}).track(track).build("ROL "));
    OzBackendJournal journal;
    OzmelHostCallbacks cb = host.callbacks();
    cb.soundSize = sound_size;
    OzmelConfig config = host.config();
    config.altTiming = 1;
    OzmelEngine* e = ozmel_create(&cb, &config, OzRecordingBackend_CreateDialect(&journal));
    if (e == nullptr) {
        return 0;
    }
    ozmel_start_sound(e, 0x21, 40);
    if (ozmel_start_sound(e, 0x20, 50) == 0) {
        ozmel_set_hook(e, 0x20, data[0]);
        OzmelPlayer* p = OzPlayers_GetSoundPlayer(e, 0x20);
        if (p != nullptr) {
            OzDorvik_SysEx(e, p->seq, message.data(), (uint32_t)message.size());
        }
        for (int i = 0; i < 120; ++i) {
            ozmel_advance(e, 8000);
        }
        ozmel_midi_scan(e, 0x20, 1, 1, 2, 0);
    }
    ozmel_destroy(e);
    return 0;
}
