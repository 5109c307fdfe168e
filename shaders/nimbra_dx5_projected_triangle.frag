#version 450
// Replayed Direct3D triangles: the texture and the vertex colour combined by the
// texture map blend mode (Direct3D numbering: 1 decal, 2 modulate, 3 decal-alpha,
// 4 modulate-alpha, 5 decal-mask, 6 modulate-mask, 7 copy, 8 add; anything else
// modulates). With the alpha test on, fragments whose alpha is 0 are dropped.
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv;

layout(set = 2, binding = 0) uniform sampler2D u_texture;
layout(set = 3, binding = 0) uniform Blend {
    vec4 params; // map blend, alpha test (0 or 1), 1, 1
} u_blend;

layout(location = 0) out vec4 out_color;

void main()
{
    vec4 t = texture(u_texture, v_uv);
    int mode = int(u_blend.params.x + 0.5);
    vec4 c;
    if (mode == 1 || mode == 7) {
        c = t;
    } else if (mode == 3) {
        c = vec4(mix(v_color.rgb, t.rgb, t.a), v_color.a);
    } else if (mode == 4) {
        c = t * v_color;
    } else if (mode == 5) {
        c = vec4(t.rgb, v_color.a);
    } else if (mode == 6) {
        c = vec4(t.rgb * v_color.rgb, v_color.a);
    } else if (mode == 8) {
        c = vec4(min(t.rgb + v_color.rgb, vec3(1.0)), v_color.a);
    } else {
        c = vec4(t.rgb * v_color.rgb, t.a);
    }
    if (u_blend.params.y > 0.5 && c.a < 0.5 / 255.0) discard;
    out_color = c;
}
