/*
 * Builds Vekstrike installations in a temporary folder, as loose trees and as disc images, and
 * checks how they are recognised and mounted. The data goes through the fixture's classify and
 * open helpers, which call the functions under test and then compare the count of live file
 * systems. Classifying must end with none, an open slot holds one, and a failure must give back
 * what it made. The helpers share the fixture's slot, so a test closes it before classifying
 * again. Edition 0 is VEK95 and edition 1 is VEK98.
 */
#include "app/vek_installation.h"

#include "app/support/installation_tree.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/iso_writer.h"
#include "support/temp_dir.h"
#include "ui/support/ui_harness.h"
#include "ui/nimbra_ui_window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The slot starts zeroed for each test, as GoogleTest builds a new fixture object each time, so
// TearDown can close it even if the test never opened it.
class VekInstallationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's own file system gives the installations their user roots.
        VekTestInstall_InitProgramVfs(tmp);
        tmp.mkdirs("res");
        VekTestInstall_WriteModelsList(tmp, "res");
        resources = tmp.at("res");
    }

    // The slot is closed before the count is read, since a test may end with its installation
    // still open. The program's own file system is still up at that point, so a count of zero also
    // shows that it is not included.
    void TearDown() override
    {
        VekInstallation_Close(&slot);
        EXPECT_EQ(VekInstallation_LiveVfsCount(), 0) << "a file system was left behind";
        VekTestInstall_DeinitProgramVfs();
    }

    struct Outcome {
        bool ok;
        int32_t edition;
        std::string reason;
    };

    // Needs an empty slot: an installation still open there would raise the live count, which must
    // be zero here whether or not the path was accepted.
    Outcome classify(const std::string& path)
    {
        Outcome o{false, -1, ""};
        // The buffer must hold the longest reason whole: "The selected installation path is
        // invalid: " is 43 characters, so a 1024-character path with its full stop gives 1068. The
        // starting text would show up in a comparison if a refusal wrote no reason.
        char reason[1200] = "untouched";
        o.ok = VekInstallation_Classify(path.c_str(), &o.edition, reason, sizeof(reason));
        if (!o.ok) o.reason = reason;
        EXPECT_EQ(VekInstallation_LiveVfsCount(), 0) << path;
        return o;
    }

    Outcome open(const std::string& path, int32_t edition, const std::string& res)
    {
        Outcome o{false, -1, ""};
        char reason[1200] = "untouched";
        o.ok = VekInstallation_Open(&slot, edition, path.c_str(), res.c_str(), reason, sizeof(reason));
        if (o.ok) {
            o.edition = slot.edition;
            EXPECT_EQ(std::string(slot.path), path);
            EXPECT_NE(slot.vfs, nullptr);
            // One, not two, even when the slot held an installation before the call: the earlier
            // one has to be gone by now.
            EXPECT_EQ(VekInstallation_LiveVfsCount(), 1);
        } else {
            o.reason = reason;
            EXPECT_EQ(slot.vfs, nullptr) << "a failed open leaves the slot empty";
            EXPECT_EQ(slot.path[0], '\0');
            EXPECT_EQ(VekInstallation_LiveVfsCount(), 0) << "the failed candidate was destroyed";
        }
        return o;
    }

    // A path below the temporary folder of exactly `length` characters ending in
    // `leaf` (its folders are made).
    std::string pathOfLength(size_t length, const std::string& leaf)
    {
        // Adds folders until just a slash and the leaf are left to add. For a 20-character
        // temporary path, length 1015 and leaf "f", the room is 993, 792, 591, 390 and 194, which
        // gives names of 200, 200, 200, 195 and 193 characters. The path is then 1013 long and
        // "/f" makes it 1015.
        std::string path = tmp.path();
        std::string rel;
        while (path.size() + 1 + leaf.size() < length) {
            // The loop condition keeps this subtraction above zero. Halving a middling room below
            // avoids a remainder of 1, which a slash and a name cannot fill: from 202, a
            // 200-character name would leave exactly 1, while 101 leaves 100.
            size_t room = length - path.size() - 1 - leaf.size();
            // Folder components of at most 200 characters, each with its slash.
            size_t n = room > 402 ? 200 : (room > 201 ? room / 2 : room - 1);
            if (n == 0) break;
            std::string part(n, 'd');
            path += "/" + part;
            rel += (rel.empty() ? "" : "/") + part;
        }
        path += "/" + leaf;
        // The leaf itself is not made here, because some tests want it as a file and others as a
        // folder.
        if (!rel.empty()) tmp.mkdirs(rel);
        EXPECT_EQ(path.size(), length);
        return path;
    }

    VekTempDir tmp;
    std::string resources;
    VekInstallation slot{};
};

const char* const kIncomplete = "This is not a complete Vekstrike installation. Missing ";

TEST_F(VekInstallationTest, FolderTreesAreClassifiedByEntriesAndSignature)
{
    std::vector<VekTestInstallEntry> vek95 = VekTestInstall_Entries(false);
    std::vector<VekTestInstallEntry> vek98 = VekTestInstall_Entries(true);
    std::vector<VekTestInstallEntry> lower;
    for (auto e : vek95) {
        for (char& c : e.path) c = (char)tolower((unsigned char)c);
        lower.push_back(e);
    }
    std::vector<VekTestInstallEntry> ivfiles_only = vek95;
    ivfiles_only.push_back({"IVFILES", true});

    struct Case {
        const char* folder;
        std::vector<VekTestInstallEntry> entries;
        std::string pick;  // relative to the folder
        bool ok;
        int32_t edition;
        std::string reason;  // with "%p" standing for the picked path
    };
    // An empty tree is refused for STRINGS.DAT, so that entry is reported ahead of CP320,
    // RESOURCE/MAINMENU.RXA and MISSION. A VEK98 signature that is partly there, such as IVFILES
    // added to a VEK95 tree or a VEK98 tree without RESOURCE/TRAIN640.RXA, is an error of its own
    // and does not fall back to VEK95.
    const std::vector<Case> cases = {
        {"vek95", vek95, "", true, 0, ""},
        {"vek98", vek98, "", true, 1, ""},
        {"lower", lower, "", true, 0, ""},
        {"pick_resource", vek95, "/RESOURCE", false, -1,
         "This appears to be the installation's RESOURCE directory. Select its parent: STRINGS.DAT is in the "
         "parent directory (%p)."},
        {"no_cp320", VekTestInstall_Without(vek95, "CP320"), "", false, -1, std::string(kIncomplete) + "CP320 in %p."},
        {"no_strings", VekTestInstall_Without(vek95, "STRINGS.DAT"), "", false, -1,
         std::string(kIncomplete) + "STRINGS.DAT in %p."},
        {"no_mainmenu", VekTestInstall_Without(vek95, "RESOURCE/MAINMENU.RXA"), "", false, -1,
         std::string(kIncomplete) + "RESOURCE/MAINMENU.RXA in %p."},
        {"no_mission", VekTestInstall_Without(vek98, "MISSION"), "", false, -1,
         std::string(kIncomplete) + "MISSION in %p."},
        {"ivfiles_only", ivfiles_only, "", false, -1, "This installation has an incomplete VEK98 signature: %p."},
        {"four_of_five", VekTestInstall_Without(vek98, "RESOURCE/TRAIN640.RXA"), "", false, -1,
         "This installation has an incomplete VEK98 signature: %p."},
        {"empty", {}, "", false, -1, std::string(kIncomplete) + "STRINGS.DAT in %p."},
        // A path that is not there, or not a folder, is named for what it is.
        {"nothing_here", {}, "/absent", false, -1,
         "The installation path cannot be opened: can't stat '%p': No such file or directory."},
    };
    for (const Case& c : cases) {
        VekTestInstall_WriteTree(tmp, c.folder, c.entries);
        std::string path = tmp.at(c.folder) + c.pick;
        Outcome o = classify(path);
        std::string want = c.reason;
        // Replacing the first %p is enough, as no reason here holds two. The picked path goes in,
        // not the tree's folder: for pick_resource it ends in /RESOURCE.
        if (size_t at = want.find("%p"); at != std::string::npos) want.replace(at, 2, path);
        EXPECT_EQ(o.ok, c.ok) << c.folder << ": " << o.reason;
        EXPECT_EQ(o.edition, c.edition) << c.folder;
        EXPECT_EQ(o.reason, want) << c.folder;
    }
}

TEST_F(VekInstallationTest, ClassifyRefusesInvalidArguments)
{
    char reason[256];
    // 7 is no edition, so finding it unchanged after the refusals shows that the output was not
    // written.
    int32_t edition = 7;
    EXPECT_FALSE(VekInstallation_Classify("", &edition, reason, sizeof(reason)));
    EXPECT_STREQ(reason, "The selected installation path is invalid: .");
    EXPECT_FALSE(VekInstallation_Classify(nullptr, &edition, reason, sizeof(reason)));
    EXPECT_STREQ(reason, "The selected installation path is invalid: .");
    VekTestInstall_WriteTree(tmp, "vek95", VekTestInstall_Entries(false));
    EXPECT_FALSE(VekInstallation_Classify(tmp.at("vek95").c_str(), nullptr, reason, sizeof(reason)));
    EXPECT_EQ(std::string(reason), "The selected installation path is invalid: " + tmp.at("vek95") + ".");
    EXPECT_EQ(edition, 7);
    // A reason buffer is optional.
    EXPECT_TRUE(VekInstallation_Classify(tmp.at("vek95").c_str(), &edition, nullptr, 0));
    EXPECT_EQ(edition, 0);
}

// Opening asks more than classifying: the edition must be the one requested, and a VEK98
// installation must hold the model files listed in flight/vek98-models.yaml of the resources
// folder.
TEST_F(VekInstallationTest, OpenChecksTheEditionAndTheVek98Models)
{
    VekTestInstall_WriteTree(tmp, "vek95", VekTestInstall_Entries(false));
    VekTestInstall_WriteTree(tmp, "vek98", VekTestInstall_Entries(true));
    std::vector<VekTestInstallEntry> ivfiles_only = VekTestInstall_Entries(false);
    ivfiles_only.push_back({"IVFILES", true});
    VekTestInstall_WriteTree(tmp, "ivfiles_only", ivfiles_only);
    // This tree and the next each lack one listed model file, from MODELS and from IVFILES. Their
    // signature still counts as complete, so the refusal names the file.
    VekTestInstall_WriteTree(tmp, "no_model", VekTestInstall_Without(VekTestInstall_Entries(true), "MODELS/Big Ship.opt"));
    VekTestInstall_WriteTree(tmp, "no_models", VekTestInstall_Without(VekTestInstall_Entries(true), "IVFILES/CRAFT000.OPT"));
    tmp.mkdirs("empty_res");

    struct Case {
        const char* folder;
        int32_t edition;
        const char* res;
        bool ok;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"vek95", 0, "res", true, ""},
        {"vek98", 1, "res", true, ""},
        {"vek98", 0, "res", false, "This is a VEK98 installation, not VEK95: SVGA/IVFILES content is present."},
        {"ivfiles_only", 0, "res", false,
         "This installation has an incomplete VEK98 signature: SVGA/IVFILES content is present."},
        {"vek95", 1, "res", false,
         "The VEK98 installation is incomplete. Missing one or more SVGA archives or IVFILES."},
        {"ivfiles_only", 1, "res", false,
         "The VEK98 installation is incomplete. Missing one or more SVGA archives or IVFILES."},
        {"no_model", 1, "res", false, std::string(kIncomplete) + "MODELS/Big Ship.opt in %p."},
        {"no_models", 1, "res", false, std::string(kIncomplete) + "IVFILES/CRAFT000.OPT in %p."},
        {"no_model", 0, "res", false, "This is a VEK98 installation, not VEK95: SVGA/IVFILES content is present."},
        {"vek98", 1, "empty_res", false, "flight/vek98-models.yaml:0: configuration file not found"},
    };
    for (const Case& c : cases) {
        Outcome o = open(tmp.at(c.folder), c.edition, tmp.at(c.res));
        std::string want = c.reason;
        if (size_t at = want.find("%p"); at != std::string::npos) want.replace(at, 2, tmp.at(c.folder));
        EXPECT_EQ(o.ok, c.ok) << c.folder << " as " << c.edition << ": " << o.reason;
        EXPECT_EQ(o.reason, want) << c.folder << " as " << c.edition;
        if (o.ok) { EXPECT_EQ(o.edition, c.edition); }
        VekInstallation_Close(&slot);
    }

    // The open installation reads its files ignoring case; the resources root is
    // root 3 of its file system.
    ASSERT_TRUE(open(tmp.at("vek98"), 1, resources).ok);
    EXPECT_TRUE(NimbraVfs_Exists(slot.vfs, 0, "models/big ship.OPT"));
    EXPECT_TRUE(NimbraVfs_Exists(slot.vfs, 3, "flight/vek98-models.yaml"));

    char reason[64] = "untouched";
    // The slot still holds the VEK98 installation here. The unknown edition is refused, yet the
    // slot is emptied all the same, so a caller cannot count on the old installation surviving a
    // failed open.
    EXPECT_FALSE(VekInstallation_Open(&slot, 2, tmp.at("vek95").c_str(), resources.c_str(), reason, sizeof(reason)));
    EXPECT_STREQ(reason, "Unknown installation edition 2.");
    EXPECT_EQ(slot.vfs, nullptr) << "the slot's earlier installation was closed";
}

TEST_F(VekInstallationTest, OpeningOverAnOpenSlotClosesItFirst)
{
    VekTestInstall_WriteTree(tmp, "vek95", VekTestInstall_Entries(false));
    ASSERT_TRUE(open(tmp.at("vek95"), 0, resources).ok);
    ASSERT_TRUE(open(tmp.at("vek95"), 0, resources).ok);
    EXPECT_EQ(VekInstallation_LiveVfsCount(), 1);
}

TEST_F(VekInstallationTest, DiscImagesInEveryForm)
{
    std::vector<uint8_t> vek95 = VekTestInstall_Iso(VekTestInstall_Entries(false));
    std::vector<uint8_t> vek98 = VekTestInstall_Iso(VekTestInstall_Entries(true));
    // INDEX 01 at 00:02:00 is 2 seconds of 75 frames, or sector 150. It has to agree with the 150
    // passed to VekIso_ToMode1Raw for each disc.bin, or the sheet would point away from the start
    // of the disc's data.
    const std::string cue = "FILE \"disc.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:02:00\n";

    tmp.writeBytes("plain95.iso", vek95);
    tmp.writeBytes("plain98.iso", vek98);
    tmp.writeBytes("raw95.bin", VekIso_ToMode1Raw(vek95, 0));
    tmp.writeBytes("cue/disc.bin", VekIso_ToMode1Raw(vek98, 150));
    tmp.write("cue/disc.cue", cue);
    tmp.write("cue/disc.INS", cue);
    // Folders holding images under the fixed names.
    tmp.writeBytes("gog/game.gog", vek95);
    tmp.writeBytes("fil/game.fil", vek98);
    // Both images are readable and differ in edition, so the expected 0 shows that game.gog is
    // taken ahead of game.fil.
    tmp.writeBytes("gog_fil/game.gog", vek95);
    tmp.writeBytes("gog_fil/game.fil", vek98);
    tmp.writeBytes("all/disc.bin", VekIso_ToMode1Raw(vek98, 150));
    // The cue sheet comes ahead of the other two names: the result is edition 1 from disc.bin, not
    // 0 from game.gog, and the unreadable game.fil does not matter.
    tmp.write("all/game.ins", cue);
    tmp.writeBytes("all/game.gog", vek95);
    tmp.write("all/game.fil", "not a disc");
    // A folder called game.gog does not count as an image, so the search goes on to game.fil.
    tmp.mkdirs("dir_gog/game.gog");
    tmp.writeBytes("dir_gog/game.fil", vek98);
    // An image beats the loose files around it.
    VekTestInstall_WriteTree(tmp, "tree_and_image", VekTestInstall_Entries(false));
    tmp.writeBytes("tree_and_image/game.gog", vek98);

    struct Case {
        const char* path;
        int32_t edition;
    };
    const Case cases[] = {
        {"plain95.iso", 0}, {"plain98.iso", 1}, {"raw95.bin", 0}, {"cue/disc.cue", 1},     {"cue/disc.INS", 1},
        {"gog", 0},         {"fil", 1},         {"gog_fil", 0},   {"all", 1},              {"dir_gog", 1},
        {"tree_and_image", 1},
    };
    for (const Case& c : cases) {
        Outcome o = classify(tmp.at(c.path));
        EXPECT_TRUE(o.ok) << c.path << ": " << o.reason;
        EXPECT_EQ(o.edition, c.edition) << c.path;
    }

    // A VEK98 disc opens with its models found ignoring case.
    Outcome o = open(tmp.at("fil"), 1, resources);
    EXPECT_TRUE(o.ok) << o.reason;
    EXPECT_TRUE(NimbraVfs_Exists(slot.vfs, 0, "strings.dat"));
}

// A disc authored by a standard tool (xorriso's mkisofs emulation, plain ISO 9660
// names in upper case with versions), held in a folder under a fixed name.
TEST_F(VekInstallationTest, DiscAuthoredByAStandardTool)
{
    if (std::system("command -v xorriso >/dev/null 2>&1") != 0) GTEST_SKIP() << "xorriso is not installed";
    // The list asks for SHIP160.OPT while the source tree holds ship160.opt, and one RESOURCE file
    // is renamed to lower case too, so recognition must cope with the names as the tool writes
    // them.
    const std::vector<std::pair<int, std::string>> models = {{0, "IVFILES/CRAFT000.OPT"}, {160, "MODELS/SHIP160.OPT"}};
    std::vector<VekTestInstallEntry> entries = VekTestInstall_Without(VekTestInstall_Entries(true), "MODELS");
    entries.push_back({"MODELS", true});
    entries.push_back({"MODELS/ship160.opt"});
    for (auto& e : entries) {
        if (e.path == "RESOURCE/TITLE.RXA") e.path = "RESOURCE/title.rxa";
    }
    VekTestInstall_WriteTree(tmp, "src", entries);
    VekTestInstall_WriteModelsList(tmp, "res_iso", models);
    tmp.mkdirs("disc");
    // The tool's output goes to a log that the assertion prints on failure, and the timeout keeps
    // a stuck tool from hanging the test run.
    const std::string cmd = "timeout 120 xorriso -as mkisofs -V VEK98 -o '" + tmp.at("disc/game.gog") + "' '" +
                            tmp.at("src") + "' >'" + tmp.at("xorriso.log") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << tmp.read("xorriso.log");

    Outcome o = classify(tmp.at("disc"));
    EXPECT_TRUE(o.ok) << o.reason;
    EXPECT_EQ(o.edition, 1);
    o = open(tmp.at("disc"), 1, tmp.at("res_iso"));
    EXPECT_TRUE(o.ok) << o.reason;
    EXPECT_TRUE(NimbraVfs_Exists(slot.vfs, 0, "models/Ship160.opt"));
    VekInstallation_Close(&slot);

    // The same disc without one model file.
    entries = VekTestInstall_Without(entries, "MODELS/ship160.opt");
    VekTestInstall_WriteTree(tmp, "src2", entries);
    const std::string cmd2 = "timeout 120 xorriso -as mkisofs -V VEK98 -o '" + tmp.at("disc2/game.fil") + "' '" +
                             tmp.at("src2") + "' >'" + tmp.at("xorriso2.log") + "' 2>&1";
    tmp.mkdirs("disc2");
    ASSERT_EQ(std::system(cmd2.c_str()), 0) << tmp.read("xorriso2.log");
    o = open(tmp.at("disc2"), 1, tmp.at("res_iso"));
    EXPECT_FALSE(o.ok);
    // The reason spells the file as the list does, and names the image inside the folder rather
    // than the folder that was opened.
    EXPECT_EQ(o.reason, std::string(kIncomplete) + "MODELS/SHIP160.OPT in " + tmp.at("disc2/game.fil") + ".");
}

TEST_F(VekInstallationTest, UnreadableImagesGiveThePlatformReason)
{
    tmp.write("bad/game.gog", "not a disc");
    Outcome o = classify(tmp.at("bad"));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.reason, "Could not read the Vekstrike CD image: disc image is not a supported ISO9660 MODE1 image.");

    // A cue sheet naming a folder with a long name is refused with the platform's
    // whole text: the folder's path and, after it, the cause.
    std::string name(200, 'n');
    tmp.mkdirs("long/" + name);
    tmp.write("long/game.ins", "FILE \"" + name + "\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    o = classify(tmp.at("long"));
    EXPECT_FALSE(o.ok);
    const std::string prefix = "Could not read the Vekstrike CD image: ";
    ASSERT_EQ(o.reason.rfind(prefix, 0), 0u) << o.reason;
    EXPECT_EQ(o.reason, prefix + "disc image '" + tmp.at("long/" + name) + "' is not a regular file.");
}

// Every way the candidate file system can fail leaves nothing behind.
TEST_F(VekInstallationTest, EveryFailedCandidateIsDestroyed)
{
    char reason[1200];
    // A folder whose image names would be 1024 characters or more.
    std::string folder = pathOfLength(1015, "f");
    tmp.mkdirs(folder.substr(tmp.path().size() + 1));
    EXPECT_EQ(VekInstallation_CandidateVfs(folder.c_str(), nullptr, reason, sizeof(reason)), nullptr);
    EXPECT_EQ(std::string(reason), "The Vekstrike CD image path is too long: " + folder + ".");
    EXPECT_EQ(VekInstallation_LiveVfsCount(), 0);
    // One character shorter, "game.ins" fits exactly.
    std::string fits = pathOfLength(1014, "g");
    tmp.mkdirs(fits.substr(tmp.path().size() + 1));
    // The folder is empty and still gives a file system: this step mounts a candidate and does not
    // judge its contents. The caller owns the result and must hand it to
    // VekInstallation_DestroyVfs, or the count stays at 1.
    NimbraVfs* vfs = VekInstallation_CandidateVfs(fits.c_str(), nullptr, reason, sizeof(reason));
    EXPECT_NE(vfs, nullptr) << reason;
    EXPECT_EQ(VekInstallation_LiveVfsCount(), 1);
    VekInstallation_DestroyVfs(vfs);

    // A disc image path of 1024 characters.
    std::string image = pathOfLength(1024, "image.iso");
    tmp.writeBytes(image.substr(tmp.path().size() + 1), VekTestInstall_Iso(VekTestInstall_Entries(false)));
    EXPECT_EQ(VekInstallation_CandidateVfs(image.c_str(), nullptr, reason, sizeof(reason)), nullptr);
    EXPECT_EQ(std::string(reason), "The Vekstrike CD image path is too long: " + image + ".");
    EXPECT_EQ(VekInstallation_LiveVfsCount(), 0);

    // An image that does not mount.
    tmp.write("bad.iso", "garbage");
    EXPECT_EQ(VekInstallation_CandidateVfs(tmp.at("bad.iso").c_str(), nullptr, reason, sizeof(reason)), nullptr);
    EXPECT_EQ(VekInstallation_LiveVfsCount(), 0);

    // A path that is not there, or is neither a folder nor a file, gives no file
    // system and says why, with the path.
    EXPECT_EQ(VekInstallation_CandidateVfs(tmp.at("absent").c_str(), nullptr, reason, sizeof(reason)), nullptr);
    EXPECT_EQ(std::string(reason),
              "The installation path cannot be opened: can't stat '" + tmp.at("absent") + "': No such file or directory.");
    // Opening a FIFO for reading normally waits for a writer, so the kind of the path has to be
    // found out without opening it, or the next call would hang.
    ASSERT_EQ(mkfifo(tmp.at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(VekInstallation_CandidateVfs(tmp.at("fifo").c_str(), nullptr, reason, sizeof(reason)), nullptr);
    EXPECT_EQ(std::string(reason), "The installation path is neither a folder nor a disc image: " + tmp.at("fifo") + ".");
    EXPECT_EQ(VekInstallation_LiveVfsCount(), 0);
}

// The limit for a selected path is 1023 characters. Past it, classifying and opening refuse the
// path as invalid, whereas VekInstallation_CandidateVfs called directly reports that the image
// path is too long.
TEST_F(VekInstallationTest, PathLengthLimits)
{
    std::vector<uint8_t> iso = VekTestInstall_Iso(VekTestInstall_Entries(false));
    std::string longest = pathOfLength(1023, "a.iso");
    tmp.writeBytes(longest.substr(tmp.path().size() + 1), iso);
    Outcome o = classify(longest);
    EXPECT_TRUE(o.ok) << o.reason;
    o = open(longest, 0, resources);
    EXPECT_TRUE(o.ok) << o.reason;
    VekInstallation_Close(&slot);

    std::string too_long = pathOfLength(1024, "b.iso");
    tmp.writeBytes(too_long.substr(tmp.path().size() + 1), iso);
    const std::string invalid = "The selected installation path is invalid: " + too_long + ".";
    o = classify(too_long);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.reason, invalid);
    o = open(too_long, 0, resources);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.reason, invalid);
}

TEST_F(VekInstallationTest, SetLookupAndClose)
{
    VekTestInstall_WriteTree(tmp, "vek95", VekTestInstall_Entries(false));
    VekTestInstall_WriteTree(tmp, "vek98", VekTestInstall_Entries(true));
    VekInstallationSet set{};
    // Opened directly, because the fixture's helper works on its own slot and expects a single
    // live file system, and this test holds two.
    ASSERT_TRUE(VekInstallation_Open(&set.vek95, 0, tmp.at("vek95").c_str(), resources.c_str(), nullptr, 0));
    ASSERT_TRUE(VekInstallation_Open(&set.vek98, 1, tmp.at("vek98").c_str(), resources.c_str(), nullptr, 0));

    struct Case {
        bool vek95, vek98;
        int32_t edition;
        VekInstallation* want;
    };
    // Edition 1 selects VEK98, and the other values tried (0, 2 and -1) select VEK95. There is no
    // falling back: with VEK98 alone present, edition 2 still gives null.
    const Case cases[] = {
        {true, true, 0, &set.vek95},   {true, true, 1, &set.vek98},  {true, true, 2, &set.vek95},
        {true, true, -1, &set.vek95},  {true, false, 1, nullptr},     {false, true, 0, nullptr},
        {false, true, 2, nullptr},     {false, true, 1, &set.vek98},  {false, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        // The flags change while both slots stay open, so the lookup must go by the flags and not
        // by the slots' contents.
        set.vek95_present = c.vek95;
        set.vek98_present = c.vek98;
        EXPECT_EQ(VekInstallation_Get(&set, c.edition), c.want) << c.vek95 << c.vek98 << " edition " << c.edition;
    }
    EXPECT_EQ(VekInstallation_Get(nullptr, 0), nullptr);

    EXPECT_EQ(VekInstallation_LiveVfsCount(), 2);
    // The last case left both flags false, so closing the set has to release both slots without
    // relying on the flags.
    VekInstallation_SetClose(&set);
    EXPECT_EQ(VekInstallation_LiveVfsCount(), 0);
    EXPECT_FALSE(set.vek95_present);
    EXPECT_FALSE(set.vek98_present);
    EXPECT_EQ(set.vek95.vfs, nullptr);
    EXPECT_EQ(set.vek98.path[0], '\0');
    VekInstallation_SetClose(&set);  // harmless again
    VekInstallation_Close(nullptr);
}

TEST_F(VekInstallationTest, PathRowIsATextFieldWithBrowse)
{
    VekUiHarness h;
    char text[VEK_INSTALLATION_PATH_MAX] = "/games/vek";
    // The -1 would survive if the frame never ran the row, so the 0 expected below shows both that
    // it ran and that it reported no event.
    int events = -1;
    h.frame([&](NimbraUi* ui) {
        NimbraUiWindowOptions o{};
        o.width = 900.0f;
        o.height = 300.0f;
        NimbraUi_BeginWindow(ui, "Paths", &o);
        events = VekInstallation_PathRow(ui, "Vekstrike CD 1995", text, sizeof(text), 0);
        NimbraUi_EndWindow(ui);
    });
    EXPECT_EQ(events, 0);
    const std::string drawn = VekUiTest_SpriteText(h.ui);
    EXPECT_NE(drawn.find("Browse..."), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("/games/vek"), std::string::npos) << drawn;
}

} // namespace
