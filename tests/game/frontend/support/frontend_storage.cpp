/*
 * Runs game storage over a temporary folder for as long as the object lives. The constructor makes
 * two file systems over it and hands both to the storage service, with the edition fields at 0.
 * The file helpers go straight to the folder on disk, past the service, so a test can plant a file
 * or check what storage wrote.
 */
#include "game/frontend/support/frontend_storage.h"

#include "app/support/installation_tree.h"
#include "app/vek_runtime.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "services/vek_storage.h"

#include <fstream>
#include <iterator>

VekFrontendStorage::VekFrontendStorage()
{
    app_ = VekVfs_CreateRoots(tmp_);
    vek95_ = VekTestInstall_Vfs(tmp_, "vek95");
    VekRuntimeConfig config{};
    config.app_vfs = app_;
    config.vek95_vfs = vek95_;
    config.frontend_edition = 0;
    config.flight_edition = 0;
    VekStorage_Init(&config);
}

VekFrontendStorage::~VekFrontendStorage()
{
    // Storage was given both file systems, so it shuts down before they are destroyed.
    VekStorage_Shutdown();
    if (app_) NimbraVfs_Destroy(app_);
    if (vek95_) NimbraVfs_Destroy(vek95_);
}

std::string VekFrontendStorage::folder(int32_t storage_class)
{
    if (storage_class == VEK_STORAGE_USER) return "user";
    if (storage_class == VEK_STORAGE_USER_SECOND) return "user2";
    // Any class other than the two user ones lands here.
    return "vek95";
}

void VekFrontendStorage::put(int32_t storage_class, const std::string& name, const std::vector<uint8_t>& bytes) const
{
    tmp_.writeBytes(folder(storage_class) + "/" + name, bytes);
}

bool VekFrontendStorage::has(int32_t storage_class, const std::string& name) const
{
    return tmp_.exists(folder(storage_class) + "/" + name);
}

std::vector<uint8_t> VekFrontendStorage::get(int32_t storage_class, const std::string& name) const
{
    std::ifstream in(tmp_.at(folder(storage_class) + "/" + name), std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool VekFrontendStorage::leftTemporary(int32_t storage_class) const
{
    return VekVfs_HasTemporary(tmp_, folder(storage_class));
}
