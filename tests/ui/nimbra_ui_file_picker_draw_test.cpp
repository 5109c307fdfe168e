// The file picker drawn with the UI toolkit: keyboard-only navigation through a
// temporary tree, dismissal, the modal's size, and the picture on the GPU (Mesa's
// CPU Vulkan driver) read back and written as PNG.
#include "ui/nimbra_ui_file_picker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/support/gpu_env.h"
#include "scene/font_atlas.h"
#include "scene/scene3d.h"
#include "support/temp_dir.h"
#include "ui/nimbra_ui_containers.h"
#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_internal.h"
#include "ui/support/picker_fake_fs.h"
#include "ui/support/ttf_font.h"
#include "ui/support/ui_harness.h"

namespace {

// SDL scancodes.
const int32_t kUp = 82, kDown = 81, kReturn = 40, kEscape = 41;

class PickerDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekPickerFakeFs_Reset();
        saved_home = getenv("HOME") ? getenv("HOME") : "";
        tree.mkdirs("home");
        setenv("HOME", tree.at("home").c_str(), 1);
        tree.mkdirs("games/alpha");
        tree.mkdirs("games/beta/inner");
        tree.write("games/notes.txt", "hello");
        picker = NimbraUiFilePicker_Create();
        ASSERT_NE(picker, nullptr);
    }
    void TearDown() override
    {
        NimbraUiFilePicker_Destroy(picker);
        setenv("HOME", saved_home.c_str(), 1);
    }

    void open_folder_picker(const std::string& folder)
    {
        NimbraUiFilePickerOptions options{};
        options.mode = NIMBRA_UI_FILE_PICKER_PICK_FOLDER;
        options.title = "SELECT GAME FOLDER";
        options.prompt = "Choose the folder the game was installed into.";
        options.accept_label = "Use This Folder";
        options.initial_path = folder.c_str();
        char error[512];
        ASSERT_TRUE(NimbraUiFilePicker_Open(picker, &options, error, sizeof(error))) << error;
    }

    // One UI frame drawing the picker; returns the draw's result.
    int32_t frame(VekUiHarness& h)
    {
        int32_t result = -1;
        last = h.frame([&](NimbraUi* ui) {
            result = NimbraUiFilePicker_Draw(picker, ui, path, sizeof(path), error, sizeof(error));
        });
        return result;
    }

    // Frames until the worker's listing is shown (bounded; a hung worker fails).
    bool frames_until_listed(VekUiHarness& h)
    {
        for (int i = 0; i < 30000; ++i) {
            if (frame(h) != 0) return false;
            if (!picker->loading) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    int32_t key_frame(VekUiHarness& h, int32_t scancode)
    {
        h.press(scancode);
        int32_t result = frame(h);
        h.hold(scancode, false);
        return result;
    }

    // Every glyph of the test font drawn in the last frame, in order; spaces have no
    // image, so words run together ("Selected:None").
    std::string drawn_text(VekUiHarness& h) const
    {
        std::string text;
        const NimbraDrawList* list = VekUiTest_DrawList(h.ui);
        for (int32_t i = 0; i < list->record_count; ++i) {
            const NimbraDrawListRecord& r = list->records[i];
            if (r.kind != NIMBRA_DRAW_SPRITE || r.texture != VekUiTest_FakeTexture()) continue;
            text.push_back((char)(32 + (int)(r.payload.sprite.uv[0] * 1024.0f / 10.0f + 0.5f)));
        }
        return text;
    }

    uint32_t id_of(const char* label) const
    {
        uint32_t hash = 2166136261u;
        for (const char* p = label; *p; ++p) hash = (hash ^ (uint8_t)*p) * 16777619u;
        return hash ? hash : 1;
    }

    // The widget record the last frame left for `label`, or null.
    const NimbraUiWidgetRecord* record_of(const VekUiHarness& h, const char* label) const
    {
        for (int32_t i = 0; i < h.ui->record_count; ++i)
            if (h.ui->records[i].id == id_of(label)) return &h.ui->records[i];
        return nullptr;
    }

    // The keyboard walk shared by the headless and the GPU test: into "beta", onto
    // its "inner" folder, then to the accept button. `shot` is called at points
    // worth a picture.
    void keyboard_walk(VekUiHarness& h, const std::function<void(const char*)>& shot)
    {
        open_folder_picker(tree.at("games"));
        // The listing is in before the first frame, so Up is enabled from the start.
        bool listed = false;
        for (int i = 0; i < 30000 && !listed; ++i) {
            NimbraUiFilePicker_Poll(picker);
            listed = !picker->loading;
            if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(listed);
        for (int i = 0; i < 10; ++i) ASSERT_EQ(frame(h), 0); // the modal fades in
        EXPECT_EQ(h.ui->focused, id_of("Up##picker")); // the first enabled widget
        shot("picker_opened");

        // Up from the first widget wraps to the last ones: accept, cancel, the
        // hidden-files toggle, then the list of files and folders.
        for (int i = 0; i < 4; ++i) ASSERT_EQ(key_frame(h, kUp), 0);
        EXPECT_EQ(h.ui->focused, id_of("Files and folders##picker"));
        ASSERT_EQ(key_frame(h, kDown), 0);
        ASSERT_EQ(key_frame(h, kDown), 0);
        ASSERT_LT(picker->selected_row, picker->row_count);
        EXPECT_STREQ(picker->rows[picker->selected_row].label, "beta");
        shot("picker_beta_selected");
        ASSERT_EQ(key_frame(h, kReturn), 0); // opens beta
        ASSERT_TRUE(frames_until_listed(h));
        EXPECT_EQ(std::string(picker->listing->path), tree.at("games/beta"));
        EXPECT_EQ(std::string(picker->location_text), tree.at("games/beta"));
        EXPECT_TRUE(NimbraUiFilePicker_BackEnabled(picker));

        ASSERT_EQ(key_frame(h, kDown), 0); // selects "inner"
        ASSERT_LT(picker->selected_row, picker->row_count);
        EXPECT_STREQ(picker->rows[picker->selected_row].label, "inner");
        ASSERT_EQ(key_frame(h, kDown), 0); // past the last row: on to the toggle
        EXPECT_EQ(h.ui->focused, id_of("Show hidden files##picker"));
        ASSERT_EQ(key_frame(h, kDown), 0);
        EXPECT_EQ(h.ui->focused, id_of("Cancel"));
        ASSERT_EQ(key_frame(h, kDown), 0);
        EXPECT_EQ(h.ui->focused, id_of("Use This Folder"));
        shot("picker_before_accept");
        ASSERT_EQ(key_frame(h, kReturn), 1);
        EXPECT_EQ(std::string(path), tree.at("games/beta/inner"));
        EXPECT_FALSE(NimbraUiFilePicker_IsOpen(picker));
        EXPECT_EQ(frame(h), 0);
        EXPECT_EQ(std::string(picker->last_accepted_folder), tree.at("games/beta"));
    }

    VekTempDir tree;
    NimbraUiFilePicker* picker = nullptr;
    std::string saved_home;
    char path[NIMBRA_UI_FILE_PICKER_PATH_MAX] = {0};
    char error[512] = {0};
    NimbraUiFrameResult last = {};
};

TEST_F(PickerDrawTest, KeyboardWalkAcceptsAFolder)
{
    VekUiHarness h(1920, 1080);
    keyboard_walk(h, [](const char*) {});
}

TEST_F(PickerDrawTest, ModalSizeFollowsTheOutput)
{
    VekUiHarness h(1920, 1080);
    open_folder_picker(tree.at("games"));
    ASSERT_TRUE(frames_until_listed(h));
    EXPECT_FLOAT_EQ(picker->modal_width, 1120.0f);
    EXPECT_GT(picker->modal_height, 16 * 40.0f);
    EXPECT_LE(picker->modal_height, 1080.0f - 64.0f);
    const float tall = picker->modal_height;
    // Half the size: the same logical output (scale 0.5), the same modal.
    h.width = 960;
    h.height = 540;
    ASSERT_EQ(frame(h), 0);
    EXPECT_EQ(picker->modal_output_width, 960);
    EXPECT_FLOAT_EQ(picker->modal_width, 1120.0f);
    EXPECT_FLOAT_EQ(picker->modal_height, tall);
    // Narrow outputs: margins of 32 logical units, then of half the extent.
    h.width = 1000;
    h.height = 1080;
    ASSERT_EQ(frame(h), 0);
    EXPECT_FLOAT_EQ(picker->modal_width, 1000.0f - 64);
    h.width = 50;
    ASSERT_EQ(frame(h), 0);
    EXPECT_FLOAT_EQ(picker->modal_width, 50.0f - 2 * 24.5f);
}

TEST_F(PickerDrawTest, EscapeDismissesAndCancelIsReportedOnce)
{
    VekUiHarness h(1280, 720);
    open_folder_picker(tree.at("games"));
    ASSERT_TRUE(frames_until_listed(h));
    EXPECT_EQ(key_frame(h, kEscape), 2);
    EXPECT_FALSE(NimbraUiFilePicker_IsOpen(picker));
    EXPECT_EQ(frame(h), 0);

    open_folder_picker(tree.at("games"));
    ASSERT_EQ(frame(h), 0);
    EXPECT_EQ(last.visible, 1);
    NimbraUiFilePicker_Cancel(picker);
    EXPECT_EQ(frame(h), 2);
    EXPECT_EQ(last.visible, 0); // nothing drawn
    EXPECT_EQ(frame(h), 0);
}

TEST_F(PickerDrawTest, FocusReturnsToTheOpenerWhenThePickerCloses)
{
    VekUiHarness h(1280, 720);
    int32_t opened = 0;
    auto window = [&](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Settings", nullptr);
        NimbraUi_Button(ui, "First");
        if (NimbraUi_Button(ui, "Browse...")) opened = 1;
        NimbraUi_EndWindow(ui);
    };
    int32_t result = -1;
    auto frame_with_window = [&]() {
        h.frame([&](NimbraUi* ui) {
            window(ui);
            result = NimbraUiFilePicker_Draw(picker, ui, path, sizeof(path), error, sizeof(error));
        });
    };
    frame_with_window();
    h.press(kDown);
    frame_with_window();
    h.hold(kDown, false);
    EXPECT_EQ(h.ui->focused, id_of("Browse..."));
    h.press(kReturn);
    frame_with_window();
    h.hold(kReturn, false);
    ASSERT_EQ(opened, 1);
    open_folder_picker(tree.at("games"));
    frame_with_window();
    frame_with_window();
    EXPECT_NE(h.ui->focused, id_of("Browse..."));
    h.press(kEscape);
    frame_with_window();
    h.hold(kEscape, false);
    EXPECT_EQ(result, 2);
    frame_with_window();
    EXPECT_EQ(h.ui->focused, id_of("Browse..."));

    // Closing by the cancel button hands the focus back as well.
    open_folder_picker(tree.at("games"));
    frame_with_window();
    frame_with_window();
    NimbraUiFilePicker_Cancel(picker);
    frame_with_window();
    EXPECT_EQ(result, 2);
    frame_with_window();
    EXPECT_EQ(h.ui->focused, id_of("Browse..."));
}

TEST_F(PickerDrawTest, FileTypesHiddenFilesAndDoubleClickAcceptFile)
{
    tree.write("snd/a.sf2", "x");
    tree.write("snd/b.txt", "x");
    tree.write("snd/.c.sf2", "x");
    VekUiHarness h(1920, 1080);
    const char* fonts[] = {"*.sf2"};
    const char* texts[] = {"txt"};
    NimbraUiFileFilter filters[] = {{"SoundFont files", fonts, 1}, {"Text", texts, 1}};
    NimbraUiFilePickerOptions options{};
    options.mode = NIMBRA_UI_FILE_PICKER_PICK_FILE;
    std::string initial = tree.at("snd");
    options.initial_path = initial.c_str();
    options.filters = filters;
    options.filter_count = 2;
    ASSERT_TRUE(NimbraUiFilePicker_Open(picker, &options, error, sizeof(error))) << error;
    ASSERT_TRUE(frames_until_listed(h));
    ASSERT_EQ(frame(h), 0);
    ASSERT_EQ(picker->row_count, 1u);
    EXPECT_STREQ(picker->rows[0].label, "a.sf2");

    // The file-type selector and the hidden-files toggle are drawn and work.
    const NimbraUiWidgetRecord* selector = record_of(h, "File type##picker");
    ASSERT_NE(selector, nullptr);
    const NimbraUiWidgetRecord* toggle = record_of(h, "Show hidden files##picker");
    ASSERT_NE(toggle, nullptr);
    NimbraUiWidgetRecord toggle_rect = *toggle;
    h.click(toggle_rect.x + toggle_rect.w - 10, toggle_rect.y + toggle_rect.h / 2);
    ASSERT_EQ(frame(h), 0);
    EXPECT_EQ(picker->show_hidden, 1);
    ASSERT_EQ(picker->row_count, 2u);
    EXPECT_STREQ(picker->rows[0].label, ".c.sf2");

    // Double-clicking the second row accepts that file.
    const NimbraUiWidgetRecord* list = record_of(h, "Files and folders##picker");
    ASSERT_NE(list, nullptr);
    const float row = NimbraUi_GetTheme(h.ui)->row_height * h.ui->scale;
    h.double_click(list->x + 40, list->y + row * 1.5f);
    EXPECT_EQ(frame(h), 1);
    EXPECT_EQ(std::string(path), tree.at("snd/a.sf2"));
    EXPECT_FALSE(NimbraUiFilePicker_IsOpen(picker));
}

// Return in the location goes there as Go does; a folder picker given filters also
// takes the files they name (a cue sheet where an installation folder is asked for),
// and the other files stay disabled.
TEST_F(PickerDrawTest, ReturnInTheLocationGoesThereAndAFolderPickerTakesAnImage)
{
    tree.write("games/disc.cue", "FILE \"disc.bin\" BINARY\n");
    VekUiHarness h(1920, 1080);
    const char* images[] = {"iso", "cue"};
    NimbraUiFileFilter filter = {"Folders and disc images", images, 2};
    NimbraUiFilePickerOptions options{};
    options.mode = NIMBRA_UI_FILE_PICKER_PICK_FOLDER;
    std::string initial = tree.at("games/alpha");
    options.initial_path = initial.c_str();
    options.filters = &filter;
    options.filter_count = 1;
    ASSERT_TRUE(NimbraUiFilePicker_Open(picker, &options, error, sizeof(error))) << error;
    ASSERT_TRUE(frames_until_listed(h));
    ASSERT_EQ(frame(h), 0);

    // Click into the location, replace its text and press Return.
    const NimbraUiWidgetRecord* location = record_of(h, "Location##picker");
    ASSERT_NE(location, nullptr);
    const NimbraUiWidgetRecord field = *location;
    h.click(field.x + field.w / 2, field.y + field.h / 2);
    ASSERT_EQ(frame(h), 0);
    h.hold(224, true); // left Ctrl
    ASSERT_EQ(key_frame(h, 4), 0); // A: select all
    h.hold(224, false);
    const std::string games = tree.at("games");
    h.type(games.c_str());
    ASSERT_EQ(frame(h), 0);
    EXPECT_EQ(std::string(picker->location_text), games);
    EXPECT_EQ(std::string(picker->listing->path), initial) << "typing alone goes nowhere";
    ASSERT_EQ(key_frame(h, kReturn), 0);
    ASSERT_TRUE(frames_until_listed(h));
    EXPECT_EQ(std::string(picker->listing->path), games);
    EXPECT_TRUE(NimbraUiFilePicker_BackEnabled(picker)) << "Return pushed the folder onto the history";

    // Folders first, then the cue sheet (pickable) and the text file (disabled).
    ASSERT_EQ(picker->row_count, 4u);
    EXPECT_STREQ(picker->rows[2].label, "disc.cue");
    EXPECT_EQ(picker->rows[2].flags, 0u);
    EXPECT_STREQ(picker->rows[3].label, "notes.txt");
    EXPECT_EQ(picker->rows[3].flags, (uint32_t)NIMBRA_UI_FILE_PICKER_ROW_DISABLED);
    picker->selected_row = 3;
    EXPECT_EQ(std::string(NimbraUiFilePicker_Selection(picker)), games) << "a disabled file is no selection";

    // Double-clicking the cue sheet accepts it.
    ASSERT_EQ(frame(h), 0);
    const NimbraUiWidgetRecord* list = record_of(h, "Files and folders##picker");
    ASSERT_NE(list, nullptr);
    const float row = NimbraUi_GetTheme(h.ui)->row_height * h.ui->scale;
    h.double_click(list->x + 40, list->y + row * 2.5f);
    EXPECT_EQ(frame(h), 1);
    EXPECT_EQ(std::string(path), tree.at("games/disc.cue"));

    // The image's path typed into the location and Return take it as the list does.
    path[0] = '\0';
    ASSERT_TRUE(NimbraUiFilePicker_Open(picker, &options, error, sizeof(error))) << error;
    ASSERT_TRUE(frames_until_listed(h));
    ASSERT_EQ(frame(h), 0);
    location = record_of(h, "Location##picker");
    ASSERT_NE(location, nullptr);
    h.click(location->x + location->w / 2, location->y + location->h / 2);
    ASSERT_EQ(frame(h), 0);
    h.hold(224, true);
    ASSERT_EQ(key_frame(h, 4), 0);
    h.hold(224, false);
    const std::string image = tree.at("games/disc.cue");
    h.type(image.c_str());
    ASSERT_EQ(frame(h), 0);
    EXPECT_EQ(key_frame(h, kReturn), 1);
    EXPECT_EQ(std::string(path), image);
    EXPECT_FALSE(NimbraUiFilePicker_IsOpen(picker));
}

// A folder near the picker's path limit holding a file with a long name: the
// file's full path is longer than the limit. Only the file system is stood in for.
const std::string& LongFolder()
{
    static const std::string folder = "/" + std::string(3900, 'd');
    return folder;
}
const std::string& LongName()
{
    static const std::string name = std::string(300, 'n') + ".txt";
    return name;
}
bool long_enumerate(const char* path, NimbraEnumerateCallback callback, void* user)
{
    std::string folder = std::string(path) + "/";
    callback(user, folder.c_str(), LongName().c_str());
    return true;
}
bool long_path_info(const char* path, NimbraPathInfo* out)
{
    *out = NimbraPathInfo{};
    const size_t length = std::strlen(path);
    const bool file = length > LongName().size() && std::strcmp(path + length - LongName().size(), LongName().c_str()) == 0;
    out->type = file ? NIMBRA_PATH_FILE : NIMBRA_PATH_DIRECTORY;
    out->size = file ? 10 : 0;
    return true;
}
void* long_reallocate(void* block, size_t size) { return realloc(block, size); }

// A path longer than the picker's own limit is handed over whole or refused,
// never shortened into the name of another file.
TEST_F(PickerDrawTest, LongFilePathIsAcceptedWholeOrRefused)
{
    static const NimbraUiFilePickerFs kLongFs = {long_enumerate, long_path_info, long_reallocate};
    NimbraUiFilePicker_SetFs(picker, &kLongFs);
    const std::string full = LongFolder() + "/" + LongName();
    ASSERT_GE(full.size(), (size_t)NIMBRA_UI_FILE_PICKER_PATH_MAX);
    VekUiHarness h(1920, 1080);
    NimbraUiFilePickerOptions options{};
    options.mode = NIMBRA_UI_FILE_PICKER_PICK_FILE;
    options.initial_path = LongFolder().c_str();
    ASSERT_TRUE(NimbraUiFilePicker_Open(picker, &options, error, sizeof(error))) << error;
    ASSERT_TRUE(frames_until_listed(h));
    ASSERT_EQ(frame(h), 0);
    ASSERT_EQ(picker->row_count, 1u);
    const NimbraUiWidgetRecord* list = record_of(h, "Files and folders##picker");
    ASSERT_NE(list, nullptr);
    const NimbraUiWidgetRecord list_rect = *list;
    const float row = NimbraUi_GetTheme(h.ui)->row_height * h.ui->scale;

    // Double-clicking the file with the fixture's 4096-byte buffer: too long.
    h.double_click(list_rect.x + 40, list_rect.y + row * 0.5f);
    EXPECT_EQ(frame(h), 0);
    EXPECT_TRUE(NimbraUiFilePicker_IsOpen(picker));
    EXPECT_STREQ(picker->error, "The selected path is too long for this application.");

    // The accept button with the same buffer: refused the same way.
    ASSERT_LT(picker->selected_row, picker->row_count);
    picker->error[0] = '\0';
    ASSERT_EQ(frame(h), 0); // laid out again without the error line
    const NimbraUiWidgetRecord* accept = record_of(h, "Select");
    ASSERT_NE(accept, nullptr);
    const NimbraUiWidgetRecord accept_rect = *accept;
    h.click(accept_rect.x + accept_rect.w / 2, accept_rect.y + accept_rect.h / 2);
    EXPECT_EQ(frame(h), 0);
    EXPECT_STREQ(picker->error, "The selected path is too long for this application.");

    // A caller with room for it gets the whole path.
    std::vector<char> big(8192, 0);
    picker->error[0] = '\0';
    ASSERT_EQ(frame(h), 0);
    h.click(accept_rect.x + accept_rect.w / 2, accept_rect.y + accept_rect.h / 2);
    int32_t result = -1;
    h.frame([&](NimbraUi* ui) {
        result = NimbraUiFilePicker_Draw(picker, ui, big.data(), big.size(), error, sizeof(error));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::string(big.data()), full);
}

TEST_F(PickerDrawTest, InvalidDrawArguments)
{
    VekUiHarness h(640, 480);
    char message[64] = {0};
    EXPECT_EQ(NimbraUiFilePicker_Draw(picker, nullptr, path, sizeof(path), message, sizeof(message)), 3);
    EXPECT_STREQ(message, "Invalid file picker draw arguments.");
    EXPECT_EQ(NimbraUiFilePicker_Draw(picker, h.ui, nullptr, 4, message, sizeof(message)), 3);
    EXPECT_EQ(NimbraUiFilePicker_Draw(picker, h.ui, path, 0, nullptr, 0), 3);
    EXPECT_EQ(NimbraUiFilePicker_Draw(nullptr, h.ui, path, sizeof(path), nullptr, 0), 3);
}

TEST_F(PickerDrawTest, LoadingEmptyAndErrorLines)
{
    VekPickerFakeFs_Reset();
    NimbraUiFilePicker_SetFs(picker, VekPickerFakeFs_Table());
    tree.write("quiet/.hidden", "x");
    VekUiHarness h(1920, 1080);
    VekPickerFakeFs_SetBlocking(true);
    open_folder_picker(tree.at("quiet"));
    ASSERT_TRUE(VekPickerFakeFs_WaitStarted(1));
    ASSERT_EQ(frame(h), 0);
    std::string text = drawn_text(h);
    EXPECT_NE(text.find("Loadingfoldercontents..."), std::string::npos) << text;
    EXPECT_NE(text.find("Selected:None"), std::string::npos) << text;
    EXPECT_EQ(text.find("Thisfolderisempty."), std::string::npos) << text;
    VekPickerFakeFs_ReleaseAll();
    ASSERT_TRUE(frames_until_listed(h));
    ASSERT_EQ(frame(h), 0);
    text = drawn_text(h);
    EXPECT_EQ(text.find("Loadingfoldercontents..."), std::string::npos) << text;
    EXPECT_NE(text.find("Thisfolderisempty."), std::string::npos) << text;
    EXPECT_NE(text.find("Selected:" + tree.at("quiet")), std::string::npos) << text;

    // A folder that cannot be read: its reason in the error line, the old listing stays.
    NimbraUiFilePicker_Push(picker, "missing");
    ASSERT_TRUE(frames_until_listed(h));
    ASSERT_EQ(frame(h), 0);
    text = drawn_text(h);
    EXPECT_NE(text.find("Nosuchfileordirectory"), std::string::npos) << text;
    EXPECT_NE(text.find("Thisfolderisempty."), std::string::npos) << text;
    VekPickerFakeFs_Reset();
}

TEST_F(PickerDrawTest, FileTypeChangeKeepsTheSelection)
{
    tree.write("mix/a.sf2", "x");
    tree.write("mix/b.mid", "x");
    tree.mkdirs("mix/sub");
    VekUiHarness h(1920, 1080);
    const char* sf[] = {"sf2"};
    const char* mid[] = {"mid"};
    NimbraUiFileFilter filters[] = {{"SoundFonts", sf, 1}, {"MIDI", mid, 1}};
    NimbraUiFilePickerOptions options{};
    std::string initial = tree.at("mix");
    options.initial_path = initial.c_str();
    options.filters = filters;
    options.filter_count = 2;
    ASSERT_TRUE(NimbraUiFilePicker_Open(picker, &options, error, sizeof(error))) << error;
    ASSERT_TRUE(frames_until_listed(h));
    ASSERT_EQ(frame(h), 0);
    ASSERT_EQ(picker->row_count, 2u);
    picker->selected_row = 0; // the folder "sub"
    const NimbraUiWidgetRecord* selector = record_of(h, "File type##picker");
    ASSERT_NE(selector, nullptr);
    // Focus the selector by pointer, then Right picks the next file type.
    h.move(selector->x + selector->w - 5, selector->y + selector->h / 2);
    ASSERT_EQ(frame(h), 0);
    ASSERT_EQ(key_frame(h, 79), 0); // Right
    EXPECT_EQ(picker->selected_filter, 1);
    ASSERT_EQ(picker->row_count, 2u);
    EXPECT_STREQ(picker->rows[1].label, "b.mid");
    ASSERT_LT(picker->selected_row, picker->row_count);
    EXPECT_STREQ(picker->rows[picker->selected_row].label, "sub");
    EXPECT_NE(drawn_text(h).find("MIDI"), std::string::npos);
}

// --- on the GPU -----------------------------------------------------------------------

class PickerGpuTest : public PickerDrawTest {
protected:
    void SetUp() override
    {
        PickerDrawTest::SetUp();
        Nimbra_ResetQuitFlags();
        Nimbra_ClearRenderError();
        ASSERT_TRUE(VekGpu_Begin(false)) << VekGpu_LastError();
        gpu = true;
    }
    void TearDown() override
    {
        NimbraFontAtlas_Release(&font);
        Nimbra_ClearRenderSubmissions();
        if (gpu) {
            NimbraSceneInternal_ReleaseWhiteTextures();
            VekGpu_End();
            EXPECT_EQ(VekGpu_ValidationReport(), "");
        }
        PickerDrawTest::TearDown();
    }
    NimbraFontAtlas font = {};
    bool gpu = false;
};

TEST_F(PickerGpuTest, KeyboardWalkDrawnAndWrittenAsPng)
{
    const char* ttf = VekTestFont_SystemTtf();
    ASSERT_NE(ttf, nullptr) << "the DejaVu fonts are missing (scripts/install-deps.sh installs them)";
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_NE(cmd, nullptr);
    ASSERT_TRUE(VekTestFont_BakeTtf(ttf, 32.0f, cmd, &font));
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1) << Nimbra_RenderLastError();

    const int32_t width = 1280, height = 720;
    {
        VekUiHarness h(width, height);
        NimbraUiFonts fonts = {&font, nullptr, 0.0f, 0.0f};
        NimbraUi_SetFonts(h.ui, &fonts);
        int pictures = 0;
        keyboard_walk(h, [&](const char* name) {
            // One more frame, so the picture shows where the focus went.
            ASSERT_EQ(frame(h), 0);
            ASSERT_EQ(NimbraUi_Submit(h.ui), 1) << Nimbra_RenderLastError();
            Nimbra_ClearRenderSubmissions();
            NimbraRenderTarget* target = h.ui->fallback_rt;
            ASSERT_NE(target, nullptr);
            std::vector<uint8_t> pixels((size_t)width * height * 4);
            ASSERT_EQ(Nimbra_ReadRenderTargetRawPixels(target, pixels.data(), (uint32_t)pixels.size(),
                                                       (uint32_t)width * 4),
                      1)
                << Nimbra_RenderLastError();
            EXPECT_NE(VekGpu_WritePng(name, width, height, pixels.data(), width * 4), "");
            // The modal body covers the middle of the picture; text is bright on it.
            const uint8_t* centre = &pixels[((size_t)(height / 2) * width + width / 2) * 4];
            EXPECT_GT(centre[3], 200) << name;
            int bright = 0;
            for (size_t p = 0; p < pixels.size(); p += 4)
                if (pixels[p] > 150 && pixels[p + 1] > 150) ++bright;
            EXPECT_GT(bright, 500) << name;
            ++pictures;
        });
        EXPECT_EQ(pictures, 3);
        EXPECT_EQ(VekUiTest_DrawList(h.ui)->dropped_count, 0);
    }
}

} // namespace
