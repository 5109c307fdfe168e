#version 450
// Test shader: fragment sampler slot 0 times a fragment uniform tint.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 2, binding = 0) uniform sampler2D u_texture;
layout(set = 3, binding = 0) uniform Tint { vec4 tint; } u;
void main() { out_color = texture(u_texture, v_uv) * u.tint; }
