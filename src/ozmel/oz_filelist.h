// The file list: up to ten named sounds the host loads or opens through callbacks of its
// own, counted by references, and given back only when nothing holds, plays or waits to
// start them. Both lists draw on the same ten entries. The ozmel_filelist_ calls are
// declared in ozmel.h.
#pragma once

#include "ozmel/oz_utils.h"
#include "ozmel/ozmel.h"

struct OzmelFileListEntry {
    OzListLink link;  // on the loaded or the opened list
    void* data;       // what the host returned, also the sound id; null when free
    char name[24];    // at most 23 characters
    int32_t count;
};
static_assert(sizeof(OzmelFileListEntry) == 56, "OzmelFileListEntry layout");

struct OzFileListState {
    OzmelFileListEntry entries[OZMEL_FILELIST_ENTRIES];
    OzListLink* loaded;
    OzListLink* opened;
    int32_t initialised;
    // Loads the named sound: its data (also its sound id), null on failure.
    OzmelFileLoadFn load;
    // Gives back data `load` returned, once, when nothing holds, plays or waits for it.
    OzmelFileUnloadFn unload;
    // Opens the named sound (an entry of the opened list): its data, null on failure.
    OzmelFileLoadFn open;
    // Gives back data `open` returned, on the same terms as `unload`.
    OzmelFileUnloadFn close;
};
