/*
 * Draws flight objects by walking their OPT node trees. A draw call prepares an OptDrawState from
 * the camera globals and sets the visit budget. Then it walks each root, and nodes on the way
 * change the state's transform, vertices, normals, texture coordinates and texture until a face
 * data node hands it to RenderScene_DrawSceneMesh. The current texture, the switch index and the
 * visit budget are file-wide state shared by the walks, so draws cannot be nested or run in
 * parallel. A small model built in memory supplies the hyperspace streak in the same node format.
 */
#include "vek98/vek98_flight_model.h"

#include "assets/vek_native_opt.h"
#include "game/flight/modelmesh.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/vek_camera.h"
#include "vek98/vek98_math.h"
#include "vek98/vek98_render_texture.h"
#include "vek98/vek98_scene_mesh.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <vector>

int32_t g_nodeSwitchIndex;
int32_t g_pellorBridgeMeshIndex = -1;
const Vek98Texture* g_defaultMaterialDesc;

namespace {

// Angle bytes divide a turn into 256 steps: 64 gives 64 * 0.0245437 = 1.5708, a quarter turn.
const float kTurnPerByte = 0.024543673f;  // 2 pi / 256

// Node types first, then two byte sizes. A palette block is 4096 bytes followed by 8192 bytes that
// are read as 16-bit values.
enum : int32_t {
    NODE_MESH_VERTICES = 3,
    NODE_REFERENCE = 7,
    NODE_VERTEX_NORMALS = 11,
    NODE_TEXTURE_COORDS = 13,
    NODE_TEXTURE = 20,
    NODE_FACE_GROUPING = 21,
    NODE_ROTATION_SCALE = 23,
    NODE_SWITCH = 24,
    TEXTURE_HEADER = 24,
    PALETTE_BLOCK = 4096 + 8192,
};

Vek98Texture g_defaultMaterial;
// The 64 texels of the 8x8 default texture, then the two shade tables at 64 and 4160, the offsets
// set_texture uses. The alignment keeps the second table fit for 16-bit reads.
alignas(4) uint8_t g_defaultTextureData[64 + 4096 + 8192];
// The texture met last, kept outside OptDrawState because walk_children discards its copy: a face
// node whose own state has no texture still gets the last one decoded deeper in the tree.
Vek98Texture g_curTextureDesc;
const char* s_curTextureName;
Vek98FlightModelObserver s_observer;
// Together with the depth limit this ends walks over models whose references loop or fan out.
// Searches by name draw on the same budget.
int32_t s_visits;  // node visits left in this draw call

bool is_face_data(int32_t type) { return type == 1 || type == 15 || type == 16 || type == 17; }

// Runs once; the descriptor pointer doubles as the "already built" mark. The null palette in the
// descriptor is what tells set_texture to use the static tables.
void build_default_material(void)
{
    if (g_defaultMaterialDesc) return;
    uint8_t white[8 * 8 * 3];
    memset(white, 0xFF, sizeof white);
    ModelTexture_BuildPalettedShadeTable(g_defaultTextureData, white, 8, 8);
    g_defaultMaterial = Vek98Texture{8, 8, 64, 64, g_defaultTextureData, nullptr};
    g_defaultMaterialDesc = &g_defaultMaterial;
}

// Texels and shade tables of a texture for the renderer in use.
void set_texture(OptDrawState* s, const Vek98Texture& t)
{
    s->has_texture = 1;
    s->texture = t;
    s->texels = t.texels;
    if (!t.palette) {  // the default material
        s->shade_table = g_defaultTextureData + 64;
        s->second_shade_table = g_defaultTextureData + 64 + 4096;
        return;
    }
    // The 16-bit half of the palette block. Hardware pairs the block's first half with a table
    // derived from these colours; 8-bit software needs one derived table and no second; 16-bit
    // software uses both halves of the block as they are.
    const uint16_t* colours = reinterpret_cast<const uint16_t*>(t.palette + 4096);
    if (g_useHardware3D) {
        s->shade_table = t.palette;
        s->second_shade_table = RenderTexture_GetHardwareShadeTables(colours);
    } else if (g_flight16bppBytesPerPixel == 1) {
        s->shade_table = RenderTexture_GetSoftwareShadeTable(colours);
        s->second_shade_table = nullptr;
    } else {
        s->shade_table = t.palette;
        s->second_shade_table = t.palette + 4096;
    }
}

// Turns the model frame about its own origin. Using the T variant for model_to_eye keeps the two
// matrices inverse to each other. The origin is left alone, so a turn about another pivot needs
// the shifts made around this call in walk.
void rotate_frame(OptDrawState* s, const float r[9])
{
    Math3D_MulMatrix3x3(s->eye_to_model, r);
    Math3D_RotateVec3(s->eye_position, r);
    Math3D_MulMatrix3x3T(s->model_to_eye, r);
}

void read_vec(const uint8_t* p, float out[3])
{
    for (int i = 0; i < 3; ++i) out[i] = Vek98_ReadF32(p + 4 * i);
}

// The name a NodeReference carries in its data (NUL-terminated inside the payload).
const char* reference_name(const VekNativeOpt* model, const VekNativeOptNode* node)
{
    const uint8_t* p = VekNativeOpt_NodeData(model, node, 1);
    if (!p) return nullptr;
    // The search for the terminator stops at the end of the payload, so an unterminated name
    // counts as no name.
    const size_t room = (size_t)(model->payload + model->payload_size - p);
    return memchr(p, 0, room) ? (const char*)p : nullptr;
}

bool name_is(const VekNativeOpt* model, const VekNativeOptNode* node, const char* name)
{
    const char* own = VekNativeOpt_NodeName(model, node, nullptr);
    return own && strcasecmp(own, name) == 0;
}

// Depth first, the node itself before its children, so the first match in file order wins. A spent
// budget looks the same as "not found".
const VekNativeOptNode* find_by_name(const VekNativeOpt* model, const VekNativeOptNode* node, const char* name,
                                     int32_t depth)
{
    if (!node || depth >= VEK98_WALK_DEPTH || s_visits <= 0) return nullptr;
    --s_visits;
    if (name_is(model, node, name)) return node;
    for (int32_t i = 0; i < node->child_count; ++i)
        if (const VekNativeOptNode* hit = find_by_name(model, node->children[i], name, depth + 1)) return hit;
    return nullptr;
}

void walk(const VekNativeOpt* model, const VekNativeOptNode* node, OptDrawState* s, int32_t depth);

void walk_children(const VekNativeOpt* model, const VekNativeOptNode* node, const OptDrawState* s, int32_t depth)
{
    if (node->child_count <= 0 || !node->children) return;
    // One copy serves all the children: what a vertex or texture node sets reaches the siblings
    // after it, but not the parent's level. Child order therefore matters; vertices must come
    // before the faces that use them.
    OptDrawState copy = *s;
    for (int32_t i = 0; i < node->child_count; ++i) walk(model, node->children[i], &copy, depth + 1);
}

void face_data(const VekNativeOpt* model, const VekNativeOptNode* node, OptDrawState* s)
{
    const int32_t n = node->data_count;
    // The upper limit also keeps the size below within 32 bits: 4 + 1048576 * 100 = 104857604.
    if (n <= 0 || n > (1 << 20)) return;
    // An edge count of 4 bytes, then 64 bytes of face, 12 of normal and 24 of texturing vectors
    // per face, each kind stored together. Two faces take 204 bytes.
    const uint8_t* data = VekNativeOpt_NodeData(model, node, 4u + (uint32_t)n * 100u);
    if (!data) return;
    s->face_count = n;
    s->edge_count = Vek98_ReadI32(data);
    s->faces = data + 4;
    s->face_normals = s->faces + (size_t)n * VEK98_FACE_BYTES;
    s->texturing = s->face_normals + (size_t)n * 12;
    if (!s->has_texture) set_texture(s, g_curTextureDesc);
    const bool in_place = s->normals == nullptr;
    if (in_place) {
        // Without a VertexNormals node the lighting reads the bytes after the face data,
        // as far as the payload goes.
        const uint8_t* after = s->texturing + (size_t)n * 24;
        const size_t room = (size_t)(model->payload + model->payload_size - after);
        s->normals = after;
        s->normal_count = (int32_t)(room / 12 > 0x7FFFFFFF ? 0x7FFFFFFF : room / 12);
        s->normals_in_place = 1;
    }
    RenderScene_DrawSceneMesh(s);
    if (in_place) {
        s->normals = nullptr;
        s->normal_count = 0;
        s->normals_in_place = 0;
    }
}

void walk(const VekNativeOpt* model, const VekNativeOptNode* node, OptDrawState* s, int32_t depth)
{
    if (!node || depth >= VEK98_WALK_DEPTH || s_visits <= 0) return;
    --s_visits;
    const int32_t type = node->type;
    // The target is walked with this same state, not a copy, so a referenced texture or vertex
    // node acts on the following siblings as if it stood here. The raised depth ends a reference
    // that leads back to itself.
    if (type == NODE_REFERENCE) {
        const VekNativeOptNode* target = node->reference;
        if (!target) {
            const char* name = reference_name(model, node);
            if (!name) return;
            // An unresolved reference is looked up by name, each root before the nodes beneath it;
            // the first hit is used.
            for (int32_t r = 0; r < model->root_count && !target; ++r) {
                const VekNativeOptNode* root = model->roots[r];
                if (!root) continue;
                if (name_is(model, root, name)) {
                    target = root;
                    break;
                }
                for (int32_t c = 0; c < root->child_count && !target; ++c)
                    target = find_by_name(model, root->children[c], name, depth + 1);
            }
        }
        if (target) walk(model, target, s, depth + 1);
        return;
    }
    if (type == NODE_SWITCH) {
        if (node->child_count <= 0 || !node->children) return;
        // Index 0 picks the first child and too large an index the last: with 3 children, index 5
        // gives k = 6, cut to 3, so children[2]. A negative index draws nothing.
        int32_t k = g_nodeSwitchIndex + 1;
        if (k > node->child_count) k = node->child_count;
        if (k >= 1) walk(model, node->children[k - 1], s, depth + 1);
        return;
    }
    if (!node->data) {
        walk_children(model, node, s, depth);
        return;
    }
    if (is_face_data(type)) {
        face_data(model, node, s);
    } else if (type == 2 || type == 4 || type == 5 || type == 6) {
        // Type 2 is a translation followed by a 3x3 matrix, 4 the translation alone, 5 the matrix
        // alone and 6 three scale factors.
        const uint32_t bytes = type == 2 ? 48 : type == 5 ? 36 : 12;
        const uint8_t* d = VekNativeOpt_NodeData(model, node, bytes);
        if (d) {
            if (type == 2 || type == 4) {
                float t[3], m[9];
                read_vec(d, t);
                // The matrix goes in before the translation, since the translation is then carried
                // into model space through the updated eye_to_model to move eye_position.
                if (type == 2) {
                    for (int i = 0; i < 9; ++i) m[i] = Vek98_ReadF32(d + 12 + 4 * i);
                    Math3D_MulMatrix3x3(s->model_to_eye, m);
                    Math3D_RotateVec3(s->origin, m);
                    Math3D_MulMatrix3x3T(s->eye_to_model, m);
                }
                for (int i = 0; i < 3; ++i) s->origin[i] += t[i];
                float e[3] = {t[0], t[1], t[2]};
                Math3D_RotateVec3(e, s->eye_to_model);
                for (int i = 0; i < 3; ++i) s->eye_position[i] -= e[i];
            } else if (type == 5) {
                // This rotation also turns the origin, so it acts about the eye. The eye's place
                // in model space stays the same, which is why eye_position is not touched.
                float m[9];
                for (int i = 0; i < 9; ++i) m[i] = Vek98_ReadF32(d + 4 * i);
                Math3D_MulMatrix3x3(s->model_to_eye, m);
                Math3D_RotateVec3(s->origin, m);
                Math3D_MulMatrix3x3T(s->eye_to_model, m);
            } else {
                float k[3];
                read_vec(d, k);
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) s->model_to_eye[i * 3 + j] *= k[j];
                for (int j = 0; j < 3; ++j) s->origin[j] *= k[j];
                // Scaling the columns of model_to_eye calls for dividing the rows of eye_to_model
                // to keep them inverse: a first factor of 2 doubles column 0 there and halves row
                // 0 here. A zero factor has no inverse, so its row is left as it was.
                for (int i = 0; i < 3; ++i)
                    if (k[i] != 0.0f)
                        for (int j = 0; j < 3; ++j) s->eye_to_model[i * 3 + j] /= k[i];
            }
        }
    } else if (type == NODE_MESH_VERTICES) {
        const int32_t n = node->data_count;
        const uint8_t* d = n > 0 && n <= (1 << 20) ? VekNativeOpt_NodeData(model, node, (uint32_t)n * 12u) : nullptr;
        if (d) {
            // The state points into the model's data rather than holding a copy, so the model must
            // outlive the draw.
            s->vertex_count = n;
            s->vertices = d;
            RenderScene_ReserveVertices(n);
        }
    } else if (type == NODE_VERTEX_NORMALS) {
        const int32_t n = node->data_count;
        const uint8_t* d = n > 0 && n <= (1 << 20) ? VekNativeOpt_NodeData(model, node, (uint32_t)n * 12u) : nullptr;
        if (d) {
            s->normals = d;
            s->normal_count = n;
            s->normals_in_place = 0;
        }
    } else if (type == NODE_TEXTURE_COORDS) {
        const int32_t n = node->data_count;
        const uint8_t* d = n > 0 && n <= (1 << 20) ? VekNativeOpt_NodeData(model, node, (uint32_t)n * 8u) : nullptr;
        if (d) {
            s->texcoords = d;
            s->texcoord_count = n;
        }
    } else if (type == NODE_TEXTURE) {
        s->texture_name = VekNativeOpt_NodeName(model, node, nullptr);
        Vek98Texture t;
        // A texture that cannot be decoded becomes the default material, so its faces are still
        // drawn and do not inherit the preceding texture.
        if (!FlightModel_DecodeTexture(model, node, &t)) t = g_defaultMaterial;
        g_curTextureDesc = t;
        s_curTextureName = s->texture_name;
        set_texture(s, t);
    } else if (type == NODE_FACE_GROUPING) {
        if (node->child_count <= 0 || !node->children) return;
        const uint8_t* d = VekNativeOpt_NodeData(model, node, (uint32_t)node->child_count * 4u);
        if (!d) return;
        int32_t chosen = 0;
        // Picks one child by distance: the first whose threshold is not above 1 / objecteyez. At
        // objecteyez 200 the limit is 0.005, so thresholds 0.01, 0.004, 0 choose child 1; at 50
        // the limit is 0.02 and child 0 is taken. If no threshold fits, nothing is drawn; at zero
        // or negative depth child 0 is used.
        if (objecteyez > 0) {
            const float limit = 1.0f / (float)objecteyez;
            chosen = -1;
            for (int32_t k = 0; k < node->child_count; ++k)
                if (!(Vek98_ReadF32(d + 4 * k) > limit)) {
                    chosen = k;
                    break;
                }
        }
        if (chosen >= 0) walk(model, node->children[chosen], s, depth + 1);
        return;
    } else if (type == NODE_ROTATION_SCALE) {
        // Without a mesh angle the node has no effect and only its children are walked. The data
        // is a pivot point and an axis in 1/32768 units.
        const uint8_t* d = s->mesh_angle != 0.0f ? VekNativeOpt_NodeData(model, node, 24) : nullptr;
        if (d) {
            float p[3], a[3], r[9];
            read_vec(d, p);
            read_vec(d + 12, a);
            // Turns about the pivot: eye and origin are shifted to it, the frame is rotated, and
            // both are shifted back. The origin gains the pivot through the old matrix and loses
            // it through the new one, so the pivot keeps its place in the picture; the second
            // shift must follow rotate_frame.
            for (int i = 0; i < 3; ++i) s->eye_position[i] -= p[i];
            float o[3] = {p[0], p[1], p[2]};
            Math3D_RotateVec3(o, s->model_to_eye);
            for (int i = 0; i < 3; ++i) s->origin[i] += o[i];
            const Vek98AxisAngle aa = {a[0] / 32768.0f, a[1] / 32768.0f, a[2] / 32768.0f, s->mesh_angle};
            rotate_frame(s, Math3D_BuildAxisAngleMatrix(r, &aa));
            for (int i = 0; i < 3; ++i) s->eye_position[i] += p[i];
            float q[3] = {p[0], p[1], p[2]};
            Math3D_RotateVec3(q, s->model_to_eye);
            for (int i = 0; i < 3; ++i) s->origin[i] -= q[i];
        }
    }
    // Reached by face nodes too. References, switches and face groupings return earlier because
    // they choose for themselves what is walked.
    walk_children(model, node, s, depth);
}

const VekCraft* craft_of(const VekObject* object)
{
    const auto* c = static_cast<const VekCraft*>(object->companion);
    // A companion pointer counts as a craft only if it lies inside the crafts array; otherwise the
    // object is drawn without component data.
    if (c < crafts || c >= crafts + VEK_CRAFT_SLOTS) return nullptr;
    return c;
}

uint8_t craft_byte(const VekCraft* craft, bool angle, int32_t mesh)
{
    // Zero means "shown" as a state and "not turned" as an angle, so a missing craft or a mesh
    // number beyond the table draws the mesh plainly.
    if (!craft || mesh < 0 || mesh >= (int32_t)sizeof craft->component_state) return 0;
    return angle ? craft->component_angle[mesh] : craft->component_state[mesh];
}

}  // namespace

// Assembles the value from little-endian bytes, so p needs no alignment and the host's byte order
// does not matter.
float Vek98_ReadF32(const uint8_t* p)
{
    const uint32_t bits = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

int32_t Vek98_ReadI32(const uint8_t* p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// Fills out only on success; on false the caller's descriptor is unchanged.
bool FlightModel_DecodeTexture(const VekNativeOpt* model, const VekNativeOptNode* node, Vek98Texture* out)
{
    const uint8_t* h = VekNativeOpt_NodeData(model, node, TEXTURE_HEADER);
    if (!h) return false;
    const int32_t palette_offset = Vek98_ReadI32(h), inline_palette = Vek98_ReadI32(h + 4);
    const int32_t base = Vek98_ReadI32(h + 8), total = Vek98_ReadI32(h + 12);
    const int32_t w = Vek98_ReadI32(h + 16), hgt = Vek98_ReadI32(h + 20);
    // The product is taken in 64 bits, and total must cover at least the w * h texels.
    if (w <= 0 || hgt <= 0 || w > 4096 || hgt > 4096 || base < 0 || total < (int64_t)w * hgt || total > (1 << 24))
        return false;
    const uint8_t* texels = VekNativeOpt_NodeData(model, node, TEXTURE_HEADER + (uint32_t)total);
    if (!texels) return false;
    texels += TEXTURE_HEADER;
    const uint8_t* palette = nullptr;
    if (inline_palette == 0) {
        palette = VekNativeOpt_ResolveAddress(model, palette_offset, PALETTE_BLOCK);
    } else {
        // An inline palette follows all of the texel data when base equals w * h, otherwise it
        // follows the first w * h bytes. For 64x64 with base 4096 and total 5440 it starts 5440
        // bytes after the header; with another base, 4096 bytes after it.
        const int64_t at = base == w * hgt ? total : (int64_t)w * hgt;
        palette = VekNativeOpt_ResolveAddress(model, (int32_t)(node->data_address + TEXTURE_HEADER + at), PALETTE_BLOCK);
    }
    if (!palette) return false;
    *out = Vek98Texture{w, hgt, base, total, texels, palette};
    return true;
}

// Reads the worldeye and rotworldeye matrices and the camera position, which must already be set
// for this object. The matrices are fixed point, 32768 standing for 1.0.
void FlightModel_BuildDrawState(const VekObject* object, OptDrawState* s)
{
    memset(s, 0, sizeof *s);
    s->object = object;
    const float k = 1.0f / 32768.0f;
    const float eye[9] = {(float)worldeyeA1 * k, (float)worldeyeA2 * k, (float)worldeyeA3 * k,
                          (float)worldeyeB1 * k, (float)worldeyeB2 * k, (float)worldeyeB3 * k,
                          (float)worldeyeC1 * k, (float)worldeyeC2 * k, (float)worldeyeC3 * k};
    for (int i = 0; i < 3; ++i) s->origin[i] = (float)object->pos[i] - (float)camera.eye[i];
    Math3D_RotateVec3(s->origin, eye);
    const int32_t rot[9] = {rotworldeyeA1, rotworldeyeA2, rotworldeyeA3, rotworldeyeB1, rotworldeyeB2,
                            rotworldeyeB3, rotworldeyeC1, rotworldeyeC2, rotworldeyeC3};
    for (int i = 0; i < 9; ++i) s->model_to_eye[i] = (float)rot[i] * k;
    // The transpose serves as the inverse because the matrix is a pure rotation at this point.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s->eye_to_model[i * 3 + j] = s->model_to_eye[j * 3 + i];
    // The eye as seen from the model: the negated origin turned back into model axes.
    for (int i = 0; i < 3; ++i) s->eye_position[i] = -s->origin[i];
    Math3D_RotateVec3(s->eye_position, s->eye_to_model);
    // Must precede any walk, which falls back on this material for missing or undecodable
    // textures.
    build_default_material();
    g_curTextureDesc = g_defaultMaterial;
    s_curTextureName = nullptr;
}

// The state should come from FlightModel_BuildDrawState. It is changed in place by the node
// walked, so a caller drawing several nodes from one start must keep its own copy.
void FlightModel_Draw_OPT_Node(const VekNativeOpt* model, const VekNativeOptNode* node, OptDrawState* state)
{
    if (!model || !state) return;
    state->model = model;
    walk(model, node, state, 0);
}

const VekNativeOptNode* OptModel_FindNodeByName(const VekNativeOpt* model, const VekNativeOptNode* node,
                                                const char* name)
{
    if (!model || !name) return nullptr;
    // The budget is put back afterwards, so a search made in the middle of a draw does not shorten
    // it.
    const int32_t keep = s_visits;
    s_visits = VEK98_WALK_VISITS;
    const VekNativeOptNode* hit = find_by_name(model, node, name, 0);
    s_visits = keep;
    return hit;
}

void Vek98FlightModel_DrawObject(const VekObject* object)
{
    if (!object) return;
    // Told before the model is looked up, so objects without a model are reported as well.
    if (s_observer.draw_object) s_observer.draw_object(object);
    const uint8_t species = object->species;
    // Only species with this flag use the variant for switch nodes and the craft's component bytes
    // for hiding and turning meshes.
    const bool turning = species < VEK_SPECIES_COUNT && (species_table[species].flags & 0x40) != 0;
    g_nodeSwitchIndex = turning ? object->model_variant : 0;
    const VekNativeOpt* model = g_flightModelOverride ? g_flightModelOverride : VekNativeOpt_Acquire(species);
    if (!model) return;
    OptDrawState state;
    FlightModel_BuildDrawState(object, &state);
    state.model = model;
    s_visits = VEK98_WALK_VISITS;
    const VekCraft* craft = craft_of(object);
    int32_t mesh_counter = 0;
    for (int32_t r = 0; r < model->root_count; ++r) {
        const VekNativeOptNode* root = model->roots[r];
        state.mesh_angle = 0.0f;
        // Texture roots are walked for their effect on the shared state but get no mesh number.
        // Roots texture, mesh, texture, mesh number the meshes 0 and 1, matching the craft's
        // component arrays.
        if (!root || root->type == NODE_TEXTURE) {
            walk(model, root, &state, 0);
            continue;
        }
        const int32_t mesh = mesh_counter++;
        if (object->genus == 6 || object->genus == 7) {
            g_nodeSwitchIndex = 0;
        } else if (turning) {
            // A nonzero state byte hides the mesh; its number is already used up, so later meshes
            // keep theirs.
            if (craft_byte(craft, false, mesh)) continue;
            state.mesh_angle = (float)craft_byte(craft, true, mesh) * kTurnPerByte;
        }
        if (species == 4) {
            // Looked up once and remembered across calls; while it is not found, -1 stays and the
            // search is repeated.
            if (g_pellorBridgeMeshIndex == -1) g_pellorBridgeMeshIndex = modelmesh_findbridgeindex(model);
            const uint8_t bridge = g_pellorBridgeMeshIndex == -1 ? 0 : craft_byte(craft, true, g_pellorBridgeMeshIndex);
            if (bridge) {
                // rotate_frame accumulates, so the state is restored after each mesh; otherwise
                // the second mesh would be turned twice. Byte 64 turns every mesh a quarter turn
                // about the negative second axis.
                const OptDrawState saved = state;
                float r9[9];
                const Vek98AxisAngle aa = {0.0f, -1.0f, 0.0f, (float)bridge * kTurnPerByte};
                rotate_frame(&state, Math3D_BuildAxisAngleMatrix(r9, &aa));
                walk(model, root, &state, 0);
                state = saved;
                continue;
            }
        }
        walk(model, root, &state, 0);
    }
}

void Vek98FlightModel_DrawObjectMesh(const VekObject* object, int32_t mesh)
{
    if (!object) return;
    if (s_observer.draw_object_mesh) s_observer.draw_object_mesh(object, mesh);
    // Species 89 is drawn with the model of the species recorded in origin_species.
    const uint8_t species = object->species == 89 ? object->origin_species : object->species;
    const VekNativeOpt* model = VekNativeOpt_Acquire(species);
    if (!model) return;
    g_nodeSwitchIndex = object->model_variant;
    OptDrawState state;
    FlightModel_BuildDrawState(object, &state);
    state.model = model;
    s_visits = VEK98_WALK_VISITS;
    // Turns a mesh number into a root index by adding one for each texture root passed. With roots
    // texture, mesh, texture, mesh and mesh 1, wanted grows to 2 and then 3, and root 3 is drawn.
    // The mesh angle stays zero here, so rotation nodes do nothing.
    int32_t wanted = mesh;
    for (int32_t r = 0; r < model->root_count; ++r) {
        const VekNativeOptNode* root = model->roots[r];
        if (root && root->type == NODE_TEXTURE) {
            walk(model, root, &state, 0);
            ++wanted;
        } else if (r == wanted) {
            walk(model, root, &state, 0);
        }
    }
}

void Vek98FlightModel_SetObserver(const Vek98FlightModelObserver* observer)
{
    // The table is copied, so the caller's need not stay alive; null removes the observer.
    s_observer = observer ? *observer : Vek98FlightModelObserver{};
}

void Vek98FlightModel_FillGameCalls(VekGameVek98* calls)
{
    calls->draw_object = Vek98FlightModel_DrawObject;
    calls->draw_object_mesh = Vek98FlightModel_DrawObjectMesh;
}

namespace {

// The streak quad as an OPT image: a group of its vertices, texture coordinates and two
// faces (one per side), drawn with the default material.
struct StreakImage {
    VekNativeOpt* model = nullptr;
    size_t vertices = 0, texturing = 0;  // image offsets to patch
};
StreakImage s_streak;

// Overwrites four bytes already in the vector, lowest first; the caller makes the room.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = (uint8_t)(v >> (8 * i));
}

void put_f32(uint8_t* p, float f)
{
    uint32_t b;
    memcpy(&b, &f, 4);
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(b >> (8 * i));
}

// Composes the image from the leaves up, because a node can only hold addresses already known.
// Addresses are the payload offset plus base.
VekNativeOpt* build_streak(size_t* vertices_at, size_t* texturing_at)
{
    const int32_t base = 0x1000;
    std::vector<uint8_t> p(16, 0);  // payload header, padded to 4
    // Appends words and returns the address of the first one, for later nodes to refer to.
    auto words = [&](std::initializer_list<uint32_t> list) {
        const int32_t address = base + (int32_t)p.size();
        for (uint32_t w : list) {
            p.resize(p.size() + 4);
            put32(p, p.size() - 4, w);
        }
        return address;
    };
    auto f = [](float v) {
        uint32_t b;
        memcpy(&b, &v, 4);
        return b;
    };
    const int32_t vertex_data = words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const int32_t uv_data = words({f(0), f(0), f(1), f(0), f(1), f(1), f(0), f(1)});
    // The second face lists the vertices in reverse, 3 2 1 0, and has the opposite normal. The
    // last twelve words are the texturing vectors, filled in before each use.
    const int32_t face_data = words({0,
                                     0, 1, 2, 3, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0,
                                     3, 2, 1, 0, 0, 0, 0, 0, 3, 2, 1, 0, 0, 0, 0, 0,
                                     0, 0, f(-1), 0, 0, f(1),
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const int32_t vertex_node = words({0, 3, 0, 0, 4, (uint32_t)vertex_data});
    const int32_t uv_node = words({0, 13, 0, 0, 4, (uint32_t)uv_data});
    const int32_t face_node = words({0, 1, 0, 0, 2, (uint32_t)face_data});
    const int32_t children = words({(uint32_t)vertex_node, (uint32_t)uv_node, (uint32_t)face_node});
    // With no data of its own the group takes the walk's plain path, and its children share one
    // state: vertices, then texture coordinates, then the faces that need both.
    const int32_t group = words({0, 0, 3, (uint32_t)children, 1, 0});
    const int32_t roots = words({(uint32_t)group});
    put32(p, 0, (uint32_t)base);
    put32(p, 6, 1);
    put32(p, 10, (uint32_t)roots);
    // These 8 bytes stand before the payload, so image offsets are 8 more than payload offsets:
    // the vertices begin at 8 + 16 = 24 and the texturing vectors at 8 + 96 + 156 = 260.
    std::vector<uint8_t> image(8, 0);
    put32(image, 0, (uint32_t)-2);
    put32(image, 4, (uint32_t)p.size());
    image.insert(image.end(), p.begin(), p.end());
    *vertices_at = 8 + (size_t)(vertex_data - base);
    // The texturing vectors follow the 4-byte edge count, two 64-byte faces and two normals.
    *texturing_at = 8 + (size_t)(face_data - base) + 4 + 128 + 24;
    auto* copy = (uint8_t*)malloc(image.size());
    if (!copy) return nullptr;
    memcpy(copy, image.data(), image.size());
    char error[128];
    return VekNativeOpt_FromImage(copy, image.size(), error, sizeof error);
}

}  // namespace

const VekNativeOpt* Vek98FlightModel_HyperspaceStreakModel(void)
{
    // Built at the first call and kept; after a failed build the next call tries again.
    if (!s_streak.model) s_streak.model = build_streak(&s_streak.vertices, &s_streak.texturing);
    if (!s_streak.model) return nullptr;
    uint8_t* image = s_streak.model->image;
    const float* q = g_hyperspaceStreakQuadVertices;
    // The quad is patched into the existing image at every call, so call this after the quad's
    // vertices change and before drawing. An earlier returned pointer shows the new quad too.
    for (int32_t i = 0; i < VEK98_STREAK_VERTICES * 3; ++i) put_f32(image + s_streak.vertices + 4 * i, q[i]);
    // Both faces: u runs from vertex 0 to vertex 1, v from vertex 1 to vertex 2 (the
    // second face the same way, seen from behind).
    const float t[6] = {q[3] - q[0], q[4] - q[1], q[5] - q[2], q[6] - q[3], q[7] - q[4], q[8] - q[5]};
    // Each face has 24 bytes, u then v. Vertices (0,0,0), (2,0,0), (2,0,5) give u = (2,0,0) and v
    // = (0,0,5).
    for (int32_t face = 0; face < 2; ++face)
        for (int32_t i = 0; i < 6; ++i) put_f32(image + s_streak.texturing + face * 24 + 4 * i, t[i]);
    return s_streak.model;
}

void Vek98FlightModel_ReleaseHyperspaceStreakModel(void)
{
    VekNativeOpt_Free(s_streak.model);
    // Clearing the record lets the next request build a new model; pointers returned before are no
    // longer valid.
    s_streak = StreakImage{};
}
