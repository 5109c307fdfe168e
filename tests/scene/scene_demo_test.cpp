// Runs the vek-scene-demo tool and checks its picture at the demo's known spots.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "platform/nimbra_log.h"
#include "scene/support/scene_demo.h"
#include "support/temp_dir.h"

namespace {

struct ToolRun {
    // Stays -1 when the tool cannot be started or does not exit normally, so it never equals an
    // exit code the tests expect.
    int status = -1;
    std::string out;
};

ToolRun run_demo(const std::string& args)
{
    char tool[1024];
    ToolRun r;
    if (!Nimbra_ApplicationPath("vek-scene-demo", tool, sizeof(tool))) {
        ADD_FAILURE() << "no application path";
        return r;
    }
    // The quotes keep a tool path with spaces as one word, while args stays unquoted so that the
    // shell splits it into separate options.
    const std::string cmd = "'" + std::string(tool) + "' " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return r;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
    // The pipe is read to its end first, so the child cannot block on a full pipe while pclose
    // waits for it.
    const int status = pclose(p);
    // pclose returns a wait status, not the exit code; death by a signal becomes -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    // Mean luma over a 3 x 3 block.
    float luma(const int32_t at[2]) const
    {
        float sum = 0.0f;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // Rows are tightly packed, 4 bytes a pixel: with w = 960, pixel (10, 5) starts at
                // (5 * 960 + 10) * 4 = 19240. The spot must lie at least one pixel inside the
                // border, as nothing here checks bounds.
                const uint8_t* p = &rgba[((size_t)(at[1] + dy) * w + (at[0] + dx)) * 4];
                // The weights add up to 1, so the mean stays within 0..255, the scale of the
                // thresholds below.
                sum += 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
            }
        return sum / 9.0f;
    }
};

Picture load(const std::string& path)
{
    Picture pic;
    int channels = 0;
    // Asking for 4 channels gives RGBA whatever the file stores; on failure rgba stays empty.
    uint8_t* data = stbi_load(path.c_str(), &pic.w, &pic.h, &channels, 4);
    if (data) {
        pic.rgba.assign(data, data + (size_t)pic.w * pic.h * 4);
        stbi_image_free(data);
    }
    return pic;
}

TEST(SceneDemoTool, LitShadowAndBloom)
{
    // The picture is read back from a private folder and kept under test-output.
    VekTempDir tmp;
    const std::string png = tmp.at("scene_demo.png");
    const ToolRun r = run_demo("--size 960x540 --out " + png);
    // Kept before the first ASSERT, which would leave the test and lose the picture of a failed
    // run.
    VekTest_KeepPicture(png, "test-output/scene_demo.png");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* pass : {"Directional shadows", "Scene prepass (depth + normal + velocity)",
                             "AO and directional shadow evaluate", "Scene forward color", "Bloom brightpass",
                             "Demo present"})
        EXPECT_NE(r.out.find(std::string(pass) + "\n"), std::string::npos) << pass << "\n" << r.out;
    EXPECT_NE(r.out.find("hash "), std::string::npos);
    const Picture pic = load(png);
    // The size is settled before luma indexes pixels at spots computed for 960 x 540.
    ASSERT_EQ(pic.w, 960);
    ASSERT_EQ(pic.h, 540);
    const VekSceneDemoSpots s = VekSceneDemo_Spots(960, 540);
    const float lit = pic.luma(s.lit), unlit = pic.luma(s.unlit);
    const float shadowed = pic.luma(s.shadowed), beside = pic.luma(s.beside_shadow);
    const float engine = pic.luma(s.engine), halo = pic.luma(s.halo), far = pic.luma(s.far_background);
    EXPECT_GT(lit, unlit + 40.0f) << "the sunlit top is brighter than the face turned away";
    EXPECT_LT(shadowed, beside - 30.0f) << "the fin shadows the hull top";
    EXPECT_GT(engine, 200.0f);
    EXPECT_GT(halo, far + 4.0f) << "bloom spreads around the engine";
}

TEST(SceneDemoTool, BadArgumentsExitWithTwo)
{
    for (const char* args : {"", "--size 8x8 --out x.png", "--msaa 3 --out x.png", "--temporal fast --out x.png",
                             "--bogus 1 --out x.png"})
        EXPECT_EQ(run_demo(args).status, 2) << args;
}

} // namespace
