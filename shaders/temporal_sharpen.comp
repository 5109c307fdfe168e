#version 450
// Temporal upscaler, optional pass (one invocation per output pixel): sharpens the
// new history into the output. The difference to the average of the four direct
// neighbours is added back, scaled by the sharpness, and the result stays inside the
// neighbours' range so edges do not ring.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0, rgba16f) uniform readonly image2D u_history;
layout(set = 1, binding = 0) uniform writeonly image2D u_output;
layout(set = 2, binding = 0) uniform Params {
    ivec2 display_size;
    float sharpness; // 0..1
    float pad;
} u;

vec3 fetch(ivec2 p) { return imageLoad(u_history, clamp(p, ivec2(0), u.display_size - 1)).rgb; }

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= u.display_size.x || p.y >= u.display_size.y) return;
    vec3 c = fetch(p);
    vec3 n = fetch(p + ivec2(0, -1));
    vec3 s = fetch(p + ivec2(0, 1));
    vec3 w = fetch(p + ivec2(-1, 0));
    vec3 e = fetch(p + ivec2(1, 0));
    vec3 lo = min(c, min(min(n, s), min(w, e)));
    vec3 hi = max(c, max(max(n, s), max(w, e)));
    vec3 sharpened = c + u.sharpness * (c - 0.25 * (n + s + w + e));
    imageStore(u_output, p, vec4(clamp(sharpened, lo, hi), 1.0));
}
