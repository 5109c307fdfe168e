// Start-up and shut-down of the whole application in this process: each start-up step
// made to fail in turn shows that step's box (one, with its title and text), unwinds
// everything started before it, and ends with exit code 1. Without an injected fault
// the run reaches the frame loop, where the frontend stops on the installation's
// unreadable containers with the game's own box, and winds down the same way.
#include "app/vek_application.h"

#include "app/support/installation_tree.h"
#include "app/vek_app_config.h"
#include "app/vek_flight_marker.h"
#include "app/vek_installation.h"
#include "app/vek_presentation.h"
#include "app/vek_runtime.h"
#include "platform/nimbra_platform.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include <chrono>
#include <thread>
#include "app/vek_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class VekStartupDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's user folder lives in the test's own home.
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) saved.push_back(getenv(name) ? getenv(name) : "");
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_DATA_HOME", home.at("data").c_str(), 1);
        VekTestInstall_WriteTree(tmp, "vek95", VekTestInstall_Entries(false));
        installation = tmp.at("vek95");
    }
    void TearDown() override
    {
        VekApplication_InjectStartupFault(VEK_STARTUP_NO_FAULT);
        setenv("HOME", saved[0].c_str(), 1);
        setenv("XDG_DATA_HOME", saved[1].c_str(), 1);
        VekTest_InstallBoxHook();
    }

    VekTempDir home;
    VekTempDir tmp;
    std::string installation;
    std::vector<std::string> saved;
};

std::string injected(int step) { return "injected fault at start-up step " + std::to_string(step); }

std::string renderer(const char* phase) { return std::string("An unexpected rendering error occurred during ") + phase + "."; }

TEST_F(VekStartupDisplay, EachStepFailingInTurnShowsItsBoxAndUnwinds)
{
    struct Case {
        int32_t step;
        const char* title;  // null: no box, one line on standard error
        std::string text;
    };
    const std::vector<Case> cases = {
        {VEK_STARTUP_PLATFORM, nullptr, "[vek-nimbra] Nimbra_Init failed\n"},
        {VEK_STARTUP_USER_ROOTS, "Storage Configuration Error", "Could not configure the user storage roots."},
        {VEK_STARTUP_CONFIGURATION, "Configuration Error", injected(VEK_STARTUP_CONFIGURATION)},
        {VEK_STARTUP_CATALOGUE, "Flight Catalogue Error", injected(VEK_STARTUP_CATALOGUE)},
        {VEK_STARTUP_UI, "Application UI Error", injected(VEK_STARTUP_UI)},
        {VEK_STARTUP_INSTALLATIONS, "Installation Setup Error", injected(VEK_STARTUP_INSTALLATIONS)},
        {VEK_STARTUP_MIDI, "MIDI Backend Error",
         "audio.midi_backend selects 'fm4_opl3', but that backend is disabled or unavailable in this build."},
        {VEK_STARTUP_LAUNCH, "Installation Selection Error", injected(VEK_STARTUP_LAUNCH)},
        {VEK_STARTUP_FLIGHT_MODELS, "Flight Model Configuration",
         "Remastered flight models require vek_remaster/flight/assets.yaml in the VEK98 installation (none)."},
        {VEK_STARTUP_RUNTIME, "Game Runtime Error", injected(VEK_STARTUP_RUNTIME)},
        {VEK_STARTUP_PRESENTATION, "Renderer Error", renderer("presentation initialization")},
        {VEK_STARTUP_COMMAND_BUFFER, "Renderer Error", renderer("remaster startup command-buffer acquisition")},
        {VEK_STARTUP_REMASTER, "Renderer Error", renderer("remaster initialization")},
        {VEK_STARTUP_FLIGHT_MARKER, "Renderer Error", renderer("flight marker initialization")},
        {VEK_STARTUP_SETTINGS, "Settings Menu Error", injected(VEK_STARTUP_SETTINGS)},
        {VEK_STARTUP_SUBMISSION, "Renderer Error", renderer("remaster startup upload submission")},
        {VEK_STARTUP_NO_FAULT, "Corvane",
         "The frontend could not load scene 8 from " + installation + ": RXA resource/title.rxa: not an RXA container"},
    };
    ASSERT_EQ(cases.size(), (size_t)VEK_STARTUP_STEP_COUNT) << "one row per step, and one without a fault";
    for (const Case& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step));
        VekTest_InstallBoxHook();
        VekTest_ClearBoxes();
        VekApplication_InjectStartupFault(c.step);
        VekCommandLine command_line{};
        command_line.vek95_data = installation.c_str();
        VekTestLogCapture log;
        int rc = 0;
        std::string err;
        // The program starts its platform once per process; started again and again in
        // this one, the window system now and then refuses the connection. That start
        // (not the step under test) is tried again, a few times.
        for (int32_t attempt = 0; attempt < 4; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
            VekTest_ClearBoxes();
            VekApplication_InjectStartupFault(c.step);
            testing::internal::CaptureStderr();
            rc = VekApplication_Run(&command_line);
            err = testing::internal::GetCapturedStderr();
            const bool platform_refused = c.step != VEK_STARTUP_PLATFORM && VekTest_Boxes().empty() &&
                                          err.find("Nimbra_Init failed") != std::string::npos;
            if (!platform_refused) break;
        }
        VekTest_InstallBoxHook();
        EXPECT_EQ(rc, 1);
        if (c.title) {
            ASSERT_EQ(VekTest_Boxes().size(), 1u) << err;
            EXPECT_EQ(VekTest_Boxes()[0].title, c.title);
            // A renderer error's box goes on with the renderer's diagnostic.
            const std::string& text = VekTest_Boxes()[0].text;
            if (std::string(c.title) == "Renderer Error")
                EXPECT_EQ(text.substr(0, c.text.size() + 2), c.text + "\n\n");
            else
                EXPECT_EQ(text, c.text);
            EXPECT_TRUE(log.contains("fatal: " + c.text));
        } else {
            EXPECT_TRUE(VekTest_Boxes().empty());
            EXPECT_NE(err.find(c.text), std::string::npos) << err;
        }
        // Everything started before the failing step was let go again.
        EXPECT_EQ(Nimbra_Initialized(), 0);
        EXPECT_EQ(VekAppConfig_Current(), nullptr);
        EXPECT_EQ(VekInstallation_LiveVfsCount(), 0);
        EXPECT_FALSE(VekRuntime_IsActive());
        EXPECT_EQ(VekPresentation_Layout(), nullptr);
        EXPECT_EQ(VekFlightMarker_Texture(), nullptr);
        EXPECT_FALSE(VekSettings_Available());
    }
}

} // namespace
