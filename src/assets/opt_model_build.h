// An OPT model file turned into a flight model in memory, nothing written to disk: the
// reader parses the bytes, the converter builds a glTF document with RGBA8 textures,
// the cooking packs them into uncompressed KTX2 atlases and the mesh build makes the
// render mesh of the cooked document. The flight semantics come straight from the OPT
// data, in the OPT axes scaled by 25/1024 (the model frame of a converted model), so a
// component built here and the same component read back from the converted document
// agree.
#pragma once

#include "assets/flight_model.h"
#include "assets/opt2gltf.h"

#include <cstddef>
#include <cstdint>

struct NimbraOptModelOptions {
    float smoothing_angle;     // degrees, 0..180
    float emissive_intensity;  // >= 0, multiplies the strength of materials with an emissive map
    uint8_t emissive;          // decode emissive maps and apply the intensity
    const OptGltfAlphaOverride* alpha_overrides;
    size_t alpha_override_count;
};

enum : int32_t {
    NIMBRA_OPT_MODEL_OK = 0,
    NIMBRA_OPT_MODEL_BAD_ARGUMENTS = 1,
    NIMBRA_OPT_MODEL_REJECTED = 2,
    NIMBRA_OPT_MODEL_CONVERSION = 3,
    NIMBRA_OPT_MODEL_BUILD = 4,  // semantics, cooking or contract
    NIMBRA_OPT_MODEL_ERROR_TEXT = 512,  // a reason of the mesh build (256) with its context
};

struct NimbraOptModelError {
    int32_t code;
    char text[NIMBRA_OPT_MODEL_ERROR_TEXT];
};

// OPT units per model-frame unit: 25/1024.
constexpr float kNimbraOptModelScale = 0.0244140625f;

// Builds the model of one OPT file; `name` names it in the converted document and the
// mesh build's lines. The model is zeroed first and on failure; `error` (optional) is
// zeroed first and filled on failure. The caller frees the model with
// NimbraFlightModel_Free.
bool NimbraOptModel_BuildMemory(const uint8_t* bytes, size_t size, const char* name,
                                const NimbraOptModelOptions* options, NimbraFlightModel* out,
                                NimbraOptModelError* error);
