// The FluidSynth back end's memory SoundFont names and reader. The input is a loader
// name (up to the first 0 byte), tried as it is and with the address of a live back
// end's descriptor put after "mem:"; the rest is the SoundFont memory, read by a
// script of seeks and reads made from its own last bytes.
#include "ozmel/ozmel_backend.h"
#include "ozmel/ozmel_fluidsynth.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t name_len = zero != nullptr ? (size_t)(zero - data) : size;
    const std::string name(reinterpret_cast<const char*>(data), name_len);
    void* r = ozmel_fluidsynth_sfmem_open(name.c_str());
    ozmel_fluidsynth_sfmem_close(r);  // the name is refused unless it is a live back end's

    const size_t rest = zero != nullptr ? size - name_len - 1 : 0;
    if (rest == 0) return 0;
    std::vector<uint8_t> memory(zero + 1, zero + 1 + rest);
    OzmelFluidsynthDesc desc = {nullptr, memory.data(), memory.size(), 0};
    OzmelMidiBackend* b = ozmel_fluidsynth_backend_create(&desc);
    if (b == nullptr) return 0;
    char good[40];
    if (ozmel_fluidsynth_memory_name(b, good, sizeof(good))) {
        // The fuzzed name with the real address in place of its first hex digits.
        std::string mixed = std::string(good) + name;
        ozmel_fluidsynth_sfmem_close(ozmel_fluidsynth_sfmem_open(mixed.c_str()));
        void* reader = ozmel_fluidsynth_sfmem_open(good);
        if (reader == nullptr) abort();
        uint8_t buffer[256];
        const size_t steps = rest < 64 ? rest : 64;
        for (size_t i = 0; i < steps; ++i) {
            const uint8_t op = memory[memory.size() - 1 - i];
            const long long amount = (long long)(int8_t)memory[i] * (op >> 3);
            switch (op & 7) {
            case 0:
            case 1:
            case 2: ozmel_fluidsynth_sfmem_seek(reader, amount, op & 3); break;
            case 3: ozmel_fluidsynth_sfmem_seek(reader, amount, 3 + (op >> 3)); break;
            default: {
                const long long count = amount < 0 ? amount : amount % (long long)sizeof(buffer);
                const long long before = ozmel_fluidsynth_sfmem_tell(reader);
                const int ok = ozmel_fluidsynth_sfmem_read(buffer, count, reader);
                const long long after = ozmel_fluidsynth_sfmem_tell(reader);
                if ((ok == 0) != (after == before + count) || after < 0 || after > (long long)memory.size()) abort();
                if (ok == 0 && count > 0 && std::memcmp(buffer, memory.data() + before, (size_t)count) != 0) abort();
                break;
            }
            }
        }
        ozmel_fluidsynth_sfmem_close(reader);
    }
    b->release(b);
    return 0;
}
