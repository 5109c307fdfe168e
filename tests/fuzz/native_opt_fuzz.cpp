// The native OPT cache's acquire path on arbitrary model files: the bytes become the
// model file of one species of a small VEK98 installation. An acquire either fails with
// a message or returns a model whose every node, name and data pointer lies inside its
// payload and whose graph links only to parsed nodes.
#include "assets/opt_model.h"
#include "assets/vek_native_opt.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"
#include "fuzz/main/fuzz_temp.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

NimbraVfs* s_vfs = nullptr;
VekFlightAssetStore s_store;
std::string s_root;

int answer_box(void*, int32_t, const char*, const char*) { return 0; }

// The store goes before the file system it was set up with. Files are unlinked before their
// folders and the inner folder before the root, because rmdir fails on a folder that is not empty.
void remove_installation()
{
    VekFlightAssetStore_Release(&s_store);
    NimbraVfs_Destroy(s_vfs);
    unlink((s_root + "/m.opt").c_str());
    unlink((s_root + "/flight/vek98-models.yaml").c_str());
    rmdir((s_root + "/flight").c_str());
    rmdir(s_root.c_str());
}

// The end is exclusive: a payload of 100 bytes accepts offsets 0 to 99. A null pointer counts as
// outside.
bool inside(const VekNativeOpt* m, const uint8_t* p)
{
    return p >= m->payload && p < m->payload + m->payload_size;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    Nimbra_SetMessageBoxHook(answer_box, nullptr);
    std::string templ = VekFuzz_TempTemplate("native_opt_fuzz");
    // mkdtemp fills in the template in place and returns a pointer into it, so the path is copied
    // to s_root to outlive this function.
    char* folder = mkdtemp(templ.data());
    if (!folder) return 0;
    s_root = folder;
    mkdir((s_root + "/flight").c_str(), 0755);
    FILE* f = fopen((s_root + "/flight/vek98-models.yaml").c_str(), "wb");
    if (f) {
        fputs("version: 1\nmodels: [{species: 5, path: m.opt}]\n", f);
        fclose(f);
    }
    NimbraVfsDesc desc{};
    desc.asset_root = folder;
    desc.resource_root = folder;
    desc.user_root = folder;
    s_vfs = NimbraVfs_Create(&desc);
    VekFlightAssetSettings settings{};
    settings.edition = 1;
    if (!VekFlightAssetStore_Init(&s_store, s_vfs, &settings, nullptr, 0)) abort();
    // Registered only once the store is set up, as the handler releases it. abort skips exit
    // handlers, so a failed check leaves the folder on disk.
    atexit(remove_installation);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen((s_root + "/m.opt").c_str(), "wb");
    if (!f) return 0;
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    // Species 5 is used by every run, so the cache is emptied to make the acquire read the file
    // just written and not return the previous model.
    Vek98NativeOptCache_Clear(s_store.native_cache);
    Nimbra_ResetQuitFlags();
    char error[768] = "";
    VekNativeOpt* m = VekNativeOptCache_Acquire(s_store.native_cache, 5, error, sizeof(error));
    if (!m) {
        if (!error[0]) abort();
        return 0;
    }
    // The image must hold at least 8 bytes more than the payload: a payload of 100 needs an image
    // of 108 or more.
    if (m->payload_size < 14 || (size_t)m->payload_size + 8 > m->image_size) abort();
    for (int32_t i = 0; i < m->node_count; ++i) {
        const VekNativeOptNode* n = m->nodes[i];
        if (!inside(m, VekNativeOpt_ResolveAddress(m, n->address, OPT_NODE_BYTES))) abort();
        if ((n->name && !inside(m, n->name)) || (n->data && !inside(m, n->data))) abort();
        if (n->child_count < 0 || (n->child_count > 0 && !n->children)) abort();
        size_t length = 0;
        const char* name = VekNativeOpt_NodeName(m, n, &length);
        // The byte at name + length is the terminator, so it too has to lie in the payload.
        if (name && (strlen(name) != length || !inside(m, (const uint8_t*)name + length))) abort();
        // Null is accepted when 24 bytes cannot be had; otherwise the last of them, at offset 23,
        // must be inside.
        const uint8_t* bytes = VekNativeOpt_NodeData(m, n, 24);
        if (bytes && !inside(m, bytes + 23)) abort();
        for (int32_t k = 0; k < n->child_count; ++k) {
            const VekNativeOptNode* c = n->children[k];
            // Empty child slots are allowed, so only links that are set have to resolve.
            if (c && !VekNativeOpt_ResolveAddress(m, c->address, OPT_NODE_BYTES)) abort();
        }
    }
    return 0;
}
