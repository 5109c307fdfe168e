/*
 * Builds small stand-alone game data for tests of the briefing, debriefing, talk and map rooms.
 * Helpers make single-colour pictures and animations, and film streams that place them; the
 * functions ending in Rxa and Rooms combine these into containers in memory, and
 * BriefingData_Mission turns a spec into the bytes of a mission file. The Write functions put such
 * data under a data directory, in the places for resources, missions and voices, and report
 * failure through their result. Pictures differ in colour and film objects in their two user
 * words, so that a test can tell them apart.
 */
#include "game/frontend/support/briefing_data.h"

#include "game/flight/support/vek_writer.h"
#include "game/frontend/support/room_data.h"
#include "ravik/support/film_builder.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// The builder takes inclusive corners, hence the - 1: a 5 by 5 box spans 0 to 4. Width and height
// must be positive, as they are cast to unsigned sizes.
std::vector<uint8_t> box(int16_t w, int16_t h, char colour)
{
    std::vector<std::string> rows((size_t)h, std::string((size_t)w, colour));
    return DeltBuilder(0, 0, (int16_t)(w - 1), (int16_t)(h - 1)).picture(rows, true).build();
}

// Frame i takes colours[i % length]: "ghij" gives four frames a colour each, while "a" repeats for
// all 120. The string must not be empty, or the remainder divides by zero.
std::vector<uint8_t> frames(int count, int16_t w, int16_t h, const char* colours)
{
    std::vector<std::vector<uint8_t>> all;
    for (int i = 0; i < count; i++) all.push_back(box(w, h, colours[i % strlen(colours)]));
    return AnimBody(all);
}

// Everything is set at time 0 and nothing follows, so the object stays where it is put. The two
// words are the values by which the films below mark what an object is and which one of its kind.
FilmStream placed(int16_t x, int16_t y, int16_t word1, int16_t word2, int16_t z = 0)
{
    FilmStream s;
    s.at(0).visible(1).pos(x, y).zplane(z).user1(word1).user2(word2).end();
    return s;
}

// Low byte first: 9999 is 0x270F and goes out as 0F 27, and -1 as FF FF.
void put16(std::vector<uint8_t>& out, int16_t v)
{
    out.push_back((uint8_t)(v & 0xFF));
    out.push_back((uint8_t)((uint16_t)v >> 8));
}

// Two layouts for one string. Prefixed, "TARGET" is a 16-bit 6 and six bytes, and fixed is
// ignored; otherwise it is cut or filled with zeros to exactly fixed bytes, so a text that fills
// the field has no terminator.
void put_text(std::vector<uint8_t>& out, const std::string& text, bool prefixed, size_t fixed)
{
    if (prefixed) {
        put16(out, (int16_t)text.size());
        out.insert(out.end(), text.begin(), text.end());
    } else {
        std::string t = text.substr(0, fixed);
        t.resize(fixed, '\0');
        out.insert(out.end(), t.begin(), t.end());
    }
}

} // namespace

// The record is zeroed first, so whatever is not set below reads as 0. Of the waypoints only the
// briefing one is filled, and shown decides whether it is enabled.
EFGStruct BriefingData_Group(int8_t craft, uint8_t side, int16_t x, int16_t y, bool shown, uint8_t player,
                             int8_t warhead, uint8_t beam)
{
    EFGStruct g;
    memset(&g, 0, sizeof g);
    g.craft_type = craft;
    g.side = side;
    g.player_flag = player;
    g.warhead = warhead;
    g.beam = beam;
    g.waypoint_x[VEK_WAYPOINT_BRIEFING] = x;
    g.waypoint_y[VEK_WAYPOINT_BRIEFING] = y;
    g.waypoint_enabled[VEK_WAYPOINT_BRIEFING] = shown ? 1 : 0;
    return g;
}

// Both text layouts come from the same spec: prefixed adds the format word -1 and the questions,
// and gives the strings length words.
std::vector<uint8_t> BriefingData_Mission(const BriefingMissionSpec& spec)
{
    VekFileSpec file;
    file.format_word_present = spec.prefixed;
    file.format_word = -1;
    file.groups = spec.groups;
    file.messages.resize((size_t)spec.messages);
    file.goals.resize((size_t)spec.goals);
    file.header.body.flags = spec.flags;
    for (int i = 0; i < 4; i++) {
        // Cuts a long name at the size of the field and fills a short one with zeros; a name that
        // fills the field is left without a terminator.
        strncpy(file.header.body.side_names[i], spec.side_names[i].c_str(), sizeof file.header.body.side_names[i]);
    }
    std::vector<int16_t> words = spec.commands;
    // The closing pair goes after the spec's own words and before the padding.
    if (spec.end_of_page) {
        words.push_back(9999);
        words.push_back(34);
    }
    // The command block has a fixed size, so short lists are filled with zeros and long ones lose
    // their tail, the closing pair included.
    words.resize(VEK_BRIEFING_COMMANDS, 0);
    std::vector<uint8_t>& b = file.briefing;
    put16(b, spec.length);
    put16(b, 0);
    put16(b, 0);
    // Counts the spec's own words only; the closing pair and the padding are not in it. For the
    // battle one mission that is 27.
    put16(b, (int16_t)spec.commands.size());
    put16(b, 0);
    for (int16_t w : words) put16(b, w);
    // There are always 32 tags and 32 strings, since a reader finds the later tables by passing
    // over the earlier ones. Without prefixes they take 32 * 40 = 1280 and 32 * 160 = 5120 bytes.
    for (int i = 0; i < 32; i++) put_text(b, i < (int)spec.tags.size() ? spec.tags[(size_t)i] : "", spec.prefixed, 40);
    for (int i = 0; i < 32; i++)
        put_text(b, i < (int)spec.strings.size() ? spec.strings[(size_t)i] : "", spec.prefixed, 160);
    // Questions have no place in the unprefixed layout, so a spec's questions are dropped there.
    // The 1024 has no effect, because prefixed text is not cut.
    if (spec.prefixed) {
        for (int i = 0; i < 20; i++)
            put_text(b, i < (int)spec.questions.size() ? spec.questions[(size_t)i] : "", true, 1024);
    }
    return VekFile_Build(file);
}

// The four icon sets are the same but for their colour, so a drawn pixel shows which set was used.
std::vector<uint8_t> BriefingData_PlayerRxa(void)
{
    RxaBuilder rxa;
    static const char* kIcons[4][2] = {{"iconsgrn", "a"}, {"iconsred", "b"}, {"iconsblu", "c"}, {"iconspur", "d"}};
    for (auto& icon : kIcons) rxa.add("ANIM", icon[0], frames(120, 5, 5, icon[1]));
    std::vector<std::string> rows(150, std::string(320, ' '));
    // One dot on every seventh row, 22 in all, shifted by 13 columns per row and wrapped at the
    // width: row 7 has it at 91, row 28 at 364 - 320 = 44.
    for (int y = 0; y < 150; y += 7) rows[(size_t)y][(size_t)((y * 13) % 320)] = 'f';
    rxa.add("DELT", "stars", DeltBuilder(0, 0, 319, 149).picture(rows, true).build());
    return rxa.build();
}

std::vector<uint8_t> BriefingData_BriefRxa(bool vek98)
{
    // k doubles the sizes and positions for the larger screen, so a door at 86, 134 moves to 172,
    // 268. The backdrop uses w and h instead, because 480 is more than twice 200.
    int16_t w = vek98 ? 640 : 320, h = vek98 ? 480 : 200, k = vek98 ? 2 : 1;
    RxaBuilder rxa;
    FilmBuilder film;
    film.length(2000);
    rxa.add("DELT", "hall", box(w, h, '5'));
    // The backdrop gets plane 100, while the objects placed on it keep the default 0.
    film.object("DELT", "hall", 3, placed(0, 0, 2, 0, 100));
    rxa.add("ANIM", "door0", frames(4, (int16_t)(30 * k), (int16_t)(30 * k), "ghij"));
    rxa.add("ANIM", "door1", frames(4, (int16_t)(30 * k), (int16_t)(16 * k), "ghij"));
    film.object("ANIM", "door0", 3, placed((int16_t)(86 * k), (int16_t)(134 * k), 4, 0));
    film.object("ANIM", "door1", 3, placed((int16_t)(200 * k), (int16_t)(120 * k), 4, 1));
    rxa.add("DELT", "label", box((int16_t)(80 * k), (int16_t)(12 * k), 'u'));
    film.object("DELT", "label", 3, placed((int16_t)(120 * k), (int16_t)(180 * k), 6, 0));
    // Together with the hall (2), the doors (4) and the label (6), these give the film each first
    // word from 1 to 9; 3 appears twice with different second words.
    static const int16_t kCodes[7][2] = {{1, 0}, {3, 0}, {3, 1}, {5, 0}, {7, 0}, {8, 0}, {9, 0}};
    for (int i = 0; i < 7; i++) {
        std::string name = "fig" + std::to_string(i);
        rxa.add("DELT", name, box((int16_t)(10 * k), (int16_t)(20 * k), (char)('k' + i)));
        // Figures are 10 wide and 20 apart, so they never overlap, and 'k' + i gives each its own
        // colour.
        film.object("DELT", name, 3, placed((int16_t)((140 + 20 * i) * k), (int16_t)(70 * k), kCodes[i][0], kCodes[i][1]));
    }
    rxa.add("FILM", "brief", film.build());
    return rxa.build();
}

// The same scheme as the briefing room with its own first words: 1 for the room, 2 for doors, 3
// for figures and 4 for the label. Both doors share one animation and differ only in place and
// second word.
std::vector<uint8_t> BriefingData_DebriefRxa(bool vek98)
{
    int16_t w = vek98 ? 640 : 320, h = vek98 ? 480 : 200, k = vek98 ? 2 : 1;
    RxaBuilder rxa;
    FilmBuilder film;
    film.length(2000);
    rxa.add("DELT", "room", box(w, h, '6'));
    film.object("DELT", "room", 3, placed(0, 0, 1, 0, 100));
    rxa.add("ANIM", "ddoor", frames(4, (int16_t)(40 * k), (int16_t)(40 * k), "ghij"));
    film.object("ANIM", "ddoor", 3, placed((int16_t)(140 * k), (int16_t)(60 * k), 2, 0));
    film.object("ANIM", "ddoor", 3, placed((int16_t)(10 * k), (int16_t)(20 * k), 2, 1));
    rxa.add("DELT", "dlabel", box((int16_t)(80 * k), (int16_t)(12 * k), 'u'));
    film.object("DELT", "dlabel", 3, placed((int16_t)(120 * k), (int16_t)(180 * k), 4, 0));
    rxa.add("ANIM", "figure", frames(4, (int16_t)(10 * k), (int16_t)(30 * k), "klmn"));
    // Nine objects share the one animation and are told apart by the second word, 0 to 8. Their x
    // runs from 90 to 250, or from 180 to 500 when doubled.
    for (int16_t n = 0; n <= 8; n++) film.object("ANIM", "figure", 3, placed((int16_t)((90 + 20 * n) * k), (int16_t)(40 * k), 3, n));
    rxa.add("FILM", "debrief", film.build());
    return rxa.build();
}

namespace {

// Returns the builder and not the bytes, so that BriefingData_CraftRooms can add shapes before
// building. Slots count from zero while files and text groups count from one: slot 0 has the film
// "arm0" but the group "ship1".
RxaBuilder craft_rxa(int32_t slot)
{
    RxaBuilder rxa;
    FilmBuilder film;
    film.length(2000);
    rxa.add("DELT", "armback", box(320, 200, '7'));
    film.object("DELT", "armback", 3, placed(0, 0, 0, 0, 100));
    rxa.add("ANIM", "armshow", frames(9, 40, 20, "abcdefghi"));
    // Six objects on one animation, with first words 1 to 6; the backdrop has 0.
    film.object("ANIM", "armshow", 3, placed(100, 160, 1, 0));
    film.object("ANIM", "armshow", 3, placed(150, 160, 2, 0));
    film.object("ANIM", "armshow", 3, placed(13, 66, 3, 0));
    film.object("ANIM", "armshow", 3, placed(200, 20, 4, 0));
    film.object("ANIM", "armshow", 3, placed(200, 60, 5, 0));
    film.object("ANIM", "armshow", 3, placed(2, 157, 6, 0));
    rxa.add("FILM", "arm" + std::to_string(slot), film.build());
    // The craft's paragraphs as the craft lists read them: name, training, combat and
    // blueprint models, the launch and weapon-selection films, the combat missions.
    std::string n = std::to_string(slot), file = "ship" + std::to_string(slot + 1) + ".rxa";
    rxa.add("TEXT", "ship" + std::to_string(slot + 1),
            TextResource({{"Craft " + n}, {file, "t" + n, "1 2 3"}, {file, "c" + n, "4 5 6"},
                          {file, "b" + n, "blue 0", "blue 1", "blue 2"}, {"launch" + n, "arm" + n}, {"cm0"},
                          {"text of cm0"}}));
    return rxa;
}

} // namespace

std::vector<uint8_t> BriefingData_CraftRxa(int32_t slot) { return craft_rxa(slot).build(); }

// The craft container plus the shapes for the training, combat and blueprint rooms, named T0, C0
// and B0 for slot 0. All three are the same cube.
std::vector<uint8_t> BriefingData_CraftRooms(int32_t slot)
{
    RxaBuilder rxa = craft_rxa(slot);
    const std::string n = std::to_string(slot);
    for (const char* room : {"T", "C", "B"}) rxa.add("SHIP", room + n, RoomData_CubeShape());
    return rxa.build();
}

std::vector<uint8_t> BriefingData_LaunchRxa(void)
{
    return RxaBuilder().add("DELT", "launchbk", box(8, 8, '3')).build();
}

namespace {

// The result of creating the directories is not looked at: if they are not there, the stream fails
// to open and the returned state is false. A file that exists already is replaced.
bool put_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return (bool)f;
}

} // namespace

BriefingMissionSpec BriefingData_BattleOneMission(int8_t warhead, const std::vector<std::string>& questions)
{
    BriefingMissionSpec spec;
    EFGStruct player = BriefingData_Group(5, 0, 0, 0, true, 1, warhead);
    // The player's group starts from a hangar, and mothership 1 is the index of the craft 60 group
    // in the list below, so the order of spec.groups matters.
    player.arrive_from_hangar = 1;
    player.mothership = 1;
    spec.groups = {player, BriefingData_Group(60, 0, -200, 100), BriefingData_Group(6, 1, 500, -150),
                   BriefingData_Group(7, 2, 700, 300)};
    spec.tags = {"[HOME]", "TARGET"};
    spec.strings = {"Patrol", "Guard the base$>and return"};
    spec.commands = {0, 7, 8, 8, 0, 4, 0, 4, 7, 24, 24, 6, 5, 1, 8, 11, 2, 10, 18, 1, 500, -150, 1, 20, 6, 300, 0};
    spec.questions = questions;
    return spec;
}

// Writes what a run from briefing to launch reads. The chain stops at the first file that fails,
// leaving the earlier ones on disk. With warhead 0 the craft and launch containers are left out,
// and that still counts as success.
bool BriefingData_WriteBriefLaunch(const std::string& data_dir, bool vek98, int8_t warhead,
                                   const std::vector<std::string>& questions)
{
    std::filesystem::path data(data_dir), res = data / "resource";
    // The fourth paragraph names the missions and the ones after it hold a text for each, in the
    // same order. Only m1 gets a mission file below.
    std::vector<std::vector<std::string>> battle = {
        {"B1", "B1 done"}, {"about 1", "more 1", "won 1", "after 1"}, {"galaxy1", "Galaxy 1", "10 20 300 180"},
        {"m1", "m2"},      {"text of m1"},                           {"text of m2"},
    };
    const BriefingMissionSpec spec = BriefingData_BattleOneMission(warhead, questions);
    // The briefing container changes its name with the screen size; debrief.rxa keeps its name and
    // changes only its contents.
    return put_file(res / (vek98 ? "brief640.rxa" : "brief.rxa"), BriefingData_BriefRxa(vek98)) &&
           put_file(res / "player.rxa", BriefingData_PlayerRxa()) &&
           put_file(res / "debrief.rxa", BriefingData_DebriefRxa(vek98)) &&
           put_file(res / "battle1.rxa", RxaBuilder()
                                              .add("TEXT", "battle1", TextResource(battle))
                                              .add("DELT", "galaxy1", box(85, 45, 'p'))
                                              .build()) &&
           put_file(data / "mission" / "m1.vek", BriefingData_Mission(spec)) &&
           (warhead == 0 || (put_file(res / "ship1.rxa", BriefingData_CraftRxa(0)) &&
                             put_file(res / "launch.rxa", BriefingData_LaunchRxa())));
}

// Writes the talk container and one voice file. A film named by without is left out together with
// its backdrop, so "brf_ss" also drops "ssbak"; null, or a name that matches none, writes all
// four.
bool BriefingData_WriteTalk(const std::string& data_dir, const char* without)
{
    std::filesystem::path data(data_dir), res = data / "resource";
    RxaBuilder rxa;
    rxa.add("ANIM", "eyes", frames(10, 30, 8, "abcdefghij"));
    rxa.add("ANIM", "mouth", frames(4, 20, 6, "klmn"));
    rxa.add("ANIM", "ssface", frames(8, 40, 40, "opqrstuv"));
    // The four scenes' films: the officer before and after the mission with eyes and
    // mouth, the second officer with the one face, each over its own background.
    static const struct {
        const char* film;
        const char* background;
        char colour;
        bool officer;
    } kFilms[4] = {{"brf_off", "offbak", '4', true},
                   {"brf_ss", "ssbak", '3', false},
                   {"dbrf_off", "doffbak", '5', true},
                   {"dbrf_ss", "dssbak", '2', false}};
    for (const auto& f : kFilms) {
        if (without && strcmp(without, f.film) == 0) continue;
        FilmBuilder film;
        film.length(2000);
        rxa.add("DELT", f.background, box(320, 200, f.colour));
        film.object("DELT", f.background, 3, placed(0, 0, 0, 0, 100));
        if (f.officer) {
            film.object("ANIM", "eyes", 3, placed(40, 50, 0, 0));
            film.object("ANIM", "mouth", 3, placed(45, 80, 0, 0));
        } else {
            film.object("ANIM", "ssface", 3, placed(40, 40, 0, 0));
        }
        rxa.add("FILM", f.film, film.build());
    }
    return put_file(res / "talk.rxa", rxa.build()) && put_file(data / "voice" / "1m0" / "1m0od1.voc", RoomData_Voice());
}

// Puts the pictures for the combat, briefing and training maps into one container and adds the
// craft container of slot 0 beside it.
bool BriefingData_WriteMap(const std::string& data_dir)
{
    std::filesystem::path res = std::filesystem::path(data_dir) / "resource";
    RxaBuilder rxa;
    rxa.add("DELT", "cmbtmap1", box(320, 200, '4'));
    rxa.add("DELT", "cmbtmap3", box(320, 30, '8'));
    rxa.add("DELT", "title", box(200, 12, '9'));
    rxa.add("ANIM", "cmbticns", frames(18, 32, 22, "abcdefghijklmnopqr"));
    // The briefing map's frame, its panel with the holder and the panel's buttons (scene
    // 181), and the training map's pictures (scene 123).
    rxa.add("DELT", "brfmap1", box(320, 16, '6'));
    rxa.add("DELT", "brfmap2", box(12, 150, '6'));
    rxa.add("DELT", "brfpnl", box(320, 40, '7'));
    rxa.add("ANIM", "pnlhldr", frames(3, 40, 10, "uvw"));
    rxa.add("ANIM", "brfbutns", frames(8, 32, 22, "ghijklmn"));
    rxa.add("DELT", "trnmap1", box(320, 200, '4'));
    rxa.add("DELT", "trnmap3", box(320, 30, '8'));
    rxa.add("DELT", "trntitle", box(200, 12, '9'));
    // The room's colours over the shell's: "range", then the panel's before and after a
    // flight (8-bit values, entries first..last, no cycles).
    auto ramp = [](uint8_t first, uint8_t last, int r, int g, int b) {
        std::vector<uint8_t> p = {first, last};
        // An int counter lets last be 255 without wrapping round for ever.
        for (int i = first; i <= last; i++) {
            int k = i - first;
            // Each step adds 9, 5 and 13, and the mask clears the two low bits and anything above
            // 255. In "range", entry 17 is 49, 205, 23 and is stored as 48, 204, 20; at entry 28
            // green reaches 260 and becomes 4.
            p.insert(p.end(), {(uint8_t)((r + 9 * k) & 0xfc), (uint8_t)((g + 5 * k) & 0xfc), (uint8_t)((b + 13 * k) & 0xfc)});
        }
        p.push_back(0);
        return p;
    };
    // This ramp fills entries 16 to 31, clear of the two below, which both fill 1 to 15 and so
    // replace each other when loaded in turn.
    rxa.add("PLTT", "range", ramp(16, 31, 40, 200, 10));
    rxa.add("PLTT", "combatvr", ramp(1, 15, 120, 60, 20));
    rxa.add("PLTT", "brfpnl", ramp(1, 15, 20, 90, 160));
    return put_file(res / "map.rxa", rxa.build()) && put_file(res / "ship1.rxa", BriefingData_CraftRxa(0));
}
