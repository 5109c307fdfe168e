// Arbitrary bytes as the current mission's file through the briefing player's loader,
// then the page played, sought, re-sought and stepped by sections while the flat map is
// drawn every tick. Any read past a slot, a record or the command words, a step that
// passes the end of the page or a loop that never ends shows up here. An input with an
// even first byte is taken as the page alone: a valid file with two flight groups on the
// map and short texts is put around it, so that the commands are reached at once.
#include "game/frontend/campaign.h"
#include "game/frontend/player.h"
#include "ravik/support/classic_video.h"
#include "ravik/xcanvas.h"
#include "ravik/xrect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void no_play(uint8_t, int16_t) {}
void no_fade(uint8_t, int16_t, int16_t) {}
const PlayerSoundOps kQuiet = {no_play, no_fade};

void put16(std::vector<uint8_t>& out, int v)
{
    out.push_back((uint8_t)(v & 0xFF));
    out.push_back((uint8_t)((v >> 8) & 0xFF));
}

std::vector<uint8_t> framed(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    put16(out, -1);
    put16(out, 2);
    put16(out, 0);
    put16(out, 0);
    out.resize(out.size() + 450, 0);
    for (int g = 0; g < 2; g++) {
        std::vector<uint8_t> group(292, 0);
        group[50] = (uint8_t)(5 + g);  // craft type
        group[55] = (uint8_t)g;        // side
        group[168 + 28] = (uint8_t)(g * 40);   // briefing point x
        group[198 + 28] = (uint8_t)(g * 20);   // briefing point y
        group[258 + 28] = 1;                    // enabled
        out.insert(out.end(), group.begin(), group.end());
    }
    std::vector<uint8_t> page(810, 0);
    for (size_t i = 1; i < size && i - 1 < page.size(); i++) page[i - 1] = data[i];
    out.insert(out.end(), page.begin(), page.end());
    for (int t = 0; t < 84; t++) {
        put16(out, t % 3);
        for (int k = 0; k < t % 3; k++) out.push_back((uint8_t)('[' + k));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ClassicVideo* rig = [] {
        auto* r = new ClassicVideo();
        player_Set_Sound_Ops(&kQuiet);
        shipext_Set_Mission_Name("fz");
        return r;
    }();
    if (size > 32768) return 0;
    rig->host.log_lines.clear();
    rig->host.open_attempts.clear();
    rig->host.video_calls.clear();
    std::vector<uint8_t> file =
        (size > 0 && (data[0] & 1) == 0) ? framed(data, size) : std::vector<uint8_t>(data, data + size);
    rig->host.add_file(1, "mission/fz.vek", file);

    player_Init_Display_Map();
    (void)player_Load_Display_Map();
    player_Rewind_Page();
    RavikRect area, clip;
    xrect_Set_Rect(&area, 14, 20, 306, 167);
    xcanvas_Get_Drawing_Canvas_Bounds(&clip);
    uint8_t pick = size > 0 ? data[size - 1] : 0;
    for (int tick = 0; tick < 40; tick++) {
        player_Move_Display_Map();
        player_Step_Display_Map();
        if (tick % 9 == 4) player_Seek_Page_Section();
        if (tick % 13 == 6) (void)player_Seek_Page((int16_t)(pick * 37), (int16_t)(tick & 1));
        if (tick % 17 == 8) (void)player_Reseek_Page();
        (void)player_Draw_Display_Map(&area, &clip);
        (void)player_Find_Ship_On_Screen(&area, (int16_t)(tick * 7), (int16_t)(tick * 3));
    }
    player_Free_Display_Map();
    return 0;
}
