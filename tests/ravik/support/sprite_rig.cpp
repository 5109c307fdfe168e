/*
 * Sets up a small scene in which sprites can be loaded, drawn and compared as rows of characters.
 * The constructor installs the recording sink, fills the screen palette, rebuilds the interface
 * remap from it, creates the resource, font and actor modules and makes `view` current. Tests then
 * load a container with open() and read pixels with screen_rows(). The destructor releases the
 * view and the actors before the modules they depend on.
 */
#include "ravik/support/sprite_rig.h"

#include "ravik/xactanim.h"
#include "ravik/xactcust.h"
#include "ravik/xactdelt.h"
#include "ravik/xactor.h"
#include "ravik/xactraw.h"
#include "ravik/xcanvas.h"
#include "ravik/xfont.h"
#include "ravik/xpal.h"
#include "ravik/xremap.h"
#include "ravik/xres.h"
#include "ravik/xstyle.h"

#include <cstring>

namespace {

// The interface colours in 6-bit components: black, then grey, red, green, blue,
// magenta and yellow at 42, 84, 126, 168, 210 and 255.
void interface_colour(int index, int16_t* r, int16_t* g, int16_t* b)
{
    *r = *g = *b = 0;
    if (index == 0)
        return;
    // Colours 1 to 36 are six hues of six levels. Index 8 gives hue 1 and level 2, so v is 84 >> 2
    // = 21, in red only.
    int hue = (index - 1) / 6, level = (index - 1) % 6 + 1;
    // The shift brings 8-bit levels into the 6-bit range: 42 becomes 10 and 255 becomes 63.
    int16_t v = int16_t((level == 6 ? 255 : 42 * level) >> 2);
    *r = (hue == 0 || hue == 1 || hue == 4 || hue == 5) ? v : 0;
    *g = (hue == 0 || hue == 2 || hue == 5) ? v : 0;
    *b = (hue == 0 || hue == 3 || hue == 4) ? v : 0;
}

} // namespace

SpriteRig::SpriteRig()
{
    // Without a picture or a sink the rig stays not ok, and the setup below is skipped.
    if (!video.ok() || !sink.install())
        return;
    RavikPalette* screen = xpal_Get_Screen_Palette();
    if (!screen)
        return;
    for (int k = 0; k < 256; k++) {
        int16_t r, g, b;
        interface_colour(k < 37 ? k : 0, &r, &g, &b);
        if (k >= 37) {
            // Far from every interface colour, distinct for the PNG.
            r = int16_t(k % 7 * 9);
            // Green in the interface colours is 0 or at least 10, so no filler entry can equal one
            // of them.
            g = 1;
            b = int16_t(63 - k % 5 * 3);
        }
        xpal_Set_Palette_Index_RGB(screen, r, g, b, int16_t(k));
    }
    xpal_Put_Screen_Palette();
    // Has to follow the palette changes, as the remap is worked out from the palette's colours.
    xremap_Remap_Interface();
    xres_Create_Resource_Module();
    xfont_Create_Font_Module();
    xactor_Create_Actor_Module();
    xactanim_Create_Anim_Actor_Module();
    xactdelt_Create_Delta_Actor_Module();
    xactcust_Create_Custom_Actor_Module();
    xactraw_Create_Raw_Actor_Module();
    clear_screen(0);
    xview_Init_View(&view);
    xview_Set_Current_View(&view);
    ok_ = true;
}

SpriteRig::~SpriteRig()
{
    // `view` is a member of the rig, so the library must let go of it before it is destroyed.
    xview_Set_Current_View(nullptr);
    xstyle_Style_Clear_Icon_Actor();
    // Actors are freed while the modules of their types still exist.
    xactor_Free_Actors(xactor_Ask_Actor_List());
    xactraw_Destroy_Raw_Actor_Module();
    xactcust_Destroy_Custom_Actor_Module();
    xactdelt_Destroy_Delta_Actor_Module();
    xactanim_Destroy_Anim_Actor_Module();
    xactor_Destroy_Actor_Module();
    xfont_Destroy_Font_Module();
    xres_Destroy_Resource_Module();
    sink.uninstall();
}

bool SpriteRig::open(const RxaBuilder& container)
{
    // The host gets the file first, since the open below looks it up by this name.
    video.host.add_file(0, "sprites.rxa", container.build());
    return xres_Open_Resource("sprites.rxa") != nullptr;
}

void SpriteRig::clear_screen(uint8_t colour)
{
    // Selects the canvas that the draw_ globals then describe; the clip is widened so that later
    // drawing is not cut.
    xcanvas_Set_Drawing_Canvas();
    xcanvas_Max_Drawing_Canvas_Clip();
    if (draw_buff_gbl)
        memset(draw_buff_gbl, colour, size_t(draw_w_gbl) * size_t(draw_h_gbl));
}

std::vector<std::string> SpriteRig::screen_rows(int x, int y, int width, int height) const
{
    // Reads the screen bitmap itself, so drawing shows up without being pushed to video.
    return ClassicDumpRows(screen_bm_gbl.pixels, screen_bm_gbl.width, x, y, width, height);
}
