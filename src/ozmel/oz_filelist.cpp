/*
 * Keeps data obtained from host callbacks in one table of entries, strung on two lists: loaded
 * files and opened files, each with its own pair of callbacks. Taking a file either raises a count
 * or runs the callback and fills a free entry; releasing lowers counts and then flushes. A flush
 * gives data back only once its count is 0 and its sound is neither playing nor pending, so an
 * entry can outlive its last release until a later flush. Saving stores whole entries, but
 * restoring uses only their names and counts and takes the files again through the callbacks.
 */
#include "ozmel/oz_filelist.h"

#include "ozmel/oz_engine.h"

#include <cstdint>
#include <cstring>

namespace {

// The cast holds only while the link is the first member of the entry; saving also copies whole
// entries starting from their link.
OzmelFileListEntry* entry_of(OzListLink* link)
{
    return reinterpret_cast<OzmelFileListEntry*>(link);
}

OzmelFileListEntry* find_name(OzListLink* head, const char* name)
{
    for (OzListLink* l = head; l != nullptr; l = l->next) {
        OzmelFileListEntry* e = entry_of(l);
        if (e->data != nullptr && std::strcmp(e->name, name) == 0) {
            return e;
        }
    }
    return nullptr;
}

OzmelFileListEntry* find_data(OzListLink* head, void* data)
{
    for (OzListLink* l = head; l != nullptr; l = l->next) {
        OzmelFileListEntry* e = entry_of(l);
        if (e->data == data) {
            return e;
        }
    }
    return nullptr;
}

// Each kind needs both of its callbacks, so nothing is taken that could not be given back. A host
// may supply one pair and leave the other null.
bool ready(OzmelEngine* engine, bool opened)
{
    if (engine == nullptr || !engine->filelist.initialised) {
        return false;
    }
    const OzFileListState& s = engine->filelist;
    return opened ? s.open != nullptr && s.close != nullptr : s.load != nullptr && s.unload != nullptr;
}

// Loading and opening differ only in the list and the callback.
void* take(OzmelEngine* engine, const char* name, bool opened)
{
    if (!ready(engine, opened) || name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    OzFileListState& s = engine->filelist;
    OzListLink** own = opened ? &s.opened : &s.loaded;
    OzmelFileListEntry* known = find_name(s.loaded, name);
    if (known == nullptr) {
        known = find_name(s.opened, name);
    }
    if (known != nullptr) {
        // The entry found by name may belong to the other list. A count goes up only when the same
        // data is in the list asked for, so a file that is loaded but not yet opened still goes
        // through the open callback and gets a second entry.
        OzmelFileListEntry* mine = find_data(*own, known->data);
        if (mine != nullptr) {
            // A count restored from a saved state may already be at the top; it stays
            // there rather than wrapping to a negative count.
            if (mine->count < INT32_MAX) {
                mine->count += 1;
            }
            return mine->data;
        }
    }
    OzmelFileListEntry* e = nullptr;
    // Null data marks a free entry; both lists draw on this one table.
    for (OzmelFileListEntry& candidate : s.entries) {
        if (candidate.data == nullptr) {
            e = &candidate;
            break;
        }
    }
    // Tested before the callback runs, so no data is obtained that has no entry to hold it.
    if (e == nullptr || std::strlen(name) > OZMEL_FILELIST_NAME_MAX) {
        return nullptr;
    }
    void* data = opened ? s.open(name) : s.load(name);
    if (data == nullptr) {
        return nullptr;
    }
    // The zero fill supplies the terminator, which the copy below leaves out.
    std::memset(e->name, 0, sizeof(e->name));
    std::memcpy(e->name, name, std::strlen(name));
    e->data = data;
    e->count = 1;
    // An entry that is alone in its list also has two null links, so the list head is compared as
    // well before adding it.
    if (e->link.prev == nullptr && e->link.next == nullptr && *own != &e->link) {
        OzUtils_ListAddItem(engine, own, &e->link);
    }
    return data;
}

// The data pointer itself serves as the sound id, which is how the engine can be asked about it. A
// file unloaded while its sound plays therefore has count 0 but stays.
bool still_needed(OzmelEngine* engine, const OzmelFileListEntry* e)
{
    OzmelSoundId sound = (OzmelSoundId)e->data;
    return e->count != 0 || ozmel_get_param(engine, sound, OZMEL_PARAM_PLAYING) != 0 ||
           ozmel_get_param(engine, sound, OZMEL_PARAM_PENDING) != 0;
}

void flush_list(OzmelEngine* engine, OzListLink** head, OzmelFileUnloadFn give_back)
{
    OzListLink* l = *head;
    while (l != nullptr) {
        // Read first, because l may leave the list in this pass.
        OzListLink* next = l->next;
        OzmelFileListEntry* e = entry_of(l);
        if (!still_needed(engine, e) && give_back != nullptr) {
            // The entry is emptied and unlinked before the callback, so host code called from here
            // no longer finds it by name or by data.
            void* data = e->data;
            e->data = nullptr;
            OzUtils_ListRemoveItem(engine, head, l);
            give_back(data);
        }
        l = next;
    }
}

// Lowers one count (data) or every count (null) of a list, then flushes.
void release(OzmelEngine* engine, void* data, bool all, bool opened)
{
    if (!ready(engine, opened)) {
        return;
    }
    OzFileListState& s = engine->filelist;
    OzListLink* head = opened ? s.opened : s.loaded;
    if (all) {
        for (OzListLink* l = head; l != nullptr; l = l->next) {
            entry_of(l)->count = 0;
        }
    } else {
        OzmelFileListEntry* e = find_data(head, data);
        // Stops at 0, so a surplus release does not cancel a later load. A file loaded twice needs
        // two releases before its count allows it to go.
        if (e != nullptr && e->count > 0) {
            e->count -= 1;
        }
    }
    // This walks both lists, so closing one file can also give back a loaded one whose sound has
    // ended in the meantime.
    ozmel_filelist_flush(engine);
}

// Gives every held entry of a list back through the callback that took it.
void give_back_all(OzmelEngine* engine, OzListLink** head, OzmelFileUnloadFn give_back)
{
    // Counts and playing sounds are ignored here, unlike in a flush. The head is read afresh on
    // each pass because the entry just handled has been removed.
    while (*head != nullptr) {
        OzListLink* l = *head;
        OzmelFileListEntry* e = entry_of(l);
        void* data = e->data;
        e->data = nullptr;
        OzUtils_ListRemoveItem(engine, head, l);
        if (data != nullptr && give_back != nullptr) {
            give_back(data);
        }
    }
}

struct SavedEntry {
    char name[24];
    int32_t count;
};

// Copies the bytes out because the caller's buffer need not be aligned for an entry. The saved
// links and data pointer are dropped, and the last name byte is forced to zero so that the string
// calls on it end.
SavedEntry saved_entry(const uint8_t* p)
{
    OzmelFileListEntry copy;
    std::memcpy(&copy, p, sizeof(copy));
    SavedEntry e;
    std::memcpy(e.name, copy.name, sizeof(e.name));
    e.name[sizeof(e.name) - 1] = '\0';
    e.count = copy.count;
    return e;
}

}  // namespace

int ozmel_filelist_init(OzmelEngine* engine, OzmelFileLoadFn load, OzmelFileUnloadFn unload, OzmelFileLoadFn open,
                        OzmelFileUnloadFn close)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    OzFileListState& s = engine->filelist;
    // A repeated init must do this before the memset, while the lists and the callbacks that
    // supplied the data are still known.
    if (s.initialised) {
        give_back_all(engine, &s.loaded, s.unload);
        give_back_all(engine, &s.opened, s.close);
    }
    std::memset(&s, 0, sizeof(s));
    s.load = load;
    s.unload = unload;
    s.open = open;
    s.close = close;
    s.initialised = 1;
    return OZMEL_OK;
}

void* ozmel_filelist_load(OzmelEngine* engine, const char* name)
{
    return take(engine, name, false);
}

void* ozmel_filelist_open(OzmelEngine* engine, const char* name)
{
    return take(engine, name, true);
}

// Does not raise the count: the caller only borrows the pointer, and a later release or flush may
// give the data back.
void* ozmel_filelist_find(OzmelEngine* engine, const char* name)
{
    if (engine == nullptr || !engine->filelist.initialised || name == nullptr) {
        return nullptr;
    }
    OzmelFileListEntry* e = find_name(engine->filelist.loaded, name);
    if (e == nullptr) {
        e = find_name(engine->filelist.opened, name);
    }
    return e != nullptr ? e->data : nullptr;
}

void ozmel_filelist_unload(OzmelEngine* engine, void* data)
{
    release(engine, data, false, false);
}

void ozmel_filelist_unload_all(OzmelEngine* engine)
{
    release(engine, nullptr, true, false);
}

void ozmel_filelist_close(OzmelEngine* engine, void* data)
{
    release(engine, data, false, true);
}

void ozmel_filelist_close_all(OzmelEngine* engine)
{
    release(engine, nullptr, true, true);
}

// Asks only for initialisation, not for complete callback pairs, since a list whose callback is
// null is walked without giving anything back.
void ozmel_filelist_flush(OzmelEngine* engine)
{
    if (engine == nullptr || !engine->filelist.initialised) {
        return;
    }
    OzFileListState& s = engine->filelist;
    flush_list(engine, &s.loaded, s.unload);
    flush_list(engine, &s.opened, s.close);
}

int ozmel_OzSaveFilelist(OzmelEngine* engine, void* buffer, int32_t size)
{
    if (engine == nullptr || buffer == nullptr || size < OZMEL_FILELIST_SAVE_SIZE) {
        return OZMEL_ERR_BAD_ARG;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const OzFileListState& s = engine->filelist;
    uint32_t counts[2] = {0, 0};
    int32_t at = 8;
    const OzListLink* heads[2] = {s.loaded, s.opened};
    for (int list = 0; list < 2; ++list) {
        // The cap on the sum of both counts bounds the bytes written, whatever the lists hold.
        for (const OzListLink* l = heads[list]; l != nullptr && counts[0] + counts[1] < OZMEL_FILELIST_ENTRIES;
             l = l->next) {
            std::memcpy(out + at, l, sizeof(OzmelFileListEntry));
            at += (int32_t)sizeof(OzmelFileListEntry);
            counts[list] += 1;
        }
    }
    // The counts are known only after the walk, so the 8 bytes left free at the front are filled
    // last.
    std::memcpy(out, &counts[0], 4);
    std::memcpy(out + 4, &counts[1], 4);
    return at;
}

int ozmel_OzRestoreFilelist(OzmelEngine* engine, const void* buffer, int32_t size)
{
    if (engine == nullptr || buffer == nullptr || size < 8) {
        return OZMEL_ERR_BAD_ARG;
    }
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    uint32_t counts[2];
    std::memcpy(&counts[0], in, 4);
    std::memcpy(&counts[1], in + 4, 4);
    // The first test keeps the unsigned subtraction in the second from wrapping; together they
    // bound the sum before it is multiplied into a size.
    if (counts[0] > OZMEL_FILELIST_ENTRIES || counts[1] > OZMEL_FILELIST_ENTRIES - counts[0]) {
        return OZMEL_ERR_BAD_ARG;
    }
    int32_t end = 8 + (int32_t)((counts[0] + counts[1]) * sizeof(OzmelFileListEntry));
    if (size < end) {
        return OZMEL_ERR_BAD_ARG;
    }
    int32_t at = 8;
    for (int list = 0; list < 2; ++list) {
        for (uint32_t i = 0; i < counts[list]; ++i) {
            SavedEntry saved = saved_entry(in + at);
            at += (int32_t)sizeof(OzmelFileListEntry);
            bool opened = list == 1;
            // The file is fetched again by name, so its data pointer, and with it the sound id,
            // may differ from the saved one.
            take(engine, saved.name, opened);
            OzListLink* front = opened ? engine->filelist.opened : engine->filelist.loaded;
            // The head may be some other entry, as when the callback failed or the name was
            // already held further down, so the name is compared before the saved count replaces
            // the one take has set.
            if (front != nullptr && std::strcmp(entry_of(front)->name, saved.name) == 0) {
                entry_of(front)->count = saved.count;
            }
        }
    }
    return end;
}
