#version 450
// Motion blur reconstruction: colour samples along the dominant velocity of the
// neighbourhood (or the pixel's own in the low mode), each weighted by whether its
// own motion, or the centre's, spans the distance to the centre.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(set = 2, binding = 0) uniform sampler2D u_color;
layout(set = 2, binding = 1) uniform sampler2D u_velocity;
layout(set = 2, binding = 2) uniform sampler2D u_dominant;
layout(set = 2, binding = 3) uniform sampler2D u_noise;

layout(set = 3, binding = 0) uniform Reconstruct {
    float strength;
    float tile_radius_px;
    float max_blur_px;
    uint low_quality;
    vec2 output_size;
    vec2 pad0;
    ivec2 velocity_size;
    uint retained;
    uint low_retained;
} u;

vec2 pixels(vec2 v)
{
    vec2 p = v * u.output_size * u.strength;
    float len = length(p);
    return len > u.max_blur_px ? p * (u.max_blur_px / len) : p;
}

float cover(float dist, float len) { return clamp(len - dist + 0.5, 0.0, 1.0); }

void main()
{
    vec4 centre = texture(u_color, v_uv);
    vec2 dominant = pixels(texture(u_dominant, v_uv).rg);
    float dominant_len = length(dominant);
    if (dominant_len < 0.5) {
        o_color = centre;
        return;
    }
    float centre_len = length(pixels(texture(u_velocity, v_uv).rg));
    int count = u.low_quality != 0u ? 8 : 16;
    float jitter = texelFetch(u_noise, ivec2(gl_FragCoord.xy) & 3, 0).x * 0.5;
    vec4 sum = centre;
    float total = 1.0;
    for (int k = 0; k < count; ++k) {
        float t = ((float(k) + 0.5 + jitter) / float(count)) - 0.5; // -0.5 .. 0.5
        vec2 offset = dominant * t;
        float dist = length(offset);
        vec2 uv = v_uv + offset / u.output_size;
        float sample_len = length(pixels(texture(u_velocity, uv).rg));
        float w = max(cover(dist, sample_len), cover(dist, centre_len));
        sum += texture(u_color, uv) * w;
        total += w;
    }
    o_color = sum / total;
}
