// scripts/run.sh as a newcomer runs it: one line per step on the terminal, the build's
// own output kept in the log file the script names, the build capped by VEK_JOBS (one
// job per core without it), and on a failed step its reason and the log's last lines;
// with --generated, the generated installation of an edition written and played with a
// user folder of its own. The script runs from a copy of it in a folder of its own, with
// stand-ins for the package check, cmake, nproc, vek-test-install and the program, so
// nothing is installed or built.
#include "support/command_run.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The build's stand-in prints 561 lines, as the real build of every core did.
const int kBuildLines = 561;

bool contains_line(const std::string& text, const std::string& line)
{
    for (const std::string& l : VekCommand_Lines(text)) {
        if (l == line) return true;
    }
    return false;
}

class RunScript : public ::testing::Test {
protected:
    VekTempDir dir;

    void SetUp() override
    {
        dir.write("scripts/run.sh", read_source("scripts/run.sh"));
        executable("scripts/install-deps.sh",
                   "echo 'deps: all present'\n"
                   "echo 'deps: locale present'\n"
                   "exit \"${STUB_DEPS_RC:-0}\"\n");
        // cmake: the configure and the build, each recording its arguments.
        executable("stubs/cmake",
                   "echo \"$*\" >> \"$STUB_CALLS\"\n"
                   "if [ \"$1\" = --preset ]; then echo '-- Configuring done'; exit \"${STUB_CONFIGURE_RC:-0}\"; fi\n"
                   "for i in $(seq 1 " + std::to_string(kBuildLines) + "); do echo \"[$i/" +
                       std::to_string(kBuildLines) + "] Building CXX object $i.o\"; done\n"
                   "exit \"${STUB_BUILD_RC:-0}\"\n");
        executable("stubs/nproc", "echo 7\n");
        executable("build/release/bin/vek",
                   "echo \"vek started with: $*${XDG_DATA_HOME:+ (user data in $XDG_DATA_HOME)}\"\n");
        // vek-test-install: records its arguments and makes the folders it was given.
        executable("build/release/bin/vek-test-install",
                   "echo \"$*\" >> \"$STUB_INSTALLS\"\n"
                   "echo 'writing the installation'\n"
                   "if [ \"$1\" = --vek98 ]; then shift; fi\n"
                   "mkdir -p \"$@\"\n"
                   "exit \"${STUB_INSTALL_RC:-0}\"\n");
    }

    static std::string read_source(const std::string& relative)
    {
        std::ifstream in(VekTest_SourcePath(relative), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void executable(const std::string& relative, const std::string& body)
    {
        dir.write(relative, "#!/usr/bin/env bash\n" + body);
        chmod(dir.at(relative).c_str(), 0755);
    }

    // run.sh with the stand-ins first on the path and `env` before it ("VEK_JOBS=3 ").
    VekCommandRun run(const std::string& env, const std::string& args = "--vek95-data /games/vek")
    {
        return VekCommand_Run("cd / && env -u VEK_JOBS -u XDG_DATA_HOME PATH=" + VekCommand_Quote(dir.at("stubs")) +
                              ":\"$PATH\" STUB_CALLS=" + VekCommand_Quote(dir.at("calls.txt")) +
                              " STUB_INSTALLS=" + VekCommand_Quote(dir.at("installs.txt")) + " " + env + " bash " +
                              VekCommand_Quote(dir.at("scripts/run.sh")) + " " + args);
    }
};

}  // namespace

TEST_F(RunScript, PrintsOneLinePerStepKeepsTheBuildInItsLogAndStartsTheProgram)
{
    const VekCommandRun r = run("VEK_JOBS=3");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = VekCommand_Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], "== run.sh: checking the packages the program needs (scripts/install-deps.sh; output in "
                        "build/run.log)");
    EXPECT_EQ(lines[1], "== run.sh: configuring the optimised build in build/release");
    EXPECT_EQ(lines[2], "== run.sh: building vek with 3 jobs (the full build log is build/run.log; the first build "
                        "takes several minutes, later ones only what changed)");
    EXPECT_EQ(lines[3], "== run.sh: starting build/release/bin/vek --vek95-data /games/vek");
    EXPECT_EQ(lines[4], "vek started with: --vek95-data /games/vek");
    // The log holds every line of the three steps, in order, and nothing else.
    const std::vector<std::string> log = VekCommand_Lines(dir.read("build/run.log"));
    ASSERT_EQ(log.size(), 3u + (size_t)kBuildLines);
    EXPECT_EQ(log[0], "deps: all present");
    EXPECT_EQ(log[1], "deps: locale present");
    EXPECT_EQ(log[2], "-- Configuring done");
    EXPECT_EQ(log[3], "[1/561] Building CXX object 1.o");
    EXPECT_EQ(log.back(), "[561/561] Building CXX object 561.o");
    EXPECT_EQ(VekCommand_Lines(dir.read("calls.txt")),
              (std::vector<std::string>{"--preset release", "--build build/release -j3 --target vek"}));
}

// Without VEK_JOBS the build takes one job per core; each run starts a fresh log.
TEST_F(RunScript, WithoutJobsTheBuildTakesEveryCoreAndTheLogIsFresh)
{
    ASSERT_EQ(run("").code, 0);
    const VekCommandRun r = run("", "");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains_line(r.out, "== run.sh: building vek with 7 jobs (the full build log is build/run.log; the "
                                     "first build takes several minutes, later ones only what changed)"))
        << r.out;
    EXPECT_TRUE(contains_line(r.out, "vek started with: ")) << r.out;
    EXPECT_EQ(VekCommand_Lines(dir.read("build/run.log")).size(), 3u + (size_t)kBuildLines);
    EXPECT_EQ(VekCommand_Lines(dir.read("calls.txt")).back(), "--build build/release -j7 --target vek");
}

// A failed step says which and shows the log's last 40 lines on standard error, ends
// with the step's exit code and starts nothing.
TEST_F(RunScript, AFailedStepShowsTheLogsTailAndStopsWithItsCode)
{
    const struct {
        const char* env;
        const char* what;
        int code;
        const char* last;   // the log's last line, shown
        const char* first;  // the first line shown (empty: the whole log is shorter)
        const char* before; // the line before it, not shown
    } cases[] = {
        {"STUB_BUILD_RC=3", "the build", 3, "[561/561] Building CXX object 561.o", "[522/561] Building CXX object 522.o",
         "[521/561] Building CXX object 521.o"},
        {"STUB_CONFIGURE_RC=5", "configuring", 5, "-- Configuring done", "deps: all present", ""},
        {"STUB_DEPS_RC=7", "the package check", 7, "deps: locale present", "deps: all present", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        const VekCommandRun r = run(std::string("VEK_JOBS=2 ") + c.env);
        EXPECT_EQ(r.code, c.code);
        const std::vector<std::string> err = VekCommand_Lines(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err[0], std::string("== run.sh: ") + c.what + " failed (exit code " + std::to_string(c.code) +
                              "); the last lines of build/run.log:");
        EXPECT_EQ(err.back(), c.last);
        EXPECT_EQ(err[1], c.first);
        if (*c.before) {
            EXPECT_FALSE(contains_line(r.err, c.before));
        }
        EXPECT_EQ(r.out.find("vek started"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("starting"), std::string::npos) << r.out;
    }
}

// --generated EDITION builds vek-test-install beside the program, writes that edition's
// generated installation under build/generated/ and starts the program on it with a
// user folder of its own there; the arguments after the edition go to the program. The
// VEK98 one plays the VEK98 rooms and flight: its user folder's settings choose them
// when it has none yet, and a choice made later is kept.
TEST_F(RunScript, GeneratedInstallationsAreWrittenAndPlayed)
{
    const struct {
        const char* edition;
        const char* install;  // vek-test-install's arguments
        const char* written;  // the step's line
        const char* program;  // the program's arguments
    } cases[] = {
        {"vek95", "build/generated/vek95",
         "== run.sh: writing the generated VEK95 installation (synthetic data for trying the program) into "
         "build/generated/vek95",
         "--vek95-data build/generated/vek95"},
        {"vek98", "--vek98 build/generated/vek98 build/generated/vek98-resources",
         "== run.sh: writing the generated VEK98 installation (synthetic data for trying the program) into "
         "build/generated/vek98, its resources into build/generated/vek98-resources",
         "--vek98-data build/generated/vek98 --resource-root build/generated/vek98-resources"},
    };
    const std::string vek98_choice = "version: 6\nfrontend:\n  version: vek98\nflight:\n  version: vek98\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edition);
        const std::string edition = c.edition;
        const std::string home = "build/generated/home-" + edition;
        const VekCommandRun r = run("VEK_JOBS=3", "--generated " + edition + " --extra");
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> lines = VekCommand_Lines(r.out);
        ASSERT_EQ(lines.size(), 6u) << r.out;
        EXPECT_EQ(lines[2], "== run.sh: building vek and vek-test-install with 3 jobs (the full build log is "
                            "build/run.log; the first build takes several minutes, later ones only what changed)");
        EXPECT_EQ(lines[3], c.written);
        EXPECT_EQ(lines[4], std::string("== run.sh: starting build/release/bin/vek ") + c.program +
                                " --extra (its settings and pilots in " + home + ")");
        EXPECT_EQ(lines[5], std::string("vek started with: ") + c.program + " --extra (user data in " + dir.at(home) +
                                ")");
        EXPECT_EQ(VekCommand_Lines(dir.read("calls.txt")),
                  (std::vector<std::string>{"--preset release",
                                            "--build build/release -j3 --target vek vek-test-install"}));
        EXPECT_EQ(VekCommand_Lines(dir.read("installs.txt")), (std::vector<std::string>{c.install}));
        // What the tool printed is in the log, after the build's lines.
        EXPECT_EQ(VekCommand_Lines(dir.read("build/run.log")).back(), "writing the installation");
        const std::string config = home + "/Brenfold/Corvane/config.yaml";
        if (edition == "vek98") {
            EXPECT_EQ(dir.read(config), vek98_choice);
        } else {
            EXPECT_FALSE(dir.exists(config));
        }
        std::remove(dir.at("calls.txt").c_str());
        std::remove(dir.at("installs.txt").c_str());
    }
    // The VEK98 user folder's settings, once there, are the player's.
    dir.write("build/generated/home-vek98/Brenfold/Corvane/config.yaml", "version: 6\n");
    ASSERT_EQ(run("", "--generated vek98").code, 0);
    EXPECT_EQ(dir.read("build/generated/home-vek98/Brenfold/Corvane/config.yaml"), "version: 6\n");
}

// An edition other than vek95 or vek98 is refused before anything is installed or built;
// a failed writing of the installation starts nothing.
TEST_F(RunScript, GeneratedTakesAnEditionAndStopsWhenTheInstallationFails)
{
    for (const char* args : {"--generated", "--generated vek97", "--generated --vek95-data"}) {
        SCOPED_TRACE(args);
        const VekCommandRun r = run("", args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> err = VekCommand_Lines(r.err);
        ASSERT_EQ(err.size(), 3u) << r.err;
        EXPECT_EQ(err[0].rfind("== run.sh: --generated takes the edition to play, vek95 or vek98", 0), 0u);
        EXPECT_EQ(err[2], "       bash scripts/run.sh --generated vek95|vek98 [program options]");
        EXPECT_FALSE(dir.exists("calls.txt"));
        EXPECT_FALSE(dir.exists("build/run.log"));
    }
    const VekCommandRun r = run("STUB_INSTALL_RC=4", "--generated vek95");
    EXPECT_EQ(r.code, 4);
    const std::vector<std::string> err = VekCommand_Lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0], "== run.sh: writing the installation failed (exit code 4); the last lines of build/run.log:");
    EXPECT_EQ(err.back(), "writing the installation");
    EXPECT_EQ(r.out.find("vek started"), std::string::npos) << r.out;
}
