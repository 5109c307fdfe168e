// The headless room harness: the shell walk through test rooms, a scripted flight and
// back gives the same scenes, files and hash on every run and writes its picture.
#include "game/frontend/support/frontend_harness.h"

#include "game/frontend/pilot.h"
#include "platform/nimbra_log.h"
#include "ravik/ravik_task.h"
#include "ravik/support/classic_video.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kWalkScenes = {"scene 6", "scene 110", "scene 2", "scene 123",
                                              "file user/foption.cfg 26"};

std::vector<std::string> without_hash(std::vector<std::string> lines)
{
    if (!lines.empty() && lines.back().rfind("hash ", 0) == 0) lines.pop_back();
    return lines;
}

TEST(FrontendScenario, ShellWalkRepeatsItsHashAndWritesThePicture)
{
    for (bool vek98 : {false, true}) {
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = "shell-walk";
        options.vek98 = vek98;
        options.out = tmp.at(vek98 ? "walk98" : "walk95");
        FrontendScenarioResult first = FrontendScenario_Run(options);
        ASSERT_TRUE(first.ok) << first.error;
        EXPECT_TRUE(first.shell_ended) << "the unknown scene 1 ends the shell";
        EXPECT_EQ(without_hash(first.lines), kWalkScenes);
        ASSERT_FALSE(first.lines.empty());
        char hash[40];
        snprintf(hash, sizeof(hash), "hash %016llx", (unsigned long long)first.hash);
        EXPECT_EQ(first.lines.back(), hash);
        ASSERT_EQ(first.pngs.size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(first.pngs[0]));
        EXPECT_EQ(ravik_task_depth(), 0);

        FrontendScenarioResult second = FrontendScenario_Run(options);
        ASSERT_TRUE(second.ok) << second.error;
        EXPECT_EQ(second.lines, first.lines) << "vek98 " << vek98;
        EXPECT_EQ(second.ticks, first.ticks);
    }
}

TEST(FrontendScenario, PicturesEveryKTicksAndAShortRunStillHashes)
{
    VekTempDir tmp;
    FrontendScenarioOptions options;
    options.scenario = "shell-walk";
    options.out = tmp.at("short");
    options.frames = 60;
    options.png_every = 25;
    FrontendScenarioResult r = FrontendScenario_Run(options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.shell_ended);
    EXPECT_EQ(r.ticks, 60);
    EXPECT_EQ(r.pngs.size(), 3u) << "ticks 25 and 50, then the last canvas";
    EXPECT_EQ(ravik_task_depth(), 0) << "a cut-short run leaves no task behind";
    EXPECT_EQ(r.lines.front(), "scene 6");
}

TEST(FrontendScenario, UnknownScenarioIsRefused)
{
    FrontendScenarioOptions options;
    options.scenario = "no-such-walk";
    FrontendScenarioResult r = FrontendScenario_Run(options);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "unknown scenario no-such-walk");
    EXPECT_EQ(FrontendScenario_Names(),
              (std::vector<std::string>{"shell-walk", "register-ace", "concourse-walk", "opening", "opening-keys",
                                        "tour-desk", "computer", "brief-launch", "brief-arm", "talk-debrief", "combat-map",
                                        "training-room", "blueprint-room", "combat-room"}));
}

// A new player with no pilot files types "ACE" and Enter: the desk creates the pilot
// file (every training slot's highest level 2) and leaves for the concourse, where the
// pointer opens the tour desk's door. Same scenes, file and hash on every run.
TEST(FrontendScenario, RegisterAceCreatesThePilotAndWalksIntoTheConcourse)
{
    const struct {
        bool vek98;
        const char* hash;
    } cases[] = {{false, "hash 8b9d93295f5b0d32"}, {true, "hash c02c01c97c556915"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vek98 ? "vek98" : "vek95");
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = "register-ace";
        options.vek98 = c.vek98;
        options.out = tmp.at("ace");
        FrontendScenarioResult r = FrontendScenario_Run(options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_FALSE(r.shell_ended);
        EXPECT_EQ(r.lines, (std::vector<std::string>{"scene 100", "scene 110", "file user/ACE.qrd 3856", c.hash}));
        std::vector<std::string> names;
        for (const std::string& png : r.pngs) names.push_back(std::filesystem::path(png).filename().string());
        EXPECT_EQ(names, (std::vector<std::string>{"register-ace_panel.png", "register-ace_concourse.png",
                                                   "register-ace_last.png"}));
        std::string bytes = tmp.read("ace/store/user/ACE.qrd");
        std::vector<uint8_t> file(bytes.begin(), bytes.end());
        ASSERT_EQ(file.size(), (size_t)VEK_PILOT_FILE_BYTES);
        for (int half = 0; half < 2; half++) {
            PilotRecord record;
            PilotRecord_decode(&record, file.data() + half * VEK_PILOT_DISK_BYTES);
            for (int slot = 0; slot < VEK_PILOT_CRAFT_SLOTS; slot++) EXPECT_EQ(record.train_max_level[slot], 2) << slot;
            EXPECT_EQ(record.difficulty, 1) << "typing set the difficulty to 1";
            EXPECT_EQ(record.status, 0);
        }
        EXPECT_EQ(ravik_task_depth(), 0);
    }
}

// The concourse into the film room, out through its cancel button, back in through the
// registration door, where a new pilot "BOB" is made: the real rooms in a row.
TEST(FrontendScenario, ConcourseWalkThroughTheFilmRoomAndTheDeskRepeatsItsHash)
{
    const struct {
        bool vek98;
        const char* hash;
    } cases[] = {{false, "hash ab89a79c32f33202"}, {true, "hash 651416993bece324"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vek98 ? "vek98" : "vek95");
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = "concourse-walk";
        options.vek98 = c.vek98;
        options.out = tmp.at("walk");
        FrontendScenarioResult r = FrontendScenario_Run(options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.lines, (std::vector<std::string>{"scene 110", "scene 140", "scene 110", "scene 101", "scene 110",
                                                     "file user/BOB.qrd 3856", c.hash}));
        EXPECT_EQ(r.pngs.size(), 3u) << "the concourse, the film room's dialog and the last canvas";
    }
}

// The opening on synthetic containers: the logo film, the title crawl, the films of the
// retail chain, the logo scene and the credits, up to registration (a test room that
// ends the run); the pictures of the crawl, the logo and the credits are part of the
// hash. Then the same opening left early with Space (logo film, title, opening film)
// and Enter (scene 20).
TEST(FrontendScenario, TheOpeningRunsItsScenesAndKeepsItsHash)
{
    const struct {
        const char* scenario;
        std::vector<std::string> lines;
        std::vector<std::string> pictures;
    } cases[] = {
        {"opening",
         {"scene 6", "scene 8", "scene 10", "scene 20", "scene 30", "scene 40", "scene 50", "scene 60", "scene 61",
          "scene 70", "scene 71", "scene 72", "scene 80", "scene 90", "scene 100", "hash 7fe80e1c69f74753"},
         {"opening_scene8_frame400.png", "opening_scene80_frame300.png", "opening_scene90_frame110.png",
          "opening_last.png"}},
        {"opening-keys",
         {"scene 6", "scene 8", "scene 10", "scene 20", "scene 100", "hash 907026dabea50e0a"},
         {"opening-keys_scene8_frame9.png", "opening-keys_scene10_frame2.png", "opening-keys_last.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = c.scenario;
        options.frames = 40000;
        options.out = tmp.at(c.scenario);
        FrontendScenarioResult r = FrontendScenario_Run(options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.shell_ended);
        EXPECT_EQ(r.lines, c.lines);
        ASSERT_EQ(r.pngs.size(), c.pictures.size());
        for (size_t i = 0; i < r.pngs.size(); i++) {
            EXPECT_EQ(std::filesystem::path(r.pngs[i]).filename().string(), c.pictures[i]);
            EXPECT_TRUE(std::filesystem::exists(r.pngs[i]));
        }
        EXPECT_EQ(ravik_task_depth(), 0);
    }
}

std::vector<std::string> png_names(const FrontendScenarioResult& r)
{
    std::vector<std::string> names;
    for (const std::string& png : r.pngs) names.push_back(std::filesystem::path(png).filename().string());
    return names;
}

// From the concourse's door 2 into the tour desk; the next battle twice and back twice
// (each step restarts the galaxy panel), pictures of the panel being wiped in (clock 36)
// and complete (clock 60), then the right door: back at the battle the room opened
// with, so the briefing (180), not 170. No pilot is current, so nothing is saved.
TEST(FrontendScenario, TourDeskStepsThroughBattlesAndEntersTheBriefing)
{
    const struct {
        bool vek98;
        const char* hash;
    } cases[] = {{false, "hash 8cba31b551baa902"}, {true, "hash 8cba31b551baa902"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vek98 ? "vek98" : "vek95");
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = "tour-desk";
        options.vek98 = c.vek98;
        options.out = tmp.at("desk");
        FrontendScenarioResult r = FrontendScenario_Run(options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_FALSE(r.shell_ended);
        EXPECT_EQ(r.lines, (std::vector<std::string>{"scene 110", "scene 160", "scene 180", c.hash}));
        EXPECT_EQ(png_names(r), (std::vector<std::string>{"tour-desk_panel36.png", "tour-desk_panel60.png",
                                                          "tour-desk_last.png"}));
        EXPECT_EQ(ravik_task_depth(), 0);
    }
}

// Escape in the concourse opens the computer on its preferences page; clicks switch the
// music off, put the effects gauge at 9, choose the hardest difficulty and switch the
// transitions off; Escape closes it as "done" without a question: the whole file is
// written and the sound system gets the new volumes (music 0, effects 9 * 8 - 1).
TEST(FrontendScenario, ComputerChangesPreferencesByClicksAndSavesThemOnEscape)
{
    const struct {
        bool vek98;
        const char* hash;
    } cases[] = {{false, "hash ad6d49eeedc6a3cd"}, {true, "hash 21e53c3c1468b4a6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vek98 ? "vek98" : "vek95");
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = "computer";
        options.vek98 = c.vek98;
        options.out = tmp.at("computer");
        FrontendScenarioResult r = FrontendScenario_Run(options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.lines, (std::vector<std::string>{"scene 110", "file user/foption.cfg 26", "volumes 0 71 127",
                                                     c.hash}));
        EXPECT_EQ(png_names(r), (std::vector<std::string>{"computer_prefs.png", "computer_last.png"}));
        std::string bytes = tmp.read("computer/store/user/foption.cfg");
        ASSERT_EQ(bytes.size(), 26u);
        const int16_t words[11] = {0, 1, 1, 14, 9, 16, 0, 0, 2, 1, 1};
        for (int i = 0; i < 11; i++) {
            int16_t v = (int16_t)((uint8_t)bytes[2 * i] | ((uint8_t)bytes[2 * i + 1] << 8));
            EXPECT_EQ(v, words[i]) << "word " << i;
        }
        EXPECT_EQ(std::string(bytes.data() + 22, 4), std::string("\x01\0\0\0", 4)) << "f_res";
        EXPECT_EQ(ravik_task_depth(), 0);
    }
}

// A pilot in the first tour battle goes through the concourse's tour door into the
// briefing, launches (the pilot file and the temporary pilot are written), flies the
// scripted flight to outcome 3 without its goals and lands in the debriefing.
TEST(FrontendScenario, BriefLaunchFliesATourMissionIntoTheDebriefing)
{
    const struct {
        bool vek98;
        const char* hash;
    } cases[] = {{false, "hash d27a0285fe6e2a8e"}, {true, "hash 95c33114f7cfe488"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vek98 ? "vek98" : "vek95");
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = "brief-launch";
        options.vek98 = c.vek98;
        options.frames = 4000;
        options.out = tmp.at("launch");
        FrontendScenarioResult r = FrontendScenario_Run(options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.lines, (std::vector<std::string>{"scene 110", "scene 180", "scene 4", "scene 190",
                                                     "file user2/__temp__.qrd 1928 in scene 190",
                                                     "file user/ACE.qrd 3856", c.hash}));
        std::vector<std::string> names;
        for (const std::string& png : r.pngs) names.push_back(std::filesystem::path(png).filename().string());
        EXPECT_EQ(names, (std::vector<std::string>{"brief-launch_briefing.png", "brief-launch_debriefing.png",
                                                   "brief-launch_last.png"}));
        // The pilot is still in battle 1's first mission: the flight's goals were not met.
        std::string bytes = tmp.read("launch/store/user/ACE.qrd");
        ASSERT_EQ(bytes.size(), (size_t)VEK_PILOT_FILE_BYTES);
        PilotRecord record;
        PilotRecord_decode(&record, (const uint8_t*)bytes.data());
        EXPECT_EQ(record.battle_status[0], VEK_BATTLE_IN_PROGRESS);
        EXPECT_EQ(record.battle_mission[0], 0);
        EXPECT_EQ(ravik_task_depth(), 0);
    }
}

// The same tour mission with a warhead choice: the launch leads to the arm-ship room,
// where the next warhead (3) is chosen before the launch.
TEST(FrontendScenario, BriefArmChoosesTheNextWarheadBeforeTheFlight)
{
    const struct {
        bool vek98;
        const char* hash;
    } cases[] = {{false, "hash f6eab08f13cd990f"}, {true, "hash 19081468882b1499"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vek98 ? "vek98" : "vek95");
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = "brief-arm";
        options.vek98 = c.vek98;
        options.frames = 5000;
        options.out = tmp.at("arm");
        FrontendScenarioResult r = FrontendScenario_Run(options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.lines, (std::vector<std::string>{"scene 110", "scene 180", "scene 275", "scene 4", "scene 190",
                                                     "warhead 3", "file user2/__temp__.qrd 1928 in scene 190",
                                                     "file user/ACE.qrd 3856", c.hash}));
        EXPECT_EQ(r.pngs.size(), 4u) << "briefing, arm-ship room, debriefing and the last canvas";
    }
}

// The training room through the concourse's training door: the next level twice, the
// monitor clicked on to the course flight and pictured, then the helmet launches flight
// 2 and the map room follows. The monitor picture is pinned by its hash.
TEST(FrontendScenario, TrainingRoomFliesTheCourse)
{
    const struct {
        bool vek98;
        uint64_t monitor;
    } cases[] = {{false, 13525206619835946428ull}, {true, 17940393036700862709ull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vek98 ? "vek98" : "vek95");
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = "training-room";
        options.vek98 = c.vek98;
        options.frames = 6000;
        options.out = tmp.at("train");
        FrontendScenarioResult r = FrontendScenario_Run(options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.lines, (std::vector<std::string>{"scene 110", "scene 120", "scene 121", "scene 2", "scene 123",
                                                     "hash 6c295485cfab5802"}));
        ASSERT_EQ(png_names(r), (std::vector<std::string>{"training-room_monitor.png", "training-room_last.png"}));
        int w = 0, h = 0;
        std::vector<uint8_t> rgb = ClassicReadPngRgb(r.pngs[0], &w, &h);
        ASSERT_EQ(w, c.vek98 ? 640 : 320);
        uint64_t hash = 14695981039346656037ull;
        for (uint8_t b : rgb) hash = (hash ^ b) * 1099511628211ull;
        EXPECT_EQ(hash, c.monitor) << std::hex << hash;
        EXPECT_EQ(ravik_task_depth(), 0);
    }
}

// The blueprint room through the concourse's blueprint door: the first craft turning
// and tilted up twice with its name, size and description, then back out through the
// room's door. The room picture is pinned by its hash.
TEST(FrontendScenario, BlueprintRoomShowsTheFirstCraft)
{
    const struct {
        bool vek98;
        uint64_t room;
    } cases[] = {{false, 13005157101264629609ull}, {true, 5670695002849534881ull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vek98 ? "vek98" : "vek95");
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = "blueprint-room";
        options.vek98 = c.vek98;
        options.frames = 3000;
        options.out = tmp.at("bp");
        FrontendScenarioResult r = FrontendScenario_Run(options);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_GE(r.lines.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(r.lines.begin(), r.lines.begin() + 3),
                  (std::vector<std::string>{"scene 110", "scene 150", "scene 110"}));
        ASSERT_EQ(png_names(r), (std::vector<std::string>{"blueprint-room_room.png", "blueprint-room_last.png"}));
        int w = 0, h = 0;
        std::vector<uint8_t> rgb = ClassicReadPngRgb(r.pngs[0], &w, &h);
        ASSERT_EQ(w, c.vek98 ? 640 : 320);
        uint64_t hash = 14695981039346656037ull;
        for (uint8_t b : rgb) hash = (hash ^ b) * 1099511628211ull;
        EXPECT_EQ(hash, c.room) << std::hex << hash;
        EXPECT_EQ(ravik_task_depth(), 0);
    }
}

// The combat chamber through the concourse's combat door: the monitor clicked on to a
// combat flight with the mission craft's caption, pictured, then out through the door.
TEST(FrontendScenario, CombatRoomPlaysACombatFlight)
{
    const struct {
        bool vek98;
        uint64_t monitor;
    } cases[] = {{false, 4173581004075896268ull}, {true, 12673194625024979559ull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vek98 ? "vek98" : "vek95");
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = "combat-room";
        options.vek98 = c.vek98;
        options.frames = 5000;
        options.out = tmp.at("cb");
        FrontendScenarioResult r = FrontendScenario_Run(options);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_GE(r.lines.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(r.lines.begin(), r.lines.begin() + 4),
                  (std::vector<std::string>{"scene 110", "scene 130", "scene 131", "scene 110"}));
        ASSERT_EQ(png_names(r), (std::vector<std::string>{"combat-room_monitor.png", "combat-room_last.png"}));
        int w = 0, h = 0;
        std::vector<uint8_t> rgb = ClassicReadPngRgb(r.pngs[0], &w, &h);
        ASSERT_EQ(w, c.vek98 ? 640 : 320);
        uint64_t hash = 14695981039346656037ull;
        for (uint8_t b : rgb) hash = (hash ^ b) * 1099511628211ull;
        EXPECT_EQ(hash, c.monitor) << std::hex << hash;
        EXPECT_EQ(ravik_task_depth(), 0);
    }
}

// The tool as its own process: the list, the walk's lines and the usage errors.
std::string run_tool(const std::string& args, int* rc)
{
    char tool[1024];
    if (!Nimbra_ApplicationPath("frontend_scenario", tool, sizeof(tool))) return "";
    std::string cmd = std::string("'") + tool + "' " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    int status = pclose(p);
    *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// A successful tour mission whose queue ends in the officer's debriefing talk: the
// report is the current entry at page 0 (the second question is listed only after a
// failure), a click on the first question starts its converted voice file (40 samples
// as one plain block: 73 bytes), and the leave entry returns to the debriefing.
TEST(FrontendScenario, TalkDebriefOpensTheReportAnswersAQuestionWithItsVoiceAndLeaves)
{
    const struct {
        bool vek98;
        const char* hash;
    } cases[] = {{false, "hash f48e4925cedbc260"}, {true, "hash 64aa51497f167150"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vek98 ? "vek98" : "vek95");
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = "talk-debrief";
        options.vek98 = c.vek98;
        options.frames = 5000;
        options.out = tmp.at("talk");
        FrontendScenarioResult r = FrontendScenario_Run(options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.lines, (std::vector<std::string>{"scene 110", "scene 180", "scene 4", "scene 191",
                                                     "report entry 1 of 2 page 0 of 2", "answer 0 page 0 speech 73",
                                                     "scene 190", "file user/ACE.qrd 3856", c.hash}));
        std::vector<std::string> names;
        for (const std::string& png : r.pngs) names.push_back(std::filesystem::path(png).filename().string());
        EXPECT_EQ(names, (std::vector<std::string>{"talk-debrief_briefing.png", "talk-debrief_report.png",
                                                   "talk-debrief_answer.png", "talk-debrief_debriefing.png",
                                                   "talk-debrief_last.png"}));
        EXPECT_EQ(ravik_task_depth(), 0);
    }
}

// The combat-chamber map before a flight of the first craft (button 4 flies), the flight
// with its goals met and score 4321, the map room after it in the officer's talk mode
// with the report as the current entry at page 0, the score ranked into the craft's
// table ("ship01.hgh", one 410-byte record), and button 5 leaving for the chamber (132),
// which opens (its last picture).
// The map's picture is taken 8 frames into its fade up from grey to "range" and
// "combatvr"; the report's after its fade to "range" and "brfpnl".
TEST(FrontendScenario, CombatMapEntersTheScoreShowsTheReportAndLeavesForTheChamber)
{
    const struct {
        bool vek98;
        const char* hash;
    } cases[] = {{false, "hash 42f5476dcfc46dc6"}, {true, "hash 2f3c6282d91498d1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vek98 ? "vek98" : "vek95");
        VekTempDir tmp;
        FrontendScenarioOptions options;
        options.scenario = "combat-map";
        options.vek98 = c.vek98;
        options.frames = 3000;
        options.out = tmp.at("combat");
        FrontendScenarioResult r = FrontendScenario_Run(options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.lines, (std::vector<std::string>{"scene 133", "scene 3", "scene 134",
                                                     "mode 1 entry 1 of 2 page 0 of 2", "scene 132",
                                                     "file user/ACE.qrd 3856", "file user/ship01.hgh 412", c.hash}));
        std::vector<std::string> names;
        for (const std::string& png : r.pngs) names.push_back(std::filesystem::path(png).filename().string());
        EXPECT_EQ(names, (std::vector<std::string>{"combat-map_map.png", "combat-map_report.png",
                                                   "combat-map_last.png"}));
        std::string table = tmp.read("combat/store/user/ship01.hgh");
        ASSERT_EQ(table.size(), 412u);
        EXPECT_EQ((uint8_t)table[0], 1);
        EXPECT_NE(table.find(std::string("\xe1\x10\0\0", 4)), std::string::npos) << "the score 4321";
        EXPECT_EQ(ravik_task_depth(), 0);
    }
}

TEST(FrontendScenario, ToolPrintsTheWalk)
{
    VekTempDir tmp;
    int rc = -1;
    EXPECT_EQ(run_tool("--list", &rc),
              "shell-walk\nregister-ace\nconcourse-walk\nopening\nopening-keys\ntour-desk\ncomputer\n"
              "brief-launch\nbrief-arm\ntalk-debrief\ncombat-map\ntraining-room\nblueprint-room\ncombat-room\n");
    EXPECT_EQ(rc, 0);
    std::string out = run_tool("--scenario shell-walk --out '" + tmp.at("tool") + "'", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out.rfind("scene 6\nscene 110\nscene 2\nscene 123\nfile user/foption.cfg 26\nhash ", 0), 0u) << out;
    EXPECT_TRUE(std::filesystem::exists(tmp.at("tool") + "/shell-walk_last.png"));
    const struct {
        const char* args;
        int rc;
    } usage[] = {
        {"", 2}, {"--scenario nowhere", 2}, {"--scenario shell-walk --edition vek99", 2},
        {"--scenario shell-walk --frames 0", 2}, {"--bogus", 2},
    };
    for (const auto& u : usage) {
        (void)run_tool(u.args, &rc);
        EXPECT_EQ(rc, u.rc) << u.args;
    }
}

} // namespace
