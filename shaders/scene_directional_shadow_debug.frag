#version 450
// The shadow atlas over the scene output: light depth as grey (brighter nearer the
// light), every cascade or the chosen one stretched over the whole output.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(set = 2, binding = 0) uniform sampler2D u_atlas;
layout(set = 3, binding = 0) uniform Debug {
    float output_width;
    float output_height;
    float cascade_count;
    float cascade; // -1: all
} u;

void main()
{
    vec2 uv = v_uv;
    if (u.cascade >= 0.0 && u.cascade_count > 1.0) {
        int i = int(u.cascade);
        uv = (vec2(float(i & 1), float(i >> 1)) + uv) * 0.5;
    }
    float d = texture(u_atlas, uv).r;
    o_color = vec4(vec3(sqrt(clamp(d, 0.0, 1.0))), 1.0);
}
