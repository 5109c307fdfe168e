/*
 * Walks the tree of input nodes to draw it, to send mouse and key events to update callbacks, and
 * to look nodes up. On the way down each walk turns the parent's frame and clip into the node's
 * own with xinpcall_Clip_Input_To_Frame. A button press goes to the first node hit in list order
 * and either captures the mouse for it or marks the press as ignored. The capture globals carry
 * that decision from frame to frame, so later holds and the release go to the same node. Drawing
 * runs each list backwards, so the node that is hit first is also drawn last, on top.
 */
#include "ravik/xinpcall.h"

#include "ravik/xio.h"
#include "ravik/xio.h"
#include "ravik/xcanvas.h"
#include "ravik/xinpattr.h"
#include "ravik/xtimer.h"

// Says which button owns the mouse and whether its press was captured or ignored. It is separate
// from input_user_gbl: xinpcall_Replace_InputActive can name a node while this is still idle.
int32_t input_active_gbl = RAVIK_INPUT_IDLE;
RavikInput* input_user_gbl = nullptr;
// The captured node's frame and clip as stored at the press. They do not follow a node that moves
// during the capture; xinpcall_Set_InputActive_Frame stores new ones.
RavikRect input_user_frame_gbl = {0, 0, 0, 0};
RavikRect input_user_clip_gbl = {0, 0, 0, 0};
// One stack shared by all nested layers of a draw. The index is the first free slot.
RavikInput* draw_input_gbl[RAVIK_INPUT_DRAW_STACK];
int16_t draw_input_index_gbl = 0;

// Both bits must be set, so a plain non-zero test would not do. The walks that use this skip the
// node's children along with it.
static bool usable(const RavikInput* input)
{
    return (input->flags & (RAVIK_INPUT_VISIBLE | RAVIK_INPUT_ACTIVE)) == (RAVIK_INPUT_VISIBLE | RAVIK_INPUT_ACTIVE);
}

// ---------------------------------------------------------------------------------
// Frames

void xinpcall_Get_Input_Parent_Frame(const RavikRect* parent_frame, const RavikRect* parent_clip, RavikRect* frame,
                                     RavikRect* clip)
{
    // The parent's rectangles count only when both are given; with one missing, both are replaced
    // by the root values.
    if (parent_frame && parent_clip) {
        *frame = *parent_frame;
        *clip = *parent_clip;
        return;
    }
    *frame = input_frame_gbl;
    xcanvas_Get_Drawing_Canvas_Bounds(clip);
    // The root clip is the part of the input frame that lies on the drawing canvas.
    xrect_Clip_Rect(clip, &input_frame_gbl);
}

// Both rectangles go in as the parent's and come out as the node's, so callers pass copies to keep
// the parent's values for the next sibling. The node's clip is its aligned frame cut to the
// parent's clip, which keeps children from showing outside their parent.
void xinpcall_Clip_Input_To_Frame(const RavikInput* input, RavikRect* frame, RavikRect* clip)
{
    RavikRect parent = *frame;
    RavikRect f = input->frame;
    xrect_Allign_Rect(&f, &parent, uint8_t(input->attributes & RAVIK_INPUT_ATTR_HALIGN),
                      uint8_t((input->attributes & RAVIK_INPUT_ATTR_VALIGN) >> 4));
    RavikRect c = f;
    xrect_Clip_Rect(&c, clip);
    *frame = f;
    *clip = c;
}

// ---------------------------------------------------------------------------------
// Drawing

void xinpcall_Draw_Input_Layer(RavikInput* list, const RavikRect* parent_frame, const RavikRect* parent_clip,
                               int16_t refresh)
{
    // The list is linked forwards only, so it is first copied to the stack and then read from the
    // end. With three nodes and base 0 they take slots 0 to 2 and are drawn 2, 1, 0.
    int16_t base = draw_input_index_gbl;
    int16_t top = base;
    for (RavikInput* node = list; node; node = node->next) {
        if (top >= RAVIK_INPUT_DRAW_STACK) {
            draw_input_index_gbl = base;  // the list does not fit: not drawn
            return;
        }
        draw_input_gbl[top++] = node;
    }
    // Must be stored before the loop, because a child layer starts at this index. Without it the
    // children would overwrite the entries of this list that are still to be drawn.
    draw_input_index_gbl = top;
    for (int16_t i = int16_t(top - 1); i >= base; i--) {
        RavikInput* node = draw_input_gbl[i];
        xtimer_Often();
        // Leaving here or at the empty clip also skips the children and keeps any refresh request
        // for a later pass.
        if (!(node->flags & RAVIK_INPUT_VISIBLE))
            continue;
        RavikRect frame = *parent_frame;
        RavikRect clip = *parent_clip;
        xinpcall_Clip_Input_To_Frame(node, &frame, &clip);
        if (xrect_Empty_Rect(&clip))
            continue;
        // The result is handed to the child layer as well, so refreshing a node refreshes
        // everything drawn below it.
        int16_t r = (refresh || (node->flags & (RAVIK_INPUT_REFRESH | RAVIK_INPUT_REFRESHABLE))) ? 1 : 0;
        if (node->draw) {
            // Set for each node just before its callback, because earlier nodes and their children
            // leave their own clip on the canvas.
            xcanvas_Set_Drawing_Canvas_Clip(&clip);
            node->draw(node, &frame, &clip, r);
        }
        if (node->child)
            xinpcall_Draw_Input_Layer(node->child, &frame, &clip, r);
        node->flags = uint16_t(node->flags & ~RAVIK_INPUT_REFRESH);
    }
    draw_input_index_gbl = base;
}

void xinpcall_Draw_Inputs(RavikInput* list, const RavikRect* parent_frame, const RavikRect* parent_clip,
                          int16_t refresh)
{
    RavikRect frame, clip;
    xinpcall_Get_Input_Parent_Frame(parent_frame, parent_clip, &frame, &clip);
    // Starts on an empty stack, so this is for the outermost call. From inside a draw callback it
    // would overwrite slots that the running layers still have to read; a nested draw uses
    // xinpcall_Draw_Input_Layer.
    draw_input_index_gbl = 0;
    xinpcall_Draw_Input_Layer(list, &frame, &clip, refresh);
}

// ---------------------------------------------------------------------------------
// Capture control

void xinpcall_Set_InputActive_Down(RavikInput* input, const RavikRect* frame, const RavikRect* clip, int16_t left,
                                   int16_t right)
{
    // Only the value 1, a new press, sets the state; other values replace the node and its
    // rectangles and leave the state as it is.
    input_user_gbl = input;
    input_user_frame_gbl = *frame;
    input_user_clip_gbl = *clip;
    if (left == 1)
        input_active_gbl = RAVIK_INPUT_LEFT_CAPTURED;
    if (right == 1)
        input_active_gbl = RAVIK_INPUT_RIGHT_CAPTURED;
}

void xinpcall_Set_InputActive_Frame(const RavikRect* frame, const RavikRect* clip)
{
    input_user_frame_gbl = *frame;
    input_user_clip_gbl = *clip;
}

// Remembers that the button is down although no node wants it. If the state stayed idle, the next
// frame would take the held button for a new press.
void xinpcall_Set_InputActive_Ignore(int16_t left, int16_t right)
{
    input_user_gbl = nullptr;
    if (left == 1)
        input_active_gbl = RAVIK_INPUT_LEFT_IGNORED;
    if (right == 1)
        input_active_gbl = RAVIK_INPUT_RIGHT_IGNORED;
}

// The node is dropped in any case, but the state returns to idle only when one of the buttons
// reports a release (3).
void xinpcall_Set_InputActive_Up(int16_t left, int16_t right)
{
    if (left == 3 || right == 3)
        input_active_gbl = RAVIK_INPUT_IDLE;
    input_user_gbl = nullptr;
}

void xinpcall_Clear_Active_Input(void)
{
    input_active_gbl = RAVIK_INPUT_IDLE;
    input_user_gbl = nullptr;
}

// Hands a running capture to another node. The button state is left alone, so the new node
// receives the rest of the hold and the release.
int16_t xinpcall_Replace_InputActive(RavikInput* input)
{
    // The search writes to its rectangles even when it fails, so it works on locals and a failure
    // leaves the present capture untouched.
    RavikRect frame, clip;
    if (!xinpcall_Find_View_Input_Frame(input, &frame, &clip))
        return 0;
    input_user_gbl = input;
    input_user_frame_gbl = frame;
    input_user_clip_gbl = clip;
    return 1;
}

// Sends an event to a node the caller names, with pointer position 0, 0. The callback gets copies
// of the rectangles, so it cannot change the caller's. A release ends the capture even if the node
// is null or has no callback.
int16_t xinpcall_Update_Mouse_UpMove(RavikInput* input, const RavikRect* frame, const RavikRect* clip, int16_t left,
                                     int16_t right)
{
    int16_t taken = 0;
    if (input && input->update) {
        RavikRect f = *frame, c = *clip;
        taken = input->update(input, &f, &c, 0, left, right, 0, 0);
    }
    if (left == 3 || right == 3)
        xinpcall_Set_InputActive_Up(left, right);
    return taken;
}

// Step 4 of the dispatch: the captured node's events. A mode-2 node hears only the
// release; modes 3 and 4 hear every frame. A release ends the capture.
static void deliver_captured(int16_t left, int16_t right, int16_t x, int16_t y)
{
    // Needs a node in input_user_gbl. It is read once, since the callback may change the global.
    RavikInput* input = input_user_gbl;
    bool release = left == 3 || right == 3;
    RavikRect frame = input_user_frame_gbl, clip = input_user_clip_gbl;
    // Positions are relative to the stored frame: x 130 with a left edge of 100 gives 30. The clip
    // is not tested, so a captured node also hears positions outside itself, including negative
    // ones.
    if (input->mode == RAVIK_INPUT_MODE_DRAG || input->mode == RAVIK_INPUT_MODE_HOVER) {
        if (input->update)
            input->update(input, &frame, &clip, 0, left, right, int16_t(x - frame.left), int16_t(y - frame.top));
    } else if (release && input->update) {
        input->update(input, &frame, &clip, 0, left, right, int16_t(x - frame.left), int16_t(y - frame.top));
    }
    // Runs after the callback, so a capture the callback sets up during a release does not last.
    if (release)
        xinpcall_Clear_Active_Input();
}

// ---------------------------------------------------------------------------------
// Dispatch

int16_t xinpcall_Update_Mouse_Down(RavikInput* list, const RavikRect* parent_frame, int16_t left,
                                   const RavikRect* parent_clip, int16_t right, int16_t x, int16_t y)
{
    // The result says whether a node was under the pointer, not whether it used the press. 0 means
    // that nothing was hit.
    for (RavikInput* node = list; node; node = node->next) {
        if (!usable(node))
            continue;
        RavikRect frame = *parent_frame, clip = *parent_clip;
        xinpcall_Clip_Input_To_Frame(node, &frame, &clip);
        if (!xrect_Point_In_Rect(&clip, x, y))
            continue;
        // The topmost node under the pointer decides; nodes below it are never reached.
        if ((node->attributes & RAVIK_INPUT_ATTR_WINDOW) && !(node->attributes & RAVIK_INPUT_ATTR_WINDOW_ACTIVE)) {
            // Activation relinks the sibling list while this loop is on it. That does no harm
            // because each path from here on returns without reading node->next.
            xinpattr_Activate_Window(node);
            xinpattr_Selected_Input(node);
        }
        // Children come before their parent. When a child is hit, the parent's own callback does
        // not hear the press.
        if (node->child && xinpcall_Update_Mouse_Down(node->child, &frame, left, &clip, right, x, y))
            return 1;
        if (node->update && node->mode != RAVIK_INPUT_MODE_NEVER) {
            int16_t taken = node->update(node, &frame, &clip, 0, left, right, int16_t(x - frame.left),
                                         int16_t(y - frame.top));
            // A click-mode node hears the press only: it gets no capture, so the hold and the
            // release are ignored even if it returned non-zero.
            if (taken && node->mode != RAVIK_INPUT_MODE_CLICK)
                xinpcall_Set_InputActive_Down(node, &frame, &clip, left, right);
            else
                xinpcall_Set_InputActive_Ignore(left, right);
            return 1;
        }
        // A node without a callback, or in never mode, still blocks what lies below it, and the
        // press is ignored until release.
        xinpcall_Set_InputActive_Ignore(left, right);
        return 1;
    }
    return 0;
}

// Follows the same path as a press, but only hover-mode nodes are called, with key and buttons 0.
// A node in another mode is not called and still hides the nodes below it.
int16_t xinpcall_Update_Mouse_Move(RavikInput* list, const RavikRect* parent_frame, const RavikRect* parent_clip,
                                   int16_t x, int16_t y)
{
    for (RavikInput* node = list; node; node = node->next) {
        if (!usable(node))
            continue;
        RavikRect frame = *parent_frame, clip = *parent_clip;
        xinpcall_Clip_Input_To_Frame(node, &frame, &clip);
        if (!xrect_Point_In_Rect(&clip, x, y))
            continue;
        if (node->child && xinpcall_Update_Mouse_Move(node->child, &frame, &clip, x, y))
            return 1;
        if (node->update && node->mode == RAVIK_INPUT_MODE_HOVER)
            node->update(node, &frame, &clip, 0, 0, 0, int16_t(x - frame.left), int16_t(y - frame.top));
        return 1;
    }
    return 0;
}

// The pointer is not tested here: a key is offered to each usable key-taking node, parent before
// children, until one returns non-zero. The position is only passed along.
static int16_t key_walk(RavikInput* list, const RavikRect* parent_frame, const RavikRect* parent_clip, uint16_t key,
                        int16_t x, int16_t y, bool* called)
{
    for (RavikInput* node = list; node; node = node->next) {
        if (!usable(node))
            continue;
        RavikRect frame = *parent_frame, clip = *parent_clip;
        xinpcall_Clip_Input_To_Frame(node, &frame, &clip);
        if (node->update && (node->flags & RAVIK_INPUT_TAKES_KEYS)) {
            *called = true;
            if (node->update(node, &frame, &clip, key, 0, 0, int16_t(x - frame.left), int16_t(y - frame.top)))
                return 1;
        }
        if (node->child && key_walk(node->child, &frame, &clip, key, x, y, called))
            return 1;
    }
    return 0;
}

int16_t xinpcall_Update_Key_Inputs(RavikInput* list, const RavikRect* parent_frame, const RavikRect* parent_clip,
                                   uint16_t key, int16_t x, int16_t y)
{
    bool called = false;
    int16_t taken = key_walk(list, parent_frame, parent_clip, key, x, y, &called);
    // A key seen by any key-taking node does not reach the game's other key readers.
    if (called || taken)
        xio_Get_Key();
    // Tells whether a node accepted the key. With 0 the key may still have been removed, when a
    // node saw it and declined.
    return taken;
}

// Runs one frame of input. The left button is handled before the right, and the button that owns
// the mouse shuts out the other until it is released.
void xinpcall_Update_Inputs(RavikInput* list)
{
    int16_t x = xio_Mouse_X();
    int16_t y = xio_Mouse_Y();
    bool left_held = xio_Left_Button() != 0;
    bool right_held = xio_Right_Button() != 0;
    bool left_up = xio_Left_Button_Release() != 0;
    bool right_up = xio_Right_Button_Release() != 0;
    RavikRect frame, clip;
    xinpcall_Get_Input_Parent_Frame(nullptr, nullptr, &frame, &clip);

    // Keys are read only while no button is involved and the state is idle, so typing waits until
    // a click or drag is over.
    if (!left_held && !right_held && !left_up && !right_up && input_active_gbl == RAVIK_INPUT_IDLE) {
        uint16_t key = xio_Get_Free_Key();
        if (key)
            xinpcall_Update_Key_Inputs(list, &frame, &clip, key, x, y);
        // A node can be set here without a button, through xinpcall_Replace_InputActive. It then
        // gets the moves in place of the nodes under the pointer.
        if (!input_user_gbl)
            xinpcall_Update_Mouse_Move(list, &frame, &clip, x, y);
        else if (input_user_gbl->mode == RAVIK_INPUT_MODE_DRAG || input_user_gbl->mode == RAVIK_INPUT_MODE_HOVER)
            deliver_captured(0, 0, x, y);
        return;
    }

    // Button values passed to callbacks: 0 nothing, 1 pressed this frame, 2 still held, 3
    // released.
    int16_t left = 0, right = 0;
    if (input_active_gbl != RAVIK_INPUT_RIGHT_CAPTURED && input_active_gbl != RAVIK_INPUT_RIGHT_IGNORED) {
        if (left_held) {
            // A held button is a press only from idle. A captured click thus reads 1 in the first
            // frame, 2 while held and 3 at the end.
            left = input_active_gbl == RAVIK_INPUT_IDLE ? 1 : 2;
        } else if (left_up && input_active_gbl == RAVIK_INPUT_LEFT_CAPTURED) {
            // Delivery sets the state back to idle, so the code goes on to the right button. If
            // that is held at this moment, it counts as a new press in the same frame.
            left = 3;
            if (input_user_gbl)
                deliver_captured(3, 0, x, y);
            else
                xinpcall_Clear_Active_Input();
        } else if (left_up && input_active_gbl == RAVIK_INPUT_LEFT_IGNORED) {
            // Here a right button still held passes into the ignored state, so it does not turn
            // into a press when the left one goes up.
            input_active_gbl = right_held ? RAVIK_INPUT_RIGHT_IGNORED : RAVIK_INPUT_IDLE;
        }
        if (input_active_gbl == RAVIK_INPUT_LEFT_CAPTURED || input_active_gbl == RAVIK_INPUT_LEFT_IGNORED) {
            // The left button owns the mouse: the right one is not looked at.
            if (input_active_gbl == RAVIK_INPUT_LEFT_IGNORED || !input_user_gbl)
                xinpcall_Update_Mouse_Move(list, &frame, &clip, x, y);
            else
                deliver_captured(left, 0, x, y);
            return;
        }
        if (left == 3)
            left = 0;  // already delivered
    }
    if (right_held) {
        right = input_active_gbl == RAVIK_INPUT_IDLE ? 1 : 2;
    } else if (right_up && input_active_gbl == RAVIK_INPUT_RIGHT_CAPTURED) {
        right = 3;
    } else if (right_up && input_active_gbl == RAVIK_INPUT_RIGHT_IGNORED) {
        // The mirror of the left case: a left button still held stays ignored until it too is
        // released.
        input_active_gbl = left_held ? RAVIK_INPUT_LEFT_IGNORED : RAVIK_INPUT_IDLE;
    }

    if (!input_user_gbl) {
        if (input_active_gbl == RAVIK_INPUT_IDLE && (left == 1 || right == 1)) {
            // Both buttons down in the same frame: the right press wins (the capture
            // state is set for the left first, then for the right).
            if (!xinpcall_Update_Mouse_Down(list, &frame, left, &clip, right, x, y))
                xinpcall_Set_InputActive_Ignore(left, right);
        } else {
            xinpcall_Update_Mouse_Move(list, &frame, &clip, x, y);
        }
        return;
    }
    // Reached with a node in input_user_gbl: for the hold or release of a captured right button,
    // or for a press while the state was idle and a node had already been put there.
    deliver_captured(left, right, x, y);
}

// Works out the same button values as xinpcall_Update_Inputs but calls no node. A key is returned
// only when no button is involved and the state is idle. Either pointer may be null.
uint16_t xinpcall_Fetch_Input_Buttons(int16_t* left, int16_t* right)
{
    bool left_held = xio_Left_Button() != 0;
    bool right_held = xio_Right_Button() != 0;
    bool left_up = xio_Left_Button_Release() != 0;
    bool right_up = xio_Right_Button_Release() != 0;
    int16_t l = 0, r = 0;
    if (!left_held && !right_held && !left_up && !right_up && input_active_gbl == RAVIK_INPUT_IDLE) {
        if (left)
            *left = 0;
        if (right)
            *right = 0;
        return xio_Get_Free_Key();
    }
    bool right_examined = true;
    if (input_active_gbl != RAVIK_INPUT_RIGHT_CAPTURED && input_active_gbl != RAVIK_INPUT_RIGHT_IGNORED) {
        if (left_held) {
            l = input_active_gbl == RAVIK_INPUT_IDLE ? 1 : 2;
        } else if (left_up && input_active_gbl == RAVIK_INPUT_LEFT_CAPTURED) {
            // The captured state is only reported here, not ended. The caller has to end it, for
            // example with xinpcall_Set_InputActive_Up, or the state stays captured.
            l = 3;
            right_examined = false;
        } else if (left_up && input_active_gbl == RAVIK_INPUT_LEFT_IGNORED) {
            // Ignored presses have no node to report to, so their state is moved on here.
            input_active_gbl = right_held ? RAVIK_INPUT_RIGHT_IGNORED : RAVIK_INPUT_IDLE;
        }
        if (input_active_gbl == RAVIK_INPUT_LEFT_CAPTURED || input_active_gbl == RAVIK_INPUT_LEFT_IGNORED)
            right_examined = false;
    }
    if (right_examined) {
        if (right_held)
            r = input_active_gbl == RAVIK_INPUT_IDLE ? 1 : 2;
        else if (right_up && input_active_gbl == RAVIK_INPUT_RIGHT_CAPTURED)
            r = 3;
        else if (right_up && input_active_gbl == RAVIK_INPUT_RIGHT_IGNORED)
            input_active_gbl = left_held ? RAVIK_INPUT_LEFT_IGNORED : RAVIK_INPUT_IDLE;
    }
    if (left)
        *left = l;
    if (right)
        *right = r;
    return 0;
}

// Calls parents before their children and passes the argument unchanged. Hidden or inactive nodes
// cut off their whole subtree.
void xinpcall_User_Inputs(RavikInput* list, int32_t argument)
{
    for (RavikInput* node = list; node; node = node->next) {
        if (!usable(node))
            continue;
        if (node->user)
            node->user(node, argument);
        if (node->child)
            xinpcall_User_Inputs(node->child, argument);
    }
}

// ---------------------------------------------------------------------------------
// Searches

static bool find_frame(RavikInput* list, const RavikInput* target, RavikRect* frame, RavikRect* clip)
{
    // The parent's rectangles are copied because the outputs double as inputs. Each sibling starts
    // from these copies, and they are put back when nothing is found, so a failed branch leaves no
    // trace.
    RavikRect parent_frame = *frame, parent_clip = *clip;
    for (RavikInput* node = list; node; node = node->next) {
        RavikRect f = parent_frame, c = parent_clip;
        if (node->flags & RAVIK_INPUT_VISIBLE) {
            xinpcall_Clip_Input_To_Frame(node, &f, &c);
        } else {
            // Hidden nodes are still searched. The empty clip is passed down to their children, so
            // a target below a hidden node is found with the parent clip already empty.
            c.right = c.left;  // hidden: its parent's frame and an empty clip
            c.bottom = c.top;
        }
        if (node == target || (node->child && find_frame(node->child, target, &f, &c))) {
            *frame = f;
            *clip = c;
            return true;
        }
    }
    *frame = parent_frame;
    *clip = parent_clip;
    return false;
}

int16_t xinpcall_Find_Input_Frame(RavikInput* list, const RavikInput* target, RavikRect* frame, RavikRect* clip)
{
    return find_frame(list, target, frame, clip) ? 1 : 0;
}

// On failure the two outputs hold the root frame and clip, so check the result before using them.
int16_t xinpcall_Find_View_Input_Frame(const RavikInput* target, RavikRect* frame, RavikRect* clip)
{
    xinpcall_Get_Input_Parent_Frame(nullptr, nullptr, frame, clip);
    return xinpcall_Find_Input_Frame(xinput_Get_Active_Input_List(), target, frame, clip);
}

// Returns the direct parent of the target, not the target. All direct children are compared before
// the search goes deeper.
RavikInput* xinpcall_Check_Parent_Children_For_Input(RavikInput* input, const RavikInput* target)
{
    for (RavikInput* child = input->child; child; child = child->next)
        if (child == target)
            return input;
    for (RavikInput* child = input->child; child; child = child->next) {
        RavikInput* found = xinpcall_Check_Parent_Children_For_Input(child, target);
        if (found)
            return found;
    }
    return nullptr;
}

// Nodes of the given list are not compared with the target themselves, so a top-level target gives
// null, the same as one that is absent.
RavikInput* xinpcall_Find_Parent_For_Input(RavikInput* list, const RavikInput* target)
{
    for (RavikInput* node = list; node; node = node->next) {
        RavikInput* found = xinpcall_Check_Parent_Children_For_Input(node, target);
        if (found)
            return found;
    }
    return nullptr;
}

RavikInput* xinpcall_Find_View_Parent_For_Input(const RavikInput* target)
{
    return xinpcall_Find_Parent_For_Input(xinput_Get_Active_Input_List(), target);
}

// Goes depth first, each node before its children, and the first match wins if ids repeat. Hidden
// and inactive nodes are found too.
RavikInput* xinpcall_Find_Input_With_ID(RavikInput* list, int16_t id)
{
    for (RavikInput* node = list; node; node = node->next) {
        if (node->id == id)
            return node;
        RavikInput* found = xinpcall_Find_Input_With_ID(node->child, id);
        if (found)
            return found;
    }
    return nullptr;
}

RavikInput* xinpcall_Find_View_Input_With_ID(int16_t id)
{
    return xinpcall_Find_Input_With_ID(xinput_Get_Active_Input_List(), id);
}

// Moves key input to one node among those that share it. The chosen node gets the keys whether or
// not it has the sharing bit. With null, no node is chosen and the sharing nodes just lose their
// keys.
void xinpcall_Select_Shared_Key_Input(RavikInput* list, RavikInput* chosen)
{
    for (RavikInput* node = list; node; node = node->next) {
        if (node == chosen) {
            node->flags = uint16_t(node->flags | RAVIK_INPUT_TAKES_KEYS | RAVIK_INPUT_REFRESH);
            // The subtree of the chosen node is skipped, so key-taking nodes inside it keep their
            // state.
            continue;
        }
        // Only nodes that really lose the keys are changed and marked for refresh. Key-taking
        // nodes that do not share are left alone.
        if ((node->flags & RAVIK_INPUT_SHARES_KEYS) && (node->flags & RAVIK_INPUT_TAKES_KEYS))
            node->flags = uint16_t((node->flags & ~RAVIK_INPUT_TAKES_KEYS) | RAVIK_INPUT_REFRESH);
        xinpcall_Select_Shared_Key_Input(node->child, chosen);
    }
}

void xinpcall_Select_View_Shared_Key_Input(RavikInput* chosen)
{
    xinpcall_Select_Shared_Key_Input(xinput_Get_Active_Input_List(), chosen);
}
