/*
 * Converts a parsed OPT model into a glTF document held in memory, and can write it out with its
 * PNG images and binary buffer. OptGltf_BuildMemory checks the overrides, runs build and validates
 * the result. build emits textures and materials, then a welded mesh and a node per OPT mesh with
 * geometry, then hardpoint and glow nodes, then the flight extension texts. Much is tied by index:
 * image, texture and material t share a number, and nodes are numbered in the order they are
 * pushed. Errors in build travel as exceptions and become false at the public functions.
 */
#include "assets/opt2gltf.h"

#include "assets/flight_extension.h"
#include "assets/gltf_mesh.h"
#include "assets/nimbra_gltf.h"
#include "assets/opt_model.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_mesh_normals.h"

#include <tiny_gltf.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

// The document and the RGBA8 pixels of its images. The three vectors run parallel to the glTF
// image list: one entry per OPT texture first, then one per emissive map. It owns the glTF object,
// which the destructor frees.
struct OptGltf {
    NimbraGltf* gltf = nullptr;
    std::vector<std::vector<uint8_t>> pixels;  // per image, empty without pixels
    std::vector<uint32_t> widths, heights;
    ~OptGltf() { NimbraGltf_Free(gltf); }
};

namespace {

constexpr float kScale = 0.0244140625f;  // 25 / 1024

// One cap of vertices for the conversion and the render mesh it is built into.
static_assert((uint32_t)OPT_GLTF_MAX_VERTICES == NIMBRA_GLTF_MESH_MAX_VERTICES);

// Thrown after set_error has been given the reason, so the catch in OptGltf_BuildMemory only has
// to free the document.
struct Failure {
    std::string message;
};

void set_error(char* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_error(char* error, const char* format, ...)
{
    if (!error) return;
    va_list args;
    va_start(args, format);
    vsnprintf(error, OPT_GLTF_ERROR_SIZE, format, args);
    va_end(args);
}

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Text past 511 characters is cut, which also bounds the names built from a long model name.
std::string format(const char* f, ...)
{
    char text[512];
    va_list args;
    va_start(args, f);
    vsnprintf(text, sizeof(text), f, args);
    va_end(args);
    return text;
}

// Compares ignoring the case of A to Z only. The loop stops at the first NUL, so the last test is
// true only when both end together: "Tex" against "tex01" compares NUL with '0' and fails.
bool same_text(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

// Repeats the top bits in the low ones so the full range is reached: red 31 gives 248 | 7 = 255
// and red 16 gives 128 | 4 = 132.
void rgb565(uint16_t c, uint8_t* out)
{
    const uint32_t r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
    out[0] = (uint8_t)(r5 << 3 | r5 >> 2);
    out[1] = (uint8_t)(g6 << 2 | g6 >> 4);
    out[2] = (uint8_t)(b5 << 3 | b5 >> 2);
}

// Maps (x, y, z) to (-x, z, -y) and scales: (1024, 2048, 512) becomes (-25, 12.5, -50). The map is
// a mirror (determinant -1), so it reverses the sense of a triangle's winding; build_mesh and
// glow_quaternion depend on that.
void point(const float* p, float* out)
{
    out[0] = -p[0] * kScale;
    out[1] = p[2] * kScale;
    out[2] = -p[1] * kScale;
}

// The same axis change without the scale, brought to unit length. A vector of near zero length is
// left as it is, which avoids a division by zero.
void direction(const float* d, float* out)
{
    out[0] = -d[0];
    out[1] = d[2];
    out[2] = -d[1];
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (length > 1e-9f)
        for (int k = 0; k < 3; ++k) out[k] /= length;
}

// Fixed-point axis where 32768 stands for 1, so 16384 becomes 0.5; the length is kept, not
// normalised.
void axis(const float* a, float* out)
{
    out[0] = -a[0] / 32768.0f;
    out[1] = a[2] / 32768.0f;
    out[2] = -a[1] / 32768.0f;
}

bool has_pixels(const OptTexture& t) { return t.pixels && t.width > 0 && t.height > 0; }

size_t area(const OptTexture& t) { return (size_t)t.width * (size_t)t.height; }

// The texture's emissive map (w x h RGBA8), empty when it has none.
std::vector<uint8_t> emissive_map(const OptModel* model, const OptTexture& t, int32_t base_level)
{
    std::vector<uint8_t> map;
    if (!has_pixels(t)) return map;
    bool lit[256];
    int32_t level = base_level;
    if (model->version >= 5) {
        if (t.name[0] == '_') return map;
        int32_t passing = 0;
        for (int32_t i = 0; i < 256; ++i) passing += (lit[i] = opt_palette_classic_lit(t.palette, i)) ? 1 : 0;
        // A palette where no index or every index passes counts as having no emissive part.
        if (passing == 0 || passing == 256) return map;
        level = 10;
    } else {
        for (int32_t i = 0; i < 256; ++i) lit[i] = opt_palette_index_emissive(model, t.palette, i, 1);
    }
    const size_t n = area(t);
    // Unlit pixels stay black with alpha 0; lit ones get their palette colour and alpha 255.
    map.assign(n * 4, 0);
    bool any = false;
    for (size_t p = 0; p < n; ++p) {
        const uint8_t index = t.pixels[p];
        if (!lit[index]) continue;
        rgb565(t.palette[level][index], &map[p * 4]);
        map[p * 4 + 3] = 255;
        any = true;
    }
    // Lit palette entries that no pixel uses make no map, so callers can test for empty.
    if (!any) map.clear();
    return map;
}

// A vertex's 8 floats as a key for exact equality: -0 and +0 are one key; a vertex
// holding a NaN never gets a key (it equals nothing).
struct VertexKey {
    uint32_t bits[8];
    bool operator==(const VertexKey& o) const { return memcmp(bits, o.bits, sizeof(bits)) == 0; }
};

// Only spreads the keys over the table. Equality is settled by operator==, so a collision costs
// time and never welds two different vertices.
struct VertexKeyHash {
    size_t operator()(const VertexKey& k) const
    {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
        return (size_t)h;
    }
};

// One OPT mesh as indexed triangles. group_first and group_count hold the index range of each face
// group and line up with the LOD's groups when geometry is true; a mesh without geometry is left
// out of the document along with its hardpoints and glows.
struct BuiltMesh {
    std::vector<float> vertices;  // 8 per vertex
    std::vector<uint16_t> indices;
    std::vector<uint32_t> group_first, group_count;
    std::unordered_map<VertexKey, uint32_t, VertexKeyHash> welded;
    uint32_t distinct = 0;  // its distinct vertices, counted on past the cap
    bool geometry = false;
};

// How far a mesh's distinct vertices are counted past the cap, for the refusal's count:
// the corners of a mesh past it are only welded (at most this many keys), not stored.
constexpr uint32_t kCountedVertices = 4u * (uint32_t)OPT_GLTF_MAX_VERTICES;

// Appends the corner's vertex unless an equal one exists (exact equality of all 8
// floats). Past OPT_GLTF_MAX_VERTICES distinct vertices nothing more is stored (the mesh
// is refused): the corners are only counted on.
void emit_corner(BuiltMesh& b, const float v[8])
{
    VertexKey key;
    bool keyed = true;
    for (int k = 0; k < 8; ++k) {
        // Only a NaN differs from itself.
        if (v[k] != v[k]) keyed = false;
        // -0 == 0 holds, so both zeros are replaced by +0 before their bits are taken; the stored
        // vertex keeps its own sign.
        const float x = v[k] == 0.0f ? 0.0f : v[k];
        memcpy(&key.bits[k], &x, 4);
    }
    const bool over = b.distinct >= (uint32_t)OPT_GLTF_MAX_VERTICES;
    if (keyed) {
        auto it = b.welded.find(key);
        if (it != b.welded.end()) {
            if (!over) b.indices.push_back((uint16_t)it->second);
            return;
        }
    }
    ++b.distinct;
    if (over) {
        if (keyed) b.welded.emplace(key, 0u);
        return;
    }
    // The new vertex's index, taken before the append. A vertex with a NaN finds no equal, so each
    // such corner adds its own.
    const size_t count = b.vertices.size() / 8;
    b.vertices.insert(b.vertices.end(), v, v + 8);
    // The cast to 16 bits relies on OPT_GLTF_MAX_VERTICES being at most 65536.
    b.indices.push_back((uint16_t)count);
    if (keyed) b.welded.emplace(key, (uint32_t)count);
}

// Fills the 8 floats as position 0-2, normal 3-5, texture coordinates 6-7, the layout build later
// splits apart. The caller must have checked the vertex index and converted the normal; a texture
// coordinate index out of range gives (0, 0).
void corner_vertex(const OptMesh& m, const OptFace& f, int corner, const float normal[3], float out[8])
{
    point(&m.vertices[3 * f.vertex[corner]], out);
    out[3] = normal[0];
    out[4] = normal[1];
    out[5] = normal[2];
    const int32_t uv = f.uv[corner];
    out[6] = uv >= 0 && uv < m.uv_count ? m.uvs[2 * uv] : 0.0f;
    out[7] = uv >= 0 && uv < m.uv_count ? m.uvs[2 * uv + 1] : 0.0f;
}

struct RepairCounts {
    uint32_t zero = 0, opposed = 0;
};

// Builds the first LOD only. With a smoothing angle of 0 or more, normals are computed for the
// whole mesh first, and one vertex index out of range drops the mesh. Otherwise the model's own
// normals are used, optionally repaired, and only the faces with a bad index are dropped. Throws
// Failure when the vertex cap is passed or the normals cannot be built.
BuiltMesh build_mesh(const OptMesh& m, int32_t mesh_index, const OptGltfOptions& o, RepairCounts& repairs, char* error)
{
    BuiltMesh b;
    if (m.lod_count < 1 || m.lods[0].group_count < 1) return b;
    const OptLod& lod = m.lods[0];
    const bool smooth = o.smoothing_angle >= 0;
    std::vector<float> corner_normals;
    if (smooth) {
        std::vector<uint32_t> tri;
        for (int32_t g = 0; g < lod.group_count; ++g) {
            const OptFaceGroup& group = lod.groups[g];
            for (int32_t fi = 0; fi < group.face_count; ++fi) {
                const OptFace& f = group.faces[fi];
                // A negative fourth index marks a triangle.
                const int corners = f.vertex[3] >= 0 ? 4 : 3;
                for (int c = 0; c < corners; ++c)
                    if (f.vertex[c] < 0 || f.vertex[c] >= m.vertex_count) return b;
                // Wound 0, 2, 1 against the emitted 0, 1, 2. These are unconverted positions, and
                // the mirror in point flips the winding, so the normals of this order, once
                // through direction, match the triangle that is emitted.
                tri.insert(tri.end(), {(uint32_t)f.vertex[0], (uint32_t)f.vertex[2], (uint32_t)f.vertex[1]});
                if (corners == 4) tri.insert(tri.end(), {(uint32_t)f.vertex[0], (uint32_t)f.vertex[3], (uint32_t)f.vertex[2]});
            }
        }
        if (tri.empty()) return b;
        corner_normals.assign(tri.size() * 3, 0.0f);
        NimbraMeshNormalsInput input{};
        input.positions = m.vertices;
        input.position_stride = 12;
        input.position_count = (uint32_t)m.vertex_count;
        input.indices = tri.data();
        input.triangle_count = (uint32_t)(tri.size() / 3);
        input.smoothing_angle = o.smoothing_angle;
        NimbraMeshNormalsError normals_error{};
        if (!Nimbra_MeshNormalsBuildCorners(&input, corner_normals.data(), &normals_error)) {
            // Code 3 leaves as std::bad_alloc, so it ends in the out-of-memory handling of
            // OptGltf_BuildMemory instead of a mesh message.
            if (normals_error.code == 3) throw std::bad_alloc();
            set_error(error, "mesh %d: %s", (int)mesh_index, normals_error.message);
            throw Failure{};
        }
    }
    // From emitted corner k to its slot in tri: the second and third are swapped there, so k = 1
    // reads slot 2 and k = 2 reads slot 1.
    static const int kNormalCorner[3] = {0, 2, 1};
    // Counts triangles in the order tri was filled. The smooth pass has already turned away a mesh
    // with a bad face, so with smoothing no face is skipped below and the two stay in step.
    size_t triangle = 0;
    std::vector<float> canonical;
    std::vector<uint8_t> fixed;
    for (int32_t g = 0; g < lod.group_count; ++g) {
        const OptFaceGroup& group = lod.groups[g];
        const uint32_t first = (uint32_t)b.indices.size();
        if (!smooth && o.repair_normals) {
            // Reset for each group: a vertex used by two groups may keep a different normal in
            // each.
            canonical.assign((size_t)m.vertex_count * 3, 0.0f);
            fixed.assign((size_t)m.vertex_count, 0);
        }
        for (int32_t fi = 0; fi < group.face_count; ++fi) {
            const OptFace& f = group.faces[fi];
            const int corners = f.vertex[3] >= 0 ? 4 : 3;
            bool in_range = true;
            for (int c = 0; c < corners; ++c) in_range = in_range && f.vertex[c] >= 0 && f.vertex[c] < m.vertex_count;
            if (!in_range) continue;  // only without smoothing: the smooth pass refused the mesh
            float normals[4][3];
            for (int c = 0; c < corners; ++c) {
                if (smooth) continue;
                const float* face_normal = f.face_normal;
                const int32_t ni = f.normal[c];
                const float* source = ni >= 0 && ni < m.normal_count ? &m.normals[3 * ni] : face_normal;
                float chosen[3] = {source[0], source[1], source[2]};
                if (o.repair_normals) {
                    const int32_t v = f.vertex[c];
                    // The first face of the group to use a vertex settles its normal; later faces
                    // take that one, whatever their own index says, so the vertex can weld.
                    if (!fixed[(size_t)v]) {
                        const float len2 = chosen[0] * chosen[0] + chosen[1] * chosen[1] + chosen[2] * chosen[2];
                        const float dot = chosen[0] * face_normal[0] + chosen[1] * face_normal[1] + chosen[2] * face_normal[2];
                        if (len2 < 1e-12f) {
                            memcpy(chosen, face_normal, sizeof(chosen));
                            ++repairs.zero;
                        } else if (dot < 0) {
                            // Points away from the face: (0, 0, -1) against a face normal of (0,
                            // 0, 1) has dot -1 and becomes (0, 0, 1).
                            for (float& x : chosen) x = -x;
                            ++repairs.opposed;
                        }
                        memcpy(&canonical[(size_t)v * 3], chosen, sizeof(chosen));
                        fixed[(size_t)v] = 1;
                    } else {
                        memcpy(chosen, &canonical[(size_t)v * 3], sizeof(chosen));
                    }
                }
                // Converted after the repair, since the face normal it is compared with is in OPT
                // axes.
                direction(chosen, normals[c]);
            }
            const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (int t = 0; t < (corners == 4 ? 2 : 1); ++t, ++triangle) {
                for (int k = 0; k < 3; ++k) {
                    const int corner = tris[t][k];
                    float n[3];
                    // Nine floats per triangle and three per slot: triangle 2 with k = 1 reads
                    // slot 2, at 2 * 9 + 2 * 3 = 24.
                    if (smooth) direction(&corner_normals[triangle * 9 + (size_t)kNormalCorner[k] * 3], n);
                    else memcpy(n, normals[corner], sizeof(n));
                    float v[8];
                    corner_vertex(m, f, corner, n, v);
                    emit_corner(b, v);
                    // Ends a hopeless count early, so a huge mesh cannot grow the key table
                    // without bound; up to this point the exact number is reported after the loop.
                    if (b.distinct > kCountedVertices) {
                        set_error(error, "mesh %d has over %u distinct vertices, more than the %d a flight model holds",
                                  (int)mesh_index, kCountedVertices, (int)OPT_GLTF_MAX_VERTICES);
                        throw Failure{};
                    }
                }
            }
        }
        // Pushed for groups without triangles too, since build looks the ranges up by group
        // number.
        b.group_first.push_back(first);
        b.group_count.push_back((uint32_t)b.indices.size() - first);
    }
    if (b.distinct > (uint32_t)OPT_GLTF_MAX_VERTICES) {
        set_error(error, "mesh %d has %u distinct vertices, more than the %d a flight model holds", (int)mesh_index,
                  b.distinct, (int)OPT_GLTF_MAX_VERTICES);
        throw Failure{};
    }
    b.geometry = !b.indices.empty();
    return b;
}

// Pads the blob to 4 and appends; the aligned start.
size_t bin_append(std::vector<unsigned char>& blob, const void* data, size_t size)
{
    while (blob.size() % 4) blob.push_back(0);
    // The padding keeps floats on 4-byte offsets after an index run: three indices take 6 bytes,
    // so a block after them starts at 8.
    const size_t at = blob.size();
    blob.insert(blob.end(), (const unsigned char*)data, (const unsigned char*)data + size);
    return at;
}

// Gives each block its own buffer view, hence the accessor offset of 0, and returns the accessor's
// index. Buffer 0 is named here before it exists; build adds it near its end, once the blob is
// complete.
int add_view_accessor(tinygltf::Model& g, size_t offset, size_t length, int target, int component, int type, size_t count)
{
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = offset;
    v.byteLength = length;
    v.target = target;
    g.bufferViews.push_back(v);
    tinygltf::Accessor a;
    a.bufferView = (int)g.bufferViews.size() - 1;
    a.byteOffset = 0;
    a.componentType = component;
    a.type = type;
    a.count = count;
    g.accessors.push_back(a);
    return (int)g.accessors.size() - 1;
}

// The glow's rotation: columns X = c, Y = b, Z = a of its converted axes.
void glow_quaternion(const float* axes, double q[4])
{
    // The input holds a, b and c in turn, three floats each. If they are right-handed, the mirror
    // makes them left-handed, and placing them as c, b, a swaps two columns and gives a proper
    // rotation again.
    float a[3], b[3], c[3];
    direction(&axes[0], a);
    direction(&axes[3], b);
    direction(&axes[6], c);
    const double m[3][3] = {{c[0], b[0], a[0]}, {c[1], b[1], a[1]}, {c[2], b[2], a[2]}};
    // Each branch divides by a component that is not near zero for a rotation matrix, which is why
    // there are four. The identity has t = 3, s = 4 and w = 1; axes that are all zero reach the
    // last branch and give (0, 0, 1, 0).
    const double t = m[0][0] + m[1][1] + m[2][2];
    double x, y, z, w;
    if (t > 0) {
        const double s = 2 * std::sqrt(t + 1);
        w = s / 4, x = (m[2][1] - m[1][2]) / s, y = (m[0][2] - m[2][0]) / s, z = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = 2 * std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
        x = s / 4, y = (m[0][1] + m[1][0]) / s, z = (m[0][2] + m[2][0]) / s, w = (m[2][1] - m[1][2]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = 2 * std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
        y = s / 4, x = (m[0][1] + m[1][0]) / s, z = (m[1][2] + m[2][1]) / s, w = (m[0][2] - m[2][0]) / s;
    } else {
        const double s = 2 * std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
        z = s / 4, x = (m[0][2] + m[2][0]) / s, y = (m[1][2] + m[2][1]) / s, w = (m[1][0] - m[0][1]) / s;
    }
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    // Axes that are not quite perpendicular give a length other than 1, and a glTF rotation must
    // be a unit quaternion.
    if (length > 1e-9) x /= length, y /= length, z /= length, w /= length;
    q[0] = x, q[1] = y, q[2] = z, q[3] = w;
}

bool check_overrides(const OptGltfOptions& o, char* error)
{
    if (o.alpha_override_count == 0) return true;
    if (!o.alpha_overrides) return set_error(error, "alpha override count has no records"), false;
    for (size_t i = 0; i < o.alpha_override_count; ++i) {
        const OptGltfAlphaOverride& r = o.alpha_overrides[i];
        // The isfinite test also stops a NaN, which the two range comparisons would let through.
        if (!r.name || !r.name[0] || r.mode > 2 || !std::isfinite(r.cutoff) || r.cutoff < 0 || r.cutoff > 1)
            return set_error(error, "invalid alpha override %zu", i), false;
        // Catches equal names only. Two different names, such as a texture's own name and its
        // Tex00 alias, can still mean one texture; build refuses that case.
        for (size_t j = 0; j < i; ++j)
            if (same_text(o.alpha_overrides[j].name, r.name))
                return set_error(error, "duplicate alpha override '%s'", r.name), false;
    }
    return true;
}

// Builds the whole document; throws Failure or std::bad_alloc.
void build(const OptModel* model, const char* name, const OptGltfOptions& o, OptGltf* doc, char* error)
{
    tinygltf::Model& g = *NimbraGltf_Model(doc->gltf);
    std::vector<unsigned char> blob;
    blob.reserve(4096);
    g.asset.version = "2.0";
    g.asset.generator = "opt2gltf";
    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    sampler.wrapS = sampler.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
    g.samplers.push_back(sampler);
    const int32_t base_level = opt_palette_base_shade(model);
    const int32_t T = model->texture_count;

    std::vector<uint8_t> override_used(o.alpha_override_count, 0);
    std::vector<int> emissive_textures;  // texture index per emissive image
    for (int32_t t = 0; t < T; ++t) {
        const OptTexture& tex = model->textures[t];
        const std::string alias = format("Tex%02d", t);
        tinygltf::Image image;
        std::vector<uint8_t> rgba;
        // A texture without pixels still gets an image, texture and material, so that index t
        // means the same in all three lists. Its image has no uri, so OptGltf_WriteFiles passes it
        // over.
        if (has_pixels(tex)) {
            const size_t n = area(tex);
            rgba.resize(n * 4);
            for (size_t p = 0; p < n; ++p) {
                rgb565(tex.palette[base_level][tex.pixels[p]], &rgba[p * 4]);
                rgba[p * 4 + 3] = tex.alpha ? tex.alpha[p] : 255;
            }
            image.name = alias;
            image.uri = format("textures/%s_Tex%02d.png", name, t);
            image.mimeType = "image/png";
        } else {
            image.name = alias + " (missing pixels)";
        }
        g.images.push_back(image);
        doc->pixels.push_back(std::move(rgba));
        doc->widths.push_back(has_pixels(tex) ? (uint32_t)tex.width : 0);
        doc->heights.push_back(has_pixels(tex) ? (uint32_t)tex.height : 0);
        tinygltf::Texture texture;
        texture.name = image.name;
        texture.source = t;
        texture.sampler = 0;
        g.textures.push_back(texture);

        tinygltf::Material material;
        material.name = format("Mat_Tex%02d", t);
        material.pbrMetallicRoughness.baseColorTexture.index = t;
        material.pbrMetallicRoughness.baseColorFactor = {1, 1, 1, 1};
        material.pbrMetallicRoughness.metallicFactor = 0;
        material.pbrMetallicRoughness.roughnessFactor = 1;
        const bool alpha_plane = tex.alpha && area(tex) > 0;
        int32_t cls = alpha_plane ? OptGltf_ClassifyAlpha(tex.alpha, area(tex)) : 0;
        float cutoff = 0.5f;
        int matched = -1;
        for (size_t r = 0; r < o.alpha_override_count; ++r) {
            const char* rn = o.alpha_overrides[r].name;
            if (!same_text(rn, tex.name) && !same_text(rn, alias.c_str())) continue;
            override_used[r] = 1;
            if (matched >= 0) {
                set_error(error, "multiple alpha overrides resolve to texture '%s'", tex.name);
                throw Failure{};
            }
            matched = (int)r;
        }
        if (matched >= 0) {
            const OptGltfAlphaOverride& r = o.alpha_overrides[matched];
            // Masking and blending need an alpha plane; forcing opaque (0) is possible without
            // one.
            if (r.mode != 0 && !alpha_plane) {
                set_error(error, "invalid alpha override for texture '%s'", tex.name);
                throw Failure{};
            }
            cls = (int32_t)r.mode;
            cutoff = r.cutoff;
        }
        // Class 0 leaves alphaMode at its default, which glTF defines as opaque.
        if (cls == 1) {
            material.alphaMode = "MASK";
            material.alphaCutoff = cutoff;
        } else if (cls == 2) {
            material.alphaMode = "BLEND";
        }
        g.materials.push_back(material);
        // Only noted here: the emissive images come after all T base images, so the numbering by t
        // is not disturbed.
        if (o.emissive && !emissive_map(model, tex, base_level).empty()) emissive_textures.push_back(t);
    }
    for (int t : emissive_textures) {
        std::vector<uint8_t> map = emissive_map(model, model->textures[t], base_level);
        tinygltf::Image image;
        image.name = format("Tex%02d_emissive", t);
        image.uri = format("textures/%s_Tex%02d_emissive.png", name, t);
        image.mimeType = "image/png";
        g.images.push_back(image);
        doc->pixels.push_back(std::move(map));
        doc->widths.push_back((uint32_t)model->textures[t].width);
        doc->heights.push_back((uint32_t)model->textures[t].height);
        tinygltf::Texture texture;
        texture.name = image.name;
        texture.source = (int)g.images.size() - 1;
        texture.sampler = 0;
        g.textures.push_back(texture);
        tinygltf::Material& material = g.materials[(size_t)t];
        // An image and a texture are pushed together each time, so the image index is also the
        // texture index: with T = 5 the first emissive pair is number 5.
        material.emissiveTexture.index = texture.source;
        // glTF's default factor is black, which would switch the map off.
        material.emissiveFactor = {1, 1, 1};
    }
    tinygltf::Material untextured;
    untextured.name = "Mat_Untextured";
    untextured.pbrMetallicRoughness.baseColorFactor = {0.6, 0.6, 0.6, 1.0};
    untextured.pbrMetallicRoughness.metallicFactor = 0;
    untextured.pbrMetallicRoughness.roughnessFactor = 1;
    // Lands at index T, right behind the textures' materials, where material_of expects it.
    g.materials.push_back(untextured);
    for (int t : emissive_textures) {
        if (!NimbraGltf_SetMaterialExtrasText(doc->gltf, t, "{\"nimbraEmissiveMode\":\"legacy_srgb_srcalpha\"}"))
            throw std::bad_alloc();
    }
    for (size_t r = 0; r < o.alpha_override_count; ++r) {
        if (!override_used[r])
            Nimbra_LogWarn("nimbra.opt", "%s: unused alpha override '%s'", name, o.alpha_overrides[r].name);
    }

    RepairCounts repairs;
    std::vector<BuiltMesh> built;
    for (int32_t i = 0; i < model->mesh_count; ++i) built.push_back(build_mesh(model->meshes[i], i, o, repairs, error));
    // The render mesh holds every mesh's vertices: their face lists share them, so what
    // counts is the distinct vertices of the meshes together.
    uint64_t together = 0;
    int32_t first_mesh = -1, last_mesh = -1;
    for (int32_t i = 0; i < model->mesh_count; ++i) {
        if (!built[(size_t)i].geometry) continue;
        together += built[(size_t)i].distinct;
        if (first_mesh < 0) first_mesh = i;
        last_mesh = i;
    }
    if (together > (uint32_t)OPT_GLTF_MAX_VERTICES) {
        set_error(error, "meshes %d to %d have %llu distinct vertices, more than the %d a flight model holds",
                  first_mesh, last_mesh, (unsigned long long)together, (int)OPT_GLTF_MAX_VERTICES);
        throw Failure{};
    }
    if (repairs.zero || repairs.opposed)
        fprintf(stderr, "opt2gltf: %s: repaired %u zero + %u face-opposed canonical normals\n", name, repairs.zero,
                repairs.opposed);

    // The largest texture count of any exported group, held between 1 and 4; from 2 on the
    // document declares material variants.
    int32_t variants = 1;
    for (int32_t i = 0; i < model->mesh_count; ++i) {
        if (!built[(size_t)i].geometry) continue;
        const OptLod& lod = model->meshes[i].lods[0];
        for (int32_t gi = 0; gi < lod.group_count; ++gi)
            if (lod.groups[gi].texture_count > variants) variants = lod.groups[gi].texture_count;
    }
    if (variants > 4) variants = 4;
    if (variants >= 2) {
        tinygltf::Value::Array list;
        for (int32_t v = 0; v < variants; ++v) {
            tinygltf::Value::Object entry;
            entry["name"] = tinygltf::Value(format("Variant%d", v));
            list.push_back(tinygltf::Value(entry));
        }
        tinygltf::Value::Object root;
        root["variants"] = tinygltf::Value(list);
        g.extensions["KHR_materials_variants"] = tinygltf::Value(root);
    }
    const int untextured_index = T;
    auto material_of = [&](int32_t t) { return t >= 0 && t < T ? t : untextured_index; };

    // Root node first, then the components, then their hardpoints and glows.
    tinygltf::Node root;
    root.name = format("OPT_%s", name);
    g.nodes.push_back(root);
    // Component c is node c + 1, since the components are pushed straight after the root. Both
    // later loops over the components rely on this.
    std::vector<int32_t> component_mesh;  // OPT mesh index per component node
    for (int32_t i = 0; i < model->mesh_count; ++i) {
        const BuiltMesh& b = built[(size_t)i];
        if (!b.geometry) continue;
        const OptMesh& m = model->meshes[i];
        const OptLod& lod = m.lods[0];
        const size_t count = b.vertices.size() / 8;
        // Splits the 8-float vertices into separate, tightly packed arrays with one accessor each;
        // the primitives of the mesh share them.
        std::vector<float> pos(count * 3), nrm(count * 3), uv(count * 2);
        for (size_t v = 0; v < count; ++v) {
            memcpy(&pos[v * 3], &b.vertices[v * 8], 12);
            memcpy(&nrm[v * 3], &b.vertices[v * 8 + 3], 12);
            memcpy(&uv[v * 2], &b.vertices[v * 8 + 6], 8);
        }
        tinygltf::Mesh mesh;
        mesh.name = format("Mesh%02d_%s", i, opt_mesh_type_name(m.has_descriptor ? m.descriptor.mesh_type : 0));
        const int pa = add_view_accessor(g, bin_append(blob, pos.data(), pos.size() * 4), pos.size() * 4, 34962,
                                         TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
        // glTF requires the bounds of a POSITION accessor. The first vertex seeds both, so the
        // zeros here do not widen the box.
        std::vector<double> lo(3, 0), hi(3, 0);
        for (size_t v = 0; v < count; ++v)
            for (int k = 0; k < 3; ++k) {
                const double x = pos[v * 3 + (size_t)k];
                if (v == 0 || x < lo[(size_t)k]) lo[(size_t)k] = x;
                if (v == 0 || x > hi[(size_t)k]) hi[(size_t)k] = x;
            }
        g.accessors[(size_t)pa].minValues = lo;
        g.accessors[(size_t)pa].maxValues = hi;
        const int na = add_view_accessor(g, bin_append(blob, nrm.data(), nrm.size() * 4), nrm.size() * 4, 34962,
                                         TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
        const int ta = add_view_accessor(g, bin_append(blob, uv.data(), uv.size() * 4), uv.size() * 4, 34962,
                                         TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, count);
        for (int32_t gi = 0; gi < lod.group_count; ++gi) {
            const uint32_t n = b.group_count[(size_t)gi];
            if (n == 0) continue;
            const OptFaceGroup& group = lod.groups[gi];
            tinygltf::Primitive prim;
            prim.mode = TINYGLTF_MODE_TRIANGLES;
            prim.indices = add_view_accessor(g, bin_append(blob, &b.indices[b.group_first[(size_t)gi]], n * 2), n * 2,
                                             34963, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, n);
            prim.attributes["POSITION"] = pa;
            prim.attributes["NORMAL"] = na;
            prim.attributes["TEXCOORD_0"] = ta;
            prim.material = material_of(group.texture);
            if (variants >= 2 && group.texture_count > 1 && group.textures) {
                const int32_t k = group.texture_count < 4 ? group.texture_count : 4;
                tinygltf::Value::Array mappings;
                for (int32_t v = 0; v < variants; ++v) {
                    // A group with fewer textures repeats its last one: with 4 variants and 2
                    // textures the entries are 0, 1, 1, 1.
                    const int32_t entry = v < k - 1 ? v : k - 1;
                    tinygltf::Value::Object mapping;
                    mapping["material"] = tinygltf::Value(material_of(group.textures[entry]));
                    mapping["variants"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(v)});
                    mappings.push_back(tinygltf::Value(mapping));
                }
                tinygltf::Value::Object ext;
                ext["mappings"] = tinygltf::Value(mappings);
                prim.extensions["KHR_materials_variants"] = tinygltf::Value(ext);
            }
            mesh.primitives.push_back(prim);
        }
        g.meshes.push_back(mesh);
        tinygltf::Node node;
        node.name = mesh.name;
        node.mesh = (int)g.meshes.size() - 1;
        g.nodes.push_back(node);
        g.nodes[0].children.push_back((int)g.nodes.size() - 1);
        component_mesh.push_back(i);
    }
    // A second pass, because pushing these nodes in the first one would break the c + 1 numbering
    // of the components.
    for (size_t c = 0; c < component_mesh.size(); ++c) {
        const OptMesh& m = model->meshes[component_mesh[c]];
        const int component_node = (int)c + 1;
        for (int32_t h = 0; h < m.hardpoint_count; ++h) {
            tinygltf::Node node;
            node.name = format("hardpoint_%d", m.hardpoints[h].type);
            float p[3];
            point(m.hardpoints[h].position, p);
            node.translation = {p[0], p[1], p[2]};
            g.nodes.push_back(node);
            g.nodes[(size_t)component_node].children.push_back((int)g.nodes.size() - 1);
        }
        for (int32_t e = 0; e < m.glow_count; ++e) {
            const OptEngineGlow& glow = m.glows[e];
            tinygltf::Node node;
            node.name = format("engine_glow_%d", e);
            float p[3];
            point(glow.position, p);
            node.translation = {p[0], p[1], p[2]};
            // A glTF scale acts in the node's local axes, before the rotation, so the sizes are
            // scaled but neither swapped nor negated.
            node.scale = {glow.size[0] * kScale, glow.size[1] * kScale, glow.size[2] * kScale};
            double q[4];
            glow_quaternion(glow.axes, q);
            node.rotation = {q[0], q[1], q[2], q[3]};
            g.nodes.push_back(node);
            g.nodes[(size_t)component_node].children.push_back((int)g.nodes.size() - 1);
        }
    }
    // Extension texts once every node exists.
    if (!set_flight_extension(doc->gltf, 0, flight_extension_model_text())) throw std::bad_alloc();
    // Number of the first node after the components: with 3 components, 4. The hardpoint and glow
    // loops below must visit the nodes in the order they were pushed above, or the texts land on
    // the wrong ones.
    int next = 1 + (int)component_mesh.size();
    for (size_t c = 0; c < component_mesh.size(); ++c) {
        const OptMesh& m = model->meshes[component_mesh[c]];
        FlightComponentFields f{};
        f.mesh_type = m.has_descriptor ? m.descriptor.mesh_type : 0;
        f.explosion_flags = m.has_descriptor ? m.descriptor.explosion_flags : 0;
        f.target_id = m.has_descriptor ? m.descriptor.target_id : 0;
        if (m.has_descriptor) {
            const OptMeshDescriptor& d = m.descriptor;
            f.has_bounds = true;
            f.span[0] = d.span[0] * kScale, f.span[1] = d.span[2] * kScale, f.span[2] = d.span[1] * kScale;
            point(d.centre, f.center);
            // Negating an axis turns its largest value into its smallest, so there the new min
            // comes from bounds_max: x from -1024 to 2048 becomes -50 to 25.
            f.bounds_min[0] = -d.bounds_max[0] * kScale, f.bounds_min[1] = d.bounds_min[2] * kScale,
            f.bounds_min[2] = -d.bounds_max[1] * kScale;
            f.bounds_max[0] = -d.bounds_min[0] * kScale, f.bounds_max[1] = d.bounds_max[2] * kScale,
            f.bounds_max[2] = -d.bounds_min[1] * kScale;
            point(d.target, f.target);
        }
        if (m.has_rotation) {
            f.has_rotation = true;
            // Twelve floats: a pivot point, then the rotation, direction and up axes in 32768ths.
            point(&m.rotation[0], f.pivot);
            axis(&m.rotation[3], f.rotation_axis);
            axis(&m.rotation[6], f.direction_axis);
            axis(&m.rotation[9], f.up_axis);
        }
        char text[FLIGHT_COMPONENT_TEXT_SIZE];
        if (!flight_extension_component_text(&f, text, sizeof(text)) ||
            !set_flight_extension(doc->gltf, (int32_t)c + 1, text))
            throw std::bad_alloc();
        for (int32_t h = 0; h < m.hardpoint_count; ++h, ++next) {
            char hp[FLIGHT_HARDPOINT_TEXT_SIZE];
            if (!flight_extension_hardpoint_text(m.hardpoints[h].type, hp, sizeof(hp)) ||
                !set_flight_extension(doc->gltf, next, hp))
                throw std::bad_alloc();
        }
        for (int32_t e = 0; e < m.glow_count; ++e, ++next) {
            const OptEngineGlow& glow = m.glows[e];
            char gt[FLIGHT_GLOW_TEXT_SIZE];
            if (!flight_extension_glow_text(glow.disabled == 0, glow.core_colour, glow.outer_colour, gt, sizeof(gt)) ||
                !set_flight_extension(doc->gltf, next, gt))
                throw std::bad_alloc();
        }
    }
    tinygltf::Buffer buffer;
    buffer.uri = format("%s.bin", name);
    // Moved, not copied, so no bin_append may follow.
    buffer.data = std::move(blob);
    g.buffers.push_back(std::move(buffer));
    tinygltf::Scene scene;
    scene.name = "Scene";
    scene.nodes = {0};
    g.scenes.push_back(scene);
    g.defaultScene = 0;
    g.extensionsUsed = {NIMBRA_FLIGHT_EXTENSION};
    if (variants >= 2) g.extensionsUsed.push_back("KHR_materials_variants");
}

// Creates one level only, so the parent must exist. An existing directory is accepted; an existing
// file of that name is a failure.
bool make_directory(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    return mkdir(path.c_str(), 0777) == 0;
}

} // namespace

int32_t OptGltf_ClassifyAlpha(const uint8_t* alpha, size_t count)
{
    if (!alpha || count == 0) return 0;
    size_t full = 0, zero = 0;
    for (size_t i = 0; i < count; ++i) {
        full += alpha[i] == 255;
        zero += alpha[i] == 0;
    }
    if (full == count) return 0;
    // Cut-out needs both solid and empty pixels and at most about a tenth in between. Of 100
    // pixels with 10 in between, 90 / 9 = 10 passes; with 11, 89 / 9 = 9 does not. A plane that is
    // all 0 has no solid pixel and goes to blending.
    if (full > 0 && zero > 0 && (zero + full) / 9 >= count - zero - full) return 1;
    return 2;
}

bool OptGltf_BuildMemory(const OptModel* model, const char* name, const OptGltfOptions* options, OptGltf** out,
                         char* error)
{
    if (!out) return false;
    *out = nullptr;
    if (error) error[0] = 0;
    if (!model || !name) return false;
    const OptGltfOptions o = options ? *options : OptGltfOptions{-1.0f, 1, 0, nullptr, 0};
    if (!check_overrides(o, error)) return false;
    OptGltf* doc = new (std::nothrow) OptGltf();
    if (doc) doc->gltf = NimbraGltf_Create();
    if (!doc || !doc->gltf) {
        delete doc;
        set_error(error, "out of memory");
        return false;
    }
    try {
        build(model, name, o, doc, error);
    } catch (const Failure&) {
        delete doc;
        return false;
    } catch (...) {
        delete doc;
        // error was emptied on entry, so text in it comes from this call and is kept.
        if (!error || !error[0]) {
            fprintf(stderr, "opt2gltf: oom\n");
            set_error(error, "out of memory while converting %s", name);
        }
        return false;
    }
    char reason[NIMBRA_GLTF_ERROR_SIZE];
    if (!NimbraGltf_Validate(doc->gltf, reason, sizeof(reason))) {
        set_error(error, "internal error converting %s: %s", name, reason);
        delete doc;
        return false;
    }
    *out = doc;
    return true;
}

// Borrowed: the document still owns it, and OptGltf_Free ends its life.
NimbraGltf* OptGltf_Data(OptGltf* document) { return document ? document->gltf : nullptr; }

// Lends pixels that stay with the document. Fails for an image without pixels, such as the entry
// kept for a texture that had none; out is then left alone.
bool OptGltf_ImageView(const OptGltf* document, int32_t image, OptGltfImageView* out)
{
    if (!document || !out || image < 0 || (size_t)image >= document->pixels.size()) return false;
    const size_t i = (size_t)image;
    if (document->pixels[i].empty() || !document->widths[i] || !document->heights[i]) return false;
    out->pixels = document->pixels[i].data();
    out->width = document->widths[i];
    out->height = document->heights[i];
    return true;
}

void OptGltf_Free(OptGltf* document) { delete document; }

// Writes the PNGs, then the .gltf, then the .bin, stopping at the first failure; files already
// written stay behind.
bool OptGltf_WriteFiles(const OptGltf* document, const char* directory, const char* name)
{
    if (!document || !directory || !name) return false;
    try {
        std::string dir = directory;
        if (!dir.empty() && !make_directory(dir)) return false;
        if (!dir.empty() && dir.back() != '/') dir += "/";
        if (!make_directory(dir + "textures")) return false;
        const tinygltf::Model& g = *NimbraGltf_ModelConst(document->gltf);
        for (size_t i = 0; i < g.images.size(); ++i) {
            OptGltfImageView view;
            if (g.images[i].uri.empty() || !OptGltf_ImageView(document, (int32_t)i, &view)) continue;
            if (!stbi_write_png((dir + g.images[i].uri).c_str(), (int)view.width, (int)view.height, 4, view.pixels,
                                (int)view.width * 4))
                return false;
        }
        char error[NIMBRA_GLTF_ERROR_SIZE];
        const std::string gltf_path = dir + name + ".gltf";
        if (!NimbraGltf_WriteGltfFile(document->gltf, gltf_path.c_str(), error, sizeof(error))) return false;
        // The conditional makes a copy of the data, and binding it to a const reference keeps that
        // temporary alive until the end of the block.
        const std::vector<unsigned char>& blob = g.buffers.empty() ? std::vector<unsigned char>() : g.buffers[0].data;
        FILE* f = fopen((dir + name + ".bin").c_str(), "wb");
        if (!f) return false;
        const bool ok = blob.empty() || fwrite(blob.data(), 1, blob.size(), f) == blob.size();
        // fclose comes first in the test so the file is closed after a short write too; it can
        // itself report a failed flush.
        if (fclose(f) != 0 || !ok) return false;
        size_t primitives = 0;
        for (const tinygltf::Mesh& m : g.meshes) primitives += m.primitives.size();
        size_t variants = 0;
        auto it = g.extensions.find("KHR_materials_variants");
        if (it != g.extensions.end() && it->second.Has("variants")) variants = it->second.Get("variants").ArrayLen();
        printf("%s -> %s\n  meshes=%zu primitives=%zu vertices=(per-mesh) variants=%zu\n  textures=%zu materials=%zu "
               "bin=%zu bytes\n",
               name, gltf_path.c_str(), g.meshes.size(), primitives, variants, g.textures.size(), g.materials.size(),
               blob.size());
        return true;
    } catch (...) {
        return false;
    }
}

bool opt2gltf_convert(const OptModel* model, const char* directory, const char* name, float smoothing_angle,
                      bool repair_normals, bool emissive)
{
    const OptGltfOptions options = {smoothing_angle, (uint8_t)(repair_normals ? 1 : 0), (uint8_t)(emissive ? 1 : 0),
                                    nullptr, 0};
    OptGltf* document = nullptr;
    char error[OPT_GLTF_ERROR_SIZE];
    // The out pointer is not null here, so error[0] is set to 0 before anything can fail and the
    // test below reads a defined value.
    if (!OptGltf_BuildMemory(model, name, &options, &document, error)) {
        if (error[0]) fprintf(stderr, "opt2gltf: %s\n", error);
        return false;
    }
    const bool ok = OptGltf_WriteFiles(document, directory, name);
    OptGltf_Free(document);
    return ok;
}
