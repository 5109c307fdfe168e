#include "app/vek_application.h"

#include "app/support/fake_presentation.h"
#include "app/vek_presentation.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VekApplication, PlatformThatCannotStartPrintsOneLineAndReturnsOne)
{
    // Test executables without the display label run with no X display.
    VekCommandLine command_line{};
    testing::internal::CaptureStderr();
    int rc = VekApplication_Run(&command_line);
    std::string err = testing::internal::GetCapturedStderr();
    VekTest_InstallBoxHook();  // the failed start-up quit SDL, which resets the log set-up
    EXPECT_EQ(rc, 1);
    EXPECT_NE(err.find("[vek-nimbra] Nimbra_Init failed\n"), std::string::npos) << err;
    EXPECT_TRUE(VekTest_Boxes().empty());
}

TEST(VekApplication, PresentationRectangleBeforeAndWithALayout)
{
    VekPresentation_Shutdown();
    int32_t out[4] = {-1, -1, -1, -1};
    VekApplication_Dx5PresentationRect(out, nullptr, 640, 480);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 640);
    EXPECT_EQ(out[3], 480);

    // A 1920 x 1080 window: the classic 4:3 area is 1440 x 1080 at x 240.
    ASSERT_TRUE(VekTestPresentation_Start(1920, 1080, 16, 9));
    VekApplication_Dx5PresentationRect(out, nullptr, 640, 480);
    VekTestPresentation_Stop();
    EXPECT_EQ(out[0], 240);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 1440);
    EXPECT_EQ(out[3], 1080);
}

} // namespace
