/*
 * Sorts a scene's point lights into a direct list and a cluster list each frame, then records the
 * compute dispatch that spreads the cluster list over a view-space grid. All steps share
 * scene->clusters: the element writer fills its light array, classification compacts that array in
 * place, and the build turns the result into a parameter block and a dispatch. They must run in
 * that order, because each one reads what the previous one left there. Binding for the fragment
 * shaders takes effect only after a build has set the built flag. The pure functions hold the
 * arithmetic and touch no GPU object.
 */
#include "scene/clustered_lights.h"

#include <cmath>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "scene/scene3d.h"
#include "scene/scene3d_internal.h"

namespace {

const char* const kCategory = "nimbra.scene";

// Zero, negative and NaN all fail the comparison and become 0.001. The result is used as a divisor
// and inside logarithms, so it has to stay positive.
float near_of(float near_plane) { return near_plane > 0.0f ? near_plane : 0.001f; }

bool finite4(float a, float b, float c, float d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Wholly outside one side plane of the frustum (see the classification).
bool outside_sides(const NimbraClusterView* v, float x, float y, float z, float r)
{
    // A point projects to x / (z * tan_x) + offset_x, and the screen edges are at -1 and 1.
    // Solving for x gives each side plane as a slope times z, for example a for the edge at -1.
    const float tx = v->tan_x, ty = v->tan_y, ox = v->offset_x, oy = v->offset_y;
    const float a = (-1.0f - ox) * tx;
    // The true distance to the plane is (x - a * z) / sqrt(1 + a * a). Multiplying the radius by
    // the root instead avoids a division.
    if (x - a * z < -r * std::sqrt(1.0f + a * a)) return true;
    const float b = (1.0f - ox) * tx;
    if (b * z - x < -r * std::sqrt(1.0f + b * b)) return true;
    // Projected y is offset_y - y / (z * tan_y), so it runs against view y. This slope therefore
    // belongs to the edge at +1, and d below to the edge at -1.
    const float c = (oy - 1.0f) * ty;
    if (y - c * z < -r * std::sqrt(1.0f + c * c)) return true;
    const float d = (oy + 1.0f) * ty;
    if (d * z - y < -r * std::sqrt(1.0f + d * d)) return true;
    return false;
}

// Decides whether a light goes on the direct list. A false answer does not drop the light: it
// stays on the cluster list, and that includes lights with a non-finite position, with no radius
// or outside the view.
bool joins_direct(const NimbraClusterView* v, const NimbraClusterLight& l)
{
    const float x = l.position[0], y = l.position[1], z = l.position[2], r = l.radius;
    if (!finite4(x, y, z, r) || !(r > 0.0f)) return false;
    const float near_plane = near_of(v->near_plane);
    if (z + r < near_plane) return false;
    const bool tangents = v->tan_x > 0.0f && v->tan_y > 0.0f;
    if (tangents && outside_sides(v, x, y, z, r)) return false;
    // The sphere crosses the near plane here, since line by line the earlier tests removed those
    // wholly in front of it. Past this point z - r is greater than the near distance, so the
    // divisions below cannot be by zero.
    if (z - r <= near_plane) return true;
    if (!tangents) return false;
    // Half the view's width and height at the depth of the sphere's nearest point, where the light
    // looks largest.
    const float wx = v->tan_x * (z - r);
    const float wy = v->tan_y * (z - r);
    const float ox = v->offset_x, oy = v->offset_y;
    // Projects the light's box and clips it to -1..1. The outer fmax turns an empty overlap into
    // 0, so two negative extents cannot multiply into a positive area.
    const float width = std::fmax(std::fmin((x + r) / wx + ox, 1.0f) - std::fmax((x - r) / wx + ox, -1.0f), 0.0f);
    const float height = std::fmax(std::fmin(oy - (y - r) / wy, 1.0f) - std::fmax(oy - (y + r) / wy, -1.0f), 0.0f);
    // The full screen is 2 by 2, so a quarter of the product is the covered fraction. With both
    // tangents 1, no offset, x = y = 0, z = 3 and r = 1, wx is 2, each span is -0.5..0.5, and 1 *
    // 1 * 0.25 just qualifies.
    return width * height * 0.25f >= 0.25f;
}

void put_u32(uint8_t* block, uint32_t offset, uint32_t v) { std::memcpy(block + offset, &v, 4); }
void put_f32(uint8_t* block, uint32_t offset, float v) { std::memcpy(block + offset, &v, 4); }

NimbraBuffer* make_buffer(uint32_t size, uint32_t usage, uint32_t dynamic)
{
    NimbraBufferDesc d = {};
    d.size = size;
    d.usage = usage;
    d.update_mode = dynamic;
    return Nimbra_CreateBuffer(&d);
}

// The grid buffers are written by the build and read by the PBR fragment shaders
// (and by compute read-back in tests).
const uint32_t kGridUsage = NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ | NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_WRITE |
                            NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_READ;

// Makes sure the buffer holds at least the needed bytes. Old contents are not carried over to a
// larger buffer, so growth has to come before the dispatch that fills it.
bool grow(NimbraBuffer** buffer, uint32_t needed)
{
    const uint32_t current = *buffer ? Nimbra_BufferSize(*buffer) : 0;
    if (*buffer && current >= needed) return true;
    NimbraBuffer* made = make_buffer(NimbraClusteredLights_GrowSize(current, needed), kGridUsage, 0);
    // The old buffer is destroyed only after the new one exists, so a failed creation leaves the
    // caller's pointer valid.
    if (!made) return false;
    Nimbra_DestroyBuffer(*buffer);
    *buffer = made;
    return true;
}

// Copies the grid, the direct count and the buffer sizes into the statistics. It also clears
// clustered_ran, so the build has to set that flag after its last call to this function.
void fill_stats(NimbraScene* s)
{
    NimbraSceneClusterState& c = s->clusters;
    NimbraSceneClusteredLightStats& st = s->clustered_stats;
    st.tiles_x = c.grid.tiles_x;
    st.tiles_y = c.grid.tiles_y;
    st.depth_slices = c.grid.slices;
    st.tile_size = c.grid.tile_size;
    st.cluster_count = (uint32_t)c.grid.clusters;
    st.direct_lights = c.direct_count;
    st.clustered_ran = 0;
    st.buffer_bytes = (uint64_t)Nimbra_BufferSize(c.light_buffer) + Nimbra_BufferSize(c.headers) +
                      Nimbra_BufferSize(c.indices);
}

} // namespace

// --- Pure steps ------------------------------------------------------------------------

void NimbraClusteredLights_MakeElement(const float rotation[9], const float eye[3],
                                       const NimbraScenePointLight* light, uint32_t index, NimbraClusterLight* out)
{
    if (!rotation || !eye || !light || !out) return;
    *out = NimbraClusterLight{};
    // The eye is subtracted before rotating. Each row of the rotation is a view axis, so
    // position[2] becomes the depth along the third row, which classification and the far distance
    // rely on.
    const float d[3] = {light->position[0] - eye[0], light->position[1] - eye[1], light->position[2] - eye[2]};
    for (int i = 0; i < 3; ++i)
        out->position[i] = rotation[3 * i] * d[0] + rotation[3 * i + 1] * d[1] + rotation[3 * i + 2] * d[2];
    out->radius = light->radius;
    out->index = index;
    out->luminance = 0.2126f * light->color[0] + 0.7152f * light->color[1] + 0.0722f * light->color[2];
}

// Works in place because kept never passes i. With lights A, B, C and only B direct, the array
// ends as A, C, C and the result is 2; entries from the returned count on are leftovers.
uint32_t NimbraClusteredLights_Classify(const NimbraClusterView* view, int clustered, NimbraClusterLight* lights,
                                        uint32_t count, uint32_t direct[NIMBRA_CLUSTER_DIRECT_MAX],
                                        uint32_t* direct_count)
{
    // Both outputs are written before the other arguments are checked, so direct and direct_count
    // must not be null.
    for (uint32_t i = 0; i < NIMBRA_CLUSTER_DIRECT_MAX; ++i) direct[i] = 0;
    *direct_count = 0;
    if (!view || !lights || count == 0) return 0;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const NimbraClusterLight l = lights[i];
        // The first four qualifying lights in queue order win. A fifth one is kept on the cluster
        // list instead of being lost.
        if (clustered && *direct_count < NIMBRA_CLUSTER_DIRECT_MAX && joins_direct(view, l)) {
            // Stores the light's index in the point-light list, since its place in this array
            // changes with the compaction.
            direct[(*direct_count)++] = l.index;
            continue;
        }
        lights[kept++] = l;
    }
    if (kept == 0) lights[0] = NimbraClusterLight{};
    return kept;
}

uint32_t NimbraClusteredLights_TileSize(int32_t viewport_height)
{
    // The 64-bit type keeps the multiplication by 32 from overflowing for large heights.
    const int64_t h = viewport_height > 0 ? viewport_height : 0;
    // Integer division does the flooring. Height 1080 gives 38880 / 8640 = 4 and a size of 32,
    // 1440 gives 5 and 40, 2160 gives 8 and 64.
    int64_t size = 8 * ((h + 135) * 32 / 8640);
    // The lower clamp also keeps the tile size from being zero, as the grid divides by it.
    if (size < 32) size = 32;
    if (size > 64) size = 64;
    return (uint32_t)size;
}

NimbraClusterGrid NimbraClusteredLights_Grid(int32_t viewport_width, int32_t viewport_height, uint32_t slices)
{
    NimbraClusterGrid g = {};
    g.tile_size = NimbraClusteredLights_TileSize(viewport_height);
    const uint32_t w = viewport_width > 0 ? (uint32_t)viewport_width : 0;
    const uint32_t h = viewport_height > 0 ? (uint32_t)viewport_height : 0;
    // Rounds up so that a partial tile at the edge is still covered. A 1920 x 1080 viewport with
    // 32-pixel tiles has 60 x 34 tiles.
    g.tiles_x = (w + g.tile_size - 1) / g.tile_size;
    g.tiles_y = (h + g.tile_size - 1) / g.tile_size;
    g.slices = slices;
    // The product is formed in 64 bits so that the build can detect a grid that is too large. An
    // empty viewport gives 0 clusters.
    g.clusters = (uint64_t)g.tiles_x * g.tiles_y * slices;
    return g;
}

float NimbraClusteredLights_UpdateFar(NimbraClusterFar* state, float near_plane, const NimbraClusterLight* lights,
                                      uint32_t count)
{
    const float near_d = near_of(near_plane);
    // Starting at twice the near distance keeps the far-to-near ratio at 2 or more, so its
    // logarithm, a divisor in the parameter block, is at least 1.
    float h = 2.0f * near_d;
    for (uint32_t i = 0; lights && i < count; ++i) {
        const float reach = lights[i].position[2] + lights[i].radius;
        if (std::isfinite(reach) && reach > h) h = reach;
    }
    // Rounds the ratio up to a power of two, so small light movements keep the same slices. With
    // near 0.1 and a reach of 10 the ratio is 100, the power 7 and the far distance 12.8.
    float power = std::ceil(std::log2(std::fmax(h / near_d, 2.0f)));
    if (power > 30.0f) power = 30.0f;
    const float candidate = near_d * std::exp2(power);
    const bool same_near = state->far_distance > 0.0f &&
                           std::fabs(state->near_plane - near_d) <= 0.001f * near_d;
    // A far distance that is too short is replaced at once in the else branch, as is one made for
    // a different near plane. Only a smaller candidate has to wait.
    if (same_near && state->far_distance > near_d && candidate <= state->far_distance) {
        if (candidate <= 0.5f * state->far_distance) {
            // The counter is raised before the test, so the change happens on the 120th such frame
            // in a row.
            if (++state->shrink > NIMBRA_CLUSTER_SHRINK_FRAMES - 1) {
                state->far_distance = candidate;
                state->shrink = 0;
            }
        } else {
            // One frame that needs more than half the current distance restarts the wait.
            state->shrink = 0;
        }
    } else {
        state->far_distance = candidate;
        state->shrink = 0;
    }
    state->near_plane = near_d;
    return state->far_distance;
}

uint32_t NimbraClusteredLights_GrowSize(uint32_t current, uint32_t needed)
{
    // A current size of 0 never counts as fitting, so even a request for 0 bytes yields 256.
    if (current >= needed && current != 0) return current;
    uint32_t size = current ? current : 256u;
    while (size < needed) {
        // Doubling beyond this value would wrap around in 32 bits and the loop would not end
        // properly.
        if (size > 0x7FFFFFFFu) return needed;
        size *= 2;
    }
    return size;
}

// --- Per frame on the scene --------------------------------------------------------------

void NimbraSceneClusteredLights_WriteElements(NimbraScene* scene)
{
    if (!scene) return;
    float r[9];
    // The matrix is made once and shared by all lights. The element array holds
    // NIMBRA_CLUSTER_MAX_LIGHTS records, so the queued count must stay within that.
    NimbraSceneInternal_QuatToMat3(scene->camera.orientation, r);
    for (int32_t i = 0; i < scene->light_count; ++i)
        NimbraClusteredLights_MakeElement(r, scene->camera.eye, &scene->lights[i], (uint32_t)i,
                                          &scene->clusters.lights[i]);
    scene->clusters.light_count = scene->light_count > 0 ? (uint32_t)scene->light_count : 0u;
}

// Call once after each writing of the elements. The count comes from the queue, not from the
// compacted list, so a second call would read leftover entries as lights.
void NimbraSceneClusteredLights_Classify(NimbraScene* scene)
{
    if (!scene) return;
    NimbraSceneClusterState& c = scene->clusters;
    const uint32_t count = scene->light_count > 0 ? (uint32_t)scene->light_count : 0u;
    // 16 lights stay unclustered and 17 turn clustering on; the debug view forces it for any
    // count. When it is off, the direct list stays empty.
    c.clustered = scene->clustered.enabled && (scene->clustered.cluster_debug || count > NIMBRA_CLUSTER_CLUSTERED_ABOVE)
                      ? 1
                      : 0;
    const NimbraSceneCamera& cam = scene->camera;
    NimbraClusterView v = {};
    v.near_plane = cam.near_plane;
    v.tan_x = std::tan(cam.half_angle_x);
    v.tan_y = std::tan(cam.half_angle_y);
    v.offset_x = cam.offset_x;
    v.offset_y = cam.offset_y;
    c.light_count = NimbraClusteredLights_Classify(&v, c.clustered, c.lights, count, c.direct, &c.direct_count);
}

int NimbraSceneClusteredLights_Ensure(NimbraScene* scene)
{
    if (!scene) return 0;
    NimbraSceneClusterState& c = scene->clusters;
    // Creation is tried once. A failure is remembered until the release step clears the flag, so a
    // broken pipeline is not retried every frame.
    if (!c.pipeline && !c.pipeline_attempted) {
        c.pipeline_attempted = 1;
        NimbraComputePipelineDesc d = {};
        d.name = "scene_clustered_lights.comp";
        // These counts have to match what the build binds: the light buffer to read, headers and
        // indices to write, and the parameter block as uniform data.
        d.readonly_storage_buffers = 1;
        d.readwrite_storage_buffers = 2;
        d.uniform_buffers = 1;
        d.threads_x = 8;
        d.threads_y = 1;
        d.threads_z = 1;
        c.pipeline = Nimbra_CreateComputePipeline(&d);
    }
    if (!c.pipeline) return 0;
    // A first size for one cluster is enough here. It guarantees that both buffers exist for
    // binding even in frames that record no grid build.
    if (!grow(&c.headers, NIMBRA_CLUSTER_HEADER_SIZE) || !grow(&c.indices, NIMBRA_CLUSTER_INDEX_SIZE)) return 0;
    // A frame that clusters with no light uploaded yet still binds a buffer of one
    // record; the block's cluster-list count (0) keeps the build from reading it.
    if (!c.light_buffer) {
        c.light_buffer = make_buffer(sizeof(NimbraClusterLight), NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_READ, 1);
        if (!c.light_buffer) return 0;
    }
    return 1;
}

// Needs the lists from classification. Call it once per frame, because the far-distance update
// inside advances the shrink counter.
void NimbraSceneClusteredLights_WriteParams(NimbraScene* scene)
{
    if (!scene) return;
    NimbraSceneClusterState& c = scene->clusters;

    const NimbraSceneCamera& cam = scene->camera;
    const float near_d = near_of(cam.near_plane);
    uint8_t* b = c.params;
    std::memset(b, 0, NIMBRA_CLUSTER_PARAMS_SIZE);
    for (int i = 0; i < 3; ++i) put_f32(b, 4 * i, cam.eye[i]);
    put_f32(b, 12, near_d);
    float r[9];
    NimbraSceneInternal_QuatToMat3(cam.orientation, r);
    for (int i = 0; i < 3; ++i) put_f32(b, 16 + 4 * i, r[6 + i]);

    const float far_d = NimbraClusteredLights_UpdateFar(&c.far, near_d, c.lights, c.light_count);
    const uint32_t slices = scene->clustered.depth_slices > 0 ? (uint32_t)scene->clustered.depth_slices : 0u;
    // With this scale the last slice begins at the far distance. For 24 slices and far / near =
    // 128 it is 23 / 7, so a pixel at the far distance lands on slice 23.
    put_f32(b, 28, (float)((double)slices - 1.0) / std::log2(far_d / near_d));
    put_f32(b, 32, std::tan(cam.half_angle_x));
    put_f32(b, 36, std::tan(cam.half_angle_y));
    const int32_t* vp = scene->render_viewport;
    float ox = cam.offset_x, oy = cam.offset_y;
    // Jitter is in pixels and the offsets span 2 units across the viewport, hence 2 / size; y has
    // the opposite sign. The test avoids dividing by an empty viewport.
    if (vp[2] > 0 && vp[3] > 0) {
        ox += 2.0f * scene->jitter_x / (float)vp[2];
        oy -= 2.0f * scene->jitter_y / (float)vp[3];
    }
    put_f32(b, 40, ox);
    put_f32(b, 44, oy);
    for (int i = 0; i < 4; ++i) put_u32(b, 48 + 4 * i, (uint32_t)vp[i]);

    c.grid = NimbraClusteredLights_Grid(vp[2], vp[3], slices);
    put_u32(b, 64, c.grid.tiles_x);
    put_u32(b, 68, c.grid.tiles_y);
    put_u32(b, 72, slices);
    // This is the whole queue, which the unclustered loop needs. The cluster list's own count goes
    // into the flags below.
    put_u32(b, NIMBRA_CLUSTER_PARAM_LIGHT_COUNT, scene->light_count > 0 ? (uint32_t)scene->light_count : 0u);
    put_f32(b, 80, scene->clustered.min_distance);
    put_f32(b, 84, scene->clustered.contribution_cap);
    put_u32(b, 88, c.grid.tile_size);
    // Clustered with 2 direct and 20 listed lights gives 1 | 0x200 | 0x140000 = 0x140201.
    const uint32_t flags = (c.clustered ? 1u : 0u) | (scene->clustered.cluster_debug ? 2u : 0u) |
                           ((c.direct_count & 0xFFu) << 8) | ((c.light_count & 0xFFFFu) << 16);
    put_u32(b, NIMBRA_CLUSTER_PARAM_FLAGS, flags);
    // Unused slots are 0, which is also a valid light index, so readers must go by the direct
    // count in the flags.
    for (uint32_t i = 0; i < NIMBRA_CLUSTER_DIRECT_MAX; ++i) put_u32(b, 96 + 4 * i, i < c.direct_count ? c.direct[i] : 0u);
    fill_stats(scene);
}

int NimbraSceneClusteredLights_Build(NimbraScene* scene, NimbraCommandBuffer* cmd)
{
    if (!scene) return 0;
    NimbraSceneClusterState& c = scene->clusters;
    // Cleared first so that every failure below leaves the bind step doing nothing.
    c.built = 0;
    if (!NimbraSceneClusteredLights_Ensure(scene)) return 0;
    NimbraSceneClusteredLights_WriteParams(scene);

    const uint64_t clusters = c.grid.clusters;
    // Zero clusters come from an empty viewport or zero slices. The upper limit keeps cluster
    // indices within 32 bits.
    if (clusters == 0 || clusters >= (1ull << 32)) {
        Nimbra_LogError(kCategory, "cluster grid is too large (%llu clusters)", (unsigned long long)clusters);
        return 0;
    }
    // A warm-up frame builds the clusters whenever clustering is on, so the build's
    // program is ready for the first frame with enough lights.
    if (!c.clustered && !(scene->warmup && scene->clustered.enabled)) {
        // Counts as built without a dispatch: the block is current, and its clear clustered flag
        // sends the shaders to the plain light list.
        c.built = 1;
        return 1;
    }
    // Each cluster takes 8 header bytes and 128 index bytes. Keeping the sum within 32 bits makes
    // both casts below exact; the limit is 31580641 clusters.
    if (clusters * 136ull > 0xFFFFFFFFull) {
        Nimbra_LogError(kCategory, "cluster buffers are too large (%llu clusters)", (unsigned long long)clusters);
        return 0;
    }
    if (!grow(&c.headers, (uint32_t)(clusters * NIMBRA_CLUSTER_HEADER_SIZE)) ||
        !grow(&c.indices, (uint32_t)(clusters * NIMBRA_CLUSTER_INDEX_SIZE)))
        return 0;
    // Repeated because the buffers may have grown since the parameter block was written.
    fill_stats(scene);

    const NimbraStorageBufferBinding writes[2] = {{c.headers, 1}, {c.indices, 1}};
    NimbraComputePassDesc pd = {};
    pd.command_buffer = cmd;
    pd.storage_buffers = writes;
    pd.storage_buffer_count = 2;
    pd.label = "Clustered lights build";
    NimbraComputePass* pass = Nimbra_BeginComputePass(&pd);
    if (!pass) return 0;
    Nimbra_BindComputePipeline(pass, c.pipeline);
    Nimbra_BindComputeStorageBuffer(pass, 0, c.light_buffer);
    Nimbra_BindComputeUniformData(pass, 0, c.params, NIMBRA_CLUSTER_PARAMS_SIZE);
    Nimbra_DispatchCompute(pass, c.grid.tiles_x, c.grid.tiles_y, c.grid.slices);
    Nimbra_EndComputePass(pass);
    c.built = 1;
    scene->clustered_stats.clustered_ran = 1;
    return 1;
}

void NimbraSceneClusteredLights_Bind(NimbraScene* scene, NimbraRenderPass* pass)
{
    // Without a finished build nothing is bound, and the pass keeps whatever it had in these
    // slots.
    if (!scene || !pass || !scene->clusters.built) return;
    NimbraSceneClusterState& c = scene->clusters;
    Nimbra_BindStorageBuffer(pass, 1, 3, c.headers);
    Nimbra_BindStorageBuffer(pass, 1, 4, c.indices);
    Nimbra_BindUniformData(pass, 1, 2, c.params, NIMBRA_CLUSTER_PARAMS_SIZE);
}

void NimbraSceneClusteredLights_Release(NimbraScene* scene)
{
    if (!scene) return;
    NimbraSceneClusterState& c = scene->clusters;
    Nimbra_DestroyComputePipeline(c.pipeline);
    Nimbra_DestroyBuffer(c.headers);
    Nimbra_DestroyBuffer(c.indices);
    Nimbra_DestroyBuffer(c.light_buffer);
    c.pipeline = nullptr;
    c.headers = nullptr;
    c.indices = nullptr;
    c.light_buffer = nullptr;
    // Lets the next ensure step try the pipeline again.
    c.pipeline_attempted = 0;
    c.direct_count = 0;
    c.built = 0;
    // Forgets the far distance, so the next frame takes its candidate directly instead of waiting
    // to shrink.
    c.far = NimbraClusterFar{};
}
