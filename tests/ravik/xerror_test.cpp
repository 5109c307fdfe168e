/*
 * Exercises the process-wide error, exit, escape and bail state behind the ravik assertions. Calls
 * change that state, and the cases read it back through the getters, the lines a fake host logs,
 * and a bail function that counts its calls. Because the state outlives a single call, the fixture
 * resets it before each case, and several cases clear parts of it again between steps. An
 * assertion records an error, sets an exit code and marks a bail pending; the bail itself runs
 * only when the test asks for it.
 */
#include "ravik/xerror.h"
#include "ravik/support/fake_host.h"
#include "support/process_state.h"

#include <gtest/gtest.h>

namespace {

int s_bail_calls = 0;
int s_module_state = 0;  // stands for a module the bail function destroys

void counting_bail(void)
{
    ++s_bail_calls;
    s_module_state = 0;
}

int16_t escape_nine(void) { return 9; }

class XerrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.install());
        xerror_Clear_Ravik_Error();
        xerror_Clear_Ravik_Exit();
        xerror_Clear_Ravik_Escape();
        // Unset before the pending bail is run below, so a bail left over from earlier cannot call
        // a function from another case. The fired flag and the call counter are zeroed after that
        // run, so it cannot leave a mark on them.
        xerror_Set_Ravik_Bail_Function(nullptr);
        xerror_Set_Assertion_Level(0);
        xerror_Run_Pending_Bail();
        assertion_fired_gbl = 0;
        s_bail_calls = 0;
    }
    // The cases assert and bail on purpose; nothing of it outlives the case.
    void TearDown() override { VekTest_ResetProcessState(); }
    FakeHost host;
};

TEST_F(XerrorTest, InitialStateRuns)
{
    // The idle values are 1 for no error and -1 for no exit. Exit code 0 is therefore a real exit,
    // and either an error or an exit alone stops the running state.
    EXPECT_EQ(xerror_Get_Ravik_Error(), 1);
    EXPECT_EQ(xerror_Get_Ravik_Exit(), -1);
    EXPECT_TRUE(xerror_Is_Ravik_Running());
    EXPECT_FALSE(xerror_Is_Ravik_Error());
    EXPECT_FALSE(xerror_Is_Ravik_Exit());
    xerror_Set_Ravik_Exit(3);
    EXPECT_TRUE(xerror_Is_Ravik_Exit());
    EXPECT_FALSE(xerror_Is_Ravik_Running());
    EXPECT_EQ(xerror_Clear_Ravik_Exit(), -1);
    xerror_Set_Ravik_Error(RAVIK_ERR_FILE);
    EXPECT_TRUE(xerror_Is_Ravik_Error());
    EXPECT_FALSE(xerror_Is_Ravik_Running());
    EXPECT_EQ(xerror_Clear_Ravik_Error(), 1);
}

TEST_F(XerrorTest, EscapeUsesFunctionOrValue)
{
    // With no function set and the escape value cleared to 0, the escape exits with 0.
    xerror_Do_Ravik_Escape();
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 0);
    EXPECT_TRUE(xerror_Is_Ravik_Exit());
    xerror_Set_Ravik_Escape(4);
    EXPECT_EQ(xerror_Get_Ravik_Escape(), 4);
    xerror_Do_Ravik_Escape();
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 4);
    // The stored value is still 4 here, so an exit of 9 shows that the function wins over the
    // value.
    xerror_Set_Ravik_Escape_Function(escape_nine);
    RavikEscapeFunction out = nullptr;
    EXPECT_EQ(xerror_Get_Ravik_Escape_Function(&out), escape_nine);
    EXPECT_EQ(out, escape_nine);
    xerror_Do_Ravik_Escape();
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 9);
    xerror_Clear_Ravik_Escape();
    // Clearing drops both the function and the value; the out pointer may be null.
    EXPECT_EQ(xerror_Get_Ravik_Escape_Function(nullptr), nullptr);
    EXPECT_EQ(xerror_Get_Ravik_Escape(), 0);
}

TEST_F(XerrorTest, MessagesPerType)
{
    struct Case {
        int16_t type;
        const char* message;
        int16_t error;
    } cases[] = {
        {1, "Assertion failed\n", 0},        {0, "Assertion failed\n", 0},
        {2, "Out of pointer memory\n", 2},   {3, "Out of handle memory\n", 3},
        {4, "File error\n", 4},              {5, "RXA error\n", 5},
        {6, "Resource error\n", 6},          {7, "Value out of bounds\n", 7},
        {8, "String invalid\n", 8},          {9, "Pointer invalid\n", 9},
        {10, "Handle invalid\n", 10},        {11, "Item not in list\n", 11},
        {12, "Unable to create\n", 12},      {13, "Unable to destroy\n", 13},
        {14, "Module not created\n", 14},    {15, "Assertion failed\n", 15},
    };
    for (const Case& c : cases) {
        // Each round needs an empty log, since the count below expects exactly the two lines of
        // one assertion: the place without a newline, then the message that ends the line.
        host.log_lines.clear();
        xerror_Clear_Ravik_Error();
        xerror_Clear_Ravik_Exit();
        xerror_Assert_Error("room.c", 42, c.type, 0, 0);
        ASSERT_EQ(host.log_lines.size(), 2u) << c.type;
        EXPECT_EQ(host.log_lines[0].text, "room.c(42): ");
        EXPECT_EQ(host.log_lines[0].level, 3);
        EXPECT_EQ(host.log_lines[1].text, c.message);
        EXPECT_EQ(host.log_lines[1].level, 3);
        EXPECT_EQ(xerror_Get_Ravik_Error(), c.error);
        EXPECT_EQ(xerror_Get_Ravik_Exit(), 0);
        EXPECT_FALSE(xerror_Is_Ravik_Running());
    }
}

TEST_F(XerrorTest, HeldConditionOrHigherLevelIsIgnored)
{
    // The fourth argument is the condition, and 1 means it held; the fifth is the level.
    xerror_Assert_Error("a.c", 1, 6, 1, 0);
    xerror_Assert_Error("a.c", 1, 6, 0, 1);  // level 1 above assertion level 0
    EXPECT_TRUE(host.log_lines.empty());
    EXPECT_TRUE(xerror_Is_Ravik_Running());
    xerror_Set_Assertion_Level(1);
    EXPECT_EQ(xerror_Get_Assertion_Level(), 1);
    xerror_Assert_Error("a.c", 1, 6, 0, 1);
    EXPECT_EQ(xerror_Get_Ravik_Error(), 6);
}

TEST_F(XerrorTest, MessageVariantsAddTheirText)
{
    xerror_Assert_Error_Message("b.c", 7, 5, 0, "no index", 0);
    ASSERT_EQ(host.log_lines.size(), 3u);
    EXPECT_EQ(host.log_lines[2].text, "b.c(7): no index\n");
    host.log_lines.clear();
    // An empty text adds no third line. The error from the call above is still set, and the
    // assertion logs all the same.
    xerror_Assert_Error_Message("b.c", 7, 5, 0, "", 0);
    EXPECT_EQ(host.log_lines.size(), 2u);
    host.log_lines.clear();
    xerror_Display_Assert("c.c", 9, 4, "shown");  // no condition, no level test
    ASSERT_EQ(host.log_lines.size(), 3u);
    EXPECT_EQ(host.log_lines[1].text, "File error\n");
    EXPECT_EQ(xerror_Get_Ravik_Error(), 4);
}

// The bail function tears down every module. Run from inside the assertion it would
// pull the asserting module's state away before the assertion returns into it; the
// assertion only marks the bail pending, and the owner of the call stack runs it.
TEST_F(XerrorTest, BailRunsOnceAndNeverInsideTheAssertion)
{
    xerror_Set_Ravik_Bail_Function(counting_bail);
    s_module_state = 1;
    xerror_Assert_Error("x.c", 1, 6, 0, 0);
    EXPECT_EQ(assertion_fired_gbl, 1);
    EXPECT_EQ(s_bail_calls, 0);
    EXPECT_EQ(s_module_state, 1);  // still usable on the way out of the assertion
    EXPECT_TRUE(xerror_Is_Bail_Pending());
    // A second assertion while a bail is pending does not queue another one.
    xerror_Assert_Error("x.c", 2, 6, 0, 0);
    xerror_Run_Pending_Bail();
    EXPECT_EQ(s_bail_calls, 1);
    EXPECT_EQ(s_module_state, 0);
    EXPECT_FALSE(xerror_Is_Bail_Pending());
    // The fired flag is still 1 from the first report, so this assertion arms no new bail.
    xerror_Assert_Error("x.c", 3, 6, 0, 0);
    xerror_Run_Pending_Bail();
    xerror_Do_Ravik_Bail();
    EXPECT_EQ(s_bail_calls, 1);  // only the first report bails
}

TEST_F(XerrorTest, DoBailRunsOnceAndTakesAPendingBail)
{
    xerror_Set_Ravik_Bail_Function(counting_bail);
    xerror_Do_Ravik_Bail();
    xerror_Do_Ravik_Bail();
    EXPECT_EQ(s_bail_calls, 1);
    EXPECT_EQ(assertion_fired_gbl, 1);

    // Zeroing the flag re-arms the bail, letting one case go through several first reports.
    assertion_fired_gbl = 0;
    s_bail_calls = 0;
    xerror_Assert_Error("y.c", 1, 6, 0, 0);
    // The assertion has already set the flag, yet the bail still runs because it is pending.
    xerror_Do_Ravik_Bail();  // a caller at a safe point runs the pending bail
    EXPECT_EQ(s_bail_calls, 1);

    assertion_fired_gbl = 0;
    xerror_Set_Ravik_Bail_Function(nullptr);
    xerror_Assert_Error("y.c", 1, 6, 0, 0);
    xerror_Run_Pending_Bail();  // no function: nothing to run
    EXPECT_EQ(assertion_fired_gbl, 1);
}

} // namespace
