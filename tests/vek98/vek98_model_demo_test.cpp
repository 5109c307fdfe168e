// Runs the vek98_model_demo tool: a textured OPT cube through the VEK98 model walk,
// the scene stage, the std3D layer and the Direct3D replay on the CPU driver. Checks
// the hash of the staged vertices and the picture at known spots.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "platform/nimbra_log.h"
#include "support/temp_dir.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun run_demo(const std::string& args)
{
    char tool[1024];
    ToolRun r;
    if (!Nimbra_ApplicationPath("vek98_model_demo", tool, sizeof(tool))) {
        ADD_FAILURE() << "no application path";
        return r;
    }
    const std::string cmd = "'" + std::string(tool) + "' " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return r;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(Vek98ModelDemoTool, DrawsTheLitTexturedCubeThroughDirect3D)
{
    // The picture is read back from a private folder and kept under test-output.
    VekTempDir tmp;
    const std::string png = tmp.at("vek98_model_demo.png");
    const ToolRun r = run_demo("--d3d --out " + png);
    VekTest_KeepPicture(png, "test-output/vek98_model_demo.png");
    ASSERT_EQ(r.status, 0) << r.out;
    // Six faces, three facing the eye: 12 vertices, their bytes hashed.
    EXPECT_NE(r.out.find("staged 12 vertices\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("hash 49598e11697a106f\n"), std::string::npos) << r.out;
    int w = 0, h = 0, channels = 0;
    uint8_t* data = stbi_load(png.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(data, nullptr);
    std::vector<uint8_t> rgba(data, data + (size_t)w * h * 4);
    stbi_image_free(data);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    auto at = [&](int x, int y) {
        const uint8_t* p = &rgba[((size_t)y * w + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    struct Spot {
        int x, y;
        const char* what;  // "black", "orange" (red over blue), "blue"
    } spots[] = {
        {5, 5, "black"}, {620, 460, "black"}, {150, 240, "black"}, {500, 240, "black"},
        {260, 270, "orange"}, {370, 220, "orange"}, {380, 250, "blue"},
    };
    for (const Spot& s : spots) {
        const std::vector<int> c = at(s.x, s.y);
        const std::string where = std::to_string(s.x) + "," + std::to_string(s.y) + " = " + std::to_string(c[0]) +
                                  " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
        const std::string what = s.what;
        if (what == "black") { EXPECT_EQ(c, std::vector<int>({0, 0, 0})) << where; }
        if (what == "orange") { EXPECT_GT(c[0], c[2] + 40) << where; }
        if (what == "blue") { EXPECT_GT(c[2], c[0] + 40) << where; }
    }
    // The right face turns towards the sun, the front face away from it: same texel
    // colour, lit about two and a half times as bright.
    EXPECT_GT(at(370, 220)[0], 2 * at(260, 270)[0]);
    EXPECT_GT(at(260, 270)[0], 0) << "the front face keeps the shade floor";
}

// The same cube through the software span buffer and rasteriser into 8- and 16-bit
// surfaces, under a cockpit panel over the lower left, with a target box behind the
// cube; the hash is of the surface's pixels.
TEST(Vek98ModelDemoTool, DrawsTheCubeInSoftwareUnderTheCockpit)
{
    struct Case {
        const char* bpp;
        const char* hash;
    } cases[] = {{"8", "hash 74420b3151d349ae\n"}, {"16", "hash 37f6dc682c149623\n"}};
    VekTempDir tmp;
    for (const Case& c : cases) {
        const std::string name = std::string("vek98_model_demo_software_") + c.bpp + ".png";
        const std::string png = tmp.at(name);
        const ToolRun r = run_demo(std::string("--software --bpp ") + c.bpp + " --out " + png);
        VekTest_KeepPicture(png, "test-output/" + name);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("software ") + c.bpp + "-bit\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.hash), std::string::npos) << r.out;
        int w = 0, h = 0, channels = 0;
        uint8_t* data = stbi_load(png.c_str(), &w, &h, &channels, 4);
        ASSERT_NE(data, nullptr);
        std::vector<uint8_t> rgba(data, data + (size_t)w * h * 4);
        stbi_image_free(data);
        ASSERT_EQ(w, 640);
        auto at = [&](int x, int y) {
            const uint8_t* p = &rgba[((size_t)y * w + x) * 4];
            return std::vector<int>{p[0], p[1], p[2]};
        };
        EXPECT_EQ(at(5, 5), std::vector<int>({0, 0, 0})) << c.bpp;
        EXPECT_EQ(at(230, 320), std::vector<int>({0, 0, 0})) << c.bpp << ": the panel hides the cube";
        EXPECT_EQ(at(200, 358), std::vector<int>({0, 0, 0})) << c.bpp << ": the panel hides the box";
        EXPECT_GT(at(300, 300)[0] + at(300, 300)[2], 100) << c.bpp << ": the cube";
        for (int k : at(201, 120)) EXPECT_GT(k, 200) << c.bpp << ": the box's corner";
        EXPECT_EQ(at(300, 120), std::vector<int>({0, 0, 0})) << c.bpp << ": between the box's arms";
    }
    EXPECT_EQ(run_demo("--software --bpp 12 --out x.png").status, 2);
    EXPECT_EQ(run_demo("--software --d3d --out x.png").status, 2);
}

}  // namespace
