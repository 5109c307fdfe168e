// Scenario flights carried through a checkpoint file into a fresh process state (the
// session torn down, a new one set up and the file read into it): the world hash and
// the whole trace must be the uninterrupted run's, and so must the classic picture of
// every later frame and the remastered picture's snapshot, on both editions.
#include "game/cockpit/msg.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/vek_replay_state_image.h"
#include "game/flight/pai.h"
#include "game/flight/vek_flight_pause.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_screen.h"
#include "game/frontend/rooms.h"
#include "game/flight/support/flight_scenario.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "ravik/ravik_task.h"
#include "support/rename_failure.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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
// the uninterrupted run's hash. A file cut short, or of a version newer than the build
// reads, is refused with its reason.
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
    // A file of a later version than this build writes is refused as newer.
    const int version = (uint8_t)text[4] | (uint8_t)text[5] << 8;
    std::string later = text;
    later[4] = (char)((version + 1) & 0xFF);
    later[5] = (char)((version + 1) >> 8);
    dir.write("arrival.chk", later);
    const FlightScenarioResult newer = FlightScenario_Run(r);
    EXPECT_FALSE(newer.ok);
    EXPECT_NE(newer.error.find("cannot read the checkpoint file " + file + ": a checkpoint file of version " +
                               std::to_string(version + 1) + ", newer than this build reads (versions 1 to " +
                               std::to_string(version) + ")"),
              std::string::npos)
        << newer.error;
    EXPECT_TRUE(newer.lines.empty());
}

// The checkpoint file goes in whole or not at all: written beside itself under a name of
// its own and renamed over itself. A process killed before the rename (the rename made
// to fail here) leaves the whole file that was there and no other file; the run says
// which file it could not save. So does a checkpoint copy written as the run goes on.
TEST(ScenarioCheckpointMoments, AFailedWriteLeavesTheOldFileWhole)
{
    VekTempDir dir;
    const std::string file = dir.at("kept/one-group.chk");
    dir.mkdirs("kept");
    FlightScenarioOptions o;
    o.scenario = "one-group";
    o.checkpoint_at = 300;
    o.checkpoint_file = file;
    o.stop_at_checkpoint = true;
    const FlightScenarioResult before = FlightScenario_Run(o);
    ASSERT_TRUE(before.ok) << before.error;
    const std::string old = dir.read("kept/one-group.chk");
    ASSERT_GT(old.size(), 50000u);
    FlightScenarioOptions copy;
    copy.scenario = "one-group";
    copy.frames = 450;
    copy.checkpoint_copies[400] = file;
    for (const FlightScenarioOptions* run : {&o, &copy}) {
        SCOPED_TRACE(run == &o ? "the checkpoint file" : "a checkpoint copy");
        FlightScenarioOptions later = *run;
        later.checkpoint_at = run == &o ? 400 : -1;
        VekTestRename_Fail(true);
        const FlightScenarioResult r = FlightScenario_Run(later);
        const std::vector<VekRenameAttempt> refused = VekTestRename_Refused();
        VekTestRename_Fail(false);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("could not save '" + file + "'"), std::string::npos) << r.error;
        EXPECT_TRUE(dir.read("kept/one-group.chk") == old) << "the old file, whole";
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].content.size(), old.size()) << "the new file was written whole first";
        EXPECT_NE(refused[0].content, old);
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.at("kept"))) {
            ++files;
            EXPECT_EQ(entry.path().filename(), "one-group.chk");
        }
        EXPECT_EQ(files, 1u) << "no temporary file stays";
    }
}

namespace {

// The layouts of the checkpoint file earlier builds wrote: the file's version (1 before
// the palette's retrace grid went in) and the extras record's version and body size.
struct EarlierLayout {
    const char* what;
    uint16_t file_version;
    uint16_t extras_version;
    uint16_t extras_body;
    bool read;  // this build's extras reader takes the record (else: it may refuse it)
};

// The lines of the frames from `from` on and the hash, without those that say where a
// checkpoint was.
std::vector<std::string> lines_from(const FlightScenarioResult& r, int32_t from)
{
    std::vector<std::string> out;
    for (const std::string& line : r.lines) {
        int f = 0;
        const bool framed = sscanf(line.c_str(), "frame %d", &f) == 1;
        if ((framed && f < from) || line.find(" checkpoint ") != std::string::npos) continue;
        out.push_back(line);
    }
    return out;
}

// The bytes a version-2 file holds before the state image: the run (59), the clocks (25),
// the retrace grid (16), the flight task's state, the two tasks above it (a kind and a
// state each), the generators (8), the message queue and its count, the harness's trace
// state (44 bytes, the groups' tallies and goals) and its four counters (13). A later
// version puts what it adds between them and the image.
size_t version_two_head(void)
{
    const size_t trace = 44 + (size_t)VEK_FLIGHT_GROUPS * VEK_TALLY_SIZE + VEK_FLIGHT_GROUPS;
    return 59 + 25 + 16 + sizeof(VekSimulatorTaskState) + 2 * (1 + RAVIK_TASK_STATE_SIZE) + 8 + sizeof(messagequeue) +
           2 + trace + 13;
}

// The bytes of the held picture as version 3 wrote it, at `at` of this build's file: its
// size, bytes a pixel and rows, and the target display's runs (version 4 puts the main
// view's runs and its stars behind them).
size_t version_three_picture(const std::string& file, size_t at)
{
    auto u16 = [&](size_t i) { return (size_t)(uint8_t)file[i] | (size_t)(uint8_t)file[i + 1] << 8; };
    if (file.size() < at + 5) return 0;
    const size_t pixels = u16(at) * u16(at + 2) * (uint8_t)file[at + 4], runs_at = at + 5 + pixels;
    if (file.size() < runs_at + 2) return 0;
    return 5 + pixels + 2 + 8 * u16(runs_at);
}

// This build's file as a build of `layout` wrote it at the same moment: what later
// versions put before the image is left out (version 3 keeps its held picture), version
// 1 also lacks the retrace grid after the flight clock (at byte 84), and each earlier
// extras record is the first bytes of the next under its own version and body size.
// Empty when the file is not one.
std::string earlier_file(const std::string& file, const EarlierLayout& layout)
{
    enum : size_t { kVersionAt = 4, kGridAt = 84, kGridBytes = 16, kExtrasVersionAt = 4, kExtrasBodyAt = 6 };
    const size_t image = (size_t)VekReplayStateImage_Size(), extras_at = file.rfind("QFSX");
    if (extras_at == std::string::npos || extras_at < version_two_head() + image) return "";
    const size_t picture = layout.file_version == 3 ? version_three_picture(file, version_two_head()) : 0;
    std::string out = file.substr(0, version_two_head() + picture) + file.substr(extras_at - image, image);
    std::string extras = file.substr(extras_at, 8 + (size_t)layout.extras_body);
    extras[kExtrasVersionAt] = (char)(layout.extras_version & 0xFF);
    extras[kExtrasVersionAt + 1] = (char)(layout.extras_version >> 8);
    extras[kExtrasBodyAt] = (char)(layout.extras_body & 0xFF);
    extras[kExtrasBodyAt + 1] = (char)(layout.extras_body >> 8);
    out[kVersionAt] = (char)(layout.file_version & 0xFF);
    out[kVersionAt + 1] = (char)(layout.file_version >> 8);
    if (layout.file_version == 1) out.erase(kGridAt, kGridBytes);
    return out + extras;
}

}  // namespace

// The files earlier builds wrote are read: a version-1 file (no retrace grid) with each
// of the extras records builds wrote into it, a version-2 file with the later version-3
// record (a 470-byte body) and a version-3 file (the held picture without the main
// view's runs and stars, no user files) with a version-4 record, each made from this
// build's file of a moment where what it lacks stands as a fresh flight has it (no
// palette change booked, no request pending, no cockpit colours set, the radio side and
// the streaks at their start, no recording). From each the run goes on to the unbroken
// run's trace and hash (the extras reader reads every layout builds wrote; one it no
// longer read would be refused, and say so).
TEST(ScenarioCheckpointMoments, TheFilesOfEarlierBuildsAreRead)
{
    VekTempDir dir;
    FlightScenarioOptions o;
    o.scenario = "one-group";
    o.checkpoint_at = 200;
    o.checkpoint_file = dir.at("now.chk");
    const FlightScenarioResult whole = FlightScenario_Run(o);
    ASSERT_TRUE(whole.ok) << whole.error;
    const std::string now = dir.read("now.chk");
    if (now[4] == 2) {
        ASSERT_EQ(version_two_head(), now.rfind("QFSX") - VekReplayStateImage_Size()) << "this build's own layout";
    }
    const EarlierLayout layouts[] = {
        {"file 1, extras 1", 1, 1, 72, true},
        {"file 1, extras 2", 1, 2, 268, true},
        {"file 1, extras 3 of a 461-byte body", 1, 3, 461, true},
        {"file 2, extras 3 of a 470-byte body", 2, 3, 470, true},
        {"file 3, extras 4", 3, 4, 473, true},
    };
    for (const EarlierLayout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        const std::string bytes = earlier_file(now, layout);
        const size_t picture = layout.file_version == 3 ? version_three_picture(now, version_two_head()) : 0;
        ASSERT_EQ(bytes.size(), version_two_head() - (layout.file_version == 1 ? 16 : 0) + picture +
                                    VekReplayStateImage_Size() + 8 + layout.extras_body);
        if (layout.file_version == 3) {
            ASSERT_GT(picture, 640u * 400) << "the held picture is the flight's";
        }
        dir.write("earlier.chk", bytes);
        FlightScenarioOptions r;
        r.resume = dir.at("earlier.chk");
        const FlightScenarioResult rest = FlightScenario_Run(r);
        if (!layout.read && !rest.ok) {
            EXPECT_EQ(rest.error.rfind("cannot resume from " + r.resume + ": the flight's extras were refused: ", 0), 0u)
                << rest.error;
            continue;
        }
        ASSERT_TRUE(rest.ok) << rest.error;
        EXPECT_EQ(rest.hash, whole.hash);
        ASSERT_FALSE(rest.lines.empty());
        EXPECT_EQ(rest.lines.front(), "frame 199 checkpoint resumed");
        EXPECT_EQ(lines_from(rest, 200), lines_from(whole, 200));
    }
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

// Every frame after the checkpoint (up to `to`) shows what the unbroken run's showed:
// each frame the flight drew, and each frame that held the picture. Until the flight
// carried through the checkpoint draws its first frame it shows its cockpit drawn again
// with the 3D windows the checkpoint kept, and its radar drawn from the world as it was
// given, which has moved on since the unbroken run drew the picture it holds, so those
// frames are compared without the radar scopes (with `held_whole`, whole as well); from
// that frame on, whole. The first frame that differs, when one does, is returned in
// `first` (else INT32_MAX).
void expect_pictures_between(const FlightScenarioResult& whole, const FlightScenarioResult& run, int32_t at,
                             int32_t to, const std::string& how, int32_t* first = nullptr, bool held_whole = false)
{
    auto in = [&](const std::map<int32_t, uint64_t>& m) {
        return std::map<int32_t, uint64_t>(m.upper_bound(at), m.upper_bound(to));
    };
    int32_t earliest = INT32_MAX;
    const std::map<int32_t, uint64_t> drawn = in(whole.pictures);
    const std::map<int32_t, uint64_t> after = in(run.pictures);
    int32_t differing = 0, first_differing = -1;
    for (const auto& [frame, hash] : drawn) {
        auto it = after.find(frame);
        if (it != after.end() && it->second == hash) continue;
        if (differing++ == 0) first_differing = frame;
    }
    if (differing) earliest = std::min(earliest, first_differing);
    EXPECT_EQ(differing, 0) << how << ": drawn frames, first at frame " << first_differing << " of " << drawn.size();
    EXPECT_EQ(after.size(), drawn.size()) << how;
    const int32_t first_drawn = first_after(run.pictures, at);
    const std::map<int32_t, uint64_t> held = in(whole.held_pictures);
    int32_t held_differing = 0, first_held_differing = -1, before_first = 0;
    for (const auto& [frame, hash] : held) {
        const bool before = frame < first_drawn && !held_whole;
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
    if (held_differing) earliest = std::min(earliest, first_held_differing);
    EXPECT_EQ(held_differing, 0) << how << ": held frames, first at frame " << first_held_differing << " of "
                                 << held.size() << " (" << before_first << " before the first drawn frame "
                                 << first_drawn << ")";
    EXPECT_EQ(in(run.held_pictures).size(), held.size()) << how;
    if (first) *first = earliest;
}

void expect_every_later_picture(const FlightScenarioResult& whole, const FlightScenarioResult& run, int32_t at,
                                const char* how)
{
    expect_pictures_between(whole, run, at, INT32_MAX, how);
}

// The snapshot lines of `run` from `at` on are `snapshots`, the unbroken run's.
void expect_snapshots(const std::map<int32_t, std::string>& snapshots, const FlightScenarioResult& run, int32_t at,
                      const char* how)
{
    const std::map<int32_t, std::string> mine = snapshots_from(run, at);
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
        expect_snapshots(snapshots, *run, c.at, how);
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

// ---- Every scenario, both editions, every rate ----

struct TableCase {
    std::string name;
    uint32_t edition = 0;
    uint32_t rate = 0;
};

std::string table_case_name(const ::testing::TestParamInfo<TableCase>& info)
{
    std::string s;
    for (char c : info.param.name) s += isalnum((unsigned char)c) ? c : '_';
    const char* const rates[] = {"native", "vek95", "unlocked"};
    return s + (info.param.edition ? "_vek98_" : "_vek95_") + rates[info.param.rate];
}

void PrintTo(const TableCase& c, std::ostream* os)
{
    *os << c.name << (c.edition ? " (VEK98" : " (VEK95") << ", rate " << c.rate << ")";
}

// Every scenario on both editions at every rate. On the VEK95 edition the vek95 rate
// steps the flight as the native one does (4 ticks a step): the same flight, run once.
std::vector<TableCase> every_scenario_edition_and_rate(void)
{
    std::vector<TableCase> cases;
    for (uint32_t edition : {0u, 1u})
        for (uint32_t rate : {0u, 1u, 2u}) {
            if (edition == 0 && rate == 1) continue;
            for (const std::string& name : FlightScenario_Names()) cases.push_back(TableCase{name, edition, rate});
        }
    return cases;
}

// The trace lines of the frames after `at` up to `to` (the line of frame f follows the
// picture of frame f + 1), without the lines that say where a checkpoint was.
std::vector<std::string> lines_between(const FlightScenarioResult& r, int32_t at, int32_t to)
{
    std::vector<std::string> out;
    for (const std::string& line : r.lines) {
        int f = 0;
        if (sscanf(line.c_str(), "frame %d", &f) != 1 || f < at || f >= to) continue;
        if (line.find(" checkpoint ") != std::string::npos) continue;
        out.push_back(line);
    }
    return out;
}

// The first line of `a` that `b` lacks or has otherwise, with its fellow.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
        if (x != y) return x + " / " + y;
    }
    return "";
}

// The runs through the checkpoint copies the unbroken run `whole` (made with `o`) wrote
// as it passed its moments: after each moment, up to the next, the unbroken run's
// pictures (drawn and held) and snapshot lines on every frame, and its trace and hash,
// carried through the files in turn in this process and from each file in a fresh run.
// Each fresh run from a file is compared up to the next moment, the last to the end (the
// run through all of them in this process covers every later frame of each). A frame
// that differs is written as PNG, the unbroken run's beside the other's, under
// test-output/flight_checkpoint/`folder`.
void expect_each_checkpoint_gives_the_unbroken_run(FlightScenarioOptions o, const FlightScenarioResult& whole,
                                                   const std::string& folder)
{
    std::vector<int32_t> moments;
    std::vector<std::string> files;
    for (const auto& [at, path] : whole.checkpoint_copies_written) moments.push_back(at), files.push_back(path);
    const size_t n = moments.size();
    ASSERT_GT(n, 0u);
    // The held frames from each moment to the first drawn after it.
    o.cockpit_hashes_after = moments;

    // Where a run first differs, both pictures of that frame go to PNG files.
    auto pictures_of = [&](int32_t frame, const FlightScenarioOptions& other, const std::string& how) {
        std::string dir = "test-output/flight_checkpoint/" + folder + "/" + how;
        for (char& ch : dir) ch = ch == ' ' ? '_' : ch;
        FlightScenarioOptions a = o, b = other;
        a.checkpoint_copies.clear();
        a.picture_hashes = b.picture_hashes = a.snapshot = b.snapshot = false;
        a.png_at = b.png_at = {frame};
        a.out = dir + "/unbroken";
        b.out = dir + "/checkpointed";
        (void)FlightScenario_Run(a);
        (void)FlightScenario_Run(b);
        ADD_FAILURE() << how << ": frame " << frame << " written to " << dir;
    };

    // In this process, through each file in turn.
    FlightScenarioOptions p = o;
    p.checkpoint_copies.clear();
    p.checkpoints_at = moments;
    const FlightScenarioResult chain = FlightScenario_Run(p);
    ASSERT_TRUE(chain.ok) << chain.error;
    EXPECT_EQ(chain.checkpoints_taken, moments);
    EXPECT_EQ(chain.hash, whole.hash);
    for (int32_t at : moments)
        EXPECT_TRUE(has(chain.lines, "frame " + std::to_string(at - 1) + " checkpoint restored")) << at;
    EXPECT_TRUE(trace(chain) == trace(whole)) << "trace: " << first_difference(trace(whole), trace(chain));
    for (size_t k = 0; k < n; ++k) {
        const int32_t to = k + 1 < n ? moments[k + 1] : INT32_MAX;
        const std::string how = "in this process after frame " + std::to_string(moments[k]);
        int32_t first = INT32_MAX;
        expect_pictures_between(whole, chain, moments[k], to, how, &first);
        if (first != INT32_MAX) {
            pictures_of(first, p, how);
            break;
        }
    }

    // From each file in a fresh run, up to the next moment.
    for (size_t k = 0; k < n; ++k) {
        const int32_t to = k + 1 < n ? moments[k + 1] : INT32_MAX;
        const std::string how = "from the file of frame " + std::to_string(moments[k]);
        FlightScenarioOptions r;
        r.resume = files[k];
        r.keys = o.keys;  // not in the file
        r.picture_hashes = true;
        r.snapshot = true;
        if (k + 1 < n) r.stop_after = to;
        const FlightScenarioResult rest = FlightScenario_Run(r);
        ASSERT_TRUE(rest.ok) << how << ": " << rest.error;
        if (k + 1 == n) {
            EXPECT_EQ(rest.hash, whole.hash) << how;
        }
        const std::vector<std::string> expected = lines_between(whole, moments[k], to);
        const std::vector<std::string> got = lines_between(rest, moments[k], to);
        EXPECT_TRUE(got == expected) << how << ", trace: " << first_difference(expected, got);
        int32_t first = INT32_MAX;
        expect_pictures_between(whole, rest, moments[k], to, how, &first);
        if (first != INT32_MAX) pictures_of(first, r, how);
    }
}

class ScenarioCheckpointTable : public ::testing::TestWithParam<TableCase> {};

}  // namespace

// A flight checkpointed at a third, a half and two thirds of its frames and at an odd
// frame gives, after each, the unbroken run's pictures, snapshot lines, trace and hash
// (expect_each_checkpoint_gives_the_unbroken_run). The unbroken run writes the files as
// it passes the moments and goes on.
TEST_P(ScenarioCheckpointTable, AfterEachCheckpointEveryFrameIsTheUnbrokenRuns)
{
    const TableCase c = GetParam();
    VekTempDir dir;
    FlightScenarioOptions o;
    o.scenario = c.name;
    o.edition = c.edition;
    o.rate = c.rate;
    o.picture_hashes = true;
    o.snapshot = true;
    // The moments, of the scenario's frames; a flight that ends itself before the last of
    // them is run again with the moments of its own frames. A moment in a room is taken
    // when the pilot is back.
    auto unbroken = [&](int32_t n) {
        const int32_t asked[] = {n / 3, n / 2, n * 2 / 3, (n * 3 / 4) | 1};
        o.picture_hashes_after = asked[0];
        o.cockpit_hashes_after.assign(std::begin(asked) + 1, std::end(asked));
        o.checkpoint_copies.clear();
        for (int32_t at : asked) o.checkpoint_copies[at] = dir.at("at" + std::to_string(at) + ".chk");
        return FlightScenario_Run(o);
    };
    FlightScenarioResult whole = unbroken(FlightScenario_Frames(c.name));
    ASSERT_TRUE(whole.ok) << whole.error;
    if (whole.checkpoint_copies_written.size() < 4 && whole.flight_ended_at > 0) whole = unbroken(whole.flight_ended_at);
    ASSERT_TRUE(whole.ok) << whole.error;
    ASSERT_EQ(whole.checkpoint_copies_written.size(), 4u);
    ASSERT_GT(whole.pictures.size(), 60u);
    // Unlocked, a frame is drawn at every tick of the clock; else the flight holds its
    // picture between its steps.
    if (c.rate != 2) {
        ASSERT_GT(whole.held_pictures.size(), 20u);
    }
    expect_each_checkpoint_gives_the_unbroken_run(o, whole, table_case_name({c, 0}));
}

INSTANTIATE_TEST_SUITE_P(EveryScenario, ScenarioCheckpointTable, ::testing::ValuesIn(every_scenario_edition_and_rate()),
                         table_case_name);

namespace {

// ---- The flight recorder and its viewer ----

// The player-controls world with the recorder: on at frame 160, a target at 200, the
// viewer opened at 260 (the recording stops, its last records spooled), played from 270
// (the recorded flight flies again, its target picked again) and left at 330, the next
// target at 350, and a second recording from 380 on that still runs when the mission
// ends; asked then whether to view it, the pilot says no.
const char kRecorderKeys[] =
    "160 key 99\n200 key 114\n260 key 118\n270 key 112\n330 key 101\n350 key 116\n380 key 99\n";

// The flight after a harness frame: recording, the viewer asked for and not yet open, in
// the viewer, whether the frame drew a flight frame.
struct RecorderProbe {
    bool recording = false, asked = false, viewing = false, drew = false;
};

std::map<int32_t, RecorderProbe> probe_recorder(FlightScenarioOptions o, std::string* error)
{
    std::map<int32_t, RecorderProbe> probes;
    uint32_t drawn = 0;
    o.before_start = [&] { drawn = vek_drawnframes; };
    o.after_frame = [&](int32_t frame) {
        RecorderProbe p;
        p.recording = recordingreplay != 0;
        VekFlightRequestState requests;
        VekFlightRequest_Save(&requests);
        p.asked = requests.replay_viewer != 0;
        p.viewing = replayviewmode != 0 || VekFlightScreen_Active() == VEK_FLIGHT_SCREEN_REPLAY_VIEWER;
        p.drew = vek_drawnframes != drawn;
        drawn = vek_drawnframes;
        probes[frame] = p;
    };
    const FlightScenarioResult r = FlightScenario_Run(o);
    if (!r.ok) *error = r.error;
    return probes;
}

// The middle of the frames from `from` up to `to` that `holds` is true for (-1: none).
template <class Holds>
int32_t middle(const std::map<int32_t, RecorderProbe>& probes, int32_t from, int32_t to, Holds holds)
{
    std::vector<int32_t> frames;
    for (const auto& [f, p] : probes)
        if (f >= from && f < to && holds(p)) frames.push_back(f);
    return frames.empty() ? -1 : frames[frames.size() / 2];
}

class ScenarioCheckpointRecorder : public ::testing::TestWithParam<uint32_t> {};

std::string recorder_case_name(const ::testing::TestParamInfo<uint32_t>& info)
{
    return info.param ? "vek98" : "vek95";
}

}  // namespace

// A flight that records and opens the replay viewer keeps its recording and its viewing
// through a checkpoint: taken while it records (the records since the last spool only in
// the recorder's buffer), in the frame after the viewer key was read (the viewer asked
// for and not yet open), asked for in the viewer (taken in the first frame back from it,
// which the probe confirms), in a frame after it that holds the picture and during the
// second recording. After each the pictures (in the viewer too), snapshot lines, trace
// and hash are the unbroken run's (expect_each_checkpoint_gives_the_unbroken_run): the
// viewer shows the recording from its start image, the flight goes on with the random
// seed the viewing left, and at the mission's end the flight asks whether to view the
// recording still running.
TEST_P(ScenarioCheckpointRecorder, TheRecordingAndItsViewerGoThroughEachCheckpoint)
{
    VekTempDir dir;
    FlightScenarioOptions o;
    o.scenario = "player-controls";
    o.edition = GetParam();
    o.keys = kRecorderKeys;
    std::string error;
    const std::map<int32_t, RecorderProbe> probes = probe_recorder(o, &error);
    ASSERT_TRUE(error.empty()) << error;
    const int32_t opened = middle(probes, 0, INT32_MAX, [](const RecorderProbe& p) { return p.viewing; });
    ASSERT_GT(opened, 0) << "the viewer never opened";
    int32_t first_viewing = INT32_MAX, back = -1;
    for (const auto& [f, p] : probes) {
        if (p.viewing) first_viewing = std::min(first_viewing, f);
        if (back < 0 && f > opened && !p.viewing) back = f;
    }
    ASSERT_GT(back, opened);
    const int32_t recording = middle(probes, 0, first_viewing, [](const RecorderProbe& p) { return p.recording; });
    const int32_t asked = middle(probes, 0, first_viewing, [](const RecorderProbe& p) { return p.asked; });
    int32_t held = -1;
    for (int32_t f = back + 1; held < 0 && probes.count(f); ++f)
        if (!probes.at(f).drew && !probes.at(f).viewing) held = f;
    const int32_t second = middle(probes, back, INT32_MAX, [](const RecorderProbe& p) { return p.recording; });
    ASSERT_GT(recording, 0) << "the flight never recorded before the viewer";
    ASSERT_GT(asked, recording) << "the viewer was never asked for";
    ASSERT_GT(held, back) << "no frame after the viewer holds the picture";
    ASSERT_GT(second, held) << "the second recording never ran";
    SCOPED_TRACE("recording " + std::to_string(recording) + ", viewer asked " + std::to_string(asked) +
                 ", in the viewer " + std::to_string(opened) + " (back " + std::to_string(back) + "), held " +
                 std::to_string(held) + ", recording again " + std::to_string(second));

    o.picture_hashes = true;
    o.snapshot = true;
    // The held frames after each moment are compared without the radar scopes until the
    // flight draws (expect_pictures_between): the unbroken run hashes them so too.
    o.picture_hashes_after = recording;
    o.cockpit_hashes_after = {asked, back, held, second};
    for (int32_t at : {recording, asked, opened, held, second})
        o.checkpoint_copies[at] = dir.at("at" + std::to_string(at) + ".chk");
    const FlightScenarioResult whole = FlightScenario_Run(o);
    ASSERT_TRUE(whole.ok) << whole.error;
    // The moment asked for in the viewer is taken in the first frame back from it.
    std::vector<int32_t> written;
    for (const auto& entry : whole.checkpoint_copies_written) written.push_back(entry.first);
    ASSERT_EQ(written, (std::vector<int32_t>{recording, asked, back, held, second}));
    // Asked at the mission's end whether to view the recording, the pilot says no.
    bool question = false, answered = false;
    for (const std::string& line : whole.lines) {
        question = question || line.find(" phase 4 -> 5") != std::string::npos;
        answered = answered || line.find(" phase 6 -> 8") != std::string::npos;
    }
    ASSERT_TRUE(question && answered) << "the flight asks whether to view the recording, and the pilot says no";
    expect_each_checkpoint_gives_the_unbroken_run(o, whole, std::string("recorder_") + recorder_case_name({GetParam(), 0}));
}

INSTANTIATE_TEST_SUITE_P(BothEditions, ScenarioCheckpointRecorder, ::testing::Values(0u, 1u), recorder_case_name);

namespace {

// ---- Moments chosen by the flight's state ----

// The flight's states where it holds its picture for long or has just put it back: the
// pause, the training's level tally, a jump through hyperspace, and the first frame back
// from the replay viewer.
enum class FlightState { PAUSED, LEVEL_TALLY, HYPERSPACE, BACK_FROM_VIEWER };

struct StateCase {
    FlightState state;
    std::string name;
    uint32_t edition = 0;
    int32_t at = -1;          // the moment; -1: chosen by the state
    std::string keys;         // the key script (empty: the scenario's own)
};

const char* const kStateNames[] = {"paused", "level_tally", "hyperspace", "back_from_viewer"};

std::string state_case_name(const ::testing::TestParamInfo<StateCase>& info)
{
    std::string s = kStateNames[(int)info.param.state] + std::string("_");
    for (char c : info.param.name) s += isalnum((unsigned char)c) ? c : '_';
    s += info.param.edition ? "_vek98" : "_vek95";
    return info.param.at < 0 ? s : s + "_after_" + std::to_string(info.param.at);
}

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << kStateNames[(int)c.state] << " in " << c.name << (c.edition ? " (VEK98)" : " (VEK95)");
    if (c.at >= 0) *os << " after frame " << c.at;
}

// Follows one run frame by frame: the frames after which the flight is in the state
// (back from the viewer: in the flight's screen after a frame in the viewer), and
// whether it is after the last frame followed.
struct StateWatch {
    explicit StateWatch(FlightState s) : state(s) {}
    FlightState state;
    bool was_viewing = false;
    bool now = false;
    std::vector<int32_t> frames;
    bool holds(void)
    {
        switch (state) {
        case FlightState::PAUSED:
            return VekFlightPause_IsActive();
        case FlightState::LEVEL_TALLY:
            return bonus_countdown_active != 0;
        case FlightState::HYPERSPACE:
            return hyperspaceflag != 0;
        case FlightState::BACK_FROM_VIEWER: {
            const int32_t screen = VekFlightScreen_Active();
            const bool viewing = replayviewmode != 0 || screen == VEK_FLIGHT_SCREEN_REPLAY_VIEWER;
            const bool back = was_viewing && !viewing && screen == VEK_FLIGHT_SCREEN_FLIGHT;
            was_viewing = viewing;
            return back;
        }
        }
        return false;
    }
    void after(int32_t frame)
    {
        now = holds();
        if (now) frames.push_back(frame);
    }
    // The middle of the first stretch the state holds (back from the viewer: its first
    // frame); -1 when it never holds.
    int32_t moment(void) const
    {
        if (frames.empty()) return -1;
        if (state == FlightState::BACK_FROM_VIEWER) return frames[0];
        size_t end = 1;
        while (end < frames.size() && frames[end] == frames[end - 1] + 1) ++end;
        return frames[(end - 1) / 2];
    }
};

std::vector<StateCase> state_cases(void)
{
    std::vector<StateCase> cases;
    for (uint32_t edition : {0u, 1u}) {
        cases.push_back({FlightState::PAUSED, "player-controls", edition, -1, ""});
        // The training lap passes its gates on the VEK95 edition only: on the VEK98 the
        // level is never counted.
        if (edition == 0) cases.push_back({FlightState::LEVEL_TALLY, "training-lap", edition, -1, ""});
        cases.push_back({FlightState::HYPERSPACE, "hyperspace-arrival", edition, -1, ""});
        // The recorder's flight (kRecorderKeys), to the mission's end.
        cases.push_back({FlightState::BACK_FROM_VIEWER, "player-controls", edition, -1, kRecorderKeys});
    }
    // Where a restored flight showed a black view with the loading text on it: paused,
    // and in the level tally from its start and from its middle.
    cases.push_back({FlightState::PAUSED, "player-controls", 0, 616, ""});
    cases.push_back({FlightState::LEVEL_TALLY, "training-lap", 0, 385, ""});
    cases.push_back({FlightState::LEVEL_TALLY, "training-lap", 0, 450, ""});
    return cases;
}

class ScenarioCheckpointStates : public ::testing::TestWithParam<StateCase> {};

}  // namespace

// A checkpoint taken while the flight is in one of those states gives, after it, the
// unbroken run's trace, hash, snapshot lines and pictures, drawn and held, in this
// process and from the file in a fresh run: the pause goes through the file (the flight
// comes back paused and the key that ended the pause ends it again), and the picture
// the flight holds, paused or counting the level, is the unbroken run's, its 3D views
// included. At the moments given, the held pictures are compared whole even before the
// flight draws again (the radar scopes too).
TEST_P(ScenarioCheckpointStates, AfterACheckpointInTheStateEveryFrameIsTheUnbrokenRuns)
{
    const StateCase c = GetParam();
    VekTempDir dir;
    FlightScenarioOptions o;
    o.scenario = c.name;
    o.edition = c.edition;
    o.keys = c.keys;
    int32_t at = c.at;
    if (at < 0) {
        StateWatch watch(c.state);
        o.after_frame = [&](int32_t frame) { watch.after(frame); };
        const FlightScenarioResult seen = FlightScenario_Run(o);
        ASSERT_TRUE(seen.ok) << seen.error;
        at = watch.moment();
        ASSERT_GT(at, 0) << "the flight was never " << kStateNames[(int)c.state];
        o.after_frame = nullptr;
    }
    SCOPED_TRACE("checkpoint after frame " + std::to_string(at));
    o.picture_hashes = true;
    o.picture_hashes_after = at;
    o.cockpit_hashes_after = {at};
    o.snapshot = true;
    const FlightScenarioResult whole = FlightScenario_Run(o);
    ASSERT_TRUE(whole.ok) << whole.error;
    ASSERT_GT(std::distance(whole.held_pictures.upper_bound(at), whole.held_pictures.end()), 0);

    // In this process through the file, which is kept for a fresh run.
    o.checkpoint_at = at;
    o.checkpoint_file = dir.at("state.chk");
    // The run is followed frame by frame up to the checkpoint, which asks whether the
    // flight is in the state after the frame it follows.
    bool in_state = false;
    StateWatch here(c.state);
    o.after_frame = [&](int32_t frame) { here.after(frame); };
    o.at_checkpoint = [&] { in_state = here.now; };
    const FlightScenarioResult split = FlightScenario_Run(o);
    ASSERT_TRUE(split.ok) << split.error;
    ASSERT_EQ(split.checkpoints_taken, std::vector<int32_t>{at});
    EXPECT_TRUE(in_state) << "the flight is " << kStateNames[(int)c.state] << " at the checkpoint";
    FlightScenarioOptions r;
    r.resume = o.checkpoint_file;
    r.keys = c.keys;  // not in the file
    r.picture_hashes = true;
    r.snapshot = true;
    const FlightScenarioResult rest = FlightScenario_Run(r);
    ASSERT_TRUE(rest.ok) << rest.error;

    EXPECT_EQ(split.hash, whole.hash);
    EXPECT_EQ(rest.hash, whole.hash);
    EXPECT_TRUE(trace(split) == trace(whole)) << "trace: " << first_difference(trace(whole), trace(split));
    const std::vector<std::string> expected = lines_between(whole, at, INT32_MAX);
    const std::vector<std::string> got = lines_between(rest, at, INT32_MAX);
    EXPECT_TRUE(got == expected) << "from the file, trace: " << first_difference(expected, got);
    const std::map<int32_t, std::string> snapshots = snapshots_from(whole, at);
    ASSERT_GT(snapshots.size(), 20u);
    for (const FlightScenarioResult* run : {&split, &rest}) {
        const char* how = run == &split ? "in this process" : "from the file";
        expect_pictures_between(whole, *run, at, INT32_MAX, how, nullptr, c.at >= 0);
        expect_snapshots(snapshots, *run, at, how);
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, ScenarioCheckpointStates, ::testing::ValuesIn(state_cases()), state_case_name);

// A flight begins unpaused, whatever the flight before it was left in: the run of a
// scenario after a pause that never ended is the run without it.
TEST(ScenarioCheckpointMoments, AFlightBeginsUnpaused)
{
    FlightScenarioOptions o;
    o.scenario = "one-group";
    o.frames = 200;
    const FlightScenarioResult plain = FlightScenario_Run(o);
    ASSERT_TRUE(plain.ok) << plain.error;
    ASSERT_GT(plain.frames_run, 20);
    VekFlightPause_Enter();
    ASSERT_TRUE(VekFlightPause_IsActive());
    const FlightScenarioResult after = FlightScenario_Run(o);
    EXPECT_FALSE(VekFlightPause_IsActive());
    VekFlightPause_Reset();
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.frames_run, plain.frames_run);
    EXPECT_EQ(after.hash, plain.hash);
}
