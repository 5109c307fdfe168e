/*
 * Builds small trees of YAML manifests and sprite files in a temporary folder, opens them through
 * the manifest loader, and checks the bundles, actors, asset paths and log lines that come out. A
 * test that loads manifests must write its files first and then open, because the results are read
 * from the manifest object that the open returned. That object is shared by the fixture's helpers
 * and replaced by the next open, so bundle and actor pointers taken earlier die with it. The later
 * tests go on to the query, edit and save calls that work on an opened manifest.
 */
#include "remaster/scene2d/vek_scene2d_manifest.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

// Owns the temporary tree, the VFS over it and at most one open manifest. Film and sprite files go
// under the "res" folder of the tree, which is also the folder scanned by open().
class Scene2dManifest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
        scan = tmp.at("res");
    }
    void TearDown() override
    {
        // The manifest goes before the VFS it was opened on. It can still be null here, since a
        // test may never open one or may expect the open to fail.
        VekScene2dManifest_Close(manifest);
        NimbraVfs_Destroy(vfs);
    }
    // Both folder names reach the disk exactly as given, which matters to the tests on letter
    // case. The loader finds a film by the layout resource/films/name/manifest.yaml under the scan
    // folder.
    void film(const std::string& resource, const std::string& name, const std::string& yaml)
    {
        tmp.write("res/" + resource + "/films/" + name + "/manifest.yaml", yaml);
    }
    // A failed ASSERT in this void helper marks the test as failed but returns only from the
    // helper, so the test body still runs on.
    void sprite(const std::string& relative) { ASSERT_TRUE(VekScene2dTest_WriteSprite(tmp.at("res/" + relative), 4, 4, 0xFF0000FFu)); }
    // Closes the manifest of an earlier call first, so a test may open repeatedly without a leak,
    // but must fetch its bundles again afterwards. The result is null when nothing usable was
    // found, hence the ASSERT_NE around most calls.
    VekScene2dManifest* open(const char* group = "")
    {
        VekScene2dManifest_Close(manifest);
        manifest = VekScene2dManifest_Open(vfs, 3, "", scan.c_str(), group);
        return manifest;
    }
    // The resource has to be given in upper case whatever the folder's case on disk, while the
    // film name has to match exactly.
    const VekScene2dBundle* bundle(const char* resource, const char* name)
    {
        return VekScene2dManifest_FindBundle(manifest, resource, name);
    }

    VekTempDir tmp;
    NimbraVfs* vfs = nullptr;
    std::string scan;
    VekScene2dManifest* manifest = nullptr;
};

TEST_F(Scene2dManifest, EveryKeyIsRead)
{
    // Valid values are mixed with ones that must be clamped, shortened or refused, so one load
    // covers both the reading of keys and their fallbacks.
    film("Pilots", "intro", R"(complete: true
opaque_background: 0
extras: [common, "", ui, a, b, c, d, e, f, g, toolongextrafoldername]
source_space: {width: 640, height: 480, pixel_aspect: square}
interpolate: 1
interp_rate: 30
actors:
  PILOT#3:
    sprite: pilot_three
    dst: {x: classic_x+2, y: 7, w: 1.25, h: true}
    tile_x: tile
    tile_w: 30
    hide: 0
    filter: linear
    fit: extend
    anchor: bottom
    interp_rate: 5000
    fade: {from_cel: 10, to_cel: 20, to_color: {r: 300, g: -4, b: 128}}
  PILOT:
    frames:
      - {name: walk, from_cel: 0}
      - {name: run, from_cel: 10}
    interpolate: false
  LONGACTORNAME1234:
    atlas: sheet
    layout: sheet_layout
    interp_rate: -3
    anchor: nowhere
    fit: sideways
  HIDDEN:
    sprite: x
    hide: true
)");
    // The capture has to exist before open(), because the messages checked at the end are logged
    // during the load.
    VekTestLogCapture log;
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(manifest->bundle_count, 1);
    const VekScene2dBundle* b = bundle("PILOTS", "intro");
    ASSERT_NE(b, nullptr);
    // The bundle is looked up as "PILOTS", yet the folder keeps its spelling on disk, which is
    // needed to build file paths.
    EXPECT_STREQ(b->folder, "Pilots");
    EXPECT_TRUE(b->complete);
    EXPECT_FALSE(b->opaque_background);
    // Of the eleven entries the blank one takes no slot and eight are kept: common, ui and a to f.
    // That leaves "F" at index 7, and g and the overlong name are dropped.
    ASSERT_EQ(b->extra_count, 8);
    EXPECT_STREQ(b->extras[0], "COMMON");
    EXPECT_STREQ(b->extras[1], "UI");
    EXPECT_STREQ(b->extras[7], "F");
    EXPECT_TRUE(b->has_source_space);
    EXPECT_EQ(b->source_width, 640);
    EXPECT_EQ(b->source_height, 480);
    EXPECT_FALSE(b->vga_pixels);
    EXPECT_EQ(b->interp_rate, 30);
    EXPECT_TRUE(b->has_interpolation);
    ASSERT_EQ(b->actor_count, 4);

    const VekScene2dManifestActor& three = b->actors[0];
    // "PILOT#3" is split at the hash into the name PILOT and the entry number 3.
    EXPECT_STREQ(three.name, "PILOT");
    EXPECT_EQ(three.entry, 3);
    EXPECT_EQ(three.asset_kind, VEK_SCENE2D_ASSET_SPRITE);
    ASSERT_EQ(three.variant_count, 1);
    EXPECT_STREQ(three.variants[0].name, "pilot_three");
    // Destination values are kept as text, since one may be an expression such as "classic_x+2"
    // that is not evaluated at load. The boolean given for h is not accepted and leaves its slot
    // empty.
    EXPECT_STREQ(three.dst[0], "classic_x+2");
    EXPECT_STREQ(three.dst[1], "7");
    EXPECT_STREQ(three.dst[2], "1.25");
    EXPECT_STREQ(three.dst[3], "");
    // The slots run x, y, w, h, so tile_x lands in slot 0 and tile_w in slot 2.
    EXPECT_STREQ(three.tile[0], "tile");
    EXPECT_STREQ(three.tile[2], "30");
    EXPECT_TRUE(three.linear_filter);
    EXPECT_EQ(three.fit, VEK_SCENE2D_FIT_EXTEND);
    EXPECT_EQ(three.anchor, VEK_SCENE2D_ANCHOR_BOTTOM_CENTER);
    // Rates are limited to 0..1000, so 5000 becomes 1000. The actor has no interpolate key of its
    // own and takes the bundle's.
    EXPECT_EQ(three.interp_rate, 1000);
    EXPECT_EQ(three.interpolate, VEK_SCENE2D_ON);
    EXPECT_TRUE(three.fade);
    EXPECT_EQ(three.fade_from_cel, 10);
    EXPECT_EQ(three.fade_to_cel, 20);
    // Colour channels are clamped to a byte: 300 becomes 255 and -4 becomes 0.
    EXPECT_EQ(three.fade_colour[0], 255);
    EXPECT_EQ(three.fade_colour[1], 0);
    EXPECT_EQ(three.fade_colour[2], 128);

    const VekScene2dManifestActor& pilot = b->actors[1];
    // An actor written without a number gets entry -1, which the lookup treats as matching any
    // number.
    EXPECT_EQ(pilot.entry, -1);
    EXPECT_EQ(pilot.asset_kind, VEK_SCENE2D_ASSET_FRAMES);
    ASSERT_EQ(pilot.variant_count, 2);
    EXPECT_EQ(pilot.variants[1].from_cel, 10);
    // The actor's own interpolate key overrides the bundle's, but the two settings are inherited
    // separately: the rate of 30 still comes from the bundle.
    EXPECT_EQ(pilot.interpolate, VEK_SCENE2D_OFF);
    EXPECT_EQ(pilot.interp_rate, 30);

    const VekScene2dManifestActor& sheet = b->actors[2];
    // Names are cut to 15 characters, so the 17 of LONGACTORNAME1234 lose the last two.
    EXPECT_STREQ(sheet.name, "LONGACTORNAME12");
    EXPECT_EQ(sheet.asset_kind, VEK_SCENE2D_ASSET_ATLAS);
    EXPECT_STREQ(sheet.variants[0].layout, "sheet_layout");
    // A rate of -3 clamps to 0 and still counts as given, so the bundle's 30 does not replace it.
    EXPECT_EQ(sheet.interp_rate, 0);
    EXPECT_EQ(sheet.interpolate, VEK_SCENE2D_ON);  // the bundle's
    // An unknown anchor or fit word falls back to the default and costs only a warning; the actor
    // stays.
    EXPECT_EQ(sheet.anchor, VEK_SCENE2D_ANCHOR_CENTER);
    EXPECT_EQ(sheet.fit, VEK_SCENE2D_FIT_DEFAULT);
    // A hidden actor is still stored and counted, which is why the summary line below speaks of 4
    // entries.
    EXPECT_TRUE(b->actors[3].hidden);

    // Warnings give the path relative to the scan folder and the actor name after it was cut, so
    // searching a log for the full 17-character name finds nothing.
    const std::string path = "Pilots/films/intro/manifest.yaml";
    EXPECT_TRUE(log.contains("vek.cutscene: [cutscene] " + path + ": actor 'LONGACTORNAME12': unknown anchor 'nowhere'"));
    EXPECT_TRUE(log.contains("vek.cutscene: [cutscene] " + path + ": actor 'LONGACTORNAME12': unknown fit mode 'sideways'"));
    EXPECT_TRUE(log.contains("vek.cutscene: loaded 1 bundle, 4 actor entries from " + scan +
                             " (textures load lazily on the GPU side)"));
}

TEST_F(Scene2dManifest, MalformedManifestsWarnAndGoOn)
{
    // Five films, each wrong in its own way. A fault should cost only the smallest part that holds
    // it: a key, a variant, an actor or, when the YAML cannot be parsed, the film.
    film("BAD", "a", "- just\n- a list\n");
    film("BAD", "b", "key: [unclosed\n");
    film("BAD", "c", R"(source_space: 7
actors: 5
)");
    film("BAD", "d", R"(complete: yes
source_space: {width: 0, height: 200, pixel_aspect: square}
actors:
  ONE: 4
  TWO:
    sprite: a
    frames: b
  THREE:
    sprite: {name: x}
  FOUR:
    sprite:
      - 5
      - {from_cel: 3}
      - {name: ok, from_cel: 2}
  FIVE:
    fade: 3
  SIX:
    fade: {from_cel: 4}
  SEVEN:
    fade: {from_cel: 4, to_cel: 4}
  EIGHT:
    layout: early
    atlas: late
)");
    film("BAD", "e", "source_space: {width: 320, height: 200, pixel_aspect: wide}\nactors: \"\"\n");
    VekTestLogCapture log;
    ASSERT_NE(open(), nullptr);
    // Only film b is missing, because its YAML does not parse. Film a parses as a list and still
    // yields a bundle, though an empty one.
    EXPECT_EQ(manifest->bundle_count, 4);
    const std::string d = "[cutscene] BAD/films/d/manifest.yaml";
    // The entry for film b stops after the colon, so the test does not depend on the wording of
    // the error that follows.
    const char* expected[] = {
        "[cutscene] BAD/films/a/manifest.yaml: top-level node is not a mapping",
        "[cutscene] cannot load BAD/films/b/manifest.yaml: ",
        "[cutscene] BAD/films/c/manifest.yaml: source_space must be a mapping",
        "[cutscene] BAD/films/c/manifest.yaml: `actors` must be a mapping",
        "[cutscene] BAD/films/e/manifest.yaml: invalid source_space",
    };
    for (const char* line : expected) EXPECT_TRUE(log.contains(line)) << line;
    const std::string actor_lines[] = {
        d + ": invalid source_space",
        d + ": actor 'ONE': expected mapping body",
        d + ": actor 'TWO' mixes asset kinds; ignoring later kind",
        d + ": actor 'THREE' asset field has unexpected type",
        d + ": actor 'FOUR' variant entry not a map",
        d + ": actor 'FOUR' variant missing name",
        d + ": actor 'FIVE': fade must be an inline map",
        d + ": actor 'SIX': fade missing from_cel and/or to_cel",
        d + ": actor 'SEVEN': fade with from_cel == to_cel ignored",
    };
    for (const std::string& line : actor_lines) EXPECT_TRUE(log.contains(line)) << line;
    // Only film c, whose actors value is the number 5, draws this warning; film e does not.
    EXPECT_EQ(log.count("actors` must be a mapping"), 1u);

    const VekScene2dBundle* a = bundle("BAD", "a");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->complete);
    EXPECT_EQ(a->actor_count, 0);
    EXPECT_EQ(bundle("BAD", "b"), nullptr);
    // Despite its name, b holds film d here.
    const VekScene2dBundle* b = bundle("BAD", "d");
    ASSERT_NE(b, nullptr);
    // The word "yes" counts as true, as do "true" and "1" in the other manifests.
    EXPECT_TRUE(b->complete);
    // A width of 0 makes the source_space invalid. The bundle then loads as if it had none and
    // keeps its other keys.
    EXPECT_FALSE(b->has_source_space);
    const VekScene2dManifestActor* two = VekScene2dManifest_FindActor(b, "TWO", -1);
    ASSERT_NE(two, nullptr);
    // The first asset kind in the body wins: TWO stays a sprite and the later frames key adds no
    // variant.
    EXPECT_EQ(two->asset_kind, VEK_SCENE2D_ASSET_SPRITE);
    EXPECT_EQ(two->variant_count, 1);
    const VekScene2dManifestActor* four = VekScene2dManifest_FindActor(b, "FOUR", -1);
    ASSERT_NE(four, nullptr);
    // Of the three list items, the 5 is not a map and the second has no name. Only the third is
    // kept, and it moves up to index 0 with its from_cel of 2.
    ASSERT_EQ(four->variant_count, 1);
    EXPECT_EQ(four->variants[0].from_cel, 2);
    // A fade from cel 4 to cel 4 has no length, so it is switched off while the actor itself
    // remains.
    EXPECT_FALSE(VekScene2dManifest_FindActor(b, "SEVEN", -1)->fade);
    // A layout before its asset names nothing.
    const VekScene2dManifestActor* eight = VekScene2dManifest_FindActor(b, "EIGHT", -1);
    ASSERT_NE(eight, nullptr);
    EXPECT_STREQ(eight->variants[0].layout, "");
    // An actor whose body is not a mapping is dropped altogether, unlike one with a single bad
    // key.
    EXPECT_EQ(VekScene2dManifest_FindActor(b, "ONE", -1), nullptr);
}

TEST_F(Scene2dManifest, RatesClampAndInherit)
{
    // Three films separate the sources of interpolation: a rate on the bundle, an interpolate key
    // on the bundle, and neither of them.
    film("R", "a", R"(interp_rate: 5000
actors:
  A: {sprite: x}
  B: {sprite: x, interp_rate: -3}
  C: {sprite: x, interp_rate: 0, interpolate: 1}
)");
    film("R", "b", R"(interpolate: 0
actors:
  A: {sprite: x, interp_rate: 12}
)");
    film("R", "c", R"(actors:
  A: {sprite: x}
  B: {sprite: x, interp_rate: 1, hide: true}
)");
    ASSERT_NE(open(), nullptr);
    const VekScene2dBundle* a = bundle("R", "a");
    // The bundle's rate is clamped before actors inherit it, so A also reads 1000. Without any
    // interpolate key a positive rate is enough to turn interpolation on.
    EXPECT_EQ(a->interp_rate, 1000);
    EXPECT_EQ(a->actors[0].interp_rate, 1000);
    EXPECT_EQ(a->actors[0].interpolate, VEK_SCENE2D_ON);
    EXPECT_EQ(a->actors[1].interp_rate, 0);
    // B's -3 clamps to 0, and a zero rate without an interpolate key means off. C has the same
    // zero rate, but its explicit key turns it on.
    EXPECT_EQ(a->actors[1].interpolate, VEK_SCENE2D_OFF);
    EXPECT_EQ(a->actors[2].interpolate, VEK_SCENE2D_ON);
    EXPECT_TRUE(a->has_interpolation);
    const VekScene2dBundle* b = bundle("R", "b");
    // The bundle's explicit interpolate: 0 outranks the rate of 12 on the actor.
    EXPECT_EQ(b->actors[0].interpolate, VEK_SCENE2D_OFF);
    EXPECT_FALSE(b->has_interpolation);
    // Only a visible actor makes the bundle interpolate.
    const VekScene2dBundle* c = bundle("R", "c");
    EXPECT_EQ(c->actors[0].interpolate, VEK_SCENE2D_OFF);
    EXPECT_EQ(c->actors[1].interpolate, VEK_SCENE2D_ON);
    EXPECT_FALSE(c->has_interpolation);
}

TEST_F(Scene2dManifest, ActorLookupByNameAndNumber)
{
    // The entries are told apart by their sprite names, so the variant found shows which of them
    // the lookup chose.
    film("F", "a", R"(actors:
  PILOTXYZW: {sprite: any}
  PILOT#3: {sprite: three}
  PILOT: {sprite: any_pilot}
  PILOT#70000: {sprite: wrapped}
)");
    ASSERT_NE(open(), nullptr);
    const VekScene2dBundle* b = bundle("F", "a");
    // A null variant means that no actor may be found.
    struct Case {
        const char* name;
        int32_t entry;
        const char* variant;
    };
    // Number 3 finds PILOT#3, while 4 and -1 fall through to the plain PILOT. In the wrapping row,
    // 65539 cut to 16 bits is 3 again. PILO finds nothing because a shorter name is not taken as a
    // prefix.
    const Case cases[] = {
        {"PILOT", 3, "three"},
        {"PILOT", 4, "any_pilot"},
        {"PILOT", -1, "any_pilot"},
        {"PILOTXYZ", 2, "any"},          // matched on 8 characters
        {"PILOTXYZWV", -1, "any"},
        {"PILOT", 3 + 65536, "three"},   // the number is a 16-bit value
        {"PILOT", 70000, "any_pilot"},   // 70000 as int16 is 4464: only PILOT
        {"PILO", 3, nullptr},
    };
    for (const Case& c : cases) {
        const VekScene2dManifestActor* a = VekScene2dManifest_FindActor(b, c.name, c.entry);
        if (!c.variant) {
            EXPECT_EQ(a, nullptr) << c.name;
            continue;
        }
        // ASSERT rather than EXPECT, since the next line reads through the pointer.
        ASSERT_NE(a, nullptr) << c.name << "#" << c.entry;
        EXPECT_STREQ(a->variants[0].name, c.variant) << c.name << "#" << c.entry;
    }
}

TEST_F(Scene2dManifest, VariantAtCel)
{
    // The rule under test: the last variant whose from_cel is not above the cel is current. With
    // starts at 0, 10 and 20, cel 19 still shows index 1 and cel 20 shows index 2.
    VekScene2dVariant v[3] = {};
    v[0].from_cel = 0;
    v[1].from_cel = 10;
    v[2].from_cel = 20;
    struct Case {
        int32_t count, cel, index;
    };
    // A cel before the first start gives index 0, and so does a count of 0. The caller therefore
    // has to check the count itself before using the index.
    for (const Case& c : {Case{3, 0, 0}, Case{3, 9, 0}, Case{3, 10, 1}, Case{3, 19, 1}, Case{3, 20, 2},
                          Case{3, 1000, 2}, Case{3, -5, 0}, Case{1, 50, 0}, Case{0, 50, 0}})
        EXPECT_EQ(VekScene2dManifest_VariantAtCel(v, c.count, c.cel), c.index) << c.count << "/" << c.cel;
    // With the first start moved to 5, cel 0 lies before every variant and the first one is still
    // chosen.
    v[0].from_cel = 5;
    v[1].from_cel = 10;
    EXPECT_EQ(VekScene2dManifest_VariantAtCel(v, 2, 0), 0);
    EXPECT_EQ(VekScene2dManifest_VariantAtCel(v, 2, 10), 1);
}

TEST_F(Scene2dManifest, AssetPathsSearchTheBundleThenItsExtras)
{
    // Each actor stands for one outcome of the search: found in the bundle's folder, found in the
    // extra folder, named by a path from the scan folder, or not found.
    film("Scene", "a", R"(complete: 1
extras: [common]
actors:
  HERE: {sprite: here}
  THERE: {sprite: there}
  NOWHERE: {sprite: nowhere}
  DIRECT: {sprite: Common/sprites/there.ktx2}
  WALK: {frames: walk}
  NOWALK: {frames: gone}
  SHEET: {atlas: sheet, layout: sheet_layout}
  NOSHEET: {atlas: missing}
)");
    // This sprite exists in both folders, so the test can tell that the bundle's own folder is
    // tried before the extra one.
    sprite("Scene/sprites/here.ktx2");
    sprite("Common/sprites/there.ktx2");
    sprite("Common/sprites/here.ktx2");
    // A frames asset resolves to a folder, and an empty one is enough for the path to be found.
    tmp.mkdirs("res/Common/atlas/walk");
    sprite("Scene/atlas/sheet.ktx2");
    // The layout lies in Common while its texture lies in Scene, so the two files have to be
    // searched for separately.
    tmp.write("res/Common/atlas/sheet_layout.yaml", R"(atlas: {w: 64, h: 32}
frames:
  - {x: 0, y: 0, w: 16, h: 16}
  - {x: 16, y: 0, w: 16, h: 16}
)");
    ASSERT_NE(open(), nullptr);
    const VekScene2dBundle* b = bundle("SCENE", "a");
    ASSERT_NE(b, nullptr);
    // Reads through the lookup result without a check, so it may only be given names that the
    // manifest above defines.
    auto path = [&](const char* name) { return std::string(VekScene2dManifest_FindActor(b, name, -1)->variants[0].path); };
    EXPECT_EQ(path("HERE"), scan + "/Scene/sprites/here.ktx2");
    EXPECT_EQ(path("THERE"), scan + "/Common/sprites/there.ktx2");
    // Found nowhere: the last candidate stays.
    EXPECT_EQ(path("NOWHERE"), scan + "/Common/sprites/nowhere.ktx2");
    // A name with folders in it is taken from the scan folder directly, with its extension as
    // written.
    EXPECT_EQ(path("DIRECT"), scan + "/Common/sprites/there.ktx2");
    EXPECT_EQ(path("WALK"), scan + "/Common/atlas/walk");
    // A missing frames folder leaves the path empty, whereas a missing sprite keeps its last
    // candidate.
    EXPECT_EQ(path("NOWALK"), "");
    const VekScene2dVariant& sheet = VekScene2dManifest_FindActor(b, "SHEET", -1)->variants[0];
    EXPECT_EQ(std::string(sheet.path), scan + "/Scene/atlas/sheet.ktx2");
    EXPECT_EQ(std::string(sheet.atlas_path), scan + "/Common/atlas/sheet_layout.yaml");
    EXPECT_TRUE(sheet.atlas_loaded);
    EXPECT_EQ(sheet.atlas.frame_count, 2);
    const VekScene2dVariant& missing = VekScene2dManifest_FindActor(b, "NOSHEET", -1)->variants[0];
    EXPECT_FALSE(missing.atlas_loaded);
    EXPECT_STREQ(missing.atlas_path, "");

    const char* sprite_path = nullptr;
    EXPECT_TRUE(VekScene2dManifest_SpriteGet(manifest, "SCENE", "a", "HERE", 0, 0, &sprite_path));
    EXPECT_EQ(std::string(sprite_path), scan + "/Scene/sprites/here.ktx2");
    // Only sprite assets are handed out here. WALK is refused although its folder was found above.
    EXPECT_FALSE(VekScene2dManifest_SpriteGet(manifest, "SCENE", "a", "WALK", 0, 0, &sprite_path));
    EXPECT_FALSE(VekScene2dManifest_SpriteGet(manifest, "SCENE", "a", "NOWALK", 0, 0, &sprite_path));
}

TEST_F(Scene2dManifest, AssetNamesNeverLeaveTheScanDirectory)
{
    // Names that climb out with ".." or start at the root are mixed with names that only look
    // similar, to pin down where the line is drawn.
    film("S", "a", R"(extras: ["..", "../up", ok]
actors:
  UP: {sprite: ../S/sprites/x}
  ROOT: {sprite: /etc/passwd}
  DEEP: {frames: a/../../b}
  DOTS: {frames: ..}
  LAYOUT: {atlas: sheet, layout: ../../sheet}
  FINE: {sprite: S/sprites/x.ktx2}
  DOTTED: {sprite: a..b/x}
)");
    VekTestLogCapture log;
    ASSERT_NE(open(), nullptr);
    const VekScene2dBundle* b = bundle("S", "a");
    // Both climbing folders are refused and take up no slot, so "ok" becomes the first extra.
    ASSERT_EQ(b->extra_count, 1);
    EXPECT_STREQ(b->extras[0], "OK");
    // A refused name leaves an empty path rather than a corrected one. DEEP shows that a ".." in
    // the middle counts as well: a/../../b ends one level above its start.
    for (const char* name : {"UP", "ROOT", "DEEP", "DOTS"})
        EXPECT_STREQ(VekScene2dManifest_FindActor(b, name, -1)->variants[0].path, "") << name;
    EXPECT_STREQ(VekScene2dManifest_FindActor(b, "LAYOUT", -1)->variants[0].atlas_path, "");
    // No such file was written. A name given as a path keeps its joined path even when nothing is
    // there.
    EXPECT_EQ(std::string(VekScene2dManifest_FindActor(b, "FINE", -1)->variants[0].path), scan + "/S/sprites/x.ktx2");
    // The check looks at whole path parts, so two dots inside "a..b" are allowed.
    EXPECT_EQ(std::string(VekScene2dManifest_FindActor(b, "DOTTED", -1)->variants[0].path), scan + "/a..b/x");
    EXPECT_TRUE(log.contains("[cutscene] S/a: actor 'ROOT': asset '/etc/passwd' leaves the resource folder; ignored"));
    EXPECT_TRUE(log.contains("[cutscene] S/a: actor 'LAYOUT': asset '../../sheet' leaves the resource folder; ignored"));
    EXPECT_TRUE(log.contains("extra folder '../up' leaves the resource folder; ignored"));
}

TEST_F(Scene2dManifest, FoldersDifferingInCase)
{
    // Two resource folders whose names differ only in case make two bundles of one
    // identity; the one loaded later ("alpha" after "Alpha" in byte order) is found.
    film("Alpha", "f1", "complete: 1\nactors:\n  A: {sprite: upper}\n");
    film("alpha", "f1", "complete: 1\nactors:\n  A: {sprite: lower}\n");
    // This holds only on a case-sensitive file system. Elsewhere both films would land in one
    // folder and the count of 2 could not be reached.
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(manifest->bundle_count, 2);
    const VekScene2dBundle* b = bundle("ALPHA", "f1");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->folder, "alpha");
    EXPECT_STREQ(b->actors[0].variants[0].name, "lower");
    // The lookup folds neither argument: a lower-case resource fails, and so does a film name in
    // the wrong case.
    EXPECT_EQ(bundle("alpha", "f1"), nullptr);
    EXPECT_EQ(bundle("ALPHA", "F1"), nullptr);

    // An upper-cased extra finds its folder whatever its case on disk.
    film("Main", "m", "extras: [shared]\nactors:\n  S: {sprite: s}\n");
    sprite("sHaReD/sprites/s.ktx2");
    // This open frees the manifest that b points into, so only m may be used from here on.
    ASSERT_NE(open(), nullptr);
    const VekScene2dBundle* m = bundle("MAIN", "m");
    EXPECT_EQ(std::string(m->actors[0].variants[0].path), scan + "/sHaReD/sprites/s.ktx2");
}

TEST_F(Scene2dManifest, GroupSubfolderAndPrefix)
{
    // Written directly because film() puts the resource folder straight under res, while here the
    // group folder Vek95 comes in between.
    tmp.write("res/Vek95/Films1/films/g/manifest.yaml", "complete: 1\nactors:\n  G: {sprite: g}\n");
    film("Top", "t", "complete: 1\n");
    // The group matches its folder whatever the case. Scanning then starts inside it, so Top is
    // not seen and one bundle remains.
    ASSERT_NE(open("VEK95"), nullptr);
    EXPECT_EQ(manifest->bundle_count, 1);
    EXPECT_NE(bundle("FILMS1", "g"), nullptr);
    // Prefix and scan folder take the spelling found on disk, not the one passed in.
    EXPECT_STREQ(manifest->vfs_prefix, "Vek95");
    EXPECT_EQ(std::string(manifest->scan_dir), scan + "/Vek95");
    // A group without a folder scans the resource folder itself.
    ASSERT_NE(open("VEK98"), nullptr);
    EXPECT_NE(bundle("TOP", "t"), nullptr);
    EXPECT_STREQ(manifest->vfs_prefix, "");
}

TEST_F(Scene2dManifest, NothingUsableGivesNoManifest)
{
    VekTestLogCapture log;
    EXPECT_EQ(open(), nullptr);
    // A resource folder without manifests (as shipped) is no fault: one line at
    // information level says what the rooms do without them.
    const std::string none = "vek.cutscene: [cutscene] no cutscene manifests under " + scan +
                             ": the rooms are drawn without authored 2D scenes";
    // Exactly one line means that the summary of loaded bundles is not logged as well.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, none);
    EXPECT_EQ(log.lines()[0].priority, (int)SDL_LOG_PRIORITY_INFO);
    // Near misses that must not count as films: a resource without a films folder, a resource and
    // a film whose names start with a dot, and a film folder without a manifest.
    tmp.write("res/NOFILMS/readme.txt", "x");
    tmp.write("res/.hidden/films/a/manifest.yaml", "complete: 1\n");
    tmp.write("res/R/films/.b/manifest.yaml", "complete: 1\n");
    tmp.mkdirs("res/R/films/c");
    EXPECT_EQ(open(), nullptr);
    // An existing file passed as the root is reported as not being a directory, and a null root
    // also ends in a null result.
    const std::string file = tmp.at("res/NOFILMS/readme.txt");
    EXPECT_EQ(VekScene2dManifest_Open(vfs, 3, "", file.c_str(), ""), nullptr);
    EXPECT_TRUE(log.contains("[cutscene] resource root '" + file + "' is not a directory"));
    EXPECT_EQ(VekScene2dManifest_Open(vfs, 3, "", nullptr, ""), nullptr);
}

TEST_F(Scene2dManifest, SourceMismatchIsWarnedOnce)
{
    film("M", "a", "complete: 1\nsource_space: {width: 640, height: 400, pixel_aspect: vga_4_3}\n");
    film("M", "b", "complete: 1\n");
    ASSERT_NE(open(), nullptr);
    VekScene2dBundle* a = VekScene2dManifest_FindBundle(manifest, "M", "a");
    VekScene2dBundle* b = VekScene2dManifest_FindBundle(manifest, "M", "b");
    // Started after open() so that the load messages stay out of the capture.
    VekTestLogCapture log;
    // The last argument is the pixel aspect, 1 for vga_4_3. The second call differs from the
    // manifest only in that flag, the third only in size.
    EXPECT_TRUE(VekScene2dManifest_BundleMatchesSource(a, 640, 400, 1));
    EXPECT_FALSE(VekScene2dManifest_BundleMatchesSource(a, 640, 400, 0));
    EXPECT_FALSE(VekScene2dManifest_BundleMatchesSource(a, 320, 200, 1));
    // A bundle without a source_space accepts any source.
    EXPECT_TRUE(VekScene2dManifest_BundleMatchesSource(b, 1, 2, 0));
    // Two calls failed but only the first was logged, so a bundle is not reported again even when
    // a different size fails later.
    EXPECT_EQ(log.count("manifest source mismatch"), 1u);
    EXPECT_TRUE(log.contains("vek.cutscene: manifest source mismatch: bundle=M/a expected=640x400/1 active=640x400/0"));
}

TEST_F(Scene2dManifest, AtlasEditing)
{
    film("E", "a", "complete: 1\nactors:\n  SHEET: {atlas: sheet}\n  SOLO: {sprite: solo}\n");
    sprite("E/atlas/sheet.ktx2");
    // SHEET names no layout, so the description with the texture's own name is used.
    tmp.write("res/E/atlas/sheet.yaml", "atlas: {w: 64, h: 32}\nframes:\n  - {x: 1, y: 2, w: 3, h: 4}\n");
    ASSERT_NE(open(), nullptr);
    float rect[4];
    int32_t pw = 0, ph = 0, frames = 0;
    const char* description = nullptr;
    const char* texture = nullptr;
    // The size reported is the 64 x 32 written in the description, not the 4 x 4 of the texture
    // file.
    ASSERT_TRUE(VekScene2dManifest_AtlasGet(manifest, "E", "a", "SHEET", -1, 0, 0, rect, &pw, &ph, &frames,
                                            &description, &texture));
    EXPECT_EQ(rect[0], 1.0f);
    EXPECT_EQ(rect[3], 4.0f);
    EXPECT_EQ(pw, 64);
    EXPECT_EQ(ph, 32);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(std::string(description), scan + "/E/atlas/sheet.yaml");
    EXPECT_EQ(std::string(texture), scan + "/E/atlas/sheet.ktx2");
    // The sheet has one frame, so index 1 is just past the end and -1 just before the start.
    // Outputs that are not wanted may be null.
    EXPECT_FALSE(VekScene2dManifest_AtlasGet(manifest, "E", "a", "SHEET", -1, 0, 1, rect, nullptr, nullptr, nullptr,
                                             nullptr, nullptr));
    EXPECT_FALSE(VekScene2dManifest_AtlasGet(manifest, "E", "a", "SHEET", -1, 0, -1, rect, nullptr, nullptr, nullptr,
                                             nullptr, nullptr));

    const float changed[4] = {8, 9, 10, 11};
    // The first change is set and saved, the second is only set. Reloading must discard the second
    // and bring back the saved 8, 9, 10, 11, which shows that setting alone does not touch the
    // file.
    ASSERT_TRUE(VekScene2dManifest_AtlasSet(manifest, "E", "a", "SHEET", -1, 0, 0, changed));
    char message[128] = "";
    ASSERT_TRUE(VekScene2dManifest_AtlasSave(manifest, "E", "a", "SHEET", -1, 0, message, sizeof(message))) << message;
    const float other[4] = {0, 0, 1, 1};
    ASSERT_TRUE(VekScene2dManifest_AtlasSet(manifest, "E", "a", "SHEET", -1, 0, 0, other));
    ASSERT_TRUE(VekScene2dManifest_AtlasReload(manifest, "E", "a", "SHEET", -1, 0));
    ASSERT_TRUE(VekScene2dManifest_AtlasGet(manifest, "E", "a", "SHEET", -1, 0, 0, rect, nullptr, nullptr, nullptr,
                                            nullptr, nullptr));
    EXPECT_EQ(rect[0], 8.0f);
    EXPECT_EQ(rect[3], 11.0f);

    // SOLO is a sprite, so there is no atlas to save; the call fails and puts the reason into the
    // message buffer.
    EXPECT_FALSE(VekScene2dManifest_AtlasSave(manifest, "E", "a", "SOLO", -1, 0, message, sizeof(message)));
    EXPECT_STREQ(message, "no atlas variant for SOLO in E/a");
}

} // namespace
