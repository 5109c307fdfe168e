/*
 * Writes a craft model and its models list into a scratch folder, starts a model store over them
 * and installs it for the flight. Open returns either a started object or null, after tearing down
 * what it had built. Close serves both the failed and the finished case, undoing the steps in
 * reverse.
 */
#include "game/flight/support/first_battle_models.h"

#include "assets/vek_flight_assets.h"
#include "assets/vek_model_api.h"
#include "game/flight/support/first_battle.h"
#include "platform/nimbra_vfs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

// The installed pointer refers to ops inside this object, so the object must stay at one address
// until Close.
struct FirstBattleModels {
    fs::path folder;
    NimbraVfs* vfs = nullptr;
    VekFlightAssetStore store{};
    bool started = false;
    VekModelStoreOps ops{};
};

namespace {

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    f.close();
    // The stream is tested after close, so a failed open, write or final flush all give false.
    return !ec && (bool)f;
}

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

} // namespace

FirstBattleModels* FirstBattleModels_Open(std::string* error)
{
    auto* m = new FirstBattleModels;
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "vek-first-battle-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real folder's name.
    if (ec || !mkdtemp(pattern.data())) {
        if (error) *error = "cannot make a scratch folder for the VEK98 models";
        delete m;
        return nullptr;
    }
    m->folder = pattern;
    const fs::path data = m->folder / "data", res = m->folder / "res", user = m->folder / "user",
                   user2 = m->folder / "user2";
    bool ok = write_file(data / kFirstBattleVek98Model, FirstBattle_Vek98CraftModel()) &&
              write_file(res / "flight" / "vek98-models.yaml",
                         bytes_of("version: 1\nmodels:\n" + FirstBattle_Vek98ModelRows()));
    // The scratch folder is new, so a false result, which also means "already there", counts as a
    // failure here.
    for (const fs::path& p : {user, user2}) ok = ok && fs::create_directories(p, ec) && !ec;
    if (!ok) {
        if (error) *error = "cannot write the VEK98 models into " + m->folder.string();
        FirstBattleModels_Close(m);
        return nullptr;
    }
    // The description holds bare pointers, so these strings must outlive the create call.
    const std::string d = data.string(), r = res.string(), u = user.string(), u2 = user2.string();
    const NimbraVfsDesc desc = {"Brenfold", "Corvane", d.c_str(), r.c_str(), u.c_str(), u2.c_str()};
    m->vfs = NimbraVfs_Create(&desc);
    VekFlightAssetSettings settings{};
    settings.edition = 1;
    settings.model_source = 0;
    settings.renderer = 1;
    settings.smooth_angle_degrees = 30.0f;
    settings.opt_emissive_strength = 1.0f;
    settings.projectile_emissive_strength = 2.0f;
    // Stays empty when there is no file system, as the store's start is then skipped; the message
    // below relies on that.
    char why[768] = "";
    m->started = m->vfs && VekFlightAssetStore_Init(&m->store, m->vfs, &settings, why, sizeof why);
    if (!m->started) {
        if (error) *error = std::string("the VEK98 model store cannot start: ") + (why[0] ? why : "no file system");
        FirstBattleModels_Close(m);
        return nullptr;
    }
    m->ops.models = VekFlightAssetStore_ModelApi(&m->store);
    m->ops.native = VekFlightAssetStore_NativeOptApi(&m->store);
    VekFlightAssets_InstallModelStore(&m->ops);
    return m;
}

void FirstBattleModels_Close(FirstBattleModels* m)
{
    if (!m) return;
    // Another store may have been installed since, and that one is left in place.
    if (VekFlightAssets_InstalledModelStore() == &m->ops) VekFlightAssets_InstallModelStore(nullptr);
    // The store was started over the file system, so it is released first.
    if (m->started) VekFlightAssetStore_Release(&m->store);
    NimbraVfs_Destroy(m->vfs);
    std::error_code ec;
    if (!m->folder.empty()) fs::remove_all(m->folder, ec);
    delete m;
}
