/*
 * Checks the front-end choice, the active flight profile and the queued change of that profile, up
 * to a switch that moves storage, model store and species flags together. RequestFlight only
 * records a profile; ApplyPendingFlight then makes it active, or keeps it queued when the switch
 * fails. SetFlight takes effect at once and drops whatever was queued. All of this state is
 * global, so the fixture puts it back to a VEK95 baseline before each test and shuts down assets
 * and storage before the file systems they were given.
 */
#include "services/vek_profile.h"

#include "app/vek_layers.h"
#include "app/vek_runtime.h"
#include "assets/support/catalog_builder.h"
#include "assets/vek_flight_assets.h"
#include "game/flight/vek_species.h"
#include "game/flight/vek_world.h"
#include "game/sound/vek_engine_sound.h"
#include "platform/nimbra_vfs.h"
#include "services/vek_storage.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fields not set here stay 0. For edition 0 that matters: a model source, renderer or engine sound
// of 1 makes the profile invalid.
VekFlightProfile vek95_profile()
{
    VekFlightProfile p{};
    p.update_rate = 1;
    p.engine_sound_volume = 50;
    return p;
}

// Rate 2 and volume 80 differ from the VEK95 values 1 and 50, so a completed switch shows in these
// fields too.
VekFlightProfile vek98_profile(uint32_t source = 0, uint32_t renderer = 0, uint8_t engine = 1)
{
    VekFlightProfile p{};
    p.flight_edition = 1;
    p.model_source = source;
    p.vek98_renderer = renderer;
    p.update_rate = 2;
    p.player_engine_sound = engine;
    p.engine_sound_volume = 80;
    return p;
}

NimbraVfs* make_installation(const VekTempDir& tmp, const std::string& folder)
{
    tmp.mkdirs(folder);
    std::string root = tmp.at(folder);
    // One folder serves as all four roots, so a file written below it is found whichever root is
    // searched. The descriptor points into root, which must therefore stay alive during the create
    // call.
    NimbraVfsDesc desc = {"Org", "App", root.c_str(), root.c_str(), root.c_str(), root.c_str()};
    return NimbraVfs_Create(&desc);
}

class VekProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekProfile_SetFrontend(0);
        VekFlightProfile p = vek95_profile();
        VekProfile_SetFlight(&p);
        // Reset by hand because SetFlight does not report the engine sound to the game; only the
        // sound setter and an applied request do.
        g_playerEngineSoundUpdateEnabled = 0;
    }
    void TearDown() override
    {
        // Assets and storage hold the file systems passed to them in installations(), so they go
        // first. Tests that never call installations() arrive here with both pointers still null.
        VekFlightAssets_Shutdown();
        VekStorage_Shutdown();
        NimbraVfs_Destroy(vek95);
        NimbraVfs_Destroy(vek98);
    }
    // Installations and model stores: VEK95, VEK98, and the remastered catalog.
    void installations(bool with95, bool with98, bool remastered)
    {
        if (with95) {
            vek95 = make_installation(tmp, "vek95");
            // The two installations hold the same path with different contents, "95" and "98",
            // which lets flight_data() tell which one is being read.
            tmp.write("vek95/MISSION/M.VEK", "95");
        }
        if (with98) {
            vek98 = make_installation(tmp, "vek98");
            tmp.write("vek98/MISSION/M.VEK", "98");
            tmp.write("vek98/flight/vek98-models.yaml", "version: 1\nmodels: []\n");
            // Has an effect only together with with98, since the catalog and its art live inside
            // the VEK98 folder.
            if (remastered) {
                tmp.write("vek98/vek_remaster/flight/assets.yaml", VekTestCatalog().text());
                for (const std::string& art : VekTestCatalog::default_art()) tmp.write("vek98/" + art, "art");
            }
        }
        // An installation that was not asked for is passed on as null, which is how a test models
        // a missing one.
        VekRuntimeConfig config{};
        config.vek95_vfs = vek95;
        config.vek98_vfs = vek98;
        config.flight_edition = 0;
        VekStorage_Init(&config);
        VekFlightAssetConfig assets{};
        assets.vek95 = vek95;
        assets.vek98 = vek98;
        assets.profile = with95 ? vek95_profile() : vek98_profile();
        char reason[512];
        // ASSERT_TRUE needs a function returning void. The files above must be written before this
        // call, which starts on VEK95 whenever that installation exists.
        ASSERT_TRUE(VekFlightAssets_Init(&assets, reason, sizeof(reason))) << reason;
    }
    std::string flight_data()
    {
        NimbraVfsFile* f = VekStorage_Open(1, "MISSION/M.VEK", "rb");
        if (!f) return "<none>";
        std::string s;
        for (int c; (c = VekStorage_Getc(f)) >= 0;) s.push_back((char)c);
        VekStorage_Close(f);
        return s;
    }

    VekTempDir tmp;
    NimbraVfs* vek95 = nullptr;
    NimbraVfs* vek98 = nullptr;
};

TEST_F(VekProfileTest, ValidProfiles)
{
    struct Case {
        VekFlightProfile profile;
        bool valid;
    };
    // Takes the profile by value and returns the changed copy, so each row below departs from a
    // valid baseline in one field and a rejection can only come from that field.
    auto with = [](VekFlightProfile p, auto change) {
        change(p);
        return p;
    };
    // The volume limits are inclusive: 0 and 100 pass, -1 and 101 fail.
    const Case cases[] = {
        {vek95_profile(), true},
        {vek98_profile(1, 1, 1), true},
        {with(vek95_profile(), [](VekFlightProfile& p) { p.model_source = 1; }), false},
        {with(vek95_profile(), [](VekFlightProfile& p) { p.vek98_renderer = 1; }), false},
        {with(vek95_profile(), [](VekFlightProfile& p) { p.player_engine_sound = 1; }), false},
        {with(vek98_profile(), [](VekFlightProfile& p) { p.flight_edition = 2; }), false},
        {with(vek98_profile(), [](VekFlightProfile& p) { p.model_source = 2; }), false},
        {with(vek98_profile(), [](VekFlightProfile& p) { p.vek98_renderer = 2; }), false},
        {with(vek98_profile(), [](VekFlightProfile& p) { p.update_rate = 3; }), false},
        {with(vek98_profile(), [](VekFlightProfile& p) { p.player_engine_sound = 2; }), false},
        {with(vek98_profile(), [](VekFlightProfile& p) { p.engine_sound_volume = 101; }), false},
        {with(vek98_profile(), [](VekFlightProfile& p) { p.engine_sound_volume = -1; }), false},
        {with(vek98_profile(), [](VekFlightProfile& p) { p.engine_sound_volume = 100; }), true},
        {with(vek98_profile(), [](VekFlightProfile& p) { p.engine_sound_volume = 0; }), true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(VekFlightProfile_Valid(&cases[i].profile), cases[i].valid) << i;
    EXPECT_FALSE(VekFlightProfile_Valid(nullptr));
}

TEST_F(VekProfileTest, FrontendRows)
{
    EXPECT_EQ(VekProfile_FrontendId(), 0);
    const VekFrontendProfile* row = VekProfile_Frontend();
    EXPECT_EQ(row->frontend_id, 0u);
    EXPECT_EQ(row->vesa_mode, 19);
    EXPECT_EQ(row->canvas_width, 320);
    EXPECT_EQ(row->canvas_height, 200);
    EXPECT_EQ(row->scratch_size, 0x2000);
    EXPECT_EQ(row->font_count, 2);
    EXPECT_EQ(row->surface_flag, 0);
    EXPECT_STREQ(row->asset_group, "vek95");
    VekProfile_SetFrontend(1);
    row = VekProfile_Frontend();
    EXPECT_TRUE(VekProfile_UsesVek98Frontend());
    EXPECT_EQ(row->frontend_id, 1u);
    EXPECT_EQ(row->vesa_mode, 257);
    EXPECT_EQ(row->canvas_width, 640);
    EXPECT_EQ(row->canvas_height, 480);
    EXPECT_EQ(row->scratch_size, 0x5000);
    EXPECT_EQ(row->font_count, 4);
    EXPECT_EQ(row->surface_flag, 1);
    EXPECT_STREQ(row->asset_group, "vek98");
    // Ids other than 0 and 1 are ignored, and the last valid choice, 1, stays in force.
    VekProfile_SetFrontend(2);
    VekProfile_SetFrontend(-1);
    EXPECT_EQ(VekProfile_FrontendId(), 1);
}

TEST_F(VekProfileTest, Dx5PathAndVek98Logic)
{
    struct Case {
        int32_t frontend;
        bool vek98_flight;
        bool dx5;
    };
    // DX5 is in use when either the front end or the flight is VEK98, while the VEK98 logic
    // follows the flight alone. Row {1, false, true} shows the difference: front end 1 with a
    // VEK95 flight uses DX5 but not the VEK98 logic.
    const Case cases[] = {{0, false, false}, {1, false, true}, {0, true, true}, {1, true, true}};
    for (const Case& c : cases) {
        VekProfile_SetFrontend(c.frontend);
        VekFlightProfile p = c.vek98_flight ? vek98_profile() : vek95_profile();
        VekProfile_SetFlight(&p);
        EXPECT_EQ(VekProfile_UsesDx5(), c.dx5);
        EXPECT_EQ(VekProfile_UsesVek98Logic(), c.vek98_flight);
        // SetFlight updates the species table by itself, with no request or apply step.
        EXPECT_EQ(species_table[146].flags, c.vek98_flight ? 64 : 0);
    }
}

TEST_F(VekProfileTest, SetFlightIgnoresAnInvalidProfile)
{
    VekFlightProfile bad = vek95_profile();
    bad.model_source = 1;
    VekProfile_SetFlight(&bad);
    VekProfile_SetFlight(nullptr);
    // SetFlight returns nothing, so the refusal is read back from the active profile: had bad been
    // accepted, the model source would be 1.
    EXPECT_EQ(VekProfile_Flight()->model_source, 0u);
    EXPECT_EQ(VekProfile_Flight()->update_rate, 1u);
    EXPECT_FALSE(VekProfile_RequestFlight(&bad));
    EXPECT_FALSE(VekProfile_RequestFlight(nullptr));
}

TEST_F(VekProfileTest, SettersCheckTheirRanges)
{
    EXPECT_FALSE(VekProfile_SetVek98Renderer(1));  // VEK95 flight
    EXPECT_FALSE(VekProfile_RendererChangePending());
    EXPECT_FALSE(VekProfile_SetPlayerEngineSoundEnabled(true));
    // Even switching the sound off is refused in a VEK95 flight, although the value would not
    // change.
    EXPECT_FALSE(VekProfile_SetPlayerEngineSoundEnabled(false));
    EXPECT_EQ(g_playerEngineSoundUpdateEnabled, 0);
    EXPECT_EQ(VekProfile_Flight()->player_engine_sound, 0);

    // Update rate and volume can be set in either edition; only their ranges are checked.
    EXPECT_TRUE(VekProfile_SetFlightUpdateRate(2));
    EXPECT_FALSE(VekProfile_SetFlightUpdateRate(3));
    EXPECT_EQ(VekProfile_Flight()->update_rate, 2u);
    EXPECT_TRUE(VekProfile_SetPlayerEngineSoundVolume(0));
    EXPECT_TRUE(VekProfile_SetPlayerEngineSoundVolume(100));
    EXPECT_FALSE(VekProfile_SetPlayerEngineSoundVolume(101));
    EXPECT_FALSE(VekProfile_SetPlayerEngineSoundVolume(-1));
    // 100 is the last accepted value, so the refused 101 and -1 were neither stored nor clamped.
    EXPECT_EQ(VekProfile_Flight()->engine_sound_volume, 100);

    VekFlightProfile p = vek98_profile(0, 0, 0);
    VekProfile_SetFlight(&p);
    EXPECT_FALSE(VekProfile_SetVek98Renderer(2));
    EXPECT_FALSE(VekProfile_RendererChangePending());
    // The new renderer is in the profile at once. The pending flag stays up until
    // CompleteRendererChange lowers it.
    EXPECT_TRUE(VekProfile_SetVek98Renderer(1));
    EXPECT_EQ(VekProfile_Flight()->vek98_renderer, 1u);
    EXPECT_TRUE(VekProfile_RendererChangePending());
    VekProfile_CompleteRendererChange();
    EXPECT_FALSE(VekProfile_RendererChangePending());

    EXPECT_TRUE(VekProfile_SetPlayerEngineSoundEnabled(true));
    // The setter keeps the profile field and this global in step, in both directions.
    EXPECT_EQ(g_playerEngineSoundUpdateEnabled, 1);
    EXPECT_EQ(VekProfile_Flight()->player_engine_sound, 1);
    EXPECT_TRUE(VekProfile_SetPlayerEngineSoundEnabled(false));
    EXPECT_EQ(g_playerEngineSoundUpdateEnabled, 0);
    EXPECT_EQ(VekProfile_Flight()->player_engine_sound, 0);
}

TEST_F(VekProfileTest, SetFlightClearsBothPendingFlags)
{
    // With both installations present, a request that survived SetFlight would be applied
    // successfully and the edition at the end would read 0.
    installations(true, true, false);
    VekFlightProfile p98 = vek98_profile();
    VekProfile_SetFlight(&p98);
    ASSERT_TRUE(VekProfile_SetVek98Renderer(1));
    VekFlightProfile p95 = vek95_profile();
    ASSERT_TRUE(VekProfile_RequestFlight(&p95));
    VekProfile_SetFlight(&p98);
    EXPECT_FALSE(VekProfile_RendererChangePending());
    EXPECT_TRUE(VekProfile_ApplyPendingFlight());  // nothing pending any more
    EXPECT_EQ(VekProfile_Flight()->flight_edition, 1u);
}

TEST_F(VekProfileTest, ApplyingAPendingFlightSwitchesStorageStoresAndSpecies)
{
    installations(true, true, false);
    // The generation is compared with this starting value: a real switch adds exactly 1, and an
    // apply with nothing pending adds 0 yet still returns true.
    int32_t generation = VekFlightAssets_ProfileGeneration();
    EXPECT_EQ(flight_data(), "95");
    EXPECT_TRUE(VekProfile_ApplyPendingFlight());  // nothing pending
    EXPECT_EQ(VekFlightAssets_ProfileGeneration(), generation);

    VekFlightProfile p = vek98_profile(0, 1, 1);
    ASSERT_TRUE(VekProfile_RequestFlight(&p));
    EXPECT_EQ(VekProfile_Flight()->flight_edition, 0u);  // only pending so far
    // Changes the active VEK95 profile after the request was made. The apply replaces the whole
    // profile, so the rate ends as the 2 held in p, not this 0.
    ASSERT_TRUE(VekProfile_SetFlightUpdateRate(0));
    ASSERT_TRUE(VekProfile_ApplyPendingFlight());
    EXPECT_TRUE(VekFlightProfile_Equal(VekProfile_Flight(), &p));
    EXPECT_EQ(VekFlightAssets_ProfileGeneration(), generation + 1);
    EXPECT_EQ(species_table[145].flags, 64);
    EXPECT_EQ(flight_data(), "98");
    EXPECT_EQ(g_playerEngineSoundUpdateEnabled, 1);
    // The renderer went from 0 to 1 as part of the switch, yet no separate renderer change is left
    // to complete.
    EXPECT_FALSE(VekProfile_RendererChangePending());
    // Applied once: a second apply changes nothing.
    EXPECT_TRUE(VekProfile_ApplyPendingFlight());
    EXPECT_EQ(VekFlightAssets_ProfileGeneration(), generation + 1);

    // Differs from the active profile only in engine sound, and still goes through request and
    // apply to reach the global.
    VekFlightProfile quiet = vek98_profile(0, 1, 0);
    ASSERT_TRUE(VekProfile_RequestFlight(&quiet));
    ASSERT_TRUE(VekProfile_ApplyPendingFlight());
    EXPECT_EQ(g_playerEngineSoundUpdateEnabled, 0);
}

// What the game hears, in order: "select <edition>", "sound <0|1>", "edition <n>".
std::vector<std::string> s_heard;

// Puts the game's own hooks back however the test ends.
struct GameHooksBack {
    ~GameHooksBack() { VekLayers_Install(); }
};

TEST_F(VekProfileTest, TheGameHearsEveryFlightChangeThroughItsHooks)
{
    // Declared before the hooks are replaced, so a failing ASSERT that leaves the test early still
    // restores them for later tests.
    GameHooksBack back;
    installations(true, true, false);
    s_heard.clear();
    // The fields are select, edition and sound, but an apply calls select, sound and then edition.
    // The select hook reports success without touching the assets.
    const VekProfileHooks hooks = {
        [](const VekFlightProfile* p, char*, size_t) {
            s_heard.push_back("select " + std::to_string(p->flight_edition));
            return true;
        },
        [](int32_t edition) { s_heard.push_back("edition " + std::to_string(edition)); },
        [](bool on) { s_heard.push_back(std::string("sound ") + (on ? "1" : "0")); },
    };
    VekProfile_InstallHooks(&hooks);
    VekFlightProfile p98 = vek98_profile(0, 0, 1);
    VekProfile_SetFlight(&p98);
    ASSERT_TRUE(VekProfile_SetPlayerEngineSoundEnabled(false));
    VekFlightProfile p95 = vek95_profile();
    ASSERT_TRUE(VekProfile_RequestFlight(&p95));
    ASSERT_TRUE(VekProfile_ApplyPendingFlight());
    // "edition 1" comes from SetFlight and the first "sound 0" from the setter. The request is
    // silent, and the last three entries come from the apply.
    EXPECT_EQ(s_heard, (std::vector<std::string>{"edition 1", "sound 0", "select 0", "sound 0", "edition 0"}));

    // Without the game no model store can be selected: the request stays pending.
    VekProfile_InstallHooks(nullptr);
    ASSERT_TRUE(VekProfile_RequestFlight(&p98));
    EXPECT_FALSE(VekProfile_ApplyPendingFlight());
    EXPECT_EQ(VekProfile_Flight()->flight_edition, 0u);
    // No new request is made: the one that failed without hooks is still queued and now succeeds.
    // p98 is the test's own copy, untouched by the earlier setter, so its engine sound is still 1
    // and "sound 1" is heard.
    VekProfile_InstallHooks(&hooks);
    s_heard.clear();
    EXPECT_TRUE(VekProfile_ApplyPendingFlight());
    EXPECT_EQ(s_heard, (std::vector<std::string>{"select 1", "sound 1", "edition 1"}));
}

TEST_F(VekProfileTest, RequestingTheCurrentProfileClearsAnOlderRequest)
{
    installations(true, true, false);
    VekFlightProfile p = vek98_profile();
    ASSERT_TRUE(VekProfile_RequestFlight(&p));
    VekFlightProfile current = *VekProfile_Flight();
    // A request equal to the active profile cancels the queued one. If the older request remained,
    // the apply would switch to edition 1 and the file would read "98".
    ASSERT_TRUE(VekProfile_RequestFlight(&current));
    EXPECT_TRUE(VekProfile_ApplyPendingFlight());
    EXPECT_EQ(VekProfile_Flight()->flight_edition, 0u);
    EXPECT_EQ(flight_data(), "95");
}

TEST_F(VekProfileTest, ARequestWithoutItsInstallationStaysPending)
{
    installations(true, false, false);
    VekFlightProfile p = vek98_profile();
    ASSERT_TRUE(VekProfile_RequestFlight(&p));
    EXPECT_FALSE(VekProfile_ApplyPendingFlight());
    // The second failure proves the request was kept, because an apply with an empty queue returns
    // true.
    EXPECT_FALSE(VekProfile_ApplyPendingFlight());
    EXPECT_EQ(VekProfile_Flight()->flight_edition, 0u);
    EXPECT_EQ(species_table[147].flags, 0);
}

TEST_F(VekProfileTest, AMissingModelStoreIsReportedAndStaysPending)
{
    installations(true, true, false);  // no remastered catalog
    VekFlightProfile p = vek98_profile(1, 0, 0);
    ASSERT_TRUE(VekProfile_RequestFlight(&p));
    // Starts after the setup and the request, so the single line expected below comes from the
    // apply.
    VekTestLogCapture capture;
    EXPECT_FALSE(VekProfile_ApplyPendingFlight());
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "vek.classic: requested flight model source is unavailable");
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_ERROR);
    EXPECT_EQ(VekProfile_Flight()->flight_edition, 0u);
    // The VEK98 installation exists and only its model store is missing, yet flight files still
    // come from VEK95: a failed switch leaves storage on the old edition too.
    EXPECT_EQ(flight_data(), "95");
}

TEST_F(VekProfileTest, TheRemasteredStoreNeedsItsCatalog)
{
    installations(true, true, true);
    // Model source 1 is what fails above without the catalog; here installations() has written the
    // catalog and its art, so the same kind of request goes through.
    VekFlightProfile p = vek98_profile(1, 1, 1);
    ASSERT_TRUE(VekProfile_RequestFlight(&p));
    EXPECT_TRUE(VekProfile_ApplyPendingFlight());
    EXPECT_EQ(VekProfile_Flight()->model_source, 1u);
}

} // namespace
