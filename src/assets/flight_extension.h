// The "NIMBRA_flight_model" node extension: the flight semantics of a craft model in
// glTF. The model root, its components (one per game mesh, with mesh type, explosion
// flags, target, bounds and rotation data), and the components' hardpoints and engine
// glows. Lengths and points are glTF units (40.96 OPT units each).
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraGltf;
struct cJSON;

#define NIMBRA_FLIGHT_EXTENSION "NIMBRA_flight_model"

enum : int32_t {
    FLIGHT_ROLE_NONE = 0,
    FLIGHT_ROLE_MODEL = 1,
    FLIGHT_ROLE_COMPONENT = 2,
    FLIGHT_ROLE_HARDPOINT = 3,
    FLIGHT_ROLE_ENGINE_GLOW = 4,
    FLIGHT_ROLE_INVALID = 5,
    FLIGHT_COMPONENT_TEXT_SIZE = 2048,
    FLIGHT_HARDPOINT_TEXT_SIZE = 96,
    FLIGHT_GLOW_TEXT_SIZE = 512,
};

// What a component node carries; points in the component's frame.
struct FlightComponentFields {
    int32_t mesh_type;
    uint32_t explosion_flags;
    int32_t target_id;
    bool has_bounds;
    float span[3];
    float center[3];
    float bounds_min[3];
    float bounds_max[3];
    float target[3];
    bool has_rotation;
    float pivot[3];
    float rotation_axis[3];
    float direction_axis[3];
    float up_axis[3];
};

// The writer's texts; each returns false only when the buffer is too small.
const char* flight_extension_model_text(void);
bool flight_extension_component_text(const FlightComponentFields* fields, char* out, size_t size);
bool flight_extension_hardpoint_text(int32_t type, char* out, size_t size);
// Colours are OPT 32-bit values: bytes (v >> 16, v >> 8, v, v >> 24) / 255 give red,
// green, blue and alpha.
bool flight_extension_glow_text(bool enabled, uint32_t core_colour, uint32_t outer_colour, char* out, size_t size);

// Gives the node one "NIMBRA_flight_model" entry with a copy of the text; false when
// memory runs out (or the text is not JSON).
bool set_flight_extension(NimbraGltf* gltf, int32_t node, const char* json);
// The node's entry parsed (the text must end after the value), or null when it has
// none or it is not a JSON object. The caller frees it with cJSON_Delete.
cJSON* parse_flight_extension(const NimbraGltf* gltf, int32_t node);
// 1 model, 2 component, 3 hardpoint, 4 engineGlow, 5 anything else.
int32_t json_role(const cJSON* object);
// 0 without an entry, 5 when its text is not a JSON object, else json_role.
int32_t node_role(const NimbraGltf* gltf, int32_t node);

// The reader's acceptance of a whole document: the extension's shape rules over every
// node. False with the first rule broken in `error` ("node 4 (hardpoint): \"type\" is
// not an integer from 0 to 39"); the reader reports it as the model's invalid
// NIMBRA_flight_model contract.
bool flight_extension_check_document(const NimbraGltf* gltf, char* error, size_t error_size);
