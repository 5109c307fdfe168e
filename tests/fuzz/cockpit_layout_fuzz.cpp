// Arbitrary bytes as a cockpit layout document on the resources root. A refused file
// leaves the record all zero; an accepted one has at least one cel, and its accessors
// answer within the record.
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "remaster/cockpit/vek_cockpit_layout.h"
#include "support/temp_dir.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Both globals are made once in the initializer and shared by every input; each run overwrites the
// same layout file in this folder.
VekTempDir* s_tree = nullptr;
NimbraVfs* s_vfs = nullptr;

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "cockpit layout: %s\n", what);
        abort();
    }
}

void cleanup(void)
{
    // The file system goes first because it was created over the folder that the next line
    // deletes.
    NimbraVfs_Destroy(s_vfs);
    delete s_tree;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    s_tree = new VekTempDir();
    s_tree->mkdirs("res/cockpit");
    s_vfs = VekVfs_CreateRoots(*s_tree);
    atexit(cleanup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    s_tree->writeBytes("res/cockpit/layout.yaml", std::vector<uint8_t>(data, data + size));
    VekCockpitLayout layout;
    // The record starts as 0xA5 bytes, so a loader that refuses the file without clearing it fails
    // the comparison with zero below.
    std::memset(&layout, 0xA5, sizeof(layout));
    VekCockpitLayout zero;
    std::memset(&zero, 0, sizeof(zero));
    if (!VekCockpitLayout_Load(&layout, s_vfs, 3, "cockpit/layout.yaml")) {
        require(std::memcmp(&layout, &zero, sizeof(zero)) == 0, "a refused file left values in the record");
        return 0;
    }
    require(layout.cel_count > 0 && layout.cels != nullptr, "an accepted layout without cels");
    // The loop goes one past each end: with two cels, i runs -1, 0, 1, 2, and both -1 and 2 must
    // give null.
    for (int32_t i = -1; i <= layout.cel_count; ++i) {
        const VekCockpitCel* c = VekCockpitLayout_Cel(&layout, i);
        if (i < 0 || i >= layout.cel_count) require(c == nullptr, "a cel outside the list");
        if (c) require(c->atlas_w > 0 && c->atlas_h > 0, "a cel without an atlas rectangle");
    }
    for (int32_t id = -1; id <= VEK_COCKPIT_SLOTS; ++id) {
        float x = 0, y = 0;
        VekCockpitLayout_Anchor(&layout, id, 100, 50, 320, 200, &x, &y);
        // The boost must stay positive even for the ids -1 and VEK_COCKPIT_SLOTS, whereas radius
        // and stride must be 0 there.
        require(VekCockpitLayout_HdrBoost(&layout, id) > 0.0f, "a boost that is not positive");
        if (id < 0 || id >= VEK_COCKPIT_SLOTS) {
            require(VekCockpitLayout_RadarRadius(&layout, id) == 0, "a radius outside the slots");
            require(VekCockpitLayout_Stride(&layout, id, nullptr, nullptr) == 0, "a stride outside the slots");
        }
    }
    VekCockpitLayout_Free(&layout);
    // The comparison covers the whole record, so freeing must reset the counts and pointers as
    // well as release the memory.
    require(std::memcmp(&layout, &zero, sizeof(zero)) == 0, "a freed record kept values");
    return 0;
}
