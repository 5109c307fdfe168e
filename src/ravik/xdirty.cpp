/*
 * Tracks which screen rectangles need repainting in each frame. Rectangles collect in a working
 * list, merging where they overlap enough, and a master list replaces them when they overflow or a
 * full repaint is asked for. Preparing a frame stores its own rectangles in one of two alternating
 * slots and, with merging on, adds those of the frame before; the caller then walks the result.
 * Reaching the end of most walks also closes the frame: it flips the slot and resets the working
 * list, so a walk must stop at its first false.
 */
#include "ravik/xdirty.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

int16_t max_dirty_rects_gbl = 0;
RavikRect* master_list_gbl = nullptr;
int16_t num_master_rects_gbl = 0;
RavikRect* working_list_gbl = nullptr;
int16_t num_working_rects_gbl = 0;
int16_t cur_working_rect_gbl = 0;
RavikRect* dirty_list_gbl[2] = {nullptr, nullptr};
int16_t num_dirty_rects_gbl[2] = {0, 0};
int16_t cur_dirty_list_gbl = 0;
int16_t cur_dirty_rect_gbl = 0;
int16_t master_rect_used_gbl[2] = {0, 0};
int16_t merge_dirty_lists_gbl = 0;
int16_t disable_dirty_lists_gbl = 0;
uint8_t dirty_module_gbl = 0;

namespace {

void free_lists(void)
{
    free(master_list_gbl);
    free(working_list_gbl);
    free(dirty_list_gbl[0]);
    free(dirty_list_gbl[1]);
    master_list_gbl = working_list_gbl = nullptr;
    dirty_list_gbl[0] = dirty_list_gbl[1] = nullptr;
}

// There is no capacity check: the lists are allocated with the same size, so a count valid for one
// fits the others.
void copy_list(RavikRect* dst, int16_t* dst_count, const RavikRect* src, int16_t count)
{
    if (count > 0)
        memcpy(dst, src, sizeof(RavikRect) * size_t(count));
    *dst_count = count;
}

void working_from_master(void)
{
    copy_list(working_list_gbl, &num_working_rects_gbl, master_list_gbl, num_master_rects_gbl);
}

void close_frame(void)
{
    // From here on the index names the new frame's slot. The flag of the frame just closed stays
    // in the other slot, where the next prepare looks at it.
    cur_dirty_list_gbl ^= 1;
    // While dirty tracking is disabled each new frame starts with the master list and refuses
    // single rectangles.
    if (disable_dirty_lists_gbl) {
        working_from_master();
        master_rect_used_gbl[cur_dirty_list_gbl] = 1;
    } else {
        num_working_rects_gbl = 0;
        master_rect_used_gbl[cur_dirty_list_gbl] = 0;
    }
    cur_working_rect_gbl = 0;
}

int16_t half(int16_t v) { return int16_t(v >> 1); }

// Two rectangles merge when they overlap by at least half the smaller size in each axis.
bool merges(const RavikRect& e, const RavikRect& r)
{
    // Strict comparisons: rectangles that only share an edge do not overlap.
    if (!(e.left < r.right && r.left < e.right && e.top < r.bottom && r.top < e.bottom))
        return false;
    // For x ranges 0 to 10 and 6 to 20 the overlap is 4 and the need is min(5, 7) = 5, so they
    // stay apart; with 5 to 20 the overlap is 5 and this axis passes. If one range contains the
    // other the result may exceed the real overlap, but the test still passes.
    int32_t overlap_x = std::min(e.right - r.left, r.right - e.left);
    int32_t overlap_y = std::min(e.bottom - r.top, r.bottom - e.top);
    int32_t need_x = std::min(half(int16_t(e.right - e.left)), half(int16_t(r.right - r.left)));
    int32_t need_y = std::min(half(int16_t(e.bottom - e.top)), half(int16_t(r.bottom - r.top)));
    return overlap_x >= need_x && overlap_y >= need_y;
}

} // namespace

bool xdirty_Create_Dirty_List_Module(int16_t capacity)
{
    // A second create without a destroy in between is refused, which keeps the existing lists from
    // being leaked.
    if (dirty_module_gbl || capacity <= 0)
        return false;
    size_t bytes = sizeof(RavikRect) * size_t(capacity);
    master_list_gbl = static_cast<RavikRect*>(calloc(1, bytes));
    working_list_gbl = static_cast<RavikRect*>(calloc(1, bytes));
    dirty_list_gbl[0] = static_cast<RavikRect*>(calloc(1, bytes));
    dirty_list_gbl[1] = static_cast<RavikRect*>(calloc(1, bytes));
    if (!master_list_gbl || !working_list_gbl || !dirty_list_gbl[0] || !dirty_list_gbl[1]) {
        // Works after a partial failure too, since free accepts the null pointers.
        free_lists();
        return false;
    }
    max_dirty_rects_gbl = capacity;
    num_master_rects_gbl = num_working_rects_gbl = cur_working_rect_gbl = 0;
    num_dirty_rects_gbl[0] = num_dirty_rects_gbl[1] = 0;
    cur_dirty_list_gbl = cur_dirty_rect_gbl = 0;
    master_rect_used_gbl[0] = master_rect_used_gbl[1] = 0;
    merge_dirty_lists_gbl = disable_dirty_lists_gbl = 0;
    dirty_module_gbl = 1;
    return true;
}

void xdirty_Destroy_Dirty_List_Module(void)
{
    if (!dirty_module_gbl)
        return;
    free_lists();
    max_dirty_rects_gbl = 0;
    num_master_rects_gbl = num_working_rects_gbl = cur_working_rect_gbl = 0;
    num_dirty_rects_gbl[0] = num_dirty_rects_gbl[1] = 0;
    dirty_module_gbl = 0;
}

int16_t xdirty_Set_Dirty_Disable(void) { return disable_dirty_lists_gbl = 1; }
int16_t xdirty_Clear_Dirty_Disable(void) { return disable_dirty_lists_gbl = 0; }
bool xdirty_Is_Dirty_Disable(void) { return disable_dirty_lists_gbl != 0; }
int16_t xdirty_Set_Dirty_Merge(void) { return merge_dirty_lists_gbl = 1; }
int16_t xdirty_Clear_Dirty_Merge(void) { return merge_dirty_lists_gbl = 0; }
bool xdirty_Is_Dirty_Merge(void) { return merge_dirty_lists_gbl != 0; }

void xdirty_Clear_Master_Dirty_List(void) { num_master_rects_gbl = 0; }

void xdirty_Dirty_Master_Rect(const RavikRect* rect)
{
    // Once the list is full, further rectangles are dropped without notice. Master entries are
    // stored as given, with no merging.
    if (!dirty_module_gbl || !rect || num_master_rects_gbl >= max_dirty_rects_gbl)
        return;
    master_list_gbl[num_master_rects_gbl++] = *rect;
}

void xdirty_Max_Dirty_List(void)
{
    if (!dirty_module_gbl)
        return;
    // Discards the rectangles collected so far. The flag makes xdirty_Dirty_Rect refuse additions
    // until the frame is closed.
    working_from_master();
    master_rect_used_gbl[cur_dirty_list_gbl] = 1;
}

bool xdirty_Dirty_Rect(const RavikRect* rect)
{
    if (!dirty_module_gbl || !rect)
        return false;
    // The master list already stands in for this frame. False tells the caller that single
    // rectangles no longer count, not that an area was lost.
    if (master_rect_used_gbl[cur_dirty_list_gbl])
        return false;
    RavikRect r = *rect;
    // An empty rectangle needs no repaint, so it counts as accepted.
    if (xrect_Empty_Rect(&r))
        return true;
    for (int16_t i = 0; i < num_working_rects_gbl;) {
        RavikRect& e = working_list_gbl[i];
        if (!merges(e, r)) {
            i++;
            continue;
        }
        // The grown rectangle may now merge with entries already passed: scan again.
        xrect_Enclose_Rect(&r, &e);
        // The last entry fills the gap, so the list keeps no order. Each merge removes one entry,
        // which is why restarting the scan still ends.
        working_list_gbl[i] = working_list_gbl[--num_working_rects_gbl];
        i = 0;
    }
    if (num_working_rects_gbl < max_dirty_rects_gbl) {
        working_list_gbl[num_working_rects_gbl++] = r;
        return true;
    }
    // No free slot and nothing to merge with: the frame falls back to the master list.
    xdirty_Max_Dirty_List();
    return false;
}

void xdirty_Prepare_Dirty_List(void)
{
    if (!dirty_module_gbl)
        return;
    int16_t cur = cur_dirty_list_gbl;
    int16_t prev = int16_t(cur ^ 1);
    // Saved before the merge below, so the next frame inherits only this frame's own rectangles.
    // Saving the merged list would carry old areas on from frame to frame.
    copy_list(dirty_list_gbl[cur], &num_dirty_rects_gbl[cur], working_list_gbl, num_working_rects_gbl);
    if (merge_dirty_lists_gbl) {
        // If either of the two frames used the master list, the combined result has to be the
        // master list as well.
        if (!master_rect_used_gbl[0] && !master_rect_used_gbl[1]) {
            if (num_working_rects_gbl == 0) {
                copy_list(working_list_gbl, &num_working_rects_gbl, dirty_list_gbl[prev], num_dirty_rects_gbl[prev]);
            } else {
                for (int16_t i = 0; i < num_dirty_rects_gbl[prev]; i++)
                    if (!xdirty_Dirty_Rect(&dirty_list_gbl[prev][i]))
                        break;
            }
        } else {
            working_from_master();
        }
    }
    cur_working_rect_gbl = 0;
}

bool xdirty_Next_Dirty_Rect(RavikRect* out)
{
    if (!dirty_module_gbl)
        return false;
    if (cur_working_rect_gbl < num_working_rects_gbl) {
        if (out)
            *out = working_list_gbl[cur_working_rect_gbl];
        cur_working_rect_gbl++;
        return true;
    }
    // Calling again after this false would close a second frame and flip the slots once too often.
    close_frame();
    return false;
}

bool xdirty_Next_Dirty_Rect_Or_Restore(RavikRect* out)
{
    if (!dirty_module_gbl)
        return false;
    if (cur_working_rect_gbl < num_working_rects_gbl) {
        if (out)
            *out = working_list_gbl[cur_working_rect_gbl];
        cur_working_rect_gbl++;
        return true;
    }
    // Unlike xdirty_Next_Dirty_Rect this does not close the frame. It brings back the frame's own
    // rectangles, as stored by the prepare step and without the merged ones, so they can be walked
    // again; xdirty_Swap_Dirty_List can then end the frame.
    int16_t cur = cur_dirty_list_gbl;
    copy_list(working_list_gbl, &num_working_rects_gbl, dirty_list_gbl[cur], num_dirty_rects_gbl[cur]);
    cur_working_rect_gbl = 0;
    return false;
}

void xdirty_Swap_Dirty_List(bool save)
{
    if (!dirty_module_gbl)
        return;
    // Saving is for a frame that did not go through the prepare step. After a prepare with merging
    // on it would store the merged list over the frame's own.
    if (save) {
        int16_t cur = cur_dirty_list_gbl;
        copy_list(dirty_list_gbl[cur], &num_dirty_rects_gbl[cur], working_list_gbl, num_working_rects_gbl);
    }
    close_frame();
}

// Needed before each walk of the stored list, because neither the walk nor closing the frame
// resets this position.
void xdirty_Prepare_Old_Dirty_List(void) { cur_dirty_rect_gbl = 0; }

bool xdirty_Next_Old_Dirty_Rect(RavikRect* out)
{
    if (!dirty_module_gbl)
        return false;
    // Before this frame is prepared, the current slot still holds the list stored two frames back,
    // as the slots alternate; afterwards it holds this frame's own rectangles.
    int16_t cur = cur_dirty_list_gbl;
    if (cur_dirty_rect_gbl < num_dirty_rects_gbl[cur]) {
        if (out)
            *out = dirty_list_gbl[cur][cur_dirty_rect_gbl];
        cur_dirty_rect_gbl++;
        return true;
    }
    // The end of this walk closes the frame too, so it must not be combined with another walk that
    // does so in the same frame.
    close_frame();
    return false;
}
