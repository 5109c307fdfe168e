/*
 * Turns nested string lists into paragraph-group handles that serve as campaign resources, and
 * puts the global game state back to a blank start. The battle and craft builders lay out fixed
 * paragraphs, append one text per mission and hand the result to VekTestGroup.
 */
#include "game/frontend/support/campaign_fixture.h"

#include "game/flight/vek_world.h"
#include "game/frontend/campaign.h"
#include "game/frontend/foption.h"
#include "game/frontend/pilot.h"
#include "game/frontend/ships.h"
#include "ravik/support/sprite_builders.h"

#include <cstring>

RavikHandle VekTestGroup(const VekTestParagraphs& paragraphs)
{
    std::vector<uint8_t> bytes = TextResource(paragraphs);
    return xmemhdl_Data_To_Handle(bytes.data(), (uint32_t)bytes.size());
}

RavikHandle VekTestBattleGroup(int32_t b, const std::vector<std::string>& missions, const std::string& rect)
{
    std::string n = std::to_string(b);
    VekTestParagraphs p = {
        {"B" + n, "B" + n + " done"},
        {"about " + n, "more " + n, "won " + n, "after " + n},
        {"galaxy" + n, "Galaxy " + n, rect},
        missions,
    };
    // Four fixed paragraphs come first, so mission i's text is paragraph 4 + i, counting from 0.
    for (const std::string& m : missions) p.push_back({"text of " + m, "second line of " + m});
    return VekTestGroup(p);
}

RavikHandle VekTestCraftGroup(int32_t s, const std::vector<std::string>& missions, const std::string& train_pos,
                              const std::string& combat_pos)
{
    std::string n = std::to_string(s);
    // The file name counts from 1 but the names inside from 0: slot 0 pairs ship1.rxa with t0, c0
    // and b0.
    std::string file = "ship" + std::to_string(s + 1) + ".rxa";
    VekTestParagraphs p = {
        {"Craft " + n},
        {file, "t" + n, train_pos},
        {file, "c" + n, combat_pos},
        {file, "b" + n, "blue line 0", "blue line 1", "blue line 2"},
        {"launch" + n, "arm" + n},
        missions,
    };
    for (const std::string& m : missions) p.push_back({"text of " + m});
    return VekTestGroup(p);
}

void VekTestCampaign_Reset(void)
{
    VekPilot_Reset();
    VekCampaign_Reset();
    VekShips_Reset();
    // Ends the handles VekTestGroup returned earlier, so groups must be built again after a reset.
    xmem_Close_Memory();
    memset(&mission, 0, sizeof mission);
    memset(&pstate, 0, sizeof pstate);
    shellext_Default_Preferences();
}
