// A host for the classic library with everything in memory: files and folders per
// file area (names compared exactly, as on a case-sensitive disk), a settable clock,
// a key queue, scripted mouse steps, joysticks, and recorders for the palette, video
// and log slots. Every slot counts its calls. No GoogleTest in here: fuzz targets use it.
#pragma once

#include "ravik/ravik_host.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct FakeMouseStep {
    int16_t buttons;  // bit 0 left, 1 right, 2 middle
    int16_t dx, dy;   // movement reported by the next mouse_movement call
};

struct FakePaletteCall {
    int first;
    int count;
    std::vector<uint8_t> triples;  // count * 3 bytes
};

struct FakeLogLine {
    int level;
    std::string text;
};

class FakeHost {
public:
    FakeHost();
    ~FakeHost();  // uninstalls the host if this one is installed

    // A table with every slot set; the context is this object.
    RavikHost table();
    bool install();
    void uninstall();

    // Files and folders. A file's folder exists implicitly.
    void add_file(int area, const std::string& path, const std::vector<uint8_t>& data);
    void add_file(int area, const std::string& path, const std::string& text);
    void add_dir(int area, const std::string& path);
    bool has_file(int area, const std::string& path) const;
    std::vector<uint8_t> file_data(int area, const std::string& path) const;
    void remove_file(int area, const std::string& path);
    // Files opened and not yet closed.
    int open_file_count() const;
    // Every path asked of file_open, in order, with its area.
    std::vector<std::pair<int, std::string>> open_attempts;
    // Reads allowed before file_read starts failing (-1 = never fails).
    int64_t read_budget = -1;
    // file_seek fails while set.
    bool fail_seeks = false;

    // Clock.
    uint64_t now_us = 0;
    void advance_us(uint64_t us) { now_us += us; }

    // Keys and modifiers.
    std::deque<int32_t> keys;
    int modifiers = 0;

    // Mouse: each mouse_position call takes the next step when one is scripted; with no
    // step left the buttons stay as they are. Pending movement is handed out (and
    // cleared) by mouse_movement.
    std::deque<FakeMouseStep> mouse_script;
    int16_t mouse_buttons = 0;
    int16_t mouse_x = 0, mouse_y = 0;
    int16_t pending_dx = 0, pending_dy = 0;
    bool mouse_visible = true;

    // Joysticks: up to two, four axes each, buttons in bits 0-3.
    int joystick_count = 0;
    int16_t joystick_axes[2][4] = {};
    int16_t joystick_buttons[2] = {};

    // Recorders.
    std::vector<FakePaletteCall> palette_calls;
    std::vector<FakeLogLine> log_lines;
    std::vector<std::string> video_calls;  // "set_mode 19", "lock", "unlock", "copy", "present", "size 320x200"
    uint32_t music_type = 0x474D4944;      // "GMID"
    int calls[33] = {};                    // per slot number

    bool log_contains(const std::string& fragment) const;

    struct File {
        int area;
        std::string path;
        std::vector<uint8_t> data;
    };
    struct OpenFile {
        File* file;
        int64_t pos;
        bool writable;
    };
    struct OpenDir {
        std::vector<RavikDirEntry> entries;
        size_t next;
    };

    File* find(int area, const std::string& path);
    const File* find(int area, const std::string& path) const;
    bool is_dir(int area, const std::string& path) const;

    std::vector<File*> files_;  // in insertion order (listings follow it)
    std::vector<std::pair<int, std::string>> dirs_;
    std::vector<OpenFile*> open_files_;
    std::vector<OpenDir*> open_dirs_;
    bool installed_ = false;
};
