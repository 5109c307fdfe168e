// Configuration documents from text in memory: typing, positions, paths, setters,
// removal, overlay, the emitter and the text round trip.
#include "platform/nimbra_config.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Documents come from the config library's own allocation, so they go back through
// NimbraConfigFile_Destroy and not through delete. unique_ptr skips its deleter for a null
// pointer, so a Doc left empty by a failed parse destroys nothing.
struct DocDeleter {
    void operator()(NimbraConfigFile* d) const { NimbraConfigFile_Destroy(d); }
};
using Doc = std::unique_ptr<NimbraConfigFile, DocDeleter>;

// Wraps the raw pointer from the parser in a Doc, which is empty when parsing fails. The defaults,
// root 1 and config.yaml, are not mere filler: the repeated-key test compares them with the root
// and path in the error record, so a change here breaks it.
Doc Parse(const std::string& text, NimbraConfigError* error = nullptr, int32_t root = 1,
          const char* path = "config.yaml")
{
    NimbraConfigFile* d = nullptr;
    // Stands in when the caller passes no record, so the parser has somewhere to write its error
    // in both cases.
    NimbraConfigError local;
    bool ok = NimbraConfigFile_ParseYaml(root, path, text.data(), text.size(), &d, error ? error : &local);
    // The return value and the output pointer must tell the same story: true with a document,
    // false with a null pointer. Because d starts as null, a parser that returns true without
    // storing a document is caught as well.
    EXPECT_EQ(ok, d != nullptr);
    return Doc(d);
}

// Reports a parse failure with the input, message and position, but does not stop the test. A
// function that returns a value cannot use ASSERT macros, so after a failure the caller holds an
// empty Doc and needs its own ASSERT_TRUE before it uses the contents.
Doc MustParse(const std::string& text, int32_t root = 1, const char* path = "config.yaml")
{
    NimbraConfigError error;
    Doc d = Parse(text, &error, root, path);
    EXPECT_TRUE(d) << text << " -> " << error.message << " at " << error.line << ":" << error.column;
    return d;
}

// Builds a document in memory whose root is an empty map. The setters need such a root: they
// refuse a document with no root or with a scalar or sequence as its root.
Doc NewMap(int32_t root = 1, const char* path = "config.yaml")
{
    NimbraConfigFile* d = nullptr;
    EXPECT_TRUE(NimbraConfigFile_CreateMap(root, path, &d, nullptr));
    return Doc(d);
}

// Turns a document into a string that tests can compare. A failure comes back as text starting
// with "<failed:", so the comparison that then fails shows the reason instead of an empty string.
std::string Serialize(const NimbraConfigFile* d)
{
    char* text = nullptr;
    size_t length = 0;
    NimbraConfigError error;
    if (!NimbraConfigFile_SerializeYaml(d, &text, &length, &error)) return "<failed: " + std::string(error.message) + ">";
    // The text is copied before the library's buffer is released below; that buffer belongs to the
    // caller until NimbraConfigFile_FreeSerialized takes it back.
    std::string s(text, length);
    // Equal lengths show two things at once: the buffer ends with a terminator exactly at length,
    // and no zero byte sits inside the text.
    EXPECT_EQ(strlen(text), length);
    NimbraConfigFile_FreeSerialized(text);
    return s;
}

// ---- Typing --------------------------------------------------------------------------

struct TypingCase {
    const char* yaml;  // the value after "v: "
    int32_t type;
    // Holds 1 or 0 for a bool row and the number itself for an int row. Rows of other types leave
    // it 0, and the switch in the test does not read it for them.
    int64_t integer;
    double real;
    // Expected text of a string row, null for the other types. It is the value after unquoting and
    // escape handling, so the row for a quoted yes expects the three letters without quotes.
    const char* text;
};

// Pins how a scalar gets its type. Bare words for null and bool match in any of the listed letter
// cases, a leading zero means octal (010 is 8, while 08 is no octal number and stays text), and
// quotes or block style make a string. Numbers that do not fit are kept as text:
// 9223372036854775808 is one past INT64_MAX and becomes neither a wrapped integer nor a rounded
// float.
TEST(NimbraConfigTyping, PlainAndQuotedScalars)
{
    const TypingCase cases[] = {
        {"", NIMBRA_CONFIG_NULL, 0, 0, nullptr},
        {"null", NIMBRA_CONFIG_NULL, 0, 0, nullptr},
        {"NULL", NIMBRA_CONFIG_NULL, 0, 0, nullptr},
        {"nUlL", NIMBRA_CONFIG_NULL, 0, 0, nullptr},
        {"~", NIMBRA_CONFIG_NULL, 0, 0, nullptr},
        {"true", NIMBRA_CONFIG_BOOL, 1, 0, nullptr},
        {"Yes", NIMBRA_CONFIG_BOOL, 1, 0, nullptr},
        {"ON", NIMBRA_CONFIG_BOOL, 1, 0, nullptr},
        {"False", NIMBRA_CONFIG_BOOL, 0, 0, nullptr},
        {"no", NIMBRA_CONFIG_BOOL, 0, 0, nullptr},
        {"OFF", NIMBRA_CONFIG_BOOL, 0, 0, nullptr},
        {"y", NIMBRA_CONFIG_STRING, 0, 0, "y"},
        {"0", NIMBRA_CONFIG_INT, 0, 0, nullptr},
        {"42", NIMBRA_CONFIG_INT, 42, 0, nullptr},
        {"-7", NIMBRA_CONFIG_INT, -7, 0, nullptr},
        {"+5", NIMBRA_CONFIG_INT, 5, 0, nullptr},
        {"010", NIMBRA_CONFIG_INT, 8, 0, nullptr},
        {"0x1F", NIMBRA_CONFIG_INT, 31, 0, nullptr},
        {"-0x10", NIMBRA_CONFIG_INT, -16, 0, nullptr},
        {"9223372036854775807", NIMBRA_CONFIG_INT, INT64_MAX, 0, nullptr},
        {"-9223372036854775808", NIMBRA_CONFIG_INT, INT64_MIN, 0, nullptr},
        {"9223372036854775808", NIMBRA_CONFIG_STRING, 0, 0, "9223372036854775808"},
        {"12345678901234567890", NIMBRA_CONFIG_STRING, 0, 0, "12345678901234567890"},
        {"08", NIMBRA_CONFIG_STRING, 0, 0, "08"},
        {"0x", NIMBRA_CONFIG_STRING, 0, 0, "0x"},
        {"1_000", NIMBRA_CONFIG_STRING, 0, 0, "1_000"},
        {"1e3", NIMBRA_CONFIG_FLOAT, 0, 1000.0, nullptr},
        {"1E3", NIMBRA_CONFIG_FLOAT, 0, 1000.0, nullptr},
        {"1.5", NIMBRA_CONFIG_FLOAT, 0, 1.5, nullptr},
        {"-2.5e-3", NIMBRA_CONFIG_FLOAT, 0, -2.5e-3, nullptr},
        {".5", NIMBRA_CONFIG_FLOAT, 0, 0.5, nullptr},
        {"5.", NIMBRA_CONFIG_FLOAT, 0, 5.0, nullptr},
        {"1e999", NIMBRA_CONFIG_STRING, 0, 0, "1e999"},
        {".inf", NIMBRA_CONFIG_STRING, 0, 0, ".inf"},
        {"-.inf", NIMBRA_CONFIG_STRING, 0, 0, "-.inf"},
        {".nan", NIMBRA_CONFIG_STRING, 0, 0, ".nan"},
        {"inf", NIMBRA_CONFIG_STRING, 0, 0, "inf"},
        {"nan", NIMBRA_CONFIG_STRING, 0, 0, "nan"},
        {"nan(e)", NIMBRA_CONFIG_STRING, 0, 0, "nan(e)"},  // would be a NaN float
        {"1.2.3", NIMBRA_CONFIG_STRING, 0, 0, "1.2.3"},
        {"hello world", NIMBRA_CONFIG_STRING, 0, 0, "hello world"},
        {"!!str 5", NIMBRA_CONFIG_INT, 5, 0, nullptr},  // tags are not looked at
        {"\"yes\"", NIMBRA_CONFIG_STRING, 0, 0, "yes"},
        {"'null'", NIMBRA_CONFIG_STRING, 0, 0, "null"},
        {"\"5\"", NIMBRA_CONFIG_STRING, 0, 0, "5"},
        {"''", NIMBRA_CONFIG_STRING, 0, 0, ""},
        {"\"1.5\"", NIMBRA_CONFIG_STRING, 0, 0, "1.5"},
        {"|\n  5\n", NIMBRA_CONFIG_STRING, 0, 0, "5\n"},
        {">-\n  a\n  b\n", NIMBRA_CONFIG_STRING, 0, 0, "a b"},
        {"\"tab\\there\"", NIMBRA_CONFIG_STRING, 0, 0, "tab\there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        // The row becomes the value of key v, followed by one more newline. For the row with the
        // literal block the input is "v: |", then "  5", then an empty line; the default block
        // style keeps a single final newline, hence the expected text "5\n".
        Doc d = MustParse(std::string("v: ") + c.yaml + "\n");
        ASSERT_TRUE(d);
        const NimbraConfigNode* n = NimbraConfigFile_GetNode(d.get(), "v");
        ASSERT_NE(n, nullptr);
        ASSERT_EQ(NimbraConfigNode_Type(n), c.type);
        switch (c.type) {
        case NIMBRA_CONFIG_BOOL:
            // The fallback is the opposite of the expected answer, so a getter that merely
            // returned its fallback would fail. For the row "no" the fallback is true and the
            // expected result false.
            EXPECT_EQ(NimbraConfigNode_Bool(n, !c.integer), c.integer != 0);
            break;
        case NIMBRA_CONFIG_INT:
            // No int row expects -1, so a result of -1 would show that the getter fell back.
            EXPECT_EQ(NimbraConfigNode_Int(n, -1), c.integer);
            break;
        case NIMBRA_CONFIG_FLOAT:
            // An exact comparison is right here: the parser has to produce the same double as the
            // literal in the table, not one close to it.
            EXPECT_EQ(NimbraConfigNode_Float(n, -1), c.real);
            break;
        case NIMBRA_CONFIG_STRING:
            // With a null fallback, a getter that finds no string hands back null. EXPECT_STREQ
            // tells null from an empty string, so the row with two single quotes really proves
            // that an empty string was stored.
            EXPECT_STREQ(NimbraConfigNode_String(n, nullptr), c.text);
            break;
        }
    }
}

// The same words that turn into numbers, bools or null as values stay plain text as keys. 0x10 is
// not rewritten to 16, and the quoted q loses only its quotes. A path component therefore has to
// use the spelling from the file.
TEST(NimbraConfigTyping, KeysAreNeverTyped)
{
    Doc d = MustParse("5: a\ntrue: b\n~: c\n\"q\": d\n0x10: e\n");
    ASSERT_TRUE(d);
    const NimbraConfigNode* root = NimbraConfigFile_Root(d.get());
    // The count is asserted first because the loop below reads five keys by index; with fewer keys
    // it would compare against null and hide the real cause.
    ASSERT_EQ(NimbraConfigNode_MapCount(root), 5u);
    const char* keys[] = {"5", "true", "~", "q", "0x10"};
    for (uint64_t i = 0; i < 5; ++i) EXPECT_STREQ(NimbraConfigNode_MapKeyAt(root, i), keys[i]);
    EXPECT_STREQ(NimbraConfigFile_GetString(d.get(), "5", nullptr), "a");
    EXPECT_STREQ(NimbraConfigFile_GetString(d.get(), "0x10", nullptr), "e");
}

// A bool read from a bare word keeps that word: a setting that takes a choice of
// texts reads it as the text it spells, a bool setting as the bool, and the word is
// written back as it was (through a copy and a merge too), so both read the same
// after a save. A bool the program sets has no word.
TEST(NimbraConfigTyping, ABareBoolWordIsAlsoTheTextItSpells)
{
    // A row with a null text has a type that spells no choice: int, float, null, sequence or map.
    // Quoted and bare strings give their own text, so "off" in quotes and off without them read
    // the same as a choice although their types differ.
    struct Case {
        const char* yaml;
        const char* text;  // NimbraConfigNode_ChoiceText
        int32_t type;
    } cases[] = {
        {"off", "off", NIMBRA_CONFIG_BOOL}, {"Off", "Off", NIMBRA_CONFIG_BOOL}, {"ON", "ON", NIMBRA_CONFIG_BOOL},
        {"yes", "yes", NIMBRA_CONFIG_BOOL}, {"No", "No", NIMBRA_CONFIG_BOOL},   {"false", "false", NIMBRA_CONFIG_BOOL},
        {"TRUE", "TRUE", NIMBRA_CONFIG_BOOL}, {"\"off\"", "off", NIMBRA_CONFIG_STRING},
        {"quality", "quality", NIMBRA_CONFIG_STRING}, {"n", "n", NIMBRA_CONFIG_STRING},
        {"1", nullptr, NIMBRA_CONFIG_INT},  {"1.5", nullptr, NIMBRA_CONFIG_FLOAT}, {"~", nullptr, NIMBRA_CONFIG_NULL},
        {"[off]", nullptr, NIMBRA_CONFIG_SEQUENCE}, {"{a: off}", nullptr, NIMBRA_CONFIG_MAP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        Doc d = MustParse(std::string("v: ") + c.yaml + "\n");
        ASSERT_TRUE(d);
        const NimbraConfigNode* v = NimbraConfigFile_GetNode(d.get(), "v");
        ASSERT_EQ(NimbraConfigNode_Type(v), c.type);
        if (c.text) {
            EXPECT_STREQ(NimbraConfigNode_ChoiceText(v), c.text);
        } else {
            EXPECT_EQ(NimbraConfigNode_ChoiceText(v), nullptr);
        }
        // Written back as read, through a copy and a merge.
        NimbraConfigFile* copy = nullptr;
        NimbraConfigFile* merged = nullptr;
        // The base already has an integer under v, so the merge must replace a value of another
        // type and still carry the word along. Key w checks that the rest of the base stays.
        Doc base = MustParse("v: 0\nw: 1\n");
        ASSERT_TRUE(NimbraConfigFile_Clone(d.get(), &copy, nullptr));
        ASSERT_TRUE(NimbraConfigFile_Overlay(base.get(), d.get(), &merged, nullptr));
        // From here the two raw pointers have owners, while copy and merged remain usable as plain
        // views for the checks below.
        Doc copy_doc(copy), merged_doc(merged);
        // Only bool rows can be compared with their source text. A bare string, for one, is
        // written back in double quotes, so quality would come out as "quality" and differ from
        // the input.
        if (c.type == NIMBRA_CONFIG_BOOL) {
            EXPECT_EQ(Serialize(d.get()), std::string("v: ") + c.yaml + "\n");
            EXPECT_EQ(Serialize(copy), std::string("v: ") + c.yaml + "\n");
            // The replaced key keeps its place in the base: v: off laid over v: 0 and w: 1 gives
            // v: off first and w: 1 after it.
            EXPECT_EQ(Serialize(merged), std::string("v: ") + c.yaml + "\nw: 1\n");
            EXPECT_STREQ(NimbraConfigNode_ChoiceText(NimbraConfigFile_GetNode(merged, "v")), c.text);
        }
    }
    EXPECT_EQ(NimbraConfigNode_ChoiceText(nullptr), nullptr);
    // A bool the program sets is written as true or false and spells no text.
    Doc d = MustParse("v: off\n");
    // The value was already false, so the bool itself does not change. What changes is the word:
    // the setter puts in a bool without one, and the output turns from off into false.
    ASSERT_TRUE(NimbraConfigFile_SetBool(d.get(), "v", 0, nullptr));
    EXPECT_EQ(NimbraConfigNode_ChoiceText(NimbraConfigFile_GetNode(d.get(), "v")), nullptr);
    EXPECT_EQ(Serialize(d.get()), "v: false\n");
}

// Loading keeps both entries for a, so the map counts three, and a lookup by name stops at the
// first and reads 1, not 3. Code that walks the map by index meets the second entry too.
TEST(NimbraConfigTyping, DuplicateKeysAreKeptAndTheFirstWins)
{
    Doc d = MustParse("a: 1\nb: 2\na: 3\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(NimbraConfigNode_MapCount(NimbraConfigFile_Root(d.get())), 3u);
    EXPECT_EQ(NimbraConfigFile_GetInt(d.get(), "a", 0), 1);
}

// YAML keys are unique within a map: a document notes the first key one of its maps
// spells twice (by the place of the second spelling), named by its dotted path and
// both lines, for the readers that refuse such a file. Maps of up to 16 keys are
// compared pair by pair and larger ones sorted: both sides of that border.
TEST(NimbraConfigTyping, AKeyWrittenTwiceInOneMapIsNotedWithBothLines)
{
    auto keys = [](int count, int again_at, int again_of) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "k" + std::to_string(i == again_at ? again_of : i) + ": " + std::to_string(i) + "\n";
        return text;
    };
    struct Case {
        std::string yaml;
        const char* message;
        int32_t line, column;
    } cases[] = {
        {"a: 1\nb: 2\na: 3\n", "key 'a' is written twice, at lines 1 and 3", 3, 1},
        {"audio:\n  music: ozmel\n  sb16_filter: true\n  music: vek98\n",
         "key 'audio.music' is written twice, at lines 2 and 4", 4, 3},
        {"input:\n  controllers:\n    - guid: a\n    - guid: b\n      name: n\n      guid: c\n",
         "key 'input.controllers[1].guid' is written twice, at lines 4 and 6", 6, 7},
        {"v: {a: 1, b: 2, a: 3}\n", "key 'v.a' is written twice, at lines 1 and 1", 1, 17},
        // The first key spelled again is noted, with its first spelling; a nested map
        // converted after its parent's repeat but spelled before it comes first.
        {"x: 1\ny: 2\ny: 3\nx: 4\n", "key 'y' is written twice, at lines 2 and 3", 3, 1},
        {"x: 1\nx: 2\nx: 3\n", "key 'x' is written twice, at lines 1 and 2", 2, 1},
        {"m:\n  q: 1\n  q: 2\nn: 3\nm: 4\n", "key 'm.q' is written twice, at lines 2 and 3", 3, 3},
        // Keys are texts: a number and the same number quoted are one key.
        {"1: a\n\"1\": b\n", "key '1' is written twice, at lines 1 and 2", 2, 1},
        {keys(16, 15, 3), "key 'k3' is written twice, at lines 4 and 16", 16, 1},
        {keys(17, 16, 3), "key 'k3' is written twice, at lines 4 and 17", 17, 1},
        {keys(40, 30, 7) + "k2: again\n", "key 'k7' is written twice, at lines 8 and 31", 31, 1},
        {keys(40, 39, 0), "key 'k0' is written twice, at lines 1 and 40", 40, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        Doc d = MustParse(c.yaml);
        ASSERT_TRUE(d);
        NimbraConfigError error;
        // The document loads in spite of the repeat; a reader that wants to refuse it has to ask
        // with this call. True means a repeat was found, and the record is then filled like one
        // from a failed load.
        ASSERT_TRUE(NimbraConfigFile_RepeatedKey(d.get(), &error));
        EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INTERNAL);
        EXPECT_STREQ(error.message, c.message);
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        EXPECT_EQ(error.root, 1);
        EXPECT_STREQ(error.path, "config.yaml");
        // A copy keeps the note.
        NimbraConfigFile* copy = nullptr;
        ASSERT_TRUE(NimbraConfigFile_Clone(d.get(), &copy, nullptr));
        // Ownership is taken before the next ASSERT, which would otherwise leave the test and leak
        // the copy.
        Doc copied(copy);
        NimbraConfigError again;
        ASSERT_TRUE(NimbraConfigFile_RepeatedKey(copy, &again));
        EXPECT_STREQ(again.message, c.message);
        EXPECT_EQ(again.line, c.line);
    }
    // Keys that differ in case or in one character, one key in two maps and maps
    // copied through aliases have no repeat; neither has a document the program made.
    for (const std::string& text : {std::string("a: 1\nA: 2\n\"a \": 3\n"), std::string("a: {x: 1}\nb: {x: 2}\n"),
                                    keys(16, -1, 0), keys(17, -1, 0), keys(40, -1, 0),
                                    std::string("base: &b {x: 1}\nuse: *b\nmore: *b\n")}) {
        SCOPED_TRACE(text);
        Doc d = MustParse(text);
        ASSERT_TRUE(d);
        // The record is optional: passing null still answers whether there is a repeat.
        EXPECT_FALSE(NimbraConfigFile_RepeatedKey(d.get(), nullptr));
    }
    Doc made = NewMap();
    EXPECT_FALSE(NimbraConfigFile_RepeatedKey(made.get(), nullptr));
    EXPECT_FALSE(NimbraConfigFile_RepeatedKey(nullptr, nullptr));
}

// Separates two cases that look alike. Input with no content gives a valid document without a root
// node, while a bare document marker gives a root that exists and holds null.
TEST(NimbraConfigTyping, EmptyAndScalarDocuments)
{
    for (const char* text : {"", "# only a comment\n", "\n\n"}) {
        SCOPED_TRACE(text);
        Doc d = MustParse(text);
        ASSERT_TRUE(d);
        EXPECT_EQ(NimbraConfigFile_Root(d.get()), nullptr);
        // An empty path means the root, so without a root it finds nothing.
        EXPECT_EQ(NimbraConfigFile_GetNode(d.get(), ""), nullptr);
        // A missing node reports the null type, just as a real null value does. Code that must
        // tell them apart has to look at the pointer and not at the type.
        EXPECT_EQ(NimbraConfigNode_Type(NimbraConfigFile_GetNode(d.get(), nullptr)), NIMBRA_CONFIG_NULL);
    }
    Doc marker = MustParse("---\n");
    ASSERT_TRUE(marker);
    ASSERT_NE(NimbraConfigFile_Root(marker.get()), nullptr);
    EXPECT_EQ(NimbraConfigNode_Type(NimbraConfigFile_Root(marker.get())), NIMBRA_CONFIG_NULL);

    // The three dots end the document without starting another, so this still counts as one
    // document. An empty path then addresses the scalar at the root.
    Doc scalar = MustParse("--- 12\n...\n");
    ASSERT_TRUE(scalar);
    EXPECT_EQ(NimbraConfigNode_Int(NimbraConfigFile_GetNode(scalar.get(), ""), 0), 12);
}

// ---- Positions and sources -------------------------------------------------------------

TEST(NimbraConfigPositions, EveryNodeHasLineColumnAndSource)
{
    const char* text =
        "top: 1\n"
        "nested:\n"
        "  inner: \"x\"\n"
        "  list:\n"
        "    - 10\n"
        "    -   {k: v}\n"
        "flow: [a, b]\n";
    Doc d = MustParse(text, 2, "dir/settings.yaml");
    ASSERT_TRUE(d);
    struct Case {
        const char* path;
        int32_t line, column;
    } cases[] = {
        {"", 1, 1},          {"top", 1, 6},           {"nested", 3, 3},       {"nested.inner", 3, 10},
        {"nested.list", 5, 5}, {"nested.list[0]", 5, 7}, {"nested.list[1]", 6, 9}, {"nested.list[1].k", 6, 13},
        {"flow", 7, 7},      {"flow[1]", 7, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const NimbraConfigNode* n = NimbraConfigFile_GetNode(d.get(), c.path);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(NimbraConfigNode_Line(n), c.line);
        EXPECT_EQ(NimbraConfigNode_Column(n), c.column);
        EXPECT_EQ(NimbraConfigNode_SourceRoot(n), 2);
        EXPECT_STREQ(NimbraConfigNode_SourcePath(n), "dir/settings.yaml");
        // Compares pointers, not text: the strings are equal, but the addresses must differ, so
        // that a node moved into another document keeps a valid source path.
        EXPECT_NE(NimbraConfigNode_SourcePath(n), d->path);  // every node owns its copy
    }
    EXPECT_EQ(NimbraConfigNode_Line(nullptr), 0);
    EXPECT_EQ(NimbraConfigNode_Column(nullptr), 0);
    // Root 3 is also the answer for nodes really loaded from root 3, so the number alone does not
    // tell a missing node from a real one.
    EXPECT_EQ(NimbraConfigNode_SourceRoot(nullptr), 3);
    EXPECT_EQ(NimbraConfigNode_SourcePath(nullptr), nullptr);
}

// An alias is expanded into its own subtree while loading, so the finished document is a tree with
// no shared nodes. That is what lets setters and removal work on one use without looking for
// others.
TEST(NimbraConfigPositions, AliasesAreCopiesOfTheAnchoredNode)
{
    Doc d = MustParse("base: &b\n  x: 1\n  y: [1, 2]\nuse1: *b\nuse2: *b\n");
    ASSERT_TRUE(d);
    const NimbraConfigNode* base = NimbraConfigFile_GetNode(d.get(), "base");
    const NimbraConfigNode* use1 = NimbraConfigFile_GetNode(d.get(), "use1");
    const NimbraConfigNode* use2 = NimbraConfigFile_GetNode(d.get(), "use2");
    ASSERT_TRUE(base && use1 && use2);
    EXPECT_NE(base, use1);
    EXPECT_NE(use1, use2);
    EXPECT_EQ(NimbraConfigFile_GetInt(d.get(), "use2.y[1]", 0), 2);
    // The copy keeps the position of the anchored value, not the line on which *b stands. An error
    // about use1 therefore leads to the text that has to be changed.
    EXPECT_EQ(NimbraConfigNode_Line(use1), NimbraConfigNode_Line(base));
    EXPECT_EQ(NimbraConfigNode_Column(use1), NimbraConfigNode_Column(base));
    // A change through one use leaves the others alone.
    NimbraConfigError error;
    // The write goes into the copy under use1; if the uses shared one node, the two reads below
    // would see 5 instead of 1.
    ASSERT_TRUE(NimbraConfigFile_SetInt(d.get(), "use1.x", 5, &error)) << error.message;
    EXPECT_EQ(NimbraConfigFile_GetInt(d.get(), "base.x", 0), 1);
    EXPECT_EQ(NimbraConfigFile_GetInt(d.get(), "use2.x", 0), 1);
}

// ---- Load failures -------------------------------------------------------------------

struct ParseFailure {
    const char* text;
    int32_t code;
    const char* message;
    // Zero for both means the failure has no single place in the text, as with a second document
    // or a tree that cannot be converted.
    int32_t line, column;
};

// Pins the exact code, text and position of each failure. A missing bracket is noticed only where
// the input ends, so "a: [1, 2" reports 2:1, the start of the line after it. When a second
// document is itself malformed, its syntax error is reported rather than the document count.
TEST(NimbraConfigParse, FailuresCarryCodeMessageAndPosition)
{
    const ParseFailure cases[] = {
        {"a: 1\n---\nb: 2\n", NIMBRA_CONFIG_ERROR_MULTIPLE_DOCUMENTS, "configuration must contain one YAML document", 0, 0},
        {"a: 1\n--- x\n", NIMBRA_CONFIG_ERROR_MULTIPLE_DOCUMENTS, "configuration must contain one YAML document", 0, 0},
        {"a: [1, 2\n", NIMBRA_CONFIG_ERROR_SYNTAX, "did not find expected ',' or ']'", 2, 1},
        {"a: b: c\n", NIMBRA_CONFIG_ERROR_SYNTAX, "mapping values are not allowed in this context", 1, 5},
        {"a:\n  b: 1\n c: 2\n", NIMBRA_CONFIG_ERROR_SYNTAX, "did not find expected key", 3, 2},
        {"a: \"open\n", NIMBRA_CONFIG_ERROR_SYNTAX, "found unexpected end of stream", 2, 1},
        {"a: *nowhere\n", NIMBRA_CONFIG_ERROR_SYNTAX, "found undefined alias", 1, 4},
        {"a: 1\n---\nb: [\n", NIMBRA_CONFIG_ERROR_SYNTAX, "did not find expected node content", 4, 1},
        // Encoding errors are placed at the offending character.
        {"a: \"\xff\"\n", NIMBRA_CONFIG_ERROR_SYNTAX, "invalid leading UTF-8 octet", 1, 5},
        {"a: 1\nb: \xc3\xa9\xc3x\n", NIMBRA_CONFIG_ERROR_SYNTAX, "invalid trailing UTF-8 octet", 2, 6},
        {"a: 1\nb: x\x01\n", NIMBRA_CONFIG_ERROR_SYNTAX, "control characters are not allowed", 2, 5},
        {"? [a]\n: b\n", NIMBRA_CONFIG_ERROR_INTERNAL, "could not convert YAML document", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        NimbraConfigError error;
        // Fills the record with a byte pattern that no row expects, so a field the parser forgets
        // to set shows up. This matters most for the rows expecting 0:0, which a cleared record
        // would satisfy by chance.
        memset(&error, 0x55, sizeof(error));
        Doc d = Parse(c.text, &error, 2, "user/config.yaml");
        EXPECT_FALSE(d);
        EXPECT_EQ(error.code, c.code);
        EXPECT_STREQ(error.message, c.message);
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        // Root and path come back in the record on failure too, although no document exists that
        // could be asked for them.
        EXPECT_EQ(error.root, 2);
        EXPECT_STREQ(error.path, "user/config.yaml");
    }
}

// The caller's record carries just the general conversion failure for such input; the actual
// reason goes to the log. The capture has to exist before the parse to see it.
TEST(NimbraConfigParse, NonScalarKeyIsLogged)
{
    VekTestLogCapture cap;
    NimbraConfigError error;
    EXPECT_FALSE(Parse("? {a: 1}\n: b\n", &error));
    EXPECT_TRUE(cap.contains("nimbra.config: YAML config map keys must be scalar values"));
}

// Nested(2) gives "{k: {k: 1}}" and a newline. Opening and closing braces come from equal loops,
// so the text is balanced for each count and a failure can come from depth alone.
std::string Nested(int levels)
{
    // `levels` maps, one inside the other, with a scalar at the bottom: the scalar sits
    // `levels` levels below the root.
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{k: ";
    text += "1";
    for (int i = 0; i < levels; ++i) text += "}";
    return text + "\n";
}

// Checks both sides of the limit: 128 levels load, 129 do not. It also ties the emitter to the
// same limit, since a document that loads must be writable in a form that loads again.
TEST(NimbraConfigParse, NestingLimit)
{
    {
        VekTestLogCapture cap;
        Doc d = MustParse(Nested(128));
        ASSERT_TRUE(d);
        std::string path = "k";
        // The path starts with one k and gains 127 more, which makes 128 components, one for each
        // map down to the scalar.
        for (int i = 1; i < 128; ++i) path += ".k";
        EXPECT_EQ(NimbraConfigFile_GetInt(d.get(), path.c_str(), 0), 1);
        EXPECT_FALSE(cap.contains("nesting"));
        // What loads can be written and loads again.
        Doc again = MustParse(Serialize(d.get()));
        EXPECT_EQ(NimbraConfigFile_GetInt(again.get(), path.c_str(), 0), 1);
    }
    {
        VekTestLogCapture cap;
        NimbraConfigError error;
        EXPECT_FALSE(Parse(Nested(129), &error));
        EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INTERNAL);
        EXPECT_STREQ(error.message, "could not convert YAML document");
        // A count of one shows that the message is logged where the limit is met and not repeated
        // as the failure passes back through the levels above.
        EXPECT_EQ(cap.count("nimbra.config: YAML config nesting exceeds 128 levels"), 1u);
    }
    {
        // Deep input never reaches the converter's recursion unbounded.
        VekTestLogCapture cap;
        NimbraConfigError error;
        EXPECT_FALSE(Parse(std::string(5000, '[') + std::string(5000, ']'), &error));
        EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INTERNAL);
    }
}

TEST(NimbraConfigParse, AliasExpansionIsCapped)
{
    // Ten levels of ten aliases each would expand to ten billion nodes.
    std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    // Builds l1 to l9, each a list of ten aliases to the level before. With the list itself
    // counted, l0 has 11 nodes, l1 has 111, l2 has 1,111, l3 has 11,111 and l4 would have 111,111.
    // The limit of 65536 is thus already exceeded at l4, from a text of well under a thousand
    // bytes.
    for (int i = 1; i <= 9; ++i) {
        text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) text += std::string(j ? ", " : "") + "*l" + std::to_string(i - 1);
        text += "]\n";
    }
    VekTestLogCapture cap;
    NimbraConfigError error;
    EXPECT_FALSE(Parse(text, &error));
    EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INTERNAL);
    EXPECT_STREQ(error.message, "could not convert YAML document");
    EXPECT_EQ(cap.count("nimbra.config: YAML config expands to more than 65536 nodes"), 1u);

    // A self-referencing anchor ends at the nesting limit instead of looping.
    EXPECT_FALSE(Parse("a: &s [*s]\n", &error));
    EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INTERNAL);

    // Three levels (1,110 nodes) are fine.
    std::string small = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i <= 2; ++i) {
        small += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) small += std::string(j ? ", " : "") + "*l" + std::to_string(i - 1);
        small += "]\n";
    }
    Doc d = MustParse(small);
    ASSERT_TRUE(d);
    // Takes the last element on each of the three levels, which shows that the nested copies are
    // complete and not cut short.
    EXPECT_STREQ(NimbraConfigFile_GetString(d.get(), "l2[9][9][9]", nullptr), "x");
}

// The node limit belongs to alias expansion, not to documents as such. This input has more nodes
// than the limit, but they are all spelled out, so the file's own size bounds the memory.
TEST(NimbraConfigParse, LargeFilesWithoutAliasesAreNotCapped)
{
    std::string text;
    for (int i = 0; i < 40000; ++i) text += "- [" + std::to_string(i) + "]\n";  // 80,001 nodes
    Doc d = MustParse(text);
    ASSERT_TRUE(d);
    // A path may begin with an index when the root is a sequence; the second index steps into the
    // inner list of the last line.
    EXPECT_EQ(NimbraConfigFile_GetInt(d.get(), "[39999][0]", 0), 39999);
}

// Covers the two pointers the parser cannot do without: a text that is null although its length is
// 3, and a missing place for the result.
TEST(NimbraConfigParse, Arguments)
{
    NimbraConfigFile* d = nullptr;
    NimbraConfigError error;
    EXPECT_FALSE(NimbraConfigFile_ParseYaml(1, "x", nullptr, 3, &d, &error));
    EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS);
    EXPECT_STREQ(error.message, "invalid configuration load arguments");
    EXPECT_FALSE(NimbraConfigFile_ParseYaml(1, "x", "a: 1", 4, nullptr, &error));
    EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS);
    // Only `length` bytes are read.
    ASSERT_TRUE(NimbraConfigFile_ParseYaml(1, "x", "a: 1\nb: [", 5, &d, &error));
    EXPECT_EQ(NimbraConfigFile_GetInt(d, "a", 0), 1);
    // The record still held the code of the failed call above; a successful parse sets it back to
    // 0.
    EXPECT_EQ(error.code, 0);
    NimbraConfigFile_Destroy(d);
}

// ---- Queries -------------------------------------------------------------------------

TEST(NimbraConfigQuery, DottedPaths)
{
    // Two keys here cannot be reached by a path. "x.y" would be split at the dot into x and y, and
    // the empty key would need an empty component, which paths do not accept. Such entries can be
    // read by walking the map.
    Doc d = MustParse(
        "a:\n  b: 2\n  list: [10, {name: n}, [7, 8]]\n"
        "\"x.y\": 3\n"
        "\"\": empty\n"
        "m: {k: v}\n");
    ASSERT_TRUE(d);
    // Indices are decimal, so [02] is simply 2. The two largest ones sit on the edge of 64 bits:
    // 18446744073709551615 is the highest value that fits and is past the end of the list, and one
    // more would wrap to 0 and wrongly find the first element if overflow went unnoticed.
    struct Case {
        const char* path;
        bool found;
        const char* expect;  // serialized scalar for a quick comparison
    } cases[] = {
        {"a.b", true, "2"},
        {"a.list[0]", true, "10"},
        {"a.list[1].name", true, "n"},
        {"a.list[2][1]", true, "8"},
        {"a.list[02]", true, "[2]"},
        {"a.list[3]", false, nullptr},
        {"a.list[18446744073709551615]", false, nullptr},
        {"a.list[18446744073709551616]", false, nullptr},
        {"a.list[]", false, nullptr},
        {"a.list[x]", false, nullptr},
        {"a.list[1", false, nullptr},
        {"a.list[1]name", false, nullptr},
        {"a.list.[1]", false, nullptr},
        {"a[0]", false, nullptr},
        {"a.b.c", false, nullptr},
        {".a", false, nullptr},
        {"a..b", false, nullptr},
        {"a.", false, nullptr},
        {"A.b", false, nullptr},
        {"x.y", false, nullptr},
        {"m.k", true, "v"},
        {"m.k.", false, nullptr},
        {"[0]", false, nullptr},
        {"missing", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const NimbraConfigNode* n = NimbraConfigFile_GetNode(d.get(), c.path);
        EXPECT_EQ(n != nullptr, c.found);
        EXPECT_EQ(NimbraConfigFile_Has(d.get(), c.path), c.found);
        // The text "[2]" in the table is a marker and not an expected value: that row finds a
        // sequence, which has no scalar text to compare.
        if (n && std::string(c.expect) != "[2]") {
            if (NimbraConfigNode_Type(n) == NIMBRA_CONFIG_INT)
                EXPECT_EQ(std::to_string(NimbraConfigNode_Int(n, -1)), c.expect);
            else
                EXPECT_STREQ(NimbraConfigNode_String(n, nullptr), c.expect);
        }
    }
    // A null path and an empty path both mean the root.
    EXPECT_EQ(NimbraConfigFile_GetNode(d.get(), ""), NimbraConfigFile_Root(d.get()));
    EXPECT_EQ(NimbraConfigFile_GetNode(d.get(), nullptr), NimbraConfigFile_Root(d.get()));
    // Leading indices address a sequence root.
    Doc seq = MustParse("- [a, b]\n- c\n");
    EXPECT_STREQ(NimbraConfigFile_GetString(seq.get(), "[0][1]", nullptr), "b");
    EXPECT_STREQ(NimbraConfigFile_GetString(seq.get(), "[1]", nullptr), "c");
    EXPECT_EQ(NimbraConfigFile_GetNode(seq.get(), "[2]"), nullptr);
    // Paths below a node.
    const NimbraConfigNode* list = NimbraConfigFile_GetNode(d.get(), "a.list");
    // The same path syntax works from an inner node. Here the path starts with an index because
    // the starting node is itself a list: its third element is [7, 8], whose first is 7.
    EXPECT_EQ(NimbraConfigNode_Int(NimbraConfigNode_PathGet(list, "[2][0]"), 0), 7);
    EXPECT_EQ(NimbraConfigNode_PathGet(list, ""), list);
    EXPECT_EQ(NimbraConfigNode_PathGet(nullptr, "a"), nullptr);
}

// The getters convert in one direction only, from int to float. Other mismatches, a null value, a
// missing key and a null document give the caller's fallback, so a fallback does not tell which of
// these happened.
TEST(NimbraConfigQuery, TypedGettersAndFallbacks)
{
    Doc d = MustParse("b: yes\ni: 7\nf: 0.25\ns: text\nn: ~\nm: {k: 1}\nq: [1, 2]\n");
    ASSERT_TRUE(d);
    const NimbraConfigFile* doc = d.get();
    EXPECT_TRUE(NimbraConfigFile_GetBool(doc, "b", false));
    EXPECT_TRUE(NimbraConfigFile_GetBool(doc, "i", true));    // not a bool: fallback
    EXPECT_FALSE(NimbraConfigFile_GetBool(doc, "s", false));
    EXPECT_EQ(NimbraConfigFile_GetInt(doc, "i", 0), 7);
    EXPECT_EQ(NimbraConfigFile_GetInt(doc, "f", -1), -1);     // floats are not ints
    EXPECT_EQ(NimbraConfigFile_GetInt(doc, "b", -1), -1);
    EXPECT_EQ(NimbraConfigFile_GetFloat(doc, "f", 0), 0.25);
    EXPECT_EQ(NimbraConfigFile_GetFloat(doc, "i", 0), 7.0);   // ints convert
    EXPECT_EQ(NimbraConfigFile_GetFloat(doc, "s", 1.5), 1.5);
    EXPECT_STREQ(NimbraConfigFile_GetString(doc, "s", nullptr), "text");
    EXPECT_STREQ(NimbraConfigFile_GetString(doc, "i", "fb"), "fb");
    // A key that is present with a null value reads like a missing key through the typed getters.
    EXPECT_STREQ(NimbraConfigFile_GetString(doc, "n", "fb"), "fb");
    EXPECT_STREQ(NimbraConfigFile_GetString(doc, "none", "fb"), "fb");
    EXPECT_STREQ(NimbraConfigFile_GetString(nullptr, "s", "fb"), "fb");
    EXPECT_EQ(NimbraConfigFile_GetInt(nullptr, "i", 3), 3);
    EXPECT_EQ(NimbraConfigFile_Root(nullptr), nullptr);
    // The empty path finds the root of a real document, but without a document there is no root,
    // so the answer is false.
    EXPECT_FALSE(NimbraConfigFile_Has(nullptr, ""));

    const NimbraConfigNode* m = NimbraConfigFile_GetNode(doc, "m");
    const NimbraConfigNode* q = NimbraConfigFile_GetNode(doc, "q");
    EXPECT_EQ(NimbraConfigNode_MapCount(m), 1u);
    // Counting the wrong kind of node gives 0, so a loop over the count simply does nothing there
    // and needs no type check first.
    EXPECT_EQ(NimbraConfigNode_MapCount(q), 0u);
    EXPECT_STREQ(NimbraConfigNode_MapKeyAt(m, 0), "k");
    // An index equal to the count is the first one out of range and gives null, the same answer as
    // asking a node of the wrong kind.
    EXPECT_EQ(NimbraConfigNode_MapKeyAt(m, 1), nullptr);
    EXPECT_EQ(NimbraConfigNode_MapValueAt(q, 0), nullptr);
    EXPECT_EQ(NimbraConfigNode_MapGet(m, nullptr), nullptr);
    EXPECT_EQ(NimbraConfigNode_MapGet(q, "k"), nullptr);
    EXPECT_EQ(NimbraConfigNode_Int(NimbraConfigNode_MapGet(m, "k"), 0), 1);
    EXPECT_EQ(NimbraConfigNode_SequenceCount(q), 2u);
    EXPECT_EQ(NimbraConfigNode_SequenceCount(m), 0u);
    EXPECT_EQ(NimbraConfigNode_SequenceGet(q, 2), nullptr);
    EXPECT_EQ(NimbraConfigNode_SequenceGet(m, 0), nullptr);
    EXPECT_EQ(NimbraConfigNode_Int(NimbraConfigNode_SequenceGet(q, 1), 0), 2);
    EXPECT_EQ(NimbraConfigNode_Type(nullptr), NIMBRA_CONFIG_NULL);
    EXPECT_EQ(NimbraConfigNode_MapCount(nullptr), 0u);
    EXPECT_EQ(NimbraConfigNode_SequenceCount(nullptr), 0u);
}

// ---- Setters -------------------------------------------------------------------------

TEST(NimbraConfigSet, CreatesMapsAndKeepsKeyOrder)
{
    Doc d = NewMap(1, "config.yaml");
    NimbraConfigError error;
    // Neither a nor a.b exists yet; the setter makes both as maps on the way to c.
    ASSERT_TRUE(NimbraConfigFile_SetInt(d.get(), "a.b.c", 3, &error)) << error.message;
    EXPECT_EQ(error.code, 0);
    ASSERT_TRUE(NimbraConfigFile_SetString(d.get(), "z", "last", &error));
    // A bool is given as an int, and any nonzero value counts as true: the 5 is written out as
    // true.
    ASSERT_TRUE(NimbraConfigFile_SetBool(d.get(), "a.flag", 5, &error));
    // The new key joins the existing map a.b behind c, although a.flag was set in between. Order
    // is kept within each map, not over the document as a whole.
    ASSERT_TRUE(NimbraConfigFile_SetFloat(d.get(), "a.b.f", 0.5, &error));
    ASSERT_TRUE(NimbraConfigFile_SetNull(d.get(), "n", &error));
    ASSERT_TRUE(NimbraConfigFile_SetInt(d.get(), "a.b.c", 4, &error));  // replaced in place
    EXPECT_EQ(Serialize(d.get()),
              "a:\n"
              "  b:\n"
              "    c: 4\n"
              "    f: 0.5\n"
              "  flag: true\n"
              "z: \"last\"\n"
              "n: null\n");
    const NimbraConfigNode* c = NimbraConfigFile_GetNode(d.get(), "a.b.c");
    // A node made by a setter comes from no text, so its line and column are 0. It still carries
    // the document's root and path as its source, and so do the maps made along the way.
    EXPECT_EQ(NimbraConfigNode_Line(c), 0);
    EXPECT_EQ(NimbraConfigNode_Column(c), 0);
    EXPECT_EQ(NimbraConfigNode_SourceRoot(NimbraConfigFile_GetNode(d.get(), "a.b")), 1);
    EXPECT_STREQ(NimbraConfigNode_SourcePath(NimbraConfigFile_GetNode(d.get(), "a")), "config.yaml");
}

// A whole map is replaced by a string here. The new value takes the slot of the old one, so y
// stays between x and z, and the neighbours keep the positions they were loaded with.
TEST(NimbraConfigSet, ReplacingKeepsThePlaceOfTheKeyAndOtherSources)
{
    Doc d = MustParse("x: 1\ny: {p: 2}\nz: 3\n", 3, "defaults.yaml");
    ASSERT_TRUE(d);
    NimbraConfigError error;
    ASSERT_TRUE(NimbraConfigFile_SetString(d.get(), "y", "s", &error));
    EXPECT_EQ(Serialize(d.get()), "x: 1\ny: \"s\"\nz: 3\n");
    EXPECT_EQ(NimbraConfigNode_Line(NimbraConfigFile_GetNode(d.get(), "z")), 3);
}

TEST(NimbraConfigSet, CompoundValues)
{
    // Zeroed values have a null pointer and a count of 0, which together are a valid empty
    // sequence or map. The last item and empty_map below rely on that and set nothing but their
    // type.
    NimbraConfigValue items[3] = {};
    items[0].type = NIMBRA_CONFIG_INT;
    items[0].value.integer = 1;
    items[1].type = NIMBRA_CONFIG_STRING;
    items[1].value.text = "two";
    items[2].type = NIMBRA_CONFIG_SEQUENCE;  // empty
    NimbraConfigValue seq = {};
    seq.type = NIMBRA_CONFIG_SEQUENCE;
    seq.value.items = items;
    seq.count = 3;
    NimbraConfigValue empty_map = {};
    empty_map.type = NIMBRA_CONFIG_MAP;
    NimbraConfigValueEntry entries[2] = {{"list", &seq}, {"5", &empty_map}};
    NimbraConfigValue map = {};
    // The value tree is linked by plain pointers: map to entries, entries to seq and empty_map,
    // seq to items. All of these must stay alive until NimbraConfigFile_SetValue returns.
    map.type = NIMBRA_CONFIG_MAP;
    map.value.entries = entries;
    map.count = 2;

    Doc d = NewMap();
    NimbraConfigError error;
    ASSERT_TRUE(NimbraConfigFile_SetValue(d.get(), "top", &map, &error)) << error.message;
    // An empty list or map inside another one goes on its own line below the dash or key, as [] or
    // {}. The key 5 is written in quotes because it does not start with a letter or underscore.
    EXPECT_EQ(Serialize(d.get()),
              "top:\n"
              "  list:\n"
              "    - 1\n"
              "    - \"two\"\n"
              "    -\n"
              "      []\n"
              "  \"5\":\n"
              "    {}\n");
    Doc again = MustParse(Serialize(d.get()));
    // Writing, reading and writing again must give the same text. This catches a layout that
    // parses but is read as something else.
    EXPECT_EQ(Serialize(again.get()), Serialize(d.get()));
    EXPECT_EQ(NimbraConfigNode_Type(NimbraConfigFile_GetNode(again.get(), "top.5")), NIMBRA_CONFIG_MAP);
}

struct SetFailure {
    const char* name;
    const char* yaml;
    const char* path;
    // In these tests 5 goes with refused arguments, text that is not UTF-8 included, 6 with a
    // document of the wrong shape for the request, and 7 with a value or tree that cannot be built
    // or written.
    int32_t code;
    const char* message;
    int32_t line, column;
};

// Two families of failure. When the path meets a value that is not a map, the record points at
// that value: in "a: text" the value is at 1:4. Malformed paths are refused with 0:0. Setters take
// no indices, so a[0] is refused here although the getters accept it.
TEST(NimbraConfigSet, FailuresLeaveTheDocumentUnchanged)
{
    const SetFailure cases[] = {
        {"crosses string", "a: text\n", "a.b", 6, "configuration path crosses a non-map value", 1, 4},
        {"crosses deeper", "a:\n  b: [1]\n", "a.b.c.d", 6, "configuration path crosses a non-map value", 2, 6},
        {"scalar root", "--- 5\n", "a", 6, "configuration root is not a map", 1, 5},
        {"sequence root", "- 1\n", "a", 6, "configuration root is not a map", 1, 1},
        {"empty path", "a: 1\n", "", 5, "invalid configuration mutation arguments", 0, 0},
        {"leading dot", "a: 1\n", ".a", 5, "invalid configuration mutation arguments", 0, 0},
        {"empty component", "a: 1\n", "a..b", 5, "invalid configuration mutation arguments", 0, 0},
        {"trailing dot", "a: 1\n", "a.", 5, "invalid configuration mutation arguments", 0, 0},
        {"index", "a: 1\n", "a[0]", 5, "invalid configuration mutation arguments", 0, 0},
        {"bad utf8 key", "a: 1\n", "a.\xc3", 5, "configuration text must be valid UTF-8", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d = MustParse(c.yaml, 2, "user.yaml");
        ASSERT_TRUE(d);
        // A snapshot of the written text, compared after the failed call, shows changes anywhere
        // in the tree, such as maps created before the path turned out to be bad.
        std::string before = Serialize(d.get());
        const NimbraConfigNode* root_before = NimbraConfigFile_Root(d.get());
        NimbraConfigError error;
        EXPECT_FALSE(NimbraConfigFile_SetInt(d.get(), c.path, 1, &error));
        EXPECT_EQ(error.code, c.code);
        EXPECT_STREQ(error.message, c.message);
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        EXPECT_EQ(error.root, 2);
        EXPECT_STREQ(error.path, "user.yaml");
        EXPECT_EQ(Serialize(d.get()), before);
        // Equal text is not enough: the root must be the same node, so pointers a caller took
        // before the failed call still point into the document.
        EXPECT_EQ(NimbraConfigFile_Root(d.get()), root_before);
    }
}

TEST(NimbraConfigSet, ArgumentAndValueFailures)
{
    NimbraConfigError error;
    EXPECT_FALSE(NimbraConfigFile_SetInt(nullptr, "a", 1, &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_STREQ(error.message, "invalid configuration mutation arguments");
    // Without a document there is no source to name, so the record holds root 3 and an empty path.
    // The same pair stands for a null document elsewhere in these tests.
    EXPECT_EQ(error.root, 3);
    EXPECT_STREQ(error.path, "");

    Doc d = MustParse("a: 1\n", 1, "c.yaml");
    std::string before = Serialize(d.get());
    EXPECT_FALSE(NimbraConfigFile_SetInt(d.get(), nullptr, 1, &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.root, 1);
    EXPECT_STREQ(error.path, "c.yaml");
    EXPECT_FALSE(NimbraConfigFile_SetValue(d.get(), "a", nullptr, &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_STREQ(error.message, "invalid configuration mutation arguments");

    // Non-finite floats: the float setter refuses them first of all.
    for (double bad : {NAN, INFINITY, -INFINITY}) {
        EXPECT_FALSE(NimbraConfigFile_SetFloat(d.get(), "a", bad, &error));
        EXPECT_EQ(error.code, 5);
        EXPECT_STREQ(error.message, "configuration float must be finite");
        // An empty path would be refused on its own with another message. Getting the float
        // message shows that the number is checked before the path.
        EXPECT_FALSE(NimbraConfigFile_SetFloat(d.get(), "", bad, &error));
        EXPECT_STREQ(error.message, "configuration float must be finite");
    }
    EXPECT_FALSE(NimbraConfigFile_SetFloat(nullptr, "a", NAN, &error));
    EXPECT_EQ(error.root, 3);

    // Values that cannot become nodes.
    NimbraConfigValue inf = {};
    inf.type = NIMBRA_CONFIG_FLOAT;
    inf.value.real = INFINITY;
    NimbraConfigValue bad_type = {};
    // A number that matches none of the node types, to show that the type field itself is checked.
    bad_type.type = 7;
    NimbraConfigValue null_text = {};
    // The type says string, but the pointer is still null from the zeroed value, and there is no
    // text to copy.
    null_text.type = NIMBRA_CONFIG_STRING;
    NimbraConfigValue null_items = {};
    null_items.type = NIMBRA_CONFIG_SEQUENCE;
    // A count of 2 with no items behind it. A null pointer is fine just as long as the count is 0.
    null_items.count = 2;
    NimbraConfigValue null_entries = {};
    null_entries.type = NIMBRA_CONFIG_MAP;
    null_entries.count = 1;
    // A valid integer, so that the next two maps fail because of their keys alone.
    NimbraConfigValue one = {};
    one.type = NIMBRA_CONFIG_INT;
    NimbraConfigValueEntry null_key_entry[1] = {{nullptr, &one}};
    NimbraConfigValue null_key = {};
    null_key.type = NIMBRA_CONFIG_MAP;
    null_key.value.entries = null_key_entry;
    null_key.count = 1;
    // The first two bytes of a three-byte UTF-8 sequence: keys inside a value tree are checked
    // like any other text.
    NimbraConfigValueEntry bad_key_entry[1] = {{"\xe2\x82", &one}};
    NimbraConfigValue bad_key = {};
    bad_key.type = NIMBRA_CONFIG_MAP;
    bad_key.value.entries = bad_key_entry;
    bad_key.count = 1;
    // The target is b.c, and b does not exist in the document. If the map for b were created
    // before the value had been found good, it would remain after the failure, and the comparison
    // with the earlier text would show it.
    for (const NimbraConfigValue* v : {&inf, &bad_type, &null_text, &null_items, &null_entries, &null_key, &bad_key}) {
        EXPECT_FALSE(NimbraConfigFile_SetValue(d.get(), "b.c", v, &error));
        EXPECT_EQ(error.code, 7);
        EXPECT_STREQ(error.message, "could not allocate configuration value");
        EXPECT_EQ(Serialize(d.get()), before);
    }
    // A subnormal float would be written as text that reads back as a string.
    EXPECT_FALSE(NimbraConfigFile_SetFloat(d.get(), "a", 5e-324, &error));
    EXPECT_EQ(error.code, 7);
    EXPECT_STREQ(error.message, "could not allocate configuration value");
    EXPECT_EQ(Serialize(d.get()), before);
    // Text that is not UTF-8 could never be written out and read back.
    for (const char* bad : {"\xff", "caf\xe9", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ab\xe2\x82"}) {
        // Covers the different ways bytes can fail to be UTF-8: a byte that cannot occur, a single
        // Latin-1 letter, an overlong form of the slash, a surrogate half, a code point past
        // U+10FFFF and a sequence cut off at the end of the text.
        EXPECT_FALSE(NimbraConfigFile_SetString(d.get(), "a", bad, &error));
        EXPECT_EQ(error.code, 5);
        EXPECT_STREQ(error.message, "configuration text must be valid UTF-8");
        EXPECT_EQ(Serialize(d.get()), before);
    }
    // An empty document (no root) cannot be changed.
    Doc empty = MustParse("");
    // A document loaded from empty input has no root to put a key in, and the setter does not make
    // one. To start from nothing, NimbraConfigFile_CreateMap has to be used.
    EXPECT_FALSE(NimbraConfigFile_SetInt(empty.get(), "a", 1, &error));
    EXPECT_EQ(error.code, 6);
    EXPECT_STREQ(error.message, "configuration root is not a map");
    EXPECT_EQ(error.line, 0);
}

// The setters keep the same 128-level limit as the loader. Without it a program could build and
// save a file that it could not read back.
TEST(NimbraConfigSet, DepthLimitKeepsDocumentsLoadable)
{
    std::string path = "k";
    for (int i = 1; i < 128; ++i) path += ".k";
    Doc d = NewMap();
    NimbraConfigError error;
    ASSERT_TRUE(NimbraConfigFile_SetInt(d.get(), path.c_str(), 1, &error)) << error.message;
    Doc again = MustParse(Serialize(d.get()));
    ASSERT_TRUE(again);
    EXPECT_EQ(NimbraConfigFile_GetInt(again.get(), path.c_str(), 0), 1);

    std::string before = Serialize(d.get());
    // Another first key than above, so none of the 129 levels exists yet. The refused call must
    // leave no part of that chain behind, which the comparison with the earlier text checks.
    std::string deeper = "j";
    for (int i = 1; i < 129; ++i) deeper += ".j";
    EXPECT_FALSE(NimbraConfigFile_SetInt(d.get(), deeper.c_str(), 1, &error));
    EXPECT_EQ(error.code, 7);
    EXPECT_STREQ(error.message, "could not allocate configuration value");
    EXPECT_EQ(Serialize(d.get()), before);

    NimbraConfigValue inner = {};
    inner.type = NIMBRA_CONFIG_SEQUENCE;  // one level below "a.b": depth 3 is fine
    EXPECT_TRUE(NimbraConfigFile_SetValue(d.get(), "a.b", &inner, &error));
}

// ---- Remove ------------------------------------------------------------------------------

TEST(NimbraConfigRemove, PrunesEmptyMapsButNeverTheRoot)
{
    // Removal works back up from the deleted key and drops each map it leaves empty. Removing
    // a.x.y takes x with it, then a, leaving "k: 0"; if a also holds z, it stops there and keeps
    // a. The root is exempt and is written as {} when its last key goes.
    struct Case {
        const char* yaml;
        const char* path;
        const char* expect;
    } cases[] = {
        {"a:\n  b: 1\nc: 2\n", "a.b", "c: 2\n"},
        {"a:\n  b: 1\n  d: 2\n", "a.b", "a:\n  d: 2\n"},
        {"a:\n  x:\n    y: 1\nk: 0\n", "a.x.y", "k: 0\n"},
        {"a:\n  x:\n    y: 1\n  z: 0\n", "a.x.y", "a:\n  z: 0\n"},
        {"a: 1\n", "a", "{}\n"},
        {"a: {}\nb: 1\n", "a.q", "b: 1\n"},      // an inner map that was already empty goes too
        {"a: {p: 1}\nb: 1\n", "a.q", "a:\n  p: 1\nb: 1\n"},
        {"a: 1\n", "missing", "a: 1\n"},
        {"a: 1\n", "missing.deeper", "a: 1\n"},
        {"a: 1\nb: 2\na: 3\n", "a", "b: 2\na: 3\n"},  // the first of duplicate keys
        {"a: {b: {c: 1}}\n", "a.b", "{}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.yaml) + " - " + c.path);
        Doc d = MustParse(c.yaml);
        ASSERT_TRUE(d);
        NimbraConfigError error;
        // A path that leads nowhere is a success with code 0, so callers can remove a setting
        // without first asking whether it is there.
        ASSERT_TRUE(NimbraConfigFile_Remove(d.get(), c.path, &error)) << error.message;
        EXPECT_EQ(error.code, 0);
        EXPECT_EQ(Serialize(d.get()), c.expect);
    }
}

TEST(NimbraConfigRemove, Failures)
{
    const char* invalid = "invalid configuration removal arguments";
    NimbraConfigError error;
    EXPECT_FALSE(NimbraConfigFile_Remove(nullptr, "a", &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_STREQ(error.message, invalid);
    EXPECT_EQ(error.root, 3);

    Doc d = MustParse("a:\n  b: 1\n", 2, "u.yaml");
    // The cast is needed because a bare nullptr has its own type and the list could not then be
    // deduced as one of const char pointers.
    for (const char* path : {(const char*)nullptr, "", ".a", "a..b", "a.", "a[0]"}) {
        SCOPED_TRACE(path ? path : "(null)");
        EXPECT_FALSE(NimbraConfigFile_Remove(d.get(), path, &error));
        EXPECT_EQ(error.code, 5);
        EXPECT_STREQ(error.message, invalid);
        EXPECT_EQ(error.root, 2);
        EXPECT_STREQ(error.path, "u.yaml");
    }
    // A document whose root is a scalar or a sequence, or that has no root, is refused with code 5
    // here. The setters answer the same documents with code 6, so the two calls cannot share one
    // check of the result.
    for (const char* yaml : {"--- 5\n", "- a\n", ""}) {
        Doc other = MustParse(yaml);
        EXPECT_FALSE(NimbraConfigFile_Remove(other.get(), "a", &error));
        EXPECT_EQ(error.code, 5);
        EXPECT_STREQ(error.message, invalid);
    }

    // Crossing a value that is not a map names that value's own source.
    Doc base = MustParse("a:\n  b: 1\n", 3, "shipped.yaml");
    Doc user = MustParse("a:\n  b: [1]\n", 2, "user.yaml");
    NimbraConfigFile* merged = nullptr;
    ASSERT_TRUE(NimbraConfigFile_Overlay(base.get(), user.get(), &merged, &error));
    Doc m(merged);
    std::string before = Serialize(m.get());
    // The merged document belongs to shipped.yaml, but the list under a.b came from user.yaml. The
    // error has to name the second, at 2:6, since that is where the value can be changed.
    EXPECT_FALSE(NimbraConfigFile_Remove(m.get(), "a.b.c", &error));
    EXPECT_EQ(error.code, 6);
    EXPECT_STREQ(error.message, "configuration path crosses a non-map value");
    EXPECT_EQ(error.root, 2);
    EXPECT_STREQ(error.path, "user.yaml");
    EXPECT_EQ(error.line, 2);
    EXPECT_EQ(error.column, 6);
    EXPECT_EQ(Serialize(m.get()), before);
}

// ---- Overlay and clone -------------------------------------------------------------------

TEST(NimbraConfigOverlay, MergesMapsAndReplacesEverythingElse)
{
    // Two maps under the same key are merged key by key; any other pairing takes the upper value
    // whole. So b keeps c, gets the new d and gains e, while the list s becomes [9] and is not
    // joined with [1, 2]. Keys of the base keep their order, and new ones such as f follow at the
    // end.
    Doc base = MustParse("a: 1\nb:\n  c: 2\n  d: 3\ns: [1, 2]\nm: {x: 1}\n", 3, "shipped.yaml");
    Doc over = MustParse("b:\n  d: 4\n  e: 5\ns: [9]\nf: new\nm: 7\na: {k: v}\n", 2, "user.yaml");
    NimbraConfigFile* out = nullptr;
    NimbraConfigError error;
    ASSERT_TRUE(NimbraConfigFile_Overlay(base.get(), over.get(), &out, &error)) << error.message;
    Doc r(out);
    // The result takes the root and path of the base document, whatever its nodes say about their
    // own origin.
    EXPECT_EQ(r->vfs_root, 3);
    EXPECT_STREQ(r->path, "shipped.yaml");
    EXPECT_EQ(Serialize(r.get()),
              "a:\n  k: \"v\"\n"
              "b:\n  c: 2\n  d: 4\n  e: 5\n"
              "s:\n  - 9\n"
              "m: 7\n"
              "f: \"new\"\n");
    // After a merge each node still tells which file it came from. The map b exists in both files
    // and keeps the base as its source, while d and e inside it point to user.yaml.
    struct Source {
        const char* path;
        int32_t root;
        const char* file;
        int32_t line;
    } sources[] = {
        {"b.c", 3, "shipped.yaml", 3}, {"b.d", 2, "user.yaml", 2}, {"b.e", 2, "user.yaml", 3},
        {"b", 3, "shipped.yaml", 3},   {"s", 2, "user.yaml", 4},   {"f", 2, "user.yaml", 5},
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.path);
        const NimbraConfigNode* n = NimbraConfigFile_GetNode(r.get(), s.path);
        EXPECT_EQ(NimbraConfigNode_SourceRoot(n), s.root);
        EXPECT_STREQ(NimbraConfigNode_SourcePath(n), s.file);
        EXPECT_EQ(NimbraConfigNode_Line(n), s.line);
    }
    // The inputs are untouched.
    EXPECT_EQ(NimbraConfigFile_GetInt(base.get(), "b.d", 0), 3);
}

TEST(NimbraConfigOverlay, NonMapsAndEmptyDocuments)
{
    Doc map = MustParse("a: 1\n");
    Doc scalar = MustParse("--- 5\n");
    Doc empty = MustParse("");
    auto overlay = [](const NimbraConfigFile* b, const NimbraConfigFile* o) {
        NimbraConfigFile* out = nullptr;
        EXPECT_TRUE(NimbraConfigFile_Overlay(b, o, &out, nullptr));
        Doc d(out);
        return d ? Serialize(d.get()) : std::string("<none>");
    };
    // The rule for values holds at the root too: a scalar laid over a map replaces the whole
    // document, and a map over a scalar does the same.
    EXPECT_EQ(overlay(map.get(), scalar.get()), "5\n");
    EXPECT_EQ(overlay(scalar.get(), map.get()), "a: 1\n");
    // A file without a document adds nothing and takes nothing away.
    EXPECT_EQ(overlay(map.get(), empty.get()), "a: 1\n");
    EXPECT_EQ(overlay(empty.get(), map.get()), "a: 1\n");

    NimbraConfigError error;
    NimbraConfigFile* out = nullptr;
    EXPECT_FALSE(NimbraConfigFile_Overlay(map.get(), nullptr, &out, &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_STREQ(error.message, "invalid configuration overlay arguments");
    EXPECT_FALSE(NimbraConfigFile_Overlay(nullptr, map.get(), &out, &error));
    // A null base leaves nothing to take a source from, so the record falls back to root 3.
    EXPECT_EQ(error.root, 3);
    EXPECT_FALSE(NimbraConfigFile_Overlay(map.get(), map.get(), nullptr, &error));
    EXPECT_EQ(error.code, 5);
}

// A clone repeats the whole tree with its positions and source paths, but shares no nodes with the
// original.
TEST(NimbraConfigClone, DeepAndIndependent)
{
    Doc d = MustParse("a: {b: [1, {c: x}]}\n", 2, "p.yaml");
    NimbraConfigFile* copy = nullptr;
    NimbraConfigError error;
    ASSERT_TRUE(NimbraConfigFile_Clone(d.get(), &copy, &error));
    Doc c(copy);
    EXPECT_EQ(c->vfs_root, 2);
    EXPECT_STREQ(c->path, "p.yaml");
    EXPECT_EQ(Serialize(c.get()), Serialize(d.get()));
    const NimbraConfigNode* x = NimbraConfigFile_GetNode(c.get(), "a.b[1].c");
    EXPECT_EQ(NimbraConfigNode_Line(x), 1);
    // Counted in the one-line input: the inner map opens at column 12, c stands at 13 and x at 16.
    // The clone keeps the place in the original text.
    EXPECT_EQ(NimbraConfigNode_Column(x), 16);
    EXPECT_NE(x, NimbraConfigFile_GetNode(d.get(), "a.b[1].c"));
    // Changes the copy and then looks in the original, which must not have gained the key.
    ASSERT_TRUE(NimbraConfigFile_SetInt(c.get(), "a.z", 1, &error));
    EXPECT_FALSE(NimbraConfigFile_Has(d.get(), "a.z"));

    EXPECT_FALSE(NimbraConfigFile_Clone(nullptr, &copy, &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_STREQ(error.message, "invalid configuration clone arguments");
    EXPECT_FALSE(NimbraConfigFile_Clone(d.get(), nullptr, &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(NimbraConfigNode_Clone(nullptr), nullptr);

    EXPECT_FALSE(NimbraConfigFile_CreateMap(1, "x", nullptr, &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_STREQ(error.message, "invalid configuration creation arguments");
}

// ---- Emitter -------------------------------------------------------------------------

TEST(NimbraConfigEmit, FloatsAreShortestAndStayFloats)
{
    // A whole number is written with ".0", because 1 alone would be read back as an int. Digits
    // are the fewest that still give the same double, so 2.2 does not grow a tail while a third
    // needs sixteen digits. Large and small values use an exponent of at least two digits.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {100.0, "1.0e+02"},
        {0.5, "0.5"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {2.2, "2.2"},
        {0.1, "0.1"},
        {1e100, "1.0e+100"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-1.5e-7, "-1.5e-07"},
        {123456.0, "123456.0"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Doc d = NewMap();
        ASSERT_TRUE(NimbraConfigFile_SetFloat(d.get(), "f", c.value, nullptr));
        std::string text = Serialize(d.get());
        EXPECT_EQ(text, std::string("f: ") + c.text + "\n");
        Doc back = MustParse(text);
        const NimbraConfigNode* n = NimbraConfigFile_GetNode(back.get(), "f");
        ASSERT_EQ(NimbraConfigNode_Type(n), NIMBRA_CONFIG_FLOAT);
        double v = NimbraConfigNode_Float(n, 0);
        // Compares the bytes and not the values, because 0.0 and -0.0 are equal to the == operator
        // and a lost sign would go unnoticed.
        EXPECT_EQ(memcmp(&v, &c.value, sizeof(double)), 0);
    }
}

// A key is written bare when it starts with an ASCII letter or underscore and goes on with
// letters, digits, underscores or dashes. The other keys here are quoted: 9lives and -x for their
// first character, "with space" for the blank, and the one with an accented letter for its
// non-ASCII bytes.
TEST(NimbraConfigEmit, ScalarsKeysAndLayout)
{
    Doc d = NewMap();
    NimbraConfigError error;
    // The lowest value has no positive counterpart in 64 bits, so code that reads or writes the
    // digits first and negates afterwards would overflow on it.
    ASSERT_TRUE(NimbraConfigFile_SetInt(d.get(), "int", INT64_MIN, &error));
    ASSERT_TRUE(NimbraConfigFile_SetString(d.get(), "five", "5", &error));
    ASSERT_TRUE(NimbraConfigFile_SetBool(d.get(), "Key_with-dash9", 0, &error));
    ASSERT_TRUE(NimbraConfigFile_SetInt(d.get(), "9lives", 9, &error));
    ASSERT_TRUE(NimbraConfigFile_SetInt(d.get(), "-x", 1, &error));
    ASSERT_TRUE(NimbraConfigFile_SetInt(d.get(), "with space", 1, &error));
    ASSERT_TRUE(NimbraConfigFile_SetInt(d.get(), "_", 1, &error));
    ASSERT_TRUE(NimbraConfigFile_SetInt(d.get(), "k\xc3\xa9", 1, &error));
    NimbraConfigValue empty = {};
    empty.type = NIMBRA_CONFIG_MAP;
    ASSERT_TRUE(NimbraConfigFile_SetValue(d.get(), "empty", &empty, &error));
    EXPECT_EQ(Serialize(d.get()),
              "int: -9223372036854775808\n"
              "five: \"5\"\n"
              "Key_with-dash9: false\n"
              "\"9lives\": 9\n"
              "\"-x\": 1\n"
              "\"with space\": 1\n"
              "_: 1\n"
              "\"k\xc3\xa9\": 1\n"
              "empty:\n"
              "  {}\n");
    Doc back = MustParse(Serialize(d.get()));
    // The quotes are what keep this a string; a bare 5 would come back as an int.
    EXPECT_EQ(NimbraConfigNode_Type(NimbraConfigFile_GetNode(back.get(), "five")), NIMBRA_CONFIG_STRING);
    EXPECT_EQ(NimbraConfigFile_GetInt(back.get(), "int", 0), INT64_MIN);

    // Roots that are not maps.
    EXPECT_EQ(Serialize(MustParse("--- 5\n").get()), "5\n");
    EXPECT_EQ(Serialize(MustParse("--- \"s\"\n").get()), "\"s\"\n");
    EXPECT_EQ(Serialize(MustParse("---\n").get()), "null\n");
    EXPECT_EQ(Serialize(MustParse("[]\n").get()), "[]\n");
    // Lists and maps inside a list start on the line below their dash, indented by two spaces, and
    // so does the [] of an empty one.
    EXPECT_EQ(Serialize(MustParse("[[1], [], {a: 2}]\n").get()), "-\n  - 1\n-\n  []\n-\n  a: 2\n");
}

TEST(NimbraConfigEmit, StringEscapes)
{
    struct Case {
        const char* value;
        const char* written;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\\b", "\"a\\\\b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"l1\nl2\r\tx", "\"l1\\nl2\\r\\tx\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\""},
        // Characters the parser folds or refuses when raw.
        {"\xc2\x85|\xe2\x80\xa8|\xe2\x80\xa9", "\"\\u0085|\\u2028|\\u2029\""},
        {"\xc2\x80\xc2\x9f\xef\xbb\xbf\xef\xbf\xbe\xef\xbf\xbf", "\"\\u0080\\u009f\\ufeff\\ufffe\\uffff\""},
        {"\xc2\xa0\xef\xbf\xbd", "\"\xc2\xa0\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        Doc d = NewMap();
        ASSERT_TRUE(NimbraConfigFile_SetString(d.get(), "s", c.value, nullptr));
        EXPECT_EQ(Serialize(d.get()), std::string("s: ") + c.written + "\n");
    }
}

TEST(NimbraConfigEmit, RefusesTextThatIsNotUtf8)
{
    // Setters refuse such text; a tree changed by hand must still never be written.
    Doc d = MustParse("s: abc\n");
    NimbraConfigNode* s = NimbraConfigFile_GetNode(d.get(), "s");
    ASSERT_EQ(NimbraConfigNode_Type(s), NIMBRA_CONFIG_STRING);
    // Writes into the node directly and so goes around the UTF-8 check in the setters. The emitter
    // has to do its own check for this to be refused.
    s->value.text[1] = (char)0xff;
    char* text = nullptr;
    // Starts at a value that is not 0, so the check below proves that a failed call resets the
    // length instead of leaving it untouched.
    size_t length = 7;
    NimbraConfigError error;
    EXPECT_FALSE(NimbraConfigFile_SerializeYaml(d.get(), &text, &length, &error));
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(error.code, 7);
    EXPECT_STREQ(error.message, "could not serialize configuration document");

    EXPECT_FALSE(NimbraConfigFile_SerializeYaml(nullptr, &text, &length, &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_STREQ(error.message, "invalid configuration serialization arguments");
    // A document without a root is refused as an argument; it is not written as an empty file.
    EXPECT_FALSE(NimbraConfigFile_SerializeYaml(MustParse("").get(), &text, &length, &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_FALSE(NimbraConfigFile_SerializeYaml(d.get(), nullptr, &length, &error));
    EXPECT_EQ(error.code, 5);
}

// ---- Round trip ------------------------------------------------------------------------

TEST(NimbraConfigRoundTrip, OddStringsKeysAndFloatsSurvive)
{
    // Texts that would mean something else in YAML if written bare, along with control characters,
    // separators and multi-byte letters. The literal with "bom" is split in two because a \x
    // escape takes all hex digits that follow, and the b would have become part of the byte.
    std::vector<std::string> strings = {
        "", " ", "  leading", "trailing  ", "yes", "No", "null", "~", "true", "5", "010", "0x1F", "1e3", "-0.0",
        ".inf", "key: value", "a:b", ": x", "- item", "-", "#comment", "a #b", "&anchor", "*alias", "!tag",
        "%directive", "@at", "`tick", "'single'", "\"double\"", "[1, 2]", "{a: 1}", "---", "...", "? key",
        "|", ">", "a\\nb", std::string("ctl\x01\x02\x1b\x7f"), "multi\nline\r\n\ttabbed",
        "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80", "\xc2\x85", "\xe2\x80\xa8\xe2\x80\xa9",
        "\xef\xbb\xbf" "bom", "\xef\xbf\xbe\xef\xbf\xbf", "\xc2\x80", "C:\\Games\\VEK", std::string(5000, 'x'),
    };
    Doc d = NewMap(2, "config.yaml");
    NimbraConfigError error;
    for (size_t i = 0; i < strings.size(); ++i) {
        std::string path = "strings.s" + std::to_string(i);
        ASSERT_TRUE(NimbraConfigFile_SetString(d.get(), path.c_str(), strings[i].c_str(), &error)) << error.message;
        // The same text as a key.
        std::string key_path = "keys." + strings[i];
        // Path syntax cannot express these as keys: a dot would split them, a bracket would be
        // taken for an index, and an empty component is refused. Keys of that kind are covered by
        // the value tree below.
        if (!strings[i].empty() && strings[i].find('.') == std::string::npos && strings[i].find('[') == std::string::npos) {
            ASSERT_TRUE(NimbraConfigFile_SetInt(d.get(), key_path.c_str(), (int64_t)i, &error)) << error.message;
        }
    }
    NimbraConfigValue empty_key_value = {};
    empty_key_value.type = NIMBRA_CONFIG_INT;
    empty_key_value.value.integer = -1;
    // Entries in a value tree take their keys literally, with no path parsing, so this is the way
    // to store an empty key, one with a dot or one that looks like an index.
    NimbraConfigValueEntry odd_keys[] = {{"", &empty_key_value}, {"a.b", &empty_key_value}, {"[0]", &empty_key_value}};
    NimbraConfigValue odd = {};
    odd.type = NIMBRA_CONFIG_MAP;
    odd.value.entries = odd_keys;
    odd.count = 3;
    ASSERT_TRUE(NimbraConfigFile_SetValue(d.get(), "odd_keys", &odd, &error));
    // YAML limits a key written in the usual "key: value" form to 1024 characters, so one of 3000
    // has to be written in the explicit form to load again.
    std::string long_key(3000, 'k');
    ASSERT_TRUE(NimbraConfigFile_SetString(d.get(), ("long." + long_key).c_str(), "v", &error));
    ASSERT_TRUE(NimbraConfigFile_SetString(d.get(), ("long." + std::string(400, '\x01')).c_str(), "w", &error));
    // Puts a map instead of a scalar below the long key, so the layout after such a key is checked
    // for nested content as well.
    ASSERT_TRUE(NimbraConfigFile_SetString(d.get(), ("nested." + long_key + ".inner").c_str(), "deep", &error));
    const double floats[] = {1.0, 2.2, -0.0, 1e100, 2.2250738585072014e-308, 0.1, 1e-5, 123456789.125};
    for (size_t i = 0; i < sizeof(floats) / sizeof(floats[0]); ++i)
        ASSERT_TRUE(NimbraConfigFile_SetFloat(d.get(), ("floats.f" + std::to_string(i)).c_str(), floats[i], &error));

    std::string first = Serialize(d.get());
    Doc back = Parse(first, &error);
    ASSERT_TRUE(back) << error.message << " at " << error.line << ":" << error.column;
    // Equal text after a second pass covers the whole document; the checks below then look at the
    // values, since two equal texts could both be wrong in the same way.
    EXPECT_EQ(Serialize(back.get()), first);

    for (size_t i = 0; i < strings.size(); ++i) {
        std::string path = "strings.s" + std::to_string(i);
        const NimbraConfigNode* n = NimbraConfigFile_GetNode(back.get(), path.c_str());
        // The type is checked before the text: a string such as yes, null or 5 must not come back
        // as a bool, null or number.
        ASSERT_EQ(NimbraConfigNode_Type(n), NIMBRA_CONFIG_STRING) << path;
        EXPECT_EQ(std::string(NimbraConfigNode_String(n, "")), strings[i]) << path;
    }
    const NimbraConfigNode* keys = NimbraConfigFile_GetNode(back.get(), "keys");
    const NimbraConfigNode* keys_before = NimbraConfigFile_GetNode(d.get(), "keys");
    ASSERT_EQ(NimbraConfigNode_MapCount(keys), NimbraConfigNode_MapCount(keys_before));
    // Compares by index, so the order of the keys has to survive and not just the set of them.
    for (uint64_t i = 0; i < NimbraConfigNode_MapCount(keys); ++i)
        EXPECT_STREQ(NimbraConfigNode_MapKeyAt(keys, i), NimbraConfigNode_MapKeyAt(keys_before, i));
    const NimbraConfigNode* odd_back = NimbraConfigFile_GetNode(back.get(), "odd_keys");
    // Read by index because no path can name these three keys.
    EXPECT_STREQ(NimbraConfigNode_MapKeyAt(odd_back, 0), "");
    EXPECT_STREQ(NimbraConfigNode_MapKeyAt(odd_back, 1), "a.b");
    EXPECT_STREQ(NimbraConfigNode_MapKeyAt(odd_back, 2), "[0]");
    EXPECT_STREQ(NimbraConfigNode_MapKeyAt(NimbraConfigFile_GetNode(back.get(), "long"), 0), long_key.c_str());
    EXPECT_STREQ(NimbraConfigFile_GetString(back.get(), ("nested." + long_key + ".inner").c_str(), nullptr), "deep");
    for (size_t i = 0; i < sizeof(floats) / sizeof(floats[0]); ++i) {
        const NimbraConfigNode* n = NimbraConfigFile_GetNode(back.get(), ("floats.f" + std::to_string(i)).c_str());
        ASSERT_EQ(NimbraConfigNode_Type(n), NIMBRA_CONFIG_FLOAT);
        double v = NimbraConfigNode_Float(n, 0);
        // A comparison of the bytes, needed for the negative zero in the list.
        EXPECT_EQ(memcmp(&v, &floats[i], sizeof(double)), 0) << i;
    }
}

TEST(NimbraConfigRoundTrip, LoadedTextsWithEscapesSurvive)
{
    // Text the parser builds from escapes (C1 controls, separators) is written back
    // in a form that reads the same.
    Doc d = MustParse("a: \"x\\x80\\N\\L\\P\\_\\e\\x01tail\"\n\"\\t\": 1\nb: 'it''s'\n");
    ASSERT_TRUE(d);
    std::string first = Serialize(d.get());
    Doc back = MustParse(first);
    ASSERT_TRUE(back);
    EXPECT_EQ(Serialize(back.get()), first);
    // Compares the text read from the source with the text read from the output. Equal output
    // alone would not show a character that was changed on the first write and then kept.
    EXPECT_STREQ(NimbraConfigFile_GetString(back.get(), "a", nullptr), NimbraConfigFile_GetString(d.get(), "a", nullptr));
    EXPECT_STREQ(NimbraConfigFile_GetString(back.get(), "b", nullptr), "it's");
    // The key is a single tab, which is a valid path component because only dots and brackets have
    // a meaning in a path.
    EXPECT_EQ(NimbraConfigFile_GetInt(back.get(), "\t", 0), 1);
}

}  // namespace

// ---- Files through the virtual file system ----------------------------------------------

namespace {

// Roots: 0 data/, 1 user/, 2 user2/, 3 res/ of a private temporary folder.
class NimbraConfigFileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use vfs without
    // checking it.
    void SetUp() override
    {
        vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
    }
    // Runs before the fixture's members are destroyed, so the file system is taken down while the
    // folder it works on is still there.
    void TearDown() override { NimbraVfs_Destroy(vfs); }

    // The counterpart of Parse for files: it holds the result and the output pointer to the same
    // agreement, and returns an empty Doc on failure. The record goes to the loader as given.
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

TEST_F(NimbraConfigFileTest, LoadsWithSourcesAndPositions)
{
    // Paths given to tmp start at the temporary folder and name the root's directory, while the
    // loader gets root 1 and the path below it. The two spellings mean the same file.
    tmp.write("user/cfg/config.yaml", "version: 6\naudio:\n  volume: 0.5\n");
    NimbraConfigError error;
    Doc d = Load(1, "cfg/config.yaml", &error);
    ASSERT_TRUE(d) << error.message;
    EXPECT_EQ(error.code, 0);
    // Root and path are filled in on success too, with code 0, so a caller should look at the code
    // and not at these fields to find out whether something failed.
    EXPECT_EQ(error.root, 1);
    EXPECT_STREQ(error.path, "cfg/config.yaml");
    EXPECT_EQ(d->vfs_root, 1);
    EXPECT_STREQ(d->path, "cfg/config.yaml");
    const NimbraConfigNode* volume = NimbraConfigFile_GetNode(d.get(), "audio.volume");
    EXPECT_EQ(NimbraConfigNode_Float(volume, 0), 0.5);
    EXPECT_EQ(NimbraConfigNode_Line(volume), 3);
    EXPECT_EQ(NimbraConfigNode_Column(volume), 11);
    EXPECT_EQ(NimbraConfigNode_SourceRoot(volume), 1);
    EXPECT_STREQ(NimbraConfigNode_SourcePath(volume), "cfg/config.yaml");

    // A file of zero bytes is not a load failure: it gives a document without a root, just like
    // empty text in memory.
    tmp.write("res/empty.yaml", "");
    Doc empty = Load(3, "empty.yaml", &error);
    ASSERT_TRUE(empty);
    EXPECT_EQ(NimbraConfigFile_Root(empty.get()), nullptr);
}

TEST_F(NimbraConfigFileTest, LoadFailures)
{
    tmp.mkdirs("user/folder.yaml");
    tmp.write("user/two.yaml", "a: 1\n---\nb: 2\n");
    tmp.write("user/bad.yaml", "a: 1\nb: [1,\n");
    struct Case {
        const char* path;
        int32_t code;
        const char* message;
        int32_t line, column;
    } cases[] = {
        {"missing.yaml", 1, "configuration file not found", 0, 0},
        {"nodir/missing.yaml", 1, "configuration file not found", 0, 0},
        {"../escape.yaml", 1, "configuration file not found", 0, 0},
        {"folder.yaml", 2, "configuration path is a directory", 0, 0},
        {"two.yaml", 4, "configuration must contain one YAML document", 0, 0},
        {"bad.yaml", 3, "did not find expected node content", 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        NimbraConfigError error;
        Doc d = Load(1, c.path, &error);
        EXPECT_FALSE(d);
        EXPECT_EQ(error.code, c.code);
        EXPECT_STREQ(error.message, c.message);
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        EXPECT_EQ(error.root, 1);
        EXPECT_STREQ(error.path, c.path);
    }
    // A malformed file is only read: it stays as it was and nothing is written next to it.
    EXPECT_EQ(tmp.read("user/bad.yaml"), "a: 1\nb: [1,\n");
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, "user"));

    // Something that exists but cannot be opened as a file: a local socket.
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::string socket_path = tmp.at("user/socket.yaml");
        // The path field of a local socket address is a small fixed array, so a long temporary
        // folder must stop the test here. The strict comparison leaves room for the terminator
        // that the copy below includes.
        ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
        memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
        // Binding is what creates the entry in the folder. Nothing has to listen on it, because
        // the loader is expected to refuse it for its file type.
        ASSERT_EQ(bind(fd, (const sockaddr*)&address, sizeof(address)), 0);
        NimbraConfigError error;
        Doc d = Load(1, "socket.yaml", &error);
        close(fd);
        EXPECT_FALSE(d);
        EXPECT_EQ(error.code, 2);
        // The code is the same as for a folder, so only the message tells the two apart.
        EXPECT_STREQ(error.message, "configuration path is not a regular file");
    }

    NimbraConfigFile* d = nullptr;
    NimbraConfigError error;
    const char* invalid = "invalid configuration load arguments";
    EXPECT_FALSE(NimbraConfigFile_LoadYamlEx(nullptr, 1, "x.yaml", &d, &error));
    EXPECT_STREQ(error.message, invalid);
    EXPECT_EQ(error.code, 5);
    EXPECT_FALSE(NimbraConfigFile_LoadYamlEx(vfs, 1, nullptr, &d, &error));
    EXPECT_STREQ(error.message, invalid);
    // For lookups inside a document an empty path means the root, but as a file name it is
    // refused.
    EXPECT_FALSE(NimbraConfigFile_LoadYamlEx(vfs, 1, "", &d, &error));
    EXPECT_STREQ(error.message, invalid);
    EXPECT_FALSE(NimbraConfigFile_LoadYamlEx(vfs, 1, "x.yaml", nullptr, &error));
    EXPECT_STREQ(error.message, invalid);
    EXPECT_FALSE(NimbraConfigFile_LoadYamlEx(vfs, 1, "bad.yaml", &d, nullptr));  // no record needed
    EXPECT_EQ(d, nullptr);
}

TEST_F(NimbraConfigFileTest, LoadWithoutRecordLogsEverythingButAMissingFile)
{
    tmp.write("user/bad.yaml", "a: 1\nb: [1,\n");
    NimbraConfigFile* d = nullptr;
    // One capture spans the three failing loads below, so its counts add up: nothing after the
    // missing file, one line after the malformed one.
    VekTestLogCapture cap;
    EXPECT_FALSE(NimbraConfigFile_LoadYaml(vfs, 1, "missing.yaml", &d));
    EXPECT_EQ(cap.count("nimbra.config"), 0u);
    EXPECT_FALSE(NimbraConfigFile_LoadYaml(vfs, 1, "bad.yaml", &d));
    EXPECT_EQ(cap.count("nimbra.config"), 1u);
    // Without a record the details go to the log as path, line, column and message, joined by
    // colons. The empty path further down therefore leaves a line that starts with a bare ":0:0".
    EXPECT_TRUE(cap.contains("nimbra.config: bad.yaml:3:1: did not find expected node content"));
    EXPECT_FALSE(NimbraConfigFile_LoadYaml(vfs, 1, "", &d));
    EXPECT_TRUE(cap.contains("nimbra.config: :0:0: invalid configuration load arguments"));

    tmp.write("user/good.yaml", "a: 1\n");
    ASSERT_TRUE(NimbraConfigFile_LoadYaml(vfs, 1, "good.yaml", &d));
    EXPECT_EQ(NimbraConfigFile_GetInt(d, "a", 0), 1);
    NimbraConfigFile_Destroy(d);
}

// Follows a user setting through its whole life: built in memory, saved, loaded again and laid
// over the shipped file. The result must take scale from the user, theme from the shipped file,
// and keep the origin of both.
TEST_F(NimbraConfigFileTest, SaveAndLoadAgain)
{
    tmp.write("res/config.yaml", "version: 6\nui:\n  scale: 1.0\n  theme: dark\n");
    NimbraConfigError error;
    Doc shipped = Load(3, "config.yaml", &error);
    ASSERT_TRUE(shipped);

    NimbraConfigFile* created = nullptr;
    // The root and path given here decide where the file ends up, since NimbraConfigFile_SaveYaml
    // takes no target of its own.
    ASSERT_TRUE(NimbraConfigFile_CreateMap(1, "config.yaml", &created, &error));
    Doc user(created);
    ASSERT_TRUE(NimbraConfigFile_SetInt(user.get(), "version", 6, &error));
    ASSERT_TRUE(NimbraConfigFile_SetFloat(user.get(), "ui.scale", 1.25, &error));
    // Quotes, a colon and an accented letter in one value: the quotes must be escaped in the file
    // and the rest kept as it is.
    ASSERT_TRUE(NimbraConfigFile_SetString(user.get(), "paths.vek95", "/home/p\xc3\xa9/\"VEK\": yes", &error));
    ASSERT_TRUE(NimbraConfigFile_SaveYaml(vfs, user.get(), &error)) << error.message;
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(tmp.read("user/config.yaml"),
              "version: 6\nui:\n  scale: 1.25\npaths:\n  vek95: \"/home/p\xc3\xa9/\\\"VEK\\\": yes\"\n");
    // Saving must leave no temporary file beside the finished one.
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, "user"));

    Doc again = Load(1, "config.yaml", &error);
    ASSERT_TRUE(again) << error.message;
    NimbraConfigFile* merged = nullptr;
    ASSERT_TRUE(NimbraConfigFile_Overlay(shipped.get(), again.get(), &merged, &error));
    Doc m(merged);
    EXPECT_EQ(NimbraConfigFile_GetFloat(m.get(), "ui.scale", 0), 1.25);
    EXPECT_STREQ(NimbraConfigFile_GetString(m.get(), "ui.theme", nullptr), "dark");
    EXPECT_STREQ(NimbraConfigFile_GetString(m.get(), "paths.vek95", nullptr), "/home/p\xc3\xa9/\"VEK\": yes");
    EXPECT_EQ(NimbraConfigNode_SourceRoot(NimbraConfigFile_GetNode(m.get(), "ui.theme")), 3);
    EXPECT_EQ(NimbraConfigNode_SourceRoot(NimbraConfigFile_GetNode(m.get(), "ui.scale")), 1);
    EXPECT_EQ(NimbraConfigNode_Line(NimbraConfigFile_GetNode(m.get(), "ui.scale")), 3);
}

TEST_F(NimbraConfigFileTest, SaveFailures)
{
    NimbraConfigError error;
    const char* invalid = "invalid configuration save arguments";
    tmp.write("res/config.yaml", "a: 1\n");
    Doc shipped = Load(3, "config.yaml", &error);
    ASSERT_TRUE(shipped);
    // A document loaded from root 3 is refused as a save argument, before anything is written: the
    // file keeps its text.
    EXPECT_FALSE(NimbraConfigFile_SaveYaml(vfs, shipped.get(), &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_STREQ(error.message, invalid);
    EXPECT_EQ(error.root, 3);
    EXPECT_STREQ(error.path, "config.yaml");
    EXPECT_EQ(tmp.read("res/config.yaml"), "a: 1\n");

    tmp.write("user/empty.yaml", "");
    // An empty file loads but has no root, so there is nothing to save; that counts as a bad
    // argument and not as a request for an empty file.
    Doc empty = Load(1, "empty.yaml", &error);
    EXPECT_FALSE(NimbraConfigFile_SaveYaml(vfs, empty.get(), &error));
    EXPECT_STREQ(error.message, invalid);
    EXPECT_FALSE(NimbraConfigFile_SaveYaml(nullptr, shipped.get(), &error));
    EXPECT_STREQ(error.message, invalid);
    EXPECT_FALSE(NimbraConfigFile_SaveYaml(vfs, nullptr, &error));
    EXPECT_EQ(error.root, 3);
    EXPECT_STREQ(error.message, invalid);

    // A failed write: the target is a folder holding a file.
    tmp.write("user/config.yaml/keep.txt", "kept");
    NimbraConfigFile* created = nullptr;
    ASSERT_TRUE(NimbraConfigFile_CreateMap(1, "config.yaml", &created, &error));
    Doc user(created);
    ASSERT_TRUE(NimbraConfigFile_SetInt(user.get(), "version", 6, &error));
    // The document itself is fine and root 1 takes files, so this failure comes from the file
    // system: a folder with something in it stands where the file should go.
    EXPECT_FALSE(NimbraConfigFile_SaveYaml(vfs, user.get(), &error));
    EXPECT_EQ(error.code, 2);
    // The user's sentence, then why: the file where the user finds it and the reason.
    const std::string message = error.message;
    // The message is checked by its start and its end. What lies between them comes from the steps
    // of the write and is left open.
    const std::string head = "Could not save your settings. Try again. (could not save '" + tmp.at("user/config.yaml") + "': ";
    EXPECT_EQ(message.rfind(head, 0), 0u) << message;
    // The tail ": Is a directory)" has 17 characters and carries the system's own text for the
    // error, so the comparison expects that wording from the platform.
    EXPECT_EQ(message.substr(message.size() - 17), ": Is a directory)") << message;
    EXPECT_EQ(error.root, 1);
    EXPECT_STREQ(error.path, "config.yaml");
    EXPECT_EQ(tmp.read("user/config.yaml/keep.txt"), "kept");
    // The cleanup matters as much on this path: a write that fails must take its temporary file
    // with it.
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, "user"));

    // A tree that cannot be written leaves the file on disk as it was.
    tmp.write("user/settings.yaml", "name: pilot\n");
    Doc settings = Load(1, "settings.yaml", &error);
    ASSERT_TRUE(settings);
    // The first letter of pilot becomes a UTF-8 lead byte, and the i after it is no continuation
    // byte, so the emitter has to refuse the tree. The node is changed directly because a setter
    // would not accept such text.
    NimbraConfigFile_GetNode(settings.get(), "name")->value.text[0] = (char)0xc3;
    EXPECT_FALSE(NimbraConfigFile_SaveYaml(vfs, settings.get(), &error));
    EXPECT_EQ(error.code, 7);
    EXPECT_STREQ(error.message, "could not serialize configuration document");
    // The old contents are still complete, so a failure to produce the new text does not cost the
    // user the settings already on disk.
    EXPECT_EQ(tmp.read("user/settings.yaml"), "name: pilot\n");
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, "user"));
}

}  // namespace
