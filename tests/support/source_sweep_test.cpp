// The program's sources hold no weak definitions: every library is static, and a weak
// definition silently wins whenever the object with the real one is not pulled into
// the link for another reason, so a function would quietly do nothing.
//
// Each function prefix lives in one layer: "go to definition" of a Prefix_ call lands
// in the layer that owns the prefix, and a game call of an upper layer's service is
// named after the game's table (VekGameShell_, VekGameVek98_), not after the service.
#include "support/source_tree.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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

// The layers (folders directly under `root`) that define functions of each prefix: a
// definition is a line of a C++ source that starts with its return type at the first
// column, names a function "Prefix_Name(" whose prefix starts with a capital letter,
// and is not a declaration (";" at its end) or file-local ("static").
std::map<std::string, std::set<std::string>> prefix_layers(const fs::path& root)
{
    static const std::regex kDefinition(R"(^(?!static\b)(?:[A-Za-z_][\w:<>,*&]*\s+)+[*&]*([A-Z][A-Za-z0-9]*)_\w+\s*\()");
    std::map<std::string, std::set<std::string>> layers;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
        const std::string layer = fs::relative(e.path(), root).begin()->string();
        std::ifstream in(e.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (line.empty() || line.back() == ';' || !(std::isalpha((unsigned char)line[0]) || line[0] == '_')) continue;
            // Only the words before the first "(" decide, which keeps the match short.
            const size_t open = line.find('(');
            if (open == std::string::npos) continue;
            const std::string head = line.substr(0, open + 1);
            if (std::regex_search(head, m, kDefinition)) layers[m[1].str()].insert(layer);
        }
    }
    return layers;
}

// "Prefix: layer layer" for every prefix defined in more than one layer.
std::string shared_prefixes(const fs::path& root, const std::set<std::string>& allowed)
{
    std::ostringstream out;
    for (const auto& [prefix, layers] : prefix_layers(root)) {
        if (layers.size() < 2 || allowed.count(prefix)) continue;
        out << prefix << ":";
        for (const std::string& l : layers) out << " " << l;
        out << "\n";
    }
    return out.str();
}

TEST(SourceSweep, EachFunctionPrefixIsDefinedInOneLayer)
{
    // No prefix may be shared: the engine's modules above the platform take prefixes of
    // their own (NimbraImageCache_, NimbraAudioDecoder_, ...), Nimbra_ is the platform's.
    const fs::path root = VekTest_SourcePath("src");
    ASSERT_TRUE(fs::is_directory(root)) << root;
    EXPECT_EQ(shared_prefixes(root, {}), "");
}

// The sweep counts definitions at the first column only, each in its folder's layer.
TEST(SourceSweep, APrefixDefinedInTwoLayersIsFound)
{
    const struct {
        const char* layer;
        const char* text;
    } files[] = {
        {"low", "bool Shared_Open(void)\n{\n    return true;\n}\n"},
        {"high", "const char* Shared_Name(int32_t i) { return \"\"; }\n"},
        {"high", "void Declared_Only(void);\nstatic void Local_Helper(void) {}\n"},
        {"low", "int Declared_Only2(void);\nvoid f(void)\n{\n    Local_Helper(); Upper_Call();\n}\n"},
        {"low", "uint8_t* Alone_Buffer(size_t n)\n{\n    return nullptr;\n}\n"},
        {"high", "static int Local_Helper2(void) { return 0; }\nNimbraTexture* Engine_Make(void) { return 0; }\n"},
        {"low", "NimbraTexture *Engine_Free(void *p) { return 0; }\n"},
    };
    VekTempDir tmp;
    const fs::path dir = tmp.at("tree");
    int n = 0;
    for (const auto& f : files) {
        fs::create_directories(dir / f.layer / "sub");
        std::ofstream(dir / f.layer / "sub" / ("f" + std::to_string(n++) + ".cpp")) << f.text;
    }
    std::ofstream(dir / "high" / "header.h") << "void Alone_Declared(void) {}\n";
    EXPECT_EQ(shared_prefixes(dir, {}), "Engine: high low\nShared: high low\n");
    EXPECT_EQ(shared_prefixes(dir, {"Engine"}), "Shared: high low\n");
    const auto layers = prefix_layers(dir);
    EXPECT_EQ(layers.count("Declared"), 0u);
    EXPECT_EQ(layers.count("Local"), 0u);
    EXPECT_EQ(layers.count("Upper"), 0u);
    ASSERT_EQ(layers.count("Alone"), 1u);
    EXPECT_EQ(layers.at("Alone"), std::set<std::string>{"low"});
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
