/*
 * Exercises the installation setup without a window: temporary folders play the installations, the
 * user root and the resources root, and a UI harness supplies the context the dialog draws into.
 * Some tests call the whole resolve, with a quit requested beforehand wherever the dialog would
 * open, so that it ends at its first frame. Others build a dialog context and call its steps
 * directly: refresh the preset, accept a pick, take it, continue, draw. All of them share the
 * global file system, quit flags and back end registry, which the fixture resets before and after
 * each test. A configuration has to be loaded before resolving, continuing or importing pilots.
 */
#include "app/vek_setup.h"

#include "app/support/config_tree.h"
#include "app/support/installation_tree.h"
#include "app/vek_app_config.h"
#include "app/vek_config_setters.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_ui.h"
#include "ozmel/vek_midi_backend.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_vfs.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "ui/nimbra_ui_file_picker.h"
#include "ui/support/ui_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

bool always(void) { return true; }
OzmelMidiBackend* make_nothing(const VekAudioConfig*) { return nullptr; }
// One function answers true and the other makes no back end. Registering this pair is enough to
// make the setup show the SC-55 section and check the ROM folder, and no sound is involved.
const VekMidiBackendFactory kSc55Factory = {always, make_nothing};

// Holds what the setup works on: the configuration, the installation set, the UI record and, for
// tests that ask for it, a dialog context. Tests close what they open between cases, and TearDown
// closes the rest.
class VekSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekKeyboardMapping_Reset();
        Nimbra_ResetQuitFlags();
        // Registering null takes the SC-55 back end away, so a test that wants it has to register
        // it itself.
        VekMidiBackend_Register(VEK_MIDI_BACKEND_SC55, nullptr);
        VekTestConfig_WriteResources(dir, VekTestConfig_ShippedYaml(), VekTestConfig_SceneYaml());
        VekTestInstall_WriteModelsList(dir, "resources");
        VekTestInstall_WriteTree(dir, "v95", VekTestInstall_Entries(false));
        VekTestInstall_WriteTree(dir, "v98", VekTestInstall_Entries(true));
        NimbraVfsDesc desc{};
        // The description holds bare pointers, so the two paths need names that live until the
        // init call. Temporaries would be gone at the end of their own line.
        const std::string user = dir.at("user"), res = dir.at("resources");
        desc.user_root = user.c_str();
        // Both user roots are the same folder, which gives the tests a single place, user/, to
        // look for saved files.
        desc.second_user_root = user.c_str();
        desc.resource_root = res.c_str();
        NimbraVfs_Init(Nimbra_GetVfs(), &desc);
        vfs = Nimbra_GetVfs();
        config = std::make_unique<VekAppConfig>();
        memset(config.get(), 0, sizeof(*config));
        // The set has no initialiser of its own. This makes both present flags false and both file
        // systems null before a test reads or closes them.
        memset(&set, 0, sizeof(set));
        // The context belongs to the harness and is only lent to the record, which is why TearDown
        // does not shut this UI record down.
        ui.context = harness.ui;
    }
    void TearDown() override
    {
        VekInstallation_SetClose(&set);
        // Only tests that called dialog() have a context. Its picked installation may still be
        // open when a test stops between accepting and taking a pick.
        if (context) {
            VekInstallation_Close(&context->picked);
            NimbraUiFilePicker_Destroy(context->picker);
        }
        // Counted after the set and the pick are closed, so anything above zero is an installation
        // that the setup lost track of.
        EXPECT_EQ(VekInstallation_LiveVfsCount(), 0) << "a file system was left behind";
        VekAppConfig_Destroy(config.get());
        NimbraVfs_DeinitInternal(Nimbra_GetVfs());
        // The file system is a global record, and zeroing it keeps this test's roots from reaching
        // the next one.
        memset(Nimbra_GetVfs(), 0, sizeof(NimbraVfs));
        VekMidiBackend_Register(VEK_MIDI_BACKEND_SC55, nullptr);
        Nimbra_ResetQuitFlags();
        VekKeyboardMapping_Reset();
    }
    // Loads the configuration with the given user file ("" for none).
    void load(const std::string& user = "")
    {
        // An empty text writes nothing and does not remove a file from an earlier load. A test
        // that wants a first launch after another case has to delete the file itself.
        if (!user.empty()) dir.write("user/config.yaml", user);
        char message[VEK_CONFIG_MESSAGE_SIZE] = "";
        // A fatal assertion in a helper ends the helper and marks the test as failed, but the
        // calling test goes on.
        ASSERT_TRUE(VekAppConfig_Load(vfs, config.get(), message, sizeof(message))) << message;
    }
    // The text ends with a newline at the top level, so callers can append a "paths:" block
    // directly.
    std::string editions(const char* frontend, const char* flight)
    {
        return std::string("version: 6\nfrontend:\n  version: ") + frontend + "\nflight:\n  version: " + flight + "\n";
    }
    // Runs the resolve with the fixture's own state. A null path means the option was not given,
    // and the reason is handed back only when the caller asks for it.
    int32_t resolve(const char* vek95, const char* vek98, std::string* reason = nullptr)
    {
        char text[1200] = "";
        const int32_t r = VekSetup_ResolveInstallations(&ui, vfs, config.get(), vek95, vek98, &set, text, sizeof(text));
        if (reason) *reason = text;
        return r;
    }
    // A dialog context over the set, as the resolve makes it.
    VekSetupContext* dialog()
    {
        // The context is replaced as a whole, but TearDown destroys just the picker of the last
        // one, so a test calls this once.
        context.reset(new VekSetupContext{});
        context->vfs = vfs;
        context->config = config.get();
        context->set = &set;
        context->ui = &ui;
        context->resources_root = NimbraVfs_RootPath(vfs, 3);
        context->preset = VEK_SETUP_PRESET_NONE;
        context->picker = NimbraUiFilePicker_Create();
        return context.get();
    }
    // Puts an installation straight into its slot, without the resolve or a pick. The present flag
    // has to be set as well, because the presets are judged by the flags and not by the open file
    // system.
    void open(int32_t edition, const char* folder)
    {
        char reason[1200] = "";
        VekInstallation* slot = edition == VEK_EDITION_VEK98 ? &set.vek98 : &set.vek95;
        ASSERT_TRUE(VekInstallation_Open(slot, edition, dir.at(folder).c_str(), NimbraVfs_RootPath(vfs, 3), reason,
                                         sizeof(reason)))
            << reason;
        (edition == VEK_EDITION_VEK98 ? set.vek98_present : set.vek95_present) = true;
    }

    VekTempDir dir;
    NimbraVfs* vfs = nullptr;
    std::unique_ptr<VekAppConfig> config;
    VekInstallationSet set;
    VekUiHarness harness;
    VekUi ui = {};
    std::unique_ptr<VekSetupContext> context;
};

// --- Resolving without the dialog ---------------------------------------------------------------

TEST_F(VekSetupTest, InstallationsThatSufficeNeedNoDialog)
{
    // The cmd flags pass a folder as a command-line argument, and the saved flags write it into
    // the user file before the load.
    struct Case {
        const char* name;
        const char* frontend;
        const char* flight;
        bool cmd95, cmd98, saved95, saved98;
    };
    // In the last case the frontend needs VEK98, which comes from the command line, and the flight
    // needs VEK95, which comes from the file. The two sources together suffice.
    const Case cases[] = {
        {"VEK95 on the command line, both editions VEK95", "vek95", "vek95", true, false, false, false},
        {"VEK98 on the command line, both editions VEK98", "vek98", "vek98", false, true, false, false},
        {"both saved, mixed editions", "vek95", "vek98", false, false, true, true},
        {"VEK95 saved with VEK98 given, VEK98 frontend", "vek98", "vek95", false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string user = editions(c.frontend, c.flight);
        if (c.saved95 || c.saved98) {
            user += "paths:\n  installations:\n";
            if (c.saved95) user += "    vek95: \"" + dir.at("v95") + "\"\n";
            if (c.saved98) user += "    vek98: \"" + dir.at("v98") + "\"\n";
        }
        // The same record is loaded again for every case, so the previous contents are released
        // first. In the first case it is still all zero.
        VekAppConfig_Destroy(config.get());
        load(user);
        // Read after the load, so that a difference later can only come from the resolve.
        const std::string before = dir.read("user/config.yaml");
        const std::string v95 = dir.at("v95"), v98 = dir.at("v98");
        EXPECT_EQ(resolve(c.cmd95 ? v95.c_str() : nullptr, c.cmd98 ? v98.c_str() : nullptr), VEK_SETUP_CONTINUE);
        EXPECT_EQ(set.vek95_present, c.cmd95 || c.saved95);
        EXPECT_EQ(set.vek98_present, c.cmd98 || c.saved98);
        if (set.vek95_present) { EXPECT_STREQ(set.vek95.path, v95.c_str()); }
        if (set.vek98_present) { EXPECT_STREQ(set.vek98.path, v98.c_str()); }
        // A command-line path is never written to the configuration.
        EXPECT_EQ(dir.read("user/config.yaml"), before);
        EXPECT_EQ(config->dirty, 0);
        // The next case reads the present flags of this same set, so it must start closed.
        VekInstallation_SetClose(&set);
    }
}

// A folder named on the command line is not open to correction in the dialog: the resolve fails at
// once with a reason.
TEST_F(VekSetupTest, CommandLineFailuresAreFatalAndCloseTheSet)
{
    load(editions("vek95", "vek98"));
    std::string reason;
    const std::string v95 = dir.at("v95"), v98 = dir.at("v98"), missing = dir.at("nowhere");
    EXPECT_EQ(resolve(missing.c_str(), nullptr, &reason), VEK_SETUP_FAILED);
    EXPECT_NE(reason, "");
    EXPECT_FALSE(set.vek95_present);

    // A VEK95 folder given as VEK98 fails after VEK95 opened: nothing stays open. A
    // reason that does not name the folder gets the option and the folder.
    EXPECT_EQ(resolve(v95.c_str(), v95.c_str(), &reason), VEK_SETUP_FAILED);
    EXPECT_EQ(reason, "The VEK98 installation is incomplete. Missing one or more SVGA archives or IVFILES. (--vek98-data " +
                          v95 + ")");
    EXPECT_FALSE(set.vek95_present);
    EXPECT_FALSE(set.vek98_present);
    EXPECT_EQ(set.vek95.vfs, nullptr);
    EXPECT_EQ(VekInstallation_LiveVfsCount(), 0);
}

// One argument at a time is left out while the others stay valid, so each refusal is due to that
// argument alone.
TEST_F(VekSetupTest, MissingStateIsRefused)
{
    load();
    char reason[128] = "";
    const std::string expected = "Invalid installation setup state: unavailable";
    EXPECT_EQ(VekSetup_ResolveInstallations(nullptr, vfs, config.get(), nullptr, nullptr, &set, reason, sizeof(reason)),
              VEK_SETUP_FAILED);
    EXPECT_EQ(reason, expected);
    // A UI record without a context counts as unavailable too, just like a null record.
    VekUi empty = {};
    EXPECT_EQ(VekSetup_ResolveInstallations(&empty, vfs, config.get(), nullptr, nullptr, &set, reason, sizeof(reason)),
              VEK_SETUP_FAILED);
    EXPECT_EQ(VekSetup_ResolveInstallations(&ui, nullptr, config.get(), nullptr, nullptr, &set, reason, sizeof(reason)),
              VEK_SETUP_FAILED);
    EXPECT_EQ(VekSetup_ResolveInstallations(&ui, vfs, nullptr, nullptr, nullptr, &set, reason, sizeof(reason)),
              VEK_SETUP_FAILED);
    EXPECT_EQ(VekSetup_ResolveInstallations(&ui, vfs, config.get(), nullptr, nullptr, nullptr, reason, sizeof(reason)),
              VEK_SETUP_FAILED);
    EXPECT_EQ(reason, expected);
}

TEST_F(VekSetupTest, AnInvalidSavedPathIsAWarningAndAClosedWindowQuits)
{
    // The saved VEK98 path leads to the VEK95 folder. It exists but holds the wrong edition, so
    // the open fails with a reason rather than for want of a folder.
    load(editions("vek95", "vek98") + "paths:\n  installations:\n    vek98: \"" + dir.at("v95") + "\"\n");
    // The capture starts after the load, so it holds the lines of the resolve and none from
    // reading the configuration.
    VekTestLogCapture log;
    // The window was closed: the dialog ends at once with "quit".
    Nimbra_RequestQuit();
    // VEK95 is given and covers the frontend. The flight still lacks VEK98, so the dialog is
    // needed even though one installation is good.
    const std::string v95 = dir.at("v95");
    EXPECT_EQ(resolve(v95.c_str(), nullptr), VEK_SETUP_QUIT);
    EXPECT_TRUE(log.contains("vek.config: saved VEK98 installation is invalid: ")) << log.lines().size();
    // The dialog says so.
    EXPECT_TRUE(log.contains("vek.setup: the installation dialog opens: Your settings use VEK98 for the flight, but "
                             "the saved VEK98 installation cannot be used: "));
    // VEK95 did open during the resolve, and the quit has to close it again.
    EXPECT_FALSE(set.vek95_present);
    EXPECT_FALSE(set.vek98_present);
    EXPECT_EQ(VekInstallation_LiveVfsCount(), 0);
}

// The dialog says why it is back when the settings chose editions before: which
// edition, for what, and whether none was saved (a command-line installation serves one
// run) or the saved one fails and why. A first launch says nothing more than its
// welcome.
TEST_F(VekSetupTest, TheDialogSaysWhyTheSettingsNeedAnInstallation)
{
    const std::string v95 = dir.at("v95"), v98 = dir.at("v98");
    // When both uses want the same edition they share one sentence. The text is used for two
    // cases, because giving VEK95 does not help settings that ask for VEK98 alone.
    const std::string none98 =
        "Your settings use VEK98 for the cutscenes and menus and the flight, but no VEK98 installation is saved (one "
        "given with --vek98-data serves only that run). Choose it in the row \"Vekstrike 1998\", or choose another "
        "preset.";
    struct Case {
        const char* name;
        std::string user;  // "" for none
        const char* vek95; // on the command line
        std::string expected;
    };
    // An edition that is present gets no sentence, as with the saved VEK95 in the fourth case.
    // When both are needed, VEK95 comes first whichever use it serves, as the last case shows with
    // VEK95 for the flight.
    const Case cases[] = {
        {"a first launch", "", nullptr, ""},
        {"VEK98 chosen in a run given --vek98-data", editions("vek98", "vek98"), nullptr, none98},
        {"the same with VEK95 given now", editions("vek98", "vek98"), v95.c_str(), none98},
        {"a VEK98 flight only", editions("vek95", "vek98") + "paths:\n  installations:\n    vek95: \"" + v95 + "\"\n",
         nullptr,
         "Your settings use VEK98 for the flight, but no VEK98 installation is saved (one given with --vek98-data "
         "serves only that run). Choose it in the row \"Vekstrike 1998\", or choose another preset."},
        {"VEK98 rooms with a VEK95 flight, nothing there", editions("vek98", "vek95"), nullptr,
         "Your settings use VEK95 for the flight, but no VEK95 installation is saved (one given with --vek95-data "
         "serves only that run). Choose it in the row \"Vekstrike CD 1995\", or choose another preset. Your settings "
         "use VEK98 for the cutscenes and menus, but no VEK98 installation is saved (one given with --vek98-data "
         "serves only that run). Choose it in the row \"Vekstrike 1998\", or choose another preset."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VekAppConfig_Destroy(config.get());
        // Without this the file of the case before would still be read when the user text is
        // empty.
        remove(dir.at("user/config.yaml").c_str());
        load(c.user);
        VekTestLogCapture log;
        Nimbra_ResetQuitFlags();
        Nimbra_RequestQuit(); // the dialog ends at its first frame
        EXPECT_EQ(resolve(c.vek95, nullptr), VEK_SETUP_QUIT);
        if (c.expected.empty()) {
            // The dialog did run here, since the result is "quit". It just has nothing to explain,
            // so the line is not logged.
            EXPECT_FALSE(log.contains("the installation dialog opens")) << c.name;
        } else {
            EXPECT_TRUE(log.contains("vek.setup: the installation dialog opens: " + c.expected)) << c.name;
        }
    }

    // A saved installation that cannot be used is named with its reason.
    VekAppConfig_Destroy(config.get());
    load(editions("vek95", "vek95") + "paths:\n  installations:\n    vek95: \"" + v98 + "\"\n");
    VekSetupContext* c = dialog();
    // The resolve would normally record this reason. Here the notice is built directly, so the
    // reason is put into the slot of its edition by hand.
    snprintf(c->saved_failure[VEK_EDITION_VEK95], sizeof(c->saved_failure[0]), "%s", "It is a VEK98 installation.");
    char notice[VEK_SETUP_ERROR_MAX] = "x";
    VekSetup_DescribeNeed(c, notice, sizeof(notice));
    EXPECT_STREQ(notice, "Your settings use VEK95 for the cutscenes and menus and the flight, but the saved VEK95 "
                         "installation cannot be used: It is a VEK98 installation. Choose it in the row \"Vekstrike CD "
                         "1995\", or choose another preset.");
    // Once that edition is there, nothing is missing.
    open(VEK_EDITION_VEK95, "v95");
    // The buffer still holds the sentence from before, so an empty result shows that the function
    // clears it and does not merely leave it alone.
    VekSetup_DescribeNeed(c, notice, sizeof(notice));
    EXPECT_STREQ(notice, "");
    // The dialog shows the reason under its welcome.
    snprintf(c->notice, sizeof(c->notice), "%s", "Your settings use VEK98 for the flight.");
    harness.frame([&](NimbraUi* u) { VekSetup_DrawDialog(c, u); });
    const std::string text = VekUiTest_SpriteText(harness.ui);
    // The sprite text has no spaces. The searched piece runs from the end of the welcome through
    // the notice into the next heading, which fixes the notice's place as well as its words.
    EXPECT_NE(text.find("selectboth.YoursettingsuseVEK98fortheflight.OriginalInstallations"), std::string::npos) << text;
}

// A saved installation that fails to open brings the dialog back, and the notice's
// sentence for that edition ends with that edition's own reason: each edition saved on
// the other edition's folder is refused for a reason of its own, and each reason lands
// in its own edition's sentence, alone or beside the other.
TEST_F(VekSetupTest, TheNoticeEndsEachSavedInstallationsSentenceWithItsOwnReason)
{
    const std::string v95 = dir.at("v95"), v98 = dir.at("v98");
    // The edition constants serve as indexes here, so each entry holds the folder that its edition
    // must refuse.
    const std::string saved[2] = {v98, v95};  // by edition: each on the other's folder
    std::string reason[2];
    // Each refusal is provoked directly first and its text kept. The expected notices are built
    // from these texts, so the test does not depend on how the reasons are worded.
    for (int32_t e : {VEK_EDITION_VEK95, VEK_EDITION_VEK98}) {
        VekInstallation probe{};
        char why[VEK_SETUP_ERROR_MAX] = "";
        ASSERT_FALSE(VekInstallation_Open(&probe, e, saved[e].c_str(), Nimbra_ResourceRoot(), why, sizeof(why)));
        VekInstallation_Close(&probe);
        reason[e] = why;
        ASSERT_NE(reason[e], "") << e;
    }
    // If both reasons were equal, a notice that swapped them would still match, and the test would
    // prove nothing.
    ASSERT_NE(reason[VEK_EDITION_VEK95], reason[VEK_EDITION_VEK98]) << "the editions refuse for reasons of their own";
    const std::string paths95 = "    vek95: \"" + v98 + "\"\n", paths98 = "    vek98: \"" + v95 + "\"\n";
    const std::string sentence95 = "the saved VEK95 installation cannot be used: " + reason[VEK_EDITION_VEK95] +
                                   " Choose it in the row \"Vekstrike CD 1995\", or choose another preset.";
    const std::string sentence98 = "the saved VEK98 installation cannot be used: " + reason[VEK_EDITION_VEK98] +
                                   " Choose it in the row \"Vekstrike 1998\", or choose another preset.";
    // The third case saves both editions wrongly. Its notice must hold two sentences, VEK95 before
    // VEK98, each with its own reason.
    const struct {
        const char* name;
        std::string user;
        std::string notice;
    } cases[] = {
        {"VEK95 alone", editions("vek95", "vek95") + "paths:\n  installations:\n" + paths95,
         "Your settings use VEK95 for the cutscenes and menus and the flight, but " + sentence95},
        {"VEK98 alone", editions("vek98", "vek98") + "paths:\n  installations:\n" + paths98,
         "Your settings use VEK98 for the cutscenes and menus and the flight, but " + sentence98},
        {"both", editions("vek95", "vek98") + "paths:\n  installations:\n" + paths95 + paths98,
         "Your settings use VEK95 for the cutscenes and menus, but " + sentence95 +
             " Your settings use VEK98 for the flight, but " + sentence98},
    };
    const std::string opens = "vek.setup: the installation dialog opens: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VekAppConfig_Destroy(config.get());
        load(c.user);
        VekTestLogCapture log;
        Nimbra_ResetQuitFlags();
        Nimbra_RequestQuit();  // the dialog ends at its first frame
        EXPECT_EQ(resolve(nullptr, nullptr), VEK_SETUP_QUIT);
        std::vector<std::string> notices;
        // Only lines that begin with the opening phrase count, and the phrase is cut off, which
        // leaves the complete notice.
        for (const VekTestLogLine& l : log.lines())
            if (l.text.compare(0, opens.size(), opens) == 0) notices.push_back(l.text.substr(opens.size()));
        // There must be exactly one such line, and the fatal form protects the access to the first
        // element below.
        ASSERT_EQ(notices.size(), 1u);
        // The whole notice is compared rather than searched, so a stray or repeated reason fails
        // too.
        EXPECT_EQ(notices[0], c.notice);
        EXPECT_EQ(VekInstallation_LiveVfsCount(), 0);
    }
}

// --- Presets ------------------------------------------------------------------------------------

TEST_F(VekSetupTest, PresetTableAndRefresh)
{
    // Checked before any label is read through the table, whose valid indexes are 0 to 2. One step
    // past either end gives null.
    ASSERT_NE(VekSetup_Preset(2), nullptr);
    EXPECT_STREQ(VekSetup_Preset(0)->label, "Recommended");
    EXPECT_STREQ(VekSetup_Preset(1)->label, "Vekstrike - Omnidisc (1995)");
    EXPECT_STREQ(VekSetup_Preset(2)->label, "Vekstrike 1998");
    EXPECT_EQ(VekSetup_Preset(3), nullptr);
    EXPECT_EQ(VekSetup_Preset(-1), nullptr);

    // Presets are plain indexes here, with 3 for none. Chosen tells a preset the user picked from
    // one that was filled in as a default.
    struct Case {
        bool vek95, vek98;
        int32_t preset;
        bool chosen;
        int32_t expected;
    };
    // The same start gives different results depending on chosen: with both installations present,
    // preset 1 moves to 0 when it was a default and stays at 1 when it was picked.
    const Case cases[] = {
        // Nothing chosen: the default for what is present.
        {true, true, 3, false, 0},
        {true, false, 3, false, 1},
        {false, true, 3, false, 2},
        {false, false, 0, false, 3},
        {true, true, 1, false, 0},
        // A choice stays while its installations are present.
        {true, true, 1, true, 1},
        {true, true, 2, true, 2},
        {true, false, 1, true, 1},
        // A choice that lost VEK95 falls to the VEK98 preset, or to none.
        {false, true, 0, true, 2},
        {false, true, 1, true, 2},
        {false, false, 1, true, 3},
        // A choice that lost VEK98 gets the default.
        {true, false, 0, true, 1},
        {true, false, 2, true, 1},
        {false, false, 2, true, 3},
    };
    for (const Case& c : cases) {
        // A context and set of its own with nothing opened: the refresh and the availability check
        // need no more than the flags.
        VekSetupContext ctx{};
        VekInstallationSet s{};
        s.vek95_present = c.vek95;
        s.vek98_present = c.vek98;
        ctx.set = &s;
        ctx.preset = c.preset;
        ctx.preset_chosen = c.chosen;
        VekSetup_RefreshPreset(&ctx);
        EXPECT_EQ(ctx.preset, c.expected) << c.vek95 << c.vek98 << " preset " << c.preset << " chosen " << c.chosen;
        for (int32_t p = 0; p < 4; ++p) {
            // Preset 0 needs both installations, 1 needs VEK95 and 2 needs VEK98; 3 is not a
            // preset. With VEK95 alone, 0 and 2 fail on the missing VEK98 and only 1 is available.
            const bool available = p < 3 && (p == 2 || c.vek95) && (p == 1 || c.vek98);
            EXPECT_EQ(VekSetup_PresetAvailable(&ctx, p), available) << p;
        }
    }
}

// --- Picking ------------------------------------------------------------------------------------

TEST_F(VekSetupTest, PickingAnInstallationChecksItsEdition)
{
    load();
    VekSetupContext* c = dialog();
    // The kind tells the accept step which edition to ask for, so it has to be set before each
    // check.
    c->picker_kind = VEK_SETUP_PICK_VEK95;
    char reason[1200] = "";
    EXPECT_FALSE(VekSetup_AcceptInstallation(dir.at("v98").c_str(), c, reason, sizeof(reason)));
    EXPECT_STREQ(reason, "This is a VEK98 installation; a VEK95 Omnidisc installation is required.");
    // A refused folder must leave nothing in the picked slot, because taking the pick would
    // otherwise move it into the set.
    EXPECT_EQ(c->picked.vfs, nullptr);
    c->picker_kind = VEK_SETUP_PICK_VEK98;
    EXPECT_FALSE(VekSetup_AcceptInstallation(dir.at("v95").c_str(), c, reason, sizeof(reason)));
    EXPECT_STREQ(reason, "This is a VEK95 Omnidisc installation; a VEK98 installation is required.");
    EXPECT_FALSE(VekSetup_AcceptInstallation(dir.at("nowhere").c_str(), c, reason, sizeof(reason)));
    EXPECT_EQ(c->picked.vfs, nullptr);

    // Only VEK98 present: its preset is the default.
    ASSERT_TRUE(VekSetup_AcceptInstallation(dir.at("v98").c_str(), c, reason, sizeof(reason))) << reason;
    // Accepting opens the installation but keeps it in the picked slot. The set changes only when
    // the pick is taken.
    EXPECT_NE(c->picked.vfs, nullptr);
    // This flag and the old error are planted so that the lines below can show both being cleared:
    // a picked folder replaces the command-line one and may be saved.
    c->vek98_from_command_line = true;
    snprintf(c->error, sizeof(c->error), "old error");
    // Moves the open installation from the picked slot into the set, fills in the path and
    // refreshes the preset.
    VekSetup_TakePick(c, dir.at("v98").c_str());
    EXPECT_TRUE(set.vek98_present);
    EXPECT_EQ(c->picked.vfs, nullptr);
    EXPECT_STREQ(c->vek98_text, dir.at("v98").c_str());
    EXPECT_FALSE(c->vek98_from_command_line);
    EXPECT_STREQ(c->error, "");
    EXPECT_EQ(c->preset, VEK_SETUP_PRESET_VEK98);
    EXPECT_FALSE(VekSetup_PresetAvailable(c, VEK_SETUP_PRESET_VEK95));

    // VEK95 too: the recommended preset.
    c->picker_kind = VEK_SETUP_PICK_VEK95;
    ASSERT_TRUE(VekSetup_AcceptInstallation(dir.at("v95").c_str(), c, reason, sizeof(reason))) << reason;
    VekSetup_TakePick(c, dir.at("v95").c_str());
    EXPECT_TRUE(set.vek95_present);
    // No preset was chosen by hand, so the default moves on from VEK98 to the recommended one now
    // that both are present.
    EXPECT_EQ(c->preset, VEK_SETUP_PRESET_RECOMMENDED);

    // An SC-55 folder fills its field.
    c->picker_kind = VEK_SETUP_PICK_SC55;
    VekSetup_TakePick(c, "/roms");
    EXPECT_STREQ(c->sc55_text, "/roms");
    // Taking the ROM folder opens nothing, so the two installations in the set are still the only
    // ones.
    EXPECT_EQ(VekInstallation_LiveVfsCount(), 2);
}

// The installation picker picks folders and the disc images the installation check
// opens; one for an installation that is an image starts in the image's folder.
TEST_F(VekSetupTest, ThePickerTakesDiscImagesAndStartsBesideOne)
{
    load();
    dir.writeBytes("discs/vek95.iso", VekTestInstall_Iso(VekTestInstall_Entries(false)));
    const std::string iso = dir.at("discs/vek95.iso");
    VekSetupContext* c = dialog();
    char reason[1200] = "";
    // Opened from the image directly, so the picker finds an installation whose path is a file and
    // not a folder.
    ASSERT_TRUE(VekInstallation_Open(&set.vek95, VEK_EDITION_VEK95, iso.c_str(), NimbraVfs_RootPath(vfs, 3), reason,
                                     sizeof(reason)))
        << reason;
    set.vek95_present = true;
    VekSetup_OpenPicker(c, VEK_EDITION_VEK95);
    EXPECT_STREQ(c->error, "");
    ASSERT_TRUE(NimbraUiFilePicker_IsOpen(c->picker));
    // The first history entry is where the picker started: the folder that holds the image.
    EXPECT_EQ(std::string(c->picker->history[0]), dir.at("discs"));
    // The picker stays in folder mode although it has a filter; the filter names the image files
    // that may be picked besides folders.
    EXPECT_EQ(c->picker->mode, NIMBRA_UI_FILE_PICKER_PICK_FOLDER);
    ASSERT_EQ(c->picker->filter_count, 1u);
    std::vector<std::string> extensions;
    for (uint64_t i = 0; i < c->picker->filters[0].extension_count; ++i)
        extensions.push_back(c->picker->filters[0].extensions[i]);
    EXPECT_EQ(extensions, (std::vector<std::string>{"iso", "cue", "ins", "gog", "fil"}));
    // The image itself is accepted as the installation.
    EXPECT_TRUE(VekSetup_AcceptInstallation(iso.c_str(), c, reason, sizeof(reason))) << reason;
    // And its path typed into the location (Go or Return) as a click on it in the list.
    char out[NIMBRA_UI_FILE_PICKER_PATH_MAX] = "";
    // Typing the image's path must finish the pick, with a result of 1 and the path in the output,
    // and not try to enter the image as a folder.
    EXPECT_EQ(NimbraUiFilePicker_Go(c->picker, iso.c_str(), out, sizeof(out)), 1) << c->picker->error;
    EXPECT_EQ(std::string(out), iso);
    // The set already holds an open VEK95 installation, which the pick replaces. The count in
    // TearDown would show the earlier one if it stayed open.
    VekSetup_TakePick(c, out);
    EXPECT_EQ(std::string(c->vek95_text), iso);
}

// The accept step gets a null context throughout, as these checks look at the path alone.
TEST_F(VekSetupTest, Sc55FolderChecks)
{
    char reason[1200] = "";
    EXPECT_FALSE(VekSetup_AcceptSc55("", nullptr, reason, sizeof(reason)));
    EXPECT_STREQ(reason, "SC-55 ROM directory is empty.");
    // 1024 characters are refused for their length before the question whether such a folder
    // exists matters.
    const std::string long_path(1024, 'a');
    EXPECT_FALSE(VekSetup_AcceptSc55(long_path.c_str(), nullptr, reason, sizeof(reason)));
    EXPECT_STREQ(reason, "The selected folder path is too long.");
    dir.mkdirs("roms");
    // The exact reason for an empty folder is not fixed here. The marker just proves that some
    // reason was written.
    snprintf(reason, sizeof(reason), "untouched");
    EXPECT_FALSE(VekSetup_AcceptSc55(dir.at("roms").c_str(), nullptr, reason, sizeof(reason)));
    EXPECT_STRNE(reason, "untouched");
}

// --- Continue -----------------------------------------------------------------------------------

TEST_F(VekSetupTest, ContinueWritesThePresetAndThePickedPaths)
{
    load();
    VekSetupContext* c = dialog();
    open(VEK_EDITION_VEK98, "v98");
    // This preset needs VEK95 while only VEK98 is open. Continue has to check that again itself
    // and refuse before it writes anything.
    c->preset = VEK_SETUP_PRESET_VEK95;
    EXPECT_FALSE(VekSetup_Continue(c));
    EXPECT_STREQ(c->error, "Select an available preset.");
    EXPECT_FALSE(dir.exists("user/config.yaml"));

    // The preset set by hand above was not marked as chosen, so the refresh replaces it with the
    // default for VEK98.
    VekSetup_RefreshPreset(c);
    ASSERT_EQ(c->preset, VEK_SETUP_PRESET_VEK98);
    ASSERT_TRUE(VekSetup_Continue(c)) << c->error;
    EXPECT_EQ(config->live.frontend_edition, VEK_EDITION_VEK98);
    EXPECT_EQ(config->live.flight_edition, VEK_EDITION_VEK98);
    EXPECT_EQ(config->live.music_source, VEK_MUSIC_VEK98_CD);
    // Only the installation that is present gets a path. The VEK95 path stays empty.
    EXPECT_STREQ(config->live.vek98_path, dir.at("v98").c_str());
    EXPECT_STREQ(config->live.vek95_path, "");
    EXPECT_EQ(config->dirty, 0) << "saved";
    const std::string saved = dir.read("user/config.yaml");
    // The live values could be right without a save, so the file itself is searched too.
    EXPECT_NE(saved.find("vek98: \"" + dir.at("v98") + "\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("music: \"vek98\""), std::string::npos) << saved;
}

TEST_F(VekSetupTest, ContinueKeepsCommandLinePathsOutOfTheConfiguration)
{
    load();
    VekSetupContext* c = dialog();
    open(VEK_EDITION_VEK95, "v95");
    open(VEK_EDITION_VEK98, "v98");
    // A command-line installation counts fully for the preset, but its path must not be saved.
    // VEK98 has no such mark and is saved as usual.
    c->vek95_from_command_line = true;
    VekSetup_RefreshPreset(c);
    ASSERT_EQ(c->preset, VEK_SETUP_PRESET_RECOMMENDED);
    ASSERT_TRUE(VekSetup_Continue(c)) << c->error;
    EXPECT_STREQ(config->live.vek95_path, "");
    EXPECT_STREQ(config->live.vek98_path, dir.at("v98").c_str());
    // The recommended preset mixes the editions: VEK95 for the frontend and VEK98 for the flight.
    EXPECT_EQ(config->live.frontend_edition, VEK_EDITION_VEK95);
    EXPECT_EQ(config->live.flight_edition, VEK_EDITION_VEK98);
    EXPECT_EQ(config->live.music_source, VEK_MUSIC_OZMEL);
    EXPECT_EQ(config->live.midi_backend, VEK_MIDI_FLUIDSYNTH);
}

// The same context continues twice with the same empty ROM folder, and only the registered back
// end differs.
TEST_F(VekSetupTest, ContinueChecksTheRomFolderOnlyWithTheSc55BackEnd)
{
    load();
    VekSetupContext* c = dialog();
    open(VEK_EDITION_VEK95, "v95");
    c->preset = VEK_SETUP_PRESET_VEK95;
    dir.mkdirs("roms");
    snprintf(c->sc55_text, sizeof(c->sc55_text), "%s", dir.at("roms").c_str());

    // Without the back end the folder is not looked at.
    ASSERT_TRUE(VekSetup_Continue(c)) << c->error;
    EXPECT_EQ(config->live.midi_backend, VEK_MIDI_FLUIDSYNTH);
    // The typed folder is dropped and not saved unchecked, so the configuration does not name a
    // folder nobody looked at.
    EXPECT_STREQ(config->live.sc55_rom_directory, "");

    // With it, a folder without a ROM set keeps the dialog open with its reason.
    ASSERT_TRUE(VekMidiBackend_Register(VEK_MIDI_BACKEND_SC55, &kSc55Factory));
    c->preset = VEK_SETUP_PRESET_VEK95;
    // The first Continue has already written the file, so the refusal is judged by the file
    // staying the same and not by its absence.
    const std::string before = dir.read("user/config.yaml");
    EXPECT_FALSE(VekSetup_Continue(c));
    EXPECT_STRNE(c->error, "");
    EXPECT_EQ(dir.read("user/config.yaml"), before);
    // The live settings must be unchanged as well, which means the folder is checked before any of
    // them is set.
    EXPECT_EQ(config->live.midi_backend, VEK_MIDI_FLUIDSYNTH);
}

// --- The dialog's frame -------------------------------------------------------------------------

TEST_F(VekSetupTest, DialogShowsThePresetSettingsAndTheError)
{
    load();
    VekSetupContext* c = dialog();
    open(VEK_EDITION_VEK98, "v98");
    VekSetup_RefreshPreset(c);
    snprintf(c->error, sizeof(c->error), "Select an available preset.");
    // Starts at a value of its own, because the outcome is set inside the frame callback.
    int32_t outcome = -1;
    harness.frame([&](NimbraUi* u) { outcome = VekSetup_DrawDialog(c, u); });
    EXPECT_EQ(outcome, VEK_SETUP_DIALOG_OPEN);
    const std::string text = VekUiTest_SpriteText(harness.ui);
    // The texts are searched without their spaces: the label "Vekstrike - Omnidisc (1995)" turns
    // into "Vekstrike-Omnidisc(1995)".
    for (const char* part : {"OriginalInstallations", "Vekstrike-Omnidisc(1995)", "Vekstrike1998", "PresetSettings",
                             "CutscenesandMenus", "FlightEngine", "CDMusic", "Selectanavailablepreset.", "Continue",
                             "Quit"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    EXPECT_EQ(text.find("MIDIMusic"), std::string::npos) << "no SC-55 back end";

    // No preset: every setting reads "-"; with the SC-55 back end its section shows.
    ASSERT_TRUE(VekMidiBackend_Register(VEK_MIDI_BACKEND_SC55, &kSc55Factory));
    // Set by hand with no refresh after it, since a refresh would put the VEK98 preset back.
    c->preset = VEK_SETUP_PRESET_NONE;
    c->error[0] = '\0';
    harness.frame([&](NimbraUi* u) { outcome = VekSetup_DrawDialog(c, u); });
    const std::string none = VekUiTest_SpriteText(harness.ui);
    // With the spaces gone, the dashes of the settings follow the "Music" label directly.
    EXPECT_NE(none.find("Music---"), std::string::npos) << none;
    EXPECT_NE(none.find("MIDIMusic"), std::string::npos) << none;
    EXPECT_NE(none.find("SC-55ROMDirectory"), std::string::npos) << none;
    // The CD music entry belongs to the VEK98 preset shown before, so it has to go when no preset
    // is selected.
    EXPECT_EQ(none.find("CDMusic"), std::string::npos) << none;
}

// --- Pilot import -------------------------------------------------------------------------------

TEST_F(VekSetupTest, PilotFilesAreCopiedUnderUpperCaseNames)
{
    const std::string pilot(VEK_PILOT_FILE_SIZE, 'p');
    dir.write("v95/SUPPORT/pilot1.qrd", pilot);
    // A pilot file must have the exact size. This one is a byte short and the next a byte long,
    // and both are skipped.
    dir.write("v95/SUPPORT/short.qrd", std::string(VEK_PILOT_FILE_SIZE - 1, 's'));
    dir.write("v95/SUPPORT/longer.qrd", std::string(VEK_PILOT_FILE_SIZE + 1, 's'));
    // The right size and a name of eight characters, yet this name is skipped.
    dir.write("v95/SUPPORT/__temp__.qrd", pilot);
    // Nine characters before the extension are one too many. The eight of the next file are still
    // accepted.
    dir.write("v95/SUPPORT/ninechars.qrd", pilot);
    dir.write("v95/SUPPORT/eightchr.QRD", std::string(VEK_PILOT_FILE_SIZE, 'e'));
    dir.write("v95/SUPPORT/notes.txt", pilot);
    // Pilots are taken from the installation's top folder as well as from SUPPORT.
    dir.write("v95/top.qrd", std::string(VEK_PILOT_FILE_SIZE, 't'));
    // The same name in the other installation is skipped.
    dir.write("v98/SUPPORT/PILOT1.QRD", std::string(VEK_PILOT_FILE_SIZE, 'x'));
    dir.write("v98/pilot2.qrd", std::string(VEK_PILOT_FILE_SIZE, '2'));
    // A folder whose name ends in .qrd is neither copied nor counted, and the text file above is
    // not counted either.
    dir.mkdirs("v98/folder.qrd");
    load();
    open(VEK_EDITION_VEK95, "v95");
    open(VEK_EDITION_VEK98, "v98");

    VekTestLogCapture log;
    VekSetup_ImportPilots(vfs, config.get(), &set);
    // The contents tell which file won: VEK95's was copied first, and VEK98's file of the same
    // name did not overwrite it.
    EXPECT_EQ(dir.read("user/PILOT1.QRD"), pilot);
    EXPECT_EQ(dir.read("user/EIGHTCHR.QRD"), std::string(VEK_PILOT_FILE_SIZE, 'e'));
    EXPECT_EQ(dir.read("user/TOP.QRD"), std::string(VEK_PILOT_FILE_SIZE, 't'));
    EXPECT_EQ(dir.read("user/PILOT2.QRD"), std::string(VEK_PILOT_FILE_SIZE, '2'));
    for (const char* absent : {"user/SHORT.QRD", "user/LONGER.QRD", "user/__TEMP__.QRD", "user/NINECHARS.QRD",
                               "user/FOLDER.QRD", "user/NOTES.TXT"})
        EXPECT_FALSE(dir.exists(absent)) << absent;
    // Skipped: short, longer, __temp__, ninechars, and PILOT1 of VEK98.
    EXPECT_TRUE(log.contains("vek.setup: pilot preset import: 4 copied, 5 skipped, 0 failed"))
        << (log.lines().empty() ? "" : log.lines().back().text);
}

// Both installations hold the same pilot name with different contents. With VEK98 as the frontend
// its file is copied first, so the later VEK95 one is skipped.
TEST_F(VekSetupTest, PilotImportOrderFollowsTheFrontendEdition)
{
    dir.write("v95/SUPPORT/PILOT.QRD", std::string(VEK_PILOT_FILE_SIZE, '5'));
    dir.write("v98/SUPPORT/PILOT.QRD", std::string(VEK_PILOT_FILE_SIZE, '8'));
    load(editions("vek98", "vek98"));
    open(VEK_EDITION_VEK95, "v95");
    open(VEK_EDITION_VEK98, "v98");
    VekSetup_ImportPilots(vfs, config.get(), &set);
    EXPECT_EQ(dir.read("user/PILOT.QRD"), std::string(VEK_PILOT_FILE_SIZE, '8'));
}

// Calls the import for single entries made by hand, which allows names that a real folder listing
// would not give.
TEST_F(VekSetupTest, PilotEntriesThatCannotBeReadOrWrittenAreFailures)
{
    load();
    open(VEK_EDITION_VEK95, "v95");
    VekPilotImport import{};
    import.vfs = vfs;
    import.source = &set.vek95;
    import.folder = "SUPPORT";
    // Listed but absent: a read failure, logged.
    VekTestLogCapture log;
    NimbraVfsGlobEntry entry{"GONE.QRD", VEK_PILOT_FILE_SIZE, 0};
    // The result is true for failures and skips alike, so the counters are what tells them apart.
    EXPECT_TRUE(VekSetup_ImportPilot(&import, &entry));
    EXPECT_EQ(import.failed, 1u);
    EXPECT_TRUE(log.contains("vek.setup: could not read pilot preset SUPPORT/GONE.QRD from " + dir.at("v95")));
    // A source path of 32 characters or more is a failure.
    const std::string folder19(19, 'F'), folder18(18, 'F');
    import.folder = folder19.c_str();  // "<19>/ABCDEFGH.QRD": 32 characters
    NimbraVfsGlobEntry longer{"ABCDEFGH.QRD", VEK_PILOT_FILE_SIZE, 0};
    // The earlier failure logged the same phrase, so the log is emptied before checking that it
    // does not appear.
    log.clear();
    EXPECT_TRUE(VekSetup_ImportPilot(&import, &longer));
    EXPECT_EQ(import.failed, 2u);
    EXPECT_FALSE(log.contains("could not read")) << "refused before any read";
    import.folder = folder18.c_str();
    EXPECT_TRUE(VekSetup_ImportPilot(&import, &longer));
    EXPECT_EQ(import.failed, 3u) << "31 characters reach the read, which fails";
    EXPECT_TRUE(log.contains("could not read pilot preset " + folder18 + "/ABCDEFGH.QRD"));
    // Names with a folder are skipped.
    NimbraVfsGlobEntry nested{"a/b.qrd", VEK_PILOT_FILE_SIZE, 0};
    // Both kinds of slash count as a folder in the name, and such entries add to the skipped count
    // and not to the failures.
    NimbraVfsGlobEntry backslash{"a\\b.qrd", VEK_PILOT_FILE_SIZE, 0};
    EXPECT_TRUE(VekSetup_ImportPilot(&import, &nested));
    EXPECT_TRUE(VekSetup_ImportPilot(&import, &backslash));
    EXPECT_EQ(import.skipped, 2u);
    EXPECT_EQ(import.copied, 0u);
}

} // namespace
