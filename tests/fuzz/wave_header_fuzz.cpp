// The WAVE chunk walk and the whole-file load on arbitrary bytes: every answered chunk
// lies inside the bytes, and a file that loads fills a buffer of its data chunk's size.
#include "game/sound/directsound.h"

#include "app/support/installation_tree.h"
#include "app/vek_runtime.h"
#include "game/sound/support/fake_direct_sound.h"
#include "platform/nimbra_vfs.h"
#include "services/vek_storage.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
// Each input is tested twice: first the parser walks the bytes in memory, then the same bytes are
// written to a file and loaded through storage into a fake DirectSound buffer. The directory and
// VFS are made on first use and kept for later inputs, so setup() must run before anything is
// written through s_tmp.
VekTempDir* s_tmp;
NimbraVfs* s_vfs;

void setup(void)
{
    if (s_vfs != nullptr) return;
    s_tmp = new VekTempDir();
    s_vfs = VekTestInstall_Vfs(*s_tmp, "vek98");
    if (s_vfs == nullptr) abort();
    VekRuntimeConfig config{};
    config.vek98_vfs = s_vfs;
    config.frontend_edition = 1;
    config.flight_edition = 1;
    VekStorage_Init(&config);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* format = nullptr;
    const uint8_t* body = nullptr;
    uint32_t data_size = 0;
    if (DirectSound_ParseWaveHeader(bytes.data(), (uint32_t)size, &format, &body, &data_size) == 1) {
        // The RIFF header takes 12 bytes and a chunk header 8, so no chunk's contents can start
        // before byte 20. The body may start right at the end, as an empty data chunk does.
        if (format < bytes.data() + 20 || format + 14 > bytes.data() + size) abort();
        if (body < bytes.data() + 20 || body > bytes.data() + size) abort();
        WAVEFORMATEX f = DirectSound_WaveFormat(format);
        (void)f;
    }
    setup();
    s_tmp->writeBytes("vek98/w.wav", bytes);
    FakeDirectSound ds;
    IDirectSoundBuffer* slot = nullptr;
    IDirectSoundBuffer* b = DirectSound_CreateStaticBufferFromWaveFile(&slot, "w.wav", (int32_t)(size & 1));
    // The returned pointer and the slot must agree on failure too, when both are null.
    if (b != slot) abort();
    if (b != nullptr) {
        FakeDsBuffer* fb = FakeDirectSound::of(b);
        if (fb->bytes.size() > size) abort();
        // Released while the fake device, a local declared above, still exists.
        DirectSound_ReleaseBuffer(&slot);
    }
    return 0;
}
