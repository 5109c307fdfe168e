// The flight_scenario tool as its own process, as a developer reads it: the scenario
// list, the snapshot lines (the replay scenarios' too), the line that says what ended
// the mission, a run whose frames are over before the flight flies, the first line of a
// resumed run, a resume refused and the help's units.
#include "game/flight/support/flight_scenario.h"
#include "support/command_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

VekCommandRun tool(const std::vector<std::string>& args) { return VekCommand_RunTool("flight_scenario", args); }

bool has(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines) {
        if (line == text) return true;
    }
    return false;
}

// The harness frame of the first line that ends with `text` (-1: none).
int frame_of(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines) {
        if (line.size() > text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0 &&
            line.rfind("frame ", 0) == 0)
            return atoi(line.c_str() + 6);
    }
    return -1;
}

}  // namespace

// --list names every scenario the tool flies, the two replay scenarios after the others.
TEST(FlightScenarioTool, ListNamesEveryScenarioIncludingTheReplayOnes)
{
    const VekCommandRun r = tool({"--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> want = FlightScenario_Names();
    want.push_back("replay-roundtrip");
    want.push_back("replay-reentry");
    EXPECT_EQ(VekCommand_Lines(r.out), want);
}

// The replay scenarios give the snapshot lines too, one after each harness frame that
// drew a flight frame, in the live flight, in the viewer after the flight and (re-entry)
// in the film room's viewer and the flight flown on from it; the captures leave every
// other line as it was. Their mission ends at frame 300; the viewer shows from frame
// 304, the film room's from 589.
TEST(FlightScenarioTool, TheReplayScenariosPrintSnapshotLinesToo)
{
    const std::regex line("frame ([0-9]+) snapshot flights [0-9]+ statics [0-9]+ components [0-9]+ billboards "
                          "[0-9]+ hyperstars [0-9]+ stars [0-9]+ models [0-9]+ sprites [0-9]+ events [0-9]+ "
                          "[0-9a-f]{16}");
    const struct {
        const char* scenario;
        int live, viewer, film;  // snapshot lines before frame 300, from 300 to the film room, in it
    } cases[] = {
        {"replay-roundtrip", 83, 84, 0},
        {"replay-reentry", 83, 84, 85},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const VekCommandRun plain = tool({"--scenario", c.scenario, "--frames", "300"});
        ASSERT_EQ(plain.code, 0) << plain.err;
        const VekCommandRun r = tool({"--scenario", c.scenario, "--frames", "300", "--snapshot"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<std::string> lines = VekCommand_Lines(r.out);
        std::vector<std::string> others;
        std::vector<int> frames;
        for (const std::string& l : lines) {
            std::smatch m;
            if (l.find(" snapshot ") == std::string::npos) {
                others.push_back(l);
            } else {
                ASSERT_TRUE(std::regex_match(l, m, line)) << l;
                frames.push_back(std::stoi(m[1].str()));
            }
        }
        EXPECT_EQ(others, VekCommand_Lines(plain.out));
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front(), 142) << "the first frame drawn";
        EXPECT_EQ(std::set<int>(frames.begin(), frames.end()).size(), frames.size()) << "one line a frame";
        EXPECT_EQ(frame_of(lines, " harness ends the mission"), 300);
        EXPECT_EQ(frame_of(lines, " viewer screen CAMERA 640x325 pixel 11 colour 20"), 304);
        const int film = frame_of(lines, " viewer screen FILM 584x298 pixel 10 colour 10");
        EXPECT_EQ(film, c.film ? 589 : -1);
        int live = 0, viewer = 0, in_film = 0;
        for (int f : frames) {
            if (f < 300) ++live;
            else if (film < 0 || f < film) ++viewer;
            else ++in_film;
        }
        EXPECT_EQ(live, c.live);
        EXPECT_EQ(viewer, c.viewer);
        EXPECT_EQ(in_film, c.film);
    }
}

// After each harness frame that drew a flight frame, a line "frame F snapshot" with the
// part counts and a hash; none while the flight waits to fly (it flies from frame 140 and
// draws its first frame in frame 142). The captures leave the world alone: the hash is
// the run's without them.
TEST(FlightScenarioTool, SnapshotPrintsALinePerDrawnFlightFrame)
{
    const VekCommandRun plain = tool({"--scenario", "one-group", "--frames", "300"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    VekTempDir dir;
    for (bool out : {false, true}) {
        SCOPED_TRACE(out ? "with --out" : "without --out");
        std::vector<std::string> args = {"--scenario", "one-group", "--frames", "300", "--snapshot"};
        if (out) args.insert(args.end(), {"--out", dir.at("pictures")});
        const VekCommandRun r = tool(args);
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<std::string> snapshots;
        for (const std::string& line : VekCommand_Lines(r.out)) {
            if (line.find(" snapshot ") != std::string::npos) snapshots.push_back(line);
        }
        ASSERT_EQ(snapshots.size(), 91u);
        EXPECT_EQ(snapshots.front(), "frame 142 snapshot flights 4 statics 0 components 0 billboards 0 hyperstars 0 "
                                     "stars 768 models 0 sprites 0 events 0 d9d61b63c94b7e35");
        EXPECT_EQ(snapshots[1], "frame 143 snapshot flights 4 statics 0 components 0 billboards 0 hyperstars 0 "
                                "stars 768 models 0 sprites 0 events 0 da8ed205e8bf3c77");
        EXPECT_EQ(snapshots.back(), "frame 299 snapshot flights 4 statics 0 components 0 billboards 0 hyperstars 0 "
                                    "stars 768 models 0 sprites 0 events 0 ee125054097c9ea5");
        EXPECT_EQ(VekCommand_Lines(r.out).back(), VekCommand_Lines(plain.out).back());
    }
    // One line per drawn flight frame.
    FlightScenarioOptions o;
    o.scenario = "one-group";
    o.frames = 300;
    EXPECT_EQ(FlightScenario_Run(o).frames_run, 91);
}

// The snapshot describes the flight, not whether its pictures are kept: a VEK98 flight
// drawn on the display's surfaces (--out) prints the lines, snapshot lines included,
// that the same flight prints headless.
TEST(FlightScenarioTool, AVek98FlightsSnapshotsAreTheSameWithOrWithoutItsPictures)
{
    // The flight flies from frame 140 and draws every other frame.
    const std::vector<std::string> args = {"--scenario", "one-group", "--frames", "170", "--edition", "vek98",
                                           "--snapshot"};
    const VekCommandRun headless = tool(args);
    ASSERT_EQ(headless.code, 0) << headless.err;
    VekTempDir dir;
    std::vector<std::string> pictures = args;
    pictures.insert(pictures.end(), {"--out", dir.at("pictures")});
    const VekCommandRun drawn = tool(pictures);
    ASSERT_EQ(drawn.code, 0) << drawn.err;
    const std::vector<std::string> lines = VekCommand_Lines(headless.out);
    int32_t snapshots = 0;
    for (const std::string& line : lines) snapshots += line.find(" snapshot ") != std::string::npos;
    EXPECT_GT(snapshots, 10);
    EXPECT_EQ(VekCommand_Lines(drawn.out), lines);
}

// Just before the hash the tool says which ended the mission: the harness at the frame
// limit, or the flight itself earlier. A limit before the flight flies (its opening wait
// ends at frame 140; an arrival flies once its jump is over, at frame 706) makes the
// harness end the mission in the first frame the flight flies, and the run ends well.
TEST(FlightScenarioTool, SaysWhetherTheFrameLimitOrTheFlightEndedTheMission)
{
    const struct {
        std::vector<std::string> args;
        std::string waits;     // the line of a limit that came before the flight flew ("": none)
        std::string harness;   // the harness's line ("": none)
        std::string ended;     // the line before the hash
    } cases[] = {
        {{"--scenario", "one-group", "--frames", "300"}, "", "frame 300 harness ends the mission",
         "the frame limit ended the mission at frame 300"},
        {{"--scenario", "battle-120", "--frames", "141"}, "", "frame 141 harness ends the mission",
         "the frame limit ended the mission at frame 141"},
        {{"--scenario", "battle-120", "--frames", "140"},
         "frame 140 the frames are over before the flight flies: the harness ends the mission once it flies",
         "frame 141 harness ends the mission", "the frame limit ended the mission at frame 141"},
        {{"--scenario", "training-lap", "--frames", "30"},
         "frame 30 the frames are over before the flight flies: the harness ends the mission once it flies",
         "frame 141 harness ends the mission", "the frame limit ended the mission at frame 141"},
        {{"--scenario", "hyperspace-arrival", "--frames", "300"},
         "frame 300 the frames are over before the flight flies: the harness ends the mission once it flies",
         "frame 707 harness ends the mission", "the frame limit ended the mission at frame 707"},
        {{"--scenario", "fighter-attacks-transport"}, "", "", "the flight ended the mission itself at frame 1438"},
        {{"--scenario", "hyperspace-arrival"}, "", "", "the flight ended the mission itself at frame 2199"},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        const VekCommandRun r = tool(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        const std::vector<std::string> lines = VekCommand_Lines(r.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], c.ended);
        EXPECT_EQ(lines.back().rfind("hash ", 0), 0u) << lines.back();
        int waits = 0, harness = 0;
        for (const std::string& line : lines) {
            waits += line.find("the frames are over before the flight flies") != std::string::npos;
            const std::string end = " harness ends the mission";
            harness += line.size() > end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
        }
        EXPECT_EQ(waits, c.waits.empty() ? 0 : 1);
        EXPECT_EQ(harness, c.harness.empty() ? 0 : 1);
        if (!c.waits.empty()) {
            EXPECT_TRUE(has(lines, c.waits));
        }
        if (!c.harness.empty()) {
            EXPECT_TRUE(has(lines, c.harness));
        }
    }
}

// A run resumed from a checkpoint file begins with the frame of the line that wrote the
// file, goes on from there and ends with the unbroken run's hash.
TEST(FlightScenarioTool, AResumedRunStartsAtTheCheckpointsFrame)
{
    VekTempDir dir;
    const std::string file = dir.at("one-group.chk");
    const VekCommandRun whole = tool({"--scenario", "one-group"});
    ASSERT_EQ(whole.code, 0) << whole.err;
    const VekCommandRun first = tool({"--scenario", "one-group", "--checkpoint-at", "400", "--checkpoint-file", file,
                                      "--stop-at-checkpoint"});
    ASSERT_EQ(first.code, 0) << first.err;
    const std::vector<std::string> written = VekCommand_Lines(first.out);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written[written.size() - 2], "frame 399 checkpoint written");
    const VekCommandRun rest = tool({"--resume", file});
    ASSERT_EQ(rest.code, 0) << rest.err;
    const std::vector<std::string> lines = VekCommand_Lines(rest.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "frame 399 checkpoint resumed");
    EXPECT_EQ(lines[1], "frame 1500 harness ends the mission");
    EXPECT_EQ(lines[lines.size() - 2], "the frame limit ended the mission at frame 1500");
    EXPECT_EQ(lines.back(), VekCommand_Lines(whole.out).back());
}

// A checkpoint file the run cannot resume from is refused before the flight goes on:
// the tool prints nothing but the refusal, naming the file, and ends with status 1
// (no "checkpoint resumed" line, no hash). A file cut short or grown, or whose extras
// record names a longer body than the file holds, is refused as damaged before any
// flight starts; a state image or extras record their readers refuse, with the reader's
// reason.
TEST(FlightScenarioTool, AResumeOfADamagedFilePrintsOnlyTheRefusal)
{
    VekTempDir dir;
    const VekCommandRun first = tool({"--scenario", "one-group", "--checkpoint-at", "400", "--checkpoint-file",
                                      dir.at("whole.chk"), "--stop-at-checkpoint"});
    ASSERT_EQ(first.code, 0) << first.err;
    const std::string whole = dir.read("whole.chk");
    const size_t image = whole.find("QFST"), extras = whole.rfind("QFSX");
    ASSERT_NE(image, std::string::npos);
    ASSERT_NE(extras, std::string::npos);
    ASSERT_GT(extras, image);
    auto changed = [&](size_t at, char by) {
        std::string s = whole;
        s[at] = (char)(s[at] + by);
        return s;
    };
    const std::string damaged = "the checkpoint file is cut short or damaged";
    const struct {
        const char* what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"cut short by a byte", whole.substr(0, whole.size() - 1), damaged},
        {"a byte too many", whole + '\0', damaged},
        {"the extras record naming a body a byte longer", changed(extras + 6, 1), damaged},
        {"the state image's checkpoint head broken", changed(image, 1), "the flight's state image was refused: "},
        {"the extras record's head broken", changed(extras, 1), "the flight's extras were refused: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("damaged.chk", c.bytes);
        const VekCommandRun r = tool({"--resume", dir.at("damaged.chk")});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "") << "only the refusal";
        const std::vector<std::string> err = VekCommand_Lines(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back().rfind("flight_scenario: cannot resume from " + dir.at("damaged.chk") + ": " + c.reason, 0),
                  0u)
            << err.back();
        if (c.reason == damaged) {
            EXPECT_EQ(err.size(), 1u) << "no flight started: " << r.err;
        }
    }
}

// A harness frame is a runtime tick of 14.286 ms; 4000 us is the flight's own tick.
TEST(FlightScenarioTool, HelpGivesTheFramesUnit)
{
    const VekCommandRun r = tool({"--help"});
    ASSERT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("A harness frame is one runtime tick of 14.286 ms (one 70 Hz display frame)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("consumes its 4000 us flight ticks from it"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("4 ms"), std::string::npos) << r.out;
}
