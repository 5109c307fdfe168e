// Runs the vek_remaster_probe tool over scenario flights with each flight asset source
// and checks its pictures and lines.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "assets/vek_cockpit_art.h"
#include "game/cockpit/msg.h"
#include "game/flight/support/flight_scenario.h"
#include "platform/nimbra_log.h"
#include "platform/support/gpu_env.h"
#include "remaster/cockpit/vek_cockpit_text.h"
#include "remaster/flight/support/flight_install.h"
#include "remaster/flight/support/remaster_probe.h"
#include "scene/scene3d.h"
#include "services/vek_snapshot.h"
#include "support/temp_dir.h"

namespace {

struct ProbeRun {
    int status = -1;
    std::vector<std::string> lines;
    std::string hash;
    uint8_t empty[4] = {0, 0, 0, 0};
    int validation = -1;
    struct Frame {
        int frame, state, meshes, streaks;
        long long rss;   // with --memory: resident kilobytes, else -1
        long long heap;  // with --memory where the allocator is watched: live heap bytes, else -1
        int made;        // with --memory: graphics pipelines made in the frame, else 0
    };
    std::vector<Frame> frames;
};

// Runs the tool; its standard error goes to the file `err` (none: dropped). `env`: the
// environment variables the tool is given beside the test's ("NAME=VALUE ...").
ProbeRun run_probe(const std::string& args, const std::string& err = "", const std::string& env = "")
{
    char tool[1024];
    ProbeRun r;
    if (!Nimbra_ApplicationPath("vek_remaster_probe", tool, sizeof(tool))) {
        ADD_FAILURE() << "no application path";
        return r;
    }
    const std::string cmd = (env.empty() ? "" : "env " + env + " ") + "'" + std::string(tool) + "' " + args + " 2>" +
                            (err.empty() ? "/dev/null" : "'" + err + "'");
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return r;
    }
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        r.lines.push_back(line);
        ProbeRun::Frame f{};
        unsigned e[4];
        if (std::sscanf(line.c_str(), "frame %d state %d meshes %d streaks %d:", &f.frame, &f.state, &f.meshes,
                        &f.streaks) == 4) {
            const size_t rss = line.rfind(" rss "), heap = line.rfind(" heap "), made = line.rfind(" made ");
            f.rss = rss == std::string::npos ? -1 : std::atoll(line.c_str() + rss + 5);
            f.heap = heap == std::string::npos ? -1 : std::atoll(line.c_str() + heap + 6);
            f.made = made == std::string::npos ? 0 : std::atoi(line.c_str() + made + 6);
            r.frames.push_back(f);
        }
        else if (std::sscanf(line.c_str(), "empty space %x %x %x %x", &e[0], &e[1], &e[2], &e[3]) == 4)
            for (int i = 0; i < 4; ++i) r.empty[i] = (uint8_t)e[i];
    }
    for (const std::string& line : r.lines) std::sscanf(line.c_str(), "validation messages %d", &r.validation);
    if (!r.lines.empty() && r.lines.back().rfind("hash ", 0) == 0) r.hash = r.lines.back().substr(5);
    return r;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};

Picture load(const std::string& path)
{
    Picture pic;
    int channels = 0;
    uint8_t* data = stbi_load(path.c_str(), &pic.w, &pic.h, &channels, 4);
    if (data) {
        pic.rgba.assign(data, data + (size_t)pic.w * pic.h * 4);
        stbi_image_free(data);
    }
    return pic;
}

// The most frequent colour of a picture and the share of pixels far from it.
void census(const Picture& pic, uint32_t* mode, double* far_share)
{
    std::map<uint32_t, int> counts;
    for (size_t i = 0; i < pic.rgba.size(); i += 4)
        counts[pic.rgba[i] | pic.rgba[i + 1] << 8 | pic.rgba[i + 2] << 16 | (uint32_t)pic.rgba[i + 3] << 24]++;
    *mode = 0;
    int best = -1;
    for (const auto& [c, k] : counts)
        if (k > best) {
            best = k;
            *mode = c;
        }
    int far = 0;
    for (size_t i = 0; i < pic.rgba.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs((int)pic.rgba[i + c] - (int)((*mode >> (8 * c)) & 0xFF)));
        if (d > 32) far++;
    }
    *far_share = pic.rgba.empty() ? 0.0 : (double)far / (double)(pic.rgba.size() / 4);
}

// The tool's output folders of one case, under a folder private to this process: the
// case reads its pictures back, and the same case may run in another process at once.
// At the end the pictures of every folder are kept as
// "test-output/remaster_probe_<folder>/" under the build tree for people to look at.
class ProbeOut {
public:
    ProbeOut() = default;
    ProbeOut(const ProbeOut&) = delete;
    ProbeOut& operator=(const ProbeOut&) = delete;
    ~ProbeOut()
    {
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(tmp_.path(), ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->is_directory()) VekTest_KeepPictures(it->path().string(), "test-output/remaster_probe_" + name);
        }
    }
    // A folder of that name, not made yet.
    std::string dir(const std::string& name) const { return tmp_.at(name); }

private:
    VekTempDir tmp_;
};

} // namespace

TEST(RemasterProbeTool, BattleWithEachSource)
{
    ProbeOut out;
    for (const char* source : {"vek95", "vek98", "remastered"}) {
        SCOPED_TRACE(source);
        const std::string dir = out.dir(std::string("battle_") + source);
        const std::string args = std::string("--scenario battle-120 --frames 150 --size 64x48 --source ") + source;
        const std::string err = out.dir(std::string("battle_") + source + ".err");
        const ProbeRun first = run_probe(args + " --out " + dir, err);
        ASSERT_EQ(first.status, 0);
        ASSERT_EQ(first.hash.size(), 16u);
        // The installations name one model file for every species of the battle: the
        // load builds it once (its render mesh line), whatever the species.
        if (std::string(source) != "vek95") {
            std::ifstream log(err);
            const std::string line =
                std::string("[flight_gltf] ") + (std::string(source) == "vek98" ? "flight/craft.opt" : "models/craft.glb") + ": ";
            int builds = 0, species = 0;
            for (std::string l; std::getline(log, l);) {
                builds += l.find(line) != std::string::npos;
                species += l.find("model source: ") != std::string::npos;
            }
            EXPECT_EQ(builds, 1);
            EXPECT_GT(species, 10) << "the battle's species each name the file";
        }
        ASSERT_FALSE(first.frames.empty());
        const ProbeRun again = run_probe(args + " --out " + dir + "_again");
        EXPECT_EQ(again.hash, first.hash);
        // One picture per rendered frame.
        size_t pictures = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir)) pictures += e.path().extension() == ".png";
        EXPECT_EQ(pictures, first.frames.size());
        // Empty space shows the clear colour; the craft near the camera cover part of it.
        int empty_frames = 0, covered_frames = 0;
        for (const ProbeRun::Frame& f : first.frames) {
            char name[32];
            std::snprintf(name, sizeof name, "/%05d.png", f.frame);
            const Picture pic = load(dir + name);
            ASSERT_EQ(pic.w, 64);
            ASSERT_EQ(pic.h, 48);
            uint32_t mode = 0;
            double far = 0.0;
            census(pic, &mode, &far);
            bool empty = true;
            for (int c = 0; c < 4; ++c) empty = empty && std::abs((int)((mode >> (8 * c)) & 0xFF) - (int)first.empty[c]) <= 1;
            empty_frames += empty;
            covered_frames += far > 0.05;
        }
        EXPECT_GT(empty_frames, 0);
        EXPECT_GT(covered_frames, 0);
        for (const ProbeRun::Frame& f : first.frames) {
            EXPECT_EQ(f.state, 0);
            EXPECT_EQ(f.streaks, 0);
            EXPECT_GT(f.meshes, 0);
        }
    }
}

// The battles' debris, explosions, sparks and lightning step through the frames their
// animation lists name, past the second (the debris' third frame comes from frame 151
// of both battles), and the sheets of the synthetic installations hold every frame a
// snapshot records, as an installation's sheets do.
TEST(RemasterProbeSheets, HoldEveryFrameTheBattlesRecord)
{
    for (const char* scenario : {"first-battle", "battle-120"}) {
        SCOPED_TRACE(scenario);
        int32_t highest = -1, past_second = -1;
        FlightScenarioOptions o;
        o.scenario = scenario;
        o.frames = 500;
        o.snapshot = true;
        o.on_snapshot = [&](int32_t frame, const VekSnapshot* snap) {
            for (uint32_t i = 0; i < snap->counts[VEK_SNAPSHOT_BILLBOARDS]; ++i) {
                const VekSnapshotBillboard& b = snap->billboards[i];
                if (b.species == 0) continue;
                highest = std::max<int32_t>(highest, b.frame);
                if (b.frame >= 2 && past_second < 0) past_second = frame;
                EXPECT_LT(b.frame, VEK_TEST_SPRITE_FRAMES) << "species " << (int)b.species << " at frame " << frame;
            }
        };
        const FlightScenarioResult r = FlightScenario_Run(o);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_GE(highest, 2);
        EXPECT_GE(past_second, 140);
        EXPECT_LE(past_second, 170);
    }
}

namespace {

// The memory a drawn frame keeps: the growth of the live heap over the drawn frames from
// harness frame 150 on (before it the flight's first frames load, compile and fill their
// pools), summed over every drawn frame but the driver's known steps and divided by the
// frames summed. A known step is a frame in which the renderer made graphics pipelines: the
// CPU driver compiles each into megabytes of heap (3 to 6 MB for the two of a lights
// path), kept with the pipeline, and may hand the compiler's scratch back in the frame
// after; both frames are left out (the mission warm-up makes the flight's pipelines
// before its first frame, so no drawn frame past it should be one: the test below
// checks that too). Every
// other growth counts whole, whenever it comes: a frame that keeps memory only now and
// then (a cache that grows per explosion or per new craft) keeps as much over the flight
// as one that keeps its share in every frame, and one large step counts as what it adds
// to the flight. The figure is the live heap, the sanitizer's allocator or the C
// library's count of its blocks: the resident memory would not tell a leak, as a block
// kept is first taken from memory freed earlier and still resident (in battle-120 for
// more than 250 frames), and the sanitizer's quarantine makes it climb whatever the
// frames keep; it stands in only where no heap figure exists. Without a leak the figure
// stays below 0.5 KB (the harness's own record of the flight grows by a line now and
// then); a leak of 30 KB in every third drawn frame shows as 10.5 KB.
const int kWarmedUp = 150;      // the first harness frame whose growth counts
const int kMemoryFrames = 501;  // a drawn frame in both battles, some 200 drawn frames past kWarmedUp
const int kLeastSummed = 100;   // drawn frames the figure needs
const long long kLeakBytesPerFrame = 5 * 1024;  // half the leak the check is meant to catch

struct KeptPerFrame {
    bool told = false;    // false: too few drawn frames to tell
    long long bytes = 0;  // the bytes kept per drawn frame summed
    int summed = 0, steps = 0;
    std::string figure;   // for the failure message
};

KeptPerFrame kept_per_frame(const std::vector<ProbeRun::Frame>& frames)
{
    const bool heap = !frames.empty() && frames.back().heap >= 0;
    const auto bytes_of = [heap](const ProbeRun::Frame& f) { return heap ? f.heap : f.rss < 0 ? -1 : f.rss * 1024; };
    KeptPerFrame kept;
    long long total = 0, excused = 0;
    const ProbeRun::Frame* before = nullptr;
    for (const ProbeRun::Frame& f : frames) {
        if (f.frame < kWarmedUp || bytes_of(f) < 0) continue;
        if (before) {
            const long long growth = bytes_of(f) - bytes_of(*before);
            if (f.made > 0 || before->made > 0) {
                excused += growth;
                kept.steps += f.made > 0 ? 1 : 0;
            } else {
                total += growth;
                kept.summed++;
            }
        }
        before = &f;
    }
    kept.told = kept.summed >= kLeastSummed;
    kept.bytes = kept.summed > 0 ? total / kept.summed : 0;
    kept.figure = std::string(heap ? "live heap" : "resident") + " bytes from frame " + std::to_string(kWarmedUp) +
                  ": " + std::to_string(total) + " over " + std::to_string(kept.summed) + " drawn frames, " +
                  std::to_string(kept.bytes) + " a frame; " + std::to_string(excused) + " in " +
                  std::to_string(kept.steps) + " frames that made pipelines and the frames after them";
    return kept;
}

std::string memory_run_args(const std::string& scenario, const std::string& source, const std::string& dir)
{
    return "--scenario " + scenario + " --frames " + std::to_string(kMemoryFrames) + " --size 16x16 --source " +
           source + " --memory --out " + dir;
}

// The memory runs' environment: the CPU driver rasterizes in the thread that bins the
// draws. With threads of its own its rasterizer's scenes still in flight hold blocks of
// 64 KB when a frame's figure is read, and when those threads lag behind it keeps more
// scenes from then on (some 650 KB at once), at a frame that follows the machine's load;
// without them its memory is the same from run to run, and the small pictures are drawn
// sooner. Other drivers do not read it.
const char* const kMemoryRunEnv = "LP_NUM_THREADS=0";

ProbeRun run_memory_probe(const std::string& args, const std::string& err = "")
{
    return run_probe(args, err, kMemoryRunEnv);
}

} // namespace

// Past that frame the tool draws both battles with every source and ends with exit
// code 0, nothing fatal on its standard error (2,000 frames were flown by hand). The
// drawn frames from 150 on keep no memory, in every build: one frame's drawing keeps
// nothing when it is done, in the program or in the CPU Vulkan driver (which made and
// kept a new copy of the scene models' vertex program for every draw whose light loop
// took its bound from the instance block alone: megabytes a frame). No frame
// after the first makes a pipeline: the mission warm-up has made them all.
TEST(RemasterProbeTool, BothBattlesPastTheirDebrisWithEverySource)
{
    ProbeOut out;
    for (const char* scenario : {"first-battle", "battle-120"})
        for (const char* source : {"vek95", "vek98", "remastered"}) {
            SCOPED_TRACE(std::string(scenario) + " " + source);
            const std::string dir = out.dir(std::string("debris_") + scenario + "_" + source);
            std::filesystem::create_directories(dir);
            const std::string err = dir + ".err";
            const ProbeRun run = run_memory_probe(memory_run_args(scenario, source, dir), err);
            std::ifstream in(err);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(run.status, 0) << text.str();
            EXPECT_EQ(run.hash.size(), 16u);
            EXPECT_EQ(run.validation, 0) << text.str();
            ASSERT_FALSE(run.frames.empty());
            EXPECT_EQ(run.frames.back().frame, kMemoryFrames);
            EXPECT_EQ(text.str().find("fatal"), std::string::npos) << text.str();
            // The first frame's mission warm-up makes every pipeline the flight can need:
            // no later frame makes one.
            EXPECT_GT(run.frames.front().made, 0);
            std::string made;
            for (size_t i = 1; i < run.frames.size(); ++i)
                if (run.frames[i].made != 0)
                    made += " " + std::to_string(run.frames[i].made) + " at frame " + std::to_string(run.frames[i].frame);
            EXPECT_EQ(made, "") << "pipelines made after the warm-up";
            const KeptPerFrame kept = kept_per_frame(run.frames);
            ASSERT_TRUE(kept.told) << kept.figure;
            EXPECT_LT(kept.bytes, kLeakBytesPerFrame) << kept.figure;
        }
}

// The memory check above fails a flight that keeps 30 KB in every third drawn frame (10
// KB a frame over the flight), in this build and by the figure it has: the tool keeps
// them itself (--leak-per-frame, --leak-every), over the first battle with the scene
// models, whose driver steps are the most.
TEST(RemasterProbeTool, TheMemoryCheckSeesALeakInEveryThirdFrame)
{
    ProbeOut out;
    const std::string dir = out.dir("kept_30k_every_third");
    std::filesystem::create_directories(dir);
    const ProbeRun run =
        run_memory_probe(memory_run_args("first-battle", "vek98", dir) + " --leak-per-frame 30720 --leak-every 3");
    ASSERT_EQ(run.status, 0);
    const KeptPerFrame kept = kept_per_frame(run.frames);
    ASSERT_TRUE(kept.told) << kept.figure;
    EXPECT_GE(kept.bytes, kLeakBytesPerFrame) << kept.figure;
    // The heap sees the 10 KB a frame alone (and the tool's list that holds them).
    if (run.frames.back().heap >= 0) {
        EXPECT_GT(kept.bytes, 9 * 1024) << kept.figure;
        EXPECT_LT(kept.bytes, 12 * 1024) << kept.figure;
    }
}

namespace {

// A made-up run: drawn frames every other harness frame from `first`, each growing the
// live heap by its growth (the first frame's growth is where the heap starts), with the
// frames that made pipelines.
std::vector<ProbeRun::Frame> made_up_run(int first, const std::vector<long long>& growth,
                                         const std::vector<int>& making = {})
{
    std::vector<ProbeRun::Frame> frames;
    long long heap = 50000000;
    for (size_t i = 0; i < growth.size(); ++i) {
        heap += growth[i];
        ProbeRun::Frame f{};
        f.frame = first + 2 * (int)i;
        f.rss = 400000;
        f.heap = heap;
        f.made = std::find(making.begin(), making.end(), (int)i) != making.end() ? 2 : 0;
        frames.push_back(f);
    }
    return frames;
}

std::vector<long long> every(int frames, int period, long long bytes, int phase = 0)
{
    std::vector<long long> growth((size_t)frames, 0);
    for (int i = 0; i < frames; ++i)
        if (i % period == phase) growth[(size_t)i] = bytes;
    return growth;
}

} // namespace

// The check's figure over made-up runs: what a flight keeps, per drawn frame, whether it
// keeps it in every frame, in some or in one step; the frames that made pipelines and
// the frames after them left out, and nothing before harness frame 150.
TEST(RemasterProbeMemory, KeptPerFrameSumsEveryGrowthButThePipelineSteps)
{
    // 151 drawn frames from harness frame 150: 150 growths.
    const int n = 151;
    std::vector<long long> release = every(n, 1000, 0);
    release[41] = 3 * 1024 * 1024;
    release[42] = -600 * 1024;
    std::vector<long long> first_release = every(n, 1000, 0);
    first_release[1] = -600 * 1024;
    std::vector<long long> leak_and_step = every(n, 3, 30720, 1);
    leak_and_step[42] += 5 * 1024 * 1024;  // the leak's frame 43 after it is left out too
    std::vector<long long> uneven = every(n, 1, 9);
    uneven[77] += 149;  // 150 x 9 + 149 over 150 frames
    std::vector<long long> warming = every(n + 45, 1, 10240);
    for (int i = 0; i < 45; ++i) warming[(size_t)i] = 1024 * 1024;  // harness frames 60 to 148
    const struct {
        const char* name;
        int first;
        std::vector<long long> growth;
        std::vector<int> making;
        bool told;
        long long bytes;
        int summed;
    } cases[] = {
        {"a flat run", 150, every(n, 1, 0), {}, true, 0, 150},
        {"steady", 150, every(n, 1, 10240), {}, true, 10240, 150},
        {"every other frame", 150, every(n, 2, 20480, 1), {}, true, 10240, 150},
        {"every third frame", 150, every(n, 3, 30720, 1), {}, true, 10240, 150},
        {"one large step", 150, every(n, 1000, 3 * 1024 * 1024, 40), {}, true, 20971, 150},
        {"a pipeline step and its release", 150, release, {41}, true, 0, 148},
        {"pipelines made in the first frame", 150, first_release, {0}, true, 0, 149},
        {"a leak beside a pipeline step", 150, leak_and_step, {42}, true, 30720 * 49 / 148, 148},
        {"a step without pipelines", 150, release, {}, true, (3 * 1024 * 1024 - 600 * 1024) / 150, 150},
        {"a step after the frame after the pipelines", 150, release, {39}, true, (3 * 1024 * 1024 - 600 * 1024) / 148, 148},
        {"rounded down", 150, uneven, {}, true, 9, 150},
        {"the frames before 150 grow as they may", 60, warming, {}, true, 10240, 150},
        {"too few frames", 150, every(kLeastSummed, 1, 10240), {}, false, 10240, kLeastSummed - 1},
        {"just enough frames", 150, every(kLeastSummed + 1, 1, 10240), {}, true, 10240, kLeastSummed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ProbeRun::Frame> frames = made_up_run(c.first, c.growth, c.making);
        const KeptPerFrame kept = kept_per_frame(frames);
        EXPECT_EQ(kept.told, c.told) << kept.figure;
        EXPECT_EQ(kept.bytes, c.bytes) << kept.figure;
        EXPECT_EQ(kept.summed, c.summed) << kept.figure;
    }
    // Without a heap figure the resident memory stands in, in kilobytes.
    std::vector<ProbeRun::Frame> resident = made_up_run(150, every(n, 1, 0));
    for (size_t i = 0; i < resident.size(); ++i) {
        resident[i].heap = -1;
        resident[i].rss = 400000 + 3 * (long long)(i / 2);
    }
    const KeptPerFrame kept = kept_per_frame(resident);
    EXPECT_TRUE(kept.told);
    EXPECT_EQ(kept.bytes, 3 * 1024 * 75 / 150) << kept.figure;
}

TEST(RemasterProbeTool, HyperspaceStreaksOnlyInStatesThreeAndFive)
{
    ProbeOut out;
    const std::string dir = out.dir("hyperspace");
    const std::string args = "--scenario hyperspace-arrival --frames 420 --size 64x48 --source vek95";
    const ProbeRun first = run_probe(args + " --out " + dir);
    ASSERT_EQ(first.status, 0);
    const ProbeRun again = run_probe(args + " --out " + dir + "_again");
    EXPECT_EQ(again.hash, first.hash);
    std::map<int, int> with, without;
    for (const ProbeRun::Frame& f : first.frames) {
        (f.streaks ? with : without)[f.state]++;
        EXPECT_EQ(f.streaks != 0, f.state == 3 || f.state == 5) << f.frame << " state " << f.state;
    }
    EXPECT_GT(with[3], 0);
    EXPECT_GT(with[5], 0);
    EXPECT_GT(without[4], 0);
}

TEST(RemasterProbeTool, Arguments)
{
    const ProbeRun list = run_probe("--list");
    EXPECT_EQ(list.status, 0);
    bool battle = false, hyperspace = false;
    for (const std::string& l : list.lines) {
        battle = battle || l == "battle-120";
        hyperspace = hyperspace || l == "hyperspace-arrival";
    }
    EXPECT_TRUE(battle && hyperspace);
    for (const char* bad : {"--scenario battle-120 --frames 10", "--frames 10 --out x",
                            "--scenario battle-120 --frames 0 --out x", "--scenario nope --frames 10 --out x",
                            "--scenario battle-120 --frames 10 --source vek97 --out x",
                            "--scenario battle-120 --frames 10 --size 8x8 --out x", "--bogus 1",
                            "--scenario battle-120 --frames 10 --pilot-view 19 --out x",
                            "--scenario battle-120 --frames 10 --pilot-view 21 --out x",
                            "--scenario battle-120 --frames 10 --pilot-view -1 --out x",
                            "--scenario battle-120 --frames 10 --pilot-view front --out x",
                            "--scenario battle-120 --frames 10 --leak-per-frame 1048577 --out x",
                            "--scenario battle-120 --frames 10 --leak-per-frame -1 --out x",
                            "--scenario battle-120 --frames 10 --leak-per-frame 10 --leak-every 0 --out x",
                            "--scenario battle-120 --frames 10 --leak-per-frame 10 --leak-every 1001 --out x",
                            "--scenario battle-120 --frames 10 --leak-every 3 --out x",
                            "--frontend-scenario opening --frames 10 --leak-every 3 --out x",
                            "--frontend-scenario opening --frames 10 --leak-per-frame 10 --out x"}) {
        EXPECT_EQ(run_probe(bad).status, 2) << bad;
    }
}

// The cockpit over the battle in the external and threat views, through the tool with
// each art source (pilot view 0 is checked in process below): pictures only of frames
// in that view, no validation message, the threat view's panel not drawn in the
// external view, and on the classic picture (no bloom spreading a bright scene over it)
// the message bar along the bottom in one colour in both views.
TEST(RemasterProbeTool, CockpitInTheExternalAndThreatViews)
{
    ProbeOut out;
    for (const char* source : {"vek95", "remastered"}) {
        const bool classic = std::string(source) == "vek95";
        std::map<int, std::vector<uint8_t>> bar;  // view: the bar's colour
        std::map<int, uint32_t> low;              // view: the colour low at the left
        for (int view : {18, 20}) {
            SCOPED_TRACE(std::string(source) + " view " + std::to_string(view));
            const std::string dir = out.dir(std::string("cockpit_") + source + "_" + std::to_string(view));
            const ProbeRun run = run_probe(std::string("--scenario battle-120 --frames 154 --size 128x96 --source ") +
                                           source + " --pilot-view " + std::to_string(view) + " --out " + dir);
            ASSERT_EQ(run.status, 0);
            EXPECT_EQ(run.validation, 0);
            ASSERT_FALSE(run.frames.empty());
            // The keys take the view at frame 152.
            EXPECT_GE(run.frames.front().frame, 152);
            size_t pictures = 0;
            for (const auto& e : std::filesystem::directory_iterator(dir)) pictures += e.path().extension() == ".png";
            EXPECT_EQ(pictures, run.frames.size());
            char name[32];
            std::snprintf(name, sizeof name, "/%05d.png", run.frames.back().frame);
            const Picture pic = load(dir + name);
            ASSERT_EQ(pic.w, 128);
            ASSERT_EQ(pic.h, 96);
            auto at = [&](int x, int y) { return &pic.rgba[((size_t)y * 128 + x) * 4]; };
            low[view] = at(2, 84)[0] | at(2, 84)[1] << 8 | at(2, 84)[2] << 16;
            if (!classic) continue;
            // The bar covers rows 91.2 to 96 across the whole width (its last row, below the
            // text of the battle's message on the line, at both edges; the right edge, which
            // no text reaches, on every row).
            for (const auto& [x, y] : {std::pair{0, 95}, std::pair{127, 92}, std::pair{127, 95}})
                EXPECT_EQ(std::memcmp(at(x, y), at(127, 93), 3), 0) << x << "," << y;
            EXPECT_NE(std::memcmp(at(127, 90), at(127, 93), 3), 0);
            bar[view].assign(at(127, 93), at(127, 93) + 3);
        }
        EXPECT_NE(low[18], low[20]) << source;
        if (classic) { EXPECT_EQ(bar[18], bar[20]); }
    }
}

// --- The cockpit's pixels against the snapshot they were drawn from ------------------------

struct CockpitFrame {
    int32_t frame = 0;
    std::vector<uint8_t> pixels;
    std::unique_ptr<VekSnapshot> snapshot;
};

struct Mask {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> on;  // w x h, 1 where the display shows
};

// The compiled CRT mask of a cockpit type and width.
Mask compiled_mask(uint8_t type, uint16_t width)
{
    Mask m;
    size_t size = 0;
    const uint8_t* bytes = VekCockpitMaskData_Get(type, width, &size);
    uint8_t* px = nullptr;
    VekFormatError error{};
    if (!bytes || !VekCockpitCrtMask_Decode(bytes, size, &px, &m.w, &m.h, &error)) return m;
    for (int32_t i = 0; i < m.w * m.h; ++i) m.on.push_back(px[i * 4 + 3] >= 128 ? 1 : 0);
    std::free(px);
    return m;
}

class RemasterProbeCockpit : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override { ASSERT_TRUE(s_gpu) << VekGpu_LastError(); }
    void TearDown() override { EXPECT_EQ(VekGpu_ValidationReport(), ""); }

    // Flies the battle in pilot view 0 to frame `frames` with the cockpit; every frame
    // with its snapshot, the last picture written as PNG `name`. `between` (may be
    // empty) runs after each frame is kept, before the next tick.
    std::vector<CockpitFrame> fly(int32_t source, int32_t w, int32_t h, int32_t frames, const std::string& name,
                                  const std::function<void(const CockpitFrame&)>& between = {})
    {
        std::vector<CockpitFrame> out;
        VekRemasterProbeOptions options;
        options.scenario = "battle-120";
        options.frames = frames;
        options.source = source;
        options.width = w;
        options.height = h;
        options.pilot_view = 0;
        options.on_frame = [&](const VekRemasterProbeFrame& f) {
            CockpitFrame c;
            c.frame = f.frame;
            c.pixels = f.pixels;
            c.snapshot = VekRemasterProbe_CopySnapshot(f.snapshot);
            out.push_back(std::move(c));
            if (between) between(out.back());
        };
        const VekRemasterProbeResult result = VekRemasterProbe_Run(options);
        EXPECT_TRUE(result.ok) << result.error;
        if (!out.empty()) VekGpu_WritePng(name, w, h, out.back().pixels.data(), w * 4);
        return out;
    }

    static bool s_gpu;
};
bool RemasterProbeCockpit::s_gpu = false;

TEST_F(RemasterProbeCockpit, TargetDisplayRadarBlipsAndMessageBarFollowTheSnapshot)
{
    // vek95: the classic art and the compiled CRT mask; remastered: the catalog's art
    // and mask (left half off). One classic pixel is one pixel of the picture.
    const struct {
        const char* name;
        int32_t source;
    } cases[] = {
        {"remaster_probe_cockpit_vek95", VEK_TEST_SOURCE_VEK95},
        {"remaster_probe_cockpit_remastered", VEK_TEST_SOURCE_REMASTERED},
    };
    const int32_t w = 640, h = 480;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CockpitFrame> frames = fly(c.source, w, h, 156, c.name);
        ASSERT_GE(frames.size(), 4u);
        auto pixel = [&](const CockpitFrame& f, int x, int y) {
            const uint8_t* p = &f.pixels[((size_t)y * w + x) * 4];
            return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
        };
        // What each palette colour became in the picture: one picture colour wherever
        // the bar, its line and the blips use it.
        std::map<uint32_t, uint32_t> shown;
        int clashes = 0;
        auto shows = [&](uint32_t palette_rgb, uint32_t got) {
            auto [it, added] = shown.emplace(palette_rgb, got);
            clashes += !added && it->second != got;
        };
        const CockpitFrame* dark = nullptr;  // before the target display lights
        const CockpitFrame* lit = nullptr;
        int blips_checked = 0, blips_right = 0;
        for (const CockpitFrame& f : frames) {
            const VekSnapshot* snap = f.snapshot.get();
            ASSERT_EQ(snap->cockpit.view, 0);
            ASSERT_EQ(snap->cockpit.classic_width, 640);
            ASSERT_EQ(snap->cockpit.classic_height, 480);
            const VekSnapshotHud& hud = snap->hud;
            const uint16_t status = hud.status_bits;
            const bool display = snap->cockpit.pip_valid && (status & 1);
            if (!display && !dark) dark = &f;
            if (display) lit = &f;

            // Message bar: colour 44 from row t down, its line of colour 45 on row t - 1;
            // the right edge, which no text reaches.
            const int t = hud.message_line_top, b = hud.message_line_bottom;
            ASSERT_TRUE(t > 1 && t < b && b <= 480) << t << " " << b;
            const uint32_t bar = pixel(f, w - 1, t);
            for (int y = t; y < h; ++y) EXPECT_EQ(pixel(f, w - 1, y), bar) << f.frame << " row " << y;
            EXPECT_NE(pixel(f, w - 1, t - 1), bar) << f.frame;
            EXPECT_NE(pixel(f, w - 1, t - 2), pixel(f, w - 1, t - 1)) << f.frame;
            shows(snap->palette[VekCockpitText_RemapColor(44)] & 0xFFFFFF, bar);
            shows(snap->palette[VekCockpitText_RemapColor(45)] & 0xFFFFFF, pixel(f, w - 1, t - 1));

            // Radar blips: each a fill of one pixel by two at its radar's anchor plus its
            // offset, in its palette colour (the last one drawn wins); the radar bracket
            // is drawn over them.
            if ((status & 0x0180) != 0x0180 || hud.bracket_on) continue;
            std::map<std::pair<int, int>, uint8_t> want;
            for (int side = 0; side < 2; ++side) {
                const VekSnapshotInstrument& radar = hud.instruments[side];
                const VekSnapshotRadarBlip* blips = side ? hud.right_radar : hud.left_radar;
                const int count = std::min<int>(side ? hud.right_count : hud.left_count, VEK_SNAPSHOT_RADAR_BLIPS);
                for (int i = 0; i < count; ++i)
                    for (int dy = 0; dy < 2; ++dy)
                        want[{radar.x + blips[i].x, radar.y + blips[i].y + dy}] = (uint8_t)blips[i].colour;
            }
            for (const auto& [xy, index] : want) {
                const uint32_t got = pixel(f, xy.first, xy.second);
                shows(snap->palette[index] & 0xFFFFFF, got);
                // The scope left of the blip (where no other blip is) shows another colour.
                if (want.count({xy.first - 1, xy.second})) continue;
                ++blips_checked;
                blips_right += got != pixel(f, xy.first - 1, xy.second);
            }
        }
        // Every blip stands out from the scope beside it, and each palette colour shows
        // as one picture colour.
        EXPECT_GE(blips_checked, 50);
        EXPECT_EQ(blips_right, blips_checked);
        EXPECT_EQ(clashes, 0);
        EXPECT_GT(shown.size(), 2u);

        // The target display: inside instrument 2's rectangle the picture shows where
        // the CRT mask is on; where it is off the cockpit stays as it was before the
        // display lit.
        ASSERT_NE(dark, nullptr);
        ASSERT_NE(lit, nullptr);
        const VekSnapshot* snap = lit->snapshot.get();
        const VekSnapshotInstrument& d = snap->hud.instruments[2];
        Mask mask;
        if (c.source == VEK_TEST_SOURCE_REMASTERED) {
            mask.w = mask.h = 4;
            for (int i = 0; i < 16; ++i) mask.on.push_back(i % 4 >= 2 ? 1 : 0);
        } else {
            mask = compiled_mask(snap->cockpit.cockpit_kind, 640);
        }
        ASSERT_GT(mask.w, 0);
        const float left = d.x, top = d.y, width = d.shape, height = d.key;
        auto on_at = [&](float x, float y) {
            const int mx = (int)std::floor((x - left) / width * (float)mask.w);
            const int my = (int)std::floor((y - top) / height * (float)mask.h);
            if (mx < 0 || my < 0 || mx >= mask.w || my >= mask.h) return -1;
            return (int)mask.on[(size_t)my * mask.w + mx];
        };
        int on = 0, on_shown = 0, off = 0, off_kept = 0;
        for (int y = (int)top; y < (int)(top + height) + 1; ++y)
            for (int x = (int)left; x < (int)(left + width) + 1; ++x) {
                // Pixels whose whole neighbourhood has one mask state.
                const int here = on_at(x + 0.5f, y + 0.5f);
                bool uniform = here >= 0;
                for (int dy = -1; dy <= 1 && uniform; ++dy)
                    for (int dx = -1; dx <= 1 && uniform; ++dx) uniform = on_at(x + 0.5f + dx, y + 0.5f + dy) == here;
                if (!uniform) continue;
                const bool same = pixel(*lit, x, y) == pixel(*dark, x, y);
                if (here) {
                    ++on;
                    on_shown += !same;
                } else {
                    ++off;
                    off_kept += same;
                }
            }
        EXPECT_GT(on, 50);
        EXPECT_GT(off, 10);
        EXPECT_GE(on_shown * 10, on * 9) << on_shown << " of " << on;
        EXPECT_GE(off_kept * 10, off * 9) << off_kept << " of " << off;
    }
}

// A radio message queued in a flight shows on the remastered cockpit's message bar:
// while the line is empty the bar's text row holds the bar's colour alone; once the
// message is on the line the snapshot carries its record and its text stands at the
// bar's left, in front of the time-acceleration tag at its right.
TEST_F(RemasterProbeCockpit, AQueuedRadioMessageShowsOnTheMessageBar)
{
    const int32_t w = 640, h = 480;
    int32_t first = -1, queued = -1;
    VekRadioMessage sent{};
    const uint16_t side = messageside;
    // Between two ticks, as the flight's own code would: first an empty line, a few
    // frames later the message.
    const std::vector<CockpitFrame> frames =
        fly(VEK_TEST_SOURCE_VEK95, w, h, 160, "remaster_probe_message_bar", [&](const CockpitFrame& f) {
            if (first < 0) {
                first = f.frame;
                msg_clearmessagequeue();
            } else if (queued < 0 && f.frame >= first + 3) {
                queued = f.frame;
                messageside = 2;
                msg_messageprintf(123);
                sent = messagequeue[0];
            }
        });
    messageside = side;
    ASSERT_GE(queued, 0) << "too few cockpit frames";
    ASSERT_EQ(sent.number, 123);
    ASSERT_NE(sent.text[0], 0);
    int quiet = 0, shown = 0;
    for (const CockpitFrame& f : frames) {
        if (f.frame <= first) continue;
        SCOPED_TRACE(f.frame);
        const VekSnapshotHud& hud = f.snapshot->hud;
        const int t = hud.message_line_top, b = hud.message_line_bottom;
        ASSERT_TRUE(t > 1 && t < b && b <= h) << t << " " << b;
        auto pixel = [&](int x, int y) {
            const uint8_t* p = &f.pixels[((size_t)y * w + x) * 4];
            return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
        };
        const uint32_t bar = pixel(w - 1, t);
        // The columns of the bar's left half that hold anything but the bar's colour.
        int left = w, right = -1;
        for (int y = t; y < b; ++y)
            for (int x = 0; x < w / 2; ++x)
                if (pixel(x, y) != bar) left = std::min(left, x), right = std::max(right, x);
        if (f.frame <= queued) {
            ++quiet;
            EXPECT_EQ(hud.message_present, 0);
            EXPECT_EQ(right, -1) << "text on an empty line at column " << left;
            continue;
        }
        ++shown;
        EXPECT_EQ(hud.message_present, 1);
        EXPECT_EQ(hud.message_kind, sent.kind);
        EXPECT_EQ(hud.message_word, 2);
        EXPECT_STREQ(hud.message_text, sent.text);
        // "t123." in the tiny font from column 2: a few glyphs wide.
        EXPECT_GE(left, 1);
        EXPECT_LE(left, 4);
        EXPECT_GE(right, left + 12);
        EXPECT_LE(right, 80);
    }
    EXPECT_GE(quiet, 2);
    EXPECT_GE(shown, 2);
}
