// Separable depth-aware blur of the visibility texture: taps along one axis,
// weighted by distance and by how close their view depth is to the centre's.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_visibility;

layout(set = 2, binding = 0) uniform sampler2D u_visibility;
layout(set = 2, binding = 1) uniform sampler2D u_depth;

layout(set = 3, binding = 0) uniform Blur {
    vec2 step; // one visibility texel along the pass's axis
    float near_plane;
    float pad0;
    vec2 view_per_texel; // 2 tan(half angle) / visibility size
    vec2 pad1;
} u;

vec4 blur(int radius)
{
    float d0 = texture(u_depth, v_uv).r;
    if (d0 <= 0.0) return texture(u_visibility, v_uv);
    float z0 = u.near_plane / d0;
    vec2 sum = vec2(0.0);
    float total = 0.0;
    for (int k = -radius; k <= radius; ++k) {
        vec2 uv = v_uv + u.step * float(k);
        float d = texture(u_depth, uv).r;
        float z = d > 0.0 ? u.near_plane / d : 1e9;
        float w = exp(-float(k * k) / float(radius * radius + 1)) * exp(-abs(z - z0) / (0.05 * z0));
        sum += texture(u_visibility, uv).rg * w;
        total += w;
    }
    return vec4(sum / max(total, 1e-5), 0.0, 1.0);
}
