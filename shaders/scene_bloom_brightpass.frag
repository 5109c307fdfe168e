#version 450
// Bloom bright pass: the part of the scene colour above a soft threshold, times the
// level-0 scale. Four bilinear taps half a source texel around the pixel average
// the 2 x 2 source texels under each half-resolution pixel and their neighbours.

layout(set = 2, binding = 0) uniform sampler2D u_source;
layout(set = 3, binding = 0) uniform Bright {
    vec2 curve; // threshold, knee
    vec2 texel; // 1 / source size
    float scale;
} u;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

vec3 bright(vec3 c)
{
    float threshold = u.curve.x;
    float knee = u.curve.y;
    float peak = max(c.r, max(c.g, c.b));
    float soft = clamp(peak - threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee + 1e-5);
    float amount = max(soft, peak - threshold) / max(peak, 1e-5);
    return c * amount;
}

void main()
{
    vec2 h = u.texel * 0.5;
    vec3 c = texture(u_source, v_uv + vec2(-h.x, -h.y)).rgb + texture(u_source, v_uv + vec2(h.x, -h.y)).rgb +
             texture(u_source, v_uv + vec2(-h.x, h.y)).rgb + texture(u_source, v_uv + vec2(h.x, h.y)).rgb;
    o_color = vec4(bright(max(c * 0.25, vec3(0.0))) * u.scale, 1.0);
}
