/*
 * Turns the bytes of an OPT image into a flight model that the caller owns. Two products come out
 * of one parse: the per-mesh data (bounds, hardpoints, glows, triangles) is copied straight from
 * the parsed OPT, while the render mesh goes through a glTF conversion and a cook whose callback
 * builds it. The cheap refusals come first, so a model with too many meshes or face lists, bad
 * indices or non-finite values stops before the conversion starts. Both halves write into the same
 * output model, which starts zeroed; helpers leave partial results in it, and the entry point
 * releases them on failure. A mesh keeps its index throughout, and the cook callback checks that
 * the document still has one node per mesh.
 */
#include "assets/opt_model_build.h"

#include "assets/nimbra_gltf.h"
#include "assets/nimbra_gltf_cook.h"
#include "assets/opt_model.h"

#include <tiny_gltf.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A stored axis component of 32767 becomes 32767 / 32768, about 0.99997, so rotation axes come out
// marginally shorter than unit length; they are not normalised afterwards.
constexpr float kAxisUnit = 1.0f / 32768.0f;

// State shared by the two cook callbacks. The pointers are borrowed: the converted document has to
// stay alive until the cook returns, and the model is the caller's output. The reason has meaning
// only while contract_failed is set, which separates a refusal by the consumer from another
// cooking failure.
struct BuildContext {
    OptGltf* converted;
    NimbraFlightModel* model;
    const char* name;
    uint8_t contract_failed;
    char reason[NIMBRA_GLTF_ERROR_SIZE];  // why the contract failed
};

// Returns false so that callers can report and leave in one statement. The text is copied, cut to
// fit if needed, so it may live in a local buffer of the caller.
bool fail(NimbraOptModelError* error, int32_t code, const char* text)
{
    if (error) {
        error->code = code;
        snprintf(error->text, sizeof error->text, "%s", text);
    }
    return false;
}

bool arguments_valid(const uint8_t* bytes, size_t size, const char* name, const NimbraOptModelOptions* o,
                     const NimbraFlightModel* out)
{
    if (!bytes || size == 0 || !name || !name[0] || !o || !out) return false;
    // The finite test is needed beside the range test: NaN compares false with both limits and
    // would otherwise pass.
    if (!std::isfinite(o->smoothing_angle) || o->smoothing_angle < 0.0f || o->smoothing_angle > 180.0f) return false;
    if (!std::isfinite(o->emissive_intensity) || o->emissive_intensity < 0.0f) return false;
    // With a count of zero the override pointer is not looked at and may be null.
    if (o->alpha_override_count == 0) return true;
    if (!o->alpha_overrides) return false;
    for (size_t i = 0; i < o->alpha_override_count; ++i) {
        const OptGltfAlphaOverride& r = o->alpha_overrides[i];
        if (!r.name || !r.name[0] || r.mode > 2 || !std::isfinite(r.cutoff) || r.cutoff < 0.0f || r.cutoff > 1.0f)
            return false;
    }
    return true;
}

// For lengths and positions only. Directions such as face normals and axes must not go through
// here, as the factor would change their length.
void scaled(const float* v, float out[3])
{
    for (int k = 0; k < 3; ++k) out[k] = v[k] * kNimbraOptModelScale;
}

// The direction as a unit vector; a zero vector stays zero.
void unit(const float* v, float out[3])
{
    // The squares are summed in double: a component of 1e30 squares to 1e60, which float cannot
    // hold.
    const double len = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    for (int k = 0; k < 3; ++k) out[k] = len > 0.0 ? (float)(v[k] / len) : 0.0f;
}

// Red comes from bits 16 to 23, green from 8 to 15, blue from 0 to 7 and alpha from the top byte.
// For example 0x80FF4000 gives red 1, green 64/255 (about 0.25), blue 0 and alpha 128/255 (about
// 0.5).
void colour(uint32_t v, float out[4])
{
    out[0] = (float)((v >> 16) & 255u) / 255.0f;
    out[1] = (float)((v >> 8) & 255u) / 255.0f;
    out[2] = (float)(v & 255u) / 255.0f;
    out[3] = (float)(v >> 24) / 255.0f;
}

// The first point replaces whatever the box holds. Without that, boxes that start zeroed would
// always include the origin.
void grow(float lo[3], float hi[3], const float v[3], bool first)
{
    for (int k = 0; k < 3; ++k) {
        if (first || v[k] < lo[k]) lo[k] = v[k];
        if (first || v[k] > hi[k]) hi[k] = v[k];
    }
}

// Appends without a capacity check: the array must already have room, and the indices must already
// be checked, since a negative one would turn into a huge unsigned value.
void add_triangle(NimbraFlightComponent* c, int32_t a, int32_t b, int32_t d, const float normal[3])
{
    NimbraFlightTriangle& t = c->triangles[c->triangle_count++];
    t.indices[0] = (uint32_t)a;
    t.indices[1] = (uint32_t)b;
    t.indices[2] = (uint32_t)d;
    memcpy(t.normal, normal, sizeof t.normal);
}

// Why a component could not be built: the reason goes into `why`
// (NIMBRA_OPT_MODEL_ERROR_TEXT bytes); false.
bool refuse(char* why, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool refuse(char* why, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(why, NIMBRA_OPT_MODEL_ERROR_TEXT, format, args);
    va_end(args);
    return false;
}

// Fills one zeroed component. Calls must run in index order from 0, because the model's bounds are
// seeded at index 0 and the glows are appended to a shared array. On refusal the component keeps
// what it has allocated so far, and the caller frees the whole model.
bool build_component(const OptMesh& m, uint32_t index, NimbraFlightModel* model, char* why)
{
    NimbraFlightComponent* c = &model->components[index];
    const OptMeshDescriptor& d = m.descriptor;
    c->mesh_type = d.mesh_type;
    c->explosion_flags = d.explosion_flags;
    c->target_id = d.target_id;
    scaled(d.target, c->target);
    // The descriptor values are copied either way; this flag is what tells a reader whether the
    // mesh really had one.
    c->has_descriptor = m.has_descriptor ? 1 : 0;
    scaled(d.span, c->span);
    scaled(d.centre, c->center);
    scaled(d.bounds_min, c->bounds_min);
    scaled(d.bounds_max, c->bounds_max);
    if (m.has_rotation) {
        c->has_rotation = 1;
        scaled(&m.rotation[0], c->pivot);
        float* axes[3] = {c->rotation_axis, c->direction_axis, c->up_axis};
        // The axes follow the pivot as three triples, so a = 1, k = 2 reads rotation[8], the last
        // component of the direction axis. Without a rotation node the pivot and axes stay zero.
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k) axes[a][k] = m.rotation[3 + a * 3 + k] * kAxisUnit;
    }
    if (m.hardpoint_count > 0) {
        c->hardpoints = (NimbraFlightHardpoint*)calloc((size_t)m.hardpoint_count, sizeof(NimbraFlightHardpoint));
        if (!c->hardpoints) return refuse(why, "out of memory building mesh %u", index);
        // Set only once the array exists, so a failed allocation does not leave a count without
        // entries.
        c->hardpoint_count = (uint32_t)m.hardpoint_count;
        for (int32_t h = 0; h < m.hardpoint_count; ++h) {
            c->hardpoints[h].type = (uint32_t)m.hardpoints[h].type;
            scaled(m.hardpoints[h].position, c->hardpoints[h].position);
        }
    }
    if (m.vertex_count <= 0 || !m.vertices) return refuse(why, "mesh %u has no vertices", index);
    if (m.lod_count < 1 || !m.lods) return refuse(why, "mesh %u has no level of detail", index);
    const OptLod& lod = m.lods[0];
    // This count sizes the triangle array exactly, so its test for a fourth corner must stay the
    // same as in the filling loop below. Ten quads and four triangles give 2 x 10 + 4 = 24.
    size_t triangles = 0;
    for (int32_t g = 0; g < lod.group_count; ++g)
        for (int32_t f = 0; f < lod.groups[g].face_count; ++f) triangles += lod.groups[g].faces[f].vertex[3] >= 0 ? 2 : 1;
    if (triangles == 0) return refuse(why, "the first level of detail of mesh %u has no faces", index);
    if (triangles > 0xFFFFFFFFu)
        return refuse(why, "the first level of detail of mesh %u has %zu triangles", index, triangles);
    c->vertices = (float(*)[3])calloc((size_t)m.vertex_count, sizeof(float[3]));
    c->triangles = (NimbraFlightTriangle*)calloc(triangles, sizeof(NimbraFlightTriangle));
    if (!c->vertices || !c->triangles) return refuse(why, "out of memory building mesh %u", index);
    c->vertex_count = (uint32_t)m.vertex_count;
    for (int32_t v = 0; v < m.vertex_count; ++v) {
        scaled(&m.vertices[v * 3], c->vertices[v]);
        // These bounds are measured from the vertices, including ones that no face uses, and are
        // separate from the bounds copied from the descriptor.
        grow(c->mesh_bounds_min, c->mesh_bounds_max, c->vertices[v], v == 0);
    }
    for (int32_t g = 0; g < lod.group_count; ++g) {
        for (int32_t f = 0; f < lod.groups[g].face_count; ++f) {
            const OptFace& face = lod.groups[g].faces[f];
            const int32_t* v = face.vertex;
            // A triangle has no fourth corner (a negative index); every other corner
            // names one of the mesh's vertices.
            for (int32_t k = 0; k < (v[3] >= 0 ? 4 : 3); ++k) {
                if (v[k] >= 0 && v[k] < m.vertex_count) continue;
                return refuse(why,
                              "face %d of face list %d in the first level of detail of mesh %u names vertex %d, "
                              "outside its %d vertices",
                              (int)f, (int)g, index, (int)v[k], (int)m.vertex_count);
            }
            // A quad is split along the diagonal from corner 0 to corner 2, which keeps the
            // winding of both halves. They share the face's normal, copied as stored.
            add_triangle(c, v[0], v[1], v[2], face.face_normal);
            if (v[3] >= 0) add_triangle(c, v[0], v[2], v[3], face.face_normal);
        }
    }
    for (int k = 0; k < 3; ++k) {
        c->mesh_size[k] = c->mesh_bounds_max[k] - c->mesh_bounds_min[k];
        c->mesh_center[k] = (c->mesh_bounds_min[k] + c->mesh_bounds_max[k]) * 0.5f;
    }
    // Taken before the loop, so that this index and the component's glow count together mark a
    // contiguous run in the model's glow array. With runs of 2 and 3 glows, the second mesh starts
    // at 2.
    c->first_engine_glow = model->engine_glow_count;
    for (int32_t i = 0; i < m.glow_count; ++i) {
        const OptEngineGlow& src = m.glows[i];
        // No bounds check here: build_semantics sized the array from the glow counts of all the
        // meshes.
        NimbraEngineGlow& g = model->engine_glows[model->engine_glow_count++];
        scaled(src.position, g.position);
        // The source lists the axes in the order z, y, x, hence the reversed names.
        unit(&src.axes[0], g.axis_z);
        unit(&src.axes[3], g.axis_y);
        unit(&src.axes[6], g.axis_x);
        g.size_x = src.size[0] * kNimbraOptModelScale;
        g.size_y = src.size[1] * kNimbraOptModelScale;
        g.size_z = src.size[2] * kNimbraOptModelScale;
        colour(src.core_colour, g.core_color);
        colour(src.outer_colour, g.outer_color);
        g.component = index;
        // The sense flips: the source stores a disabled flag, the result an enabled one.
        g.enabled = src.disabled == 0 ? 1 : 0;
        ++c->engine_glow_count;
    }
    // The first mesh of type 7 wins; later ones leave the index alone.
    if (c->mesh_type == 7 && model->bridge_component == -1) model->bridge_component = (int32_t)index;
    // Adding the two opposite corners of the mesh's box is enough to enclose all of it. Only the
    // first call for mesh 0 seeds the bounds.
    grow(model->bounds_min, model->bounds_max, c->mesh_bounds_min, index == 0);
    grow(model->bounds_min, model->bounds_max, c->mesh_bounds_max, false);
    return true;
}

// Expects a zeroed model, since the glow count and the bounds build up from there. Allocations are
// attached to the model at once, so the caller can release them after a refusal.
bool build_semantics(const OptModel* opt, NimbraFlightModel* model, char* why)
{
    if (opt->mesh_count <= 0 || !opt->meshes) return refuse(why, "the OPT model has no meshes");
    model->components = (NimbraFlightComponent*)calloc((size_t)opt->mesh_count, sizeof(NimbraFlightComponent));
    if (!model->components) return refuse(why, "out of memory building the model's meshes");
    model->component_count = (uint32_t)opt->mesh_count;
    // Must be set before the meshes are built: 0 is a valid mesh index, so a zeroed field could
    // not mean none.
    model->bridge_component = -1;
    size_t glows = 0;
    for (int32_t i = 0; i < opt->mesh_count; ++i) glows += opt->meshes[i].glow_count > 0 ? (size_t)opt->meshes[i].glow_count : 0;
    if (glows) {
        model->engine_glows = (NimbraEngineGlow*)calloc(glows, sizeof(NimbraEngineGlow));
        if (!model->engine_glows) return refuse(why, "out of memory building the model's engine glows");
    }
    for (int32_t i = 0; i < opt->mesh_count; ++i)
        if (!build_component(opt->meshes[i], (uint32_t)i, model, why)) return false;
    for (int k = 0; k < 3; ++k) {
        const float size = model->bounds_max[k] - model->bounds_min[k];
        // Ends as the longest side of the model's box: sides of 4, 10 and 3 give 10.
        if (k == 0 || size > model->max_extent) model->max_extent = size;
    }
    return true;
}

// Each face list of a mesh's first level of detail that holds faces becomes one
// primitive of the converted document and of the render mesh, and a flight model's
// document holds at most NIMBRA_GLTF_MAX_PRIMITIVES of them (a cooked model of more is
// refused when read): a model of more lists is refused before anything is converted,
// as converting them (the render mesh repeats the mesh's vertices for each) takes time
// and memory in step with the lists.
bool face_lists_within_cap(const OptModel* opt, char* why)
{
    uint64_t lists = 0;
    for (int32_t i = 0; i < opt->mesh_count; ++i) {
        const OptMesh& m = opt->meshes[i];
        uint64_t own = 0;
        // A mesh without a level of detail counts as zero lists here; build_component refuses it
        // later.
        if (m.lod_count >= 1 && m.lods)
            for (int32_t g = 0; g < m.lods[0].group_count; ++g) own += m.lods[0].groups[g].face_count > 0 ? 1 : 0;
        lists += own;
        if (lists <= NIMBRA_GLTF_MAX_PRIMITIVES) continue;
        // The total was within the cap before this mesh, so either this mesh exceeds it alone or
        // the sum does. If the cap were 100, a mesh of 150 lists would be named by itself, while
        // meshes of 60 and 50 would be reported together as 110.
        if (own > NIMBRA_GLTF_MAX_PRIMITIVES)
            return refuse(why,
                          "mesh %d has %llu face lists in its first level of detail, more than the %u a flight model "
                          "holds (one primitive each)",
                          (int)i, (unsigned long long)own, (unsigned)NIMBRA_GLTF_MAX_PRIMITIVES);
        return refuse(why,
                      "meshes 0 to %d have %llu face lists in their first levels of detail, more than the %u a flight "
                      "model holds (one primitive each)",
                      (int)i, (unsigned long long)lists, (unsigned)NIMBRA_GLTF_MAX_PRIMITIVES);
    }
    return true;
}

// Every placed value of the model is finite (its render mesh's normals too, once
// built); otherwise the refusal names the mesh and the value.
bool placed_values_finite(const NimbraFlightModel* model, char* why)
{
    int32_t mesh = 0;
    char what[64] = "";
    // Despite the function's name, a true result is taken as a pass; only a false one leads to the
    // message with the mesh and the value.
    if (NimbraFlightModel_FindNonFinite(model, &mesh, what, sizeof what)) return true;
    return refuse(why, "mesh %d: its %s is not finite once placed", (int)mesh, what);
}

// Called by the cook for the pixels of an image. They belong to the converted document, which is
// why that is freed only after the cook.
bool image_provider(void* user, int32_t image, NimbraGltfCookImage* out)
{
    const BuildContext* context = (const BuildContext*)user;
    OptGltfImageView view{};
    if (!OptGltf_ImageView(context->converted, image, &view)) return false;
    out->pixels = view.pixels;
    out->width = (int32_t)view.width;
    out->height = (int32_t)view.height;
    return true;
}

// Receives the cooked document during the cook and builds the render mesh from it into the output
// model. Returning 0 reports failure, with the reason left in the context.
int consumer(void* user, NimbraGltf* cooked)
{
    BuildContext* context = (BuildContext*)user;
    const tinygltf::Model& m = *NimbraGltf_ModelConst(cooked);
    // Components are matched by position, so the default scene must have a single root with one
    // child per OPT mesh. The scene index is tested first because the later terms index with it.
    const bool layout = m.defaultScene >= 0 && (size_t)m.defaultScene < m.scenes.size() &&
                        m.scenes[(size_t)m.defaultScene].nodes.size() == 1 &&
                        m.nodes[(size_t)m.scenes[(size_t)m.defaultScene].nodes[0]].children.size() ==
                            context->model->component_count;
    if (!layout) {
        snprintf(context->reason, sizeof context->reason, "the cooked document's components are not the OPT's meshes");
        context->contract_failed = 1;
        return 0;
    }
    if (!NimbraGltfMesh_BuildData(cooked, context->name, &context->model->mesh, context->reason, sizeof context->reason)) {
        context->contract_failed = 1;
        return 0;
    }
    return 1;
}

} // namespace

// On success the caller owns the model's arrays and releases them with NimbraFlightModel_Free. The
// error may be null; it is cleared at the start and filled on failure.
bool NimbraOptModel_BuildMemory(const uint8_t* bytes, size_t size, const char* name,
                                const NimbraOptModelOptions* options, NimbraFlightModel* out,
                                NimbraOptModelError* error)
{
    // Clears without freeing, so a model still held in the output must be released before the
    // call. The build relies on these zeros, and so does cleanup after an early refusal.
    if (out) memset(out, 0, sizeof *out);
    if (error) memset(error, 0, sizeof *error);
    if (!arguments_valid(bytes, size, name, options, out))
        return fail(error, NIMBRA_OPT_MODEL_BAD_ARGUMENTS, "invalid OPT build arguments");

    char reader_text[OPT_ERROR_SIZE] = "";
    OptModel* opt = opt_load_memory(bytes, size, reader_text);
    if (!opt) return fail(error, NIMBRA_OPT_MODEL_REJECTED, reader_text);
    // The render mesh holds at most this many components: a model with more meshes
    // is refused before any of them is converted.
    if (opt->mesh_count > (int32_t)NIMBRA_GLTF_MESH_MAX_COMPONENTS) {
        char text[NIMBRA_OPT_MODEL_ERROR_TEXT];
        snprintf(text, sizeof(text), "the OPT model has %d meshes, more than the %d a flight model holds",
                 (int)opt->mesh_count, (int)NIMBRA_GLTF_MESH_MAX_COMPONENTS);
        opt_free(opt);
        return fail(error, NIMBRA_OPT_MODEL_BUILD, text);
    }

    // The face lists are counted and the semantics built first: a model of too many
    // lists, or whose placed values are not all finite, is refused before anything is
    // converted (the converter would write them into its document).
    char why[NIMBRA_OPT_MODEL_ERROR_TEXT] = "";
    // The order matters: the semantics read the meshes after the lists are counted, and the finite
    // test needs a completed model. The first check to refuse leaves its text for the error.
    if (!face_lists_within_cap(opt, why) || !build_semantics(opt, out, why) || !placed_values_finite(out, why)) {
        opt_free(opt);
        NimbraFlightModel_Free(out);
        return fail(error, NIMBRA_OPT_MODEL_BUILD, why);
    }

    OptGltfAlphaOverride* overrides = nullptr;
    if (options->alpha_override_count) {
        overrides = (OptGltfAlphaOverride*)malloc(options->alpha_override_count * sizeof(OptGltfAlphaOverride));
        if (!overrides) {
            opt_free(opt);
            NimbraFlightModel_Free(out);
            return fail(error, NIMBRA_OPT_MODEL_BAD_ARGUMENTS, "out of memory for OPT alpha overrides");
        }
        // The converter gets its own copy of the caller's list, needed only until the conversion
        // returns. The pointer stays null when there are no overrides.
        memcpy(overrides, options->alpha_overrides, options->alpha_override_count * sizeof(OptGltfAlphaOverride));
    }
    OptGltfOptions convert{};
    convert.smoothing_angle = options->smoothing_angle;
    convert.repair_normals = 1;
    convert.emissive = options->emissive ? 1 : 0;
    convert.alpha_overrides = overrides;
    convert.alpha_override_count = options->alpha_override_count;
    OptGltf* converted = nullptr;
    char converter_text[OPT_GLTF_ERROR_SIZE] = "";
    const bool converted_ok = OptGltf_BuildMemory(opt, name, &convert, &converted, converter_text);
    free(overrides);
    if (!converted_ok) {
        opt_free(opt);
        NimbraFlightModel_Free(out);
        return fail(error, NIMBRA_OPT_MODEL_CONVERSION, converter_text);
    }

    NimbraGltfCookOptions cook{};
    // The defaults have to be loaded before the fields below are set, or they would overwrite
    // them.
    nimbra_gltf_cook_default_options(&cook);
    cook.format = 1;
    cook.zstd = 0;
    cook.verbose = 0;
    BuildContext context{converted, out, name, 0, ""};
    // The same context serves both callbacks. The render mesh is built inside this call, so the
    // document and the context must outlive it.
    const int cooked = nimbra_gltf_cook_data(OptGltf_Data(converted), name, image_provider, &context, consumer,
                                             &context, &cook);
    // Both are released before the result is looked at, so the success and failure paths below
    // have only the output model to care for.
    OptGltf_Free(converted);
    opt_free(opt);
    if (!cooked) {
        NimbraFlightModel_Free(out);
        char text[NIMBRA_OPT_MODEL_ERROR_TEXT];
        snprintf(text, sizeof text, "converted OPT has an invalid NIMBRA_flight_model contract: %s", context.reason);
        return fail(error, NIMBRA_OPT_MODEL_BUILD, context.contract_failed ? text : "in-memory OPT texture cooking failed");
    }
    // The render mesh's normals, placed by the conversion and the mesh build.
    if (!placed_values_finite(out, why)) {
        NimbraFlightModel_Free(out);
        return fail(error, NIMBRA_OPT_MODEL_BUILD, why);
    }
    if (options->emissive) {
        for (uint32_t i = 0; i < out->mesh.material_count; ++i) {
            NimbraGltfMaterial& m = out->mesh.materials[i];
            // The intensity multiplies the strength the material already has: 2 with an intensity
            // of 1.5 gives 3, and 0 turns it off. Materials where either tested value is not above
            // zero keep their strength.
            if (m.uv_transform[3][2] > 0.0f && m.uv_transform[3][3] > 0.0f) m.emissive_strength *= options->emissive_intensity;
        }
    }
    return true;
}
