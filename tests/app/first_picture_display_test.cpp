// A start timed as the start-up benchmark times it: the real program on the generated
// installation, from its start to its first picture on the screen, on an X server of
// the test's own that resets whenever its last client leaves (Xvfb without -noreset).
// The one connection kept open keeps the server from resetting between the starts, so
// two starts in a row are both timed; a program that ends or shows nothing is reported.
#include "app/support/first_picture.h"

#include "app/support/generated_install.h"
#include "platform/nimbra_log.h"
#include "platform/support/private_display.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Under the sanitizers on a busy machine the program takes a while to its first picture.
const double kStartSeconds = 300.0;

std::string program(void)
{
    char path[1024];
    return Nimbra_ApplicationPath("vek", path, sizeof path) ? path : "vek";
}

std::string text_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(VekFirstPicture, StartsInARowAreTimedOnAServerThatResets)
{
    VekPrivateDisplay x(800, 600, false);
    ASSERT_FALSE(x.name().empty()) << x.error();
    VekDisplayVariable display(x.name());
    VekTempDir tmp;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("vek95"), &error)) << error;
    ASSERT_TRUE(VekFirstPicture_Open(&error)) << error;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const std::string log = tmp.at("start" + std::to_string(start) + ".log");
        const VekStartTimes t = VekFirstPicture_Start({program(), "--vek95-data", tmp.at("vek95")},
                                                      tmp.at("home" + std::to_string(start)), log, kStartSeconds);
        ASSERT_TRUE(t.ok) << t.error;
        EXPECT_GT(t.wall_s, 0.0);
        EXPECT_GT(t.main_cpu_s, 0.0);
        // Every thread's time, read a moment after the main thread's.
        EXPECT_GE(t.cpu_s, t.main_cpu_s);
        // The picture is the game's: its first scene had started when it was seen.
        EXPECT_NE(text_of(log).find("[SHELL] scene "), std::string::npos) << text_of(log);
    }
    // A program that ends, and one that shows no window, are reported with what they said.
    const struct {
        std::vector<std::string> args;
        double limit;
        const char* error;
    } cases[] = {
        {{"/bin/sh", "-c", "echo leaving; exit 3"}, 60.0, "the program ended within 60 s; the end of its output:\nleaving\n"},
        {{"/bin/sh", "-c", "echo waiting; exec sleep 30"}, 2.0,
         "the program showed no picture within 2 s; the end of its output:\nwaiting\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const VekStartTimes t = VekFirstPicture_Start(c.args, tmp.at("home"), tmp.at("other.log"), c.limit);
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.error, c.error);
    }
    VekFirstPicture_Close();
    const VekStartTimes closed = VekFirstPicture_Start({program(), "--help"}, tmp.at("home"), tmp.at("x.log"), 5.0);
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.error, "no connection to the X server is open");
}

} // namespace
