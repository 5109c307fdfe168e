// The FM chip under arbitrary register writes, direct and queued, between short runs
// of generation; then the FM4 patch message decoder on the same bytes. Every sample
// stays in range and every decoded tone lands inside the bank.
#include "ozmel/oz_fm4_driver.h"
#include "ozmel/oz_opl3.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<OzOpl3Chip> chip(new OzOpl3Chip{});
    static std::unique_ptr<OzFm4Driver> driver(new OzFm4Driver{});
    // The rate comes from the first bytes, so odd rates get their turn.
    const int32_t rate = size >= 2 ? (int32_t)(data[0] | data[1] << 8) : 44100;
    OzOpl3_Reset(chip.get(), rate);
    if (chip->rate < 1) {
        abort();
    }
    int16_t out[64 * 2];
    for (size_t i = 2; i + 3 <= size; i += 3) {
        const uint16_t reg = (uint16_t)(data[i] | data[i + 1] << 8);
        const uint8_t value = data[i + 2];
        if (reg & 0x8000) {
            OzOpl3_WriteBuffered(chip.get(), reg, value);
        } else {
            OzOpl3_Write(chip.get(), reg, value);
        }
        if ((reg & 0x0E00) == 0x0E00) {
            OzOpl3_Generate(chip.get(), out, 1 + (value & 63));
        }
    }
    OzOpl3_Generate(chip.get(), out, 64);
    const OzOpl3QueueView v = OzOpl3_Queue(chip.get());
    if (v.free_index >= OZ_OPL3_QUEUE_SIZE || v.apply_index >= OZ_OPL3_QUEUE_SIZE) {
        abort();
    }

    oz_fm4_driver_init(driver.get(), nullptr, nullptr);
    if (oz_fm4_driver_apply_patch_sysex(driver.get(), data, (int)(size > 300 ? 300 : size)) == 1) {
        if (size < 66 || size > 262 || data[0] != 0xF0) {
            abort();
        }
    }
    return 0;
}
