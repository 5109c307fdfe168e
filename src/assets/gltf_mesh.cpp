/*
 * Turns a parsed glTF document into one merged render mesh: four copied atlas images, a material
 * table, a vertex array and 16-bit indices grouped by alpha class. NimbraGltfMesh_BuildData drives
 * it, and NimbraGltfMesh_CheckCaps runs just the layout, count and variant checks.
 * count_components sizes the arrays and groups primitives into vertex runs; indices are then read
 * run-relative, assign_first_vertices settles which primitive owns each vertex, and read_run
 * writes the vertices in the model frame. Only after that are indices shifted to merged numbers
 * and partitioned. A refused build frees what the mesh holds and leaves it zeroed.
 */
#include "assets/gltf_mesh.h"

#include "assets/flight_extension.h"
#include "assets/nimbra_gltf.h"
#include "platform/nimbra_log.h"

#include <cjson/cJSON.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

// The position in this list is the atlas number used throughout: `atlases`, the bits of a
// material's `textured` mask and the rows of `uv_transform` follow the same order. The `slots`
// table in fill_material has to be kept in step with it.
const char* const kNimbraAtlasNames[NIMBRA_GLTF_MESH_ATLASES] = {"atlas_base_color", "atlas_normal",
                                                                 "atlas_metallic_roughness", "atlas_emissive"};

namespace {

// tinygltf leaves an unset reference at -1, which fails here just like an index past the end, so
// callers need no separate test for "not given".
bool in_range(int index, size_t size) { return index >= 0 && (size_t)index < size; }

// Where a refusal's reason goes: the caller's buffer, or nowhere.
struct Reason {
    // Both come straight from the caller of a build; a null `text` or a zero `size` means that the
    // reason is dropped, while the refusal itself still stands.
    char* text;
    size_t size;
};

// A reason longer than the buffer is cut short and still terminated, as vsnprintf does it.
void vkeep(Reason r, const char* format, va_list args)
{
    if (r.text && r.size) vsnprintf(r.text, r.size, format, args);
}

// A refusal the reader reports itself: only its reason is kept.
bool refuse(Reason r, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The result is false in each case, so a caller can refuse and return in one statement. Where a
// mesh has to be released too, the comma form `return refuse(...), fail(out)` writes the reason
// first and takes its result from fail.
bool refuse(Reason r, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vkeep(r, format, args);
    va_end(args);
    return false;
}

// A refusal with its line: "[flight_gltf] '<name>' <reason>" is logged.
bool refuse_logged(Reason r, const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The text is formatted once into a local buffer because a va_list cannot be walked twice, and
// both the log and the reason need it. It is then handed on through "%s", so a percent sign that
// came in with a name is not read as a format again.
bool refuse_logged(Reason r, const char* name, const char* format, ...)
{
    char text[NIMBRA_GLTF_ERROR_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Nimbra_LogPlain("[flight_gltf] '%s' %s", name, text);
    return refuse(r, "%s", text);
}

// The object member `key` of a value, or null.
const tinygltf::Value* member(const tinygltf::Value& v, const char* key)
{
    if (!v.IsObject() || !v.Has(key)) return nullptr;
    return &v.Get(key);
}

// The pointer leads into the document's own map, so it lasts only as long as the document stays
// alive and unchanged.
const tinygltf::Value* extension(const tinygltf::ExtensionMap& map, const char* name)
{
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

// Element `i` of a number array, or `fallback`.
double number_at(const tinygltf::Value* array, int i, double fallback)
{
    if (!array || !array->IsArray() || (size_t)i >= array->ArrayLen()) return fallback;
    const tinygltf::Value& e = array->Get(i);
    return e.IsNumber() ? e.GetNumberAsDouble() : fallback;
}

// Without the extension `out` keeps what the caller put there. With it, missing or non-numeric
// members fall back to offset 0, 0 and scale 1, 1, so an offset of [0.5, 0] alone gives 0.5, 0, 1,
// 1. Other members of the extension, such as a rotation, are not read.
void transform_entry(const tinygltf::ExtensionMap& extensions, float out[4])
{
    const tinygltf::Value* t = extension(extensions, "KHR_texture_transform");
    if (!t) return;
    const tinygltf::Value* offset = member(*t, "offset");
    const tinygltf::Value* scale = member(*t, "scale");
    out[0] = (float)number_at(offset, 0, 0.0);
    out[1] = (float)number_at(offset, 1, 0.0);
    out[2] = (float)number_at(scale, 0, 1.0);
    out[3] = (float)number_at(scale, 1, 1.0);
}

// A code-built material keeps tinygltf's defaults in pbrMetallicRoughness, a parsed
// one lists its keys in `values`: either way a block that differs from the defaults
// or names a key was given.
bool has_pbr(const tinygltf::Material& m)
{
    return !m.values.empty() || !(m.pbrMetallicRoughness == tinygltf::PbrMetallicRoughness());
}

// Text that does not parse, is no object or has no such string counts as not legacy: cJSON's type
// checks and cJSON_Delete accept null, so no step needs its own test. `mode` points into the
// parsed tree, so the comparison has to be finished before the tree is deleted.
bool legacy_emissive(const NimbraGltf* gltf, int32_t material)
{
    const char* text = NimbraGltf_MaterialExtrasText(gltf, material);
    if (!text) return false;
    cJSON* root = cJSON_Parse(text);
    const cJSON* mode = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "nimbraEmissiveMode") : nullptr;
    const bool legacy = cJSON_IsString(mode) && strcmp(mode->valuestring, "legacy_srgb_srcalpha") == 0;
    cJSON_Delete(root);
    return legacy;
}

// False with a message for an alpha state the renderer cannot draw.
bool fill_material(const NimbraGltf* gltf, int32_t index, const char* name, NimbraGltfMaterial* out, Reason why)
{
    const tinygltf::Material& m = NimbraGltf_ModelConst(gltf)->materials[(size_t)index];
    *out = NimbraGltfMaterial{};
    // These values stand when the document gives no PBR block. The metallic factor is then 0,
    // unlike glTF's own default of 1, which applies once has_pbr finds a block.
    for (float& c : out->base_color_factor) c = 1.0f;
    out->emissive_strength = 1.0f;
    out->metallic_factor = 0.0f;
    out->roughness_factor = 1.0f;
    out->alpha_cutoff = 0.5f;
    out->double_sided = m.doubleSided ? 1u : 0u;
    if (m.alphaMode == "BLEND") {
        out->alpha_mode = NIMBRA_ALPHA_BLEND;
    } else if (m.alphaMode == "MASK" && std::isfinite(m.alphaCutoff) && m.alphaCutoff >= 0.0 && m.alphaCutoff <= 1.0) {
        out->alpha_mode = NIMBRA_ALPHA_MASK;
        // The cutoff is taken from the document for MASK alone; the other modes keep 0.5. A MASK
        // cutoff outside 0 to 1 or not finite, say 1.5, misses this branch and ends in the refusal
        // below, because its mode is not "OPAQUE" either.
        out->alpha_cutoff = (float)m.alphaCutoff;
    } else if (m.alphaMode != "OPAQUE") {
        return refuse_logged(why, name, "material %d has invalid alpha state", index);
    }
    out->legacy_srgb_srcalpha = legacy_emissive(gltf, index) ? 1u : 0u;
    const bool pbr = has_pbr(m);
    if (pbr) {
        const tinygltf::PbrMetallicRoughness& p = m.pbrMetallicRoughness;
        // A code-built material may hold fewer than four factors; the missing ones count as 1, so
        // {0.2, 0.4} becomes 0.2, 0.4, 1, 1.
        for (int k = 0; k < 4; ++k) out->base_color_factor[k] = (float)(k < (int)p.baseColorFactor.size() ? p.baseColorFactor[(size_t)k] : 1.0);
        out->metallic_factor = (float)p.metallicFactor;
        out->roughness_factor = (float)p.roughnessFactor;
    }
    for (int k = 0; k < 3; ++k)
        out->emissive_factor[k] = (float)(k < (int)m.emissiveFactor.size() ? m.emissiveFactor[(size_t)k] : 0.0);
    if (const tinygltf::Value* s = extension(m.extensions, "KHR_materials_emissive_strength")) {
        const tinygltf::Value* v = member(*s, "emissiveStrength");
        if (v && v->IsNumber()) out->emissive_strength = (float)v->GetNumberAsDouble();
    }
    const tinygltf::PbrMetallicRoughness& p = m.pbrMetallicRoughness;
    // One row per atlas, in the order of kNimbraAtlasNames. The rows hold references into the
    // material's extension maps, so nothing is copied. Base color and metallic-roughness count
    // only with a PBR block; normal and emissive textures stand outside it.
    const struct {
        bool set;
        const tinygltf::ExtensionMap& extensions;
    } slots[NIMBRA_GLTF_MESH_ATLASES] = {
        {pbr && p.baseColorTexture.index >= 0, p.baseColorTexture.extensions},
        {m.normalTexture.index >= 0, m.normalTexture.extensions},
        {pbr && p.metallicRoughnessTexture.index >= 0, p.metallicRoughnessTexture.extensions},
        {m.emissiveTexture.index >= 0, m.emissiveTexture.extensions},
    };
    for (uint32_t c = 0; c < NIMBRA_GLTF_MESH_ATLASES; ++c) {
        if (!slots[c].set) continue;
        // Bit c marks atlas c as used: a material with base color and emissive textures gets 1 | 8
        // = 9. The texture's index itself is not kept, since the mesh carries its images by atlas
        // name.
        out->textured |= 1u << c;
        transform_entry(slots[c].extensions, out->uv_transform[c]);
    }
    return true;
}

// The bytes of the view the first image named `atlas` stands on; 0 without one.
uint64_t atlas_view_bytes(const tinygltf::Model& m, const char* atlas)
{
    // The search has to pick the same image as copy_atlas, the first of that name, or the total
    // checked before copying would not be that of the bytes copied. A missing image or view counts
    // 0 here and is reported by copy_atlas.
    for (const tinygltf::Image& i : m.images) {
        if (i.name != atlas) continue;
        return in_range(i.bufferView, m.bufferViews.size()) ? m.bufferViews[(size_t)i.bufferView].byteLength : 0;
    }
    return 0;
}

bool copy_atlas(const tinygltf::Model& m, const char* atlas, NimbraGltfAtlas* out, Reason why)
{
    const tinygltf::Image* image = nullptr;
    for (const tinygltf::Image& i : m.images) {
        if (i.name == atlas) {
            image = &i;
            break;
        }
    }
    if (!image) {
        Nimbra_LogPlain("[flight_gltf] missing atlas image '%s'", atlas);
        return refuse(why, "missing atlas image '%s'", atlas);
    }
    const tinygltf::BufferView* view = in_range(image->bufferView, m.bufferViews.size())
                                           ? &m.bufferViews[(size_t)image->bufferView]
                                           : nullptr;
    const tinygltf::Buffer* buffer = view && in_range(view->buffer, m.buffers.size()) ? &m.buffers[(size_t)view->buffer]
                                                                                     : nullptr;
    // The length is compared with what is left after the offset, not as offset + length, which
    // could wrap around. With 100 bytes of data, an offset of 90 and a length of 20, 20 > 10
    // refuses the view. The offset test has to come first to keep the subtraction from going below
    // zero.
    if (!buffer || buffer->data.empty() || view->byteLength == 0 || view->byteOffset > buffer->data.size() ||
        view->byteLength > buffer->data.size() - view->byteOffset) {
        Nimbra_LogPlain("[flight_gltf] atlas '%s' has no buffer_view data", atlas);
        return refuse(why, "atlas '%s' has no buffer_view data", atlas);
    }
    // The copy belongs to the mesh and is released by NimbraGltfMesh_Free, so the mesh does not
    // depend on the document after the build. A zero length was refused above, so a null result
    // here means that memory ran out.
    out->data = (uint8_t*)malloc(view->byteLength);
    if (!out->data) return refuse(why, "out of memory copying atlas '%s'", atlas);
    memcpy(out->data, buffer->data.data() + view->byteOffset, view->byteLength);
    out->size = view->byteLength;
    return true;
}

// A mode of -1 is what tinygltf leaves in a primitive built in code without one; glTF's default
// mode is triangles.
bool is_triangle_list(const tinygltf::Primitive& p) { return p.mode == TINYGLTF_MODE_TRIANGLES || p.mode == -1; }

int attribute(const tinygltf::Primitive& p, const char* name)
{
    auto it = p.attributes.find(name);
    return it == p.attributes.end() ? -1 : it->second;
}

// A vector of nearly zero length is left as it is, which avoids dividing by zero: the zero normal
// of an ignored accessor stays zero. The length is computed in double so that squaring large
// floats does not overflow.
void normalise(float v[3])
{
    const double len = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    if (len > 1e-9)
        for (int k = 0; k < 3; ++k) v[k] = (float)(v[k] / len);
}

// The "no material" mark is tested before the range, because it would otherwise be taken for a bad
// index. A result of -1 means that the index names no material, which the alpha check in
// NimbraGltfMesh_BuildData relies on.
int32_t alpha_of(const NimbraGltfMesh* mesh, uint32_t material)
{
    if (material == NIMBRA_GLTF_NO_MATERIAL) return NIMBRA_ALPHA_OPAQUE;
    if (material >= mesh->material_count) return -1;
    return mesh->materials[material].alpha_mode;
}

// Releases just what hangs on the mesh. The build's full-width `indices` list is a separate
// allocation and has to be freed before this is returned.
bool fail(NimbraGltfMesh* out)
{
    NimbraGltfMesh_Free(out);
    return false;
}

// The vertex attributes a primitive reads: its POSITION, NORMAL, TANGENT and TEXCOORD_0
// accessors (-1 for one it does not name). The primitives of one component that read
// the same attributes read the same vertices, which the render mesh holds once: a
// converted OPT model gives every face list of a mesh the mesh's whole vertex list.
struct VertexSource {
    int accessors[4];
    // Orders by the four accessor numbers in turn, which std::map needs for its keys. Two
    // primitives share a key only when all four agree: the same POSITION with another TEXCOORD_0
    // makes a second run.
    bool operator<(const VertexSource& o) const
    {
        return std::lexicographical_compare(accessors, accessors + 4, o.accessors, o.accessors + 4);
    }
};

VertexSource source_of(const tinygltf::Primitive& p)
{
    return VertexSource{{attribute(p, "POSITION"), attribute(p, "NORMAL"), attribute(p, "TANGENT"),
                         attribute(p, "TEXCOORD_0")}};
}

// The vertices of a component's primitives that read the same attributes.
struct VertexRun {
    uint32_t component;
    int node;                          // the component's node
    // Points into the document's mesh, so the document must outlive the run and its primitive
    // lists must not change meanwhile.
    const tinygltf::Primitive* first;  // the first primitive reading them
    uint32_t first_primitive;          // its number in build order
    uint32_t count;                    // the vertices (POSITION's count)
    uint32_t primitives;               // the primitives reading them
    // Known only once the copies of the runs before it are counted. The run takes base to base +
    // count - 1, and its own copies follow directly behind.
    uint32_t base;                     // the first of them in the merged array
};

// Reads a run's vertices into the merged array from its base; every vertex gets the
// primitive `owner` gives it.
bool read_run(const NimbraGltf* gltf, const VertexRun& run, const float world[16], const uint32_t* owner,
              NimbraGltfMesh* out, Reason why)
{
    const tinygltf::Model& m = *NimbraGltf_ModelConst(gltf);
    const tinygltf::Primitive& p = *run.first;
    const int pa = attribute(p, "POSITION");
    const size_t count = run.count;
    // Separates an attribute that is absent (-2) from one whose count differs from POSITION's
    // (-1). Both are skipped when reading, but only the absent one gets a default below; the
    // mismatched one stays zero.
    auto matching = [&](const char* key) {
        const int a = attribute(p, key);
        if (!in_range(a, m.accessors.size())) return -2;  // absent
        return m.accessors[(size_t)a].count == count ? a : -1;  // -1: ignored, zeros
    };
    const int na = matching("NORMAL"), ta = matching("TANGENT"), ua = matching("TEXCOORD_0");
    for (size_t i = 0; i < count; ++i) {
        NimbraGltfVertex& v = out->vertices[run.base + i];
        float pos[3] = {0, 0, 0}, nrm[3] = {0, 0, 0}, tan[4] = {0, 0, 0, 0}, uv[2] = {0, 0};
        const bool read = NimbraGltf_ReadFloat(gltf, pa, i, pos, 3) &&
                          (na < 0 || NimbraGltf_ReadFloat(gltf, na, i, nrm, 3)) &&
                          (ta < 0 || NimbraGltf_ReadFloat(gltf, ta, i, tan, 4)) &&
                          (ua < 0 || NimbraGltf_ReadFloat(gltf, ua, i, uv, 2));
        if (!read) return refuse(why, "primitive %u vertex %zu cannot be read", run.first_primitive, i);
        // The defaults are set in the glTF frame, before the transform, so a missing normal turns
        // with its node like a given one.
        if (na == -2) nrm[2] = 1.0f;
        if (ta == -2) tan[3] = 1.0f;
        float t[3];
        NimbraGltfMesh_Transform(world, pos, 1.0f, t);
        NimbraGltfMesh_ToModelFrame(t, v.position);
        // A w of 0 drops the translation, which would otherwise bend the direction. Normals go
        // through the same matrix as positions, which keeps them perpendicular to the surface only
        // under a uniform scale; normalise then takes that scale out.
        NimbraGltfMesh_Transform(world, nrm, 0.0f, t);
        normalise(t);
        NimbraGltfMesh_ToModelFrame(t, v.normal);
        NimbraGltfMesh_Transform(world, tan, 0.0f, t);
        normalise(t);
        NimbraGltfMesh_ToModelFrame(t, v.tangent);
        // The change to the model frame, (x, y, z) to (-x, -z, y), is a mirror (its determinant is
        // -1), so a bitangent computed from normal and tangent would point the other way. Negating
        // the sign keeps it right: 1 becomes -1.
        v.tangent[3] = -tan[3];
        v.uv[0] = uv[0];
        v.uv[1] = uv[1];
        v.component = (float)run.component;
        // `owner` is indexed by the vertex's number within the run and needs `count` entries. The
        // caller has replaced kNoOwner by then, because this value later picks a row of
        // primitive_materials.
        v.primitive = owner[i];
    }
    return true;
}

// Reads a primitive's indices, each within its run's `count` vertices, into `out`.
bool read_indices(const NimbraGltf* gltf, const tinygltf::Primitive& p, uint32_t primitive, size_t count,
                  uint32_t* out, const char* name, Reason why)
{
    const tinygltf::Model& m = *NimbraGltf_ModelConst(gltf);
    // A primitive without indices uses its vertices in order. `out` needs room for `count` entries
    // here and for the accessor's count otherwise, the same choice count_components makes when it
    // sums the indices.
    if (p.indices < 0) {
        for (size_t i = 0; i < count; ++i) out[i] = (uint32_t)i;
        return true;
    }
    const size_t n = m.accessors[(size_t)p.indices].count;
    for (size_t i = 0; i < n; ++i) {
        uint32_t index = 0;
        if (!NimbraGltf_ReadIndex(gltf, p.indices, i, &index))
            return refuse(why, "primitive %u index %zu cannot be read", primitive, i);
        // Tested while the numbers are still relative to the run: once the base is added, an index
        // past the end could land in another run's vertices and go unnoticed.
        if (index >= count)
            return refuse_logged(why, name, "primitive %u index %u is outside its %zu vertices", primitive, index,
                                 count);
        out[i] = index;
    }
    return true;
}

// A primitive's place in the full-width index list and its run.
struct PrimitiveRange {
    // Where the primitive's indices begin in the merged list, which holds the primitives back to
    // back in build order.
    uint32_t first;
    uint32_t count;
    uint32_t run;
};

constexpr uint32_t kNoOwner = 0xFFFFFFFFu;

// The renderer takes a triangle's primitive (its material) from the triangle's first
// vertex, so in a run that several primitives read, each triangle must start at a
// vertex whose primitive field is the triangle's. A vertex only one primitive uses is
// that primitive's; one that several use goes to the first triangle that needs it; a
// triangle that finds none of its vertices its own takes a copy of one made for its
// primitive (which the primitive's later triangles take too). A triangle is rotated to
// start there, which keeps its winding. `indices` hold the run's own numbers (a copy is
// numbered from the run's count on); `owner` receives each vertex's primitive (kNoOwner
// for one no triangle starts at), `copies` the vertex and the primitive of each copy.
void assign_first_vertices(uint32_t count, const std::vector<uint32_t>& primitives,
                           const std::vector<PrimitiveRange>& ranges, uint32_t* indices, std::vector<uint32_t>& owner,
                           std::vector<std::pair<uint32_t, uint32_t>>& copies)
{
    // A second mark beside kNoOwner, for a vertex that two or more primitives use. Primitive
    // numbers have to stay below both marks.
    constexpr uint32_t kShared = 0xFFFFFFFEu;
    std::vector<uint32_t> user(count, kNoOwner);
    for (uint32_t p : primitives) {
        const PrimitiveRange& r = ranges[p];
        for (uint32_t i = 0; i < r.count / 3 * 3; ++i) {
            // This pass looks at the triangles of the whole run before any is changed, so
            // `indices` still hold numbers below `count`, the size of `user`. Once a vertex is
            // marked shared it stays so, since the mark equals neither kNoOwner nor a primitive.
            uint32_t& u = user[indices[r.first + i]];
            u = u == kNoOwner || u == p ? p : kShared;
        }
    }
    // Vertices with a single user are settled before any triangle chooses. Take primitive 0 with
    // triangle (0, 1, 2) and primitive 1 with (0, 2, 3): vertex 1 belongs to 0 and vertex 3 to 1,
    // so the triangles become (1, 2, 0) and (3, 0, 2) and no copy is made.
    owner.assign(count, kNoOwner);
    for (uint32_t v = 0; v < count; ++v)
        if (user[v] != kShared) owner[v] = user[v];
    std::unordered_map<uint64_t, uint32_t> copy_of;  // vertex << 32 | primitive -> copy number
    for (uint32_t p : primitives) {
        const PrimitiveRange& r = ranges[p];
        for (uint32_t t = 0; t + 3 <= r.count; t += 3) {
            uint32_t* tri = indices + r.first + t;
            int first = -1;
            // The searches go from cheapest to dearest: a vertex already owned, a shared one still
            // free, an existing copy, a new copy. Each triangle is visited once, so `tri` still
            // holds the run's own numbers here; a copy's number would lie past the end of `owner`.
            for (int k = 0; k < 3 && first < 0; ++k)
                if (owner[tri[k]] == p) first = k;
            for (int k = 0; k < 3 && first < 0; ++k) {
                if (owner[tri[k]] == kNoOwner && user[tri[k]] == kShared) {
                    owner[tri[k]] = p;
                    first = k;
                }
            }
            for (int k = 0; k < 3 && first < 0; ++k) {
                auto it = copy_of.find((uint64_t)tri[k] << 32 | p);
                if (it != copy_of.end()) {
                    tri[k] = count + it->second;
                    first = k;
                }
            }
            if (first < 0) {
                // Reached when the corners all belong to other primitives. If primitives 0 to 3
                // each draw (0, 1, 2) of a run of 3 vertices, the first three claim vertices 0, 1
                // and 2; primitive 3 gets a copy of vertex 0, numbered 3 + 0, and its triangle
                // becomes (3, 1, 2).
                copy_of.emplace((uint64_t)tri[0] << 32 | p, (uint32_t)copies.size());
                copies.emplace_back(tri[0], p);
                tri[0] = count + (uint32_t)copies.size() - 1;
                first = 0;
            }
            if (first > 0) std::rotate(tri, tri + first, tri + 3);
        }
    }
}

// What the build sizes its arrays by, counted over the components: the vertex runs
// (their vertices counted once, however many primitives read them), the indices and the
// primitives, each primitive with its run.
struct MeshTotals {
    // Sums are kept in 64 bits so that accessor counts from the document cannot wrap around before
    // they are compared with the caps.
    uint64_t vertices;
    uint64_t indices;
    uint64_t primitives;
    std::vector<VertexRun> runs;
    std::vector<uint32_t> run_of;  // per primitive in build order
};

// A value that is no array has an ArrayLen of 0 in tinygltf, so a malformed list counts as no
// variants.
uint32_t variant_count_of(const tinygltf::Model& m)
{
    const tinygltf::Value* v = extension(m.extensions, "KHR_materials_variants");
    const tinygltf::Value* list = v ? member(*v, "variants") : nullptr;
    return list ? (uint32_t)list->ArrayLen() : 0;
}

bool variants_within_cap(const tinygltf::Model& m, const char* name, Reason why)
{
    const uint32_t variants = variant_count_of(m);
    if (variants <= NIMBRA_GLTF_MESH_MAX_VARIANTS) return true;
    return refuse_logged(why, name, "has %u material variants (over cap %u)", variants,
                         (unsigned)NIMBRA_GLTF_MESH_MAX_VARIANTS);
}

// The node layout (one model root, at most NIMBRA_GLTF_MESH_MAX_COMPONENTS components
// with meshes of triangle lists that have positions) and the counts over it, within
// their caps. A layout fault fails without a line; a count over its cap logs one.
bool count_components(const NimbraGltf* data, const char* name, MeshTotals* totals, Reason why)
{
    const tinygltf::Model& m = *NimbraGltf_ModelConst(data);
    *totals = MeshTotals{};
    // Later code indexes the scene, nodes, meshes and accessors without testing again, so
    // NimbraGltfMesh_BuildData has to call this before it reads any of them.
    if (!in_range(m.defaultScene, m.scenes.size()) || m.scenes[(size_t)m.defaultScene].nodes.size() != 1)
        return refuse(why, "the default scene does not hold one root node");
    const int root = m.scenes[(size_t)m.defaultScene].nodes[0];
    if (!in_range(root, m.nodes.size()) || node_role(data, root) != FLIGHT_ROLE_MODEL)
        return refuse(why, "the root node is no model root");
    const std::vector<int>& children = m.nodes[(size_t)root].children;
    if (children.size() > NIMBRA_GLTF_MESH_MAX_COMPONENTS)
        return refuse(why, "the model root has %zu components, at most %u", children.size(),
                      (unsigned)NIMBRA_GLTF_MESH_MAX_COMPONENTS);
    uint64_t largest = 0;  // the distinct vertices of the component with the most
    size_t largest_at = 0;
    for (size_t c = 0; c < children.size(); ++c) {
        const int child = children[c];
        if (!in_range(child, m.nodes.size())) return refuse(why, "the model root names no node %d", child);
        const tinygltf::Node& n = m.nodes[(size_t)child];
        if (!in_range(n.mesh, m.meshes.size()) || node_role(data, child) != FLIGHT_ROLE_COMPONENT)
            return refuse(why, "node %d is no component with a mesh", child);
        // Runs are kept per component, not per document: two components that use one mesh get
        // separate runs, because each places the vertices with its own node's matrix and component
        // number.
        std::map<VertexSource, uint32_t> runs;  // this component's, by their attributes
        uint64_t distinct = 0;
        for (const tinygltf::Primitive& p : m.meshes[(size_t)n.mesh].primitives) {
            const int pa = attribute(p, "POSITION");
            if (!is_triangle_list(p) || !in_range(pa, m.accessors.size()) ||
                (p.indices >= 0 && !in_range(p.indices, m.accessors.size())))
                return refuse(why, "mesh %d has a primitive that is no triangle list with positions", n.mesh);
            const uint64_t count = m.accessors[(size_t)pa].count;
            // emplace leaves an existing entry alone, so the first primitive with these attributes
            // opens the run and later ones find its number. Three primitives on one 500-vertex
            // POSITION accessor with equal other attributes add 500 vertices, not 1500.
            auto found = runs.emplace(source_of(p), (uint32_t)totals->runs.size());
            if (found.second) {
                // A run past the cap is refused below, before anything reads it.
                totals->runs.push_back(VertexRun{(uint32_t)c, child, &p, (uint32_t)totals->primitives,
                                                 (uint32_t)std::min<uint64_t>(count, 0xFFFFFFFFu), 0, 0});
                distinct += count;
            }
            ++totals->runs[found.first->second].primitives;
            totals->run_of.push_back(found.first->second);
            totals->indices += p.indices >= 0 ? m.accessors[(size_t)p.indices].count : count;
            ++totals->primitives;
        }
        totals->vertices += distinct;
        if (distinct > largest) largest = distinct, largest_at = c;
    }
    // Checked before the total so that a single oversized component is named with its mesh. The
    // total below can fail though each component fits alone.
    if (largest > NIMBRA_GLTF_MESH_MAX_VERTICES)
        return refuse_logged(why, name, "component %zu (mesh %d) has %llu distinct vertices, more than the %u a flight "
                             "model holds", largest_at, m.nodes[(size_t)children[largest_at]].mesh,
                             (unsigned long long)largest, (unsigned)NIMBRA_GLTF_MESH_MAX_VERTICES);
    // A total over the cap implies at least one child, so `children.size() - 1` in the message
    // does not go below zero.
    if (totals->vertices > NIMBRA_GLTF_MESH_MAX_VERTICES)
        return refuse_logged(why, name, "components 0 to %zu have %llu distinct vertices, more than the %u a flight "
                             "model holds", children.size() - 1, (unsigned long long)totals->vertices,
                             (unsigned)NIMBRA_GLTF_MESH_MAX_VERTICES);
    if (totals->indices > NIMBRA_GLTF_MESH_MAX_INDICES)
        return refuse_logged(why, name, "index count %llu over cap %u", (unsigned long long)totals->indices,
                             (unsigned)NIMBRA_GLTF_MESH_MAX_INDICES);
    return true;
}

} // namespace

// The matrix is column-major, with the translation in m[12] to m[14]: a w of 1 places a point, a w
// of 0 turns and scales a direction. The input is read before the output is written, so both may
// be the same array.
void NimbraGltfMesh_Transform(const float m[16], const float v[3], float w, float out[3])
{
    const float x = v[0], y = v[1], z = v[2];
    for (int r = 0; r < 3; ++r) out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r] * w;
}

// For example (1, 2, 3) becomes (-1, -3, 2). The input is read first here too, so a vector can be
// converted in place.
void NimbraGltfMesh_ToModelFrame(const float v[3], float out[3])
{
    const float x = v[0], y = v[1], z = v[2];
    out[0] = -x;
    out[1] = -z;
    out[2] = y;
}

// Builds nothing and copies no data. Passing does not promise a build: atlases, materials, index
// values and the extra vertices made where primitives meet are checked only by
// NimbraGltfMesh_BuildData.
bool NimbraGltfMesh_CheckCaps(const NimbraGltf* data, const char* name, char* error, size_t error_size)
{
    const Reason why{error, error_size};
    if (error && error_size) error[0] = 0;
    if (!data) return refuse(why, "there is no document");
    if (!name) name = "<memory glTF>";
    MeshTotals totals;
    return variants_within_cap(*NimbraGltf_ModelConst(data), name, why) && count_components(data, name, &totals, why);
}

// Accepts null and may be called again on the same mesh, since the reset leaves null pointers,
// which free ignores.
void NimbraGltfMesh_Free(NimbraGltfMesh* mesh)
{
    if (!mesh) return;
    free(mesh->vertices);
    free(mesh->indices);
    free(mesh->materials);
    free(mesh->primitive_materials);
    for (NimbraGltfAtlas& a : mesh->atlases) free(a.data);
    *mesh = NimbraGltfMesh{};
}

bool NimbraGltfMesh_BuildData(const NimbraGltf* data, const char* name, NimbraGltfMesh* out, char* error,
                              size_t error_size)
{
    const Reason why{error, error_size};
    if (error && error_size) error[0] = 0;
    if (!out) return refuse(why, "there is no mesh to build");
    // Whatever the mesh held before is released first, so `out` has to be zeroed or hold an
    // earlier build; uninitialised memory would hand stray pointers to free.
    NimbraGltfMesh_Free(out);
    if (!data) return refuse(why, "there is no document");
    if (!name) name = "<memory glTF>";
    const tinygltf::Model& m = *NimbraGltf_ModelConst(data);

    // The copies hold no more than the document, checked before any is made: atlases
    // sharing their bytes would take several times its size.
    uint64_t atlas_bytes = 0, buffer_bytes = 0;
    for (const char* atlas : kNimbraAtlasNames) atlas_bytes += atlas_view_bytes(m, atlas);
    for (const tinygltf::Buffer& b : m.buffers) buffer_bytes += b.data.size();
    // If the four atlases all stood on one 10 MB view of a 10 MB buffer, the copies would take 40
    // MB, and the document is refused here.
    if (atlas_bytes > buffer_bytes) {
        refuse_logged(why, name, "atlases take %llu bytes, more than the %llu bytes of its buffers",
                      (unsigned long long)atlas_bytes, (unsigned long long)buffer_bytes);
        return fail(out);
    }
    for (uint32_t c = 0; c < NIMBRA_GLTF_MESH_ATLASES; ++c)
        if (!copy_atlas(m, kNimbraAtlasNames[c], &out->atlases[c], why)) return fail(out);

    if (!variants_within_cap(m, name, why)) return fail(out);
    out->variant_count = variant_count_of(m);
    // A document without variants still gets one column, holding each primitive's own material, so
    // the later loops need no special case.
    out->variant_stride = out->variant_count ? out->variant_count : 1;

    if (m.materials.size() > NIMBRA_GLTF_MESH_MAX_MATERIALS) {
        refuse_logged(why, name, "has %zu materials (over cap %u)", m.materials.size(),
                      (unsigned)NIMBRA_GLTF_MESH_MAX_MATERIALS);
        return fail(out);
    }
    if (!m.materials.empty()) {
        out->materials = (NimbraGltfMaterial*)calloc(m.materials.size(), sizeof(NimbraGltfMaterial));
        if (!out->materials) return refuse(why, "out of memory for the materials"), fail(out);
    }
    out->material_count = (uint32_t)m.materials.size();
    for (uint32_t i = 0; i < out->material_count; ++i)
        if (!fill_material(data, (int32_t)i, name, &out->materials[i], why)) return fail(out);

    // Node layout: one model root, components below it.
    MeshTotals totals;
    if (!count_components(data, name, &totals, why)) return fail(out);
    const int root = m.scenes[(size_t)m.defaultScene].nodes[0];
    const std::vector<int>& children = m.nodes[(size_t)root].children;
    const uint64_t index_total = totals.indices, primitive_total = totals.primitives;
    // Row positions and their products with the stride have to fit 32 bits; this also makes the
    // narrowing of the primitive count below exact.
    if (primitive_total * out->variant_stride > 0xFFFFFFFFu)
        return refuse(why, "%llu primitives of %u variants each are too many", (unsigned long long)primitive_total,
                      out->variant_stride),
               fail(out);

    uint32_t* indices = nullptr;  // the full-width list before the partition
    if (index_total) indices = (uint32_t*)calloc((size_t)index_total, sizeof(uint32_t));
    if (index_total && !indices) return refuse(why, "out of memory for the indices"), fail(out);
    if (primitive_total) {
        out->primitive_materials = (uint32_t*)malloc((size_t)(primitive_total * out->variant_stride) * sizeof(uint32_t));
        if (!out->primitive_materials) {
            free(indices);
            return refuse(why, "out of memory for the primitives' materials"), fail(out);
        }
        for (size_t i = 0; i < primitive_total * out->variant_stride; ++i)
            out->primitive_materials[i] = NIMBRA_GLTF_NO_MATERIAL;
    }
    out->index_count = (uint32_t)index_total;
    out->primitive_count = (uint32_t)primitive_total;

    // Each primitive's indices, numbered within its run, and its materials.
    std::vector<PrimitiveRange> ranges;
    try {
        // Space for the whole list is reserved here, where running out can be caught and `indices`
        // freed; the push_back calls below then need no further memory.
        ranges.reserve((size_t)primitive_total);
    } catch (const std::bad_alloc&) {
        free(indices);
        return refuse(why, "out of memory for the primitives"), fail(out);
    }
    uint32_t base_index = 0, primitive = 0;
    for (size_t c = 0; c < children.size(); ++c) {
        const tinygltf::Node& n = m.nodes[(size_t)children[c]];
        for (const tinygltf::Primitive& p : m.meshes[(size_t)n.mesh].primitives) {
            // `primitive` and `base_index` advance through components and primitives in the same
            // order as count_components did, which is what makes run_of fit. Changing one loop's
            // order means changing the other's.
            const VertexRun& run = totals.runs[totals.run_of[primitive]];
            const size_t index_count = p.indices >= 0 ? m.accessors[(size_t)p.indices].count : run.count;
            if (!read_indices(data, p, primitive, run.count, indices + base_index, name, why)) {
                free(indices);
                return fail(out);
            }
            ranges.push_back(PrimitiveRange{base_index, (uint32_t)index_count, totals.run_of[primitive]});
            uint32_t* row = out->primitive_materials + (size_t)primitive * out->variant_stride;
            const uint32_t own = p.material >= 0 ? (uint32_t)p.material : NIMBRA_GLTF_NO_MATERIAL;
            // The primitive's own material fills the row first, and mappings then replace single
            // columns. With 3 variants, own material 4 and a mapping of material 7 to variants [0,
            // 2], the row ends as 7, 4, 7. An index past the material table is kept for now and
            // refused by the alpha check.
            for (uint32_t k = 0; k < out->variant_stride; ++k) row[k] = own;
            const tinygltf::Value* ext = extension(p.extensions, "KHR_materials_variants");
            const tinygltf::Value* mappings = ext ? member(*ext, "mappings") : nullptr;
            for (size_t i = 0; mappings && i < mappings->ArrayLen(); ++i) {
                const tinygltf::Value& mapping = mappings->Get((int)i);
                const tinygltf::Value* material = member(mapping, "material");
                // The range is tested before the cast, because converting a double that does not
                // fit an unsigned integer is undefined. A mapping without a usable number gives
                // its variants no material.
                const uint32_t mapped = material && material->IsNumber() && material->GetNumberAsDouble() >= 0 &&
                                                material->GetNumberAsDouble() < 4294967295.0
                                            ? (uint32_t)material->GetNumberAsDouble()
                                            : NIMBRA_GLTF_NO_MATERIAL;
                const tinygltf::Value* variants = member(mapping, "variants");
                for (size_t k = 0; variants && k < variants->ArrayLen(); ++k) {
                    const double variant = number_at(variants, (int)k, -1.0);
                    // The fallback of -1 makes a malformed entry fail this test, so it is skipped,
                    // as is a variant past the stride.
                    if (variant >= 0 && variant < out->variant_stride) row[(uint32_t)variant] = mapped;
                }
            }
            base_index += (uint32_t)index_count;
            ++primitive;
        }
    }

    // Each run's vertices once, with the copies its primitives need where they meet,
    // each vertex with the primitive of the triangles that start at it.
    std::vector<std::vector<uint32_t>> owners(totals.runs.size());
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> copies(totals.runs.size());
    uint64_t vertex_total = 0, copy_total = 0;
    try {
        std::vector<std::vector<uint32_t>> primitives_of(totals.runs.size());
        for (uint32_t p = 0; p < out->primitive_count; ++p) primitives_of[ranges[p].run].push_back(p);
        for (size_t r = 0; r < totals.runs.size(); ++r) {
            VertexRun& run = totals.runs[r];
            if (run.primitives > 1) {
                assign_first_vertices(run.count, primitives_of[r], ranges, indices, owners[r], copies[r]);
            } else {
                // With a single user the vertices all carry its number already, so its triangles
                // need neither rotation nor copies.
                owners[r].assign(run.count, run.first_primitive);
            }
            for (uint32_t& o : owners[r])
                if (o == kNoOwner) o = run.first_primitive;
            // The distinct vertices were capped earlier but the copies were not, so the sum may
            // pass 32 bits. The clamp is harmless: such a total is refused below before a base is
            // used.
            run.base = (uint32_t)std::min<uint64_t>(vertex_total, 0xFFFFFFFFu);
            vertex_total += run.count + copies[r].size();
            copy_total += copies[r].size();
        }
    } catch (const std::bad_alloc&) {
        free(indices);
        return refuse(why, "out of memory for the vertex runs"), fail(out);
    }
    // A second test of the same cap, now with the copies, which count_components could not know.
    // It also guards the 16-bit indices written at the end, which hold vertex numbers only up to
    // 65535.
    if (vertex_total > NIMBRA_GLTF_MESH_MAX_VERTICES) {
        refuse_logged(why, name,
                      "components 0 to %zu need %llu render vertices (%llu distinct and %llu more where their "
                      "primitives meet), more than the %u a flight model holds",
                      children.size() - 1, (unsigned long long)vertex_total,
                      (unsigned long long)(vertex_total - copy_total), (unsigned long long)copy_total,
                      (unsigned)NIMBRA_GLTF_MESH_MAX_VERTICES);
        free(indices);
        return fail(out);
    }
    if (vertex_total) out->vertices = (NimbraGltfVertex*)calloc((size_t)vertex_total, sizeof(NimbraGltfVertex));
    if (vertex_total && !out->vertices) {
        free(indices);
        return refuse(why, "out of memory for the vertices"), fail(out);
    }
    out->vertex_count = (uint32_t)vertex_total;
    for (size_t r = 0; r < totals.runs.size(); ++r) {
        const VertexRun& run = totals.runs[r];
        float world[16];
        if (!NimbraGltf_NodeWorldMatrix(data, run.node, world)) {
            free(indices);
            return refuse(why, "node %d has no world matrix", run.node), fail(out);
        }
        if (!read_run(data, run, world, owners[r].data(), out, why)) {
            free(indices);
            return fail(out);
        }
        // Made after read_run, so a copy takes the finished vertex and differs in its primitive
        // alone. Copy k lands at base + count + k, the place its number in the triangles already
        // stands for.
        for (size_t k = 0; k < copies[r].size(); ++k) {
            NimbraGltfVertex& copy = out->vertices[run.base + run.count + k];
            copy = out->vertices[run.base + copies[r][k].first];
            copy.primitive = copies[r][k].second;
        }
    }
    for (const PrimitiveRange& range : ranges)
        for (uint32_t i = 0; i < range.count; ++i) indices[range.first + i] += totals.runs[range.run].base;

    // A variant may change a primitive's material but not its alpha class.
    for (uint32_t p = 0; p < out->primitive_count; ++p) {
        const uint32_t* row = out->primitive_materials + (size_t)p * out->variant_stride;
        // Column 0 is the reference because the partition below is made once, from that column,
        // and serves all the variants. A primitive that turned from opaque to blend under another
        // variant would be drawn with the wrong group.
        const int32_t mode = alpha_of(out, row[0]);
        if (mode < 0) {
            refuse_logged(why, name, "primitive %u references invalid material %u", p, row[0]);
            free(indices);
            return fail(out);
        }
        for (uint32_t k = 1; k < out->variant_stride; ++k) {
            const int32_t other = alpha_of(out, row[k]);
            // An invalid material in a later column gives -1, which differs from the valid mode in
            // column 0, so this test refuses it too.
            if (other != mode) {
                refuse_logged(why, name,
                              "primitive %u variant %u changes alpha class (material %u mode %d -> material %u mode %d)",
                              p, k, row[0], mode, row[k], other);
                free(indices);
                return fail(out);
            }
        }
    }

    // Partition: opaque, mask, blend, each run in list order.
    if (out->index_count) {
        out->indices = (uint16_t*)malloc((size_t)out->index_count * sizeof(uint16_t));
        if (!out->indices) {
            free(indices);
            return refuse(why, "out of memory for the indices"), fail(out);
        }
        const uint32_t triangles = out->index_count / 3;
        uint32_t kept = 0;
        uint32_t first[3] = {0, 0, 0}, counts[3] = {0, 0, 0};
        // Relies on the alpha modes being numbered 0 opaque, 1 mask, 2 blend. Triangles of class
        // opaque, blend, opaque give 6 opaque indices, mask_first 6 with count 0, and blend_first
        // 6 with count 3.
        for (int32_t mode = 0; mode < 3; ++mode) {
            first[mode] = kept;
            for (uint32_t t = 0; t < triangles; ++t) {
                // The first vertex decides the class of its triangle, as it does for the renderer;
                // this is why assign_first_vertices has to run before the partition.
                const NimbraGltfVertex& v = out->vertices[indices[t * 3]];
                if (alpha_of(out, out->primitive_materials[(size_t)v.primitive * out->variant_stride]) != mode) continue;
                for (int k = 0; k < 3; ++k) out->indices[kept++] = (uint16_t)indices[t * 3 + (uint32_t)k];
            }
            counts[mode] = kept - first[mode];
        }
        free(indices);
        // Only whole triangles are carried over, so a total that is no multiple of three falls
        // short here: of 10 indices 9 are kept, and the build is refused.
        if (kept < out->index_count) {
            refuse_logged(why, name, "index partition retained %u of %u indices", kept, out->index_count);
            return fail(out);
        }
        out->opaque_count = counts[0];
        out->mask_first = first[1];
        out->mask_count = counts[1];
        out->blend_first = first[2];
        out->blend_count = counts[2];
    } else {
        // Reached when the document has no indices at all; the pointer is null then, and the mesh
        // is accepted with empty groups.
        free(indices);
    }

    Nimbra_LogPlain("[flight_gltf] %s: %u verts, %u indices (%u opaque, %u mask, %u blend), %u prims, %u materials, %u "
                    "variants, atlases base=%zu nrm=%zu mr=%zu emis=%zu",
                    name, out->vertex_count, out->index_count, out->opaque_count, out->mask_count, out->blend_count,
                    out->primitive_count, out->material_count, out->variant_count, out->atlases[0].size,
                    out->atlases[1].size, out->atlases[2].size, out->atlases[3].size);
    return true;
}
