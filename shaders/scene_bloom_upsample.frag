#version 450
// Bloom up-sample: a 3 x 3 tent over the source level at the destination's texel
// spacing, times the source factor; alpha carries the destination factor, which the
// blend (ONE, SRC_ALPHA) applies to what the destination holds.

layout(set = 2, binding = 0) uniform sampler2D u_source;
layout(set = 3, binding = 0) uniform Sample {
    vec2 texel; // 1 / destination level size
    float source_factor;
    float destination_factor;
} u;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main()
{
    vec2 t = u.texel;
    vec3 c = texture(u_source, v_uv).rgb * 4.0;
    c += (texture(u_source, v_uv + vec2(-t.x, 0.0)).rgb + texture(u_source, v_uv + vec2(t.x, 0.0)).rgb +
          texture(u_source, v_uv + vec2(0.0, -t.y)).rgb + texture(u_source, v_uv + vec2(0.0, t.y)).rgb) * 2.0;
    c += texture(u_source, v_uv + vec2(-t.x, -t.y)).rgb + texture(u_source, v_uv + vec2(t.x, -t.y)).rgb +
         texture(u_source, v_uv + vec2(-t.x, t.y)).rgb + texture(u_source, v_uv + vec2(t.x, t.y)).rgb;
    o_color = vec4(c * (1.0 / 16.0) * u.source_factor, u.destination_factor);
}
