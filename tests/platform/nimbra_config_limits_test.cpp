// Configuration documents against hostile files: bounded size, nesting, anchors,
// aliases and memory, texts with NUL characters, and paths that are not files.
#include "platform/nimbra_config.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/heap_limit.h"
#include "support/heap_meter.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

struct DocDeleter {
    void operator()(NimbraConfigFile* d) const { NimbraConfigFile_Destroy(d); }
};
using Doc = std::unique_ptr<NimbraConfigFile, DocDeleter>;

Doc Parse(const std::string& text, NimbraConfigError* error, int32_t root = 1)
{
    NimbraConfigFile* d = nullptr;
    bool ok = NimbraConfigFile_ParseYaml(root, "config.yaml", text.data(), text.size(), &d, error);
    EXPECT_EQ(ok, d != nullptr);
    return Doc(d);
}

std::string Repeat(const std::string& unit, size_t n)
{
    std::string s;
    s.reserve(unit.size() * n);
    for (size_t i = 0; i < n; ++i) s += unit;
    return s;
}

std::string Anchors(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "- &a" + std::to_string(i) + " x\n";
    return s;
}

std::string Aliases(size_t n)
{
    return "a: &a x\nb: [" + Repeat("*a, ", n) + "]\n";
}

const char* const kConvertFailed = "could not convert YAML document";

// ---- Slow shapes are refused before the document is built --------------------------

struct Refusal {
    const char* label;
    std::string text;
    const char* log;  // the one reason logged
};

TEST(NimbraConfigLimits, ShapesThatWouldTakeMinutesAreRefusedUpFront)
{
    // Each of these takes the YAML loader from seconds to minutes. Unclosed ones would
    // end in a syntax error (code 3) if they ever got that far; they fail with the
    // refusal (code 7) because a pass over the parser's events stops at the first
    // node past the limit.
    const char* deep = "nimbra.config: YAML config nesting exceeds 128 levels";
    const char* anchors = "nimbra.config: YAML config defines more than 1024 anchors";
    const char* aliases = "nimbra.config: YAML config uses more than 16384 aliases";
    const Refusal cases[] = {
        {"unclosed brackets", std::string(100000, '['), deep},
        {"unclosed braces", std::string(100000, '{'), deep},
        {"unclosed brackets and braces", Repeat("[{a: ", 20000), deep},
        {"unclosed brackets on lines", Repeat("[\n", 100000), deep},
        {"unclosed items", Repeat("[a, ", 30000), deep},
        {"closed brackets", std::string(100000, '[') + std::string(100000, ']'), deep},
        {"compact block sequences", Repeat("- ", 100000) + "x\n", deep},
        {"compact complex keys", Repeat("? ", 100000) + "x\n", deep},
        {"anchors", Anchors(30000), anchors},
        {"aliases", Aliases(30000), aliases},
        {"anchors in a second document", "a: 1\n---\n" + Anchors(30000), anchors},
        {"brackets in a second document", "a: 1\n---\n" + std::string(100000, '['), deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_LE(c.text.size(), (size_t)NIMBRA_CONFIG_MAX_DOCUMENT_BYTES);
        VekTestLogCapture cap;
        NimbraConfigError error;
        EXPECT_FALSE(Parse(c.text, &error));
        EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INTERNAL);
        EXPECT_STREQ(error.message, kConvertFailed);
        EXPECT_EQ(cap.count(c.log), 1u);
        EXPECT_EQ(cap.count("nimbra.config"), 1u);
    }
}

TEST(NimbraConfigLimits, AnchorAliasAndNestingLimitsAreExact)
{
    struct Case {
        std::string text;
        bool loads;
    } cases[] = {
        {Anchors(1024), true},
        {Anchors(1025), false},
        {Aliases(16384), true},
        {Aliases(16385), false},
        {Repeat("- ", 128) + "x\n", true},
        {Repeat("- ", 129) + "x\n", false},
        {std::string(128, '[') + std::string(128, ']'), true},  // an empty sequence at level 127
        {std::string(129, '[') + std::string(129, ']'), true},  // an empty sequence at level 128
        {std::string(130, '[') + std::string(130, ']'), false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(i);
        NimbraConfigError error;
        Doc d = Parse(cases[i].text, &error);
        EXPECT_EQ(d != nullptr, cases[i].loads) << error.message;
        if (!cases[i].loads) { EXPECT_STREQ(error.message, kConvertFailed); }
    }
    NimbraConfigError error;
    Doc d = Parse(Aliases(16384), &error);
    ASSERT_TRUE(d);
    EXPECT_EQ(NimbraConfigNode_SequenceCount(NimbraConfigFile_GetNode(d.get(), "b")), 16384u);
    EXPECT_STREQ(NimbraConfigFile_GetString(d.get(), "b[16383]", nullptr), "x");
}

TEST(NimbraConfigLimits, BracketsAndMarksInsideTextsDoNotCount)
{
    // The limits look at the structure the parser sees, not at characters.
    std::string text = "a: \"" + std::string(5000, '[') + "\"\n";
    text += "b: '" + Repeat("&x *y ", 20000) + "'\n";
    text += "c: |\n  " + std::string(5000, '{') + "\n";
    text += "# " + Repeat("[&z ", 5000) + "\n";
    NimbraConfigError error;
    Doc d = Parse(text, &error);
    ASSERT_TRUE(d) << error.message;
    EXPECT_EQ(strlen(NimbraConfigFile_GetString(d.get(), "a", "")), 5000u);
    EXPECT_EQ(strlen(NimbraConfigFile_GetString(d.get(), "c", "")), 5001u);
}

// ---- Memory --------------------------------------------------------------------------

TEST(NimbraConfigLimits, AliasedLongTextFailsInsideItsByteBudget)
{
    // 272 KiB of file: a 256 KiB text used 4,000 times would take a gigabyte. The
    // node budget (65,536) does not stop it; the byte budget does, before the
    // memory is taken.
    std::string text = "s: &s \"" + std::string(256 * 1024, 'x') + "\"\nl: [" + Repeat("*s, ", 4000) + "]\n";
    const int64_t budget = NIMBRA_CONFIG_MIN_BYTE_BUDGET;
    // What the parse must give: no document, the conversion failure and the budget's
    // own message once (an allocation that failed first says something else).
    auto parse = [&](int64_t* peak) {
        VekTestLogCapture cap;
        NimbraConfigError error;
        bool loaded = false;
        {
            std::unique_ptr<VekHeapMeter> meter(peak ? new VekHeapMeter : nullptr);
            Doc d = Parse(text, &error);
            if (peak) *peak = meter->peak();
            loaded = d != nullptr;
        }
        if (loaded) return 1;
        if (error.code != NIMBRA_CONFIG_ERROR_INTERNAL || strcmp(error.message, kConvertFailed) != 0) return 2;
        if (cap.count("nimbra.config: YAML config expands to more than 16777216 bytes") != 1) return 3;
        return 0;
    };
    if (!VekHeapMeter_Available()) {
        // The tree may take its budget, the parser's copy of the text and its document
        // and no more: past that the allocator refuses.
        EXPECT_EQ(VekHeapLimit_Run(budget + 8 * 1024 * 1024, [&] { return parse(nullptr); }), 0)
            << "1: loaded, 2: another error, 3: not stopped by the byte budget, -1: no child";
        return;
    }
    int64_t peak = 0;
    EXPECT_EQ(parse(&peak), 0) << "1: loaded, 2: another error, 3: not stopped by the byte budget";
    // The tree grew to its budget and no further: the budget, the parser's copy of
    // the text and its document.
    EXPECT_GT(peak, budget - 512 * 1024);
    EXPECT_LT(peak, budget + 4 * 1024 * 1024);
}

TEST(NimbraConfigLimits, ByteBudgetBoundary)
{
    // "a: &a <S characters>" and a key of L characters holding k aliases of it. What
    // the tree takes: the root map and its entries, the two keys, the text node, the
    // sequence and its item array, and k copies of the text node.
    const size_t node = sizeof(NimbraConfigNode) + strlen("config.yaml") + 1;
    const size_t k = 60;
    auto cost = [&](size_t text, size_t key) {
        return (node + 2 * sizeof(NimbraConfigMapEntry)) + 2 + (key + 1) + (node + text + 1) +
               (node + k * sizeof(NimbraConfigNode*)) + k * (node + text + 1);
    };
    const size_t budget = NIMBRA_CONFIG_MIN_BYTE_BUDGET;
    const size_t text = (budget - cost(0, 1)) / (k + 1);
    const size_t key = 1 + (budget - cost(text, 1));
    ASSERT_EQ(cost(text, key), budget);
    for (size_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        std::string yaml = "a: &a " + std::string(text, 'x') + "\n" + std::string(key + extra, 'k') + ": [" +
                           Repeat("*a, ", k) + "]\n";
        VekTestLogCapture cap;
        NimbraConfigError error;
        // On the resources root: a document there is never written back, so only the
        // byte budget bounds it (a user root also holds it to what a save can write).
        Doc d = Parse(yaml, &error, 3);
        EXPECT_EQ(d != nullptr, extra == 0) << error.message;
        EXPECT_EQ(cap.count("expands to more than"), extra);
    }
}

// ---- Size ----------------------------------------------------------------------------

// A document of exactly `size` bytes: one text value.
std::string DocumentOf(size_t size)
{
    return "v: \"" + std::string(size - 6, 'x') + "\"\n";
}

TEST(NimbraConfigLimits, DocumentSizeCap)
{
    const size_t cap = NIMBRA_CONFIG_MAX_DOCUMENT_BYTES;
    EXPECT_EQ(cap, 524288u);
    NimbraConfigError error;
    Doc d = Parse(DocumentOf(cap), &error);
    ASSERT_TRUE(d) << error.message;
    EXPECT_EQ(strlen(NimbraConfigFile_GetString(d.get(), "v", "")), cap - 6);
    EXPECT_FALSE(Parse(DocumentOf(cap + 1), &error));
    EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INTERNAL);
    EXPECT_STREQ(error.message, "configuration document is larger than 524288 bytes");

    // What is written must load again: text over the cap is refused whole.
    char* out = nullptr;
    size_t length = 0;
    ASSERT_TRUE(NimbraConfigFile_SerializeYaml(d.get(), &out, &length, &error)) << error.message;
    EXPECT_EQ(length, cap);
    NimbraConfigFile_FreeSerialized(out);
    ASSERT_TRUE(NimbraConfigFile_SetString(d.get(), "v", std::string(cap - 5, 'y').c_str(), &error));
    EXPECT_FALSE(NimbraConfigFile_SerializeYaml(d.get(), &out, &length, &error));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INTERNAL);
    EXPECT_STREQ(error.message, "configuration document would be larger than 524288 bytes");
}

// A document on a user root is saved back: it loads only when its written form fits
// the size a load accepts, so every document that loads there also saves.
TEST(NimbraConfigLimits, UserDocumentsLoadOnlyWhenTheyCanBeWrittenBack)
{
    const size_t cap = NIMBRA_CONFIG_MAX_DOCUMENT_BYTES;
    // Deep flow nesting: each level costs 2 bytes in the file and its indentation on
    // every line once written in blocks.
    std::string nested;
    for (int i = 0; i < 100; ++i) nested += "[";
    nested += Repeat("1,", 4000) + "1";
    for (int i = 0; i < 100; ++i) nested += "]";
    struct Case {
        const char* label;
        std::string text;
        bool loads;  // on a user root
    } cases[] = {
        // A plain text is written between quotes: two bytes more than in the file.
        {"plain text written at the cap", "v: " + std::string(cap - 6, 'x') + "\n", true},
        {"plain text written one over", "v: " + std::string(cap - 5, 'x') + "\n", false},
        {"aliases written out", "a: &a " + std::string(100000, 'x') + "\nb: [*a, *a, *a, *a, *a]\n", false},
        {"flow nesting written in blocks", "v: " + nested + "\n", false},
        {"quoted text at the cap", DocumentOf(cap), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_LE(c.text.size(), cap);
        NimbraConfigError error;
        Doc user = Parse(c.text, &error, 1);
        EXPECT_EQ(user != nullptr, c.loads) << error.message;
        if (!c.loads) {
            EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INTERNAL);
            EXPECT_STREQ(error.message, "configuration document would be larger than 524288 bytes");
            EXPECT_EQ(error.root, 1);
            EXPECT_STREQ(error.path, "config.yaml");
        } else {
            char* out = nullptr;
            size_t length = 0;
            ASSERT_TRUE(NimbraConfigFile_SerializeYaml(user.get(), &out, &length, &error)) << error.message;
            EXPECT_EQ(length, cap);
            NimbraConfigFile_FreeSerialized(out);
        }
        // Read-only documents are never written: the same text loads there.
        EXPECT_TRUE(Parse(c.text, &error, 3)) << error.message;
    }
}

// ---- NUL characters -------------------------------------------------------------------

TEST(NimbraConfigLimits, NulCharactersAreRefusedAtTheirNode)
{
    struct Case {
        const char* text;
        int32_t line, column;
    } cases[] = {
        {"a: \"x\\0y\"\n", 1, 4},
        {"a: \"x\\x00\"\n", 1, 4},
        {"a: 1\nb: \"\\u0000\"\n", 2, 4},
        {"a: 1\n\"k\\0\": 1\n", 2, 1},
        {"- [1, \"\\0\"]\n", 1, 7},
        {"a: &t \"\\0\"\nb: *t\n", 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        NimbraConfigError error;
        EXPECT_FALSE(Parse(c.text, &error));
        EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INTERNAL);
        EXPECT_STREQ(error.message, "configuration text contains a NUL character");
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        EXPECT_EQ(error.root, 1);
        EXPECT_STREQ(error.path, "config.yaml");
    }
    // Other escapes still load.
    NimbraConfigError error;
    Doc d = Parse("a: \"x\\x01y\"\n", &error);
    ASSERT_TRUE(d) << error.message;
    EXPECT_STREQ(NimbraConfigFile_GetString(d.get(), "a", nullptr), "x\x01y");
}

// ---- Files ---------------------------------------------------------------------------

class NimbraConfigLimitsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
    }
    void TearDown() override { NimbraVfs_Destroy(vfs); }

    Doc Load(int32_t root, const char* path, NimbraConfigError* error)
    {
        NimbraConfigFile* d = nullptr;
        bool ok = NimbraConfigFile_LoadYamlEx(vfs, root, path, &d, error);
        EXPECT_EQ(ok, d != nullptr);
        return Doc(d);
    }

    VekTempDir tmp;
    NimbraVfs* vfs = nullptr;
};

TEST_F(NimbraConfigLimitsFileTest, SpecialFilesFailAtOnce)
{
    ASSERT_EQ(mkfifo(tmp.at("user/fifo.yaml").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", tmp.at("res/zero.yaml").c_str()), 0);
    for (auto [root, path] : {std::pair<int32_t, const char*>{1, "fifo.yaml"}, {3, "zero.yaml"}}) {
        SCOPED_TRACE(path);
        alarm(60);  // a blocking open would never return
        NimbraConfigError error;
        Doc d = Load(root, path, &error);
        alarm(0);
        EXPECT_FALSE(d);
        EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_IO);
        EXPECT_STREQ(error.message, "configuration path is not a regular file");
        EXPECT_EQ(error.root, root);
        EXPECT_STREQ(error.path, path);
    }
}

TEST_F(NimbraConfigLimitsFileTest, LargeFilesAreRefusedUnread)
{
    const size_t cap = NIMBRA_CONFIG_MAX_DOCUMENT_BYTES;
    tmp.write("user/max.yaml", DocumentOf(cap));
    tmp.write("user/over.yaml", DocumentOf(cap + 1));
    // Eight gigabytes of nothing: reading it would take all memory.
    int fd = open(tmp.at("user/huge.yaml").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t)8 << 30), 0);
    close(fd);

    NimbraConfigError error;
    Doc d = Load(1, "max.yaml", &error);
    ASSERT_TRUE(d) << error.message;
    EXPECT_EQ(strlen(NimbraConfigFile_GetString(d.get(), "v", "")), cap - 6);
    for (const char* path : {"over.yaml", "huge.yaml"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Load(1, path, &error));
        EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INTERNAL);
        EXPECT_STREQ(error.message, "configuration document is larger than 524288 bytes");
    }
    // Without a record the reason is logged.
    VekTestLogCapture cap_log;
    NimbraConfigFile* none = nullptr;
    EXPECT_FALSE(NimbraConfigFile_LoadYaml(vfs, 1, "huge.yaml", &none));
    EXPECT_TRUE(cap_log.contains("nimbra.config: huge.yaml:0:0: configuration document is larger than 524288 bytes"));
}

TEST_F(NimbraConfigLimitsFileTest, SaveOverTheCapKeepsTheOldFile)
{
    tmp.write("user/config.yaml", "v: 1\n");
    NimbraConfigError error;
    Doc d = Load(1, "config.yaml", &error);
    ASSERT_TRUE(d);
    ASSERT_TRUE(NimbraConfigFile_SetString(d.get(), "v", std::string(NIMBRA_CONFIG_MAX_DOCUMENT_BYTES, 'x').c_str(),
                                           &error));
    EXPECT_FALSE(NimbraConfigFile_SaveYaml(vfs, d.get(), &error));
    EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INTERNAL);
    EXPECT_STREQ(error.message, "configuration document would be larger than 524288 bytes");
    EXPECT_EQ(tmp.read("user/config.yaml"), "v: 1\n");
}

TEST_F(NimbraConfigLimitsFileTest, NulInAFileIsLoggedWithItsPosition)
{
    tmp.write("user/nul.yaml", "ok: 1\nname: \"pi\\0lot\"\n");
    VekTestLogCapture cap;
    NimbraConfigFile* d = nullptr;
    EXPECT_FALSE(NimbraConfigFile_LoadYaml(vfs, 1, "nul.yaml", &d));
    EXPECT_TRUE(cap.contains("nimbra.config: nul.yaml:2:7: configuration text contains a NUL character"));
}

}  // namespace
