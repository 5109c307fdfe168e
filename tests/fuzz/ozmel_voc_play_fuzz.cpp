// Plays arbitrary Creative Voice data through wave tracks: the first bytes pick the
// mix count, the loop mode, a playback rate and the pan, the rest is the sound, which
// must pass the length check first. The host hands out an exact-size copy of the bytes,
// so any read outside them is caught. Markers run commands that stop, restart or pause
// the sound while its blocks are walked; every tick's frame is pulled to the output.
#include "ozmel/oz_files.h"
#include "ozmel/ozmel.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<std::vector<uint8_t>> s_copy;
OzmelEngine* s_engine = nullptr;
uint8_t s_action = 0;

const void* sound_address(OzmelSoundId id)
{
    return (id == 0x10 || id == 0x20) && s_copy != nullptr ? s_copy->data() : nullptr;
}

void no_log(void*, int, const char*) {}

int64_t at_marker(int64_t marker, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                  uint64_t, uint64_t)
{
    OzmelEngine* e = s_engine;
    switch ((s_action + marker) & 3) {
    case 0:
        ozmel_stop_sound(e, 0x10);
        ozmel_start_wave(e, 0x10, 30, (int)(marker & 1));
        break;
    case 1:
        ozmel_start_sound(e, 0x20, 40);
        break;
    case 2:
        ozmel_set_param(e, 0x10, OZMEL_PARAM_RATE, (int32_t)(marker * 97));
        break;
    default:
        break;
    }
    OzmelCommand again = {};
    again.opcode = (uint64_t)(uintptr_t)&at_marker;
    ozmel_set_trigger(e, 0x10, 0, &again);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 16384) {
        return 0;
    }
    const uint8_t flags = data[0];
    const uint8_t rate_byte = data[1];
    const uint8_t pan = data[2] & 0x7F;
    s_action = data[3];
    s_copy = std::make_unique<std::vector<uint8_t>>(data + 4, data + size);
    if (OzFiles_CheckSoundBytes(s_copy->data(), s_copy->size()) != 0) {
        s_copy.reset();
        return 0;
    }

    OzmelHostCallbacks cb = {};
    cb.soundAddress = sound_address;
    cb.log = no_log;
    OzmelConfig config = {};
    config.outputSampleRate = 44100;
    config.wave22k = (flags >> 4) & 1;
    config.waveMixCount = 1 + (flags & 3);
    config.sb16Filter = (flags >> 5) & 1;
    OzmelEngine* e = ozmel_create(&cb, &config, nullptr);
    if (e == nullptr) {
        s_copy.reset();
        return 0;
    }
    s_engine = e;
    static const int modes[] = {0, 1, 3, 0};
    OzmelCommand trigger = {};
    trigger.opcode = (uint64_t)(uintptr_t)&at_marker;
    ozmel_set_trigger(e, 0x10, 0, &trigger);
    ozmel_start_wave(e, 0x10, 50, modes[(flags >> 2) & 3]);
    ozmel_set_param(e, 0x10, OZMEL_PARAM_PAN, pan);
    if ((flags & 0x40) != 0) {
        ozmel_set_param(e, 0x10, OZMEL_PARAM_RATE, (int32_t)rate_byte * 400);
    }
    int16_t pcm[2 * 1024];
    for (int tick = 0; tick < 250; ++tick) {
        ozmel_advance(e, 8000);
        ozmel_mix_s16(e, pcm, 1024);
        if ((flags & 0x80) != 0 && tick == 120) {
            ozmel_pause(e);
            ozmel_advance(e, 8000);
            ozmel_resume(e);
        }
    }
    ozmel_destroy(e);
    s_engine = nullptr;
    s_copy.reset();
    return 0;
}
