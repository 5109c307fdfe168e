/*
 * Exercises the YAML loader and writer of the world ambient library against a throwaway virtual
 * file system. The loading tests start from a library full of known numbers, load a small document
 * over it and compare the result with the same library patched by hand, so a stray write shows up
 * as well as a missing one. The writing tests emit a library to text, then parse that text or load
 * it back. Throughout, bit n of `present` belongs to entry n: entry 0 is the default and battle id
 * i lives in entry i + 1.
 */
#include "remaster/flight/vek_world_ambient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/vek_app_config.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

// A library whose every entry holds a distinct recognisable ambient, none present.
VekWorldAmbientLibrary base_library()
{
    // The memset clears any padding along with the fields, which matters because the failure test
    // compares whole libraries byte by byte.
    VekWorldAmbientLibrary lib;
    std::memset(&lib, 0, sizeof(lib));
    // Neighbouring entries differ by 0.01 in the same slot and neighbouring channels by 0.001.
    // Entry 4, vector 6, channel 0 holds 0.05 + 0.024 = 0.074, for example. No slot is zero, so
    // one that the loader cleared by mistake is noticed.
    for (int e = 0; e < VEK_WORLD_AMBIENT_ENTRIES; ++e)
        for (int k = 0; k < 7; ++k)
            for (int c = 0; c < 4; ++c) lib.entries[e].vectors[k][c] = 0.01f * (float)(e + 1) + 0.001f * (float)(k * 4 + c);
    lib.present = 0;
    return lib;
}

// Gives each test its own temporary directory and a file system rooted in it, so files written by
// one test are not seen by another.
class WorldAmbientFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
    }
    // Runs before the members are destroyed, so the file system goes away while its directory
    // object still exists.
    void TearDown() override { NimbraVfs_Destroy(vfs); }
    // Writes the file and loads it over `lib`.
    bool load(const std::string& yaml, VekWorldAmbientLibrary* lib)
    {
        // The cases of a test call this repeatedly on one file system, so every load has to see
        // the text just written and not an earlier one.
        tmp.write("res/flight/world_ambient.yaml", yaml);
        return VekWorldAmbient_LoadYaml(vfs, 3, VEK_WORLD_AMBIENT_PATH, lib);
    }
    VekTempDir tmp;
    NimbraVfs* vfs = nullptr;
};

TEST_F(WorldAmbientFile, MapsChangeTheirEntryAndPresence)
{
    const VekWorldAmbientLibrary base = base_library();
    // One colour expected to differ from the base: `entry` is the library index, not the battle
    // id, and `key` selects the vector.
    struct Change {
        int entry, key;
        float rgb[3];
    };
    // An item with a valid id sets its presence bit even if all its colours are rejected: battle 5
    // gives 1u << 6 with no changes. A colour is taken whole or not at all, so [1, 1e39, 1] leaves
    // its first channel alone too, while 3.4e38 still fits a float. Id -1 matters because adding 1
    // would land on the default entry. Battle 31 needs bit 32, hence the 64-bit shift.
    const struct {
        const char* name;
        const char* yaml;
        uint64_t present;
        std::vector<Change> changes;
    } cases[] = {
        {"id 40 is no battle", "battles:\n  - id: 40\n    sun_color: [1, 0.9, 0.8]\n", 0, {}},
        {"id -1 is no battle", "battles:\n  - id: -1\n    sun_color: [1, 0.9, 0.8]\n", 0, {}},
        {"id 32 is past the battles", "battles:\n  - id: 32\n    pos_x: [1, 1, 1]\n", 0, {}},
        {"id as text", "battles:\n  - id: '3'\n    pos_x: [1, 1, 1]\n", 0, {}},
        {"id as float", "battles:\n  - id: 3.0\n    pos_x: [1, 1, 1]\n", 0, {}},
        {"no id", "battles:\n  - pos_x: [1, 1, 1]\n", 0, {}},
        {"only the sun of battle 3", "battles:\n  - id: 3\n    sun_color: [1, 0.9, 0.8]\n", 1u << 4,
         {{4, VEK_AMBIENT_SUN, {1.0f, 0.9f, 0.8f}}}},
        {"battle 0 and battle 31", "battles:\n  - id: 0\n    neg_z: [0.5, 0.25, 0]\n  - id: 31\n    pos_y: [2, 3, 4]\n",
         (1ull << 1) | (1ull << 32),
         {{1, VEK_AMBIENT_NEG_Z, {0.5f, 0.25f, 0.0f}}, {32, VEK_AMBIENT_POS_Y, {2.0f, 3.0f, 4.0f}}}},
        {"default", "battles:\n  - id: default\n    pos_x: [0.1, 0.2, 0.3]\n    neg_x: [1, 2, 3]\n", 1,
         {{0, VEK_AMBIENT_POS_X, {0.1f, 0.2f, 0.3f}}, {0, VEK_AMBIENT_NEG_X, {1.0f, 2.0f, 3.0f}}}},
        {"a four-number colour is ignored", "battles:\n  - id: 5\n    pos_z: [1, 1, 1, 1]\n", 1u << 6, {}},
        {"two numbers, text and a map are ignored",
         "battles:\n  - id: 5\n    pos_z: [1, 1]\n    neg_y: [1, x, 1]\n    pos_x: {r: 1}\n    neg_x: 0.5\n",
         1u << 6, {}},
        {"infinity is text, not a number", "battles:\n  - id: 5\n    pos_z: [.inf, 1, 1]\n", 1u << 6, {}},
        {"a number past the float range", "battles:\n  - id: 5\n    pos_z: [1, 1e39, 1]\n    neg_z: [3.4e38, 0, 1]\n",
         1u << 6, {{6, VEK_AMBIENT_NEG_Z, {3.4e38f, 0, 1}}}},
        {"later maps of an id keep what they do not give",
         "battles:\n  - id: 2\n    pos_x: [1, 1, 1]\n    neg_x: [2, 2, 2]\n  - id: 2\n    neg_x: [3, 3, 3]\n", 1u << 3,
         {{3, VEK_AMBIENT_POS_X, {1, 1, 1}}, {3, VEK_AMBIENT_NEG_X, {3, 3, 3}}}},
        {"items that are not maps", "battles:\n  - 4\n  - [id, 4]\n  - id: 4\n    neg_y: [7, 8, 9]\n", 1u << 5,
         {{5, VEK_AMBIENT_NEG_Y, {7, 8, 9}}}},
        {"no battles", "other: 1\n", 0, {}},
        {"battles not a sequence", "battles:\n  id: 3\n  pos_x: [1, 1, 1]\n", 0, {}},
    };
    for (const auto& c : cases) {
        VekWorldAmbientLibrary lib = base;
        // Loading succeeds even when no item was usable; a mapping at the root is enough.
        ASSERT_TRUE(load(c.yaml, &lib)) << c.name;
        EXPECT_EQ(lib.present, c.present) << c.name;
        VekWorldAmbientLibrary expected = base;
        expected.present = c.present;
        for (const Change& ch : c.changes)
            for (int i = 0; i < 3; ++i) expected.entries[ch.entry].vectors[ch.key][i] = ch.rgb[i];
        // Compares all four channels of every entry. The changes patch only three, so this also
        // checks that a load never touches the fourth.
        for (int e = 0; e < VEK_WORLD_AMBIENT_ENTRIES; ++e)
            for (int k = 0; k < 7; ++k)
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(lib.entries[e].vectors[k][i], expected.entries[e].vectors[k][i])
                        << c.name << " entry " << e << " key " << k << " channel " << i;
    }
}

TEST_F(WorldAmbientFile, FailuresLeaveTheLibraryAlone)
{
    const VekWorldAmbientLibrary base = base_library();
    const struct {
        const char* name;
        const char* yaml;  // null: no file
        bool logged;
    } cases[] = {
        {"missing file", nullptr, false},
        {"syntax error", "battles: [\n  - id: 3\n", false},
        {"root is a sequence", "- id: 3\n  sun_color: [1, 1, 1]\n", true},
        {"root is a number", "3\n", true},
        {"empty file", "", true},
    };
    for (const auto& c : cases) {
        // Writing first guarantees that there is a file to remove, whichever case ran before.
        tmp.write("res/flight/world_ambient.yaml", "");
        if (!c.yaml) std::remove(tmp.at("res/flight/world_ambient.yaml").c_str());
        VekWorldAmbientLibrary lib = base;
        // A new capture for each case keeps messages from earlier cases out of the count.
        VekTestLogCapture log;
        // The missing file case must bypass `load`, which would create the file again.
        const bool ok = c.yaml ? load(c.yaml, &lib) : VekWorldAmbient_LoadYaml(vfs, 3, VEK_WORLD_AMBIENT_PATH, &lib);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(std::memcmp(&lib, &base, sizeof(lib)), 0) << c.name;
        // The message is expected only when the text parses but its root is something other than a
        // mapping, which includes an empty file. A missing file or a syntax error fails without
        // this message.
        EXPECT_EQ(log.count("vek.assets: flight/world_ambient.yaml: world ambient root is not a mapping"),
                  c.logged ? 1u : 0u)
            << c.name;
    }
}

// --- Writing --------------------------------------------------------------------------------

std::string emit(const VekWorldAmbientLibrary& lib)
{
    // A failed emit returns 0 and so becomes an empty string. On success the terminating zero is
    // left out, since n does not count it.
    std::vector<char> text(65536);
    const size_t n = VekWorldAmbient_EmitYaml(&lib, text.data(), text.size());
    return std::string(text.data(), n);
}

TEST_F(WorldAmbientFile, DefaultOnlyEmitsOneDefaultMap)
{
    VekWorldAmbientLibrary lib = base_library();
    lib.present = 1;
    const std::string text = emit(lib);
    NimbraConfigFile* doc = nullptr;
    NimbraConfigError error;
    ASSERT_TRUE(NimbraConfigFile_ParseYaml(3, "emitted", text.data(), text.size(), &doc, &error)) << text;
    const NimbraConfigNode* battles = NimbraConfigFile_GetNode(doc, "battles");
    ASSERT_EQ(NimbraConfigNode_Type(battles), NIMBRA_CONFIG_SEQUENCE);
    ASSERT_EQ(NimbraConfigNode_SequenceCount(battles), 1u);
    const NimbraConfigNode* map = NimbraConfigNode_SequenceGet(battles, 0);
    // Eight keys are the id, six directions and the sun. The loop below also fixes their order in
    // the text.
    ASSERT_EQ(NimbraConfigNode_MapCount(map), 8u);
    const char* keys[8] = {"id", "pos_x", "neg_x", "pos_y", "neg_y", "pos_z", "neg_z", "sun_color"};
    for (uint64_t i = 0; i < 8; ++i) EXPECT_STREQ(NimbraConfigNode_MapKeyAt(map, i), keys[i]);
    EXPECT_STREQ(NimbraConfigNode_String(NimbraConfigNode_MapGet(map, "id"), ""), "default");
    const NimbraConfigNode* sun = NimbraConfigNode_MapGet(map, "sun_color");
    ASSERT_EQ(NimbraConfigNode_SequenceCount(sun), 3u);
    // The parser returns a double, so it is cast back to float for an exact comparison. The
    // fallback of -1 cannot match the stored value of about 0.036, so a missing number fails.
    EXPECT_EQ((float)NimbraConfigNode_Float(NimbraConfigNode_SequenceGet(sun, 2), -1), lib.entries[0].vectors[6][2]);
    NimbraConfigFile_Destroy(doc);

    // Nothing present: an empty sequence.
    lib.present = 0;
    const std::string empty = emit(lib);
    ASSERT_TRUE(NimbraConfigFile_ParseYaml(3, "emitted", empty.data(), empty.size(), &doc, &error)) << empty;
    EXPECT_EQ(NimbraConfigNode_SequenceCount(NimbraConfigFile_GetNode(doc, "battles")), 0u);
    NimbraConfigFile_Destroy(doc);
}

TEST_F(WorldAmbientFile, EmittedLibraryLoadsBackExactly)
{
    VekWorldAmbientLibrary lib = base_library();
    // Values without a short decimal form and a battle id at each end.
    lib.entries[1].vectors[0][0] = 1.0f / 3.0f;
    lib.entries[1].vectors[6][2] = 0.1f;
    lib.entries[32].vectors[3][1] = 1e-7f;
    lib.entries[32].vectors[5][0] = 12345.678f;
    // Selects the default and battles 0, 16 and 31, covering both ends of the range and one in the
    // middle.
    lib.present = (1ull << 0) | (1ull << 1) | (1ull << 17) | (1ull << 32);
    const std::string text = emit(lib);
    ASSERT_FALSE(text.empty());
    // Floats are written in their shortest form.
    EXPECT_EQ(text.find("0.100000001"), std::string::npos) << text;
    // Eight digits are enough to get the float nearest 1/3 back, so the nine-digit form must not
    // appear.
    EXPECT_NE(text.find("0.33333334"), std::string::npos) << text;
    EXPECT_EQ(text.find("0.333333343"), std::string::npos) << text;

    tmp.write("res/flight/world_ambient.yaml", text);
    VekWorldAmbientLibrary back;
    // Starting from zero lets the loop below prove that entries without a presence bit were not
    // written to the file, although they hold non-zero numbers in `lib`.
    std::memset(&back, 0, sizeof(back));
    ASSERT_TRUE(VekWorldAmbient_LoadYaml(vfs, 3, VEK_WORLD_AMBIENT_PATH, &back));
    EXPECT_EQ(back.present, lib.present);
    for (int e = 0; e < VEK_WORLD_AMBIENT_ENTRIES; ++e) {
        const bool present = lib.present & (1ull << e);
        // Stops at three channels because the writer emits only three; the fourth stays 0 in
        // `back` but not in `lib`.
        for (int k = 0; k < 7; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(back.entries[e].vectors[k][c], present ? lib.entries[e].vectors[k][c] : 0.0f)
                    << e << " " << k << " " << c;
    }
}

TEST_F(WorldAmbientFile, EmitLengthExcludesTheTerminatingZero)
{
    VekWorldAmbientLibrary lib = base_library();
    // Bit 9 is entry 9, so the text has to name battle id 8.
    lib.present = 1u << 9;
    // The filler makes the check of text[n] meaningful: a zero there can only have come from the
    // writer.
    std::vector<char> text(8192, 'x');
    const size_t n = VekWorldAmbient_EmitYaml(&lib, text.data(), text.size());
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::strlen(text.data()), n);
    EXPECT_EQ(text[n], '\0');
    EXPECT_NE(std::string(text.data()).find("id: 8"), std::string::npos) << text.data();

    // The text and its 0 must fit: one byte short fails and writes nothing.
    std::vector<char> exact(n + 1, 'x'), short_by_one(n, 'x');
    EXPECT_EQ(VekWorldAmbient_EmitYaml(&lib, exact.data(), exact.size()), n);
    EXPECT_EQ(std::string(exact.data()), std::string(text.data()));
    EXPECT_EQ(VekWorldAmbient_EmitYaml(&lib, short_by_one.data(), short_by_one.size()), 0u);
    EXPECT_EQ(short_by_one[0], 'x');
    EXPECT_EQ(VekWorldAmbient_EmitYaml(&lib, exact.data(), 0), 0u);
    EXPECT_EQ(VekWorldAmbient_EmitYaml(nullptr, exact.data(), exact.size()), 0u);
}

TEST_F(WorldAmbientFile, NonFiniteColoursCannotBeWritten)
{
    VekWorldAmbientLibrary lib = base_library();
    lib.present = 1;
    // The bad value sits in an entry marked present, so the writer has to meet it. One such
    // channel makes the whole call return 0 instead of dropping just that colour.
    lib.entries[0].vectors[2][1] = std::numeric_limits<float>::infinity();
    std::vector<char> text(8192, 'x');
    EXPECT_EQ(VekWorldAmbient_EmitYaml(&lib, text.data(), text.size()), 0u);
}

} // namespace
