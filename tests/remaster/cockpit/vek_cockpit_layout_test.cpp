/*
 * Feeds small YAML documents to the cockpit layout loader and checks the record it fills, both
 * field by field and through the lookup functions. The fixture writes the text into a temporary
 * folder, opens that folder as virtual file roots and loads the file into one shared record. That
 * record has to be freed before the next load and before the file system is destroyed. Accepted
 * documents show defaults, replacement and scaling, and refused ones must leave the record all
 * zero. Warnings are read back from a captured log.
 */
#include "remaster/cockpit/vek_cockpit_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

// A layout without cels is refused, so tests about other keys append this one-cel list to get a
// document that loads.
const char* const kCels = "cels:\n  - {size: {w: 10, h: 12}, atlas: {x: 1, y: 2, w: 3, h: 4}}\n";

// One record is reused for the loads of a test, so a case can also show that nothing of the
// previous document survives.
class CockpitLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The roots are made over the temporary folder, which is why load() writes under "res/"
        // but asks for the path without that prefix.
        vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
    }
    void TearDown() override
    {
        // The record is released while the file system it was loaded from still exists.
        VekCockpitLayout_Free(&layout);
        NimbraVfs_Destroy(vfs);
    }
    // Loads over whatever the record held (a loaded record is freed first, as callers do).
    bool load(const std::string& yaml)
    {
        VekCockpitLayout_Free(&layout);
        tmp.write("res/cockpit/layout.yaml", yaml);
        return VekCockpitLayout_Load(&layout, vfs, 3, "cockpit/layout.yaml");
    }
    // Compares raw bytes, so counts, pointers and padding must all be zero. The reference value is
    // filled with memset because initialising it would not guarantee the padding bytes.
    bool all_zero() const
    {
        VekCockpitLayout zero;
        std::memset(&zero, 0, sizeof(zero));
        return std::memcmp(&zero, &layout, sizeof(zero)) == 0;
    }
    VekTempDir tmp;
    NimbraVfs* vfs = nullptr;
    // Zero from the start, because load() frees the record before the first document has been
    // read.
    VekCockpitLayout layout{};
};

// Names match with or without their prefix but in capitals only. Numbers are read up to the first
// other character, so "36abc" gives 36, and a huge number ends at 95. That is one past the last
// slot, so 95 means a number out of range while -1 means no id at all.
TEST(CockpitLayoutIds, NamesNumbersAndPrefixes)
{
    const struct {
        const char* text;
        int32_t id;
    } cases[] = {
        {"VEK_HUDI_GUNSIGHT", 36}, {"GUNSIGHT", 36}, {"36", 36}, {"vek_hudi_gunsight", -1}, {"gunsight", -1},
        {"-1", -1}, {"0", 0}, {"94", 94}, {"95", 95}, {"40", 40}, {"36abc", 36}, {"123456789012", 95},
        {"RADAR_LEFT", 0}, {"BEAM_FIRE", 91}, {"VEK_HUDI_TARGET_SUBSYSTEM_FOCUS", 65}, {"LASER_LED_LAST", 10},
        {"VEK_HUDI_", -1}, {"", -1}, {"WEAPON_FIRE", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(VekCockpitLayout_IdFromText(c.text), c.id) << c.text;
    EXPECT_EQ(VekCockpitLayout_IdFromText(nullptr), -1);
}

// Goes through the loader instead of the id function. Text "95" yields id 95 there, yet here it
// stores nothing, since an id must also be below the slot count.
TEST_F(CockpitLayout, InstrumentIdsNameTheirSlot)
{
    const struct {
        const char* id;
        int32_t slot;  // -1: nothing stored
    } cases[] = {
        {"VEK_HUDI_GUNSIGHT", 36}, {"GUNSIGHT", 36}, {"36", 36}, {"\"36\"", 36}, {"vek_hudi_gunsight", -1},
        {"-1", -1}, {"94", 94}, {"95", -1}, {"40", 40}, {"\"\"", -1}, {"3.5", -1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(load(std::string("instruments:\n  - {id: ") + c.id + ", x: 7, y: 9}\n" + kCels)) << c.id;
        // Holds the first filled slot found. A second filled slot fails the check inside the loop,
        // so an element that lands in two places is noticed as well as one in the wrong place.
        int32_t set = -1;
        for (int32_t i = 0; i < VEK_COCKPIT_SLOTS; ++i)
            if (layout.slots[i].set) {
                EXPECT_EQ(set, -1) << c.id;
                set = i;
            }
        EXPECT_EQ(set, c.slot) << c.id;
        if (set >= 0) {
            EXPECT_EQ(layout.slots[set].x, 7);
            EXPECT_EQ(layout.slots[set].y, 9);
        }
    }
}

TEST_F(CockpitLayout, InstrumentPropertiesAndPositions)
{
    // The elements cover one missing coordinate, both missing, every property at once, a repeated
    // id and an element that is no mapping. The last is skipped without refusing the document.
    ASSERT_TRUE(load(std::string("instruments:\n"
                                 "  - {id: 1, y: 12}\n"
                                 "  - {id: 2, radius: 5}\n"
                                 "  - {id: 3, x: 70000, y: -4, radius: 44, stride_x: 11, stride_y: -2, right_at: 300,\n"
                                 "     center_at: 301, label_at: 302, hdr_boost: 1.5}\n"
                                 "  - {id: 4, x: 1, hdr_boost: 2}\n"
                                 "  - {id: 4, x: 2}\n"
                                 "  - 17\n") +
                     kCels));
    EXPECT_TRUE(layout.slots[1].set);
    EXPECT_EQ(layout.slots[1].x, 0);
    EXPECT_EQ(layout.slots[1].y, 12);
    EXPECT_FALSE(layout.slots[2].set);  // neither x nor y
    const VekCockpitSlot& s = layout.slots[3];
    // Coordinates keep their low 16 bits instead of being clamped: 70000 - 65536 = 4464.
    EXPECT_EQ(s.x, (int16_t)(70000 - 65536));
    EXPECT_EQ(s.y, -4);
    EXPECT_EQ(s.radius, 44);
    EXPECT_EQ(s.stride_x, 11);
    EXPECT_EQ(s.stride_y, -2);
    EXPECT_EQ(s.right_at, 300);
    EXPECT_EQ(s.center_at, 301);
    EXPECT_EQ(s.label_at, 302);
    EXPECT_FLOAT_EQ(s.hdr_boost, 1.5f);
    // A later element naming the same slot replaces the earlier one whole.
    EXPECT_EQ(layout.slots[4].x, 2);
    // The first element for slot 4 gave a boost of 2, but replacement resets what the second one
    // omits. The stored 0 means "not given", and the accessor below turns it into a neutral 1.
    EXPECT_FLOAT_EQ(layout.slots[4].hdr_boost, 0.0f);
    EXPECT_FLOAT_EQ(VekCockpitLayout_HdrBoost(&layout, 3), 1.5f);
    EXPECT_FLOAT_EQ(VekCockpitLayout_HdrBoost(&layout, 4), 1.0f);
    EXPECT_EQ(VekCockpitLayout_RadarRadius(&layout, 3), 44);
    // Slot 2 named a radius of 5 but no position, so it was not stored and its radius is lost with
    // it.
    EXPECT_EQ(VekCockpitLayout_RadarRadius(&layout, 2), 0);
    int32_t sx = -1, sy = -1;
    EXPECT_EQ(VekCockpitLayout_Stride(&layout, 3, &sx, &sy), -2);
    EXPECT_EQ(sx, 11);
    // The variables still hold 11 and -2 from the call before, so the zeros prove that an id past
    // the slots overwrites both outputs.
    EXPECT_EQ(VekCockpitLayout_Stride(&layout, 95, &sx, &sy), 0);
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(sy, 0);
}

TEST_F(CockpitLayout, TopLevelKeys)
{
    ASSERT_TRUE(load(std::string("reference: {w: 1920, h: 1440}\natlas_size: {w: 512, h: 256}\n"
                                 "pip_rect: {x: 100, y: 200, w: 300, h: 150}\nfont: {atlas_scale: 2.25}\n") +
                     kCels));
    EXPECT_EQ(layout.reference_w, 1920);
    EXPECT_EQ(layout.reference_h, 1440);
    EXPECT_EQ(layout.atlas_w, 512);
    EXPECT_EQ(layout.atlas_h, 256);
    EXPECT_EQ(layout.pip_set, 1);
    EXPECT_EQ(layout.pip_x, 100);
    EXPECT_EQ(layout.pip_y, 200);
    EXPECT_EQ(layout.pip_w, 300);
    EXPECT_EQ(layout.pip_h, 150);
    EXPECT_FLOAT_EQ(layout.font_atlas_scale, 2.25f);
    int32_t w = 0, h = 0;
    // The layout's reference size wins over the classic size passed in.
    VekCockpitLayout_CoordFrame(&layout, 640, 480, &w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1440);
    float px = 0, py = 0;
    // Reference size over classic size: 1920 / 640 = 3 and 1440 / 480 = 3.
    VekCockpitLayout_ClassicPixelSize(&layout, 640, 480, &px, &py);
    EXPECT_FLOAT_EQ(px, 3.0f);
    EXPECT_FLOAT_EQ(py, 3.0f);
    // A classic side of 0 cannot be divided by, so both axes fall back to 1, including the one
    // whose size is usable.
    VekCockpitLayout_ClassicPixelSize(&layout, 0, 480, &px, &py);
    EXPECT_FLOAT_EQ(px, 1.0f);
    EXPECT_FLOAT_EQ(py, 1.0f);
}

// A rectangle counts only when both sides are above zero. A rejected one stores none of its width,
// even where the width alone was fine, as in the case of 5 by 0.
TEST_F(CockpitLayout, PipRectNeedsBothSides)
{
    const struct {
        const char* rect;
        uint8_t set;
    } cases[] = {{"{x: 1, y: 1, w: 0, h: 5}", 0}, {"{x: 1, y: 1, w: 5, h: 0}", 0}, {"{x: 1, y: 1, w: 1, h: 1}", 1},
                 {"{x: 1, y: 1, w: -3, h: 5}", 0}, {"[1, 2]", 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(load(std::string("pip_rect: ") + c.rect + "\n" + kCels)) << c.rect;
        EXPECT_EQ(layout.pip_set, c.set) << c.rect;
        if (!c.set) { EXPECT_EQ(layout.pip_w, 0) << c.rect; }
    }
}

TEST_F(CockpitLayout, CelsByPosition)
{
    ASSERT_TRUE(load("cels:\n  - {size: {w: 10, h: 12}, atlas: {x: 1, y: 2, w: 3, h: 4}}\n  - just text\n"
                     "  - {atlas: {x: 5, y: 6, w: 7, h: 0}}\n  - {atlas: {w: 1, h: 1}}\n"));
    // Elements that are unusable still take up their position, because instruments refer to cels
    // by index and skipping one would shift those after it.
    ASSERT_EQ(layout.cel_count, 4);
    const VekCockpitCel* c = VekCockpitLayout_Cel(&layout, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->atlas_x, 1);
    EXPECT_EQ(c->atlas_y, 2);
    EXPECT_EQ(c->atlas_w, 3);
    EXPECT_EQ(c->atlas_h, 4);
    EXPECT_EQ(c->size_w, 10);
    EXPECT_EQ(c->size_h, 12);
    EXPECT_EQ(VekCockpitLayout_Cel(&layout, 1), nullptr);  // a string: all zero
    EXPECT_EQ(layout.cels[1].atlas_w, 0);
    EXPECT_EQ(VekCockpitLayout_Cel(&layout, 2), nullptr);  // no height
    EXPECT_EQ(layout.cels[2].atlas_x, 5);
    // Position and drawn size may be missing. An atlas area of 1 x 1 is enough for the cel to be
    // handed out.
    EXPECT_NE(VekCockpitLayout_Cel(&layout, 3), nullptr);
    EXPECT_EQ(VekCockpitLayout_Cel(&layout, 4), nullptr);
    EXPECT_EQ(VekCockpitLayout_Cel(&layout, -1), nullptr);
    EXPECT_EQ(VekCockpitLayout_Cel(nullptr, 0), nullptr);
}

// Each refused load follows a successful one, so an all-zero record shows that old content and
// partly read new content are both gone.
TEST_F(CockpitLayout, RefusedDocumentsLeaveTheRecordZero)
{
    VekTestLogCapture log;
    const struct {
        const char* name;
        const char* yaml;
        const char* warning;  // null: none of ours
    } cases[] = {
        {"no cels", "reference: {w: 640, h: 480}\n", "cockpit/layout.yaml: cockpit layout contains no cels"},
        {"empty cels", "cels: []\n", "cockpit layout contains no cels"},
        {"cels not a list", "cels: {w: 1}\n", "cockpit layout contains no cels"},
        {"root a list", "- 1\n- 2\n", "cockpit/layout.yaml: cockpit root is not a mapping"},
        {"root a scalar", "17\n", "cockpit root is not a mapping"},
        {"malformed", "cels: [\n", nullptr},
    };
    for (const auto& c : cases) {
        log.clear();
        // A record that held a layout before is emptied too.
        ASSERT_TRUE(load(kCels));
        // A document whose root is a list or a scalar starts with '-' or '1'. Putting a key in
        // front would change what is tested, so only mappings get the extra instrument, which
        // gives the loader a slot to clear on refusal.
        const bool mapping = c.yaml[0] != '-' && c.yaml[0] != '1';
        EXPECT_FALSE(load(mapping ? std::string("instruments: [{id: 3, x: 1}]\n") + c.yaml : c.yaml)) << c.name;
        EXPECT_TRUE(all_zero()) << c.name;
        if (c.warning) { EXPECT_TRUE(log.contains(c.warning)) << c.name; }
    }
    ASSERT_TRUE(load(kCels));
    VekCockpitLayout_Free(&layout);
    EXPECT_FALSE(VekCockpitLayout_Load(&layout, vfs, 3, "cockpit/missing.yaml"));
    EXPECT_TRUE(all_zero());
    EXPECT_FALSE(VekCockpitLayout_Load(&layout, vfs, 3, nullptr));
    EXPECT_FALSE(VekCockpitLayout_Load(nullptr, vfs, 3, "cockpit/layout.yaml"));
    VekCockpitLayout_Free(nullptr);
}

TEST_F(CockpitLayout, HighResolutionWarnings)
{
    VekTestLogCapture log;
    // Each line lacks one property or supplies the one that would be missed. Id 4 is the second
    // laser row, hence LASER_LED[1] in the log, and the first row at id 3 is not placed at all.
    const std::string instruments = "instruments:\n"
                                    "  - {id: RADAR_LEFT, x: 1}\n"
                                    "  - {id: 4, x: 1}\n"
                                    "  - {id: BEAM_ARC, x: 1, stride_x: 3}\n"
                                    "  - {id: 90, x: 1, center_at: 5}\n"
                                    "  - {id: 82, x: 1}\n";
    // Warnings depend on the reference pair: 640 x 480 and 320 x 200 are classic and stay quiet.
    // 640 x 200 mixes the two and does warn, while a missing side means no reference.
    const struct {
        const char* reference;
        const char* pip;
        bool warns;
    } cases[] = {
        {"{w: 1920, h: 1440}", "{x: 0, y: 0, w: 0, h: 10}", true},
        {"{w: 640, h: 480}", "{x: 0, y: 0, w: 0, h: 10}", false},
        {"{w: 320, h: 200}", "{x: 0, y: 0, w: 0, h: 10}", false},
        {"{w: 640, h: 200}", "{x: 0, y: 0, w: 10, h: 10}", true},
        {"{w: 0, h: 1440}", "{x: 0, y: 0, w: 0, h: 10}", false},
    };
    for (const auto& c : cases) {
        log.clear();
        ASSERT_TRUE(load(std::string("reference: ") + c.reference + "\npip_rect: " + c.pip + "\n" + instruments + kCels))
            << c.reference;
        // Finds the rectangles without a width. The 640 x 200 case has a usable one, so it expects
        // the property warnings but not the one about the rectangle.
        const bool no_pip = std::string(c.pip).find("w: 0") != std::string::npos;
        EXPECT_EQ(log.count("cockpit/layout.yaml: HD cockpit layout has no pip_rect override"), c.warns && no_pip ? 1u : 0u)
            << c.reference;
        const size_t n = c.warns ? 1u : 0u;
        EXPECT_EQ(log.count("cockpit/layout.yaml: RADAR_LEFT has no radius"), n) << c.reference;
        EXPECT_EQ(log.count("cockpit/layout.yaml: LASER_LED[1] has no stride_x"), n) << c.reference;
        EXPECT_EQ(log.count("BEAM_ARC has no stride_y"), n) << c.reference;
        EXPECT_EQ(log.count("THREAT_ETA has no label_at"), n) << c.reference;
        // Given properties and slots a layout does not place are not warned about.
        EXPECT_EQ(log.count("BEAM_ARC has no stride_x"), 0u);
        EXPECT_EQ(log.count("CMD_TARGET_NAME"), 0u);
        EXPECT_EQ(log.count("RADAR_RIGHT"), 0u);
        EXPECT_EQ(log.count("LASER_LED[0]"), 0u);
    }
}

TEST_F(CockpitLayout, AnchorScalesUnsetSlots)
{
    ASSERT_TRUE(load(std::string("reference: {w: 1920, h: 1200}\ninstruments: [{id: 5, x: 11, y: -3}]\n") + kCels));
    // An unset slot scales per axis: 1920 / 320 = 6 turns 100 into 600, and 1200 / 480 = 2.5 turns
    // 3 into 7.5. A set slot returns its own position unscaled. With no classic width even the set
    // slot 5 gives back the position passed in.
    const struct {
        const char* name;
        const VekCockpitLayout* layout;
        int32_t id;
        int16_t x, y;
        int32_t cw, ch;
        float ex, ey;
    } cases[] = {
        {"unset slot scaled", &layout, 6, 100, 50, 320, 200, 600.0f, 300.0f},
        {"uneven scale", &layout, 6, 7, 3, 640, 480, 21.0f, 7.5f},
        {"set slot", &layout, 5, 100, 50, 320, 200, 11.0f, -3.0f},
        {"id past the slots", &layout, 95, 100, 50, 320, 200, 600.0f, 300.0f},
        {"no classic size", &layout, 5, 100, 50, 0, 200, 100.0f, 50.0f},
        {"no layout", nullptr, 5, 100, 50, 320, 200, 100.0f, 50.0f},
    };
    for (const auto& c : cases) {
        float x = -1, y = -1;
        VekCockpitLayout_Anchor(c.layout, c.id, c.x, c.y, c.cw, c.ch, &x, &y);
        EXPECT_FLOAT_EQ(x, c.ex) << c.name;
        EXPECT_FLOAT_EQ(y, c.ey) << c.name;
    }
    // Both output pointers may be null.
    VekCockpitLayout_Anchor(&layout, 6, 1, 1, 320, 200, nullptr, nullptr);
    // Without a reference size the classic position stands.
    ASSERT_TRUE(load(std::string("instruments: [{id: 5, x: 11, y: -3}]\n") + kCels));
    float x = 0, y = 0;
    VekCockpitLayout_Anchor(&layout, 6, 100, 50, 320, 200, &x, &y);
    EXPECT_FLOAT_EQ(x, 100.0f);
    EXPECT_FLOAT_EQ(y, 50.0f);
    int32_t w = 0, h = 0;
    // With no reference size in the document the classic size is the frame.
    VekCockpitLayout_CoordFrame(&layout, 640, 480, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

} // namespace
