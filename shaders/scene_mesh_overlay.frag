#version 450
// Mesh overlays: the texture times the first parameter (a tint), plus the colour of
// the second times its alpha (an added glow); the third is carried and not used.
layout(set = 2, binding = 0) uniform sampler2D u_texture;
layout(set = 3, binding = 0) uniform OverlayFrag {
    vec4 tint;
    vec4 glow;
    vec4 extra;
} u;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main()
{
    vec4 c = texture(u_texture, v_uv) * u.tint;
    o_color = vec4(c.rgb + u.glow.rgb * u.glow.a, c.a);
}
