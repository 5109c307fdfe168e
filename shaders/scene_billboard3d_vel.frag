#version 450
// 3D billboards, velocity: current minus previous texture coordinate where the
// billboard is visible enough (texture alpha times colour alpha above 0.5); the
// normal and the upscaler depth targets are not written.
layout(set = 2, binding = 0) uniform sampler2D u_texture;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_alpha;
layout(location = 2) in vec4 v_current;
layout(location = 3) in vec4 v_previous;
layout(location = 0) out vec4 o_normal;
layout(location = 1) out vec4 o_velocity;
layout(location = 2) out vec4 o_depth;

vec2 to_uv(vec4 clip)
{
    vec2 p = clip.xy / max(clip.w, 1e-6);
    return vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
}

void main()
{
    if (texture(u_texture, v_uv).a * v_alpha.x <= 0.5) discard;
    vec2 motion = v_alpha.y > 0.5 ? to_uv(v_current) - to_uv(v_previous) : vec2(0.0);
    o_normal = vec4(0.0);
    o_velocity = vec4(motion, 0.0, 0.0);
    o_depth = vec4(0.0);
}
