// A headless classic library whose file slots read game storage over a private
// temporary folder: "data/" is the frontend data (class 0), "res/" the shipped
// resources, "user/" and "user2/" the user storages. Stream engine 0 is up; the shell
// head is sHead_gbl with the current scene the tests set. For the film player and the
// opening rooms.
#pragma once

#include "game/frontend/shell.h"
#include "ravik/support/scene_rig.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <string>
#include <vector>

struct NimbraVfs;
struct RavikHost;

// Points the host table's file and directory slots at game storage (the application's
// own adapter), leaving every other slot as it is.
void VekTestHost_UseStorageFiles(RavikHost* table);

class FilmRig {
public:
    explicit FilmRig(bool vek98 = false);
    ~FilmRig();
    FilmRig(const FilmRig&) = delete;
    FilmRig& operator=(const FilmRig&) = delete;
    bool ok() const { return ok_; }

    // Files of the frontend data ("resource/x.rxa", "astream/y.wrk") and of the shipped
    // resources.
    void data(const std::string& path, const std::vector<uint8_t>& bytes) const;
    void shipped(const std::string& path, const std::string& text) const;
    void scene(int16_t s) { head.current_scene = s; }
    // Advances one 4000 us tick and runs the task stack's frame.
    void tick(void);
    // Ticks until the stack is no deeper than `depth`; false after max_ticks.
    bool run_to_depth(int32_t depth, int32_t max_ticks);

    VekTempDir tmp;
    SceneRig rig;
    VekShellHead head{};

private:
    NimbraVfs* vfs_ = nullptr;
    bool ok_ = false;
};
