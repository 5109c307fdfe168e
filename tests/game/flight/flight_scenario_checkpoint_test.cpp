// Scenario flights carried through a checkpoint file into a fresh process state (the
// session torn down, a new one set up and the file read into it): the world hash and
// the whole trace must be the uninterrupted run's, and so must the classic picture of
// every later frame and the remastered picture's snapshot, on both editions.
#include "game/flight/pai.h"
#include "game/flight/support/flight_scenario.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// The trace without the line that says where the checkpoint was.
std::vector<std::string> trace(const FlightScenarioResult& r)
{
    std::vector<std::string> out;
    for (const std::string& line : r.lines) {
        if (line.find("checkpoint restored") == std::string::npos) out.push_back(line);
    }
    return out;
}

bool has(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines) {
        if (line == text) return true;
    }
    return false;
}

std::string param_name(const ::testing::TestParamInfo<std::string>& info)
{
    std::string s;
    for (char c : info.param) s += isalnum((unsigned char)c) ? c : '_';
    return s;
}

class ScenarioCheckpoint : public ::testing::TestWithParam<std::string> {};

}  // namespace

// The frames the flight flies: up to the mission's end, by the harness after the
// scenario's frames or earlier by the flight itself (its task then leaves the flying
// phases: "frame F phase 4 -> ...").
int32_t flown_frames(const FlightScenarioResult& r, int32_t frames)
{
    for (const std::string& line : r.lines) {
        int f = 0, end = 0;
        if (sscanf(line.c_str(), "frame %d phase 4 ->%n", &f, &end) == 1 && end > 0 && f < frames) return f;
    }
    return frames;
}

// At the first frame, early, at 100, half-way and at the last frame before the mission
// ends.
TEST_P(ScenarioCheckpoint, ThroughTheFileAtEveryStageGivesTheUnbrokenRun)
{
    const std::string name = GetParam();
    FlightScenarioOptions o;
    o.scenario = name;
    const FlightScenarioResult whole = FlightScenario_Run(o);
    ASSERT_TRUE(whole.ok) << whole.error;
    const int32_t n = flown_frames(whole, FlightScenario_Frames(name));
    ASSERT_GT(n, 200);
    for (int32_t at : {1, 7, 100, n / 2, n - 1}) {
        SCOPED_TRACE(name + " checkpoint after frame " + std::to_string(at));
        o.checkpoint_at = at;
        const FlightScenarioResult split = FlightScenario_Run(o);
        ASSERT_TRUE(split.ok) << split.error;
        EXPECT_TRUE(has(split.lines, "frame " + std::to_string(at - 1) + " checkpoint restored"));
        EXPECT_EQ(split.hash, whole.hash);
        EXPECT_EQ(trace(split), trace(whole));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScenario, ScenarioCheckpoint, ::testing::ValuesIn(FlightScenario_Names()), param_name);

// Moments whose state lies outside the world tables: the jump in and out of an arrival,
// computer craft in the middle of their plans, and a battle whose music has gone over
// to combat (which sets how near an enemy must come to count).
TEST(ScenarioCheckpointMoments, InsideAPlanDuringAJumpAndInCombat)
{
    struct Case {
        const char* name;
        bool music;
        int32_t at;
        uint32_t edition;
        int32_t hyperspace;  // the jump's phase at the checkpoint (-1: any)
        bool combat;
    } cases[] = {
        {"hyperspace-arrival", false, 300, 0, 4, false},   // arriving
        {"hyperspace-arrival", false, 1850, 0, 5, false},  // leaving
        {"hyperspace-arrival", false, 420, 1, -1, false},
        {"escort-hyperspace", false, 600, 0, 0, false},
        {"escort-hyperspace", false, 1760, 0, 4, false},
        {"battle-120", true, 2400, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " after frame " + std::to_string(c.at));
        FlightScenarioOptions o;
        o.scenario = c.name;
        o.music = c.music;
        o.edition = c.edition;
        const FlightScenarioResult whole = FlightScenario_Run(o);
        ASSERT_TRUE(whole.ok) << whole.error;
        int32_t jump = -2, planning = 0;
        bool combat = false, cursor = false;
        o.checkpoint_at = c.at;
        o.at_checkpoint = [&] {
            jump = hyperspaceflag;
            combat = entercombatflag != 0;
            cursor = ai.cursor != nullptr;
            for (const VekCraft& craft : crafts) planning += craft.plan != 0;
        };
        const FlightScenarioResult split = FlightScenario_Run(o);
        ASSERT_TRUE(split.ok) << split.error;
        if (c.hyperspace >= 0) EXPECT_EQ(jump, c.hyperspace);
        else EXPECT_GT(jump, 0);
        EXPECT_EQ(combat, c.combat);
        EXPECT_TRUE(cursor) << "the pilot AI is inside a plan script";
        EXPECT_GT(planning, 0) << "computer craft are following plans";
        EXPECT_EQ(split.hash, whole.hash);
        EXPECT_EQ(trace(split), trace(whole));
    }
}

// The tool writes the file and stops; a second process resumes from it and ends with
// the uninterrupted run's hash.
TEST(ScenarioCheckpointMoments, AWrittenFileResumesInAnotherRun)
{
    VekTempDir dir;
    const std::string file = dir.at("arrival.chk");
    FlightScenarioOptions o;
    o.scenario = "hyperspace-arrival";
    const FlightScenarioResult whole = FlightScenario_Run(o);
    ASSERT_TRUE(whole.ok) << whole.error;
    o.checkpoint_at = 400;
    o.checkpoint_file = file;
    o.stop_at_checkpoint = true;
    const FlightScenarioResult first = FlightScenario_Run(o);
    ASSERT_TRUE(first.ok) << first.error;
    FlightScenarioOptions r;
    r.resume = file;
    const FlightScenarioResult rest = FlightScenario_Run(r);
    ASSERT_TRUE(rest.ok) << rest.error;
    EXPECT_EQ(rest.hash, whole.hash);
    // A file cut short is refused with its reason and runs nothing.
    const std::string text = dir.read("arrival.chk");
    ASSERT_GT(text.size(), 100u);
    dir.write("arrival.chk", text.substr(0, text.size() - 1));
    const FlightScenarioResult cut = FlightScenario_Run(r);
    EXPECT_FALSE(cut.ok);
    EXPECT_NE(cut.error.find("cut short"), std::string::npos) << cut.error;
}

namespace {

struct PictureCase {
    std::string name;
    int32_t at;
    uint32_t edition = 0;
    int32_t frames = -1;  // -1: the scenario's own length
};

std::string picture_case_name(const ::testing::TestParamInfo<PictureCase>& info)
{
    std::string s;
    for (char c : info.param.name) s += isalnum((unsigned char)c) ? c : '_';
    return s + (info.param.edition ? "_vek98" : "") + "_after_" + std::to_string(info.param.at);
}

void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name << (c.edition ? " (VEK98)" : "") << " after frame " << c.at;
}

// The snapshot lines of the frames from `from` on, by frame.
std::map<int32_t, std::string> snapshots_from(const FlightScenarioResult& r, int32_t from)
{
    std::map<int32_t, std::string> out;
    for (const std::string& line : r.lines) {
        int f = 0, end = 0;
        if (sscanf(line.c_str(), "frame %d snapshot %n", &f, &end) == 1 && end > 0 && f >= from) out[f] = line;
    }
    return out;
}

// The first key after `at`, or INT32_MAX.
int32_t first_after(const std::map<int32_t, uint64_t>& m, int32_t at)
{
    const auto it = m.upper_bound(at);
    return it == m.end() ? INT32_MAX : it->first;
}

// Every frame after the checkpoint shows what the unbroken run's showed: each frame the
// flight drew, and each frame that held the picture. Until the flight carried through
// the checkpoint draws its first frame it shows its cockpit drawn again, and the world
// has moved on since the unbroken run drew the picture it holds, so those frames are
// compared without what is drawn from the world's positions (the 3D view, the target
// display, the radar scopes); from that frame on, whole.
void expect_every_later_picture(const FlightScenarioResult& whole, const FlightScenarioResult& run, int32_t at,
                                const char* how)
{
    const std::map<int32_t, uint64_t> drawn(whole.pictures.upper_bound(at), whole.pictures.end());
    const std::map<int32_t, uint64_t> after(run.pictures.upper_bound(at), run.pictures.end());
    int32_t differing = 0, first_differing = -1;
    for (const auto& [frame, hash] : drawn) {
        auto it = after.find(frame);
        if (it != after.end() && it->second == hash) continue;
        if (differing++ == 0) first_differing = frame;
    }
    EXPECT_EQ(differing, 0) << how << ": drawn frames, first at frame " << first_differing << " of " << drawn.size();
    EXPECT_EQ(after.size(), drawn.size()) << how;
    const int32_t first_drawn = first_after(run.pictures, at);
    const std::map<int32_t, uint64_t> held(whole.held_pictures.upper_bound(at), whole.held_pictures.end());
    int32_t held_differing = 0, first_held_differing = -1, before_first = 0;
    for (const auto& [frame, hash] : held) {
        const bool before = frame < first_drawn;
        before_first += before;
        const std::map<int32_t, uint64_t>& mine = before ? run.held_cockpits : run.held_pictures;
        const auto kept = whole.held_cockpits.find(frame);
        if (before && kept == whole.held_cockpits.end()) {
            ADD_FAILURE() << how << ": the unbroken run drew a frame before frame " << frame;
            continue;
        }
        const uint64_t expected = before ? kept->second : hash;
        auto it = mine.find(frame);
        if (it != mine.end() && it->second == expected) continue;
        if (held_differing++ == 0) first_held_differing = frame;
    }
    EXPECT_EQ(held_differing, 0) << how << ": held frames, first at frame " << first_held_differing << " of "
                                 << held.size() << " (" << before_first << " before the first drawn frame "
                                 << first_drawn << ")";
    EXPECT_EQ((size_t)std::distance(run.held_pictures.upper_bound(at), run.held_pictures.end()), held.size()) << how;
}

class ScenarioCheckpointPictures : public ::testing::TestWithParam<PictureCase> {};

}  // namespace

// The classic picture goes on as the flight does: after a checkpoint, in the same
// process or from the file in a fresh run, every later frame, drawn or held, shows what
// the unbroken run's showed (the cockpit's art, its instruments and readings, the 3D
// view and the message line in its place, whatever the pilot view, with the cockpit
// hidden, a jump under way or the training's lap being counted), on both editions; and
// the snapshot the remastered picture is drawn from is the unbroken run's, frame by
// frame.
TEST_P(ScenarioCheckpointPictures, EveryLaterFrameShowsTheUnbrokenRunsPicture)
{
    const PictureCase c = GetParam();
    VekTempDir dir;
    FlightScenarioOptions o;
    o.scenario = c.name;
    o.edition = c.edition;
    o.frames = c.frames;
    o.picture_hashes = true;
    o.picture_hashes_after = c.at;
    o.snapshot = true;
    const FlightScenarioResult whole = FlightScenario_Run(o);
    ASSERT_TRUE(whole.ok) << whole.error;
    ASSERT_GT(std::distance(whole.pictures.upper_bound(c.at), whole.pictures.end()), 40);
    ASSERT_GT(std::distance(whole.held_pictures.upper_bound(c.at), whole.held_pictures.end()), 20);
    // The run through the checkpoint in this process keeps its file for the run from it.
    o.checkpoint_at = c.at;
    o.checkpoint_file = dir.at("pictures.chk");
    const FlightScenarioResult split = FlightScenario_Run(o);
    ASSERT_TRUE(split.ok) << split.error;
    FlightScenarioOptions r;
    r.resume = o.checkpoint_file;
    r.picture_hashes = true;
    r.snapshot = true;
    const FlightScenarioResult rest = FlightScenario_Run(r);
    ASSERT_TRUE(rest.ok) << rest.error;
    EXPECT_EQ(split.hash, whole.hash);
    EXPECT_EQ(rest.hash, whole.hash);
    const std::map<int32_t, std::string> snapshots = snapshots_from(whole, c.at);
    ASSERT_GT(snapshots.size(), 60u);
    for (const FlightScenarioResult* run : {&split, &rest}) {
        const char* how = run == &split ? "in the same process" : "from the file";
        expect_every_later_picture(whole, *run, c.at, how);
        const std::map<int32_t, std::string> mine = snapshots_from(*run, c.at);
        int32_t differing = 0;
        std::string first_differing;
        for (const auto& [frame, line] : snapshots) {
            auto it = mine.find(frame);
            if (it != mine.end() && it->second == line) continue;
            if (differing++ == 0) first_differing = line + " / " + (it == mine.end() ? "none" : it->second);
        }
        EXPECT_EQ(differing, 0) << how << ": snapshots, first " << first_differing;
        EXPECT_EQ(mine.size(), snapshots.size()) << how;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ScenarioCheckpointPictures,
    ::testing::Values(PictureCase{"escort-hyperspace", 450},   // a message on the line
                      PictureCase{"hyperspace-arrival", 300},  // arriving, seen from outside
                      PictureCase{"hyperspace-arrival", 1850}, // leaving
                      PictureCase{"player-controls", 400},     // a target on the targeting screen, the stick held
                      PictureCase{"cockpit-views", 270},       // looking left from the high angle
                      PictureCase{"cockpit-views", 330},       // the cockpit hidden
                      PictureCase{"cockpit-views", 450},       // back in the cockpit from the threat view
                      PictureCase{"rooms-tour", 300},          // back from the rooms
                      PictureCase{"training-lap", 120}),
    picture_case_name);

namespace {

// Frames flown after the checkpoint of the scenario table: enough for the training's
// lap to be counted and its next level started, and for the engine power gauge that the
// transport's fire broke to be drawn again at the next change of view.
constexpr int32_t kFramesAfterCheckpoint = 300;

// Every scenario on both editions, at the middle of its frames.
std::vector<PictureCase> every_scenario_at_mid_flight(void)
{
    std::vector<PictureCase> cases;
    for (uint32_t edition : {0u, 1u}) {
        for (const std::string& name : FlightScenario_Names()) {
            const int32_t at = FlightScenario_Frames(name) / 2;
            cases.push_back(PictureCase{name, at, edition, at + kFramesAfterCheckpoint});
        }
    }
    return cases;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(EveryScenarioAtMidFlight, ScenarioCheckpointPictures,
                         ::testing::ValuesIn(every_scenario_at_mid_flight()), picture_case_name);
