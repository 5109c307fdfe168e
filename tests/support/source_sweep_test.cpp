// The program's sources hold no weak definitions: every library is static, and a weak
// definition silently wins whenever the object with the real one is not pulled into
// the link for another reason, so a function would quietly do nothing.
#include "support/source_tree.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// "path:line: text" of every line under `root` (C and C++ sources and headers) that
// marks a definition weak.
std::vector<std::string> weak_definitions(const fs::path& root)
{
    static const std::regex kWeak(R"(__attribute__\s*\(\(\s*(__)?weak(__)?\b|#\s*pragma\s+weak\b|\[\[\s*(gnu|__gnu__)::weak\s*\]\])");
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".c" && ext != ".cc" && ext != ".inc") continue;
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            if (line.find("weak") != std::string::npos && std::regex_search(line, kWeak))
                found.push_back(fs::relative(e.path(), root).string() + ":" + std::to_string(n) + ": " + line);
        }
    }
    return found;
}

TEST(SourceSweep, TheProgramAndItsToolsDefineNothingWeak)
{
    for (const char* folder : {"src", "tools"}) {
        const fs::path root = VekTest_SourcePath(folder);
        ASSERT_TRUE(fs::is_directory(root)) << root;
        std::ostringstream lines;
        for (const std::string& f : weak_definitions(root)) lines << f << "\n";
        EXPECT_EQ(lines.str(), "") << "weak definitions under " << folder;
    }
}

// The sweep finds each spelling of a weak definition, and nothing in plain code.
TEST(SourceSweep, EverySpellingOfAWeakDefinitionIsFound)
{
    const struct {
        const char* file;
        const char* text;
        bool weak;
    } cases[] = {
        {"a.cpp", "__attribute__((weak)) void f(void) {}", true},
        {"b.h", "void g(void) __attribute__ ((__weak__));", true},
        {"c.cpp", "#pragma weak h", true},
        {"d.cpp", "  # pragma  weak h2", true},
        {"e.cc", "[[gnu::weak]] int k;", true},
        {"f.c", "__attribute__((weak, alias(\"x\"))) void y(void);", true},
        {"g.cpp", "void weakest(void); // the weak link of a chain", false},
        {"h.cpp", "__attribute__((unused)) static int weakness;", false},
        {"i.txt", "__attribute__((weak)) void not_a_source(void) {}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        VekTempDir tmp;
        const fs::path dir = tmp.at("tree");
        fs::create_directories(dir / "sub");
        std::ofstream(dir / "sub" / c.file) << "// first line\n" << c.text << "\n";
        const std::vector<std::string> found = weak_definitions(dir);
        if (c.weak) {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0], std::string("sub/") + c.file + ":2: " + c.text);
        } else {
            EXPECT_TRUE(found.empty()) << found[0];
        }
    }
}

}  // namespace
