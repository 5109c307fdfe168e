// The remastered target display says what the classic one says: on one frame the
// classic panel draws its read-outs, the HUD capture takes the frame, and the
// remastered cockpit's texts of the target display are the classic texts.
#include "remaster/cockpit/vek_cockpit_text.h"

#include "game/cockpit/panel.h"
#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/support/panel_rig.h"
#include "game/flight/support/flight_files.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_world.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_text.h"
#include "remaster/vek_snapshot_capture.h"
#include "services/vek_snapshot.h"
#include "services/vek_string_table.h"
#include "support/strings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The classic texts as drawn: a run of glyphs goes on while each starts where the last
// one left the cursor.
struct ClassicText {
    int16_t y;
    std::string text;
    int16_t next_x;
};
std::vector<ClassicText> s_drawn;
void (*s_glyph)(uint8_t);

void record_glyph(uint8_t c)
{
    const int16_t x = festring_state.cursor_x, y = festring_state.cursor_y;
    s_glyph(c);
    if (s_drawn.empty() || s_drawn.back().y != y || s_drawn.back().next_x != x) s_drawn.push_back({y, "", 0});
    s_drawn.back().text += (char)c;
    s_drawn.back().next_x = festring_state.cursor_x;
}

// A text without its colour escapes (254 and a colour, or a byte 1-15), as drawn.
std::string glyphs(const char* text)
{
    std::string out;
    for (const uint8_t* p = (const uint8_t*)text; *p; ++p) {
        if (*p == 254) {
            if (!*++p) break;
        } else if (*p > 15) {
            out += (char)*p;
        }
    }
    return out;
}

// The flight's text table of the generated installation ("t0" to "t689") for as long
// as it lives.
struct FlightTexts {
    FlightTexts()
    {
        const std::vector<uint8_t> bytes = VekStringsFile_Build(FlightFiles_Texts(690));
        char* data = VekStringTable_Data() ? VekStringTable_Data() : VekStringTable_Allocate();
        ok = data && bytes.size() <= VEK_STRING_TABLE_BYTES;
        if (!ok) return;
        std::memcpy(data, bytes.data(), bytes.size());
        ok = VekStringTable_ResolveBytes(bytes.size(), nullptr, 0) != nullptr;
        if (ok) fediskio_loadstringdata(0);
    }
    ~FlightTexts()
    {
        VekFlightStrings_Forget();
        VekStringTable_Clear();
    }
    bool ok = false;
};

// The instruments of the target display: its read-outs, their labels and the name.
const uint16_t kTargetDisplay[] = {58, 59, 60, 61, 62, 63, 65, 86, 87, 88, 89, 90};

}  // namespace

// A transport 4.07 units away with 37% hull and five of eight systems working (62%),
// its cargo unknown (not inspected), under the generated installation's texts: every
// value, suffix and label, the cargo and component texts and the name, row by row, the
// same on both. (Values of two digits in fields of three cells, and the cargo and
// component each on its own instrument's row.)
TEST(CockpitTextClassic, TheTargetDisplaysTextsAreTheClassicOnes)
{
    PanelRig rig(257);
    rig.Load();
    const FlightTexts texts;
    ASSERT_TRUE(texts.ok);
    VekCraft& c = rig.cockpit->craft(1, CockpitRig::kTransport, 1, 0, 165700, 0);
    spec_data[c.spec].shield_strength = 100;
    c.shield[0] = 11, c.shield[1] = 10;
    c.hull_strength = 1000;
    c.damage = 630;
    c.fittedsystems = 0x00FF;
    c.systems = 0x001F;
    c.disabled_once = 0;
    c.inspected = 0;
    pstate.target = 1;

    s_drawn.clear();
    s_glyph = outchar;
    outchar = record_glyph;
    panel_updatepanel();
    outchar = s_glyph;

    VekSnapshotBuilder_BeginTick();
    VekSnapshotCapture_Hud();
    VekSnapshotBuilder_FinalizeTick();
    const VekSnapshot* snap = VekSnapshot_Current();
    ASSERT_NE(snap, nullptr);
    std::vector<VekSnapshotUiText> out(96);
    const int32_t n = VekCockpitText_BuildHudText(nullptr, snap, snap->hud.instruments, nullptr, 0, 0, out.data(),
                                                  (int32_t)out.size());

    std::set<int16_t> rows;
    for (uint16_t i : kTargetDisplay) {
        ASSERT_TRUE(instruments[i].x != 0 || instruments[i].y != 0) << "instrument " << i;
        rows.insert(instruments[i].y);
    }
    std::multiset<std::pair<int16_t, std::string>> classic, remastered;
    for (const ClassicText& t : s_drawn)
        if (rows.count(t.y)) classic.insert({t.y, t.text});
    for (int32_t i = 0; i < n; ++i)
        if (rows.count(out[(size_t)i].y)) remastered.insert({out[(size_t)i].y, glyphs(out[(size_t)i].text)});
    EXPECT_EQ(remastered, classic);
    // What the frame shows, so that the comparison is of something.
    auto shows = [&](uint16_t instrument, const std::string& text) {
        return classic.count({instruments[instrument].y, text}) == 1;
    };
    EXPECT_TRUE(shows(58, " 62")) << "systems";
    EXPECT_TRUE(shows(62, " 37")) << "hull";
    EXPECT_TRUE(shows(59, " 4")) << "whole units";
    EXPECT_TRUE(shows(60, "07")) << "hundredths";
    EXPECT_TRUE(shows(62, "%"));
    EXPECT_TRUE(shows(86, "t517")) << "the systems label";
    EXPECT_TRUE(shows(63, "t598")) << "cargo unknown, on the cargo's own row";
    EXPECT_TRUE(shows(65, "t544")) << "the component, on its own row";
}
