// Every listed walk of the room harness ends within the ticks a run takes by default
// and logs no error (a VEK98 walk is headless: no display surfaces, by design),
// and the frontend_scenario tool says so when its frame limit, not the walk, ended a run.
#include "game/frontend/support/frontend_harness.h"

#include "ravik/ravik_task.h"
#include "support/command_run.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Walk {
    std::string name;
    bool vek98;
};

std::vector<Walk> walks()
{
    std::vector<Walk> all;
    for (bool vek98 : {false, true}) {
        for (const std::string& name : FrontendScenario_Names()) all.push_back({name, vek98});
    }
    return all;
}

std::string walk_name(const ::testing::TestParamInfo<Walk>& info)
{
    std::string s;
    for (char c : info.param.name) s += isalnum((unsigned char)c) ? c : '_';
    return s + (info.param.vek98 ? "_vek98" : "_vek95");
}

class EveryWalk : public ::testing::TestWithParam<Walk> {};

}  // namespace

TEST_P(EveryWalk, EndsWithinTheDefaultTicks)
{
    VekTempDir tmp;
    FrontendScenarioOptions options;
    options.scenario = GetParam().name;
    options.vek98 = GetParam().vek98;
    options.out = tmp.at("walk");
    VekTestLogCapture log;
    const FrontendScenarioResult r = FrontendScenario_Run(options);
    ASSERT_TRUE(r.ok) << r.error;
    for (const VekTestLogLine& l : log.lines()) EXPECT_LT(l.priority, (int)SDL_LOG_PRIORITY_ERROR) << l.text;
    EXPECT_GT(r.walk_ended, 0);
    EXPECT_LE(r.walk_ended, r.ticks);
    EXPECT_EQ(r.ticks, r.shell_ended ? r.walk_ended : FrontendScenario_Frames(options.scenario));
    EXPECT_EQ(ravik_task_depth(), 0);
}

INSTANTIATE_TEST_SUITE_P(Listed, EveryWalk, ::testing::ValuesIn(walks()), walk_name);

// The opening's films take about 22100 ticks: its default is longer than the others'.
TEST(FrontendScenarioFrames, TheOpeningRunsLongerThanTheOthersByDefault)
{
    for (const std::string& name : FrontendScenario_Names())
        EXPECT_EQ(FrontendScenario_Frames(name), name == "opening" ? 25000 : 3000) << name;
    EXPECT_EQ(FrontendScenario_Frames("no-such-walk"), 0);
}

// The computer walk has done its last step in tick 380 (the options computer closed
// after its Escape): a limit of 380 ticks lets it end, 379 cuts it, and the tool says so
// in the line before the hash. The opening played through by default reaches
// registration; cut at 3000 ticks it stops in the second film.
TEST(FrontendScenarioTool, SaysWhenTheFrameLimitCutTheWalk)
{
    VekTempDir tmp;
    const struct {
        std::vector<std::string> args;
        bool cut;
        std::string last_scene;
    } cases[] = {
        {{"--scenario", "computer", "--frames", "380"}, false, "scene 110"},
        {{"--scenario", "computer", "--frames", "379"}, true, "scene 110"},
        {{"--scenario", "opening"}, false, "scene 100"},
        {{"--scenario", "opening", "--frames", "3000"}, true, "scene 8"},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", tmp.at("tool")});
        const VekCommandRun r = VekCommand_RunTool("frontend_scenario", args);
        EXPECT_EQ(r.code, 0) << r.err;
        const std::vector<std::string> lines = VekCommand_Lines(r.out);
        ASSERT_GE(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines.back().rfind("hash ", 0), 0u) << r.out;
        int cut_lines = 0, last_scene = -1;
        for (size_t i = 0; i < lines.size(); ++i) {
            cut_lines += lines[i].find("the walk had not ended") != std::string::npos;
            if (lines[i].rfind("scene ", 0) == 0) last_scene = (int)i;
        }
        ASSERT_GE(last_scene, 0) << r.out;
        EXPECT_EQ(lines[(size_t)last_scene], c.last_scene);
        if (c.cut) {
            EXPECT_EQ(cut_lines, 1) << r.out;
            EXPECT_EQ(lines[lines.size() - 2], "frame limit " + c.args[3] + " ticks: the walk had not ended");
        } else {
            EXPECT_EQ(cut_lines, 0) << r.out;
        }
    }
}
