// Every developer tool answers --help (and -h) on standard output with exit code 0 and
// a usage text that names every option its command line parses: the options are read
// from the string literals of the tool's sources, so a new option without a word in the
// help fails here, and so does a tool folder that is missing from the list.
#include "support/command_run.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Tool {
    const char* name;     // the executable
    const char* folder;   // its folder under tools/
    std::vector<const char*> sources;  // where its command line is parsed (checkout paths)
};

const std::vector<Tool>& tools()
{
    static const std::vector<Tool> kTools = {
        {"fontgen", "fontgen", {"tools/fontgen/fontgen.cpp"}},
        {"ozrender", "ozrender", {"tools/ozrender/ozrender.cpp"}},
        {"vek-opt-dump", "vek-opt-dump", {"tools/vek-opt-dump/vek_opt_dump.cpp"}},
        {"opt2gltf", "opt2gltf", {"tools/opt2gltf/opt2gltf_main.cpp"}},
        {"nimbra_gltf_cook", "nimbra_gltf_cook", {"tools/nimbra_gltf_cook/nimbra_gltf_cook_main.cpp"}},
        {"vek-model-info", "vek-model-info", {"tools/vek-model-info/vek_model_info.cpp"}},
        {"vek-catalogue", "vek-catalogue", {"tools/vek-catalogue/vek_catalogue_main.cpp"}},
        {"vek_render_probe", "vek-render-probe", {"tools/vek-render-probe/vek_render_probe.cpp"}},
        {"flight_scenario", "flight_scenario",
         {"tools/flight_scenario/flight_scenario.cpp", "tests/game/flight/support/flight_scenario.cpp"}},
        {"frontend_scenario", "frontend_scenario",
         {"tools/frontend_scenario/frontend_scenario.cpp", "tests/game/frontend/support/frontend_harness.cpp"}},
        {"vek-test-install", "vek-test-install", {"tools/vek-test-install/vek_test_install.cpp"}},
        {"vek-scene-demo", "vek-scene-demo", {"tools/vek-scene-demo/vek_scene_demo.cpp"}},
        {"vek_remaster_probe", "vek-remaster-probe", {"tools/vek-remaster-probe/vek_remaster_probe.cpp"}},
        {"vek98_model_demo", "vek98-model-demo", {"tools/vek98-model-demo/vek98_model_demo.cpp"}},
    };
    return kTools;
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The options a source compares arguments with: every string literal that is a whole
// option ("--name").
std::set<std::string> parsed_options(const Tool& tool)
{
    std::set<std::string> options;
    static const std::regex kLiteral("\"(--[a-z0-9][a-z0-9-]*)\"");
    for (const char* source : tool.sources) {
        const std::string text = read_text(VekTest_SourcePath(source));
        EXPECT_FALSE(text.empty()) << source;
        for (std::sregex_iterator it(text.begin(), text.end(), kLiteral), end; it != end; ++it)
            options.insert((*it)[1].str());
    }
    return options;
}

// The option as a word of the text (not the start of a longer option).
bool names(const std::string& text, const std::string& option)
{
    return std::regex_search(text, std::regex("(^|[^a-z0-9-])" + option + "([^a-z0-9-]|$)"));
}

// A failing case names its tool.
void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.name; }

class ToolHelp : public ::testing::TestWithParam<Tool> {};

std::string param_name(const ::testing::TestParamInfo<Tool>& info)
{
    std::string s;
    for (const char* c = info.param.name; *c; ++c) s += isalnum((unsigned char)*c) ? *c : '_';
    return s;
}

}  // namespace

TEST_P(ToolHelp, AnswersHelpWithAUsageNamingEveryOptionItParses)
{
    const Tool& tool = GetParam();
    const VekCommandRun help = VekCommand_RunTool(tool.name, {"--help"});
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + tool.name + " ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const std::set<std::string> options = parsed_options(tool);
    EXPECT_TRUE(options.count("--help")) << "the tool compares its arguments with \"--help\"";
    for (const std::string& option : options) EXPECT_TRUE(names(help.out, option)) << option << " in\n" << help.out;
    const VekCommandRun h = VekCommand_RunTool(tool.name, {"-h"});
    EXPECT_EQ(h.code, 0);
    EXPECT_EQ(h.out, help.out);
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolHelp, ::testing::ValuesIn(tools()), param_name);

// Every folder under tools/ is a tool of the list above.
TEST(ToolHelpList, HoldsEveryToolFolder)
{
    std::set<std::string> folders, listed;
    for (const auto& entry : std::filesystem::directory_iterator(VekTest_SourcePath("tools"))) {
        if (entry.is_directory()) folders.insert(entry.path().filename().string());
    }
    for (const Tool& tool : tools()) listed.insert(tool.folder);
    EXPECT_EQ(folders, listed);
}

// Every tool on the program's libraries turns the platform's headless mode on first
// thing in its main, under its own name: no box ever waits for an answer, and a fatal
// error ends the tool with exit code 1 at once (the platform's tests pin the mode).
// fontgen uses none of the libraries.
TEST(ToolHelpList, EveryToolTurnsHeadlessOnFirstInItsMain)
{
    for (const Tool& tool : tools()) {
        if (std::string(tool.name) == "fontgen") continue;
        const std::string text = read_text(VekTest_SourcePath(tool.sources[0]));
        const std::regex first("int main\\(int argc, char\\*\\* argv\\)\\s*\\{\\s*(//[^\\n]*\\n\\s*)*"
                               "Nimbra_SetHeadless\\(\"" + std::string(tool.name) + "\"\\);");
        EXPECT_TRUE(std::regex_search(text, first)) << tool.sources[0];
    }
}

// The words the check reads as naming an option.
TEST(ToolHelpList, AnOptionIsNamedOnlyAsAWholeWord)
{
    EXPECT_TRUE(names("  --png FILE", "--png"));
    EXPECT_TRUE(names("[--png]", "--png"));
    EXPECT_TRUE(names("--png", "--png"));
    EXPECT_FALSE(names("  --png-every K", "--png"));
    EXPECT_FALSE(names("  --pngs", "--png"));
    EXPECT_FALSE(names("  ---png", "--png"));
}
