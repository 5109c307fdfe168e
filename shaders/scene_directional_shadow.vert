#version 450
// Sun shadow casters, opaque class: scene vertices through their component of the
// caster's component table, the model matrix and the cascade's light matrix. Depth
// grows towards the light.
layout(location = 0) in vec3 a_position;
layout(location = 1) in float a_component;

// Component tables: 808 floats each (50 matrices of 3 x 4, then visibility).
layout(std430, set = 0, binding = 0) readonly buffer MeshTables { float tables[]; };

layout(set = 1, binding = 0) uniform Caster {
    mat4 light_rows; // row-major matrices: GLSL columns hold their rows
    mat4 model_rows;
    uint table_index;
    uint material_base;
    uint materials_per_variant;
    uint material_count;
} u;

void main()
{
    uint component = uint(clamp(floor(a_component + 0.5), 0.0, 49.0));
    uint base = u.table_index * 808u + component * 12u;
    vec4 p = vec4(a_position, 1.0);
    vec3 local = vec3(dot(vec4(tables[base + 0u], tables[base + 1u], tables[base + 2u], tables[base + 3u]), p),
                      dot(vec4(tables[base + 4u], tables[base + 5u], tables[base + 6u], tables[base + 7u]), p),
                      dot(vec4(tables[base + 8u], tables[base + 9u], tables[base + 10u], tables[base + 11u]), p));
    float visible = tables[u.table_index * 808u + 600u + component];
    vec4 world = vec4(local * (visible > 0.0 ? 1.0 : 0.0), 1.0) * u.model_rows;
    gl_Position = world * u.light_rows;
}
