// The Game, Video, Audio and Mouse pages of the settings window: what each row shows
// for stored values (also values between or beyond its entries), what a change does
// to the option modules, and the path picker's targets.
#include "app/settings_window_fixture.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "ui/nimbra_ui_file_picker.h"
#include "ui/support/picker_fake_fs.h"

namespace {

using Calls = std::vector<std::string>;

// Every stored file begins with this version line. Tests use the same helper for the text they
// expect after a close, so the header is compared as well.
std::string UserFile(const std::string& body) { return "version: 6\n" + body; }

// Adds a fake file system for the path picker to the window fixture, along with readers that
// return the current option records by value, so a copy taken before a change can be compared with
// one taken after it.
class PageFixture : public SettingsWindowFixture {
protected:
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        VekPickerFakeFs_Reset();
    }
    void TearDown() override
    {
        // Anything the fake file system still holds back is let go before the window is torn down,
        // the reverse of the order in SetUp.
        VekPickerFakeFs_ReleaseAll();
        SettingsWindowFixture::TearDown();
    }
    void StartOn(int32_t page, const std::string& user = "", bool vek95 = true, bool vek98 = true)
    {
        Start(user, vek95, vek98);
        // An ASSERT inside Start leaves only Start. Without this check the next line would reach
        // for a menu that may not exist.
        if (HasFatalFailure()) return;
        // Must follow Start, which creates the menu, and come before any Browse click, so that the
        // picker does its listing through the fake table.
        NimbraUiFilePicker_SetFs(VekSettings_Menu()->picker, VekPickerFakeFs_Table());
        Show(page);
    }
    // The action button of a path row.
    static uint32_t Browse(const char* row) { return ui_make_child_id(Id(row), "Browse..."); }
    // Runs frames until the open picker has listed its folder.
    bool FramesUntilListed()
    {
        // The listing arrives some frames after the picker opens or changes folder, so this polls
        // with a short sleep, giving up after 30000 frames. Callers read picker->listing->path
        // next, which is why a listing that is not null is part of the condition.
        const NimbraUiFilePicker* picker = VekSettings_Menu()->picker;
        for (int i = 0; i < 30000; ++i) {
            Frame();
            if (picker->open && !picker->loading && picker->listing) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Spaces are taken out of the words because Text() is searched in its packed form: "16 / 16"
    // is looked up as "16/16". The search moves on by one character, so overlapping matches count
    // too.
    int Occurrences(const std::string& words) const
    {
        std::string packed;
        for (char c : words)
            if (c != ' ') packed += c;
        const std::string text = Text();
        int n = 0;
        for (size_t at = text.find(packed); at != std::string::npos; at = text.find(packed, at + 1)) ++n;
        return n;
    }
    VekInflightSettings Inflight() const
    {
        VekInflightSettings v = {};
        VekInflightSettings_Get(&v);
        return v;
    }
    VekMouseFlightOptions Mouse() const
    {
        VekMouseFlightOptions v = {};
        VekMouseOptions_Get(&v);
        return v;
    }
};

// --- Value rules --------------------------------------------------------------------------------

struct PaperWhiteCase {
    bool automatic;
    float nits;
    int32_t entry;
};

TEST(VideoPageValues, PaperWhiteIsTheNearestEntryAndTheLowerOnATie)
{
    // The entries lie at 100, 150, 200, 250, 300 and 400 nits, with 0 for automatic. 125 is
    // exactly between 100 and 150 and stays at entry 1, while 125.1 goes to 2. Values outside the
    // range take the end entry, and the automatic flag wins over any stored number.
    const PaperWhiteCase cases[] = {
        {true, 300.0f, 0},  {false, 1.0f, 1},    {false, 100.0f, 1}, {false, 124.9f, 1}, {false, 125.0f, 1},
        {false, 125.1f, 2}, {false, 175.0f, 2},  {false, 200.0f, 3}, {false, 225.0f, 3}, {false, 275.0f, 4},
        {false, 349.9f, 5}, {false, 350.0f, 5},  {false, 350.1f, 6}, {false, 500.0f, 6}, {false, 10000.0f, 6},
    };
    for (const PaperWhiteCase& c : cases) {
        EXPECT_EQ(VekSettings_PaperWhiteEntry(c.automatic, c.nits), c.entry) << c.nits;
    }
    // The way back from entry to nits. Entry 0, automatic, stores 0 instead of a brightness.
    const float nits[] = {0.0f, 100.0f, 150.0f, 200.0f, 250.0f, 300.0f, 400.0f};
    for (int32_t entry = 0; entry < 7; ++entry) EXPECT_EQ(VekSettings_PaperWhiteNits(entry), nits[entry]);
}

TEST(VideoPageValues, TemporalMsaaAndShadowEntries)
{
    // Mode -> entry: Off 0, Performance 4, Balanced 3, Quality 2, Native AA 1; others Native AA.
    const int32_t modes[][2] = {{0, 0}, {4, 1}, {3, 2}, {2, 3}, {1, 4}, {5, 4}, {7, 4}, {-1, 4}};
    for (const auto& m : modes) EXPECT_EQ(VekSettings_TemporalEntry(m[0]), m[1]) << m[0];
    // Holds the mode for each entry, the inverse of the table above: entry 1 stores mode 4 and
    // entry 4 stores mode 1. A mode that fits no entry is shown as entry 4, so choosing that entry
    // stores mode 1.
    const int32_t entries[] = {0, 4, 3, 2, 1};
    for (int32_t e = 0; e < 5; ++e) EXPECT_EQ(VekSettings_TemporalMode(e), entries[e]);
    // A sample count the row does not offer takes the last entry, not the nearest one: 3 and even
    // 0 show as 8x.
    const int32_t msaa[][2] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {3, 3}, {0, 3}, {16, 3}};
    for (const auto& m : msaa) EXPECT_EQ(VekSettings_MsaaEntry(m[0]), m[1]) << m[0];
    const int32_t samples[] = {1, 2, 4, 8};
    for (int32_t e = 0; e < 4; ++e) EXPECT_EQ(VekSettings_MsaaSamples(e), samples[e]);
    // A threshold, not a nearest match: anything below 8192 belongs to the first entry, so 8191
    // does not round up.
    EXPECT_EQ(VekSettings_ShadowEntry(4096), 0);
    EXPECT_EQ(VekSettings_ShadowEntry(8191), 0);
    EXPECT_EQ(VekSettings_ShadowEntry(8192), 1);
    EXPECT_EQ(VekSettings_ShadowEntry(16384), 1);
}

TEST(VideoPageValues, BlurAmountRoundsHalfUpWithinZeroToHundred)
{
    // 0.125 has an exact float value, so 12.5 percent is a true half and must give 13, while 0.124
    // gives 12. Shutters above 1 stop at 100 and negative ones at 0. NaN needs its own row because
    // it fails every comparison a plain clamp would make.
    const struct {
        float shutter;
        int32_t amount;
    } cases[] = {{0.0f, 0},    {0.124f, 12},  {0.125f, 13}, {0.5f, 50},       {0.994f, 99},
                 {1.0f, 100},  {2.5f, 100},   {8.0f, 100},  {-0.3f, 0},       {NAN, 0}};
    for (const auto& c : cases) EXPECT_EQ(VekSettings_BlurAmount(c.shutter), c.amount) << c.shutter;
}

TEST(AudioPageValues, SoundFontPickerStartsInTheFolderOfTheText)
{
    // The separator is dropped except where it is the root: "C:/sf/a.sf2" gives "C:/sf", but
    // "C:/a.sf2" keeps "C:/", since "C:" alone would mean the drive's current folder. A bare name
    // or "c:a.sf2" gives ".". A colon further in, as in "ab/c:/x.sf2", does not make a drive.
    const struct {
        const char* path;
        bool has;
        const char* folder;
    } cases[] = {
        {"C:/sf/a.sf2", true, "C:/sf"},   {"C:/a.sf2", true, "C:/"},      {"/a.sf2", true, "/"},
        {"a.sf2", true, "."},             {"", false, ""},               {"C:\\sf\\a.sf2", true, "C:\\sf"},
        {"d:\\a.sf2", true, "d:\\"},      {"\\a.sf2", true, "\\"},       {"sf/a.sf2", true, "sf"},
        {"/usr/share/a.sf2", true, "/usr/share"}, {"c:a.sf2", true, "."}, {"ab/c:/x.sf2", true, "ab/c:"},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that the empty path is seen to clear the buffer as well as to
        // return false.
        char out[64] = "x";
        EXPECT_EQ(VekSettings_InitialFolder(c.path, out, sizeof(out)), c.has) << c.path;
        EXPECT_STREQ(out, c.folder) << c.path;
    }
    // Neither a path nor a buffer is given; the call has to answer without touching either.
    EXPECT_FALSE(VekSettings_InitialFolder(nullptr, nullptr, 0));
}

// --- Video page ---------------------------------------------------------------------------------

struct StoredPaperWhite {
    const char* stored;
    const char* shown;
};

class VideoPageStoredPaperWhite : public PageFixture, public ::testing::WithParamInterface<StoredPaperWhite> {};

TEST_P(VideoPageStoredPaperWhite, ShowsTheNearestEntryAndKeepsTheStoredValue)
{
    // Set before the window starts, because the paper white row is disabled while the host reports
    // no HDR.
    host.hdr = true;
    StartOn(VEK_SETTINGS_PAGE_VIDEO, UserFile(std::string("video:\n  paper_white_nits: ") + GetParam().stored + "\n"));
    const char* const labels[] = {"100 nits", "150 nits", "300 nits", "400 nits"};
    // Checks both directions at once: the expected label must be shown and the other three must
    // not.
    for (const char* label : labels) EXPECT_EQ(Shows(label), std::string(label) == GetParam().shown) << label;
    const float stored = (float)atof(GetParam().stored);
    EXPECT_EQ(Video().paper_white_nits, stored);
    // Toggling closes the open window, and closing is what writes changed options. Showing 125 as
    // "100 nits" is no change, so nothing may be written and the stored number survives.
    VekSettings_Toggle();
    ASSERT_FALSE(VekSettings_Open());
    EXPECT_EQ(host.count("set_video"), 0);
    EXPECT_EQ(config->live.video.paper_white_nits, stored);
}

INSTANTIATE_TEST_SUITE_P(Values, VideoPageStoredPaperWhite,
                         ::testing::Values(StoredPaperWhite{"125", "100 nits"}, StoredPaperWhite{"175", "150 nits"},
                                           StoredPaperWhite{"350", "300 nits"}, StoredPaperWhite{"500", "400 nits"}));

class VideoPageTest : public PageFixture {};

TEST_F(VideoPageTest, ChoosingAPaperWhiteStoresItsNits)
{
    host.hdr = true;
    StartOn(VEK_SETTINGS_PAGE_VIDEO, UserFile("video:\n  paper_white_nits: 125\n"));
    // The step starts from the entry shown, not from the stored 125. If the row counted from the
    // raw value, the first click could land on 100, which it already displays.
    Click("HDR Paper White"); // 100 -> 150
    EXPECT_EQ(Video().paper_white_auto, 0);
    EXPECT_EQ(Video().paper_white_nits, 150.0f);
    Click("HDR Paper White", 5); // 200, 250, 300, 400, Auto
    EXPECT_EQ(Video().paper_white_auto, 1);
    EXPECT_EQ(Video().paper_white_nits, 0.0f);
    // After automatic the row wraps to its first brightness, and the stored 0 is replaced by a
    // real value again.
    Click("HDR Paper White");
    EXPECT_EQ(Video().paper_white_auto, 0);
    EXPECT_EQ(Video().paper_white_nits, 100.0f);
}

TEST_F(VideoPageTest, HdrOffDisablesBothRowsAndSrgbIsOfferedOnlyWhileCurrent)
{
    host.hdr = false;
    StartOn(VEK_SETTINGS_PAGE_VIDEO, UserFile("video:\n  sdr_content_gamma: 2.4\n"));
    // Clicks on disabled rows have to be without effect: the record keeps its values and the host
    // is not called at all.
    Click("SDR Content Gamma");
    Click("HDR Paper White");
    EXPECT_EQ(Video().sdr_content_gamma, VEK_GAMMA_2_4);
    EXPECT_EQ(Video().paper_white_auto, 1);
    EXPECT_EQ(host.count("video"), 0);

    // HDR may come on while the window is open. The rows take up the new state when they are next
    // drawn, hence the frame before the clicks.
    host.hdr = true;
    Frame();
    // Goes more than once round the row, from 2.4 to 2.2, 2.4 and 2.2 again, so an sRGB entry
    // anywhere in the cycle would be met.
    for (int32_t step = 0; step < 3; ++step) {
        Click("SDR Content Gamma");
        EXPECT_NE(Video().sdr_content_gamma, VEK_GAMMA_SRGB) << step;
    }
    EXPECT_EQ(Video().sdr_content_gamma, VEK_GAMMA_2_2);
    EXPECT_FALSE(Shows("sRGB"));
}

TEST_F(VideoPageTest, StoredSrgbIsShownUntilTheRowChanges)
{
    host.hdr = true;
    StartOn(VEK_SETTINGS_PAGE_VIDEO, UserFile("video:\n  sdr_content_gamma: srgb\n"));
    EXPECT_TRUE(Shows("sRGB"));
    Click("SDR Content Gamma"); // wraps to 2.2
    EXPECT_EQ(Video().sdr_content_gamma, VEK_GAMMA_2_2);
    // Two clicks are now one full round. With sRGB still among the entries they would end
    // somewhere else than at 2.2.
    Click("SDR Content Gamma", 2);
    EXPECT_EQ(Video().sdr_content_gamma, VEK_GAMMA_2_2);
    EXPECT_FALSE(Shows("sRGB"));
}

TEST_F(VideoPageTest, UpscalingAndMsaaExcludeEachOther)
{
    StartOn(VEK_SETTINGS_PAGE_VIDEO, UserFile("render:\n  msaa_samples: 4\n"));
    ASSERT_EQ(Video().msaa_samples, 4);
    ASSERT_EQ(Video().temporal_mode, VEK_TEMPORAL_OFF);
    EXPECT_TRUE(Shows("4x"));
    // Turning upscaling on sets MSAA to one sample in the same change, and the MSAA click below
    // turns upscaling off in the same way. At no point are both active in the record.
    Click("FSR Upscaling"); // Off -> Performance
    EXPECT_EQ(Video().temporal_mode, VEK_TEMPORAL_PERFORMANCE);
    EXPECT_EQ(Video().msaa_samples, 1);
    EXPECT_FALSE(Shows("4x"));
    EXPECT_TRUE(Shows("Performance"));
    Click("MSAA"); // Off -> 2x
    EXPECT_EQ(Video().msaa_samples, 2);
    EXPECT_EQ(Video().temporal_mode, VEK_TEMPORAL_OFF);
    Frame(); // the upscaling row above was drawn before the change
    EXPECT_FALSE(Shows("Performance"));
    // Two clicks give two calls, although each changed two options: the host gets the finished
    // record once and does not see a state in between.
    EXPECT_EQ(host.only({"video"}).size(), 2u);
    EXPECT_EQ(host.video.msaa_samples, 2);
}

TEST_F(VideoPageTest, ShutterAboveOneShowsHundredAndStoresAtMostOne)
{
    StartOn(VEK_SETTINGS_PAGE_VIDEO, UserFile("render:\n  motion_blur:\n    shutter: 2.5\n"));
    // The row can show at most 100%, but the stored 2.5 is left alone until the player really
    // moves the value.
    EXPECT_TRUE(Shows("100%"));
    Adjust("Motion Blur Amount", 1); // already at the top: nothing changes
    EXPECT_EQ(Video().shutter, 2.5f);
    // Steps down from the 100 shown, not from 250: the result is 0.9 and not 2.4. From there two
    // steps up stop at 1.0, so once touched the value does not get back above 1.
    Adjust("Motion Blur Amount", -1);
    EXPECT_FLOAT_EQ(Video().shutter, 0.9f);
    Adjust("Motion Blur Amount", 2);
    EXPECT_EQ(Video().shutter, 1.0f);
    EXPECT_TRUE(Shows("100%"));
    VekSettings_Toggle();
    EXPECT_NE(UserYaml().find("shutter: 1"), std::string::npos) << UserYaml();
}

TEST_F(VideoPageTest, MotionBlurAmountOnlyWhileBlurIsOn)
{
    StartOn(VEK_SETTINGS_PAGE_VIDEO);
    EXPECT_TRUE(VekUiTest_Recorded(h.ui, Id("Motion Blur Amount")));
    // The shipped quality is Low, so two clicks reach Off. The amount row is part of the page only
    // while blur is on, and its absence can be seen once a further frame has been recorded.
    Click("Motion Blur", 2); // Low -> High -> Off
    EXPECT_EQ(Video().motion_blur_quality, 0);
    Frame();
    EXPECT_FALSE(VekUiTest_Recorded(h.ui, Id("Motion Blur Amount")));
}

// A player's filtering stays in their file through the video page's changes and its
// Restore Defaults, which write and remove only the video keys.
TEST_F(VideoPageTest, ThePlayersFilteringOutlivesVideoChangesAndRestoreDefaults)
{
    StartOn(VEK_SETTINGS_PAGE_VIDEO, UserFile("render:\n  anisotropy: 16\n"));
    // Changes one video option, so that the file holds a key written by the page next to the
    // player's own. Only the atlas size is added; the other video options, still as shipped, are
    // not written out.
    Click("Shadow Quality");
    VekSettings_Toggle();
    ASSERT_FALSE(VekSettings_Open());
    EXPECT_EQ(UserYaml(), UserFile("render:\n  anisotropy: 16\n  shadows:\n    atlas_size: 8192\n")) << UserYaml();
    Show(VEK_SETTINGS_PAGE_VIDEO);
    // Scrolls down to bring the button at the end of the page into reach of the click.
    WheelOver("Starfield Style", -10);
    Click("Restore Defaults");
    VekSettings_Toggle();
    ASSERT_FALSE(VekSettings_Open());
    EXPECT_EQ(UserYaml(), UserFile("render:\n  anisotropy: 16\n")) << UserYaml();
    EXPECT_EQ(config->live.render.anisotropy, 16.0f);
}

TEST_F(VideoPageTest, ShadowChoiceTurnsShadowsOnWithItsAtlas)
{
    StartOn(VEK_SETTINGS_PAGE_VIDEO);
    Click("Shadow Quality");
    EXPECT_EQ(Video().shadows_enabled, 1);
    EXPECT_EQ(Video().shadow_atlas_size, 8192);
    // The row has two entries, so a second click wraps round to 4096.
    Click("Shadow Quality");
    EXPECT_EQ(Video().shadow_atlas_size, 4096);
}

TEST_F(VideoPageTest, ARefusedChangeKeepsTheRecordAndShowsOneErrorLine)
{
    StartOn(VEK_SETTINGS_PAGE_VIDEO);
    // Makes the host turn down the next video change. The record must then keep its old value, as
    // it would otherwise claim something that the display does not do.
    host.refuse = {"video"};
    const VekVideoOptions before = Video();
    Click("Starfield Style");
    Frame();
    EXPECT_EQ(Video().starfield_style, before.starfield_style);
    EXPECT_STREQ(VekSettings_ErrorText(), "could not apply video options");
    // The window builds its text anew every frame, so the message must be there once and not pile
    // up.
    EXPECT_EQ(Occurrences("could not apply video options"), 1);
    VekSettings_Toggle();
    // The refused value never reached the record, so closing finds nothing to save.
    EXPECT_EQ(host.count("set_video"), 0);
}

TEST_F(VideoPageTest, RestoreDefaultsPutsTheShippedOptionsBack)
{
    StartOn(VEK_SETTINGS_PAGE_VIDEO, UserFile("video:\n  hdr: true\nrender:\n  starfield_style: vek95\n"));
    ASSERT_EQ(Video().hdr, 1);
    WheelOver("Starfield Style", -10); // with the blur amount shown the button is below the fold
    Click("Restore Defaults");
    EXPECT_EQ(Video().hdr, 0);
    EXPECT_EQ(Video().starfield_style, 0);
    VekSettings_Toggle();
    // The restore is carried out as a call of its own. Closing afterwards must not write the video
    // options again, which would put the shipped values into the file as if the player had chosen
    // them.
    EXPECT_EQ(host.only({"set_video", "restore_video"}), (Calls{"restore_video"}));
}

// --- Game page ----------------------------------------------------------------------------------

struct MissingEdition {
    // Becomes the suffix of the generated test's name, so it may hold only letters and digits.
    const char* name;
    const char* user;     // the stored flight edition
    bool vek95, vek98;    // installations at start-up
    // The edition in force before and after the refused click; 1 also means that the Classic Look
    // row is shown.
    int32_t kept;
    const char* message;
};

class GamePageMissingInstallation : public PageFixture, public ::testing::WithParamInterface<MissingEdition> {};

TEST_P(GamePageMissingInstallation, RefusesTheFlightEngineAndKeepsTheEdition)
{
    const MissingEdition& c = GetParam();
    StartOn(VEK_SETTINGS_PAGE_GAME, UserFile(c.user), c.vek95, c.vek98);
    // The row is checked before the click and again after it: a refused change must not alter the
    // page's layout either.
    EXPECT_EQ(VekUiTest_Recorded(h.ui, Id("Classic Look")), c.kept == 1);
    Click("Flight Engine");
    Frame();
    EXPECT_EQ(Launch()->flight_edition, c.kept);
    EXPECT_STREQ(VekSettings_ErrorText(), c.message);
    EXPECT_TRUE(Shows(c.message));
    EXPECT_EQ(VekUiTest_Recorded(h.ui, Id("Classic Look")), c.kept == 1);
    EXPECT_EQ(host.count("request_flight"), 0);
    // Nothing was taken over, so closing has no launch options to store and the edition in the
    // file stays as it was.
    VekSettings_Toggle();
    EXPECT_EQ(host.count("set_launch"), 0);
}

// Each case lacks exactly the installation that the click would switch to. The second one stores
// no edition and so relies on the shipped one being 1.
INSTANTIATE_TEST_SUITE_P(
    Editions, GamePageMissingInstallation,
    ::testing::Values(MissingEdition{"Vek98", "flight:\n  version: vek95\n", true, false, 0,
                                     "The VEK98 installation was not available at startup."},
                      MissingEdition{"Vek95", "", false, true, 1,
                                     "The VEK95 installation was not available at startup."}),
    [](const ::testing::TestParamInfo<MissingEdition>& info) { return std::string(info.param.name); });

class GamePageTest : public PageFixture {};

TEST_F(GamePageTest, FlightEngineChangeQueuesTheNextFlightsProfile)
{
    StartOn(VEK_SETTINGS_PAGE_GAME);
    ASSERT_TRUE(VekUiTest_Recorded(h.ui, Id("Classic Look")));
    Click("Flight Engine"); // VEK98 -> VEK95
    EXPECT_EQ(Launch()->flight_edition, 0);
    ASSERT_EQ(host.count("request_flight"), 1);
    // The request carries a whole profile, not just the changed field. Options that have no
    // meaning for the chosen edition are sent as 0, whatever the player's own settings for them
    // are.
    EXPECT_EQ(host.requested.flight_edition, 0u);
    EXPECT_EQ(host.requested.vek98_renderer, 0u);    // a VEK95 flight: software
    EXPECT_EQ(host.requested.player_engine_sound, 0); // and no engine sound
    Frame();
    EXPECT_FALSE(VekUiTest_Recorded(h.ui, Id("Classic Look")));
    // The flight edition alone needs no restart.
    EXPECT_FALSE(Shows("Some changes will take effect after restarting the game."));

    // The order matters: the rate is applied to the live options first, and the profile is then
    // built from them. A request sent before the rate would carry the old one.
    Click("Update Rate"); // Native -> VEK95
    EXPECT_EQ(Flight().update_rate, 1);
    EXPECT_EQ(host.only({"rate", "request_flight"}), (Calls{"request_flight 0", "rate 1", "request_flight 0"}));
    EXPECT_EQ(host.requested.update_rate, 1u);
    VekSettings_Toggle();
    EXPECT_EQ(host.only({"set_live_flight", "set_launch"}), (Calls{"set_live_flight", "set_launch"}));
}

// The first Close after one change writes that change alone: the live flight options
// left as shipped are not copied into config.yaml.
TEST_F(GamePageTest, TheFirstCloseWritesOnlyTheChangedUpdateRate)
{
    StartOn(VEK_SETTINGS_PAGE_GAME);
    Click("Update Rate"); // Native -> VEK95
    ASSERT_EQ(Flight().update_rate, 1);
    VekSettings_Toggle();
    ASSERT_FALSE(VekSettings_Open());
    EXPECT_EQ(UserYaml(), "version: 6\nflight:\n  update_rate: \"vek95\"\n");

    // Reopens the window to show the reverse: an option brought back to its shipped value is
    // removed from the file, not written out as the default. The expected text is the bare version
    // line, without even an empty flight section.
    VekSettings_Show();
    Frame();
    Frame();
    Click("Update Rate", 2); // Unlocked, then Native: the shipped rate again
    ASSERT_EQ(Flight().update_rate, 0);
    VekSettings_Toggle();
    ASSERT_FALSE(VekSettings_Open());
    EXPECT_EQ(UserYaml(), "version: 6\n");
}

// The classic look is a live setting: the renderer is asked for at once, and a VEK98
// flight switches to it as soon as the window closes; the help says so while the row
// is shown, and says nothing of it otherwise.
TEST_F(GamePageTest, ClassicLookIsAskedForAtOnceAndTheHelpSaysWhenItShows)
{
    const char kLookHelp[] = "Flight-engine and update-rate changes take effect on the next flight; a Classic Look "
                             "change during a VEK98 flight as soon as this window closes.";
    const char kHelp[] = "Flight-engine and update-rate changes take effect on the next flight.";
    StartOn(VEK_SETTINGS_PAGE_GAME);
    ASSERT_EQ(host.profile.flight_edition, 1u);
    EXPECT_TRUE(Shows(kLookHelp)) << Text();
    Click("Classic Look"); // Direct3D -> Software
    EXPECT_EQ(Flight().original_renderer, VEK_RENDERER_SOFTWARE);
    // Only the renderer is told. The running flight keeps its look until the window closes, which
    // is what the longer help text explains.
    EXPECT_EQ(host.only({"renderer"}), (Calls{"renderer 0"}));
    Click("Flight Engine"); // VEK98 -> VEK95: the row goes, and its clause with it
    Frame();
    EXPECT_FALSE(VekUiTest_Recorded(h.ui, Id("Classic Look")));
    EXPECT_TRUE(Shows(kHelp));
    EXPECT_FALSE(Shows("Classic Look change"));
}

TEST_F(GamePageTest, RefusedProfileRequestIsReported)
{
    StartOn(VEK_SETTINGS_PAGE_GAME);
    host.refuse = {"request_flight"};
    Click("Update Rate");
    // The rate is applied before the profile is requested, so a refusal of the request comes too
    // late to undo it; the player sees the error and keeps the new rate.
    EXPECT_STREQ(VekSettings_ErrorText(), "invalid flight profile request");
    EXPECT_EQ(Flight().update_rate, 1); // the option itself was taken
}

TEST_F(GamePageTest, RefusedFlightOptionsAreReportedWithoutARequest)
{
    StartOn(VEK_SETTINGS_PAGE_GAME);
    // Here the first of the two steps fails. The record keeps the old rate, and no profile is
    // requested, since it would only repeat what is already in force.
    host.refuse = {"rate"};
    Click("Update Rate");
    EXPECT_STREQ(VekSettings_ErrorText(), "could not apply the flight update rate");
    EXPECT_EQ(Flight().update_rate, 0);
    EXPECT_EQ(host.count("request_flight"), 0);
}

TEST_F(GamePageTest, AspectRowFollowsTheFrontendEditionAndNeedsARestart)
{
    StartOn(VEK_SETTINGS_PAGE_GAME);
    // The row belongs to frontend edition 1 and is left out with the shipped edition. It appears
    // in the frame after the change, although the edition itself takes a restart.
    EXPECT_FALSE(VekUiTest_Recorded(h.ui, Id("Aspect-correct 320x200 Scenes")));
    Click("Cutscenes and Menus");
    EXPECT_EQ(Launch()->frontend_edition, 1);
    Frame();
    EXPECT_TRUE(Shows("Some changes will take effect after restarting the game."));
    ASSERT_TRUE(VekUiTest_Recorded(h.ui, Id("Aspect-correct 320x200 Scenes")));
    Click("Aspect-correct 320x200 Scenes");
    EXPECT_EQ(Flight().aspect_correct_legacy_scenes, 1);
    EXPECT_EQ(host.count("aspect 1"), 1);
}

TEST_F(GamePageTest, GameplayRowsChangeTheInflightSettings)
{
    StartOn(VEK_SETTINGS_PAGE_GAME);
    // Results are compared with this copy instead of fixed numbers, so the test holds whatever the
    // shipped settings are. The music volume stands for the neighbouring fields that a click must
    // leave alone.
    const VekInflightSettings before = Inflight();
    Click("Ammunition");
    Click("Player Spacecraft");
    Click("Starfighter Collision Damage");
    EXPECT_EQ(Inflight().unlimited, before.unlimited ? 0 : 1);
    EXPECT_EQ(Inflight().invulnerable, before.invulnerable ? 0 : 1);
    EXPECT_EQ(Inflight().collision, before.collision ? 0 : 1);
    EXPECT_EQ(Inflight().music_volume, before.music_volume);
}

TEST_F(GamePageTest, BrowseOpensTheInstallationPickerAndStoresTheFolder)
{
    dir.mkdirs("games/vek95");
    // Stores the parent folder, not the installation inside it, so the place where the picker
    // opens can be recognised as the stored path.
    StartOn(VEK_SETTINGS_PAGE_GAME, UserFile("paths:\n  installations:\n    vek95: \"" + dir.at("games") + "\"\n"));
    ASSERT_TRUE(ClickOn(Browse("VEK95")));
    Frame();
    const NimbraUiFilePicker* picker = VekSettings_Menu()->picker;
    ASSERT_TRUE(picker->open);
    EXPECT_STREQ(picker->title, "SELECT VEK95 INSTALLATION");
    EXPECT_STREQ(picker->prompt, "Select the original VEK95 installation folder.");
    EXPECT_STREQ(picker->accept_label, "Use This Folder");
    EXPECT_EQ(picker->mode, NIMBRA_UI_FILE_PICKER_PICK_FOLDER);
    ASSERT_TRUE(FramesUntilListed());
    EXPECT_STREQ(picker->listing->path, dir.at("games").c_str());
    // Accepts the folder being listed, not an entry in it: although "games" contains "vek95", the
    // path stored is "games".
    Click("Use This Folder");
    Frame();
    EXPECT_FALSE(picker->open);
    EXPECT_EQ(std::string(Launch()->vek95_path), dir.at("games"));
    EXPECT_STREQ(VekSettings_ErrorText(), "");
}

// --- Audio page ---------------------------------------------------------------------------------

class AudioPageTest : public PageFixture {};

// The restart notice stands while a change the start-up takes is pending, on the Audio
// and the Game page alike, and goes when that change is put back, a folder typed
// meanwhile for the synthesiser tried included (it plays nothing).
TEST_F(AudioPageTest, TheRestartNoticeGoesWhenTheChangeIsPutBack)
{
    const char kNotice[] = "Some changes will take effect after restarting the game.";
    // One bit for each synthesizer the host offers. With two bits set the row has two entries, so
    // a second click leads back to the first.
    host.midi_available = (1u << VEK_MIDI_FM4_OPL3) | (1u << VEK_MIDI_SC55);
    StartOn(VEK_SETTINGS_PAGE_AUDIO, UserFile("audio:\n  midi_backend: fm4_opl3\n"));
    EXPECT_FALSE(Shows(kNotice));
    Click("Synthesizer"); // OPL3 -> the stand-in
    ASSERT_EQ(Launch()->midi_backend, VEK_MIDI_SC55);
    // Launch() hands out a copy on the heap; the edit counts only once it is passed to
    // VekLaunchOptions_Set. This takes the place of typing in the folder field.
    std::unique_ptr<VekLaunchOptions> launch = Launch();
    snprintf(launch->sc55_rom_directory, sizeof(launch->sc55_rom_directory), "%s", "/home/player/roms");
    ASSERT_TRUE(VekLaunchOptions_Set(launch.get()));
    Frame();
    EXPECT_TRUE(Shows(kNotice));
    Show(VEK_SETTINGS_PAGE_GAME);
    EXPECT_TRUE(Shows(kNotice));

    Show(VEK_SETTINGS_PAGE_AUDIO);
    Click("Synthesizer"); // the stand-in -> OPL3
    ASSERT_EQ(Launch()->midi_backend, VEK_MIDI_FM4_OPL3);
    EXPECT_STREQ(Launch()->sc55_rom_directory, "/home/player/roms");
    Frame();
    EXPECT_FALSE(Shows(kNotice));
    Show(VEK_SETTINGS_PAGE_GAME);
    EXPECT_FALSE(Shows(kNotice));
}

TEST_F(AudioPageTest, WithoutVek98OnlyOzmelIsOfferedAndAStoredCdSourceIsNotRewritten)
{
    StartOn(VEK_SETTINGS_PAGE_AUDIO, UserFile("audio:\n  music: vek98\n"), true, false);
    // The stored source stays in the record even though the row cannot offer it and shows Ozmel
    // instead. Showing the page alone must not count as an edit, or a missing installation would
    // cost the player the setting.
    ASSERT_EQ(config->live.music_source, VEK_MUSIC_VEK98_CD);
    EXPECT_TRUE(Shows("Ozmel"));
    EXPECT_FALSE(Shows("CD Music"));
    Click("Music Source"); // one entry: no change
    EXPECT_EQ(Launch()->music_source, VEK_MUSIC_VEK98_CD);
    VekSettings_Toggle();
    ASSERT_FALSE(VekSettings_Open());
    EXPECT_EQ(host.count("set_launch"), 0);
    EXPECT_EQ(config->live.music_source, VEK_MUSIC_VEK98_CD);
    // Not even marked as changed, so a later save has no reason to rewrite the file.
    EXPECT_EQ(config->dirty, 0);

    // A change the player makes stores the engine shown.
    VekSettings_Show();
    Frame();
    Frame();
    // Touches a different option. The page stores its launch options together, so the music source
    // shown goes along with the filter and replaces the CD source.
    Click("SB16 Low-pass Filter");
    EXPECT_EQ(Launch()->music_source, VEK_MUSIC_OZMEL);
    EXPECT_EQ(Launch()->sb16_filter, 1);
    VekSettings_Toggle();
    EXPECT_EQ(host.count("set_launch"), 1);
    EXPECT_EQ(config->live.music_source, VEK_MUSIC_OZMEL);
}

TEST_F(AudioPageTest, WithVek98TheCdSourceIsOffered)
{
    StartOn(VEK_SETTINGS_PAGE_AUDIO);
    EXPECT_TRUE(VekUiTest_Recorded(h.ui, Id("Synthesizer")));
    // Moves from the shipped Ozmel source to the CD entry. The synthesizer row goes with it, since
    // prerecorded music needs none.
    Click("Music Source");
    EXPECT_EQ(Launch()->music_source, VEK_MUSIC_VEK98_CD);
    Frame();
    EXPECT_TRUE(Shows("CD Music"));
    EXPECT_TRUE(Shows("Uses the prerecorded soundtrack from the VEK98 installation."));
    EXPECT_FALSE(VekUiTest_Recorded(h.ui, Id("Synthesizer")));
}

TEST_F(AudioPageTest, SynthesizersAreThoseAvailable)
{
    host.midi_available = (1u << VEK_MIDI_FM4_OPL3) | (1u << VEK_MIDI_SC55);
    StartOn(VEK_SETTINGS_PAGE_AUDIO);
    // The stored synthesizer is not among those available, so the row shows the first that is,
    // without changing the record. The click below therefore starts from OPL3 and not from
    // FluidSynth.
    ASSERT_EQ(Launch()->midi_backend, VEK_MIDI_FLUIDSYNTH);
    EXPECT_FALSE(Shows("FluidSynth"));
    EXPECT_TRUE(Shows("OPL3"));
    EXPECT_FALSE(VekUiTest_Recorded(h.ui, Id("SoundFont File")));
    EXPECT_FALSE(Shows("Roland"));
    Click("Synthesizer"); // OPL3 -> the SC-55 stand-in
    EXPECT_EQ(Launch()->midi_backend, VEK_MIDI_SC55);
    Frame();
    EXPECT_TRUE(Shows("SC-55 Stand-in"));
    // The path rows follow the synthesizer shown: the SoundFont row was missing above for the same
    // reason that the ROM row appears here.
    EXPECT_TRUE(VekUiTest_Recorded(h.ui, Id("SC-55 ROM Directory")));
    // The help says what the stand-in plays and that the module's ROM dumps are not it.
    EXPECT_TRUE(Shows("This program's own stand-in, which does not sound like the module, plays ROM sets in its own "
                      "format (files starting OZSCROM1), not SC-55 ROM dumps; it prefers an SC-55mkII set when both "
                      "are present."))
        << Text();
    EXPECT_FALSE(Shows("Requires SC-55"));
    Click("Synthesizer"); // wraps to OPL3
    EXPECT_EQ(Launch()->midi_backend, VEK_MIDI_FM4_OPL3);
}

TEST_F(AudioPageTest, SoundFontBrowseOpensTheFilePickerInTheFileFolder)
{
    dir.write("fonts/a.sf2", "x");
    // Stores a file, while the picker needs a folder to start in; the folder part of the path is
    // what the listing is compared with further down.
    StartOn(VEK_SETTINGS_PAGE_AUDIO,
            UserFile("audio:\n  fluidsynth:\n    soundfont_file: \"" + dir.at("fonts/a.sf2") + "\"\n"));
    EXPECT_TRUE(Shows("FluidSynth requires a SoundFont 2 file."));
    ASSERT_TRUE(ClickOn(Browse("SoundFont File")));
    Frame();
    const NimbraUiFilePicker* picker = VekSettings_Menu()->picker;
    ASSERT_TRUE(picker->open);
    EXPECT_STREQ(picker->title, "SELECT SOUNDFONT");
    EXPECT_STREQ(picker->prompt, "Select a SoundFont 2 file for FluidSynth.");
    EXPECT_STREQ(picker->accept_label, "Use This File");
    EXPECT_STREQ(picker->cancel_label, "Cancel");
    EXPECT_EQ(picker->mode, NIMBRA_UI_FILE_PICKER_PICK_FILE);
    ASSERT_EQ(picker->filter_count, 1u);
    EXPECT_STREQ(picker->filters[0].label, "SoundFont files (.sf2)");
    ASSERT_TRUE(FramesUntilListed());
    EXPECT_STREQ(picker->listing->path, dir.at("fonts").c_str());
    // One picker serves all path rows. This field records which row opened it, and so which option
    // an accepted path goes to.
    EXPECT_EQ(VekSettings_Menu()->picker_target, VEK_SETTINGS_PICK_SOUNDFONT);
}

TEST_F(AudioPageTest, Sc55FolderFailingValidationLeavesTheOptions)
{
    dir.mkdirs("roms/old");
    dir.mkdirs("roms/new");
    StartOn(VEK_SETTINGS_PAGE_AUDIO,
            UserFile("audio:\n  midi_backend: sc55\n  sc55:\n    rom_directory: \"" + dir.at("roms/old") + "\"\n"));
    ASSERT_TRUE(ClickOn(Browse("SC-55 ROM Directory")));
    Frame();
    const NimbraUiFilePicker* picker = VekSettings_Menu()->picker;
    ASSERT_TRUE(picker->open);
    EXPECT_STREQ(picker->title, "SELECT SC-55 ROM DIRECTORY");
    EXPECT_STREQ(picker->prompt, "Select the folder holding ROM sets of the SC-55 stand-in (files starting OZSCROM1); "
                                 "SC-55 ROM dumps are not used.");
    ASSERT_TRUE(FramesUntilListed());
    EXPECT_STREQ(picker->listing->path, dir.at("roms/old").c_str());
    // Moves the picker on to another folder, as walking there would. The new listing has to arrive
    // before the click, because the button accepts the folder listed.
    NimbraUiFilePicker_Push(VekSettings_Menu()->picker, dir.at("roms/new").c_str());
    ASSERT_TRUE(FramesUntilListed());

    host.refuse = {"sc55"};
    host.message = "no SC-55 ROM set in that folder";
    Click("Use This Folder");
    Frame();
    // The host checks the folder before it is stored, so a refusal leaves the old one in the
    // record. The recorded call proves that the new folder was the one checked.
    EXPECT_EQ(std::string(Launch()->sc55_rom_directory), dir.at("roms/old"));
    EXPECT_STREQ(VekSettings_ErrorText(), "no SC-55 ROM set in that folder");
    EXPECT_TRUE(Shows("no SC-55 ROM set in that folder"));
    EXPECT_EQ(host.only({"sc55"}), (Calls{"sc55 " + dir.at("roms/new")}));

    host.refuse.clear();
    // The same choice again, now accepted. It also shows that the error text does not stay once a
    // choice goes through.
    ASSERT_TRUE(ClickOn(Browse("SC-55 ROM Directory")));
    ASSERT_TRUE(FramesUntilListed());
    NimbraUiFilePicker_Push(VekSettings_Menu()->picker, dir.at("roms/new").c_str());
    ASSERT_TRUE(FramesUntilListed());
    Click("Use This Folder");
    Frame();
    EXPECT_EQ(std::string(Launch()->sc55_rom_directory), dir.at("roms/new"));
    EXPECT_STREQ(VekSettings_ErrorText(), "");
}

// A folder Close refused (what the row holds when the player typed it) is gone from the
// window once the player chooses another synthesiser, and never reaches config.yaml:
// the file keeps the last accepted folder. One that passes its check is saved.
TEST_F(AudioPageTest, ARefusedFolderLeavesWithTheChoiceAndIsNeverSaved)
{
    host.midi_available = (1u << VEK_MIDI_FM4_OPL3) | (1u << VEK_MIDI_SC55);
    dir.mkdirs("roms/old");
    const std::string old_folder = dir.at("roms/old"), other = dir.at("roms/other"), good = dir.at("roms/good");
    StartOn(VEK_SETTINGS_PAGE_AUDIO,
            UserFile("audio:\n  midi_backend: sc55\n  sc55:\n    rom_directory: \"" + old_folder + "\"\n"));
    // Puts the folder straight into the record, past the check a picked folder goes through. That
    // leaves it to the closing of the window to check it.
    std::unique_ptr<VekLaunchOptions> launch = Launch();
    snprintf(launch->sc55_rom_directory, sizeof(launch->sc55_rom_directory), "%s", other.c_str());
    ASSERT_TRUE(VekLaunchOptions_Set(launch.get()));

    host.refuse = {"sc55"};
    host.message = "no stand-in ROM set there";
    VekSettings_Toggle();
    ASSERT_TRUE(VekSettings_Open());
    Frame();
    EXPECT_STREQ(VekSettings_ErrorText(), "no stand-in ROM set there");
    EXPECT_TRUE(Shows("no stand-in ROM set there"));

    // The folder no longer matters with OPL3 chosen, so the error is withdrawn together with the
    // choice that caused it.
    Click("Synthesizer"); // the stand-in -> OPL3
    ASSERT_EQ(Launch()->midi_backend, VEK_MIDI_FM4_OPL3);
    EXPECT_STREQ(VekSettings_ErrorText(), "");
    Frame(); // the error shows above the page's rows: gone from the next frame on
    EXPECT_FALSE(Shows("no stand-in ROM set there"));
    Show(VEK_SETTINGS_PAGE_VIDEO);
    Frame();
    EXPECT_FALSE(Shows("no stand-in ROM set there"));

    // Forgets the check made by the first close, so the call found below must come from the
    // second.
    host.calls.clear();
    VekSettings_Toggle();
    ASSERT_FALSE(VekSettings_Open()) << VekSettings_ErrorText();
    // The folder is checked again although OPL3 is chosen, and is refused again. This time the
    // refusal does not hold the window open: the folder is dropped, the last accepted one stays in
    // the file and the new synthesizer is saved.
    EXPECT_EQ(host.only({"sc55"}), (Calls{"sc55 " + other}));
    EXPECT_EQ(std::string(config->live.sc55_rom_directory), old_folder);
    EXPECT_NE(UserYaml().find("rom_directory: \"" + old_folder + "\""), std::string::npos) << UserYaml();
    EXPECT_EQ(UserYaml().find(other), std::string::npos) << UserYaml();
    EXPECT_NE(UserYaml().find("midi_backend: \"fm4_opl3\""), std::string::npos) << UserYaml();

    // A folder that passes its check is saved while OPL3 plays; an emptied one as well.
    for (const std::string& folder : {good, std::string()}) {
        host.refuse.clear();
        VekSettings_Show();
        Frame();
        launch = Launch();
        snprintf(launch->sc55_rom_directory, sizeof(launch->sc55_rom_directory), "%s", folder.c_str());
        ASSERT_TRUE(VekLaunchOptions_Set(launch.get()));
        VekSettings_Toggle();
        ASSERT_FALSE(VekSettings_Open()) << VekSettings_ErrorText();
        EXPECT_EQ(std::string(config->live.sc55_rom_directory), folder);
    }
}

TEST_F(AudioPageTest, LevelsDuckingAndEngineSound)
{
    StartOn(VEK_SETTINGS_PAGE_AUDIO);
    // Three rows start at the top of their range. Lowering the music volume by one step must then
    // give exactly one less.
    EXPECT_EQ(Occurrences("16 / 16"), 3);
    Adjust("Music Volume", -1);
    EXPECT_EQ(Inflight().music_volume, 15);
    EXPECT_TRUE(Shows("15 / 16"));
    Adjust("Music Volume During Speech", 1);
    int32_t ducking = 0;
    VekAudioOptions_Get(&ducking);
    // One step up from the shipped value is 36, so this row moves by single percent.
    EXPECT_EQ(ducking, 36);
    EXPECT_EQ(host.only({"ducking"}), (Calls{"ducking 36"}));
    Click("Enabled");
    EXPECT_EQ(Flight().player_engine_sound, 0);
    // The engine sound was switched off by the click before, yet its volume can still be changed
    // and is passed on to the host.
    Adjust("Volume", -1);
    EXPECT_EQ(Flight().engine_sound_volume_percent, 65);
    EXPECT_EQ(host.only({"engine"}), (Calls{"engine_sound 0", "engine_volume 65"}));
    VekSettings_Toggle();
    // None of these rows is a launch option, so closing leaves the launch record alone, while the
    // ducking percentage still reaches the configuration.
    EXPECT_EQ(host.count("set_launch"), 0);
    EXPECT_EQ(config->live.music_ducking_volume_percent, 36);
}

// --- Mouse page ---------------------------------------------------------------------------------

class MousePageTest : public PageFixture {};

TEST_F(MousePageTest, HelpLinesFollowTheMode)
{
    StartOn(VEK_SETTINGS_PAGE_MOUSE);
    ASSERT_EQ(Mouse().mode, VEK_MOUSE_FLIGHT_CLASSIC);
    // Shown in both modes, so this list is checked before and after the switch; the other lines
    // belong to one mode each.
    const char* const always[] = {
        "Mouse up pitches up; with Invert Y enabled, mouse up pitches down.",
        "Left button: fire.",
        "Right button: tap to target under the crosshair, hold to roll.",
        "Middle button: target nearest fighter.",
        "Ctrl+Alt+M releases or captures the pointer. Click in the flight view to recapture it.",
    };
    const char kClassic[] = "Move the mouse to turn. Stop moving to let the turn settle back to zero.";
    const char kClassicInvert[] = "Enable Invert Y for the original mouse direction.";
    const char kStick[] = "Mouse movement deflects a virtual stick. Move it back to center to stop turning.";
    for (const char* line : always) EXPECT_TRUE(Shows(line)) << line;
    EXPECT_TRUE(Shows(kClassic));
    EXPECT_TRUE(Shows(kClassicInvert));
    EXPECT_FALSE(Shows(kStick));
    Click("Control Mode");
    EXPECT_EQ(Mouse().mode, VEK_MOUSE_FLIGHT_VIRTUAL_STICK);
    // The click changes the mode while a frame is being drawn; the help is compared only after
    // another full frame has used the new mode.
    Frame();
    for (const char* line : always) EXPECT_TRUE(Shows(line)) << line;
    EXPECT_FALSE(Shows(kClassic));
    EXPECT_FALSE(Shows(kClassicInvert));
    EXPECT_TRUE(Shows(kStick));
}

TEST_F(MousePageTest, RowsChangeTheOptionsAndRestoreDefaultsPutsTheShippedOnesBack)
{
    StartOn(VEK_SETTINGS_PAGE_MOUSE);
    Click("Invert Y");
    // The shipped sensitivity is 5, so four steps reach 9 and the fifth has nowhere to go.
    Adjust("Sensitivity", 4);
    Adjust("Sensitivity", 1); // 9 is the top
    Click("Mouse Flight Control");
    EXPECT_EQ(Mouse().invert_y, 0);
    EXPECT_EQ(Mouse().sensitivity, 9);
    EXPECT_EQ(Mouse().enabled, 0);
    // Only the last call counts, since each change sends the full set of options again. Compared
    // with the shipped "mouse 1 1 5 1", the three changed options differ and the second number,
    // which no click here touched, is the same.
    EXPECT_EQ(host.only({"mouse"}).back(), "mouse 0 1 9 0");
    VekSettings_Toggle();
    EXPECT_NE(UserYaml().find("mouse_sensitivity: 9"), std::string::npos) << UserYaml();

    VekSettings_Show();
    Frame();
    Frame();
    Click("Restore Defaults");
    EXPECT_EQ(host.only({"mouse"}).back(), "mouse 1 1 5 1");
    VekSettings_Toggle();
    // Restoring removes the mouse keys from the file instead of writing the shipped values into
    // it.
    EXPECT_EQ(UserYaml().find("mouse_"), std::string::npos) << UserYaml();
}

} // namespace
