/*
 * Stands in for the game's storage by handing fediskio a table of static functions that work on
 * byte vectors in a map. Those functions get no context argument, so they reach the fake through
 * s_fake, which the constructor sets and the destructor clears. Opening a file allocates a Handle
 * with the file's key and position; later calls look the bytes up again by that key. Handles stay
 * allocated after closing and are freed only by the destructor, so a late call on a closed one is
 * still answered from its open flag. One fake serves at a time: constructing another redirects the
 * calls to it.
 */
#include "game/flight/support/storage_fake.h"

#include "game/flight/fediskio.h"

#include <algorithm>
#include <cstring>

// Keeps the key, not a pointer to the bytes, so erasing or replacing the file leaves nothing
// dangling here.
struct FlightStorageFake::Handle {
    std::string key;
    size_t position;
    bool open;
};

namespace {
// Every storage function dereferences this unchecked, so a fake must exist while they are
// installed.
FlightStorageFake* s_fake;
} // namespace

struct FlightStorageFakeOps {
    using Handle = FlightStorageFake::Handle;

    // The game sees only an opaque pointer; this undoes the cast made in open. Null stays null,
    // which the callers test for.
    static Handle* handle(NimbraVfsFile* file) { return reinterpret_cast<Handle*>(file); }

    static NimbraVfsFile* open(int32_t storage_class, const char* path, const char* mode)
    {
        FlightStorageFake& f = *s_fake;
        std::string name = path ? path : "";
        // Recorded before the lookup and as spelled by the caller, so failed opens count too.
        f.open_names.push_back(name);
        std::string k = FlightStorageFake::key(storage_class, name);
        // Only the first letter of the mode matters: 'w' creates or empties the file, any other
        // mode needs it to exist and keeps its bytes.
        bool create = mode && mode[0] == 'w';
        auto it = f.files_.find(k);
        if (it == f.files_.end()) {
            if (!create) return nullptr;
            f.files_[k] = {};
        } else if (create) {
            it->second.clear();
        }
        Handle* h = new Handle{k, 0, true};
        f.handles_.push_back(h);
        ++f.open_files;
        return reinterpret_cast<NimbraVfsFile*>(h);
    }

    // Uses up one queued cap per call. With caps {2, 0} the first call moves at most 2 records,
    // the second none, and the third falls back to the standing cap.
    static size_t take_cap(std::deque<size_t>& caps, size_t fallback)
    {
        if (caps.empty()) return fallback;
        size_t cap = caps.front();
        caps.pop_front();
        return cap;
    }

    static size_t read(void* buffer, size_t size, size_t count, NimbraVfsFile* file)
    {
        FlightStorageFake& f = *s_fake;
        Handle* h = handle(file);
        // Taken before the handle is checked, so a rejected call uses up a queued cap as well.
        size_t cap = take_cap(f.read_caps, f.read_cap);
        if (!h || !h->open || size == 0) {
            f.reads.push_back({size, count, 0});
            return 0;
        }
        const std::vector<uint8_t>& data = f.files_[h->key];
        // A seek may leave the position past the end, where the plain unsigned subtraction would
        // wrap to a huge size.
        size_t available = data.size() > h->position ? data.size() - h->position : 0;
        // The cap limits records but the file's end limits bytes. With size 4, count 5, cap 3 and
        // 10 bytes left, 10 bytes move and the position advances by 10, yet the result is 2 whole
        // records.
        size_t bytes = std::min(std::min(count, cap) * size, available);
        if (bytes) memcpy(buffer, data.data() + h->position, bytes);
        h->position += bytes;
        f.reads.push_back({size, count, bytes});
        return bytes / size;
    }

    static size_t write(const void* buffer, size_t size, size_t count, NimbraVfsFile* file)
    {
        FlightStorageFake& f = *s_fake;
        Handle* h = handle(file);
        size_t cap = take_cap(f.write_caps, f.write_cap);
        if (!h || !h->open || size == 0) {
            f.writes.push_back({size, count, 0});
            return 0;
        }
        size_t records = std::min(count, cap);
        std::vector<uint8_t>& data = f.files_[h->key];
        size_t bytes = records * size;
        // The file only grows here: a write inside it overwrites in place, and a gap left by a
        // seek past the end is filled with zeros.
        if (data.size() < h->position + bytes) data.resize(h->position + bytes);
        if (bytes) memcpy(data.data() + h->position, buffer, bytes);
        h->position += bytes;
        f.writes.push_back({size, count, bytes});
        return records;
    }

    static int32_t close(NimbraVfsFile* file)
    {
        FlightStorageFake& f = *s_fake;
        Handle* h = handle(file);
        if (!h || !h->open) return -1;
        // Marked closed before the injected result is returned, so a failing close still balances
        // open_files, and a second close gets -1 without counting again.
        h->open = false;
        --f.open_files;
        return f.close_result;
    }

    static void set_open_file_root(int32_t storage_class) { s_fake->open_file_root = storage_class; }

    static int32_t remove_open_file(const char* path)
    {
        FlightStorageFake& f = *s_fake;
        std::string name = path ? path : "";
        f.removed.push_back(name);
        // erase returns how many entries went, so a missing file gives -1.
        return f.files_.erase(FlightStorageFake::key(f.open_file_root, name)) ? 0 : -1;
    }

    static int32_t seek(NimbraVfsFile* file, int64_t offset, int32_t origin)
    {
        FlightStorageFake& f = *s_fake;
        Handle* h = handle(file);
        if (!h || !h->open) return -1;
        // Origin 0 counts from the start, 1 from the current position, and any other value from
        // the end: offset -4 from the end of 10 bytes gives position 6.
        int64_t base = origin == 0 ? 0 : origin == 1 ? (int64_t)h->position : (int64_t)f.files_[h->key].size();
        if (base + offset < 0) return -1;
        f.seeks.push_back(offset);
        h->position = (size_t)(base + offset);
        return 0;
    }

    static bool at_end(NimbraVfsFile* file)
    {
        FlightStorageFake& f = *s_fake;
        Handle* h = handle(file);
        // True as soon as the position reaches the size, even before a read has come up short,
        // unlike feof.
        return f.tell_end && h && h->open && h->position >= f.files_[h->key].size();
    }

    // One write call's cap applies to the whole file: a capped replacement leaves the old
    // file as it was.
    static int32_t replace_whole(int32_t storage_class, const char* path, const void* data, size_t length)
    {
        FlightStorageFake& f = *s_fake;
        std::string name = path ? path : "";
        f.open_names.push_back(name);
        size_t cap = take_cap(f.write_caps, f.write_cap);
        // The record size is 1, so here the cap counts bytes.
        f.writes.push_back({1, length, cap >= length ? length : 0});
        // Null data is accepted only with length 0, which leaves an empty file.
        if (cap < length || (length != 0 && !data)) return -1;
        std::vector<uint8_t>& file = f.files_[FlightStorageFake::key(storage_class, name)];
        file.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        return 0;
    }

    static int32_t remove(int32_t storage_class, const char* path)
    {
        FlightStorageFake& f = *s_fake;
        std::string name = path ? path : "";
        f.removed.push_back(name);
        return f.files_.erase(FlightStorageFake::key(storage_class, name)) ? 0 : -1;
    }

    static int32_t file_length(NimbraVfsFile* file)
    {
        FlightStorageFake& f = *s_fake;
        Handle* h = handle(file);
        if (!h || !h->open) return 0;
        return (int32_t)f.files_[h->key].size();
    }
};

namespace {
// Filled by position, so the order must follow the fields of FediskioStorageOps.
const FediskioStorageOps kFakeOps = {
    FlightStorageFakeOps::open,  FlightStorageFakeOps::read,
    FlightStorageFakeOps::write, FlightStorageFakeOps::close,
    FlightStorageFakeOps::set_open_file_root, FlightStorageFakeOps::remove_open_file,
    FlightStorageFakeOps::seek, FlightStorageFakeOps::file_length, FlightStorageFakeOps::at_end,
    FlightStorageFakeOps::replace_whole, FlightStorageFakeOps::remove,
};
} // namespace

FlightStorageFake::FlightStorageFake()
{
    s_fake = this;
    fediskio_SetStorageOps(&kFakeOps);
}

FlightStorageFake::~FlightStorageFake()
{
    fediskio_SetStorageOps(nullptr);
    // Dropped before the handles are freed, so that it cannot keep pointing at one of them.
    fileptr = nullptr;
    if (s_fake == this) s_fake = nullptr;
    for (Handle* h : handles_) delete h;
}

// Class 2 with "a\b" gives "2:a/b". The colon ends the number, so class 1 never matches the files
// of class 11.
std::string FlightStorageFake::key(int32_t storage_class, const std::string& name)
{
    // As in the game's storage, '\\' separates folders like '/'.
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    return std::to_string(storage_class) + ":" + path;
}

void FlightStorageFake::put(int32_t storage_class, const std::string& name, const std::vector<uint8_t>& bytes)
{
    files_[key(storage_class, name)] = bytes;
}

void FlightStorageFake::putText(int32_t storage_class, const std::string& name, const std::string& text)
{
    put(storage_class, name, std::vector<uint8_t>(text.begin(), text.end()));
}

bool FlightStorageFake::has(int32_t storage_class, const std::string& name) const
{
    return files_.count(key(storage_class, name)) != 0;
}

// A missing file and an empty one both give an empty vector; has() tells them apart.
std::vector<uint8_t> FlightStorageFake::get(int32_t storage_class, const std::string& name) const
{
    auto it = files_.find(key(storage_class, name));
    return it == files_.end() ? std::vector<uint8_t>{} : it->second;
}

std::vector<std::string> FlightStorageFake::names(int32_t storage_class) const
{
    const std::string prefix = std::to_string(storage_class) + ":";
    std::vector<std::string> out;
    // The map is sorted by key and the prefix is equal within a class, which gives the name order.
    // Names come back with '/' separators.
    for (const auto& f : files_) {
        if (f.first.compare(0, prefix.size(), prefix) == 0) out.push_back(f.first.substr(prefix.size()));
    }
    return out;
}

int32_t FlightStorageFake::opens(const std::string& name) const
{
    // Compares the spelling the caller used, without folding separators, and counts whole-file
    // replacements as well.
    return (int32_t)std::count(open_names.begin(), open_names.end(), name);
}
