#version 450
// Textured 2D records: the texture sample times the tint plus the additive colour,
// all premultiplied.

layout(set = 2, binding = 0) uniform sampler2D u_texture;

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_tint;
layout(location = 2) in vec4 v_add;

layout(location = 0) out vec4 o_color;

void main()
{
    o_color = texture(u_texture, v_uv) * v_tint + v_add;
}
