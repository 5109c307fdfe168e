// The replay scenarios end to end, and the viewer's own rules: progress, the camera's
// ramp and bounds, and who may fly on from a film-room replay.
#include "game/cockpit/replay.h"
#include "game/cockpit/replay_viewer.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/support/cockpit_rig.h"
#include "game/flight/support/flight_scenario.h"
#include "game/flight/vek_flight_strings.h"
#include "game/render/rtsvga2_text.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_world.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Pairs {
    std::map<uint32_t, std::string> live, replay, reentered;
};

Pairs pairs(const FlightScenarioResult& r)
{
    Pairs p;
    for (const std::string& l : r.lines) {
        std::istringstream in(l);
        std::string what, hash;
        uint32_t f = 0;
        in >> what >> f >> hash;
        if (what == "live") p.live[f] = hash;
        if (what == "replay") p.replay[f] = hash;
        if (what == "reentered") p.reentered[f] = hash;
    }
    return p;
}

// Whether a line of the run ends with `text`.
bool has_line(const FlightScenarioResult& r, const std::string& text)
{
    for (const std::string& l : r.lines)
        if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0) return true;
    return false;
}

}  // namespace

// Recorded from frame 10 past a spooled block (3071 records) with room visits, the
// detail key, targets, the trigger and time acceleration; the viewer then plays the
// recording to its end after the after-flight question: every recorded frame comes back.
TEST(ReplaySessionScenario, TheViewerPlaysEveryRecordedFrameBack)
{
    FlightScenarioOptions o;
    o.scenario = "replay-roundtrip";
    const FlightScenarioResult r = FlightScenario_Run(o);
    ASSERT_TRUE(r.ok) << r.error;
    const Pairs p = pairs(r);
    ASSERT_GT(p.live.size(), 3200u);
    size_t compared = 0;
    for (const auto& [f, h] : p.replay) {
        auto it = p.live.find(f);
        if (it == p.live.end()) continue;
        ++compared;
        ASSERT_EQ(h, it->second) << "record " << f;
    }
    EXPECT_GT(compared, 3200u);
    EXPECT_TRUE(p.replay.count(3071) && p.replay.count(3072)) << "both sides of the spooled block";
    ASSERT_FALSE(p.replay.empty());
    EXPECT_EQ(p.replay.rbegin()->first, p.live.rbegin()->first) << "played to the end";
    EXPECT_EQ(p.replay.rbegin()->second, "44a3adfa7f0aa1c7");
    // The live mission's viewer shows the "CAMERA" picture (colour 11, colour 0 of 80)
    // around its viewport.
    EXPECT_TRUE(has_line(r, "viewer screen CAMERA 640x325 pixel 11 colour 20"));
}

// The same recording saved as "REENTRY" with the save dialogue and played in a film-room
// flight to half, where the pilot flies on: every re-entered frame is the live one.
TEST(ReplayClipScenario, ASavedClipPlaysInTheFilmRoomAndThePilotFliesOn)
{
    FlightScenarioOptions o;
    o.scenario = "replay-reentry";
    VekTempDir tmp;  // the clip is read back
    o.out = tmp.at("replay-reentry");
    o.picture_hashes = true;
    const FlightScenarioResult r = FlightScenario_Run(o);
    ASSERT_TRUE(r.ok) << r.error;
    std::ifstream in(o.out + "/user3/REENTRY.clp", std::ios::binary);
    const std::vector<uint8_t> clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(clip.size(), 64915u);
    const std::vector<uint8_t> header = {0x56, 0x45, 0x4B, 0x52, 0x06, 0x00, 0x00, 0x00,
                                         0x12, 0x00, 0x10, 0x00, 0x04, 0x04, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(clip.begin(), clip.begin() + 16), header);
    EXPECT_EQ(memcmp(clip.data() + 50419, "QFST", 4), 0);
    const uint32_t count = clip[16] | clip[17] << 8 | clip[18] << 16 | (uint32_t)clip[19] << 24;
    EXPECT_EQ(clip.size(), 64915u + 18u * count);
    const Pairs p = pairs(r);
    EXPECT_EQ(count, p.live.rbegin()->first);
    // The film room's replay up to half is the live flight; the pilot then flies on.
    ASSERT_FALSE(p.reentered.empty());
    const uint32_t half = p.reentered.begin()->first - 1;
    EXPECT_GE(half, count / 2);
    EXPECT_LE(half, count / 2 + 2);
    EXPECT_EQ(p.reentered.rbegin()->first, count) << "flown on to the recording's length";
    // Flown on with the rest of the key script (and the recording's timing), the flight
    // is the live one again, frame for frame.
    size_t compared = 0;
    for (const auto& [f, h] : p.reentered) {
        auto it = p.live.find(f);
        if (it == p.live.end()) continue;
        ++compared;
        ASSERT_EQ(h, it->second) << "record " << f;
    }
    EXPECT_GT(compared, count / 2 - 10);
    // And so is its classic picture: the cockpit rebuilt on the way back from the viewer
    // shows what the live flight's showed, every frame (all but the recorder's light and
    // percentage, which only the recording live flight has lit). The message line too,
    // up to the live recorder's first spool, whose messages only the live flight shows.
    ASSERT_EQ(r.reentered_pictures.size(), p.reentered.size());
    size_t pictures = 0, lines = 0;
    for (const auto& [f, h] : r.reentered_pictures) {
        ASSERT_TRUE(r.pictures.count(f)) << "record " << f;
        EXPECT_EQ(h, r.pictures.at(f)) << "the cockpit at record " << f;
        ++pictures;
        if (f >= 3071) continue;
        EXPECT_EQ(r.reentered_message_lines.at(f), r.message_lines.at(f)) << "the message line at record " << f;
        ++lines;
        if (HasFailure()) break;
    }
    EXPECT_GT(pictures, 1500u);
    EXPECT_GT(lines, 1300u);
    // The film room's viewer shows the "FILM" picture (colour 10, colour 0 of 40).
    EXPECT_TRUE(has_line(r, "viewer screen FILM 584x298 pixel 10 colour 10"));
}

TEST(ReplayViewer, ProgressCountsDownAgainstTheLimitAndNeverShows100)
{
    const struct {
        uint32_t down, max;
        int32_t progress;
    } cases[] = {{0, 100, 99}, {1, 100, 99}, {2, 100, 98}, {50, 100, 50}, {99, 100, 1}, {100, 100, 0},
                 {1, 3, 67},   {2, 3, 33},   {0, 0, 0},     {5, 131072, 99}, {131071, 131072, 0}};
    for (const auto& c : cases) EXPECT_EQ(replay_progress(c.down, c.max), c.progress) << c.down << "/" << c.max;
}

TEST(ReplayViewer, RampAndCameraBounds)
{
    const uint16_t kept_ticks = frameticks;
    frameticks = 236;  // one second: the scaled values are the values
    const struct {
        uint16_t ramp;
        uint16_t buttons;
        uint16_t after;
    } ramps[] = {{64, 1, 192}, {64, 2, 192}, {0x5F80, 1, 0x6000}, {0x5F81, 2, 0x6000}, {0x6000, 1, 0x6000},
                 {0x4000, 3, 64}, {0x4000, 0, 64}, {0x4000, 0x11, 0x4080}, {0x4000, 4, 64}};
    for (const auto& c : ramps) {
        memset(&replaycam, 0, sizeof replaycam);
        replaycam.ramp = c.ramp;
        replaycam.distance = 1000;
        replay_replaystick(c.buttons, 0, 0);
        EXPECT_EQ(replaycam.ramp, c.after) << c.ramp << " " << c.buttons;
    }
    // The follow distance stays in 0..5120.
    const struct {
        int16_t distance;
        uint16_t buttons;
        uint16_t ramp;
        int16_t after;
    } follow[] = {{5000, 2, 64, 5120}, {4900, 2, 64, 5092}, {100, 1, 64, 0}, {300, 1, 64, 108}, {0, 1, 64, 0}};
    for (const auto& c : follow) {
        memset(&replaycam, 0, sizeof replaycam);
        replaycam.ramp = c.ramp;
        replaycam.distance = c.distance;
        replay_replaystick(c.buttons, 0, 0);
        EXPECT_EQ(replaycam.distance, c.after) << c.distance;
    }
    // The free camera's eye stays within 0x1000000 of the origin on every axis.
    memset(&replaycam, 0, sizeof replaycam);
    replaycam.free = 1;
    replaycam.ramp = 0x6000;
    replaycam.pitch = 0x4000;  // level, heading 0: along +y
    replaycam.eye[1] = 0x1000000 - 5;
    replaycam.eye[0] = -0x1000000;
    replay_replaystick(1, 0, 0);
    EXPECT_EQ(replaycam.eye[1], 0x1000000);
    EXPECT_EQ(replaycam.eye[0], -0x1000000);
    replay_replaystick(2, 0, 0);
    EXPECT_LT(replaycam.eye[1], 0x1000000);
    memset(&replaycam, 0, sizeof replaycam);
    frameticks = kept_ticks;
}

TEST(ReplayViewer, FlyingOnNeedsAFighterInCraftStateZero)
{
    FlightWorld_Reset();
    const int16_t kept = maingameflag;
    maingameflag = 0;  // the film room
    pstate.slot = 0;
    const struct {
        uint8_t species, state;
        bool allowed;
    } cases[] = {{5, 0, true},   {9, 0, true},   {12, 0, true},  {16, 0, true},  {4, 0, false},
                 {10, 0, false}, {11, 0, false}, {13, 0, false}, {15, 0, false}, {17, 0, false},
                 {7, 1, false},  {16, 3, false}};
    for (const auto& c : cases) {
        objects[0].species = c.species;
        crafts[0].state = c.state;
        exitflag = 0;
        reentersimflag = 0;
        replaymessagenumber = 0;
        EXPECT_EQ(VekReplayViewer_CanReenter(), c.allowed) << (int)c.species << " " << (int)c.state;
        EXPECT_EQ(replay_replayinput_key('S'), 0);
        EXPECT_EQ(exitflag, c.allowed ? 1 : 0);
        EXPECT_EQ(reentersimflag, c.allowed ? 1 : 0);
        EXPECT_EQ(replaymessagenumber, c.allowed ? 0 : 164) << (int)c.species;
    }
    // In a live mission S asks for the save dialogue instead; Esc and L do nothing there.
    maingameflag = 1;
    exitflag = 0;
    EXPECT_EQ(replay_replayinput_key('s'), 1);
    EXPECT_EQ(replay_replayinput_key(27), 0);
    EXPECT_EQ(replay_replayinput_key('L'), 0);
    EXPECT_EQ(exitflag, 0);
    maingameflag = kept;
    exitflag = 0;
    reentersimflag = 0;
    FlightWorld_Reset();
}

// The viewer's message line: a leading 1..7 picks the flight's text colour of that
// value, never a colour past the side colours; plain text takes colour 66 (drawn as the
// flight's text colour 66 - 64); brackets raise and lower the colour.
TEST(ReplayViewer, AMessageTakesItsColourFromTheFlightTextColours)
{
    static const char* texts[300] = {};
    const struct {
        const char* text;
        uint8_t colour;
    } cases[] = {{"\x01One", 45}, {"\x03Three", 47}, {"\x07Seven", 51}, {"Plain", 46}, {"[Up] and down", 46},
                 {"[Up", 47}, {"\x02]Down", 45}};
    const char* const* kept = messagetable;
    messagetable = texts;
    for (const auto& c : cases) {
        texts[62] = c.text;
        replaymsgtimer = 0;
        replay_replaymessage(62);
        EXPECT_EQ(festring_state.text_color, c.colour) << c.text;
        EXPECT_EQ(replaymsgtimer, 944);
        EXPECT_EQ(replaymessagenumber, 62);
    }
    messagetable = kept;
}

// The viewer's object fields: a followed craft shows its craft data row's name and ": " in
// its side's colour, its group's name and member digit in the side's group colour, then
// its status in colour 78; a buoy static its name in colour 67.
TEST(ReplayViewer, AnObjectFieldShowsTheNameInItsSideColoursThenTheStatus)
{
    CockpitRig rig;
    rig.player();
    VekCraft& c = rig.craft(4, CockpitRig::kFighter, 1, 0, 5000, 0, 2);
    memset(spec_data[c.spec].rsv_0, 0, sizeof spec_data[c.spec].rsv_0);
    memcpy(spec_data[c.spec].rsv_0, "VIPER", 5);
    memset(fg_array[2].name, 0, sizeof fg_array[2].name);
    memcpy(fg_array[2].name, "RED", 3);
    fg_array[2].craft_per_wave = 3;
    c.member = 1;
    static const char* const status[9] = {"OK", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"};
    static const char* const buoys[15] = {"B0", "B1", "B2"};
    const char* const* kept_status = statusstrings;
    const char* const* kept_buoys = buoystr;
    statusstrings = status;
    buoystr = buoys;
    const uint16_t kept_main = maingameflag;
    maingameflag = 1;
    auto colour = [](uint8_t c) {
        festring_settextcolor(c);
        return festring_state.text_color;
    };
    const uint8_t type = colour(73), group = colour(74), status_colour = colour(78), plain = colour(67);

    replaycam.follow = 4;
    rig.drawn.clear();
    replay_drawreplaybutton(17);
    EXPECT_EQ(rig.text(), "VIPER: RED 2 OK");
    EXPECT_EQ(cameraposstate, 1);
    ASSERT_EQ(rig.drawn.size(), 15u);
    for (size_t i = 0; i < rig.drawn.size(); ++i) {
        const uint8_t want = i < 7 ? type : i < 13 ? group : status_colour;
        EXPECT_EQ(rig.drawn[i].colour, want) << i << " " << rig.drawn[i].ch;
    }
    // The other side's colours: side 2 draws in 69 and 70.
    objects[4].side = 2;
    rig.drawn.clear();
    replay_drawreplaybutton(17);
    ASSERT_EQ(rig.drawn.size(), 15u);
    EXPECT_EQ(rig.drawn[0].colour, colour(69));
    EXPECT_EQ(rig.drawn[7].colour, colour(70));

    staticobjects[3].species = 72;
    trackobject = (uint16_t)(VEK_HANDLE_STATIC + 3);
    rig.drawn.clear();
    replay_drawreplaybutton(15);
    EXPECT_EQ(rig.text(), "B2 OK");
    ASSERT_EQ(rig.drawn.size(), 5u);
    EXPECT_EQ(rig.drawn[0].colour, plain);
    EXPECT_EQ(rig.drawn[1].colour, plain);
    EXPECT_EQ(rig.drawn[4].colour, status_colour);

    statusstrings = kept_status;
    buoystr = kept_buoys;
    maingameflag = kept_main;
    trackobject = VEK_HANDLE_NONE;
    replaycam.follow = 0;
    FlightWorld_Reset();
}

// The status number of a viewer field. A craft's status comes from its craft record even
// though its species' flag byte is set (every object the viewer can follow or track has
// the radar bit there): captured 3 before disabled 2 before no shields 6 (not for
// fighters), else 0. The two guided warheads give 5 armed, 4 not; statics and other
// objects 0.
TEST(ReplayViewer, TheStatusNumberOfEachKindOfObject)
{
    CockpitRig rig;
    rig.player();
    const struct {
        const char* what;
        uint8_t genus;
        uint8_t captured_by;
        uint16_t systems;
        int16_t shield[2];
        int32_t status;
    } crafts_cases[] = {
        {"working fighter", 0, 0xFF, 0xFFFF, {100, 100}, 0},
        {"fighter without shields", 0, 0xFF, 0xFFFF, {0, 0}, 0},
        {"transport without shields", 1, 0xFF, 0xFFFF, {0, 0}, 6},
        {"transport with a rear shield", 1, 0xFF, 0xFFFF, {0, 1}, 0},
        {"transport with a front shield", 1, 0xFF, 0xFFFF, {1, 0}, 0},
        {"disabled", 1, 0xFF, 0, {0, 0}, 2},
        {"captured by side 1", 1, 1, 0, {0, 0}, 3},
        {"captured byte 0", 3, 0, 0xFFFF, {50, 0}, 0},
    };
    for (const auto& c : crafts_cases) {
        SCOPED_TRACE(c.what);
        VekCraft& k = rig.craft(5, CockpitRig::kTransport, 1, 0, 4000, 0);
        ASSERT_NE(species_table[CockpitRig::kTransport].flags, 0) << "the species' flag byte is set";
        objects[5].genus = c.genus;
        k.captured_by = c.captured_by;
        k.systems = c.systems;
        k.shield[0] = c.shield[0], k.shield[1] = c.shield[1];
        EXPECT_EQ(replay_getstatusnum(5), c.status);
    }
    const struct {
        uint8_t species;
        uint8_t guidance;
        int32_t status;
    } warhead_cases[] = {{143, 0, 4}, {143, 1, 5}, {144, 0, 4}, {144, 7, 5}, {145, 1, 0}};
    for (const auto& w : warhead_cases) {
        SCOPED_TRACE(testing::Message() << "species " << +w.species << " guidance " << +w.guidance);
        objects[40] = VekObject{};
        objects[40].species = w.species, objects[40].genus = 6, objects[40].family = 1;
        warheads[40 - VEK_CRAFT_SLOTS].guidance = w.guidance;
        EXPECT_EQ(replay_getstatusnum(40), w.status);
    }
    staticobjects[3].species = 72;
    EXPECT_EQ(replay_getstatusnum((uint16_t)(VEK_HANDLE_STATIC + 3)), 0);
    objects[50] = VekObject{};
    objects[50].species = 90, objects[50].genus = 11, objects[50].family = 3;
    EXPECT_EQ(replay_getstatusnum(50), 0);
    FlightWorld_Reset();
}
