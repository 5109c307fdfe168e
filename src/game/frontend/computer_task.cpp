// The options computer's task and dialog plumbing: the task that runs the computer's
// two steps, the modal dialog it pushes, the confirmation sub-dialog and the button
// that opens the application's settings window.
#include "game/frontend/computer.h"

#include "game/vek_game_shell.h"
#include "ravik/ravik_task.h"
#include "ravik/xbtnpush.h"
#include "ravik/xdialog.h"
#include "ravik/xinpattr.h"
#include "ravik/xres.h"
#include "services/vek_profile.h"

namespace {

struct ConfirmState {
    RavikInput* waiting;  // the input whose user function gets the answer
    RavikInput* dialog;
    int16_t answer;       // 1 yes, 2 no
    uint8_t delivering;
};
ConfirmState confirm_state = {};
RavikInput* s_options_button = nullptr;

static_assert(sizeof(VekComputerState) <= RAVIK_TASK_STATE_SIZE, "computer state fits the task block");

RavikTaskResult computer_step(void* state)
{
    (void)computer_Do_Computer_Dialog();
    return ((VekComputerState*)state)->step_result;
}
// After the second step there is nothing left to free; a stack cleared while the
// computer is open (the end of the program) gives its pictures back here.
void computer_end(void* state) { computer_Release((VekComputerState*)state); }
const RavikTaskOps computer_vtable = {computer_step, computer_end, nullptr, nullptr};

} // namespace

void* VekComputer_Begin(void)
{
    VekComputerState* s = (VekComputerState*)ravik_task_push(&computer_vtable);
    if (!s) return nullptr;
    s->vek98 = VekProfile_UsesVek98Frontend() ? 1 : 0;
    return s;
}

void VekComputer_RunView(RavikInput* dialog)
{
    VekComputerState* s = (VekComputerState*)ravik_task_top();
    s->view_running = 1;
    s->dialog = dialog;
    if (!xdialog_Push_Dialog_View_Task(dialog)) VekComputer_Fail(nullptr, "computer dialog");
}

void VekComputer_Fail(RavikResFile* resource, const char* name)
{
    if (resource) xres_Close_Resource(resource);
    VekComputerState* s = (VekComputerState*)ravik_task_top();
    s->failure = name;
    s->failed = 1;
}

void VekComputer_BeginConfirm(RavikInput* input)
{
    if (!confirm_state.delivering) confirm_state.waiting = input;
}

void VekComputer_RunConfirm(RavikInput* dialog)
{
    confirm_state.dialog = dialog;
    xdialog_Schedule_Sub_Dialog(dialog, after_confirm_dialog, nullptr);
}

void after_confirm_dialog(int16_t answer, void* context)
{
    (void)context;
    if (confirm_state.dialog) xinput_Free_Inputs(confirm_state.dialog);
    confirm_state.dialog = nullptr;
    xdialog_Clear_Dialog_Exit();
    RavikInput* input = confirm_state.waiting;
    if (input && input->user) {
        confirm_state.answer = answer;
        confirm_state.delivering = 1;
        xinpattr_Selected_Input(input);
        input->user(input, 0);
        confirm_state.delivering = 0;
    }
    confirm_state.waiting = nullptr;
}

bool VekComputer_TakeConfirmResult(int16_t* out)
{
    if (!confirm_state.delivering) return false;
    if (out) *out = confirm_state.answer;
    confirm_state.delivering = 0;
    return true;
}

RavikInput* VekComputer_AllocOptionsButton(RavikInput* parent, const RavikRect* rect, RavikInputDrawFn draw)
{
    RavikInput* b = xbtnpush_Alloc_Button(parent, rect, 0, iuser_options_button, "Corvane Options", 5);
    if (b && draw) xinpattr_Set_Input_Draw_Function(b, draw);
    s_options_button = b;
    return b;
}

void iuser_options_button(RavikInput* input, int32_t frame)
{
    (void)frame;
    if (xinpattr_Get_Input_Selected(input)) VekGameShell_RequestSettingsMenu();
}

void VekComputer_ShowOptionsButton(bool show)
{
    if (!s_options_button) return;
    if (show) {
        xinpattr_Show_Input(s_options_button);
    } else {
        xinpattr_Hide_Input(s_options_button);
    }
}

void VekComputer_ResetPlumbing(void)
{
    confirm_state = ConfirmState{};
    s_options_button = nullptr;
}
