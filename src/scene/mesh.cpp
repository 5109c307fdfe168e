/*
 * Builds scene meshes from loaded flight models, and collects, uploads and draws textured overlay
 * geometry. Mesh creation checks the index ranges and atlases before it allocates anything, then
 * opens the textures, makes the buffers and records the uploads on the caller's command buffer,
 * with one helper undoing partial work. Overlays are copied into arrays held by the scene as they
 * are added; Prepare uploads the vertices and Draw replays the records in the order they were
 * added. Prepare has to succeed before Draw, which does nothing while the scene's prepared flag is
 * clear.
 */
#include "scene/mesh.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/flight_model.h"
#include "assets/gltf_mesh.h"
#include "assets/image_cache.h"
#include "assets/ktx2_reader.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/scene3d_internal.h"

namespace {

const char* const kCategory = "nimbra.scene";
const char* const kChannels[4] = {"base_color", "normal", "metallic_rough", "emissive"};

// The block is a plain byte array, so values are copied in with memcpy; a write through a cast
// pointer could break alignment and aliasing rules.
void put_u32(uint8_t* block, uint32_t offset, uint32_t v) { std::memcpy(block + offset, &v, 4); }
void put_f32(uint8_t* block, uint32_t offset, float v) { std::memcpy(block + offset, &v, 4); }

// Returns null when the buffer cannot be made, and callers must check. Mesh buffers pass 0 for
// `dynamic` because they are filled once at creation; the overlay buffer passes 1 because it is
// refilled by each Prepare that has vertices.
NimbraBuffer* make_buffer(uint32_t size, uint32_t usage, uint32_t dynamic, const char* name)
{
    NimbraBufferDesc d = {};
    d.size = size;
    d.usage = usage;
    d.update_mode = dynamic;
    NimbraBuffer* b = Nimbra_CreateBuffer(&d);
    if (b && name) Nimbra_GpuDebugNameBuffer(b, name);
    return b;
}

// Both the missing-atlas check and the opening loop use this test, so they agree on what counts as
// present: a pointer without a size is absent.
bool atlas_given(const NimbraGltfAtlas& a) { return a.data && a.size != 0; }

// Fails the creation: logs the message (when any), closes the opened files and
// frees the partial mesh.
NimbraSceneMesh* fail(NimbraSceneMesh* mesh, ktx2_texture* const* files, const char* message)
{
    if (message) Nimbra_LogError(kCategory, "%s", message);
    // Each slot holds either an open file or null. The upload loop clears a slot as soon as it
    // closes the file, so nothing is closed twice here.
    for (int i = 0; i < 4; ++i) ktx2_close(files[i]);
    NimbraScene_MeshDestroy(mesh);
    return nullptr;
}

} // namespace

// --- Pure steps ---------------------------------------------------------------------

bool NimbraSceneMesh_RangesValid(const NimbraGltfMesh* m)
{
    if (!m) return false;
    // Added in 64 bits, so a huge first and count cannot wrap round to a small end that would
    // pass.
    const uint64_t mask_end = (uint64_t)m->mask_first + m->mask_count;
    // The three ranges must follow each other without gaps and cover the whole index list in whole
    // triangles. With 300 indices, opaque 180, mask 180 + 60 and blend 240 + 60 pass. Testing
    // mask_first for a multiple of 3 covers the opaque count too, as the two are equal. A mesh
    // with all counts zero passes.
    return m->mask_first == m->opaque_count && mask_end <= m->index_count && m->blend_first == mask_end &&
           m->blend_count == m->index_count - m->blend_first && m->mask_first % 3 == 0 && m->mask_count % 3 == 0 &&
           m->blend_first % 3 == 0 && m->blend_count % 3 == 0;
}

// Atlases come as all four or none: both cases return -1, as does a null mesh. Otherwise the
// result is the lowest absent channel, an index into kChannels: with only channels 0 and 3 given
// it is 1, "normal".
int32_t NimbraSceneMesh_MissingAtlas(const NimbraGltfMesh* m)
{
    if (!m) return -1;
    bool any = false;
    for (int i = 0; i < 4; ++i) any = any || atlas_given(m->atlases[i]);
    if (!any) return -1;
    for (int i = 0; i < 4; ++i)
        if (!atlas_given(m->atlases[i])) return i;
    return -1;
}

// Fills a fixed byte layout: UV transforms at 0, base color at 64, emissive color at 80, four
// single factors from 92, flags at 112. The initial clear gives bytes that are not written, such
// as 108 to 111, a defined value of zero, and a null material leaves the whole record zero.
void NimbraSceneMesh_MaterialRecord(const NimbraGltfMaterial* m, uint8_t out[NIMBRA_MESH_MATERIAL_SIZE])
{
    std::memset(out, 0, NIMBRA_MESH_MATERIAL_SIZE);
    if (!m) return;
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) put_f32(out, (uint32_t)(16 * c + 4 * k), m->uv_transform[c][k]);
    for (int k = 0; k < 4; ++k) put_f32(out, 64 + 4 * k, m->base_color_factor[k]);
    for (int k = 0; k < 3; ++k) put_f32(out, 80 + 4 * k, m->emissive_factor[k]);
    put_f32(out, 92, m->emissive_strength);
    put_f32(out, 96, m->metallic_factor);
    put_f32(out, 100, m->roughness_factor);
    put_f32(out, 104, m->alpha_cutoff);
    uint32_t flags = 0;
    // Channels 1 to 3 set bits 0 to 2 when either of the last two transform components is
    // positive; channel 2, for example, adds 1 << 1 = 2. Channel 0 has no such bit.
    for (int c = 1; c < 4; ++c)
        if (m->uv_transform[c][2] > 0.0f || m->uv_transform[c][3] > 0.0f) flags |= 1u << (c - 1);
    if (m->alpha_mode == NIMBRA_ALPHA_BLEND) flags |= 8u;
    if (m->legacy_srgb_srcalpha) flags |= 16u;
    if (m->alpha_mode == NIMBRA_ALPHA_MASK) flags |= 32u;
    // Bit c of `textured` moves to the flag c places above NIMBRA_MESH_MATERIAL_TEXTURED, so that
    // constant needs four consecutive bits.
    for (uint32_t c = 0; c < 4; ++c)
        if (m->textured & (1u << c)) flags |= NIMBRA_MESH_MATERIAL_TEXTURED << c;
    put_u32(out, 112, flags);
}

// A row holds four primitives and the count is rounded up: 5 primitives give (5 + 3) / 4 = 2 rows.
// No primitives still give one row, so the table is not empty. The 64-bit sum avoids wrapping near
// the top of the range.
uint32_t NimbraSceneMesh_VariantRows(uint32_t primitive_count)
{
    return primitive_count == 0 ? 1u : (uint32_t)(((uint64_t)primitive_count + 3) / 4);
}

// Reorders the materials from primitive-by-primitive to variant-by-variant, each variant starting
// on a new row. `words` must have room for stride x rows x 4 entries. With 5 primitives and 2
// variants each variant takes 8 words, so primitive 3 of variant 1 is read from entry 3 x 2 + 1 =
// 7 and written to word 8 + 3 = 11.
void NimbraSceneMesh_VariantTable(const NimbraGltfMesh* m, uint32_t* words)
{
    if (!m || !words) return;
    const uint32_t rows = NimbraSceneMesh_VariantRows(m->primitive_count);
    const uint32_t stride = m->variant_stride ? m->variant_stride : 1u;
    const uint64_t total = (uint64_t)stride * rows * 4;
    // Filling everything first marks the padding at the end of a variant's rows, and the whole
    // table when the mesh has no primitive materials.
    for (uint64_t w = 0; w < total; ++w) words[w] = 0xFFFFFFFFu;
    if (!m->primitive_materials || m->variant_stride == 0) return;
    for (uint32_t k = 0; k < stride; ++k)
        for (uint32_t i = 0; i < m->primitive_count; ++i)
            words[(uint64_t)4 * rows * k + i] = m->primitive_materials[(uint64_t)i * m->variant_stride + k];
}

// Radius of a sphere about the model's origin, not about the centre of the box, that encloses the
// box. It takes the farther side on each axis: min (-2, -1, 0) and max (1, 1, 2) give 2, 1, 2 and
// so a radius of 3.
float NimbraSceneMesh_Radius(const float mn[3], const float mx[3])
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float a = std::fmax(std::fabs(mn[i]), std::fabs(mx[i]));
        sum += a * a;
    }
    return std::sqrt(sum);
}

// --- Meshes ---------------------------------------------------------------------------

NimbraSceneMesh* NimbraScene_MeshCreate(NimbraCommandBuffer* cmd, const NimbraFlightModel* model, const char* name,
                                        int32_t* status)
{
    int32_t local_status = 0;
    int32_t& st = status ? *status : local_status;
    // Failure is the starting value, so later exits need to set the status only when the input is
    // at fault. A null model also reports this value.
    st = NIMBRA_MESH_STATUS_RESOURCE;
    const char* label = name ? name : "<mesh>";
    // Shared by debug names and error texts; each use overwrites the last, and long labels are cut
    // to fit.
    char message[512];
    ktx2_texture* files[4] = {};
    if (!model) return nullptr;
    const NimbraGltfMesh& g = model->mesh;

    if (!NimbraSceneMesh_RangesValid(&g)) {
        Nimbra_LogError(kCategory, "%s: invalid opaque/mask/blend index ranges", label);
        st = NIMBRA_MESH_STATUS_INVALID;
        return nullptr;
    }
    const int32_t missing = NimbraSceneMesh_MissingAtlas(&g);
    if (missing >= 0) {
        Nimbra_LogError(kCategory, "%s: missing %s atlas", label, kChannels[missing]);
        st = NIMBRA_MESH_STATUS_INVALID;
        return nullptr;
    }
    // All textures are opened before any GPU object is made, so unreadable data is found early.
    // From here on, failures must go through fail() so that files already open are closed.
    for (int i = 0; i < 4; ++i) {
        if (!atlas_given(g.atlases[i])) continue;
        std::snprintf(message, sizeof(message), "%s.%s", label, kChannels[i]);
        int32_t ks = KTX2_STATUS_OK;
        files[i] = ktx2_open_mem_status(g.atlases[i].data, g.atlases[i].size, message, &ks);
        if (!files[i]) {
            // Only running out of memory counts as a resource problem; any other open error means
            // the atlas data is bad.
            st = ks == KTX2_STATUS_NO_MEMORY ? NIMBRA_MESH_STATUS_RESOURCE : NIMBRA_MESH_STATUS_INVALID;
            return fail(nullptr, files, nullptr);
        }
    }

    // The zeroed record matters: fail() may destroy the mesh at any later step, and members not
    // yet created must then be null.
    auto* mesh = (NimbraSceneMesh*)std::calloc(1, sizeof(NimbraSceneMesh));
    if (!mesh) return fail(nullptr, files, nullptr);

    // A model without vertices or indices still becomes a mesh, with materials and atlases but
    // null geometry buffers and zero counts.
    const bool geometry = g.vertex_count != 0 && g.index_count != 0;
    if (geometry) {
        std::snprintf(message, sizeof(message), "%s.vertices", label);
        mesh->vertex_buffer = make_buffer(g.vertex_count * (uint32_t)sizeof(NimbraGltfVertex),
                                          NIMBRA_BUFFER_USAGE_VERTEX, 0, message);
        std::snprintf(message, sizeof(message), "%s.indices", label);
        mesh->index_buffer = make_buffer(g.index_count * 2u, NIMBRA_BUFFER_USAGE_INDEX, 0, message);
        if (!mesh->vertex_buffer || !mesh->index_buffer) {
            std::snprintf(message, sizeof(message), "%s: geometry buffer creation failed", label);
            return fail(mesh, files, message);
        }
        mesh->vertex_count = g.vertex_count;
        mesh->index_count = g.index_count;
        mesh->opaque_count = g.opaque_count;
        mesh->mask_first = g.mask_first;
        mesh->mask_count = g.mask_count;
        mesh->blend_first = g.blend_first;
        mesh->blend_count = g.blend_count;
        // This CPU copy keeps only position, normal and component of each vertex, with the indices
        // unchanged. The mesh owns it, so it stays usable after the model is gone.
        mesh->retained_vertices =
            (NimbraSceneMeshVertex*)std::malloc((size_t)g.vertex_count * sizeof(NimbraSceneMeshVertex));
        mesh->retained_indices = (uint16_t*)std::malloc((size_t)g.index_count * 2);
        if (!mesh->retained_vertices || !mesh->retained_indices) {
            std::snprintf(message, sizeof(message), "%s: retained geometry allocation failed", label);
            return fail(mesh, files, message);
        }
        for (uint32_t i = 0; i < g.vertex_count; ++i) {
            NimbraSceneMeshVertex& v = mesh->retained_vertices[i];
            std::memcpy(v.position, g.vertices[i].position, sizeof(v.position));
            std::memcpy(v.normal, g.vertices[i].normal, sizeof(v.normal));
            v.component = g.vertices[i].component;
        }
        std::memcpy(mesh->retained_indices, g.indices, (size_t)g.index_count * 2);
    }

    if (model->engine_glow_count != 0 && model->engine_glows) {
        mesh->engine_glows = (NimbraEngineGlow*)std::malloc(model->engine_glow_count * sizeof(NimbraEngineGlow));
        if (!mesh->engine_glows) {
            std::snprintf(message, sizeof(message), "%s: engine-glow allocation failed", label);
            return fail(mesh, files, message);
        }
        std::memcpy(mesh->engine_glows, model->engine_glows, model->engine_glow_count * sizeof(NimbraEngineGlow));
        // Set only after the copy, so a nonzero count means the glow table exists.
        mesh->engine_glow_count = model->engine_glow_count;
    }

    for (int i = 0; i < 4; ++i) {
        if (!files[i]) continue;
        std::snprintf(message, sizeof(message), "%s.%s", label, kChannels[i]);
        mesh->atlases[i] = NimbraImageCache_UploadKtx2(cmd, files[i], message);
        // The file is closed whether or not the upload worked, and its slot is cleared before the
        // result is tested, because fail() closes whatever is still in the slots.
        ktx2_close(files[i]);
        files[i] = nullptr;
        if (!mesh->atlases[i]) {
            std::snprintf(message, sizeof(message), "%s: %s atlas upload failed", label, kChannels[i]);
            return fail(mesh, files, message);
        }
    }

    // A single double-sided material clears this for the whole mesh. The loop covers every source
    // material, including those beyond the cap applied next.
    mesh->single_sided = 1;
    for (uint32_t i = 0; i < g.material_count && g.materials; ++i)
        if (g.materials[i].double_sided) mesh->single_sided = 0;
    mesh->material_count = g.material_count < NIMBRA_MESH_MAX_MATERIALS ? g.material_count : NIMBRA_MESH_MAX_MATERIALS;
    if (!g.materials) mesh->material_count = 0;
    mesh->primitive_count = g.primitive_count;
    mesh->variant_stride = g.variant_stride ? g.variant_stride : 1u;
    mesh->variant_count = g.variant_count;
    mesh->rows_per_variant = NimbraSceneMesh_VariantRows(g.primitive_count);
    // A mesh without materials still gets one zeroed record, so the storage buffer has a nonzero
    // size.
    const uint32_t material_records = mesh->material_count ? mesh->material_count : 1u;
    // Each row is four 32-bit words, or 16 bytes: 2 rows for 2 variants take 64 bytes, the same 16
    // words that the variant table writes.
    const uint64_t table_bytes = (uint64_t)mesh->rows_per_variant * mesh->variant_stride * 16;
    uint8_t* records = (uint8_t*)std::calloc(material_records, NIMBRA_MESH_MATERIAL_SIZE);
    // Buffer sizes are 32-bit, so a larger table is not allocated; the null pointer then takes the
    // ordinary failure path below.
    uint32_t* table = table_bytes <= 0xFFFFFFFFull ? (uint32_t*)std::malloc((size_t)table_bytes) : nullptr;
    bool ok = records && table;
    if (ok) {
        for (uint32_t i = 0; i < mesh->material_count; ++i)
            NimbraSceneMesh_MaterialRecord(&g.materials[i], records + (size_t)i * NIMBRA_MESH_MATERIAL_SIZE);
        NimbraSceneMesh_VariantTable(&g, table);
        std::snprintf(message, sizeof(message), "%s.materials", label);
        mesh->materials = make_buffer(material_records * NIMBRA_MESH_MATERIAL_SIZE,
                                      NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ, 0, message);
        std::snprintf(message, sizeof(message), "%s.material_variants", label);
        mesh->material_variants =
            make_buffer((uint32_t)table_bytes, NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ, 0, message);
        ok = mesh->materials && mesh->material_variants;
    }
    // fail() knows nothing of these two temporary blocks, so they are freed here first. Either may
    // be null, which free accepts.
    if (!ok) {
        std::free(records);
        std::free(table);
        std::snprintf(message, sizeof(message), "%s: material storage build failed", label);
        return fail(mesh, files, message);
    }

    // Room for the largest batch: two geometry buffers and two material buffers. Without geometry
    // only the last two entries are used.
    NimbraBufferUpload uploads[4] = {};
    uint32_t n = 0;
    if (geometry) {
        uploads[n++] = {mesh->vertex_buffer, 0, g.vertices, g.vertex_count * (uint32_t)sizeof(NimbraGltfVertex)};
        uploads[n++] = {mesh->index_buffer, 0, g.indices, g.index_count * 2u};
    }
    uploads[n++] = {mesh->materials, 0, records, material_records * NIMBRA_MESH_MATERIAL_SIZE};
    uploads[n++] = {mesh->material_variants, 0, table, (uint32_t)table_bytes};
    // The entries point into the temporary blocks, so these are freed only after the call,
    // whatever its result.
    ok = Nimbra_UploadBufferBatchCmd(cmd, uploads, n) != 0;
    std::free(records);
    std::free(table);
    if (!ok) {
        std::snprintf(message, sizeof(message), "%s: geometry/material batch upload failed", label);
        return fail(mesh, files, message);
    }

    // Components beyond the mesh's fixed array are ignored. Axis and pivot are copied only for
    // rotating components and stay zero elsewhere; any_rotation records whether at least one
    // rotates.
    for (uint32_t i = 0; i < model->component_count && i < NIMBRA_MESH_COMPONENTS && model->components; ++i) {
        const NimbraFlightComponent& c = model->components[i];
        NimbraSceneMeshComponent& out = mesh->components[i];
        if (c.has_rotation) {
            std::memcpy(out.rotation_axis, c.rotation_axis, sizeof(out.rotation_axis));
            std::memcpy(out.pivot, c.pivot, sizeof(out.pivot));
            out.has_rotation = 1;
            mesh->any_rotation = 1;
        }
        out.mesh_type = (uint8_t)c.mesh_type;
    }
    std::memcpy(mesh->bounds_min, model->bounds_min, sizeof(mesh->bounds_min));
    std::memcpy(mesh->bounds_max, model->bounds_max, sizeof(mesh->bounds_max));
    mesh->radius = NimbraSceneMesh_Radius(mesh->bounds_min, mesh->bounds_max);
    // Success is reported only here, after the last step that can fail.
    st = NIMBRA_MESH_STATUS_OK;
    return mesh;
}

// Also used by fail() on half-built meshes, so the handles and pointers released here may be null.
void NimbraScene_MeshDestroy(NimbraSceneMesh* mesh)
{
    if (!mesh) return;
    Nimbra_DestroyBuffer(mesh->vertex_buffer);
    Nimbra_DestroyBuffer(mesh->index_buffer);
    Nimbra_DestroyBuffer(mesh->materials);
    Nimbra_DestroyBuffer(mesh->material_variants);
    for (NimbraTexture* t : mesh->atlases) Nimbra_DestroyTexture(t);
    std::free(mesh->retained_vertices);
    std::free(mesh->retained_indices);
    std::free(mesh->engine_glows);
    std::free(mesh);
}

// --- Mesh overlays ----------------------------------------------------------------------

void NimbraSceneMeshOverlay_VertexBlock(const float jittered_view_proj[16], const NimbraOverlayRecord* r,
                                        uint8_t out[NIMBRA_OVERLAY_VERTEX_BLOCK])
{
    // Matrices go to bytes 0 and 64, the vertex parameter to 128 and the table index to 144. The
    // gap from 132 to 143 stays zero from this clear, and null input leaves the whole block zero.
    std::memset(out, 0, NIMBRA_OVERLAY_VERTEX_BLOCK);
    if (!jittered_view_proj || !r) return;
    std::memcpy(out, jittered_view_proj, 64);
    std::memcpy(out + 64, r->model, 64);
    put_f32(out, 128, r->vertex_param);
    put_u32(out, 144, r->table_index);
}

// Overlays share one vertex array, and each record remembers where its slice starts. The vertices
// are copied, so the caller may reuse its own at once, but only the texture pointer is stored: the
// texture must live until the overlay has been drawn.
void NimbraScene_AddMeshOverlay(NimbraScene* scene, const NimbraSceneMeshOverlay* overlay)
{
    // Incomplete overlays are ignored without being counted as drops.
    if (!scene || !overlay || !overlay->vertices || overlay->vertex_count == 0 || !overlay->texture) return;
    NimbraSceneOverlayState& o = scene->overlays;
    // The 64-bit total cannot wrap and slip under the vertex limit.
    const uint64_t total = (uint64_t)scene->overlay_vertex_count + overlay->vertex_count;
    // An overlay that does not fit is dropped whole. The warning appears only while the drop
    // counter is zero, so a run of drops does not flood the log.
    if (scene->overlay_count >= NIMBRA_SCENE_MAX_OVERLAYS || total > NIMBRA_OVERLAY_MAX_VERTICES) {
        if (scene->overlay_drops == 0) Nimbra_LogWarn(kCategory, "mesh-overlay cap hit; dropping");
        ++scene->overlay_drops;
        return;
    }
    if (total > o.capacity) {
        // Doubling keeps reallocations rare: capacity 1000 with 3500 vertices needed grows to
        // 4000. Trimming to the limit afterwards still leaves enough room, because the total was
        // checked against that limit above.
        uint32_t capacity = o.capacity ? o.capacity : NIMBRA_OVERLAY_FIRST_CAPACITY;
        while (capacity < total) capacity *= 2;
        if (capacity > NIMBRA_OVERLAY_MAX_VERTICES) capacity = NIMBRA_OVERLAY_MAX_VERTICES;
        auto* grown = (uint8_t*)std::realloc(o.vertices, (size_t)capacity * NIMBRA_OVERLAY_VERTEX_SIZE);
        // A failed realloc leaves the old block valid, so overlays added earlier survive and only
        // this one is lost.
        if (!grown) {
            ++scene->overlay_drops;
            return;
        }
        o.vertices = grown;
        o.capacity = capacity;
    }
    const uint32_t first = (uint32_t)scene->overlay_vertex_count;
    std::memcpy(o.vertices + (size_t)first * NIMBRA_OVERLAY_VERTEX_SIZE, overlay->vertices,
                (size_t)overlay->vertex_count * NIMBRA_OVERLAY_VERTEX_SIZE);
    NimbraOverlayRecord& r = o.records[scene->overlay_count++];
    // Slots are reused, so old contents are reset first; table_index, for one, is not assigned
    // below.
    r = NimbraOverlayRecord{};
    r.texture = overlay->texture;
    std::memcpy(r.model, overlay->model, sizeof(r.model));
    r.mesh_table = overlay->mesh_table;
    std::memcpy(r.fragment_params, overlay->fragment_params, sizeof(r.fragment_params));
    r.vertex_param = overlay->vertex_param;
    // Modes above 2 fall back to 0, which keeps the pipeline index in Draw at no more than 2 x 3 +
    // 2 = 8.
    r.blend_mode = overlay->blend_mode <= 2 ? overlay->blend_mode : 0;
    r.cull_mode = overlay->cull_mode <= 2 ? overlay->cull_mode : 0;
    r.first_vertex = first;
    r.vertex_count = overlay->vertex_count;
    scene->overlay_vertex_count = (int32_t)total;
}

namespace {

// Builds the shaders and pipelines on first use and only once: a shader failure is remembered in
// `unavailable`, so later calls return at once instead of compiling again. Release clears both
// flags and so permits another attempt.
bool ensure_overlay_pipelines(NimbraScene* s)
{
    NimbraSceneOverlayState& o = s->overlays;
    if (o.unavailable) return false;
    if (!o.attempted) {
        o.attempted = 1;
        o.vertex_shader = NimbraSceneInternal_CompileShader("scene_mesh_overlay.vert", 0, 0, 1, 1);
        o.fragment_shader = NimbraSceneInternal_CompileShader("scene_mesh_overlay.frag", 1, 1, 1, 0);
        if (!o.vertex_shader || !o.fragment_shader) {
            // One of the two may have compiled, so both are released and cleared.
            Nimbra_DestroyShader(o.vertex_shader);
            Nimbra_DestroyShader(o.fragment_shader);
            o.vertex_shader = nullptr;
            o.fragment_shader = nullptr;
            o.unavailable = 1;
            return false;
        }
        const NimbraVertexBufferDesc vb = {0, NIMBRA_OVERLAY_VERTEX_SIZE, 0};
        const NimbraVertexAttribute attrs[3] = {{0, 0, 2, 0}, {1, 0, 1, 12}, {2, 0, 0, 20}};
        for (uint32_t blend = 0; blend < 3; ++blend) {
            for (uint32_t cull = 0; cull < 3; ++cull) {
                NimbraColorTargetDesc target = {};
                // Color format and sample count are fixed into the pipelines at this point; a
                // later change in the scene has no effect on them until Release and a new build.
                target.format = s->color_format;
                NimbraSceneInternal_BlendMode(blend, &target.blend);
                NimbraGraphicsPipelineDesc d = {};
                d.vertex_shader = o.vertex_shader;
                d.fragment_shader = o.fragment_shader;
                d.primitive = 0;
                d.cull = (int32_t)cull;
                d.vertex_buffers = &vb;
                d.vertex_buffer_count = 1;
                d.attributes = attrs;
                d.attribute_count = 3;
                d.color_target_count = 1;
                d.color_targets = &target;
                d.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;
                // Overlays are tested against depth but do not write it, so they leave the depth
                // buffer as they found it.
                d.depth_test = 1;
                d.depth_write = 0;
                d.compare = 5;
                d.sample_count = s->sample_count;
                // One pipeline per pair of modes, found by the same formula in Draw: blend 1 with
                // cull 2 is slot 5.
                o.pipelines[blend * 3 + cull] = Nimbra_CreateGraphicsPipeline(&d);
            }
        }
    }
    // Only slot 0 decides the result; Draw skips an overlay whose own pipeline is null.
    return o.pipelines[0] != nullptr;
}

} // namespace

int NimbraSceneMeshOverlay_Prepare(NimbraScene* scene, NimbraCommandBuffer* cmd)
{
    if (!scene) return 0;
    // Cleared first, so every early return leaves Draw disabled. Having no overlays counts as
    // success, yet the flag stays 0 because nothing was uploaded.
    scene->overlay_prepared = 0;
    if (scene->overlay_vertex_count <= 0) return 1;
    if (!ensure_overlay_pipelines(scene)) return 0;
    NimbraSceneOverlayState& o = scene->overlays;
    const uint32_t bytes = (uint32_t)scene->overlay_vertex_count * NIMBRA_OVERLAY_VERTEX_SIZE;
    const uint32_t current = Nimbra_BufferSize(o.buffer);
    if (!o.buffer || current < bytes) {
        // Grows by doubling from the present size: a 65536-byte buffer that must hold 150000 bytes
        // becomes 262144.
        uint32_t size = current ? current : NIMBRA_OVERLAY_BUFFER_START;
        while (size < bytes) size *= 2;
        NimbraBuffer* made = make_buffer(size, NIMBRA_BUFFER_USAGE_VERTEX, 1, "scene.mesh_overlays.vertices");
        if (!made) return 0;
        // The old buffer goes only once the new one exists, so a failed creation keeps it. Its
        // contents need no copying, since all vertices are uploaded again from offset 0.
        Nimbra_DestroyBuffer(o.buffer);
        o.buffer = made;
    }
    scene->overlay_prepared = Nimbra_UploadBufferDataCmd(cmd, o.buffer, 0, o.vertices, bytes) ? 1 : 0;
    return scene->overlay_prepared;
}

void NimbraSceneMeshOverlay_Draw(NimbraScene* scene, NimbraRenderPass* pass)
{
    if (!scene || !pass || !scene->storage_ready || !scene->overlay_prepared || scene->overlay_count <= 0) return;
    NimbraSceneOverlayState& o = scene->overlays;
    if (!o.buffer) return;
    // The vertex buffer and mesh tables serve all overlays and are bound once; pipeline, uniform
    // blocks and texture are set again for each record.
    Nimbra_BindVertexBuffer(pass, 0, o.buffer, 0);
    Nimbra_BindStorageBuffer(pass, 0, 0, scene->mesh_tables);
    for (int32_t i = 0; i < scene->overlay_count; ++i) {
        const NimbraOverlayRecord& r = o.records[i];
        NimbraGraphicsPipeline* pipeline = o.pipelines[r.blend_mode * 3 + r.cull_mode];
        if (!pipeline) continue;
        Nimbra_BindGraphicsPipeline(pass, pipeline);
        uint8_t vertex_block[NIMBRA_OVERLAY_VERTEX_BLOCK];
        // The view-projection is the same for all overlays, but the model matrix, parameter and
        // table index differ, so the block is rebuilt for each draw.
        NimbraSceneMeshOverlay_VertexBlock(scene->jittered_view_proj, &r, vertex_block);
        Nimbra_BindUniformData(pass, 0, 0, vertex_block, sizeof(vertex_block));
        Nimbra_BindUniformData(pass, 1, 0, r.fragment_params, NIMBRA_OVERLAY_FRAGMENT_BLOCK);
        Nimbra_BindTextureSampler(pass, 1, 0, r.texture, scene->samplers[5]);
        // first_vertex selects this overlay's slice of the shared buffer.
        Nimbra_Draw(pass, r.vertex_count, r.first_vertex);
    }
}

void NimbraSceneMeshOverlay_Release(NimbraScene* scene)
{
    if (!scene) return;
    NimbraSceneOverlayState& o = scene->overlays;
    // Each pointer is cleared right after its pipeline is destroyed, and the other handles below
    // likewise, so a second Release does not free anything twice.
    for (auto*& p : o.pipelines) Nimbra_DestroyGraphicsPipeline(p), p = nullptr;
    Nimbra_DestroyShader(o.vertex_shader);
    Nimbra_DestroyShader(o.fragment_shader);
    Nimbra_DestroyBuffer(o.buffer);
    std::free(o.vertices);
    o.vertex_shader = nullptr;
    o.fragment_shader = nullptr;
    o.buffer = nullptr;
    o.vertices = nullptr;
    // Capacity must drop to zero together with the array, or the next overlay would be copied into
    // memory that no longer exists.
    o.capacity = 0;
    o.attempted = 0;
    o.unavailable = 0;
}
