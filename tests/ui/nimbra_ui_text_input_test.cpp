/*
 * Checks how the text field edits a caller's buffer, first through tables for the byte-level
 * helpers and then through whole frames of a window. A field test queues keys, typed text or
 * clicks in the harness and runs a frame that handles them. It then reads the returned flags, the
 * buffer and the edit state in h.ui. Focus, cursor and selection carry over from frame to frame,
 * so the order of input and frames is part of each test. Positions count on harness glyphs being
 * 10 pixels wide.
 */
#include "ui/nimbra_ui_text_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/nimbra_clipboard.h"
#include "support/test_hooks.h"
#include "ui/nimbra_ui_containers.h"
#include "ui/nimbra_ui_input.h"
#include "ui/nimbra_ui_window.h"
#include "ui/support/ui_harness.h"

namespace {

// Content at x 118, rows from y 114; a form row's field spans x 434..810, its text
// from x 442, 360 pixels wide.
const NimbraUiWindowOptions kPlaced = {736.0f, 900.0f, 100.0f, 50.0f, 0, 0};
const float kTextX = 442.0f;

// Hashes a label from the same fixed seed wherever it is used, so a widget has the same id in the
// plain window, below a tab bar and inside a modal.
uint32_t Id(const char* label) { return ui_make_child_id(2166136261u, label); }

// An in-memory clipboard for the test.
std::string s_clipboard;
char* ClipGet(void*)
{
    // The copy is allocated on its own and takes size() + 1 bytes, so the terminator comes along
    // and s_clipboard itself is not handed out.
    char* text = static_cast<char*>(std::malloc(s_clipboard.size() + 1));
    std::memcpy(text, s_clipboard.c_str(), s_clipboard.size() + 1);
    return text;
}
bool ClipSet(const char* text, void*)
{
    s_clipboard = text;
    return true;
}

class NimbraUiTextField : public ::testing::Test {
protected:
    void SetUp() override
    {
        NimbraClipboardHooks hooks = {ClipGet, ClipSet, nullptr};
        Nimbra_SetClipboardHooks(&hooks);
        // s_clipboard outlives a single test, so it is emptied here; otherwise text cut in one
        // test could be pasted in the next.
        s_clipboard.clear();
    }
    void TearDown() override { Nimbra_SetClipboardHooks(nullptr); }

    // One frame of a window holding the field.
    int Frame(size_t capacity = 64, uint32_t flags = 0, const char* action = nullptr)
    {
        h.frame([&](NimbraUi* ui) {
            NimbraUi_BeginWindow(ui, "Text", &kPlaced);
            // capacity may be smaller than the 128-byte array, which lets a test present a full
            // buffer: Frame(8) with seven characters leaves no room beyond the terminator.
            result = NimbraUi_InputTextWithAction(ui, "Name", buffer, capacity, flags, action);
            NimbraUi_Button(ui, "After");
            NimbraUi_EndWindow(ui);
        });
        return result;
    }
    // Opens the edit by keyboard. The first frame lets the field take the focus, the second
    // handles Return, and the key is then released so that it does not stay down. The ASSERT
    // leaves this helper only, not the calling test.
    void StartEditing()
    {
        Frame();
        h.press(UI_KEY_RETURN);
        Frame();
        h.hold(UI_KEY_RETURN, false);
        ASSERT_EQ(h.ui->edit_id, Id("Name"));
    }

    VekUiHarness h;
    char buffer[128] = "";
    int result = 0;
};

TEST(NimbraUiText, Utf8ValidityTable)
{
    // The accepted rows reach up to F4 8F BF BF, U+10FFFF. The refused ones are overlong forms (C0
    // AF spells '/'), the surrogate ED A0 80, F4 90 80 80 just past the last code point, cut-off
    // sequences, a lone continuation byte and bytes that cannot lead a sequence.
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"plain", true},          {"\xC3\xA9", true},         {"\xE2\x82\xAC", true},   {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true}, {"\xC0\xAF", false},      {"\xE0\x80\xAF", false},  {"\xED\xA0\x80", false},
        {"\xF0\x8F\xBF\xBF", false}, {"\xF4\x90\x80\x80", false}, {"\xFF", false},       {"\xC3", false},
        {"\x80", false},          {"\xE2\x82", false},        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(text_utf8_valid(c.text, std::strlen(c.text)), c.valid) << c.text;
}

TEST(NimbraUiText, InsertTable)
{
    struct Case {
        const char* before;
        size_t capacity;
        size_t from, to;
        const char* text;
        int32_t ok;
        const char* after;
        size_t cursor;
    } cases[] = {
        {"abc", 16, 1, 1, "XY", 1, "aXYbc", 3},
        {"abc", 16, 0, 3, "z", 1, "z", 1},
        {"abcdefg", 8, 7, 7, "h", 0, "abcdefg", 0},   // would not fit with the terminator
        {"abcdefg", 8, 6, 7, "h", 1, "abcdefh", 7},   // replacing makes room
        {"abc", 16, 1, 1, "a\tb", 0, "abc", 0},
        {"abc", 16, 1, 1, "a\nb", 0, "abc", 0},
        {"abc", 16, 1, 1, "\x7f", 0, "abc", 0},
        {"abc", 16, 1, 1, "\xFF", 0, "abc", 0},
        {"abc", 16, 2, 1, "x", 0, "abc", 0},          // to < from
        {"abc", 16, 1, 4, "x", 0, "abc", 0},          // to past the end
        {"abc", 16, 3, 3, "\xC3\xA9", 1, "abc\xC3\xA9", 5},
    };
    // capacity counts the terminator: seven bytes plus "h" plus the terminator is 9, too much for
    // 8, while replacing one byte gives 8 and fits. A refused insert must leave text and length as
    // they were. After a good one the cursor stands at from plus the inserted bytes, so a two-byte
    // character put at 3 gives 5.
    for (const Case& c : cases) {
        char buf[32] = {};
        std::strcpy(buf, c.before);
        size_t length = std::strlen(buf), cursor = 0;
        EXPECT_EQ(text_insert(buf, c.capacity, &length, c.from, c.to, c.text, std::strlen(c.text), &cursor), c.ok)
            << c.before << " + " << c.text;
        EXPECT_STREQ(buf, c.after);
        EXPECT_EQ(length, std::strlen(c.after));
        if (c.ok) { EXPECT_EQ(cursor, c.cursor); }
    }
}

TEST_F(NimbraUiTextField, InvalidBuffersAreNotDrawn)
{
    // Fills the array without any terminator, so none is found within the 16 bytes of capacity and
    // the field is left out instead of being read past its end.
    std::memset(buffer, 'a', sizeof(buffer));
    EXPECT_EQ(Frame(16), 0);
    EXPECT_EQ(h.ui->record_count, 1); // only the button after it
    std::strcpy(buffer, "ok\xFF");
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(h.ui->record_count, 1);
    std::strcpy(buffer, "ok");
    Frame();
    EXPECT_EQ(h.ui->record_count, 2);
}

TEST_F(NimbraUiTextField, TypingIntoAFullBufferAndBackspace)
{
    std::strcpy(buffer, "abcdefg");
    // An empty frame is run before the field first appears.
    h.frame(nullptr);
    StartEditing();
    h.type("x");
    // The edit began with capacity 64 and goes on with 8. Seven characters and the terminator
    // already fill that, so "x" is refused and no change is reported.
    EXPECT_EQ(Frame(8), 0);
    EXPECT_STREQ(buffer, "abcdefg");
    h.press(UI_KEY_BACKSPACE);
    EXPECT_EQ(Frame(8), NIMBRA_UI_TEXT_CHANGED);
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(h.sounds.back(), (uint32_t)NIMBRA_UI_SOUND_CHANGE);
    h.type("x");
    EXPECT_EQ(Frame(8), NIMBRA_UI_TEXT_CHANGED);
    EXPECT_STREQ(buffer, "abcdefx");
    // Backspace after a two-byte character removes both bytes.
    std::strcpy(buffer, "a\xC3\xA9");
    // The text was swapped under a running edit, so End moves the cursor to the end of the new
    // three bytes before Backspace is tried.
    h.press(UI_KEY_END);
    Frame();
    h.press(UI_KEY_BACKSPACE);
    Frame();
    EXPECT_STREQ(buffer, "a");
}

TEST_F(NimbraUiTextField, SelectionCutCopyPaste)
{
    std::strcpy(buffer, "hello world");
    StartEditing(); // the cursor starts at the end
    // Five steps left from 11 put the cursor at 6, before 'w'; Shift and Home then select bytes 0
    // to 6, "hello ".
    h.press(UI_KEY_LEFT, 5);
    Frame();
    h.hold(UI_KEY_LSHIFT, true);
    h.press(UI_KEY_HOME);
    Frame();
    h.hold(UI_KEY_LSHIFT, false);
    h.hold(UI_KEY_LCTRL, true);
    h.press(UI_KEY_X);
    EXPECT_EQ(Frame(), NIMBRA_UI_TEXT_CHANGED);
    EXPECT_EQ(s_clipboard, "hello ");
    EXPECT_STREQ(buffer, "world");
    h.press(UI_KEY_END);
    // Ctrl is up when the frame handles End and goes down again for the paste.
    h.hold(UI_KEY_LCTRL, false);
    Frame();
    h.hold(UI_KEY_LCTRL, true);
    h.press(UI_KEY_V);
    h.type("ignored"); // typed text does not count while Ctrl is held
    Frame();
    EXPECT_STREQ(buffer, "worldhello ");
    h.press(UI_KEY_A);
    Frame();
    h.press(UI_KEY_C);
    Frame();
    EXPECT_EQ(s_clipboard, "worldhello ");
    // A paste holding a control character is refused as a whole, not filtered. The selection made
    // with Ctrl+A has to survive both refusals, because "Z" later replaces all of the text.
    s_clipboard = "tab\there";
    h.press(UI_KEY_V);
    EXPECT_EQ(Frame(), 0);
    EXPECT_STREQ(buffer, "worldhello ");
    s_clipboard = "line\nbreak";
    h.press(UI_KEY_V);
    EXPECT_EQ(Frame(), 0);
    h.hold(UI_KEY_LCTRL, false);
    h.type("Z"); // replaces the whole selection
    Frame();
    EXPECT_STREQ(buffer, "Z");
    h.press(UI_KEY_HOME);
    Frame();
    h.press(UI_KEY_DELETE, 2); // once per press, past the end does nothing
    Frame();
    EXPECT_STREQ(buffer, "");
}

TEST_F(NimbraUiTextField, ClickPlacesTheCursorAndEditingEnds)
{
    std::strcpy(buffer, "abcdef");
    Frame();
    // The click both opens the edit and places the cursor: 24 is short of the midpoint 25 and
    // gives 2, while 26 below is past it and gives 3.
    h.click(kTextX + 24.0f, 134.0f); // between 'b' and 'c' (boundary at 20, next midpoint 25)
    Frame();
    ASSERT_EQ(h.ui->edit_id, Id("Name"));
    EXPECT_EQ(h.ui->edit_cursor, 2);
    h.click(kTextX + 26.0f, 134.0f);
    Frame();
    EXPECT_EQ(h.ui->edit_cursor, 3);
    // Down does not leave the field.
    h.press(UI_KEY_DOWN);
    Frame();
    EXPECT_EQ(h.ui->focused, Id("Name"));
    EXPECT_EQ(h.ui->edit_id, Id("Name"));
    // A space is typed, not an activation; Return ends editing and keeps the text.
    h.press(UI_KEY_SPACE);
    h.type(" ");
    Frame();
    EXPECT_STREQ(buffer, "abc def");
    EXPECT_EQ(h.ui->edit_id, Id("Name"));
    h.press(UI_KEY_RETURN);
    Frame();
    EXPECT_EQ(h.ui->edit_id, 0u);
    EXPECT_STREQ(buffer, "abc def");
    // Moving focus away ends an edit too.
    StartEditing();
    h.press(UI_KEY_ESCAPE);
    // Written out because Frame() drops the frame result, and close_requested is needed here.
    NimbraUiFrameResult r = h.frame([&](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Text", &kPlaced);
        NimbraUi_InputText(ui, "Name", buffer, 64, 0);
        NimbraUi_EndWindow(ui);
    });
    EXPECT_EQ(h.ui->edit_id, 0u);
    EXPECT_EQ(r.close_requested, 0); // the escape ended the edit only
}

TEST_F(NimbraUiTextField, LongTextScrollsToKeepTheCursorInside)
{
    std::strcpy(buffer, "0123456789012345678901234567890123456789012345"); // 460 pixels
    StartEditing();
    Frame();
    // 46 glyphs are 460 pixels, 100 more than the field shows; with the 2 extra pixels the scroll
    // is 102.
    EXPECT_FLOAT_EQ(h.ui->edit_scroll, 460.0f - 360.0f + 2.0f);
    h.press(UI_KEY_HOME);
    Frame();
    EXPECT_FLOAT_EQ(h.ui->edit_scroll, 0.0f);
}

TEST_F(NimbraUiTextField, ReadOnlyAndActionButton)
{
    std::strcpy(buffer, "fixed");
    h.press(UI_KEY_RETURN);
    Frame(64, NIMBRA_UI_TEXT_READ_ONLY, "Browse...");
    EXPECT_EQ(h.ui->edit_id, 0u);
    // The button: max(34, 90 + 24) = 114 wide at the field's right end (x 696..810).
    h.click(750.0f, 134.0f);
    EXPECT_EQ(Frame(64, 0, "Browse..."), NIMBRA_UI_TEXT_ACTION);
    EXPECT_EQ(h.ui->edit_id, 0u);
    // x 500 lies left of the button's edge at 696, so the click reaches the text and opens the
    // edit.
    h.click(500.0f, 134.0f);
    Frame(64, 0, "Browse...");
    EXPECT_EQ(h.ui->edit_id, Id("Name"));
}

TEST_F(NimbraUiTextField, EscapeInAModalEndsTheEditAndKeepsTheModal)
{
    int32_t open = 1;
    auto body = [&](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Main", &kPlaced);
        // The modal clears open itself when it closes, and EndModal is called only if BeginModal
        // returned nonzero.
        if (NimbraUi_BeginModal(ui, "Rename", &open, nullptr)) {
            NimbraUi_InputText(ui, "Name", buffer, 64, 0);
            NimbraUi_EndModal(ui);
        }
        NimbraUi_EndWindow(ui);
    };
    h.frame(body);
    h.press(UI_KEY_RETURN);
    h.frame(body);
    ASSERT_EQ(h.ui->edit_id, Id("Name"));
    h.press(UI_KEY_ESCAPE);
    NimbraUiFrameResult r = h.frame(body);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(h.ui->edit_id, 0u);
    EXPECT_EQ(r.close_requested, 0);
    // With no edit left to end, the second Escape reaches the modal and closes it.
    h.press(UI_KEY_ESCAPE);
    h.frame(body);
    EXPECT_EQ(open, 0);
}

TEST_F(NimbraUiTextField, TypingEAndQDoesNotSwitchTabs)
{
    const char* tabs[] = {"One", "Two"};
    int32_t tab = 0;
    auto body = [&](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Main", &kPlaced);
        NimbraUi_BeginTabBar(ui, "Tabs", tabs, 2, &tab);
        NimbraUi_EndTabBar(ui);
        NimbraUi_InputText(ui, "Name", buffer, 64, 0);
        NimbraUi_EndWindow(ui);
    };
    h.frame(body);
    // The tab bar takes 54 pixels above the field, and 20 more is the middle of the field's row.
    h.click(500.0f, 114.0f + 54.0f + 20.0f);
    h.frame(body);
    ASSERT_EQ(h.ui->edit_id, Id("Name"));
    // Key press and character are queued together, and only the character may have an effect.
    h.press(UI_KEY_E);
    h.type("e");
    h.frame(body);
    h.press(UI_KEY_Q);
    h.type("q");
    h.frame(body);
    EXPECT_EQ(tab, 0);
    EXPECT_STREQ(buffer, "eq");
}

} // namespace
