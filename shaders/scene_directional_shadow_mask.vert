#version 450
// Sun shadow casters, alpha-masked class: as the opaque class, and the texture
// coordinate and the material of the vertex's primitive under the caster's variant.
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in float a_component;
layout(location = 3) in uint a_primitive;

layout(std430, set = 0, binding = 0) readonly buffer MeshTables { float tables[]; };

layout(set = 1, binding = 0) uniform Caster {
    mat4 light_rows;
    mat4 model_rows;
    uint table_index;
    uint material_base; // the variant's first 16-byte row in the variants buffer
    uint materials_per_variant;
    uint material_count;
} u;

layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out uint v_row;
layout(location = 2) flat out uint v_primitive;
layout(location = 3) flat out uint v_material_count;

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
    v_uv = a_uv;
    v_row = u.material_base + a_primitive / 4u;
    v_primitive = a_primitive % 4u;
    v_material_count = u.material_count;
}
