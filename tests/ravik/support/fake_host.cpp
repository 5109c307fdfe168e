/*
 * Implements the library's host slots on plain in-memory state. Each slot function gets the
 * FakeHost back from the context pointer, counts the call under its slot number and then reads or
 * changes the public fields that a test sets up and inspects. table() binds the slots to one
 * object and install() registers them. File records and handles are heap objects owned by the
 * host; handles point at the shared record, so changes to a file are seen by every handle open on
 * it.
 */
#include "ravik/support/fake_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

FakeHost* self(void* ctx) { return static_cast<FakeHost*>(ctx); }

// "a/b/c" gives "a/b"; a bare "c" gives the empty string, which stands for the area's root.
std::string parent_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a/b//" becomes "a/b" and "/" becomes empty, so the root has a single spelling.
std::string strip_slashes(std::string path)
{
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

void h_log(void* ctx, int level, const char* format, va_list args)
{
    self(ctx)->calls[1]++;
    char text[1024];
    // Text beyond 1023 characters is cut, and a null format is logged as an empty line.
    std::vsnprintf(text, sizeof(text), format ? format : "", args);
    self(ctx)->log_lines.push_back({level, text});
}

void* h_file_open(void* ctx, int area, const char* path, const char* mode)
{
    FakeHost* h = self(ctx);
    h->calls[2]++;
    // Recorded before the checks, so failed opens show up too; a null path is recorded as an empty
    // one.
    h->open_attempts.push_back({area, path ? path : ""});
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    // Only 'w' or 'a' makes a handle writable and lets a missing file be created; any other mode
    // opens an existing file for reading.
    bool write = std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr;
    FakeHost::File* f = h->find(area, path);
    if (f == nullptr) {
        if (!write) {
            return nullptr;
        }
        h->add_file(area, path, std::vector<uint8_t>());
        f = h->find(area, path);
    } else if (std::strchr(mode, 'w') != nullptr) {
        // This empties the shared record, so a handle already open on the file finds its data gone
        // as well.
        f->data.clear();
    }
    // The handle keeps a pointer to the heap record, which stays valid when files_ grows. Append
    // mode only sets the starting position; a later seek moves where writes land.
    auto* open = new FakeHost::OpenFile{f, std::strchr(mode, 'a') ? (int64_t)f->data.size() : 0, write};
    h->open_files_.push_back(open);
    return open;
}

// Compares the pointer with the list of open handles before anything is read through it, so null,
// closed or foreign handles give null and the slots can report failure.
FakeHost::OpenFile* open_file(FakeHost* h, void* file)
{
    auto it = std::find(h->open_files_.begin(), h->open_files_.end(), static_cast<FakeHost::OpenFile*>(file));
    return it == h->open_files_.end() ? nullptr : *it;
}

uint64_t h_file_read(void* ctx, void* buffer, uint64_t size, uint64_t count, void* file)
{
    FakeHost* h = self(ctx);
    h->calls[3]++;
    FakeHost::OpenFile* f = open_file(h, file);
    if (f == nullptr || size == 0 || buffer == nullptr) {
        return 0;
    }
    if (h->read_budget == 0) {
        return 0;
    }
    // A budget of 2 lets two reads through and fails the third. A read at the end of the file uses
    // up one as well, since the end is checked afterwards.
    if (h->read_budget > 0) {
        h->read_budget--;
    }
    int64_t available = (int64_t)f->file->data.size() - f->pos;
    if (available <= 0) {
        return 0;
    }
    // Only whole elements are delivered: with 10 bytes left, size 4 and count 5, two elements or 8
    // bytes are copied and the last 2 stay unread. Dividing first keeps the product within what is
    // available.
    uint64_t whole = std::min<uint64_t>(count, (uint64_t)available / size);
    std::memcpy(buffer, f->file->data.data() + f->pos, whole * size);
    f->pos += (int64_t)(whole * size);
    return whole;
}

uint64_t h_file_write(void* ctx, const void* buffer, uint64_t size, uint64_t count, void* file)
{
    FakeHost* h = self(ctx);
    h->calls[4]++;
    FakeHost::OpenFile* f = open_file(h, file);
    if (f == nullptr || !f->writable || buffer == nullptr) {
        return 0;
    }
    uint64_t bytes = size * count;
    // Writes inside the file overwrite, and the file grows only for what passes its end. A gap
    // left by seeking is filled with zeros: 4 bytes of data, position 6 and a 2-byte write give 8
    // bytes, with bytes 4 and 5 zero.
    if ((uint64_t)f->pos + bytes > f->file->data.size()) {
        f->file->data.resize(f->pos + bytes);
    }
    std::memcpy(f->file->data.data() + f->pos, buffer, bytes);
    f->pos += (int64_t)bytes;
    return count;
}

int h_file_seek(void* ctx, void* file, int32_t offset, int origin)
{
    FakeHost* h = self(ctx);
    h->calls[5]++;
    FakeHost::OpenFile* f = open_file(h, file);
    if (f == nullptr || h->fail_seeks) {
        return -1;
    }
    int64_t base = origin == 0 ? 0 : origin == 1 ? f->pos : (int64_t)f->file->data.size();
    int64_t target = base + offset;
    // A bad origin or a target before the start leaves the position unchanged. A target past the
    // end is accepted; reads there return 0.
    if (origin < 0 || origin > 2 || target < 0) {
        return -1;
    }
    f->pos = target;
    return 0;
}

int32_t h_file_tell(void* ctx, void* file)
{
    FakeHost* h = self(ctx);
    h->calls[6]++;
    FakeHost::OpenFile* f = open_file(h, file);
    return f ? (int32_t)f->pos : -1;
}

int h_file_close(void* ctx, void* file)
{
    FakeHost* h = self(ctx);
    h->calls[7]++;
    auto it = std::find(h->open_files_.begin(), h->open_files_.end(), static_cast<FakeHost::OpenFile*>(file));
    // A second close of the same handle ends here with -1 instead of deleting it twice.
    if (it == h->open_files_.end()) {
        return -1;
    }
    delete *it;
    h->open_files_.erase(it);
    return 0;
}

// The whole listing is built when the folder is opened, so files added or removed during the walk
// don't disturb it. A null or empty path lists the area's root.
void* h_dir_open(void* ctx, int area, const char* path)
{
    FakeHost* h = self(ctx);
    h->calls[8]++;
    std::string dir = strip_slashes(path ? path : "");
    if (!dir.empty() && !h->is_dir(area, dir)) {
        return nullptr;
    }
    auto* open = new FakeHost::OpenDir{{}, 0};
    std::vector<std::string> seen_dirs;
    // Several files can imply the same folder, and it may have been added explicitly too, so names
    // already listed are skipped.
    auto add_dir_entry = [&](const std::string& name) {
        if (std::find(seen_dirs.begin(), seen_dirs.end(), name) != seen_dirs.end()) {
            return;
        }
        seen_dirs.push_back(name);
        RavikDirEntry e{};
        std::snprintf(e.name, sizeof(e.name), "%s", name.c_str());
        e.is_dir = 1;
        open->entries.push_back(e);
    };
    // Entries in the order they were added; folders once, where first seen.
    for (const auto& d : h->dirs_) {
        // Explicit folders are gathered before the files, so they come first in the listing. Only
        // direct children of the requested folder qualify.
        if (d.first == area && parent_of(d.second) == dir) {
            add_dir_entry(base_of(d.second));
        }
    }
    for (const FakeHost::File* f : h->files_) {
        if (f->area != area) {
            continue;
        }
        std::string p = f->path;
        if (!dir.empty()) {
            // Comparing with the slash included keeps "ab/x" out of a listing of "a".
            if (p.compare(0, dir.size() + 1, dir + "/") != 0) {
                continue;
            }
            p = p.substr(dir.size() + 1);
        }
        // What remains is relative to the folder: listing "a" turns "a/b/c.txt" into "b/c.txt",
        // which adds the folder "b", while "a/d.txt" becomes the file entry "d.txt".
        size_t slash = p.find('/');
        if (slash != std::string::npos) {
            add_dir_entry(p.substr(0, slash));
            continue;
        }
        RavikDirEntry e{};
        std::snprintf(e.name, sizeof(e.name), "%s", p.c_str());
        e.size = (int64_t)f->data.size();
        open->entries.push_back(e);
    }
    h->open_dirs_.push_back(open);
    return open;
}

int h_dir_next(void* ctx, void* dir, RavikDirEntry* entry)
{
    FakeHost* h = self(ctx);
    h->calls[9]++;
    auto* d = static_cast<FakeHost::OpenDir*>(dir);
    if (d == nullptr || entry == nullptr || d->next >= d->entries.size()) {
        return 0;
    }
    *entry = d->entries[d->next++];
    entry->name[255] = 0;
    return 1;
}

void h_dir_close(void* ctx, void* dir)
{
    FakeHost* h = self(ctx);
    h->calls[10]++;
    auto it = std::find(h->open_dirs_.begin(), h->open_dirs_.end(), static_cast<FakeHost::OpenDir*>(dir));
    // Unknown handles are ignored, so closing twice does nothing.
    if (it != h->open_dirs_.end()) {
        delete *it;
        h->open_dirs_.erase(it);
    }
}

int h_path_is_dir(void* ctx, int area, const char* path)
{
    self(ctx)->calls[11]++;
    // Trailing slashes are removed first because is_dir() adds its own. An empty path counts as
    // the root and is a folder; null is not.
    return path != nullptr && self(ctx)->is_dir(area, strip_slashes(path));
}

// Only looks at the queue; the key stays there until h_key_read takes it.
int h_key_pending(void* ctx)
{
    self(ctx)->calls[12]++;
    return self(ctx)->keys.empty() ? 0 : 1;
}

int32_t h_key_read(void* ctx)
{
    FakeHost* h = self(ctx);
    h->calls[13]++;
    // An empty queue reads as 0, the same as a queued key of value 0; h_key_pending tells them
    // apart.
    if (h->keys.empty()) {
        return 0;
    }
    int32_t key = h->keys.front();
    h->keys.pop_front();
    return key;
}

int h_modifier_keys(void* ctx)
{
    self(ctx)->calls[14]++;
    return self(ctx)->modifiers;
}

// A scripted step changes the buttons at once but only adds its movement to the pending amount.
// With x at 100 and a step of dx 5, this reports 100; the next h_mouse_movement reports 5 and
// moves x to 105.
void h_mouse_position(void* ctx, int16_t* buttons, int16_t* x, int16_t* y)
{
    FakeHost* h = self(ctx);
    h->calls[15]++;
    if (!h->mouse_script.empty()) {
        FakeMouseStep step = h->mouse_script.front();
        h->mouse_script.pop_front();
        h->mouse_buttons = step.buttons;
        // Steps add up when the position is asked for several times before the movement is
        // fetched: two steps of 5 leave 10 pending.
        h->pending_dx = (int16_t)(h->pending_dx + step.dx);
        h->pending_dy = (int16_t)(h->pending_dy + step.dy);
    }
    if (buttons) *buttons = h->mouse_buttons;
    if (x) *x = h->mouse_x;
    if (y) *y = h->mouse_y;
}

void h_mouse_movement(void* ctx, int16_t* dx, int16_t* dy)
{
    FakeHost* h = self(ctx);
    h->calls[16]++;
    if (dx) *dx = h->pending_dx;
    if (dy) *dy = h->pending_dy;
    // Here the position catches up with the movement just reported. It isn't limited to any screen
    // area.
    h->mouse_x = (int16_t)(h->mouse_x + h->pending_dx);
    h->mouse_y = (int16_t)(h->mouse_y + h->pending_dy);
    h->pending_dx = 0;
    h->pending_dy = 0;
}

// Pending movement is kept, so the next h_mouse_movement still adds it to the position set here.
void h_mouse_set_position(void* ctx, int16_t x, int16_t y)
{
    FakeHost* h = self(ctx);
    h->calls[17]++;
    h->mouse_x = x;
    h->mouse_y = y;
}

void h_mouse_show(void* ctx, uint8_t visible)
{
    self(ctx)->calls[18]++;
    self(ctx)->mouse_visible = visible != 0;
}

int h_joystick_count(void* ctx)
{
    self(ctx)->calls[19]++;
    return self(ctx)->joystick_count;
}

void h_joystick_read(void* ctx, int index, int16_t* axes, int axis_count, int16_t* buttons)
{
    FakeHost* h = self(ctx);
    h->calls[20]++;
    // The index must fit the two-entry arrays as well as the configured count, so a count of 3
    // still serves only joysticks 0 and 1.
    bool ok = index >= 0 && index < 2 && index < h->joystick_count;
    for (int i = 0; axes != nullptr && i < axis_count; ++i) {
        // Every requested axis is written: those of a missing joystick, and any beyond the fourth,
        // read 0.
        axes[i] = (ok && i < 4) ? h->joystick_axes[index][i] : 0;
    }
    if (buttons) *buttons = ok ? h->joystick_buttons[index] : 0;
}

void h_palette_set(void* ctx, const uint8_t* triples, int first, int count)
{
    FakeHost* h = self(ctx);
    h->calls[21]++;
    FakePaletteCall call{first, count, {}};
    // The colours are copied, so the record outlives the caller's buffer. A count of 16 stores 48
    // bytes; a null pointer or a count of 0 or less is still recorded, with no colours.
    if (triples != nullptr && count > 0) {
        call.triples.assign(triples, triples + (size_t)count * 3);
    }
    h->palette_calls.push_back(call);
}

void h_frontend_audio_pump(void* ctx) { self(ctx)->calls[22]++; }

uint32_t h_music_type(void* ctx)
{
    self(ctx)->calls[23]++;
    return self(ctx)->music_type;
}

// Loading yields no sound, so this slot only shows that the library asked.
void* h_music_load(void* ctx, void* a, void* b)
{
    self(ctx)->calls[24]++;
    return nullptr;
}

void h_music_release(void* ctx, RavikSound* sound) { self(ctx)->calls[25]++; }

// The video slots append to one shared list, which lets a test check their order relative to each
// other and not just their counts.
void h_video_set_mode(void* ctx, uint16_t mode)
{
    self(ctx)->calls[26]++;
    self(ctx)->video_calls.push_back("set_mode " + std::to_string(mode));
}

void h_video_lock(void* ctx)
{
    self(ctx)->calls[27]++;
    self(ctx)->video_calls.push_back("lock");
}

void h_video_unlock(void* ctx)
{
    self(ctx)->calls[28]++;
    self(ctx)->video_calls.push_back("unlock");
}

void h_video_copy(void* ctx)
{
    self(ctx)->calls[29]++;
    self(ctx)->video_calls.push_back("copy");
}

void h_video_present(void* ctx)
{
    self(ctx)->calls[30]++;
    self(ctx)->video_calls.push_back("present");
}

void h_video_size(void* ctx, int width, int height)
{
    self(ctx)->calls[31]++;
    self(ctx)->video_calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
}

// Time moves only when the test sets now_us or calls advance_us(), so repeated readings in between
// are equal.
uint64_t h_now_us(void* ctx)
{
    self(ctx)->calls[32]++;
    return self(ctx)->now_us;
}

} // namespace

FakeHost::FakeHost() = default;

FakeHost::~FakeHost()
{
    // Unregistering comes first, so the library isn't left with slots whose context is being
    // destroyed. Handles that were never closed are freed after that.
    uninstall();
    for (OpenFile* f : open_files_) delete f;
    for (OpenDir* d : open_dirs_) delete d;
    for (File* f : files_) delete f;
}

RavikHost FakeHost::table()
{
    RavikHost t{};
    // The slots reach their state through this address, so the object must stay alive and in place
    // while the table is in use.
    t.context = this;
    t.log = h_log;
    t.file_open = h_file_open;
    t.file_read = h_file_read;
    t.file_write = h_file_write;
    t.file_seek = h_file_seek;
    t.file_tell = h_file_tell;
    t.file_close = h_file_close;
    t.dir_open = h_dir_open;
    t.dir_next = h_dir_next;
    t.dir_close = h_dir_close;
    t.path_is_dir = h_path_is_dir;
    t.key_pending = h_key_pending;
    t.key_read = h_key_read;
    t.modifier_keys = h_modifier_keys;
    t.mouse_position = h_mouse_position;
    t.mouse_movement = h_mouse_movement;
    t.mouse_set_position = h_mouse_set_position;
    t.mouse_show = h_mouse_show;
    t.joystick_count = h_joystick_count;
    t.joystick_read = h_joystick_read;
    t.palette_set = h_palette_set;
    t.frontend_audio_pump = h_frontend_audio_pump;
    t.music_type = h_music_type;
    t.music_load = h_music_load;
    t.music_release = h_music_release;
    t.video_set_mode = h_video_set_mode;
    t.video_lock = h_video_lock;
    t.video_unlock = h_video_unlock;
    t.video_copy_to_present_surface = h_video_copy;
    t.video_present = h_video_present;
    t.video_logical_size_changed = h_video_size;
    t.now_us = h_now_us;
    return t;
}

bool FakeHost::install()
{
    RavikHost t = table();
    // Remembering success means that uninstall() clears the host only if this object registered
    // it, and only once per install.
    installed_ = ravik_set_host(&t);
    return installed_;
}

void FakeHost::uninstall()
{
    if (installed_) {
        ravik_clear_host();
        installed_ = false;
    }
}

void FakeHost::add_file(int area, const std::string& path, const std::vector<uint8_t>& data)
{
    // An existing file gets new contents in the same record, so it keeps its place in listings and
    // open handles see the new data. This also keeps each area and path pair unique in files_.
    if (File* f = find(area, path)) {
        f->data = data;
        return;
    }
    files_.push_back(new File{area, path, data});
}

void FakeHost::add_file(int area, const std::string& path, const std::string& text)
{
    // Stores the characters alone, with no terminating zero.
    add_file(area, path, std::vector<uint8_t>(text.begin(), text.end()));
}

void FakeHost::add_dir(int area, const std::string& path) { dirs_.push_back({area, strip_slashes(path)}); }

bool FakeHost::has_file(int area, const std::string& path) const { return find(area, path) != nullptr; }

// Returns a copy. A missing file and an empty one both give an empty vector; has_file() tells them
// apart.
std::vector<uint8_t> FakeHost::file_data(int area, const std::string& path) const
{
    const File* f = find(area, path);
    return f ? f->data : std::vector<uint8_t>();
}

// Deleting a record that a handle points to would leave that handle dangling, so an open file also
// stays listed. It needs another call after the handle is closed.
void FakeHost::remove_file(int area, const std::string& path)
{
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        if ((*it)->area == area && (*it)->path == path) {
            for (OpenFile* o : open_files_) {
                if (o->file == *it) {
                    return;  // still open: kept, as a real disk would keep it readable
                }
            }
            delete *it;
            files_.erase(it);
            return;
        }
    }
}

int FakeHost::open_file_count() const { return (int)open_files_.size(); }

bool FakeHost::log_contains(const std::string& fragment) const
{
    for (const auto& l : log_lines) {
        if (l.text.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Both area and path must match exactly; the path is not normalised, so "a//b" and "a/b" are
// different files.
FakeHost::File* FakeHost::find(int area, const std::string& path)
{
    for (File* f : files_) {
        if (f->area == area && f->path == path) {
            return f;
        }
    }
    return nullptr;
}

const FakeHost::File* FakeHost::find(int area, const std::string& path) const
{
    // Shares the scan above, which changes nothing, so casting const away has no effect on the
    // object.
    return const_cast<FakeHost*>(this)->find(area, path);
}

// A folder exists if it was added or if some added folder or file lies below it. The path must
// have no trailing slash.
bool FakeHost::is_dir(int area, const std::string& path) const
{
    if (path.empty()) {
        return true;
    }
    for (const auto& d : dirs_) {
        if (d.first == area && (d.second == path || d.second.compare(0, path.size() + 1, path + "/") == 0)) {
            return true;
        }
    }
    for (const File* f : files_) {
        // For "a", the file "a/b" matches on its first two characters "a/", while "ab/c" and a
        // file named just "a" do not.
        if (f->area == area && f->path.compare(0, path.size() + 1, path + "/") == 0) {
            return true;
        }
    }
    return false;
}
