/*
 * Turns simple shapes into a scene mesh by the same route as a model file: primitives are written
 * in glTF axes, packed as GLB bytes, built into a flight model, given small known atlases and
 * uploaded. Shapes are described in model axes, where negative y is up, and a primitive's material
 * number indexes the spec's material list. The returned mesh is the caller's to destroy.
 */
#include "scene/support/scene_model.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "assets/flight_model.h"
#include "assets/nimbra_gltf.h"
#include "assets/ktx2_writer.h"
#include "platform/nimbra_gpu.h"
#include "scene/mesh.h"

namespace {

// The model frame stores a glTF (X, Y, Z) as (-X, -Z, Y): model (x, y, z) is glTF
// (-x, z, -y).
void push_model(std::vector<float>& out, float x, float y, float z)
{
    // Undoes the stored mapping: the fin's centre (0, -0.95, -0.2) is written as (0, -0.2, 0.95),
    // which converts back to the same point.
    out.push_back(-x);
    out.push_back(z);
    out.push_back(-y);
}

} // namespace

// Builds six separate sides, 24 vertices and 36 indices in all. Corners are not shared between
// sides, since each side needs its own normal and texture coordinates.
TestGlbPrimitive VekTest_BoxPrimitive(float cx, float cy, float cz, float hx, float hy, float hz, int material)
{
    TestGlbPrimitive p;
    p.positions.clear();
    p.indices.clear();
    const float h[3] = {hx, hy, hz};
    const float c[3] = {cx, cy, cz};
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = -1; sign <= 1; sign += 2) {
            // The two axes spanning the side, in cyclic order: for axis 1 they are 2 and 0.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            // Must be read before this side's corners are added: it is the number of vertices so
            // far, 4 for the second side.
            const uint32_t base = (uint32_t)(p.positions.size() / 3);
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& k : corners) {
                float pos[3], n[3] = {0, 0, 0};
                pos[axis] = c[axis] + sign * h[axis];
                pos[u] = c[u] + k[0] * h[u];
                pos[v] = c[v] + k[1] * h[v];
                n[axis] = (float)sign;
                push_model(p.positions, pos[0], pos[1], pos[2]);
                push_model(p.normals, n[0], n[1], n[2]);
                p.uvs.push_back(k[0] * 0.5f + 0.5f);
                p.uvs.push_back(k[1] * 0.5f + 0.5f);
            }
            // Counter-clockwise seen from outside.
            if (sign > 0)
                p.indices.insert(p.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            else
                p.indices.insert(p.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
    }
    p.material = material;
    return p;
}

TestGlbPrimitive VekTest_QuadPrimitive(float cx, float cy, float z, float hx, float hy, int material)
{
    TestGlbPrimitive p;
    p.positions.clear();
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& k : corners) {
        push_model(p.positions, cx + k[0] * hx, cy + k[1] * hy, z);
        // The normal faces -z, the side turned to the demo's camera, which looks at the craft from
        // smaller z.
        push_model(p.normals, 0, 0, -1);
    }
    p.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    p.indices = {0, 1, 2, 0, 2, 3};
    p.material = material;
    return p;
}

VekTestAtlases VekTest_DefaultAtlases(void)
{
    VekTestAtlases a = {};
    const uint8_t texel[4][4] = {{180, 180, 190, 255}, {128, 128, 255, 255}, {0, 204, 0, 255}, {255, 140, 40, 255}};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 16; ++i) {
            for (int k = 0; k < 4; ++k) a.texels[c][4 * i + k] = texel[c][k];
            // Columns 2 and 3 of the first atlas get alpha 96 instead of 255, so masked and
            // blended materials meet two alpha values within one texture.
            if (c == 0 && (i % 4) >= 2) a.texels[c][4 * i + 3] = 96;
        }
    return a;
}

TestGlbMaterial VekTest_AtlasMaterial(void)
{
    TestGlbMaterial m;
    m.base_color_texture = true;
    m.normal_texture = true;
    m.metallic_roughness_texture = true;
    return m;
}

// Returns null on failure, with everything made so far released.
NimbraSceneMesh* VekTest_UploadSceneModel(const TestGlb& spec, const VekTestAtlases& atlases, const char* name)
{
    const std::vector<uint8_t> bytes = spec.glb();
    NimbraFlightModel model = {};
    char error[NIMBRA_GLTF_ERROR_SIZE];
    if (!NimbraFlightModel_BuildMemory(bytes.data(), bytes.size(), name, &model, error, sizeof error)) {
        std::fprintf(stderr, "%s: the flight model cannot be built: %s\n", name, error);
        return nullptr;
    }
    for (int i = 0; i < 4; ++i) {
        std::free(model.mesh.atlases[i].data);
        // Cleared right after the free, so that NimbraFlightModel_Free does not meet a dangling
        // pointer if the writer below fails.
        model.mesh.atlases[i] = {};
        if (!write_ktx2_rgba_with_generated_mips_to_buffer(4, 4, atlases.texels[i], i == 0 || i == 3 ? 1 : 0, 0,
                                                           &model.mesh.atlases[i].data, &model.mesh.atlases[i].size)) {
            NimbraFlightModel_Free(&model);
            return nullptr;
        }
    }
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    int32_t status = -1;
    NimbraSceneMesh* mesh = cmd ? NimbraScene_MeshCreate(cmd, &model, name, &status) : nullptr;
    // Submitted even when mesh creation failed, since the command buffer is already acquired. The
    // model is freed only after the GPU is idle.
    const bool submitted = cmd && Nimbra_SubmitCommandBuffer(cmd) != 0;
    Nimbra_WaitForGpuIdle();
    NimbraFlightModel_Free(&model);
    // A mesh whose submission failed is destroyed as well, as its recorded uploads did not run.
    // Status stays -1 if creation was never tried.
    if (!mesh || !submitted) {
        std::fprintf(stderr, "%s: the scene mesh cannot be made (status %d)\n", name, (int)status);
        NimbraScene_MeshDestroy(mesh);
        return nullptr;
    }
    return mesh;
}

TestGlb VekTest_DemoCraftGlb(void)
{
    TestGlb spec;
    // Material 0 stays as assigned, 1 is masked, 2 blended and 3 emissive; the last argument of
    // each primitive below refers to these.
    spec.materials.assign(4, VekTest_AtlasMaterial());
    spec.materials[1].alpha_mode = "MASK";
    spec.materials[2].alpha_mode = "BLEND";
    spec.materials[3].emissive_texture = true;
    spec.materials[3].emissive_strength = 6.0;
    TestGlbComponent& c = spec.components[0];
    // The parts meet exactly: fin and canopy end at the hull's top, y = -0.35 (-0.95 + 0.6 and
    // -0.5 + 0.15), the panel starts at its side, x = 1.9 - 0.7 = 1.2, and the engine touches its
    // back at z = -2. VekSceneDemo_Spots repeats several of these numbers, so both must change
    // together.
    c.primitives = {
        VekTest_BoxPrimitive(0.0f, 0.0f, 0.0f, 1.2f, 0.35f, 2.0f, 0),    // hull
        VekTest_BoxPrimitive(0.0f, -0.95f, -0.2f, 0.12f, 0.6f, 0.9f, 0), // fin (y down is up)
        VekTest_BoxPrimitive(1.9f, 0.0f, 0.0f, 0.7f, 0.05f, 0.9f, 1),    // masked panel
        VekTest_QuadPrimitive(0.0f, -0.5f, -1.2f, 0.5f, 0.15f, 2),      // canopy
        VekTest_BoxPrimitive(0.0f, 0.3f, -2.15f, 0.5f, 0.2f, 0.15f, 3), // engine block, at the back
    };
    return spec;
}
