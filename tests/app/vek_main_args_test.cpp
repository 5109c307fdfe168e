#include "app/vek_main_args.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Parsed {
    int rc;
    VekCommandLine line;
    std::string err;
};

Parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "vek");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* buf = nullptr;
    size_t len = 0;
    FILE* err = open_memstream(&buf, &len);
    Parsed p{};
    p.rc = VekMain_ParseArgs((int)args.size(), argv.data(), &p.line, err);
    fclose(err);
    p.err.assign(buf, len);
    free(buf);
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
    EXPECT_EQ(p.rc, 0);
    EXPECT_STREQ(p.line.vek95_data, "/a");
    EXPECT_STREQ(p.line.vek98_data, "/b");
    EXPECT_STREQ(p.line.resource_root, "res");
    EXPECT_EQ(p.err, "");
}

TEST(VekMainArgs, NothingGiven)
{
    Parsed p = parse({});
    EXPECT_EQ(p.rc, 0);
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
    }
}

} // namespace
