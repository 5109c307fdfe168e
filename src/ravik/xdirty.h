// Dirty rectangles: drawing routines report the rectangles they touched; rectangles
// that overlap by at least half their size in both axes merge into one; at the end of
// a frame the list is merged with the previous frame's and walked so that exactly those
// regions reach video. A list that overflows becomes the master list (a full refresh).
// Main thread only; every list has a fixed capacity.
#pragma once

#include "ravik/xrect.h"

#include <cstdint>

extern int16_t max_dirty_rects_gbl;
extern RavikRect* master_list_gbl;
extern int16_t num_master_rects_gbl;
extern RavikRect* working_list_gbl;
extern int16_t num_working_rects_gbl;
extern int16_t cur_working_rect_gbl;
extern RavikRect* dirty_list_gbl[2];
extern int16_t num_dirty_rects_gbl[2];
extern int16_t cur_dirty_list_gbl;
extern int16_t cur_dirty_rect_gbl;
extern int16_t master_rect_used_gbl[2];
extern int16_t merge_dirty_lists_gbl;
extern int16_t disable_dirty_lists_gbl;
extern uint8_t dirty_module_gbl;

bool xdirty_Create_Dirty_List_Module(int16_t capacity);
void xdirty_Destroy_Dirty_List_Module(void);
int16_t xdirty_Set_Dirty_Disable(void);   // 1
int16_t xdirty_Clear_Dirty_Disable(void); // 0
bool xdirty_Is_Dirty_Disable(void);
int16_t xdirty_Set_Dirty_Merge(void);   // 1
int16_t xdirty_Clear_Dirty_Merge(void); // 0
bool xdirty_Is_Dirty_Merge(void);
void xdirty_Clear_Master_Dirty_List(void);
void xdirty_Dirty_Master_Rect(const RavikRect* rect);
// This frame refreshes the master list.
void xdirty_Max_Dirty_List(void);
// Records a touched rectangle; false when this frame refreshes the master list anyway
// (already, or because the list just overflowed).
bool xdirty_Dirty_Rect(const RavikRect* rect);
// Saves this frame's list and adds the previous frame's when merging; once per frame.
void xdirty_Prepare_Dirty_List(void);
// The next rectangle to copy; after the last the frame is closed and false returned.
bool xdirty_Next_Dirty_Rect(RavikRect* out);
// As above, but after the last the working list is refilled from this frame's saved list.
bool xdirty_Next_Dirty_Rect_Or_Restore(RavikRect* out);
void xdirty_Swap_Dirty_List(bool save);
void xdirty_Prepare_Old_Dirty_List(void);
bool xdirty_Next_Old_Dirty_Rect(RavikRect* out);
