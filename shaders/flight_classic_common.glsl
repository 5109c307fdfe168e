// Shared by the classic flight mesh and line vertex programs: the per-object mesh
// tables (vertex storage buffer 0), the per-draw block (vertex uniform 0) and the
// values handed to "flight_mesh_classic_lut.frag".

// One drawn object: 50 component transforms (three rows of four), then per component
// visibility, highlight, markings switch and emissive factor (52 floats each).
struct FlightMeshTable {
    vec4 rows[150];
    float visibility[52];
    float highlight[52];
    float markings[52];
    float emissive[52];
};
layout(std430, set = 0, binding = 0) readonly buffer MeshTables {
    FlightMeshTable tables[];
};

// 240 bytes.
layout(set = 1, binding = 0) uniform ClassicMeshVs {
    mat4 view_proj_rows;  // row-major: GLSL columns hold its rows
    mat4 model_rows;
    float gate;           // 1.0 for a training gate
    float gouraud;        // 1.0 when Gouraud shading is on
    float pad0;
    float pad1;
    vec3 light_direction;
    float pad2;
    vec4 normal_rows[3];  // model rows divided by the squared scale
    vec3 relative_position;
    float pad3;
    uint table_entry;
} u_mesh;

layout(location = 0) flat out float v_color_index;
layout(location = 1) out float v_shade;
layout(location = 2) out vec2 v_plane;
layout(location = 3) flat out vec2 v_decals;     // first record, record count
layout(location = 4) flat out vec4 v_component;  // highlight, markings, emissive, visibility

// A point of component `component` through its transform.
vec3 flight_component_point(uint component, vec3 p)
{
    uint r = 3u * min(component, 49u);
    uint e = u_mesh.table_entry;
    return vec3(dot(tables[e].rows[r], vec4(p, 1.0)), dot(tables[e].rows[r + 1u], vec4(p, 1.0)),
                dot(tables[e].rows[r + 2u], vec4(p, 1.0)));
}

vec3 flight_component_vector(uint component, vec3 n)
{
    uint r = 3u * min(component, 49u);
    uint e = u_mesh.table_entry;
    return vec3(dot(tables[e].rows[r].xyz, n), dot(tables[e].rows[r + 1u].xyz, n), dot(tables[e].rows[r + 2u].xyz, n));
}

vec4 flight_component_values(uint component)
{
    uint c = min(component, 49u);
    uint e = u_mesh.table_entry;
    return vec4(tables[e].highlight[c], tables[e].markings[c], tables[e].emissive[c], tables[e].visibility[c]);
}

// Model-space normal to world, and a plain directional term.
float flight_directional_shade(vec3 model_normal)
{
    vec3 n = vec3(dot(u_mesh.normal_rows[0].xyz, model_normal), dot(u_mesh.normal_rows[1].xyz, model_normal),
                  dot(u_mesh.normal_rows[2].xyz, model_normal));
    float len = length(n);
    if (len > 0.0) n /= len;
    return 0.35 + 0.65 * max(dot(n, -u_mesh.light_direction), 0.0);
}
