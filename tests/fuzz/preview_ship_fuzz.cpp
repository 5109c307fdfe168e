// Arbitrary bytes as a "SHIP" craft shape: loaded into the craft preview of each room
// and every preview slot drawn once.
#include "game/frontend/bpflight.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/vek_frontend_globals.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/xactor.h"
#include "ravik/xrect.h"

#include <cstdint>
#include <vector>

namespace {

// A slot without an actor is skipped, which lets the caller pass both slots even when it loaded
// one craft. The rectangle is the actor's own bounds, given for both rectangle arguments.
void draw(RavikActor* a)
{
    if (!a) return;
    RavikRect r;
    xrect_Set_Rect(&r, a->x, a->y, a->x + a->width, a->y + a->height);
    bpflight_draw_Engine(a, &r, &r, a->x, a->y, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once and kept for the whole process; later inputs only replace its two resource files.
    static FilmRig* rig = new FilmRig();
    if (!rig->ok()) return 0;
    frontResolution = 19;
    rig->rig.host().log_lines.clear();
    rig->data("resource/species.rxa", RxaBuilder().add("SHIP", "FUZZ", std::vector<uint8_t>(data, data + size)).build());
    // Six header bytes and two identical runs of 18 words make 78 bytes, stored under both names
    // so that only the craft shape varies between inputs.
    std::vector<uint8_t> matrix = {2, 0, 0, 0, 1, 0};
    for (int f = 0; f < 2; f++)
        for (int16_t w : {0, 0, 0, 0, 0x4000, 0, 32767, 0, 0, 0, 32767, 0, 0, 0, 32767, 0, 600, 0})
            RxaPutLe16(matrix, (uint16_t)w);
    rig->data("resource/matrix.rxa", RxaBuilder().add("MTRX", "trnfly1", matrix).add("MTRX", "cmbtfly1", matrix).build());
    // Type 1 gets its own scene and a second craft. The engine is closed before the next type
    // opens, and drawing comes before that close because the actors are taken from its state.
    for (int16_t type = 1; type <= 3; type++) {
        rig->scene(type == 1 ? 121 : 130);
        bpflight_Open_Flight_Engine(type);
        bpflight_Load_Flight_Craft("species.rxa", "fuzz", 0);
        if (type == 1) bpflight_Load_Flight_Craft("species.rxa", "fuzz", 1);
        const VekBlueprintFlightEngine* e = bpflight_State();
        draw(e->engine);
        draw(e->second);
        bpflight_Close_Flight_Engine();
    }
    return 0;
}
