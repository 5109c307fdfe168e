#include "ravik/ravik_task.h"

#include "ravik/xerror.h"
#include "ravik/xpal.h"
#include "ravik/support/fake_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A scripted task: each step returns the next result of its script (the last one
// repeats), and every call is logged with the task's name.
struct ScriptTask {
    char name[8];
    int results[16];
    int count;
    int at;
    int push_child_at; // step index at which the task pushes the child task, or -1
    int pop_self_at;   // step index at which the task pops itself, or -1
};
static_assert(sizeof(ScriptTask) <= RAVIK_TASK_STATE_SIZE);

std::vector<std::string> s_log;
int s_palette_step = -1; // step count at which a step changes the palette, or -1
int s_steps = 0;
FakeHost* s_host = nullptr;

RavikTaskResult script_step(void* state);
void script_end(void* state)
{
    auto* t = static_cast<ScriptTask*>(state);
    s_log.push_back(std::string("end ") + t->name + " depth " + std::to_string(ravik_task_depth()));
}
void script_service(void* state) { s_log.push_back(std::string("service ") + static_cast<ScriptTask*>(state)->name); }
uint64_t script_delay(void*) { return 500; }

const RavikTaskOps kScriptOps = {script_step, script_end, script_service, script_delay};
const RavikTaskOps kBareOps = {script_step, nullptr, nullptr, nullptr};

ScriptTask* push_script(const char* name, std::vector<int> results, const RavikTaskOps* ops = &kScriptOps)
{
    auto* t = static_cast<ScriptTask*>(ravik_task_push(ops));
    if (!t)
        return nullptr;
    snprintf(t->name, sizeof t->name, "%s", name);
    t->count = int(results.size());
    for (int i = 0; i < t->count; i++)
        t->results[i] = results[i];
    t->push_child_at = -1;
    t->pop_self_at = -1;
    return t;
}

RavikTaskResult script_step(void* state)
{
    auto* t = static_cast<ScriptTask*>(state);
    int index = t->at++;
    s_log.push_back(std::string("step ") + t->name);
    if (s_palette_step == s_steps) {
        uint8_t red[3] = {63, 0, 0};
        xpal_Set_VGA_Palette(red, 1, 1);
    }
    s_steps++;
    if (index == t->push_child_at)
        push_script("child", {0, 1});
    if (index == t->pop_self_at)
        ravik_task_pop();
    return t->results[index < t->count ? index : t->count - 1];
}

class TaskStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.now_us = 1000000;
        ASSERT_TRUE(host.install());
        s_host = &host;
        xpal_Create_Palette_Module();
        s_log.clear();
        s_palette_step = -1;
        s_steps = 0;
    }
    void TearDown() override
    {
        ravik_task_clear_all();
        xpal_Destroy_Palette_Module();
        s_host = nullptr;
    }
    FakeHost host;
};

TEST_F(TaskStack, PushRefusesNullTablesAndANinthTask)
{
    RavikTaskOps no_step = {nullptr, script_end, nullptr, nullptr};
    EXPECT_EQ(ravik_task_push(nullptr), nullptr);
    EXPECT_EQ(ravik_task_push(&no_step), nullptr);
    EXPECT_TRUE(ravik_task_stack_empty());
    void* states[RAVIK_TASK_MAX];
    for (int i = 0; i < RAVIK_TASK_MAX; i++) {
        void* state = ravik_task_push(&kScriptOps);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(state) % 16, 0u);
        EXPECT_EQ(ravik_task_top(), state);
        states[i] = state;
    }
    EXPECT_EQ(ravik_task_push(&kScriptOps), nullptr);
    EXPECT_EQ(ravik_task_depth(), 8);
    // Each task's state by its place from the bottom; none past the top.
    for (int i = 0; i < RAVIK_TASK_MAX; i++) EXPECT_EQ(ravik_task_state(i), states[i]);
    EXPECT_EQ(ravik_task_state(RAVIK_TASK_MAX), nullptr);
    EXPECT_EQ(ravik_task_state(-1), nullptr);
    EXPECT_TRUE(s_log.empty()) << "push never steps";
    ravik_task_pop();
    EXPECT_EQ(ravik_task_state(RAVIK_TASK_MAX - 1), nullptr);
}

TEST_F(TaskStack, PushZeroesTheStateOfAReusedEntry)
{
    auto* state = static_cast<unsigned char*>(ravik_task_push(&kBareOps));
    memset(state, 0xAB, RAVIK_TASK_STATE_SIZE);
    ravik_task_pop();
    auto* again = static_cast<unsigned char*>(ravik_task_push(&kBareOps));
    ASSERT_EQ(again, state);
    for (int i = 0; i < RAVIK_TASK_STATE_SIZE; i++)
        ASSERT_EQ(again[i], 0) << i;
}

TEST_F(TaskStack, StepOnceResults)
{
    struct Case {
        std::vector<int> script;
        RavikTaskResult result;
        int depth_after;
    } cases[] = {
        {{0}, 0, 1}, {{1}, 1, 0}, {{2}, 2, 1}, {{3}, 3, 1}, {{7}, 7, 1}, {{-4}, -4, 1},
    };
    for (const Case& c : cases) {
        push_script("t", c.script);
        EXPECT_EQ(ravik_task_step_once(), c.result);
        EXPECT_EQ(ravik_task_depth(), c.depth_after);
        ravik_task_clear_all();
    }
    EXPECT_EQ(ravik_task_step_once(), 1) << "an empty stack steps as finished";
}

TEST_F(TaskStack, EndSeesTheTaskBelowAndTheFilledState)
{
    push_script("below", {0});
    push_script("top", {1});
    EXPECT_EQ(ravik_task_step_once(), 1);
    ASSERT_EQ(s_log.size(), 2u);
    EXPECT_EQ(s_log[0], "step top");
    EXPECT_EQ(s_log[1], "end top depth 1");
    EXPECT_STREQ(static_cast<ScriptTask*>(ravik_task_top())->name, "below");
}

TEST_F(TaskStack, ClearAllEndsTopFirst)
{
    push_script("a", {0});
    push_script("b", {0});
    push_script("c", {0});
    ravik_task_clear_all();
    std::vector<std::string> want = {"end c depth 2", "end b depth 1", "end a depth 0"};
    EXPECT_EQ(s_log, want);
    EXPECT_TRUE(ravik_task_stack_empty());
}

// The stepping rule of one frame: at most 64 steps, stop on 2 or 3, continue after 1
// with the task below, and hold back whenever a retrace delay is pending, checked
// before every step and after every step that did not stop the loop.
TEST_F(TaskStack, RunFrameSteppingRule)
{
    struct Case {
        const char* what;
        std::vector<std::vector<int>> tasks; // bottom first
        int palette_at_step;                 // -1: no palette change
        bool delay_pending_before;
        int steps;
        int depth_after;
    } cases[] = {
        {"always again", {{0}}, -1, false, 64, 1},
        {"waiting", {{2}}, -1, false, 1, 1},
        {"presented", {{0, 0, 3}}, -1, false, 3, 1},
        {"finish and continue below", {{0, 0, 2}, {0, 1}}, -1, false, 5, 1},
        {"both finish", {{1}, {1}}, -1, false, 2, 0},
        {"retrace pending before", {{0}}, -1, true, 0, 1},
        {"palette change stops after its step", {{0}}, 4, false, 5, 1},
        {"palette change in a finishing step", {{0}, {1}}, 0, false, 1, 1},
        {"palette change on a waiting step", {{0, 2}}, 1, false, 2, 1},
        {"unknown results count as again", {{5, 9, 2}}, -1, false, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.tasks.size(); i++)
            push_script(i == 0 ? "bottom" : "top", c.tasks[i]);
        if (c.delay_pending_before) {
            uint8_t black[3] = {0, 0, 0};
            xpal_Set_VGA_Palette(black, 0, 1);
        }
        s_palette_step = c.palette_at_step;
        s_steps = 0;
        ravik_task_run_frame();
        EXPECT_EQ(s_steps, c.steps);
        EXPECT_EQ(ravik_task_depth(), c.depth_after);
        ravik_task_clear_all();
        s_palette_step = -1;
        host.advance_us(100000); // every booked slot has passed
        ASSERT_EQ(xpal_Next_VGA_Delay_Us(), UINT64_MAX);
    }
}

TEST_F(TaskStack, RunFrameResumesOnceTheRetraceSlotHasPassed)
{
    push_script("t", {0});
    uint8_t black[3] = {0, 0, 0};
    xpal_Set_VGA_Palette(black, 0, 1);
    uint64_t delay = xpal_Next_VGA_Delay_Us();
    ASSERT_NE(delay, UINT64_MAX);
    ravik_task_run_frame();
    EXPECT_EQ(s_steps, 0);
    host.advance_us(delay - 1);
    ravik_task_run_frame();
    EXPECT_EQ(s_steps, 0);
    host.advance_us(1);
    ravik_task_run_frame();
    EXPECT_EQ(s_steps, 64);
}

TEST_F(TaskStack, NextWakeDelay)
{
    EXPECT_EQ(ravik_task_next_wake_delay_us(), RAVIK_TASK_NO_DELAY);
    push_script("bare", {0}, &kBareOps);
    EXPECT_EQ(ravik_task_next_wake_delay_us(), RAVIK_TASK_NO_DELAY);
    push_script("timed", {0});
    EXPECT_EQ(ravik_task_next_wake_delay_us(), 500u);
    uint8_t black[3] = {0, 0, 0};
    xpal_Set_VGA_Palette(black, 0, 1); // the retrace slot is far more than 500 us away
    EXPECT_EQ(ravik_task_next_wake_delay_us(), xpal_Next_VGA_Delay_Us());
    EXPECT_GT(ravik_task_next_wake_delay_us(), 500u);
}

TEST_F(TaskStack, ServiceWaitCallsOnlyTheTop)
{
    ravik_task_service_wait();
    push_script("a", {0});
    push_script("b", {0});
    ravik_task_service_wait();
    std::vector<std::string> want = {"service b"};
    EXPECT_EQ(s_log, want);
}

// A task that finishes in the same step in which it pushed a child is not allowed to
// take the child with it: the child runs, and the finished task leaves the stack (with
// its end) as soon as it is on top again.
TEST_F(TaskStack, FinishingAfterPushingAChildNeverPopsTheChild)
{
    ScriptTask* parent = push_script("parent", {1});
    parent->push_child_at = 0;
    EXPECT_EQ(ravik_task_step_once(), 1);
    ASSERT_EQ(ravik_task_depth(), 2);
    EXPECT_STREQ(static_cast<ScriptTask*>(ravik_task_top())->name, "child");
    EXPECT_EQ(ravik_task_step_once(), 0);  // child steps
    EXPECT_EQ(ravik_task_step_once(), 1);  // child finishes
    EXPECT_EQ(ravik_task_depth(), 1);
    EXPECT_EQ(ravik_task_step_once(), 1);  // the finished parent leaves without a step
    EXPECT_TRUE(ravik_task_stack_empty());
    std::vector<std::string> want = {"step parent", "step child", "step child", "end child depth 1",
                                     "end parent depth 0"};
    EXPECT_EQ(s_log, want);
}

// A task that removed itself during its step and then reports 1 does not take the task
// below with it.
TEST_F(TaskStack, FinishingAfterPoppingItselfLeavesTheTaskBelow)
{
    push_script("below", {0});
    ScriptTask* top = push_script("top", {1});
    top->pop_self_at = 0;
    EXPECT_EQ(ravik_task_step_once(), 1);
    EXPECT_EQ(ravik_task_depth(), 1);
    EXPECT_STREQ(static_cast<ScriptTask*>(ravik_task_top())->name, "below");
}

TEST_F(TaskStack, RunFrameAlsoKeepsTheChildOfAFinishedTask)
{
    ScriptTask* parent = push_script("parent", {1});
    parent->push_child_at = 0;
    ravik_task_run_frame();
    // parent (1, stays finished under the child), child 0, child 1 (popped), parent popped.
    EXPECT_TRUE(ravik_task_stack_empty());
    std::vector<std::string> want = {"step parent", "step child", "step child", "end child depth 1",
                                     "end parent depth 0"};
    EXPECT_EQ(s_log, want);
}

// A step that asserts only marks the bail; the bail function (which tears the library
// down) runs after the step has returned, once, and the frame ends there.
bool s_in_asserting_step = false;
std::vector<std::string> s_bail_log;
RavikTaskResult asserting_step(void*)
{
    s_in_asserting_step = true;
    xerror_Assert_Error("room.cpp", 12, RAVIK_ERR_RESOURCE, 0, 0);
    s_bail_log.push_back("step returns");
    s_in_asserting_step = false;
    return RAVIK_TASK_AGAIN;
}
void recording_bail(void)
{
    s_bail_log.push_back(s_in_asserting_step ? "bail inside the step" : "bail after the step");
    ravik_task_clear_all();
}

TEST_F(TaskStack, PendingBailRunsAfterTheStep)
{
    static const RavikTaskOps asserting = {asserting_step, nullptr, nullptr, nullptr};
    assertion_fired_gbl = 0;
    xerror_Set_Ravik_Bail_Function(recording_bail);
    s_bail_log.clear();
    push_script("below", {0});
    ASSERT_NE(ravik_task_push(&asserting), nullptr);
    ravik_task_run_frame();
    EXPECT_EQ(s_bail_log, (std::vector<std::string>{"step returns", "bail after the step"}));
    EXPECT_EQ(s_log, (std::vector<std::string>{"end below depth 0"})) << "ended by the bail, never stepped";
    EXPECT_FALSE(xerror_Is_Bail_Pending());
    EXPECT_TRUE(ravik_task_stack_empty());
    xerror_Set_Ravik_Bail_Function(nullptr);
    xerror_Clear_Ravik_Error();
    xerror_Clear_Ravik_Exit();
    assertion_fired_gbl = 0;
}

} // namespace
