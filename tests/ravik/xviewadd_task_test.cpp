// The view task end to end: a synthetic room (a film with one actor, a panel of
// buttons) runs through the task stack with an advancing clock; a scripted click
// opens a dialog, the dialog's button closes it with its exit code, and the room's
// exit code ends the view task with the scene freed.
#include "ravik/xviewadd.h"

#include "ravik/ravik_task.h"
#include "ravik/xactor.h"
#include "ravik/xbtnpush.h"
#include "ravik/xsound.h"
#include "ravik/xcanvas.h"
#include "ravik/xdialog.h"
#include "ravik/xerror.h"
#include "ravik/xfilm.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xinpcall.h"
#include "ravik/xio.h"
#include "ravik/xpal.h"
#include "ravik/xres.h"
#include "ravik/xsurface.h"
#include "ravik/xtimer.h"
#include "ravik/xvesa.h"
#include "ravik/xview.h"
#include "ravik/support/film_builder.h"
#include "ravik/support/inpt_builder.h"
#include "ravik/support/input_frames.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/scene_rig.h"
#include "ravik/support/sprite_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These ids link the input tree built in room_inpt to the handlers that attach installs; the two
// places must agree.
enum { kOpen = 1, kQuit = 2, kOk = 10 };

// State shared by the room task, the button handlers and the test body. The handlers receive only
// the input and a number, so they reach it through g_room, which has to be set before the task
// stack runs.
struct Room {
    RavikInput* dialog = nullptr;
    std::vector<int16_t> dialog_codes;  // exit codes handed to the sub-dialog handler
    int16_t exit_seen = 0;              // the library exit code the room saw at its end
    int steps = 0;
    bool ended = false;
};
Room* g_room = nullptr;

// The context is the pointer given when the dialog was scheduled, here the Room.
void after_dialog(int16_t code, void* context)
{
    static_cast<Room*>(context)->dialog_codes.push_back(code);
}

void open_user(RavikInput* input, int32_t)
{
    // A handler call alone does not mean a click: only a selected input triggers the action, and
    // the same holds for the other two buttons.
    if (xinpattr_Get_Input_Selected(input))
        xdialog_Schedule_Sub_Dialog(g_room->dialog, after_dialog, g_room);
}

void quit_user(RavikInput* input, int32_t)
{
    if (xinpattr_Get_Input_Selected(input))
        xerror_Set_Ravik_Exit(7);
}

void ok_user(RavikInput* input, int32_t)
{
    if (xinpattr_Get_Input_Selected(input))
        xdialog_Set_Dialog_Exit(3);
}

// Called for the inputs as they are generated, it hooks up handlers by id. The dialog's own frame,
// id 30, matches nothing here and stays as built.
RavikInput* attach(RavikInput* input, const RavikInputHeader* header, const char* text)
{
    (void)header;
    (void)text;
    if (!input)
        return nullptr;
    if (input->id == kOpen)
        input->user = open_user;
    if (input->id == kQuit)
        input->user = quit_user;
    if (input->id == kOk)
        input->user = ok_user;
    // The room's panel is redrawn every frame over the erased view.
    if (input->id == kOpen || input->id == kQuit || input->id == 20)
        xinpattr_Refreshable_Input(input);
    return nullptr;
}

// Runs in two parts, told apart by the step counter. The first call builds the scene and pushes
// the view task on top, which keeps the room from being stepped again until that task has ended.
// The second call then records the library's exit code and finishes the room.
RavikTaskResult room_step(void* state)
{
    (void)state;
    Room* room = g_room;
    if (room->steps++ == 0) {
        xview_Init_View(view_gbl);
        EXPECT_EQ(xfont_Res_Font("tiny", 0), 1);
        EXPECT_EQ(xfont_Res_Font("tiny", 1), 1);
        RavikRect frame;
        xrect_Set_Rect(&frame, 0, 0, 320, 200);
        RavikFilm* film = xfilm_Res_Film("reel", &frame, 0, 0, 0);
        EXPECT_NE(film, nullptr);
        RavikHandle h = xinput_Res_Input_Handle("room");
        // The index picks a tree from the list that room_inpt passes to InptBuild: 0 is the panel,
        // 1 the dialog. The handle is released only after both have been generated.
        RavikInput* panel = xinput_Generate_Callback_Input_Handle(h, 0, attach);
        room->dialog = xinput_Generate_Callback_Input_Handle(h, 1, attach);
        xmemhdl_Free_Handle(h);
        EXPECT_NE(panel, nullptr);
        EXPECT_NE(room->dialog, nullptr);
        // Only the panel joins the system list now. The dialog stays with the Room, and open_user
        // hands it over when it is needed.
        xinput_Add_Input_To_System(panel);
        EXPECT_NE(xviewadd_Push_Handle_View_Task(), nullptr);
        return RAVIK_TASK_AGAIN;
    }
    room->exit_seen = xerror_Get_Ravik_Exit();
    return RAVIK_TASK_DONE;
}

// The room holds on to its dialog after it closes, so freeing it falls to the end of the room
// task. The pointer is cleared so that nothing uses it afterwards.
void room_end(void* state)
{
    (void)state;
    g_room->ended = true;
    xinput_Free_Inputs(g_room->dialog);
    g_room->dialog = nullptr;
}

const RavikTaskOps room_vt = {room_step, room_end, nullptr, nullptr};

std::vector<uint8_t> room_inpt()
{
    InptNode open;
    open.type = "BUTN";
    open.frame(10, 10, 90, 30).text = "Open";
    open.id = kOpen;
    // Starts as a copy of the Open button, so the type carries over while frame, caption and id
    // are replaced.
    InptNode quit = open;
    quit.frame(210, 10, 290, 30).text = "Quit";
    quit.id = kQuit;
    InptNode panel;
    panel.type = "INPT";
    // Button frames are relative to their parent: Open at (10, 10) to (90, 30) lies at y 160 to
    // 180 on screen. The click positions in the test depend on these numbers.
    panel.frame(0, 150, 320, 200);
    panel.id = 20;
    panel.mode = 0;
    panel.children = {open, quit};

    InptNode ok;
    ok.type = "BUTN";
    // Inside the dialog at (80, 40) this button covers (130, 100) to (190, 120) on screen.
    ok.frame(50, 60, 110, 80).text = "OK";
    ok.id = kOk;
    InptNode dialog;
    dialog.type = "FRAM";
    dialog.frame(80, 40, 240, 130).text = "Confirm";
    dialog.ext_word(27, 60);
    dialog.id = 30;
    dialog.children = {ok};
    return InptBuild({{panel}, {dialog}});
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        InputTestGreyPalette();
        // The film sets the room's palette: 64 greys.
        std::vector<uint8_t> greys = {0, 63};
        // Multiplying by 4 spreads the 64 entries over 0 to 252, which still fits a byte.
        for (int i = 0; i < 64; i++)
            greys.insert(greys.end(), {uint8_t(i * 4), uint8_t(i * 4), uint8_t(i * 4)});
        greys.push_back(0);
        FilmStream palette;
        palette.at(0).set_palette().end();
        FilmStream ship;
        ship.at(0).visible(1).pos(20, 60).speed(2, 0).end();
        // A tiny font in which every letter is a 4x5 box, so captions show up.
        FontBuilder font('A', 8, 5);
        // In ASCII this range also takes in the signs between Z and a, so the font has no gaps:
        // 122 - 65 + 1 = 58 glyphs.
        for (int c = 'A'; c <= 'z'; c++)
            font.glyph(4, {"####", "#..#", "#..#", "#..#", "####"});
        std::vector<uint8_t> picture = DeltBuilder(0, 0, 7, 2).picture({"zzzzzzzz", "z9999999", "zzzzzzzz"}, false).build();
        // The names tie the parts together: the film refers to greys and ship, and room_step asks
        // for room, reel and tiny. The file has to be registered before it is opened below.
        rig.host().add_file(0, "room.rxa",
                            RxaBuilder()
                                .add("INPT", "room", room_inpt())
                                .add("FILM", "reel",
                                     FilmBuilder()
                                         .length(2000)
                                         .object("PLTT", "greys", 4, palette)
                                         .object("DELT", "ship", 3, ship)
                                         .build())
                                .add("PLTT", "greys", greys)
                                .add("FONT", "tiny", font.build())
                                .add("DELT", "ship", picture)
                                .build());
        res = xres_Open_Resource("room.rxa");
        ASSERT_NE(res, nullptr);
        // Each frame now has a budget of 5 ticks, which the tick counts in the test are based on.
        xtimer_Set_Frame_Rate(5);
        g_room = &room;
    }
    void TearDown() override
    {
        // The tasks go first, while the resource file is open and g_room is still set, because the
        // room's functions read that pointer.
        ravik_task_clear_all();
        xres_Close_Resource(res);
        xtimer_Set_Frame_Rate(0);
        g_room = nullptr;
    }
    // One tick of the runtime: the clock advances, then the task stack runs.
    void tick()
    {
        rig.ticks(1);
        ravik_task_run_frame();
    }
    void run_ticks(int n)
    {
        for (int i = 0; i < n; i++)
            tick();
    }
    // Presses over (x, y) for a few frames, then lets go for a few more.
    void click(int16_t x, int16_t y)
    {
        xio_Set_Mouse_Position(x, y);
        rig.host().mouse_buttons = 1;
        // At 5 ticks per frame, 15 ticks span about three frames, enough for the press to be seen
        // before the release is.
        run_ticks(15);
        rig.host().mouse_buttons = 0;
        run_ticks(15);
    }
    uint8_t video(int x, int y) { return vesa_buff_gbl[y * vesa_bpsl_gbl + x]; }
    void save(const char* name)
    {
        // The picture is taken from video memory and not from the canvas, so it shows what was
        // really presented.
        std::string path = std::string("test-output/ravik/scene_") + name + ".png";
        ASSERT_TRUE(ClassicWritePng(path, vesa_buff_gbl, 320, 200, vesa_bpsl_gbl, xsurface_Get_Effective_Palette()));
    }
    SceneRig rig;
    RavikResFile* res = nullptr;
    Room room;
};

TEST_F(SceneTest, ARoomRunsOpensADialogAndEnds)
{
    ASSERT_NE(ravik_task_push(&room_vt), nullptr);

    // The first frame step by step: the room pushes the view task, which updates and
    // draws, waits for its budget of 5 ticks, has the changes faded to video and
    // presents.
    std::vector<RavikTaskResult> steps;
    // The three results are the room's first step, the view task's update, and the same task
    // waiting for its budget.
    for (int i = 0; i < 3; i++)
        steps.push_back(ravik_task_step_once());
    EXPECT_EQ(steps, (std::vector<RavikTaskResult>{RAVIK_TASK_AGAIN, RAVIK_TASK_AGAIN, RAVIK_TASK_WAITING}));
    EXPECT_EQ(ravik_task_depth(), 2);
    rig.ticks(4);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_WAITING) << "4 of 5 ticks";
    rig.ticks(1);
    steps.clear();
    int depth_with_fade = 0;
    // The bound turns a task that never presents into a failed check and not an endless loop. The
    // clock advances only when a task reports that it is waiting, so no step is skipped.
    for (int i = 0; i < 32; i++) {
        RavikTaskResult r = ravik_task_step_once();
        steps.push_back(r);
        depth_with_fade = std::max(depth_with_fade, int(ravik_task_depth()));
        if (r == RAVIK_TASK_PRESENTED)
            break;
        if (r == RAVIK_TASK_WAITING)
            rig.ticks(1);
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), RAVIK_TASK_AGAIN) << "budget passed: the fade task is pushed";
    EXPECT_EQ(depth_with_fade, 3) << "room, view and fade tasks";
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.back(), RAVIK_TASK_PRESENTED);
    EXPECT_EQ(steps[steps.size() - 2], RAVIK_TASK_DONE) << "the fade task ends, then the view presents";
    EXPECT_EQ(ravik_task_depth(), 2);
    EXPECT_EQ(view_gbl->frame_counter, 1);
    ASSERT_NE(xfilm_Ask_Film_List(), nullptr);
    ASSERT_NE(xactor_Ask_Actor_List(), nullptr);

    // From here the runtime's way: one run of the task stack per tick.
    run_ticks(20);
    EXPECT_GE(view_gbl->frame_counter, 4);
    int16_t ship_x = xactor_Ask_Actor_List()->x;
    EXPECT_GT(ship_x, 20) << "the film moves its actor";
    // Kept for comparison: the same pixel must come back once the dialog has gone.
    uint8_t panel_border = video(0, 150);
    save("01_room");

    click(30, 170);  // "Open"
    ASSERT_TRUE(xdialog_Is_Active_Dialog());
    EXPECT_EQ(ravik_task_depth(), 3) << "room, view and dialog tasks";
    run_ticks(10);
    EXPECT_EQ(video(100, 42), 60) << "the dialog's frame reached video";
    // Taken while the dialog is open, these two values must survive the next click unchanged.
    int32_t frozen = view_gbl->frame_counter;
    int16_t frozen_x = xactor_Ask_Actor_List()->x;
    save("02_dialog");

    click(230, 170);  // "Quit" lies under the dialog's scene: the frozen room ignores it
    EXPECT_TRUE(xerror_Is_Ravik_Running());
    EXPECT_EQ(view_gbl->frame_counter, frozen) << "the scene under a dialog stands still";
    EXPECT_EQ(xactor_Ask_Actor_List()->x, frozen_x);

    // This point lies in the OK button's screen area, (130, 100) to (190, 120). Its handler sets
    // the exit code 3.
    click(150, 110);  // "OK"
    run_ticks(10);
    EXPECT_FALSE(xdialog_Is_Active_Dialog());
    // Comparing the whole list also proves that the handler ran exactly once.
    EXPECT_EQ(room.dialog_codes, (std::vector<int16_t>{3})) << "the handler gets the dialog's exit code";
    EXPECT_EQ(xdialog_Get_Dialog_Exit(), 0) << "and the exit code is 0 again";
    EXPECT_EQ(ravik_task_depth(), 2);
    run_ticks(10);
    EXPECT_GT(view_gbl->frame_counter, frozen) << "the room runs again";
    EXPECT_NE(video(100, 42), 60) << "the dialog is gone from video";
    EXPECT_EQ(video(0, 150), panel_border);
    save("03_after_dialog");

    click(230, 170);  // "Quit"
    // After the exit code is set the view task has to end first, then the room gets its second
    // step and finishes, which leaves the stack empty.
    run_ticks(5);
    EXPECT_TRUE(ravik_task_stack_empty());
    EXPECT_TRUE(room.ended);
    EXPECT_EQ(room.exit_seen, 7);
    EXPECT_EQ(xfilm_Ask_Film_List(), nullptr) << "the view task's end frees the scene";
    EXPECT_EQ(xactor_Ask_Actor_List(), nullptr);
    EXPECT_EQ(xinput_Get_System_Input_List(), nullptr);
    EXPECT_EQ(xpal_Ask_Palette_List(), nullptr);
    EXPECT_EQ(view_gbl->frame_counter, 0) << "the view is initialised again";
}

}  // namespace

namespace {

std::vector<uint32_t> g_end_frames;
// Records each frame number it is given, so a test can check both how often it ran and with which
// values.
void end_of_frame(uint32_t frame) { g_end_frames.push_back(frame); }

// Runs the view task alone, without a room beneath it or a resource file, so the stack depth
// starts at 1 after the push.
class ViewTask : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        xtimer_Set_Frame_Rate(0);  // each case sets the budget it needs
        InputTestGreyPalette();
        rig.ticks(10);  // past the retrace slot the palette change booked
        // The commit follows the 10 ticks, so the budget test can count its full 20 ticks from
        // here.
        xtimer_Commit_Frame();
        xview_Init_View(view_gbl);
        g_end_frames.clear();
    }
    void TearDown() override
    {
        ravik_task_clear_all();
        xtimer_Set_Frame_Rate(0);
    }
    SceneRig rig;
};

TEST_F(ViewTask, TheFrameBudgetHoldsThePresent)
{
    xtimer_Set_Frame_Rate(20);
    // The returned state lets the test watch the phase move from update to wait, present and back
    // to update.
    RavikViewTaskState* state = xviewadd_Push_Handle_View_Task();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
    EXPECT_EQ(state->phase, RAVIK_VIEW_WAIT);
    EXPECT_EQ(viewadd_task_vt.next_wake_delay_us(state), 20u * RAVIK_TICK_US);
    // Each pass steps before it advances the clock, so the last pass sees 18 elapsed ticks. The
    // step after the loop sees 19 and must still wait; one more tick completes the 20.
    for (int t = 0; t < 19; t++) {
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_WAITING) << t;
        rig.ticks(1);
    }
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_WAITING);
    rig.ticks(1);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN) << "20 ticks: the fade task is pushed";
    EXPECT_EQ(ravik_task_depth(), 2);
    RavikTaskResult r = RAVIK_TASK_AGAIN;
    // The loop stops as soon as the fade task has left the stack, so r holds that task's final
    // result.
    for (int i = 0; i < 16 && ravik_task_depth() == 2; i++)
        r = ravik_task_step_once();
    EXPECT_EQ(r, RAVIK_TASK_DONE);
    EXPECT_EQ(state->phase, RAVIK_VIEW_PRESENT);
    EXPECT_EQ(viewadd_task_vt.next_wake_delay_us(state), 0u);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_PRESENTED);
    EXPECT_EQ(state->phase, RAVIK_VIEW_UPDATE);
}

TEST_F(ViewTask, APausedViewDrawsAndPresentsButStandsStill)
{
    xview_Set_View_Update_Function(end_of_frame);
    ASSERT_NE(xviewadd_Push_Handle_View_Task(), nullptr);
    // With a frame rate of 0 there is no budget to wait for, and each tick completes one frame.
    for (int i = 0; i < 3; i++) {
        rig.ticks(1);
        ravik_task_run_frame();
    }
    EXPECT_EQ(view_gbl->frame_counter, 3);
    // The callback receives the number from before the increment, so three frames report 0, 1 and
    // 2 while the counter already stands at 3.
    EXPECT_EQ(g_end_frames, (std::vector<uint32_t>{0, 1, 2}));
    view_gbl->paused = 1;
    RavikRect f;
    xrect_Set_Rect(&f, 10, 10, 30, 20);
    RavikInput* b = xbtnpush_Alloc_Button(nullptr, &f, 0, nullptr, nullptr, 1);
    xinput_Add_Input_To_System(b);
    xinpattr_Refreshable_Input(b);
    size_t presents = rig.host().video_calls.size();
    // The canvas is wiped after the button was added, so a lit pixel at (15, 15), inside its frame
    // of (10, 10) to (30, 20), can only have been drawn while paused.
    xbm_Erase_Bitmap(&screen_bm_gbl);
    for (int i = 0; i < 3; i++) {
        rig.ticks(1);
        ravik_task_run_frame();
    }
    EXPECT_EQ(view_gbl->frame_counter, 3) << "the counter stays";
    EXPECT_EQ(g_end_frames.size(), 3u) << "the callback does not run";
    EXPECT_NE(xbm_Lock_Bitmap(&screen_bm_gbl)[15 * 320 + 15], 0) << "phase 0 still draws";
    EXPECT_GE(rig.host().video_calls.size(), presents);
    view_gbl->paused = 0;
    rig.ticks(1);
    ravik_task_run_frame();
    EXPECT_EQ(view_gbl->frame_counter, 4);
    // The view is global, so the callback is removed before other tests use it.
    xview_Clear_View_Update_Function();
}

TEST_F(ViewTask, TheViewModuleAndTheSceneTeardown)
{
    EXPECT_EQ(view_gbl, view_default_gbl);
    RavikView* other = xview_Alloc_View();
    ASSERT_NE(other, nullptr);
    // A new view comes filled with 0xA3 and holds no usable values until it is initialised.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(other);
    for (size_t i = 0; i < sizeof(RavikView); i++)
        ASSERT_EQ(bytes[i], 0xA3) << i;
    RavikSound* kept = xsound_Alloc_Sound(0, 0, 0);
    RavikSound* plain = xsound_Alloc_Sound(0, 0, 0);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(plain, nullptr);
    // Only one of the two sounds is marked; the other serves as the counterexample that the
    // teardown must remove.
    xsound_Set_Sound_Keepable(kept);
    RavikRect f;
    xrect_Set_Rect(&f, 0, 0, 10, 10);
    xinput_Alloc_Input(nullptr, &f, 0, 0);
    // Freeing a view clears the inputs and the unmarked sounds even though this view was never the
    // current one.
    xview_Free_View(other);
    EXPECT_EQ(xinput_Get_System_Input_List(), nullptr);
    EXPECT_EQ(xsound_Ask_Sound_List(), kept) << "a keepable sound survives the scene";
    EXPECT_EQ(kept->next, nullptr);
    // The sound list is global too, so the mark is taken off again and does not carry over into
    // later tests.
    xsound_Clear_Sound_Keepable(kept);
    EXPECT_EQ(view_gbl, view_default_gbl) << "freeing another view leaves the current one";
}

}  // namespace
