// OPT model files: one file per craft or object, a graph of 24-byte nodes linked by
// 32-bit addresses, holding meshes with level-of-detail face lists, palettised
// textures with shade palettes, hardpoints, engine glows and mesh descriptors.
//
// File layout (little-endian): either i32 N > 0 then N payload bytes (version 0), or
// i32 -V, i32 N then N payload bytes (version V). The payload starts with its header:
// i32 base address B (the address of the payload's first byte), i16 reserved, i32 root
// count, i32 root table address. Address A lies at file offset A - B + H (H = 4 or 8);
// address 0 and the address of file offset 0 mean none. A structure is used only when
// it lies wholly inside the file; anything else is skipped, never followed.
//
// The reader is defensive: only a wrong header, an exhausted allocation, a node graph
// past the bounds both OPT readers hold (OPT_MAX_NODE_DEPTH levels, OPT_MAX_NODES
// nodes, OPT_MAX_NODE_LINKS names of nodes; opt_graph.h) or an image that expands past
// OPT_MAX_EXPANSION times its size (plus OPT_EXPANSION_SLACK bytes) fails a parse.
// Pixel and alpha blocks are kept only when they hold at least width x height bytes,
// so a consumer may always read that many. Graph walks remember the nodes they
// expanded, and everything a parse copies or visits counts against that bound, so
// every image, cyclic or not, is read in time and memory in proportion to its size. A mesh that the root table names again with the same texture state is not
// read twice: the later mesh shares the earlier one's arrays (OptMesh::shared_with).
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    OPT_NODE_NULL = -1,
    OPT_NODE_GROUP = 0,
    OPT_NODE_FACE_DATA = 1,
    OPT_NODE_MESH_VERTICES = 3,
    OPT_NODE_REFERENCE = 7,
    OPT_NODE_VERTEX_NORMALS = 11,
    OPT_NODE_TEXTURE_COORDINATES = 13,
    OPT_NODE_TEXTURE = 20,
    OPT_NODE_FACE_GROUPING = 21,
    OPT_NODE_HARDPOINT = 22,
    OPT_NODE_ROTATION_SCALE = 23,
    OPT_NODE_SWITCH = 24,
    OPT_NODE_MESH_DESCRIPTOR = 25,
    OPT_NODE_TEXTURE_ALPHA = 26,
    OPT_NODE_ENGINE_GLOW = 28,
};

enum : int32_t {
    OPT_NODE_BYTES = 24,
    OPT_PAYLOAD_HEADER_BYTES = 14,
    OPT_FACE_BYTES = 100,          // 64 index bytes, 12 normal bytes, 24 texturing bytes
    OPT_TEXTURE_HEADER_BYTES = 24,
    OPT_TEXTURE_NAME_MAX = 64,     // at most 63 characters kept
    OPT_PALETTE_LEVELS = 16,
    OPT_PALETTE_BYTES = 8192,      // 16 levels x 256 RGB565
    OPT_NATIVE_SHADE_BYTES = 12288,  // the whole palette block of a version-1 file
    OPT_SWITCH_MAX = 16,
    OPT_ERROR_SIZE = 256,
    // A parse copies and visits at most this many times the image's bytes, plus the
    // slack (which holds the texture records of a few thousand names).
    OPT_MAX_EXPANSION = 8,
    OPT_EXPANSION_SLACK = 16 * 1024 * 1024,
    // The bounds of an image's node graph (opt_graph.h), held alike by both readers of
    // OPT images (this one and the native image of the VEK98 logic) before they read it.
    // Levels: a root is on the first level, and a child, a level of detail or a
    // referenced node one level below the node that names it, a node on the level of
    // its shortest path. A craft nests some six levels (the VEK98 drawing walks reach no
    // deeper either), so a chain of nodes as long as the file allows is refused at once.
    OPT_MAX_NODE_DEPTH = 64,
    // Nodes: a mesh holds a handful of data nodes and, per level of detail, a face list
    // and a texture node for each texture it shows, some hundreds of nodes; a flight
    // model has at most 50 meshes (the VEK98 model view 39), so no craft comes near
    // this. It keeps what an accepted graph costs small (the native image indexes a node
    // in about 100 bytes, some 14 MB here) and refuses a flood of sibling nodes or of
    // roots at once instead of after indexing it.
    OPT_MAX_NODES = 131072,
    // Names of nodes in the root table, the child tables and references: a node of a
    // craft is named once, a shared texture by a few references. The bound stops child
    // tables that overlap (many nodes naming one long table) from being read over and
    // over.
    OPT_MAX_NODE_LINKS = 4 * OPT_MAX_NODES,
};
// Largest file opt_load_file reads.
static const uint64_t OPT_MAX_FILE_BYTES = 64ull << 20;

struct OptHardpoint {
    int32_t type;
    float position[3];
};

struct OptEngineGlow {
    int32_t disabled;       // 0 = enabled
    uint32_t core_colour;   // bytes blue, green, red, alpha
    uint32_t outer_colour;
    float size[3];
    float position[3];
    float axes[9];
};

struct OptMeshDescriptor {
    int32_t mesh_type;
    uint32_t explosion_flags;
    float span[3];
    float centre[3];
    float bounds_min[3];
    float bounds_max[3];
    int32_t target_id;
    float target[3];
};

struct OptFace {
    int32_t vertex[4];  // vertex[3] < 0: a triangle
    int32_t edge[4];
    int32_t uv[4];
    int32_t normal[4];
    float face_normal[3];
    float texturing[6];
};

struct OptFaceGroup {
    int32_t texture;        // -1 none
    int32_t texture_count;  // at least 1
    int32_t* textures;      // texture_count entries when texture_count > 1, else null
    int32_t edge_count;
    int32_t face_count;
    OptFace* faces;
};

struct OptLod {
    float distance;
    int32_t group_count;
    OptFaceGroup* groups;
};

struct OptMesh {
    OptMeshDescriptor descriptor;
    bool has_descriptor;
    float rotation[12];  // pivot, then three axes stored scaled to 32767
    bool has_rotation;
    int32_t vertex_count;
    float* vertices;     // x, y, z
    int32_t normal_count;
    float* normals;      // x, y, z
    int32_t uv_count;
    float* uvs;          // u, v
    int32_t hardpoint_count;
    OptHardpoint* hardpoints;
    int32_t glow_count;
    OptEngineGlow* glows;
    int32_t lod_count;
    OptLod* lods;
    // -1: the mesh owns its arrays. Otherwise the index of an earlier mesh of the same
    // node (the root table names it again) whose arrays these are: read, never freed.
    int32_t shared_with;
};

struct OptTexture {
    char name[OPT_TEXTURE_NAME_MAX];
    int32_t width;
    int32_t height;
    int32_t mip_count;
    int32_t pixel_bytes;     // 0 without pixels; else at least width x height
    uint8_t* pixels;         // base level first, then each smaller level
    int32_t alpha_bytes;     // 0 without alpha; else at least width x height
    uint8_t* alpha;
    uint16_t palette[OPT_PALETTE_LEVELS][256];  // RGB565, level-major
    uint8_t* native_shades;  // OPT_NATIVE_SHADE_BYTES, version 1 only, else null
};

struct OptModel {
    int32_t version;  // 0 for the unversioned layout
    int32_t mesh_count;
    OptMesh* meshes;
    int32_t texture_count;
    OptTexture* textures;
    int32_t mesh_capacity;
    int32_t texture_capacity;
};

// Parses an OPT image; null with the first message in `error` (OPT_ERROR_SIZE bytes,
// emptied first when given). The bytes are only read during the call.
OptModel* opt_load_memory(const uint8_t* bytes, size_t size, char* error);
// Reads a whole file and parses it: only a regular file of at most OPT_MAX_FILE_BYTES
// (a FIFO or device is refused without blocking).
OptModel* opt_load_file(const char* path, char* error);
// Frees the model and everything it owns; null is accepted.
void opt_free(OptModel* model);
// True when the bytes cannot start an OPT file (the payload size their header gives is
// negative or makes a file larger than OPT_MAX_FILE_BYTES): `error` (optional) then
// holds "not an OPT model: it starts with '<the first four bytes>'", printable ASCII as
// it is and other bytes as \xNN. False, `error` untouched, for anything else, also for
// fewer bytes than a header needs.
bool opt_describe_foreign(const uint8_t* bytes, size_t size, char* error, size_t error_size);

const char* opt_node_type_name(int32_t type);
const char* opt_mesh_type_name(int32_t type);
const char* opt_hardpoint_type_name(int32_t type);
// Type 4 and types 20..25.
bool opt_mesh_type_is_rotary(int32_t type);
// The three axes are (0, 0, s x 32767), (0, 32767, 0), (s x 32767, 0, 0) for s = +-1,
// each component within 64.
bool opt_rotation_scale_is_identity(const float rotation[12]);
// Byte offset of a mip level inside the pixels and its size; a level outside
// 0..mip_count-1 gives 0 and the base size.
size_t opt_texture_mip_offset(const OptTexture* texture, int32_t level, int32_t* out_width, int32_t* out_height);
// The group's texture for a switch variant: its single texture for variant 0 or a
// group of one texture, the variant's list entry, or -1 outside the list.
int32_t opt_face_group_texture(const OptFaceGroup* group, int32_t variant);
// The palette level holding plain colours: 15 below version 5 (and without a model), 8 from 5.
int32_t opt_palette_base_shade(const OptModel* model);
bool opt_palette_classic_lit(const uint16_t palette[OPT_PALETTE_LEVELS][256], int32_t index);
bool opt_palette_index_emissive(const OptModel* model, const uint16_t palette[OPT_PALETTE_LEVELS][256],
                                int32_t index, int32_t tolerance);
void opt_palette_rgb(const uint16_t palette[OPT_PALETTE_LEVELS][256], int32_t level, int32_t index, uint8_t* out_r,
                     uint8_t* out_g, uint8_t* out_b);
