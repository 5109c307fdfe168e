#version 450
// Alpha-masked casters: texels whose alpha is below the material's cutoff cast no
// shadow. Material records are 128 bytes (eight vec4): row 4 the base-colour
// factor, row 6 z the alpha cutoff, row 7 x the flags (bit 6: a base-colour
// texture; without one the factor's alpha alone); row 0 the base-colour atlas
// rectangle (offset u, offset v, scale u, scale v; a zero scale means the whole atlas).
layout(location = 0) in vec2 v_uv;
layout(location = 1) flat in uint v_row;
layout(location = 2) flat in uint v_primitive;
layout(location = 3) flat in uint v_material_count;

layout(set = 2, binding = 0) uniform sampler2D u_base_color;
layout(std430, set = 2, binding = 1) readonly buffer Materials { vec4 materials[]; };
layout(std430, set = 2, binding = 2) readonly buffer Variants { uvec4 variants[]; };

#include "scene_material_uv.glsl"

void main()
{
    uint material = variants[v_row][v_primitive];
    if (material >= v_material_count) return; // no material: opaque
    float alpha = material_textured(materials[material * 8u + 7u], 0u)
                      ? texture(u_base_color, material_uv(materials[material * 8u + 0u], v_uv)).a
                      : 1.0;
    alpha *= materials[material * 8u + 4u].a;
    if (alpha < materials[material * 8u + 6u].z) discard;
}
