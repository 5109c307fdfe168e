// Runs the vek_remaster_probe tool's frontend form over room harness scenarios: the 2D
// scene layer of the opening (logo film, then the title crawl) and of the briefing
// walk, pictures every K ticks and one hash that a second run repeats.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "platform/nimbra_log.h"

namespace {

struct FrontendRun {
    int status = -1;
    std::string hash;
    std::vector<std::string> ticks;  // "tick N film F ..." lines
};

FrontendRun run_tool(const std::string& args)
{
    char tool[1024];
    FrontendRun r;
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
        if (line.rfind("tick ", 0) == 0) r.ticks.push_back(line);
        if (line.rfind("hash ", 0) == 0) r.hash = line.substr(5);
    }
    return r;
}

// Pixels of a written picture whose colour is not black.
int lit_pixels(const std::string& path, int* width, int* height)
{
    int channels = 0;
    stbi_uc* p = stbi_load(path.c_str(), width, height, &channels, 4);
    if (!p) return -1;
    int lit = 0;
    for (int i = 0; i < *width * *height; ++i) lit += p[i * 4] + p[i * 4 + 1] + p[i * 4 + 2] > 30;
    stbi_image_free(p);
    return lit;
}

std::string out_dir(const std::string& name)
{
    const std::string dir = "test-output/remaster_frontend_probe/" + name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return dir;
}

TEST(RemasterFrontendProbe, OpeningDrawsTheLogoThenTheCrawlWithOneHashTwice)
{
    const std::string a = out_dir("opening_a"), b = out_dir("opening_b");
    const std::string args = "--frontend-scenario opening --frames 2600 --png-every 100 --size 640x480 --out ";
    const FrontendRun first = run_tool(args + a);
    const FrontendRun second = run_tool(args + b);
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    ASSERT_EQ(first.hash.size(), 16u);
    EXPECT_EQ(first.hash, second.hash);
    ASSERT_EQ(first.ticks.size(), 26u);
    EXPECT_NE(first.ticks[0].find("film LOGO/logo_f"), std::string::npos) << first.ticks[0];
    EXPECT_NE(first.ticks[25].find("film TITLE/title"), std::string::npos) << first.ticks[25];
    EXPECT_NE(first.ticks[25].find("crawl 18"), std::string::npos) << first.ticks[25];
    int w = 0, h = 0;
    // The logo's authored picture, then the crawl's first lines in their tint.
    EXPECT_GT(lit_pixels(a + "/opening_00100.png", &w, &h), 100);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    const int crawl = lit_pixels(a + "/opening_02600.png", &w, &h);
    EXPECT_GT(crawl, 500);
    EXPECT_LT(crawl, 640 * 480 / 2);
}

TEST(RemasterFrontendProbe, BriefingWalkWritesItsPictures)
{
    const std::string dir = out_dir("brief_launch");
    const FrontendRun run = run_tool("--frontend-scenario brief-launch --frames 400 --png-every 200 --out " + dir);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.hash.size(), 16u);
    ASSERT_EQ(run.ticks.size(), 2u);
    EXPECT_NE(run.ticks[1].find("film BRIEF/brief"), std::string::npos) << run.ticks[1];
    int w = 0, h = 0;
    EXPECT_GE(lit_pixels(dir + "/brief-launch_00200.png", &w, &h), 0);
    EXPECT_GE(lit_pixels(dir + "/brief-launch_00400.png", &w, &h), 0);
    EXPECT_EQ(w, 320);
}

TEST(RemasterFrontendProbe, Arguments)
{
    for (const char* bad : {"--frontend-scenario opening --out x", "--frontend-scenario opening --frames 10",
                            "--frontend-scenario nope --frames 10 --out x",
                            "--frontend-scenario opening --frames 10 --png-every 0 --out x"}) {
        EXPECT_EQ(run_tool(bad).status, 2) << bad;
    }
}

} // namespace
