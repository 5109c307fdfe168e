/*
 * Keeps the state of single input nodes, meaning their flag and attribute bits, frame, z and
 * callbacks, and puts sibling lists into z order. The small static helpers do the bit work for the
 * named setters and tests. A change of z does not move a node at once: it raises zinput_build_gbl,
 * and the next xinpattr_Check_Input_ZInputs sorts the whole tree, so several changes cost one
 * sort. The order matters because the drawing and mouse walks in xinpcall treat the first node of
 * a list as the topmost one.
 */
#include "ravik/xinpattr.h"

#include "ravik/xinpcall.h"

// The casts bring the result back to 16 bits, since the operators work on int. Bits outside the
// mask keep their value, so callers may combine flags freely.
static void set_flag(RavikInput* input, uint16_t bits) { input->flags = uint16_t(input->flags | bits); }
static void clear_flag(RavikInput* input, uint16_t bits) { input->flags = uint16_t(input->flags & ~bits); }
// With a mask of several bits this gives 1 as soon as one of them is set, not only when all are.
static int16_t test_flag(const RavikInput* input, uint16_t bits) { return (input->flags & bits) ? 1 : 0; }
static void set_attr(RavikInput* input, uint16_t bits) { input->attributes = uint16_t(input->attributes | bits); }
static void clear_attr(RavikInput* input, uint16_t bits)
{
    input->attributes = uint16_t(input->attributes & ~bits);
}
static int16_t test_attr(const RavikInput* input, uint16_t bits) { return (input->attributes & bits) ? 1 : 0; }

void xinpattr_Show_Input(RavikInput* input) { set_flag(input, RAVIK_INPUT_VISIBLE); }
void xinpattr_Hide_Input(RavikInput* input) { clear_flag(input, RAVIK_INPUT_VISIBLE); }
int16_t xinpattr_Is_Input_Visible(const RavikInput* input) { return test_flag(input, RAVIK_INPUT_VISIBLE); }
void xinpattr_Activate_Input(RavikInput* input) { set_flag(input, RAVIK_INPUT_ACTIVE); }
void xinpattr_Deactivate_Input(RavikInput* input) { clear_flag(input, RAVIK_INPUT_ACTIVE); }
int16_t xinpattr_Is_Input_Active(const RavikInput* input) { return test_flag(input, RAVIK_INPUT_ACTIVE); }
// Mouse, key and user dispatch need both bits, while drawing looks at the visible bit alone. A
// node that is shown but not active is therefore drawn and gets no events.
void xinpattr_Start_Input(RavikInput* input) { set_flag(input, RAVIK_INPUT_VISIBLE | RAVIK_INPUT_ACTIVE); }
void xinpattr_Stop_Input(RavikInput* input) { clear_flag(input, RAVIK_INPUT_VISIBLE | RAVIK_INPUT_ACTIVE); }
void xinpattr_Dirty_Input(RavikInput* input) { set_flag(input, RAVIK_INPUT_DIRTY); }
void xinpattr_Non_Dirty_Input(RavikInput* input) { clear_flag(input, RAVIK_INPUT_DIRTY); }
int16_t xinpattr_Is_Input_Dirty(const RavikInput* input) { return test_flag(input, RAVIK_INPUT_DIRTY); }
// A one-time request: xinpcall_Draw_Input_Layer clears the bit after it has handled the node. A
// node that is hidden or fully clipped keeps the request until it can be drawn.
void xinpattr_Refresh_Input(RavikInput* input) { set_flag(input, RAVIK_INPUT_REFRESH); }
void xinpattr_Non_Refresh_Input(RavikInput* input) { clear_flag(input, RAVIK_INPUT_REFRESH); }
int16_t xinpattr_Is_Input_Refresh(const RavikInput* input) { return test_flag(input, RAVIK_INPUT_REFRESH); }
// Unlike the refresh bit, drawing does not clear this one, so the node and its children are told
// to refresh on each pass until it is removed.
void xinpattr_Refreshable_Input(RavikInput* input) { set_flag(input, RAVIK_INPUT_REFRESHABLE); }
void xinpattr_Non_Refreshable_Input(RavikInput* input) { clear_flag(input, RAVIK_INPUT_REFRESHABLE); }
int16_t xinpattr_Is_Input_Refreshable(const RavikInput* input) { return test_flag(input, RAVIK_INPUT_REFRESHABLE); }
void xinpattr_Discard_Input_Data(RavikInput* input) { set_flag(input, RAVIK_INPUT_DISCARD_DATA); }
void xinpattr_Non_Discard_Input_Data(RavikInput* input) { clear_flag(input, RAVIK_INPUT_DISCARD_DATA); }
int16_t xinpattr_Is_Discard_Input_Data(const RavikInput* input) { return test_flag(input, RAVIK_INPUT_DISCARD_DATA); }
void xinpattr_Selected_Input(RavikInput* input) { set_flag(input, RAVIK_INPUT_SELECTED); }
void xinpattr_Non_Selected_Input(RavikInput* input) { clear_flag(input, RAVIK_INPUT_SELECTED); }
int16_t xinpattr_Is_Input_Selected(const RavikInput* input) { return test_flag(input, RAVIK_INPUT_SELECTED); }

// Reads and resets in one step, so one selection is reported to one caller only.
// xinpcall_Update_Mouse_Down sets the bit when a press activates a window.
int16_t xinpattr_Get_Input_Selected(RavikInput* input)
{
    if (!(input->flags & RAVIK_INPUT_SELECTED))
        return 0;
    clear_flag(input, RAVIK_INPUT_SELECTED);
    return 1;
}

void xinpattr_Set_Input_Flag1(RavikInput* input) { set_flag(input, RAVIK_INPUT_FLAG1); }
void xinpattr_Clear_Input_Flag1(RavikInput* input) { clear_flag(input, RAVIK_INPUT_FLAG1); }
int16_t xinpattr_Is_Input_Flag1(const RavikInput* input) { return test_flag(input, RAVIK_INPUT_FLAG1); }
void xinpattr_Set_Input_Flag2(RavikInput* input) { set_flag(input, RAVIK_INPUT_FLAG2); }
void xinpattr_Clear_Input_Flag2(RavikInput* input) { clear_flag(input, RAVIK_INPUT_FLAG2); }
int16_t xinpattr_Is_Input_Flag2(const RavikInput* input) { return test_flag(input, RAVIK_INPUT_FLAG2); }
void xinpattr_Set_Input_Window(RavikInput* input) { set_attr(input, RAVIK_INPUT_ATTR_WINDOW); }
void xinpattr_Clear_Input_Window(RavikInput* input) { clear_attr(input, RAVIK_INPUT_ATTR_WINDOW); }
int16_t xinpattr_Is_Input_Window(const RavikInput* input) { return test_attr(input, RAVIK_INPUT_ATTR_WINDOW); }
void xinpattr_Set_Input_Window_Active(RavikInput* input) { set_attr(input, RAVIK_INPUT_ATTR_WINDOW_ACTIVE); }
void xinpattr_Clear_Input_Window_Active(RavikInput* input) { clear_attr(input, RAVIK_INPUT_ATTR_WINDOW_ACTIVE); }
int16_t xinpattr_Is_Input_Window_Active(const RavikInput* input)
{
    return test_attr(input, RAVIK_INPUT_ATTR_WINDOW_ACTIVE);
}

// The stored frame is the one before alignment. The drawing and event walks align a copy of it
// within the parent each time, so this value may differ from where the node appears.
void xinpattr_Set_Input_Frame(RavikInput* input, const RavikRect* frame) { input->frame = *frame; }
void xinpattr_Get_Input_Frame(const RavikInput* input, RavikRect* out) { *out = input->frame; }

void xinpattr_Move_Input(RavikInput* input, int16_t x, int16_t y)
{
    // Both offsets are worked out before the call changes the frame. With left 10 and right 50,
    // moving to x 25 gives an offset of 15 and a right edge of 65.
    xrect_Offset_Rect(&input->frame, int16_t(x - input->frame.left), int16_t(y - input->frame.top));
}

// The node stays at its old place in the list until the next check or sort.
void xinpattr_Set_Input_ZInput(RavikInput* input, int16_t z)
{
    input->z = z;
    zinput_build_gbl = 1;
}

int16_t xinpattr_Get_Input_ZInput(const RavikInput* input) { return input->z; }

uint16_t xinpattr_Set_Input_Allign(RavikInput* input, int16_t horizontal, int16_t vertical)
{
    // Horizontal uses the low bits and vertical the same values four bits higher, so 2 and 1 give
    // 0x02 | 0x10 = 0x12. A value other than 1 or 2 leaves its field at 0.
    uint16_t bits = 0;
    if (horizontal == 1 || horizontal == 2)
        bits = uint16_t(bits | horizontal);
    if (vertical == 1 || vertical == 2)
        bits = uint16_t(bits | (vertical << 4));
    // Both fields are emptied first; otherwise going from 1 to 2 would leave 3. The other
    // attributes are kept.
    input->attributes =
        uint16_t((input->attributes & ~(RAVIK_INPUT_ATTR_HALIGN | RAVIK_INPUT_ATTR_VALIGN)) | bits);
    return input->attributes;
}

void xinpattr_Get_Input_Allign(const RavikInput* input, int16_t* horizontal, int16_t* vertical)
{
    // Either pointer may be null when the caller wants one axis only.
    if (horizontal)
        *horizontal = int16_t(input->attributes & RAVIK_INPUT_ATTR_HALIGN);
    if (vertical)
        *vertical = int16_t((input->attributes & RAVIK_INPUT_ATTR_VALIGN) >> 4);
}

// All three callbacks may be null: the walks in xinpcall test each one before calling it.
void xinpattr_Set_Input_Draw_Function(RavikInput* input, RavikInputDrawFn fn) { input->draw = fn; }
RavikInputDrawFn xinpattr_Get_Input_Draw_Function(const RavikInput* input) { return input->draw; }
void xinpattr_Set_Input_Update_Function(RavikInput* input, RavikInputUpdateFn fn) { input->update = fn; }
RavikInputUpdateFn xinpattr_Get_Input_Update_Function(const RavikInput* input) { return input->update; }
void xinpattr_Set_Input_User_Function(RavikInput* input, RavikInputUserFn fn) { input->user = fn; }
RavikInputUserFn xinpattr_Get_Input_User_Function(const RavikInput* input) { return input->user; }

// Stable insertion sort of one sibling list by z, high to low.
static RavikInput* sort_list(RavikInput* list)
{
    RavikInput* sorted = nullptr;
    while (list) {
        RavikInput* node = list;
        // The next pointer is saved before the node is linked into the sorted list, which
        // overwrites it.
        list = list->next;
        // After every node with z >= its own: equal values keep their order.
        RavikInput** p = &sorted;
        // The pointer to a link lets a node go in at the head without a special case. For z values
        // 5, 7, 5 the list grows as 5, then 7 5, then 7 5 5, with the later 5 last.
        while (*p && (*p)->z >= node->z)
            p = &(*p)->next;
        node->next = *p;
        *p = node;
    }
    return sorted;
}

// Sorts the lists below the given one but not that list itself, which is left to the caller.
// Sorting a child list does not touch node->next, so the loop can go on.
static void sort_children(RavikInput* list)
{
    for (RavikInput* node = list; node; node = node->next) {
        sort_children(node->child);
        node->child = sort_list(node->child);
    }
}

void xinpattr_Sort_Input_ZInputs(void)
{
    sort_children(input_list_gbl);
    // The head may change, so the result must be stored back.
    input_list_gbl = sort_list(input_list_gbl);
}

// Sorting relinks next pointers, so call this between walks of the tree and not inside one.
void xinpattr_Check_Input_ZInputs(void)
{
    if (!zinput_build_gbl)
        return;
    zinput_build_gbl = 0;
    xinpattr_Sort_Input_ZInputs();
}

void xinpattr_Activate_Window(RavikInput* input)
{
    // The search starts from the active list, and a null result covers both a top-level node and
    // one that is not found.
    RavikInput* parent = xinpcall_Find_View_Parent_For_Input(input);
    if (!parent)
        return;
    // The node must be unlinked before it goes in at the front. If it were already the first
    // child, linking it again would make it point to itself and the loop below would not end.
    xinput_Remove_Input_From_Parent(parent, input);
    input->next = parent->child;
    parent->child = input;
    int16_t z = 100;
    for (RavikInput* node = parent->child; node; node = node->next) {
        node->z = z++;
        xinpattr_Clear_Input_Window_Active(node);
    }
    zinput_build_gbl = 1;
    // Set after the loop, because the loop clears the mark on this node too.
    xinpattr_Set_Input_Window_Active(input);
    xinpattr_Refresh_Input(input);
}
