// Golden pictures of the message log, help and in-flight options rooms on the classic
// flight picture with the flight fonts: the help and options rooms in both classic
// display modes, the message log with a history shorter than the ring and one wrapped
// round it. Each is also written as test-output/cockpit/cockpit-room-<name>.png.
#include "game/cockpit/help.h"
#include "game/cockpit/msgroom.h"
#include "game/cockpit/option.h"
#include "game/cockpit/support/flight_settings_kept.h"
#include "game/cockpit/support/message_history.h"
#include "game/cockpit/support/panel_rig.h"
#include "game/cockpit/support/room_texts.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/cockpit/user.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/render/support/raster_rig.h"
#include "ravik/ravik_task.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A history of `count` messages of every colour rule: radio messages with and without
// a side digit, event messages of each side, highlighted words, stamps with and
// without an hour.
void fill_history(MessageHistory* h, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const std::string n = std::to_string(k);
        std::string text;
        uint8_t kind = 1;
        switch (k % 4) {
        case 0: text = std::string("\x01") + (char)('0' + (k / 4) % 4) + "RED TWO, CLOSING ON " + n; break;
        case 1: text = "\x01" "GOLD " + n + " WAITING"; break;
        case 2: text = "\x02" "GROUP " + n + " [ARRIVED]"; kind = 2; break;
        default: text = "\x01" "ESCORT " + n + " REPORTS NO CONTACT!"; break;
        }
        const int32_t t = k * 37 + 5;
        h->add(text, kind, (uint16_t)(k % 6), (uint8_t)(t / 3600), (uint8_t)(t / 60 % 60), (uint8_t)(t % 60));
    }
}

RavikTaskResult options_step(void*) { return RAVIK_TASK_AGAIN; }
const RavikTaskOps kOptionsTask = {options_step, nullptr, nullptr, nullptr};

struct Shot {
    const char* name;
    uint16_t mode;
    uint64_t golden;
};

void expect_golden(const PanelRig& rig, const Shot& s)
{
    rig.WritePng(std::string("room-") + s.name);
    EXPECT_EQ(rig.hash(), s.golden) << s.name << ": " << std::hex << rig.hash();
}

TEST(MsgLogRoomPicture, TwentyAndThreeHundredFiftyMessagesKeepTheirGoldens)
{
    const struct {
        Shot shot;
        int32_t messages;
    } cases[] = {{{"msglog-20-257", 257, 0xf057fa06d15711e3ull}, 20}, {{"msglog-350-257", 257, 0xee7deca330b2a2d3ull}, 350},
                 {{"msglog-350-19", 19, 0x1693d090a188d15bull}, 350}};
    for (const auto& c : cases) {
        PanelRig rig(c.shot.mode);
        rig.picture->fill(0);
        MessageHistory history;
        fill_history(&history, c.messages);
        VekMsgRoomState st{};
        (void)msgroom_messageroom(&st);
        (void)msgroom_messageroom(&st);
        expect_golden(rig, c.shot);
    }
}

TEST(HelpRoomPicture, BothModesKeepTheirGoldens)
{
    const Shot shots[] = {{"help-19", 19, 0x392baa377fa14ab3ull}, {"help-257", 257, 0x285cf5157c37b107ull}};
    for (const Shot& s : shots) {
        PanelRig rig(s.mode);
        RoomTexts texts;
        for (int32_t i = 0; i < HELP_ENTRIES; ++i) {
            texts.set((uint16_t)(165 + i), "KEY " + std::to_string(i));
            texts.set((uint16_t)(213 + i), "ACTION " + std::to_string(i));
        }
        rig.picture->fill(0);
        VekHelpRoomState st{};
        (void)help_helproom(&st, 0);
        (void)help_helproom(&st, 0);
        expect_golden(rig, s);
    }
}

TEST(OptionsRoomPicture, BothModesKeepTheirGoldens)
{
    const Shot shots[] = {{"options-19", 19, 0x9d1f1cbd8c819311ull}, {"options-257", 257, 0xa0661e3aedddbc32ull}};
    const FlightSettingsKept kept;
    for (const Shot& s : shots) {
        PanelRig rig(s.mode);
        RoomTexts texts;
        for (int32_t i = 0; i < OPTION_ROWS; ++i) texts.set((uint16_t)(485 + i), "OPTION " + std::to_string(i));
        for (int32_t i = 0; i < 15; ++i) texts.set((uint16_t)(499 + i), "VALUE " + std::to_string(i));
        user_setdetaillevel(2);
        palette_cycle_user = 1;
        inflight_collision = 1;
        inflight_invulnerable = inflight_unlimited = 0;
        inflight_sound_vol = 16;
        inflight_music_vol = 5;
        inflight_speech_vol = 0;
        rig.picture->fill(0);
        ravik_task_clear_all();
        ASSERT_NE(ravik_task_push(&kOptionsTask), nullptr);
        (void)option_optionsroom(0);
        (void)option_optionsroom(0);
        expect_golden(rig, s);
        ravik_task_clear_all();
    }
}

} // namespace
