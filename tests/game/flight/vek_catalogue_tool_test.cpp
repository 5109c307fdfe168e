// The vek-catalogue tool: its table of the shipped catalogue, and its check of an
// installation's species archives (a small one built here: some entries missing, one
// shape stored as another type, one sprite stored as a shape).
#include "platform/nimbra_log.h"
#include "ravik/support/rxa_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string run_catalogue_tool(const std::string& args, int* code)
{
    char tool[1024];
    if (!Nimbra_ApplicationPath("vek-catalogue", tool, sizeof(tool))) return "";
    const std::string cmd = std::string("'") + tool + "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    const int status = pclose(p);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::vector<uint8_t> shape(void) { return std::vector<uint8_t>(2 + 40, 0); }
std::vector<uint8_t> sprite(void) { return {16, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}; }

TEST(CatalogueToolTest, PrintsTheCatalogueAndRefusesBadUsage)
{
    int code = -1;
    std::string out = run_catalogue_tool("", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("      5  shield fighter"), std::string::npos) << out.substr(0, 400);
    EXPECT_NE(out.find("   4  shield fighter"), std::string::npos);
    EXPECT_NE(out.find("    160  spare projectile 6"), std::string::npos);
    run_catalogue_tool("--help", &code);
    EXPECT_EQ(code, 0);
    out = run_catalogue_tool("--wings", &code);
    EXPECT_EQ(code, 2);
    EXPECT_NE(out.find("usage: vek-catalogue"), std::string::npos);
    out = run_catalogue_tool("--resources /nonexistent-folder", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("flight/catalogue.yaml"), std::string::npos) << out;
}

TEST(CatalogueToolTest, FlagsMissingEntriesAndEntriesOfTheWrongForm)
{
    char dir[] = "/tmp/vek-catalogue-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string data = dir;
    ASSERT_EQ(mkdir((data + "/res320").c_str(), 0700), 0);
    // Archive 0: the 69 craft shapes, entry 4 (species 5) stored as a bitmap.
    RxaBuilder craft;
    for (int e = 0; e < 69; ++e) craft.add(e == 4 ? "BMAP" : "SHIP", "craft" + std::to_string(e), shape());
    // Archive 1: only the first 20 entries (species 70-91); 98 and 99 are missing.
    RxaBuilder statics;
    for (int e = 0; e < 20; ++e) statics.add(e == 16 ? "BMAP" : "SHIP", "s" + std::to_string(e), e == 16 ? sprite() : shape());
    // Archive 2: sprites 0-13 (debris, explosions), shapes 14-31 (projectiles); the
    // sprite of species 130 (entry 7) stored as a shape.
    RxaBuilder effects;
    for (int e = 0; e < 32; ++e) {
        const bool is_sprite = e < 14 && e != 7;
        effects.add(is_sprite ? "BMAP" : "SHIP", "e" + std::to_string(e), is_sprite ? sprite() : shape());
    }
    write_file(data + "/res320/species.rxa", craft.build());  // lower case is found too
    write_file(data + "/res320/species2.rxa", statics.build());
    write_file(data + "/res320/species3.rxa", effects.build());

    int code = -1;
    const std::string out = run_catalogue_tool("--data " + data, &code);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("RES320: species 5 (shield fighter), archive 0: entry 4 should be a shape, but the entry is BMAP"),
              std::string::npos) << out;
    EXPECT_NE(out.find("RES320: species 130 (craft explosion), archive 2: entry 7 should be a sprite, but the entry is a SHIP shape"),
              std::string::npos) << out;
    EXPECT_NE(out.find("RES320: species 98 (course gate A), archive 1: entry 26 is missing (the archive has 20)"), std::string::npos);
    EXPECT_EQ(out.find("species 87 (planet), archive 1"), std::string::npos);  // its sprite is there
    EXPECT_EQ(out.find("species 6 (shield interceptor), archive"), std::string::npos);
    EXPECT_NE(out.find("      4 BMAP craft4         42  5 shield fighter"), std::string::npos) << out;
    EXPECT_NE(out.find("archive 2 ("), std::string::npos);
    // The two of the wrong form and the 31 species of archive 1 past its entry 19
    // (92-109 and 114-126).
    EXPECT_NE(out.find("\n33 problems\n"), std::string::npos);
    system(("rm -rf '" + data + "'").c_str());
}

}  // namespace
