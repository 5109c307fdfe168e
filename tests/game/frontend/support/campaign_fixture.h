// Campaign state for frontend tests: paragraph groups of craft slots and tour battles
// built in memory and put behind the craft lists, and a reset of the pilot, the
// campaign, the craft lists, the flight's mission record and the preferences.
#pragma once

#include "ravik/xmem.h"

#include <cstdint>
#include <string>
#include <vector>

using VekTestParagraphs = std::vector<std::vector<std::string>>;

// A paragraph group (TEXT resource image) in a new memory handle.
RavikHandle VekTestGroup(const VekTestParagraphs& paragraphs);
// Battle b's group: title ("B<b>", "B<b> done"), two description lines and two done
// lines, the galaxy strings (image "galaxy<b>", name "Galaxy <b>", `rect`), the
// mission names, and one text paragraph per mission.
RavikHandle VekTestBattleGroup(int32_t b, const std::vector<std::string>& missions,
                               const std::string& rect = "10 20 300 180");
// Craft slot s's group: name "Craft <s>", training model ("ship<s>.rxa", "t<s>", pos),
// combat model ("ship<s>.rxa", "c<s>", pos), blueprint, films ("launch<s>",
// "arm<s>"), the combat-chamber missions and one text paragraph per mission.
RavikHandle VekTestCraftGroup(int32_t s, const std::vector<std::string>& missions = {"cm0", "cm1", "cm2"},
                              const std::string& train_pos = "1 2 3", const std::string& combat_pos = "4 5 6");

// Clears the pilot, the campaign, the craft lists (and every memory handle), the
// mission and player records and the preferences.
void VekTestCampaign_Reset(void);
