/*
 * Runs the flight asset module on temporary folders and checks which model source it selects, what
 * it reads from it and what it says when it cannot. The fixture creates the file roots, a helper
 * fills in the configuration and starts the module, and the tests then query the current source,
 * its fallback and the store that owns it. There are three stores: the VEK95 originals from
 * species archives, the VEK98 originals from a models list, and the VEK98 remastered models from a
 * catalog. The module, the species table and the resolution are global, so each test starts from a
 * reset, and the module is shut down before its file roots are destroyed.
 */
#include "assets/vek_flight_assets.h"

#include "assets/support/catalog_builder.h"
#include "assets/vek_flight_model_cache.h"
#include "assets/vek_native_opt.h"
#include "game/flight/vek_static_render_objects.h"
#include "game/flight/vek_world.h"
#include "game/frontend/shell.h"
#include "game/render/vek_flight_resolution.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "ravik/support/rxa_builder.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Species 9 is listed but its file is never written, and that of species 5 is written just by the
// tests that want it. A row without a file is thus at hand for the failing reads.
const char* const kModelsList = "version: 1\nmodels: [{species: 5, path: flight/abc.opt}, {species: 9, path: x.opt}]\n";

// Edition 0 stands for VEK95 and 1 for VEK98. Source 0 asks for the original models and 1 for the
// remastered ones.
VekFlightProfile profile(uint32_t edition, uint32_t source)
{
    VekFlightProfile p{};
    p.flight_edition = edition;
    p.model_source = source;
    return p;
}

class FlightAssets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The module outlives a single test, so whatever an earlier one left running is stopped
        // before new roots are made.
        VekFlightAssets_Shutdown();
        VekTestSpecies_Reset();
        flightResolution = 0;
    }
    void TearDown() override
    {
        // The module was given these file roots as plain pointers, so it is stopped while they
        // still exist. Roots that a test did not make are null here.
        VekFlightAssets_Shutdown();
        NimbraVfs_Destroy(vek95);
        NimbraVfs_Destroy(vek98);
        VekTestSpecies_Reset();
    }
    // VEK95: an installation with species archives; VEK98: the models list on the
    // resources root and, when asked, a valid remastered catalog with its art.
    void make95() { vek95 = VekVfs_CreateRoots(tmp95); }
    void make98(bool models_list, bool remastered)
    {
        vek98 = VekVfs_CreateRoots(tmp98);
        if (models_list) tmp98.write("res/flight/vek98-models.yaml", kModelsList);
        if (remastered) {
            // Species 7 has a catalog row but no file, while the file of species 5 is written
            // below. Model paths in the catalog are relative to the remaster folder, so
            // models/abc.glb is data/remaster/models/abc.glb.
            tmp98.write("data/vek_remaster/flight/assets.yaml",
                        VekTestCatalog().set("models", "[{species: 5, path: models/abc.glb}, {species: 7, path: gone.glb}]").text());
            VekTestCatalog_WriteArt(tmp98, VekTestCatalog::default_art());
            tmp98.write("data/remaster/models/abc.glb", "glb");
        }
    }
    bool init(const VekFlightProfile& p, std::string* reason = nullptr)
    {
        VekFlightAssetConfig config{};
        config.vek95 = vek95;
        config.vek98 = vek98;
        config.profile = p;
        config.smooth_angle_degrees = 30;
        config.projectile_emissive_strength = 2;
        // Old text in the buffer shows that a successful start empties the reason: the tests that
        // compare it expect an empty string then.
        char text[512] = "stale";
        const bool ok = VekFlightAssets_Init(&config, text, sizeof(text));
        if (reason) *reason = text;
        return ok;
    }
    std::string current_label()
    {
        const VekFlightAssetSource* s = VekFlightAssets_CurrentSource();
        return s ? s->label : "none";
    }

    // The folders are members, so they are removed after TearDown, when the file roots that lie on
    // them are already destroyed.
    VekTempDir tmp95, tmp98;
    NimbraVfs* vek95 = nullptr;
    NimbraVfs* vek98 = nullptr;
};

} // namespace

// An installation without remastered models is no fault while the original models are
// drawn: said at information level; a warning only when the settings want them.
TEST_F(FlightAssets, MissingRemasteredModelsWarnOnlyWhenWanted)
{
    for (uint32_t source : {0u, 1u}) {
        SCOPED_TRACE(source);
        make98(true, false);
        VekTestLogCapture log;
        // Without a catalog the remastered store is missing, so the start succeeds for the
        // original models and fails for the remastered ones. Both rounds have to report it, and
        // exactly once.
        EXPECT_EQ(init(profile(1, source)), source == 0);
        std::vector<VekTestLogLine> said;
        // Other lines may be logged during the start, so just those about the remastered models
        // are kept.
        for (const VekTestLogLine& l : log.lines())
            if (l.text.find("VEK98 remastered models are unavailable: ") != std::string::npos) said.push_back(l);
        ASSERT_EQ(said.size(), 1u);
        const std::string missing =
            "vek.assets: VEK98 remastered models are unavailable: vek_remaster/flight/assets.yaml:0: configuration file "
            "not found";
        if (source == 0) {
            EXPECT_EQ(said[0].priority, 3) << "information"; // SDL_LOG_PRIORITY_INFO
            EXPECT_EQ(said[0].text, missing + "; the original models are drawn");
        } else {
            EXPECT_EQ(said[0].priority, 4) << "warning"; // SDL_LOG_PRIORITY_WARN
            EXPECT_EQ(said[0].text, missing);
        }
        // The second round makes new roots, so the first ones go now, after the module that uses
        // them. The null keeps TearDown from destroying them again.
        VekFlightAssets_Shutdown();
        NimbraVfs_Destroy(vek98);
        vek98 = nullptr;
    }
}

TEST_F(FlightAssets, SelectionMatrix)
{
    struct Case {
        std::string what;
        bool with95, with98, models_list, remastered;
        VekFlightProfile profile;
        std::string reason;  // empty: starts
        std::string label;
    };
    // The source asked for must exist, and no other is put in its place: the remastered models do
    // not become the originals by themselves. A missing models list is different, as it stops the
    // start even though the catalog is there and the remastered models were asked for. With both
    // editions installed the profile alone decides.
    const Case cases[] = {
        {"VEK95 only", true, false, false, false, profile(0, 0), "", "VEK95 original"},
        {"VEK95 only, VEK98 asked", true, false, false, false, profile(1, 0),
         "selected flight model source is unavailable", "none"},
        {"VEK98, remastered catalog", false, true, true, true, profile(1, 1), "", "VEK98 remastered"},
        {"VEK98, original asked", false, true, true, true, profile(1, 0), "", "VEK98 original"},
        {"VEK98 without remastered catalog, remastered asked", false, true, true, false, profile(1, 1),
         "selected flight model source is unavailable", "none"},
        {"VEK98 without remastered catalog, original asked", false, true, true, false, profile(1, 0), "",
         "VEK98 original"},
        {"VEK98 without models list", false, true, false, true, profile(1, 1),
         "flight/vek98-models.yaml:0: cannot open the file", "none"},
        {"both", true, true, true, true, profile(0, 0), "", "VEK95 original"},
        {"another edition", true, true, true, true, profile(2, 0), "selected flight model source is unavailable",
         "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has folders of its own, so a list or catalog written for one case cannot be
        // found by the next.
        VekTempDir a, b;
        if (c.with95) vek95 = VekVfs_CreateRoots(a);
        if (c.with98) {
            vek98 = VekVfs_CreateRoots(b);
            if (c.models_list) b.write("res/flight/vek98-models.yaml", kModelsList);
            if (c.remastered) {
                b.write("data/vek_remaster/flight/assets.yaml", VekTestCatalog().text());
                VekTestCatalog_WriteArt(b, VekTestCatalog::default_art());
            }
        }
        std::string reason;
        const bool ok = init(c.profile, &reason);
        EXPECT_EQ(ok, c.reason.empty());
        // The message about the models list is compared by its path alone. The other reasons have
        // to match in full.
        if (c.reason.rfind("flight/", 0) == 0) {
            EXPECT_NE(reason.find("flight/vek98-models.yaml"), std::string::npos) << reason;
        } else {
            EXPECT_EQ(reason, c.reason);
        }
        EXPECT_EQ(current_label(), c.label);
        // The first successful start counts as generation 1. A failed one leaves 0 and no current
        // source.
        EXPECT_EQ(VekFlightAssets_ProfileGeneration(), ok ? 1 : 0);
        VekFlightAssets_Shutdown();
        NimbraVfs_Destroy(vek95);
        NimbraVfs_Destroy(vek98);
        vek95 = vek98 = nullptr;
    }
}

TEST_F(FlightAssets, SourcesFallbacksAndGeneration)
{
    make95();
    make98(true, true);
    ASSERT_TRUE(init(profile(1, 1)));
    const VekFlightAssetSource* remastered = VekFlightAssets_CurrentSource();
    ASSERT_TRUE(remastered);
    EXPECT_EQ(remastered->aspect_width, 16);
    EXPECT_EQ(remastered->aspect_height, 9);
    EXPECT_TRUE(remastered->scene_models);
    EXPECT_EQ(remastered->model_source, 1);
    EXPECT_EQ(remastered->smooth_angle_degrees, 30.0f);
    EXPECT_EQ(remastered->projectile_emissive_strength, 2.0f);
    // The two VEK98 sources are each other's fallback, so following the links goes round in a
    // circle. Code that walks them needs a stop of its own.
    ASSERT_TRUE(remastered->fallback);
    EXPECT_STREQ(remastered->fallback->label, "VEK98 original");
    EXPECT_EQ(remastered->fallback->fallback, remastered);
    EXPECT_TRUE(VekFlightAssets_Vek98Available());
    EXPECT_TRUE(VekFlightAssets_NativeOptApi().acquire);
    EXPECT_TRUE(VekFlightAssets_ModelApi().acquire);

    const VekFlightProfile same = profile(1, 1);
    char reason[256];
    // Selecting the profile already in use still raises the generation, from 1 to 2, so the number
    // counts successful selections and not changes.
    EXPECT_TRUE(VekFlightAssets_SelectProfile(&same, reason, sizeof(reason)));
    EXPECT_EQ(VekFlightAssets_ProfileGeneration(), 2);
    const VekFlightProfile old = profile(0, 0);
    EXPECT_TRUE(VekFlightAssets_SelectProfile(&old, reason, sizeof(reason)));
    EXPECT_EQ(VekFlightAssets_ProfileGeneration(), 3);
    const VekFlightAssetSource* classic = VekFlightAssets_CurrentSource();
    EXPECT_STREQ(classic->label, "VEK95 original");
    EXPECT_FALSE(classic->scene_models);
    EXPECT_EQ(classic->aspect_width, 4);
    EXPECT_EQ(classic->aspect_height, 3);
    EXPECT_EQ(classic->catalog, nullptr);
    // The VEK95 source falls back to the VEK98 originals. That link is not mutual: the VEK98
    // originals pair with the remastered source, as checked above.
    ASSERT_TRUE(classic->fallback);
    EXPECT_STREQ(classic->fallback->label, "VEK98 original");
    EXPECT_FALSE(VekFlightAssets_ModelApi().acquire);  // store 0 has no model cache
    EXPECT_TRUE(VekFlightAssets_NativeOptApi().acquire);  // always store 1's
    // A refused selection changes nothing: the generation stays at 3.
    EXPECT_FALSE(VekFlightAssets_SelectProfile(nullptr, reason, sizeof(reason)));
    EXPECT_STREQ(reason, "requested flight model source is unavailable");
    EXPECT_EQ(VekFlightAssets_ProfileGeneration(), 3);
    VekFlightAssets_Shutdown();
    EXPECT_EQ(VekFlightAssets_ProfileGeneration(), 0);
    EXPECT_EQ(VekFlightAssets_CurrentSource(), nullptr);
}

TEST_F(FlightAssets, AFailedRemasteredStoreIsLoggedAndLeftOut)
{
    make98(true, false);
    // A catalog that is present but has a version the reader does not accept. The original models
    // were asked for, so the start goes on without the remastered store.
    tmp98.write("data/vek_remaster/flight/assets.yaml", "version: 3\n");
    VekTestLogCapture log;
    ASSERT_TRUE(init(profile(1, 0)));
    EXPECT_TRUE(log.contains("vek.assets")) << "no log line";
    EXPECT_TRUE(log.contains("expected version 1 or 2"));
    const VekFlightProfile remastered = profile(1, 1);
    char reason[256];
    EXPECT_FALSE(VekFlightAssets_SelectProfile(&remastered, reason, sizeof(reason)));
    EXPECT_STREQ(reason, "requested flight model source is unavailable");
    EXPECT_EQ(VekFlightAssets_ProfileGeneration(), 1);
    // With the remastered store left out, the VEK98 originals have no partner to fall back on.
    EXPECT_EQ(VekFlightAssets_CurrentSource()->fallback, nullptr);
}

TEST_F(FlightAssets, ReadModelOfTheVek98Stores)
{
    make98(true, true);
    tmp98.write("data/flight/abc.opt", "OPT bytes");
    ASSERT_TRUE(init(profile(1, 1)));
    const VekFlightAssetSource* remastered = VekFlightAssets_CurrentSource();
    const VekFlightAssetSource* original = remastered->fallback;
    struct Case {
        const VekFlightAssetSource* source;
        uint16_t species;
        std::string result;  // the bytes, or the message
    };
    // The same species gives different bytes from the two stores. The failures differ in stage: a
    // row whose file is missing, a species without a row, a species number that is refused before
    // any lookup (161), and no source at all, which the message calls invalid.
    const Case cases[] = {
        {original, 5, "OPT bytes"},
        {remastered, 5, "glb"},
        {original, 9, "flight model source VEK98 original: cannot read required ASSET/x.opt for species 9"},
        {remastered, 7, "flight model source VEK98 remastered: cannot read required ASSET/remaster/gone.glb for species 7"},
        {original, 6, "flight model source VEK98 original: catalog has no model row for species 6"},
        {original, 161, "flight model source VEK98 original: invalid model request for species 161"},
        {nullptr, 5, "flight model source invalid: invalid model request for species 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // A made-up pointer and size that a failed read must replace with null and 0.
        uint8_t* bytes = (uint8_t*)1;
        size_t size = 7;
        const VekFlightAssetModelRow* row = nullptr;
        char error[768] = "stale";
        const bool ok = VekFlightAssetSource_ReadModel(c.source, c.species, &bytes, &size, &row, error, sizeof(error));
        if (ok) {
            EXPECT_EQ(std::string((const char*)bytes, size), c.result);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->species, c.species);
            EXPECT_STREQ(error, "");
        } else {
            EXPECT_EQ(std::string(error), c.result);
            EXPECT_EQ(bytes, nullptr);
            EXPECT_EQ(size, 0u);
        }
        // After a failure the pointer should be null. Should that check fail, it could still be
        // the made-up value, which must not be passed to free.
        free(ok ? bytes : nullptr);
    }
}

TEST_F(FlightAssets, ReadModelSizeLimit)
{
    make98(true, false);
    ASSERT_TRUE(init(profile(1, 0)));
    // The limit itself is accepted and one byte more is refused, with the same message as a
    // missing file.
    for (uint64_t size : {(uint64_t)VEK_FLIGHT_MODEL_MAX_BYTES, (uint64_t)VEK_FLIGHT_MODEL_MAX_BYTES + 1}) {
        SCOPED_TRACE(size);
        tmp98.write("data/flight/abc.opt", "x");
        // Sets the size without writing that many bytes from the test. The added part reads as
        // zeros.
        std::filesystem::resize_file(tmp98.at("data/flight/abc.opt"), size);
        uint8_t* bytes = nullptr;
        size_t got = 0;
        char error[768];
        const bool ok = VekFlightAssetSource_ReadModel(VekFlightAssets_CurrentSource(), 5, &bytes, &got, nullptr, error,
                                                       sizeof(error));
        EXPECT_EQ(ok, size == VEK_FLIGHT_MODEL_MAX_BYTES);
        EXPECT_EQ(got, ok ? size : 0);
        if (!ok) {
            EXPECT_STREQ(error, "flight model source VEK98 original: cannot read required ASSET/flight/abc.opt for species 5");
        }
        free(bytes);
    }
}

TEST_F(FlightAssets, ReadModelOfTheVek95StoreDropsTwoBytes)
{
    make95();
    RxaBuilder archive;
    // Entry 0 has 2 bytes and entry 1 has 3. A model read leaves out the first two, so entry 1
    // gives the single byte 3 and entry 0 has nothing left and is too short.
    archive.add("SHIP", "A", std::vector<uint8_t>{1, 2}).add("SHIP", "B", std::vector<uint8_t>{1, 2, 3});
    tmp95.writeBytes("data/RES640/SPECIES3.RXA", archive.build());
    ASSERT_TRUE(init(profile(0, 0)));
    // A species the mission needs as a model: stored in an archive, always needed, its
    // shape data loaded, load bits 1.
    auto place = [](int species, int archive_number, int entry) {
        species_table[species].source_flags = 2;
        species_table[species].load_flags = 0x09;
        species_table[species].shape_handle = 1;
        species_table[species].archive = (uint8_t)archive_number;
        species_table[species].entry = (uint8_t)entry;
    };
    // Archive numbers count from 0 and file names from 1: number 2 is SPECIES3.RXA, which was
    // written above, and number 1 is SPECIES2.RXA, which does not exist. Species 5 is not placed,
    // so it has no loaded source.
    place(3, 2, 0);
    place(4, 2, 1);
    place(6, 1, 0);
    flightResolution = 273;  // a 640x480 mode: RES640
    struct Case {
        uint16_t species;
        std::string result;
    };
    const Case cases[] = {
        {4, "\x03"},
        {3, "flight model source VEK95 original: species 3 payload is too short"},
        {5, "flight model source VEK95 original: species 5 has no loaded ShipModelData source"},
        {6, "flight model source VEK95 original: species 6 in ASSET/RES640/SPECIES2.RXA failed: cannot open "
            "RES640/SPECIES2.RXA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        uint8_t* bytes = nullptr;
        size_t size = 0;
        // The store of the species archives has no model rows, so this must become null on success
        // as well as on failure.
        const VekFlightAssetModelRow* row = (const VekFlightAssetModelRow*)1;
        char error[768];
        const bool ok = VekFlightAssetSource_ReadModel(VekFlightAssets_CurrentSource(), c.species, &bytes, &size, &row,
                                                       error, sizeof(error));
        EXPECT_EQ(ok ? std::string((const char*)bytes, size) : std::string(error), c.result);
        EXPECT_EQ(row, nullptr);
        free(bytes);
    }
    // The same archives serve sprite sheets unchanged.
    VekSpeciesArchiveLocation location{1, 1, 2};
    uint8_t* bytes = nullptr;
    size_t size = 0;
    char error[768];
    ASSERT_TRUE(VekFlightAssetSource_ReadOriginalEntry(VekFlightAssets_CurrentSource(), &location, &bytes, &size, error,
                                                       sizeof(error)));
    // All 3 bytes come back: the two leading bytes are left out for models and not for a plain
    // entry.
    EXPECT_EQ(size, 3u);
    free(bytes);
    // The archive has entries 0 and 1, so 2 is the first number beyond its end.
    location.entry = 2;
    EXPECT_FALSE(VekFlightAssetSource_ReadOriginalEntry(VekFlightAssets_CurrentSource(), &location, &bytes, &size,
                                                        error, sizeof(error)));
    EXPECT_STREQ(error, "flight model source VEK95 original: cannot read ASSET/RES640/SPECIES3.RXA: RES640/SPECIES3.RXA "
                        "has no entry 2");
    EXPECT_FALSE(VekFlightAssetSource_ReadOriginalEntry(nullptr, &location, &bytes, &size, error, sizeof(error)));
    EXPECT_STREQ(error, "flight model source invalid: invalid original archive request");
}

TEST_F(FlightAssets, HasModelPerStore)
{
    make95();
    make98(true, true);
    ASSERT_TRUE(init(profile(1, 1)));
    // Each source leads to its store through its owner. The store pointers are kept across the
    // change of profile below, and all three are queried afterwards.
    const VekFlightAssetSource* remastered = VekFlightAssets_CurrentSource();
    const VekFlightAssetStore* store2 = remastered->owner;
    const VekFlightAssetStore* store1 = remastered->fallback->owner;
    const VekFlightProfile classic = profile(0, 0);
    ASSERT_TRUE(VekFlightAssets_SelectProfile(&classic, nullptr, 0));
    const VekFlightAssetStore* store0 = VekFlightAssets_CurrentSource()->owner;
    // The two original stores accept any species number in range without looking for a row or a
    // file. The remastered store wants both, so species 5 passes, 7 lacks its file and 100 its
    // row.
    EXPECT_TRUE(VekFlightAssetStore_HasModel(store0, 100));
    EXPECT_TRUE(VekFlightAssetStore_HasModel(store1, 100));  // no row, still true
    EXPECT_TRUE(VekFlightAssetStore_HasModel(store2, 5));
    EXPECT_FALSE(VekFlightAssetStore_HasModel(store2, 7));   // row, no file
    EXPECT_FALSE(VekFlightAssetStore_HasModel(store2, 100)); // no row
    EXPECT_FALSE(VekFlightAssetStore_HasModel(store1, 161));
    EXPECT_FALSE(VekFlightAssetStore_HasModel(nullptr, 5));
}

TEST_F(FlightAssets, ModelViewOfAMissingOriginalModelFailsWithTheReadMessage)
{
    make98(true, false);
    ASSERT_TRUE(init(profile(1, 0)));
    // Starts at 7 so that the 0 expected after the failure must come from the call.
    int32_t extent = 7;
    char error[768];
    EXPECT_FALSE(VekFlightAssets_Vek98OriginalMaxExtent(5, &extent, error, sizeof(error)));
    EXPECT_STREQ(error, "flight model source VEK98 original: cannot read required ASSET/flight/abc.opt for species 5");
    EXPECT_EQ(extent, 0);
    // The model view meets the same missing file and passes on the same message, so a caller sees
    // which path failed whichever way it asked.
    VekModelApi api = VekFlightAssets_ModelApi();
    ASSERT_TRUE(api.acquire);
    EXPECT_EQ(api.acquire(api.context, 5, error, sizeof(error)), nullptr);
    EXPECT_STREQ(error, "flight model source VEK98 original: cannot read required ASSET/flight/abc.opt for species 5");
}

TEST_F(FlightAssets, AnInstalledStoreTakesThePlaceOfTheStoresTables)
{
    make98(true, false);
    ASSERT_TRUE(init(profile(1, 0)));
    // Static member functions can be stored in the tables as plain function pointers, with their
    // state passed as the context. None of them is called here; the test looks at the tables
    // alone.
    struct Fake {
        static bool begin(void* context, char*, size_t) { return context != nullptr; }
        static VekNativeOpt* native(void*, uint16_t, char* error, size_t size)
        {
            snprintf(error, size, "fake");
            return nullptr;
        }
    };
    // Just its address matters. It is a context that no real store can have, which shows whose
    // table is handed out.
    int marker = 0;
    const VekModelStoreOps ops = {{&marker, Fake::begin, nullptr}, {&marker, Fake::native, nullptr}};
    VekFlightAssets_InstallModelStore(&ops);
    EXPECT_EQ(VekFlightAssets_ModelApi().context, &marker);
    // The installed table is used whole. An empty slot stays empty and is not filled from the
    // store's own table.
    EXPECT_EQ(VekFlightAssets_ModelApi().acquire, nullptr);
    EXPECT_EQ(VekFlightAssets_NativeOptApi().context, &marker);
    // The marker is a local variable, so the tables that point to it are taken out before the test
    // ends. The store's own tables are then handed out again.
    VekFlightAssets_InstallModelStore(nullptr);
    EXPECT_NE(VekFlightAssets_ModelApi().context, &marker);
    EXPECT_TRUE(VekFlightAssets_ModelApi().acquire);
    EXPECT_TRUE(VekFlightAssets_NativeOptApi().acquire_named);
}

TEST_F(FlightAssets, StaticRenderObjects)
{
    // The table is global, so the entry is saved here and put back below for the tests that
    // follow.
    const VekStaticObject saved = staticobjects[5];
    staticobjects[5] = VekStaticObject{};
    staticobjects[5].type = 9;
    staticobjects[5].species = 77;
    staticobjects[5].pos[0] = 1;
    staticobjects[5].pos[1] = -2;
    staticobjects[5].pos[2] = 3;
    staticobjects[5].heading = 40;
    const VekObject* o = VekStaticRenderObjects_Get(5);
    ASSERT_TRUE(o);
    // The identity is 0x3800 plus the index, so entry 5 gives 0x3805.
    EXPECT_EQ(int(o->identity), 0x3805);
    EXPECT_EQ(int(o->family), 9);
    EXPECT_EQ(int(o->species), 77);
    // Positions are scaled by 256 with their sign kept: -2 becomes -512. The heading is not taken
    // over: 40 in the table, 0 in the object.
    EXPECT_EQ(int32_t(o->pos[0]), 256);
    EXPECT_EQ(int32_t(o->pos[1]), -512);
    EXPECT_EQ(int32_t(o->pos[2]), 768);
    EXPECT_EQ(int(o->heading), 0);
    staticobjects[5] = saved;
    // Indexes outside the table, on either side, give null and not a neighbouring entry.
    EXPECT_EQ(VekStaticRenderObjects_Get(64), nullptr);
    EXPECT_EQ(VekStaticRenderObjects_Get(-1), nullptr);
}
