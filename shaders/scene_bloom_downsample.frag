#version 450
// Bloom down-sample: a 4-tap filtered down-sample of the source level (each tap a
// bilinear average of 2 x 2 texels), times the source factor.

layout(set = 2, binding = 0) uniform sampler2D u_source;
layout(set = 3, binding = 0) uniform Sample {
    vec2 texel; // 1 / source level size
    float source_factor;
    float destination_factor;
} u;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main()
{
    vec2 h = u.texel * 0.5;
    vec3 c = texture(u_source, v_uv + vec2(-h.x, -h.y)).rgb + texture(u_source, v_uv + vec2(h.x, -h.y)).rgb +
             texture(u_source, v_uv + vec2(-h.x, h.y)).rgb + texture(u_source, v_uv + vec2(h.x, h.y)).rgb;
    o_color = vec4(c * 0.25 * u.source_factor, 1.0);
}
