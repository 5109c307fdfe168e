// A DirectSound device for tests: its buffers are memory whose play position the test
// sets, whose Lock returns two regions when the range wraps (or, when asked, splits
// any lock at a given length), and which record their method calls.
#pragma once

#include "dx/nimbra_win32_audio.h"

#include <cstdint>
#include <string>
#include <vector>

struct FakeDsBuffer {
    IDirectSoundBuffer head;
    std::vector<uint8_t> bytes;
    DSBUFFERDESC desc;
    WAVEFORMATEX format;
    uint32_t play = 0;
    bool playing = false;
    uint32_t play_flags = 0;
    int32_t volume = 0;
    bool released = false;
    bool fail_lock = false;
    uint32_t split_at = 0;  // non-zero: every lock's first region is at most this long
    std::vector<std::string> calls;  // "Play 1", "Stop", "SetCurrentPosition 5", ...
};

class FakeDirectSound {
public:
    FakeDirectSound();   // installs itself as `direct_sound`
    ~FakeDirectSound();  // removes it and frees every buffer

    IDirectSound head;
    std::vector<FakeDsBuffer*> buffers;  // every buffer made, released ones included
    bool fail_create = false;

    FakeDsBuffer* last() const { return buffers.empty() ? nullptr : buffers.back(); }
    static FakeDsBuffer* of(IDirectSoundBuffer* buffer);
};
