// Loads arbitrary bytes as a FONT, a TEXT and an ANIM resource of one container and uses
// what loaded: text measured and drawn (directly and through the clipped scratch path)
// into a raster of exactly its own size, every paragraph and line counted, copied,
// measured and drawn, every animation frame stepped and drawn. A read past a resource
// or a write past the raster shows up; a refused resource must leave nothing behind.
#include "ravik/xactanim.h"
#include "ravik/xactor.h"
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xfont.h"
#include "ravik/xparagrp.h"
#include "ravik/xres.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/rxa_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeHost* host = [] {
        auto* h = new FakeHost();
        h->install();
        xres_Create_Resource_Module();
        xfont_Create_Font_Module();
        xactor_Create_Actor_Module();
        xactanim_Create_Anim_Actor_Module();
        return h;
    }();
    if (size == 0 || size > 0x8000)
        return 0;
    std::vector<uint8_t> body(data, data + size);
    host->add_file(0, "fuzz.rxa",
                   RxaBuilder().add("FONT", "f", body).add("TEXT", "t", body).add("ANIM", "a", body).build());
    RavikResFile* res = xres_Open_Resource("fuzz.rxa");
    if (!res)
        return 0;

    RavikBitmap bm;
    xbm_Init_Bitmap(&bm);
    if (!xbm_Alloc_Bitmap(&bm, 41, 19)) {
        xres_Close_Resource(res);
        return 0;
    }
    std::memset(bm.pixels, 0, 41 * 19);
    xcanvas_Set_Drawing_Canvas_Bitmap(&bm);
    RavikRect clip;
    xrect_Set_Rect(&clip, 3, 2, 30, 15);
    xcanvas_Set_Drawing_Canvas_Clip(&clip);

    // The text drawn comes from the input too: its first bytes, as characters.
    std::string text(reinterpret_cast<const char*>(data), size < 24 ? size : 24);
    text = text.c_str();
    if (xfont_Res_Font("f", 0)) {
        xfont_Set_Font(0);
        xfont_Set_Font_Color(7);
        for (int shadow = 0; shadow < 2; shadow++) {
            if (shadow)
                xfont_Enable_FontID_Shadow(0);
            xfont_Get_String_Width(text.c_str());
            for (int16_t x : {-20, 0, 5, 28}) {
                xfont_Set_Font_Pos(x, int16_t(x / 4));
                xfont_Draw_Clipped_Text(text.c_str());
                xfont_Set_Font_Pos(x, 1);
                xfont_Draw_Text(text.c_str());
            }
        }
    } else if (xfont_Get_Font_Record(0) != nullptr) {
        __builtin_trap();  // a refused font leaves its slot empty
    }

    RavikHandle paragraphs = xparagrp_Res_Paragraph(res, "t");
    if (paragraphs) {
        uint16_t count = xparagrp_Count_Paragraphs(paragraphs);
        for (uint16_t k = 0; k < count && k < 64; k++) {
            int16_t lines = xparagrp_Count_Paragraph_Strings(paragraphs, k);
            char line[32];
            for (int16_t n = 0; n <= lines && n < 64; n++)
                xparagrp_Get_Paragraph_String(paragraphs, line, k, uint16_t(n), sizeof line);
            int16_t w = 0, h = 0;
            xparagrp_Get_Paragraph_Size(paragraphs, 0, k, &w, &h);
            xparagrp_Draw_Paragraph(paragraphs, &clip, 1, -4, 0, 9, k);
        }
        xparagrp_Free_Paragraph(paragraphs);
    }

    RavikActor* anim = xactanim_Res_Anim_Actor("a", &clip, 2, 2, 0);
    if (anim) {
        xactor_Start_Actor(anim);
        xactor_Set_Actor_State_Speed(anim, 1, 0);
        for (int16_t step = 0; step <= anim->frame_count && step < 64; step++) {
            xactor_Update_Actors(step + 1);
            xactor_Draw_Actors(1);
            xactanim_Draw_Anim_Actor(anim, &clip, &clip, int16_t(step - 8), 3, 1);
        }
        xactor_Free_Actor_From_System(anim);
        xactor_Free_Actor(anim);
    } else if (xactor_Ask_Actor_List() != nullptr) {
        __builtin_trap();  // a refused animation leaves no actor behind
    }

    xfont_Free_Font_From_System(0);
    xcanvas_Set_Drawing_Canvas_Bitmap(nullptr);
    xbm_Free_Bitmap(&bm);
    xres_Close_Resource(res);
    return 0;
}
