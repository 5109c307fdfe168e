// Runs the vek_remaster_probe tool's frontend form over room harness scenarios: the 2D
// scene layer of the opening (logo film, then the title crawl), of the briefing walk
// (the map through its tilted frame) and of the map room (the map flat), pictures every
// K ticks and one hash that a second run repeats.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "platform/nimbra_log.h"
#include "support/temp_dir.h"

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

// The tool's output folders of one case, under a folder private to this process: the
// case reads its pictures back, and the same case may run in another process at once.
// At the end the pictures of every folder are kept as
// "test-output/remaster_frontend_probe/<folder>/" under the build tree for people to look at.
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
            if (it->is_directory())
                VekTest_KeepPictures(it->path().string(), "test-output/remaster_frontend_probe/" + name);
        }
    }
    // A folder of that name, not made yet.
    std::string dir(const std::string& name) const { return tmp_.at(name); }

private:
    VekTempDir tmp_;
};

TEST(RemasterFrontendProbe, OpeningDrawsTheLogoThenTheCrawlWithOneHashTwice)
{
    ProbeOut out;
    const std::string a = out.dir("opening_a"), b = out.dir("opening_b");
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
    ProbeOut out;
    const std::string dir = out.dir("brief_launch");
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

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

std::ostream& operator<<(std::ostream& os, const Rgba& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Rgba at(int x, int y) const
    {
        const uint8_t* p = &rgba[((size_t)y * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

Picture load_picture(const std::string& path)
{
    Picture pic;
    int channels = 0;
    stbi_uc* p = stbi_load(path.c_str(), &pic.width, &pic.height, &channels, 4);
    if (!p) {
        ADD_FAILURE() << "cannot read " << path;
        pic.width = pic.height = 1;
        pic.rgba.assign(4, 0);
        return pic;
    }
    pic.rgba.assign(p, p + (size_t)pic.width * pic.height * 4);
    stbi_image_free(p);
    return pic;
}

std::string picture_name(const std::string& dir, const std::string& scenario, int tick)
{
    char name[64];
    std::snprintf(name, sizeof name, "/%s_%05d.png", scenario.c_str(), tick);
    return dir + name;
}

struct Probe {
    int x, y;
    Rgba colour;
};

// The briefing room shows its map through the tilted frame: the snapshot's map block is
// present and composed on the ticks the room's view steps, from its first, tick 121 (the
// concourse's last picture, tick 120, holds no map), and the 2D picture holds the star
// backdrop (the authored "stars" sprite, 0x102040 read as sRGB) inside the frame's
// corners (34, 50), (127, 58), (125, 106), (36, 120) at 320 x 240, over the opaque clear
// of the room's bundle. The map room shows it flat from its first view frame, tick 8:
// the 292 x 147 map one pixel inside the area (13, 6, 307, 155) filled with the
// palette's entry 0 (black in the room's colours, opaque) from x 14 to 305 and from
// y 7 * 1.2 = 8 to 154 * 1.2 = 184, on an otherwise empty picture.
TEST(RemasterFrontendProbe, BriefingShowsTheComposedMapAndTheMapRoomTheFlatOne)
{
    ProbeOut out;
    const std::string a = out.dir("brief_map_a"), b = out.dir("brief_map_b"), flat = out.dir("map_room");
    // Ticks 40, 80, 120 and the last, 121.
    const std::string args = "--frontend-scenario brief-launch --frames 121 --png-every 40 --out ";
    const FrontendRun first = run_tool(args + a);
    const FrontendRun second = run_tool(args + b);
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    ASSERT_EQ(first.hash.size(), 16u);
    EXPECT_EQ(first.hash, second.hash);
    ASSERT_EQ(first.ticks.size(), 4u);
    EXPECT_NE(first.ticks[2].find("tick 120 film MAINMENU/mainmenu"), std::string::npos) << first.ticks[2];
    EXPECT_NE(first.ticks[2].find(" map 0"), std::string::npos) << first.ticks[2];
    EXPECT_NE(first.ticks[3].find("tick 121 film BRIEF/brief"), std::string::npos) << first.ticks[3];
    EXPECT_NE(first.ticks[3].find(" map 1 composed"), std::string::npos) << first.ticks[3];

    const Rgba stars = {71, 99, 137, 255}, black = {0, 0, 0, 255}, none = {0, 0, 0, 0};
    const Picture before = load_picture(picture_name(a, "brief-launch", 120));
    const Picture tilted = load_picture(picture_name(a, "brief-launch", 121));
    ASSERT_EQ(tilted.width, 320);
    ASSERT_EQ(tilted.height, 240);
    EXPECT_EQ(before.at(80, 100), none);
    const Probe tilted_probes[] = {
        {80, 100, stars}, {40, 75, stars},  {120, 75, stars},  {40, 135, stars}, {120, 130, black},
        {34, 100, black}, {35, 100, stars}, {125, 100, stars}, {126, 100, black},
        {80, 64, black},  {80, 65, stars},  {80, 135, stars},  {80, 136, black},
    };
    for (const Probe& p : tilted_probes) EXPECT_EQ(tilted.at(p.x, p.y), p.colour) << p.x << ", " << p.y;

    // Ticks 7 and the last, 8.
    const FrontendRun room = run_tool("--frontend-scenario combat-map --frames 8 --png-every 7 --out " + flat);
    ASSERT_EQ(room.status, 0);
    ASSERT_EQ(room.ticks.size(), 2u);
    EXPECT_NE(room.ticks[0].find("tick 7 film - "), std::string::npos) << room.ticks[0];
    EXPECT_NE(room.ticks[0].find(" map 0"), std::string::npos) << room.ticks[0];
    EXPECT_NE(room.ticks[1].find("tick 8 film - "), std::string::npos) << room.ticks[1];
    EXPECT_TRUE(room.ticks[1].size() > 6 && room.ticks[1].compare(room.ticks[1].size() - 6, 6, " map 1") == 0)
        << room.ticks[1];  // flat: no "composed" after it
    const Picture flat_map = load_picture(picture_name(flat, "combat-map", 8));
    ASSERT_EQ(flat_map.width, 320);
    ASSERT_EQ(flat_map.height, 240);
    const Probe flat_probes[] = {
        {14, 8, black}, {305, 184, black}, {160, 100, black}, {80, 100, black},
        {13, 8, none},  {14, 7, none},     {306, 184, none},  {305, 185, none},
    };
    for (const Probe& p : flat_probes) EXPECT_EQ(flat_map.at(p.x, p.y), p.colour) << p.x << ", " << p.y;
    EXPECT_NE(flat_map.at(80, 100), tilted.at(80, 100));  // the two forms differ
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
