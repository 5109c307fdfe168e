// Reads arbitrary bytes as a species archive through the species loader, or as a
// classic shape through the craft figures. The first byte chooses: bit 0 the shape
// path; otherwise bits 1-3 mark which of four species (entries 0-3) are needed and as
// what (the second byte's pairs of bits: shape, sprite, raw). A corrupt input must end
// in a fatal exit, never an overrun.
#include "game/flight/fediskio.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/fediskio_species.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "ravik/xmem.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FlightStorageFake storage;
    static FatalCapture fatal;
    if (size < 2) return 0;
    uint8_t mode = data[0];
    uint8_t forms = data[1];
    std::vector<uint8_t> rest(data + 2, data + size);

    memset(species_table, 0, sizeof species_table);
    for (VekSpecies& s : species_table) s.spec = VEK_SPEC_NONE;
    memset(spec_data, 0, sizeof spec_data);
    screenXRes = 320;
    screenYRes = 200;
    bytesPerPixel = 1;
    log2handle = xmemhdl_Alloc_Handle(64000, 0);
    loadbuffer = static_cast<uint8_t*>(xmemhdl_Lock_Handle(log2handle));

    if (mode & 1) {
        fatal.run([&] { fediskio_fillinspec(rest.data(), (uint32_t)rest.size(), 3, 40); });
        xmem_Close_Memory();
        return 0;
    }
    storage.put(1, "RES320/SPECIES.rxa", rest);
    storage.put(1, "RES320/SPECIES2.rxa", std::vector<uint8_t>(16, 0));
    storage.put(1, "RES320/SPECIES3.rxa", std::vector<uint8_t>(16, 0));
    for (int i = 0; i < 4; ++i) {
        if (!(mode & (2 << i))) continue;
        VekSpecies& s = species_table[10 + i];
        s.source_flags = 2;
        s.entry = (uint8_t)i;
        s.spec = (uint8_t)i;
        uint8_t form = (forms >> (2 * i)) & 3;
        s.load_flags = (uint8_t)(0x10 | (form == 1 ? 1 : form == 2 ? 2 : 0));
    }
    fatal.run([] { fediskio_loadspecies(); });
    for (VekSpecies& s : species_table) s.shape_handle = 0;
    log2handle = 0;
    loadbuffer = nullptr;
    xmem_Close_Memory();
    return 0;
}
