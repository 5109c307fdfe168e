/*
 * Checks a sprite atlas record that two loaders fill from a small YAML document, one opening a
 * file path and the other reading through a virtual file system. A case writes a document into the
 * temporary folder, loads it into the fixture's record, compares fields or log text, and frees the
 * record before loading into it again. The path loader puts up with odd frame values, while the
 * VFS loader refuses the whole document. The last two cases go the other way: they save a record,
 * compare the bytes on disk, and check that a failed save leaves the old content in place.
 */
#include "assets/sprite_atlas.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"
#include "support/time_limit.h"
#include "support/test_hooks.h"

namespace {

// GoogleTest builds a new fixture for every case, so atlas starts zeroed and no document carries
// over from one case to the next.
class SpriteAtlas : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Root 0 has to be the folder's data directory: doc() writes data/a.yaml, and load_vfs()
        // asks root 0 for plain a.yaml.
        vfs = VekVfs_CreateRoots(dir);
        // A fatal failure in SetUp makes GoogleTest skip the case body, so load_vfs() is not
        // reached with a null vfs.
        ASSERT_NE(vfs, nullptr);
    }
    void TearDown() override
    {
        // Runs even when a case stopped at a failed ASSERT, which releases a record left loaded.
        // Many cases have already freed it by then, so freeing an emptied record must be harmless.
        NimbraSpriteAtlas_Free(&atlas);
        NimbraVfs_Destroy(vfs);
    }
    // Writes the document to root 0 as "a.yaml".
    void doc(const std::string& text) { dir.write("data/a.yaml", text); }
    int load_path() { return NimbraSpriteAtlas_Load(&atlas, dir.at("data/a.yaml").c_str()); }
    bool load_vfs() { return NimbraSpriteAtlas_LoadVfs(&atlas, vfs, 0, "a.yaml"); }

    VekTempDir dir;
    NimbraVfs* vfs = nullptr;
    NimbraSpriteAtlas atlas = {};
};

// The first frame gives all the optional keys and the second gives none, so one load shows both
// the read values and the defaults. The keys `other` and `ignored` are unknown ones that both
// loaders must skip.
const char* const kDocument = "atlas:\n"
                              "  w: 64\n"
                              "  h: 32\n"
                              "  classic_w: 320\n"
                              "  classic_h: 200\n"
                              "  other: 5\n"
                              "frames:\n"
                              "  - { x: 0, y: 0, w: 16, h: 16, origin_x: -3, origin_y: 4, id: 7, page: 2, classic_w: 8, classic_h: 9 }\n"
                              "  - { x: 16, y: 8, w: 48, h: 24 }\n"
                              "ignored: [1, 2]\n";

TEST_F(SpriteAtlas, BothLoadersReadOneDocumentAlike)
{
    doc(kDocument);
    // Pass 0 uses the path loader and pass 1 the VFS loader, with the same expectations. The free
    // at the end of a pass is what makes the second load allowed.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(pass == 0 ? load_path() == 1 : load_vfs()) << "pass " << pass;
        EXPECT_EQ(atlas.frame_count, 2);
        // The highest page number plus one, not the number of pages in use: the frames sit on
        // pages 2 and 0, which gives 3.
        EXPECT_EQ(atlas.page_count, 3);
        EXPECT_EQ(atlas.atlas_width, 64);
        EXPECT_EQ(atlas.atlas_height, 32);
        EXPECT_EQ(atlas.classic_width, 320);
        EXPECT_EQ(atlas.classic_height, 200);
        // Four floats per frame in the order x, y, w, h, so frame 1 begins at index 4. Small whole
        // numbers are exact in a float, so plain equality is enough.
        const float rects[8] = {0, 0, 16, 16, 16, 8, 48, 24};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(atlas.rects[i], rects[i]);
        EXPECT_EQ(atlas.origin_x[0], -3);
        EXPECT_EQ(atlas.origin_y[0], 4);
        ASSERT_NE(atlas.ids, nullptr);
        EXPECT_EQ(atlas.ids[0], 7);
        // The second frame names no id and gets -1. Its page and classic width fall back to 0 in
        // the same way.
        EXPECT_EQ(atlas.ids[1], -1);
        ASSERT_NE(atlas.pages, nullptr);
        EXPECT_EQ(atlas.pages[0], 2);
        EXPECT_EQ(atlas.pages[1], 0);
        ASSERT_NE(atlas.classic_w, nullptr);
        EXPECT_EQ(atlas.classic_w[0], 8);
        EXPECT_EQ(atlas.classic_h[0], 9);
        EXPECT_EQ(atlas.classic_w[1], 0);
        EXPECT_EQ(NimbraSpriteAtlas_FindById(&atlas, 7), 0);
        EXPECT_EQ(NimbraSpriteAtlas_FindById(&atlas, 8), -1);
        // Frame 1 stores -1 because it has no id, yet a search for -1 must not find it: -1 means
        // "no id" and is not an id itself.
        EXPECT_EQ(NimbraSpriteAtlas_FindById(&atlas, -1), -1);
        NimbraSpriteAtlas_Free(&atlas);
        // Freeing also resets the record, so stale pointers or counts cannot be mistaken for a
        // loaded atlas.
        EXPECT_EQ(atlas.rects, nullptr);
        EXPECT_EQ(atlas.frame_count, 0);
    }
}

TEST_F(SpriteAtlas, PathLoaderIsLenientAndVfsLoaderStrict)
{
    // Frame 0 mixes fractional sizes with an origin that has a unit suffix, and frame 1 puts the
    // suffix on x. The two frames show that the path loader treats rectangle and origin fields
    // differently.
    doc("atlas: { w: 64, h: 64 }\nframes:\n  - { x: 0.5, y: 1, w: 31.5, h: 32, origin_x: 12px }\n  - { x: 12px, y: 0, w: 4, h: 4 }\n");
    ASSERT_EQ(load_path(), 1);
    EXPECT_FLOAT_EQ(atlas.rects[0], 0.5f);
    EXPECT_FLOAT_EQ(atlas.rects[2], 31.5f);
    // An origin keeps the number in front of the suffix, so 12px reads as 12.
    EXPECT_EQ(atlas.origin_x[0], 12);
    // Index 4 is the x of frame 1. A rectangle field with a suffix becomes 0 here, not 12, and the
    // load still succeeds.
    EXPECT_EQ(atlas.rects[4], 0.0f);
    // A load zeroes the record first: its owner frees it before loading again.
    NimbraSpriteAtlas_Free(&atlas);
    VekTestLogCapture log;
    EXPECT_FALSE(load_vfs());
    // The same text fails as a whole in the VFS loader, and the message names the frame by its
    // index, counted from 0.
    EXPECT_TRUE(log.contains("nimbra.scene: [atlas] a.yaml: invalid frame 0"));
    // A refused load must leave an empty record, with no frames from a partly read document.
    EXPECT_EQ(atlas.rects, nullptr);
    EXPECT_EQ(atlas.frame_count, 0);
}

TEST_F(SpriteAtlas, VfsFramesMustLieInsideTheAtlas)
{
    // One frame placed in a 64 by 32 atlas, and whether the VFS loader should accept it.
    struct Case {
        const char* frame;
        bool valid;
    };
    // The rows come in pairs around a limit. A frame may touch the far edge but not cross it: 48 +
    // 16 = 64 fits and 49 + 16 = 65 does not, and likewise 24 + 8 = 32 against 25 + 8 = 33. A
    // negative position, a zero or missing size, a page outside 0 to 32767, a width one past the
    // 32-bit signed maximum and a frame that is not a mapping are all refused.
    const Case cases[] = {
        {"{ x: 48, y: 0, w: 16, h: 8 }", true},   {"{ x: 49, y: 0, w: 16, h: 8 }", false},
        {"{ x: 0, y: 24, w: 8, h: 8 }", true},    {"{ x: 0, y: 25, w: 8, h: 8 }", false},
        {"{ x: -1, y: 0, w: 8, h: 8 }", false},   {"{ x: 0, y: 0, w: 0, h: 8 }", false},
        {"{ x: 0, y: 0, w: 8 }", false},          {"{ x: 0, y: 0, w: 8, h: 8, page: 32767 }", true},
        {"{ x: 0, y: 0, w: 8, h: 8, page: 32768 }", false},
        {"{ x: 0, y: 0, w: 8, h: 8, page: -1 }", false},
        {"{ x: 0, y: 0, w: 2147483648, h: 8 }", false},
        {"[ 1, 2 ]", false},
    };
    for (const Case& c : cases) {
        doc(std::string("atlas: { w: 64, h: 32 }\nframes:\n  - ") + c.frame + "\n");
        // Created inside the loop, so a row is judged by the messages of its own load.
        VekTestLogCapture log;
        EXPECT_EQ(load_vfs(), c.valid) << c.frame;
        if (!c.valid) { EXPECT_TRUE(log.contains("[atlas] a.yaml: invalid frame 0")) << c.frame; }
        NimbraSpriteAtlas_Free(&atlas);
    }
    // Faults of the document as a whole: a zero width, an empty frame list, a fractional width, no
    // atlas mapping, and a sequence at the top. They share one message, which carries no frame
    // number.
    const char* const bad_documents[] = {
        "atlas: { w: 0, h: 32 }\nframes: [ { x: 0, y: 0, w: 1, h: 1 } ]\n",
        "atlas: { w: 64, h: 32 }\nframes: []\n",
        "atlas: { w: 64.5, h: 32 }\nframes: [ { x: 0, y: 0, w: 1, h: 1 } ]\n",
        "frames: [ { x: 0, y: 0, w: 1, h: 1 } ]\n",
        "- 1\n",
    };
    for (const char* text : bad_documents) {
        doc(text);
        VekTestLogCapture log;
        EXPECT_FALSE(load_vfs()) << text;
        EXPECT_TRUE(log.contains("nimbra.scene: [atlas] a.yaml: invalid atlas document")) << text;
    }
    VekTestLogCapture log;
    EXPECT_FALSE(NimbraSpriteAtlas_LoadVfs(&atlas, vfs, 0, "missing.yaml"));
    EXPECT_TRUE(log.contains("nimbra.scene: [atlas] missing.yaml:0: "));
    // An empty name is refused as well.
    EXPECT_FALSE(NimbraSpriteAtlas_LoadVfs(&atlas, vfs, 0, ""));
}

TEST_F(SpriteAtlas, OptionalTablesAreDroppedWhenNoFrameNeedsThem)
{
    // The flags say which optional tables should still be allocated after the load; page_count is
    // checked beside them because it must stay right when the page table is gone.
    struct Case {
        const char* frames;
        bool ids, pages, classic;
        int32_t page_count;
    };
    // Spelling out a default is the same as leaving it out: id -1 and page 0 keep no table. An id
    // of 0 is a real id and does keep one. A classic height alone is not enough to keep the
    // classic tables, but a classic width is.
    const Case cases[] = {
        {"[ { x: 0, y: 0, w: 1, h: 1 } ]", false, false, false, 1},
        {"[ { x: 0, y: 0, w: 1, h: 1, id: -1, page: 0, classic_h: 5 } ]", false, false, false, 1},
        {"[ { x: 0, y: 0, w: 1, h: 1, id: 0 }, { x: 0, y: 0, w: 1, h: 1, page: 2 } ]", true, true, false, 3},
        {"[ { x: 0, y: 0, w: 1, h: 1, classic_w: 1 } ]", false, false, true, 1},
    };
    for (const Case& c : cases) {
        doc(std::string("atlas: { w: 8, h: 8 }\nframes: ") + c.frames + "\n");
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(pass == 0 ? load_path() == 1 : load_vfs()) << c.frames;
            EXPECT_EQ(atlas.ids != nullptr, c.ids) << c.frames;
            EXPECT_EQ(atlas.pages != nullptr, c.pages) << c.frames;
            EXPECT_EQ(atlas.classic_w != nullptr, c.classic) << c.frames;
            // The two classic tables are kept or dropped together, so testing one pointer tells
            // about both.
            EXPECT_EQ(atlas.classic_h != nullptr, c.classic) << c.frames;
            EXPECT_EQ(atlas.page_count, c.page_count) << c.frames;
            // With the id table dropped, a lookup must answer "not found" instead of reading
            // through the null pointer.
            if (!c.ids) { EXPECT_EQ(NimbraSpriteAtlas_FindById(&atlas, 0), -1); }
            NimbraSpriteAtlas_Free(&atlas);
        }
    }
}

TEST_F(SpriteAtlas, PathLoaderMessages)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"atlas: { w: 8\n", "[atlas] %s: parse error at line 2 col 1: "},
        {"- 1\n", "[atlas] %s: top-level node is not a mapping"},
        {"", "[atlas] %s: top-level node is not a mapping"},
        {"atlas: { w: 8, h: 8 }\nframes: []\n", "[atlas] %s: no `frames:` sequence found"},
        {"atlas: { w: 8, h: 8 }\nframes: { x: 1 }\n", "[atlas] %s: no `frames:` sequence found"},
    };
    const std::string path = dir.at("data/a.yaml");
    for (const Case& c : cases) {
        doc(c.text);
        VekTestLogCapture log;
        EXPECT_EQ(load_path(), 0) << c.text;
        std::string expected = c.message;
        // The path is only known at run time, so it is put in place of the marker here. A new row
        // must contain %s, or find() returns npos and replace() throws.
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_TRUE(log.contains(expected)) << c.text;
        EXPECT_EQ(atlas.rects, nullptr);
    }
    VekTestLogCapture log;
    EXPECT_EQ(NimbraSpriteAtlas_Load(&atlas, dir.at("nothing.yaml").c_str()), 0);
    EXPECT_TRUE(log.contains("[atlas] cannot open " + dir.at("nothing.yaml")));
    // A null record is refused with 0, even though the path is a usable one.
    EXPECT_EQ(NimbraSpriteAtlas_Load(nullptr, path.c_str()), 0);
    // A FIFO is no document: refused at once, never waited on.
    ASSERT_EQ(mkfifo(dir.at("pipe.yaml").c_str(), 0600), 0);
    // An ordinary open of a FIFO for reading waits until a writer appears, and none ever does
    // here. The limit turns such a hang into a failure.
    VekTestTimeLimit limit(10, "loading a sprite atlas that is a FIFO");
    EXPECT_EQ(NimbraSpriteAtlas_Load(&atlas, dir.at("pipe.yaml").c_str()), 0);
    EXPECT_TRUE(log.contains("[atlas] cannot open " + dir.at("pipe.yaml")));
}

TEST_F(SpriteAtlas, SaveWritesTheDocumentAndItLoadsBack)
{
    doc("atlas: { w: 64, h: 32, classic_w: 320, classic_h: 200 }\n"
        "frames:\n"
        "  - { x: 10.5, y: -3, w: 16.49, h: 16, origin_x: -2, origin_y: 5, id: 4, page: 1, classic_w: 8, classic_h: 9 }\n"
        "  - { x: 1, y: 2, w: 3, h: 4 }\n");
    ASSERT_EQ(load_path(), 1);
    // Starts non-empty, so the check for an empty string below proves that a successful save
    // clears the buffer.
    char error[256] = "x";
    ASSERT_EQ(NimbraSpriteAtlas_Save(&atlas, dir.at("out.yaml").c_str(), error, sizeof(error)), 1);
    EXPECT_STREQ(error, "");
    // Rectangles are written as whole numbers: 10.5 becomes 11, 16.49 becomes 16, and x or y below
    // zero is raised to 0, as with -3. Origins keep their sign. Once an optional table exists, the
    // second frame's line spells out its defaults too.
    EXPECT_EQ(dir.read("out.yaml"),
              "atlas:\n"
              "  w: 64\n"
              "  h: 32\n"
              "  classic_w: 320\n"
              "  classic_h: 200\n"
              "frames:\n"
              "  - { id: 4, page: 1, x: 11, y: 0, w: 16, h: 16, origin_x: -2, origin_y: 5, classic_w: 8, classic_h: 9 }\n"
              "  - { id: -1, page: 0, x: 1, y: 2, w: 3, h: 4, origin_x: 0, origin_y: 0, classic_w: 0, classic_h: 0 }\n");
    // The save goes through a temporary beside the target, which must be gone after success.
    EXPECT_FALSE(dir.exists("out.yaml.tmp"));
    // A second record, so that atlas stays loaded. TearDown does not know about it, hence its own
    // free below.
    NimbraSpriteAtlas back = {};
    ASSERT_EQ(NimbraSpriteAtlas_Load(&back, dir.at("out.yaml").c_str()), 1);
    EXPECT_EQ(back.frame_count, 2);
    EXPECT_EQ(back.ids[0], 4);
    // Reads back the rounded 11, so the original 10.5 is lost by a save.
    EXPECT_EQ(back.rects[0], 11.0f);
    NimbraSpriteAtlas_Free(&back);

    // Without optional tables the lines are shorter.
    NimbraSpriteAtlas_Free(&atlas);
    doc("atlas: { w: 8, h: 8 }\nframes: [ { x: 1, y: 1, w: 2, h: 2 } ]\n");
    ASSERT_EQ(load_path(), 1);
    ASSERT_EQ(NimbraSpriteAtlas_Save(&atlas, dir.at("out.yaml").c_str(), error, sizeof(error)), 1);
    // The classic sizes of the atlas itself are left out as well when the document gave none.
    EXPECT_EQ(dir.read("out.yaml"), "atlas:\n  w: 8\n  h: 8\nframes:\n  - { x: 1, y: 1, w: 2, h: 2, origin_x: 0, origin_y: 0 }\n");
}

TEST_F(SpriteAtlas, FailedSavesKeepTheOldDocument)
{
    dir.write("old.yaml", "old\n");
    // Roomy, because the rename message below holds the target's path twice.
    char error[2048];
    // No frames: such a document would never load again.
    NimbraSpriteAtlas empty = {};
    empty.atlas_width = 8;
    EXPECT_EQ(NimbraSpriteAtlas_Save(&empty, dir.at("old.yaml").c_str(), error, sizeof(error)), 0);
    // The width is set, so the missing frames are what stops this save.
    EXPECT_STREQ(error, "atlas has no frames");
    EXPECT_EQ(dir.read("old.yaml"), "old\n");

    doc("atlas: { w: 8, h: 8 }\nframes: [ { x: 1, y: 1, w: 2, h: 2 } ]\n");
    ASSERT_EQ(load_path(), 1);
    EXPECT_EQ(NimbraSpriteAtlas_Save(&atlas, nullptr, error, sizeof(error)), 0);
    EXPECT_STREQ(error, "invalid args");
    // Pads the name so that the whole path is exactly 1096 characters: a folder path of 20 gives
    // 20 + 1 + 1075. The folder path must be shorter than 1095, or the unsigned subtraction wraps.
    const std::string long_path = dir.path() + "/" + std::string(1096 - dir.path().size() - 1, 'a');
    ASSERT_EQ(long_path.size(), 1096u);
    EXPECT_EQ(NimbraSpriteAtlas_Save(&atlas, long_path.c_str(), error, sizeof(error)), 0);
    EXPECT_STREQ(error, "path too long");

    // The rename fails onto a folder that holds a file: the folder stays and no
    // temporary is left.
    dir.write("taken/keep.txt", "keep");
    EXPECT_EQ(NimbraSpriteAtlas_Save(&atlas, dir.at("taken").c_str(), error, sizeof(error)), 0);
    // rfind with position 0 is a "starts with" test. The reason after the last colon is left
    // unchecked.
    EXPECT_EQ(std::string(error).rfind("rename " + dir.at("taken") + ".tmp -> " + dir.at("taken") + ": ", 0), 0u)
        << error;
    EXPECT_EQ(dir.read("taken/keep.txt"), "keep");
    EXPECT_FALSE(dir.exists("taken.tmp"));
    // A temporary that cannot be created.
    EXPECT_EQ(NimbraSpriteAtlas_Save(&atlas, dir.at("no/such/folder.yaml").c_str(), error, sizeof(error)), 0);
    // The parent folder does not exist, so the save already fails when it opens the temporary,
    // before any rename.
    EXPECT_EQ(std::string(error).rfind("open " + dir.at("no/such/folder.yaml") + ".tmp: ", 0), 0u) << error;
    // Saving over an existing document replaces it.
    ASSERT_EQ(NimbraSpriteAtlas_Save(&atlas, dir.at("old.yaml").c_str(), nullptr, 0), 1);
    // This save passed a null error buffer of size 0, so a caller may leave out the message.
    EXPECT_EQ(dir.read("old.yaml").rfind("atlas:\n", 0), 0u);
}

} // namespace
