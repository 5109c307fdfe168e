#version 450
// 3D billboards, colour: the texture times the interpolated colour; the shading
// value scales the colour channels (0 leaves them as they are).
layout(set = 2, binding = 0) uniform sampler2D u_texture;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 2) in float v_shading;
layout(location = 0) out vec4 o_color;

void main()
{
    vec4 c = texture(u_texture, v_uv) * v_color;
    if (v_shading > 0.0) c.rgb *= v_shading;
    o_color = c;
}
