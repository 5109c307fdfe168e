// Runs the vek_remaster_probe tool over scenario flights with each flight asset source
// and checks its pictures and lines.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "platform/nimbra_log.h"

namespace {

struct ProbeRun {
    int status = -1;
    std::vector<std::string> lines;
    std::string hash;
    uint8_t empty[4] = {0, 0, 0, 0};
    struct Frame {
        int frame, state, meshes, streaks;
    };
    std::vector<Frame> frames;
};

ProbeRun run_probe(const std::string& args)
{
    char tool[1024];
    ProbeRun r;
    if (!Nimbra_ApplicationPath("vek_remaster_probe", tool, sizeof(tool))) {
        ADD_FAILURE() << "no application path";
        return r;
    }
    const std::string cmd = "'" + std::string(tool) + "' " + args + " 2>/dev/null";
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
                        &f.streaks) == 4)
            r.frames.push_back(f);
        else if (std::sscanf(line.c_str(), "empty space %x %x %x %x", &e[0], &e[1], &e[2], &e[3]) == 4)
            for (int i = 0; i < 4; ++i) r.empty[i] = (uint8_t)e[i];
    }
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

std::string out_dir(const std::string& name)
{
    const std::string dir = "test-output/remaster_probe_" + name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return dir;
}

} // namespace

TEST(RemasterProbeTool, BattleWithEachSource)
{
    for (const char* source : {"vek95", "vek98", "remastered"}) {
        SCOPED_TRACE(source);
        const std::string dir = out_dir(std::string("battle_") + source);
        const std::string args = std::string("--scenario battle-120 --frames 150 --size 64x48 --source ") + source;
        const ProbeRun first = run_probe(args + " --out " + dir);
        ASSERT_EQ(first.status, 0);
        ASSERT_EQ(first.hash.size(), 16u);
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

TEST(RemasterProbeTool, HyperspaceStreaksOnlyInStatesThreeAndFive)
{
    const std::string dir = out_dir("hyperspace");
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
                            "--scenario battle-120 --frames 10 --size 8x8 --out x", "--bogus 1"}) {
        EXPECT_EQ(run_probe(bad).status, 2) << bad;
    }
}
