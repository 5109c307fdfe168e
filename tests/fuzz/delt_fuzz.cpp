// Draws arbitrary bytes as a delta image with every drawer (plain, clipped, mirrored,
// one-colour, scaled), through the actor-level draw calls and as an expanded raw
// image, into a small raster of exactly its own size, so that any read past the image
// or write past the raster shows up.
#include "ravik/xactdelt.h"
#include "ravik/xactraw.h"
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xcolor.h"
#include "ravik/xdelta.h"
#include "ravik/xflip.h"
#include "ravik/xscale.h"
#include "ravik/support/fake_host.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeHost* host = [] {
        auto* h = new FakeHost();
        h->install();
        return h;
    }();
    (void)host;
    // Four bytes of placement, then the image (header and rows).
    if (size < 4 + XDELTA_HEADER_SIZE)
        return 0;
    int16_t x = int16_t(int8_t(data[0])), y = int16_t(int8_t(data[1]));
    int16_t scale = int16_t(1 + data[2] * 4);
    uint8_t flags = data[3];
    // The image in its own heap block, so reading past it is caught.
    std::vector<uint8_t> image(data + 4, data + size);
    RavikDeltaHeader header;
    if (!xdelta_Read_Header(image.data(), uint32_t(image.size()), &header))
        return 0;
    const uint8_t* rows = image.data() + XDELTA_HEADER_SIZE;
    uint32_t rows_size = uint32_t(image.size() - XDELTA_HEADER_SIZE);

    RavikBitmap bm;
    xbm_Init_Bitmap(&bm);
    if (!xbm_Alloc_Bitmap(&bm, 37, 23))
        return 0;
    memset(bm.pixels, 0, 37 * 23);
    xcanvas_Set_Drawing_Canvas_Bitmap(&bm);
    RavikRect clip;
    xrect_Set_Rect(&clip, int16_t(flags & 7), int16_t((flags >> 3) & 7), 30, 20);
    xcanvas_Set_Drawing_Canvas_Clip(&clip);

    xdelta_Delta_Image(x, y, rows, rows_size);
    xdelta_Delta_Clip(x, y, rows, rows_size);
    xflip_Delta_Flip(rows, rows_size, x, y, header.x2, header.y2, flags & 1, flags & 2);
    xflip_Delta_Clip_Flip(rows, rows_size, x, y, header.x2, header.y2, flags & 1, flags & 2, clip.left, clip.top,
                          int16_t(clip.right - 1), int16_t(clip.bottom - 1));
    xcolor_Delta_Color_Image(rows, rows_size, x, y, flags);
    xcolor_Delta_Color_Clip(rows, rows_size, x, y, -50, -50, 100, 100, flags);
    xscale_Scale_Delta_Clip(rows, rows_size, x, y, int16_t(header.x2 - header.x1 + 1),
                            int16_t(header.y2 - header.y1 + 1), header.x1, header.y1, scale, int16_t(scale + 3),
                            clip.left, clip.top, int16_t(clip.right - 1), int16_t(clip.bottom - 1));

    // The same image as a handle, through the calls the actor types use.
    RavikHandle handle = xmemhdl_Data_To_Handle(image.data(), uint32_t(image.size()));
    RavikActor* actor = xactdelt_Alloc_Delta_Actor(handle, &clip, x, y, 0);
    if (actor) {
        xactdelt_Draw_Clipped_Delta(handle, x, y, 0);
        xactdelt_Draw_Color_Clipped_Delta(handle, x, flags, y, 0);
        xactor_Set_Actor_Flip(actor, flags & 1, flags & 2);
        xactdelt_Draw_Flipped_Clipped_Delta(actor, handle, x, y, 0);
        xactor_Set_Actor_Scale(actor, scale, int16_t(scale + 3));
        xactdelt_Draw_Scaled_Clipped_Delta(actor, handle, x, y, 0);
        xactor_Free_Actor_From_System(actor);
        xactor_Free_Actor(actor);
    }
    RavikHandle raw = xactraw_Uncompress_Delta_Data(handle);
    xactraw_Draw_Clipped_Raw(raw, x, y, 0);
    xmemhdl_Free_Handle(raw);

    xcanvas_Set_Drawing_Canvas_Bitmap(nullptr);
    xbm_Free_Bitmap(&bm);
    return 0;
}
