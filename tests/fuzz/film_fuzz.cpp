// Loads arbitrary bytes as a FILM resource next to a palette, sounds and pictures it
// may name, and when it loads, plays it for a while with the per-frame passes, rewinds
// and repeats it, then frees it. Any read past an object's stream or a command that
// never advances shows up here. An input with an even first byte is taken as command
// streams only: a valid header and object records are put around them, so that the
// stream reader is reached at once.
#include "ravik/xactanim.h"
#include "ravik/xactcust.h"
#include "ravik/xactdelt.h"
#include "ravik/xactor.h"
#include "ravik/xfade.h"
#include "ravik/xfilm.h"
#include "ravik/xpal.h"
#include "ravik/xres.h"
#include "ravik/xsound.h"
#include "ravik/xview.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void* ignore_sound(int16_t, RavikSound*, int32_t, int32_t) { return nullptr; }

std::vector<uint8_t> framed(const uint8_t* data, size_t size)
{
    static const char* const kObjects[][2] = {{"VIEW", "v"}, {"PLTT", "p"}, {"DELT", "d"}, {"VOIC", "s"},
                                              {"ANIM", "a"}, {"CUST", "c"}, {"GMID", "m"}};
    static const int16_t kKinds[] = {2, 4, 3, 5, 3, 3, 5};
    std::vector<uint8_t> out;
    int16_t length = size > 1 ? (int16_t)(data[1] % 64) : 0;
    size_t count = size > 2 ? 1 + data[2] % 7 : 1;
    RxaPutLe16(out, 4);
    RxaPutLe16(out, (uint16_t)length);
    RxaPutLe16(out, (uint16_t)count);
    size_t at = size > 3 ? 3 : size;
    size_t share = (size - at) / count;
    for (size_t i = 0; i < count; ++i) {
        const char* type = kObjects[i][0];
        out.insert(out.end(), type, type + 4);
        uint8_t name[8] = {};
        name[0] = (uint8_t)kObjects[i][1][0];
        out.insert(out.end(), name, name + 8);
        RxaPutLe32(out, 0);
        RxaPutLe16(out, (uint16_t)kKinds[i]);
        RxaPutLe16(out, 0);
        size_t n = (i + 1 == count) ? size - at : share;
        RxaPutLe16(out, (uint16_t)n);
        out.insert(out.end(), data + at, data + at + n);
        at += n;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ClassicVideo* rig = [] {
        auto* r = new ClassicVideo();
        xres_Create_Resource_Module();
        xfade_Create_Fade_Module();
        static RavikView view;
        std::memset(&view, 0, sizeof view);
        xview_Init_View(&view);
        xview_Set_Current_View(&view);
        xactor_Create_Actor_Module();
        xactanim_Create_Anim_Actor_Module();
        xactdelt_Create_Delta_Actor_Module();
        xactcust_Create_Custom_Actor_Module();
        xsound_Open_Sound();
        xsound_Set_Sound_Action_Function(ignore_sound);
        return r;
    }();
    if (size > 4096) {
        return 0;
    }
    // The host's recorders keep every call; over millions of inputs they would grow
    // until the run runs out of memory.
    rig->host.log_lines.clear();
    rig->host.open_attempts.clear();
    rig->host.palette_calls.clear();
    rig->host.video_calls.clear();
    std::vector<uint8_t> film = (size > 0 && (data[0] & 1) == 0) ? framed(data, size)
                                                                  : std::vector<uint8_t>(data, data + size);
    rig->host.add_file(0, "fuzz.rxa",
                       RxaBuilder()
                           .add("FILM", "f", film)
                           .add("PLTT", "p", std::vector<uint8_t>{1, 2, 252, 0, 0, 0, 252, 0, 0})
                           .add("VOIC", "s", std::vector<uint8_t>{1, 2, 3})
                           .add("GMID", "m", std::vector<uint8_t>{4, 5})
                           .add("DELT", "d", DeltBuilder(0, 0, 1, 1).row(0, 0, {1, 2}).row(0, 1, {3, 4}).build())
                           .add("ANIM", "a", AnimBody({DeltBuilder(0, 0, 0, 0).row(0, 0, {5}).build()}))
                           .build());
    RavikResFile* res = xres_Open_Resource("fuzz.rxa");
    RavikRect frame;
    xrect_Set_Rect(&frame, 0, 0, 320, 200);
    RavikFilm* f = xfilm_Res_Film("f", &frame, 0, 0, 0);
    if (f != nullptr) {
        xfilm_Repeat_Film(f);
        for (int32_t n = 0; n < 48; ++n) {
            xfilm_Update_Films(n);
            xactor_Update_Actors(n);
            xfilm_User_Films(n);
            std::memset(fade_gbl, 0, sizeof(*fade_gbl));
            xfilm_emit_render_state();
        }
        xfilm_Start_Film(f);
        xfilm_Free_Films(xfilm_Ask_Film_List());
    }
    xactor_Free_Actors(xactor_Ask_Actor_List());
    xsound_Free_Sounds(xsound_Ask_Sound_List());
    xsound_Close_Sound();
    xsound_Set_Sound_Action_Function(ignore_sound);
    xpal_Free_Palettes(xpal_Ask_Palette_List());
    xres_Close_Resource(res);
    rig->host.remove_file(0, "fuzz.rxa");
    return 0;
}
