/*
 * Builds a frontend environment over a temporary folder and lets a test advance it by hand.
 * Construction runs from folders through file system, storage and host table to the stream engine,
 * and stops at the first failure with ok() still false. Destruction takes the global state down
 * again.
 */
#include "game/frontend/support/film_rig.h"

#include "app/vek_ravik_adapter.h"
#include "app/vek_runtime.h"
#include "game/frontend/play1.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/vek_game_vek98.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "ravik/ravik_host.h"
#include "ravik/ravik_task.h"
#include "ravik/xerror.h"
#include "ravik/xstream.h"
#include "ravik/xtimer.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"
#include "services/vek_storage.h"

namespace {

ClassicVideoOptions options_for(bool vek98)
{
    ClassicVideoOptions o;
    if (vek98) {
        o.video_mode = 257;
        o.canvas_width = 640;
        o.canvas_height = 480;
        o.with_vga_set = true;
    }
    return o;
}

} // namespace

void VekTestHost_UseStorageFiles(RavikHost* table)
{
    RavikHost storage;
    VekRavikAdapter_FillHost(&storage);
    table->file_open = storage.file_open;
    table->file_read = storage.file_read;
    table->file_write = storage.file_write;
    table->file_seek = storage.file_seek;
    table->file_tell = storage.file_tell;
    table->file_close = storage.file_close;
    table->dir_open = storage.dir_open;
    table->dir_next = storage.dir_next;
    table->dir_close = storage.dir_close;
    table->path_is_dir = storage.path_is_dir;
}

FilmRig::FilmRig(bool vek98) : rig(options_for(vek98))
{
    // An early return still leaves a constructed object, so the destructor runs in full and has to
    // allow for a null vfs_.
    if (!rig.ok()) return;
    tmp.mkdirs("data/resource");
    tmp.mkdirs("res");
    vfs_ = VekVfs_CreateRoots(tmp);
    if (!vfs_) return;
    VekRuntimeConfig config{};
    config.app_vfs = vfs_;
    config.frontend_edition = vek98 ? 1 : 0;
    config.flight_edition = config.frontend_edition;
    (vek98 ? config.vek98_vfs : config.vek95_vfs) = vfs_;
    VekStorage_Init(&config);
    VekProfile_SetFrontend(config.frontend_edition);
    // Starting from the rig's own table keeps the clock that tick() advances.
    RavikHost table = rig.host().table();
    VekTestHost_UseStorageFiles(&table);
    if (!ravik_set_host(&table)) return;
    if (!xstream_Init_Stream_Engine(0, 0x200000)) return;
    VekPlay1_Reset();
    sHead_gbl = &head;
    xtimer_Set_Frame_Rate(20);
    ok_ = true;
}

FilmRig::~FilmRig()
{
    // Tasks go first, while the stream engine, shell head and storage they may use still exist.
    ravik_task_clear_all();
    // The flight renderer's pictures and tables of the rooms' previews: the screen they
    // point into goes with the rig's classic library.
    rtsvga2_reset();
    logbuf2_reset();
    g_inversePaletteTable = nullptr;
    VekPlay1_Reset();
    (void)xstream_Exit_Stream_Engine(0);
    sHead_gbl = nullptr;
    xerror_Clear_Ravik_Error();
    xerror_Clear_Ravik_Exit();
    VekProfile_SetFrontend(0);
    VekSnapshot_Reset();
    VekStorage_Shutdown();
    // Follows the shutdown of the storage configured with this pointer; the temporary folder goes
    // later still, with the members.
    if (vfs_) NimbraVfs_Destroy(vfs_);
}

void FilmRig::data(const std::string& path, const std::vector<uint8_t>& bytes) const
{
    tmp.writeBytes("data/" + path, bytes);
}

void FilmRig::shipped(const std::string& path, const std::string& text) const { tmp.write("res/" + path, text); }

void FilmRig::tick(void)
{
    // 250 ticks make one second of host time.
    rig.host().advance_us(4000);
    ravik_task_run_frame();
}

bool FilmRig::run_to_depth(int32_t depth, int32_t max_ticks)
{
    // The depth is tested before each tick and once after the last: a stack already shallow enough
    // costs no tick, and with max_ticks 3 a depth reached on the third tick still returns true.
    for (int32_t t = 0; t < max_ticks; t++) {
        if (ravik_task_depth() <= depth) return true;
        tick();
    }
    return ravik_task_depth() <= depth;
}
