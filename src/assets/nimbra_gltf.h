// glTF 2.0 documents in memory, over tinygltf: parsing glTF JSON and GLB bytes with a
// validation pass that every reader relies on, node world matrices, bounded accessor
// reads, node extension texts and the GLB and .gltf writers.
//
// Parsing from memory never touches the file system: a buffer or image that names a
// file is refused or left unloaded, and images are kept as their encoded bytes
// ("image/ktx2" included) rather than decoded: those of a data URI in the image's own
// bytes, those of a buffer view in the buffer (the image's own bytes stay empty). Parsing a file loads only buffers whose
// URIs are relative paths inside the file's folder. No exception leaves this module.
//
// A node's extension values are kept as JSON text, one text per extension entry, so
// that every reader parses them the same way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tinygltf {
class Model;
}

struct NimbraGltf;

enum : int32_t {
    NIMBRA_GLTF_ERROR_SIZE = 256,
    // Deepest nesting of a document's JSON (the parser recurses once per level).
    NIMBRA_GLTF_MAX_JSON_DEPTH = 64,
};

// The most of each kind a parsed document may hold. Every document this module reads
// is a flight model or the converter's or the cook's form of one, and the caps come
// from what such a model can use, so that any input is accepted or refused in bounded
// time and memory (the parser underneath spends hundreds of bytes on each object):
enum : uint32_t {
    // One mesh per component; a model has at most 50 components.
    NIMBRA_GLTF_MAX_MESHES = 50,
    // The materials the render mesh holds.
    NIMBRA_GLTF_MAX_MATERIALS = 128,
    // The root, 50 components and up to 80 hardpoints and engine glows on each (a
    // craft fires from at most 16 hardpoints).
    NIMBRA_GLTF_MAX_NODES = 4096,
    // Primitives of all meshes together: one per textured face group of a component,
    // 80 on each of 50 components and more.
    NIMBRA_GLTF_MAX_PRIMITIVES = 4096,
    // Position, normal, tangent, texture coordinates and indices of each primitive.
    NIMBRA_GLTF_MAX_ACCESSORS = 5 * NIMBRA_GLTF_MAX_PRIMITIVES,
    // A texture of each of the four channels for each material (the cook's input); a
    // cooked model has four atlas images.
    NIMBRA_GLTF_MAX_IMAGES = 4 * NIMBRA_GLTF_MAX_MATERIALS,
    NIMBRA_GLTF_MAX_TEXTURES = NIMBRA_GLTF_MAX_IMAGES,
    NIMBRA_GLTF_MAX_SAMPLERS = NIMBRA_GLTF_MAX_IMAGES,
    // One view for each accessor and each image.
    NIMBRA_GLTF_MAX_BUFFER_VIEWS = NIMBRA_GLTF_MAX_ACCESSORS + NIMBRA_GLTF_MAX_IMAGES,
    // A GLB has one buffer, the converter's .gltf one .bin file.
    NIMBRA_GLTF_MAX_BUFFERS = 16,
    // A model has one scene and no cameras, skins or animations.
    NIMBRA_GLTF_MAX_SCENES = 16,
    NIMBRA_GLTF_MAX_CAMERAS = 16,
    NIMBRA_GLTF_MAX_SKINS = 16,
    NIMBRA_GLTF_MAX_ANIMATIONS = 16,
    // JSON values of every kind, extension and extras values included: some seven
    // times the 35,000 or so of a large craft (the parser keeps 150 bytes and more for
    // each).
    NIMBRA_GLTF_MAX_JSON_VALUES = 1u << 18,
    // Bytes of JSON text (a GLB's JSON chunk): a large craft writes well under 1 MiB.
    NIMBRA_GLTF_MAX_JSON_BYTES = 8u << 20,
};
// Largest .gltf, .glb or external buffer file read from a path.
static const uint64_t NIMBRA_GLTF_MAX_FILE_BYTES = 256ull << 20;

// An empty document (asset version "2.0") to build; null when memory runs out.
NimbraGltf* NimbraGltf_Create(void);
// Parses GLB (by its magic) or glTF JSON bytes and validates the result; null with the
// message. `name` labels the messages (null: "<memory glTF>"). Before the parser runs,
// one pass over the JSON refuses nesting deeper than NIMBRA_GLTF_MAX_JSON_DEPTH and an
// index, enum, count or offset that is not a whole number within 32 bits (outside
// extension and extras values), so that no value changes its meaning on the way, and
// counts the document's objects: more than a NIMBRA_GLTF_MAX_* cap allows is refused
// with the count and the cap ("the document has 4097 nodes, at most 4096"), and a
// buffer view's "byteStride" of 0 is refused (the parser would take it for an absent
// one, reading interleaved data as packed). A GLB's
// chunks must tile its stated length, each 4-byte aligned: the JSON chunk, at most one
// BIN chunk, then chunks of other types, which are skipped.
NimbraGltf* NimbraGltf_ParseMemory(const uint8_t* bytes, size_t size, const char* name, char* error,
                                   size_t error_size);
// Parses a .gltf or .glb file; external buffers are read from the file's folder. Only
// regular files of at most NIMBRA_GLTF_MAX_FILE_BYTES are read.
NimbraGltf* NimbraGltf_ParseFile(const char* path, char* error, size_t error_size);
// A deep copy (model and extension texts); null when memory runs out.
NimbraGltf* NimbraGltf_Clone(const NimbraGltf* gltf);
void NimbraGltf_Free(NimbraGltf* gltf);

// The document model; changes made through it are written by the writers. After
// changing buffers, views, accessors or nodes call NimbraGltf_Validate before reading.
tinygltf::Model* NimbraGltf_Model(NimbraGltf* gltf);
const tinygltf::Model* NimbraGltf_ModelConst(const NimbraGltf* gltf);

// The checks every parse runs: no required extension beyond those the readers
// understand (KHR_materials_emissive_strength, KHR_materials_variants,
// KHR_texture_basisu, KHR_texture_transform, NIMBRA_flight_model), and every required
// one named in extensionsUsed, buffer views inside their buffers, accessors inside
// their views (count x stride without overflow), known component types and element
// types, strides of 4..252 in steps of 4 and at least the element size, a stride on
// every view that holds vertex attributes of two or more accessors, normalised only
// for 8- and 16-bit integers, index values below the vertex count, every reference in
// range, and a node forest (no node with two parents, no cycle).
bool NimbraGltf_Validate(const NimbraGltf* gltf, char* error, size_t error_size);

// The node's world matrix: 16 floats, column-major as glTF stores them, the product of
// the local matrices from its root down. False for a node outside the document (or
// nodes that are no forest). The parent table is made once per document, by the
// validation, so a call costs the node's depth.
bool NimbraGltf_NodeWorldMatrix(const NimbraGltf* gltf, int32_t node, float out[16]);
// The node's parent, or -1 for a root, a node outside the document or nodes that are
// no forest.
int32_t NimbraGltf_NodeParent(const NimbraGltf* gltf, int32_t node);
// The node's local matrix (its "matrix", or translation x rotation x scale).
bool NimbraGltf_NodeLocalMatrix(const NimbraGltf* gltf, int32_t node, float out[16]);

// The number of components of an accessor's elements (1..16), 0 for a bad accessor.
int32_t NimbraGltf_AccessorComponents(const NimbraGltf* gltf, int32_t accessor);
// Element `index` of the accessor as floats (normalised integers scaled to [0,1] or
// [-1,1]); reads at most `out_count` components. False outside the accessor or the
// document; an accessor without a buffer view reads zeros.
bool NimbraGltf_ReadFloat(const NimbraGltf* gltf, int32_t accessor, size_t index, float* out, int32_t out_count);
// Element `index` of a scalar unsigned-integer accessor.
bool NimbraGltf_ReadIndex(const NimbraGltf* gltf, int32_t accessor, size_t index, uint32_t* out);

// The node's extension entries as JSON texts: the text of the first entry named `name`,
// or null.
const char* NimbraGltf_NodeExtensionText(const NimbraGltf* gltf, int32_t node, const char* name);
// Gives the node one entry named `name` with a copy of `json` (replacing an earlier
// one); false when the text is not JSON or memory runs out.
bool NimbraGltf_SetNodeExtensionText(NimbraGltf* gltf, int32_t node, const char* name, const char* json);
// The material's "extras" as JSON text, or null; setting replaces them.
const char* NimbraGltf_MaterialExtrasText(const NimbraGltf* gltf, int32_t material);
bool NimbraGltf_SetMaterialExtrasText(NimbraGltf* gltf, int32_t material, const char* json);

// The document as GLB bytes: buffer 0 becomes the BIN chunk (its URI dropped); a new
// allocation the caller frees. False with a message.
bool NimbraGltf_WriteGlbMemory(const NimbraGltf* gltf, uint8_t** out_bytes, size_t* out_size, char* error,
                               size_t error_size);
bool NimbraGltf_WriteGlbFile(const NimbraGltf* gltf, const char* path, char* error, size_t error_size);
// The JSON part as a .gltf file at `path`; buffers keep their URIs and are not written.
bool NimbraGltf_WriteGltfFile(const NimbraGltf* gltf, const char* path, char* error, size_t error_size);
