// Shared by the PBR prepass fragment shaders: the normal (world, two components of
// an octahedral encoding), the velocity (current minus previous texture coordinate)
// and the upscaler depth (the fragment's depth).
layout(location = 0) in vec3 v_normal;
layout(location = 1) in vec4 v_current;
layout(location = 2) in vec4 v_previous;

layout(location = 0) out vec4 o_normal;
layout(location = 1) out vec4 o_velocity;
layout(location = 2) out vec4 o_depth;

vec2 to_uv(vec4 clip)
{
    vec2 p = clip.xy / max(clip.w, 1e-6);
    return vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
}

vec2 octahedral(vec3 n)
{
    n /= max(abs(n.x) + abs(n.y) + abs(n.z), 1e-6);
    vec2 e = n.xy;
    if (n.z < 0.0) e = (1.0 - abs(n.yx)) * vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
    return e;
}

void write_prepass()
{
    o_normal = vec4(octahedral(length(v_normal) > 0.0 ? normalize(v_normal) : vec3(0.0, 0.0, 1.0)), 0.0, 0.0);
    o_velocity = vec4(to_uv(v_current) - to_uv(v_previous), 0.0, 0.0);
    o_depth = vec4(gl_FragCoord.z, 0.0, 0.0, 0.0);
}
