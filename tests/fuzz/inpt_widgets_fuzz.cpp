// Builds the trees of arbitrary bytes taken as an INPT resource with every widget type
// registered (push and small buttons, check boxes, sliders, text fields, captions and
// frames), puts them in the system input list and runs them as a room would: drawn in
// full, then a few frames of pointer presses, drags, releases and keys taken from the
// input, each with its user pass and a draw, then freed. Headers and extensions from
// the file decide frames, ranges, filters and captions, so any read or write past a
// node, a caption, a text block or the screen, and any arithmetic overflow, shows up.
#include "ravik/xbtnchk.h"
#include "ravik/xbtnpush.h"
#include "ravik/xbtnsldr.h"
#include "ravik/xbtnstr.h"
#include "ravik/xbtntext.h"
#include "ravik/xfont.h"
#include "ravik/xinpcall.h"
#include "ravik/xinput.h"
#include "ravik/xres.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/input_frames.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

// Every node built; the tree's earlier top-level nodes are only reachable from here.
static std::vector<RavikInput*> s_built;

static RavikInput* collect(RavikInput* input, const RavikInputHeader* header, const char* text)
{
    (void)header;
    (void)text;
    if (input)
        s_built.push_back(input);
    return nullptr;
}

static void mark_children(RavikInput* list, std::set<RavikInput*>* out)
{
    for (; list; list = list->next) {
        out->insert(list);
        mark_children(list->child, out);
    }
}

static ClassicVideo* setup()
{
    ClassicVideoOptions o;
    o.canvas_width = 64;
    o.canvas_height = 48;
    auto* rig = new ClassicVideo(o);
    if (!rig->ok())
        __builtin_trap();
    xres_Create_Resource_Module();
    FontBuilder font(' ', 8, 5);
    for (int c = ' '; c < 127; c++)
        font.glyph(uint8_t(c % 7 + 1), {"#.#.", ".#.#", "####", "#..#", ".##."});
    rig->host.add_file(0, "fonts.rxa", RxaBuilder().add("FONT", "f", font.build()).build());
    if (!xres_Open_Resource("fonts.rxa"))
        __builtin_trap();
    xfont_Create_Font_Module();
    xfont_Res_Font("f", 0);
    xfont_Res_Font("f", 1);
    xfont_Enable_FontID_Shadow(1);
    if (!xinput_Create_Input_Module() || !xbtnpush_Create_Button_Module() ||
        !xbtnchk_Create_Check_Button_Module() || !xbtnsldr_Create_Slider_Button_Module() ||
        !xbtnstr_Create_String_Button_Module() || !xbtntext_Create_Text_Button_Module())
        __builtin_trap();
    InputTestGreyPalette();
    return rig;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ClassicVideo* rig = setup();
    // Refusals are logged; keep the recorders from growing over the run.
    rig->host.log_lines.clear();
    if (size < 8 || size > 0x10000)
        return 0;
    RavikHandle handle = xmemhdl_Data_To_Handle(data, uint32_t(size));
    if (!handle)
        return 0;
    for (int16_t tree = 0; tree < 2; tree++) {
        s_built.clear();
        if (!xinput_Generate_Callback_Input_Handle(handle, tree, collect))
            continue;
        std::set<RavikInput*> below;
        for (RavikInput* n : s_built)
            mark_children(n->child, &below);
        for (RavikInput* n : s_built)
            if (!below.count(n))
                xinput_Add_Input_To_System(n);
        xinput_Draw_System_Inputs(1);
        // Eight frames of input from the resource's own bytes: pointer, buttons, key.
        for (size_t f = 0; f < 8; f++) {
            const uint8_t* p = data + (f * 5) % (size - 4);
            int16_t x = int16_t(p[0] % 80) - 8, y = int16_t(p[1] % 64) - 8;
            int16_t down = int16_t(p[2] & 3), released = int16_t((p[2] >> 2) & 3);
            uint16_t key = (p[3] & 0x80) ? uint16_t(p[4]) : (p[3] & 0x40) ? uint16_t(0x5300) : uint16_t(0);
            InputFrameSet(x, y, down, released, key);
            xinput_Update_System_Inputs();
            xinput_User_System_Inputs(int32_t(f));
            xinput_Draw_System_Inputs(int16_t(f & 1));
        }
        xinput_Free_Input_Lists();
        xinpcall_Clear_Active_Input();
        InputFrameReset();
    }
    xmemhdl_Free_Handle(handle);
    return 0;
}
