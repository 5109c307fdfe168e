// OPT to glTF: a parsed OPT model becomes a glTF document in memory shaped like a
// remastered flight model: one mesh per OPT mesh with geometry (LOD 0 only), one
// material per texture plus "Mat_Untextured", RGBA8 pixels for every texture image,
// optional emissive images, material variants for face groups with several textures,
// and a node tree carrying the "NIMBRA_flight_model" extension.
//
// Units: an OPT point (x, y, z) becomes (-x, z, -y) x 25/1024 (40.96 OPT units per glTF
// unit). A file writer stores the same document as .gltf, .bin and PNG textures.
#pragma once

#include <cstddef>
#include <cstdint>

struct OptModel;
struct NimbraGltf;

struct OptGltfAlphaOverride {
    const char* name;  // a texture's OPT name or its alias "Tex%02d", letters without case
    uint32_t mode;     // 0 opaque, 1 mask, 2 blend
    float cutoff;      // mode 1, in [0, 1]
};

struct OptGltfOptions {
    float smoothing_angle;   // >= 0: corner normals at this angle; < 0: the OPT's normals
    uint8_t repair_normals;  // with a negative angle: canonical normal repair
    uint8_t emissive;        // decode emissive maps
    const OptGltfAlphaOverride* alpha_overrides;
    size_t alpha_override_count;
};

struct OptGltfImageView {
    const uint8_t* pixels;  // RGBA8, rows in the texture's order
    uint32_t width;
    uint32_t height;
};

struct OptGltf;

enum : int32_t {
    OPT_GLTF_ERROR_SIZE = 256,
    // Distinct vertices of the meshes together: what a flight model's render mesh holds
    // (NIMBRA_GLTF_MESH_MAX_VERTICES, its indices 16 bits and 65,535 the last).
    OPT_GLTF_MAX_VERTICES = 65535,
};

// Converts; out receives the document. Without options: angle -1, repair on, emissive
// off, no overrides. False with the message in `error` (256 bytes, optional); `out` is
// left null then. A mesh's face lists share its vertices (one vertex list per mesh, a
// primitive of indices per face list); the meshes together hold at most
// OPT_GLTF_MAX_VERTICES distinct vertices, what a flight model's render mesh holds ("mesh
// 3 has 70000 distinct vertices, more than the 65535 a flight model holds"; "meshes 0 to
// 4 have 65536 distinct vertices, more than the 65535 a flight model holds").
bool OptGltf_BuildMemory(const OptModel* model, const char* name, const OptGltfOptions* options, OptGltf** out,
                         char* error);
NimbraGltf* OptGltf_Data(OptGltf* document);
// The pixels of image `image` of the document: false for an image without pixels or a
// zero size, an index outside the images, or a missing argument.
bool OptGltf_ImageView(const OptGltf* document, int32_t image, OptGltfImageView* out);
void OptGltf_Free(OptGltf* document);
// 0 opaque, 1 mask, 2 blend over `count` alpha bytes.
int32_t OptGltf_ClassifyAlpha(const uint8_t* alpha, size_t count);
// Writes "<name>.gltf", "<name>.bin" and the PNG textures under `directory` (created
// when missing, with its "textures" folder).
bool OptGltf_WriteFiles(const OptGltf* document, const char* directory, const char* name);
// Converts with these options and writes the files.
bool opt2gltf_convert(const OptModel* model, const char* directory, const char* name, float smoothing_angle,
                      bool repair_normals, bool emissive);
