/*
 * Checks the file picker from its path and size helpers up to a running picker with its worker
 * thread. The helper tests compare tables of inputs with exact strings, while the fixture tests
 * open a picker over a temporary tree and read its fields directly. An open, push or refresh
 * changes the history and location at once and hands a listing request to the worker; the result
 * reaches the rows only when the test thread polls. The fake file system can hold listings back,
 * fail them or make allocations fail, which turns races and rare errors into fixed sequences. Its
 * state is shared between tests, so the fixture resets it on both sides of each one and releases
 * held listings before destroying the picker.
 */
#include "ui/nimbra_ui_file_picker.h"

#include "platform/nimbra_log.h"
#include "platform/nimbra_thread.h"
#include "support/temp_dir.h"
#include "ui/support/picker_fake_fs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Owned {
    char* text;
    explicit Owned(char* t) : text(t) {}
    ~Owned() { free(text); }
    std::string str() const { return text ? std::string(text) : std::string("<none>"); }
};

std::string normalize(const char* path, const char* base = nullptr)
{
    // The temporary lives to the end of the full expression, so str() has made its copy before the
    // destructor frees the text.
    return Owned(NimbraUiFilePicker_PathNormalize(path, base)).str();
}

std::string parent_of(const char* path) { return Owned(NimbraUiFilePicker_PathParent(path)).str(); }

// The root is the part of a path that ".." can never remove, and its length includes the closing
// slash: "C:/" gives 3 and "//server/share/" gives 15. Without that slash the share form gives 14,
// its whole length. "C:" has no slash and "1:/x" has no drive letter, so both count as relative
// with length 0.
TEST(NimbraUiFilePickerPath, RootLengths)
{
    struct Case {
        const char* path;
        size_t root;
    } cases[] = {
        {"C:/", 3},           {"c:/x/y", 3},          {"C:", 0},
        {"1:/x", 0},  {"//server/share/", 15}, {"//server/share/dir", 15},
        {"//server/share", 14}, {"//server", 8},      {"//server/", 9},
        {"/", 1},             {"/home/x", 1},         {"relative/x", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(NimbraUiFilePicker_PathRootLength(c.path), c.root) << c.path;
    EXPECT_EQ(NimbraUiFilePicker_PathRootLength(nullptr), 0u);
}

// Normalizing turns backslashes into slashes, drops "." and doubled slashes, and lets ".." remove
// one name but never the root. "C:\Games\..\Data\." loses Games to the "..", then the final ".",
// and gives "C:/Data". A trailing slash survives only where it belongs to the root, as in "C:/" or
// "//server/share/".
TEST(NimbraUiFilePickerPath, NormalizeTable)
{
    struct Case {
        const char* path;
        const char* base;
        const char* expected;
    } cases[] = {
        {"C:\\Games\\..\\Data\\.", nullptr, "C:/Data"},
        {"C:/..", nullptr, "C:/"},
        {"C:/../../x", nullptr, "C:/x"},
        {"C:\\", nullptr, "C:/"},
        {"/", nullptr, "/"},
        {"/..", nullptr, "/"},
        {"/a//b/./c/", nullptr, "/a/b/c"},
        {"/a/b/../../..", nullptr, "/"},
        {"//server/share/dir/..", nullptr, "//server/share/"},
        {"\\\\server\\share\\dir\\", nullptr, "//server/share/dir"},
        {"//server/share/../..", nullptr, "//server/share/"},
        {"sub", "/home/user", "/home/user/sub"},
        {"sub/../other", "/home/user/", "/home/user/other"},
        {"..", "C:/Games", "C:/"},
        {"Data", "C:/", "C:/Data"},
        {"", "/home", nullptr},
        {nullptr, "/home", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalize(c.path, c.base), c.expected ? c.expected : "<none>") << (c.path ? c.path : "null");
}

// With a null or empty base, a relative path is resolved against the working directory of the
// process.
TEST(NimbraUiFilePickerPath, RelativeWithoutBaseUsesCurrentDirectory)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // At the root, getcwd already ends in a slash, so it is replaced by an empty string; otherwise
    // the expected text would begin with "//x".
    EXPECT_EQ(normalize("x/./y"), std::string(strcmp(cwd, "/") == 0 ? "" : cwd) + "/x/y");
    EXPECT_EQ(normalize("x", ""), std::string(strcmp(cwd, "/") == 0 ? "" : cwd) + "/x");
}

// A root is its own parent, so climbing stops there instead of returning null or an empty string.
// The parent of "//server/share/dir" keeps its trailing slash because that slash is part of the
// share's root, while "/a/b" gives "/a" without one.
TEST(NimbraUiFilePickerPath, ParentTable)
{
    struct Case {
        const char* path;
        const char* parent;
    } cases[] = {
        {"C:/", "C:/"},
        {"C:/Data", "C:/"},
        {"C:/Data/x", "C:/Data"},
        {"//server/share/dir", "//server/share/"},
        {"//server/share/", "//server/share/"},
        {"//server", "//server"},
        {"/", "/"},
        {"/a", "/"},
        {"/a/b", "/a"},
    };
    for (const Case& c : cases) EXPECT_EQ(parent_of(c.path), c.parent) << c.path;
    EXPECT_EQ(NimbraUiFilePicker_PathParent(nullptr), nullptr);
}

// Values below ten units show one decimal and larger ones show none. 10239 bytes is 9.999 KiB,
// still below ten, so it keeps the decimal and rounds to "10.0 KiB", while exactly 10 MiB prints
// as "10 MiB". TiB is the largest unit, so 5 << 50 bytes prints as 5120 TiB.
TEST(NimbraUiFilePickerPath, SizeTexts)
{
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {10239, "10.0 KiB"},
        {10 * 1024 * 1024, "10 MiB"},
        {3ull << 30, "3.0 GiB"},
        {5ull << 50, "5120 TiB"},
    };
    for (const Case& c : cases) {
        char text[NIMBRA_UI_FILE_PICKER_SIZE_TEXT];
        NimbraUiFilePicker_FormatSize(c.bytes, text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.bytes;
    }
}

// --- the picker over a temporary tree ------------------------------------------------

class FilePickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake keeps its state outside the fixture, so blocking or an armed failure from an
        // earlier test must be cleared before this picker exists.
        VekPickerFakeFs_Reset();
        // The values are copied because setenv below may invalidate the pointers that getenv
        // returns.
        saved_home = getenv("HOME") ? getenv("HOME") : "";
        const char* xdg = getenv("XDG_CONFIG_HOME");
        saved_xdg = xdg ? xdg : "";
        // Kept apart from the text because an unset variable and an empty one look the same in
        // saved_xdg, and TearDown has to restore the right one.
        had_xdg = xdg != nullptr;
        // A home of our own, with Desktop and Documents but no Downloads, and no
        // user-dirs file: the usual defaults under home apply.
        tree.mkdirs("home/Desktop");
        tree.mkdirs("home/Documents");
        tree.mkdirs("home/.config-none");
        // Both variables are changed before the picker is created, so the locations under test
        // never depend on the home of the user running them.
        setenv("HOME", tree.at("home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", tree.at("home/.config-none").c_str(), 1);
        picker = NimbraUiFilePicker_Create();
        ASSERT_NE(picker, nullptr);
        // The table must be in place before the first open, since that is when a worker can begin
        // to list through it.
        NimbraUiFilePicker_SetFs(picker, VekPickerFakeFs_Table());
    }
    void TearDown() override
    {
        // Destroy joins the worker, and a worker held inside a blocked listing would never return.
        // Releasing first keeps a test that stopped halfway at a failed assertion from hanging
        // here.
        VekPickerFakeFs_ReleaseAll();
        // The picker may be null here, because a test that destroys its own clears the member;
        // Destroy accepts null.
        NimbraUiFilePicker_Destroy(picker);
        setenv("HOME", saved_home.c_str(), 1);
        if (had_xdg)
            setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // Done last, when the worker has been joined and nothing uses the fake any more.
        VekPickerFakeFs_Reset();
    }

    // Creates each file empty and then sets its length with truncate, so a 10 MiB file needs no 10
    // MiB write. The assertion inside only leaves this helper: the test is marked as failed, but
    // its body continues after the call.
    void make_files(const std::string& folder, const std::vector<std::pair<std::string, size_t>>& files)
    {
        for (const auto& f : files) {
            std::string path = tree.at(folder + "/" + f.first);
            tree.write(folder + "/" + f.first, "");
            ASSERT_EQ(truncate(path.c_str(), (off_t)f.second), 0);
        }
    }

    // Polls until no request is outstanding (bounded; a hung worker fails the test).
    bool settle()
    {
        // Each round sleeps at least one millisecond, so the limit is about 30 seconds or more.
        // Polling is what takes a finished result over from the worker; waiting without it would
        // leave loading set forever.
        for (int i = 0; i < 30000; ++i) {
            NimbraUiFilePicker_Poll(picker);
            if (!picker->loading) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Opens the picker on a folder and keeps the error text for later checks. The accept check and
    // its user pointer come from the fixture members, so a test must set those before calling
    // this.
    bool open_at(const std::string& folder, int32_t mode = NIMBRA_UI_FILE_PICKER_PICK_FILE,
                 const NimbraUiFileFilter* filters = nullptr, uint64_t filter_count = 0)
    {
        NimbraUiFilePickerOptions options{};
        options.mode = mode;
        // Points into the caller's string, which stays alive for the whole call to Open.
        options.initial_path = folder.c_str();
        options.filters = filters;
        options.filter_count = filter_count;
        options.accept_check = accept_check;
        options.user_data = accept_user;
        char error[512];
        bool ok = NimbraUiFilePicker_Open(picker, &options, error, sizeof(error));
        last_open_error = error;
        return ok;
    }

    // Gives the labels in display order, after hidden entries and filtered files have been left
    // out; listing->entries holds the full set.
    std::vector<std::string> row_labels() const
    {
        std::vector<std::string> labels;
        for (size_t i = 0; i < picker->row_count; ++i) labels.push_back(picker->rows[i].label);
        return labels;
    }

    // Returns NIMBRA_UI_FILE_PICKER_NO_ROW when no row has this label. Tests that index rows with
    // the result directly depend on the entry being shown.
    size_t row_index(const std::string& label) const
    {
        for (size_t i = 0; i < picker->row_count; ++i)
            if (label == picker->rows[i].label) return i;
        return NIMBRA_UI_FILE_PICKER_NO_ROW;
    }

    VekTempDir tree;
    NimbraUiFilePicker* picker = nullptr;
    std::string saved_home, saved_xdg;
    bool had_xdg = false;
    std::string last_open_error;
    // Read only by open_at. Once a picker is open, a test has to change picker->accept_check
    // instead.
    NimbraUiFilePickerAcceptCheck accept_check = nullptr;
    void* accept_user = nullptr;
};

// Each refusal must leave the picker closed and with no worker started, so the options are checked
// before anything is set in motion.
TEST_F(FilePickerTest, RefusesBadOptions)
{
    char error[512];
    NimbraUiFilePickerOptions options{};
    EXPECT_FALSE(NimbraUiFilePicker_Open(picker, nullptr, error, sizeof(error)));
    EXPECT_STREQ(error, "Invalid file picker options.");
    EXPECT_FALSE(NimbraUiFilePicker_Open(nullptr, &options, error, sizeof(error)));
    EXPECT_STREQ(error, "Invalid file picker options.");
    // Values on both sides of the accepted modes, to catch a check that tests only one end of the
    // range.
    for (int32_t mode : {2, -1}) {
        options.mode = mode;
        EXPECT_FALSE(NimbraUiFilePicker_Open(picker, &options, error, sizeof(error)));
        EXPECT_STREQ(error, "Invalid file picker options.");
    }
    // Back to a valid mode, so that the missing filter array is the only thing wrong: a count of 1
    // with a null pointer.
    options.mode = 0;
    options.filter_count = 1;
    EXPECT_FALSE(NimbraUiFilePicker_Open(picker, &options, error, sizeof(error)));
    EXPECT_STREQ(error, "Invalid file picker options.");
    // The filter array is present this time, but its one entry claims two extensions and has a
    // null list, so the check must look inside each filter as well.
    NimbraUiFileFilter broken{"Broken", nullptr, 2};
    options.filters = &broken;
    EXPECT_FALSE(NimbraUiFilePicker_Open(picker, &options, error, sizeof(error)));
    EXPECT_STREQ(error, "Invalid file picker options.");
    EXPECT_FALSE(NimbraUiFilePicker_IsOpen(picker));
    EXPECT_EQ(picker->worker, nullptr);
}

// Opens with nearly everything left at zero to see the default texts, then checks what is known at
// once against what arrives with the first listing.
TEST_F(FilePickerTest, DefaultsLocationsAndFirstListing)
{
    tree.mkdirs("work/sub");
    NimbraUiFilePickerOptions options{};
    // The path detours through "sub" and back, so history and location must show the normalized
    // "work" and not the text that was passed.
    std::string initial = tree.at("work/./sub/..");
    options.initial_path = initial.c_str();
    options.initial_message = "Choose the installation folder.";
    char error[512];
    ASSERT_TRUE(NimbraUiFilePicker_Open(picker, &options, error, sizeof(error))) << error;
    EXPECT_TRUE(NimbraUiFilePicker_IsOpen(picker));
    EXPECT_STREQ(picker->title, "SELECT LOCATION");
    EXPECT_STREQ(picker->prompt, "");
    EXPECT_STREQ(picker->accept_label, "Select");
    EXPECT_STREQ(picker->cancel_label, "Cancel");
    EXPECT_STREQ(picker->error, "Choose the installation folder.");
    // This holds however fast the worker is, because a finished listing only counts once a poll
    // takes it, and none has run yet.
    EXPECT_TRUE(picker->loading);
    EXPECT_EQ(picker->history_count, 1);
    EXPECT_EQ(std::string(picker->history[0]), tree.at("work"));
    EXPECT_EQ(std::string(picker->location_text), tree.at("work"));

    // Home, Desktop and Documents exist; Downloads does not; then the root of home.
    ASSERT_EQ(picker->location_count, 4u);
    EXPECT_STREQ(picker->locations[0].label, "Home");
    EXPECT_EQ(std::string(picker->locations[0].path), tree.at("home"));
    EXPECT_STREQ(picker->locations[1].label, "Desktop");
    EXPECT_EQ(std::string(picker->locations[1].path), tree.at("home/Desktop"));
    EXPECT_STREQ(picker->locations[2].label, "Documents");
    EXPECT_STREQ(picker->locations[3].label, "/");
    EXPECT_STREQ(picker->locations[3].path, "/");

    ASSERT_TRUE(settle());
    ASSERT_NE(picker->listing, nullptr);
    EXPECT_EQ(std::string(picker->listing->path), tree.at("work"));
    EXPECT_EQ(row_labels(), std::vector<std::string>{"sub"});
    EXPECT_EQ(std::string(picker->parent), tree.path());
    // The opening message stays until the user navigates.
    EXPECT_STREQ(picker->error, "Choose the installation folder.");
    // A bare name is resolved against the shown folder, giving "work/sub". The message is cleared
    // by the push itself, before the new listing arrives.
    NimbraUiFilePicker_Push(picker, "sub");
    EXPECT_STREQ(picker->error, "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(std::string(picker->listing->path), tree.at("work/sub"));
}

// Follows one folder through sorting, size texts, row flags, hidden entries and a refresh, with
// the selection held on "big.bin".
TEST_F(FilePickerTest, SortsSizesHiddenAndFolderFlags)
{
    tree.mkdirs("d/beta");
    tree.mkdirs("d/Alpha");
    tree.mkdirs("d/.git");
    make_files("d", {{"small.bin", 1023}, {"mid.bin", 1536}, {"big.bin", 10 * 1024 * 1024}, {"b.txt", 0},
                     {"B.txt", 0}, {".profile", 3}});
    ASSERT_TRUE(open_at(tree.at("d")));
    ASSERT_TRUE(settle());
    // Three folders and six files. The listing keeps all nine, while the rows leave out ".git" and
    // ".profile" and come to seven.
    ASSERT_EQ(picker->listing->count, 9u);
    std::vector<std::string> all;
    for (uint64_t i = 0; i < picker->listing->count; ++i) all.push_back(picker->listing->entries[i].name);
    // Folders first, then by name without case, then with case ("B" < "b").
    EXPECT_EQ(all, (std::vector<std::string>{".git", "Alpha", "beta", ".profile", "B.txt", "b.txt", "big.bin",
                                             "mid.bin", "small.bin"}));
    EXPECT_EQ(row_labels(),
              (std::vector<std::string>{"Alpha", "beta", "B.txt", "b.txt", "big.bin", "mid.bin", "small.bin"}));
    auto detail = [&](const char* label) {
        size_t i = row_index(label);
        return (i == NIMBRA_UI_FILE_PICKER_NO_ROW || !picker->rows[i].detail) ? std::string("<none>")
                                                                               : std::string(picker->rows[i].detail);
    };
    EXPECT_EQ(detail("small.bin"), "1023 B");
    EXPECT_EQ(detail("mid.bin"), "1.5 KiB");
    EXPECT_EQ(detail("big.bin"), "10 MiB");
    EXPECT_EQ(detail("b.txt"), "0 B");
    EXPECT_EQ(detail("Alpha"), "<none>");
    EXPECT_EQ(picker->rows[row_index("Alpha")].flags, (uint32_t)NIMBRA_UI_FILE_PICKER_ROW_FOLDER);
    EXPECT_EQ(picker->rows[row_index("big.bin")].flags, 0u);
    std::string big = tree.at("d/big.bin");
    // The id identifies the entry across rebuilds, which a row number cannot do. Zero is reserved:
    // tests pass it to RebuildRows when there is no entry to select again.
    uint64_t id = picker->rows[row_index("big.bin")].id;
    EXPECT_NE(id, 0u);

    // Showing hidden entries keeps the selection on the same entry.
    picker->selected_row = row_index("big.bin");
    picker->show_hidden = 1;
    NimbraUiFilePicker_RebuildRows(picker, id);
    EXPECT_EQ(picker->row_count, 9u);
    EXPECT_EQ(picker->selected_row, row_index("big.bin"));
    EXPECT_EQ(std::string(NimbraUiFilePicker_Selection(picker)), big);

    // Refresh keeps the selection too.
    NimbraUiFilePicker_Refresh(picker);
    EXPECT_EQ(NimbraUiFilePicker_Selection(picker), nullptr); // nothing while loading
    ASSERT_TRUE(settle());
    EXPECT_EQ(picker->selected_row, row_index("big.bin"));
}

// A listing with entries but no rows differs from an empty folder. Showing hidden entries rebuilds
// the rows from the listing already held, without a new request to the worker.
TEST_F(FilePickerTest, FolderOfHiddenFilesShowsNoRowsUntilShown)
{
    make_files("only-hidden", {{".a", 1}, {".b", 2}});
    ASSERT_TRUE(open_at(tree.at("only-hidden")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(picker->listing->count, 2u);
    EXPECT_EQ(picker->row_count, 0u);
    picker->show_hidden = 1;
    NimbraUiFilePicker_RebuildRows(picker, 0);
    EXPECT_EQ(row_labels(), (std::vector<std::string>{".a", ".b"}));
}

// Only the last extension counts, and the dot is required: "x.sf2.bak" and a file named just "sf2"
// both fail the "sf2" filter. Folders pass every filter, since otherwise the user could not
// navigate through them.
TEST_F(FilePickerTest, FiltersMatchExtensionsWithoutCase)
{
    make_files("snd", {{"A.SF2", 1}, {"b.sf2", 1}, {"sf2", 1}, {"c.sf3", 1}, {"d.mid", 1}, {"x.sf2.bak", 1}});
    tree.mkdirs("snd/folder.sf2x");
    // The leading "*." or "." is stripped when the options are copied, and a bare "mid" is taken
    // as it stands. The case is kept, as in "SF3", so the comparison has to ignore it for "c.sf3"
    // to match.
    const char* sf[] = {"*.sf2", ".SF3"};
    const char* midi[] = {"mid"};
    NimbraUiFileFilter filters[] = {{"SoundFonts", sf, 2}, {nullptr, midi, 1}};
    ASSERT_TRUE(open_at(tree.at("snd"), NIMBRA_UI_FILE_PICKER_PICK_FILE, filters, 2));
    EXPECT_STREQ(picker->filter_labels[0], "SoundFonts");
    EXPECT_STREQ(picker->filter_labels[1], "Files");
    EXPECT_STREQ(picker->filters[0].extensions[0], "sf2");
    EXPECT_STREQ(picker->filters[0].extensions[1], "SF3");
    ASSERT_TRUE(settle());
    EXPECT_EQ(row_labels(), (std::vector<std::string>{"folder.sf2x", "A.SF2", "b.sf2", "c.sf3"}));
    // Setting the field alone changes nothing on screen; the rows follow it at the next rebuild.
    picker->selected_filter = 1;
    NimbraUiFilePicker_RebuildRows(picker, 0);
    EXPECT_EQ(row_labels(), (std::vector<std::string>{"folder.sf2x", "d.mid"}));
}

TEST_F(FilePickerTest, FolderModeDisablesFilesAndAcceptsShownFolder)
{
    tree.mkdirs("games/Install");
    make_files("games", {{"readme.txt", 10}});
    ASSERT_TRUE(open_at(tree.at("games"), NIMBRA_UI_FILE_PICKER_PICK_FOLDER));
    ASSERT_TRUE(settle());
    // Files stay visible in folder mode so the user can recognize the place, but they are marked
    // as not selectable.
    EXPECT_EQ(picker->rows[row_index("readme.txt")].flags, (uint32_t)NIMBRA_UI_FILE_PICKER_ROW_DISABLED);
    // No row selected: the shown folder.
    ASSERT_NE(NimbraUiFilePicker_Selection(picker), nullptr);
    EXPECT_EQ(std::string(NimbraUiFilePicker_Selection(picker)), tree.at("games"));
    picker->selected_row = row_index("Install");
    EXPECT_EQ(std::string(NimbraUiFilePicker_Selection(picker)), tree.at("games/Install"));
    picker->selected_row = NIMBRA_UI_FILE_PICKER_NO_ROW;

    char out[NIMBRA_UI_FILE_PICKER_PATH_MAX];
    EXPECT_EQ(NimbraUiFilePicker_Accept(picker, NimbraUiFilePicker_Selection(picker), out, sizeof(out)), 1);
    EXPECT_EQ(std::string(out), tree.at("games"));
    EXPECT_FALSE(NimbraUiFilePicker_IsOpen(picker));
    // For an accepted folder, its parent is remembered and not the folder itself. Accepting
    // "games" therefore makes the next open start where "games" is one of the rows.
    EXPECT_EQ(std::string(picker->last_accepted_folder), tree.path());

    // Reopening without an initial path starts in the last accepted folder.
    NimbraUiFilePickerOptions options{};
    options.mode = NIMBRA_UI_FILE_PICKER_PICK_FOLDER;
    char error[512];
    ASSERT_TRUE(NimbraUiFilePicker_Open(picker, &options, error, sizeof(error)));
    EXPECT_EQ(std::string(picker->history[0]), tree.path());
    ASSERT_TRUE(settle());
}

// In file mode neither an empty selection nor a selected folder gives a path; folder mode falls
// back to the shown folder instead.
TEST_F(FilePickerTest, FileModeSelectsFilesOnly)
{
    tree.mkdirs("m/sub");
    make_files("m", {{"song.mid", 5}});
    ASSERT_TRUE(open_at(tree.at("m")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(NimbraUiFilePicker_Selection(picker), nullptr);
    picker->selected_row = row_index("sub");
    EXPECT_EQ(NimbraUiFilePicker_Selection(picker), nullptr);
    picker->selected_row = row_index("song.mid");
    EXPECT_EQ(std::string(NimbraUiFilePicker_Selection(picker)), tree.at("m/song.mid"));
}

// A typed location names a file: one the list would let the user pick is taken as
// activating its row takes it (a disc image where a folder is asked for), relative to
// the shown folder too; any other is gone to as a folder is, and refused there.
TEST_F(FilePickerTest, GoTakesATypedFileTheListWouldOfferAndGoesAnywhereElse)
{
    tree.mkdirs("g/sub");
    make_files("g", {{"disc.CUE", 30}, {"disc.bin", 40}, {"notes.txt", 5}});
    const char* images[] = {"iso", "cue"};
    const NimbraUiFileFilter image_filter = {"Folders and disc images", images, 2};
    const char* texts[] = {"txt"};
    const NimbraUiFileFilter text_filter = {"Texts", texts, 1};
    const int32_t folder = NIMBRA_UI_FILE_PICKER_PICK_FOLDER, file = NIMBRA_UI_FILE_PICKER_PICK_FILE;
    // A null "taken" means that the text must be treated as a folder to visit. "gone.iso" matches
    // the filter but does not exist, so matching the extension alone is not enough to accept it,
    // and "disc.CUE" matches "cue" without regard to case.
    const struct {
        const char* what;
        int32_t mode;
        const NimbraUiFileFilter* filter;
        const char* typed;  // relative to "g", or "ABS:" + a path under the tree
        const char* taken;  // the accepted path under the tree, or null: pushed
    } cases[] = {
        {"an image in a folder picker, its whole path", folder, &image_filter, "ABS:g/disc.CUE", "g/disc.CUE"},
        {"an image in a folder picker, relative", folder, &image_filter, "./sub/../disc.CUE", "g/disc.CUE"},
        {"a file no filter names, folder picker", folder, &image_filter, "disc.bin", nullptr},
        {"any file, folder picker without filters", folder, nullptr, "notes.txt", nullptr},
        {"any file, file picker without filters", file, nullptr, "notes.txt", "g/notes.txt"},
        {"a named file, file picker", file, &text_filter, "notes.txt", "g/notes.txt"},
        {"a file the filter does not name, file picker", file, &text_filter, "disc.CUE", nullptr},
        {"a folder", folder, &image_filter, "sub", nullptr},
        {"a missing image", folder, &image_filter, "gone.iso", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened afresh for each case, because a taken file closes the picker. After a pushed case
        // it is still open, so this also opens over a live one.
        ASSERT_TRUE(open_at(tree.at("g"), c.mode, c.filter, c.filter ? 1 : 0));
        ASSERT_TRUE(settle());
        // The four characters of "ABS:" are cut off and the rest becomes a full path under the
        // tree; anything else is typed exactly as written.
        const std::string typed = strncmp(c.typed, "ABS:", 4) == 0 ? tree.at(c.typed + 4) : std::string(c.typed);
        // Starts empty so that the check below can tell that a text which is only visited leaves
        // the output alone.
        char out[NIMBRA_UI_FILE_PICKER_PATH_MAX] = "";
        const int32_t result = NimbraUiFilePicker_Go(picker, typed.c_str(), out, sizeof(out));
        if (c.taken) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(std::string(out), tree.at(c.taken));
            EXPECT_FALSE(NimbraUiFilePicker_IsOpen(picker));
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_STREQ(out, "");
        EXPECT_TRUE(NimbraUiFilePicker_IsOpen(picker));
        // Go returns 0 as soon as the request is made. Whether the path is a folder is known only
        // after the worker has tried to list it.
        ASSERT_TRUE(settle());
        if (std::string(c.typed) == "sub") {
            EXPECT_EQ(std::string(picker->listing->path), tree.at("g/sub")) << "a folder is listed";
            EXPECT_STREQ(picker->error, "");
        } else {
            EXPECT_NE(picker->error[0], '\0') << "the file is refused as a folder";
            EXPECT_EQ(std::string(picker->listing->path), tree.at("g"));
        }
    }
    // An image the caller refuses stays in the location with the reason.
    std::string seen;
    // The lambda captures nothing, which lets it convert to a plain function pointer, so the
    // string to fill has to travel through the user pointer.
    accept_check = [](const char* path, void* user, char* error, size_t size) {
        *(std::string*)user = path;
        Nimbra_CopyString(error, size, "That image holds no game.");
        return false;
    };
    accept_user = &seen;
    ASSERT_TRUE(open_at(tree.at("g"), NIMBRA_UI_FILE_PICKER_PICK_FOLDER, &image_filter, 1));
    ASSERT_TRUE(settle());
    char out[NIMBRA_UI_FILE_PICKER_PATH_MAX] = "";
    // Go runs the same accept check as Accept. The 0 here means that the caller refused the file,
    // not that the picker went somewhere.
    EXPECT_EQ(NimbraUiFilePicker_Go(picker, "disc.CUE", out, sizeof(out)), 0);
    EXPECT_EQ(seen, tree.at("g/disc.CUE"));
    EXPECT_STREQ(picker->error, "That image holds no game.");
    EXPECT_TRUE(NimbraUiFilePicker_IsOpen(picker));
}

// Records the path it was given and refuses it with a reason. The user pointer must be a
// std::string that is still alive when the picker calls this.
bool reject_with_message(const char* path, void* user, char* error, size_t size)
{
    *(std::string*)user = path;
    Nimbra_CopyString(error, size, "That folder holds no game.");
    return false;
}

// Refuses without touching the error buffer, so the picker has to supply a text of its own.
bool reject_silently(const char*, void*, char*, size_t) { return false; }

// Covers three ways an accept can fail: refused with a reason, refused without one, and a path too
// long for the caller's buffer. In each case the picker stays open, so the user can choose again.
TEST_F(FilePickerTest, AcceptRefusals)
{
    tree.mkdirs("acc");
    std::string seen;
    accept_check = reject_with_message;
    accept_user = &seen;
    ASSERT_TRUE(open_at(tree.at("acc"), NIMBRA_UI_FILE_PICKER_PICK_FOLDER));
    ASSERT_TRUE(settle());
    char out[NIMBRA_UI_FILE_PICKER_PATH_MAX];
    std::string chosen = tree.at("acc");
    EXPECT_EQ(NimbraUiFilePicker_Accept(picker, chosen.c_str(), out, sizeof(out)), 0);
    EXPECT_STREQ(picker->error, "That folder holds no game.");
    EXPECT_EQ(seen, chosen);
    EXPECT_TRUE(NimbraUiFilePicker_IsOpen(picker));

    // Set on the picker itself, because the fixture member is only handed over when opening.
    picker->accept_check = reject_silently;
    EXPECT_EQ(NimbraUiFilePicker_Accept(picker, chosen.c_str(), out, sizeof(out)), 0);
    EXPECT_STREQ(picker->error, "The selected location was rejected.");

    picker->accept_check = nullptr;
    // Eight bytes cannot hold the full path of "acc". The picker must refuse it, since a shortened
    // path would name a different place.
    char small[8];
    EXPECT_EQ(NimbraUiFilePicker_Accept(picker, chosen.c_str(), small, sizeof(small)), 0);
    EXPECT_STREQ(picker->error, "The selected path is too long for this application.");
    EXPECT_TRUE(NimbraUiFilePicker_IsOpen(picker));
    // No refusal may change where the next open starts; only a successful accept does.
    EXPECT_STREQ(picker->last_accepted_folder, "");
}

// A cancel closes the picker at once, but the caller learns of it from the next draw, which
// returns 2 a single time. Before and after that a closed picker draws as 0, and bad arguments
// give 3.
TEST_F(FilePickerTest, CancelIsReportedOnceByTheNextDraw)
{
    tree.mkdirs("c");
    NimbraUi* ui = (NimbraUi*)&tree; // never read: the cancelled and closed draws return first
    char path[64];
    char error[128];
    EXPECT_EQ(NimbraUiFilePicker_Draw(picker, ui, path, sizeof(path), error, sizeof(error)), 0);
    NimbraUiFilePicker_Cancel(picker); // closed: nothing to report
    EXPECT_EQ(NimbraUiFilePicker_Draw(picker, ui, path, sizeof(path), error, sizeof(error)), 0);
    ASSERT_TRUE(open_at(tree.at("c")));
    NimbraUiFilePicker_Cancel(picker);
    EXPECT_FALSE(NimbraUiFilePicker_IsOpen(picker));
    EXPECT_EQ(NimbraUiFilePicker_Draw(picker, ui, path, sizeof(path), error, sizeof(error)), 2);
    EXPECT_EQ(NimbraUiFilePicker_Draw(picker, ui, path, sizeof(path), error, sizeof(error)), 0);

    EXPECT_EQ(NimbraUiFilePicker_Draw(picker, nullptr, path, sizeof(path), error, sizeof(error)), 3);
    EXPECT_STREQ(error, "Invalid file picker draw arguments.");
    // Cleared so that the next comparison proves the message was written again and is not left
    // over from the call before.
    error[0] = 0;
    EXPECT_EQ(NimbraUiFilePicker_Draw(nullptr, ui, path, sizeof(path), error, sizeof(error)), 3);
    EXPECT_STREQ(error, "Invalid file picker draw arguments.");
    EXPECT_EQ(NimbraUiFilePicker_Draw(picker, ui, nullptr, 10, error, sizeof(error)), 3);
    // With no error buffer at all, the bad arguments must still be reported through the return
    // value.
    EXPECT_EQ(NimbraUiFilePicker_Draw(picker, ui, path, 0, nullptr, 0), 3);
}

// History is updated on the calling thread by each push, so these steps need no listing to finish
// between them. Entry i holds folder i + 1 once the first one has been dropped.
TEST_F(FilePickerTest, HistoryKeepsThirtyTwoAndDropsForwardEntries)
{
    for (int i = 0; i < 40; ++i) tree.mkdirs("h/" + std::to_string(i));
    ASSERT_TRUE(open_at(tree.at("h/0")));
    EXPECT_FALSE(NimbraUiFilePicker_BackEnabled(picker));
    for (int i = 1; i <= 32; ++i) NimbraUiFilePicker_Push(picker, tree.at("h/" + std::to_string(i)).c_str());
    // 33 folders were visited: the first is gone.
    EXPECT_EQ(picker->history_count, 32);
    // The index moved down with the entries when the oldest was removed, so it still points at the
    // newest folder, h/32.
    EXPECT_EQ(picker->history_index, 31);
    EXPECT_EQ(std::string(picker->history[0]), tree.at("h/1"));
    EXPECT_EQ(std::string(picker->history[31]), tree.at("h/32"));
    EXPECT_TRUE(NimbraUiFilePicker_BackEnabled(picker));
    EXPECT_FALSE(NimbraUiFilePicker_ForwardEnabled(picker));

    // Two steps take the index from 31 to 29, and entry 29 is h/30.
    NimbraUiFilePicker_Back(picker);
    NimbraUiFilePicker_Back(picker);
    EXPECT_EQ(picker->history_index, 29);
    EXPECT_EQ(std::string(picker->location_text), tree.at("h/30"));
    EXPECT_TRUE(NimbraUiFilePicker_ForwardEnabled(picker));
    NimbraUiFilePicker_Forward(picker);
    EXPECT_EQ(picker->history_index, 30);
    EXPECT_EQ(picker->history_count, 32);

    // Opening a folder from the middle drops the entries after it.
    NimbraUiFilePicker_Push(picker, tree.at("h/39").c_str());
    // The push came from index 30, which holds h/31. It dropped h/32 behind it and put h/39 in
    // slot 31, so the count is 32 again although one entry was replaced.
    EXPECT_EQ(picker->history_count, 32);
    EXPECT_EQ(picker->history_index, 31);
    EXPECT_EQ(std::string(picker->history[31]), tree.at("h/39"));
    EXPECT_EQ(std::string(picker->history[30]), tree.at("h/31"));
    EXPECT_FALSE(NimbraUiFilePicker_ForwardEnabled(picker));
    ASSERT_TRUE(settle());
    EXPECT_EQ(std::string(picker->listing->path), tree.at("h/39"));

    // Back to the start and forward again are both bounded.
    for (int i = 0; i < 40; ++i) NimbraUiFilePicker_Back(picker);
    EXPECT_EQ(picker->history_index, 0);
    for (int i = 0; i < 40; ++i) NimbraUiFilePicker_Forward(picker);
    EXPECT_EQ(picker->history_index, 31);
    ASSERT_TRUE(settle());
}

// Up and Home are ordinary navigation and add to the history: "u/v", "u" and "home" make three
// entries.
TEST_F(FilePickerTest, UpHomeAndRootParent)
{
    tree.mkdirs("u/v");
    ASSERT_TRUE(open_at(tree.at("u/v")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(std::string(picker->parent), tree.at("u"));
    NimbraUiFilePicker_Up(picker);
    ASSERT_TRUE(settle());
    EXPECT_EQ(std::string(picker->listing->path), tree.at("u"));
    NimbraUiFilePicker_Home(picker);
    ASSERT_TRUE(settle());
    EXPECT_EQ(std::string(picker->listing->path), tree.at("home"));
    EXPECT_EQ(picker->history_count, 3);
    NimbraUiFilePicker_Push(picker, "/");
    ASSERT_TRUE(settle());
    EXPECT_STREQ(picker->listing->path, "/");
    EXPECT_STREQ(picker->parent, ""); // Up is unavailable at a root
    // With no parent to go to, Up does nothing at all: no fourth step is repeated in the history
    // and no request is started.
    NimbraUiFilePicker_Up(picker);
    EXPECT_EQ(picker->history_count, 4);
    EXPECT_FALSE(picker->loading);
}

// The location text moves to the new folder while the request runs. When that fails, it returns to
// the folder still on screen, so the text and the rows never disagree for long, and the error
// names the path and the system's reason.
TEST_F(FilePickerTest, UnreadableFolderKeepsTheShownListing)
{
    tree.mkdirs("ok/inner");
    ASSERT_TRUE(open_at(tree.at("ok")));
    ASSERT_TRUE(settle());
    NimbraUiFilePicker_Push(picker, "missing");
    EXPECT_EQ(std::string(picker->location_text), tree.at("ok/missing"));
    ASSERT_TRUE(settle());
    EXPECT_NE(std::string(picker->error).find("missing"), std::string::npos) << picker->error;
    EXPECT_NE(std::string(picker->error).find("No such file"), std::string::npos) << picker->error;
    EXPECT_EQ(std::string(picker->listing->path), tree.at("ok"));
    EXPECT_EQ(std::string(picker->location_text), tree.at("ok"));
    EXPECT_EQ(row_labels(), std::vector<std::string>{"inner"});
}

TEST_F(FilePickerTest, ListingFailureTextsFromThePlatform)
{
    tree.mkdirs("lf/kept");
    ASSERT_TRUE(open_at(tree.at("lf")));
    ASSERT_TRUE(settle());
    // Arms one listing only. It must be set before the refresh, because the worker may start as
    // soon as the request is made.
    VekPickerFakeFs_FailNextListing("the drive went away");
    NimbraUiFilePicker_Refresh(picker);
    ASSERT_TRUE(settle());
    EXPECT_STREQ(picker->error, "the drive went away");
    // A failure without any reason still says what happened.
    VekPickerFakeFs_FailNextListing("");
    NimbraUiFilePicker_Refresh(picker);
    // The earlier message disappears when the refresh is requested, not when its result comes in,
    // so an old error is never read as the outcome of the new attempt.
    EXPECT_STREQ(picker->error, "");
    ASSERT_TRUE(settle());
    EXPECT_STREQ(picker->error, "the folder could not be read");
    EXPECT_EQ(row_labels(), std::vector<std::string>{"kept"});
}

// A path has to fit NIMBRA_UI_FILE_PICKER_PATH_MAX together with its terminator. When opening, one
// that does not fit keeps the picker closed; when already open, it changes neither the history nor
// the loading state.
TEST_F(FilePickerTest, OverlongLocationsAreRefused)
{
    tree.mkdirs("long");
    std::string overlong = "/" + std::string(NIMBRA_UI_FILE_PICKER_PATH_MAX, 'a');
    ASSERT_FALSE(open_at(overlong));
    EXPECT_EQ(last_open_error, "Could not open this folder. Choose another location.");
    EXPECT_FALSE(NimbraUiFilePicker_IsOpen(picker));
    ASSERT_TRUE(open_at(tree.at("long")));
    ASSERT_TRUE(settle());
    NimbraUiFilePicker_Push(picker, overlong.c_str());
    EXPECT_STREQ(picker->error, "The location path is too long for the picker.");
    EXPECT_EQ(picker->history_count, 1);
    EXPECT_FALSE(picker->loading);
    // A path of exactly 4095 characters is still taken.
    std::string longest = "/" + std::string(NIMBRA_UI_FILE_PICKER_PATH_MAX - 2, 'b');
    NimbraUiFilePicker_Push(picker, longest.c_str());
    EXPECT_EQ(picker->history_count, 2);
    ASSERT_TRUE(settle());
    // The length was accepted, so the path enters the history and is really tried; the error comes
    // from the listing, as no such folder exists.
    EXPECT_NE(std::string(picker->error), "");
}

// --- the worker and its generations ---------------------------------------------------

TEST_F(FilePickerTest, QuickNavigationShowsOnlyTheNewestFolder)
{
    tree.mkdirs("a");
    tree.mkdirs("b");
    tree.mkdirs("c/only-in-c");
    // Blocking is switched on before the open, so that even the first listing is held and the
    // order of events below is fixed.
    VekPickerFakeFs_SetBlocking(true);
    ASSERT_TRUE(open_at(tree.at("a")));
    ASSERT_TRUE(VekPickerFakeFs_WaitStarted(1)); // the worker is inside the listing of a
    NimbraUiFilePicker_Push(picker, tree.at("b").c_str());
    NimbraUiFilePicker_Push(picker, tree.at("c").c_str()); // replaces b before it was taken
    VekPickerFakeFs_ReleaseOne();                          // a finishes, overtaken
    // A second listing can start only after the worker has finished with "a". The poll that
    // follows therefore shows that the outdated result is not taken, and not merely that it is
    // late.
    ASSERT_TRUE(VekPickerFakeFs_WaitStarted(2));
    NimbraUiFilePicker_Poll(picker);
    EXPECT_EQ(picker->listing, nullptr);
    EXPECT_TRUE(picker->loading);
    VekPickerFakeFs_ReleaseOne();
    ASSERT_TRUE(settle());
    EXPECT_EQ(std::string(picker->listing->path), tree.at("c"));
    EXPECT_EQ(row_labels(), std::vector<std::string>{"only-in-c"});
    // "b" was replaced while it waited, so the worker never spends time on it.
    EXPECT_EQ(VekPickerFakeFs_Listed(), (std::vector<std::string>{tree.at("a"), tree.at("c")}));
}

// Here the outdated listing is already complete and waiting when the newer request is made, so the
// picker must discard it at that point or at the next poll.
TEST_F(FilePickerTest, ResultPublishedBeforeANewerRequestIsDropped)
{
    tree.mkdirs("first/f");
    tree.mkdirs("second/s");
    ASSERT_TRUE(open_at(tree.at("first")));
    // Wait until the worker has published "first" without the UI taking it.
    bool published = false;
    // Looks at the shared field under the mutex instead of polling, because a poll would take the
    // result and end the situation being tested.
    for (int i = 0; i < 30000 && !published; ++i) {
        Nimbra_MutexLock(picker->mutex);
        published = picker->completed != nullptr;
        Nimbra_MutexUnlock(picker->mutex);
        if (!published) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(published);
    // Holds back "second", so the poll below cannot find its listing, and anything shown at that
    // moment could only be "first".
    VekPickerFakeFs_SetBlocking(true);
    NimbraUiFilePicker_Push(picker, tree.at("second").c_str());
    NimbraUiFilePicker_Poll(picker);
    EXPECT_EQ(picker->listing, nullptr); // "first" is never shown over the newer request
    EXPECT_TRUE(picker->loading);
    EXPECT_EQ(std::string(picker->location_text), tree.at("second"));
    VekPickerFakeFs_ReleaseAll();
    ASSERT_TRUE(settle());
    EXPECT_EQ(std::string(picker->listing->path), tree.at("second"));
}

// A listing begun before a cancel belongs to the earlier opening. When it finishes after the
// picker has been opened elsewhere, its entries must not appear there.
TEST_F(FilePickerTest, ReopeningDropsTheOutstandingListing)
{
    tree.mkdirs("old/o");
    tree.mkdirs("new/n");
    VekPickerFakeFs_SetBlocking(true);
    ASSERT_TRUE(open_at(tree.at("old")));
    ASSERT_TRUE(VekPickerFakeFs_WaitStarted(1));
    NimbraUiFilePicker_Cancel(picker);
    ASSERT_TRUE(open_at(tree.at("new")));
    VekPickerFakeFs_ReleaseAll();
    ASSERT_TRUE(settle());
    EXPECT_EQ(std::string(picker->listing->path), tree.at("new"));
    EXPECT_EQ(row_labels(), std::vector<std::string>{"n"});
}

// Destroy has to wait for a worker that is still inside a listing, and must not let it begin the
// request that is queued behind it.
TEST_F(FilePickerTest, DestroyJoinsABlockedWorker)
{
    tree.mkdirs("slow");
    VekPickerFakeFs_SetBlocking(true);
    ASSERT_TRUE(open_at(tree.at("slow")));
    ASSERT_TRUE(VekPickerFakeFs_WaitStarted(1));
    NimbraUiFilePicker_Push(picker, tree.at("slow").c_str()); // a request still pending
    NimbraUiFilePicker* doomed = picker;
    // Cleared so that TearDown does not destroy the same picker a second time.
    picker = nullptr;
    // Runs on a thread of its own because Destroy blocks until the listing is released, and this
    // thread is the one that releases it.
    std::thread destroyer([doomed] { NimbraUiFilePicker_Destroy(doomed); });
    // The record lives until the worker is joined, which needs the release below.
    bool stopping = false;
    // The listing is released only once the stop flag is seen. Released earlier, the worker could
    // find the pending request before the stop and list "slow" twice, and the count at the end
    // would depend on timing.
    for (int i = 0; i < 30000 && !stopping; ++i) {
        Nimbra_MutexLock(doomed->mutex);
        stopping = doomed->stop != 0;
        Nimbra_MutexUnlock(doomed->mutex);
        if (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(stopping);
    VekPickerFakeFs_ReleaseAll();
    destroyer.join();
    EXPECT_EQ(VekPickerFakeFs_Listed().size(), 1u); // stop wins over the pending request
}

// The first picker is destroyed while its worker waits with nothing to do. The second is never
// opened and is left to TearDown, which covers a picker that has no worker.
TEST_F(FilePickerTest, DestroyIdleAndNeverOpened)
{
    tree.mkdirs("idle");
    ASSERT_TRUE(open_at(tree.at("idle")));
    ASSERT_TRUE(settle());
    NimbraUiFilePicker_Destroy(picker);
    picker = NimbraUiFilePicker_Create();
    ASSERT_NE(picker, nullptr);
    NimbraUiFilePicker_Destroy(nullptr);
}

// --- memory failures ---------------------------------------------------------------

TEST_F(FilePickerTest, WorkerWithoutMemoryForAResult)
{
    tree.mkdirs("w/x");
    ASSERT_TRUE(open_at(tree.at("w")));
    ASSERT_TRUE(settle());
    // Zero allocations may succeed, so the worker cannot even build the result that would carry an
    // error text. The request must still end with a message; otherwise loading would never clear.
    VekPickerFakeFs_FailWorkerAllocationsAfter(0);
    NimbraUiFilePicker_Push(picker, "x");
    ASSERT_TRUE(settle());
    EXPECT_STREQ(picker->error, "Not enough memory to read this folder.");
    EXPECT_EQ(std::string(picker->location_text), tree.at("w"));
    EXPECT_EQ(std::string(picker->listing->path), tree.at("w"));
}

// Running out of memory partway through the entries must discard the whole new listing. The two
// rows shown before, "y" and "f1", stay in place instead of a partial list.
TEST_F(FilePickerTest, WorkerWithoutMemoryForEntries)
{
    tree.mkdirs("e/y");
    make_files("e", {{"f1", 1}});
    ASSERT_TRUE(open_at(tree.at("e")));
    ASSERT_TRUE(settle());
    // The result and its path, then the first entry's path fails.
    VekPickerFakeFs_FailWorkerAllocationsAfter(2);
    NimbraUiFilePicker_Refresh(picker);
    ASSERT_TRUE(settle());
    EXPECT_STREQ(picker->error, "not enough memory to read this folder");
    EXPECT_EQ(picker->row_count, 2u);
}

// When the rows cannot be built, the list becomes empty and the selection is cleared with it, so
// selected_row never points past the end of the rows.
TEST_F(FilePickerTest, RowsWithoutMemory)
{
    tree.mkdirs("r/z");
    ASSERT_TRUE(open_at(tree.at("r")));
    ASSERT_TRUE(settle());
    VekPickerFakeFs_FailUiAllocation(0);
    NimbraUiFilePicker_RebuildRows(picker, 0);
    EXPECT_STREQ(picker->error, "Not enough memory to display this folder.");
    EXPECT_EQ(picker->row_count, 0u);
    EXPECT_EQ(picker->selected_row, NIMBRA_UI_FILE_PICKER_NO_ROW);
}

// A request that cannot be prepared for lack of memory gets the same text as an invalid location.
// Nothing was handed to the worker, so loading has to stay off or the picker would wait for an
// answer that never comes.
TEST_F(FilePickerTest, RequestWithoutMemoryReportsAnInvalidLocation)
{
    tree.mkdirs("q");
    ASSERT_TRUE(open_at(tree.at("q")));
    ASSERT_TRUE(settle());
    VekPickerFakeFs_FailUiAllocation(0);
    NimbraUiFilePicker_Refresh(picker);
    EXPECT_STREQ(picker->error, "The location is invalid.");
    EXPECT_FALSE(picker->loading);
}

// Fails the first allocation of an open, then the second and so on, until an open succeeds. The
// same picker is used throughout, so each failed attempt must also leave it fit to be opened
// again.
TEST_F(FilePickerTest, EveryAllocationFailureWhileOpeningIsReported)
{
    tree.mkdirs("o");
    const char* ext[] = {"*.sf2", "mid"};
    NimbraUiFileFilter filters[] = {{"Sound", ext, 2}, {"", ext, 1}};
    int failures = 0;
    for (int index = 0; index < 200; ++index) {
        VekPickerFakeFs_FailUiAllocation(index);
        bool ok = open_at(tree.at("o"), NIMBRA_UI_FILE_PICKER_PICK_FILE, filters, 2);
        // Disarms the failure before anything else runs, so one that was not reached cannot strike
        // later in settle or TearDown.
        VekPickerFakeFs_FailUiAllocation(-1);
        if (ok) break;
        ++failures;
        EXPECT_FALSE(NimbraUiFilePicker_IsOpen(picker));
        EXPECT_TRUE(last_open_error == "Not enough memory to open the file picker." ||
                    last_open_error == "Could not open this folder. Choose another location." ||
                    last_open_error == "The location is invalid.")
            << index << ": " << last_open_error;
    }
    // Guards against a sweep that tests nothing: if the failures were not reaching the picker, the
    // first open would succeed and the count would stay at 0.
    EXPECT_GT(failures, 10);
    // Shows that the loop ended with a successful open and not by running through all 200 indexes.
    EXPECT_TRUE(NimbraUiFilePicker_IsOpen(picker));
    ASSERT_TRUE(settle());
}

} // namespace
