// The settings window: opening and closing, the close path with a failure at each of
// its steps, the apply steps of the option modules with their rollback, and the
// persist steps.
#include "app/settings_window_fixture.h"

#include "app/vek_controller_settings.h"
#include "app/vek_frame_loop.h"
#include "app/vek_settings_input_host.h"
#include "platform/nimbra_controller.h"

#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Each test begins with the window configured but closed. A test that needs a user file in place
// at Start derives from SettingsWindowFixture instead, since SetUp here has already started it.
class SettingsWindowTest : public SettingsWindowFixture {
protected:
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        Start();
    }
    bool Open() const { return VekSettings_Open(); }
};

TEST_F(SettingsWindowTest, ShowTwiceIsOneOpening)
{
    EXPECT_TRUE(VekSettings_Available());
    EXPECT_FALSE(Open());
    VekSettings_Show();
    VekSettings_Show();
    EXPECT_TRUE(Open());
    // The second Show adds neither a block nor a suspend, and there is no resume while the window
    // is still open.
    EXPECT_EQ(host.only({"block", "suspend", "resume"}), (Calls{"block", "suspend"}));
}

TEST_F(SettingsWindowTest, ToggleClosesOnlyAfterASuccessfulSave)
{
    VekSettings_Toggle();
    ASSERT_TRUE(Open());
    // Toggling an open window runs the close path, so a refused save must leave it open with the
    // host's message and without a resume.
    host.refuse = {"save"};
    VekSettings_Toggle();
    EXPECT_TRUE(Open());
    EXPECT_STREQ(VekSettings_ErrorText(), "refused by the test");
    EXPECT_EQ(host.count("resume"), 0);
    host.refuse.clear();
    VekSettings_Toggle();
    EXPECT_FALSE(Open());
    // The refused attempt is recorded as well, so one refused and one accepted save make two,
    // while only the accepted one leads to a resume.
    EXPECT_EQ(host.count("save"), 2);
    EXPECT_EQ(host.count("resume"), 1);
    // A new opening starts without the old error.
    VekSettings_Toggle();
    EXPECT_TRUE(Open());
    EXPECT_STREQ(VekSettings_ErrorText(), "");
}

TEST_F(SettingsWindowTest, CloseButtonAndCloseRequestInOneFrameRunOneClosePath)
{
    Show(VEK_SETTINGS_PAGE_AUDIO);
    ASSERT_TRUE(ClickOn(Id("Close")));
    h.press(NIMBRA_KEY_ESCAPE);
    Frame();
    EXPECT_FALSE(Open());
    // If the click and the key each ran the close path, both counts would be 2.
    EXPECT_EQ(host.count("save"), 1);
    EXPECT_EQ(host.count("resume"), 1);
}

TEST_F(SettingsWindowTest, EscapeClosesTheWindowThroughTheClosePath)
{
    Show(VEK_SETTINGS_PAGE_MOUSE);
    host.refuse = {"save"};
    Key(NIMBRA_KEY_ESCAPE);
    EXPECT_TRUE(Open());
    EXPECT_STREQ(VekSettings_ErrorText(), "refused by the test");
    EXPECT_TRUE(Shows("refused by the test"));
    host.refuse.clear();
    Key(NIMBRA_KEY_ESCAPE);
    EXPECT_FALSE(Open());
}

// Where the close path is made to fail, and what the window then shows.
struct CloseFailure {
    const char* name;
    const char* refuse;   // a host slot, or "inflight" (options.cfg cannot be replaced),
                          // "controller" / "keyboard" (the page's commit)
    const char* message;  // the error line (a prefix for "inflight")
    // A refused host step is still recorded, so it ends its own list. "inflight", "controller" and
    // "keyboard" are not host calls and leave no entry; their lists end with the last host step
    // that went through before them.
    Calls persisted;      // the persist calls of the first close, in order
};

class SettingsWindowCloseFailure : public SettingsWindowTest,
                                   public ::testing::WithParamInterface<CloseFailure> {};

// Closes twice. The first close must stop at the injected failure, keep the window open and show
// the message; the second, with the failure removed, must run only the steps that have not
// succeeded yet and then resume the game once.
TEST_P(SettingsWindowCloseFailure, KeepsTheWindowOpenAndRetriesOnlyWhatIsLeft)
{
    const CloseFailure& c = GetParam();
    Show(VEK_SETTINGS_PAGE_GAME);
    char message[512] = "";
    // A change in every module, and a changed draft on one input page.
    VekVideoOptions video = Video();
    video.hdr = 1;
    ASSERT_TRUE(VekVideoOptions_Set(&video, message, sizeof(message))) << message;
    VekLiveFlightOptions flight = Flight();
    flight.update_rate = 2;
    ASSERT_TRUE(VekFlightOptions_Set(&flight, message, sizeof(message))) << message;
    int32_t ducking = 60;
    ASSERT_TRUE(VekAudioOptions_Set(&ducking, message, sizeof(message))) << message;
    VekMouseFlightOptions mouse = {1, 0, 7, 0};
    ASSERT_TRUE(VekMouseOptions_Set(&mouse, message, sizeof(message))) << message;
    VekInflightSettings inflight = {};
    VekInflightSettings_Get(&inflight);
    inflight.music_volume = 3;
    ASSERT_TRUE(VekInflightSettings_Set(&inflight, message, sizeof(message))) << message;
    auto launch = Launch();
    launch->sb16_filter = 1;
    launch->midi_backend = 2; // OPL3: nothing to validate
    ASSERT_TRUE(VekLaunchOptions_Set(launch.get()));
    VekSettingsMenu* menu = VekSettings_Menu();
    // Only the "controller" case marks the controller page dirty. All the others, "keyboard" among
    // them, leave an emptied keyboard draft waiting to be committed.
    if (std::string(c.refuse) == "controller") {
        menu->controller.dirty = 1;
    } else {
        menu->keyboard.draft.count = 0;
        menu->keyboard.dirty = 1;
    }

    Frame(); // the restart notice moves the buttons
    const std::string refuse = c.refuse;
    if (refuse == "inflight") {
        // The in-flight options are stored by replacing a file, not through a host slot, so the
        // failure is set on the rename. It is not part of the host state and has to be switched
        // off separately before the second close.
        VekTestRename_Fail(true);
    } else if (refuse == "controller" || refuse == "keyboard") {
        input_host.refuse = c.message;
    } else {
        host.refuse = {refuse};
        // The "Mouse" case gives the host no message at all, so the expected "settings update
        // failed" has to come from the window's side as its fallback text.
        host.message = c.message == std::string("settings update failed") ? "" : c.message;
    }
    Click("Close");
    EXPECT_TRUE(Open());
    // rfind with position 0 can match only at the start, so this is a prefix test: the in-flight
    // error may go on after the expected words.
    EXPECT_EQ(std::string(VekSettings_ErrorText()).rfind(c.message, 0), 0u) << VekSettings_ErrorText();
    Frame();
    // Compares at most 20 characters: "could not save in-flight options" is looked up as "could
    // not save in-fl", while "video refused" is short enough to be used whole.
    EXPECT_TRUE(Shows(std::string(c.message).substr(0, 20)));
    // Only host calls appear here. Going by the cases, the in-flight file is written between
    // set_mouse and set_launch, and the page commits run between set_launch and save.
    const Calls order = {"set_video", "set_live_flight", "set_live_audio", "set_mouse", "set_launch", "save"};
    EXPECT_EQ(host.only(order), c.persisted);
    EXPECT_EQ(host.count("resume"), 0);

    VekTestRename_Fail(false);
    input_host.refuse.clear();
    host.refuse.clear();
    // Cleared so that the comparison below sees the calls of the second close alone.
    host.calls.clear();
    Click("Close");
    EXPECT_FALSE(Open());
    // The second close persists exactly what the first one did not.
    Calls second;
    for (const std::string& step : order) {
        bool done = false;
        // A step is finished if the first close recorded it and it was not the one refused. In the
        // "Audio" case video and flight are finished, so the second close runs set_live_audio,
        // set_mouse, set_launch and save; after "KeyboardCommit" only save is left.
        for (const std::string& first : c.persisted) done |= first == step && first != c.refuse;
        if (!done) second.push_back(step);
    }
    EXPECT_EQ(host.only(order), second);
    EXPECT_EQ(host.count("resume"), 1);
    // The values set before the failed close must still reach the configuration on the retry.
    EXPECT_EQ(config->live.sb16_filter, 1);
    EXPECT_EQ(config->live.music_ducking_volume_percent, 60);
    // The error line goes with the next opening.
    VekSettings_Show();
    EXPECT_STREQ(VekSettings_ErrorText(), "");
}

// The rows follow the close path from its first step to its last, so each list is the start of the
// full order. "Launch", "ControllerCommit" and "KeyboardCommit" share one list because the commits
// add no host call. A new persist step has to be added to the later rows and to the order in the
// test.
INSTANTIATE_TEST_SUITE_P(
    Steps, SettingsWindowCloseFailure,
    ::testing::Values(CloseFailure{"Video", "set_video", "video refused", {"set_video"}},
                      CloseFailure{"Flight", "set_live_flight", "flight refused", {"set_video", "set_live_flight"}},
                      CloseFailure{"Audio", "set_live_audio", "audio refused",
                                   {"set_video", "set_live_flight", "set_live_audio"}},
                      CloseFailure{"Mouse", "set_mouse", "settings update failed",
                                   {"set_video", "set_live_flight", "set_live_audio", "set_mouse"}},
                      CloseFailure{"Inflight", "inflight", "could not save in-flight options",
                                   {"set_video", "set_live_flight", "set_live_audio", "set_mouse"}},
                      CloseFailure{"Launch", "set_launch", "launch refused",
                                   {"set_video", "set_live_flight", "set_live_audio", "set_mouse", "set_launch"}},
                      CloseFailure{"ControllerCommit", "controller", "controller refused",
                                   {"set_video", "set_live_flight", "set_live_audio", "set_mouse", "set_launch"}},
                      CloseFailure{"KeyboardCommit", "keyboard", "keyboard refused",
                                   {"set_video", "set_live_flight", "set_live_audio", "set_mouse", "set_launch"}},
                      CloseFailure{"Save", "save", "save refused",
                                   {"set_video", "set_live_flight", "set_live_audio", "set_mouse", "set_launch",
                                    "save"}}),
    [](const ::testing::TestParamInfo<CloseFailure>& info) { return std::string(info.param.name); });

TEST_F(SettingsWindowTest, PageSurvivesACloseAndTheExitQuestionDoesNot)
{
    Show(VEK_SETTINGS_PAGE_GAME);
    Click("Exit Game");
    EXPECT_TRUE(VekSettings_ExitConfirmationOpen());
    Frame();
    EXPECT_TRUE(Shows("Exit Corvane and return to the desktop?"));
    // Toggle closes the whole window even with the question open, unlike Escape, which closes only
    // the question first.
    VekSettings_Toggle();
    ASSERT_FALSE(Open());
    EXPECT_FALSE(VekSettings_ExitConfirmationOpen());

    Show(VEK_SETTINGS_PAGE_GAME);
    EXPECT_FALSE(VekSettings_ExitConfirmationOpen());
    Key(NIMBRA_KEY_E); // the next page
    Key(NIMBRA_KEY_E);
    // Two steps from Game, by way of Video. This page has to be the one shown after the window is
    // closed and opened again.
    EXPECT_EQ(VekSettings_Page(), VEK_SETTINGS_PAGE_AUDIO);
    VekSettings_Toggle();
    ASSERT_FALSE(Open());
    VekSettings_Show();
    Frame();
    EXPECT_EQ(VekSettings_Page(), VEK_SETTINGS_PAGE_AUDIO);
    EXPECT_TRUE(Shows("Audio Levels"));
}

TEST_F(SettingsWindowTest, ExitQuestionCancelsOrQuits)
{
    Show(VEK_SETTINGS_PAGE_GAME);
    Click("Exit Game");
    Frame();
    Click("Cancel");
    EXPECT_FALSE(VekSettings_ExitConfirmationOpen());
    EXPECT_EQ(host.count("quit"), 0);
    Frame(); // the window takes input again
    Click("Exit Game");
    Frame();
    // The longer label picks the button inside the question; plain "Exit Game" is the page's
    // button that opened it.
    Click("Exit Game##exit-confirmation");
    EXPECT_FALSE(VekSettings_ExitConfirmationOpen());
    EXPECT_EQ(host.count("quit"), 1);
    EXPECT_TRUE(Open()); // the frame loop ends the program and flushes
}

TEST_F(SettingsWindowTest, EscapeClosesTheOpenModalFirstThenTheWindow)
{
    Show(VEK_SETTINGS_PAGE_GAME);
    Click("Exit Game");
    Frame();
    Key(NIMBRA_KEY_ESCAPE);
    EXPECT_FALSE(VekSettings_ExitConfirmationOpen());
    EXPECT_TRUE(Open());
    // The first Escape is used up by the question and never reaches the close path.
    EXPECT_EQ(host.count("save"), 0);
    Key(NIMBRA_KEY_ESCAPE);
    EXPECT_FALSE(Open());
    EXPECT_EQ(host.count("save"), 1);
}

// Saves values that differ from the shipped ones, then the shipped ones again. The second close
// has to call restore_video in place of set_video, and both keys must disappear from the user's
// file instead of being written as defaults.
TEST_F(SettingsWindowTest, ShippedVideoValuesRemoveTheUserKeys)
{
    char message[512] = "";
    Show(VEK_SETTINGS_PAGE_VIDEO);
    VekVideoOptions video = Video();
    video.hdr = 1;
    video.starfield_style = 2;
    ASSERT_TRUE(VekVideoOptions_Set(&video, message, sizeof(message))) << message;
    VekSettings_Toggle();
    ASSERT_FALSE(Open());
    EXPECT_EQ(host.only({"set_video", "restore_video"}), (Calls{"set_video"}));
    EXPECT_NE(UserYaml().find("hdr: true"), std::string::npos) << UserYaml();

    VekSettings_Show();
    // Drops the calls of the first close, whose set_video would otherwise show up in the list
    // checked below.
    host.calls.clear();
    video.hdr = 0;
    video.starfield_style = 0;
    ASSERT_TRUE(VekVideoOptions_Set(&video, message, sizeof(message))) << message;
    VekSettings_Toggle();
    ASSERT_FALSE(Open());
    EXPECT_EQ(host.only({"set_video", "restore_video"}), (Calls{"restore_video"}));
    // Searches for the bare word, so the key may not remain with any value, not even "hdr: false".
    EXPECT_EQ(UserYaml().find("hdr"), std::string::npos) << UserYaml();
    EXPECT_EQ(UserYaml().find("starfield"), std::string::npos) << UserYaml();
}

// A flush does the persist steps and the commit of an open page, but leaves out the save and keeps
// the window open.
TEST_F(SettingsWindowTest, FlushPersistsAndCommitsButNeverSaves)
{
    char message[512] = "";
    int32_t ducking = 10;
    ASSERT_TRUE(VekAudioOptions_Set(&ducking, message, sizeof(message))) << message;
    VekSettings_Show();
    // Marks the page as edited; without it the flush would have no keyboard draft to commit.
    VekSettings_Menu()->keyboard.dirty = 1;
    ASSERT_TRUE(VekSettings_Flush(message, sizeof(message))) << message;
    EXPECT_EQ(host.count("set_live_audio"), 1);
    EXPECT_EQ(input_host.set_keyboard, 1);
    EXPECT_EQ(host.count("save"), 0);
    EXPECT_TRUE(Open());
    // A closed window's pages are not committed.
    VekSettings_Toggle();
    VekSettings_Menu()->keyboard.dirty = 1;
    ASSERT_TRUE(VekSettings_Flush(message, sizeof(message))) << message;
    // Still 1 from the first flush: the close in between found the draft already committed, and
    // the second flush skips the page because the window is closed, even though it is dirty again.
    EXPECT_EQ(input_host.set_keyboard, 1);
}

TEST_F(SettingsWindowTest, InitFailsWithoutConfigurationOrContext)
{
    char message[512] = "";
    // A zeroed VekUi stands for a UI without a context.
    VekUi none = {};
    EXPECT_FALSE(VekSettings_Init(&none, config.get(), true, true, message, sizeof(message)));
    EXPECT_STREQ(message, "invalid settings menu initialization arguments");
    // SetUp had already configured the window, so this also shows that a failed Init takes down an
    // earlier successful one.
    EXPECT_FALSE(VekSettings_Available());
    EXPECT_FALSE(VekSettings_Init(&ui, nullptr, true, true, message, sizeof(message)));
    EXPECT_STREQ(message, "invalid settings menu initialization arguments");
    // Toggle must do nothing while the settings are unavailable.
    VekSettings_Toggle();
    EXPECT_FALSE(Open());
    // A module refusing its starting record leaves nothing configured.
    config->live.mouse_sensitivity = 12;
    EXPECT_FALSE(VekSettings_Init(&ui, config.get(), true, true, message, sizeof(message)));
    EXPECT_STREQ(message, "could not configure modern settings state");
    EXPECT_FALSE(VekSettings_Available());
    VekVideoOptions video = {};
    // 99 is a marker. Get leaves the record untouched when the module is not configured, so the
    // marker survives only if the failed Init left the video module unconfigured too.
    video.ssao_quality = 99;
    VekVideoOptions_Get(&video);
    EXPECT_EQ(video.ssao_quality, 99) << "the video module was left configured";
}

// --- Apply and persist steps ---------------------------------------------------------------

TEST_F(SettingsWindowTest, VideoApplySwitchesFullscreenFirstAndRollsItBack)
{
    char message[512] = "";
    VekVideoOptions current = Video(), next = current;
    next.fullscreen = 1;
    next.msaa_samples = 4;
    ASSERT_TRUE(VekSettings_ApplyVideoOptions(&current, &next, config.get(), message, sizeof(message)));
    // The whole call list is compared, so an extra or repeated call fails the test as well as a
    // wrong order.
    EXPECT_EQ(host.calls, (Calls{"fullscreen 1", "video"}));
    EXPECT_EQ(host.video.msaa_samples, 4);
    EXPECT_EQ(host.video.hdr, current.hdr);

    host.calls.clear();
    host.refuse = {"fullscreen"};
    EXPECT_FALSE(VekSettings_ApplyVideoOptions(&current, &next, config.get(), message, sizeof(message)));
    EXPECT_STREQ(message, "could not change fullscreen mode");
    // With the mode switch refused, the other video options are not tried and there is nothing to
    // roll back.
    EXPECT_EQ(host.calls, (Calls{"fullscreen 1"}));

    host.calls.clear();
    host.refuse = {"video"};
    EXPECT_FALSE(VekSettings_ApplyVideoOptions(&current, &next, config.get(), message, sizeof(message)));
    EXPECT_STREQ(message, "could not apply video options");
    // The mode switch had gone through before the video step failed, so it is undone with the
    // value from current, 0.
    EXPECT_EQ(host.calls, (Calls{"fullscreen 1", "video", "fullscreen 0"}));

    // Without a mode switch there is nothing to put back.
    host.calls.clear();
    next.fullscreen = current.fullscreen;
    EXPECT_FALSE(VekSettings_ApplyVideoOptions(&current, &next, config.get(), message, sizeof(message)));
    EXPECT_EQ(host.calls, (Calls{"video"}));
}

struct FlightRollback {
    const char* name;
    // The rows use 1 for VEK98 and 0 for VEK95. With 0 the renderer and engine sound steps make no
    // call, neither when applying nor when rolling back.
    uint32_t edition;     // of the flight in effect
    const char* refuse;   // the failing step, or "" for none
    Calls calls;          // what reaches the profile, in order
    const char* message;
};

class SettingsWindowFlightApply : public SettingsWindowTest,
                                  public ::testing::WithParamInterface<FlightRollback> {};

// Every setting changes: aspect 0 -> 1, renderer 1 -> 0, rate 0 -> 2, engine sound
// 1 -> 0, volume 70 -> 50.
TEST_P(SettingsWindowFlightApply, RollsBackWhatChangedInReverseOrder)
{
    const FlightRollback& c = GetParam();
    host.profile.flight_edition = c.edition;
    // An empty string means that no step fails, so nothing is added to the refused set in that
    // case.
    if (c.refuse[0]) host.refuse = {c.refuse};
    // The fields are aspect, renderer, rate, engine sound and volume, in that order. No value is
    // the same in both records, so each step has something to do.
    const VekLiveFlightOptions current = {0, 1, 0, 1, 70};
    const VekLiveFlightOptions next = {1, 0, 2, 0, 50};
    char message[512] = "";
    const bool ok = VekSettings_ApplyFlightOptions(&current, &next, config.get(), message, sizeof(message));
    EXPECT_EQ(ok, c.refuse[0] == '\0');
    EXPECT_STREQ(message, c.message);
    EXPECT_EQ(host.calls, c.calls);
}

// The refused call is recorded but not undone; only the steps before it are, last one first. In
// "Rate" the calls are aspect 1, renderer 0 and the refused rate 2, then renderer 1 and aspect 0.
// "Vek95EngineVolume" undoes just rate and aspect, since the two skipped steps changed nothing.
INSTANTIATE_TEST_SUITE_P(
    Steps, SettingsWindowFlightApply,
    ::testing::Values(
        FlightRollback{"Vek98AllApplied", 1, "",
                       {"aspect 1", "renderer 0", "rate 2", "engine_sound 0", "engine_volume 50"}, ""},
        FlightRollback{"Vek95StoresRendererAndEngineSound", 0, "", {"aspect 1", "rate 2", "engine_volume 50"}, ""},
        FlightRollback{"Aspect", 1, "aspect", {"aspect 1"}, "could not apply frontend aspect correction"},
        FlightRollback{"Renderer", 1, "renderer", {"aspect 1", "renderer 0", "aspect 0"},
                       "could not request the VEK98 original renderer"},
        FlightRollback{"Rate", 1, "rate", {"aspect 1", "renderer 0", "rate 2", "renderer 1", "aspect 0"},
                       "could not apply the flight update rate"},
        FlightRollback{"EngineSound", 1, "engine_sound",
                       {"aspect 1", "renderer 0", "rate 2", "engine_sound 0", "rate 0", "renderer 1", "aspect 0"},
                       "could not apply the player engine sound setting"},
        FlightRollback{"EngineVolume", 1, "engine_volume",
                       {"aspect 1", "renderer 0", "rate 2", "engine_sound 0", "engine_volume 50", "engine_sound 1",
                        "rate 0", "renderer 1", "aspect 0"},
                       "could not apply the player engine sound volume"},
        FlightRollback{"Vek95EngineVolume", 0, "engine_volume",
                       {"aspect 1", "rate 2", "engine_volume 50", "rate 0", "aspect 0"},
                       "could not apply the player engine sound volume"}),
    [](const ::testing::TestParamInfo<FlightRollback>& info) { return std::string(info.param.name); });

// Goes through VekFlightOptions_Set, not the apply function directly, to show that the module also
// keeps its old record when the apply step fails.
TEST_F(SettingsWindowTest, EngineVolumeFailureAfterARateChangeRestoresTheRate)
{
    char message[512] = "";
    VekLiveFlightOptions flight = Flight();
    // Kept aside because flight is overwritten next, and the rollback has to bring back exactly
    // this value.
    const int32_t rate = flight.update_rate;
    flight.update_rate = 2;
    flight.engine_sound_volume_percent = 35;
    host.refuse = {"engine_volume"};
    EXPECT_FALSE(VekFlightOptions_Set(&flight, message, sizeof(message)));
    EXPECT_STREQ(message, "could not apply the player engine sound volume");
    EXPECT_EQ(host.only({"rate"}), (Calls{"rate 2", "rate " + std::to_string(rate)}));
    EXPECT_EQ(Flight().update_rate, rate);
}

TEST_F(SettingsWindowTest, Vek95RendererChangeIsPersistedButNeverApplied)
{
    host.profile = VekFlightProfile{0, 0, 0, 0, 0, 70};
    char message[512] = "";
    VekLiveFlightOptions flight = Flight();
    // Makes sure that setting 0 below is a real change; otherwise the zero call counts would prove
    // nothing.
    ASSERT_EQ(flight.original_renderer, 1);
    flight.original_renderer = 0;
    flight.player_engine_sound = 0;
    Show(VEK_SETTINGS_PAGE_GAME);
    ASSERT_TRUE(VekFlightOptions_Set(&flight, message, sizeof(message))) << message;
    EXPECT_EQ(host.count("renderer"), 0);
    EXPECT_EQ(host.count("engine_sound"), 0);
    VekSettings_Toggle();
    ASSERT_FALSE(Open());
    // Although neither setting was applied to the running flight, the change still counts as one
    // to store, so the close writes it.
    EXPECT_EQ(host.count("set_live_flight"), 1);
    EXPECT_NE(UserYaml().find("original_renderer: \"software\""), std::string::npos) << UserYaml();
    EXPECT_EQ(config->live.original_renderer, 0);
}

TEST_F(SettingsWindowTest, DuckingAndMouseApply)
{
    char message[512] = "";
    int32_t ducking = 45;
    host.refuse = {"ducking"};
    EXPECT_FALSE(VekAudioOptions_Set(&ducking, message, sizeof(message)));
    EXPECT_STREQ(message, "could not apply the music ducking volume");
    host.refuse.clear();
    ASSERT_TRUE(VekAudioOptions_Set(&ducking, message, sizeof(message))) << message;
    // The refused attempt is listed too. Setting the same 45 again still reaches the host, so a
    // refused value must not be remembered as the current one.
    EXPECT_EQ(host.only({"ducking"}), (Calls{"ducking 45", "ducking 45"}));
    VekMouseFlightOptions mouse = {0, 0, 3, 0};
    ASSERT_TRUE(VekMouseOptions_Set(&mouse, message, sizeof(message)));
    EXPECT_EQ(host.only({"mouse"}), (Calls{"mouse 0 0 3 0"}));
}

struct LaunchPersist {
    const char* name;
    // 0 plays through a synthesiser and 1 is CD music, where neither synthesiser is in use
    // whatever the backend says.
    int32_t music;
    // In the rows 1 is the SoundFont synthesiser, 2 is OPL3, which needs no file, and 3 is the
    // SC-55.
    int32_t backend;
    const char* refuse;
    Calls calls;
    // Stays true when the refused resource belongs to a synthesiser not in use: the bad path is
    // dropped and the rest is stored.
    bool ok;
    const char* soundfont; // what the configuration holds afterwards
    const char* sc55;
};

class SettingsWindowLaunchPersist : public SettingsWindowTest,
                                    public ::testing::WithParamInterface<LaunchPersist> {};

TEST_P(SettingsWindowLaunchPersist, ValidatesTheMusicEnginesResource)
{
    const LaunchPersist& c = GetParam();
    auto launch = Launch();
    launch->music_source = c.music;
    launch->midi_backend = c.backend;
    // Both paths differ from the shipped ones in every case, so the one not in use is also due for
    // a check.
    snprintf(launch->soundfont_file, sizeof(launch->soundfont_file), "sf/a.sf2");
    snprintf(launch->sc55_rom_directory, sizeof(launch->sc55_rom_directory), "roms");
    if (c.refuse[0]) host.refuse = {c.refuse};
    // Set for all rows, but it matters only where a step is refused; the message is compared only
    // when the whole call fails.
    host.message = "validator says no";
    char message[512] = "";
    EXPECT_EQ(VekSettings_PersistLaunchOptions(launch.get(), config.get(), message, sizeof(message)), c.ok);
    EXPECT_EQ(host.calls, c.calls);
    if (!c.ok) { EXPECT_STREQ(message, "validator says no"); }
    EXPECT_STREQ(config->live.soundfont_file, c.soundfont);
    EXPECT_STREQ(config->live.sc55_rom_directory, c.sc55);
}

// The resource in use is checked first, which is why the "Sc55" row swaps the two calls.
// "BadSoundFont" stops at that check, with no set_launch and both paths left as shipped. "Opl3"
// gets the same refusal for a SoundFont it doesn't use, so it goes on, stores "roms" and keeps the
// shipped SoundFont.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsWindowLaunchPersist,
    // The resource of the synthesiser in use must pass; a changed one of a synthesiser
    // not in use is checked too, and kept only when it passes (the configuration keeps
    // its own, the shipped "soundfonts/default.sf2" and "", otherwise).
    ::testing::Values(
        LaunchPersist{"SoundFont", 0, 1, "", {"soundfont sf/a.sf2", "sc55 roms", "set_launch"}, true, "sf/a.sf2", "roms"},
        LaunchPersist{"BadSoundFont", 0, 1, "soundfont", {"soundfont sf/a.sf2"}, false, "soundfonts/default.sf2", ""},
        LaunchPersist{"Sc55", 0, 3, "", {"sc55 roms", "soundfont sf/a.sf2", "set_launch"}, true, "sf/a.sf2", "roms"},
        LaunchPersist{"BadSc55", 0, 3, "sc55", {"sc55 roms"}, false, "soundfonts/default.sf2", ""},
        LaunchPersist{"Opl3", 0, 2, "soundfont", {"soundfont sf/a.sf2", "sc55 roms", "set_launch"}, true,
                      "soundfonts/default.sf2", "roms"},
        LaunchPersist{"Sc55NotInUse", 0, 2, "sc55", {"soundfont sf/a.sf2", "sc55 roms", "set_launch"}, true, "sf/a.sf2",
                      ""},
        LaunchPersist{"CdMusic", 1, 1, "soundfont", {"soundfont sf/a.sf2", "sc55 roms", "set_launch"}, true,
                      "soundfonts/default.sf2", "roms"}),
    [](const ::testing::TestParamInfo<LaunchPersist>& info) { return std::string(info.param.name); });

// The first Close with a gamepad connected and nothing changed writes nothing: the
// model discovery gives the pad (while the window is closed, and again once it is
// open) is the shipped profile, no change to store. A user file stays byte for byte
// (its comments, byte-order mark and CRLF line ends with it) and no file stays no
// file; only an edit of the pad writes its model.
struct FirstCloseCase {
    const char* name;
    const char* user;  // "" for none
};

// Derives from the fixture itself because the user file has to be handed to Start, and
// SettingsWindowTest would already have started without it.
class GamepadFirstCloseTest : public SettingsWindowFixture, public ::testing::WithParamInterface<FirstCloseCase> {};

TEST_P(GamepadFirstCloseTest, WritesNothingUntilThePadIsEdited)
{
    const std::string user = GetParam().user;
    Start(user);
    // A fatal assertion inside Start returns only from Start, so the test has to leave by itself
    // before it uses a window that was never set up.
    if (HasFatalFailure()) return;
    // The configuration's own writes and the controller mapping, not the stand-ins.
    VekSettingsInputHost_Install(nullptr);
    NimbraControllerSlot& pad = h.input.controllers[0];
    pad = NimbraControllerSlot{};
    pad.connected = 1;
    pad.kind = NIMBRA_CONTROLLER_GAMEPAD;
    pad.device_id = 7;
    std::snprintf(pad.name, sizeof(pad.name), "Pad");
    std::snprintf(pad.guid, sizeof(pad.guid), "030000005e0400008e02000010010000");
    pad.gamepad_axes_available = 0x3F;
    pad.gamepad_buttons_available = (1u << 15) - 1;

    // Plugged in with the window closed: the pad plays with the shipped profile.
    VekFrameLoop_DiscoverControllers(&h.input);
    // The discovered model exists only in the mapping. The configuration must stay clean with no
    // controllers of its own, since a dirty flag here would make the next close write the file.
    ASSERT_EQ(VekControllerMapping_Options()->count, 1u);
    EXPECT_EQ(VekControllerMapping_Options()->models[0].profile.binding_count, config->gamepad_defaults.binding_count);
    EXPECT_EQ(config->dirty, 0);
    EXPECT_EQ(config->live.controllers.count, 0u);

    // Opened and closed with nothing changed.
    Show(VEK_SETTINGS_PAGE_CONTROLLER);
    // The page's draft picks up the discovered pad, so the close that follows has a model at hand
    // and still must not take it for an edit.
    ASSERT_EQ(VekSettings_Menu()->controller.draft.count, 1u);
    VekSettings_Toggle();
    ASSERT_FALSE(VekSettings_Open());
    EXPECT_EQ(config->dirty, 0);
    if (user.empty()) {
        EXPECT_FALSE(dir.exists("user/config.yaml"));
    } else {
        // Compares the complete contents, so a reformatted line, a lost comment or a changed line
        // end fails even if the settings mean the same.
        EXPECT_EQ(dir.read("user/config.yaml"), user);
    }
    VekFrameLoop_DiscoverControllers(&h.input);
    // Discovering the same pad again must find its model and not add a second one.
    EXPECT_EQ(VekControllerMapping_Options()->count, 1u);

    // An edit of the pad is a change: the close writes the pad's model.
    Show(VEK_SETTINGS_PAGE_CONTROLLER);
    VekControllerSettingsState& page = VekSettings_Menu()->controller;
    ASSERT_EQ(page.draft.count, 1u);
    page.draft.models[0].profile.axes[VEK_CONTROLLER_AXIS_YAW].invert = 1;
    // The axis was changed in the draft directly and not through a widget, so the test passes the
    // draft on itself before closing.
    VekControllerSettings_ApplyDraft(&page, &h.input);
    VekSettings_Toggle();
    ASSERT_FALSE(VekSettings_Open());
    // With no user file at the start, this close is the one that creates it.
    const std::string written = dir.read("user/config.yaml");
    EXPECT_NE(written.find("guid: \"030000005e0400008e02000010010000\""), std::string::npos) << written;
    EXPECT_NE(written.find("invert: true"), std::string::npos) << written;
}

// In the "commented" row the escape \xBF ends at the '#'. If the text after it began with a hex
// digit, that digit would be read as part of the escape, and the string would have to be split
// there.
INSTANTIATE_TEST_SUITE_P(UserFiles, GamepadFirstCloseTest,
                         ::testing::Values(FirstCloseCase{"none", ""},
                                           FirstCloseCase{"commented", "\xEF\xBB\xBF# My settings.\r\nversion: 6\r\n"
                                                                       "video:\r\n  # Windowed.\r\n"
                                                                       "  fullscreen: true   # a note\r\n"}),
                         [](const ::testing::TestParamInfo<FirstCloseCase>& info) { return info.param.name; });

} // namespace
