// Decodes arbitrary bytes as a PLTT resource and, when they decode, pushes the palette
// to video and walks every entry, so that any read past the decoded data shows up.
#include "ravik/xpal.h"
#include "ravik/support/fake_host.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeHost* host = [] {
        auto* h = new FakeHost();
        h->install();
        xpal_Create_Palette_Module();
        return h;
    }();
    host->palette_calls.clear();
    RavikPalette* p = xpal_Decode_Palette(data, uint32_t(size));
    if (!p)
        return 0;
    int16_t r, g, b;
    for (int32_t k = p->first; k <= p->last; k++)
        xpal_Get_Palette_Index_RGB(p, &r, &g, &b, int16_t(k));
    xpal_Set_Video_Palette(p, p->first, p->count, p->first);
    xpal_Set_Screen_Palette(p);
    xpal_Free_Palette(p);
    return 0;
}
