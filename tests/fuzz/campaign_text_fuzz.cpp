// Arbitrary strings as galaxy rectangles and preview positions, read from a battle's
// and a craft's paragraph group, and arbitrary bytes as the chosen mission's file for
// the mission craft search. A rectangle is four numbers or empty; a position is three
// numbers or (0, 0, 30); the search leaves a craft slot of the table and a launch flag
// of 0 or 1.
#include "game/frontend/campaign.h"
#include "game/frontend/pilot.h"
#include "game/frontend/ships.h"
#include "game/frontend/support/campaign_fixture.h"
#include "game/frontend/support/frontend_storage.h"
#include "services/vek_storage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

VekFrontendStorage& storage(void)
{
    static VekFrontendStorage s;
    return s;
}

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "campaign text: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VekFrontendStorage& s = storage();
    if (!s.ok() || size < 1) return 0;
    VekTestCampaign_Reset();
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.substr(0, text.find('\0'));

    if (data[0] & 1) {
        std::vector<uint8_t> bytes(data + 1, data + size);
        s.put(VEK_STORAGE_FLIGHT, "mission/fuzz.vek", bytes);
        shipext_Set_Mission_Name("fuzz");
        shipext_Find_Mission_Ship();
        require(mission_launch == 0 || mission_launch == 1, "launch flag");
        require(mission_ship >= 0 && mission_ship <= 10, "craft slot");
        return 0;
    }

    VekShips_SetGroup(VEK_SHIP_SLOTS + 1, VekTestBattleGroup(1, {"m"}, text));
    pilot_record.tour_battle = 1;
    RavikRect r{7, 7, 7, 7};
    shipext_Get_Battle_Galaxy_Rect(&r);
    // Both texts are read into a paragraph string's room, so longer ones arrive cut.
    const std::string read = text.substr(0, VEK_SHIP_TEXT - 1);
    RavikRect parsed{9, 9, 9, 9};
    bool ok = VekCampaign_ParseGalaxyRect(read.c_str(), &parsed);
    require(memcmp(&r, &parsed, sizeof r) == 0, "rectangle as parsed");
    if (!ok) require(r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0, "empty rectangle");

    VekShips_SetGroup(2, VekTestCraftGroup(2, {"a"}, text, text));
    int32_t x = 1, y = 1, z = 1;
    shipext_Get_Ship_Pos(2, 1, 2, &x, &y, &z);
    int32_t v[3];
    if (!VekShips_ParseInts(read.c_str(), v, 3, INT32_MIN, INT32_MAX)) {
        require(x == 0 && y == 0 && z == 30, "default position");
    } else {
        require(x == v[0] && y == v[1] && z == v[2], "position as parsed");
    }
    VekTestCampaign_Reset();
    return 0;
}
