#include "app/vek_main_args.h"

#include "support/command_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Parsed {
    int rc;
    VekCommandLine line;
    std::string help;
    std::string err;
};

// What a memory stream held, its buffer freed.
std::string take(char* buf, size_t len)
{
    std::string text(buf, len);
    free(buf);
    return text;
}

Parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "vek");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* buf = nullptr;
    size_t len = 0;
    char* help_buf = nullptr;
    size_t help_len = 0;
    FILE* err = open_memstream(&buf, &len);
    FILE* help = open_memstream(&help_buf, &help_len);
    Parsed p{};
    p.rc = VekMain_ParseArgs((int)args.size(), argv.data(), &p.line, help, err);
    fclose(err);
    fclose(help);
    p.err = take(buf, len);
    p.help = take(help_buf, help_len);
    // The record points into argv, which dies here: keep only what the tests read.
    static std::string kept[3];
    kept[0] = p.line.vek95_data ? p.line.vek95_data : "";
    kept[1] = p.line.vek98_data ? p.line.vek98_data : "";
    kept[2] = p.line.resource_root ? p.line.resource_root : "";
    p.line.vek95_data = p.line.vek95_data ? kept[0].c_str() : nullptr;
    p.line.vek98_data = p.line.vek98_data ? kept[1].c_str() : nullptr;
    p.line.resource_root = p.line.resource_root ? kept[2].c_str() : nullptr;
    return p;
}

const char* kUsage = "Usage: vek [--vek95-data <dir>] [--vek98-data <dir>] [--resource-root <dir>]\n";

TEST(VekMainArgs, AcceptsBothForms)
{
    Parsed p = parse({"--vek95-data", "/a", "--vek98-data=/b", "--resource-root", "res"});
    EXPECT_EQ(p.rc, VEK_MAIN_RUN);
    EXPECT_STREQ(p.line.vek95_data, "/a");
    EXPECT_STREQ(p.line.vek98_data, "/b");
    EXPECT_STREQ(p.line.resource_root, "res");
    EXPECT_EQ(p.err, "");
}

TEST(VekMainArgs, NothingGiven)
{
    Parsed p = parse({});
    EXPECT_EQ(p.rc, VEK_MAIN_RUN);
    EXPECT_EQ(p.line.vek95_data, nullptr);
    EXPECT_EQ(p.line.vek98_data, nullptr);
    EXPECT_EQ(p.line.resource_root, nullptr);
}

TEST(VekMainArgs, Errors)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--vek95-data="}, "option requires a directory: --vek95-data"},
        {{"--vek95-data", "--vek98-data", "/x"}, "option requires a directory: --vek95-data"},
        {{"--vek95-data"}, "option requires a directory: --vek95-data"},
        {{"--resource-root", ""}, "option requires a directory: --resource-root"},
        {{"--vek95-data", "/a", "--vek95-data=/b"}, "duplicate option: --vek95-data"},
        {{"-x"}, "unknown option: -x"},
        {{"--vek95-dataX"}, "unknown option: --vek95-dataX"},
        {{"word"}, "positional argument is not accepted: word"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.rc, 2) << c.message;
        EXPECT_EQ(p.err, "[vek-nimbra] " + c.message + "\n" + kUsage);
        EXPECT_EQ(p.help, "");
    }
}

// "--help" where reading reaches it writes the usage and every option to the help
// stream and ends with 0 without running; an error before it still wins.
TEST(VekMainArgs, HelpEndsTheReadingWithZero)
{
    struct Case {
        std::vector<std::string> args;
        int rc;
        bool help;
    } cases[] = {
        {{"--help"}, 0, true},
        {{"--vek95-data", "/a", "--help", "word"}, 0, true},
        {{"--bogus", "--help"}, 2, false},
        {{"--vek95-data", "--help"}, 2, false},  // an option's folder never begins with "--"
        {{"--help=yes"}, 2, false},
        {{"-h"}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        Parsed p = parse(c.args);
        EXPECT_EQ(p.rc, c.rc);
        if (c.help) {
            EXPECT_EQ(p.err, "");
            EXPECT_EQ(p.help.rfind(kUsage, 0), 0u) << p.help;
            for (const char* option : {"  --vek95-data <dir>", "  --vek98-data <dir>", "  --resource-root <dir>",
                                       "  --help"})
                EXPECT_NE(p.help.find(option), std::string::npos) << option;
        } else {
            EXPECT_EQ(p.help, "");
            EXPECT_NE(p.err.find(kUsage), std::string::npos) << p.err;
        }
    }
}

// The program itself, as a user starts it: "--help" prints the usage on standard output
// and exits with 0; an unknown option prints the error and the usage on standard error
// and exits with 2. Neither opens a window (this test has no display).
TEST(VekMainArgs, TheProgramAnswersHelpWithZeroAndAnUnknownOptionWithTwo)
{
    const VekCommandRun help = VekCommand_RunTool("vek", {"--help"});
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(help.out.rfind(kUsage, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  --resource-root <dir>"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    const VekCommandRun bogus = VekCommand_RunTool("vek", {"--bogus"});
    EXPECT_EQ(bogus.code, 2);
    EXPECT_EQ(bogus.out, "");
    EXPECT_EQ(bogus.err, std::string("[vek-nimbra] unknown option: --bogus\n") + kUsage);
}

} // namespace
