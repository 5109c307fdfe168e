// Flight asset catalogs on arbitrary text: the first byte picks the kind (even: the
// VEK98 models list, odd: the remastered catalog, checked against a small
// installation holding a few art files). A document either becomes a catalog whose
// rows keep the reader's promises or is refused with a message.
#include "assets/vek_flight_catalog.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_vfs.h"
#include "fuzz/main/fuzz_temp.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <sys/stat.h>

namespace {

// Initialisation builds one temporary installation and opens it as the file system that each input
// then shares. A run parses its text, hands the document to the catalog reader and holds the
// result against the reader's rules, with abort() marking a broken one. Nothing here writes to the
// installation between runs, so a result depends on the input alone. If the temporary folder can't
// be made, s_vfs stays null and the inputs run with that.
NimbraVfs* s_vfs = nullptr;
std::string s_root;
// Creation and removal both walk this list, so a name added here is also deleted at exit.
const char* const kArt[] = {"a", "b", "a.png", "a.fnt", "b.png", "b.fnt"};

// Files go before their folder and the subfolder before the root, because rmdir refuses a folder
// that still has entries.
void remove_installation()
{
    NimbraVfs_Destroy(s_vfs);
    for (const char* name : kArt) unlink((s_root + "/remaster/" + name).c_str());
    rmdir((s_root + "/remaster").c_str());
    rmdir(s_root.c_str());
}

void touch(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fputs("art", f);
        fclose(f);
    }
}

bool path_ok(const char* path)
{
    // A length equal to the maximum means no terminator was found, so this test has to come before
    // the std::string is built from the pointer.
    size_t n = strnlen(path, VEK_FLIGHT_CATALOG_PATH_MAX);
    if (n == 0 || n >= VEK_FLIGHT_CATALOG_PATH_MAX) return false;
    std::string p(path);
    // With backslashes turned into slashes, "..\x" is caught by the same searches as "../x".
    for (char& c : p) c = c == '\\' ? '/' : c;
    return p[0] != '/' && p != ".." && p.find("../") == std::string::npos && p.find("/..") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    std::string templ = VekFuzz_TempTemplate("flight_catalog_fuzz");
    char* folder = mkdtemp(templ.data());
    if (!folder) return 0;
    // mkdtemp fills in the name inside templ, so folder points into a local string; the exit
    // handler needs this copy.
    s_root = folder;
    mkdir((s_root + "/remaster").c_str(), 0755);
    for (const char* name : kArt) touch(s_root + "/remaster/" + name);
    NimbraVfsDesc desc{};
    desc.asset_root = folder;
    desc.resource_root = folder;
    desc.user_root = folder;
    s_vfs = NimbraVfs_Create(&desc);
    atexit(remove_installation);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The kind byte must exist; a single byte is enough and gives an empty text.
    if (size < 1) return 0;
    const int32_t kind = (data[0] & 1) ? VEK_FLIGHT_CATALOG_REMASTERED : VEK_FLIGHT_CATALOG_VEK98_MODELS;
    NimbraConfigFile* document = nullptr;
    NimbraConfigError error;
    if (!NimbraConfigFile_ParseYaml(kind == 0 ? 0 : 3, "catalog.yaml", (const char*)data + 1, size - 1, &document,
                                    &error))
        return 0;
    char message[512];
    VekFlightAssetCatalog* c = VekFlightAssets_ReadDocument(document, s_vfs, kind, message, sizeof(message));
    // The document goes away before the catalog is looked at, so a row still pointing into it
    // would be read after its release.
    NimbraConfigFile_Destroy(document);
    if (!c) {
        if (!message[0]) abort();
        return 0;
    }
    if (message[0] || c->kind != kind) abort();
    // The counts are checked first because the loops below use them as array bounds.
    if (c->model_count < 0 || c->model_count > VEK_FLIGHT_CATALOG_SPECIES) abort();
    if (c->sprite_count < 0 || c->sprite_count > VEK_FLIGHT_CATALOG_SPECIES) abort();
    if (c->view_count < 0 || c->view_count > VEK_FLIGHT_CATALOG_VIEWS) abort();
    if (c->parts_count < 0 || c->parts_count > VEK_FLIGHT_CATALOG_PARTS) abort();
    if (c->mask_count < 0 || c->mask_count > VEK_FLIGHT_CATALOG_MASKS) abort();
    bool seen[VEK_FLIGHT_CATALOG_SPECIES] = {};
    for (int32_t i = 0; i < c->model_count; ++i) {
        const VekFlightAssetModelRow& row = c->models[i];
        // The range tests stand before seen[], which would otherwise be indexed out of bounds.
        if (row.species < 0 || row.species >= VEK_FLIGHT_CATALOG_SPECIES || seen[row.species]) abort();
        seen[row.species] = true;
        // The lookup must return this very row, which works only while each species appears once.
        if (!path_ok(row.path) || VekFlightAssets_Find(c, row.species) != &row) abort();
    }
    bool sprite_seen[VEK_FLIGHT_CATALOG_SPECIES] = {};
    for (int32_t i = 0; i < c->sprite_count; ++i) {
        const VekFlightAssetSpriteRow& row = c->sprites[i];
        if (row.species < 0 || row.species >= VEK_FLIGHT_CATALOG_SPECIES || sprite_seen[row.species]) abort();
        sprite_seen[row.species] = true;
        if (!path_ok(row.atlas) || !path_ok(row.layout)) abort();
    }
    for (int32_t i = 0; i < c->view_count; ++i) {
        const VekFlightAssetCockpitView& v = c->views[i];
        if (!v.name[0] || !path_ok(v.bitmap_hd) || !path_ok(v.bitmap_4_3) || (v.damage[0] && !path_ok(v.damage)))
            abort();
    }
    for (int32_t i = 0; i < c->mask_count; ++i) {
        const VekFlightAssetCrtMask& m = c->masks[i];
        if ((m.classic_width != 320 && m.classic_width != 640) || !path_ok(m.path)) abort();
        // Two masks with the same variant and width would fail here, as the lookup can return only
        // one of them.
        if (VekFlightAssets_CrtMask(c, m.variant, m.classic_width) != &m) abort();
    }
    int32_t w = 0, h = 0;
    bool aspect = VekFlightAssets_PresentationAspect(c, &w, &h);
    if (kind == VEK_FLIGHT_CATALOG_REMASTERED) {
        if (!aspect || w < 1 || h < 1 || !path_ok(c->skybox) || !path_ok(c->micro_font) || !path_ok(c->tiny_font) ||
            strlen(c->micro_font) > 251 || strlen(c->tiny_font) > 251 || strcmp(c->content_prefix, "remaster") != 0)
            abort();
    } else if (aspect || c->sprite_count || c->view_count || c->skybox[0]) {
        abort();
    }
    VekFlightAssets_Close(c);
    return 0;
}
