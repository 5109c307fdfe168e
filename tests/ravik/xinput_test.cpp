/*
 * Exercises the input-node library on a small emulated screen: linking nodes by z, setting flags,
 * freeing, and building trees from INPT resource bytes. The resource tests describe nodes as
 * InptNode values, encode them with InptBuild, get a handle through load or straight from the
 * bytes, and generate one tree from it. Free handlers and a generator registered by the fixture
 * write to file-level globals, which the tests read to learn what was built or freed and in what
 * order. The modules must exist before the types are registered, and nodes must go before their
 * types, because freeing a node looks up its type's handler. Teardown compares the number of live
 * memory handles with the count taken at set-up, so a test that leaks a handle fails there.
 */
#include "ravik/xinput.h"

#include "ravik/xstyle.h"
#include "ravik/xcanvas.h"
#include "ravik/xinpattr.h"
#include "ravik/xinpcall.h"
#include "ravik/xres.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/inpt_builder.h"
#include "ravik/support/rxa_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

// Flattens one level of a tree into a vector by following next, so a test can compare the whole
// order at once. Children are not entered, and a null list gives an empty vector.
std::vector<RavikInput*> siblings(RavikInput* list)
{
    std::vector<RavikInput*> out;
    for (; list; list = list->next)
        out.push_back(list);
    return out;
}

// Counts the slots whose handle still locks to a non-null block. The loop starts at 1 because 0 is
// the value that means no handle.
int live_handles()
{
    int n = 0;
    for (int h = 1; h < RAVIK_HANDLE_SLOTS; ++h)
        if (xmemhdl_Lock_Handle(RavikHandle(h)))
            ++n;
    return n;
}

constexpr int32_t kRECD = RavikInputCode('R', 'E', 'C', 'D');
constexpr int32_t kKEEP = RavikInputCode('K', 'E', 'E', 'P');
constexpr int32_t kGENR = RavikInputCode('G', 'E', 'N', 'R');

// Node ids in the order the free handlers ran. Since ids default to 0, a test that checks the
// order gives its nodes distinct ids first.
std::vector<int16_t> g_freed;
int g_generated = 0;
// When set, counting_generator refuses the node with id 99, which stands for a node that cannot be
// built.
bool g_fail_generator = false;

// Returns 1, which lets the library go on and release the node. The id is copied out here because
// the node is gone afterwards.
int16_t record_free(RavikInput* input)
{
    g_freed.push_back(input->id);
    return 1;
}

// Returns 0, which vetoes the release: the node and its data stay valid after xinput_Free_Input.
int16_t keep_free(RavikInput* input)
{
    g_freed.push_back(input->id);
    return 0;
}

// Counts the call before the failure check, so a refused node is counted too. Otherwise it builds
// the node with the library's own xinput_Generate_Input.
RavikInput* counting_generator(RavikInput* parent, const RavikInputHeader* header, const char* text)
{
    (void)text;
    g_generated++;
    if (g_fail_generator && header->id == 99)
        return nullptr;
    return xinput_Generate_Input(parent, header);
}

class InputTrees : public ::testing::Test {
protected:
    // The 64 by 48 canvas is relied on by the system frame check and by the row dumps, which pass
    // 64 as the row width.
    static ClassicVideoOptions small()
    {
        ClassicVideoOptions o;
        o.canvas_width = 64;
        o.canvas_height = 48;
        return o;
    }
    InputTrees() : rig(small()) {}
    // Order matters: creating the input module empties the type list, so both test types are
    // registered after it. The globals are reset here because they outlive a single test, and the
    // handle baseline is taken last, once the modules are up.
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        xres_Create_Resource_Module();
        ASSERT_TRUE(xinput_Create_Input_Module());
        ASSERT_TRUE(xinput_Create_Input_Type(kRECD, nullptr, record_free));
        ASSERT_TRUE(xinput_Create_Input_Type(kGENR, counting_generator, record_free));
        g_freed.clear();
        g_generated = 0;
        g_fail_generator = false;
        handles_before = live_handles();
    }
    // The lists are freed while RECD and GENR are still registered, so their handlers run for
    // leftover nodes. Only nodes in the system list are covered; a test must itself free
    // unattached dialog nodes, generated trees it did not link, and resource handles, or the
    // handle comparison at the end can fail.
    void TearDown() override
    {
        xinput_Free_Input_Lists();
        xinpcall_Clear_Active_Input();
        xinput_Set_Active_Input_List(nullptr);
        xinput_Destroy_Input_Type(kRECD);
        xinput_Destroy_Input_Type(kGENR);
        xinput_Destroy_Input_Module();
        xres_Destroy_Resource_Module();
        EXPECT_EQ(live_handles(), handles_before);
    }
    // Wraps the bytes as a single INPT entry in an archive, hands that to the fake host as a file
    // and opens it. The caller owns the returned handle and frees it with xmemhdl_Free_Handle; 0
    // means the entry gave no handle.
    RavikHandle load(const std::vector<uint8_t>& inpt, const char* name = "panel")
    {
        rig.host.add_file(0, "ui.rxa", RxaBuilder().add("INPT", name, inpt).build());
        EXPECT_NE(xres_Open_Resource("ui.rxa"), nullptr);
        return xinput_Res_Input_Handle(name);
    }
    ClassicVideo rig;
    int handles_before = 0;
};

TEST_F(InputTrees, ModuleRegistersThePlainTypesAndTheSystemFrame)
{
    ASSERT_NE(xinput_Find_Input_Type(RAVIK_INPUT_TYPE_INPT), nullptr);
    ASSERT_NE(xinput_Find_Input_Type(RAVIK_INPUT_TYPE_BACK), nullptr);
    EXPECT_EQ(xinput_Find_Input_Type(RAVIK_INPUT_TYPE_BACK)->generator, nullptr);
    RavikRect frame;
    xinput_Get_System_Input_Frame(&frame);
    EXPECT_TRUE(xrect_Equal_Rect(&frame, &(const RavikRect&)rect(0, 0, 64, 48)));
    xinput_Destroy_Input_Module();
    EXPECT_EQ(xinput_Find_Input_Type(RAVIK_INPUT_TYPE_INPT), nullptr);
    EXPECT_EQ(xinput_Find_Input_Type(RAVIK_INPUT_TYPE_BACK), nullptr);
    // The module is brought back and both types are registered again, so the fixture's teardown
    // finds the same state as in the other tests.
    ASSERT_TRUE(xinput_Create_Input_Module());
    EXPECT_EQ(xinput_Find_Input_Type(kRECD), nullptr) << "creation starts with an empty type list";
    ASSERT_TRUE(xinput_Create_Input_Type(kRECD, nullptr, record_free));
    ASSERT_TRUE(xinput_Create_Input_Type(kGENR, counting_generator, record_free));
}

// Types with the same code stack up: lookup finds the newest, and destroying the code removes just
// that one. The registration made by SetUp is then visible again and is the one teardown removes.
TEST_F(InputTrees, NewerTypeHidesOlderUntilRemoved)
{
    ASSERT_TRUE(xinput_Create_Input_Type(kRECD, counting_generator, keep_free));
    EXPECT_EQ(xinput_Find_Input_Type(kRECD)->free_handler, keep_free);
    xinput_Destroy_Input_Type(kRECD);
    EXPECT_EQ(xinput_Find_Input_Type(kRECD)->free_handler, record_free);
}

TEST_F(InputTrees, NewNodeDefaults)
{
    RavikRect f = rect(1, 2, 3, 4);
    // The last two arguments are the z value and the number of extra bytes, here 7 and 16. The
    // extra bytes must come back zeroed.
    RavikInput* n = xinput_Alloc_Dialog_Input(nullptr, &f, 7, 16);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->type, RAVIK_INPUT_TYPE_INPT);
    EXPECT_EQ(n->mode, 2);
    EXPECT_EQ(n->z, 7);
    // 0x22B is 0x200 + 0x20 + 0x8 + 0x2 + 0x1. By the table in FlagOperations the low four are
    // refresh, dirty, active and visible, so a new node is shown and asks to be painted.
    EXPECT_EQ(n->flags, 0x22B);
    EXPECT_EQ(n->attributes, 0);
    EXPECT_EQ(n->id, 0);
    EXPECT_EQ(n->draw, nullptr);
    EXPECT_EQ(n->update, nullptr);
    EXPECT_EQ(n->user, nullptr);
    EXPECT_TRUE(xrect_Equal_Rect(&n->frame, &f));
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(xinput_Extra(n)[i], 0) << i;
    EXPECT_EQ(xinput_Get_System_Input_List(), nullptr) << "a dialog's top node stays unattached";
    xinput_Free_Input(n);
}

// Siblings are kept by falling z, and a newcomer goes in front of nodes with the same z. Inserting
// 5, 9, 5 therefore gives 9, the second 5, the first 5.
TEST_F(InputTrees, InsertionByZ)
{
    RavikRect f = rect(0, 0, 10, 10);
    RavikInput* first5 = xinput_Alloc_Input(nullptr, &f, 5, 0);
    RavikInput* nine = xinput_Alloc_Input(nullptr, &f, 9, 0);
    RavikInput* second5 = xinput_Alloc_Input(nullptr, &f, 5, 0);
    EXPECT_EQ(siblings(xinput_Get_System_Input_List()), (std::vector<RavikInput*>{nine, second5, first5}));
    RavikInput* a = xinput_Alloc_Input(nine, &f, 1, 0);
    // With a parent given, the dialog variant links the node just as xinput_Alloc_Input does; it
    // is a null parent that leaves a dialog node unattached.
    RavikInput* b = xinput_Alloc_Dialog_Input(nine, &f, 2, 0);
    EXPECT_EQ(siblings(nine->child), (std::vector<RavikInput*>{b, a}));
    // Removal returns the sibling that followed the removed node, here a. It only unlinks, so b is
    // still valid and has to be freed separately.
    EXPECT_EQ(xinput_Remove_Input_From_Parent(nine, b), a);
    EXPECT_EQ(xinput_Remove_Input_From_Parent(nine, b), nullptr) << "no longer in the list";
    xinput_Free_Input(b);
    EXPECT_EQ(xinput_Remove_Input_From_System(second5), first5);
    xinput_Free_Input(second5);
    EXPECT_EQ(siblings(xinput_Get_System_Input_List()), (std::vector<RavikInput*>{nine, first5}));
}

TEST_F(InputTrees, ActiveListFallsBackToTheSystemList)
{
    RavikRect f = rect(0, 0, 10, 10);
    RavikInput* sys = xinput_Alloc_Input(nullptr, &f, 0, 0);
    RavikInput* dlg = xinput_Alloc_Dialog_Input(nullptr, &f, 0, 0);
    EXPECT_EQ(xinput_Get_Active_Input_List(), sys);
    xinput_Set_Active_Input_List(dlg);
    EXPECT_EQ(xinput_Get_Active_Input_List(), dlg);
    xinput_Set_Active_Input_List(nullptr);
    EXPECT_EQ(xinput_Get_Active_Input_List(), sys);
    // The dialog node never entered the system list, so teardown would not reach it; sys is left
    // for teardown.
    xinput_Free_Input(dlg);
}

TEST_F(InputTrees, FlagOperations)
{
    RavikRect f = rect(0, 0, 10, 10);
    RavikInput* n = xinput_Alloc_Input(nullptr, &f, 0, 0);
    // Each row pairs a setter, its clearer and its test with the bits they touch. The bool picks
    // the word to look in, because the same value can occur in both: 0x100 is the selected bit in
    // flags and the window bit in attributes. Start and stop work on 0x3, visible and active
    // together, and are tested through the visible bit.
    struct Case {
        void (*set)(RavikInput*);
        void (*clear)(RavikInput*);
        int16_t (*test)(const RavikInput*);
        uint16_t bits;
        bool attribute;
    } cases[] = {
        {xinpattr_Show_Input, xinpattr_Hide_Input, xinpattr_Is_Input_Visible, 0x1, false},
        {xinpattr_Activate_Input, xinpattr_Deactivate_Input, xinpattr_Is_Input_Active, 0x2, false},
        {xinpattr_Start_Input, xinpattr_Stop_Input, xinpattr_Is_Input_Visible, 0x3, false},
        {xinpattr_Dirty_Input, xinpattr_Non_Dirty_Input, xinpattr_Is_Input_Dirty, 0x8, false},
        {xinpattr_Refresh_Input, xinpattr_Non_Refresh_Input, xinpattr_Is_Input_Refresh, 0x20, false},
        {xinpattr_Refreshable_Input, xinpattr_Non_Refreshable_Input, xinpattr_Is_Input_Refreshable, 0x10, false},
        {xinpattr_Discard_Input_Data, xinpattr_Non_Discard_Input_Data, xinpattr_Is_Discard_Input_Data, 0x4, false},
        {xinpattr_Selected_Input, xinpattr_Non_Selected_Input, xinpattr_Is_Input_Selected, 0x100, false},
        {xinpattr_Set_Input_Flag1, xinpattr_Clear_Input_Flag1, xinpattr_Is_Input_Flag1, 0x4000, false},
        {xinpattr_Set_Input_Flag2, xinpattr_Clear_Input_Flag2, xinpattr_Is_Input_Flag2, 0x8000, false},
        {xinpattr_Set_Input_Window, xinpattr_Clear_Input_Window, xinpattr_Is_Input_Window, 0x100, true},
        {xinpattr_Set_Input_Window_Active, xinpattr_Clear_Input_Window_Active, xinpattr_Is_Input_Window_Active, 0x200,
         true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const Case& c = cases[i];
        // Both words start at zero, so the comparison after the setter also catches stray bits in
        // the chosen word.
        n->flags = 0;
        n->attributes = 0;
        c.set(n);
        EXPECT_EQ(c.attribute ? n->attributes : n->flags, c.bits) << i;
        EXPECT_EQ(c.test(n), 1) << i;
        c.clear(n);
        // The two words are combined so that a bit left in either one fails the row.
        EXPECT_EQ(n->flags | n->attributes, 0) << i;
        EXPECT_EQ(c.test(n), 0) << i;
    }
    xinpattr_Selected_Input(n);
    // Reading the selection this way also clears it, so the first call answers 1 and the second 0.
    EXPECT_EQ(xinpattr_Get_Input_Selected(n), 1);
    EXPECT_EQ(xinpattr_Get_Input_Selected(n), 0);
}

TEST_F(InputTrees, FrameAlignmentAndZ)
{
    RavikRect f = rect(10, 20, 30, 25);
    RavikInput* n = xinput_Alloc_Input(nullptr, &f, 0, 0);
    // The move sets the top left corner and keeps the size: 20 by 5 at (10, 20) becomes (2, 3) to
    // (22, 8).
    xinpattr_Move_Input(n, 2, 3);
    RavikRect out;
    xinpattr_Get_Input_Frame(n, &out);
    EXPECT_TRUE(xrect_Equal_Rect(&out, &(const RavikRect&)rect(2, 3, 22, 8)));
    // Horizontal alignment sits in the low four bits and vertical in the next four, so h 1 with v
    // 2 gives 0x21. A value outside 0 to 2 counts as 0 for its own direction alone: -1 with 2
    // still gives 0x20.
    struct {
        int16_t h, v;
        uint16_t attributes;
    } allign[] = {{1, 2, 0x21}, {2, 1, 0x12}, {0, 0, 0}, {3, 7, 0}, {-1, 2, 0x20}};
    for (auto& a : allign) {
        EXPECT_EQ(xinpattr_Set_Input_Allign(n, a.h, a.v), a.attributes) << a.h << "," << a.v;
    }
    n->attributes = 0x100;
    EXPECT_EQ(xinpattr_Set_Input_Allign(n, 2, 2), 0x122) << "other attribute bits are kept";
    int16_t h, v;
    xinpattr_Get_Input_Allign(n, &h, &v);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(v, 2);
    // Cleared first so that the final check proves the z setter itself raised the re-sort request.
    zinput_build_gbl = 0;
    xinpattr_Set_Input_ZInput(n, 44);
    EXPECT_EQ(xinpattr_Get_Input_ZInput(n), 44);
    EXPECT_EQ(zinput_build_gbl, 1);
}

// Changing z leaves the links as they are until xinpattr_Check_Input_ZInputs runs. With b raised
// to 9 the top level 5, 3, 3 becomes b 9, a 5, c 3, and the same pass also sorts the children of
// a. The request flag is then back at 0.
TEST_F(InputTrees, ResortMakesTheHighestLastNodeTheHeadWithoutLosingAny)
{
    RavikRect f = rect(0, 0, 10, 10);
    RavikInput* a = xinput_Alloc_Input(nullptr, &f, 5, 0);
    RavikInput* b = xinput_Alloc_Input(nullptr, &f, 3, 0);
    RavikInput* c = xinput_Alloc_Input(nullptr, &f, 3, 0);  // before b: equal z, newer
    RavikInput* k1 = xinput_Alloc_Input(a, &f, 1, 0);
    RavikInput* k2 = xinput_Alloc_Input(a, &f, 0, 0);
    ASSERT_EQ(siblings(input_list_gbl), (std::vector<RavikInput*>{a, c, b}));
    xinpattr_Set_Input_ZInput(b, 9);
    xinpattr_Set_Input_ZInput(k2, 4);
    xinpattr_Check_Input_ZInputs();
    EXPECT_EQ(zinput_build_gbl, 0);
    EXPECT_EQ(siblings(input_list_gbl), (std::vector<RavikInput*>{b, a, c}));
    EXPECT_EQ(siblings(a->child), (std::vector<RavikInput*>{k2, k1}));
    // Equal z values keep their order.
    xinpattr_Set_Input_ZInput(c, 5);
    xinpattr_Check_Input_ZInputs();
    EXPECT_EQ(siblings(input_list_gbl), (std::vector<RavikInput*>{b, a, c}));
    // Without a request nothing moves.
    a->z = -1;
    // The z of a was written directly, not through the setter, so no request is pending and the
    // list stays as it was even though -1 is now the lowest value.
    xinpattr_Check_Input_ZInputs();
    EXPECT_EQ(siblings(input_list_gbl), (std::vector<RavikInput*>{b, a, c}));
}

TEST_F(InputTrees, ActivatingTheThirdWindowPutsItFirst)
{
    RavikRect f = rect(0, 0, 64, 48);
    RavikInput* parent = xinput_Alloc_Input(nullptr, &f, 0, 0);
    RavikInput* w1 = xinput_Alloc_Input(parent, &f, 3, 0);
    RavikInput* w2 = xinput_Alloc_Input(parent, &f, 2, 0);
    RavikInput* w3 = xinput_Alloc_Input(parent, &f, 1, 0);
    for (RavikInput* w : {w1, w2, w3}) {
        xinpattr_Set_Input_Window(w);
        // New nodes start with refresh set. It is taken away here so that finding it on w3 later
        // shows that the activation put it there.
        w->flags = uint16_t(w->flags & ~RAVIK_INPUT_REFRESH);
    }
    xinpattr_Set_Input_Window_Active(w1);
    // The activated window moves to the head while the others keep their order, and z is
    // renumbered along the new list: w3 100, w1 101, w2 102. The active mark moves from w1 to w3.
    xinpattr_Activate_Window(w3);
    EXPECT_EQ(siblings(parent->child), (std::vector<RavikInput*>{w3, w1, w2}));
    EXPECT_EQ(w3->z, 100);
    EXPECT_EQ(w1->z, 101);
    EXPECT_EQ(w2->z, 102);
    EXPECT_EQ(xinpattr_Is_Input_Window_Active(w3), 1);
    EXPECT_EQ(xinpattr_Is_Input_Window_Active(w1), 0);
    EXPECT_EQ(xinpattr_Is_Input_Window_Active(w2), 0);
    EXPECT_EQ(xinpattr_Is_Input_Refresh(w3), 1);
    EXPECT_EQ(zinput_build_gbl, 1);
    // A top-level node has no parent: nothing changes.
    xinpattr_Activate_Window(parent);
    EXPECT_EQ(siblings(input_list_gbl), (std::vector<RavikInput*>{parent}));
}

TEST_F(InputTrees, FreeingRunsHandlersChildrenFirstAndKeepsWhatAHandlerKeeps)
{
    RavikRect f = rect(0, 0, 10, 10);
    RavikInput* top = xinput_Alloc_Input(nullptr, &f, 0, 0);
    top->type = kRECD;
    top->id = 1;
    RavikInput* kid = xinput_Alloc_Input(top, &f, 0, 0);
    kid->type = kRECD;
    kid->id = 2;
    RavikInput* grandkid = xinput_Alloc_Input(kid, &f, 0, 0);
    grandkid->type = kRECD;
    grandkid->id = 3;
    // The grandchild owns both kinds of data, a handle and a plain block. With the discard flag
    // set they go with the node, and the handle count at teardown would show a leaked handle.
    grandkid->data_handle = xmemhdl_Create_Handle(10);
    grandkid->data_block = xmemptr_Alloc_System_Pointer(10);
    xinpattr_Discard_Input_Data(grandkid);
    xinput_Free_Input_Lists();
    // The deepest node is freed first, so a handler still sees its node's parent intact: 3, then
    // 2, then 1.
    EXPECT_EQ(g_freed, (std::vector<int16_t>{3, 2, 1}));
    EXPECT_EQ(xinput_Get_System_Input_List(), nullptr);

    // A free handler returning 0 keeps the node and its data.
    ASSERT_TRUE(xinput_Create_Input_Type(kKEEP, nullptr, keep_free));
    RavikInput* kept = xinput_Alloc_Dialog_Input(nullptr, &f, 0, 0);
    kept->type = kKEEP;
    kept->data_handle = xmemhdl_Create_Handle(4);
    xinpattr_Discard_Input_Data(kept);
    xinput_Free_Input(kept);
    // Looking into the node after xinput_Free_Input is valid only because keep_free returned 0.
    EXPECT_NE(xmemhdl_Lock_Handle(kept->data_handle), nullptr);
    EXPECT_EQ(kept->type, kKEEP);
    // With the type gone no handler can veto any more, so the next free really releases the node.
    xinput_Destroy_Input_Type(kKEEP);
    xinput_Free_Input(kept);  // now a plain node: the discard flag frees the handle
}

TEST_F(InputTrees, DataIsFreedOnlyWithTheDiscardFlag)
{
    RavikRect f = rect(0, 0, 10, 10);
    RavikInput* n = xinput_Alloc_Dialog_Input(nullptr, &f, 0, 0);
    RavikHandle h = xmemhdl_Create_Handle(8);
    n->data_handle = h;
    xinput_Free_Input_Data(n);
    // Without the discard flag the call leaves the handle in the node and the memory alive, for
    // data the node merely borrows.
    EXPECT_EQ(n->data_handle, h);
    xinpattr_Discard_Input_Data(n);
    xinput_Free_Input_Data(n);
    // The field is set back to 0, so freeing the node afterwards does not meet a stale handle.
    EXPECT_EQ(n->data_handle, 0);
    EXPECT_EQ(xmemhdl_Lock_Handle(h), nullptr);
    xinput_Free_Input(n);
}

TEST_F(InputTrees, HeaderTypeCodeIsStoredLittleEndian)
{
    InptNode node;
    node.type = "INPT";
    std::vector<uint8_t> packed = InptEncodeHeader(node);
    // The code holds its first letter in the highest byte, so writing it low byte first puts INPT
    // into the resource as TPNI.
    EXPECT_EQ(std::string(packed.begin(), packed.begin() + 4), "TPNI");
    node.frame(-3, 4, 50, 60);
    node.z = -7;
    node.attributes = 0x0121;
    node.flags = 0x8403;
    node.id = 1234;
    node.mode = 4;
    node.data = -100000;
    // The entry is as long as its last extension byte needs, and positions skipped on the way are
    // zero: the word at 27 reads 0, the one at 29 gives the signed -2.
    node.ext_word(29, -2).ext_byte(34, 9);
    packed = InptEncodeHeader(node);
    RavikInputHeader h;
    InputResourceHeader_decode(&h, packed.data(), int16_t(packed.size()));
    EXPECT_EQ(h.type, RAVIK_INPUT_TYPE_INPT);
    EXPECT_EQ(h.frame.left, -3);
    EXPECT_EQ(h.frame.top, 4);
    EXPECT_EQ(h.frame.right, 50);
    EXPECT_EQ(h.frame.bottom, 60);
    EXPECT_EQ(h.z, -7);
    EXPECT_EQ(h.attributes, 0x0121);
    EXPECT_EQ(h.flags, 0x8403);
    EXPECT_EQ(h.id, 1234);
    EXPECT_EQ(h.mode, 4);
    EXPECT_EQ(h.data, -100000);
    EXPECT_NE(h.extension, 0);
    EXPECT_EQ(xinput_Header_Ext_Word(&h, 27), 0);
    EXPECT_EQ(xinput_Header_Ext_Word(&h, 29), -2);
    EXPECT_EQ(xinput_Header_Ext_Byte(&h, 34), 9);
    EXPECT_EQ(xinput_Header_Ext_Byte(&h, 35), 0) << "past the entry";
    EXPECT_EQ(xinput_Header_Ext_Word(&h, 20), 0) << "not an extension offset";
}

// Builds a description whose type runs counting_generator and record_free, so the tests can count
// such nodes as they are made and freed.
InptNode genr(int16_t id, std::vector<InptNode> children = {})
{
    InptNode n;
    n.type = "GENR";
    n.id = id;
    n.frame(0, 0, 10, 10);
    n.children = std::move(children);
    return n;
}

TEST_F(InputTrees, BuildingTreeOneReadsPastEveryNodeOfTreeZero)
{
    // Tree 0 holds five nodes over three levels and tree 1 holds four. Tree 1 is reached by
    // stepping over tree 0's nodes, so a wrong step would show as wrong ids or a wrong count.
    std::vector<std::vector<InptNode>> trees = {
        {genr(1, {genr(2, {genr(3)}), genr(4)}), genr(5)},
        {genr(10, {genr(11), genr(12, {genr(13)})})},
    };
    RavikHandle h = load(InptBuild(trees));
    ASSERT_NE(h, 0);
    RavikInput* top = xinput_Generate_Input_Handle(h, 1);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(g_generated, 4) << "only tree 1 is built";
    EXPECT_EQ(top->id, 10);
    EXPECT_EQ(top->next, nullptr);
    EXPECT_EQ(xinput_Get_System_Input_List(), nullptr) << "the caller links the result";
    std::vector<RavikInput*> kids = siblings(top->child);
    ASSERT_EQ(kids.size(), 2u);
    // Equal z: the newer child comes first.
    EXPECT_EQ(kids[0]->id, 12);
    EXPECT_EQ(kids[1]->id, 11);
    ASSERT_NE(kids[0]->child, nullptr);
    EXPECT_EQ(kids[0]->child->id, 13);
    EXPECT_EQ(xinput_Generate_Input_Handle(h, 2), nullptr) << "no third tree";
    EXPECT_EQ(xinput_Generate_Input_Handle(h, -1), nullptr);
    // Frees the top node with everything below it, four nodes in all. The tree was never linked to
    // the system list, so teardown would miss it.
    xinput_Free_Inputs(top);
    EXPECT_EQ(g_freed.size(), 4u);
    xmemhdl_Free_Handle(h);
}

std::vector<RavikInput*> g_built;

// The library calls a callback twice per node: first with a null input, when it may supply a node,
// then with the finished one. Returning null leaves the building to the library, and only the
// second call is recorded.
RavikInput* collect(RavikInput* input, const RavikInputHeader* header, const char* text)
{
    (void)header;
    (void)text;
    if (input)
        g_built.push_back(input);
    return nullptr;
}

// Tree 1 has two top-level nodes and the call returns the last, id 3. Node 2 is neither linked nor
// returned, so the callback's record is the only way to reach it and free it.
TEST_F(InputTrees, TheResultIsTheLastTopLevelNode)
{
    RavikHandle h = load(InptBuild({{genr(1)}, {genr(2), genr(3)}}));
    g_built.clear();
    RavikInput* top = xinput_Generate_Callback_Input_Handle(h, 1, collect);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->id, 3);
    ASSERT_EQ(g_built.size(), 2u);
    EXPECT_EQ(g_built[0]->id, 2);
    EXPECT_EQ(g_built[0]->next, nullptr) << "top-level nodes are not linked";
    EXPECT_EQ(top->next, nullptr);
    for (RavikInput* n : g_built)
        xinput_Free_Input(n);
    xmemhdl_Free_Handle(h);
}

TEST_F(InputTrees, TypesWithoutGeneratorBecomePlainNodes)
{
    InptNode back;
    back.type = "BACK";
    back.frame(4, 4, 20, 14);
    back.z = 3;
    back.id = 77;
    back.mode = 0;
    back.data = 5;
    back.flags = 0x000B;
    back.text = "caption";
    RavikHandle h = load(InptBuild({{back}}));
    RavikInput* n = xinput_Generate_Input_Handle(h, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->type, RAVIK_INPUT_TYPE_BACK);
    // The resource asks for 0x0B and generation adds the refresh bit 0x20, which gives 0x2B, so a
    // new node is painted on the next draw.
    EXPECT_EQ(n->flags, 0x002B) << "refresh added";
    EXPECT_EQ(n->id, 77);
    EXPECT_EQ(n->z, 3);
    EXPECT_EQ(n->mode, 0);
    EXPECT_EQ(n->data, 5);
    EXPECT_EQ(n->draw, xinput_idraw_Input);
    // Linking makes the node part of the system draw and also hands it to teardown, which is why
    // this test does not free it.
    xinput_Add_Input_To_System(n);

    // Drawn through the system list it paints the text-field background, exactly as the
    // style does on its own.
    xbm_Erase_Bitmap(&screen_bm_gbl);
    xinput_Draw_System_Inputs(0);
    // The dump takes 24 by 16 pixels from the corner, so it includes a margin around the frame (4,
    // 4) to (20, 14) and would show painting outside it.
    std::vector<std::string> drawn = ClassicDumpRows(xbm_Lock_Bitmap(&screen_bm_gbl), 64, 0, 0, 24, 16);
    EXPECT_EQ(xinpattr_Is_Input_Refresh(n), 0) << "the refresh request is used up";
    xbm_Erase_Bitmap(&screen_bm_gbl);
    // The clip is opened fully, so a clip left over from drawing the list cannot cut the reference
    // picture.
    xcanvas_Max_Drawing_Canvas_Clip();
    RavikRect f = rect(4, 4, 20, 14);
    xstyle_Style_Paint_TextField(&f);
    EXPECT_EQ(drawn, ClassicDumpRows(xbm_Lock_Bitmap(&screen_bm_gbl), 64, 0, 0, 24, 16));
    // Without refresh nothing is painted again.
    xbm_Erase_Bitmap(&screen_bm_gbl);
    xinput_Draw_System_Inputs(0);
    EXPECT_EQ(ClassicDumpRows(xbm_Lock_Bitmap(&screen_bm_gbl), 64, 4, 4, 1, 1), std::vector<std::string>{"."});
    xmemhdl_Free_Handle(h);
}

// The node made by tree_callback. The library does not link it, so the test keeps this pointer to
// free it.
RavikInput* g_cb_made = nullptr;
std::vector<std::string> g_cb_log;

// Logs "ask" with the header's id when no node exists yet, and "node" with the node's own id
// afterwards. For header id 2 it supplies its own node with id 200, so the log shows which node
// the library went on with.
RavikInput* tree_callback(RavikInput* input, const RavikInputHeader* header, const char* text)
{
    g_cb_log.push_back(std::string(input ? "node " : "ask ") + std::to_string(input ? input->id : header->id) + " " +
                       text);
    if (!input && header->id == 2) {
        RavikRect f = rect(0, 0, 5, 5);
        g_cb_made = xinput_Alloc_Dialog_Input(nullptr, &f, 0, 0);
        g_cb_made->id = 200;
        return g_cb_made;
    }
    return nullptr;
}

TEST_F(InputTrees, CallbackIsAskedFirstAndToldAfter)
{
    InptNode a = genr(1, {genr(2), genr(3)});
    a.text = "top";
    a.children[0].text = "mine";
    RavikHandle h = load(InptBuild({{a}}));
    g_cb_log.clear();
    RavikInput* top = xinput_Generate_Callback_Input_Handle(h, 0, tree_callback);
    ASSERT_NE(top, nullptr);
    // Each node is asked about and reported before its children are read. Nodes without text leave
    // a trailing space in their log entry.
    EXPECT_EQ(g_cb_log, (std::vector<std::string>{"ask 1 top", "node 1 top", "ask 2 mine", "node 200 mine", "ask 3 ",
                                                   "node 3 "}));
    // The callback's own node for a child is not linked by the library.
    EXPECT_EQ(siblings(top->child).size(), 1u);
    EXPECT_EQ(top->child->id, 3);
    xinput_Free_Input(g_cb_made);
    xinput_Free_Inputs(top);
    xmemhdl_Free_Handle(h);
}

TEST_F(InputTrees, ANodeThatCannotBeBuiltIsSkippedWithItsChildren)
{
    g_fail_generator = true;
    RavikHandle h = load(InptBuild({{genr(1, {genr(99, {genr(5, {genr(6)})}), genr(7)})}}));
    RavikInput* top = xinput_Generate_Input_Handle(h, 0);
    ASSERT_NE(top, nullptr);
    std::vector<RavikInput*> kids = siblings(top->child);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0]->id, 7) << "the sibling after the failed subtree is read from the right place";
    // The generator ran for 1, 99 and 7. Nodes 5 and 6 lie below the refused 99, so their bytes
    // are stepped over without a call.
    EXPECT_EQ(g_generated, 3);
    xinput_Free_Inputs(top);
    xmemhdl_Free_Handle(h);
}

TEST_F(InputTrees, BranchReadsPastOrBuildsOneList)
{
    // A bare node list: a count of 2, then the entries. The extra byte at the end belongs to no
    // node, so a correct read stops exactly on it, at size - 1.
    std::vector<uint8_t> data;
    RxaPutLe16(data, 2);
    InptAppendEntry(data, genr(1, {genr(2)}));
    InptAppendEntry(data, genr(3));
    data.push_back(0xEE);
    RavikHandle h = xmemhdl_Data_To_Handle(data.data(), uint32_t(data.size()));
    int32_t pos = 0;
    // With the last argument 0 the list is only read past: the position advances over both nodes
    // and the nested one, and nothing is generated.
    EXPECT_EQ(xinput_Generate_Input_Branch(nullptr, h, &pos, nullptr, 0), nullptr);
    EXPECT_EQ(pos, int32_t(data.size() - 1));
    EXPECT_EQ(g_generated, 0);
    pos = 0;
    RavikRect f = rect(0, 0, 64, 48);
    RavikInput* parent = xinput_Alloc_Input(nullptr, &f, 0, 0);
    RavikInput* last = xinput_Generate_Input_Branch(parent, h, &pos, nullptr, 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->id, 3);
    EXPECT_EQ(pos, int32_t(data.size() - 1));
    EXPECT_EQ(siblings(parent->child).size(), 2u);
    // One byte is left here, but the count needs two. The call returns null and sets the position
    // to -1, which marks it as refused.
    pos = int32_t(data.size() - 1);
    EXPECT_EQ(xinput_Generate_Input_Branch(parent, h, &pos, nullptr, 1), nullptr);
    EXPECT_EQ(pos, -1) << "a count cut short is malformed";
    xmemhdl_Free_Handle(h);
}

// Malformed resources are refused whole: nothing is built and nothing is read or
// written past the data or the work buffers.
TEST_F(InputTrees, MalformedResourcesAreRefused)
{
    // Written by hand: the four-byte resource header, a list count of 1, eight bytes and then the
    // node header's length. All 300 bytes are present, so the refusal comes from the 256-byte
    // limit and not from missing data.
    auto over_long_header = [] {
        std::vector<uint8_t> d;
        RxaPutLe16(d, 0);
        RxaPutLe16(d, 1);
        RxaPutLe16(d, 1);
        d.insert(d.end(), 8, 'n');
        RxaPutLe16(d, 300);
        d.insert(d.end(), 300, 0x41);
        RxaPutLe16(d, 0);
        RxaPutLe16(d, 0);
        return d;
    };
    // The node header is valid here, so reading gets as far as the text, whose 257 bytes are one
    // more than the buffer takes.
    auto over_long_text = [] {
        std::vector<uint8_t> d;
        RxaPutLe16(d, 0);
        RxaPutLe16(d, 1);
        RxaPutLe16(d, 1);
        d.insert(d.end(), 8, 'n');
        std::vector<uint8_t> hdr = InptEncodeHeader(genr(1));
        RxaPutLe16(d, uint16_t(hdr.size()));
        d.insert(d.end(), hdr.begin(), hdr.end());
        RxaPutLe16(d, 257);
        d.insert(d.end(), 257, 'x');
        RxaPutLe16(d, 0);
        return d;
    };
    auto truncated = [] {
        std::vector<uint8_t> d = InptBuild({{genr(1, {genr(2)})}});
        d.resize(d.size() - 3);
        return d;
    };
    // Starts with one node and wraps it RAVIK_INPUT_MAX_DEPTH times, which makes 257 levels, one
    // too many.
    auto too_deep = [] {
        InptNode n = genr(0);
        for (int i = 0; i < RAVIK_INPUT_MAX_DEPTH; i++)
            n = genr(int16_t(i + 1), {n});
        return InptBuild({{n}});
    };
    auto negative_length = [] {
        std::vector<uint8_t> d;
        RxaPutLe16(d, 0);
        RxaPutLe16(d, 1);
        RxaPutLe16(d, 1);
        d.insert(d.end(), 8, 'n');
        // The length is read as a signed 16-bit number, so 0xFFFF arrives as -1 and has to be
        // refused before it is used as a size.
        RxaPutLe16(d, 0xFFFF);
        return d;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        const char* log;
    } cases[] = {
        {"header of 300 bytes", over_long_header(), "INPT node header of 300 bytes does not fit the 256-byte work buffer"},
        {"text of 257 bytes", over_long_text(), "INPT node text of 257 bytes does not fit the 256-byte work buffer"},
        {"truncated", truncated(), "INPT resource refused: tree 0 runs past the end of its"},
        {"nesting of 257 levels", too_deep(), "INPT tree nests deeper than 256 levels"},
        {"negative header length", negative_length(), "INPT node header of -1 bytes does not fit"},
        {"header cut short", {1, 0, 1}, "INPT resource refused: its header is cut short (3 of 4 bytes)"},
        {"no trees", {0, 0, 0, 0}, "INPT resource refused: tree 0 asked for, it holds 0"},
    };
    for (const Case& c : cases) {
        rig.host.log_lines.clear();
        RavikHandle h = xmemhdl_Data_To_Handle(c.data.data(), uint32_t(c.data.size()));
        EXPECT_EQ(xinput_Generate_Input_Handle(h, 0), nullptr) << c.what;
        // The count is not reset between the cases, so it must stay 0 throughout. In the truncated
        // case node 1 comes before the cut and is still not built: the tree is checked before
        // anything is generated.
        EXPECT_EQ(g_generated, 0) << c.what;
        // One reason for every refusal.
        EXPECT_EQ(rig.host.log_lines.size(), 1u) << c.what;
        EXPECT_TRUE(rig.host.log_contains(c.log)) << c.what;
        xmemhdl_Free_Handle(h);
    }
    // 256 levels are accepted.
    InptNode deep = genr(0);
    // Starting at 1 wraps the innermost node once less than too_deep does, which gives exactly the
    // 256 levels allowed.
    for (int i = 1; i < RAVIK_INPUT_MAX_DEPTH; i++)
        deep = genr(int16_t(i), {deep});
    std::vector<uint8_t> ok = InptBuild({{deep}});
    RavikHandle h = xmemhdl_Data_To_Handle(ok.data(), uint32_t(ok.size()));
    RavikInput* top = xinput_Generate_Input_Handle(h, 0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(g_generated, RAVIK_INPUT_MAX_DEPTH);
    xinput_Free_Inputs(top);
    xmemhdl_Free_Handle(h);
}

// The accepted side of the two limits: header and text may fill their 256 bytes to the last one,
// and the text's closing zero counts towards its size.
TEST_F(InputTrees, ExactlyFullWorkBuffersAreAccepted)
{
    InptNode n = genr(5);
    n.ext_byte(255, 1);  // header of 256 bytes
    n.text = std::string(255, 'y');  // 255 characters and the zero: 256 bytes
    RavikHandle h = load(InptBuild({{n}}));
    RavikInput* top = xinput_Generate_Input_Handle(h, 0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->id, 5);
    xinput_Free_Input(top);
    xmemhdl_Free_Handle(h);
}

TEST_F(InputTrees, MissingResourceGivesNoHandle)
{
    // Loading and dropping a valid entry leaves the archive open, so the lookup of "other" fails
    // for want of that name and not for want of a file.
    xmemhdl_Free_Handle(load(InptBuild({{genr(1)}}), "panel"));
    rig.host.log_lines.clear();
    EXPECT_EQ(xinput_Res_Input_Handle("other"), 0);
    EXPECT_EQ(xinput_Generate_Input_Handle(0, 0), nullptr);
    EXPECT_TRUE(rig.host.log_lines.empty()) << "what is not there is no refusal";
}

TEST_F(InputTrees, RefusedResourcesAndTreesSayWhy)
{
    // An empty resource gives no handle, and says so.
    rig.host.log_lines.clear();
    // This entry exists but has no bytes. Like a missing one it gives 0, but unlike a missing one
    // it is logged, which lets the two be told apart.
    EXPECT_EQ(load({}, "empty"), 0);
    ASSERT_EQ(rig.host.log_lines.size(), 1u);
    EXPECT_EQ(rig.host.log_lines[0].text, "INPT 'empty' refused: it is empty\n");

    // A tree beyond the last, or before the first.
    RavikHandle h = load(InptBuild({{genr(1)}, {genr(2)}}));
    ASSERT_NE(h, 0);
    // The resource holds trees 0 and 1, so 2 is the first number past the end and -1 the last
    // before the start.
    for (int16_t tree : {2, -1}) {
        rig.host.log_lines.clear();
        EXPECT_EQ(xinput_Generate_Input_Handle(h, tree), nullptr);
        ASSERT_EQ(rig.host.log_lines.size(), 1u);
        EXPECT_EQ(rig.host.log_lines[0].text,
                  "INPT resource refused: tree " + std::to_string(tree) + " asked for, it holds 2\n");
    }
    // A list that runs past the end, once; the refused position is not reported again.
    std::vector<uint8_t> cut = InptBuild({{genr(1, {genr(2)})}});
    cut.resize(cut.size() - 3);
    RavikHandle c = xmemhdl_Data_To_Handle(cut.data(), uint32_t(cut.size()));
    // Byte 4 is where the list of tree 0 begins, right after the resource header, and the message
    // names this starting position.
    int32_t position = 4;
    rig.host.log_lines.clear();
    EXPECT_EQ(xinput_Generate_Input_Branch(nullptr, c, &position, nullptr, 1), nullptr);
    EXPECT_EQ(position, -1);
    ASSERT_EQ(rig.host.log_lines.size(), 1u);
    EXPECT_EQ(rig.host.log_lines[0].text, "INPT resource refused: the list at byte 4 runs past the end of its " +
                                              std::to_string(cut.size()) + " bytes\n");
    // The position is still -1 from the refusal above. The call returns null at once without a
    // second line, so a caller may pass the position on without repeating the report.
    EXPECT_EQ(xinput_Generate_Input_Branch(nullptr, c, &position, nullptr, 1), nullptr);
    EXPECT_EQ(rig.host.log_lines.size(), 1u);
    xmemhdl_Free_Handle(c);
    xmemhdl_Free_Handle(h);
}

}  // namespace
