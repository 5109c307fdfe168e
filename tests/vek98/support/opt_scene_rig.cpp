/*
 * Lets tests draw OPT models without real game assets by standing in for the model store, the
 * std3D batch calls and the device record that a draw uses. The constructor fills the flight
 * globals, installs the callbacks and points the current device at its own record. A draw then
 * fetches models through acquire, reports meshes to on_mesh and passes batches through the step
 * functions, while the destructor takes the hooks out again. The callbacks are plain functions, so
 * models and recordings live in file-level variables: one rig may exist at a time, and a new one
 * starts by emptying them.
 */
#include "vek98/support/opt_scene_rig.h"

#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_game_vek98.h"
#include "vek98/vek98_lighting.h"

#include <cstdlib>
#include <cstring>

namespace {

std::map<uint16_t, const VekNativeOpt*> s_models;
std::vector<OptRigMesh> s_meshes;
std::vector<OptRigBatch> s_batches;
OptRigBatch s_open;
// Number of the batch step that fails next, or 0 for none.
int32_t s_fail_step;
int32_t s_acquisitions;
Std3DDevice* s_keep_device;

VekNativeOpt* acquire(void*, uint16_t species, char* error, size_t error_size)
{
    // Counted before the lookup, so a request for a species without a model counts too.
    ++s_acquisitions;
    auto it = s_models.find(species);
    if (it == s_models.end()) {
        snprintf(error, error_size, "no test model for species %u", species);
        return nullptr;
    }
    return const_cast<VekNativeOpt*>(it->second);
}

VekNativeOpt* acquire_named(void*, const char*, uint16_t*, char* error, size_t error_size)
{
    snprintf(error, error_size, "no named test models");
    return nullptr;
}

const VekModelStoreOps kStore = {VekModelApi{}, VekNativeOptApi{nullptr, acquire, acquire_named}};

void on_mesh(const OptDrawState* state)
{
    // The copy is shallow: pointers in the state, such as the texels, still lead to the model's
    // data, so read them while the model lives. The name is copied into a string.
    s_meshes.push_back(OptRigMesh{*state, state->texture_name ? state->texture_name : ""});
}

// Fails once and disarms itself. After fail_step(3), start_scene and lock return 1, the next
// add_vertices returns 0, and the one after it succeeds.
int32_t step(int32_t n) { return s_fail_step == n ? (s_fail_step = 0, 0) : 1; }
int32_t start_scene(void) { return step(1); }
int32_t lock(void)
{
    // Emptied before the step check, so even a failing lock discards the previous batch.
    s_open = OptRigBatch{};
    return step(2);
}
int32_t add_vertices(const D3DTLVERTEX* v, uint32_t count)
{
    if (!step(3)) return 0;
    // Replaces the list instead of appending, so a second call under one lock keeps only its own
    // vertices.
    s_open.vertices.assign(v, v + count);
    return 1;
}
int32_t begin_instructions(void) { return step(4); }
int32_t add_triangles(const Std3DTriangle* t, uint32_t count)
{
    if (!step(5)) return 0;
    s_open.triangles.assign(t, t + count);
    return 1;
}
int32_t execute(void)
{
    if (!step(6)) return 0;
    // A batch is recorded only here; one that fails at an earlier step or at this one never shows
    // up in batches().
    s_batches.push_back(s_open);
    return 1;
}
int32_t end_scene(void) { return step(7); }

const Vek98SceneBatchApi kBatch = {start_scene, lock, add_vertices, begin_instructions, add_triangles, execute,
                                   end_scene};

}  // namespace

OptModelPtr OptRig_Parse(const OptWriter& writer, std::string* error)
{
    const std::vector<uint8_t> image = writer.build();
    // The vector dies on return, so the parser gets a heap copy that outlives this call.
    auto* copy = (uint8_t*)malloc(image.size());
    memcpy(copy, image.data(), image.size());
    char why[256] = "";
    VekNativeOpt* model = VekNativeOpt_FromImage(copy, image.size(), why, sizeof why);
    if (error) *error = why;
    return OptModelPtr(model);
}

OptModelPtr OptRig_UnglowingQuad(void)
{
    std::vector<uint8_t> palette(4096 + 8192, 0);
    for (int32_t i = 0; i < 4096; ++i) {
        // Sixteen rows of 256 two-byte colours follow the first 4096 bytes. Entry 257 is colour 1
        // of row 1 (257 & 255 = 1), so bytes 4610 and 4611 become 0; the low byte comes first.
        const uint16_t c = (i & 255) == 1 ? 0 : 0xFFFF;
        palette[(size_t)(4096 + 2 * i)] = (uint8_t)c;
        palette[(size_t)(4096 + 2 * i + 1)] = (uint8_t)(c >> 8);
    }
    OptWriter w;
    const std::vector<float> corners = {-10, -10, 300, 10, -10, 300, 10, 10, 300, -10, 10, 300};
    OptWriterFace quad;
    for (int k = 0; k < 4; ++k) quad.vertex[k] = quad.uv[k] = k, quad.normal[k] = 0;
    quad.face_normal[0] = quad.face_normal[1] = 0, quad.face_normal[2] = -1;
    const float texturing[6] = {1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i) quad.texturing[i] = texturing[i];
    const int32_t mesh = w.group({w.vertices(corners), w.uvs({0, 0, 1, 0, 1, 1, 0, 1}), w.face_data({quad})});
    w.set_roots({w.texture("HULL", 8, 8, std::vector<uint8_t>(64, 1), palette, {mesh})});
    return OptRig_Parse(w);
}

void OptRig_DrawAlone(OptSceneRig& rig, const VekNativeOpt* model)
{
    // The override supplies the model whatever the species, so 30 needs no set_model. It stays set
    // after the return, until the rig is destroyed or it is assigned again.
    g_flightModelOverride = model;
    Vek98Scene_Initialize(1);
    Vek98FlightModel_DrawObject(rig.object(30, 0, 0, 0));
    Vek98Scene_DrawVisibleFaces();
}

OptSceneRig::OptSceneRig(bool hardware, uint32_t max_vertices, uint32_t max_buffer) : device{}
{
    s_models.clear();
    s_meshes.clear();
    s_batches.clear();
    s_fail_step = 0;
    s_acquisitions = 0;
    VekFlightAssets_InstallModelStore(&kStore);
    Vek98Scene_SetMeshObserver(on_mesh);
    Vek98Scene_SetBatchApi(&kBatch);
    memset(&camera, 0, sizeof camera);
    // Identity matrices in fixed point, where 32768 stands for 1.0.
    worldeyeA1 = worldeyeB2 = worldeyeC3 = 32768;
    worldeyeA2 = worldeyeA3 = worldeyeB1 = worldeyeB3 = worldeyeC1 = worldeyeC2 = 0;
    rotworldeyeA1 = rotworldeyeB2 = rotworldeyeC3 = 32768;
    rotworldeyeA2 = rotworldeyeA3 = rotworldeyeB1 = rotworldeyeB3 = rotworldeyeC1 = rotworldeyeC2 = 0;
    rotlightX = rotlightY = rotlightZ = 0;
    localLightCnt = 0;
    perspFactor = 256;
    pixelswide = 320, pixelswidemin1 = 319, halfpixelswide = 160;
    pixelsdeep = 200, pixelsdeepmin1 = 199, halfpixelsdeep = 100;
    transfm2_screenyoffset = 0;
    displaycorner_columns = 0, displaycorner_lines = 0;
    // Same depth as the default z of object(). Tests may change it on its own, as the face
    // grouping test does.
    objecteyez = 1000;
    g_useHardware3D = hardware ? 1 : 0;
    g_bilinearEnabled = 1;
    g_flightModelOverride = nullptr;
    g_pellorBridgeMeshIndex = -1;
    g_modelSelfOcclusionEnabled = 0;
    g_std3DZBufferBitDepth = 16;
    device.max_vertex_count = max_vertices;
    device.max_buffer_size = max_buffer;
    // Saved before it is replaced, because the new pointer leads into this rig and must not
    // outlive it.
    s_keep_device = g_pStd3DCurDevice;
    g_pStd3DCurDevice = &device;
    memset(objects, 0, sizeof objects);
    memset(crafts, 0, sizeof crafts);
    Vek98Scene_Initialize(1);
}

OptSceneRig::~OptSceneRig()
{
    Vek98Scene_SetMeshObserver(nullptr);
    Vek98Scene_SetBatchApi(nullptr);
    VekFlightAssets_InstallModelStore(nullptr);
    g_pStd3DCurDevice = s_keep_device;
    g_useHardware3D = 0;
    g_flightModelOverride = nullptr;
    g_pellorBridgeMeshIndex = -1;
    // Tests declare the rig before the model, so the models are already freed here: the pointers
    // may be dropped but not followed.
    s_models.clear();
}

void OptSceneRig::set_model(uint16_t species, const VekNativeOpt* model) { s_models[species] = model; }

VekObject* OptSceneRig::object(uint8_t species, int32_t x, int32_t y, int32_t z)
{
    // Every call wipes and reuses slot 1, so an earlier pointer then shows the new object.
    // crafts[1] keeps its contents; only the constructor clears it.
    VekObject* o = &objects[1];
    memset(o, 0, sizeof *o);
    o->species = species;
    o->pos[0] = x, o->pos[1] = y, o->pos[2] = z;
    o->companion = &crafts[1];
    return o;
}

const std::vector<OptRigMesh>& OptSceneRig::meshes(void) const { return s_meshes; }
const std::vector<OptRigBatch>& OptSceneRig::batches(void) const { return s_batches; }
void OptSceneRig::clear(void)
{
    // Models, the acquisition count and an armed failure are kept.
    s_meshes.clear();
    s_batches.clear();
}
void OptSceneRig::fail_step(int32_t n) { s_fail_step = n; }
int32_t OptSceneRig::acquisitions(void) const { return s_acquisitions; }
