#include "remaster/flight/support/flight_install.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "assets/ktx2_writer.h"
#include "assets/support/catalog_builder.h"
#include "assets/support/classic_art_builder.h"
#include "assets/support/flight_glb_builder.h"
#include "assets/support/opt_craft.h"
#include "game/cockpit/support/cockpit_builder.h"
#include "game/render/vek_model_samples.h"
#include "game/vek_recovered_data.h"
#include "scene/support/scene_model.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "remaster/support/cockpit_install.h"
#include "support/temp_dir.h"

namespace {

constexpr uint16_t kFirstProjectile = 137;
constexpr uint16_t kLastProjectile = 154;

// A sprite sheet of 2 x 2 frames, as many as the flight's animation lists step
// through (the debris, explosions, sparks and lightning reach frame 9).
VekBytes sprite_sheet()
{
    std::vector<VekActFrame> frames;
    for (int i = 0; i < VEK_TEST_SPRITE_FRAMES; ++i) {
        VekActFrame f;
        f.width = 2;
        f.height = 2;
        f.palette = {0x000000, 0xFFC040, 0x40FF40, 0x4040FF};
        f.origin_x = -1;
        f.origin_y_stored = 1;
        f.rle = {1, 2, 254, 3, (uint8_t)(i % 3 + 1), 254};
        frames.push_back(f);
    }
    return VekAct_Build(frames);
}

// A classic ship of one cube component, 320 model units (160 world units) on each side.
std::vector<uint8_t> classic_ship()
{
    const int16_t h = 160;
    const std::vector<std::vector<int16_t>> cube = {{-h, -h, -h}, {h, -h, -h}, {-h, h, -h}, {h, h, -h},
                                                    {-h, -h, h},  {h, -h, h},  {-h, h, h},  {h, h, h}};
    const std::vector<VekSampleFace> faces = {
        {0, {0, 2, 6, 4}, 1, {0, 0, 0}},  {0, {1, 5, 7, 3}, 5, {0, 0, 0}}, {0, {0, 4, 5, 1}, 9, {0, 0, 0}},
        {0, {2, 3, 7, 6}, 13, {0, 0, 0}}, {0, {0, 1, 3, 2}, 2, {0, 0, 0}}, {0, {4, 6, 7, 5}, 6, {0, 0, 0}},
    };
    VekSampleShip ship;
    VekSampleComponent c;
    c.kind = 1;
    c.levels = {{0x7FFFFFFF, vekmodel_polygon(0x81, cube, faces)}};
    ship.components = {c};
    return vekmodel_ship(ship);
}

// A GLB model: a box of 4 metres on each side.
std::vector<uint8_t> glb_model()
{
    TestGlb glb;
    // Solid 4 x 4 atlases: light grey base colour, flat normal, rough, no emission.
    const uint32_t texel[4] = {0xFFC8C8C8u, 0xFFFF8080u, 0xFF00CC00u, 0xFF000000u};
    for (int channel = 0; channel < 4; ++channel) {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 16; ++i)
            for (int b = 0; b < 4; ++b) pixels.push_back((uint8_t)(texel[channel] >> (8 * b)));
        uint8_t* out = nullptr;
        size_t size = 0;
        write_ktx2_rgba_with_generated_mips_to_buffer(4, 4, pixels.data(), channel == 0 ? 1 : 0, 0, &out, &size);
        glb.atlas_bytes.emplace_back(out, out + size);
        std::free(out);
    }
    glb.components[0].primitives = {VekTest_BoxPrimitive(0, 0, 0, 2, 2, 2, -1)};
    return glb.glb();
}

using ArchiveKey = std::tuple<int, int>;  // directory, archive number

void place(std::map<ArchiveKey, std::map<int, VekRxaItem>>* archives, const uint16_t words[2], VekRxaItem item)
{
    const int directory = words[1] & 0xFF, archive = words[1] >> 8;
    (*archives)[{directory, archive}][words[0]] = std::move(item);
}

void write_archives(const VekTempDir& tmp, const std::map<ArchiveKey, std::map<int, VekRxaItem>>& archives)
{
    static const char* const dirs[2] = {"RES320", "RES640"};
    static const char* const names[3] = {"SPECIES.RXA", "SPECIES2.RXA", "SPECIES3.RXA"};
    for (const auto& [key, entries] : archives) {
        const auto [directory, archive] = key;
        if (directory > 1 || archive > 2) continue;
        std::vector<VekRxaItem> items;
        const int last = entries.rbegin()->first;
        for (int e = 0; e <= last; ++e) {
            auto it = entries.find(e);
            items.push_back(it != entries.end() ? it->second : VekRxaItem{"SHIP", "PAD", VekBytes{0, 0, 0}});
        }
        const VekBytes bytes = VekSpeciesArchive_Build(items);
        tmp.writeBytes(std::string("data/") + dirs[directory] + "/" + names[archive], bytes);
    }
}

bool start(VekFlightAssetStore* store, bool* started, NimbraVfs* vfs, int32_t edition, int32_t model_source,
           std::string* error)
{
    VekFlightAssetSettings settings{};
    settings.edition = edition;
    settings.model_source = model_source;
    settings.renderer = 1;
    settings.smooth_angle_degrees = 30.0f;
    settings.opt_emissive_strength = 1.0f;
    settings.projectile_emissive_strength = 2.0f;
    char text[768] = "";
    *started = VekFlightAssetStore_Init(store, vfs, &settings, text, sizeof text);
    if (!*started && error) *error = text;
    return *started;
}

// The cockpit the harness's flight flies with, as an installation holds it on root 0:
// the view art of both widths and the parts file the flight reads (the remastered
// cockpit finds it by the cockpit name and a final "P"), and the flight palette and
// cockpit fonts of the cockpit renderer's tests (the harness's own fonts are laid out
// for the flight's reader alone).
void write_classic_cockpit(const VekTempDir& tmp)
{
    for (uint16_t width : {320, 640}) {
        const CockpitBuilder cockpit(width);
        for (const auto& [stem, art] : cockpit.art)
            tmp.writeBytes("data/" + cockpit.folder() + "/" + stem + ".RXA", cockpit.ViewArtFile(art));
        tmp.writeBytes("data/" + cockpit.folder() + "/" + cockpit.parts_stem + ".PNL", cockpit.PartsFile());
    }
    VekTestCockpit_WritePaletteAndFonts(tmp);
}

// A KTX2 picture of w x h RGBA8 pixels given by rgba(x, y) (0xRRGGBBAA).
std::vector<uint8_t> ktx2_picture(int w, int h, int srgb, const std::function<uint32_t(int, int)>& rgba)
{
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < 4; ++b) px[((size_t)y * w + x) * 4 + b] = (uint8_t)(rgba(x, y) >> (24 - 8 * b));
    uint8_t* out = nullptr;
    size_t size = 0;
    std::vector<uint8_t> bytes;
    if (write_ktx2_rgba_with_generated_mips_to_buffer(w, h, px.data(), srgb, 0, &out, &size))
        bytes.assign(out, out + size);
    std::free(out);
    return bytes;
}

// The remastered cockpit art and its catalog rows: one base picture for every view of
// the harness's cockpit (the upper half clear, the lower half a blue panel), a parts
// atlas of one cel whose layout places nothing, and for every cockpit type at both
// widths a CRT mask whose left half is off the screen.
void remastered_cockpit(const VekTempDir& tmp, VekTestCatalog* catalog)
{
    const uint32_t panel = 0x406080FFu;
    tmp.writeBytes("data/remaster/cockpit/panel.ktx2",
                   ktx2_picture(8, 6, 1, [&](int, int y) { return y >= 3 ? panel : 0u; }));
    tmp.writeBytes("data/remaster/cockpit/panel_hd.ktx2",
                   ktx2_picture(16, 10, 1, [&](int, int y) { return y >= 5 ? panel : 0u; }));
    tmp.writeBytes("data/remaster/cockpit/parts.ktx2", ktx2_picture(4, 4, 1, [](int, int) { return 0xC0C0C0FFu; }));
    tmp.write("data/remaster/cockpit/parts.yaml", "cels: [{size: {w: 2, h: 2}, atlas: {x: 0, y: 0, w: 2, h: 2}}]\n");
    tmp.writeBytes("data/remaster/cockpit/crt.ktx2",
                   ktx2_picture(4, 4, 0, [](int x, int) { return x >= 2 ? 0xFFFFFFFFu : 0u; }));
    std::string views = "[", masks = "[";
    for (const auto& [stem, art] : CockpitBuilder(640).art)
        views += std::string(views.size() > 1 ? ", " : "") + "{view: " + stem +
                 ", bitmap_hd: cockpit/panel_hd.ktx2, bitmap_4_3: cockpit/panel.ktx2}";
    for (int type = 0; type <= 6; ++type)
        for (int width : {320, 640})
            masks += std::string(masks.size() > 1 ? ", " : "") + "{variant: " + std::to_string(type) +
                     ", classic_w: " + std::to_string(width) + ", path: cockpit/crt.ktx2}";
    // The row is keyed by the cockpit name: the parts stem without its final "P".
    const std::string stem = CockpitBuilder(640).parts_stem;
    const std::string parts = "[{parts: " + stem.substr(0, stem.size() - 1) +
                              ", atlas: cockpit/parts.ktx2, layout: cockpit/parts.yaml}]";
    catalog->set("cockpit_views", views + "]").set("cockpit_parts", parts).set("cockpit_masks", masks + "]");
}

} // namespace

VekTestFlightInstall::VekTestFlightInstall() : tmp95(new VekTempDir), tmp98(new VekTempDir) {}

VekTestFlightInstall::~VekTestFlightInstall()
{
    for (int i = 2; i >= 0; --i)
        if (started[i]) VekFlightAssetStore_Release(&stores[i]);
    NimbraVfs_Destroy(vek95);
    NimbraVfs_Destroy(vek98);
}

std::vector<uint8_t> VekTestFlightInstall_Cube(const uint32_t colours[6])
{
    std::vector<uint8_t> faces;
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 16; ++i) {
            faces.push_back((uint8_t)(colours[f] >> 16));
            faces.push_back((uint8_t)(colours[f] >> 8));
            faces.push_back((uint8_t)colours[f]);
            faces.push_back(255);
        }
    const ktx2_level_desc level{4, 4, faces.data(), faces.size()};
    size_t size = 0;
    uint8_t* bytes = build_ktx2_buf(37, 6, &level, 1, 0, &size);
    std::vector<uint8_t> out;
    if (bytes) out.assign(bytes, bytes + size);
    std::free(bytes);
    return out;
}

bool VekTestFlightInstall_Create(VekTestFlightInstall* in, const std::vector<uint16_t>& model_species,
                                 const std::vector<uint16_t>& sprite_species, std::string* error)
{
    std::map<ArchiveKey, std::map<int, VekRxaItem>> archives;
    const std::vector<uint8_t> shape = classic_ship();
    VekBytes ship(2 + shape.size(), 0);  // two leading zero bytes, then the shape
    std::copy(shape.begin(), shape.end(), ship.begin() + 2);
    for (uint16_t species : model_species) {
        uint16_t words[2];
        if (VekRecoveredData_SpeciesDosModelLocation(species, words)) place(&archives, words, {"SHIP", "CRAFT", ship});
    }
    const VekBytes sheet = sprite_sheet();
    for (uint16_t species : sprite_species) {
        uint16_t words[2];
        if (VekRecoveredData_SpeciesXactLocation(species, words)) place(&archives, words, {"XACT", "SPRITE", sheet});
    }
    write_archives(*in->tmp95, archives);
    write_archives(*in->tmp98, archives);

    // The VEK98 models list and the remastered catalog: every model species and the
    // projectiles.
    std::set<uint16_t> all(model_species.begin(), model_species.end());
    for (uint16_t p = kFirstProjectile; p <= kLastProjectile; ++p) all.insert(p);
    std::string list = "version: 1\nmodels: [", rows = "[";
    bool first = true;
    for (uint16_t species : all) {
        if (species > 160) continue;
        const std::string s = std::to_string(species);
        list += std::string(first ? "" : ", ") + "{species: " + s + ", path: flight/craft.opt}";
        rows += std::string(first ? "" : ", ") + "{species: " + s + ", path: models/craft.glb}";
        first = false;
    }
    list += "]\n";
    rows += "]";
    in->tmp98->write("res/flight/vek98-models.yaml", list);
    // An OPT craft: a box of 160 OPT units (about 4 metres) on each side.
    in->tmp98->writeBytes("data/flight/craft.opt", TestOpt_Box(80.0f));
    VekTestCatalog catalog;
    catalog.set("models", rows);
    VekTestCatalog_WriteArt(*in->tmp98, VekTestCatalog::default_art());
    remastered_cockpit(*in->tmp98, &catalog);
    in->tmp98->write("data/vek_remaster/flight/assets.yaml", catalog.text());
    write_classic_cockpit(*in->tmp95);
    write_classic_cockpit(*in->tmp98);
    in->tmp98->writeBytes("data/remaster/models/craft.glb", glb_model());
    const uint32_t sky[6] = {0x203040, 0x203040, 0x203040, 0x203040, 0x203040, 0x203040};
    in->tmp98->writeBytes("data/remaster/sky/stars.ktx2", VekTestFlightInstall_Cube(sky));

    in->vek95 = VekVfs_CreateRoots(*in->tmp95);
    in->vek98 = VekVfs_CreateRoots(*in->tmp98);
    // An installation's root resolves names ignoring case, as the game's does.
    if (!in->vek95 || !in->vek98 || !NimbraVfs_SetRootOptions(in->vek95, 0, NIMBRA_VFS_CASE_INSENSITIVE) ||
        !NimbraVfs_SetRootOptions(in->vek98, 0, NIMBRA_VFS_CASE_INSENSITIVE)) {
        if (error) *error = "cannot make the installations' file systems";
        return false;
    }
    if (!start(&in->stores[0], &in->started[0], in->vek95, 0, 0, error)) return false;
    if (!start(&in->stores[1], &in->started[1], in->vek98, 1, 0, error)) return false;
    if (!start(&in->stores[2], &in->started[2], in->vek98, 1, 1, error)) return false;
    VekFlightAssetStore_SetFallback(&in->stores[2], &in->stores[1]);
    return true;
}

const VekFlightAssetSource* VekTestFlightInstall_Source(const VekTestFlightInstall* in, int32_t which)
{
    if (!in || which < 0 || which > 2 || !in->started[which]) return nullptr;
    return &in->stores[which].source;
}
