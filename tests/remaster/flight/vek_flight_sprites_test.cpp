/*
 * Checks how a flight sprite cache picks, builds, shares, keeps and drops the sheets of the
 * species a mission asks for. The fixture writes small VEK95 and VEK98 trees into temporary
 * directories, starts the asset layer on them and takes three sources from its fallback chain. A
 * test makes a cache on one source, prepares a list of species through the fixture's command
 * buffer and then resolves them. A sheet comes either from XACT data, as a built atlas, or from a
 * catalog row, as a loaded page. GPU object counts, captured log lines and captured message boxes
 * show what was rebuilt, replaced or refused.
 */
#include "remaster/flight/vek_flight_sprites.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "assets/ktx2_writer.h"
#include "assets/support/catalog_builder.h"
#include "assets/support/classic_art_builder.h"
#include "assets/vek_flight_assets.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_flight_resolution.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "scene/scene3d.h"

namespace {

// An XACT payload of `frames` frames of 2 x 2 pixels (four palette colours).
VekBytes xact(int frames)
{
    // Frames differ by index, so a test can tell them apart: origin_x is -1 for frame 0, -2 for
    // frame 1 and -3 for frame 2. The mask with 3 keeps the changing pixel inside the four palette
    // colours.
    std::vector<VekActFrame> list;
    for (int i = 0; i < frames; ++i) {
        VekActFrame f;
        f.width = 2;
        f.height = 2;
        f.run_bits = 0;
        f.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
        f.origin_x = (int16_t)(-1 - i);
        f.origin_y_stored = 1;
        f.rle = {1, 2, 254, 3, (uint8_t)(i & 3), 254};
        list.push_back(f);
    }
    return VekAct_Build(list);
}

// Makes a KTX2 file in memory from a page with every byte of its pixels set to 200. An empty
// result means the writer failed; the callers do not check for it, so the failure would show up
// later as a page that cannot be loaded.
std::vector<uint8_t> ktx2_page(int32_t w, int32_t h)
{
    // The cast comes first so that the whole product is worked out in size_t; a 4 x 4 page gives
    // 64 bytes.
    std::vector<uint8_t> px((size_t)w * h * 4, 200);
    uint8_t* out = nullptr;
    size_t size = 0;
    if (!write_ktx2_rgba_with_generated_mips_to_buffer(w, h, px.data(), 1, 0, &out, &size)) return {};
    // The writer hands over a malloc buffer, so its bytes are copied into the vector before
    // std::free gives it back.
    std::vector<uint8_t> f(out, out + size);
    std::free(out);
    return f;
}

// A 4 x 4 page holding two 2 x 2 frames, classic width 2 (scale 2).
const char* const kLayout =
    "atlas: {w: 4, h: 4, classic_w: 2, classic_h: 2}\n"
    "frames: [{x: 0, y: 0, w: 2, h: 2, origin_x: -1, origin_y: 1}, {x: 2, y: 2, w: 2, h: 2}]\n";

// A species the mission needs as a sprite, in archive `archive` (RES320) at `entry`.
void sprite_species(int species, uint8_t archive, uint8_t entry)
{
    // This writes into the process-wide species table. SetUp and TearDown both reset that table,
    // so an entry set here or in a test body does not reach the next test.
    VekSpecies& s = species_table[species];
    s.source_flags = 2;
    s.load_flags = 0x12;
    s.shape_handle = 1;
    s.archive = archive;
    s.entry = entry;
}

VekFlightProfile profile(uint32_t edition, uint32_t source)
{
    VekFlightProfile p{};
    p.flight_edition = edition;
    p.model_source = source;
    return p;
}

// The GPU session is shared by the whole suite, while the trees, the asset layer, the command
// buffer and the cache belong to one test. The test body creates the cache, and TearDown destroys
// whatever the member then holds. A test that destroys a cache itself must therefore store a new
// one or null in the member before it can return.
class FlightSprites : public ::testing::Test {
protected:
    // A failure cannot stop the suite from here, so the result is kept and each SetUp asserts it
    // before touching the device.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    // The scene's shared textures belong to this session's device.
    static void TearDownTestSuite()
    {
        // The shared textures must go while the device still exists, so this comes before the
        // session ends.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        // When this or a later assertion in SetUp fails, the test body is skipped but TearDown
        // still runs, so the members it uses start as null.
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        // Quit flags, message boxes, the asset layer and the species table outlive a test object.
        // They are cleared before anything is built, so that leftovers of an earlier test cannot
        // change a result.
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        VekFlightAssets_Shutdown();
        VekTestSpecies_Reset();
        flightResolution = 0;
        mission.training = 0;
        vek95 = VekVfs_CreateRoots(tmp95);
        vek98 = VekVfs_CreateRoots(tmp98);
        // VEK95: entry 0 of two frames, entry 1 of three, entry 2 not XACT data.
        tmp95.writeBytes("data/RES320/SPECIES.RXA",
                         VekSpeciesArchive_Build({{"XACT", "TWO", xact(2)}, {"XACT", "THREE", xact(3)},
                                                  {"XACT", "BAD", VekBytes{1, 2, 3}}}));
        // VEK98: the models list, a remastered catalog with its art, and one archive.
        tmp98.write("res/flight/vek98-models.yaml", "version: 1\nmodels: [{species: 5, path: x.opt}]\n");
        // Each billboard row serves one outcome. Species 40 has a good layout and page; 42 names
        // files that are not written below; 43 pairs the good page with a broken layout; 44 pairs
        // the good layout with a broken page. Because 43 and 44 each have one bad half, the error
        // shows which half was refused. Species 41 has no row, which forces the fallback.
        tmp98.write("data/vek_remaster/flight/assets.yaml",
                    VekTestCatalog()
                        .set("billboards", "[{species: 40, atlas: sprites/forty.ktx2, layout: sprites/forty.yaml}, "
                                           "{species: 42, atlas: sprites/gone.ktx2, layout: sprites/gone.yaml}, "
                                           "{species: 43, atlas: sprites/forty.ktx2, layout: sprites/bad.yaml}, "
                                           "{species: 44, atlas: sprites/bad.ktx2, layout: sprites/forty.yaml}]")
                        .text());
        VekTestCatalog_WriteArt(tmp98, VekTestCatalog::default_art());
        tmp98.write("data/remaster/sprites/forty.yaml", kLayout);
        tmp98.writeBytes("data/remaster/sprites/forty.ktx2", ktx2_page(4, 4));
        tmp98.write("data/remaster/sprites/bad.yaml", "atlas: [1, 2]\n");
        tmp98.write("data/remaster/sprites/bad.ktx2", "not a KTX2 file");
        tmp98.writeBytes("data/RES320/SPECIES2.RXA", VekSpeciesArchive_Build({{"XACT", "ONE", xact(2)}}));

        VekFlightAssetConfig config{};
        config.vek95 = vek95;
        config.vek98 = vek98;
        config.profile = profile(0, 0);
        char reason[512];
        ASSERT_TRUE(VekFlightAssets_Init(&config, reason, sizeof(reason))) << reason;
        // The chain runs from VEK95 original to VEK98 original to VEK98 remastered. A cache looks
        // at its own source and that source's direct fallback, so a cache on VEK95 does not reach
        // the catalog at the end of the chain. The label check guards the tests against a change
        // in this order.
        vek95_source = VekFlightAssets_CurrentSource();
        ASSERT_NE(vek95_source, nullptr);
        vek98_original = vek95_source->fallback;
        ASSERT_NE(vek98_original, nullptr);
        vek98_remastered = vek98_original->fallback;
        ASSERT_NE(vek98_remastered, nullptr);
        ASSERT_STREQ(vek98_remastered->label, "VEK98 remastered");

        // Species 130 and 131 name the same entry on purpose, to test sharing. 132 takes the entry
        // of three frames and 133 the one that is not XACT data. 41 points into archive 1,
        // SPECIES2.RXA, which is written in the VEK98 tree alone. Species 40 gets no location
        // here, so it can come from the catalog only, until a test gives it one.
        sprite_species(130, 0, 0);
        sprite_species(131, 0, 0);
        sprite_species(132, 0, 1);
        sprite_species(133, 0, 2);
        sprite_species(41, 1, 0);
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
    }
    void TearDown() override
    {
        // The cache goes before the asset layer whose source it was made on, and the asset layer
        // goes before the two file roots it was configured with. The command buffer is submitted
        // and the GPU waited for in between, so no recorded work is pending when the validation
        // report is read at the end.
        VekFlightSpriteCache_Destroy(cache);
        if (cmd) { EXPECT_TRUE(Nimbra_SubmitCommandBuffer(cmd)); }
        Nimbra_WaitForGpuIdle();
        VekFlightAssets_Shutdown();
        NimbraVfs_Destroy(vek95);
        NimbraVfs_Destroy(vek98);
        VekTestSpecies_Reset();
        Nimbra_ResetQuitFlags();
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Prepares the species on the test's one command buffer and leaves the message in the error
    // member. The buffer starts as "stale", so a success that did not clear the text would be
    // noticed by a test that expects it empty.
    bool prepare(const std::vector<uint16_t>& species)
    {
        error = "";
        char text[1024] = "stale";
        const bool ok = VekFlightSpriteCache_Prepare(cache, cmd, species.data(), (int32_t)species.size(), text,
                                                     sizeof(text));
        error = text;
        return ok;
    }
    const VekFlightSprite* sheet(uint16_t species) { return VekFlightSpriteCache_Resolve(cache, species); }
    // Counts the atlas textures built from XACT data, by the start of the recorded object name:
    // rfind with position 0 can match at the beginning only. The wider count below takes in
    // catalog pages as well.
    static size_t xact_textures(const VekGpuRecorder& rec)
    {
        size_t n = 0;
        for (const std::string& o : rec.objects()) n += o.rfind("texture VEK original XACT", 0) == 0;
        return n;
    }
    static size_t textures(const VekGpuRecorder& rec)
    {
        size_t n = 0;
        for (const std::string& o : rec.objects()) n += o.rfind("texture ", 0) == 0;
        return n;
    }

    static bool s_gpu;
    // The directories are members, so they are removed when the test object is destroyed, after
    // TearDown has let go of the roots made on them.
    VekTempDir tmp95, tmp98;
    NimbraVfs* vek95 = nullptr;
    NimbraVfs* vek98 = nullptr;
    const VekFlightAssetSource* vek95_source = nullptr;
    const VekFlightAssetSource* vek98_original = nullptr;
    const VekFlightAssetSource* vek98_remastered = nullptr;
    VekFlightSpriteCache* cache = nullptr;
    NimbraCommandBuffer* cmd = nullptr;
    std::string error;
};
bool FlightSprites::s_gpu = false;

} // namespace

TEST(FlightSpriteNames, XactArchivePaths)
{
    // The second number of a location picks the directory and the third the archive file; the
    // first changes nothing in the path. Archive number 3 is past the last file, so that row
    // expects a refusal and no path.
    const struct {
        VekSpeciesArchiveLocation location;
        const char* path;
    } cases[] = {
        {{0, 0, 0}, "RES320/SPECIES.RXA"},
        {{9, 0, 1}, "RES320/SPECIES2.RXA"},
        {{9, 1, 2}, "RES640/SPECIES3.RXA"},
        {{9, 1, 3}, nullptr},
    };
    for (const auto& c : cases) {
        char path[VEK_FLIGHT_SPRITE_XACT_PATH_MAX] = "";
        EXPECT_EQ(VekFlightSpriteCache_XactPath(&c.location, path, sizeof(path)), c.path != nullptr);
        if (c.path) { EXPECT_STREQ(path, c.path); }
    }
    char small[19];  // "RES640/SPECIES3.RXA" needs 20 with its terminator
    const VekSpeciesArchiveLocation last{0, 1, 2};
    EXPECT_FALSE(VekFlightSpriteCache_XactPath(&last, small, sizeof(small)));
}

TEST(FlightSpriteNames, ErrorsNameTheSourceAndCutTheMessage)
{
    VekFlightAssetSource source{};
    source.label = "VEK95 original";
    char error[1024];
    EXPECT_FALSE(VekFlightSpriteCache_SpriteError(&source, error, sizeof(error), "species %u", 7u));
    EXPECT_STREQ(error, "flight model source VEK95 original: species 7");
    EXPECT_FALSE(VekFlightSpriteCache_SpriteError(nullptr, error, sizeof(error), "x"));
    EXPECT_STREQ(error, "flight model source invalid: x");
    // The cut falls on the message alone and not on the whole text: 639 characters and a
    // terminator fill 640 bytes. With the 36 characters of the prefix the result is 675 long, well
    // inside the 1024 bytes of the caller's buffer, so that buffer is not what shortens it.
    const std::string long_text(700, 'a');
    VekFlightSpriteCache_SpriteError(&source, error, sizeof(error), "%s", long_text.c_str());
    EXPECT_EQ(std::string(error), "flight model source VEK95 original: " + std::string(639, 'a'));
    EXPECT_EQ(VekFlightSpriteCache_Create(nullptr), nullptr);
}

TEST_F(FlightSprites, TwoSpeciesOnOneEntryShareOneAtlas)
{
    cache = VekFlightSpriteCache_Create(vek95_source);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->images, nullptr);  // neither it nor its fallback is the catalog source
    VekGpuRecorder rec;
    ASSERT_TRUE(prepare({130, 131, 132})) << error;
    EXPECT_EQ(error, "");
    const VekFlightSprite* a = sheet(130);
    const VekFlightSprite* b = sheet(131);
    const VekFlightSprite* c = sheet(132);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->species, 130);
    EXPECT_EQ(b->species, 131);
    ASSERT_NE(a->atlas, nullptr);
    EXPECT_EQ(a->atlas, b->atlas);
    EXPECT_EQ(a->frames, b->frames);
    EXPECT_NE(c->atlas, a->atlas);
    EXPECT_EQ(a->frames->frame_count, 2);
    EXPECT_EQ(c->frames->frame_count, 3);
    EXPECT_EQ(a->scale, 1.0f);
    EXPECT_EQ(a->page, nullptr);
    // One build per archive entry.
    EXPECT_EQ(xact_textures(rec), 2u);
    // Species 131 is prepared but loads nothing of its own: it resolves to the atlas held in the
    // slot of 130. Code that reads a slot directly must not take an unloaded one to mean an
    // unprepared species.
    EXPECT_EQ(cache->slots[131].loaded, 0);
    EXPECT_EQ(cache->slots[130].location.entry, 0);
    // The frames keep their size and origin.
    EXPECT_EQ(a->frames->rects[2], 2.0f);
    // Frame 1 was written with -1 - 1 = -2, so this also shows that the second frame has not taken
    // the origin of the first.
    EXPECT_EQ(a->frames->origin_x[1], -2);
    // A prepared species resolves without a fatal error.
    EXPECT_TRUE(VekTest_Boxes().empty());
}

TEST_F(FlightSprites, TheFallbackBothWays)
{
    // The catalog source lacks a row for 41: its fallback's XACT sheet.
    cache = VekFlightSpriteCache_Create(vek98_remastered);
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache->images, nullptr);
    {
        VekTestLogCapture log;
        ASSERT_TRUE(prepare({40, 41})) << error;
        // Species 40 comes from the cache's own source and logs no fallback, so of the two species
        // prepared only 41 may add a line. The line names the source that supplied the sheet, not
        // the one the cache was made on.
        EXPECT_EQ(log.count("vek.assets: species 41 sprite source: VEK98 original (fallback)"), 1u);
        EXPECT_EQ(log.count("(fallback)"), 1u);
        for (const VekTestLogLine& line : log.lines())
            if (line.text.find("(fallback)") != std::string::npos) { EXPECT_EQ(line.priority, SDL_LOG_PRIORITY_INFO); }
    }
    const VekFlightSprite* remastered = sheet(40);
    const VekFlightSprite* original = sheet(41);
    ASSERT_TRUE(remastered && original);
    // The two kinds of sheet exclude each other: a catalog sheet has a page and no atlas, an XACT
    // sheet an atlas and no page. Callers can tell the kind by which pointer is set.
    EXPECT_EQ(remastered->atlas, nullptr);
    EXPECT_NE(remastered->page, nullptr);
    EXPECT_EQ(remastered->scale, 2.0f);  // page 4 wide, classic 2
    EXPECT_EQ(remastered->frames->frame_count, 2);
    EXPECT_NE(original->atlas, nullptr);
    EXPECT_EQ(original->scale, 1.0f);
    VekFlightSpriteCache_Destroy(cache);

    // A source other than the catalog whose species has no XACT location: its
    // fallback's catalog sheet.
    cache = VekFlightSpriteCache_Create(vek98_original);
    ASSERT_NE(cache, nullptr);
    EXPECT_NE(cache->images, nullptr);  // its fallback is the catalog source
    VekTestLogCapture log;
    ASSERT_TRUE(prepare({40})) << error;
    EXPECT_EQ(log.count("vek.assets: species 40 sprite source: VEK98 remastered (fallback)"), 1u);
    EXPECT_NE(sheet(40)->page, nullptr);
    EXPECT_EQ(sheet(40)->atlas, nullptr);
    // Its own XACT data comes first when it has some.
    log.clear();
    ASSERT_TRUE(prepare({41})) << error;
    EXPECT_NE(sheet(41)->atlas, nullptr);
    EXPECT_EQ(log.count("(fallback)"), 0u);
}

TEST_F(FlightSprites, PreparationErrors)
{
    // A row holds the address of a fixture member, which is read when the row runs. The expected
    // text begins with the label of the cache's own source, even when the fallback was searched
    // too.
    struct Case {
        std::string what;
        const VekFlightAssetSource* const* source;
        std::vector<uint16_t> species;
        std::string error;
    };
    // Two kinds of failure are kept apart. Data that is missing, such as no location, no archive
    // file or a row whose files are gone, sends the search to the fallback and ends as "absent
    // from both sources". Data that is there but cannot be read, as for 133, 43 and 44, stops at
    // once with its own message and is not covered up by a fallback.
    const Case cases[] = {
        {"neither source", &vek95_source, {77},
         "flight model source VEK95 original: sprite species 77 is absent from both sources"},
        {"an XACT file the source does not have", &vek98_original, {130},
         "flight model source VEK98 original: sprite species 130 is absent from both sources"},
        {"a catalog row without its files", &vek98_remastered, {42},
         "flight model source VEK98 remastered: sprite species 42 is absent from both sources"},
        {"a species past the table", &vek95_source, {161},
         "flight model source VEK95 original: invalid sprite species 161"},
        {"the first failure ends it", &vek95_source, {130, 77, 131},
         "flight model source VEK95 original: sprite species 77 is absent from both sources"},
        {"not XACT data", &vek95_source, {133},
         "flight model source VEK95 original: cannot decode species 133 XACT: invalid ACT payload size"},
        {"a broken layout", &vek98_remastered, {43},
         "flight model source VEK98 remastered: cannot parse required ASSET/remaster/sprites/bad.yaml"},
        {"a broken page", &vek98_remastered, {44},
         "flight model source VEK98 remastered: cannot load required ASSET/remaster/sprites/bad.ktx2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cache = VekFlightSpriteCache_Create(*c.source);
        ASSERT_NE(cache, nullptr);
        EXPECT_FALSE(prepare(c.species));
        EXPECT_EQ(error, c.error);
        // Nothing after the failing species is prepared.
        EXPECT_EQ(cache->prepared[131], 0);
        VekFlightSpriteCache_Destroy(cache);
        // The loop may leave through the assertion on the next pass, and TearDown would then
        // destroy this pointer, so it must not keep the old address.
        cache = nullptr;
    }
    cache = VekFlightSpriteCache_Create(vek95_source);
    // An empty list is a valid request even with a null pointer, and it clears the old text. A
    // null list with a count of 1, a null command buffer and a null cache are each refused.
    // Without a cache there is no source to name, so the message says "invalid" in place of the
    // label.
    char text[256] = "stale";
    EXPECT_TRUE(VekFlightSpriteCache_Prepare(cache, cmd, nullptr, 0, text, sizeof(text)));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(VekFlightSpriteCache_Prepare(cache, cmd, nullptr, 1, text, sizeof(text)));
    EXPECT_STREQ(text, "flight model source VEK95 original: invalid sprite preparation request");
    const uint16_t one = 130;
    EXPECT_FALSE(VekFlightSpriteCache_Prepare(cache, nullptr, &one, 1, text, sizeof(text)));
    EXPECT_STREQ(text, "flight model source VEK95 original: invalid sprite preparation request");
    EXPECT_FALSE(VekFlightSpriteCache_Prepare(nullptr, cmd, &one, 1, text, sizeof(text)));
    EXPECT_STREQ(text, "flight model source invalid: invalid sprite preparation request");
}

TEST_F(FlightSprites, ResetKeepsLoadedSheetsOnlyWithAnImageCache)
{
    // With an image cache (the fallback is the catalog source) sheets stay.
    cache = VekFlightSpriteCache_Create(vek98_original);
    ASSERT_NE(cache->images, nullptr);
    ASSERT_TRUE(prepare({40, 41})) << error;
    // Reset ends the mission's right to use the sheets, but not their life: the prepared marks are
    // cleared while the slots stay loaded. The species must be prepared again before they are
    // resolved, and that second preparation finds the sheets in place.
    VekFlightSpriteCache_Reset(cache);
    EXPECT_EQ(cache->prepared[40], 0);
    EXPECT_EQ(cache->prepared[41], 0);
    EXPECT_EQ(cache->slots[40].loaded, 1);
    EXPECT_EQ(cache->slots[41].loaded, 1);
    {
        // The recorder is made after the first preparation, so its count covers the second one
        // alone.
        VekGpuRecorder rec;
        ASSERT_TRUE(prepare({40, 41})) << error;
        EXPECT_EQ(textures(rec), 0u);  // nothing loaded or built again
        EXPECT_NE(sheet(40)->page, nullptr);
        EXPECT_NE(sheet(41)->atlas, nullptr);
    }
    VekFlightSpriteCache_Destroy(cache);

    // Without one, the next preparation builds the atlas again.
    cache = VekFlightSpriteCache_Create(vek95_source);
    ASSERT_TRUE(prepare({130})) << error;
    VekFlightSpriteCache_Reset(cache);
    EXPECT_EQ(cache->prepared[130], 0);
    EXPECT_EQ(cache->slots[130].loaded, 0);
    EXPECT_EQ(cache->slots[130].atlas.pages, nullptr);
    VekGpuRecorder rec;
    ASSERT_TRUE(prepare({130})) << error;
    EXPECT_EQ(xact_textures(rec), 1u);
    EXPECT_TRUE(VekTest_Boxes().empty());
}

TEST_F(FlightSprites, ReleasedMissionAssetsAreLoadedAgain)
{
    cache = VekFlightSpriteCache_Create(vek98_remastered);
    ASSERT_TRUE(prepare({40})) << error;
    // Unlike a reset, this also drops the image cache and the loaded catalog sheet. The cache
    // object itself stays usable: the next preparation makes the image cache again and loads the
    // one page of species 40.
    VekFlightSpriteCache_ReleaseMissionAssets(cache);
    EXPECT_EQ(cache->images, nullptr);
    EXPECT_EQ(cache->slots[40].loaded, 0);
    EXPECT_EQ(cache->prepared[40], 0);
    VekGpuRecorder rec;
    ASSERT_TRUE(prepare({40})) << error;
    EXPECT_NE(cache->images, nullptr);
    EXPECT_EQ(textures(rec), 1u);
    // Both calls must accept a null cache, so a caller may clean up without knowing whether one
    // was made.
    VekFlightSpriteCache_ReleaseMissionAssets(nullptr);
    VekFlightSpriteCache_Reset(nullptr);
}

TEST_F(FlightSprites, ASheetOfAnotherKindGivesWay)
{
    // Mission one: 40 has no XACT data and takes the catalog sheet; mission two finds
    // XACT data for it in the source's own archive.
    cache = VekFlightSpriteCache_Create(vek98_original);
    ASSERT_TRUE(prepare({40})) << error;
    ASSERT_EQ(cache->slots[40].xact, 0);
    VekFlightSpriteCache_Reset(cache);
    // The reset left the catalog sheet of 40 loaded, since this cache has an image cache. The new
    // location makes XACT data the first choice, so preparation has to compare the kind of the
    // loaded sheet and cannot rely on the loaded mark alone.
    sprite_species(40, 1, 0);
    ASSERT_TRUE(prepare({40})) << error;
    EXPECT_EQ(cache->slots[40].xact, 1);
    EXPECT_EQ(cache->slots[40].layout.rects, nullptr);  // the catalog description went
    EXPECT_NE(sheet(40)->atlas, nullptr);
}

TEST_F(FlightSprites, FramesAndPages)
{
    cache = VekFlightSpriteCache_Create(vek98_remastered);
    ASSERT_TRUE(prepare({40, 41})) << error;
    const VekFlightSprite* original = sheet(41);
    const VekFlightSprite* remastered = sheet(40);
    // Both start at -1 so that the zeros expected after a refused frame must have been written by
    // the call.
    int32_t w = -1, h = -1;
    // XACT sheet of two frames: the frame's page.
    EXPECT_NE(VekFlightSpriteEntry_Texture(original, 1), nullptr);
    EXPECT_EQ(VekFlightSpriteEntry_Texture(original, 1), original->atlas->pages[0].texture);
    EXPECT_EQ(VekFlightSpriteEntry_Texture(original, 2), nullptr);
    EXPECT_EQ(VekFlightSpriteEntry_Texture(original, -1), nullptr);
    EXPECT_TRUE(VekFlightSpriteEntry_PageSize(original, 1, &w, &h));
    EXPECT_EQ(w, original->atlas->pages[0].width);
    EXPECT_EQ(h, original->atlas->pages[0].height);
    EXPECT_FALSE(VekFlightSpriteEntry_PageSize(original, 2, &w, &h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // Catalog sheet: its one page.
    EXPECT_EQ(VekFlightSpriteEntry_Texture(remastered, 0), remastered->page);
    EXPECT_EQ(VekFlightSpriteEntry_Texture(remastered, 1), remastered->page);
    EXPECT_EQ(VekFlightSpriteEntry_Texture(remastered, 2), nullptr);
    EXPECT_TRUE(VekFlightSpriteEntry_PageSize(remastered, 1, &w, &h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    // A frame whose page is not in the atlas.
    VekFlightSprite broken = *original;
    NimbraRuntimeAtlas atlas = *original->atlas;
    int16_t pages[2] = {0, 1};
    atlas.frames.pages = pages;
    broken.atlas = &atlas;
    broken.frames = &atlas.frames;
    EXPECT_NE(VekFlightSpriteEntry_Texture(&broken, 0), nullptr);
    EXPECT_EQ(VekFlightSpriteEntry_Texture(&broken, 1), nullptr);
    EXPECT_FALSE(VekFlightSpriteEntry_PageSize(&broken, 1, &w, &h));
    EXPECT_EQ(VekFlightSpriteEntry_Texture(nullptr, 0), nullptr);
    EXPECT_FALSE(VekFlightSpriteEntry_PageSize(nullptr, 0, &w, &h));
}

TEST_F(FlightSprites, AnUnpreparedSpeciesIsFatal)
{
    cache = VekFlightSpriteCache_Create(vek95_source);
    ASSERT_TRUE(prepare({130})) << error;
    // Species 131 uses the same archive entry as the prepared 130, yet it is refused: preparation
    // is recorded for each species, not for each sheet. The call goes straight to the cache
    // because a null result is what is wanted.
    EXPECT_EQ(VekFlightSpriteCache_Resolve(cache, 131), nullptr);
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Flight Asset Error");
    EXPECT_EQ(VekTest_Boxes()[0].text, "flight sprite species 131 was not prepared for this mission");
    EXPECT_TRUE(Nimbra_FatalErrorRequested());
    // Species past the table and a missing cache alike.
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    EXPECT_EQ(VekFlightSpriteCache_Resolve(cache, 161), nullptr);
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].text, "flight sprite species 161 was not prepared for this mission");
    Nimbra_ResetQuitFlags();
    EXPECT_EQ(VekFlightSpriteCache_Resolve(nullptr, 130), nullptr);
    EXPECT_TRUE(Nimbra_FatalErrorRequested());
}
