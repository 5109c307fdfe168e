#version 450
// Velocity stamp of blended surfaces: the velocity is written where the coverage
// (base-colour alpha times factor) is above one half; the normal target is masked.
#include "scene_pbr_prepass_out.glsl"

layout(location = 4) in vec2 v_uv;
layout(location = 5) flat in uvec4 v_material; // row, primitive, material count, 0

layout(set = 2, binding = 0) uniform sampler2D u_base_color;
layout(std430, set = 2, binding = 1) readonly buffer Materials { vec4 materials[]; };
layout(std430, set = 2, binding = 2) readonly buffer Variants { uvec4 variants[]; };

#include "scene_material_uv.glsl"

void main()
{
    uint material = variants[v_material.x][v_material.y];
    float alpha = 1.0;
    if (material < v_material.z) {
        alpha = material_textured(materials[material * 8u + 7u], 0u)
                    ? texture(u_base_color, material_uv(materials[material * 8u], v_uv)).a
                    : 1.0;
        alpha *= materials[material * 8u + 4u].a;
    }
    if (alpha <= 0.5) discard;
    write_prepass();
}
