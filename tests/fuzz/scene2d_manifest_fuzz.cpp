// Arbitrary bytes as the manifest of a one-film tree (with a sprite, a frame folder
// and an atlas layout beside it): the manifest opens or refuses cleanly, and every
// lookup on what it holds stays inside its tables and the scan directory.
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "remaster/scene2d/vek_scene2d_manifest.h"
#include "support/temp_dir.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tree, the file system over it and the scan path are set up once before the first input and
// shared by all inputs. Each run replaces only the film's manifest, so the sprite and atlas files
// beside it stay the same.
VekTempDir* s_tree = nullptr;
NimbraVfs* s_vfs = nullptr;
std::string s_scan;

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "scene2d manifest: %s\n", what);
        abort();
    }
}

void cleanup(void)
{
    // The file system was created over the tree's directories, so it is destroyed before the tree
    // object.
    NimbraVfs_Destroy(s_vfs);
    delete s_tree;
}

// An empty path passes, since a variant may lack an image or an atlas. Any other path must start
// with the scan directory and must not climb out through "..": with a scan directory of "/t/res",
// "/t/res/a/../b" fails the first test and "/t/res/a/.." the second. The prefix check runs first,
// so the path is at least as long as the scan directory when the last three characters are read.
bool inside_scan(const char* path)
{
    if (!path[0]) return true;
    if (std::strncmp(path, s_scan.c_str(), s_scan.size()) != 0) return false;
    return std::strstr(path, "/../") == nullptr && std::strcmp(path + std::strlen(path) - 3, "/..") != 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    s_tree = new VekTempDir();
    s_tree->write("res/FUZZ/sprites/a.ktx2", "not a texture");
    s_tree->mkdirs("res/FUZZ/atlas/walk");
    // One 4 by 4 frame on an 8 by 8 sheet gives a manifest that names this layout an atlas to
    // load.
    s_tree->write("res/FUZZ/atlas/sheet.yaml", "atlas: {w: 8, h: 8}\nframes:\n  - {x: 0, y: 0, w: 4, h: 4}\n");
    s_tree->mkdirs("res/Extra/sprites");
    s_vfs = VekVfs_CreateRoots(*s_tree);
    s_scan = s_tree->at("res");
    // libFuzzer has no teardown callback, so the shared objects are released at process exit.
    atexit(cleanup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The manifest must be on disk before the open below, which reads it through the shared tree.
    s_tree->writeBytes("res/FUZZ/films/f/manifest.yaml", std::vector<uint8_t>(data, data + size));
    VekScene2dManifest* m = VekScene2dManifest_Open(s_vfs, 3, "", s_scan.c_str(), "");
    // Refusing the manifest is a valid outcome, and there is then nothing to close.
    if (!m) return 0;
    require(m->bundle_count == 1 && m->bundles && !m->bundles->next, "one film gives one bundle");
    VekScene2dBundle* b = VekScene2dManifest_FindBundle(m, "FUZZ", "f");
    // The folder names in the path written above are the bundle's identity, so the lookup must
    // return the very same object, not a copy.
    require(b == m->bundles, "the bundle is found by its identity");
    require(b->extra_count >= 0 && b->extra_count <= VEK_SCENE2D_MAX_EXTRAS, "extras within bounds");
    for (int32_t i = 0; i < b->actor_count; ++i) {
        VekScene2dManifestActor* a = &b->actors[i];
        require(std::strlen(a->name) < sizeof(a->name), "actor name terminated");
        require(a->interp_rate >= 0 && a->interp_rate <= 1000, "rate clamped");
        require(a->interpolate == VEK_SCENE2D_ON || a->interpolate == VEK_SCENE2D_OFF, "interpolation resolved");
        require(a->variant_count <= a->variant_capacity, "variants within capacity");
        for (int32_t j = 0; j < a->variant_count; ++j) {
            const VekScene2dVariant& v = a->variants[j];
            require(inside_scan(v.path) && inside_scan(v.atlas_path), "asset paths stay in the scan directory");
            require(!v.atlas_loaded || v.atlas.frame_count > 0, "a loaded atlas has frames");
        }
        // The cels cover a negative number, the first one, a small one and one far beyond a usual
        // range. The result is checked against the actor that the lookup returns, which need not
        // be this one if two share a name and entry.
        for (int32_t cel : {-1, 0, 7, 1000}) {
            VekScene2dManifestActor* found = nullptr;
            VekScene2dVariant* variant = nullptr;
            if (VekScene2dManifest_ResolveVariant(b, a->name, a->entry, cel, &found, &variant))
                require(variant >= found->variants && variant < found->variants + found->variant_count,
                        "the chosen variant is the actor's");
        }
        // The atlas and sprite results are ignored; these calls are made so that a bad read inside
        // them shows up.
        float rect[4];
        (void)VekScene2dManifest_AtlasGet(m, "FUZZ", "f", a->name, a->entry, 0, 0, rect, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
        const char* path = nullptr;
        (void)VekScene2dManifest_SpriteGet(m, "FUZZ", "f", a->name, a->entry, 0, &path);
    }
    (void)VekScene2dManifest_BundleMatchesSource(b, 320, 200, 1);
    VekScene2dManifest_Close(m);
    return 0;
}
